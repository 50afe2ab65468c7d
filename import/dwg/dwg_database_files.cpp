/*
 * Hands out one shared database object per normalised path within the process. The registry holds
 * weak pointers, so the holders alone decide how long a database stays open, and one mutex covers
 * lookup and opening, so two threads asking for the same path get the same object.
 */
#include "import/dwg/dwg_database_files.h"

#include <string>
#include <unordered_map>

namespace ov {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<DwgSharedDatabase>> open;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every holder, also those destroyed at exit
    return *r;
}

std::string keyOf(const std::filesystem::path& path) { return path.lexically_normal().string(); }

}  // namespace

std::shared_ptr<DwgSharedDatabase> openSharedDwgDatabase(const std::filesystem::path& path,
                                                         std::vector<orvadb::Field> schema,
                                                         std::uint64_t cacheCapacity) {
    Registry& r = registry();
    const std::string key = keyOf(path);
    std::lock_guard lock(r.mutex);
    if (auto it = r.open.find(key); it != r.open.end()) {
        // A live database is returned as it was opened: the schema and cache capacity of this call
        // have no effect on it.
        if (auto live = it->second.lock()) return live;
        r.open.erase(it);
    }
    auto shared = std::make_shared<DwgSharedDatabase>();
    shared->path = path;
    shared->database = std::make_unique<orvadb::Database>(path, std::move(schema), cacheCapacity);
    r.open[key] = shared;
    return shared;
}

bool dwgDatabaseInUse(const std::filesystem::path& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.open.find(keyOf(path));
    return it != r.open.end() && !it->second.expired();
}

}  // namespace ov
