/*
 * Finds the file that a recorded XREF path means on this machine, trying rungs in a fixed order
 * and noting candidates as attempts. A rooted path is tried as it stands, a relative one under the
 * host folder and then the search roots. If recovery is allowed, rooted and drive-letter paths are
 * next tried by their trailing components, and finally any path by file name alone, through the
 * path index or by walking folders. A Search carries the result through the rungs until one
 * decides; distinct recovery matches that compete make it AMBIGUOUS.
 */
#include "import/xref/xref_resolver.h"

#include <sys/stat.h>

#include <deque>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/drawing/xref_identity.h"
#include "core/drawing/xref_path.h"
#include "core/geometry/ascii_text.h"
#include "import/xref/xref_path_index.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

// The resolution being built, with a set beside the attempt list so that recording stays linear however
// many candidates a long recorded path produces.
struct Search {
    XrefResolution result;
    std::unordered_set<std::string> attempted;

    // Candidates are normalised before the set sees them, so /a/./b.dwg and /a/b.dwg count as one
    // attempt.
    void addAttempt(const fs::path& candidate) { addNormalAttempt(xrefPathToUtf8(candidate.lexically_normal())); }
    // Requires text that is already lexically normal; relocate calls it directly to skip that
    // step.
    void addNormalAttempt(std::string normal) {
        if (attempted.insert(normal).second) result.attempts.push_back(std::move(normal));
    }
    void resolveTo(const fs::path& file, XrefResolveMethod method) {
        result.resolved = xrefWeakCanonical(file);
        result.status = XrefResolveStatus::RESOLVED;
        result.method = method;
    }
    // Matches of a deciding recovery rung: one resolves, more are ambiguous, none decide nothing.
    bool decide(std::vector<fs::path> matches, XrefResolveMethod method) {
        // No matches leave the result untouched for the next rung. An ambiguous outcome also
        // returns true and so stops the search, with no resolved path set.
        if (matches.empty()) return false;
        result.method = method;
        if (matches.size() == 1) {
            result.resolved = matches.front();
            result.status = XrefResolveStatus::RESOLVED;
        } else {
            result.status = XrefResolveStatus::AMBIGUOUS;
        }
        result.recoveryMatches = std::move(matches);
        return true;
    }
};

// Distinct files by identity key, in the order found.
struct Matches {
    std::vector<fs::path> files;
    std::unordered_set<std::string> keys;

    void add(const fs::path& file) {
        fs::path c = xrefWeakCanonical(file);
        // A file reached both directly and through a link, or from two overlapping folders, has
        // one key and counts once; otherwise it would look ambiguous.
        if (keys.insert(xrefCacheKey(c)).second) files.push_back(std::move(c));
    }
};

bool isFileText(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() == fs::file_type::directory;
}

// The size check guards the reads of text[1] and text[2]. C:/refs/a.dwg passes; C:a.dwg does not
// and is handled as a relative path.
bool driveLetterForm(const std::string& text) {
    const char c = lowerAscii(text.empty() ? '\0' : text[0]);
    return text.size() >= 3 && c >= 'a' && c <= 'z' && text[1] == ':' && text[2] == '/';
}

// Breadth first below `start`, down to `maxDepth` folder levels; ends at the second distinct match.
void collectFilenameMatches(const fs::path& start, const std::string& name, std::uint32_t maxDepth, Search& search,
                            Matches& matches) {
    // The start folder is depth 0, so a maxDepth of 1 covers it and its direct subfolders.
    // `matches` carries over between calls, and with it the limit of two.
    if (name.empty() || start.empty() || !isDirectory(start)) return;
    std::deque<std::pair<fs::path, std::uint32_t>> queue{{start, 0}};
    while (!queue.empty()) {
        // Takes the pair out by value, since pop_front destroys the element that a reference would
        // point to.
        const auto [folder, depth] = std::move(queue.front());
        queue.pop_front();
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        // An error ends the listing of this folder only; the queue goes on with the others.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const fs::path& entry = it->path();
            if (xrefIsFile(entry) && equalsIgnoreAsciiCase(xrefPathToUtf8(entry.filename()), name)) {
                search.addAttempt(entry);
                matches.add(entry);
                if (matches.files.size() >= 2) return;
            }
            // isDirectory follows links, so the depth limit is what ends a cycle of linked
            // folders.
            if (depth < maxDepth && isDirectory(entry)) queue.emplace_back(entry, depth + 1);
        }
    }
}

// RELOCATED_RELATIVE: every tail of two or more components under every base folder, longest first.
bool relocate(const fs::path& recorded, bool driveForm, const fs::path& hostFolder, const XrefResolveOptions& options,
              Search& search) {
    std::vector<std::string> components;
    for (const fs::path& part : recorded.lexically_normal().relative_path()) components.push_back(xrefPathToUtf8(part));
    // For C:/old/refs/a.dwg this drops C: and leaves old, refs and a.dwg, which can be joined to a
    // base.
    if (driveForm && !components.empty() && components.front().ends_with(':')) components.erase(components.begin());
    // Normal bases joined with the parts of a normal path need no further normalising, however long the tail;
    // candidates stay text until one is a file.
    std::vector<std::string> bases;
    // The current folder becomes empty text, so a join gives refs/a.dwg and not ./refs/a.dwg, just
    // as lexically_normal would. The trailing slash lets a tail be appended directly.
    const auto addBase = [&bases](const fs::path& folder) {
        std::string text = xrefPathToUtf8(folder.lexically_normal());
        if (text == ".") text.clear();
        if (!text.empty() && text.back() != '/') text += '/';
        bases.push_back(std::move(text));
    };
    if (!hostFolder.empty()) addBase(hostFolder);
    for (const fs::path& root : options.searchRoots)
        if (!root.empty()) addBase(root);
    const std::size_t n = components.size();
    // Tails grow from the end, so each longer tail costs one prepend rather than a new join.
    std::vector<std::string> tails(n);
    // The components old, refs and a.dwg give the tails old/refs/a.dwg, refs/a.dwg and a.dwg.
    for (std::size_t i = n; i-- > 0;) tails[i] = i + 1 == n ? components[i] : components[i] + "/" + tails[i + 1];
    // The bound leaves out the bare file name, which is left to recoverByName, and written as i +
    // 1 < n it also holds for n = 0, where n - 1 would wrap.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Matches are collected over all bases before deciding, so one tail that leads to
        // different files under two bases is ambiguous rather than a win for the first base. A
        // shorter tail is tried only if no base had this one.
        Matches matches;
        for (const std::string& base : bases) {
            std::string candidate = base + tails[i];
            if (isFileText(candidate)) matches.add(fs::path(candidate));
            search.addNormalAttempt(std::move(candidate));
        }
        if (search.decide(std::move(matches.files), XrefResolveMethod::RELOCATED_RELATIVE)) return true;
    }
    return false;
}

void recoverByName(const fs::path& recorded, const fs::path& hostFolder, const XrefResolveOptions& options,
                   Search& search) {
    const fs::path name = recorded.filename();
    if (name.empty()) return;
    // With an index its answer is final: even an empty one does not lead to walking folders, and
    // the host folder is not searched separately. The lookup returns at most two files, enough to
    // tell unique from ambiguous.
    if (options.pathIndex) {
        std::vector<fs::path> found = options.pathIndex->lookup(name);
        for (const fs::path& p : found) search.addAttempt(p);
        search.decide(std::move(found), XrefResolveMethod::FILENAME_RECOVERY);
        return;
    }
    std::vector<fs::path> folders;
    if (!hostFolder.empty()) folders.push_back(hostFolder);
    for (const fs::path& root : options.searchRoots) {
        if (root.empty()) continue;
        bool listed = false;
        // Only an equal path counts as a repeat; another spelling of the same folder is walked
        // again, and Matches drops the files found twice.
        for (const fs::path& f : folders) listed = listed || f == root;
        if (!listed) folders.push_back(root);
    }
    const std::string nameText = xrefPathToUtf8(name);
    Matches matches;
    for (const fs::path& folder : folders) {
        if (matches.files.size() >= 2) break;
        collectFilenameMatches(folder, nameText, options.maxSearchDepth, search, matches);
    }
    search.decide(std::move(matches.files), XrefResolveMethod::FILENAME_RECOVERY);
}

}  // namespace

// Resolves links in the leading part that exists and normalises the rest, so the file need not
// exist. If that fails, only the text is normalised and links stay in it.
fs::path xrefWeakCanonical(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec) return path.lexically_normal();
    return canonical;
}

bool xrefIsFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && st.type() == fs::file_type::regular;
}

// Matches and the adapter's stage lookups both rely on this key, so a change here changes which
// files count as one.
std::string xrefCacheKey(const fs::path& path) { return xrefIdentityKey(xrefStableIdentity(path)); }

const char* xrefResolveMethodName(XrefResolveMethod method) {
    switch (method) {
        case XrefResolveMethod::NONE: return "NONE";
        case XrefResolveMethod::RECORDED_ABSOLUTE: return "RECORDED_ABSOLUTE";
        case XrefResolveMethod::HOST_RELATIVE: return "HOST_RELATIVE";
        case XrefResolveMethod::SEARCH_ROOT_RELATIVE: return "SEARCH_ROOT_RELATIVE";
        case XrefResolveMethod::FILENAME_RECOVERY: return "FILENAME_RECOVERY";
        case XrefResolveMethod::RELOCATED_RELATIVE: return "RELOCATED_RELATIVE";
    }
    return "UNKNOWN";
}

XrefResolution XrefResolver::resolve(const fs::path& recorded, const fs::path& hostFolder,
                                     const XrefResolveOptions& options) {
    Search search;
    search.result.recorded = recorded;
    const std::string& native = recorded.native();
    // An embedded zero byte is refused because system calls would see only the text before it.
    if (native.empty() || native.size() > kMaxXrefPathBytes || native.find('\0') != std::string::npos) {
        search.result.status = XrefResolveStatus::INVALID;
        return std::move(search.result);
    }
    const bool driveForm = driveLetterForm(xrefPathToUtf8(recorded));
    if (recorded.has_root_directory()) {
        search.addAttempt(recorded);
        if (xrefIsFile(recorded)) {
            search.resolveTo(recorded, XrefResolveMethod::RECORDED_ABSOLUTE);
            return std::move(search.result);
        }
    }
    // On POSIX C:/refs/a.dwg has no root directory, so the flag is what keeps it from being joined
    // to the host folder like a relative path.
    if (recorded.has_root_directory() || driveForm) {
        // Without recovery such a path ends here, with the status the result began with.
        if (!options.allowFilenameRecovery) return std::move(search.result);
        if (relocate(recorded, driveForm, hostFolder, options, search)) return std::move(search.result);
    } else {
        // The host folder comes before the search roots, and those keep their given order. Unlike
        // in recovery the first hit wins, even if a later root holds a different file under the
        // same path.
        if (!hostFolder.empty()) {
            const fs::path candidate = hostFolder / recorded;
            search.addAttempt(candidate);
            if (xrefIsFile(candidate)) {
                search.resolveTo(candidate, XrefResolveMethod::HOST_RELATIVE);
                return std::move(search.result);
            }
        }
        for (const fs::path& root : options.searchRoots) {
            if (root.empty()) continue;
            const fs::path candidate = root / recorded;
            search.addAttempt(candidate);
            if (xrefIsFile(candidate)) {
                search.resolveTo(candidate, XrefResolveMethod::SEARCH_ROOT_RELATIVE);
                return std::move(search.result);
            }
        }
    }
    if (options.allowFilenameRecovery) recoverByName(recorded, hostFolder, options, search);
    return std::move(search.result);
}

}  // namespace ov
