// The command runtime under large input: one long line of tokens, and a long LINE chain typed one point per
// line. Both must grow linearly: doubling the input at most doubles time and peak memory. Peak memory is the
// most heap the run held at once (every allocation of this program is tracked).

#include <benchmark/benchmark.h>

#include <string>

#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "test_support/allocation_tracking.h"

namespace {

std::string pointText(long k) { return std::to_string(k) + "," + std::to_string(k % 97); }

// Runs body on a fresh document and runtime per iteration (their set-up untimed) and reports the peak heap
// the body held above what was live before it, in MiB.
template <class Body>
void measure(benchmark::State& state, Body&& body) {
    ov::testing::AllocationCounters& heap = ov::testing::allocations();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ov::Document doc;
            ov::CommandRuntime rt(doc);
            const std::size_t base = heap.live.load();
            heap.resetPeaks();
            state.ResumeTiming();
            body(rt);
            state.PauseTiming();
            peak = static_cast<double>(heap.peak.load() - base) / (1024.0 * 1024.0);
        }
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
}

// One line of about `bytes` bytes: LINE and its points, all in one submit.
void BM_OneLongLine(benchmark::State& state) {
    std::string line = "L 0,0";
    for (long k = 1; line.size() < static_cast<std::size_t>(state.range(0)); ++k) line += " " + pointText(k);
    measure(state, [&](ov::CommandRuntime& rt) { benchmark::DoNotOptimize(rt.submit(line)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_OneLongLine)->Arg(256 << 10)->Arg(512 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A LINE chain of n points, each typed on its own line, then Enter.
void BM_LineChain(benchmark::State& state) {
    const long n = state.range(0);
    measure(state, [&](ov::CommandRuntime& rt) {
        rt.submit("LINE 0,0");
        for (long k = 1; k < n; ++k) rt.submit(pointText(k));
        benchmark::DoNotOptimize(rt.submit(""));
    });
    state.counters["points"] = static_cast<double>(n);
}
BENCHMARK(BM_LineChain)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
