/*
 * Turns a whole State into one checkpoint file and reads it back. save builds the complete image
 * in memory, writes it to a pending file next to the target and renames that over the target; load
 * maps the file, checks it, and copies the contents into a new State before journal replay. The
 * layout is a fixed header, the schema, then per chunk the alive bytes followed by each column's
 * 8-byte words, and last a checksum over everything before it. checkpoint_image and load must
 * therefore change together.
 */
#include "storage.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvadb::detail {

static_assert(std::endian::native == std::endian::little, "the file formats are written from little-endian memory");

namespace {

// Upper limit for one write call; write_all loops for the rest, so an image of 2.5 GiB takes at
// least three calls.
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

// Appends to the full name instead of replacing the extension: "a/b.db" becomes "a/b.db.pending",
// in the same directory, which keeps the later rename within one directory.
std::string sibling(const std::filesystem::path& path, const char* suffix) { return path.string() + suffix; }

// A bare file name such as "data.db" has an empty parent, and open fails on an empty string, so
// the current directory stands in for it.
std::filesystem::path parent_or_dot(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

// load assumes kChunkRows rows in each chunk but the last, because chunk lengths are not stored. A
// chunk that is short in the middle would shift everything after it.
std::vector<unsigned char> checkpoint_image(const State& state) {
    const std::size_t columns = state.schema.size();
    std::size_t total = kCheckpointHeaderBytes + 8;
    for (const Field& f : state.schema) total += 16 + f.name.size();
    // Each row costs one alive byte plus 8 bytes per column: 10 rows of 2 columns take 10 * 17 =
    // 170 bytes.
    total += static_cast<std::size_t>(state.physical_rows) * (1 + 8 * columns);

    std::vector<unsigned char> out;
    out.reserve(total);
    out.assign(kCheckpointMagic, kCheckpointMagic + 8);
    put_word(out, kFormatVersion);
    put_word(out, state.generation);
    put_word(out, state.physical_rows);
    put_word(out, columns);
    for (const Field& f : state.schema) {
        put_word(out, static_cast<std::uint64_t>(f.type));
        put_word(out, f.name.size());
        out.insert(out.end(), f.name.begin(), f.name.end());
    }
    for (const auto& chunk : state.chunks) {
        out.insert(out.end(), chunk->alive.begin(), chunk->alive.end());
        for (const ColumnStorage& c : chunk->columns) {
            std::visit(
                [&](const auto& v) {
                    const auto* bytes = reinterpret_cast<const unsigned char*>(v.data());
                    out.insert(out.end(), bytes, bytes + v.size() * 8);
                },
                c);
        }
    }
    // The hash is computed before put_word appends it, so the trailer does not cover itself. load
    // hashes size - 8 bytes to match.
    put_word(out, fnv1a64(out.data(), out.size()));
    return out;
}

// Copies n unaligned words from the mapping into a column.
void copy_values(ColumnStorage& column, const unsigned char* src, std::size_t n) {
    std::visit(
        [&](auto& v) {
            const std::size_t old = v.size();
            v.resize(old + n);
            // The source follows field names of arbitrary length and need not be 8-byte aligned,
            // so it is copied as bytes and not read through a typed pointer.
            std::memcpy(v.data() + old, src, n * 8);
        },
        column);
}

}  // namespace

// Resets each member after releasing it, so a second call does nothing. munmap needs the original
// length, which is why length is cleared only afterwards.
void Mapping::close() noexcept {
    if (start != nullptr) ::munmap(const_cast<unsigned char*>(start), length);
    start = nullptr;
    length = 0;
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads errno on entry, so no call that could change errno may come between the failing call and
// this one.
void io_error(const char* text) { throw std::system_error(errno, std::generic_category(), text); }

std::uint64_t fnv1a64(const unsigned char* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        // A write may accept fewer bytes than asked; done moves on by the accepted count and the
        // loop resumes there.
        const ssize_t n = ::write(fd, data + done, std::min(size - done, kMaxWrite));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, and callers report errno, so a definite error is
            // supplied.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Best effort: a directory that cannot be opened is skipped without any report to the caller.
void sync_directory(const std::filesystem::path& dir) noexcept {
    const std::string d = dir.empty() ? std::string(".") : dir.string();
    const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void map_file(const std::filesystem::path& path, Mapping& map) {
    map.close();
    // The descriptor goes into map before any check can throw, so closing map releases it on the
    // failure paths too.
    map.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (map.fd < 0) io_error("open checkpoint");
    struct stat st;
    if (::fstat(map.fd, &st) != 0) io_error("checkpoint size");
    // mmap rejects a length of zero, so an empty file is refused here with a clearer message.
    if (st.st_size < 1) throw std::runtime_error("invalid checkpoint size");
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, map.fd, 0);
    if (p == MAP_FAILED) io_error("map checkpoint");
    map.start = static_cast<const unsigned char*>(p);
    map.length = size;
}

// Until the rename, the old checkpoint stays untouched, so a failure leaves it in place. Calls for
// one path must not overlap, because both would truncate and write the same pending file.
void save(const std::filesystem::path& path, const State& state, bool flush) {
    const std::vector<unsigned char> image = checkpoint_image(state);
    const std::string pending = sibling(path, ".pending");

    int fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) io_error("create checkpoint");
    int dir = -1;
    auto fail = [&](const char* text) {
        // close and unlink may overwrite errno, so the original error is kept and restored for
        // io_error. That call throws, so fail never returns to save.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        if (dir >= 0) ::close(dir);
        ::unlink(pending.c_str());
        errno = err;
        io_error(text);
    };

    dir = ::open(parent_or_dot(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) fail("open checkpoint directory");
    if (!write_all(fd, image.data(), image.size())) fail("write checkpoint");
    if (flush && ::fsync(fd) != 0) fail("flush checkpoint");
    const int closed = ::close(fd);
    // The descriptor is gone whatever close returned; clearing fd stops fail from closing the
    // number a second time.
    fd = -1;
    if (closed != 0) fail("close checkpoint");
    // With flush set, the data has reached fsync before this point, so the new name does not come
    // to refer to contents that were never flushed.
    if (::rename(pending.c_str(), path.c_str()) != 0) fail("replace checkpoint");
    if (flush) (void)::fsync(dir);
    ::close(dir);
}

std::shared_ptr<State> load(const std::filesystem::path& path, std::uint64_t cache_capacity) {
    Mapping map;
    map_file(path, map);
    const unsigned char* base = map.start;
    const std::size_t size = map.length;
    // Also keeps size - 8 from wrapping below and makes the fixed header reads stay inside the
    // mapping.
    if (size < kCheckpointHeaderBytes + 8) throw std::runtime_error("checkpoint too short");
    if (fnv1a64(base, size - 8) != get_word(base + size - 8)) throw std::runtime_error("checkpoint checksum mismatch");
    if (std::memcmp(base, kCheckpointMagic, 8) != 0 || get_word(base + 8) != kFormatVersion) {
        throw std::runtime_error("unsupported checkpoint format");
    }

    auto state = std::make_shared<State>();
    state->generation = get_word(base + 16);
    const std::uint64_t rows = get_word(base + 24);
    const std::uint64_t columns = get_word(base + 32);
    if (columns < 1 || columns > kMaxColumns) throw std::runtime_error("invalid checkpoint dimensions");

    const std::size_t limit = size - 8;
    std::size_t at = kCheckpointHeaderBytes;
    auto need = [&](std::size_t n) {
        // at never exceeds limit, since it moves only after a successful need. Subtracting avoids
        // the overflow that at + n could have with a huge stored length.
        if (limit - at < n) throw std::runtime_error("truncated checkpoint");
    };
    std::unordered_set<std::string> names;
    state->schema.reserve(columns);
    for (std::uint64_t i = 0; i < columns; ++i) {
        need(8);
        const std::uint64_t type = get_word(base + at);
        at += 8;
        need(8);
        const std::uint64_t length = get_word(base + at);
        at += 8;
        if (length < 1 || length > kMaxFieldName || type > 2) throw std::runtime_error("invalid checkpoint schema");
        need(length);
        Field f{std::string(reinterpret_cast<const char*>(base + at), length), static_cast<Type>(type)};
        at += length;
        if (!names.insert(f.name).second) throw std::runtime_error("duplicate checkpoint field");
        state->schema.push_back(std::move(f));
    }

    const std::uint64_t row_bytes = 1 + 8 * columns;
    const std::uint64_t remaining = limit - at;
    // The division comes first so that the product cannot wrap. With 2 columns and 170 bytes left,
    // 170 / 17 = 10, so a stored count of 2^62 rows is refused before it is multiplied.
    if (remaining / row_bytes < rows || remaining != rows * row_bytes) {
        throw std::runtime_error("checkpoint payload size mismatch");
    }

    std::uint64_t decoded = 0;
    state->chunks.reserve((rows + kChunkRows - 1) / kChunkRows);
    while (decoded < rows) {
        const std::size_t n = static_cast<std::size_t>(std::min(kChunkRows, rows - decoded));
        auto chunk = std::make_shared<Chunk>(state->schema);
        need(n);
        chunk->alive.assign(base + at, base + at + n);
        for (std::uint8_t a : chunk->alive) {
            // Only 0 and 1 are accepted, which lets the sum of these bytes serve as the count of
            // live rows.
            if (a > 1) throw std::runtime_error("invalid tombstone");
            state->live_rows += a;
        }
        at += n;
        for (ColumnStorage& c : chunk->columns) {
            need(n * 8);
            copy_values(c, base + at, n);
            at += n * 8;
        }
        state->chunks.push_back(std::move(chunk));
        decoded += n;
    }
    state->physical_rows = rows;

    replay_journal(path, *state);

    // Sized after the journal replay, so that the chunk count describes the state as it will be
    // published.
    state->derived = std::make_shared<DerivedMetadata>(state->chunks.size(), state->schema.size());
    state->cache = std::make_shared<Cache>(cache_capacity);
    state->runtime = shared_runtime();
    map.close();
    return state;
}

}  // namespace orvadb::detail
