// Hatching, surfaces and materials, the clipping plane and solar heights through the built orvaline_cli: the
// worked examples with their exact replies, and the drawings the sessions saved.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "cli_transcript.h"
#include "core/document/document.h"

namespace ov::cli::test {
namespace {

const std::string kPolyNext = "Specify next point [Close/Undo/Arc/Width] <Enter to finish>:";
// First line of the HATCHINFO reply, ahead of the line with the selected count and the lines for
// the surfaces.
const std::string kHatchInfo = "HATCHINFO \u00B7 wheel to inspect selected hatches\n";

TEST(CliHatchCommands, HatchEditInfoAndPatternCatalogue) {
    TempDir dir;
    // ZZCLI has one line family and loads; BROKEN has a header with no family under it and is
    // counted as rejected, so PATLOAD answers 1 pattern, 1 rejected. The upper-case extension must
    // be accepted too.
    writeFile(dir / "hatch.PAT", "*ZZCLI, stripes\n0, 0,0, 0,2\n*BROKEN, no families\n");
    // The content is a well-formed pattern, so the refusal of this file can come only from its
    // extension.
    writeFile(dir / "hatch.txt", "*NEVER, read\n0, 0,0, 0,2\n");
    // A step holds the prompt, the typed line and the reply. Making Walls current gives the second
    // outline an unlocked layer, so HATCH can work on it and creates Surface #4. The refused BRICK
    // and zero-scale forms leave that hatch at scale 1, as HATCHINFO shows. HATCHSCALE multiplies:
    // HE sets 4, HS 0.5 makes 4 x 0.5 = 2, and the next HI reports scale=2.
    const std::vector<Exchange> steps = {
        {"Command:", "POLYLINE 0,0 40,0 40,20 0,20 C", "POLYLINE created #1\n"},
        {"Command:", "PLANARSRF", "PLANARSRF created Surface #2\n"},
        // The surface is selected; its layer is then locked.
        {"Command:", "LAYER LOCK 0", "Layer LOCK: 0\n"},
        {"Command:", "HATCH",
         "Error: HATCH requires an editable Surface or one or more closed POLYLINE/CURVE loops.\n"},
        {"Command:", "LAYER MAKE Walls", "Current layer: Walls\n"},
        {"Command:", "POLYLINE 50,0 60,0 60,10 C", "POLYLINE created #3\n"},
        {"Command:", "HATCH", "HATCH ANSI31 applied to Surface #4\n"},
        {"Command:", "HATCH BRICK 2 45", "Error: HATCH: unknown/invalid PAT pattern: BRICK\n"},
        {"Command:", "HATCH ANSI31 0", "Error: HATCH: positive scale and finite rotation required\n"},
        {"Command:", "HATCHINFO", kHatchInfo + "HATCHINFO / 1 selected\n#4 ANSI31 scale=1 rotation=0 deg families=1\n"},
        {"Command:", "PATLIST", "PATLIST / hatch patterns (1)\nPATTERN LIBRARY / 1 definitions\nANSI31\n"},
        {"Command:", "PATLOAD hatch.txt", "Error: PATLOAD expects a .pat file\n"},
        {"Command:", "PATLOAD hatch.PAT", "PATLOAD: 1 pattern(s), 1 rejected\n"},
        {"Command:", "PATLIST", "PATLIST / hatch patterns (2)\nPATTERN LIBRARY / 2 definitions\nANSI31\nZZCLI\n"},
        // Aliases reach the one-line forms: no step is left open that could only refuse.
        {"Command:", "HE zzcli 4", "HATCHEDIT: updated 1 Surface(s)\n"},
        {"Command:", "HS 0.5", "HATCHSCALE: updated 1 Surface(s)\n"},
        {"Command:", "HR 90", "HATCHROTATE: updated 1 Surface(s)\n"},
        {"Command:", "HI", kHatchInfo + "HATCHINFO / 1 selected\n#4 ZZCLI scale=2 rotation=90 deg families=1\n"},
        {"Command:", "H ANSI31 2 45", "HATCH ANSI31 applied to Surface #4\n"},
        // Enter starts HATCH anew: its typed scale and rotation are not replayed.
        {"Command:", "", "HATCH ANSI31 applied to Surface #4\n"},
        {"Command:", "HI", kHatchInfo + "HATCHINFO / 1 selected\n#4 ANSI31 scale=1 rotation=0 deg families=1\n"},
        {"Command:", "HATCHEDIT", "Error: HATCHEDIT <PAT name> [scale] [rotation degrees]\n"},
        {"Command:", "SAVE hatch.ovbin", "Saved.\n"},
    };
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "hatch.ovbin");
    // The outlines stay beside the surfaces made from them: polylines #1 and #3, surfaces #2 and
    // #4.
    EXPECT_EQ(doc.geometry.liveCount(), 4u);
    const auto walls = doc.layers.find("Walls");
    ASSERT_TRUE(walls);
    // Surface #4 was made while Walls was current and must lie there, not on the locked layer 0.
    EXPECT_EQ(doc.geometry.styleOf(4).layer, *walls);
    const SurfaceAppearance look = *doc.geometry.surfaceAppearance(4);
    EXPECT_EQ(look.kind, 4);
    EXPECT_EQ(look.patternName, "ANSI31");
    // Asserted, since the lines below index the first family and would read past the end of an
    // empty list.
    ASSERT_EQ(look.patternLines.size(), 1u);
    // ANSI31 as HATCH started anew gives it: 45 degrees, 3.175 apart across the lines.
    EXPECT_NEAR(look.patternLines[0].angle, M_PI / 4, 1e-12);
    // The offset is 3.175 long and at right angles to the 45 degree lines: 3.175 x 0.7071 is about
    // 2.245, giving -2.245, 2.245. Replaying the typed scale 2 and rotation 45 would change both
    // the angle and this offset.
    EXPECT_NEAR(look.patternLines[0].offset.x, -3.175 * M_SQRT1_2, 1e-12);
    EXPECT_NEAR(look.patternLines[0].offset.y, 3.175 * M_SQRT1_2, 1e-12);
    // The locked surface kept its plain appearance.
    EXPECT_EQ(doc.geometry.surfaceAppearance(2)->kind, 0);
}

TEST(CliSolarCommands, HeightsSolarModeAndProjectionForms) {
    TempDir dir;
    // Heights must be above 0 and at most 1e12: 0, -5 and 2e12 get this reply, while 1e12 itself
    // is accepted.
    const std::string range = "Error: SOLARHEIGHT requires a positive drawing-unit height (<=1e12)\n";
    const std::string nothing =
        "Error: MAKE2D: select SOLARHEIGHT-extruded Line/Polyline/Curve/Surface objects first.\n";
    // The second CLEAR still reports one object, so clearing an object without a height is no
    // error. After LOAD the polyline has its height again, yet MAKE2D asks for a selection, so
    // loading leaves nothing selected. View words are checked before that: SIDE is refused as
    // unsupported with nothing selected. With FROM3DM the view is also checked before the file,
    // since part.3dm does not exist in the folder and SIDE is still the reason given.
    const std::vector<Exchange> steps = {
        {"Command:", "POLYLINE 0,0 40,0 40,20 0,20 C", "POLYLINE created #1\n"},
        {"Command:", "SOLARHEIGHT 0", range},
        {"Command:", "SOLARHEIGHT -5", range},
        {"Command:", "SOLARHEIGHT 2e12", range},
        {"Command:", "SAVE none.ovbin", "Saved.\n"},
        {"Command:", "SOLARHEIGHT 1e12", "Solar height set for 1 selected object(s)\n"},
        {"Command:", "SAVE high.ovbin", "Saved.\n"},
        {"Command:", "SOLARHEIGHT CLEAR", "Solar height cleared for 1 selected object(s)\n"},
        {"Command:", "SOLARHEIGHT CLEAR", "Solar height cleared for 1 selected object(s)\n"},
        {"Command:", "TEXT 0,0 note", "TEXT created #2\n"},
        {"Command:", "SOLARHEIGHT 5", "Error: SOLARHEIGHT supports Line/Polyline/Curve/Surface and Block only\n"},
        {"Command:", "LOAD high.ovbin", "Loaded 1 model-space entities.\n"},
        {"Command:", "SOLAR on", "Solar 2.5D ON\n"},
        {"Command:", "SOLAR", "Error: SOLAR ON | OFF\n"},
        {"Command:", "MAKE2D isometric", nothing},
        {"Command:", "MAKE2D SIDE", "Error: MAKE2D: unsupported view. Use ISO/TOP/FRONT/RIGHT/LEFT/BACK/BOTTOM.\n"},
        {"Command:", "MAKE2D TOP FRONT", "Error: MAKE2D [ISO|TOP|FRONT|RIGHT|LEFT|BACK|BOTTOM]\n"},
        {"Command:", "MAKE2D FROM3DM", "Error: MAKE2D FROM3DM \"file.3dm\" [ISO|TOP|FRONT|RIGHT|LEFT|BACK|BOTTOM]\n"},
        {"Command:", "MAKE2D FROM3DM part.3dm SIDE", "Error: MAKE2D FROM3DM: unsupported view.\n"},
        {"Command:", "MAKE2D FROM3DM part.3dm", "Error: MAKE2D 3DM: openNURBS could not read the file.\n"},
        {"Command:", "MAKE2D", nothing},
        {"Command:", "SAVE after.ovbin", "Saved.\n"},
    };
    expectTranscript(steps, dir.path(), "Command:");
    // Saved right after the three refused heights, so an entry here would mean that one of them
    // had been stored.
    EXPECT_TRUE(loaded(dir / "none.ovbin").entitySolarHeights.empty());
    // The map goes from object id to height. Exact comparison is sound because a double holds 1e12
    // without rounding.
    EXPECT_EQ(loaded(dir / "high.ovbin").entitySolarHeights, (std::unordered_map<std::uint64_t, double>{{1, 1e12}}));
    // The session ends on the loaded drawing, so equal bytes show that SOLAR on and the refused
    // MAKE2D forms changed nothing that is saved.
    EXPECT_EQ(readFile(dir / "high.ovbin"), readFile(dir / "after.ovbin"));
}

// Extruded objects drawn as hidden-line views: each new object is selected as it is made, then raised and drawn.
TEST(CliSolarCommands, Make2dViewsOfExtrudedObjects) {
    TempDir dir;
    // Object numbers follow from the edge counts: the first view draws 4 + 4 = 8 lines, #2 to #9,
    // so the next polyline is #10; its view takes #11 to #18 and the circle becomes #19. A change
    // in the number of edges drawn therefore shifts the later ids as well.
    const std::vector<Exchange> steps = {
        {"Command:", "POLYLINE 0,0 10,0 10,5 0,5 C", "POLYLINE created #1\n"},
        {"Command:", "SOLARHEIGHT 3", "Solar height set for 1 selected object(s)\n"},
        {"Command:", "MAKE2D TOP", "MAKE2D TOP: 4 visible / 4 hidden native edges\n"},
        // The selection is now the drawn lines, which have no height.
        {"Command:", "MAKE2D FRONT", "Error: MAKE2D: every selected object must have positive SOLARHEIGHT.\n"},
        {"Command:", "POLYLINE 0,20 10,20 10,25 0,25 C", "POLYLINE created #10\n"},
        {"Command:", "SOLARHEIGHT 3", "Solar height set for 1 selected object(s)\n"},
        {"Command:", "MAKE2D front", "MAKE2D FRONT: 4 visible / 4 hidden native edges\n"},
        {"Command:", "CIRCLE 100,0 5", "CIRCLE created #19\n"},
        {"Command:", "SOLARHEIGHT 4", "Solar height set for 1 selected object(s)\n"},
        {"Command:", "MAKE2D ISO", "MAKE2D ISO: 257 visible / 1209 hidden native edges\n"},
        {"Command:", "SAVE views.ovbin", "Saved.\n"},
    };
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "views.ovbin");
    const auto visible = doc.layers.find("MAKE2D_VISIBLE");
    const auto hidden = doc.layers.find("MAKE2D_HIDDEN");
    // Both layers must exist before the lookups below dereference them.
    ASSERT_TRUE(visible && hidden);
    EXPECT_EQ(doc.layers.view(*hidden)->color, 0x808080u);
    std::size_t onVisible = 0, onHidden = 0;
    Aabb2 first;
    // Counts the lines by layer, a true comparison adding 1, and skips records that are no longer
    // alive. The polylines and the circle that were drawn as input are not counted.
    for (const LineRec& l : doc.geometry.lines) {
        if (!l.alive) continue;
        onVisible += l.style.layer == *visible;
        onHidden += l.style.layer == *hidden;
        // Ids 2 to 9 are the eight lines of the first top view, so this box measures that view
        // alone and not the later ones.
        if (l.id >= 2 && l.id <= 9) {
            first.expand(l.a);
            first.expand(l.b);
        }
    }
    // The sums are the counts from the three MAKE2D replies, 265 visible and 1217 hidden, so the
    // replies must agree with the lines actually saved on the two layers.
    EXPECT_EQ(onVisible, 4u + 4 + 257);
    EXPECT_EQ(onHidden, 4u + 4 + 1209);
    // The top view of the 10 × 5 box sits a gap of 10 to the right of it, bottoms level.
    EXPECT_NEAR(first.minX, 20, 1e-6);
    EXPECT_NEAR(first.minY, 0, 1e-6);
    EXPECT_NEAR(first.maxX, 30, 1e-6);
    EXPECT_NEAR(first.maxY, 5, 1e-6);
}

TEST(CliSurfaceCommands, EdgesBoundariesMaterialsAndClippingPlane) {
    TempDir dir;
    // LINE ends its reply with this prompt, and the blank answer that finishes the command is
    // typed at it.
    const std::string next = "Specify next point [Undo/Close] <Enter/Space to finish>:";
    // Five points make four lines, #1 to #4, and the reply names the last. EDGESRF then gives
    // Surface #5 and the boundary curve is #6, which is why SURFPBR refuses 6 and takes 5. A
    // refused answer keeps its step open: metallic 1.5 is turned down and 0.25 is accepted at the
    // same prompt. An empty texture path means none, but an empty pattern path is refused.
    const std::vector<Exchange> steps = {
        {"Command:", "LINE 0,0 10,0 10,10 0,10 0,0", "LINE created #4; " + next + "\n"},
        {next, "", "LINE finished\n"},
        // The last line alone is pending: it closes no loop and is dropped, so ALL is then taken.
        {"Command:", "EDGESRF", "Select connected edges [CURRENT]:\n"},
        {"Select connected edges [CURRENT]:", "ALL", "Error: EDGESRF requires a closed chain of connected edges.\n"},
        {"Select connected edges [CURRENT]:", "ALL", "EDGESRF created Surface #5\n"},
        {"Command:", "HATCHGENERATEBOUNDARY", "HATCHGENERATEBOUNDARY created 1 closed curve(s)\n"},
        {"Command:", "SURFPBR", "Select Surface:\n"},
        {"Select Surface:", "6", "Error: Select Surface:\n"},
        {"Select Surface:", "5", "Base color #RRGGBB:\n"},
        {"Base color #RRGGBB:", "#ff8000", "Metallic 0..1:\n"},
        {"Metallic 0..1:", "1.5", "Error: Metallic 0..1:\n"},
        {"Metallic 0..1:", "0.25", "Roughness 0..1:\n"},
        {"Roughness 0..1:", "0.5", "Base-color texture path <none>:\n"},
        {"Base-color texture path <none>:", "", "PBR material bound to Surface #5\n"},
        {"Command:", "SURFPATTERN", "Select Surface:\n"},
        {"Select Surface:", "5", "Pattern image path:\n"},
        {"Pattern image path:", "", "Error: Pattern image path required.\n"},
        {"Pattern image path:", "img/stone tile.png", "Pattern scale <1.0>:\n"},
        {"Pattern scale <1.0>:", "0", "Error: Pattern scale:\n"},
        {"Pattern scale <1.0>:", "2.5", "Surface pattern bound: img/stone tile.png\n"},
        {"Command:", "CLIPPINGPLANE", "Specify clipping origin or [OFF]:\n"},
        {"Specify clipping origin or [OFF]:", "3,4", "Specify visible-side direction:\n"},
        {"Specify visible-side direction:", "3,4", "Error: Direction cannot be zero.\n"},
        {"Specify visible-side direction:", "OFF", "Error: Specify visible-side direction:\n"},
        {"Specify visible-side direction:", "6,8", "CLIPPINGPLANE ON\n"},
        {"Command:", "SAVE surf.ovbin", "Saved.\n"},
    };
    // The clipping steps show that the direction is measured from the origin: with origin 3,4 the
    // point 3,4 gives a zero vector and is refused, while 6,8 gives 3,4. OFF is offered at the
    // first prompt and refused at the second.
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "surf.ovbin");
    const auto loops = doc.geometry.surfaceLoops(5);
    ASSERT_EQ(loops.size(), 1u);
    double twice = 0;
    // Shoelace sum of twice the signed area; the modulo joins the last corner to the first. For
    // the 10 by 10 square the four terms are 0, 100, 100 and 0 in some order, so 200 is halved to
    // 100. The absolute value below makes the direction of the loop irrelevant.
    for (std::size_t i = 0; i < loops[0].size(); ++i) {
        const Vec2 a = loops[0][i], b = loops[0][(i + 1) % loops[0].size()];
        twice += a.x * b.y - b.x * a.y;
    }
    EXPECT_DOUBLE_EQ(std::fabs(twice / 2), 100.0);
    // Object #6 is the curve made by HATCHGENERATEBOUNDARY.
    EXPECT_TRUE(doc.geometry.path(6)->closed);
    const SurfaceAppearance look = *doc.geometry.surfaceAppearance(5);
    // SURFPATTERN ran after SURFPBR on the same surface. The colour, metallic and roughness values
    // given first must survive beside the pattern's path and scale.
    EXPECT_EQ(look.kind, 2);
    EXPECT_EQ(look.baseColor, 0xFF8000u);
    EXPECT_EQ(look.materialParams[1], 0.25);
    EXPECT_EQ(look.materialParams[2], 0.5);
    // The blank in the path is kept without quotes. The test creates no such image, so binding a
    // pattern does not need the file to exist.
    EXPECT_EQ(look.materialTexts[0], "img/stone tile.png");
    EXPECT_EQ(look.patternScale, 2.5);
}

TEST(CliSurfaceCommands, ThePaperSheetKeepsItsAppearance) {
    TempDir dir;
    const std::string locked = "Error: Object or layer is locked/off/frozen.\n";
    // The sheet is an object with an id, #1, but lies on a locked layer. Naming it gives the lock
    // error, while CURRENT gives the plain prompt error. SAVE typed at the open prompt still runs
    // as a command and leaves SURFPBR waiting, so the transcript ends at Select Surface.
    expectTranscript({{"Command:", "PAPER",
                       "PAPER created A3 Landscape 420 x 297 at 96.00 DPI (x1.00, world 420.00 x 297.00) on locked "
                       "bottom PAPER layer (#1)\n"},
                      {"Command:", "SAVE before.ovbin", "Saved.\n"},
                      {"Command:", "SURFPBR", "Select Surface:\n"},
                      {"Select Surface:", "1", locked},
                      // Nothing is selected: the sheet is not the current selection.
                      {"Select Surface:", "CURRENT", "Error: Select Surface:\n"},
                      {"Select Surface:", "SAVE after.ovbin", "Saved.\n"}},
                     dir.path(), "Select Surface:");
    // The drawing saved in the middle of SURFPBR must match the one saved before it, so the
    // refused picks left no trace on the sheet.
    EXPECT_EQ(readFile(dir / "before.ovbin"), readFile(dir / "after.ovbin"));
}

TEST(CliSurfaceCommands, BooleansRefuseEveryAnswer) {
    // The shell has no cancel, so each boolean gets a session of its own.
    for (const char* name : {"BOOLEAN1", "BOOLEAN2", "BOOLEAN3"}) {
        // Declared inside the loop, so the sessions do not share a folder.
        TempDir dir;
        const std::string refusal = std::string("Error: ") + name +
                                    " is registered; robust BRep boolean remains delegated to the Rhino/openNURBS "
                                    "backend in this build.\n";
        // Nothing has been drawn, yet ALL and a blank answer get the same refusal, so it does not
        // depend on having operands. The step stays open after both answers, which is why the
        // transcript ends at its prompt and not at Command.
        expectTranscript({{"Command:", name, "Select operands:\n"},
                          {"Select operands:", "ALL", refusal},
                          {"Select operands:", "", refusal}},
                         dir.path(), "Select operands:");
    }
}

}  // namespace
}  // namespace ov::cli::test
