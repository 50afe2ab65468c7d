// Discovery of the resources of existing CAD installations: the root list, the bounded walk with its cheap
// checks, and the font header tests.

#include "lisp/appload_resources.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <system_error>

#include "appload_internal.h"
#include "bounded_file.h"
#include "core/drawing/linetype_file.h"
#include "core/geometry/ascii_text.h"

namespace ov::appload {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntryLimit = 50000;
constexpr std::size_t kMaxCandidateLimit = 10000;
constexpr int kDeepestEntered = 4;  // folders deeper than this are not entered, so files lie at depth 0 to 5
constexpr std::uint64_t kFontBytes = 64u << 20;

bool isRealFolder(const fs::path& p) {
    std::error_code ec;
    // symlink_status looks at the link itself while is_directory follows it, so a link to a folder
    // has to be caught first.
    if (fs::is_symlink(fs::symlink_status(p, ec))) return false;
    return fs::is_directory(p, ec);
}

// Reads a big-endian pair: bytes 01 02 give 258. Without the unsigned casts, a byte of hexadecimal
// 80 or more would turn negative where char is signed. The caller makes sure that at + 1 lies
// inside b.
std::uint16_t be16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
}

// A file's own checks once its suffix is known: regular, not a link, a size in range, a plausible header.
bool passesChecks(const fs::path& path, Kind kind, std::uint64_t& size, const ShxFontOperations& shx) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    const std::uintmax_t bytes = fs::file_size(path, ec);
    if (ec || bytes < 1 || bytes > sizeLimit(kind)) return false;
    size = bytes;
    switch (kind) {
        case Kind::Shx: return shx.validHeader && shx.validHeader(path);
        case Kind::TrueType:
        case Kind::OpenType:
        case Kind::TrueTypeCollection: return validSfnt(path, kind);
        // Linetype and LISP text is not read during the scan; the import parses it.
        default: return true;
    }
}

}  // namespace

std::uint64_t sizeLimit(Kind kind) {
    switch (kind) {
        case Kind::Shx:
        case Kind::CompiledLisp: return 32u << 20;
        case Kind::TrueType:
        case Kind::OpenType:
        case Kind::TrueTypeCollection: return kFontBytes;
        case Kind::Lin:
        case Kind::Lisp: return 4u << 20;
    }
    // Reached only by a value outside the enumeration; a limit of 0 then refuses every non-empty
    // file.
    return 0;
}

std::optional<Kind> kindOf(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, Kind>, 8> kSuffixes{{{".shx", Kind::Shx},
                                                                                 {".ttf", Kind::TrueType},
                                                                                 {".otf", Kind::OpenType},
                                                                                 {".ttc", Kind::TrueTypeCollection},
                                                                                 {".lin", Kind::Lin},
                                                                                 {".lsp", Kind::Lisp},
                                                                                 {".fas", Kind::CompiledLisp},
                                                                                 {".vlx", Kind::CompiledLisp}}};
    // Only the last suffix counts: A.LIN gives .lin, while font.shx.bak gives .bak and a file
    // named just .lin has no extension at all, so neither of those two has a kind.
    const std::string suffix = lowerAscii(file.extension().string());
    for (const auto& [text, kind] : kSuffixes)
        if (suffix == text) return kind;
    return std::nullopt;
}

bool sfntHeader(std::string_view head, Kind kind) {
    if (head.size() < 12) return false;
    const std::string_view tag = head.substr(0, 4);
    // The length is given because the literal starts with a zero byte, at which a plain C string
    // would end.
    const bool version1 = tag == std::string_view("\0\1\0\0", 4);
    const std::uint16_t tables = be16(head, 4);
    switch (kind) {
        // The four bytes at 8 are a big-endian font count whose upper half must be zero: 00 00 00
        // 02 passes, 00 00 00 00 and 00 01 00 00 do not.
        case Kind::TrueTypeCollection: return tag == "ttcf" && head[8] == 0 && head[9] == 0 && (head[10] || head[11]);
        // An OpenType suffix accepts the TrueType tags as well as OTTO, but OTTO under a TrueType
        // suffix is refused below.
        case Kind::OpenType: return (tag == "OTTO" || tag == "true" || version1) && tables >= 1 && tables <= 511;
        case Kind::TrueType: return (tag == "true" || version1) && tables >= 1 && tables <= 511;
        default: return false;
    }
}

bool validSfnt(const fs::path& path, Kind kind) {
    const lisp_files::BoundedFile file(path, kFontBytes);
    if (!file.ok() || file.size() == 0) return false;
    char head[12];
    std::size_t got = 0;
    // readHead succeeds on a short file, so a file of 8 bytes gives got = 8 and is turned down by
    // the length test in sfntHeader.
    return file.readHead(head, sizeof head, &got) && sfntHeader(std::string_view(head, got), kind);
}

std::size_t Scan::count(Kind kind) const {
    return static_cast<std::size_t>(
        std::count_if(candidates.begin(), candidates.end(), [kind](const Candidate& c) { return c.kind == kind; }));
}

std::vector<fs::path> autoCadRoots(const ShxFontOperations& shx) {
    std::vector<fs::path> list = shx.folders ? shx.folders() : std::vector<fs::path>{};
    for (const fs::path& file : discoverCommonLinFiles({}, {}, 64)) list.push_back(file.parent_path());
    if (const char* extra = std::getenv("ORVALINE_APPLOAD_ROOT"); extra && *extra) list.emplace_back(extra);

    std::vector<fs::path> roots;
    std::set<std::string> seen;
    // Paths are normalized only for the comparison: /a/./b and /a/b count as one, and the spelling
    // met first is kept. The text is taken before the move empties p.
    for (fs::path& p : list)
        if (isRealFolder(p) && seen.insert(lisp_files::genericText(p.lexically_normal())).second)
            roots.push_back(std::move(p));
    return roots;
}

Scan inspect(const std::vector<fs::path>& roots, std::size_t entryLimit, std::size_t candidateLimit,
             const ShxFontOperations& shx) {
    entryLimit = std::clamp<std::size_t>(entryLimit, 1, kMaxEntryLimit);
    candidateLimit = std::clamp<std::size_t>(candidateLimit, 1, kMaxCandidateLimit);
    Scan scan;
    std::set<std::string> seen;
    for (const fs::path& root : roots) {
        if (!isRealFolder(root)) continue;
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
        // An error ends the walk of this root only; the next root is still searched.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            ++scan.visited;
            // Both tests come before the entry is examined, and visited runs on across the roots.
            // With entryLimit 3 the fourth entry stops the walk and visited is 4. A walk that ends
            // exactly at either limit is not truncated, since it takes one further entry to get
            // here.
            if (scan.visited > entryLimit || scan.candidates.size() >= candidateLimit) {
                scan.truncated = true;
                return scan;  // unsorted: the order in which the walk met them
            }
            std::error_code entryEc;
            const fs::file_status st = it->symlink_status(entryEc);
            if (entryEc || fs::is_symlink(st)) continue;  // links are never followed nor counted
            if (fs::is_directory(st)) {
                // Depth 0 is an entry directly in the root, so a folder at depth 4 is entered and
                // one at depth 5 is not.
                if (it.depth() > kDeepestEntered) it.disable_recursion_pending();
                continue;
            }
            if (!fs::is_regular_file(st)) continue;
            // The suffix is tested before the path is remembered and the file examined, so files
            // of other names are never opened.
            const std::optional<Kind> kind = kindOf(it->path());
            if (!kind) continue;
            // Overlapping or repeated roots reach a file twice; only the first is examined.
            if (!seen.insert(lisp_files::genericText(it->path().lexically_normal())).second) continue;
            std::uint64_t size = 0;
            if (!passesChecks(it->path(), *kind, size, shx)) {
                ++scan.rejected;
                continue;
            }
            scan.candidates.push_back({it->path(), *kind, size});
        }
    }
    std::vector<std::pair<std::string, Candidate>> keyed;
    keyed.reserve(scan.candidates.size());
    // std::move is only a cast here: the key is computed from c.path before emplace_back moves the
    // candidate out.
    for (Candidate& c : scan.candidates) keyed.emplace_back(lisp_files::genericText(c.path), std::move(c));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    scan.candidates.clear();
    for (auto& [key, c] : keyed) scan.candidates.push_back(std::move(c));
    return scan;
}

}  // namespace ov::appload
