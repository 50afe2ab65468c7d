/*
 * Opens one database file through openSharedDwgDatabase twice, the second time by a path with an
 * extra dot component, and expects both holders to get the same object, so a row committed through
 * one is seen through the other. The file counts as in use until the last holder lets go, and a
 * later open still finds the row.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "import/dwg/dwg_database_files.h"

namespace {

namespace fs = std::filesystem;
using namespace ov;

std::vector<orvadb::Field> oneColumn() { return {{"cell", orvadb::Type::u64}}; }

fs::path scratch(const char* name) {
    const fs::path dir = fs::temp_directory_path() / ("orv_dwgdb_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A file left by an earlier process with the same id would add to the row counts of 1.
    fs::remove(dir / name);
    return dir / name;
}

TEST(DwgDatabaseFiles, ASecondHolderOfOneFileSharesTheOpenDatabaseInsteadOfHittingItsLock) {
    const fs::path path = scratch("shared.ovdb");
    auto first = openSharedDwgDatabase(path, oneColumn(), 4096);
    {
        auto tx = first->database->transaction();
        const orvadb::Value v = std::uint64_t{7};
        tx.append(std::span(&v, 1));
        tx.commit();
    }
    auto second = openSharedDwgDatabase(path.parent_path() / "." / path.filename(), oneColumn(), 4096);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->database->snapshot().size(), 1u);
    EXPECT_TRUE(dwgDatabaseInUse(path));
    first.reset();
    EXPECT_TRUE(dwgDatabaseInUse(path)) << "the second holder still has it open";
    second.reset();
    EXPECT_FALSE(dwgDatabaseInUse(path));
    // Once nobody holds it, the file opens afresh with its rows.
    auto again = openSharedDwgDatabase(path, oneColumn(), 4096);
    EXPECT_EQ(again->database->snapshot().size(), 1u);
}

}  // namespace
