// Imports that would hold the real Orvaline for ever: a DXF whose dimension block fans out thirty levels deep,
// and a DWG bridge stuck in its drawing. Escape ends the work, and the window closes at once while one runs.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/dwg_samples.h"
#include "test_support/file_text.h"

// Its X11 headers last: their macros must not reach the headers above.
#include "gui_process.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A DIMENSION drawn by *D1, which places L1 ten times, L1 L2 ten times, ... thirty levels, a line at the end.
std::string dimensionFanOut() {
    std::string blocks;
    for (int level = 0; level < 30; ++level) {
        blocks += "0\nBLOCK\n2\n" + (level == 0 ? std::string("*D1") : "L" + std::to_string(level)) + "\n70\n1\n";
        for (int k = 0; level < 29 && k < 10; ++k)
            blocks += "0\nINSERT\n2\nL" + std::to_string(level + 1) + "\n10\n" + std::to_string(k) + "\n20\n0\n";
        if (level == 29) blocks += "0\nLINE\n11\n1\n";
        blocks += "0\nENDBLK\n";
    }
    return "0\nSECTION\n2\nBLOCKS\n" + blocks +
           "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nDIMENSION\n2\n*D1\n13\n0\n23\n0\n14\n10\n24\n0\n70\n1\n"
           "0\nENDSEC\n0\nEOF\n";
}

class ImportCancelProcess : public GuiProcess {
protected:
    ImportCancelProcess() { startInSetUp = false; }

    // The window closed as a window manager closes it, once: the program ends by itself.
    void closeWindow() {
        requestWindowClose(server.name(), id);
        EXPECT_EQ(gui->wait(30s), 0) << gui->err();
    }
    // The process of the number in the file, once it is there.
    pid_t pidIn(const fs::path& file) const {
        pid_t pid = 0;
        EXPECT_TRUE(ov::testing::eventually([&] {
            const std::string text = ov::testing::readWhole(file);
            return !text.empty() && (pid = static_cast<pid_t>(std::stol(text))) > 0;
        }));
        return pid;
    }
    // Gone, or ended and waiting for a parent to collect it.
    static bool ended(pid_t pid) {
        return ov::testing::eventually([&] {
            return ::kill(pid, 0) != 0 ||
                   ov::testing::readWhole("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos;
        });
    }
};

TEST_F(ImportCancelProcess, ADimensionFanOutEndsAtOnceAndTheWindowCloses) {
    const fs::path fan = home.path() / "fan.dxf";
    std::ofstream(fan) << dimensionFanOut();
    start({fan.string()});
    key("Escape");
    // Refused by its count before anything is walked, or stopped by the Escape if that came first.
    ASSERT_TRUE(ov::testing::eventually([&] {
        const std::string err = gui->err();
        return err.find("[Orvaline status] CAD import failed: DXF block expansion exceeds the import budget\n") !=
                   std::string::npos ||
               err.find("[Orvaline status] CAD import cancelled: fan.dxf\n") != std::string::npos;
    })) << gui->err();
    closeWindow();
}

TEST_F(ImportCancelProcess, EscapeEndsAStuckBridgeAndClosingTheWindowEndsAnother) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    const fs::path pidFile = home.path() / "bridge.pid";
    const fs::path stuck = home.path() / "stuck-bridge";
    std::ofstream(stuck) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 600\n";
    fs::permissions(stuck, fs::perms::owner_all);
    fs::copy_file(fs::path(ORV_DWG_SAMPLES_DIR) / "2018_Line.dwg", home.path() / "plan.dwg");
    start({(home.path() / "plan.dwg").string()}, {{"ORVALINE_DWG_BRIDGE", stuck.string()}});
    const pid_t first = pidIn(pidFile);
    key("Escape");
    ASSERT_TRUE(statusShown("CAD import cancelled: plan.dwg")) << gui->err();
    EXPECT_TRUE(ended(first));

    // The same drawing once more, and the window closed while its bridge is stuck.
    fs::remove(pidFile);
    writeFakeZenity(home.path(), "echo '" + (home.path() / "plan.dwg").string() + "'");
    typeLine("IMPORTDWG");
    const pid_t second = pidIn(pidFile);
    closeWindow();
    EXPECT_TRUE(ended(second));
}

}  // namespace
}  // namespace ov::app_test
