// Undo history on a drawing of 1,000,000 entities: the commit that every editing step ends with (when the
// step changed nothing, and when it drew one line), one undo, and how deep the history reaches inside its
// 256 MiB: the bytes one step holds and the steps that fit. Beside them the peer, a whole-document
// checkpoint (what every step held while the history kept whole copies: its bytes and the steps that fit),
// and the work it stood on: a full native encode and decode and a plain document copy.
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
    ov::Document d = largeDrawing();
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

// One LINE step: the line added and the step committed, as the window does after each command.
void BM_CommitOneLine(benchmark::State& state) {
    ov::Document d = largeDrawing();
    ov::TransactionJournal journal(1u << 30);
    std::string error;
    require(journal.reset(d, "base", &error), error, state);
    const ov::EntityStyle style = d.currentEntityStyle();
    double x = 0;
    for (auto _ : state) {
        d.geometry.addLine({x, -1}, {x, -2}, style);
        x += 1;
        if (!journal.commitIfChanged(d, "LINE", &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_CommitOneLine)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_UndoOneStep)->UseManualTime()->Unit(benchmark::kMillisecond);

// The depth: 1,000 steps of each kind recorded (one line drawn; one entity moved), then all undone. The
// counters give what one step holds and how many such steps the 256 MiB keep.
void depth(benchmark::State& state, bool move) {
    constexpr int kSteps = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        ov::Document d = largeDrawing();
        ov::TransactionJournal journal(kSteps + 1);
        std::string error;
        require(journal.reset(d, "base", &error), error, state);
        const std::uint64_t base = journal.bytes();
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) {
            if (move)
                d.geometry.transform(1 + static_cast<std::uint64_t>(i) * 997, ov::Mat3::translation(5, 5));
            else
                d.geometry.addLine({-1.0 * i, -1}, {-1.0 * i, -2}, d.currentEntityStyle());
            journal.commitIfChanged(d, "step", &error);
        }
        int undone = 0;
        while (journal.undo(d, nullptr, nullptr)) ++undone;
        state.PauseTiming();
        if (undone != kSteps || d.geometry.liveCount() != kEntities) state.SkipWithError("a step did not go back");
        const double perStep = static_cast<double>(journal.bytes() - base) / kSteps;
        state.counters["bytes_per_checkpoint"] = perStep;
        state.counters["steps_in_budget"] = static_cast<double>(ov::TransactionJournal::kMaxBytes - base) / perStep;
        state.ResumeTiming();
    }
}
void BM_DepthOneLineSteps(benchmark::State& state) { depth(state, false); }
BENCHMARK(BM_DepthOneLineSteps)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_DepthMoveOneEntitySteps(benchmark::State& state) { depth(state, true); }
BENCHMARK(BM_DepthMoveOneEntitySteps)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: one whole checkpoint of the drawing, what each step held while the history kept whole copies.
void BM_WholeCheckpoint(benchmark::State& state) {
    const ov::Document& d = largeDrawing();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        ov::RevisionCheckpoint c;
        ov::DocumentCompiler::capture(d, c, nullptr);
        bytes = c.nativeBytes.size() + c.nativeKey.size() + c.stateBytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes_per_checkpoint"] = static_cast<double>(bytes);
    state.counters["steps_in_budget"] =
        static_cast<double>(ov::TransactionJournal::kMaxBytes) / static_cast<double>(bytes);
}
BENCHMARK(BM_WholeCheckpoint)->Unit(benchmark::kMillisecond)->Iterations(3);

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
