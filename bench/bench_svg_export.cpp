// Exporting a drawing of coloured lines as SVG (resolved copy of the store, bounds pass, one streamed pass, sync
// and rename) next to cairo's SVG surface writing the same lines, in the same run. Cairo is run two ways: one
// stroke per line, as our file has one element per line (its surface then spends time growing with the square
// of the stroke count before it writes, so this form runs at smaller sizes), and one stroke per colour, whose
// file holds the same lines as segments of eight paths. Cairo's file is neither synced nor renamed; the
// fsync:1 variant adds the fsync our export makes, to compare like with like. Beside them, the export of a
// 200,000-entity drawing with text (single-line and paragraph texts with inline codes) imported from DXF.

#include <cairo-svg.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "bench_drawings.h"
#include "core/document/document.h"
#include "exchange/svg_io.h"
#include "import/dwg/dwg_import.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSheet = 10000;  // mm

const fs::path& folder() {
    static const ov::testing::TempDir f{"svg-export-bench"};
    return f.path();
}

const std::uint32_t kColors[] = {0xFF0000, 0x00A000, 0x0000FF, 0x804000, 0x000000, 0xFF00FF, 0x00CFEA, 0x808080};

// Short lines scattered over a 10 m sheet, with coordinates on the drawing's micrometre grid; colours in turn.
const ov::Document& drawing(std::int64_t lines) {
    static std::map<std::int64_t, ov::Document> made;
    auto it = made.find(lines);
    if (it != made.end()) return it->second;
    ov::Document& d = made[lines];
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::int64_t> where(0, static_cast<std::int64_t>(kSheet * 1000));
    std::uniform_int_distribution<int> step(-20000, 20000);
    for (std::int64_t i = 0; i < lines; ++i) {
        const double x = where(random) / 1000.0, y = where(random) / 1000.0;
        ov::EntityStyle style;
        style.color = kColors[i % 8];
        style.flags = ov::style_flags::kLinetypeByLayer;
        d.geometry.addLine({x, y}, {x + step(random) / 1000.0, y + step(random) / 1000.0}, style);
    }
    return d;
}

void setColor(cairo_t* cr, std::uint32_t c) {
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

// The lines through cairo's SVG surface, y flipped as in our file.
void cairoLines(const ov::Document& doc, const fs::path& target, bool perLine, bool sync) {
    const double mmToPt = 72.0 / 25.4;
    cairo_surface_t* surface = cairo_svg_surface_create(target.c_str(), kSheet * mmToPt, kSheet * mmToPt);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, mmToPt, -mmToPt);
    cairo_translate(cr, 0, -kSheet);
    cairo_set_line_width(cr, 1.0);
    const std::vector<ov::LineRec>& lines = doc.geometry.lines;
    if (perLine) {
        for (const ov::LineRec& line : lines) {
            setColor(cr, line.style.color);
            cairo_move_to(cr, line.a.x, line.a.y);
            cairo_line_to(cr, line.b.x, line.b.y);
            cairo_stroke(cr);
        }
    } else {
        for (const std::uint32_t color : kColors) {
            setColor(cr, color);
            for (const ov::LineRec& line : lines) {
                if (line.style.color != color) continue;
                cairo_move_to(cr, line.a.x, line.a.y);
                cairo_line_to(cr, line.b.x, line.b.y);
            }
            cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (sync) {
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

void BM_SvgExport(benchmark::State& state) {
    const ov::Document& doc = drawing(state.range(0));
    const fs::path target = folder() / "ours.svg";
    std::string error;
    for (auto _ : state) {
        if (!ov::SvgIO::exportFile(doc, target, ov::SvgExportOptions{true, true}, &error))
            state.SkipWithError(error.c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(target)));
}

void BM_CairoSvgSurface(benchmark::State& state) {
    const ov::Document& doc = drawing(state.range(0));
    const fs::path target = folder() / "cairo.svg";
    for (auto _ : state) cairoLines(doc, target, state.range(1) != 0, state.range(2) != 0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(target)));
}

BENCHMARK(BM_SvgExport)->ArgName("lines")->Arg(1000000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CairoSvgSurface)
    ->ArgNames({"lines", "strokePerLine", "fsync"})
    ->Args({1000000, 0, 0})
    ->Args({1000000, 0, 1})
    ->Args({5000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AnnotatedDrawingExport(benchmark::State& state) {
    static const ov::Document doc = [] {
        const fs::path file = folder() / "annotated.dxf";
        {
            std::ofstream out(file);
            ov::bench::writeAnnotatedDxf(out, 200000, 4000.0);
        }
        ov::Document d;
        std::string error;
        if (!ov::DwgImport::importDxf(d, file, nullptr, &error)) throw std::runtime_error("import: " + error);
        return d;
    }();
    const fs::path target = folder() / "annotated.svg";
    for (auto _ : state) {
        std::string error;
        if (!ov::SvgIO::exportFile(doc, target, ov::SvgExportOptions{}, &error)) state.SkipWithError(error.c_str());
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(target));
}
BENCHMARK(BM_AnnotatedDrawingExport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
