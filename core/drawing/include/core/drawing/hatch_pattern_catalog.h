#pragma once
// The process-wide catalogue of named hatch patterns, filled from PAT files, with the built-in ANSI31.
// Files are read and parsed outside the catalogue's lock; the lock guards only lookups and merges.
// Patterns are added or replaced, never removed.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/hatch_pattern_file.h"
#include "core/geometry/entity.h"

namespace ov::pat {

class Catalog {
public:
    static Catalog& instance();

    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // "ANSI31" first, then every other key in ascending byte order.
    std::vector<std::string> names() const;

    // Merges one PAT file, all or nothing: a regular, non-symlink file of at most 4 MiB that holds at least
    // one valid pattern. On failure the catalogue and *report stay unchanged and *error gets the message.
    bool loadFile(const std::filesystem::path& path, Report* report, std::string* error);

    // Merges every PAT file of a folder (not recursive, symlinks skipped) in ascending path order; files
    // that cannot be read or hold no valid pattern are skipped silently.
    void loadDirectory(const std::filesystem::path& folder);

private:
    friend std::vector<HatchPatternLineDef> patternLines(std::string_view name, double scale, double angle);

    Catalog() = default;
    // Returns how many catalogue entries the merge replaced.
    std::uint64_t merge(const PatternMap& parsed);

    mutable std::mutex lock_;
    PatternMap patterns_;
};

// The families of the named pattern scaled by `scale` and rotated by `angle` degrees about the drawing
// origin; empty for an unknown name, a scale outside (0, 1e9] or an angle beyond 1e9 in magnitude.
std::vector<HatchPatternLineDef> patternLines(std::string_view name, double scale, double angle);

}  // namespace ov::pat
