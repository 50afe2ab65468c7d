// Importing synthetic R2018 DXF drawings of 100,000 and 1,000,000 entities (written by make_synthetic_dxf.py):
// parse plus parallel decode at 1, 8 and 32 workers (the read and the decode both on that many threads; MB/s
// of the file in wall-clock time), and the whole import into a document on all hardware threads, next to
// python3-ezdxf's ezdxf.readfile of the same file in the same run. ezdxf runs in a child interpreter that
// times only its readfile call; each import benchmark reports its speed-up over it as x_ezdxf.
//
// Whole processes, for 200,000 and 1,000,000 entities: orvaline_cli running IMPORTDXF beside a python3 running
// ezdxf.readfile and beside cat reading the file, each a child of a small process of its own (this program
// started afresh) whose wall time and peak resident memory (ru_maxrss) are measured; the import reports its
// MB/s, both figures against ezdxf's as time_vs_ezdxf and peak_vs_ezdxf (below 1: less) and its time against
// cat's as time_vs_cat. And the layer
// table: drawings of 10,000 and 100,000 layers imported in process, with the fitted complexity.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_process.h"
#include "import/dwg/dwg_import.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/entity_decode.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
// The first argument of this program when it runs as the small process that measures another (see measure).
constexpr const char* kMeasureChild = "--measure-child";

using ov::bench::runProgram;

// One scratch folder for the run; each drawing is written by `write` on first use.
const std::filesystem::path& scratchDrawing(const std::string& name,
                                            const std::function<bool(const std::filesystem::path&)>& write) {
    static const auto dir = std::make_unique<ov::testing::TempDir>("bench-dxf-import");
    static std::map<std::string, std::filesystem::path> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    const std::filesystem::path path = dir->path() / name;
    if (!write(path)) std::abort();
    return made.emplace(name, path).first->second;
}

const std::filesystem::path& drawing(std::int64_t entities) {
    return scratchDrawing("synthetic_" + std::to_string(entities) + ".dxf", [&](const std::filesystem::path& path) {
        return runProgram(
            {kPython, ORV_BENCH_SOURCE_DIR "/make_synthetic_dxf.py", std::to_string(entities), path.string()}, nullptr);
    });
}

std::map<std::int64_t, double>& ezdxfSeconds() {
    static std::map<std::int64_t, double> seconds;
    return seconds;
}

void BM_EzdxfReadfile(benchmark::State& state) {
    const std::filesystem::path& path = drawing(state.range(0));
    const std::string script =
        "import sys, time, ezdxf\n"
        "t = time.perf_counter()\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "print(time.perf_counter() - t, len(doc.modelspace()))\n";
    double seconds = 0;
    long entities = 0;
    for (auto _ : state) {
        std::string out;
        if (!runProgram({kPython, "-c", script, path.string()}, &out) ||
            std::sscanf(out.c_str(), "%lf %ld", &seconds, &entities) != 2) {
            state.SkipWithError("ezdxf.readfile failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    if (entities != state.range(0)) state.SkipWithError("ezdxf read a different entity count");
    ezdxfSeconds()[state.range(0)] = seconds;
    state.counters["entities"] = static_cast<double>(entities);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void reportRatio(benchmark::State& state, double seconds) {
    const auto ez = ezdxfSeconds().find(state.range(0));
    if (ez != ezdxfSeconds().end())
        state.counters["x_ezdxf"] = ez->second * static_cast<double>(state.iterations()) / seconds;
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(drawing(state.range(0)))));
}

void BM_ParseDecode(benchmark::State& state) {
    const std::filesystem::path& path = drawing(state.range(0));
    ov::DwgImportOptions options;
    options.workers = static_cast<std::uint32_t>(state.range(1));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ov::ParsedDxf dxf;
        std::string error;
        if (!ov::parseDxf(path, dxf, &error, options.workers)) {
            state.SkipWithError(error.c_str());
            return;
        }
        ov::buildDecodedDatabases(dxf, ov::insUnitsScale(dxf.insUnits), options, nullptr);
        benchmark::DoNotOptimize(dxf.decoded.size());
        // Freed as the import frees it, on the same workers.
        ov::releaseParsedDxf(dxf, options.workers);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    reportRatio(state, elapsed.count());
}

void BM_WholeImport(benchmark::State& state) {
    const std::filesystem::path& path = drawing(state.range(0));
    std::uint64_t entities = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ov::Document doc;
        ov::DwgValidationReport report;
        std::string error;
        if (!ov::DwgImport::importDxf(doc, path, &report, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        entities = report.entities;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["entities"] = static_cast<double>(entities);
    reportRatio(state, elapsed.count());
}

// A whole child process: its wall time and peak resident memory.
struct ProcessCost {
    double seconds = 0;
    double peakMiB = 0;
};

// Runs the program with standard input read from `input` (and its output thrown away), timed from its start to
// its exit; nothing when it does not exit with 0. The peak is what the kernel counts for the program, which
// starts out as the peak of the process that spawned it: only a small process gives the program's own.
std::optional<ProcessCost> measureHere(const std::vector<std::string>& args, const std::filesystem::path& input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return ProcessCost{elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};  // ru_maxrss is in KiB
}

// The same, spawned by a fresh small process of this program (see main), so that the peak is the program's
// own and not this process's, which has imported the drawings itself by then.
std::optional<ProcessCost> measure(const std::vector<std::string>& args, const std::filesystem::path& input) {
    std::vector<std::string> helper{"/proc/self/exe", kMeasureChild, input.string()};
    helper.insert(helper.end(), args.begin(), args.end());
    std::string out;
    ProcessCost cost;
    if (!runProgram(helper, &out) || std::sscanf(out.c_str(), "%lf %lf", &cost.seconds, &cost.peakMiB) != 2)
        return std::nullopt;
    return cost;
}

std::map<std::int64_t, ProcessCost>& ezdxfProcess() {
    static std::map<std::int64_t, ProcessCost> costs;
    return costs;
}

void BM_EzdxfReadfileProcess(benchmark::State& state) {
    const std::filesystem::path& path = drawing(state.range(0));
    ProcessCost cost;
    for (auto _ : state) {
        const auto run =
            measure({kPython, "-c", "import sys, ezdxf\nezdxf.readfile(sys.argv[1])\n", path.string()}, "/dev/null");
        if (!run) {
            state.SkipWithError("ezdxf.readfile failed");
            return;
        }
        cost = *run;
        state.SetIterationTime(cost.seconds);
    }
    ezdxfProcess()[state.range(0)] = cost;
    state.counters["peak_MiB"] = cost.peakMiB;
}

std::map<std::int64_t, double>& catSeconds() {
    static std::map<std::int64_t, double> seconds;
    return seconds;
}

// The floor of a whole-process import: cat reading the same file.
void BM_CatProcess(benchmark::State& state) {
    const std::filesystem::path& path = drawing(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        const auto run = measure({"/bin/cat", path.string()}, "/dev/null");
        if (!run) {
            state.SkipWithError("cat failed");
            return;
        }
        seconds = run->seconds;
        state.SetIterationTime(seconds);
    }
    catSeconds()[state.range(0)] = seconds;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_CliImportDxfProcess(benchmark::State& state) {
    const std::filesystem::path& path = drawing(state.range(0));
    const std::filesystem::path script = path.string() + ".cli";
    std::ofstream(script) << "IMPORTDXF \"" << path.string() << "\"\n";
    ProcessCost cost;
    for (auto _ : state) {
        const auto run = measure({ORVALINE_CLI_PATH}, script);
        if (!run) {
            state.SkipWithError("orvaline_cli failed");
            return;
        }
        cost = *run;
        state.SetIterationTime(cost.seconds);
    }
    state.counters["peak_MiB"] = cost.peakMiB;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
    const auto ez = ezdxfProcess().find(state.range(0));
    if (ez != ezdxfProcess().end()) {
        state.counters["time_vs_ezdxf"] = cost.seconds / ez->second.seconds;
        state.counters["peak_vs_ezdxf"] = cost.peakMiB / ez->second.peakMiB;
    }
    const auto cat = catSeconds().find(state.range(0));
    if (cat != catSeconds().end()) state.counters["time_vs_cat"] = cost.seconds / cat->second;
}

// A drawing of `layers` layers and one line on the last of them.
const std::filesystem::path& layerDrawing(std::int64_t layers) {
    return scratchDrawing("layers_" + std::to_string(layers) + ".dxf", [&](const std::filesystem::path& path) {
        std::ofstream out(path);
        out << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n";
        for (std::int64_t i = 0; i < layers; ++i)
            out << "0\nLAYER\n2\nL" << i << "\n70\n0\n62\n" << (i % 255 + 1) << "\n6\nContinuous\n";
        out << "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nL" << layers - 1
            << "\n11\n1\n0\nENDSEC\n0\nEOF\n";
        return static_cast<bool>(out);
    });
}

void BM_ImportLayers(benchmark::State& state) {
    const std::filesystem::path& path = layerDrawing(state.range(0));
    for (auto _ : state) {
        ov::Document doc;
        std::string error;
        if (!ov::DwgImport::importDxf(doc, path, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(doc.layers.records().size());
    }
    state.SetComplexityN(state.range(0));
    state.counters["layers_per_s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

// ezdxf first, so that each import run can report the ratio; one ezdxf read of a million entities takes a
// minute and several gigabytes.
BENCHMARK(BM_EzdxfReadfile)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Wall-clock time: the work runs on several threads, so the main thread's CPU time would overstate MB/s.
BENCHMARK(BM_ParseDecode)
    ->ArgsProduct({{100000, 1000000}, {1, 8, 32}})
    ->ArgNames({"entities", "workers"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeImport)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);
// Whole processes: each ezdxf run before the import of the same drawing, so the import can report the ratios.
BENCHMARK(BM_EzdxfReadfileProcess)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatProcess)->Arg(200000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliImportDxfProcess)->Arg(200000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EzdxfReadfileProcess)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatProcess)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliImportDxfProcess)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLayers)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The measuring child: measures the program of the remaining arguments with standard input from argv[2] and
// prints its seconds and peak MiB.
int measureChild(int argc, char** argv) {
    const std::vector<std::string> args(argv + 3, argv + argc);
    const std::optional<ProcessCost> cost = measureHere(args, argv[2]);
    if (!cost) return 1;
    std::printf("%.9f %.3f\n", cost->seconds, cost->peakMiB);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == kMeasureChild) return measureChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
