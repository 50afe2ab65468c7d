// One autosave pass over a dirty tab of a 1,000,000-line drawing, the tab active (written as it is) and
// inactive (rebuilt from its cold snapshot first), next to its peers: the native save of the same drawing,
// and a plain write and fsync of its file image.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_drawings.h"
#include "core/document/autosave.h"
#include "core/document/binary_format.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1000000;

ov::Document millionLines() { return ov::bench::lineGrid(kLines); }

const fs::path& folder() {
    static const ov::testing::TempDir f{"autosave-bench"};
    return f.path();
}

// A session whose drawing tab is dirty; with `inactive` an empty tab is in front of it.
struct DirtySession {
    explicit DirtySession(bool inactive) {
        std::string error;
        if (!sessions.initialize(L"site", folder() / "site.ovbin", {}, &error)) throw std::runtime_error(error);
        tab = sessions.tabs.mruOrder.front();
        if (inactive && sessions.open(ov::Document{}, L"front", {}, {}, {}, "Opened", &error) == 0)
            throw std::runtime_error(error);
        sessions.tabs.record(tab)->currentSerial += 1;  // a change not yet saved
    }
    ov::Document document = millionLines();
    ov::DocumentSessionController sessions{document};
    std::uint64_t tab = 0;
};

void autosavePass(benchmark::State& state, bool inactive) {
    auto session = std::make_unique<DirtySession>(inactive);
    const fs::path root = folder() / "root";
    ov::autosave::Manager manager(root, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    const auto now = std::chrono::system_clock::now();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        manager.snapshotDirty(session->sessions, session->document, now);
        state.PauseTiming();
        if (!manager.snapshotSerials.count(session->tab)) state.SkipWithError("no snapshot written");
        manager.snapshotSerials.clear();
        bytes = 0;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
            if (e.path().extension() == ".ovbin") bytes = static_cast<std::int64_t>(e.file_size());
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_AutosaveActiveTab(benchmark::State& state) { autosavePass(state, false); }
BENCHMARK(BM_AutosaveActiveTab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutosaveInactiveTab(benchmark::State& state) { autosavePass(state, true); }
BENCHMARK(BM_AutosaveInactiveTab)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: the native save alone (fresh sibling, fsync, rename).
void BM_NativeSave(benchmark::State& state) {
    const ov::Document doc = millionLines();
    const fs::path target = folder() / "saved.ovbin";
    std::string error;
    for (auto _ : state)
        if (!ov::BinaryFormat::save(doc, target, &error)) state.SkipWithError(error.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(target)));
}
BENCHMARK(BM_NativeSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: the file image, already encoded, written to a fresh file and synced.
void BM_RawWriteFsync(benchmark::State& state) {
    std::vector<unsigned char> image;
    if (!ov::BinaryFormat::encode(millionLines(), image)) throw std::runtime_error("encode failed");
    const fs::path target = folder() / "raw.bin";
    for (auto _ : state) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::size_t done = 0;
        while (fd >= 0 && done < image.size()) {
            const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        const bool ok = fd >= 0 && done == image.size() && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_RawWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
