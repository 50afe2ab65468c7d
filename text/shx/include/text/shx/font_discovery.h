#pragma once
// Finding SHX fonts on the machine: the AutoCAD folders of the user's Wine prefix and a folder named by
// "ORVALINE_SHX_SCAN_ROOT", a bounded walk that verifies each ".shx" file by size and header, and the
// per-user folder of the font cache. Symbolic links met on the way are never followed, and no filesystem
// condition throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov::shx {

// One verified SHX file; callers may build these themselves.
struct FontCandidate {
    std::filesystem::path path;  // as the walk met it: root joined with the relative entry path
    std::string name;            // last component of path, letter case as on disk
    std::uint64_t bytes = 0;     // size measured by the scan
    std::string header;          // the header line, without its terminator
};

struct ScanResult {
    std::vector<FontCandidate> candidates;  // ranked by name, byte-wise
    std::uint64_t scanned = 0;              // ".shx" files met, the one beyond the limit included
    std::uint64_t rejected = 0;             // of those, the ones that failed verification
    bool truncated = false;                 // the walk stopped at the limit
};

// Walks each root (5 levels deep) in order, examining at most limit files (0 reads as 1, at most 10,000).
// A file reached twice through overlapping roots gives one candidate.
ScanResult scan(const std::vector<std::filesystem::path>& roots, std::size_t limit);

// The Fonts and Support folders of the AutoCAD installations in HOME's Wine prefix, then
// "ORVALINE_SHX_SCAN_ROOT"; existing folders only, no links, no duplicates.
std::vector<std::filesystem::path> autoCadFontRoots();

// A regular file (not a link) of 25 bytes to 32 MiB whose first line, within its first 64 bytes, begins
// "AutoCAD-", has at least 18 characters and names shapes, unifont or bigfont. On success *header (when
// given) receives that line.
bool validShxHeader(const std::filesystem::path& file, std::string* header);

// The font cache folder: XDG_DATA_HOME/orvaline/shx_cache, else HOME/.local/share/orvaline/shx_cache. With
// neither set, a folder of this user's own in the temporary folder, made with mode 0700 when missing; when
// that folder is a link, not a folder, someone else's or open to others, the result is empty and there is
// no cache.
std::filesystem::path userCacheRoot();

}  // namespace ov::shx
