// Drawings that each place the next under two names, opened in the real Orvaline: twenty-four levels (2^24
// placements) are refused with one message; twenty levels import, and while their million placements are
// drawn, typed keys still reach the command line.

#include <filesystem>
#include <fstream>
#include <string>

// Its X11 headers last: their macros must not reach the headers above.
#include "gui_process.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

// A DXF of one line; with a next file, two XREF blocks of it inserted side by side.
std::string level(const std::string& next) {
    std::string blocks, inserts;
    if (!next.empty()) {
        for (const char* name : {"A", "B"}) {
            blocks += std::string("0\nBLOCK\n2\n") + name + "\n70\n4\n10\n0\n20\n0\n1\n" + next + "\n0\nENDBLK\n";
            inserts += std::string("0\nINSERT\n5\n1") + name + "\n2\n" + name + "\n10\n" +
                       (name[0] == 'A' ? "0" : "20") + "\n20\n0\n";
        }
    }
    return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
           "0\nLINE\n10\n0\n20\n0\n11\n10\n21\n10\n" + inserts + "0\nENDSEC\n0\nEOF\n";
}

fs::path chain(const fs::path& dir, const std::string& prefix, int levels) {
    for (int k = 0; k < levels; ++k)
        std::ofstream(dir / (prefix + std::to_string(k) + ".dxf"))
            << level(k + 1 < levels ? prefix + std::to_string(k + 1) + ".dxf" : "");
    return dir / (prefix + "0.dxf");
}

class XrefFanOutProcess : public GuiProcess {
protected:
    // IMPORTDWG with the file dialog answering path.
    void importDwg(const fs::path& path) {
        writeFakeZenity(home.path(), "echo '" + path.string() + "'");
        typeLine("IMPORTDWG");
    }
};

TEST_F(XrefFanOutProcess, ARefusedFanOutAndTypingWhileALargeOneIsDrawn) {
    const fs::path refused = chain(home.path(), "f", 24);
    importDwg(refused);
    ASSERT_TRUE(statusShown("CAD import failed: XREF placement expansion exceeds the import budget")) << gui->err();
    xdotool({"key", "Escape"});  // the notice

    const fs::path large = chain(home.path(), "w", 20);
    importDwg(large);
    ASSERT_TRUE(statusBegins("CAD imported in new tab: ")) << gui->err();
    xdotool({"key", "Escape"});
    // Each wheel step paints the scene again; the keys typed right after it are shown without waiting for it.
    xdotool({"mousemove", "--window", std::to_string(id), std::to_string(layout.canvas.x + layout.canvas.width / 2),
             std::to_string(layout.canvas.y + layout.canvas.height / 2), "click", "5", "click", "4", "click", "5"});
    xdotool({"type", "--delay", "30", "LINE"});
    const std::string typed = readUntil(layout.commandInput, "LINE");
    EXPECT_TRUE(reads(typed, "LINE")) << typed;
}

}  // namespace
}  // namespace ov::app_test
