// Autosave in the real Orvaline, its clocks sped up a hundredfold by libfaketime: a drawing made by
// orvaline_cli is opened and drawn on; the twenty-minute snapshot comes after about twelve seconds, into the
// folder named by a hash computed here on its own; the program is killed, started again on the snapshot,
// which stops being managed, and drawn on again.

#include <gtest/gtest.h>

#include <link.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "gui_process.h"
#include "test_support/child_process.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using ov::testing::Child;
using ov::testing::runTool;

const char* const kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The shared sanitizer runtime this process was started with; empty without one.
std::string sanitizerRuntime() {
    std::string found;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libasan.so") == std::string::npos && name.find("/libtsan.so") == std::string::npos)
                return 0;
            *static_cast<std::string*>(out) = name;
            return 1;
        },
        &found);
    return found;
}

class AutosaveProcess : public GuiProcess {
protected:
    AutosaveProcess() { startInSetUp = false; }
    void SetUp() override {
        if (!fs::exists(kFakeTime)) GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps.sh)";
        GuiProcess::SetUp();
        canvas = layout.canvas;
    }
    // The program on a drawing, once it has opened it; with `fast`, every clock it reads runs a hundred times
    // faster.
    void startOn(const fs::path& drawing, bool fast) {
        std::map<std::string, std::string> extra;
        if (fast) {
            // A sanitizer's runtime (this test is built as the program is) must stay first in the load order.
            const std::string runtime = sanitizerRuntime();
            extra["LD_PRELOAD"] = runtime.empty() ? kFakeTime : runtime + ":" + kFakeTime;
            extra["FAKETIME"] = "+0 x100";
        }
        start({drawing.string()}, extra);
        ASSERT_TRUE(statusAfter("Opened " + drawing.filename().string(), std::chrono::seconds(60))) << gui->err();
    }
    // LINE from a to b, typed as a person would.
    void drawLine(const std::string& a, const std::string& b) const {
        moveTo(canvas.x + 20, canvas.y + 20);
        for (const std::string& text : {std::string("LINE"), a, b}) typeLine(text);
        key("Return");
    }
    // Pixels that are not the empty canvas along the canvas's middle row, between two x positions.
    int inkOnRow(int y, int x0, int x1) const {
        const ov::testing::WindowShot s = shot();
        int n = 0;
        for (int x = x0; x < x1 && s.width > 0; ++x)
            for (int d = -2; d <= 2; ++d)
                if (s.at(x, y + d) != 0x232323) {
                    ++n;
                    break;
                }
        return n;
    }
    // The program's 64-bit FNV-1a folder name of a path, computed by Python.
    std::string fnv1a(const std::string& key) const {
        std::string out =
            runTool({"python3", "-c",
                     "import sys,functools;print('%016x'%functools.reduce(lambda h,b:((h^b)*0x100000001b3)"
                     "%(1<<64),sys.argv[1].encode(),0xcbf29ce484222325))",
                     key},
                    environment());
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    Rect canvas;
};

TEST_F(AutosaveProcess, ASnapshotOutlivesAKillAndOpensAsAnOrdinaryDrawing) {
    // The drawing: one short line from the command-line shell.
    const fs::path work = home / "work";
    fs::create_directories(work);
    const fs::path input = home.file("input.txt", "LINE\n0,0\n40,20\n\nSAVE site.ovbin\nQUIT\n");
    Child cli({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, input, work);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    const fs::path site = work / "site.ovbin";
    ASSERT_TRUE(fs::is_regular_file(site));

    const auto begun = std::chrono::steady_clock::now();
    startOn(site, true);
    ASSERT_FALSE(HasFailure());
    drawLine("0,0", "100,100");

    // <root>/<hash of the path>/site_<stamp>.ovbin and its marker "OVAB1 <seconds> <size>".
    const fs::path folder = home / ".local" / "state" / "orvaline" / "autobackup" / fnv1a(site.string());
    ASSERT_EQ(folder.filename().string().size(), 16u);
    fs::path snapshot;
    std::string marker;
    const std::regex name(R"(site_\d{12}\.ovbin)");
    while (std::chrono::steady_clock::now() - begun < std::chrono::seconds(90) && marker.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (std::regex_match(it->path().filename().string(), name)) snapshot = it->path();
        if (!snapshot.empty()) marker = ov::testing::readWhole(snapshot.string() + ".ovauto");
    }
    ASSERT_FALSE(marker.empty()) << gui->err();
    const auto waited = std::chrono::steady_clock::now() - begun;
    EXPECT_GT(waited, std::chrono::seconds(8));  // not before the sped-up twenty minutes
    std::smatch m;
    ASSERT_TRUE(std::regex_match(marker, m, std::regex(R"(OVAB1 (\d+) (\d+)\n)"))) << marker;
    EXPECT_EQ(std::stoull(m[2].str()), fs::file_size(snapshot));

    // Killed at once: nothing runs at exit, the snapshot and its marker stay.
    ASSERT_EQ(::kill(gui->pid(), SIGKILL), 0);
    EXPECT_EQ(gui->wait(), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(snapshot));

    // Started again on the snapshot: both lines are there, the marker is gone, and drawing goes on.
    startOn(snapshot, false);
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(fs::exists(snapshot.string() + ".ovauto"));
    const int cy = canvas.y + canvas.height / 2;
    int before = 0;
    ov::testing::eventually([&] { return (before = inkOnRow(cy, canvas.x + 10, canvas.x + canvas.width - 10)) > 0; },
                            std::chrono::milliseconds(100), std::chrono::seconds(60), 50);
    EXPECT_GT(before, 0);  // the drawing fills the view: its lines cross the middle row
    drawLine("0,50", "200,50");
    int after = before;
    ov::testing::eventually(
        [&] { return (after = inkOnRow(cy, canvas.x + 10, canvas.x + canvas.width - 10)) > before + 20; },
        std::chrono::milliseconds(100), std::chrono::seconds(60), 50);
    EXPECT_GT(after, before + 20) << gui->err();
    // Closing discards the new line and ends with 0.
}

}  // namespace
}  // namespace ov::app_test
