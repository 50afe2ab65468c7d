// Importing a ~30 MB path-heavy SVG drawing (reading, definitions pass, geometry and text passes, curve
// prototypes, commit) next to rsvg-convert rendering the same file to a PNG, in the same run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include "core/document/document.h"
#include "exchange/svg_io.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTargetBytes = 30000000;

const fs::path& folder() {
    static const ov::testing::TempDir f{"svg-bench"};
    return f.path();
}

struct Drawing {
    fs::path file;
    std::uint64_t bytes = 0;
    std::uint64_t paths = 0;
};

// A plan of small closed paths, twenty line segments each and a cubic in every fourth, spread over a
// 2000 x 2000 px sheet in mm: within the import's entity and point budgets.
const Drawing& drawing() {
    static const Drawing d = [] {
        Drawing out;
        out.file = folder() / "plan.svg";
        std::ofstream svg(out.file, std::ios::binary);
        std::ostringstream head;
        head << "<?xml version='1.0' encoding='UTF-8'?>\n<svg xmlns='http://www.w3.org/2000/svg' width='529.2mm' "
                "height='529.2mm' viewBox='0 0 2000 2000'>\n<g stroke='#203040' stroke-width='0.5'>\n";
        svg << head.str();
        out.bytes = head.str().size();
        while (out.bytes < kTargetBytes) {
            const double x = static_cast<double>((out.paths * 37) % 1960),
                         y = static_cast<double>((out.paths * 53) % 1960);
            std::ostringstream p;
            p << std::fixed << std::setprecision(3) << "<path fill='none' d='M" << x << ' ' << y;
            for (int k = 1; k <= 20; ++k) p << " L" << x + k * 1.7 << ' ' << y + (k % 4) * 3.1;
            if (out.paths % 4 == 0)
                p << " C " << x + 30 << ' ' << y + 20 << ' ' << x + 10 << ' ' << y + 30 << ' ' << x << ' ' << y + 25;
            p << " Z'/>\n";
            svg << p.str();
            out.bytes += p.str().size();
            ++out.paths;
        }
        svg << "</g>\n</svg>\n";
        out.bytes += 12;
        return out;
    }();
    return d;
}

void BM_SvgImport(benchmark::State& state) {
    const Drawing& d = drawing();
    std::string error;
    for (auto _ : state) {
        ov::Document doc;
        ov::SvgImportReport report;
        if (!ov::SvgIO::importFile(doc, d.file, &report, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(report.entities);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
    state.counters["paths"] = static_cast<double>(d.paths);
}
BENCHMARK(BM_SvgImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: librsvg's command-line renderer, started as a child process, writing the file as a PNG.
void BM_RsvgConvertRender(benchmark::State& state) {
    const Drawing& d = drawing();
    const std::string png = (folder() / "plan.png").string();
    const std::string source = d.file.string();
    const char* argv[] = {"rsvg-convert", "-f", "png", "-o", png.c_str(), source.c_str(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("rsvg-convert cannot be started (Debian package librsvg2-bin)");
            return;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("rsvg-convert failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}
BENCHMARK(BM_RsvgConvertRender)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
