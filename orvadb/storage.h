#pragma once
// Durable files of a database: the checkpoint image, the mutation journal and the lock file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orvadb/types.h"
#include "state.h"

namespace orvadb::detail {

inline constexpr char kCheckpointMagic[] = "ORVADB01";
inline constexpr char kJournalMagic[] = "ODBDEL01";
inline constexpr std::uint64_t kFormatVersion = 1;
inline constexpr std::uint64_t kCheckpointHeaderBytes = 40;
inline constexpr std::uint64_t kJournalHeaderBytes = 56;
inline constexpr std::uint64_t kJournalMinRecord = 64;

struct MutationRecord {
    std::uint8_t kind = 0;  // 1 append, 2 update, 3 erase
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    Value value = std::int64_t{0};
    std::vector<Value> values;
};

// Read-only private mapping of a whole file.
struct Mapping {
    const unsigned char* start = nullptr;
    std::size_t length = 0;
    int fd = -1;

    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { close(); }
    void close() noexcept;
};

// Maps path; errors carry the checkpoint texts, which the journal reader shares.
void map_file(const std::filesystem::path& path, Mapping& map);

// Throws std::system_error with the current errno and the given step text.
[[noreturn]] void io_error(const char* text);

std::uint64_t fnv1a64(const unsigned char* data, std::size_t size);

// Little-endian 64-bit words of the file formats, unaligned.
inline void put_word(std::vector<unsigned char>& out, std::uint64_t w) {
    unsigned char b[8];
    std::memcpy(b, &w, 8);
    out.insert(out.end(), b, b + 8);
}
inline std::uint64_t get_word(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

void save(const std::filesystem::path& path, const State& state, bool flush = true);
std::shared_ptr<State> load(const std::filesystem::path& path, std::uint64_t cache_capacity);

std::string journal_path(const std::filesystem::path& path);
// The journal file kept open between commits: each commit costs one write and, when flushed, one fsync; the size is
// tracked instead of asked of the file system. A failed append cuts the file back to its size before it and
// closes it; the next append opens it again.
class JournalAppender {
public:
    JournalAppender() = default;
    JournalAppender(const JournalAppender&) = delete;
    JournalAppender& operator=(const JournalAppender&) = delete;
    ~JournalAppender() { close(); }

    void append(const std::filesystem::path& path, const State& state, std::span<const MutationRecord> records,
                bool flush = true);
    std::uint64_t size(const std::filesystem::path& path) const;
    // Before the journal is removed or replaced behind this object's back.
    void close() noexcept;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};
void replay_journal(const std::filesystem::path& path, State& state);
void reset_journal(const std::filesystem::path& path) noexcept;
std::uint64_t journal_size(const std::filesystem::path& path) noexcept;
// True when the journal file is present, or when that cannot be told.
bool journal_present(const std::filesystem::path& path) noexcept;

// Exclusive advisory lock on the database's ".lock" file, held for the object's lifetime.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// Writes all of data, repeating after EINTR; false with errno set when a write fails or writes nothing.
bool write_all(int fd, const unsigned char* data, std::size_t size) noexcept;

// Opens dir (or "." when empty) and fsyncs it, ignoring failures.
void sync_directory(const std::filesystem::path& dir) noexcept;

}  // namespace orvadb::detail
