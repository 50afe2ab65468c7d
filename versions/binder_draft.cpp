// The binder draft: reload, edits, and the locked, digest-checked write of the draft file.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sheet_text.h"
#include "snapshot_check.h"
#include "versions/binder.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDraftMagic = "OGBINDER_DRAFT1";

fs::path draftPath(const Repository& repository) { return repository.data() / "binder-draft.ogd"; }
fs::path lockPath(const Repository& repository) { return repository.data() / "binder-draft.lock"; }

}  // namespace

Binder::Binder(Repository& repo) : repository(repo) {}

std::string Binder::draftBody(const std::vector<Sheet>& list) {
    std::string body(kDraftMagic);
    body += '\n';
    for (const Sheet& sheet : list) body += detail::sheetLine(sheet);
    return body;
}

// Writes next as the whole draft file while holding the lock directory. It leaves sheets alone;
// publishDraft adopts the list afterwards.
Outcome Binder::persist(const std::vector<Sheet>& next) {
    const fs::path lock = lockPath(repository);
    if (::mkdir(lock.c_str(), 0777) != 0)
        return {false, "Another Binder draft update is active; retry or inspect a stale lock"};
    // Frees the lock on each return below, failures included; a process killed in between leaves
    // the directory behind.
    struct LockRelease {
        const fs::path& path;
        ~LockRelease() { ::rmdir(path.c_str()); }
    } release{lock};

    const fs::path draft = draftPath(repository);
    std::optional<std::string> current;
    struct stat st {};
    if (::stat(draft.c_str(), &st) != 0) {
        if (errno != ENOENT) return {false, "Binder draft cannot be inspected"};
    } else {
        struct stat lst {};
        if (::lstat(draft.c_str(), &lst) != 0 || S_ISLNK(lst.st_mode))
            return {false, "Symlinked Binder draft forbidden"};
        const std::optional<std::string> text = readText(draft, kDraftLimit);
        if (!text) return {false, "Existing Binder draft is unreadable"};
        current = sha256(*text);
    }
    // Both are empty when no file was there before and none is there now. A file that appeared,
    // vanished or changed since the last load or write makes them differ, so another session's
    // edits are not overwritten.
    if (current != draftDigest)
        return {false, "Binder draft was changed in another session; reopen the repository before editing"};

    std::string text = draftBody(next);
    // The checksum covers the header and sheet lines, as it cannot include its own line;
    // draftDigest covers the complete text, because the comparison above hashes the whole file.
    text += "checksum " + sha256(text) + "\n";
    Outcome published = atomicText(draft, text, true);
    if (!published.ok) return published;
    draftDigest = sha256(text);
    return {true, {}};
}

// Last step of each edit. A nonempty recoveryMessage stops calls without force until a reload or a
// forced write succeeds.
Outcome Binder::publishDraft(std::vector<Sheet> next, bool force) {
    if (!force && !recoveryMessage.empty())
        return {false, "Binder draft is corrupted: " + recoveryMessage + "; use GITBINDER CLEAR to reset it"};
    Outcome written = persist(next);
    if (!written.ok) {
        recoveryMessage = written.message;
        return written;
    }
    // Memory follows the disk: sheets changes only once the file is written, so a failed edit
    // leaves the list as it was.
    sheets = std::move(next);
    recoveryMessage.clear();
    return written;
}

// Replaces sheets only when the whole file passes; a failure keeps the earlier list and sets
// recoveryMessage, which blocks unforced edits.
Outcome Binder::reloadDraft() {
    const auto fail = [this](std::string message) {
        recoveryMessage = message;
        return Outcome{false, std::move(message)};
    };
    const fs::path draft = draftPath(repository);
    struct stat st {};
    if (::stat(draft.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail("Draft cannot be inspected");
        // No file counts as a valid empty binder; with the digest reset, the next persist expects
        // to find none.
        sheets.clear();
        recoveryMessage.clear();
        draftDigest.reset();
        return {true, {}};
    }
    struct stat lst {};
    if (::lstat(draft.c_str(), &lst) != 0 || S_ISLNK(lst.st_mode)) return fail("Symlinked draft forbidden");
    const std::optional<std::string> text = readText(draft, kDraftLimit);
    if (!text) return fail("Draft unreadable or too large");
    // Recorded before the contents are checked, so that clear() can still overwrite a damaged
    // draft: persist compares this digest with the file it finds.
    draftDigest = sha256(*text);

    const std::vector<std::string_view> lines = detail::splitLines(*text);
    if (lines.empty() || lines[0] != kDraftMagic) return fail("Unsupported draft format");
    const std::string invalid = "Draft checksum or pinned snapshot invalid";
    std::string body(kDraftMagic);
    body += '\n';
    std::vector<Sheet> list;
    detail::SnapshotCheck snapshot(repository);
    bool valid = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> words = detail::splitWords(lines[i]);
        if (words.empty()) return fail(invalid);
        if (words[0] == "checksum") {
            // The checksum must match the lines read so far and be the last line; a file that ends
            // without one is refused below.
            if (words.size() != 2 || words[1] != sha256(body) || i + 1 != lines.size()) return fail(invalid);
            valid = true;
            break;
        }
        if (words[0] != "sheet" || list.size() >= kMaxBinderSheets) return fail(invalid);
        std::optional<Sheet> sheet = detail::sheetFromWords(words);
        if (!sheet || !detail::sheetPinValid(*sheet) || !detail::sheetMetadataValid(*sheet) ||
            !snapshot(sheet->commit, sheet->path))
            return fail(invalid);
        if (std::any_of(list.begin(), list.end(), [&](const Sheet& s) { return s.path == sheet->path; }))
            return fail(invalid);
        list.push_back(std::move(*sheet));
        body += lines[i];
        body += '\n';
    }
    if (!valid) return fail(invalid);
    sheets = std::move(list);
    recoveryMessage.clear();
    return {true, {}};
}

Outcome Binder::add(Sheet sheet) {
    if (!detail::sheetPinValid(sheet)) return {false, "Invalid pinned drawing"};
    if (!detail::sheetMetadataValid(sheet)) return {false, "Invalid sheet metadata"};
    if (!repository.snapshotFile(sheet.commit, sheet.path))
        return {false, "Sheet's immutable drawing snapshot is unavailable"};
    if (sheets.size() >= kMaxBinderSheets) return {false, "Binder sheet limit exceeded"};
    for (const Sheet& s : sheets)
        if (s.path == sheet.path) return {false, "Sheet already pinned in Binder"};
    for (const Sheet& s : sheets)
        if (s.number == sheet.number) return {false, "Binder sheet number already in use"};
    std::vector<Sheet> next = sheets;
    next.push_back(std::move(sheet));
    return publishDraft(std::move(next), false);
}

// All or nothing: one bad or duplicate sheet rejects the batch before anything is written, and a
// good batch takes a single file write.
Outcome Binder::addMany(const std::vector<Sheet>& batch) {
    if (!recoveryMessage.empty()) return {false, "Binder draft requires recovery: " + recoveryMessage};
    if (batch.empty()) return {false, "No new drawings to pin"};
    // The batch size is tested alone first so that the sum cannot wrap around.
    if (batch.size() > kMaxBinderSheets || sheets.size() + batch.size() > kMaxBinderSheets)
        return {false, "Binder sheet limit exceeded"};
    std::vector<Sheet> next = sheets;
    detail::SnapshotCheck snapshot(repository);
    for (const Sheet& sheet : batch) {
        if (!detail::sheetPinValid(sheet) || !detail::sheetMetadataValid(sheet) || !snapshot(sheet.commit, sheet.path))
            return {false, "Invalid drawing in batch: " + sheet.path};
        // next already holds the batch sheets accepted so far, so duplicates inside the batch are
        // caught as well as clashes with pinned sheets.
        for (const Sheet& s : next)
            if (s.path == sheet.path || s.number == sheet.number)
                return {false, "Duplicate Binder sheet path or number"};
        next.push_back(sheet);
    }
    return publishDraft(std::move(next), false);
}

bool Binder::remove(std::size_t index) {
    if (index >= sheets.size()) return false;
    std::vector<Sheet> next = sheets;
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
    return publishDraft(std::move(next), false).ok;
}

// The sheet ends at index to of the final list: with A B C D, reorder(0, 2) takes out A, then
// inserts it at 2 in B C D, giving B C A D.
bool Binder::reorder(std::size_t from, std::size_t to) {
    if (std::max(from, to) >= sheets.size()) return false;
    std::vector<Sheet> next = sheets;
    Sheet moved = std::move(next[from]);
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(from));
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    return publishDraft(std::move(next), false).ok;
}

// Writes a draft without sheets instead of deleting the file. force passes the recoveryMessage
// gate, but persist still compares digests.
Outcome Binder::clear() { return publishDraft({}, true); }

// Turns a sheet number counted from 1 into an index from 0: "3" gives 2 and "007" gives 6, while
// "0", signs, blanks and empty text give nothing.
std::optional<std::size_t> parseSheetIndex(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so value never wraps: after 1844674407370955161 a digit 5
        // still fits, but a 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value < 1 || value - 1 > SIZE_MAX) return std::nullopt;
    return static_cast<std::size_t>(value - 1);
}

}  // namespace ov::orvagit
