/*
 * Appends commits to a side file as checksummed records and later replays them onto a state that
 * lacks them. Each record is one commit: a header, its mutations and an FNV-1a checksum over all
 * that precedes it. The header carries the generation and the row counts that the state has after
 * the commit, so replay can skip what is already applied, refuse gaps and check its own result. A
 * torn last record is cut off, while damage in front of an intact record is an error. Append and
 * replay take no lock themselves; FileLock is a separate object.
 */
#include "storage.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvadb::detail {

namespace {

// Turns a cell into the 64-bit word the journal stores. Integers keep their two's complement bits
// and doubles their exact bit pattern, so -1 becomes all ones, and negative zero and NaN payloads
// survive the round trip.
std::uint64_t value_word(const Value& v) {
    switch (v.index()) {
        case 0: return static_cast<std::uint64_t>(std::get<0>(v));
        case 1: return std::get<1>(v);
        default: return std::bit_cast<std::uint64_t>(std::get<2>(v));
    }
}

// Inverse of value_word for an existing slot. The column's alternative decides how the word is
// read, as the journal stores no type beside the value. The slot is not range-checked here;
// apply_record checks the row first.
void store_word(ColumnStorage& column, std::size_t slot, std::uint64_t w) {
    switch (column.index()) {
        case 0: std::get<0>(column)[slot] = static_cast<std::int64_t>(w); break;
        case 1: std::get<1>(column)[slot] = w; break;
        default: std::get<2>(column)[slot] = std::bit_cast<double>(w); break;
    }
}

void push_word(ColumnStorage& column, std::uint64_t w) {
    switch (column.index()) {
        case 0: std::get<0>(column).push_back(static_cast<std::int64_t>(w)); break;
        case 1: std::get<1>(column).push_back(w); break;
        default: std::get<2>(column).push_back(std::bit_cast<double>(w)); break;
    }
}

// Builds the whole record in memory, so that append can hand it over in one piece. The state must
// already include the mutations: its generation and row counts are what replay compares with after
// applying them.
std::vector<unsigned char> journal_record(const State& state, std::span<const MutationRecord> records) {
    const std::uint64_t columns = state.schema.size();
    std::vector<unsigned char> out(kJournalMagic, kJournalMagic + 8);
    put_word(out, kFormatVersion);
    // Holds the place of the record length at byte 16, which is known once the mutations are
    // written.
    put_word(out, 0);
    put_word(out, state.generation);
    put_word(out, state.physical_rows);
    put_word(out, state.live_rows);
    put_word(out, records.size());
    for (const MutationRecord& r : records) {
        put_word(out, r.kind);
        put_word(out, r.row);
        // An append is 16 bytes plus 8 per column, an update 32 bytes, and any other kind just its
        // kind and row, 16 bytes. apply_record steps by the same sizes, so both must change
        // together.
        if (r.kind == 1) {
            if (r.values.size() != columns) throw std::runtime_error("journal append width mismatch");
            for (const Value& v : r.values) put_word(out, value_word(v));
        } else if (r.kind == 2) {
            if (r.column >= columns) throw std::runtime_error("journal update column mismatch");
            put_word(out, r.column);
            put_word(out, value_word(r.value));
        }
    }
    // The length counts the checksum that is still to come: one erase gives 56 + 16 + 8 = 80
    // bytes. It has to be patched in before the hash is taken, since the hash covers it.
    const std::uint64_t length = out.size() + 8;
    std::memcpy(out.data() + 16, &length, 8);
    put_word(out, fnv1a64(out.data(), out.size()));
    return out;
}

// Cuts the journal back to its size before a failed append, so that no torn bytes stay behind
// for a later append to follow. Best effort: the commit also forces its next persist to a checkpoint.
void cut_back(int fd, const std::string& journal, off_t size) noexcept {
    // The caller reports errno after this cleanup, so the calls below must not replace it.
    const int err = errno;
    bool own = false;
    if (fd < 0) {
        fd = ::open(journal.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        own = true;
    }
    if (fd >= 0) {
        if (::ftruncate(fd, size) == 0) (void)::fsync(fd);
        if (own) ::close(fd);
    }
    errno = err;
}

// Whether an intact record starts anywhere in [from, end).
bool intact_record_after(const unsigned char* base, std::size_t from, std::size_t end) {
    std::size_t at = from;
    while (end - at >= kJournalMinRecord) {
        const void* hit = ::memmem(base + at, end - at, kJournalMagic, 8);
        if (hit == nullptr) return false;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - base);
        if (end - at < kJournalMinRecord) return false;
        const std::uint64_t length = get_word(base + at + 16);
        if (get_word(base + at + 8) == kFormatVersion && length >= kJournalMinRecord && length <= end - at &&
            fnv1a64(base + at, length - 8) == get_word(base + at + length - 8)) {
            return true;
        }
        ++at;
    }
    return false;
}

// Applies the mutations of the record at rec (length u) to state.
void apply_record(const unsigned char* rec, std::uint64_t u, State& state) {
    const std::uint64_t columns = state.schema.size();
    const std::uint64_t trailer = u - 8;
    // Bounds each read to the bytes before the checksum. Comparing by subtraction avoids overflow
    // in at + 8, and a count that is too large ends in an exception instead of a read past the
    // record.
    auto word = [&](std::uint64_t at) {
        if (at > trailer || trailer - at < 8) throw std::runtime_error("truncated checkpoint");
        return get_word(rec + at);
    };
    const std::uint64_t count = get_word(rec + 48);
    std::uint64_t v = kJournalHeaderBytes;
    for (std::uint64_t m = 0; m < count; ++m) {
        const std::uint64_t kind = word(v);
        const std::uint64_t row = word(v + 8);
        if (kind == 1) {
            // Rows are appended densely, so the new row must be the next physical one. With 4096
            // rows per chunk, row 8192 starts chunk 2, which is created here when two chunks
            // exist.
            if (row != state.physical_rows) throw std::runtime_error("journal append row mismatch");
            const std::uint64_t k = row / kChunkRows;
            if (k == state.chunks.size()) {
                state.chunks.push_back(std::make_shared<Chunk>(state.schema));
            } else if (k > state.chunks.size()) {
                throw std::runtime_error("journal append chunk gap");
            }
            Chunk& chunk = *state.chunks[k];
            if (row % kChunkRows != chunk.rows()) throw std::runtime_error("journal append offset mismatch");
            // Checks every cell before the first push; a short record would otherwise leave the
            // columns of the chunk with different lengths.
            for (std::uint64_t c = 0; c < columns; ++c) word(v + 16 + 8 * c);
            for (std::uint64_t c = 0; c < columns; ++c) push_word(chunk.columns[c], get_word(rec + v + 16 + 8 * c));
            chunk.alive.push_back(1);
            ++state.physical_rows;
            ++state.live_rows;
            v += 16 + 8 * columns;
        } else if (kind == 2) {
            const std::uint64_t column = word(v + 16);
            const std::uint64_t value = word(v + 24);
            if (row >= state.physical_rows || column >= columns)
                throw std::runtime_error("journal update target mismatch");
            // Row 5000 lies in chunk 1 at slot 904. The check above keeps the index within the
            // chunks, and an erased row cannot be updated.
            Chunk& chunk = *state.chunks[row >> kChunkShift];
            if (chunk.alive[row & (kChunkRows - 1)] != 1) throw std::runtime_error("journal update dead row");
            store_word(chunk.columns[column], row & (kChunkRows - 1), value);
            v += 32;
        } else if (kind == 3) {
            if (row >= state.physical_rows) throw std::runtime_error("journal erase target mismatch");
            Chunk& chunk = *state.chunks[row >> kChunkShift];
            std::uint8_t& alive = chunk.alive[row & (kChunkRows - 1)];
            if (alive != 1) throw std::runtime_error("journal erase dead row");
            // An erase clears the alive flag and leaves the cells and physical_rows alone, so
            // later row numbers do not shift.
            alive = 0;
            --state.live_rows;
            v += 16;
        } else {
            throw std::runtime_error("invalid journal mutation kind");
        }
    }
    // The mutations must fill the payload exactly, and the resulting counts must equal those the
    // writer stored. This catches a record replayed onto a state other than the one it was written
    // for.
    if (v != trailer) throw std::runtime_error("journal record payload mismatch");
    if (state.physical_rows != get_word(rec + 32) || state.live_rows != get_word(rec + 40)) {
        throw std::runtime_error("journal state checksum mismatch");
    }
}

// Shortens the journal to the end of its last good record and flushes, so that the next append
// follows directly on intact data.
void repair_tail(const std::string& journal, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        throw std::runtime_error("journal repair offset overflow");
    }
    const int fd = ::open(journal.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) io_error("open journal for repair");
    auto fail = [&](const char* text) {
        const int err = errno;
        ::close(fd);
        errno = err;
        io_error(text);
    };
    if (::ftruncate(fd, static_cast<off_t>(offset)) != 0) fail("truncate journal tail");
    if (::fsync(fd) != 0) fail("flush repaired journal");
    if (::close(fd) != 0) io_error("close repaired journal");
}

}  // namespace

std::string journal_path(const std::filesystem::path& path) { return path.string() + ".journal"; }

void JournalAppender::append(const std::filesystem::path& path, const State& state,
                             std::span<const MutationRecord> records, bool flush) {
    const std::vector<unsigned char> record = journal_record(state, records);
    const std::string journal = journal_path(path);
    bool created = false;
    // The descriptor stays open between appends and is opened again after close or a failure.
    // Whether the file is new has to be asked before O_CREAT makes it.
    if (fd_ < 0) {
        created = !std::filesystem::exists(std::filesystem::path(journal));
        fd_ = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) io_error("open journal");
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        close();
        errno = err;
        io_error("open journal");
    }
    // Taken from the file before each append, so the cut goes back to the real end even if the
    // file changed since the last one.
    size_ = static_cast<std::uint64_t>(st.st_size);  // where a failed append cuts back to
    const auto fail = [&](const char* text) {
        // The cut comes before close because it uses the open descriptor and size_, which close
        // resets to 0.
        cut_back(fd_, journal, static_cast<off_t>(size_));
        const int err = errno;
        close();
        errno = err;
        io_error(text);
    };
    if (!write_all(fd_, record.data(), record.size())) fail("write journal");
    if (flush && ::fsync(fd_) != 0) fail("flush journal");
    size_ += record.size();
    // A new file's directory entry needs its own flush; without it a crash could lose the whole
    // journal although its contents were synced.
    if (created && flush) sync_directory(path.parent_path());
}

std::uint64_t JournalAppender::size(const std::filesystem::path& path) const {
    // The open file's own size: one cheap call, and right even when the file changed behind our back.
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) return static_cast<std::uint64_t>(st.st_size);
    return journal_size(path);
}

void JournalAppender::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

// A missing, unreadable or empty journal leaves the state as it is. Otherwise records are applied
// in file order until the end or the first unreadable bytes.
void replay_journal(const std::filesystem::path& path, State& state) {
    const std::string journal = journal_path(path);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(journal), ec);
    if (ec || size == 0) return;

    Mapping map;
    map_file(journal, map);
    const unsigned char* base = map.start;
    const std::size_t end = map.length;
    std::size_t at = 0;
    while (end - at >= kJournalMinRecord) {
        const unsigned char* rec = base + at;
        if (std::memcmp(rec, kJournalMagic, 8) != 0) break;
        const std::uint64_t u = get_word(rec + 16);
        if (get_word(rec + 8) != kFormatVersion || u < kJournalMinRecord)
            throw std::runtime_error("invalid journal record");
        // A record that claims more bytes than remain is treated as a torn tail, as is a bad
        // checksum on a record ending exactly at the end of the file. A bad checksum with bytes
        // behind it is an error at once.
        if (u > end - at) break;
        if (fnv1a64(rec, u - 8) != get_word(rec + u - 8)) {
            if (u == end - at) break;
            throw std::runtime_error("journal checksum mismatch");
        }
        const std::uint64_t generation = get_word(rec + 24);
        // Records the state already contains are skipped. With the state at generation 7, records
        // 6 and 7 are passed over, 8 is applied, and 9 in place of 8 is a gap.
        if (generation > state.generation) {
            if (generation != state.generation + 1) throw std::runtime_error("journal generation gap");
            apply_record(rec, u, state);
            state.generation = generation;
        }
        at += u;
    }
    if (at == end) return;
    // A crash only ever tears the last append. An intact record behind the unreadable bytes means
    // damage in the middle of the journal; cutting there would silently drop committed records.
    if (intact_record_after(base, at + 1, end)) throw std::runtime_error("journal checksum mismatch");
    // The mapping is released before the file shrinks, since touching mapped pages past the new
    // end would raise a bus error.
    map.close();
    repair_tail(journal, at);
}

void reset_journal(const std::filesystem::path& path) noexcept { ::unlink(journal_path(path).c_str()); }

std::uint64_t journal_size(const std::filesystem::path& path) noexcept {
    struct stat st;
    if (::stat(journal_path(path).c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// Uses lstat, so a dangling symbolic link counts as present, and so does a path that cannot be
// examined for any reason but absence.
bool journal_present(const std::filesystem::path& path) noexcept {
    struct stat st;
    return ::lstat(journal_path(path).c_str(), &st) == 0 || errno != ENOENT;
}

// The advisory lock belongs to the open descriptor, so closing it or ending the process releases
// it. LOCK_NB makes a second opener fail at once instead of waiting. The .lock file itself stays
// behind.
FileLock::FileLock(const std::filesystem::path& path) {
    const std::string lock = path.string() + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) io_error("open database lock");
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::system_error(err, std::generic_category(), "database already open");
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvadb::detail
