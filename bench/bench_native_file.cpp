// Save and load of a 1,000,000-line drawing as a native file, next to a plain copy of a file of the same
// size (read, write and fsync, as the save syncs too) and to the in-memory encode and decode.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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

void BM_LoadNative(benchmark::State& state) {
    const fs::path source = savedFile();
    std::string error;
    for (auto _ : state) {
        ov::Document doc;
        if (!ov::BinaryFormat::load(doc, source, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(doc.geometry.liveCount());
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}
BENCHMARK(BM_LoadNative)->Unit(benchmark::kMillisecond)->UseRealTime();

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

}  // namespace

BENCHMARK_MAIN();
