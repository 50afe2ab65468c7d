#pragma once
// The DWG bridge's coverage file, written beside the staging file: a first line "<entities found> <entities
// staged>" (anything after the two numbers is ignored), then one free-text line per object left out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov {

struct DwgBridgeCoverage {
    bool counted = false;  // the first line held two unsigned decimal numbers
    std::uint64_t total = 0;
    std::uint64_t normalized = 0;
    // The lines after the first: at most kMaxLines read, empty ones skipped, each cut to kMaxLineBytes.
    std::vector<std::string> diagnostics;

    static constexpr std::size_t kMaxLines = 32;
    static constexpr std::size_t kMaxLineBytes = 450;

    // Entities found but not staged; 0 for a missing, unreadable or malformed file (full coverage).
    std::uint64_t omitted() const { return counted && total > normalized ? total - normalized : 0; }
};

// Reads only a regular file and never more than the bytes it keeps plus the line ends it looks for.
DwgBridgeCoverage readDwgBridgeCoverage(const std::filesystem::path& path);

}  // namespace ov
