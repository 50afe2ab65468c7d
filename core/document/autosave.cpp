/*
 * Keeps timed snapshots of drawings with unsaved changes and thins them out once the drawing
 * itself is saved. Each tab maps to a folder named by a hash of its path, or of the run and tab
 * number if it has none; a snapshot there counts as managed only with a marker beside it that
 * records its time and size. A caller drives both jobs through runDue, and the active document
 * passed in must belong to the front tab of the most recently used list. An exception in one tab
 * is swallowed so that the others still get their turn.
 */
#include "core/document/autosave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/document_compiler.h"

namespace ov::autosave {
namespace {

namespace fs = std::filesystem;

const char* envText(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parseUnsigned(std::string_view s, std::uint64_t& out) {
    if (!allDigits(s)) return false;
    std::uint64_t v = 0;
    for (const char c : s) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. With v at
        // 1844674407370955161 a final 5 still fits 64 bits and a 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

bool parseSigned(std::string_view s, std::int64_t& out) {
    const bool negative = !s.empty() && s.front() == '-';
    std::uint64_t magnitude = 0;
    if (!parseUnsigned(negative ? s.substr(1) : s, magnitude)) return false;
    // The negative range reaches one further, so -9223372036854775808 parses while the same number
    // without its sign does not. Negating in unsigned arithmetic avoids the signed overflow that
    // this value would cause.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(INT64_MAX) + 1 : INT64_MAX;
    if (magnitude > limit) return false;
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next white-space separated word from `pos` on; empty at the end.
std::string_view nextWord(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !isSpace(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

// A regular file that is not itself a link.
bool plainFile(const fs::path& p) {
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(p, ec);
    return !ec && fs::is_regular_file(link);
}

// Wide text as UTF-8; what is no code point becomes U+FFFD.
std::string utf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t w : text) {
        auto c = static_cast<std::uint32_t>(w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The base of a snapshot's file name, before "_<stamp>.ovbin".
std::wstring snapshotBase(const DocumentTabRecord& record) {
    std::wstring base;
    if (!record.path.empty()) {
        // The stem decoded as tab titles are (a name that is not UTF-8 still gives a readable base).
        const fs::path stem = record.path.stem();
        if (!stem.empty()) base = DocumentSessionController::titleForPath(stem, L"");
    } else {
        base = record.title;
        // A title that reads as an imported drawing's file name loses its folders and extension.
        const std::size_t slash = base.rfind(L'/');
        const std::wstring name = slash == std::wstring::npos ? base : base.substr(slash + 1);
        const std::size_t dot = name.rfind(L'.');
        // Only a listed extension is cut, and only then are the folders dropped: "sets/plan.dwg"
        // becomes "plan", while "sets/plan.v2" stays whole and turns into "sets_plan.v2" below. A
        // dot in first place does not start an extension.
        if (name != L"." && name != L".." && dot != std::wstring::npos && dot > 0) {
            const std::wstring ext = name.substr(dot);
            for (const wchar_t* known : {L".dwg", L".dxf", L".3dm", L".svg", L".pdf", L".ai"})
                if (ext == known) {
                    base = name.substr(0, dot);
                    break;
                }
        }
    }
    if (base.empty()) base = L"Untitled";
    for (wchar_t& c : base)
        if (c < 0x20 || c == L'"' || c == L'*' || c == L'/' || c == L':' || c == L'<' || c == L'>' || c == L'?' ||
            c == L'\\' || c == L'|')
            c = L'_';
    if (base == L"." || base == L"..") base = L"Untitled";
    if (base.size() > 100) base.resize(100);
    return base;
}

// The folder key: the absolute, lexically normal path of a saved drawing, else the run's and the tab's number.
std::optional<std::string> folderKey(const DocumentTabRecord& record, std::int64_t sessionStartSeconds) {
    // The start time keeps unsaved drawings of different runs apart even if their tab numbers
    // repeat: tab 3 gives a key such as session_1700000000_3.
    if (record.path.empty()) return "session_" + std::to_string(sessionStartSeconds) + "_" + std::to_string(record.id);
    std::error_code ec;
    const fs::path absolute = fs::absolute(record.path, ec);
    if (ec) return std::nullopt;
    // pruneVerified builds its key the same way from the saved path. Both must agree, or pruning
    // would look in another folder than the one the snapshots went to.
    return absolute.lexically_normal().native();
}

// The live document of the tab: the active one, else its cold snapshot rebuilt into `scratch`.
const Document* tabDocument(const DocumentTabRecord& record, std::uint64_t activeId, const Document& active,
                            Document& scratch) {
    if (record.id == activeId) return &active;
    if (!record.hasColdSnapshot) return nullptr;
    // Compiles into a fresh document so that a failed build leaves scratch as it was. The returned
    // pointer borrows from active or scratch and is valid only as long as they are.
    Document fresh;
    if (!DocumentCompiler::compile(record.coldSnapshot, fresh, nullptr)) return nullptr;
    scratch = std::move(fresh);
    return &scratch;
}

std::uint64_t activeTab(const DocumentSessionController& session) {
    return session.tabs.mruOrder.empty() ? 0 : session.tabs.mruOrder.front();
}

// Makes the folder and its missing parents, each private to this user.
bool makePrivateFolders(const fs::path& folder) {
    fs::path at;
    for (const fs::path& part : folder) {
        at /= part;
        // A folder that already exists is accepted with whatever mode and owner it has, which is
        // why snapshotDirty calls trustedFolders afterwards.
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A folder of this user that is not a link. Without a state folder the autosave folder lies in the shared
// temporary folder, where another user could have made it first or put a link in its place.
bool ownFolder(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The folders the manager names: the one holding the autosave folder, the autosave folder and the
// document's folder.
bool trustedFolders(const fs::path& root, const fs::path& documentFolder) {
    return ownFolder(root.parent_path()) && ownFolder(root) && ownFolder(documentFolder);
}

struct Candidate {
    fs::path path;
    std::uint64_t markerSeconds = 0;
};

}  // namespace

fs::path storageRoot() {
    if (const char* state = envText("XDG_STATE_HOME")) return fs::path(state) / "orvaline" / "autobackup";
    if (const char* home = envText("HOME")) return fs::path(home) / ".local" / "state" / "orvaline" / "autobackup";
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return (ec ? fs::path("/tmp") : temp) / "orvaline" / "autobackup";
}

fs::path markerFor(const fs::path& snapshot) {
    fs::path marker = snapshot;
    // Appends to the whole name, a.ovbin giving a.ovbin.ovauto, so a marker's own extension is not
    // .ovbin and the pruning scan passes it over.
    marker += ".ovauto";
    return marker;
}

bool parseMarker(std::string_view text, MarkerFields& out) {
    std::size_t pos = 0;
    if (nextWord(text, pos) != "OVAB1") return false;
    // Fields fill a local first, so out keeps its old value on failure. "OVAB1 1700000000 5120"
    // gives those two numbers; a missing word is empty and fails to parse, and words after the
    // third are ignored.
    MarkerFields fields;
    if (!parseSigned(nextWord(text, pos), fields.seconds)) return false;
    if (!parseUnsigned(nextWord(text, pos), fields.size)) return false;
    out = fields;
    return true;
}

bool readMarker(const fs::path& marker, MarkerFields& out) {
    // Never through a link, never waiting on a pipe, never more than a marker can hold.
    const int fd = ::open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // One byte more than allowed, so a file over the limit shows up as got == kMarkerLimit + 1 and
    // is refused instead of being cut off and parsed.
    char text[kMarkerLimit + 1];
    std::size_t got = 0;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (ok && got < sizeof text) {
        const ssize_t n = ::read(fd, text + got, sizeof text - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok && got <= kMarkerLimit && parseMarker(std::string_view(text, got), out);
}

bool isManagedBackup(const fs::path& file, const fs::path& root) {
    try {
        if (file.extension().native() != ".ovbin") return false;
        std::error_code ec;
        if (!plainFile(file) || !fs::is_regular_file(fs::status(file, ec)) || ec) return false;
        // Compared as text, without touching the disk. With root /s/r, the file /s/x.ovbin gives
        // ../x.ovbin and the loop below refuses it as outside.
        const fs::path relative = file.lexically_normal().lexically_relative(root.lexically_normal());
        if (relative.empty()) return false;
        for (const fs::path& part : relative)
            if (part == "..") return false;
        const fs::path marker = markerFor(file);
        if (!plainFile(marker)) return false;
        MarkerFields fields;
        if (!readMarker(marker, fields)) return false;
        const std::uintmax_t size = fs::file_size(file, ec);
        // A snapshot cut short or rewritten with another size no longer matches its marker, and
        // pruning then leaves it alone.
        return !ec && size == fields.size;
    } catch (...) {
        return false;
    }
}

bool exactPersistedDocument(const Document& saved, const Document& current) {
    try {
        // Subset in both directions, since one direction alone would miss entities that only the
        // other document has.
        if (!BinaryFormat::persistentEntitySubset(saved, current, false) ||
            !BinaryFormat::persistentEntitySubset(current, saved, false))
            return false;
        RevisionCheckpoint a, b;
        if (!DocumentCompiler::capture(saved, a, nullptr) || !DocumentCompiler::capture(current, b, nullptr))
            return false;
        if (a.stateBytes != b.stateBytes) return false;
        // These parts are not compared here, so a document that carries one counts as different
        // even when both sides match.
        for (const RevisionCheckpoint* c : {&a, &b})
            if (c->semanticStore || c->linkedDocuments || c->xrefRegistry) return false;
        return a.xrefAssetId == b.xrefAssetId;
    } catch (...) {
        return false;
    }
}

std::string documentFolderName(std::string_view key) {
    // 64-bit FNV-1a, written as 16 hex digits: a fixed-length name without separators, whatever
    // the path holds. A change to the hash would leave the folders already on disk unfound.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    static const char* const digits = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 0xF];
    return out;
}

// Deadlines run on the steady clock, so changes to the wall clock do not move them. The first
// snapshot and the first prune come one full interval after start; the wall time only feeds the
// keys of unsaved drawings.
Manager::Manager(fs::path root, std::chrono::steady_clock::time_point start,
                 std::chrono::system_clock::time_point wallStart)
    : root(std::move(root)),
      nextSnapshotDue(start + kSnapshotInterval),
      nextPruneDue(start + kPruneInterval),
      sessionStartSeconds(std::chrono::duration_cast<std::chrono::seconds>(wallStart.time_since_epoch()).count()) {}

void Manager::runDue(DocumentSessionController& session, const Document& active,
                     std::chrono::steady_clock::time_point now, std::chrono::system_clock::time_point wallNow) {
    if (nextPruneDue <= now) {
        pruneVerified(session, active);
        nextPruneDue = now + kPruneInterval;
    }
    if (now >= nextSnapshotDue) {
        // Counts from now, not from the missed deadline, so a long pause is followed by one pass
        // and not by a burst. Set before the work, so it holds even if snapshotDirty throws.
        nextSnapshotDue = now + kSnapshotInterval;
        snapshotDirty(session, active, wallNow);
    }
}

void Manager::snapshotDirty(DocumentSessionController& session, const Document& active,
                            std::chrono::system_clock::time_point now) {
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char stamp[32] = {};
    if (!localtime_r(&t, &local) || std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &local) == 0) return;
    const std::uint64_t activeId = activeTab(session);

    for (const DocumentTabRecord& record : session.tabs.records) {
        try {
            if (record.currentSerial == record.savedSerial) continue;
            // With serial 7 already stored in a snapshot, the tab is skipped until its serial
            // changes.
            const auto done = snapshotSerials.find(record.id);
            if (done != snapshotSerials.end() && done->second == record.currentSerial) continue;
            const std::optional<std::string> key = folderKey(record, sessionStartSeconds);
            if (!key) continue;
            const fs::path folder = root / documentFolderName(*key);
            const fs::path snapshot = folder / (utf8(snapshotBase(record)) + "_" + stamp + ".ovbin");
            if (!makePrivateFolders(folder) || !trustedFolders(root, folder)) continue;
            std::error_code ec;
            // Stamps are precise to the minute, so a second snapshot within it would hit the same
            // name. The existing file is kept and the tab waits for a later pass.
            if (fs::exists(fs::symlink_status(snapshot, ec))) continue;
            Document scratch;
            const Document* document = tabDocument(record, activeId, active, scratch);
            if (!document || !BinaryFormat::save(*document, snapshot, nullptr)) continue;
            const std::uintmax_t size = fs::file_size(snapshot, ec);
            if (ec) {
                fs::remove(snapshot, ec);
                continue;
            }
            // The marker comes last and holds the size read back from disk. If the process ends
            // before this point, the snapshot has no marker and pruning never deletes it.
            const fs::path marker = markerFor(snapshot);
            std::ofstream out(marker, std::ios::binary | std::ios::trunc);
            out << "OVAB1 " << seconds << ' ' << size << '\n';
            out.flush();
            const bool failed = !out;
            out.close();
            if (failed) {
                fs::remove(marker, ec);
                fs::remove(snapshot, ec);
                continue;
            }
            // Recorded only once both files are written; a tab that failed earlier is tried again
            // in the next pass.
            snapshotSerials[record.id] = record.currentSerial;
        } catch (...) {
            // A failure only skips the tab until the next pass.
        }
    }
}

// Per clean tab, removes at most the newest managed snapshot, and only when the saved file
// contains it and an older one remains. The proof is a chain: older within newest, newest within
// the file on disk, and that file equal to the open document. A broken link in the chain skips the
// tab.
void Manager::pruneVerified(DocumentSessionController& session, const Document& active) {
    const std::uint64_t activeId = activeTab(session);
    for (const DocumentTabRecord& record : session.tabs.records) {
        try {
            if (record.currentSerial != record.savedSerial) continue;
            if (record.path.empty() || record.path.extension().native() != ".ovbin") continue;
            if (!plainFile(record.path)) continue;
            std::error_code ec;
            const fs::path saved = fs::absolute(record.path, ec);
            if (ec) continue;
            const fs::path folder = root / documentFolderName(saved.lexically_normal().native());
            if (!trustedFolders(root, folder)) continue;

            std::vector<Candidate> candidates;
            fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
            for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
                const fs::path entry = it->path();
                if (!isManagedBackup(entry, root)) continue;
                MarkerFields fields;
                if (!readMarker(markerFor(entry), fields) || fields.seconds < 0) continue;
                candidates.push_back({entry, static_cast<std::uint64_t>(fields.seconds)});
            }
            // An error during the scan may have hidden entries, so the tab is skipped. Two
            // snapshots are needed because one must stay behind.
            if (ec || candidates.size() < 2) continue;
            std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
                if (a.markerSeconds != b.markerSeconds) return a.markerSeconds > b.markerSeconds;
                return a.path.native() < b.path.native();
            });
            const Candidate& c0 = candidates[0];
            const Candidate& c1 = candidates[1];
            // Equal times leave no clear newest: 1000 and 1000 stops here, 1060 and 1000 goes on.
            if (c1.markerSeconds >= c0.markerSeconds) continue;

            bool sized = true;
            // Tested before loading, as up to four documents are then in memory at once.
            for (const fs::path* p : {&c1.path, &c0.path, &saved}) {
                const std::uintmax_t size = fs::file_size(*p, ec);
                if (ec || size > kPruneFileLimit) {
                    sized = false;
                    break;
                }
            }
            if (!sized) continue;
            Document older, newest, onDisk;
            if (!BinaryFormat::load(older, c1.path, nullptr) || !BinaryFormat::load(newest, c0.path, nullptr) ||
                !BinaryFormat::load(onDisk, saved, nullptr))
                continue;
            Document scratch;
            const Document* current = tabDocument(record, activeId, active, scratch);
            if (!current) continue;
            if (!exactPersistedDocument(onDisk, *current)) continue;
            if (!BinaryFormat::persistentEntitySubset(older, newest, false)) continue;
            if (!BinaryFormat::persistentEntitySubset(newest, onDisk, true)) continue;
            // Loading and comparing take time, so the file is checked once more just before it
            // goes.
            if (!isManagedBackup(c0.path, root)) continue;
            // The snapshot goes first and its marker only after that succeeded; the other order
            // could leave a snapshot that no longer counts as managed.
            if (fs::remove(c0.path, ec) && !ec) fs::remove(markerFor(c0.path), ec);
        } catch (...) {
            // Every doubt keeps the files.
        }
    }
}

}  // namespace ov::autosave
