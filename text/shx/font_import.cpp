// Approved import into the user font cache: content-addressed fonts staged under an exclusive name, synced
// and moved into place only while the final name is free; the catalogue rewritten whole through an atomic
// publish; the index database rebuilt under a build name and moved over the old one.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/document/orvagit_files.h"
#include "core/geometry/file_entries.h"
#include "orvadb/database.h"
#include "text/shx/font_import.h"

namespace ov::shx {

namespace {

namespace fs = std::filesystem;

// 32 MiB. copyExclusive counts against it while reading, and store passes it as the bound when
// hashing staged and final files.
constexpr std::uintmax_t kMaximumFileBytes = 33554432;
constexpr std::size_t kMinimumCatalogueLine = 3;
constexpr std::size_t kMaximumCatalogueLine = 2047;
// The resolver reads this many catalogue lines; a font listed beyond them would never be found.
constexpr std::size_t kMaximumCatalogueLines = 10000;
constexpr std::uint64_t kBuildCacheCapacity = 2097152;
constexpr std::uint64_t kVerifyCacheCapacity = 8388608;

using Row = std::array<std::uint64_t, 3>;

void removeFile(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Empty text passes too, so callers check the length themselves where it matters.
bool isLowerHex(std::string_view text) { return text.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

bool isDigest(std::string_view text) { return text.size() == 64 && isLowerHex(text); }

// Names go into the catalogue as hex so that a tab or line feed in a file name cannot split a
// record: "a.shx" becomes "612e736878".
std::string hexEncode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7F is negative and would index before the table
        // without this cast.
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// Valid only for 0-9 and a-f; catalogueRow runs isLowerHex first. 'c' gives 12.
int hexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The number written by the text's first 16 hexadecimal digits; 0 when it does not begin with one.
std::uint64_t upper64(std::string_view text) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && digits < 16; ++digits) {
        const char c = text[digits];
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) break;
        // "1f" gives 1, then 16 + 15 = 31. Sixteen digits fill the 64 bits exactly, so nothing is
        // shifted out.
        value = (value << 4) | static_cast<std::uint64_t>(v);
    }
    return digits == 0 ? 0 : value;
}

// A leading unsigned decimal that fits in 64 bits, after optional white space.
std::optional<std::uint64_t> leadingDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a next digit 5 gives UINT64_MAX and passes, while 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The index row of a catalogue line, or nothing when the line is not a valid record.
std::optional<Row> catalogueRow(std::string_view line) {
    // The three characters passed over are the "v1" tag and its tab. They are not checked here:
    // readCatalogue tests them and importApproved writes them.
    if (line.size() <= 3) return std::nullopt;
    const std::size_t nameEnd = line.find('\t', 3);
    if (nameEnd == std::string_view::npos || nameEnd + 1 == line.size()) return std::nullopt;
    const std::size_t digestEnd = line.find('\t', nameEnd + 1);
    if (digestEnd == std::string_view::npos) return std::nullopt;
    const std::string_view hexName = line.substr(3, nameEnd - 3);
    const std::string_view digest = line.substr(nameEnd + 1, digestEnd - nameEnd - 1);
    // Each name byte takes two digits, so an odd length cannot be decoded. An empty digest field
    // fails here as well.
    if (hexName.size() % 2 != 0 || !isLowerHex(hexName) || !isDigest(digest)) return std::nullopt;
    // Reading stops at the first character that is not a digit, so text after the size does not
    // invalidate the line.
    const std::optional<std::uint64_t> bytes = leadingDecimal(line.substr(digestEnd + 1));
    if (!bytes) return std::nullopt;
    std::string name(hexName.size() / 2, '\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char>(hexValue(hexName[2 * i]) * 16 + hexValue(hexName[2 * i + 1]));
    // The columns follow the index schema: name hash, digest, size. Both hashes are cut to their
    // first 16 hex digits to fit 64-bit columns.
    return Row{upper64(orvagit::sha256(name)), upper64(digest), *bytes};
}

// The valid lines of the existing catalogue; a line too long to be one is passed over without being held.
std::set<std::string> readCatalogue(const fs::path& file) {
    // The set drops duplicate lines and keeps the rest in byte order, which is also the order they
    // are written back in.
    std::set<std::string> lines;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lines;
    std::string line;
    bool overlong = false;
    // Ends the current line. Both line and overlong are reset even when the line is refused, or
    // its remains would spoil the next one. They live outside the read loop because a line may
    // span two buffers.
    const auto take = [&] {
        if (!overlong && line.size() >= kMinimumCatalogueLine && line.starts_with("v1\t") && catalogueRow(line))
            lines.insert(line);
        line.clear();
        overlong = false;
    };
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                take();
            } else if (line.size() < kMaximumCatalogueLine) {
                line.push_back(buffer[i]);
            } else {
                overlong = true;
            }
        }
    }
    // The last line may lack its line feed.
    if (!line.empty() || overlong) take();
    ::close(fd);
    return lines;
}

void syncFolder(const fs::path& folder) {
    // Syncing a file does not make its directory entry durable, so the folder is synced after a
    // rename. This is best effort: a failure is not reported.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Copies source (never through a link, at most 32 MiB) to a staging file that must not exist yet, and
// syncs the copy.
bool copyExclusive(const fs::path& source, const fs::path& staged) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The type is then checked
    // on the open descriptor, so a swap of the path afterwards has no effect.
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::uintmax_t copied = 0;
    std::vector<char> buffer(65536);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        copied += static_cast<std::uintmax_t>(n);
        // The bytes actually read are counted, because the source may grow after fstat. The block
        // that crosses the limit is not written.
        if (copied > kMaximumFileBytes) ok = false;
        // write may take fewer bytes than asked, so each pass resumes at done.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) ok = false;
            done += w;
        }
    }
    ok = ok && ::fsync(out) == 0;
    // close stands first so that it runs even when ok is already false; the other way round the
    // descriptor would leak.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// Moves staged to final only while final is free, decided by the file system in one step.
bool renameNoReplace(const fs::path& staged, const fs::path& final) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean the kernel or file system lacks the no-replace rename. link gives the
    // same guarantee, since it fails when the final name exists. A taken name in the first call
    // returns false here.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(staged.c_str(), final.c_str()) != 0) return false;
    ::unlink(staged.c_str());
    return true;
}

enum class Placed { Imported, Reused, Rejected };

// Stores one verified candidate under its digest.
Placed store(const FontCandidate& candidate, const std::string& digest, const fs::path& fonts) {
    const fs::path final = fonts / (digest + ".shx");
    // Tested before the content is hashed, so a link to a matching file elsewhere does not count
    // as stored.
    if (isLink(final)) return Placed::Rejected;
    if (entryExists(final))
        return orvagit::sha256File(final, kMaximumFileBytes) == digest ? Placed::Reused : Placed::Rejected;

    const fs::path staged = fonts / (digest + ".tmp");
    if (!copyExclusive(candidate.path, staged)) {
        removeFile(staged);  // also a leftover of an interrupted import, so the next one succeeds
        return Placed::Rejected;
    }
    // The caller hashed the source before this copy was made, and the source may have changed
    // since. Only the staged bytes decide.
    if (orvagit::sha256File(staged, kMaximumFileBytes) != digest) {
        removeFile(staged);
        return Placed::Rejected;
    }
    if (renameNoReplace(staged, final)) {
        syncFolder(fonts);
        return Placed::Imported;
    }
    removeFile(staged);
    // The move can fail because another import placed the file first. Equal content then counts as
    // reused.
    return orvagit::sha256File(final, kMaximumFileBytes) == digest ? Placed::Reused : Placed::Rejected;
}

// Appends to the whole name, giving "shx_font_index.build.ovdb.lock", where replace_extension
// would drop ".ovdb".
std::string withSuffix(const fs::path& p, const char* suffix) { return p.string() + suffix; }

bool buildAndVerifyIndex(const fs::path& root, const std::vector<Row>& rows) {
    const fs::path finalDb = root / "shx_font_index.ovdb";
    const fs::path buildDb = root / "shx_font_index.build.ovdb";
    const std::vector<orvadb::Field> schema{
        {"name_hash", orvadb::Type::u64}, {"digest_hi", orvadb::Type::u64}, {"bytes", orvadb::Type::u64}};
    for (const char* suffix : {"", ".journal", ".pending", ".lock"}) removeFile(withSuffix(buildDb, suffix));
    {
        // The inner scope destroys the transaction and the database before the file is renamed.
        orvadb::Database db(buildDb, schema, kBuildCacheCapacity);
        orvadb::Transaction tx = db.transaction();
        for (const Row& row : rows) {
            const orvadb::Value cells[3] = {row[0], row[1], row[2]};
            tx.append(cells);
        }
        tx.commit();
    }
    // This journal belongs to the old database and must not end up beside the new one.
    removeFile(withSuffix(finalDb, ".journal"));
    std::error_code ec;
    fs::rename(buildDb, finalDb, ec);
    if (ec) {
        removeFile(finalDb);
        ec.clear();
        fs::rename(buildDb, finalDb, ec);
        if (ec) return false;
    }
    // A journal left by the build follows its database to the final name, before the database is
    // opened there.
    if (entryExists(withSuffix(buildDb, ".journal"))) {
        fs::rename(withSuffix(buildDb, ".journal"), withSuffix(finalDb, ".journal"), ec);
        if (ec) return false;
    }
    orvadb::Database db(finalDb, schema, kVerifyCacheCapacity);
    // Compares the row count only, not the cell values.
    return db.snapshot().size() == rows.size();
}

// Builds the index under its build name, moves it over the old one and checks its row count.
bool rebuildOrvaDb(const fs::path& root, const std::vector<Row>& rows) {
    bool result = false;
    // The catalogue is already published by now, so a database exception becomes a plain false
    // instead of losing the import result.
    try {
        result = buildAndVerifyIndex(root, rows);
    } catch (const std::exception&) {
        result = false;
    }
    const fs::path buildDb = root / "shx_font_index.build.ovdb";
    for (const char* suffix : {".journal", ".pending", ".lock"}) removeFile(withSuffix(buildDb, suffix));
    return result;
}

}  // namespace

// Fonts are stored first, then the catalogue is published, then the index is built from the same
// lines. A stop after the fonts leaves files without a line, which a later import finds by digest
// and counts as reused.
ImportResult importApproved(const ScanResult& approved, const fs::path& root) {
    ImportResult result;
    const fs::path fonts = root / "fonts";
    // Links are refused before any folder is created, because create_directories would work
    // through them.
    if (!root.empty() && (isLink(root) || isLink(fonts))) {
        result.message = "Symlinked SHX cache rejected";
        return result;
    }
    std::error_code ec;
    // The empty root is tested first; otherwise "fonts" would be created in the working directory.
    // The comma runs the creation and then tests ec.
    if (root.empty() || (fs::create_directories(fonts, ec), ec)) {
        result.message = "Cannot create font cache directory";
        return result;
    }

    std::set<std::string> lines = readCatalogue(root / "catalog.tsv");
    for (const FontCandidate& candidate : approved.candidates) {
        // The candidates may be stale or built by the caller, so the header and digest are taken
        // afresh.
        const bool verified = !isLink(candidate.path) && validShxHeader(candidate.path, nullptr);
        const std::optional<std::string> digest =
            verified ? orvagit::sha256File(candidate.path, kMaximumFileBytes) : std::nullopt;
        if (!digest || !isDigest(*digest)) {
            ++result.rejected;
            continue;
        }
        std::string line = "v1\t" + hexEncode(candidate.name) + "\t" + *digest + "\t" + std::to_string(candidate.bytes);
        // Checked before store, so a full cache gains no font that has no line. A line already
        // held still passes at 10000 lines, as it adds nothing.
        if (!lines.contains(line) && lines.size() >= kMaximumCatalogueLines) {
            ++result.rejected;
            result.message = "SHX font cache is full";
            continue;
        }
        switch (store(candidate, *digest, fonts)) {
            case Placed::Imported: ++result.imported; break;
            case Placed::Reused: ++result.reused; break;
            // continue acts on the candidate loop, so a rejected font skips the insert below; the
            // break cases reach it.
            case Placed::Rejected: ++result.rejected; continue;
        }
        lines.insert(std::move(line));
    }

    std::string text;
    std::vector<Row> rows;
    rows.reserve(lines.size());
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
        // The dereference relies on each line in the set being valid: old ones passed catalogueRow
        // when read, and new ones are built from lower-case hex, a checked digest and a decimal
        // size.
        rows.push_back(*catalogueRow(line));
    }
    if (!orvagit::atomicText(root / "catalog.tsv", text, true).ok) {
        result.message = "Could not publish font catalog";
        return result;
    }
    result.indexed = rebuildOrvaDb(root, rows);
    if (!result.indexed) result.message = "Files imported; OrvaDB index unavailable (catalog preserved)";
    return result;
}

}  // namespace ov::shx
