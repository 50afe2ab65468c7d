// BGCOLOR, GRIDCENTER, LTSCALE, CELTSCALE, PLANE and PAPER through the runtime: the worked examples, the sheet's
// corners against the test's own working-plane arithmetic, the DPI clamp, and refusals that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/geometry/ascii_text.h"
#include "settings_fixture.h"
#include "test_support/temp_dir.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

constexpr double kPi = 3.141592653589793;
// Only the prompt is shared. A refused colour answers with its own message, which starts with
// "BGCOLOR [", and then puts this prompt back.
constexpr const char* kBackgroundPrompt = "Background [Dark/Black/White/Paper/#RRGGBB]:";

class SettingsTest : public SettingsFixture {};

// Covers hex values with and without "#", in either case, and keywords in any case. "DEFACE" is
// the telling entry: it is a word made of six hex digits, so it must be read as the colour
// 0xDEFACE and not looked up as a keyword. The echo is upper case with a leading "#", however the
// colour was typed.
TEST_F(SettingsTest, BackgroundReadsHexBeforeKeywords) {
    struct Case {
        const char* token;
        std::uint32_t color;
        const char* shown;
    };
    const Case cases[] = {
        {"#00ff7f", 0x00FF7F, "#00FF7F"}, {"warm", 0xF4F1E9, "#F4F1E9"},    {"DEFACE", 0xDEFACE, "#DEFACE"},
        {"Dark", 0x232323, "#232323"},    {"default", 0x232323, "#232323"}, {"black", 0x000000, "#000000"},
        {"WHITE", 0xFFFFFF, "#FFFFFF"},   {"paper", 0xF4F1E9, "#F4F1E9"},   {"abcdef", 0xABCDEF, "#ABCDEF"},
    };
    // The starting colour is in none of the cases, so the first case has to change it to pass.
    // Later neighbours may share a colour: "default" follows "Dark" with the same 0x232323 and
    // must still be reported as a change.
    EXPECT_EQ(doc.backgroundColor, 0x212825u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        runTranscript(
            rt, {
                    line("BGCOLOR").accepted().unchanged().prompts(kBackgroundPrompt),
                    line(c.token).accepted().changed().idle().says(std::string("Viewport background: ") + c.shown),
                });
        EXPECT_EQ(doc.backgroundColor, c.color);
    }
    // One start serves all five bad answers, because a refusal leaves the command at its prompt.
    // They are five digits, an empty line, seven digits, an unlisted word and a six-character
    // value with non-hex letters.
    runTranscript(rt, {line("BGCOLOR").accepted()});
    for (const char* bad : {"#12345", "", "#1234567", "grey", "#GG0000"})
        expectRefused(bad, "BGCOLOR [Dark/Black/White/Paper/#RRGGBB]:", kBackgroundPrompt);
}

TEST_F(SettingsTest, GridCenterMovesTheOriginOnly) {
    // A rotation other than zero shows that moving the origin leaves the angle alone. With the
    // default angle a reset would go unnoticed.
    doc.workingPlane.rotation = 0.3;
    runTranscript(rt, {line("GRIDCENTER").accepted().prompts("Specify new grid center:")});
    expectRefused("middle", "Specify new grid center:", "Specify new grid center:");
    // 1e400 is beyond the range of a double, so this has the form of a coordinate pair but no
    // finite x. It must be refused like a plain word.
    expectRefused("1e400,0", "Specify new grid center:", "Specify new grid center:");
    runTranscript(rt, {line("10,-5.5").accepted().changed().idle().says("Grid center updated to 10.00 mm, -5.50 mm")});
    EXPECT_EQ(doc.workingPlane.origin, (Vec2{10, -5.5}));
    EXPECT_EQ(doc.workingPlane.rotation, 0.3);
}

// Both commands go through the same script and differ in name, prompt and the setting they write.
// The two document fields are checked after the loop, so a command that wrote the other's field
// would not fail inside it.
TEST_F(SettingsTest, LinetypeScalesArePositiveAndSurviveSaveAndLoad) {
    for (const char* name : {"LTSCALE", "CELTSCALE"}) {
        SCOPED_TRACE(name);
        const std::string refusal = std::string(name) + " must be a positive number:";
        const std::string prompt =
            std::string(name) == "LTSCALE" ? "Enter global linetype scale:" : "Enter current object linetype scale:";
        runTranscript(rt, {line(name).accepted().prompts(prompt)});
        // 1e-13 is above zero and is still refused, so the lower limit is a small tolerance and
        // not zero itself. Infinity, NaN and an empty answer get the same message.
        for (const char* bad : {"0", "-1", "1e-13", "inf", "nan", "big", ""}) expectRefused(bad, refusal, prompt);
        runTranscript(rt, {line("0.5").accepted().changed().idle().says(std::string(name) + " = 0.50 mm")});
    }
    EXPECT_EQ(doc.ltscale, 0.5);
    EXPECT_EQ(doc.celtscale, 0.5);
    // New entities take the current object scale.
    runTranscript(rt, {line("CELTSCALE 2.5"), line("LINE 0,0 5,0"), line("")});
    // The style keeps the scale as a float while the document compares as a double. 2.5 is exact
    // in both, so plain equality holds.
    EXPECT_EQ(doc.geometry.styleOf(newest()).linetypeScale, 2.5f);

    testing::TempDir dir{"orv-ltscale"};
    ASSERT_TRUE(BinaryFormat::save(doc, dir / "scales.ovbin"));
    Document loaded;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(loaded, dir / "scales.ovbin", &error)) << error;
    // The two scales differ by now, 0.5 and 2.5, so a save or load that swapped them would fail
    // here.
    EXPECT_EQ(loaded.ltscale, 0.5);
    EXPECT_EQ(loaded.celtscale, 2.5);
}

TEST_F(SettingsTest, PlaneByLineOrByTwoPoints) {
    // The line runs straight up from (0, 0), so the plane must take its first end as origin and
    // atan2(10, 0), a quarter turn, as rotation.
    const auto vertical = addLine({0, 0}, {0, 10});
    const auto component = addLine({5, 5}, {6, 6});
    // Making the line a component of a block is what rules it out as an answer to PLANE further
    // down, although its id still exists in the store.
    addInstance({component}, AffineFunction2D{});
    const auto pt = doc.geometry.addPoint({7, 7}, doc.currentEntityStyle());
    // The origin starts away from the line, so the later check for (0, 0) proves that it moved.
    doc.workingPlane.origin = {3, 3};
    runTranscript(rt, {
                          line("PLANE").accepted().prompts("Select line id or specify origin:"),
                          line(id(vertical)).accepted().changed().idle().says("PLANE aligned to line #" + id(vertical)),
                      });
    EXPECT_EQ(doc.workingPlane.origin, (Vec2{0, 0}));
    EXPECT_NEAR(doc.workingPlane.rotation, kPi / 2, 1e-15);

    // A definition component is not a line of the drawing; its id and a point's id read as nothing.
    runTranscript(rt, {line("PLANE").accepted()});
    // The refusal message and the prompt differ by a few words here, so they are passed
    // separately. The three answers are a plain word, a component's id and a point's id.
    expectRefused("here", "Select a line id or specify plane origin:", "Select line id or specify origin:");
    expectRefused(id(component), "Select a line id or specify plane origin:", "Select line id or specify origin:");
    expectRefused(id(pt), "Select a line id or specify plane origin:", "Select line id or specify origin:");
    // The refusals left PLANE waiting for an answer. Without the cancel, the next line would be
    // read as that answer and not as a new command.
    rt.cancel();

    runTranscript(rt, {line("PLANE 10,10").accepted().prompts("Specify X-axis point:")});
    expectRefused("east", "Specify X-axis point:", "Specify X-axis point:");
    runTranscript(rt, {line("7,14").accepted().changed().idle().says("PLANE updated")});
    EXPECT_EQ(doc.workingPlane.origin, (Vec2{10, 10}));
    // The X axis runs from (10, 10) to (7, 14), which is the direction (-3, 4). The angle is about
    // 2.21 radians, in the second quadrant, so a plain atan of the ratio would give the wrong one.
    EXPECT_NEAR(doc.workingPlane.rotation, std::atan2(4.0, -3.0), 1e-15);
    // Two equal points give no direction. The command still succeeds and sets the rotation to
    // zero, and the 2.21 left by the step before makes that visible.
    runTranscript(rt, {line("PLANE 2,2 2,2").accepted().says("PLANE updated")});
    EXPECT_EQ(doc.workingPlane.rotation, 0.0);
}

// One display setting with the sheet scale expected from it. The text is the middle of the reply,
// between the sheet's name and its layer, so the formatted numbers are checked as well as the
// geometry.
struct PaperCase {
    double dpi;
    double scale;
    const char* middle;
};

TEST_F(SettingsTest, PaperSheetFollowsTheDisplayDpiAndTheWorkingPlane) {
    // The scale is the DPI divided by 96, held between 0.25 and 8. 192 gives 2. 12 would give
    // 0.125 and is raised to 0.25, so the width is 420 x 0.25 = 105. 1000 would give about 10.4
    // and is cut to 8, so the width is 3360.
    const PaperCase cases[] = {
        {96, 1, "at 96.00 DPI (x1.00, world 420.00 x 297.00)"},
        {192, 2, "at 192.00 DPI (x2.00, world 840.00 x 594.00)"},
        {12, 0.25, "at 12.00 DPI (x0.25, world 105.00 x 74.25)"},
        {1000, 8, "at 1000.00 DPI (x8.00, world 3360.00 x 2376.00)"},
    };
    doc.workingPlane.origin = {100, -50};
    doc.workingPlane.rotation = kPi / 6;
    const auto drawn = addLine({0, 0}, {1, 1});
    for (const PaperCase& c : cases) {
        SCOPED_TRACE(c.dpi);
        rt.displayDpi = c.dpi;
        // Filled again on each pass because PAPER must leave nothing selected, which selects(0)
        // checks. An empty selection beforehand would prove nothing.
        doc.selectedEntities = {drawn};
        const auto replies = runTranscript(rt, {line("PAPER").accepted().changed().adds(1).selects(0).idle()});
        const std::uint64_t sheet = newest();
        EXPECT_EQ(replies.back().message, std::string("PAPER created A3 Landscape 420 x 297 ") + c.middle +
                                              " on locked bottom PAPER layer (#" + id(sheet) + ")");
        // The corners by the test's own rotation of (420, 297) times the scale.
        const double w = 420 * c.scale, h = 297 * c.scale, cs = std::cos(kPi / 6), sn = std::sin(kPi / 6);
        const Vec2 o{100, -50};
        // The corners run from the origin along the width, to the opposite corner, then back along
        // the height. The loop is compared index by index, so the starting corner and the
        // direction count too.
        const Vec2 expected[] = {o, o + Vec2{w * cs, w * sn}, o + Vec2{w * cs - h * sn, w * sn + h * cs},
                                 o + Vec2{-h * sn, h * cs}};
        const auto loops = doc.geometry.surfaceLoops(sheet);
        ASSERT_EQ(loops.size(), 1u);
        ASSERT_EQ(loops[0].size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(loops[0][k].x, expected[k].x, 1e-6) << k;
            EXPECT_NEAR(loops[0][k].y, expected[k].y, 1e-6) << k;
        }
    }
    // One layer, however many sheets.
    int paperLayers = 0;
    // The comparison adds 1 for each layer whose name reads PAPER in upper case, so a second layer
    // spelt differently would also be counted.
    for (const LayerRecord& r : doc.layers.records()) paperLayers += upperAscii(r.name) == "PAPER";
    EXPECT_EQ(paperLayers, 1);
}

TEST_F(SettingsTest, PaperReusesAPaperLayerOfAnyCaseAndLocksIt) {
    const auto paper = *doc.layers.create("paper");
    const auto walls = *doc.layers.create("Walls");
    // Each property is first set to the opposite of what PAPER must leave, so the checks below
    // cannot pass on a layer that was merely found and left alone.
    doc.layers.setOn(paper, false);
    doc.layers.setFrozen(paper, true);
    doc.layers.setPlottable(paper, false);
    doc.layers.setColor(paper, 0x123456);
    const std::size_t layerCount = doc.layers.records().size();
    runTranscript(rt, {line("PAPER").accepted().changed().adds(1)});
    EXPECT_EQ(doc.layers.records().size(), layerCount);
    const LayerRecord& r = *doc.layers.view(paper);
    // The existing spelling stays; the layer is reused and not renamed.
    EXPECT_EQ(r.name, "paper");
    EXPECT_TRUE(r.on);
    EXPECT_FALSE(r.frozen);
    EXPECT_TRUE(r.locked);
    EXPECT_TRUE(r.plottable);
    EXPECT_EQ(r.color, 0xD8D8D8u);
    // The layer was made before "Walls" and must now come last in the records, so PAPER also moves
    // a layer it reuses.
    EXPECT_EQ(doc.layers.records().back().id, paper);
    EXPECT_NE(doc.layers.records().back().id, walls);

    const std::uint64_t sheet = newest();
    const EntityStyle style = doc.geometry.styleOf(sheet);
    EXPECT_EQ(style.layer, paper);
    // The sheet's own colour is the same grey as the layer's, while its surface is white. The two
    // are stored apart, in the style and in the appearance.
    EXPECT_EQ(style.color, 0xD8D8D8u);
    EXPECT_EQ(style.flags, 0x0803u);
    EXPECT_EQ(style.linetypeScale, 1.0f);
    const SurfaceAppearance look = *doc.geometry.surfaceAppearance(sheet);
    EXPECT_EQ(look.kind, 1);
    EXPECT_EQ(look.baseColor, 0xFFFFFFu);
    EXPECT_EQ(look.materialParams, (std::array<double, 4>{1.0, 0.0, 0.65, 1.0}));
    EXPECT_EQ(look.patternScale, 1.0);
    EXPECT_EQ(look.patternRotation, 0.0);
    // Locked twice over: the sheet cannot be edited.
    EXPECT_FALSE(doc.entityEditable(sheet));
}

}  // namespace
}  // namespace ov
