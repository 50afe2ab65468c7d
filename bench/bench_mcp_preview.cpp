// MCP write previews on a drawing of 1,000,000 entities: the time of one preview and the bytes it keeps while
// pending, for a change of one layer, of one entity and of every entity, beside what a preview kept when it
// held the drawing twice (two whole checkpoints) and a plain document copy. Also the selection preview at the
// largest id list a request can carry, and how soon a cancelled move of everything returns.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "bench_drawings.h"
#include "core/document/document_compiler.h"
#include "core/document/document_session_controller.h"
#include "mcp/service.h"

namespace {

constexpr std::uint64_t kEntities = 1000000;

// Lines and points on a grid, with a few layers; served once.
struct Served {
    ov::Document document;
    ov::DocumentSessionController session{document};
    ov::mcp::Gateway gateway{document, session};
    ov::mcp::Service service{gateway};

    Served() {
        ov::bench::addGrid(document, kEntities);
        std::string error;
        session.initialize(L"bench", {}, ov::DocumentTabViewState{}, &error);
    }
};

Served& served() {
    static Served s;
    return s;
}

ov::mcp::InvocationInput token(std::string value) {
    return {ov::mcp::InvocationKind::Token, std::move(value), {0, 0}, 0, 0, {}};
}
ov::mcp::InvocationInput point(double x, double y) { return {ov::mcp::InvocationKind::Point, {}, {x, y}, 0, 0, {}}; }
ov::mcp::InvocationInput entity(std::uint64_t id) { return {ov::mcp::InvocationKind::Entity, {}, {0, 0}, id, 0, {}}; }

// One preview per iteration, discarded again; `held` is what it kept while pending.
void runPreview(benchmark::State& state, const char* tool, const std::vector<ov::mcp::InvocationInput>& inputs) {
    Served& s = served();
    std::uint64_t held = 0;
    for (auto _ : state) {
        std::string error;
        const std::optional<ov::mcp::PreviewSummary> summary = s.service.preview(tool, inputs, &error);
        if (!summary) {
            state.SkipWithError(error.c_str());
            break;
        }
        held = s.service.pendingBytes();
        s.service.discard(summary->previewId);
    }
    state.counters["held_bytes"] = static_cast<double>(held);
}

void BM_PreviewCreateLayer(benchmark::State& state) { runPreview(state, "create_layer", {}); }
BENCHMARK(BM_PreviewCreateLayer)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreviewMoveOneEntity(benchmark::State& state) {
    runPreview(state, "move", {entity(kEntities / 2 + 1), point(0, 0), point(3, 4)});
}
BENCHMARK(BM_PreviewMoveOneEntity)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreviewMoveEverything(benchmark::State& state) {
    runPreview(state, "move", {token("ALL"), point(0, 0), point(3, 4)});
}
BENCHMARK(BM_PreviewMoveEverything)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same move called off as its work on the entities begins: the time from the cancel to the call's return,
// which gives the drawing back as it was, beside the whole preview above.
void BM_PreviewMoveEverythingCancelled(benchmark::State& state) {
    Served& s = served();
    const std::vector<ov::mcp::InvocationInput> inputs{token("ALL"), point(0, 0), point(3, 4)};
    double cancelToReturn = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::chrono::steady_clock::time_point raised;
        ov::mcp::CallControl control;
        control.cancelled = &stop;
        control.progress = [&](std::uint64_t, std::uint64_t, std::string_view next) {
            if (next.rfind("answering input 3", 0) != 0) return;
            raised = std::chrono::steady_clock::now();
            stop = true;
        };
        std::string error;
        if (s.service.preview("move", inputs, &error, &control) || error != ov::mcp::kCallCancelled) {
            state.SkipWithError(("not cancelled: " + error).c_str());
            break;
        }
        cancelToReturn = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - raised).count();
    }
    state.counters["cancel_to_return_ms"] = cancelToReturn;
}
BENCHMARK(BM_PreviewMoveEverythingCancelled)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a pending preview held when it kept its starting state and its outcome whole: two checkpoints.
void BM_TwoWholeCheckpoints(benchmark::State& state) {
    const ov::Document& d = served().document;
    std::uint64_t held = 0;
    for (auto _ : state) {
        ov::RevisionCheckpoint base, result;
        ov::DocumentCompiler::capture(d, base, nullptr);
        ov::DocumentCompiler::capture(d, result, nullptr);
        held = base.nativeBytes.size() + base.stateBytes.size() + result.nativeBytes.size() + result.stateBytes.size();
        benchmark::DoNotOptimize(held);
    }
    state.counters["held_bytes"] = static_cast<double>(held);
}
BENCHMARK(BM_TwoWholeCheckpoints)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DocumentCopy(benchmark::State& state) {
    const ov::Document& d = served().document;
    for (auto _ : state) {
        ov::Document copy = d;
        benchmark::DoNotOptimize(copy.geometry.liveCount());
    }
}
BENCHMARK(BM_DocumentCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

// 199,000 distinct ids, about as many as one request's 200,000 JSON values allow.
void BM_PreviewSelectEntitiesAtTheLimit(benchmark::State& state) {
    std::vector<ov::mcp::InvocationInput> ids;
    for (std::uint64_t id = 1; id <= 199000; ++id) ids.push_back(entity(id));
    runPreview(state, "select_entities", ids);
}
BENCHMARK(BM_PreviewSelectEntitiesAtTheLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
