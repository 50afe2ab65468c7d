// The built-in file browser entering a folder of 50,000 matching files (the listing stops at 5,000 rows, then
// sorts them), against `ls -U | head -5000` over the same folder in the same run: the shell pipeline lists
// 5,000 names in directory order without sorting or filtering, the floor a listing can reach.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/file_browser.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace {

const ov::testing::TempDir& bigFolder() {
    static const auto folder = [] {
        auto dir = std::make_unique<ov::testing::TempDir>("orv-bench-browser");
        for (int i = 0; i < 50000; ++i) std::ofstream(dir->path() / ("plan" + std::to_string(i) + ".dxf"));
        return dir;
    }();
    return *folder;
}

void BM_BrowserNavigate50k(benchmark::State& state) {
    const auto& dir = bigFolder();
    ov::linux_ui::NativeFileBrowser browser;
    browser.action = ov::linux_ui::PendingFileAction::DwgImport;
    for (auto _ : state) {
        browser.navigate(dir.path());
        benchmark::DoNotOptimize(browser.entries.data());
    }
    state.counters["rows"] = static_cast<double>(browser.entries.size());
}
BENCHMARK(BM_BrowserNavigate50k)->Unit(benchmark::kMillisecond);

void BM_LsHead5000(benchmark::State& state) {
    const auto& dir = bigFolder();
    // The folder goes to the shell as an argument, never into the command text.
    const std::vector<std::string> argv{"sh", "-c", "cd \"$1\" && ls -U | head -5000", "sh", dir.path().string()};
    const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    std::size_t lines = 0;
    for (auto _ : state) {
        const std::string out = ov::testing::runTool(argv, env);
        lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }
    state.counters["rows"] = static_cast<double>(lines);
}
BENCHMARK(BM_LsHead5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
