// DXF export of a drawing of 1,000,000 entities (990,000 model-space entities and 10,000 inserts of ten
// blocks with attributes), next to python3-ezdxf writing the same entities in the same run. ezdxf reads our
// file first, untimed, and times only its saveas of that drawing; its figure is the benchmark's manual time,
// and the export benchmarks that follow report their speed-up over it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "core/document/document.h"
#include "export/plot/drawing_save.h"
#include "export/plot/plot_export.h"
#include "test_support/temp_dir.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kInserts = 10000;
constexpr int kModelEntities = 1000000 - kInserts;

using ov::bench::runProgram;

ov::EntityStyle styleOn(std::uint32_t layer, std::uint32_t color, bool byLayer) {
    ov::EntityStyle s;
    s.layer = layer;
    s.color = color;
    if (!byLayer) s.flags = 0;
    return s;
}

// Lines, polylines with bulges, texts, points, splines and dimensions on eight layers, ten blocks of twenty
// members with a tagged text each, and inserts placed on a grid, rotated and scaled, with attribute values.
const ov::Document& drawing() {
    static const ov::Document doc = [] {
        ov::Document d;
        std::vector<std::uint32_t> layers{0};
        for (int i = 1; i < 8; ++i) layers.push_back(*d.layers.create("Layer " + std::to_string(i)));
        ov::GeometryStore& g = d.geometry;
        for (int i = 0; i < kModelEntities; ++i) {
            const double x = (i % 1000) * 10.0, y = (i / 1000) * 10.0;
            const ov::EntityStyle style = styleOn(layers[i % 8], 0x102030u * (i % 5), i % 3 != 0);
            switch (i % 20) {
                case 0:
                case 1:
                case 2:
                case 3: {
                    const std::vector<ov::PolylineVertex> v{
                        {{x, y}, 0, 0, 0}, {{x + 4, y}, 0.4, 0, 0}, {{x + 4, y + 4}, 0, 0, 0}, {{x, y + 4}, 0, 0, 0}};
                    g.addPolyline(v, true, style);
                    break;
                }
                case 4:
                case 5: g.addText({x, y}, "Room " + std::to_string(i), 2.5, 0.0, style); break;
                case 6: g.addPoint({x + 1, y + 1}, style); break;
                case 7: {
                    ov::SplineData s;
                    s.degree = 3;
                    s.controlPoints = {{x, y}, {x + 2, y + 5}, {x + 5, y - 1}, {x + 8, y + 3}};
                    s.knots = {0, 0, 0, 0, 1, 1, 1, 1};
                    s.weights = {1, 1, 1, 1};
                    g.addSpline(s, style);
                    break;
                }
                case 8: g.addDimension({x, y}, {x + 8, y}, {x + 4, y + 2}, style); break;
                default: g.addLine({x, y}, {x + 7.5, y + 3.25}, style);
            }
        }
        std::vector<std::uint32_t> blocks;
        for (int b = 0; b < 10; ++b) {
            const std::uint32_t def = d.blocks.defineEmpty("Fixture " + std::to_string(b), "", {0.5, 0.5});
            ov::EntityStyle hidden;
            hidden.flags |= ov::style_flags::kComponentOnly;
            for (int k = 0; k < 19; ++k)
                d.blocks.addEntityComponent(def, g.addLine({0, double(k)}, {5, double(k) + 0.5}, hidden), "LINE", "");
            const std::uint64_t tag = g.addText({0, -2}, "-", 1.0, 0.0, hidden);
            d.blocks.setComponentAttributeTag(d.blocks.addEntityComponent(def, tag, "ATTDEF", ""), "Tag");
            blocks.push_back(def);
        }
        for (int i = 0; i < kInserts; ++i) {
            const double a = (i % 8) * 0.785398163397448, s = 1.0 + (i % 3) * 0.5;
            const ov::AffineFunction2D t{{(i % 100) * 50.0, (i / 100) * 50.0},
                                         {s * std::cos(a), s * std::sin(a)},
                                         {-s * std::sin(a), s * std::cos(a)}};
            const std::uint64_t inst = d.blocks.instantiate(blocks[i % 10], t, 0, 0, "");
            const std::vector<ov::BlockAttributeValue> values{{"Tag", "T-" + std::to_string(i), false, {}}};
            d.blocks.setInstanceAttributes(inst, values);
        }
        return d;
    }();
    return doc;
}

ov::testing::TempDir& scratch() {
    static ov::testing::TempDir dir{"bench-dxf-export"};
    return dir;
}

double& ezdxfSeconds() {
    static double seconds = 0;
    return seconds;
}

void BM_EzdxfSaveas(benchmark::State& state) {
    const std::filesystem::path ours = scratch() / "ours.dxf";
    std::string error;
    if (!ov::PlotExport::dxf(drawing(), ours, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string script =
        "import os, sys, time, ezdxf\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "t = time.perf_counter()\n"
        "doc.saveas(sys.argv[2])\n"
        "print(time.perf_counter() - t, len(doc.modelspace()), os.path.getsize(sys.argv[2]))\n";
    double seconds = 0;
    long entities = 0, size = 0;
    for (auto _ : state) {
        std::string out;
        if (!runProgram({kPython, "-c", script, ours.string(), (scratch() / "ezdxf.dxf").string()}, &out) ||
            std::sscanf(out.c_str(), "%lf %ld %ld", &seconds, &entities, &size) != 3) {
            state.SkipWithError("ezdxf saveas failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove(scratch() / "ezdxf.dxf");
    if (entities != kModelEntities + kInserts) state.SkipWithError("ezdxf read a different entity count");
    ezdxfSeconds() = seconds;
    state.counters["entities"] = static_cast<double>(entities);
    state.SetBytesProcessed(state.iterations() * size);
}

template <class Export>
void exportBenchmark(benchmark::State& state, const std::filesystem::path& path, Export&& exportOnce) {
    const ov::Document& doc = drawing();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::string error;
        if (!exportOnce(doc, path, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
    state.counters["entities"] = kModelEntities + kInserts;
    if (ezdxfSeconds() > 0)  // ezdxf's time over ours: how many times faster this writer is
        state.counters["x_ezdxf"] = ezdxfSeconds() * static_cast<double>(state.iterations()) / elapsed.count();
    std::filesystem::remove(path);
}

void BM_PlotExportDxf(benchmark::State& state) {
    exportBenchmark(state, scratch() / "export.dxf",
                    [](const ov::Document& d, const std::filesystem::path& p, std::string* e) {
                        return ov::PlotExport::dxf(d, p, e);
                    });
}

// The user's save: staged beside the target, checked, synced and renamed over it.
void BM_DrawingSaveDxf(benchmark::State& state) {
    exportBenchmark(state, scratch() / "save.dxf",
                    [](const ov::Document& d, const std::filesystem::path& p, std::string* e) {
                        return ov::drawing_save::write(d, p, e);
                    });
}

// ezdxf first, so that the export runs can report the ratio; its read of our file takes about a minute.
BENCHMARK(BM_EzdxfSaveas)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotExportDxf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingSaveDxf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
