// DELETE and MATCHPROPERTIES through the runtime.
#include <gtest/gtest.h>

#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

using DeleteMatchTest = EditFixture;

TEST_F(DeleteMatchTest, DeleteByIdAllAndThePickedInstance) {
    const auto a = addLine({0, 0}, {1, 0});
    const auto b = addLine({0, 1}, {1, 1});
    // The instance gets a line of its own as its definition, so removing it can be told apart from
    // removing a and b.
    const auto inst = addInstance({addLine({0, 2}, {1, 2})}, {});
    // An id typed at the prompt deletes at once and ends the command, while a picked instance is
    // collected until Enter. The refused word leaves the prompt open, so the id after it still
    // counts.
    runTranscript(
        rt,
        {
            line("DELETE").accepted().prompts("Select objects [CURRENT]:"),
            line("nope").refused().says("Select objects: CURRENT, ALL, or entity id"),
            line(std::to_string(a)).accepted().changed().says("DELETE removed 1 logical object(s).").adds(-1).idle(),
            line("DELETE").accepted(),
            blockPick(inst).accepted().changed(),
            // The branch goes; the definition keeps its geometry.
            line("").accepted().says("DELETE removed 1 logical object(s).").adds(0),
        });
    EXPECT_FALSE(doc.blocks.instance(inst));
    EXPECT_TRUE(doc.geometry.exists(b));
    // Just b is left as an object of its own. The line inside the block definition still exists
    // but is not counted by ALL, hence one removed and not two.
    runTranscript(rt, {line("DELETE ALL").accepted().says("DELETE removed 1 logical object(s).").adds(-1)});
}

TEST_F(DeleteMatchTest, DeleteSkipsLockedObjectsAndClearsTheSelection) {
    const auto a = addLockedLine({0, 0}, {1, 0});
    const auto b = addLockedLine({0, 1}, {1, 1});
    doc.selectedEntities = {a, b};
    // With a selection present DELETE runs without asking. Both lines are locked, so none is
    // removed, yet the command completes, reports a change and empties the selection instead of
    // refusing.
    runTranscript(rt, {line("DELETE").accepted().changed().says("DELETE removed 0 logical object(s).").idle().adds(0)});
    EXPECT_TRUE(doc.selectedEntities.empty());
    EXPECT_TRUE(doc.geometry.exists(a));
}

TEST_F(DeleteMatchTest, MatchPropertiesSourceThenTarget) {
    const auto red = doc.geometry.addLine({0, 0}, {1, 0}, styleOn(0, 0xFF0000));
    const auto plain = addLine({0, 1}, {1, 1});
    const auto lockedTarget = addLockedLine({0, 2}, {1, 2});
    // Each refusal repeats the current question, so a wrong answer never loses the source already
    // chosen. ALL and CURRENT are no answers here, since source and target are single objects, and
    // 77 names no entity. The source itself and a locked object are turned down as target with
    // their own messages.
    runTranscript(rt,
                  {
                      line("MATCHPROPERTIES").accepted().prompts("Select source object:"),
                      line("ALL").refused().says("Select source object:"),
                      line("77").refused().says("Select source object:"),
                      line(std::to_string(red)).accepted().prompts("Select target object:"),
                      line(std::to_string(red)).refused().says("Target must differ from source."),
                      line(std::to_string(lockedTarget)).refused().says("Target object or layer is locked/off/frozen."),
                      line("CURRENT").refused().says("Select target object:"),
                      pick(plain).accepted().changed().says("MATCHPROPERTIES complete").idle(),
                  });
    EXPECT_EQ(doc.geometry.styleOf(plain).color, 0xFF0000u);
    // The selection ends on the target, not on the source.
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{plain}));
}

TEST_F(DeleteMatchTest, MatchPropertiesKeepsTheTargetsOwnLock) {
    EntityStyle lockedRed = styleOn(0, 0xFF0000);
    // The lock sits in the flags of the same style that carries the colour. Copying the style as a
    // whole would lock the target too, so the target has to keep its own lock bit.
    lockedRed.flags |= style_flags::kLocked;
    const auto source = doc.geometry.addLine({0, 0}, {1, 0}, lockedRed);
    const auto target = addLine({0, 1}, {1, 1});
    // The source may be locked, because it is just read. Command, source and target on one line
    // are taken as three tokens in turn.
    runTranscript(rt, {line("MA " + std::to_string(source) + " " + std::to_string(target)).accepted().changed()});
    EXPECT_EQ(doc.geometry.styleOf(target).color, 0xFF0000u);
    EXPECT_FALSE(doc.geometry.styleOf(target).flags & style_flags::kLocked);
}

TEST_F(DeleteMatchTest, MatchPropertiesFromTheSelectionAtStart) {
    const auto red = doc.geometry.addLine({0, 0}, {1, 0}, styleOn(0, 0xFF0000));
    const auto a = addLine({0, 1}, {1, 1});
    const auto locked = addLockedLine({0, 2}, {1, 2});
    const auto b = addLine({0, 3}, {1, 3});
    // The first selected object is the source and the others are targets. The locked one is passed
    // over without stopping the rest, so three candidates give 2 in the message, and b, which
    // follows it, is still changed.
    doc.selectedEntities = {red, a, locked, b};
    runTranscript(
        rt, {line("MATCHPROPERTIES").accepted().changed().says("MATCHPROPERTIES applied to 2 object(s).").idle()});
    EXPECT_EQ(doc.geometry.styleOf(b).color, 0xFF0000u);
    EXPECT_NE(doc.geometry.styleOf(locked).color, 0xFF0000u);
    // The selection stays as it was, the skipped line included.
    EXPECT_EQ(doc.selectedEntities.size(), 4u);
}

TEST_F(DeleteMatchTest, MatchPropertiesBetweenSurfacesAndTexts) {
    SurfaceAppearance hatch;
    hatch.kind = 4;
    hatch.patternName = "ANSI31";
    hatch.patternScale = 2.0;
    hatch.patternLines = {{0.785, {0, 0}, {0, 3}, {}}};
    const std::vector<std::vector<Vec2>> square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    const auto source = doc.geometry.addSurface(square, styleOn(0, 0x00FF00), hatch);
    SurfaceAppearance fill;
    fill.kind = 1;
    // The target starts with hatch segments of its own. They belong to its old look and must be
    // gone after the match, or they would remain beside the new pattern.
    fill.hatchSegments = {{{0, 0}, {1, 1}}};
    const auto target = doc.geometry.addSurface(square, styleOn(0), fill);
    runTranscript(rt, {line("MATCHPROPERTIES " + std::to_string(source) + " " + std::to_string(target)).accepted()});
    // The appearance is read again after the command and copied, so these checks see the stored
    // state and not the fill set up above.
    const auto look = *doc.geometry.surfaceAppearance(target);
    EXPECT_EQ(look.kind, 4);
    EXPECT_EQ(look.patternName, "ANSI31");
    EXPECT_EQ(look.patternScale, 2.0);
    EXPECT_TRUE(look.hatchSegments.empty());
    EXPECT_EQ(doc.geometry.styleOf(target).color, 0x00FF00u);

    // Between two texts the height and the font go along with the style.
    const auto big = doc.geometry.addText({0, 0}, "Big", 5.0, 0.5, styleOn(0, 0x0000FF), "Serif");
    const auto small = doc.geometry.addText({9, 9}, "Small", 1.0, 0.0, styleOn(0));
    const auto fromLine = doc.geometry.addText({9, 9}, "Other", 1.0, 0.0, styleOn(0));
    runTranscript(rt, {line("MATCHPROPERTIES " + std::to_string(big) + " " + std::to_string(small)).accepted()});
    EXPECT_EQ(doc.geometry.text(small)->height, 5.0);
    EXPECT_EQ(doc.geometry.text(small)->fontName, "Serif");
    EXPECT_EQ(doc.geometry.styleOf(small).color, 0x0000FFu);
    // A line has no height or font to give, so just the style reaches the text and its height
    // stays at 1.0.
    const auto redLine = doc.geometry.addLine({0, 0}, {1, 0}, styleOn(0, 0xFF0000));
    runTranscript(rt, {line("MATCHPROPERTIES " + std::to_string(redLine) + " " + std::to_string(fromLine)).accepted()});
    EXPECT_EQ(doc.geometry.styleOf(fromLine).color, 0xFF0000u);
    EXPECT_EQ(doc.geometry.text(fromLine)->height, 1.0);
}

}  // namespace
}  // namespace ov
