// PLANARSRF, EDGESRF, HATCHGENERATEBOUNDARY, SURFPATTERN, SURFPBR, CLIPPINGPLANE and BOOLEAN1..3 through the
// runtime: exact replies and prompts, appearances stored value by value, and refusals that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "transcript.h"

namespace ov::test {
namespace {

// Runs the surface commands as typed dialogues and then checks the geometry, appearance or
// clipping state they leave in the document. The two helpers supply closed outlines and a plain
// square surface on a chosen layer. A refused answer usually leaves its command waiting at the
// same prompt, so tests that stop midway call cancel before typing another command. Expected ids
// are worked out from the last entity added, which relies on no other entity being created in
// between.
class SurfaceCommands : public EditFixture {
protected:
    std::uint64_t addRect(double x0, double y0, double x1, double y1, std::uint32_t layer = 0) {
        // The first corner is not repeated at the end; the closed flag passed below joins the last
        // corner back to it.
        const std::vector<Vec2> pts{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        return doc.geometry.addPath(pts, true, EntityType::Polyline, styleOn(layer));
    }
    std::uint64_t addSurface(std::uint32_t layer = 0) {
        const std::vector<Vec2> loop{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        return doc.geometry.addSurface({loop}, styleOn(layer), SurfaceAppearance{});
    }
};

TEST_F(SurfaceCommands, PlanarSurfaceFromAnOutlineAndAHole) {
    const std::uint64_t outer = addRect(0, 0, 30, 20);
    const std::uint64_t hole = addRect(5, 5, 10, 15);
    doc.selectedEntities = {outer, hole};
    // Ids run consecutively here, so the surface's id can be predicted before the command runs and
    // used in the expected reply.
    const std::uint64_t surface = hole + 1;
    runTranscript(rt, {line("PSRF").accepted().changed().says("PLANARSRF created Surface #" + id(surface)).adds(1)});
    EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{surface});
    const auto loops = doc.geometry.surfaceLoops(surface);
    // Stops the test before loops[1] is read. The outline comes first: 30 x 20 = 600, less the 5 x
    // 10 = 50 hole. Absolute values make the winding direction irrelevant.
    ASSERT_EQ(loops.size(), 2u);
    // Even-odd nesting: the hole's area comes off the outline's.
    EXPECT_DOUBLE_EQ(std::fabs(shoelace(loops[0])) - std::fabs(shoelace(loops[1])), 600.0 - 50.0);

    // With an unusable preselection the command refuses and ends at once. With nothing selected,
    // as further down, it prompts instead and survives wrong answers until a closed outline is
    // named.
    const std::uint64_t open = addLine({0, 0}, {1, 0});
    doc.selectedEntities = {open};
    runTranscript(rt, {line("PLANARSRF")
                           .refused()
                           .says("PLANARSRF requires one or more closed POLYLINE/CURVE loops.")
                           .adds(0)
                           .idle()});
    doc.selectedEntities.clear();
    runTranscript(rt, {
                          line("PLANARSRF").accepted().prompts("Select closed curves [CURRENT]:"),
                          line("999").refused().says("Select closed curves (CURRENT recommended):"),
                          line(id(open)).refused().says("PLANARSRF requires closed POLYLINE/CURVE loops.").adds(0),
                          line(id(outer)).accepted().changed().adds(1).idle(),
                      });
}

TEST_F(SurfaceCommands, EdgeSurfaceChainsEdgesAndDropsALonePendingCurve) {
    const std::uint64_t e1 = addLine({0, 0}, {10, 0});
    // This edge and e4 are drawn against the direction of the loop, so a chain that only joined
    // ends to starts would fail. Walking round goes e1 forward, e2 backward, e3 forward, e4
    // backward.
    const std::uint64_t e2 = addLine({10, 10}, {10, 0});
    const std::uint64_t e3 = addLine({10, 10}, {0, 10});
    const std::uint64_t e4 = addLine({0, 0}, {0, 10});
    doc.selectedEntities = {e1};
    runTranscript(rt, {
                          line("ESRF").accepted().prompts("Select connected edges [CURRENT]:").active("EDGESRF"),
                          // The pending curve is used, not the ones named: it alone is no loop.
                          line("ALL").refused().says("EDGESRF requires a closed chain of connected edges.").adds(0),
                          line("999").refused().says("Select connected edge curves (CURRENT recommended):"),
                      });
    // The refused answers leave the selection as it was.
    EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{e1});
    // The command is still active after its refusals; without this the next EDGESRF would be read
    // as an answer to it.
    rt.cancel();
    doc.selectedEntities = {e1, e2, e3, e4};
    runTranscript(rt, {line("EDGESRF").accepted().changed().says("EDGESRF created Surface #" + id(e4 + 1)).adds(1)});
    const auto loops = doc.geometry.surfaceLoops(e4 + 1);
    ASSERT_EQ(loops.size(), 1u);
    // The full 10 x 10 area shows the edges were joined in walking order; a chain crossing itself
    // would enclose a different signed area.
    EXPECT_DOUBLE_EQ(std::fabs(shoelace(loops[0])), 100.0);
    // Opposite sides of the square share no endpoint, so no chain can form.
    doc.selectedEntities = {e1, e3};
    runTranscript(rt,
                  {line("EDGESRF").refused().says("EDGESRF requires connected edges forming a closed loop.").idle()});
}

TEST_F(SurfaceCommands, BoundariesComeBackAsClosedCurves) {
    // A closed outline is still refused, both when preselected and when named at the prompt: the
    // command takes surfaces only.
    const std::uint64_t polyline = addRect(0, 0, 5, 5);
    doc.selectedEntities = {polyline};
    runTranscript(rt, {line("HB").refused().says("HATCHGENERATEBOUNDARY requires a Surface.").adds(0).idle()});
    doc.selectedEntities.clear();
    const std::uint64_t surface = addSurface();
    runTranscript(rt, {
                          line("HATCHBOUNDARY").accepted().prompts("Select Surface [CURRENT]:"),
                          line(id(polyline)).refused().says("Select Surface:"),
                          line(id(surface))
                              .accepted()
                              .changed()
                              .says("HATCHGENERATEBOUNDARY created 1 closed curve(s)")
                              .adds(1)
                              .selects(1),
                      });
    // The new curve has become the selection, so its id is read from there.
    const auto curve = doc.geometry.path(doc.selectedEntities.front());
    ASSERT_TRUE(curve);
    EXPECT_TRUE(curve->closed);
}

TEST_F(SurfaceCommands, PbrStoresEachValueAndRefusesMetallicOutOfRange) {
    const std::uint64_t s = addSurface();
    runTranscript(rt, {
                          line("PBR").accepted().prompts("Select Surface:"),
                          line(id(s)).accepted().unchanged().prompts("Base color #RRGGBB:"),
                          line("red").refused().says("Base color #RRGGBB:"),
                          line("#ff8000").accepted().changed().prompts("Metallic 0..1:"),
                          line("1.5").refused().says("Metallic 0..1:").prompts("Metallic 0..1:"),
                      });
    // Read in the middle of the dialogue: the colour is already stored while the metallic value is
    // pending. Each answer is written as it arrives, and the refused 1.5 left the value at 0.
    SurfaceAppearance look = *doc.geometry.surfaceAppearance(s);
    EXPECT_EQ(look.kind, 3);
    EXPECT_EQ(look.baseColor, 0xFF8000u);
    EXPECT_EQ(look.materialParams[1], 0.0);
    runTranscript(
        rt, {
                line("0.25").accepted().prompts("Roughness 0..1:"),
                line("-0.1").refused().says("Roughness 0..1:"),
                line("0.5").accepted().prompts("Base-color texture path <none>:"),
                line("tex/my base.png").accepted().changed().says("PBR material bound to Surface #" + id(s)).idle(),
            });
    // Read again once the dialogue is finished, because this copy is the reference for what
    // SURFPATTERN must preserve.
    look = *doc.geometry.surfaceAppearance(s);
    EXPECT_EQ(look.materialParams[1], 0.25);
    EXPECT_EQ(look.materialParams[2], 0.5);
    // The path contains a space and arrives whole, so the answer is not split into words.
    EXPECT_EQ(look.materialTexts[1], "tex/my base.png");

    // SURFPATTERN over the material keeps colour, metallic and roughness.
    runTranscript(rt, {
                          line("SURFPATTERN").accepted().prompts("Select Surface:"),
                          line(id(s)).accepted().prompts("Pattern image path:"),
                          line("").refused().says("Pattern image path required."),
                          line("img/stone tile.png").accepted().changed().prompts("Pattern scale <1.0>:"),
                      });
    // The image is already bound at this point. Zero, negative, infinite, not-a-number and text
    // are each refused, and the scale prompt stays open for the valid 2.5 that follows.
    for (const char* bad : {"0", "-2", "inf", "nan", "wide"})
        expectRefused(bad, "Pattern scale:", "Pattern scale <1.0>:");
    runTranscript(rt, {line("2.5").accepted().changed().says("Surface pattern bound: img/stone tile.png").idle()});
    const SurfaceAppearance patterned = *doc.geometry.surfaceAppearance(s);
    EXPECT_EQ(patterned.kind, 2);
    EXPECT_EQ(patterned.materialTexts[0], "img/stone tile.png");
    EXPECT_EQ(patterned.patternScale, 2.5);
    EXPECT_EQ(patterned.baseColor, look.baseColor);
    EXPECT_EQ(patterned.materialParams, look.materialParams);
}

TEST_F(SurfaceCommands, LockedSurfacesKeepTheirAppearance) {
    const std::uint64_t s = addSurface(lockedLayer());
    const auto before = bytes();
    for (const char* command : {"SURFPATTERN", "SURFPBR"}) {
        // The lock is noticed when the surface is named, not when the command starts, and the
        // prompt remains for another pick.
        runTranscript(rt,
                      {line(command).accepted(),
                       line(id(s)).refused().says("Object or layer is locked/off/frozen.").prompts("Select Surface:")});
        // Ends the waiting command, so that the next command word is not taken as a surface
        // answer.
        rt.cancel();
    }
    EXPECT_TRUE(bytes() == before);
}

TEST_F(SurfaceCommands, ClippingPlaneNeedsADirectionAndGetsAUnitNormal) {
    runTranscript(rt, {
                          line("CLIP").accepted().prompts("Specify clipping origin or [OFF]:"),
                          line("nowhere").refused().says("Specify clipping origin or OFF:"),
                          line("3,4").accepted().unchanged().prompts("Specify visible-side direction:"),
                          line("3,4").refused().says("Direction cannot be zero.").active("CLIPPINGPLANE"),
                          line("OFF").refused().says("Specify visible-side direction:"),
                      });
    // An accepted origin alone does not switch the plane on; that waits for a direction. OFF is
    // understood only at the first prompt.
    EXPECT_FALSE(doc.clippingPlaneEnabled);
    runTranscript(rt, {line("6,8").accepted().changed().says("CLIPPINGPLANE ON").idle()});
    EXPECT_TRUE(doc.clippingPlaneEnabled);
    EXPECT_EQ(doc.clippingPlaneOrigin, (Vec2{3, 4}));
    // The second point is measured from the origin: (6,8) - (3,4) = (3,4), length 5, giving (0.6,
    // 0.8). Repeating 3,4 was refused above because that difference is zero.
    EXPECT_NEAR(doc.clippingPlaneNormal.x, 0.6, 1e-15);
    EXPECT_NEAR(doc.clippingPlaneNormal.y, 0.8, 1e-15);
    runTranscript(rt, {line("CLIPPINGPLANE off").accepted().says("CLIPPINGPLANE OFF").idle()});
    EXPECT_FALSE(doc.clippingPlaneEnabled);
    // Switching the plane off keeps its origin.
    EXPECT_EQ(doc.clippingPlaneOrigin, (Vec2{3, 4}));
}

TEST_F(SurfaceCommands, BooleansAreNamedButRefuseEveryAnswer) {
    const std::string tail =
        " is registered; robust BRep boolean remains delegated to the Rhino/openNURBS backend "
        "in this build.";
    // Each alias starts a command whose active name is the numbered one, and the refusal is built
    // from that name.
    for (const auto& [alias, name] : std::vector<std::pair<std::string, std::string>>{
             {"UNION", "BOOLEAN1"}, {"SUBTRACT", "BOOLEAN2"}, {"INTERSECT", "BOOLEAN3"}}) {
        runTranscript(rt, {line(alias).accepted().prompts("Select operands:").active(name),
                           line("ALL").refused().says(name + tail).active(name), line("").refused().says(name + tail)});
        // Neither ALL nor a blank line ends the command, so it must be cancelled before the next
        // alias is typed.
        rt.cancel();
    }
}

}  // namespace
}  // namespace ov::test
