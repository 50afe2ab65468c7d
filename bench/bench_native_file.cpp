// Save and load of a 1,000,000-line drawing as a native file, beside copies of a file of the same size: one
// through a 1 MiB buffer that syncs as the save does, `dd conv=fsync` and `cp` as processes. Also the peak
// memory of a save and of a load, each in a process of its own, against the memory of the drawing itself,
// and the in-memory encode and decode. The load runs after cp and reports its time over cp's as vs_cp.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_process.h"
#include "core/document/binary_format.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1000000;

const ov::Document& millionLines() {
    static const ov::Document doc = [] {
        ov::Document d;
        ov::GeometryReserveHint hint;
        hint.entities = hint.lines = kLines;
        d.geometry.reserve(hint);
        const ov::EntityStyle style = d.layers.currentStyle();
        for (int k = 0; k < kLines; ++k) {
            const double x = (k % 1000) * 10.0, y = (k / 1000) * 10.0;
            d.geometry.addLine({x, y}, {x + 7.5, y + 2.5}, style);
        }
        return d;
    }();
    return doc;
}

// A private folder for the files, removed at exit.
const fs::path& folder() {
    static const ov::testing::TempDir f{"ovbin-bench"};
    return f.path();
}

const fs::path& savedFile() {
    static const fs::path p = [] {
        const fs::path file = folder() / "lines.ovbin";
        std::string error;
        if (!ov::BinaryFormat::save(millionLines(), file, &error)) throw std::runtime_error(error);
        return file;
    }();
    return p;
}

std::int64_t fileBytes() { return static_cast<std::int64_t>(fs::file_size(savedFile())); }

void BM_SaveNative(benchmark::State& state) {
    const ov::Document& doc = millionLines();
    const fs::path target = folder() / "saved.ovbin";
    std::string error;
    for (auto _ : state)
        if (!ov::BinaryFormat::save(doc, target, &error)) state.SkipWithError(error.c_str());
    state.SetBytesProcessed(state.iterations() * fileBytes());
}
BENCHMARK(BM_SaveNative)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same number of bytes copied through a 1 MiB buffer into a fresh file that is synced.
void BM_PlainFileCopy(benchmark::State& state) {
    const fs::path source = savedFile();
    const fs::path target = folder() / "copy.bin";
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ssize_t n = 0;
        bool ok = in >= 0 && out >= 0;
        while (ok && (n = ::read(in, buffer.data(), buffer.size())) > 0) ok = ::write(out, buffer.data(), n) == n;
        ok = ok && n == 0 && ::fsync(out) == 0;
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        if (!ok) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peers as programs: dd syncing the copy as the save does, and cp, which does not. Gives the seconds of
// one copy.
double copyProgram(benchmark::State& state, bool sync) {
    const std::string source = savedFile().string(), target = (folder() / "program-copy.bin").string();
    const std::vector<std::string> args =
        sync ? std::vector<std::string>{"dd", "if=" + source, "of=" + target, "bs=1M", "conv=fsync", "status=none"}
             : std::vector<std::string>{"cp", source, target};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!ov::bench::runProgram(args, nullptr)) state.SkipWithError("copy program failed");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(state.iterations() * fileBytes());
    return elapsed.count() / static_cast<double>(state.iterations());
}
void BM_DdConvFsync(benchmark::State& state) { copyProgram(state, true); }
BENCHMARK(BM_DdConvFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seconds of one cp of the saved file, for the load's ratio to it in the same run.
double cpSeconds = 0;
void BM_Cp(benchmark::State& state) { cpSeconds = copyProgram(state, false); }
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load, after cp of the same file; vs_cp is its time over cp's (below 1: faster).
void BM_LoadNative(benchmark::State& state) {
    const fs::path source = savedFile();
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ov::Document doc;
        if (!ov::BinaryFormat::load(doc, source, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(doc.geometry.liveCount());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(state.iterations() * fileBytes());
    if (cpSeconds > 0) state.counters["vs_cp"] = elapsed.count() / static_cast<double>(state.iterations()) / cpSeconds;
}
BENCHMARK(BM_LoadNative)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak memory, each in a child process of this program (see main): the resident memory of the drawing alone,
// and the highest resident memory while it is saved, or while it is loaded.
void peak(benchmark::State& state, const char* mode) {
    std::string out;
    for (auto _ : state)
        if (!ov::bench::runProgram({"/proc/self/exe", mode, savedFile().string()}, &out))
            state.SkipWithError("child failed");
    std::istringstream in(out);
    double drawing = 0, highest = 0;
    in >> drawing >> highest;
    state.counters["drawing_MiB"] = drawing / 1024;
    state.counters["peak_MiB"] = highest / 1024;
    state.counters["peak_over_drawing"] = drawing > 0 ? highest / drawing : 0;
}
void BM_SavePeakMemory(benchmark::State& state) { peak(state, "--peak-save"); }
BENCHMARK(BM_SavePeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_LoadPeakMemory(benchmark::State& state) { peak(state, "--peak-load"); }
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_EncodeMemory(benchmark::State& state) {
    const ov::Document& doc = millionLines();
    std::vector<unsigned char> image;
    for (auto _ : state) {
        ov::BinaryFormat::encode(doc, image);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_EncodeMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeMemory(benchmark::State& state) {
    std::vector<unsigned char> image;
    ov::BinaryFormat::encode(millionLines(), image);
    for (auto _ : state) {
        ov::Document doc;
        if (!ov::BinaryFormat::decode(doc, image)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(doc.geometry.liveCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_DecodeMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resident and the highest resident memory of this process so far, in KiB.
std::pair<long, long> residentMemory() {
    std::ifstream status("/proc/self/status");
    long rss = 0, hwm = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) hwm = std::stol(line.substr(6));
    }
    return {rss, hwm};
}

// The highest resident memory starts again from what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Child modes: prints the drawing's resident memory and the peak of the save or load, in KiB.
int peakChild(const std::string& mode, const fs::path& file) {
    std::string error;
    if (mode == "--peak-save") {
        const ov::Document& doc = millionLines();
        resetPeak();
        const long drawing = residentMemory().first;
        if (!ov::BinaryFormat::save(doc, file.parent_path() / "peak.ovbin", &error)) return 1;
        std::printf("%ld %ld\n", drawing, residentMemory().second);
        return 0;
    }
    ov::Document doc;
    resetPeak();
    if (!ov::BinaryFormat::load(doc, file, &error)) return 1;
    const auto [drawing, highest] = residentMemory();
    std::printf("%ld %ld\n", drawing, highest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::string(argv[1]) == "--peak-save" || std::string(argv[1]) == "--peak-load"))
        return peakChild(argv[1], argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
