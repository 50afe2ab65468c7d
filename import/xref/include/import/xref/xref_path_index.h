#pragma once
// Finds DWG and DXF files by file name under the XREF search roots of one import. Built on the first lookup
// (an import whose references resolve directly scans nothing and writes nothing), kept in memory and in a
// temporary orvadb table inside this user's private folder, whose files go with the index. One thread at a
// time: a lookup builds and counts.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace ov {

// The system's name hash (core/geometry/name_hash.h) of the bytes.
std::uint64_t xrefNameHash(std::string_view bytes);

// The file-name part of a path as UTF-8 with ASCII letters lowered; empty when the path has none.
std::string xrefNormalizedFilename(const std::filesystem::path& path);

class XrefPathIndex {
public:
    struct Stats {
        bool built = false;
        bool databaseBacked = false;
        std::uint64_t rows = 0;
        std::uint64_t queries = 0;
        double buildMs = 0.0;
    };
    struct Impl;

    XrefPathIndex(std::vector<std::filesystem::path> roots, std::uint32_t maxDepth);
    XrefPathIndex(XrefPathIndex&& other) noexcept;
    XrefPathIndex& operator=(XrefPathIndex&& other) noexcept;
    XrefPathIndex(const XrefPathIndex&) = delete;
    XrefPathIndex& operator=(const XrefPathIndex&) = delete;
    ~XrefPathIndex();

    // All zero for a moved-from index.
    Stats stats() const;
    // At most two distinct files (weakly canonical) whose file name equals that of `name`, ASCII case aside.
    std::vector<std::filesystem::path> lookup(const std::filesystem::path& name);
    // The temporary database file; empty before the build reached it and after a failed database step.
    std::filesystem::path databasePath() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ov
