// The built-in file browser of the real Orvaline under its own X server, driven with xdotool: Ctrl+O opens it
// in the working folder, the rows read by OCR come folders first with only the drawings OPEN takes, a typed
// FIFO is refused, a folder without read rights lists empty (the program runs without the administrator's
// override of read rights where setpriv can drop it), UP goes back and a double click opens a drawing. A DWG
// import lists its folder in byte order; the arrows, Return, Escape, BackSpace, Ctrl+L and typed relative and
// absolute paths pick drawings; a folder of 6,000 drawings shows its first 5,000, paged through, and two
// clicks open a row only when they come closer than the double-click time.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "core/document/binary_format.h"
#include "gui_process.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string squeezed(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), ::isspace), s.end());
    return s;
}

// OCR text without blanks and dots, its brackets made alike (small faces lose dots and bend brackets).
std::string plain(std::string s) {
    s = squeezed(s);
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    for (char& c : s) c = c == '{' || c == '(' ? '[' : c == '}' || c == ')' ? ']' : c;
    return s;
}

class FileBrowserProcess : public GuiProcess {
protected:
    // On a desktop without a file dialog program: the browser takes over.
    FileBrowserProcess() {
        startInSetUp = false;
        zenityBody = "exit 127";
    }
    // The status line shows the text after everything taken so far; the trace up to it is taken.
    bool statusShown(const std::string& text, std::chrono::milliseconds limit = 30s) {
        return statusAfter(text, limit);
    }
    // The program in this working folder, started through the prefix's program when there is one.
    void start(const fs::path& folder, const std::vector<std::string>& prefix = {}) {
        scale = layout.metrics.scale;
        GuiProcess::start({}, {}, folder, prefix);
    }
    // The browser's rectangles in the program's window.
    void measure() {
        const ov::testing::WindowShot shot = ov::testing::shootWindow(id, environment());
        ASSERT_GT(shot.width, 0);
        const int E = std::min(L(720), shot.width - L(48)), G = std::min(L(590), shot.height - L(60));
        const int x0 = (shot.width - E) / 2, y0 = (shot.height - G) / 2;
        panel = Rect{x0, y0, E, G};
        list = Rect{x0 + L(18), y0 + L(79), E - L(36), G - L(174)};
        up = Rect{x0 + L(18), y0 + L(39), L(85), L(30)};
        const Rect cancel{x0 + E - L(122), y0 + G - L(44), L(102), L(30)};
        confirm = Rect{cancel.x - L(117), cancel.y, L(107), L(30)};
        visible = std::max(1, list.height / L(30));
    }
    // Ctrl+O: the dialog program is missing, so the browser opens in the working folder.
    void openBrowser() {
        xdotool({"key", "ctrl+o"});
        ASSERT_TRUE(statusShown("System file picker unavailable; using built-in browser")) << gui->err();
    }
    // Waits until the list area reads every phrase, in this order.
    bool listReads(const std::vector<std::string>& phrases, std::string& text) const {
        for (int i = 0; i < 30; ++i) {
            text = plain(read(list));
            std::size_t at = 0;
            bool all = true;
            for (const std::string& p : phrases) {
                at = text.find(plain(p), at);
                if (at == std::string::npos) {
                    all = false;
                    break;
                }
            }
            if (all) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Clicks this many milliseconds apart.
    void click(int x, int y, int times = 1, int apart = 120) {
        xdotool({"mousemove", "--window", std::to_string(id), std::to_string(x), std::to_string(y)});
        xdotool({"click", "--repeat", std::to_string(times), "--delay", std::to_string(apart), "1"});
    }
    void clickRow(int i, int times = 1, int apart = 120) {
        const Rect r = row(i);
        click(r.x + 40, r.y + r.height / 2, times, apart);
    }
    Rect row(int i) const { return Rect{list.x + L(4), list.y + L(3) + i * L(30), list.width - L(8), L(30)}; }
    int L(double n) const { return scaled(n, scale); }

    float scale = 1.0f;
    Rect panel, list, up, confirm;
    int visible = 1;  // rows the list shows
};

TEST_F(FileBrowserProcess, ListsPicksRefusesAndOpens) {
    const fs::path plans = home / "plans";
    for (const char* d : {"b", "A", "locked"}) fs::create_directories(plans / d);
    for (const char* f : {"c.dwg", "B.DXF", "notes.txt", "locked/inside.dxf"}) home.file(std::string("plans/") + f);
    ASSERT_TRUE(ov::BinaryFormat::save(ov::Document{}, plans / "site.ovbin", nullptr));
    ASSERT_EQ(::mkfifo((plans / "pipe.dxf").c_str(), 0600), 0);
    fs::permissions(plans / "locked", fs::perms::none);
    const std::vector<std::string> unprivileged{"setpriv", "--inh-caps=-all",
                                                "--bounding-set=-dac_override,-dac_read_search"};
    int rc = -1;
    std::vector<std::string> probe = unprivileged;
    probe.insert(probe.end(), {"ls", (plans / "locked").string()});
    runTool(probe, environment(), &rc);
    const bool canDrop = rc != 0 && rc != 127 && ::access("/usr/bin/setpriv", X_OK) == 0;

    start(plans, canDrop ? unprivileged : std::vector<std::string>{});
    openBrowser();
    measure();

    // Folders first, then the drawings OPEN takes; the text file and the pipe are not listed.
    std::string text;
    EXPECT_TRUE(listReads({"[DIR] A", "[DIR] b", "[DIR] locked", "B.DXF", "c.dwg", "site.ovbin"}, text)) << text;
    EXPECT_EQ(text.find("notes"), std::string::npos) << text;
    EXPECT_EQ(text.find("pipe"), std::string::npos) << text;
    // The panel's title reads above the list.
    EXPECT_NE(squeezed(read(Rect{panel.x, panel.y, panel.width, L(38)})).find("Filebrowser"), std::string::npos);

    // A pipe typed by name is refused, and the browser stays.
    xdotool({"type", "--delay", "30", "pipe.dxf"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(statusShown("Selected file does not exist or cannot be accessed")) << gui->err();
    for (int i = 0; i < 8; ++i) xdotool({"key", "BackSpace"});

    // The folder without read rights lists empty; UP comes back.
    if (canDrop) {
        clickRow(2);
        EXPECT_TRUE(listReads({"No matching files"}, text)) << text;
        click(up.x + up.width / 2, up.y + up.height / 2);
        EXPECT_TRUE(listReads({"[DIR] A", "site.ovbin"}, text)) << text;
    }
    // A double click on the drawing opens it.
    clickRow(5, 2);
    ASSERT_TRUE(statusShown("Opened site.ovbin")) << gui->err();

    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui->wait(20s), 0) << gui->err();
}

TEST_F(FileBrowserProcess, AnImportListsInOrderAndTheKeysWalkPickAndTypePaths) {
    const fs::path plans = home / "plans";
    for (const char* d : {"b", "A/sub"}) fs::create_directories(plans / d);
    for (const char* f : {"c.dwg", "B.DXF", "notes.txt"}) home.file(std::string("plans/") + f);
    for (const char* f : {"A/east.ovbin", "A/west.ovbin", "A/sub/plan.ovbin", "abs.ovbin"})
        ASSERT_TRUE(ov::BinaryFormat::save(ov::Document{}, (f[0] == 'A' ? plans : home.path()) / f, nullptr));
    start(plans);

    // DWG/DXF import: folders first, then the drawings it takes, upper case before lower; no text file.
    type("IMPORTDWG");
    key("Return");
    ASSERT_TRUE(statusShown("System file picker unavailable; using built-in browser")) << gui->err();
    measure();
    std::string text;
    EXPECT_TRUE(listReads({"[DIR] A", "[DIR] b", "B.DXF", "c.dwg"}, text)) << text;
    EXPECT_EQ(text.find("notes"), std::string::npos) << text;
    EXPECT_NE(squeezed(read(confirm)).find("IMPORTDWG"), std::string::npos);
    // Escape closes it: Ctrl+O, which the open browser would not take, opens it again.
    key("Escape");
    openBrowser();

    // A typed folder is entered; the arrows stop at the ends and Return opens the row chosen.
    type("A");
    key("Return");
    EXPECT_TRUE(listReads({"[DIR] sub", "east.ovbin", "west.ovbin"}, text)) << text;
    for (const char* k : {"Down", "Down", "Down", "Down", "Up"}) key(k);
    key("Return");
    ASSERT_TRUE(statusShown("Opened east.ovbin")) << gui->err();

    // Typed names: a path below the folder; BackSpace takes a whole character; Ctrl+L puts the folder in
    // front, ready for an absolute path; an absolute path elsewhere.
    openBrowser();
    type("A/sub/plan.ovbin");
    key("Return");
    ASSERT_TRUE(statusShown("Opened plan.ovbin")) << gui->err();
    openBrowser();
    type("zz");
    key("ctrl+l");
    key("BackSpace");
    type("/A/west.ovbin\xC3\xA9");
    key("BackSpace");
    key("Return");
    ASSERT_TRUE(statusShown("Opened west.ovbin")) << gui->err();
    openBrowser();
    type((home / "abs.ovbin").string());
    key("KP_Enter");
    ASSERT_TRUE(statusShown("Opened abs.ovbin")) << gui->err();

    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui->wait(20s), 0) << gui->err();
}

TEST_F(FileBrowserProcess, AHugeFolderListsItsFirst5000AndDoubleClicksAreTimed) {
    const fs::path many = home / "many";
    fs::create_directories(many);
    ASSERT_TRUE(ov::BinaryFormat::save(ov::Document{}, many / "f0000.ovbin", nullptr));
    for (int i = 1; i < 6000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.ovbin", i);
        fs::copy_file(many / "f0000.ovbin", many / name);
    }
    // The rows expected: the first 5,000 names the folder delivers, sorted; and all 6,000 sorted.
    std::vector<std::string> rows, all;
    for (const fs::directory_entry& e : fs::directory_iterator(many)) {
        all.push_back(e.path().filename().string());
        if (rows.size() < 5000) rows.push_back(all.back());
    }
    std::sort(rows.begin(), rows.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 6000u);
    start(many);
    openBrowser();
    measure();
    const int last = 5000 - visible;  // the first row shown at the end of the list
    ASSERT_GT(last, 2 * visible);

    // Two clicks on one row 0.5 s apart only select it (Down then takes the next row); 0.3 s apart they open.
    clickRow(0, 2, 500);
    key("Down");
    key("Return");
    ASSERT_TRUE(statusShown("Opened " + rows[1])) << gui->err();
    EXPECT_EQ(gui->err().find("Opened " + rows[0]), std::string::npos);
    openBrowser();
    clickRow(2, 2, 300);
    ASSERT_TRUE(statusShown("Opened " + rows[2])) << gui->err();

    // Page Down to the end and one Page Up: the row first shown then.
    openBrowser();
    xdotool({"key", "--repeat", std::to_string(5000 / visible + 5), "--delay", "5", "Page_Down"});
    key("Page_Up");
    clickRow(0);
    key("Return");
    ASSERT_TRUE(statusShown("Opened " + rows[last - visible])) << gui->err();

    // A row where 5,000 rows and 6,000 differ: the first place where the names part, paged to; past the
    // first rows opened. When the cut kept the 5,000 smallest names, the list's end differs instead.
    std::size_t k = 0;
    while (k < rows.size() && rows[k] == all[k]) ++k;
    int pages = 5000 / visible + 5;
    if (k < rows.size()) {
        k = std::max<std::size_t>(k, 3);
        if (k == static_cast<std::size_t>(last - visible)) ++k;
        pages = static_cast<int>(k) / visible;
    } else {
        k = 4999;
    }
    const int top = std::min(pages * visible, last);
    openBrowser();
    if (pages > 0) xdotool({"key", "--repeat", std::to_string(pages), "--delay", "5", "Page_Down"});
    clickRow(static_cast<int>(k) - top);
    key("Return");
    ASSERT_TRUE(statusShown("Opened " + rows[k])) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
