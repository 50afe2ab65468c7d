// The real Orvaline under its own X server opens a DXF with external references named on its command line:
// the new tab is inked along the referenced drawing's LINE where python3-ezdxf's INSERT matrix places it,
// and blank where a missing and a cyclic reference would have drawn; the import's JSON report says so too.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "core/geometry/types.h"
#include "gui_process.h"

namespace ov::app_test {
namespace {

using ov::testing::runTool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class XrefWindowProcess : public GuiProcess {
protected:
    XrefWindowProcess() { startInSetUp = false; }
};

TEST_F(XrefWindowProcess, TheReferenceIsInkedWhereItsInsertPlacesItAndMissingAndCyclicOnesStayBlank) {
    const auto env = environment();
    int rc = -1;
    runTool({"/usr/bin/python3", ORV_SOURCE_DIR "/tests/import/xref/make_xref_sets.py", home.path().string(), "window"},
            env, &rc);
    ASSERT_EQ(rc, 0);
    const fs::path host = home / "window/host.dxf";
    std::map<std::string, std::vector<ov::Vec2>> expected;
    {
        std::ifstream in(home / "window/expected.txt");
        std::string name;
        ov::Vec2 p;
        while (in >> name >> p.x >> p.y) expected[name].push_back(p);
    }
    ASSERT_EQ(expected.size(), 3u);

    const WindowLayout window = defaultWindowLayout(server.name());
    // The drawing spans 200 x 200 units from the origin (its own two lines; the references lie inside), and a
    // new tab fits nine tenths of the canvas to it.
    const ov::Aabb2 box{0, 0, 200, 200};
    const Rect c = window.canvas;
    const double zoom = std::min(0.9 * c.width / std::max(box.maxX - box.minX, 1.0),
                                 0.9 * c.height / std::max(box.maxY - box.minY, 1.0));
    const ov::Vec2 center{(box.minX + box.maxX) * 0.5, (box.minY + box.maxY) * 0.5};
    const auto screen = [&](ov::Vec2 w) {
        return std::pair<int, int>{static_cast<int>(std::lround((w.x - center.x) * zoom + c.width * 0.5 + c.x)),
                                   static_cast<int>(std::lround(c.y + c.height * 0.5 - (w.y - center.y) * zoom))};
    };

    start({host.string()});
    ASSERT_TRUE(statusBegins("CAD imported in new tab: ")) << gui->err();
    key("Escape");  // the notice
    moveTo(5, 5);   // no cursor on the canvas
    std::this_thread::sleep_for(500ms);

    const ov::testing::WindowShot shot = this->shot();
    ASSERT_GT(shot.width, 0);
    const std::uint32_t background = shot.at(c.x + c.width / 2, c.y + 2);
    // Ink: neither the canvas nor the snap lattice behind the drawing.
    const auto inked = [&](ov::Vec2 w) {
        const auto [x, y] = screen(w);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (const std::uint32_t p = shot.at(x + dx, y + dy); p != background && p != 0x4E4E4Eu) return true;
        return false;
    };
    for (const ov::Vec2 q : expected["PART"]) EXPECT_TRUE(inked(q)) << "PART " << q.x << " " << q.y;
    for (const char* blank : {"MISS", "SELF"})
        for (const ov::Vec2 q : expected[blank]) EXPECT_FALSE(inked(q)) << blank << " " << q.x << " " << q.y;
    EXPECT_TRUE(inked({20, 0}));     // the host's own line
    EXPECT_TRUE(inked({198, 200}));  // and its far corner

    // The report the program wrote for the import names the same three decisions.
    std::smatch report;
    const std::string trace = gui->err();
    ASSERT_TRUE(std::regex_search(
        trace, report,
        std::regex("\\[Orvaline CAD\\] import=ready source=" + host.string() + " report=(\\S+\\.json)\n")))
        << trace;
    const std::string facts =
        runTool({"/usr/bin/python3", "-c",
                 "import json,sys; r=json.load(open(sys.argv[1])); print(r['xrefsDiscovered'], r['xrefsResolved'], "
                 "r['xrefsMissing'], r['xrefsCycles'], r['xrefStatus'])",
                 report[1].str()},
                env);
    EXPECT_EQ(facts, "3 1 1 1 PARTIAL\n");
}

}  // namespace
}  // namespace ov::app_test
