#include "import/xref/xref_path_index.h"

#include <stdlib.h>

#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/drawing/xref_identity.h"
#include "core/drawing/xref_path.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/file_entries.h"
#include "import/xref/xref_resolver.h"
#include "orvadb/database.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCacheCapacity = 4194304;

struct Entry {
    std::uint64_t filenameHash = 0;
    fs::path path;
    std::string identityKey;
};

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::status(p, ec).type() == fs::file_type::directory && !ec;
}

bool indexedExtension(const fs::path& p) {
    const std::string ext = lowerAscii(xrefPathToUtf8(p.extension()));
    return ext == ".dwg" || ext == ".dxf";
}

// The database file and its siblings; failures are ignored.
void removeEphemeralDbFamily(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    for (const char* suffix : {".journal", ".pending", ".lock"}) fs::remove(fs::path(path.native() + suffix), ec);
}

// A folder of this index's own, made exclusively inside the user's private folder, so no other process or
// user can have planted or share the database files; empty when none can be made.
fs::path makeDatabaseFolder() {
    const std::optional<fs::path> root = userPrivateFolder();
    if (!root) return {};
    const fs::path shared = *root / "orvadb";
    if (!privateFolder(shared)) return {};
    std::string pattern = (shared / "xref_index_XXXXXX").native();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

std::uint64_t xrefNameHash(std::string_view bytes) {
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string xrefNormalizedFilename(const fs::path& path) { return lowerAscii(xrefPathToUtf8(path.filename())); }

struct XrefPathIndex::Impl {
    std::vector<fs::path> roots;
    std::uint32_t maxDepth = 0;
    std::vector<Entry> entries;
    std::unordered_multimap<std::uint64_t, std::uint64_t> byFilenameHash;
    Stats stats;
    fs::path databaseFolder;
    fs::path databasePath;
    std::optional<orvadb::Database> database;
    std::optional<orvadb::Snapshot> snapshot;
    std::optional<orvadb::Index> filenameIndex;

    ~Impl() { dropDatabase(); }

    void dropDatabase() noexcept {
        filenameIndex.reset();
        snapshot.reset();
        database.reset();
        if (!databasePath.empty()) removeEphemeralDbFamily(databasePath);
        if (!databaseFolder.empty()) {
            std::error_code ec;
            fs::remove(databaseFolder, ec);  // only when empty: nothing but this index's files is removed
        }
        databasePath.clear();
        databaseFolder.clear();
        stats.databaseBacked = false;
    }

    void scan(const fs::path& root, std::unordered_set<std::string>& keys) {
        std::deque<std::pair<fs::path, std::uint32_t>> queue{{root, 0}};
        while (!queue.empty()) {
            const auto [folder, depth] = std::move(queue.front());
            queue.pop_front();
            std::error_code ec;
            fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
            for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
                const fs::path& p = it->path();
                if (xrefIsFile(p) && indexedExtension(p)) {
                    fs::path c = xrefWeakCanonical(p);
                    std::string key = xrefCacheKey(c);
                    if (keys.insert(key).second)
                        entries.push_back({xrefNameHash(xrefNormalizedFilename(c)), std::move(c), std::move(key)});
                }
                if (depth < maxDepth && isDirectory(p)) queue.emplace_back(p, depth + 1);
            }
        }
    }

    void buildDatabase() {
        try {
            databaseFolder = makeDatabaseFolder();
            if (databaseFolder.empty()) throw std::runtime_error("no private database folder");
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            databasePath = databaseFolder / ("xref_path_m92_0_" + std::to_string(ns) + ".ovdb");
            database.emplace(databasePath,
                             std::vector<orvadb::Field>{{"filename_hash", orvadb::Type::u64},
                                                        {"path_hash", orvadb::Type::u64},
                                                        {"ordinal", orvadb::Type::u64}},
                             kCacheCapacity);
            orvadb::Transaction tx = database->transaction();
            for (std::uint64_t i = 0; i < entries.size(); ++i) {
                const std::uint64_t pathHash = xrefNameHash(xrefCanonicalText(entries[i].path));
                const orvadb::Value row[] = {entries[i].filenameHash, pathHash, i};
                tx.append(row);
            }
            tx.commit();
            snapshot.emplace(database->snapshot());
            filenameIndex.emplace(*snapshot, 0);
            stats.databaseBacked = true;
        } catch (...) {
            // The in-memory map serves every lookup; nothing is left on disk.
            dropDatabase();
        }
    }

    void build() {
        if (stats.built) return;
        const auto start = std::chrono::steady_clock::now();
        std::unordered_set<std::string> seenRoots;
        std::unordered_set<std::string> keys;
        for (const fs::path& root : roots) {
            if (root.empty()) continue;
            const fs::path c = xrefWeakCanonical(root);
            if (!seenRoots.insert(xrefCanonicalText(c)).second) continue;
            if (isDirectory(c)) scan(c, keys);
        }
        byFilenameHash.reserve(2 * entries.size() + 1);
        for (std::uint64_t i = 0; i < entries.size(); ++i) byFilenameHash.emplace(entries[i].filenameHash, i);
        buildDatabase();
        stats.built = true;
        stats.rows = entries.size();
        stats.buildMs = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count()) /
                        1000000.0;
    }

    std::vector<fs::path> lookup(const fs::path& name) {
        build();
        ++stats.queries;
        const std::string target = xrefNormalizedFilename(name);
        const std::uint64_t key = xrefNameHash(target);
        std::vector<std::uint64_t> candidates;
        if (filenameIndex) {
            for (const std::uint64_t row : filenameIndex->equal(orvadb::Value{key})) {
                const orvadb::Value ordinal = snapshot->get(row, 2);
                const std::uint64_t* n = std::get_if<std::uint64_t>(&ordinal);
                if (n && *n < entries.size()) candidates.push_back(*n);
            }
        } else {
            const auto [from, to] = byFilenameHash.equal_range(key);
            for (auto it = from; it != to; ++it) candidates.push_back(it->second);
        }
        std::vector<fs::path> result;
        for (const std::uint64_t ordinal : candidates) {
            if (result.size() >= 2) break;
            const Entry& entry = entries[ordinal];
            if (xrefNormalizedFilename(entry.path) != target) continue;
            bool same = false;
            for (const fs::path& kept : result) {
                const XrefStableIdentity identity = xrefStableIdentity(kept);
                const std::string& text = xrefIdentityKey(identity);
                same = same || (!text.empty() && text == entry.identityKey);
            }
            if (!same) result.push_back(entry.path);
        }
        return result;
    }
};

XrefPathIndex::XrefPathIndex(std::vector<fs::path> roots, std::uint32_t maxDepth) : impl_(std::make_unique<Impl>()) {
    impl_->roots = std::move(roots);
    impl_->maxDepth = maxDepth;
}

XrefPathIndex::XrefPathIndex(XrefPathIndex&& other) noexcept = default;
XrefPathIndex& XrefPathIndex::operator=(XrefPathIndex&& other) noexcept = default;
XrefPathIndex::~XrefPathIndex() = default;

XrefPathIndex::Stats XrefPathIndex::stats() const { return impl_ ? impl_->stats : Stats{}; }

std::vector<fs::path> XrefPathIndex::lookup(const fs::path& name) {
    if (!impl_) return {};
    return impl_->lookup(name);
}

fs::path XrefPathIndex::databasePath() const { return impl_ ? impl_->databasePath : fs::path{}; }

}  // namespace ov
