#include "import/xref/xref_path_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "core/geometry/name_hash.h"
#include "import/xref/xref_resolver.h"
#include "orvadb/database.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCacheCapacity = 4194304;

// Files told apart by device and inode, the numbers of their identity keys.
struct FileHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& f) const noexcept {
        return std::hash<std::uint64_t>{}(f.first * 0x9e3779b97f4a7c15ull ^ f.second);
    }
};
using FileSet = std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, FileHash>;

// One indexed file: the hash of its lowered file name, its weakly canonical path as text, and the device and
// inode numbers of its identity key. Text and numbers keep tens of thousands of entries cheap to make.
struct Entry {
    std::uint64_t filenameHash = 0;
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::status(p, ec).type() == fs::file_type::directory && !ec;
}

// The extension from the last '.', none for a name whose only '.' leads it, ASCII case aside.
bool indexedExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string ext = lowerAscii(std::string(name.substr(dot)));
    return ext == ".dwg" || ext == ".dxf";
}

// The database file and its siblings; failures are ignored.
void removeEphemeralDbFamily(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    for (const char* suffix : {".journal", ".pending", ".lock"}) fs::remove(fs::path(path.native() + suffix), ec);
}

// The text after the last '/' of generic path text, ASCII letters lowered.
std::string normalizedFilenameText(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    return lowerAscii(std::string(slash == std::string_view::npos ? text : text.substr(slash + 1)));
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

std::uint64_t xrefNameHash(std::string_view bytes) { return nameHash(bytes); }

std::string xrefNormalizedFilename(const fs::path& path) { return normalizedFilenameText(xrefPathToUtf8(path)); }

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

    // Breadth first with the directory streams themselves: an entry's type comes from its listing and a file
    // is examined once, by name within its folder, so the scan costs about what listing the folders does.
    // Paths below the canonical root stay canonical until a link is followed.
    void scan(const fs::path& root, FileSet& files) {
        struct Item {
            std::string folder;
            std::uint32_t depth = 0;
            bool canonical = true;
        };
        std::deque<Item> queue{{root.native(), 0, true}};
        while (!queue.empty()) {
            const Item item = std::move(queue.front());
            queue.pop_front();
            const int fd = ::open(item.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            DIR* stream = ::fdopendir(fd);
            if (!stream) {
                ::close(fd);
                continue;
            }
            const std::string prefix = item.folder.ends_with('/') ? item.folder : item.folder + '/';
            while (const dirent* e = ::readdir(stream)) {
                const std::string_view name(e->d_name);
                if (name == "." || name == "..") continue;
                bool link = e->d_type == DT_LNK, regular = e->d_type == DT_REG, directory = e->d_type == DT_DIR;
                struct stat st {};
                bool examined = false;
                if (link || e->d_type == DT_UNKNOWN) {
                    if (e->d_type == DT_UNKNOWN && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                        link = S_ISLNK(st.st_mode);
                    examined = ::fstatat(fd, e->d_name, &st, 0) == 0;
                    regular = examined && S_ISREG(st.st_mode);
                    directory = examined && S_ISDIR(st.st_mode);
                }
                if (regular && indexedExtension(name)) {
                    if (!examined) examined = ::fstatat(fd, e->d_name, &st, 0) == 0;
                    if (examined) {
                        const auto device = static_cast<std::uint64_t>(st.st_dev);
                        const auto inode = static_cast<std::uint64_t>(st.st_ino);
                        if (files.emplace(device, inode).second) {
                            // Below a canonical folder an entry that is no link is its own canonical path.
                            std::string c = item.canonical && !link
                                                ? prefix + e->d_name
                                                : xrefPathToUtf8(xrefWeakCanonical(prefix + e->d_name));
                            entries.push_back({xrefNameHash(normalizedFilenameText(c)), std::move(c), device, inode});
                        }
                    }
                }
                if (item.depth < maxDepth && directory)
                    queue.push_back({prefix + e->d_name, item.depth + 1, item.canonical && !link});
            }
            ::closedir(stream);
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
                // Entries are weakly canonical already.
                const std::uint64_t pathHash = xrefNameHash(entries[i].path);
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
        FileSet files;
        for (const fs::path& root : roots) {
            if (root.empty()) continue;
            const fs::path c = xrefWeakCanonical(root);
            if (!seenRoots.insert(xrefCanonicalText(c)).second) continue;
            if (isDirectory(c)) scan(c, files);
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
            if (normalizedFilenameText(entry.path) != target) continue;
            const std::string key = xrefFileKey(entry.device, entry.inode);
            bool same = false;
            for (const fs::path& kept : result) {
                const XrefStableIdentity identity = xrefStableIdentity(kept);
                const std::string& text = xrefIdentityKey(identity);
                same = same || (!text.empty() && text == key);
            }
            if (!same) result.push_back(xrefPathFromUtf8(entry.path));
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
