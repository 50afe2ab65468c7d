// Save and load of drawings as native files, beside copies of a file of the same size: one through a 1 MiB
// buffer that syncs as the save does, `dd conv=fsync` and `cp` as processes. The drawings: a million LINEs
// (range 0), and the mixed drawing of make_synthetic_dxf.py (lines, bulged polylines, arcs, circles, texts,
// inserts, splines and hatches, imported from its DXF as a user's drawing is) of a million entities (range 1),
// 100,000 (range 2) and 10,000 (range 3). The load is also timed as the shell's LOAD runs it, checked first.
// Also the peak memory of a save, of a load and of a second load over the first (as LOAD replaces an open
// drawing), each in a process of its own, against the memory of the drawing itself, and the in-memory encode
// and decode. Each save and load reports its time over its peer's in the same run: vs_dd and vs_cp (below 1:
// faster).

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_drawings.h"
#include "bench_process.h"
#include "core/document/binary_format.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntities = 1000000;
// The drawings by range: a million LINEs, and the mixed drawing of a million, 100,000 and 10,000 entities.
constexpr int kLines = 0, kMixed = 1, kMixed100k = 2, kMixed10k = 3;

int mixedEntities(int kind) { return kind == kMixed100k ? 100000 : kind == kMixed10k ? 10000 : kEntities; }

// A private folder for the files, removed at exit.
const fs::path& folder() {
    static const ov::testing::TempDir f{"ovbin-bench"};
    return f.path();
}

ov::Document millionLines() { return ov::bench::lineGrid(kEntities); }

// The drawing's native file, written once: the lines by this program, the mixed drawing by orvaline_cli's
// IMPORTDXF and SAVE of the generator's DXF.
const fs::path& savedFile(int kind) {
    static std::map<int, fs::path> saved;
    if (const auto it = saved.find(kind); it != saved.end()) return it->second;
    const bool mixed = kind != kLines;
    const fs::path file =
        folder() / (mixed ? "mixed-" + std::to_string(mixedEntities(kind)) + ".ovbin" : "lines.ovbin");
    if (mixed) {
#ifdef ORVALINE_CLI_PATH
        const fs::path dxf = folder() / "mixed.dxf", script = folder() / "save.txt";
        if (!ov::bench::runProgram({"/usr/bin/python3", ORV_BENCH_SOURCE_DIR "/make_synthetic_dxf.py",
                                    std::to_string(mixedEntities(kind)), dxf.string()},
                                   nullptr))
            throw std::runtime_error("make_synthetic_dxf.py failed");
        std::ofstream(script) << "IMPORTDXF " << dxf.string() << "\nSAVE " << file.string() << "\nQUIT\n";
        if (!ov::bench::runProgram({ORVALINE_CLI_PATH}, nullptr, script.string()) || !fs::exists(file))
            throw std::runtime_error("orvaline_cli did not save the mixed drawing");
        fs::remove(dxf);
#else
        throw std::runtime_error("built without orvaline_cli: no mixed drawing");
#endif
    } else {
        std::string error;
        if (!ov::BinaryFormat::save(millionLines(), file, &error)) throw std::runtime_error(error);
    }
    // Read once, so the copies and the loads all find it in the page cache: a large save writes past the cache.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
    return saved.emplace(kind, file).first->second;
}

std::int64_t fileBytes(int kind) { return static_cast<std::int64_t>(fs::file_size(savedFile(kind))); }

// The drawing in memory, read back from its file.
const ov::Document& drawing(int kind) {
    static std::map<int, ov::Document> held;
    if (const auto it = held.find(kind); it != held.end()) return it->second;
    ov::Document d;
    std::string error;
    if (!ov::BinaryFormat::load(d, savedFile(kind), &error)) throw std::runtime_error(error);
    return held.emplace(kind, std::move(d)).first->second;
}

// Seconds of one run of each peer, by drawing, for the ratios of the save and the load in the same run.
std::map<int, double> ddSeconds, cpSeconds;

double perIteration(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(state.iterations());
}

// After BM_DdConvFsync of the same drawing: vs_dd is the save's time over dd's.
void BM_SaveNative(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const ov::Document& doc = drawing(kind);
    const fs::path target = folder() / "saved.ovbin";
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!ov::BinaryFormat::save(doc, target, &error)) state.SkipWithError(error.c_str());
    const double seconds = perIteration(state, start);
    state.SetBytesProcessed(state.iterations() * fileBytes(kind));
    if (ddSeconds[kind] > 0) state.counters["vs_dd"] = seconds / ddSeconds[kind];
    fs::remove(target);
}

// The peer: the same number of bytes copied through a 1 MiB buffer into a fresh file that is synced.
void BM_PlainFileCopy(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const fs::path source = savedFile(kind);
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
    state.SetBytesProcessed(state.iterations() * fileBytes(kind));
    fs::remove(target);
}

// The peers as programs: dd syncing the copy into a fresh file as the save does, and cp, which does not.
// Gives the seconds of one copy.
double copyProgram(benchmark::State& state, bool sync) {
    const int kind = static_cast<int>(state.range(0));
    const std::string source = savedFile(kind).string(), target = (folder() / "program-copy.bin").string();
    const std::vector<std::string> args =
        sync ? std::vector<std::string>{"dd", "if=" + source, "of=" + target, "bs=1M", "conv=fsync", "status=none"}
             : std::vector<std::string>{"cp", source, target};
    double seconds = 0;
    for (auto _ : state) {
        // A fresh target each time, as a save writes one: the kernel's new pages count for both.
        fs::remove(target);
        const auto start = std::chrono::steady_clock::now();
        if (!ov::bench::runProgram(args, nullptr)) state.SkipWithError("copy program failed");
        const std::chrono::duration<double> one = std::chrono::steady_clock::now() - start;
        seconds += one.count();
        state.SetIterationTime(one.count());
    }
    fs::remove(target);
    state.SetBytesProcessed(state.iterations() * fileBytes(kind));
    return seconds / static_cast<double>(state.iterations());
}
void BM_DdConvFsync(benchmark::State& state) { ddSeconds[static_cast<int>(state.range(0))] = copyProgram(state, true); }
void BM_Cp(benchmark::State& state) { cpSeconds[static_cast<int>(state.range(0))] = copyProgram(state, false); }

// The load, after cp of the same file, the file checked first when `checked` (as LOAD in the shell replaces a
// drawing); vs_cp is its time over cp's.
void timeLoad(benchmark::State& state, bool checked) {
    const int kind = static_cast<int>(state.range(0));
    const fs::path source = savedFile(kind);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ov::Document doc;
        if ((checked && !ov::BinaryFormat::check(source, &error)) || !ov::BinaryFormat::load(doc, source, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(doc.geometry.liveCount());
    }
    const double seconds = perIteration(state, start);
    state.SetBytesProcessed(state.iterations() * fileBytes(kind));
    if (cpSeconds[kind] > 0) state.counters["vs_cp"] = seconds / cpSeconds[kind];
}
void BM_LoadNative(benchmark::State& state) { timeLoad(state, false); }
void BM_CheckAndLoadNative(benchmark::State& state) { timeLoad(state, true); }

// Each drawing's peers run just before its save and its load.
#define ORV_EACH_DRAWING(bm) \
    BENCHMARK(bm)            \
        ->ArgName("drawing") \
        ->Arg(kLines)        \
        ->Arg(kMixed)        \
        ->Arg(kMixed100k)    \
        ->Arg(kMixed10k)     \
        ->Unit(benchmark::kMillisecond)
ORV_EACH_DRAWING(BM_DdConvFsync)->UseManualTime();
ORV_EACH_DRAWING(BM_SaveNative)->UseRealTime();
ORV_EACH_DRAWING(BM_PlainFileCopy)->UseRealTime();
ORV_EACH_DRAWING(BM_Cp)->UseManualTime();
ORV_EACH_DRAWING(BM_LoadNative)->UseRealTime();
ORV_EACH_DRAWING(BM_CheckAndLoadNative)->UseRealTime();

// Peak memory, each in a child process of this program (see main): the resident memory of the drawing alone,
// and the highest resident memory while it is saved, loaded, or loaded again over itself.
void peak(benchmark::State& state, const char* mode) {
    const int kind = static_cast<int>(state.range(0));
    std::string out;
    for (auto _ : state)
        if (!ov::bench::runProgram({"/proc/self/exe", mode, savedFile(kind).string()}, &out))
            state.SkipWithError("child failed");
    std::istringstream in(out);
    double drawingKiB = 0, highest = 0;
    in >> drawingKiB >> highest;
    state.counters["drawing_MiB"] = drawingKiB / 1024;
    state.counters["peak_MiB"] = highest / 1024;
    state.counters["peak_over_drawing"] = drawingKiB > 0 ? highest / drawingKiB : 0;
}
void BM_SavePeakMemory(benchmark::State& state) { peak(state, "--peak-save"); }
void BM_LoadPeakMemory(benchmark::State& state) { peak(state, "--peak-load"); }
void BM_SecondLoadPeakMemory(benchmark::State& state) { peak(state, "--peak-reload"); }
ORV_EACH_DRAWING(BM_SavePeakMemory)->UseRealTime()->Iterations(1);
ORV_EACH_DRAWING(BM_LoadPeakMemory)->UseRealTime()->Iterations(1);
ORV_EACH_DRAWING(BM_SecondLoadPeakMemory)->UseRealTime()->Iterations(1);

void BM_EncodeMemory(benchmark::State& state) {
    const ov::Document& doc = drawing(kLines);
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
    ov::BinaryFormat::encode(drawing(kLines), image);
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

// Child modes: prints the drawing's resident memory and the peak of the save, the load, or a second load of
// the file over the first as LOAD does it (the file checked while the first is held, the first let go before
// the second is read), in KiB.
int peakChild(const std::string& mode, const fs::path& file) {
    std::string error;
    auto doc = std::make_unique<ov::Document>();
    if (mode == "--peak-load") {
        resetPeak();
        if (!ov::BinaryFormat::load(*doc, file, &error)) return 1;
        const auto [drawingKiB, highest] = residentMemory();
        std::printf("%ld %ld\n", drawingKiB, highest);
        return 0;
    }
    const long before = residentMemory().first;
    if (!ov::BinaryFormat::load(*doc, file, &error)) return 1;
    resetPeak();
    const long drawingKiB = residentMemory().first - before;
    if (mode == "--peak-save") {
        if (!ov::BinaryFormat::save(*doc, file.parent_path() / "peak.ovbin", &error)) return 1;
        fs::remove(file.parent_path() / "peak.ovbin");
    } else {
        // As LOAD replaces a drawing: the file checked while the first is held, which then goes before the
        // second is read.
        if (!ov::BinaryFormat::check(file, &error)) return 1;
        doc.reset();
        auto next = std::make_unique<ov::Document>();
        if (!ov::BinaryFormat::load(*next, file, &error)) return 1;
        doc = std::move(next);
    }
    std::printf("%ld %ld\n", drawingKiB, residentMemory().second - before);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::string(argv[1]) == "--peak-save" || std::string(argv[1]) == "--peak-load" ||
                      std::string(argv[1]) == "--peak-reload"))
        return peakChild(argv[1], argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
