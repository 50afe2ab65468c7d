// 3DM through the bridge next to rhino3dm on its own, in the same run: a 45 MB model of 200,000 lines and a
// 100,000-triangle mesh imported into a drawing (bridge process, exchange file, import) beside rhino3dm's bare
// read of the file; a drawing of 200,000 lines exported beside rhino3dm writing as many lines.

#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "exchange/three_dm_io.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 200000;

const fs::path& folder() {
    static const ov::testing::TempDir f{"three-dm-bench"};
    return f.path();
}

// Runs the rhino3dm peer script to its end; false when it fails.
bool peer(const std::vector<std::string>& args) {
    std::vector<std::string> text{"node", ORV_BENCH_3DM_PEER, ORV_3DM_BRIDGE_DIR};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "node", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const fs::path& model() {
    static const fs::path file = [] {
        const fs::path f = folder() / "model.3dm";
        if (!peer({"make", f.string()})) throw std::runtime_error("cannot write the benchmark model");
        return f;
    }();
    return file;
}

void BM_ImportThroughBridge(benchmark::State& state) {
    for (auto _ : state) {
        ov::Document doc;
        ov::ThreeDmImportReport report;
        std::string error;
        if (!ov::ThreeDmIO::importFile(doc, model(), {}, &report, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(report.rootEntities);
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(model())) / 1e6;
}
BENCHMARK(BM_ImportThroughBridge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Rhino3dmBareRead(benchmark::State& state) {
    for (auto _ : state)
        if (!peer({"read", model().string()})) state.SkipWithError("rhino3dm could not read the model");
}
BENCHMARK(BM_Rhino3dmBareRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ExportThroughBridge(benchmark::State& state) {
    ov::Document doc;
    for (int i = 0; i < kLines; ++i)
        doc.geometry.addLine({static_cast<double>(i % 1000), static_cast<double>(i / 1000)},
                             {i % 1000 + 0.5, i / 1000 + 0.5}, doc.currentEntityStyle());
    const fs::path out = folder() / "export.3dm";
    for (auto _ : state) {
        std::string error;
        if (!ov::ThreeDmIO::exportFile(doc, out, {}, &error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_ExportThroughBridge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Rhino3dmWritesTheLines(benchmark::State& state) {
    const fs::path out = folder() / "peer.3dm";
    for (auto _ : state)
        if (!peer({"write", out.string(), std::to_string(kLines)})) state.SkipWithError("rhino3dm could not write");
}
BENCHMARK(BM_Rhino3dmWritesTheLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
