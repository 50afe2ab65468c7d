#pragma once
// The DWG bridge's coverage file, written beside the staging file: a first line "<entities found> <entities
// staged>" (anything after the two numbers is ignored), then one line per object left out: its handle, its
// record kind and why.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ov {

struct DwgBridgeCoverage {
    bool counted = false;  // the first line held two unsigned decimal numbers
    std::uint64_t total = 0;
    std::uint64_t normalized = 0;
    // The first kMaxLines lines after the first, empty ones skipped, each cut to kMaxLineBytes.
    std::vector<std::string> diagnostics;
    // Every line's record kind and reason (the words after the handle) with the number of lines that name
    // them, in the order first met, over at most kMaxCountedLines lines and kMaxKinds kinds (the lines of
    // further kinds are counted under "other").
    std::vector<std::pair<std::string, std::uint64_t>> kinds;

    static constexpr std::size_t kMaxLines = 32;
    static constexpr std::size_t kMaxLineBytes = 450;
    static constexpr std::size_t kMaxCountedLines = std::size_t{1} << 20;
    static constexpr std::size_t kMaxKinds = 64;

    // Entities found but not staged; 0 for a missing, unreadable or malformed file (full coverage).
    std::uint64_t omitted() const { return counted && total > normalized ? total - normalized : 0; }
};

// Reads only a regular file and never more than the bytes it keeps plus the line ends it looks for.
DwgBridgeCoverage readDwgBridgeCoverage(const std::filesystem::path& path);

}  // namespace ov
