// The real Orvaline program shows paragraph text as ezdxf's drawing add-on draws it: paragraphs of the ezdxf
// drawing of MTEXT with inline codes, imported and saved as a .ovbin, are opened from the command line, and the
// screenshot's canvas, fitted as the program fits a drawing it opens, is compared by ink with ezdxf's picture
// of the same window within 2 pixels (the other cells lie outside it).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "app/kit/review_png.h"
#include "app/kit/window_layout.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/view_fitting.h"
#include "import/dwg/dwg_import.h"
#include "test_support/ink_compare.h"

// X11 (through the window fixture) last: its macros must not reach the headers above.
#include "gui_process.h"

namespace ov::app_test {
namespace {

constexpr std::uint32_t kCanvasBackground = 0x232323;
// The snap lattice behind the drawing is no ink of the text.
constexpr std::uint32_t kLattice = 0x4E4E4E;

bool background(std::uint32_t rgb) { return rgb == kCanvasBackground || rgb == kLattice; }

class CanvasTextProcess : public GuiProcess {
protected:
    CanvasTextProcess() { startInSetUp = false; }
};

TEST_F(CanvasTextProcess, TheProgramShowsParagraphTextAsEzdxfDrawsIt) {
    int status = -1;
    ov::testing::runTool({"/usr/bin/python3", ORV_TEST_DATA_DIR "/text/make_text_drawings.py", home.path().string()},
                         {{"PATH", "/usr/bin:/bin"}}, &status);
    ASSERT_EQ(status, 0) << "python3-ezdxf could not write the text drawings";
    const std::filesystem::path dxf = home.path() / "mtext.dxf", file = home.path() / "mtext.ovbin";
    Document doc;
    std::string error;
    ASSERT_TRUE(DwgImport::importDxf(doc, dxf, nullptr, &error)) << error;
    // The first two cells (font and brace codes, stripped), so the fitted view shows capitals 15 pixels tall.
    const std::vector<std::uint64_t> ids(doc.geometry.entityIds().begin(), doc.geometry.entityIds().end());
    for (const std::uint64_t e : ids) {
        const Aabb2 b = doc.geometry.bounds(e);
        if (b.maxX > 290 || b.minY < -38) doc.geometry.erase(e);
    }
    ASSERT_TRUE(BinaryFormat::save(doc, file, &error)) << error;
    const std::optional<Aabb2> box = visibleGeometryBoundsImpl(doc, false);
    ASSERT_TRUE(box);

    // The view the program fits on opening, from its own layout.
    const Rect c = defaultWindowLayout(server.name()).canvas;
    const double scale = std::min(0.9 * c.width / (box->maxX - box->minX), 0.9 * c.height / (box->maxY - box->minY));
    const Vec2 centre{(box->minX + box->maxX) * 0.5, (box->minY + box->maxY) * 0.5};
    const ov::testing::InkWindow window{centre.x - c.width / (2 * scale),
                                        centre.y - c.height / (2 * scale),
                                        centre.x + c.width / (2 * scale),
                                        centre.y + c.height / (2 * scale),
                                        c.width,
                                        c.height};

    start({file.string()});
    // The program paints on its own clock: the canvas is read once it has ink and two shots agree.
    ov::testing::WindowShot shot, before;
    for (int i = 0; i < 200; ++i) {
        shot = this->shot();
        bool inked = false;
        for (int y = c.y; !inked && shot.width >= c.right() && y < c.bottom(); y += 2)
            for (int x = c.x; x < c.right(); x += 2)
                if (!background(shot.at(x, y))) {
                    inked = true;
                    break;
                }
        if (inked && shot.rgb == before.rgb) break;
        before = shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(shot.width, c.right());
    std::vector<unsigned char> ink;
    for (int y = c.y; y < c.bottom(); ++y)
        for (int x = c.x; x < c.right(); ++x) {
            const unsigned char value = background(shot.at(x, y)) ? 255 : 0;
            ink.insert(ink.end(), {value, value, value});
        }
    ASSERT_TRUE(ov::linux_ui::writeReviewPng(home.path() / "screen.png", static_cast<unsigned>(c.width),
                                             static_cast<unsigned>(c.height), ink, &error))
        << error;
    ASSERT_TRUE(ov::testing::renderDxfReference(dxf, window, home.path() / "reference.png"));
    const ov::testing::InkScore score =
        ov::testing::compareInk(home.path() / "reference.png", home.path() / "screen.png", 2);
    EXPECT_GE(score.f1, 0.9) << score.output;
}

}  // namespace
}  // namespace ov::app_test
