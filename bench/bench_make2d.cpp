// MAKE2D's hidden-line removal on a closed 100,352-triangle torus, in one run: the hierarchy build and the
// cost per edge beside the brute force that tests one edge against every face; then MAKE2D FROM3DM of the
// same torus as a 3DM file (bridge, scene, sweep, commit) beside the bridge's bare read of that file.

#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/make2d.h"
#include "core/geometry/hidden_line.h"
#include "exchange/three_dm_io.h"
#include "test_support/temp_dir.h"

// Two groups of benchmarks run here, each around one shared input that is made on first use and
// then kept. The in-memory group projects a torus mesh once, then times building the face
// hierarchy, cutting and sweeping the edges through it, and doing the same without it. Both edge
// benchmarks take their tolerance from the full edge list and end in the same sweep, so their
// per-edge figures differ by how the pieces are found. The file group has a Node script write the
// model to a scratch folder, and the full import and the bare read then open that same path.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ov::make2d;

// Both lists are built from the same camera-space vertices, so edges and faces can be tested
// against each other without another transform.
struct Torus {
    std::vector<Edge> edges;
    std::vector<Face> faces;
};

// The torus of three_dm_peer.mjs "torus", seen in ISO: every triangle side an edge.
const Torus& torus() {
    static const Torus t = [] {
        constexpr int n = 224;
        std::vector<CameraPoint> v;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // The 0.8 and 0.6 factors below tilt the ring about the x axis. Since 0.8² + 0.6²
                // = 1, this is a pure rotation and keeps the torus's size.
                const double u = 2 * M_PI * i / n, w = 2 * M_PI * j / n, r = 10 + 3 * std::cos(w);
                v.push_back(camera({r * std::cos(u), r * std::sin(u) * 0.8 + 3 * std::sin(w) * 0.6,
                                    -r * std::sin(u) * 0.6 + 3 * std::sin(w) * 0.8},
                                   ov::Make2DView::Iso));
            }
        Torus out;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // The modulo closes the mesh in both directions: at i = 223 the next ring is 0, so
                // no boundary is left open.
                const int a = i * n + j, b = ((i + 1) % n) * n + j, c = ((i + 1) % n) * n + (j + 1) % n,
                          d = i * n + (j + 1) % n;
                addFace(out.faces, v[a], v[b], v[c]);
                addFace(out.faces, v[a], v[c], v[d]);
                // Three edges per cell cover the whole mesh without duplicates. The sides b-c and
                // c-d are left out because the neighbouring cells add them as their own a-d and
                // a-b.
                addEdge(out.edges, v[a], v[b]);
                addEdge(out.edges, v[a], v[c]);
                addEdge(out.edges, v[a], v[d]);
            }
        return out;
    }();
    return t;
}

void BM_HierarchyBuild(benchmark::State& state) {
    const Torus& t = torus();
    for (auto _ : state) {
        FaceBvh bvh(t.faces);
        benchmark::DoNotOptimize(bvh.nodes().data());
    }
    state.counters["triangles"] = static_cast<double>(t.faces.size());
}
BENCHMARK(BM_HierarchyBuild)->Unit(benchmark::kMillisecond);

void BM_PiecesAndSweepPerEdge(benchmark::State& state) {
    const Torus& t = torus();
    // Built before the timed loop, so the per-edge figure leaves out the cost of the hierarchy.
    const FaceBvh bvh(t.faces);
    const double eps = projectionEps(t.edges);
    std::vector<Piece> pieces;
    std::vector<ProjectedSegment> out;
    for (auto _ : state) {
        out.clear();
        for (const Edge& e : t.edges) {
            // Pieces belong to one edge and must be emptied before the next. Clearing keeps the
            // capacity, so later edges reuse the memory.
            pieces.clear();
            appendPieces(e, bvh, eps, pieces);
            sweepEdge(e, pieces, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The inverted rate gives seconds per edge: 150,528 edges in 0.3 s would show as about 2 µs.
    state.counters["per_edge"] =
        benchmark::Counter(static_cast<double>(t.edges.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PiecesAndSweepPerEdge)->Unit(benchmark::kMillisecond);

// Every face tested against each of 200 sampled edges.
void BM_BruteForcePerEdge(benchmark::State& state) {
    const Torus& t = torus();
    const double eps = projectionEps(t.edges);
    constexpr std::size_t kSamples = 200;
    std::vector<Piece> pieces;
    std::vector<ProjectedSegment> out;
    for (auto _ : state) {
        out.clear();
        for (std::size_t k = 0; k < kSamples; ++k) {
            // The stride spreads the samples over the whole torus: 150,528 / 200 = 752, so the
            // last index is 199 * 752 = 149,648, still in range.
            const Edge& e = t.edges[k * (t.edges.size() / kSamples)];
            pieces.clear();
            for (const Face& f : t.faces) appendFacePieces(e, f, eps, pieces);
            sweepEdge(e, pieces, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_edge"] =
        benchmark::Counter(kSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BruteForcePerEdge)->Unit(benchmark::kMillisecond);

const fs::path& model() {
    // Declared before the file, whose initializer needs the folder to exist already.
    static const ov::testing::TempDir folder{"make2d-bench"};
    static const fs::path file = [] {
        const fs::path f = folder.path() / "torus.3dm";
        std::vector<std::string> text{"node", ORV_BENCH_3DM_PEER, ORV_3DM_BRIDGE_DIR, "torus", f.string()};
        std::vector<char*> argv;
        // These pointers refer to the strings in text, which must stay alive and unchanged until
        // the spawn. The list has to end in a null pointer.
        for (std::string& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        // The order matters: the wait needs the pid of a successful spawn, and the exit code means
        // something only after a normal exit.
        if (::posix_spawnp(&pid, "node", nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("cannot write the torus model");
        return f;
    }();
    return file;
}

void BM_Make2DFrom3dm(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh document for each iteration keeps earlier results from adding to the work or the
        // line count.
        ov::Document doc;
        ov::Make2DReport report;
        std::string error;
        if (!ov::ThreeDmIO::projectMake2D(doc, model(), ov::Make2DOptions{}, ov::ThreeDmOptions{}, &report, &error))
            state.SkipWithError(error.c_str());
        state.counters["lines"] = static_cast<double>(report.visibleLines + report.hiddenLines);
    }
}
BENCHMARK(BM_Make2DFrom3dm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The bridge reading the same file and the model decoded, with nothing built from it.
void BM_BridgeBareRead(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        // An empty view list counts as failure.
        if (ov::ThreeDmIO::importViews(model(), &error).empty()) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_BridgeBareRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
