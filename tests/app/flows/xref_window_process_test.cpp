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
#include "test_support/eventually.h"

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

    ov::testing::WindowShot shot;
    std::uint32_t background = 0;
    // Ink: neither the canvas nor the snap lattice behind the drawing.
    const auto inked = [&](ov::Vec2 w) {
        const auto [x, y] = screen(w);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (const std::uint32_t p = shot.at(x + dx, y + dy); p != background && p != 0x4E4E4Eu) return true;
        return false;
    };
    // What differs from the expected picture: the placed part, the host's own line and its far corner drawn,
    // the missing and the self-referencing parts not; empty when nothing does.
    const auto misdrawn = [&] {
        std::string wrong;
        const auto expect = [&](ov::Vec2 q, bool ink, const std::string& what) {
            if (inked(q) != ink) wrong += what + " " + std::to_string(q.x) + " " + std::to_string(q.y) + "; ";
        };
        for (const ov::Vec2 q : expected["PART"]) expect(q, true, "PART");
        for (const char* blank : {"MISS", "SELF"})
            for (const ov::Vec2 q : expected[blank]) expect(q, false, blank);
        expect({20, 0}, true, "host line");
        expect({198, 200}, true, "host corner");
        return wrong;
    };
    // Shot until the notice has gone and the drawing shows as expected, or a minute has passed.
    ov::testing::eventually([&] {
        shot = this->shot();
        if (shot.width == 0) return false;
        background = shot.at(c.x + c.width / 2, c.y + 2);
        return misdrawn().empty();
    });
    ASSERT_GT(shot.width, 0);
    EXPECT_EQ(misdrawn(), "");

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
