// External references. IMPORTDXF of a host whose 100 referenced drawings of 1,000 lines each are placed side by
// side (fan) or nested one in the next (chain), with parallel scans and serially, next to python3-ezdxf reading
// the same 101 files in the same run (its readfile calls timed in a child interpreter); each import reports its
// speed-up as x_ezdxf. Then the file-name index built over 50,000 files next to find(1) listing the same DWG and
// DXF names; the index reports its time over find's as x_find.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "import/dwg/dwg_import.h"
#include "import/xref/dxf_xref_resolution.h"
#include "import/xref/xref_path_index.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kFiles = 100;
constexpr int kLines = 1000;
constexpr int kIndexFiles = 50000;

// Runs the program to its end; true with its standard output when it exits with 0.
bool run(const std::vector<std::string>& args, std::string* out) {
    ov::testing::Child child(args, ov::testing::programEnvironment(fs::temp_directory_path()));
    if (child.wait(std::chrono::minutes(10)) != 0) return false;
    if (out) *out = child.out();
    return true;
}

const fs::path& scratch() {
    static const auto dir = std::make_unique<ov::testing::TempDir>("bench-xref");
    return dir->path();
}

// 0: fan, 1: chain; written on first use.
const fs::path& set(std::int64_t kind) {
    static std::map<std::int64_t, fs::path> made;
    if (const auto it = made.find(kind); it != made.end()) return it->second;
    const fs::path dir = scratch() / (kind == 0 ? "fan" : "chain");
    if (!run({kPython, ORV_BENCH_SOURCE_DIR "/make_xref_dxf_set.py", kind == 0 ? "fan" : "chain",
              std::to_string(kFiles), std::to_string(kLines), dir.string()},
             nullptr))
        std::abort();
    return made.emplace(kind, dir).first->second;
}

std::map<std::int64_t, double>& ezdxfSeconds() {
    static std::map<std::int64_t, double> seconds;
    return seconds;
}

void BM_EzdxfReadSet(benchmark::State& state) {
    const fs::path& dir = set(state.range(0));
    const std::string script =
        "import glob, sys, time, ezdxf\n"
        "files = sorted(glob.glob(sys.argv[1] + '/*.dxf'))\n"
        "t = time.perf_counter()\n"
        "n = sum(len(ezdxf.readfile(f).modelspace()) for f in files)\n"
        "print(time.perf_counter() - t, n)\n";
    double seconds = 0;
    long entities = 0;
    for (auto _ : state) {
        std::string out;
        if (!run({kPython, "-c", script, dir.string()}, &out) ||
            std::sscanf(out.c_str(), "%lf %ld", &seconds, &entities) != 2) {
            state.SkipWithError("ezdxf.readfile failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    ezdxfSeconds()[state.range(0)] = seconds;
    state.counters["entities"] = static_cast<double>(entities);
}

void BM_ImportDxfWithXrefs(benchmark::State& state) {
    ov::setDxfXrefStage(ov::runDxfXrefStage);
    const fs::path host = set(state.range(0)) / "host.dxf";
    ov::DwgImportOptions options;
    options.validationFollows = false;
    options.parallelDecode = state.range(1) != 0;
    std::uint64_t resolved = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ov::Document doc;
        ov::DwgValidationReport report;
        std::string error;
        if (!ov::DwgImport::importDxf(doc, host, options, &report, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        resolved = report.xrefsResolved;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (resolved != kFiles) state.SkipWithError("not every reference was loaded");
    state.counters["resolved"] = static_cast<double>(resolved);
    if (const auto ez = ezdxfSeconds().find(state.range(0)); ez != ezdxfSeconds().end())
        state.counters["x_ezdxf"] = ez->second * static_cast<double>(state.iterations()) / elapsed.count();
}

// 50 folders of 1,000 empty files, four in five of them named .dxf or .dwg.
const fs::path& indexTree() {
    static const fs::path root = [] {
        const fs::path r = scratch() / "index";
        for (int k = 0; k < kIndexFiles; ++k) {
            const fs::path folder = r / ("p" + std::to_string(k / 1000)) / ("q" + std::to_string(k % 3));
            if (k % 1000 < 3) fs::create_directories(folder);
            static const char* const kExtensions[] = {".dxf", ".DWG", ".dwg", ".Dxf", ".txt"};
            std::ofstream(folder / ("f" + std::to_string(k) + kExtensions[k % 5]));
        }
        return r;
    }();
    return root;
}

double& findSeconds() {
    static double seconds = 0;
    return seconds;
}

void BM_FindDrawingNames(benchmark::State& state) {
    const std::string root = indexTree().string();
    std::size_t lines = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::string out;
        if (!run({"find", root, "-maxdepth", "4", "-type", "f", "(", "-iname", "*.dwg", "-o", "-iname", "*.dxf", ")"},
                 &out)) {
            state.SkipWithError("find failed");
            return;
        }
        lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    findSeconds() = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(lines);
}

void BM_PathIndexBuild(benchmark::State& state) {
    const fs::path root = indexTree();
    std::uint64_t rows = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ov::XrefPathIndex index({root}, 3);
        benchmark::DoNotOptimize(index.lookup("f1.dwg"));
        rows = index.stats().rows;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["files"] = static_cast<double>(rows);
    if (findSeconds() > 0)
        state.counters["x_find"] = elapsed.count() / static_cast<double>(state.iterations()) / findSeconds();
}

// The peers first, so that the imports and the index can report their ratios.
BENCHMARK(BM_EzdxfReadSet)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportDxfWithXrefs)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"chain", "parallel"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDrawingNames)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathIndexBuild)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
