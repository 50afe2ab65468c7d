// SHX text: a 10,000-character text composed from the glyph cache and placed, per stroke kernel, and each
// half on its own. The font lives in a scratch font cache imported at start-up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/geometry/shx_vector_simd.h"
#include "core/geometry/simd_dispatch.h"
#include "test_support/temp_dir.h"
#include "text/shx/font_import.h"
#include "text/shx/vector_text.h"

namespace {

using ov::shx::vector_text::Stroke;
using ov::shx::vector_text::Transform;
using StrokeKernel = void (*)(std::span<const Stroke>, std::span<Stroke>, const Transform&);

enum Needs { None, Avx2, Avx512 };

bool usable(Needs needs) {
    const ov::SimdFeatures f = ov::processorSimdFeatures();
    return needs == None || (needs == Avx2 && f.avx2) || (needs == Avx512 && f.avx512);
}

void putU16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// A shapes font for printable ASCII: every letter a box with a diagonal (five strokes) and an advance of 6,
// the space a pen-up move.
std::string benchFont() {
    std::vector<std::pair<unsigned, std::string>> shapes;
    shapes.push_back({0, std::string("BENCH\0", 6) + std::string("\x0A\x02\x00\x00", 4)});
    for (unsigned c = 0x20; c < 0x7F; ++c) {
        std::string b = "G";
        b.push_back('\0');
        b += c == ' ' ? std::string("\x02\x60", 2) : std::string("\x40\x44\x48\x4C\x42\x02\x28\x20", 8);
        b.push_back('\0');
        shapes.push_back({c, b});
    }
    std::string out = "AutoCAD-86 shapes 1.0\r\n\x1A";
    putU16(out, 0);
    putU16(out, 0x7E);
    putU16(out, static_cast<unsigned>(shapes.size()));
    for (const auto& [code, b] : shapes) {
        putU16(out, code);
        putU16(out, static_cast<unsigned>(b.size()));
    }
    for (const auto& s : shapes) out += s.second;
    return out;
}

// The scratch cache, the font imported into it and the text; made once.
struct Fixture {
    ov::testing::TempDir dir{"bench-shx"};
    std::string text;
    Fixture() {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        const std::string font = benchFont();
        const auto src = dir.file("src/bench.shx", font);
        ov::shx::ScanResult approved;
        approved.candidates.push_back({src, "bench.shx", font.size(), "AutoCAD-86 shapes 1.0"});
        const ov::shx::ImportResult r = ov::shx::importApproved(approved, ov::shx::userCacheRoot());
        if (r.imported + r.reused != 1) std::abort();
        const std::string words = "The quick brown fox jumps over the lazy dog 0123456789 ";
        while (text.size() < 10000) text += words;
        text.resize(10000);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::vector<Stroke> composed() {
    std::vector<Stroke> strokes;
    if (!ov::shx::vector_text::compose(fixture().text, "bench", strokes)) std::abort();
    return strokes;
}

const Transform kPlacement{1250.5, -340.25, 0.35, 0.3};

void BM_Compose(benchmark::State& state) {
    std::vector<Stroke> strokes = composed();
    for (auto _ : state) {
        ov::shx::vector_text::compose(fixture().text, "bench", strokes);
        benchmark::DoNotOptimize(strokes.data());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    state.counters["strokes"] = static_cast<double>(strokes.size());
}

void BM_Transform(benchmark::State& state, StrokeKernel kernel, Needs needs) {
    if (!usable(needs)) return state.SkipWithError("not supported by this processor");
    const std::vector<Stroke> strokes = composed();
    std::vector<Stroke> placed(strokes.size());
    for (auto _ : state) {
        kernel(strokes, placed, kPlacement);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(strokes.size()));
}

void BM_ComposeAndTransform(benchmark::State& state, StrokeKernel kernel, Needs needs) {
    if (!usable(needs)) return state.SkipWithError("not supported by this processor");
    std::vector<Stroke> strokes = composed(), placed(strokes.size());
    for (auto _ : state) {
        ov::shx::vector_text::compose(fixture().text, "bench", strokes);
        kernel(strokes, placed, kPlacement);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

using namespace ov::shx::vector_text;

BENCHMARK(BM_Compose);
BENCHMARK_CAPTURE(BM_Transform, Scalar, detail::transformScalar, None);
BENCHMARK_CAPTURE(BM_Transform, AVX2, detail::transformAvx2, Avx2);
BENCHMARK_CAPTURE(BM_Transform, AVX512, detail::transformAvx512, Avx512);
BENCHMARK_CAPTURE(BM_ComposeAndTransform, Scalar, detail::transformScalar, None);
BENCHMARK_CAPTURE(BM_ComposeAndTransform, AVX2, detail::transformAvx2, Avx2);
BENCHMARK_CAPTURE(BM_ComposeAndTransform, AVX512, detail::transformAvx512, Avx512);
BENCHMARK_CAPTURE(BM_ComposeAndTransform, Dispatched, transform, None);

}  // namespace
BENCHMARK_MAIN();
