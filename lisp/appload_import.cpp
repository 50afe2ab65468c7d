// Approved resource import: digest-named verified copies into the per-user resource folder, the linetype
// registration, the hand-over of SHX fonts to their cache, and the linetype restore at start-up. Every source
// is read through one bounded descriptor, so what is checked, hashed and copied are the same bytes.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "appload_internal.h"
#include "bounded_file.h"
#include "core/document/orvagit_files.h"
#include "core/document/staged_file.h"
#include "core/drawing/linetype_file.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/file_entries.h"
#include "lisp/appload_folder.h"
#include "lisp/appload_resources.h"
#include "lisp/lisp_evaluator.h"
#include "lisp_registry_internal.h"

namespace ov::appload {

namespace fs = std::filesystem;

namespace {

// One restore looks at this many entries, folders included: the 4,096th is still handled, and the
// next one ends the walk.
constexpr std::size_t kRestoreEntries = 4096;
constexpr int kRestoreDepth = 2;

// Only 64 lowercase hexadecimal digits pass, so the first 32 can be cut off as a folder name that
// holds no separator or dot. The empty optional left by a failed read fails here too.
bool isDigest(const std::optional<std::string>& d) {
    return d && d->size() == 64 && d->find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Fonts take the default. Shx and CompiledLisp would land there as well, but importApproved sets
// both aside before it asks for a folder.
const char* folderOf(Kind kind) {
    switch (kind) {
        case Kind::Lin: return "lin";
        case Kind::Lisp: return "imported";
        default: return kApprovedFontFolder;
    }
}

bool isFont(Kind kind) { return kind == Kind::TrueType || kind == Kind::OpenType || kind == Kind::TrueTypeCollection; }

std::string nameText(const fs::path& p) { return lisp_files::genericText(p.filename()); }

// No link on the folder path: the root, every ancestor and the folder itself.
bool linkOnPath(const fs::path& folder) {
    fs::path walked;
    for (const fs::path& part : folder) {
        // For /a/b/c this tests /, /a, /a/b and /a/b/c in turn, since a link at any ancestor would
        // send the copy elsewhere.
        walked /= part;
        if (isLink(walked)) return true;
    }
    return false;
}

}  // namespace

bool validLispSource(std::string_view text) {
    if (text.empty() || text.size() > sizeLimit(Kind::Lisp) || lisp_registry::isProtectedText(text)) return false;
    return LispEvaluator::parseOnly(text);
}

bool copyVerified(const std::function<bool(int fd)>& write, const fs::path& destination,
                  const std::string& expectedDigest, std::uint64_t limit, bool& alreadyPresent) {
    alreadyPresent = false;
    const fs::path folder = destination.parent_path();
    if (linkOnPath(folder) || isLink(destination)) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories accepts a folder that already exists, so the folder is tested for a link
    // once more after the call.
    if (ec || isLink(folder)) return false;

    if (entryExists(destination)) {
        // Never replaced: identical content is already imported, anything else stays as it is.
        alreadyPresent = orvagit::sha256File(destination, limit) == expectedDigest;
        return alreadyPresent;
    }
    const std::string partialName = destination.filename().string() + ".partial";
    if (entryExists(folder / partialName)) return false;  // a leftover or a planted name: not ours to remove

    try {
        // Created exclusively under the ".partial" name; removed again unless the rename consumes it.
        StagedFile partial(
            folder, [&] { return partialName; }, false);
        if (!write(partial.fd())) return false;
        partial.sync();
        std::uint64_t copied = 0;
        // The digest is taken from what the temporary file now holds, from its first byte. A font
        // is read once for its digest and again for the copy, and its bytes may change in between.
        if (::lseek(partial.fd(), 0, SEEK_SET) != 0) return false;
        if (orvagit::sha256Of(partial.fd(), &copied, limit) != expectedDigest) return false;
        // Comes last, so the final name appears only for content that was synced and matched its
        // digest.
        partial.publish(destination, false);
    } catch (const std::system_error&) {
        return false;
    }
    orvagit::syncFolder(folder);
    return true;
}

// A candidate passes the open, the size, the digest, the test of its kind and then the copy; the
// first failure counts it as rejected and the loop goes on. SHX candidates are only collected
// there and handed over together afterwards.
ImportResult importApproved(const Scan& scan, const fs::path& resourceRoot, const fs::path& lispRoot,
                            const ShxFontOperations& shx) {
    ImportResult result;
    if (isLink(resourceRoot) || isLink(lispRoot)) {
        result.messages.emplace_back("Symlinked resource cache / LISP folder rejected");
        result.rejected = scan.candidates.size();
        return result;
    }
    std::vector<Candidate> shxFonts;
    for (const Candidate& c : scan.candidates) {
        const std::string name = nameText(c.path);
        // An empty message counts the refusal without reporting it, so rejected can exceed the
        // number of messages.
        auto refuse = [&](std::string message) {
            ++result.rejected;
            if (!message.empty()) result.messages.push_back(std::move(message));
        };
        if (c.kind == Kind::CompiledLisp) {
            refuse({});
            continue;
        }
        if (c.kind == Kind::Shx) {
            shxFonts.push_back(c);
            continue;
        }

        // One descriptor for the checks, the digest and the copy; the file must still be the one scanned.
        const std::uint64_t limit = sizeLimit(c.kind);
        const lisp_files::BoundedFile file(c.path, limit);
        if (!file.ok()) {
            const int err = file.openError();
            // A link (ELOOP) or a file that BoundedFile finds unsuitable (EINVAL) is reported;
            // other open errors, such as ENOENT for a file gone since the scan, are only counted.
            refuse(err == ELOOP || err == EINVAL ? "Copy failed: " + name : std::string());
            continue;
        }
        if (file.size() != c.size) {
            refuse("Copy failed: " + name);
            continue;
        }
        // Linetype and LISP files (at most 4 MiB) are held whole; fonts are streamed.
        std::string text;
        std::optional<std::string> digest;
        std::uint64_t read = 0;
        if (isFont(c.kind)) {
            orvagit::Sha256 hasher;
            // The comma expression returns true for every block, so only a read error or passing
            // the limit leaves digest empty.
            if (file.stream([&](std::string_view block) { return hasher.update(block), true; }, &read))
                digest = hasher.finish();
        } else if (file.readAll(text)) {
            read = text.size();
            digest = orvagit::sha256(text);
        }
        if (digest && read != c.size) {
            refuse("Copy failed: " + name);  // it grew or shrank since the scan
            continue;
        }
        if (!isDigest(digest)) {
            refuse({});
            continue;
        }

        const fs::path base = c.kind == Kind::Lisp ? lispRoot : resourceRoot;
        // Files of one name but different content get separate folders. The same name with the
        // same content leads to one destination, where the second file is counted as unchanged.
        const fs::path destination = base / folderOf(c.kind) / digest->substr(0, 32) / c.path.filename();
        if (c.kind == Kind::Lisp && !validLispSource(text)) {
            refuse("LISP unsupported or invalid: " + name);
            continue;
        }
        // Parsing also registers the linetypes, so a file that does not parse is refused before
        // anything is written. If the copy fails later, the file counts as rejected while its
        // linetypes stay counted.
        if (c.kind == Kind::Lin) {
            LinImportReport report;
            std::string error;
            if (!importLinText(text, c.path, &report, &error, LinUnitMode::Auto)) {
                refuse("LIN skipped: " + name + ": " + error);
                continue;
            }
            // Live from here on, whatever the copy does.
            result.linetypes += report.imported;
            result.complexLinElementsSkipped += report.complexSkipped;
        }
        if (isFont(c.kind)) {
            char head[12];
            std::size_t got = 0;
            if (!file.readHead(head, sizeof head, &got) || !sfntHeader(std::string_view(head, got), c.kind)) {
                refuse({});
                continue;
            }
        }

        // Text kinds write the very string that was hashed. Fonts are streamed a second time, and
        // total must again equal the scanned size.
        auto write = [&](int fd) {
            if (!isFont(c.kind)) return orvagit::writeAll(fd, text);
            std::uint64_t total = 0;
            return file.stream([fd](std::string_view block) { return orvagit::writeAll(fd, block); }, &total) &&
                   total == c.size;
        };
        bool alreadyPresent = false;
        if (!copyVerified(write, destination, *digest, limit, alreadyPresent)) {
            refuse("Copy failed: " + name);
            continue;
        }
        // Counted in addition to lispFiles or fonts, so these numbers do not add up to a count of
        // files.
        if (alreadyPresent) ++result.unchanged;
        if (c.kind == Kind::Lisp) ++result.lispFiles;
        if (isFont(c.kind)) ++result.fonts;
    }

    if (!shxFonts.empty() && !shx.import) {
        result.rejected += shxFonts.size();
        result.messages.emplace_back("SHX font import is not available in this build.");
    } else if (!shxFonts.empty()) {
        const ImportResult cached = shx.import(shxFonts);
        result.shxFonts = cached.shxFonts;
        result.unchanged += cached.unchanged;
        // A cache that could not be used refuses every font, even when it counted none.
        const std::uint64_t handled = cached.shxFonts + cached.unchanged + cached.rejected;
        // With 5 fonts and a cache that reports 2 copied, 1 unchanged and 1 rejected, handled is 4
        // and rejected grows by 1 + 1 = 2. The comparison keeps the unsigned subtraction from
        // wrapping when handled is the larger.
        result.rejected += cached.rejected + (handled < shxFonts.size() ? shxFonts.size() - handled : 0);
        result.messages.insert(result.messages.end(), cached.messages.begin(), cached.messages.end());
    }
    return result;
}

// A file that cannot be read or parsed is skipped without a report, and a missing or linked lin
// folder gives 0.
std::size_t restoreApprovedLin(const fs::path& resourceRoot) {
    const fs::path lin = resourceRoot / "lin";
    std::error_code ec;
    if (isLink(lin) || !fs::is_directory(lin, ec)) return 0;
    std::size_t total = 0;
    std::size_t reached = 0;
    fs::recursive_directory_iterator it(lin, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (++reached > kRestoreEntries) break;
        std::error_code entryEc;
        const fs::file_status st = it->symlink_status(entryEc);
        if (entryEc || fs::is_symlink(st)) continue;
        if (fs::is_directory(st)) {
            // The import puts its files at depth 1 (D/N). Folders at depth 0 and 1 are entered,
            // those at depth 2 are not.
            if (it.depth() >= kRestoreDepth) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(st) || lowerAscii(it->path().extension().string()) != ".lin") continue;
        const lisp_files::BoundedFile file(it->path(), sizeLimit(Kind::Lin));
        std::string text;
        if (!file.ok() || !file.readAll(text)) continue;
        LinImportReport report;
        if (importLinText(text, it->path(), &report, nullptr, LinUnitMode::Auto)) total += report.imported;
    }
    return total;
}

}  // namespace ov::appload
