/*
 * Answers which root boxes of a drawing meet a query box. build() packs the roots as fixed-size
 * records, from a cache file or by encoding them, lays a square grid over the bounds and stores
 * one row per covered cell and root in one or more database files, the shards. query() turns its
 * box into cells, probes their shards for candidates and checks these against the exact packed
 * boxes. Roots covering too many cells stay out of the shards and are candidates for every query.
 * denseBounds() needs the packed records and the grid alone.
 */
#include "import/dwg/dwg_spatial_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>

#include "cache_pruning.h"
#include "core/geometry/file_entries.h"
#include "import/dwg/dwg_database_files.h"
#include "import/dwg/packed_root_cache.h"
#include "orvadb/database.h"
#include "orvadb/spatial_codec.h"

namespace ov {

namespace fs = std::filesystem;
namespace ws = wendrell::spatial;

namespace {

constexpr std::uint32_t kMaxGrid = 256;
// Cells are dealt to shards in square tiles of this many cells a side, so neighbouring cells
// mostly share a shard.
constexpr std::uint32_t kTile = 8;
// A root over more cells than this goes into largeRoots and gets no rows; build() and
// buildOrvaDb() must apply the same limit, or a root could end up in neither place.
constexpr std::uint64_t kLargeRootCells = 64;
// Limits what a single root adds to its cell in denseBounds(), so one huge block cannot decide the
// dense area.
constexpr std::uint64_t kDenseWeightCap = 4096;
constexpr std::uint32_t kImageStamp = 20260915;
constexpr std::uint64_t kShardCacheBytes = 8388608;  // shared by all shards of one index

// NaN fails every comparison, so a box with a NaN is not valid.
bool validBox(double minX, double minY, double maxX, double maxY) { return minX <= maxX && minY <= maxY; }
bool validBox(const Aabb2& b) { return validBox(b.minX, b.minY, b.maxX, b.maxY); }
bool validBox(const ws::Record64& r) { return validBox(r.min_x, r.min_y, r.max_x, r.max_y); }

// Both boxes valid; touching boxes meet.
bool meets(const Aabb2& a, double minX, double minY, double maxX, double maxY) {
    return !(a.maxX < minX || a.minX > maxX || a.maxY < minY || a.minY > maxY);
}
bool meets(const Aabb2& a, const Aabb2& b) { return meets(a, b.minX, b.minY, b.maxX, b.maxY); }

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Compares the doubles exactly. A box with a NaN is unequal even to itself, so a drawing that has
// one is encoded afresh on each build. A weight of 0 matches a stored 1, as encodePackedRoots()
// writes it.
bool sameRecord(const ws::Record64& r, const DwgSpatialRoot& root) {
    return r.kind == root.kind && r.id == root.entity && r.min_x == root.bounds.minX && r.min_y == root.bounds.minY &&
           r.max_x == root.bounds.maxX && r.max_y == root.bounds.maxY && r.aux == (root.weight == 0 ? 1 : root.weight);
}

// What filled each shard file of this process: a file is named by the drawing's key, grid and record count,
// which two different contents can share, so a file holding rows is reused only for the content it holds.
struct FilledShards {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint64_t> digest;
};

FilledShards& filledShards() {
    static FilledShards* f = new FilledShards;  // outlives every index, also those destroyed at exit
    return *f;
}

// Empty for a file this process has not filled, which compares unequal to every digest; rows left
// by an earlier process are therefore not reused.
std::optional<std::uint64_t> filledDigest(const fs::path& path) {
    FilledShards& f = filledShards();
    std::lock_guard lock(f.mutex);
    const auto it = f.digest.find(path.lexically_normal().string());
    if (it == f.digest.end()) return std::nullopt;
    return it->second;
}

void noteFilled(const fs::path& path, std::uint64_t digest) {
    FilledShards& f = filledShards();
    std::lock_guard lock(f.mutex);
    f.digest[path.lexically_normal().string()] = digest;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xff)) * 0x100000001B3ULL;
    return h;
}

// The bit pattern, so the digest sees any change of a bound, even one between 0.0 and -0.0.
std::uint64_t bitsOf(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

// Column 0 is the cell, column 1 the root's ordinal. The index, the filter and the column read in
// query() use these positions, so the order must not change.
std::vector<orvadb::Field> shardSchema() { return {{"cell", orvadb::Type::u64}, {"root", orvadb::Type::u64}}; }

// 600000 records give 4 shards. The environment variable overrides that only with exactly 1, 2, 4
// or 8; any other text is ignored.
std::uint32_t autoShardCount(std::uint64_t records) {
    std::uint32_t n = records >= 1000000 ? 8 : records >= 500000 ? 4 : records >= 200000 ? 2 : 1;
    if (const char* v = std::getenv("ORVALINE_DWG_ORVADB_SHARDS")) {
        for (const char* allowed : {"1", "2", "4", "8"})
            if (std::strcmp(v, allowed) == 0) n = static_cast<std::uint32_t>(v[0] - '0');
    }
    return n;
}

std::uint32_t gridSizeFor(std::uint64_t records) {
    // The square root of a large count can be off by one as a double; the two loops bring it to
    // the exact integer root.
    auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(records)));
    while (root * root > records) --root;
    while ((root + 1) * (root + 1) <= records) ++root;
    // At least 8 and at most kMaxGrid cells a side: 10 records give 8, 10000 give 101, and 100000
    // would give 317 but get 256.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxGrid, std::max<std::uint64_t>(8, root + 1)));
}

// The whole regular file at path, exactly bytes long, in an aligned image; a link is not followed.
bool readExactly(const fs::path& path, std::uint64_t bytes, ws::Blob& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // Asks the open descriptor, not the path, so the size checked and the bytes read belong to the
    // same file even if the path is replaced meanwhile.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == bytes;
    if (ok) {
        ws::Blob image(bytes);
        auto* at = reinterpret_cast<char*>(image.data);
        std::uint64_t done = 0;
        while (ok && done < bytes) {
            const ssize_t got = ::read(fd, at + done, static_cast<std::size_t>(bytes - done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                ok = false;
            else
                done += static_cast<std::uint64_t>(got);
        }
        if (ok) out = std::move(image);
    }
    ::close(fd);
    return ok;
}

std::atomic<std::uint64_t> gTmpSerial{0};

// Writes bytes under a fresh temporary name beside path and renames it over path, so a reader never sees a
// file half written; the temporary name is made exclusively and never through a link.
bool writeReplacing(const fs::path& path, std::span<const std::byte> bytes) {
    // Process id and a counter make the name differ between processes and between threads. It lies
    // in the target's folder because rename() replaces in one step only within a file system.
    const fs::path tmp =
        path.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(gTmpSerial.fetch_add(1)) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const auto* at = reinterpret_cast<const char*>(bytes.data());
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t put = ::write(fd, at + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(put);
    }
    // Some write errors are reported only at close, so the result counts before the rename puts
    // the file in place.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

// The database file and the files the database keeps beside it, except its lock.
bool removeShardFile(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return false;
    for (const char* suffix : {".journal", ".pending"}) {
        fs::remove(fs::path(path.string() + suffix), ec);
        if (ec) return false;
    }
    return true;
}

// An existing file opens with the schema it holds, so that one of another schema is told apart from one the
// database cannot read at all.
std::shared_ptr<DwgSharedDatabase> openShard(const fs::path& path, std::uint64_t cacheBytes) {
    const bool exists = entryExists(path);
    return openSharedDwgDatabase(path, exists ? std::vector<orvadb::Field>{} : shardSchema(), cacheBytes);
}

}  // namespace

struct DwgSpatialIndex::Impl {
    // Members are destroyed in reverse order: the index first, then the snapshot it was made from,
    // then the hold on the database.
    struct OrvaDbState {
        fs::path path;
        std::shared_ptr<DwgSharedDatabase> database;  // shared with any other live index of the same content
        std::optional<orvadb::Snapshot> snapshot;
        std::unique_ptr<orvadb::Index> index;  // over "cell"; only when the snapshot holds rows
        std::uint64_t rows = 0;
        bool reused = false;
    };

    // Owns the bytes packedView points into; the two must be replaced together.
    ws::Blob packedImage;
    ws::View packedView;
    bool packedValid = false;
    bool packedFromCache = false;
    fs::path cachePath;
    Aabb2 bounds;
    std::uint32_t gridSize = 0;
    double cellWidth = 1.0;
    double cellHeight = 1.0;
    std::vector<std::uint32_t> largeRoots;
    // Atomic and mutable because const queries count themselves, possibly from several threads at
    // once.
    mutable std::atomic<std::uint64_t> queryCount{0};
    std::uint64_t fileReuses = 0;
    Backend backend = Backend::None;
    std::vector<std::unique_ptr<OrvaDbState>> shards;
    std::uint32_t shardCount = 1;

    std::uint64_t recordCount() const { return packedValid ? packedView.count : 0; }
    const ws::Record64& record(std::uint64_t i) const { return packedView.records[i]; }

    // Maps a position in cells to 0 through gridSize - 1. The limits are tested while q is still a
    // double, since converting a negative, NaN or too large value to an integer is undefined.
    // Anything outside the drawing lands in an edge cell.
    std::uint32_t slot(double q) const {
        if (!(q > 0.0)) return 0;  // negative or NaN
        if (q >= static_cast<double>(gridSize - 1)) return gridSize - 1;
        return static_cast<std::uint32_t>(q);
    }
    std::uint32_t column(double x) const { return slot((x - bounds.minX) / cellWidth); }
    std::uint32_t row(double y) const { return slot((y - bounds.minY) / cellHeight); }
    // With a grid of 20 there are 3 tiles per row; column 17, row 9 is tile 1 * 3 + 2 = 5, which
    // with 4 shards goes to shard 1.
    std::uint32_t shardOf(std::uint32_t col, std::uint32_t r) const {
        const std::uint32_t tilesPerRow = (gridSize + kTile - 1) / kTile;
        return ((r / kTile) * tilesPerRow + col / kTile) % shardCount;
    }

    // Needs the packed records, whose count sets the grid. The floor on the cell size avoids a
    // division by zero for a drawing without width or height.
    void setupGrid() {
        gridSize = gridSizeFor(recordCount());
        const double w = (bounds.maxX - bounds.minX) / gridSize;
        const double h = (bounds.maxY - bounds.minY) / gridSize;
        cellWidth = w > 1e-9 ? w : 1e-9;
        cellHeight = h > 1e-9 ? h : 1e-9;
    }

    void clearPacked() {
        packedImage = ws::Blob{};
        packedView = ws::View{};
        packedValid = false;
        packedFromCache = false;
        cachePath.clear();
    }

    // Returns false for every kind of miss and changes no member before all checks have passed, so
    // build() can go on to encodePackedRoots().
    bool loadPackedRoots(std::span<const DwgSpatialRoot> roots, std::uint64_t key) {
        if (key == 0 || roots.empty() || !packedRootCacheEnabled()) return false;
        const auto folder = packedRootCacheFolder();
        if (!folder) return false;
        const std::uint64_t count = roots.size();
        const fs::path path = *folder / packedRootCacheName(key, count);
        ws::Blob image;
        // One 64-byte header and 64 bytes per record: 10 roots need exactly 704 bytes.
        if (!readExactly(path, (count + 1) * 64, image)) return false;
        ws::View view;
        if (!checkPackedRootImage(image.bytes(), key, count, &view)) return false;
        // The key names the drawing, not everything the roots were made of (grafted references, for one):
        // a file whose records are not these roots would answer with boxes that are not there.
        for (std::uint64_t i = 0; i < count; ++i)
            if (!sameRecord(view.records[i], roots[i])) return false;
        packedImage = std::move(image);  // the view keeps pointing at the same buffer
        packedView = view;
        packedValid = true;
        packedFromCache = true;
        cachePath = path;
        touchCacheFile(path);
        return true;
    }

    // False means encoding failed. Once the image is in memory the result is true, whether or not
    // it could also be kept in the cache folder.
    bool encodePackedRoots(std::span<const DwgSpatialRoot> roots, std::uint64_t key) {
        try {
            std::vector<ws::Record64> records(roots.size());
            for (std::size_t i = 0; i < roots.size(); ++i) {
                const DwgSpatialRoot& r = roots[i];
                // The ordinal is the position: queries find a root's record by it.
                records[i] = {static_cast<std::uint32_t>(i),
                              r.kind,
                              r.entity,
                              r.bounds.minX,
                              r.bounds.minY,
                              r.bounds.maxX,
                              r.bounds.maxY,
                              r.weight == 0 ? 1 : r.weight,
                              0};
            }
            ws::Blob image = ws::encode(records, ws::EncodeOptions{key, 0, kImageStamp, ws::Backend::automatic, 1});
            const ws::View view = ws::decode_view(image.bytes(), ws::DecodeOptions{ws::Backend::automatic, 0, 0});
            packedImage = std::move(image);
            packedView = view;
            packedValid = true;
            packedFromCache = false;
            cachePath.clear();
        } catch (const std::exception&) {
            clearPacked();
            return false;
        }
        // An image larger than the whole cache may hold is not kept at all.
        if (key == 0 || !packedRootCacheEnabled() || packedImage.size > kPackedRootCacheBytes) return true;
        const auto folder = packedRootCacheFolder();
        if (!folder) return true;
        const fs::path path = *folder / packedRootCacheName(key, recordCount());
        if (!writeReplacing(path, packedImage.bytes())) return true;
        cachePath = path;
        pruneCacheFolder(*folder, "dwg_roots_ovr2_", ".wendrell64", {}, {kPackedRootCacheBytes, kPackedRootCacheFiles},
                         path, [](const fs::path& old) {
                             std::error_code ec;
                             return fs::remove(old, ec) && !ec;
                         });
        return true;
    }

    // 600000 records in 4 shards give names ending in _g256_r600000_tile8_sh4_s2.ovdb for shard 2;
    // a single shard leaves out the tile part, and a digest adds _c and its hex value before the
    // suffix.
    std::string shardName(std::uint64_t key, std::uint32_t n, std::uint32_t s, const std::uint64_t* digest) const {
        std::string base =
            "dwg_root_v3_" + hex64(key) + "_g" + std::to_string(gridSize) + "_r" + std::to_string(recordCount());
        if (n > 1) base += "_tile8_sh" + std::to_string(n) + "_s" + std::to_string(s);
        if (digest) base += "_c" + hex64(*digest);
        return base + ".ovdb";
    }

    // Everything the rows of one shard file follow from: the packed records (through the image's checksum,
    // which covers key and count), the bounds, the grid and the shard count.
    std::uint64_t contentDigest(std::uint64_t key, std::uint32_t n) const {
        std::uint64_t crc = 0;
        std::memcpy(&crc, packedView.header + 56, 8);
        std::uint64_t h = 0x14650FB0739D0383ULL;
        for (const std::uint64_t v :
             {key, recordCount(), crc, bitsOf(bounds.minX), bitsOf(bounds.minY), bitsOf(bounds.maxX),
              bitsOf(bounds.maxY), std::uint64_t{gridSize}, std::uint64_t{n}})
            h = mix(h, v);
        return h;
    }

    enum class Placement { placed, busy, failed };

    // Opens the shard file at state.path (shared with any live holder) and either reuses its rows, when
    // they are this content's, or leaves a write transaction open to fill it, under its fill lock. A file
    // the database cannot open, or that holds another content's rows, is removed and made anew unless some
    // live holder has it open: then the file is busy for this content.
    Placement openShardState(OrvaDbState& state, std::uint64_t cacheBytes, std::uint64_t digest,
                             std::vector<std::unique_lock<std::mutex>>& fills,
                             std::optional<orvadb::Transaction>& write) {
        // The first round may find foreign rows, remove the file and go round again; the second
        // does not remove for that reason but answers busy.
        for (int round = 0; round < 2; ++round) {
            try {
                state.database = openShard(state.path, cacheBytes);
            } catch (const std::exception&) {
                // A live holder's file must not be removed under it; busy lets the caller try the
                // other name.
                if (dwgDatabaseInUse(state.path)) return Placement::busy;
                if (!removeShardFile(state.path)) return Placement::failed;
                try {
                    state.database = openShard(state.path, cacheBytes);
                } catch (const std::exception&) {
                    return Placement::failed;
                }
            }
            // Waits for another index that is filling this file; the snapshot after it then sees
            // either no rows or all committed ones.
            std::unique_lock<std::mutex> fill(state.database->fillMutex);
            state.snapshot.emplace(state.database->database->snapshot());
            if (state.snapshot->schema() != shardSchema()) return Placement::failed;
            if (state.snapshot->size() == 0) {
                write.emplace(state.database->database->transaction());
                fills.push_back(std::move(fill));
                return Placement::placed;
            }
            if (filledDigest(state.path) == digest) {
                state.rows = state.snapshot->size();
                state.reused = true;
                fills.push_back(std::move(fill));
                return Placement::placed;
            }
            // Rows of another content (or of none this process knows): let go and start the file afresh.
            state.snapshot.reset();
            // The mutex lives inside the shared database, so it is unlocked before the database is
            // let go. The use test comes after that, or this index's own hold would make it true.
            fill.unlock();
            state.database.reset();
            if (round != 0 || dwgDatabaseInUse(state.path)) return Placement::busy;
            if (!removeShardFile(state.path)) return Placement::failed;
        }
        return Placement::failed;
    }

    bool failShards() {
        shards.clear();
        backend = Backend::None;
        return false;
    }

    // Opens or creates the shard files, fills those that are empty, then takes the snapshots and
    // indexes that query() reads. The backend becomes Database only at the very end; a failure on
    // the way drops all shards, and build() may then try again with one.
    bool buildOrvaDb(std::uint64_t key, bool singleShard) {
        if (key == 0 || gridSize == 0 || !packedValid || recordCount() == 0) return false;
        shards.clear();
        fileReuses = 0;
        backend = Backend::None;
        try {
            const auto folder = processDatabaseFolder();
            if (!folder) return failShards();
            const std::uint32_t n = singleShard ? 1 : autoShardCount(recordCount());
            shardCount = n;
            const std::uint64_t cacheBytes = kShardCacheBytes / n;
            // Another index of the same content in this process may be filling the same files: each file's
            // fill lock is held from looking at its rows until they are committed.
            std::vector<std::unique_lock<std::mutex>> fills;
            // An entry holds a transaction only for a shard to be filled; for a reused shard it
            // stays empty, and the loops below skip it.
            std::vector<std::optional<orvadb::Transaction>> writes(n);
            // Transactions and locks end before the shard states (and maybe their databases) go.
            const auto fail = [&] {
                writes.clear();
                fills.clear();
                return failShards();
            };
            const std::uint64_t digest = contentDigest(key, n);
            for (std::uint32_t s = 0; s < n; ++s) {
                auto state = std::make_unique<OrvaDbState>();
                // The plain name first; a second name of this content only while a live index of another
                // content that shares the plain name holds it.
                bool placed = false;
                for (int alternative = 0; alternative < 2 && !placed; ++alternative) {
                    state->path = *folder / shardName(key, n, s, alternative != 0 ? &digest : nullptr);
                    const Placement p = openShardState(*state, cacheBytes, digest, fills, writes[s]);
                    if (p == Placement::failed) return fail();
                    placed = p == Placement::placed;
                }
                if (!placed) return fail();
                if (state->reused) ++fileReuses;
                shards.push_back(std::move(state));
            }
            std::array<orvadb::Value, 2> row{std::uint64_t{0}, std::uint64_t{0}};
            for (std::uint64_t i = 0; i < recordCount(); ++i) {
                const ws::Record64& r = record(i);
                if (!validBox(r)) continue;
                const std::uint32_t c0 = column(r.min_x), c1 = column(r.max_x);
                const std::uint32_t r0 = this->row(r.min_y), r1 = this->row(r.max_y);
                // The same test puts these roots into largeRoots in build(), so each root with a
                // valid box is found one way or the other. The product is taken in 64 bits.
                if (std::uint64_t{c1 - c0 + 1} * (r1 - r0 + 1) > kLargeRootCells) continue;
                for (std::uint32_t y = r0; y <= r1; ++y)
                    for (std::uint32_t x = c0; x <= c1; ++x) {
                        const std::uint32_t s = shardOf(x, y);
                        if (!writes[s]) continue;
                        // query() computes the cell number with the same formula. In a grid 101
                        // wide, a box over columns 3 to 5 and rows 7 to 8 gives six rows, the
                        // first for cell 7 * 101 + 3 = 710.
                        row[0] = std::uint64_t{y} * gridSize + x;
                        row[1] = std::uint64_t{r.ordinal};
                        writes[s]->append(row);
                        ++shards[s]->rows;
                    }
            }
            for (std::uint32_t s = 0; s < n; ++s) {
                OrvaDbState& state = *shards[s];
                if (writes[s]) {
                    if (state.rows != 0) {
                        // The digest is noted after the commit, so it never vouches for rows that
                        // were not stored.
                        writes[s]->commit();
                        noteFilled(state.path, digest);
                    } else {
                        // No root falls into this shard: nothing is written and no digest noted,
                        // so a later build finds the file empty and takes the filling path again.
                        writes[s]->rollback();
                    }
                    writes[s].reset();
                    // The earlier snapshot dates from before the rows, so a new one is needed to
                    // see them.
                    state.snapshot.emplace(state.database->database->snapshot());
                }
            }
            for (auto& state : shards)
                if (state->snapshot->size() != 0) state->index = std::make_unique<orvadb::Index>(*state->snapshot, 0);
            backend = Backend::Database;
            return true;
        } catch (const std::exception&) {
            return failShards();
        }
    }
};

DwgSpatialIndex::DwgSpatialIndex() : impl_(std::make_unique<Impl>()) {}
DwgSpatialIndex::~DwgSpatialIndex() = default;
DwgSpatialIndex::DwgSpatialIndex(DwgSpatialIndex&&) noexcept = default;
DwgSpatialIndex& DwgSpatialIndex::operator=(DwgSpatialIndex&&) noexcept = default;

// Replaces the index even when it returns false. A failed shard build leaves the packed records
// and grid in place with backend None: query() then finds nothing while denseBounds() still works.
// No roots or invalid bounds count as success with an empty index; with roots, key must not be 0.
bool DwgSpatialIndex::build(std::span<const DwgSpatialRoot> roots, const Aabb2& bounds, std::uint64_t key) {
    auto next = std::make_unique<Impl>();
    next->bounds = bounds;
    // The index held before goes only once the new one is in place.
    const auto install = [&](bool ok) {
        impl_ = std::move(next);
        return ok;
    };
    if (roots.empty() || !validBox(bounds)) {
        next->backend = Backend::Database;
        return install(true);
    }
    if (key == 0) return install(false);
    if (!next->loadPackedRoots(roots, key) && !next->encodePackedRoots(roots, key)) return install(false);
    // Must follow the packing, since the grid size depends on the record count, and precede the
    // loop and the shards, which both ask for columns and rows.
    next->setupGrid();
    for (std::uint64_t i = 0; i < next->recordCount(); ++i) {
        const ws::Record64& r = next->record(i);
        if (!validBox(r)) continue;
        const std::uint64_t cells = std::uint64_t{next->column(r.max_x) - next->column(r.min_x) + 1} *
                                    (next->row(r.max_y) - next->row(r.min_y) + 1);
        if (cells > kLargeRootCells) next->largeRoots.push_back(r.ordinal);
    }
    bool ok = next->buildOrvaDb(key, false);
    if (!ok && next->shardCount != 1) ok = next->buildOrvaDb(key, true);
    return install(ok);
}

// Gives the ordinals of the roots whose boxes meet box, touching included; out is cleared first
// and stays empty for an invalid box or one outside the bounds. The hint steers how the cells are
// probed; the exact test at the end applies either way.
void DwgSpatialIndex::query(const Aabb2& box, std::vector<std::uint32_t>& out, const DwgSpatialQueryHint& hint) const {
    out.clear();
    const Impl* s = impl_.get();
    if (!s || !validBox(box) || s->recordCount() == 0 || !validBox(s->bounds) || s->gridSize == 0 ||
        !meets(box, s->bounds))
        return;
    s->queryCount.fetch_add(1, std::memory_order_relaxed);
    if (s->backend != Backend::Database || s->shards.empty()) return;
    const std::uint64_t count = s->recordCount();

    const bool anyIndex =
        std::any_of(s->shards.begin(), s->shards.end(), [](const auto& st) { return st->index != nullptr; });
    if (!anyIndex) {
        out = s->largeRoots;
    } else {
        const std::uint32_t c0 = s->column(box.minX), c1 = s->column(box.maxX);
        const std::uint32_t r0 = s->row(box.minY), r1 = s->row(box.maxY);
        const std::uint32_t focusCol = s->column(hint.focus.x), focusRow = s->row(hint.focus.y);
        const double dx = hint.direction.x, dy = hint.direction.y;
        const double len = std::sqrt(dx * dx + dy * dy);
        const double ux = len > 1e-12 ? dx / len : 0.0, uy = len > 1e-12 ? dy / len : 0.0;
        const auto heading = [](double u) {
            // Scales a unit component to the 16-bit range: 0.5 becomes 16383.
            return static_cast<std::int16_t>(std::clamp(u * 32767.0, -32767.0, 32767.0));
        };
        orvadb::QueryOptions options;  // automatic planning and workers, cache on, every route allowed
        options.mode = orvadb::QueryMode::automatic;
        options.threads = 0;
        options.use_cache = true;
        options.bypass_cache = false;
        options.hint.present = 1;
        options.hint.focus_x = static_cast<std::int32_t>(focusCol);
        options.hint.focus_y = static_cast<std::int32_t>(focusRow);
        options.hint.heading_x = heading(ux);
        options.hint.heading_y = heading(uy);
        options.hint.confidence = hint.mode;

        const auto probe = [&](std::uint32_t col, std::uint32_t r) {
            const Impl::OrvaDbState& shard = *s->shards[s->shardOf(col, r)];
            if (!shard.index) return;
            const orvadb::Value cell = std::uint64_t{r} * s->gridSize + col;
            std::vector<std::uint64_t> filtered;
            std::span<const std::uint64_t> rows;
            if (hint.enabled != 0) {
                orvadb::QueryOptions o = options;
                o.hint.anchor_x = static_cast<std::int32_t>(col);
                o.hint.anchor_y = static_cast<std::int32_t>(r);
                filtered = shard.snapshot->filter(0, orvadb::Compare::equal, cell, o);
                rows = filtered;
            } else {
                rows = shard.index->equal_rows(cell);
            }
            // The rows of one cell mostly share a chunk: look its root column up once per chunk.
            std::uint64_t chunk = std::numeric_limits<std::uint64_t>::max();
            const std::vector<std::uint64_t>* values = nullptr;
            for (const std::uint64_t at : rows) {
                // A row number is the chunk in its high bits and the position within the chunk in
                // the low ones.
                if ((at >> orvadb::kChunkShift) != chunk) {
                    chunk = at >> orvadb::kChunkShift;
                    values = std::get_if<std::vector<std::uint64_t>>(&shard.snapshot->column_storage(chunk, 1));
                }
                const std::size_t slot = static_cast<std::size_t>(at & (orvadb::kChunkRows - 1));
                if (!values || slot >= values->size()) continue;
                const std::uint64_t root = (*values)[slot];
                // Tested in 64 bits before narrowing, so a value beyond the records cannot turn
                // into a valid ordinal.
                if (root < count) out.push_back(static_cast<std::uint32_t>(root));
            }
        };

        if (hint.enabled != 0 && len > 1e-12) {
            // The cells farthest ahead along the motion first; equal scores keep the row-major order.
            struct Probe {
                std::uint32_t col, row;
                double score;
            };
            // Scores are distances from the focus cell along the unit direction: moving right with
            // the focus in column 2, column 4 scores 2 and goes before column 2 with 0.
            std::vector<Probe> order;
            order.reserve(std::size_t{c1 - c0 + 1} * (r1 - r0 + 1));
            for (std::uint32_t y = r0; y <= r1; ++y)
                for (std::uint32_t x = c0; x <= c1; ++x)
                    order.push_back({x, y,
                                     static_cast<double>(std::int64_t{x} - focusCol) * ux +
                                         static_cast<double>(std::int64_t{y} - focusRow) * uy});
            std::stable_sort(order.begin(), order.end(),
                             [](const Probe& a, const Probe& b) { return a.score > b.score; });
            for (const Probe& p : order) probe(p.col, p.row);
        } else {
            for (std::uint32_t y = r0; y <= r1; ++y)
                for (std::uint32_t x = c0; x <= c1; ++x) probe(x, y);
        }
        out.insert(out.end(), s->largeRoots.begin(), s->largeRoots.end());
        // A root has one row per cell it covers and so can turn up several times; sorting brings
        // the copies together for unique() and gives ascending ordinals whatever the probe order
        // was.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    // Sharing a cell does not mean meeting the box, and large roots were added untested, so every
    // candidate is checked against its exact bounds.
    std::erase_if(out, [&](std::uint32_t o) {
        if (o >= count) return true;
        const ws::Record64& r = s->record(o);
        return !validBox(r) || !meets(box, r.min_x, r.min_y, r.max_x, r.max_y);
    });
}

// Bounds of the heaviest cells that together hold the given share of the weight, so a few far-off
// roots do not stretch the result. Each root counts in the cell of its centre. Falls back to the
// full bounds when there is nothing to weigh.
Aabb2 DwgSpatialIndex::denseBounds(double fraction) const {
    const Impl* s = impl_.get();
    if (!s) return Aabb2{};
    const std::uint64_t count = s->recordCount();
    if (!validBox(s->bounds) || count == 0 || s->gridSize == 0) return s->bounds;
    const std::size_t cells = std::size_t{s->gridSize} * s->gridSize;
    std::vector<std::uint64_t> weight(cells, 0);
    std::vector<std::uint32_t> cellOf(count, UINT32_MAX);  // UINT32_MAX: the record's box is not valid
    std::vector<std::uint32_t> members(cells + 1, 0);      // per-cell member counts, then list starts
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const ws::Record64& r = s->record(i);
        if (!validBox(r)) continue;
        const std::uint64_t w = std::min(r.aux == 0 ? 1 : r.aux, kDenseWeightCap);
        // Halving before adding keeps the centre finite for coordinates near the largest double.
        const std::uint32_t cell =
            s->row(0.5 * r.min_y + 0.5 * r.max_y) * s->gridSize + s->column(0.5 * r.min_x + 0.5 * r.max_x);
        cellOf[i] = cell;
        weight[cell] = saturatingAdd(weight[cell], w);
        // Counted one place further on so that the running sum gives the list starts: cells with
        // 2, 0 and 3 members give 0, 2, 2, 5.
        ++members[cell + 1];
        total = saturatingAdd(total, w);
    }
    if (total == 0) return s->bounds;
    for (std::size_t c = 0; c < cells; ++c) members[c + 1] += members[c];
    std::vector<std::uint32_t> list(members[cells]);
    {
        // Separate write positions, one per cell, because the starts in members are needed again
        // below.
        std::vector<std::uint32_t> next(members.begin(), members.end() - 1);
        for (std::uint64_t i = 0; i < count; ++i)
            if (cellOf[i] != UINT32_MAX) list[next[cellOf[i]]++] = static_cast<std::uint32_t>(i);
    }
    struct CellScore {
        std::uint32_t cell;
        std::uint64_t weight;
    };
    std::vector<CellScore> scores;
    for (std::size_t c = 0; c < cells; ++c)
        if (weight[c] != 0) scores.push_back({static_cast<std::uint32_t>(c), weight[c]});
    std::stable_sort(scores.begin(), scores.end(),
                     [](const CellScore& a, const CellScore& b) { return a.weight > b.weight; });
    // Keeps the share between 0.5 and 0.9999; a NaN becomes 0.5, since std::max returns its first
    // argument when the comparison fails.
    const double f = std::min(0.9999, std::max(0.5, fraction));
    const auto target = static_cast<std::uint64_t>(std::ceil(static_cast<long double>(f) * total));
    Aabb2 out;
    std::uint64_t sum = 0;
    // With weights 6, 3 and 1 and a share of 0.75 the target is 8, reached after two cells. The
    // whole boxes of their roots are joined, so the result can reach beyond those cells.
    for (const CellScore& c : scores) {
        for (std::uint32_t k = members[c.cell]; k < members[c.cell + 1]; ++k) {
            const ws::Record64& r = s->record(list[k]);
            out.expand(Aabb2{r.min_x, r.min_y, r.max_x, r.max_y});
        }
        const bool overflow = sum > std::numeric_limits<std::uint64_t>::max() - c.weight;
        sum = saturatingAdd(sum, c.weight);
        if (overflow || sum >= target) break;
    }
    return validBox(out) ? out : s->bounds;
}

// Figures are read without stopping queries, so under load they need not belong to the same
// moment.
DwgSpatialIndex::Stats DwgSpatialIndex::stats() const {
    Stats out;
    const Impl* s = impl_.get();
    if (!s) return out;
    out.backend = static_cast<std::uint8_t>(s->backend);
    out.shards = s->shards.size();
    out.queries = s->queryCount.load(std::memory_order_relaxed);
    out.fileReuses = s->fileReuses;
    for (const auto& shard : s->shards) {
        out.rows = saturatingAdd(out.rows, shard->rows);
        if (!shard->snapshot) continue;
        const orvadb::CacheStats c = shard->snapshot->cache_stats();
        out.cacheHits = saturatingAdd(out.cacheHits, c.hits);
        out.cacheMisses = saturatingAdd(out.cacheMisses, c.misses);
        out.cacheBytes = saturatingAdd(out.cacheBytes, c.bytes);
        out.cacheEntries = saturatingAdd(out.cacheEntries, c.entries);
    }
    out.codecPacked = s->packedValid;
    out.codecRecords = s->recordCount();
    out.codecBytes = s->packedValid ? s->packedImage.size : 0;
    out.codecFileReused = s->packedFromCache;
    return out;
}

DwgSpatialIndex::Backend DwgSpatialIndex::backend() const { return impl_ ? impl_->backend : Backend::None; }

bool DwgSpatialIndex::empty() const { return !impl_ || impl_->recordCount() == 0; }

}  // namespace ov
