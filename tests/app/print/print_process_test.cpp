// The real Orvaline printing through a CUPS scheduler of the test's own (a cups-pdf queue), driven with
// xdotool: a line and a marker text, PRINT, PLACE BOX, a click for the anchor and PRINT CUPS give one A3 PDF
// with the marker and a page-log line; then the refusals as the chosen queue goes, the default goes and the
// scheduler stops, and an lp that floods its output is killed and collected.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "gui_process.h"
#include "private_cups.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using ov::testing::Child;
using ov::testing::runTool;

// The processes whose parent is pid.
std::vector<int> childrenOf(int pid) {
    std::vector<int> found;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(e.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("PPid:", 0) == 0 && std::stoi(line.substr(5)) == pid) found.push_back(std::stoi(name));
    }
    return found;
}

class PrintProcess : public GuiProcess {
protected:
    void SetUp() override {
        startInSetUp = false;
        GuiProcess::SetUp();
        PrivateCups::requireRootAndCups();
        if (HasFatalFailure()) return;
        cups = std::make_unique<PrivateCups>();
        ASSERT_TRUE(cups->start()) << cups->errorLog();
        ASSERT_TRUE(cups->addQueue(true)) << cups->errorLog();
        // lp as CUPS ships it, keeping a copy of the PDF it is given, unless the test asks it to flood its output
        // (it notes the file it was given).
        const fs::path lp = stubs.path() / "lp";
        std::ofstream(lp) << "#!/bin/sh\nD='" << stubs.path().string() << "'\nfor a; do last=$a; done\n"
                          << "if [ -f \"$D/flood\" ]; then\n  echo \"$last\" > \"$D/spool\"\n"
                          << "  yes x | head -c 71680; exec sleep 30\nfi\ncp \"$last\" \"$D/sent.pdf\"\n"
                          << "exec /usr/bin/lp \"$@\"\n";
        fs::permissions(lp, fs::perms::owner_all);
        env = environment();
        env["CUPS_SERVER"] = cups->socket();
        env["PATH"] = stubs.path().string() + ":" + env["PATH"];
        start({}, {{"CUPS_SERVER", env["CUPS_SERVER"]}, {"PATH", env["PATH"]}});
        // The print popup's geometry, as the window lays it out.
        s = layout.metrics.scale;
        const int W = std::min(L(760), 1500 - L(24)), H = std::min(L(655), 920 - L(24));
        popup = Rect{(1500 - W) / 2, (920 - H) / 2, W, H};
        rowHeight = std::min(L(49), std::max(L(31), (H - L(174)) / 8));
    }
    int L(double n) const { return scaled(n, s); }
    void clickCentre(const Rect& r) const { clickAt(r.x + r.width / 2, r.y + r.height / 2); }
    // Buttons of the popup: the bottom row and a row's control at its design x and width.
    Rect bottom(double fromRight, double width) const {
        return Rect{popup.right() - L(fromRight), popup.bottom() - L(53), L(width), L(31)};
    }
    Rect rowControl(int row, double x, double width) const {
        return Rect{popup.x + L(x), popup.y + L(78) + row * rowHeight, L(width), L(31)};
    }
    // The first of the status texts the window shows after the last one waited for; empty after 60 s.
    std::string nextStatus(const std::vector<std::string>& texts) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string err = gui->err();
            std::size_t best = std::string::npos;
            std::string found;
            for (const std::string& t : texts) {
                const std::size_t at = err.find("[Orvaline status] " + t, mark);
                if (at < best) best = at, found = t;
            }
            if (best != std::string::npos) {
                mark = best + 1;
                return found;
            }
            if (gui->exited()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string();
    }
    // PRINT CUPS, twice when the preflight asks for it; the status it ends with.
    std::string printCups(const std::string& expected) {
        clickCentre(bottom(121, 102));
        std::string status = nextStatus({"Preflight warning: review magenta marks; click PRINT again", expected});
        if (status != expected) {
            clickCentre(bottom(121, 102));
            status = nextStatus({expected});
        }
        return status;
    }
    // PRINT typed (else Ctrl+P), PLACE BOX and the anchor at world (-1000, -1000): 100 pixels left of and below
    // the centre of the canvas at the start-up zoom of a tenth of a pixel a millimetre, the view on the origin.
    void placeBox(bool typed = false) {
        if (typed)
            typeLine("PRINT");
        else
            xdotool({"key", "ctrl+p"});
        ASSERT_EQ(nextStatus({"PRINT / STEP 1"}), "PRINT / STEP 1") << gui->err();
        clickCentre(bottom(245, 112));
        ASSERT_EQ(nextStatus({"PRINT: click anchor"}), "PRINT: click anchor") << gui->err();
        const Rect c = layout.canvas;
        clickAt(c.x + c.width / 2 - 100, c.y + c.height / 2 + 100);
        ASSERT_EQ(nextStatus({"Print box placed."}), "Print box placed.") << gui->err();
    }

    std::unique_ptr<PrivateCups> cups;
    ov::testing::TempDir stubs{"orv-print-lp"};
    std::map<std::string, std::string> env;  // with the test's CUPS server and lp, for the tools the test runs
    float s = 1.0f;
    Rect popup;
    int rowHeight = 0;
    std::size_t mark = 0;
};

TEST_F(PrintProcess, ALineAndAMarkerPrintThroughCupsToOneA3Page) {
    typeLine("ALLEY");
    ASSERT_EQ(nextStatus({"ALLEY -> World Origin 0,0,0"}), "ALLEY -> World Origin 0,0,0") << gui->err();
    typeLine("LINE");
    typeLine("0,0");
    typeLine("30000,20000");
    xdotool({"key", "Escape"});
    typeLine("TEXT");
    typeLine("1000,1000");
    typeLine("ORVMARKER");
    ASSERT_EQ(nextStatus({"TEXT created #"}), "TEXT created #") << gui->err();
    placeBox(true);
    ASSERT_EQ(printCups("CUPS accepted print job for OrvPDF"), "CUPS accepted print job for OrvPDF") << gui->err();

    ASSERT_TRUE(cups->waitForJobs(1)) << cups->errorLog();
    ASSERT_EQ(cups->outputs().size(), 1u);
    const fs::path pdf = cups->outputs().front();
    int rc = -1;
    const std::string check = runTool({"qpdf", "--check", pdf.string()}, env, &rc);
    EXPECT_EQ(rc, 0) << check;
    const std::string info = runTool({"pdfinfo", pdf.string()}, env);
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\n"))) << info;
    EXPECT_NE(info.find("(A3)"), std::string::npos) << info;
    EXPECT_NE(runTool({"pdftotext", pdf.string(), "-"}, env).find("ORVMARKER"), std::string::npos);
    const std::string pages = ov::testing::readWhole(cups->pageLog());
    for (const char* field : {"OrvPDF", " total 1 ", "iso_a3_297x420mm", "one-sided"})
        EXPECT_NE(pages.find(field), std::string::npos) << field << " in " << pages;
    // The spool file the job was made from is gone.
    std::smatch spool;
    ASSERT_TRUE(std::regex_search(pages, spool, std::regex("orvaline-plot-[A-Za-z0-9]{6}\\.pdf"))) << pages;
    EXPECT_FALSE(fs::exists("/tmp/" + spool.str()));

    // The chosen queue goes away while another stays: it is reported before any PDF is written.
    ASSERT_TRUE(cups->addQueue(false, "OrvSpare"));
    placeBox();
    clickCentre(rowControl(4, 144 + 123, 37));  // PRINTER ">": OrvPDF, listed first
    ASSERT_TRUE(cups->removeQueue());
    EXPECT_EQ(printCups("Selected CUPS printer is disconnected: OrvPDF"),
              "Selected CUPS printer is disconnected: OrvPDF")
        << gui->err();
    // One queue again, not the default, and the default entry chosen.
    ASSERT_TRUE(cups->removeQueue("OrvSpare"));
    ASSERT_TRUE(cups->addQueue(false));
    for (int i = 0; i < 3; ++i) clickCentre(rowControl(4, 144, 37));  // PRINTER "<" to the CUPS default
    EXPECT_EQ(printCups("CUPS has no default printer; choose a queue"), "CUPS has no default printer; choose a queue")
        << gui->err();
    // No scheduler.
    cups->stop();
    EXPECT_EQ(printCups("No CUPS printer queues found"), "No CUPS printer queues found") << gui->err();
    EXPECT_EQ(cups->outputs().size(), 1u);

    // An lp that floods its output is killed and collected; its spool file is removed.
    ASSERT_TRUE(cups->start()) << cups->errorLog();
    clickCentre(rowControl(4, 316, 106));  // REFRESH
    ASSERT_EQ(nextStatus({"CUPS queues refreshed"}), "CUPS queues refreshed") << gui->err();
    clickCentre(rowControl(4, 144 + 123, 37));
    std::ofstream(stubs.path() / "flood") << "1";
    const std::string timedOut = "Print failed: CUPS command timed out or produced excessive output";
    EXPECT_EQ(printCups(timedOut), timedOut) << gui->err();
    EXPECT_TRUE(childrenOf(gui->pid()).empty());
    const std::string flooded = ov::testing::readWhole(stubs.path() / "spool");
    ASSERT_FALSE(flooded.empty());
    EXPECT_FALSE(fs::exists(flooded.substr(0, flooded.find('\n'))));
    EXPECT_EQ(cups->outputs().size(), 1u);
}

// Words typed in the command line: the print setup they give is the printed job's (A3, two copies, landscape,
// after A4 portrait was typed first), and SHXSCAN with SHXIMPORT take a folder's SHX font into the user's
// font cache.
TEST_F(PrintProcess, TypedSetupWordsPrintTwoLandscapeA3CopiesAndTypedShxWordsImportAFont) {
    const auto typed = [this](const std::string& line, const std::string& status) {
        typeLine(line);
        EXPECT_EQ(nextStatus({status}), status) << line << "\n" << gui->err();
    };
    typed("PLOTPAPER A4", "Plot paper: A4");
    typed("PLOTORIENTATION PORTRAIT", "Plot orientation updated");
    typed("PLOTSTATUS", "Plot A4 PORTRAIT \xC2\xB7 AUTO FIT");
    typed("PLOTPAPER A3", "Plot paper: A3");
    typed("PLOTSCALE 1:50", "Plot fixed scale: 1:50.000000");
    typed("PLOTCOPIES 2", "Print copies: 2");
    typed("PLOTORIENTATION LANDSCAPE", "Plot orientation updated");
    typed("PLOTSTATUS", "Plot A3 LANDSCAPE \xC2\xB7 FIXED \xC2\xB7 fixed 1:50.000000");
    typeLine("LINE");
    typeLine("0,0");
    typeLine("10000,5000");
    xdotool({"key", "Escape"});
    placeBox(true);
    ASSERT_EQ(printCups("CUPS accepted print job for OrvPDF"), "CUPS accepted print job for OrvPDF") << gui->err();
    ASSERT_TRUE(cups->waitForJobs(1)) << cups->errorLog();
    ASSERT_EQ(cups->outputs().size(), 1u);
    // The job's document is one landscape A3 page (CUPS turns it onto the portrait A3 medium it prints on).
    const std::string sent = runTool({"pdfinfo", (stubs.path() / "sent.pdf").string()}, env);
    std::smatch size;
    ASSERT_TRUE(std::regex_search(sent, size, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts \\(A3\\)"))) << sent;
    EXPECT_GT(std::stod(size[1]), std::stod(size[2])) << sent;
    EXPECT_TRUE(std::regex_search(sent, std::regex("Pages:\\s+1\n"))) << sent;
    const std::string printed = runTool({"pdfinfo", cups->outputs().front().string()}, env);
    EXPECT_NE(printed.find("(A3)"), std::string::npos) << printed;
    const std::string pages = ov::testing::readWhole(cups->pageLog());
    for (const char* field : {"OrvPDF", " total 2 ", "iso_a3_297x420mm"})
        EXPECT_NE(pages.find(field), std::string::npos) << field << " in " << pages;

    const fs::path fonts = home.path() / "Cad Fonts";
    fs::create_directories(fonts);
    std::ofstream(fonts / "txt.shx", std::ios::binary) << "AutoCAD-86 shapes 1.0\r\n\x1a" << std::string(40, '\0');
    std::ofstream(fonts / "notes.shx") << "not a font, only words of some length";
    typed("SHXSCAN \"" + fonts.string() + "\"",
          "AutoCAD SHX: 1 verified font(s), 1 rejected. SHXIMPORT to approve local copy.");
    typed("SHXIMPORT", "SHX copied: 1 / reused: 0 / rejected: 0 [OrvaDB indexed]");
    const fs::path cache = home.path() / "data" / "orvaline" / "shx_cache" / "fonts";
    ASSERT_TRUE(fs::is_directory(cache));
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace ov::app_test
