// Text layout of one long line of underlined runs ("%%uAbc%%u " over and over) at 10k, 100k and 1M
// characters: decoding the text, laying it out by the estimated widths (the marks of one walk), and for
// comparison the same layout measuring the line again for every run. An MTEXT paragraph of underlined words
// wrapped at a reference width is laid out too. Each tenfold should cost about ten times as much.
#include <benchmark/benchmark.h>

#include <string>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/text_layout.h"

namespace {

std::string runs(std::size_t chars, std::string_view unit) {
    std::string s;
    s.reserve(chars + unit.size());
    while (s.size() < chars) s.append(unit);
    s.resize(chars);
    return s;
}

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_DecodeRuns(benchmark::State& state) {
    const std::string text = runs(static_cast<std::size_t>(state.range(0)), "%%uAbc%%u ");
    for (auto _ : state) {
        const ov::ShownText shown(text, false);
        benchmark::DoNotOptimize(shown.strokes().size());
    }
    setCounters(state);
}

void layout(benchmark::State& state, std::string_view unit, bool multiline, bool perRun) {
    const std::string text = runs(static_cast<std::size_t>(state.range(0)), unit);
    const ov::ShownText shown(text, multiline);
    ov::TextLayoutInput in;
    in.text = shown.text();
    in.strokes = shown.strokes();
    in.multiline = multiline;
    in.referenceWidth = multiline ? 200.0 : 0.0;
    for (auto _ : state) {
        const ov::TextLayout l = perRun ? ov::layoutText(in, ov::estimatedTextAdvance) : ov::layoutText(in);
        benchmark::DoNotOptimize(l.lines.back().strokes.size());
    }
    setCounters(state);
}

void BM_LayoutRuns(benchmark::State& state) { layout(state, "%%uAbc%%u ", false, false); }
void BM_LayoutRunsMeasuredPerRun(benchmark::State& state) { layout(state, "%%uAbc%%u ", false, true); }
void BM_LayoutWrappedParagraph(benchmark::State& state) { layout(state, "\\LAbc\\l word ", true, false); }

}  // namespace

BENCHMARK(BM_DecodeRuns)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutRuns)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutRunsMeasuredPerRun)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutWrappedParagraph)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
