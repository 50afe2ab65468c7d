#pragma once
// Value types shared by every part of the embedded column database.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orvadb {

// Cell type; the numeric value is what the files store. Values above 2 are invalid.
enum class Type : std::uint8_t { i64 = 0, u64 = 1, f64 = 2 };

// A cell value; its alternative index equals the column's Type.
using Value = std::variant<std::int64_t, std::uint64_t, double>;

// One column's values in a chunk; the alternative follows the column's Type.
using ColumnStorage = std::variant<std::vector<std::int64_t>, std::vector<std::uint64_t>, std::vector<double>>;

struct Field {
    std::string name;
    Type type = Type::i64;
    bool operator==(const Field&) const = default;
};

enum class Compare : std::uint8_t { equal = 0, greater = 1, less = 2 };

// Whether a commit waits until its bytes are on the disk. A file that lives only as long as the process that
// writes it (an index built from data held elsewhere) may skip the flushes: a crash loses nothing that cannot
// be built again.
enum class Durability : std::uint8_t { synced = 0, unsynced = 1 };

// Locality hint of one query for the query result cache.
struct CacheHint {
    std::uint8_t present = 0;
    std::int32_t anchor_x = 0;
    std::int32_t anchor_y = 0;
    std::int32_t focus_x = 0;
    std::int32_t focus_y = 0;
    std::int16_t heading_x = 0;
    std::int16_t heading_y = 0;
    std::uint8_t confidence = 0;
};

// How a filter runs: automatic planning, one thread with the plain loop, an explicit worker count, or one
// thread with the vector kernel. Values above 2 act as serial_simd.
enum class QueryMode : std::uint32_t { automatic = 0, serial_scalar = 1, parallel = 2, serial_simd = 3 };

// How parallel workers share the chunks: fixed contiguous ranges, or small tasks claimed one at a time.
enum class ScheduleMode : std::uint8_t { automatic = 0, ranges = 1, tasks = 2 };

// How parallel workers hand over their rows: per-worker row lists, or per-chunk match bitmaps.
enum class MaterializeMode : std::uint8_t { automatic = 0, lists = 1, bitmap = 2 };

struct QueryOptions {
    QueryMode mode = QueryMode::automatic;
    std::uint32_t threads = 0;  // 0: the hardware thread count
    bool use_cache = true;
    bool bypass_cache = false;  // neither read nor fill the cache, whatever use_cache says
    CacheHint hint{};
    ScheduleMode schedule = ScheduleMode::automatic;
    MaterializeMode materialization = MaterializeMode::automatic;
    bool manifold_pruning = true;
    bool rule_chart = true;
    bool synthetic_equality = true;
};

struct CacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};

inline constexpr std::uint64_t kChunkShift = 12;
inline constexpr std::uint64_t kChunkRows = std::uint64_t{1} << kChunkShift;
inline constexpr std::uint64_t kMaxColumns = 1024;
inline constexpr std::uint64_t kMaxFieldName = 65535;

}  // namespace orvadb
