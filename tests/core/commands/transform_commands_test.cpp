// MOVE, COPY, STRETCH, ROTATE, SCALE and MIRROR through the runtime: the steps, the exact replies, the
// refusals on locked layers and entities, and block instances.
#include <gtest/gtest.h>

#include "core/geometry/orvaround.h"
#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// One text serves every command that refuses a selection this way, which is why a refused MOVE
// also mentions STRETCH.
constexpr const char* kSelectRefusal = "Select objects: CURRENT, ALL, or entity id (STRETCH: Crossing)";
constexpr const char* kNotEditable = "One or more selected objects/layers are locked/off/frozen.";
// COPY uses this both as its prompt and as the tail of the message after each placement.
constexpr const char* kCopyNext = "Specify second point or [Exit] <Exit>:";

using TransformTest = EditFixture;

// Each refused answer leaves the command at the step it was on, so the next line answers the same
// question. A number that matches no entity is refused just like a word.
TEST_F(TransformTest, MoveStepsAndRefusals) {
    const auto a = addLine({0, 0}, {1, 0});
    runTranscript(rt, {
                          line("MOVE").accepted().unchanged().prompts("Select objects:"),
                          line("nothing").refused().says(kSelectRefusal),
                          line("999").refused().says(kSelectRefusal),
                          line(std::to_string(a)).accepted().unchanged().prompts("Specify base point:"),
                          line("base").refused().says("Specify base point:"),
                          line("0,0").accepted().prompts("Specify second point:"),
                          line("far").refused().says("Specify second point:"),
                          line("5,2").accepted().changed().says("MOVE complete").idle(),
                      });
    // The shift is second point minus base, (5,2) - (0,0), so the end (1,0) lands on (6,2).
    EXPECT_EQ(doc.geometry.line(a)->b, (Vec2{6, 2}));
    // Only accepted answers go into the repeat line; "nothing", "999", "base" and "far" leave no
    // trace in it.
    EXPECT_EQ(rt.repeatLine, "MOVE " + std::to_string(a) + " 0,0 5,2");
}

// ALL takes the locked line without complaint, and the lock is looked at only when the second
// point would apply the move.
TEST_F(TransformTest, MoveAllIncludesLockedLayersThenRefusesAtTheEnd) {
    const auto open = addLine({0, 0}, {1, 0});
    const auto locked = addLockedLine({0, 1}, {1, 1});
    runTranscript(rt, {
                          line("MOVE ALL 0,0").accepted().prompts("Specify second point:"),
                          line("5,0").refused().says(kNotEditable).active("MOVE"),
                      });
    // The refusal keeps both ids, so the command can still be finished.
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{open, locked}));
    // The editable line has not moved either: one locked member holds back the whole selection.
    EXPECT_EQ(doc.geometry.line(open)->a, (Vec2{0, 0}));
    doc.layers.setLocked(doc.geometry.styleOf(locked).layer, false);
    // Goes on with the MOVE still active from the first table; only the second point is sent
    // again.
    runTranscript(rt, {line("5,0").accepted().changed().says("MOVE complete")});
    // (0,1) shifted by (5,0) gives (5,1).
    EXPECT_EQ(doc.geometry.line(locked)->a, (Vec2{5, 1}));
}

TEST_F(TransformTest, LockedEntityRefusesEveryTransform) {
    const auto id = addLine({1, 0}, {2, 0});
    EntityStyle s = doc.geometry.styleOf(id);
    // Or-ing the bit in keeps the style's other flags.
    s.flags |= style_flags::kLocked;
    doc.geometry.setStyle(id, s);
    // The commands below name no id, so they work on this selection.
    doc.selectedEntities = {id};
    for (const char* command : {"MOVE 0,0 1,1", "COPY 0,0 1,1", "STRETCH 0,0 1,1", "ROTATE 0,0 90", "SCALE 0,0 2"}) {
        SCOPED_TRACE(command);
        // escape() drops whatever command the refusal leaves active; otherwise the next line would
        // be read as an answer to it.
        runTranscript(rt, {line(command).refused().says(kNotEditable).adds(0), escape()});
    }
    // Kept out of the loop because MIRROR refuses with a text of its own.
    runTranscript(rt,
                  {line("MIRROR 0,0 0,1").refused().says("Selection contains locked/off/frozen objects or layers.")});
    EXPECT_EQ(doc.geometry.line(id)->a, (Vec2{1, 0}));
}

// With something already selected, the command skips "Select objects:" and asks for the base point
// at once. Both points may then come on one line: 1,1 to 2,2 is a shift of (1,1).
TEST_F(TransformTest, StartTakesTheDocumentSelection) {
    const auto a = addLine({0, 0}, {1, 0});
    doc.selectedEntities = {a};
    runTranscript(rt, {
                          line("MOVE").accepted().prompts("Specify base point:"),
                          line("1,1 2,2").accepted().says("MOVE complete"),
                      });
    EXPECT_EQ(doc.geometry.line(a)->a, (Vec2{1, 1}));
}

// A block pick alone satisfies the selection step, with no entity id typed. The instance's frame
// moves by (3,4) as a whole.
TEST_F(TransformTest, MoveAPickedBlockInstance) {
    const auto inst = addInstance({addLine({0, 0}, {1, 0})}, {});
    runTranscript(rt, {
                          line("MOVE").accepted(),
                          blockPick(inst).accepted().changed().prompts("Specify base point:"),
                          line("0,0 3,4").accepted().says("MOVE complete"),
                      });
    EXPECT_EQ(doc.blocks.worldTransform(inst).origin, (Vec2{3, 4}));
}

// Every point after the base places another copy until Exit, which is matched without regard to
// case. An empty line is refused rather than taken as Exit, despite the default shown in the
// prompt. Clicks and typed points count alike, giving 3 placements.
TEST_F(TransformTest, CopyPlacesUntilExit) {
    const auto a = addLine({0, 0}, {1, 0});
    runTranscript(
        rt, {
                line("COPY " + std::to_string(a) + " 0,0").accepted().prompts(kCopyNext),
                line("").refused().says("Specify second point:"),
                line("10,0").accepted().changed().adds(1).says(std::string("COPY placed 1 object(s). ") + kCopyNext),
                line("20,0").accepted().changed().adds(1),
                click(30, 0).accepted().changed().adds(1),
                line("eXiT").accepted().unchanged().says("COPY completed 3 placement(s)").idle(),
            });
    // The source line and three copies.
    EXPECT_EQ(doc.geometry.liveCount(), 4u);
    // Offsets are measured from the base point, not from the last copy: the third lies at 30,
    // where adding up 10, 20 and 30 would give 60.
    EXPECT_EQ(doc.geometry.line(newest())->a, (Vec2{30, 0}));
    // The selection stays on the source and does not move to the copies.
    EXPECT_TRUE(doc.selectedEntities.size() == 1 && doc.selectedEntities[0] == a);
}

// The plain line could be copied by itself, but the nested instance in the same selection makes
// the whole placement fail. adds(0) proves that the line was not copied ahead of the refusal.
TEST_F(TransformTest, CopyOfANestedInstanceLeavesNoPartialPlacement) {
    const auto a = addLine({5, 5}, {6, 5});
    const auto top = addInstance({addLine({0, 0}, {1, 0})}, {});
    // Passing top as the parent is what makes this instance nested.
    const auto nested = doc.blocks.instantiate(definitionOf(top), AffineFunction2D{{2, 0}, {1, 0}, {0, 1}}, top, 0, "");
    runTranscript(rt, {
                          line("COPY " + std::to_string(a)).accepted(),
                          blockPick(nested).accepted(),
                          line("0,0").accepted(),
                          line("1,1").refused().says("COPY requires top-level editable block instances.").adds(0),
                      });
    // The started command takes the document's selection, which the picks above set.
    const auto instances = doc.blocks.instances.size();
    // Replaces the nested instance with its parent, while the line stays in the entity selection.
    doc.selectedBlockInstances = {top};
    // escape() ends the refused COPY first. The message counts 2 objects, the line and the
    // instance, but adds(1) sees the line alone, because instances are not part of the live entity
    // count.
    runTranscript(rt, {escape(), line("COPY").accepted().prompts("Specify base point:"),
                       line("0,0 1,1").accepted().adds(1).saysPart("COPY placed 2 object(s).")});
    // The copied instance therefore has to be looked for in the instance list.
    EXPECT_GT(doc.blocks.instances.size(), instances);
}

// The window spans x 8 to 12 and y -1 to 2. It holds the line's end (10,0) but not its start
// (0,0), so the shift of (5,0) moves that end alone, to (15,0). The instance can't be stretched
// and moves whole, from (9,1) to (14,1).
TEST_F(TransformTest, StretchCrossingMovesEnclosedEndsAndInstances) {
    const auto a = addLine({0, 0}, {10, 0});
    const auto inst = addInstance({addLine({0, 0}, {1, 1})}, {{9, 1}, {1, 0}, {0, 1}});
    runTranscript(rt, {
                          line("STRETCH").accepted().prompts("Select objects [Crossing]:"),
                          line("c").accepted().prompts("Specify first crossing corner:"),
                          line("here").refused().says("Specify crossing selection corner:"),
                          line("8,-1").accepted().prompts("Specify opposite crossing corner:"),
                          line("12,2").accepted().changed().prompts("Specify base point [Crossing]:"),
                          line("0,0 5,0").accepted().changed().says("STRETCH changed 2 object(s), skipped 0").idle(),
                      });
    EXPECT_EQ(doc.geometry.line(a)->a, (Vec2{0, 0}));
    EXPECT_EQ(doc.geometry.line(a)->b, (Vec2{15, 0}));
    EXPECT_EQ(doc.blocks.worldTransform(inst).origin, (Vec2{14, 1}));
}

// The first window, x 8 to 12, reaches only the locked line's end at (10,0) and is refused, yet
// the corner 8,-1 is kept. The next corner, 22,1, widens the window to x 8 to 22, which takes in
// (20,0) of the open line. The locked line is still in reach, but the result counts it neither as
// changed nor as skipped.
TEST_F(TransformTest, StretchWindowOfLockedObjectsIsRefusedAndKeepsTheFirstCorner) {
    addLockedLine({0, 0}, {10, 0});
    const auto open = addLine({20, 0}, {30, 0});
    runTranscript(rt, {
                          line("STRETCH C 8,-1").accepted(),
                          line("12,1")
                              .refused()
                              .says("STRETCH crossing window contains no editable objects.")
                              .prompts("Specify opposite crossing corner:"),
                          line("22,1").accepted().changed(),
                          line("0,0 0,3").accepted().says("STRETCH changed 1 object(s), skipped 0"),
                      });
    // Only the end inside the window takes the shift of (0,3); the one at x 30 stays.
    EXPECT_EQ(doc.geometry.line(open)->a, (Vec2{20, 3}));
    EXPECT_EQ(doc.geometry.line(open)->b, (Vec2{30, 0}));
}

// A typed id brings no window to tell the ends apart, so STRETCH acts as a plain move by (1,0) and
// says so in its message.
TEST_F(TransformTest, StretchWithoutAWindowMovesTheWholeSelection) {
    const auto a = addLine({0, 0}, {10, 0});
    runTranscript(rt, {line("STRETCH " + std::to_string(a) + " 0,0 1,0")
                           .accepted()
                           .says("STRETCH whole-selection move (use Crossing for vertex stretch)")});
    EXPECT_EQ(doc.geometry.line(a)->a, (Vec2{1, 0}));
}

// Positive angles turn counterclockwise: 90 degrees about 0,0 takes (1,0) to (0,1), and -180 then
// takes it to (0,-1). The last angle shows up in the next prompt as an offer, and a typed value
// overrides it.
TEST_F(TransformTest, RotateBothWaysAndRemembersTheAngle) {
    const auto p = doc.geometry.addPoint({1, 0}, doc.currentEntityStyle());
    runTranscript(rt, {
                          line("ROTATE " + std::to_string(p) + " 0,0").accepted().prompts("Specify rotation angle:"),
                          line("quarter").refused().says("Specify rotation angle:"),
                          line("90").accepted().changed().says("ROTATE complete"),
                      });
    EXPECT_EQ(doc.geometry.point(p)->position, (Vec2{0, 1}));
    runTranscript(rt, {
                          // The typed id became the document's selection, which the next start takes.
                          line("ROTATE 0,0").accepted().prompts("Specify rotation angle: <Space=90>"),
                          line("-180").accepted(),
                      });
    EXPECT_EQ(doc.geometry.point(p)->position, (Vec2{0, -1}));
    // With a selection left, the next ROTATE would take it at the start, and "nothing" would not
    // be read as an answer to the selection step.
    doc.selectedEntities.clear();
    runTranscript(rt, {line("ROTATE nothing").refused().says("Select objects:")});
}

// Zero and negative factors are refused and the question stands.
TEST_F(TransformTest, ScaleRefusesNonPositiveFactors) {
    const auto a = addLine({1, 1}, {2, 1});
    runTranscript(rt, {
                          line("SCALE " + std::to_string(a) + " 1,1").accepted().prompts("Specify scale factor:"),
                          line("0").refused().says("Specify scale factor:"),
                          line("-2").refused().says("Specify scale factor:").prompts("Specify scale factor:"),
                          line("3").accepted().changed().says("SCALE complete"),
                      });
    // Distances from the base (1,1) are tripled: x becomes 1 + (2 - 1) * 3 = 4, and y, level with
    // the base, stays 1.
    EXPECT_EQ(doc.geometry.line(a)->b, (Vec2{4, 1}));
    EXPECT_EQ(rt.numericMemory.at("SCALE.factor"), 3.0);
}

// MIRROR changes the object itself and makes no copy, hence adds(0). A second point equal to the
// first gets its own message, while a word gets the usual one; after either, the first point still
// stands.
TEST_F(TransformTest, MirrorInPlace) {
    const auto p = doc.geometry.addPoint({2, 3}, doc.currentEntityStyle());
    runTranscript(rt, {
                          line("MIRROR").accepted().prompts("Select objects:"),
                          line(std::to_string(p)).accepted().prompts("Specify first point of mirror line:"),
                          line("x").refused().says("Specify first point of mirror line:"),
                          line("0,0").accepted().prompts("Specify second point of mirror line:"),
                          line("0,0").refused().says("Mirror line requires two distinct points:"),
                          line("y").refused().says("Specify second point of mirror line:"),
                          line("0,1").accepted().changed().says("MIRROR complete").adds(0),
                      });
    // The mirror line through (0,0) and (0,1) is the y axis, so only the sign of x flips.
    EXPECT_EQ(doc.geometry.point(p)->position, (Vec2{-2, 3}));
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{p}));
}

// MIRROR reports the lock as soon as the objects are named, where MOVE waits for its last point.
// The objects are taken all the same, so the next line is already read as the first point of the
// mirror line.
TEST_F(TransformTest, MirrorOfLockedObjectsKeepsThemTaken) {
    const auto a = addLockedLine({2, 0}, {3, 0});
    runTranscript(rt, {
                          line("MIRROR " + std::to_string(a))
                              .refused()
                              .says("Selection contains locked/off/frozen objects or layers."),
                          line("0,0").accepted().prompts("Specify second point of mirror line:"),
                      });
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{a}));
}

}  // namespace
}  // namespace ov
