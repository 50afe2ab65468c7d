// IMPORTPDF in orvaline_cli (the conversion script, the exchange file and its reading into the drawing) next to
// pdftoppm rendering the same file at 150 dpi, in the same run: a 180-page manual and a one-page sheet of
// about 2,100 paths. The goal is to be no slower than pdftoppm on files of many pages.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const ov::testing::TempDir f{"art-bench"};
    return f.path();
}

// argv[0] looked up on PATH; the input file as standard input; output into the given file, errors discarded.
int run(const std::vector<std::string>& args, const fs::path& input = "/dev/null",
        const fs::path& output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder().c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The libtasn1 manual five times over, and a sheet drawn with cairo: polylines, Bezier curves, filled and
// stroked boxes and labels.
fs::path manual() {
    static const fs::path file = [] {
        const std::string shipped = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
        std::vector<std::string> args{"qpdf", "--empty", "--pages"};
        for (int i = 0; i < 5; ++i) args.push_back(shipped);
        args.insert(args.end(), {"--", "manual.pdf"});
        return fs::exists(shipped) && run(args) == 0 ? folder() / "manual.pdf" : fs::path();
    }();
    return file;
}

fs::path sheet() {
    static const fs::path file = [] {
        const std::string code = R"(
import cairo, math
s = cairo.PDFSurface("sheet.pdf", 1190, 842)
c = cairo.Context(s)
c.set_line_width(0.6)
for i in range(2100):
    x, y = 20 + (i * 37) % 1140, 20 + (i * 53) % 800
    c.set_source_rgb((i % 5) / 5, (i % 7) / 7, (i % 3) / 3)
    if i % 3 == 0:
        c.rectangle(x, y, 12, 8); c.fill_preserve(); c.set_source_rgb(0, 0, 0); c.stroke()
    elif i % 3 == 1:
        c.move_to(x, y); c.curve_to(x + 10, y + 15, x + 20, y - 5, x + 30, y + 10); c.stroke()
    else:
        c.move_to(x, y)
        for k in range(1, 8): c.line_to(x + 4 * k, y + 3 * (k % 2))
        c.stroke()
    if i % 10 == 0:
        c.move_to(x, y - 2); c.set_font_size(5); c.show_text("P%d" % i)
s.finish()
)";
        return run({"/usr/bin/python3", "-c", code}) == 0 ? folder() / "sheet.pdf" : fs::path();
    }();
    return file;
}

void importPdf(benchmark::State& state, fs::path (*file)()) {
    const fs::path pdf = file();
    if (pdf.empty()) return state.SkipWithError("file could not be made");
    const fs::path script = folder() / "import.txt";
    {
        std::ofstream out(script);
        out << "IMPORTPDF " << pdf.string() << "\n";
    }
    const fs::path replies = folder() / "import.out";
    for (auto _ : state) {
        if (run({ORVALINE_CLI_PATH}, script, replies) != 0) return state.SkipWithError("orvaline_cli failed");
        // The shell exits 0 after a refused import too: only its reply tells a real import from a fast refusal.
        state.PauseTiming();
        std::ifstream in(replies);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        state.ResumeTiming();
        if (said.find("objects; lineweight removed") == std::string::npos)
            return state.SkipWithError("IMPORTPDF did not import");
    }
}

void pdftoppm(benchmark::State& state, fs::path (*file)()) {
    const fs::path pdf = file();
    if (pdf.empty()) return state.SkipWithError("file could not be made");
    for (auto _ : state)
        if (run({"pdftoppm", "-r", "150", pdf.string(), (folder() / "page").string()}) != 0)
            return state.SkipWithError("pdftoppm failed");
}

BENCHMARK_CAPTURE(importPdf, manual_180_pages, manual)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(pdftoppm, manual_180_pages, manual)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(importPdf, sheet_2100_paths, sheet)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(pdftoppm, sheet_2100_paths, sheet)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
