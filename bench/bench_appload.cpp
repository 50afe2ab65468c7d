// Approved resource import of a large real font (the 19 MB Noto CJK collection): one bounded read that
// hashes, a second that copies, the copy re-hashed, synced and renamed in. The peer does the same work with
// coreutils in one run: sha256sum of the source, cp, sync, sha256sum of the copy.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lisp/appload_resources.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

void BM_ImportFont(benchmark::State& state) {
    if (!fs::exists(kFont)) return state.SkipWithError("fonts-noto-cjk is not installed");
    ov::appload::Scan scan;
    scan.candidates.push_back({kFont, ov::appload::Kind::TrueTypeCollection, fs::file_size(kFont)});
    std::optional<ov::testing::TempDir> dir;
    for (auto _ : state) {
        state.PauseTiming();  // a fresh folder each time, made and removed outside the measurement
        dir.reset();
        dir.emplace("bench-appload");
        state.ResumeTiming();
        const ov::appload::ImportResult r = ov::appload::importApproved(scan, dir->path(), dir->path() / "lisp");
        if (r.fonts != 1 || r.unchanged != 0) state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(kFont)));
}
BENCHMARK(BM_ImportFont)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportFontPeerCoreutils(benchmark::State& state) {
    if (!fs::exists(kFont)) return state.SkipWithError("fonts-noto-cjk is not installed");
    std::optional<ov::testing::TempDir> dir;
    for (auto _ : state) {
        state.PauseTiming();
        dir.reset();
        dir.emplace("bench-appload");
        const std::string copy = (dir->path() / "copy.ttc").string();
        state.ResumeTiming();
        const bool ok = run({"sha256sum", kFont.string()}) == 0 && run({"cp", kFont.string(), copy}) == 0 &&
                        run({"sync", copy}) == 0 && run({"sha256sum", copy}) == 0;
        if (!ok) state.SkipWithError("coreutils failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(kFont)));
}
BENCHMARK(BM_ImportFontPeerCoreutils)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
