// Undo history on a drawing of 1,000,000 entities: the commit that every editing step ends with, when the
// step changed nothing, and one undo (a whole-document rebuild from the checkpoint before). Beside them the
// work they stand on or avoid: the change key, a full native encode (what an unchanged commit skips), a
// native decode (the bulk of an undo) and a plain document copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_drawings.h"
#include "core/document/binary_format.h"
#include "core/document/document_compiler.h"
#include "core/document/transaction_journal.h"

namespace {

constexpr std::uint64_t kEntities = 1000000;

// Lines and points on a grid, with a few layers; built once for every benchmark.
const ov::Document& largeDrawing() {
    static const ov::Document drawing = [] {
        ov::Document d;
        ov::bench::addGrid(d, kEntities);
        return d;
    }();
    return drawing;
}

void require(bool ok, const std::string& error, benchmark::State& state) {
    if (!ok) state.SkipWithError(error.c_str());
}

void BM_CommitIfChangedUnchanged(benchmark::State& state) {
    const ov::Document& d = largeDrawing();
    ov::TransactionJournal journal;
    std::string error;
    require(journal.reset(d, "base", &error), error, state);
    for (auto _ : state) {
        const bool ok = journal.commitIfChanged(d, "step", &error);
        benchmark::DoNotOptimize(ok);
    }
    if (journal.checkpoints.size() != 1) state.SkipWithError("an unchanged commit recorded a checkpoint");
}
BENCHMARK(BM_CommitIfChangedUnchanged)->Unit(benchmark::kMicrosecond);

void BM_DocumentChangeKey(benchmark::State& state) {
    const ov::Document& d = largeDrawing();
    std::vector<unsigned char> key;
    for (auto _ : state) {
        ov::DocumentCompiler::changeKey(d, key, nullptr);
        benchmark::DoNotOptimize(key.data());
    }
}
BENCHMARK(BM_DocumentChangeKey)->Unit(benchmark::kMicrosecond);

// Undo of one step (one line added to the 1,000,000 entities); the redo that puts the step back between
// iterations is not timed.
void BM_UndoOneStep(benchmark::State& state) {
    ov::Document d = largeDrawing();
    ov::TransactionJournal journal;
    std::string error;
    require(journal.reset(d, "base", &error), error, state);
    d.geometry.addLine({-1, -1}, {-2, -2}, d.currentEntityStyle());
    require(journal.commitIfChanged(d, "line", &error), error, state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool undone = journal.undo(d, nullptr, &error);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        if (!undone || d.geometry.liveCount() != kEntities || !journal.redo(d, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_UndoOneStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NativeEncode(benchmark::State& state) {
    const ov::Document& d = largeDrawing();
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        ov::BinaryFormat::encode(d, bytes, nullptr);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_NativeEncode)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NativeDecode(benchmark::State& state) {
    std::vector<unsigned char> bytes;
    ov::BinaryFormat::encode(largeDrawing(), bytes, nullptr);
    ov::Document target;
    for (auto _ : state) {
        ov::BinaryFormat::decode(target, bytes, nullptr);
        benchmark::DoNotOptimize(target.geometry.liveCount());
    }
}
BENCHMARK(BM_NativeDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DocumentCopy(benchmark::State& state) {
    const ov::Document& d = largeDrawing();
    for (auto _ : state) {
        ov::Document copy = d;
        benchmark::DoNotOptimize(copy.geometry.liveCount());
    }
}
BENCHMARK(BM_DocumentCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
