#pragma once
// The definition and placement graph of an imported DWG drawing as one database table: a row per block
// definition, then a row per INSERT. Written once per drawing and process into a file named by the drawing's
// fingerprint and counts, reused when it already holds the expected rows; nothing reads the rows back, only
// the schema and the row count are compared. Files are never removed by the handle.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "import/dwg/staged_model.h"
#include "orvadb/types.h"

namespace ov {

class DwgSemanticDb {
public:
    struct Stats {
        bool ready = false;   // built; also a drawing without definitions and INSERTs, which needs no file
        bool reused = false;  // the file already held exactly the expected rows
        std::uint64_t expectedRows = 0;
        std::uint64_t definitions = 0;
        std::uint64_t inserts = 0;
        std::uint64_t rootInserts = 0;
        std::uint64_t xrefDefinitions = 0;
        std::uint64_t clippedInserts = 0;
        std::uint64_t clipVertices = 0;
        std::uint64_t anonymousDefinitions = 0;
        std::uint64_t resolvedAnonymous = 0;
        std::uint64_t unresolvedAnonymous = 0;
        std::uint64_t conflicts = 0;
        std::uint64_t cycleDefinitions = 0;
        std::uint64_t buildMicros = 0;
    };
    struct Impl;

    static constexpr std::uint64_t kCacheCapacity = 4194304;
    static constexpr std::uint64_t kNone = ~0ull;  // any negative index
    static constexpr std::uint64_t kDefinitionRow = 1, kInsertRow = 2;
    // Flags of a definition row, then of an INSERT row.
    static constexpr std::uint64_t kXrefFlag = 1, kOverlayFlag = 2;
    static constexpr std::uint64_t kRootFlag = 4, kArrayFlag = 8, kFromXrefFlag = 16, kClippedFlag = 32,
                                   kInvertedClipFlag = 64;

    DwgSemanticDb();
    ~DwgSemanticDb();
    DwgSemanticDb(DwgSemanticDb&& other) noexcept;
    DwgSemanticDb& operator=(DwgSemanticDb&& other) noexcept;
    DwgSemanticDb(const DwgSemanticDb&) = delete;
    DwgSemanticDb& operator=(const DwgSemanticDb&) = delete;

    // Replaces the handle's content with the graph of document, whatever the outcome; on false *error says
    // why (untouched on success).
    bool build(const DwgStagingDocument& document, std::string* error = nullptr);
    // All zero and false on a moved-from handle.
    Stats stats() const;
    // The file of the last build; empty when it chose none.
    std::filesystem::path path() const;

    // The 14 columns of the table, in order.
    static std::vector<orvadb::Field> schema();
    // "dwg_graph_v6_<16 hex digits>_b<definitions>_i<inserts>.ovdb".
    static std::string fileName(std::uint64_t sourceHash, std::uint64_t definitions, std::uint64_t inserts);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ov
