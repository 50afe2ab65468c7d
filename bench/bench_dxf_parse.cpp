// Reading synthetic R2018 DXF drawings of 100,000 and 1,000,000 entities (written by make_synthetic_dxf.py)
// into records, tables and blocks, next to python3-ezdxf's ezdxf.readfile of the same file in the same run.
// ezdxf runs in a child interpreter that times only its readfile call; its figure is the benchmark's manual
// time, and the parse benchmark that follows reports its speed-up over it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "import/dxf/dxf_reader.h"
#include "test_support/temp_dir.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

using ov::bench::runProgram;

// One scratch folder for the run; each drawing is written on first use.
const std::filesystem::path& drawing(std::int64_t entities) {
    static const auto dir = std::make_unique<ov::testing::TempDir>("bench-dxf");
    static std::map<std::int64_t, std::filesystem::path> made;
    auto it = made.find(entities);
    if (it != made.end()) return it->second;
    const std::filesystem::path path = dir->path() / ("synthetic_" + std::to_string(entities) + ".dxf");
    if (!runProgram({kPython, ORV_BENCH_SOURCE_DIR "/make_synthetic_dxf.py", std::to_string(entities), path.string()},
                    nullptr))
        std::abort();
    return made.emplace(entities, path).first->second;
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

void BM_ParseDxf(benchmark::State& state) {
    const std::filesystem::path& path = drawing(state.range(0));
    std::size_t entities = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ov::ParsedDxf dxf;
        std::string error;
        if (!ov::parseDxf(path, dxf, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        entities = dxf.entities.size();
        benchmark::DoNotOptimize(dxf.properties.rows());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (entities != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong entity count");
    state.counters["entities"] = static_cast<double>(entities);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(state.iterations() * size);
    const auto ez = ezdxfSeconds().find(state.range(0));
    if (ez != ezdxfSeconds().end()) {
        // ezdxf's time over ours for the same file: how many times faster this reader is.
        state.counters["x_ezdxf"] = ez->second * static_cast<double>(state.iterations()) / elapsed.count();
    }
}

// ezdxf first, so that each parse run can report the ratio; one ezdxf read of a million entities takes a
// minute and several gigabytes.
BENCHMARK(BM_EzdxfReadfile)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDxf)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
