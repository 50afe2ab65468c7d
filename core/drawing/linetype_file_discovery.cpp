// Finding .lin files: the caller's hints, the folder list of "ORVALINE_LIN_PATH", the per-user and the
// system linetype folders; ranked by how likely each file holds the linetypes a drafter expects.

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/drawing/linetype_file.h"
#include "core/geometry/ascii_text.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

// Empty for an empty hint, the hint itself when it is a folder, else its parent.
fs::path folderOfHint(const fs::path& hint) {
    // A path that does not exist is not a directory, so it is treated as a file and its parent is
    // used: a missing "/a/b" gives "/a". A bare file name has no parent and gives the empty path,
    // which the folder scan skips.
    if (hint.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(hint, ec)) return hint;
    return hint.parent_path();
}

// Looks at one folder without descending into subfolders. The list is shared by successive calls,
// so limit caps the total over all folders scanned so far, not the share of this one. A folder
// that is missing or cannot be opened adds nothing.
void appendDirectoryLinFiles(const fs::path& folder, std::vector<fs::path>& list, std::uint64_t limit) {
    if (list.size() >= limit) return;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec || list.size() >= limit) return;
        const fs::path& p = it->path();
        // A file whose status cannot be read counts as not regular and is passed over, and the
        // scan goes on.
        std::error_code qec;
        if (!fs::is_regular_file(p, qec)) continue;
        if (lowerAscii(p.extension().string()) == ".lin") list.push_back(p);
    }
}

// Compares what the paths refer to on disk, so different spellings or a symbolic link to one
// folder match. An error counts as different.
bool sameFolder(const fs::path& a, const fs::path& b) {
    if (b.empty()) return false;
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// Name and path words add at most 640, so a file in either hinted folder outranks one that lies in
// neither. Between the two hints the name can decide: acadiso.lin in root scores at least 1400,
// while custom.lin in preferred starts at 1100.
int discoveryScore(const fs::path& candidate, const fs::path& preferred, const fs::path& root) {
    const fs::path parent = candidate.parent_path();
    int score = 0;
    if (sameFolder(parent, preferred)) score += 1000;
    if (sameFolder(parent, root)) score += 900;

    // One name bonus applies. The exact names come first because "acadiso.lin" also contains
    // "iso".
    const std::string name = lowerAscii(candidate.filename().string());
    if (name == "acadiso.lin")
        score += 500;
    else if (name == "acad.lin")
        score += 450;
    else if (name.find("iso") != std::string::npos)
        score += 300;
    else
        score += 100;

    const std::string path = lowerAscii(candidate.string());
    const auto has = [&](std::string_view word) { return path.find(word) != std::string::npos; };
    if (has("support")) score += 80;
    if (has("autodesk"))
        score += 60;
    else if (has("bricsys") || has("bricscad"))
        score += 50;
    else if (has("zwsoft") || has("zwcad"))
        score += 40;
    return score;
}

// ';' separates when the value has one (Windows-style lists), else ':'.
std::vector<fs::path> linPathEntries(std::string_view value) {
    // With "C:\a;D:\b" the semicolon wins, so the drive colons stay inside their entries.
    const char sep = value.find(';') != std::string_view::npos ? ';' : ':';
    std::vector<fs::path> entries;
    for (;;) {
        const std::size_t at = value.find(sep);
        // At the last entry at is npos and substr takes the rest. Empty pieces, as in "/a::/b",
        // stay in the list as empty paths, which the folder scan ignores.
        entries.emplace_back(std::string(trimAsciiSpace(value.substr(0, at))));
        if (at == std::string_view::npos) break;
        value.remove_prefix(at + 1);
    }
    return entries;
}

}  // namespace

// The order of the scans matters: maxFiles cuts the raw list before duplicates are dropped and
// scores are compared, so earlier folders take the places first and the result can hold fewer than
// maxFiles files.
std::vector<fs::path> discoverCommonLinFiles(const fs::path& preferredFolder, const fs::path& searchRoot,
                                             std::uint64_t maxFiles) {
    if (maxFiles == 0) return {};
    const fs::path preferred = folderOfHint(preferredFolder);
    const fs::path root = folderOfHint(searchRoot);

    std::vector<fs::path> raw;
    raw.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(maxFiles, 64)));
    appendDirectoryLinFiles(preferred, raw, maxFiles);
    appendDirectoryLinFiles(root, raw, maxFiles);
    // Joined to an empty root, these names would become relative paths and search the current
    // directory.
    if (!root.empty()) {
        appendDirectoryLinFiles(root / "linetypes", raw, maxFiles);
        appendDirectoryLinFiles(root / "Support", raw, maxFiles);
    }
    if (const char* linPath = std::getenv("ORVALINE_LIN_PATH")) {
        for (const fs::path& entry : linPathEntries(linPath)) {
            if (raw.size() >= maxFiles) break;
            appendDirectoryLinFiles(entry, raw, maxFiles);
        }
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        appendDirectoryLinFiles(fs::path(home) / ".config/orvaline/linetypes", raw, maxFiles);
        appendDirectoryLinFiles(fs::path(home) / ".local/share/orvaline/linetypes", raw, maxFiles);
    }
    appendDirectoryLinFiles("/usr/share/orvaline/linetypes", raw, maxFiles);
    appendDirectoryLinFiles("/usr/local/share/orvaline/linetypes", raw, maxFiles);

    // Paths that differ only in letter case count as one file, whatever the file system.
    std::vector<std::pair<int, fs::path>> ranked;
    std::unordered_set<std::string> seen;
    for (const fs::path& p : raw) {
        std::error_code ec;
        // Resolves symbolic links, so a file reached by two routes gives one key. The resolved
        // path is also the one scored and returned, so a linked file earns the folder points of
        // its target.
        fs::path canonical = fs::weakly_canonical(p, ec);
        if (ec) canonical = p.lexically_normal();
        if (!seen.insert(lowerAscii(canonical.string())).second) continue;
        const int score = discoveryScore(canonical, preferred, root);
        ranked.emplace_back(score, std::move(canonical));
    }
    // Stable, so files with equal scores keep the order in which the folders were scanned.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<fs::path> out;
    out.reserve(ranked.size());
    for (auto& [score, p] : ranked) out.push_back(std::move(p));
    return out;
}

// Returns the folder of the best file among the first 16 gathered, else the first hint that yields
// a folder, and the empty path when neither does.
fs::path preferredLinDirectory(const fs::path& preferredFolder, const fs::path& searchRoot) {
    const std::vector<fs::path> found = discoverCommonLinFiles(preferredFolder, searchRoot, 16);
    if (!found.empty()) return found.front().parent_path();
    fs::path preferred = folderOfHint(preferredFolder);
    return preferred.empty() ? folderOfHint(searchRoot) : preferred;
}

}  // namespace ov
