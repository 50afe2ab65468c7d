#pragma once
// The database files an imported DWG drawing keeps (its graph database and root index shards) are named by
// content, so a second store of the same drawing in one process (undo keeps the first alive) reaches the
// same files. A file is opened once per process and shared; the database's lock would refuse a second open.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "orvadb/database.h"

namespace ov {

struct DwgSharedDatabase {
    std::filesystem::path path;
    std::unique_ptr<orvadb::Database> database;
    // Held by whoever checks the rows and fills an empty file, so two builds never both write it.
    std::mutex fillMutex;
};

// The open database at path, shared with every live holder in this process; opened (and created with schema
// when missing) when nobody holds it. Throws what the database throws.
std::shared_ptr<DwgSharedDatabase> openSharedDwgDatabase(const std::filesystem::path& path,
                                                         std::vector<orvadb::Field> schema,
                                                         std::uint64_t cacheCapacity);

// True while a live holder has path open: such a file must not be removed.
bool dwgDatabaseInUse(const std::filesystem::path& path);

}  // namespace ov
