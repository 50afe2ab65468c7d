/*
 * Exercises the native preparation of a DWG file: probing its signature and statistics, planning
 * chunks and workers, mapping it, and keeping a manifest of its chunks in an on-disk database.
 * probe fills the statistics and the plan; prepare also builds the manifest or reuses an earlier
 * one, at a path derived from those statistics. The manifest tests point TMPDIR at a directory of
 * their own, because the manifest folder lies below it. A manifest is optional: prepare succeeds
 * without one and says so in its flags.
 */
#include "import/dwg/native_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <vector>

#include "orvadb/database.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using testing::EnvOverride;
using testing::TempDir;

// A file of the given size starting with the signature, holes after its first bytes.
fs::path dwgOfSize(const TempDir& dir, const std::string& name, std::uint64_t size, const std::string& sig = "AC1032") {
    const fs::path p = dir.file(name, sig + std::string("\x01\x02 some text"));
    fs::resize_file(p, size);
    return p;
}

TEST(DwgNativeProbe, SignaturesAndSampling) {
    TempDir dir("orv-probe");
    // Year 0 marks a signature that is accepted without a known release year. At most 1 MiB is
    // sampled: a file of 1048577 bytes still reports 1048576, a smaller one its full size.
    struct Case {
        std::string sig;
        std::uint64_t size;
        bool accepted;
        std::uint32_t year;
        std::uint64_t sampled;
    } cases[] = {{"AC1032", 1048576, true, 2018, 1048576},
                 {"AC1015", 1048577, true, 2000, 1048576},
                 {"AC1009", 4096, true, 0, 4096},
                 {"AC10X5", 4096, false, 0, 0},
                 // The first releases' own signatures, which LibreDWG reads too.
                 {"AC2.10", 4096, true, 0, 4096},
                 {"AC1.40", 4096, true, 0, 4096},
                 {"MC0.0x", 4096, true, 0, 4096},
                 {"AC2.11", 4096, false, 0, 0},
                 {"AC101", 5, false, 0, 0},
                 {"ZZ1015", 4096, false, 0, 0}};
    for (const Case& c : cases) {
        const fs::path p = dwgOfSize(dir, "f.dwg", c.size, c.sig);
        DwgNativeFileStats stats;
        DwgNativeSchedulePlan plan;
        std::string error;
        EXPECT_EQ(DwgNativePipeline::probe(p, 1, stats, plan, &error), c.accepted) << c.sig;
        // Wrong and truncated signatures share one error text. The statistics are not looked at
        // after a refusal.
        if (!c.accepted) {
            EXPECT_EQ(error, "native DWG probe rejected file signature");
            continue;
        }
        EXPECT_EQ(stats.signature, c.sig);
        EXPECT_EQ(stats.releaseYear, c.year);
        EXPECT_EQ(stats.fileBytes, c.size);
        EXPECT_EQ(stats.sampledBytes, c.sampled);
        // Even the 4096-byte file has just 18 bytes that are not zero, a zero ratio of about
        // 0.996.
        EXPECT_GT(stats.zeroRatio, 0.9);
        EXPECT_GE(stats.entropyBitsPerByte, 0.0);
        EXPECT_LE(stats.entropyBitsPerByte, 8.0);
    }
}

TEST(DwgNativeProbe, PlansChunksWorkersAndMemory) {
    TempDir dir("orv-plan");
    DwgNativeFileStats stats;
    DwgNativeSchedulePlan plan;
    std::string error;
    // 3 MiB in chunks of 512 KiB make 6. Of the 16 workers offered, normalising gets 6, one for
    // each chunk.
    ASSERT_TRUE(DwgNativePipeline::probe(dwgOfSize(dir, "3mb.dwg", 3 * 1048576), 16, stats, plan, &error));
    EXPECT_EQ(plan.chunkBytes, 524288u);
    EXPECT_EQ(plan.chunkCount, 6u);
    EXPECT_EQ(plan.decoderWorkers, 2u);
    EXPECT_EQ(plan.normalizeWorkers, 6u);
    EXPECT_FALSE(plan.boundedMemory);
    EXPECT_EQ(plan.batchEntities, 8192u);
    EXPECT_LE(plan.workloadScore, 1216u);

    // The same file with a single worker: both stages still get one, never zero.
    ASSERT_TRUE(DwgNativePipeline::probe(dwgOfSize(dir, "3mb.dwg", 3 * 1048576), 1, stats, plan, &error));
    EXPECT_EQ(plan.decoderWorkers, 1u);
    EXPECT_EQ(plan.normalizeWorkers, 1u);

    // At 192 MiB the plan turns to bounded memory: batches halve to 4096 entities and chunks grow
    // to 4 MiB, so 192 / 4 = 48 of them.
    ASSERT_TRUE(DwgNativePipeline::probe(dwgOfSize(dir, "big.dwg", 192ull * 1048576), 4, stats, plan, &error));
    EXPECT_TRUE(plan.boundedMemory);
    EXPECT_EQ(plan.batchEntities, 4096u);
    EXPECT_EQ(plan.chunkBytes, 4194304u);
    EXPECT_EQ(plan.chunkCount, 48u);
}

// Only regular files are mapped, and a FIFO without a writer must not keep the import waiting.
TEST(DwgNativeProbe, RefusesWhatIsNotARegularFile) {
    TempDir dir("orv-fifo");
    const fs::path fifo = dir / "drawing.dwg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Runs on its own thread so that a blocked open shows up as a timeout instead of hanging the
    // whole test run.
    auto attempt = std::async(std::launch::async, [&] {
        DwgNativePreparation prep;
        std::string error;
        const bool ok = DwgNativePipeline::prepare(fifo, 1, prep, &error);
        return ok ? std::string("prepared") : error;
    });
    if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A blocked reader waits for a writer to appear. O_NONBLOCK keeps this open from blocking
        // in turn if the reader has already gone.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open return
        // The thread has to finish before FAIL returns, because the destructor of a std::async
        // future waits for it.
        attempt.wait();
        if (writer >= 0) ::close(writer);
        FAIL() << "opening a FIFO blocked";
    }
    EXPECT_EQ(attempt.get(), "cannot open mapped file");

    // One view takes all the failing opens in turn; afterwards it must hold neither a mapping nor
    // a descriptor.
    MappedFileView view;
    std::string error;
    EXPECT_FALSE(view.open(dir.path(), &error));
    EXPECT_EQ(error, "cannot open mapped file");
    // An empty file can be opened but has nothing to map, hence its own error.
    EXPECT_FALSE(view.open(dir.file("empty.dwg", ""), &error));
    EXPECT_EQ(error, "invalid mapped file size");
    EXPECT_FALSE(view.open(dir / "missing.dwg", &error));
    EXPECT_EQ(error, "cannot open mapped file");
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(view.fd, -1);

    ASSERT_TRUE(view.open(dir.file("x.dwg", "AC1015xyz"), &error));
    // The move empties the source, so one object alone is left to release the mapping.
    MappedFileView moved = std::move(view);
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(moved.size, 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved.data), 6), "AC1015");
}

TEST(DwgNativeManifest, BuiltOnceThenReused) {
    TempDir tmp("orv-manifest");
    // Declared after the directory and so destroyed before it: the override ends while its target
    // still exists.
    EnvOverride tmpdir("TMPDIR", tmp.path().string());
    // Six full chunks of 512 KiB and a rest of 100 bytes, hence 7 rows.
    const fs::path dwg = dwgOfSize(tmp, "drawing.dwg", 3 * 1048576 + 100);
    DwgNativePreparation first, second;
    std::string error;
    ASSERT_TRUE(DwgNativePipeline::prepare(dwg, 4, first, &error)) << error;
    EXPECT_TRUE(first.manifest.backendAvailable);
    EXPECT_TRUE(first.manifest.ready);
    EXPECT_FALSE(first.manifest.reused);
    EXPECT_EQ(first.manifest.rows, 7u);
    const fs::path file = dwgManifestPath(first.stats);
    EXPECT_EQ(file.parent_path(), tmp / "Orvaline/orvadb");
    ASSERT_TRUE(fs::is_regular_file(file));
    {
        // The inner block closes the database before prepare opens the same file again.
        orvadb::Database db(file, {}, 4194304);
        const orvadb::Snapshot snap = db.snapshot();
        ASSERT_EQ(snap.size(), 7u);
        // Row 6 is the last chunk. It starts after six full ones, at byte 3145728.
        EXPECT_EQ(std::get<std::uint64_t>(snap.get(6, 0)), 6u * 524288);  // offset of the last chunk
        EXPECT_EQ(std::get<std::uint64_t>(snap.get(6, 1)), 100u);         // its length
    }
    ASSERT_TRUE(DwgNativePipeline::prepare(dwg, 4, second, &error));
    EXPECT_TRUE(second.manifest.ready);
    EXPECT_TRUE(second.manifest.reused);

    // A manifest of another row count is replaced.
    fs::remove(file);
    {
        // A valid manifest at the expected path, but with a single row where this drawing needs 7.
        // Being readable is not enough for reuse.
        std::vector<orvadb::Field> schema;
        for (const char* n :
             {"offset", "bytes", "fingerprint", "entropy_q16", "zero_q16", "ascii_q16", "weight", "priority"})
            schema.push_back({n, orvadb::Type::u64});
        orvadb::Database db(file, schema, 4194304);
        orvadb::Transaction tx = db.transaction();
        // One value for each of the eight fields.
        std::vector<orvadb::Value> row(8, std::uint64_t{1});
        tx.append(row);
        tx.commit();
    }
    ASSERT_TRUE(DwgNativePipeline::prepare(dwg, 4, second, &error));
    EXPECT_TRUE(second.manifest.ready);
    EXPECT_FALSE(second.manifest.reused);
    orvadb::Database db(file, {}, 4194304);
    EXPECT_EQ(db.snapshot().size(), 7u);
}

// Manifests of many drawings keep to the folder's file count and byte total: those used longest ago go,
// except one another process has open.
TEST(DwgNativeManifest, TheFolderDropsTheManifestsUsedLongestAgo) {
    TempDir tmp("orv-manifest");
    EnvOverride tmpdir("TMPDIR", tmp.path().string());
    DwgNativePreparation prep;
    std::string error;
    // Creates the folder and tells the test where it is.
    ASSERT_TRUE(DwgNativePipeline::prepare(dwgOfSize(tmp, "first.dwg", 4096), 1, prep, &error)) << error;
    const fs::path folder = dwgManifestPath(prep.stats).parent_path();
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    std::vector<fs::path> planted;
    // Ten more than the folder may hold, each one second newer than the one before, so planted[0]
    // is the oldest.
    for (std::size_t i = 0; i < kDwgManifestCacheFiles + 10; ++i) {
        const fs::path p = folder / ("dwg_native_m91_" + std::to_string(1000 + i) + "_1.ovdb");
        std::ofstream(p) << "x";
        std::ofstream(p.string() + ".journal") << "j";
        // This one alone uses up the whole byte budget, so the folder is over both of its limits.
        if (i == 1) fs::resize_file(p, kDwgManifestCacheBytes);
        // Comes after writing and resizing, since both would set the time to now.
        fs::last_write_time(p, longAgo + std::chrono::seconds(i));
        planted.push_back(p);
    }
    // The oldest is open in another process: its lock is held.
    const int held = ::open((planted[0].string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // flock locks belong to the open file description, so this one conflicts with a later open
    // even within the same process. That lets the test play the other process.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // A second drawing needs a new manifest, and making it trims the folder.
    ASSERT_TRUE(DwgNativePipeline::prepare(dwgOfSize(tmp, "second.dwg", 8192), 1, prep, &error)) << error;
    ::close(held);

    std::size_t manifests = 0;
    std::uint64_t bytes = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        // Counts manifests alone; journals and lock files lie in the same folder.
        if (e.path().extension() != ".ovdb") continue;
        ++manifests;
        bytes += fs::file_size(e.path());
    }
    EXPECT_LE(manifests, kDwgManifestCacheFiles);
    EXPECT_LE(bytes, kDwgManifestCacheBytes);
    EXPECT_TRUE(fs::exists(dwgManifestPath(prep.stats)));
    // The oldest stays because its lock is held. The next oldest goes instead, together with its
    // journal, while the newest planted one and the manifest just made remain.
    EXPECT_TRUE(fs::exists(planted[0]));
    EXPECT_FALSE(fs::exists(planted[1]));
    EXPECT_FALSE(fs::exists(planted[1].string() + ".journal"));
    EXPECT_TRUE(fs::exists(planted.back()));
}

// In a shared temporary folder another user may have made the folder first: then there is no manifest.
TEST(DwgNativeManifest, OnlyInAFolderOfThisUser) {
    TempDir tmp("orv-planted");
    EnvOverride tmpdir("TMPDIR", tmp.path().string());
    fs::create_directories(tmp / "Orvaline/orvadb");
    // Opens the parent folder to everyone, which stands in for a folder that another user
    // controls.
    fs::permissions(tmp / "Orvaline", fs::perms::all);
    const fs::path dwg = dwgOfSize(tmp, "drawing.dwg", 4096);
    DwgNativePreparation prep;
    std::string error;
    // Preparing still succeeds; what is missing is the manifest. The database is available, but
    // ready stays false.
    ASSERT_TRUE(DwgNativePipeline::prepare(dwg, 1, prep, &error)) << error;
    EXPECT_TRUE(prep.manifest.backendAvailable);
    EXPECT_FALSE(prep.manifest.ready);
    // Nothing may be left behind in such a folder, not even a lock or a partly written file.
    EXPECT_TRUE(fs::is_empty(tmp / "Orvaline/orvadb"));
}

}  // namespace
}  // namespace ov
