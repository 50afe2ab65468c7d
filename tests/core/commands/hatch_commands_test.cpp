// HATCH and its editing, report and catalogue forms through the runtime: the worked examples with their
// exact replies, all-or-nothing edits, and drawings that refusals leave byte for byte as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/drawing/hatch_pattern_catalog.h"
#include "edit_fixture.h"
#include "hatch_apply.h"
#include "import/dwg/semantic_store.h"
#include "test_support/temp_dir.h"
#include "transcript.h"

namespace ov::test {
namespace {

// Edits turn the families step by step, so they match a single turn to rounding.
void expectFamiliesNear(const std::vector<HatchPatternLineDef>& got, const std::vector<HatchPatternLineDef>& want) {
    // A size mismatch has to stop the helper before the loop indexes both lists. The assertion
    // returns from this helper only; the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].angle, want[k].angle, 1e-12);
        EXPECT_NEAR(got[k].origin.x, want[k].origin.x, 1e-12);
        EXPECT_NEAR(got[k].origin.y, want[k].origin.y, 1e-12);
        EXPECT_NEAR(got[k].offset.x, want[k].offset.x, 1e-12);
        EXPECT_NEAR(got[k].offset.y, want[k].offset.y, 1e-12);
        // Dashes must match exactly; the tolerance covers only the angle in radians, the origin
        // and the offset.
        EXPECT_EQ(got[k].dashes, want[k].dashes);
    }
}

// Adds closed shapes to the editing fixture and a way to hatch several surfaces at once. Commands
// read their targets from doc.selectedEntities, so a test sets that list before it submits a line,
// and a successful HATCH replaces it with the new surface.
class HatchCommands : public EditFixture {
protected:
    // The square stands on the x axis with its lower left corner at (x, 0). Its default appearance
    // has no hatch, which the tests for unhatched sources and reports rely on.
    std::uint64_t addSquare(double x, double size, std::uint32_t layer = 0) {
        const std::vector<Vec2> loop{{x, 0}, {x + size, 0}, {x + size, size}, {x, size}};
        return doc.geometry.addSurface({loop}, styleOn(layer), SurfaceAppearance{});
    }
    // A 40 by 20 rectangle with area 800. The path is closed by its flag, so the first point is
    // not repeated at the end.
    std::uint64_t addClosedPolyline(std::uint32_t layer = 0) {
        const std::vector<Vec2> pts{{0, 0}, {40, 0}, {40, 20}, {0, 20}};
        return doc.geometry.addPath(pts, true, EntityType::Polyline, styleOn(layer));
    }
    // Uses HATCHEDIT, which patterns the given surfaces in place at scale 1 and rotation 0 instead
    // of making new ones. It leaves them selected, so the next command in a test acts on the same
    // surfaces.
    void hatchAll(const std::vector<std::uint64_t>& ids) {
        doc.selectedEntities = ids;
        ASSERT_TRUE(rt.submit("HATCHEDIT ANSI31").ok);
    }
};

TEST_F(HatchCommands, LockedSurfaceRefusedClosedPolylineGetsAHatchedSurfaceOnTheCurrentLayer) {
    const std::uint64_t locked = addSquare(0, 10, lockedLayer());
    doc.selectedEntities = {locked};
    // Taken after the locked square is added and selected, so the comparison below covers the
    // command alone.
    const auto before = bytes();
    runTranscript(rt, {line("HATCH")
                           .refused()
                           .says("HATCH requires an editable Surface or one or more closed POLYLINE/CURVE loops.")
                           .adds(0)
                           .idle()});
    EXPECT_TRUE(bytes() == before);

    const std::uint64_t polyline = addClosedPolyline();
    const std::uint32_t walls = *doc.layers.create("WALLS");
    // The polyline was drawn on layer 0 before WALLS became current, so the layer check below
    // tells the current layer apart from the layer of the source curve.
    doc.layers.setCurrent(walls);
    doc.selectedEntities = {polyline};
    // Entity ids are handed out in sequence, so the surface that HATCH makes next gets the id
    // after the polyline's.
    const std::uint64_t surface = polyline + 1;
    runTranscript(
        rt,
        {line("HATCH").accepted().changed().says("HATCH ANSI31 applied to Surface #" + id(surface)).adds(1).idle()});
    EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{surface});
    EXPECT_EQ(doc.geometry.styleOf(surface).layer, walls);
    const auto loops = doc.geometry.surfaceLoops(surface);
    ASSERT_EQ(loops.size(), 1u);
    // The absolute value leaves the direction of the loop open; only the area, 40 times 20, is
    // checked.
    EXPECT_DOUBLE_EQ(std::fabs(shoelace(loops[0])), 800.0);
    const SurfaceAppearance look = *doc.geometry.surfaceAppearance(surface);
    EXPECT_EQ(look.kind, 4);
    EXPECT_EQ(look.patternName, "ANSI31");
    EXPECT_EQ(look.baseColor, 0xD8DED9u);
    // The stored families equal what the catalogue gives for scale 1 and rotation 0, which are the
    // values HATCH uses when it is typed without arguments.
    EXPECT_EQ(look.patternLines, pat::patternLines("ANSI31", 1, 0));
}

TEST_F(HatchCommands, InteractiveHatchTakesATokenAndARefusedTokenSelectsAnew) {
    const std::uint64_t open = doc.geometry.addLine({0, 0}, {1, 0}, styleOn(0));
    const std::uint64_t polyline = addClosedPolyline();
    // Two different refusals leave HATCH running: 99 names no entity, and the open line exists but
    // encloses nothing. The command stays active after each, so the polyline's id can still answer
    // it.
    runTranscript(rt, {
                          line("H").accepted().prompts("Select Surface or closed curves [CURRENT]:").active("HATCH"),
                          line("99").refused().says("Select Surface or closed curves (CURRENT recommended):"),
                          line(id(open))
                              .refused()
                              .says("HATCH requires an editable Surface or closed POLYLINE/CURVE "
                                    "loops.")
                              .adds(0)
                              .active("HATCH"),
                          line(id(polyline)).accepted().changed().adds(1).idle(),
                      });
}

// The selection step takes a canvas pick of a closed curve, as it takes its typed id; a refused pick asks again.
TEST_F(HatchCommands, TheSelectionStepTakesACanvasPick) {
    const std::uint64_t open = doc.geometry.addLine({0, 0}, {1, 0}, styleOn(0));
    const std::uint64_t polyline = addClosedPolyline();
    ASSERT_TRUE(rt.submit("HATCH").ok);
    EXPECT_TRUE(rt.expectsEntitySelection());
    EXPECT_FALSE(rt.entity(open, Vec2{0.5, 0}).ok);
    // The refused pick must not end the step, or the next pick would no longer reach HATCH.
    EXPECT_TRUE(rt.expectsEntitySelection());
    // The point (40, 10) is the middle of the rectangle's right edge, so the pick lies on the
    // curve itself.
    const CommandReply reply = rt.entity(polyline, Vec2{40, 10});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.message, "HATCH ANSI31 applied to Surface #" + id(polyline + 1));
    EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{polyline + 1});
    // The accepted pick finishes the command, so later picks are no longer routed to it.
    EXPECT_FALSE(rt.expectsEntitySelection());
}

TEST_F(HatchCommands, NamedHatchTurnsTheFamiliesAndRefusalsChangeNothing) {
    const std::uint64_t polyline = addClosedPolyline();
    doc.selectedEntities = {polyline};
    const auto before = bytes();
    const struct {
        const char* line;
        const char* message;
    } refusals[] = {
        {"HATCH BRICK 2 45", "HATCH: unknown/invalid PAT pattern: BRICK"},
        {"HATCH ANSI31 0", "HATCH: positive scale and finite rotation required"},
        {"HATCH ANSI31 -1", "HATCH: positive scale and finite rotation required"},
        {"HATCH ANSI31 1 inf", "HATCH: positive scale and finite rotation required"},
        {"HATCH ANSI31 two", "HATCH: positive scale and finite rotation required"},
        {"HATCH ANSI31 1 0 0", "HATCH <PAT name> [scale] [rotation degrees]"},
    };
    // Scale and rotation share one message for zero, negative, infinite and non-numeric values,
    // while a surplus argument gets the usage line. Each pass also checks that the runtime is back
    // at the idle prompt.
    for (const auto& r : refusals) expectRefused(r.line, r.message, "Command:");
    EXPECT_TRUE(bytes() == before);
    // None of the refused lines is kept for repeating.
    EXPECT_EQ(rt.repeatLine, "");

    runTranscript(
        rt, {line("h ansi31 2 45").accepted().changed().says("HATCH ANSI31 applied to Surface #" + id(polyline + 1))});
    EXPECT_EQ(rt.lastStartedCommand, "HATCH");
    // The repeat line is kept exactly as typed, alias and lower case included, while
    // lastStartedCommand holds the full command name.
    EXPECT_EQ(rt.repeatLine, "h ansi31 2 45");
    // ANSI31 is one family at 45 degrees, 3.175 apart across its direction. Scale 2 and 45 more degrees:
    // a family at 90 degrees whose next line lies 6.35 along the -x axis.
    const SurfaceAppearance look = *doc.geometry.surfaceAppearance(polyline + 1);
    EXPECT_EQ(look.patternScale, 2.0);
    // The appearance records the 45 degrees that were asked for, not the resulting line angle,
    // which is the pattern's own 45 plus these 45.
    EXPECT_EQ(look.patternRotation, 45.0);
    ASSERT_EQ(look.patternLines.size(), 1u);
    const HatchPatternLineDef& f = look.patternLines[0];
    EXPECT_NEAR(f.angle, std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(f.origin.x, 0, 1e-12);
    EXPECT_NEAR(f.origin.y, 0, 1e-12);
    EXPECT_NEAR(f.offset.x, -6.35, 1e-12);
    EXPECT_NEAR(f.offset.y, 0, 1e-12);
    EXPECT_TRUE(f.dashes.empty());

    // The hatched surface is now the selection: Enter starts HATCH anew, which restyles it rather than making
    // another.
    runTranscript(rt, {line("").accepted().adds(0)});
    // A nonzero xrefEditInstance is enough to refuse HATCH: no instance has been placed in this
    // document and the block edit stack is empty.
    doc.xrefEditInstance = 7;
    expectRefused("HATCH ANSI31", "HATCH: exit BLOCKEDIT/XREFEDIT first", "Command:");
}

TEST_F(HatchCommands, EditsAreAllOrNothing) {
    const std::uint64_t a = addSquare(0, 10), b = addSquare(20, 10), c = addSquare(40, 10);
    hatchAll({a, b, c});
    // The lock is set after hatching, because HATCHEDIT would refuse a selection that contains a
    // locked surface.
    EntityStyle lockedStyle = doc.geometry.styleOf(b);
    lockedStyle.flags |= style_flags::kLocked;
    doc.geometry.setStyle(b, lockedStyle);
    const auto before = bytes();
    // The locked surface b comes after a in the selection, so a must not be scaled before b is
    // found. expectRefused compares the saved bytes and would show such a half-finished edit.
    expectRefused("HATCHSCALE 2", "HATCHSCALE: selection includes a locked/non-Surface entity #" + id(b), "Command:");
    // The short form reports under the full command name.
    expectRefused("HS 2", "HATCHSCALE: selection includes a locked/non-Surface entity #" + id(b), "Command:");
    EXPECT_TRUE(bytes() == before);

    // The complement is computed as an int, so the cast brings it back to the sixteen bits of the
    // flags before the lock bit is cleared.
    lockedStyle.flags &= static_cast<std::uint16_t>(~style_flags::kLocked);
    doc.geometry.setStyle(b, lockedStyle);
    // Both commands work relative to the stored values: the scale goes from 1 to 2, and the
    // rotation from 0 to 30 and then to 60. The refused repeat in between adds nothing.
    runTranscript(rt, {
                          line("HATCHSCALE 2").accepted().changed().says("HATCHSCALE: updated 3 Surface(s)"),
                          line("HATCHROTATE 30").accepted().says("HATCHROTATE: updated 3 Surface(s)"),
                          // Enter runs HATCHROTATE again without its angle: it asks for one.
                          line("").refused().says("HATCHROTATE <delta degrees>"),
                          line("HATCHROTATE 30").accepted().says("HATCHROTATE: updated 3 Surface(s)"),
                      });
    for (const std::uint64_t s : {a, b, c}) {
        const SurfaceAppearance look = *doc.geometry.surfaceAppearance(s);
        EXPECT_EQ(look.patternScale, 2.0);
        EXPECT_EQ(look.patternRotation, 60.0);
        expectFamiliesNear(look.patternLines, pat::patternLines("ANSI31", 2, 60));
    }

    // HATCHMATCH copies the source's pattern onto a plain surface.
    const std::uint64_t plain = addSquare(60, 10);
    // The selection is the target and the typed id is the source, so only plain is restyled and a
    // keeps its own pattern.
    doc.selectedEntities = {plain};
    runTranscript(rt, {line("HM " + id(a)).accepted().says("HATCHMATCH: updated 1 Surface(s)")});
    expectFamiliesNear(doc.geometry.surfaceAppearance(plain)->patternLines, pat::patternLines("ANSI31", 2, 60));
    const std::uint64_t line1 = doc.geometry.addLine({0, 0}, {1, 1}, styleOn(0));
    const std::uint64_t unhatched = addSquare(80, 10);
    // The selection is still the editable surface plain, so these refusals come from the arguments
    // and not from the target. A rotation of 2e9 is finite but is refused all the same.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"HATCHMATCH " + id(line1), "HATCHMATCH: source must be a Surface ID"},
             {"HATCHMATCH " + id(unhatched), "HATCHMATCH: source has no editable procedural hatch"},
             {"HATCHMATCH", "HATCHMATCH (legacy) <source Surface ID>; use MATCHPROPERTIES instead"},
             {"HATCHSCALE nan", "HATCHSCALE <multiplier>"},
             {"HATCHROTATE 1 2", "HATCHROTATE <delta degrees>"},
             {"HATCHEDIT ANSI31 0", "HATCHEDIT <PAT name> [scale] [rotation degrees]"},
             {"HATCHEDIT ANSI31 1 2e9", "HATCHEDIT <PAT name> [scale] [rotation degrees]"},
             {"HATCHEDIT NOPE", "HATCHEDIT: unknown or invalid PAT pattern: NOPE"},
         })
        expectRefused(text, message, "Command:");
    // The surface a could be edited on its own; the line beside it refuses the whole command, with
    // the same message that a locked surface gets.
    doc.selectedEntities = {a, line1};
    expectRefused("HATCHEDIT ANSI31", "HATCHEDIT: selection includes a locked/non-Surface entity #" + id(line1),
                  "Command:");
    doc.selectedEntities.clear();
    expectRefused("HATCHEDIT ANSI31", "HATCHEDIT: select one or more target Surfaces", "Command:");
}

TEST_F(HatchCommands, StartedWithoutArgumentsTheFormsRunAsOneLineAndEndIdle) {
    const std::uint64_t s = addSquare(0, 10);
    hatchAll({s});
    // HATCHEDIT without arguments does not wait for them: it answers with its usage and ends.
    // Space then starts it again without arguments and gets the same answer.
    runTranscript(rt, {
                          line("HE").refused().says("HATCHEDIT <PAT name> [scale] [rotation degrees]").idle(),
                          space().refused().says("HATCHEDIT <PAT name> [scale] [rotation degrees]").idle(),
                          line("HI").accepted().action(CommandAction::ShowReport).idle(),
                          line("HE ANSI31 3").accepted().says("HATCHEDIT: updated 1 Surface(s)").idle(),
                      });
    EXPECT_EQ(doc.geometry.surfaceAppearance(s)->patternScale, 3.0);
}

TEST_F(HatchCommands, InfoListsSixteenAndCountsTheRest) {
    std::vector<std::uint64_t> ids;
    // The squares are 10 wide and start 20 apart, so none of them touch. Twenty is four more than
    // the report lists.
    for (int k = 0; k < 20; ++k) ids.push_back(addSquare(k * 20.0, 10));
    hatchAll(ids);
    SurfaceAppearance imported = *doc.geometry.surfaceAppearance(ids[0]);
    // Clearing the name makes the report call the pattern IMPORTED. The line families stay in
    // place, so it still counts as a hatch with one family.
    imported.patternName.clear();
    imported.patternScale = 0.5;
    imported.patternRotation = 12.25;
    doc.geometry.setSurfaceAppearance(ids[0], imported);
    const auto replies = runTranscript(rt, {line("HATCHINFO")
                                                .accepted()
                                                .unchanged()
                                                .action(CommandAction::ShowReport)
                                                .says("HATCHINFO \u00B7 wheel to inspect selected hatches")});
    std::string expected =
        "HATCHINFO / 20 selected\n#" + id(ids[0]) + " IMPORTED scale=0.5 rotation=12.25 deg families=1";
    // The first surface already has its own row above, so k from 1 to 15 makes sixteen rows, and
    // 20 - 16 = 4 remain for the closing line.
    for (int k = 1; k < 16; ++k) expected += "\n#" + id(ids[k]) + " ANSI31 scale=1 rotation=0 deg families=1";
    expected += "\n... 4 more";
    EXPECT_EQ(replies[0].extra, expected);

    const std::uint64_t plain = addSquare(500, 10);
    const std::uint64_t notSurface = doc.geometry.addLine({0, 0}, {1, 1}, styleOn(0));
    doc.selectedEntities = {plain};
    runTranscript(rt, {line("HATCHINFO")
                           .accepted()
                           .extra("HATCHINFO / 1 selected\n#" + id(plain) + " no editable procedural hatch")});
    // A plain surface alone gets a row saying that it has no hatch, but one entity that is not a
    // surface refuses the whole report.
    doc.selectedEntities = {plain, notSurface};
    expectRefused("HATCHINFO", "HATCHINFO: selected entity is not a Surface #" + id(notSurface), "Command:");
    expectRefused("HATCHINFO x", "HATCHINFO takes no arguments", "Command:");
    doc.selectedEntities.clear();
    expectRefused("HATCHINFO", "HATCHINFO: select a Surface first", "Command:");
}

TEST_F(HatchCommands, PatternCatalogueListsAndLoadsByExtensionWhateverItsCase) {
    ov::testing::TempDir dir{"hatch-cmd"};
    // A pattern name no other test loads, so the process-wide catalogue shows exactly what this file added.
    dir.file("hatch.PAT", "*ZZHCMDTEST, test stripes\n0, 0,0, 0,2\n*BAD, broken\nnot a line\n");
    // The text file holds a well-formed pattern, so it is refused for its extension and not for
    // its content.
    dir.file("hatch.txt", "*ZZHCMDTXT, never read\n0, 0,0, 0,2\n");
    // The upper-case extension is accepted. The file has one good pattern and one with an
    // unreadable line, and the good one is loaded although the other is rejected. The paths are
    // quoted so that a space in the temporary directory does not split them.
    runTranscript(
        rt, {
                line("PATLOAD \"" + (dir / "hatch.txt").string() + "\"").refused().says("PATLOAD expects a .pat file"),
                line("PATLOAD \"" + (dir / "hatch.PAT").string() + "\"")
                    .accepted()
                    .unchanged()
                    .says("PATLOAD: 1 pattern(s), 1 rejected"),
                line("PATLOAD \"" + (dir / "missing.pat").string() + "\"").refused().saysPart("PATLOAD: "),
                line("PATLOAD").refused().says("PATLOAD \"file.pat\""),
                line("PATLIST x").refused().says("PATLIST takes no arguments"),
            });
    // Other tests in the same process may have loaded patterns too, so the expected report is
    // built from the catalogue as it stands after the load, not from a fixed count.
    const auto names = pat::Catalog::instance().names();
    std::string report = "PATTERN LIBRARY / " + std::to_string(names.size()) + " definitions";
    for (const auto& n : names) report += "\n" + n;
    runTranscript(rt, {line("PATLIST")
                           .accepted()
                           .action(CommandAction::ShowReport)
                           .says("PATLIST / hatch patterns (" + std::to_string(names.size()) + ")")
                           .extra(report)});
    // The leading line break ties the match to the start of a row, where each name is written.
    EXPECT_NE(report.find("\nZZHCMDTEST"), std::string::npos);
    EXPECT_EQ(report.find("ZZHCMDTXT"), std::string::npos);
}

TEST_F(HatchCommands, ApplyNamedHatchErasesTheSurfaceItMadeWhenItCannotHatch) {
    // A block component outside its block edit cannot be hatched, alone or with editable curves.
    const std::uint64_t polyline = addClosedPolyline();
    const std::uint64_t component = addSquare(100, 5);
    // Placing the square in a block sets its component flag. No block edit is opened, so it is out
    // of reach for hatching.
    addInstance({component}, AffineFunction2D{});
    const std::uint64_t count = doc.geometry.liveCount();
    const std::uint64_t both[] = {polyline, component};
    // The polyline alone could be hatched, so a surface may already have been made from it when
    // the component fails. The count further down shows that no such surface stays behind.
    EXPECT_FALSE(applyNamedHatch(doc, both, "ANSI31", 1, 0));
    const std::uint64_t one[] = {component};
    EXPECT_FALSE(applyNamedHatch(doc, one, "ANSI31", 1, 0));
    const std::uint64_t poly[] = {polyline};
    EXPECT_FALSE(applyNamedHatch(doc, poly, "NO-SUCH-PATTERN", 1, 0));
    EXPECT_FALSE(applyNamedHatch(doc, {}, "ANSI31", 1, 0));
    // One check covers the four failed calls, since a surface left by any of them would raise the
    // count.
    EXPECT_EQ(doc.geometry.liveCount(), count);
    EXPECT_TRUE(applyDefaultHatch(doc, poly));
    // The count grows by exactly one, so the polyline stays in the drawing beside its new surface.
    // It also shows that the earlier failures left the polyline usable.
    EXPECT_EQ(doc.geometry.liveCount(), count + 1);
}

// Promotion of selected imported objects: an imported drawing of one object, an open line (which cannot be
// hatched) or a closed square polyline, picked on its bottom edge.
class HatchPromotion : public HatchCommands {
protected:
    // Builds a staged drawing with one layer and one object, makes it the document's semantic
    // store and selects that object as an import. No native entity is added: doc.geometry stays as
    // it was until a command promotes the object. A second call replaces both the store and the
    // selection.
    void importOne(bool closed) {
        DwgStagingDocument stage;
        stage.sourceId = closed ? 0x4a7c : 0x4a7d;
        stage.layers.emplace_back();
        DwgStagedEntity e;
        if (closed) {
            e.type = dwg_staged::kPolyline;
            e.vertices = {{0, 0}, {40, 0}, {40, 20}, {0, 20}};
            e.closed = true;
        } else {
            // The open case sets only the end point and leaves the entity's type and start at
            // their defaults.
            e.endPoint = {40, 0};
        }
        stage.entities = {e};
        std::string error;
        // The stage is moved into the store and must not be used after this.
        doc.semanticStore = DwgStagedSemanticStore::create(std::move(stage), {0}, &error);
        ASSERT_TRUE(doc.semanticStore) << error;
        DwgSemanticSelectionRef ref;
        ref.semanticId = dwgSemanticId(0);
        // The box matches the object's extent: 40 by 20 for the rectangle, and no height for the
        // line.
        ref.worldBox = {0, 0, 40, closed ? 20.0 : 0.0};
        // The point (20, 0) is the middle of the open line and also of the rectangle's bottom
        // edge, so one pick serves both shapes.
        ref.pickPoint = {20, 0};
        ref.pickTolerance = 0.5;
        doc.selectedImported = {ref};
    }
};

TEST_F(HatchPromotion, RefusedPromotedObjectsGiveTheImportedDrawingBack) {
    importOne(false);
    // Kept so that the comparison below can tell the same store being put back from an equal one
    // being built again.
    const auto store = doc.semanticStore;
    expectRefused("HATCH ANSI31", "HATCH: select an editable Surface or closed paths first", "Command:");
    // The message names the id that the line had while it was promoted. It is 1 even though HATCH
    // was refused just before, and the checks that follow find no entity left in the geometry.
    expectRefused("HATCHSCALE 2", "HATCHSCALE: selection includes a locked/non-Surface entity #1", "Command:");
    EXPECT_EQ(doc.geometry.liveCount(), 0u);
    EXPECT_EQ(doc.semanticStore, store);
    EXPECT_EQ(doc.selectedImported.size(), 1u);
    EXPECT_TRUE(doc.selectedEntities.empty());

    // Native geometry beside the imported drawing: the promotion's own refusal, nothing changed.
    importOne(true);
    // One native line anywhere in the drawing is enough to refuse the promotion, even though it is
    // neither selected nor part of the hatch.
    doc.geometry.addLine({5, 5}, {6, 6}, doc.currentEntityStyle());
    expectRefused("HATCH ANSI31",
                  "Imported DWG edit: DWG edit promotion refused: native geometry/block edits already coexist with "
                  "the semantic graph",
                  "Command:");
}

TEST_F(HatchPromotion, APromotedClosedPolylineIsHatched) {
    importOne(true);
    // Two entities are added: the promoted polyline takes id 1 and the surface hatched from it
    // takes id 2.
    runTranscript(rt, {line("HATCH ANSI31").accepted().changed().says("HATCH ANSI31 applied to Surface #2").adds(2)});
    // Once the command succeeds the promotion stands: the semantic store and the imported
    // selection are gone, and the native surface is selected instead.
    EXPECT_FALSE(doc.semanticStore);
    EXPECT_TRUE(doc.selectedImported.empty());
    EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{2});
}

}  // namespace
}  // namespace ov::test
