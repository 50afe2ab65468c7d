// BLOCK, BLOCKRENAME, BLOCKBASE, BLOCKTREE, EXPLODE, BLOCKEDIT, BCLOSE, EXG and MVIEW through the built
// orvaline_cli: the worked examples with their exact replies, and the drawings the sessions saved.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "cli_transcript.h"
#include "core/document/document.h"

namespace ov::cli::test {
namespace {

// Drives a built command-line shell with scripted sessions and checks both what it prints and what
// it saves. Each step gives the prompt expected, the input typed and the reply, and the last
// argument of expectTranscript is the prompt left waiting when the input ends. Numbers such as #1
// and #2 depend on the order of earlier steps, so inserting a step that creates something shifts
// the later ones. Three of the tests also reopen the saved drawing with loaded() and check the
// stored document, which catches state that the replies don't show.
const std::string kSelectBefore = "Select objects before BLOCK:";

bool componentFlag(const Document& doc, std::uint64_t id) {
    // Masks out one bit, so other style flags on the entity don't change the answer.
    return (doc.geometry.styleOf(id).flags & style_flags::kComponentOnly) != 0;
}

// Takes two definitions through a save and a load inside one session, then reads the same file
// again directly. BRENAME and BBASE name no block, and both act on definition #2, the one just
// created.
TEST(CliBlockCommands, DefinitionsSurviveSaveAndLoad) {
    TempDir dir;
    // These are the 11 rows that the BT reply counts. WIN's origin is (1,1) because its base point
    // moved to (1,1) while the instance kept an identity transform, which maps that point to
    // itself.
    const std::string tree =
        "BLOCK TREE\n"
        "definitions=2 instances=2\n"
        "DEFINITIONS\n"
        "def #1  DOOR  base=(0,0)  components=1\n"
        "def #2  WIN  base=(1,1)  components=1\n"
        "DEFINITION TREE (source identities preserved)\n"
        "  DEF #1 DOOR\n"
        "  DEF #2 WIN\n"
        "INSTANCES\n"
        "#1  DOOR  [def 1, branch 1, parent 0, parent-component 0]  origin=F(base)=(0,0)  dF(ex)=(1,0)  dF(ey)=(0,1)\n"
        "#2  WIN  [def 2, branch 2, parent 0, parent-component 0]  origin=F(base)=(1,1)  dF(ex)=(1,0)  dF(ey)=(0,1)\n";
    const auto steps =
        joined(joined(joined(lineFrom("0,0 10,0", 1),
                             {{"Command:", "BLOCK DOOR", "BLOCK created: DOOR (definition #1, branch #1)\n"}}),
                      lineFrom("0,5 10,5", 2)),
               {
                   // The same name again makes a second definition; its instance is the one selected now.
                   {"Command:", "BLOCK DOOR", "BLOCK created: DOOR (definition #2, branch #2)\n"},
                   {"Command:", "BRENAME WIN", "Block definition renamed: WIN\n"},
                   {"Command:", "BBASE 1,1", "Block definition base point updated\n"},
                   {"Command:", "SAVE blocks.ovbin", "Saved.\n"},
                   {"Command:", "LOAD blocks.ovbin", "Loaded 2 model-space entities.\n"},
                   {"Command:", "BT", "BLOCKTREE: 11 row(s)\n" + tree},
                   // A source belongs to its definition now: it cannot be picked on its own.
                   {"Command:", "MOVE 1", "Error: Select objects: CURRENT, ALL, or entity id (STRETCH: Crossing)\n"},
               });
    // The refused MOVE stays active and asks again, so the session ends at its selection prompt
    // and not at "Command:".
    expectTranscript(steps, dir.path(), "Select objects:");
    const Document doc = loaded(dir / "blocks.ovbin");
    // ASSERT stops the test here on a wrong count, before the lines below index the vector.
    ASSERT_EQ(doc.blocks.definitions.size(), 2u);
    EXPECT_EQ(doc.blocks.definitions[0].name, "DOOR");
    EXPECT_EQ(doc.blocks.definitions[1].name, "WIN");
    EXPECT_EQ(doc.blocks.definitions[1].basePoint, (Vec2{1, 1}));
    // The definition refers to its source by entity id, and the id must still be 1 after loading.
    EXPECT_EQ(doc.blocks.definitions[0].entities, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(doc.blocks.instances.size(), 2u);
    // Changing the base point must leave the placement alone: the default AffineFunction2D is the
    // identity, matching dF(ex)=(1,0) and dF(ey)=(0,1) in the tree.
    EXPECT_EQ(doc.blocks.instances[1].transform, AffineFunction2D{});
    EXPECT_TRUE(componentFlag(doc, 1) && componentFlag(doc, 2));
    EXPECT_FALSE(doc.entitySelectable(1));
}

TEST(CliBlockCommands, BlockRefusesAnEmptySelectionAndLockedSources) {
    TempDir dir;
    // Typing a name at the selection prompt is refused with the same error, and the prompt stays.
    expectTranscript({{"Command:", "BLOCK DOOR", "Error: Select objects before BLOCK.\n"},
                      {kSelectBefore, "DOOR", "Error: Select objects before BLOCK.\n"}},
                     dir.path(), kSelectBefore);
    // KEEP is made current before the line is drawn, so the line lies on it. Locking the layer
    // afterwards is what makes the selected source unusable.
    const auto locked =
        joined(joined({{"Command:", "LAYER MAKE KEEP", "Current layer: KEEP\n"}}, lineFrom("0,0 10,0", 1)),
               {{"Command:", "LAYER LOCK KEEP", "Layer LOCK: KEEP\n"},
                {"Command:", "BLOCK DOOR", "Error: Selection contains locked/off/frozen objects or layers.\n"}});
    // A locked source is refused at a later stage than an empty selection: here the command is
    // left waiting for a block name.
    expectTranscript(locked, dir.path(), "Block name:");
}

TEST(CliBlockCommands, BlockEditAllowsCoordinateSafeCommandsOnly) {
    TempDir dir;
    // EXG is tried before BLOCKEDIT to show that it needs the edit context, then twice inside to
    // switch on and off. EXPLODE is refused inside for its coordinates, but after BCLOSE it gets
    // as far as checking the selection. The bad BBASE point leaves its prompt open, and the next
    // step answers it.
    const auto steps =
        joined(lineFrom("0,0 10,0", 1),
               {
                   {"Command:", "BLOCK DOOR", "BLOCK created: DOOR (definition #1, branch #1)\n"},
                   {"Command:", "EXG", "Error: EXG is available only inside BLOCKEDIT block context.\n"},
                   {"Command:", "BLOCKEDIT", "BLOCKEDIT entered block #1\n"},
                   {"Command:", "OFFSET",
                    "Error: BLOCKEDIT: OFFSET is disabled until its definition/world coordinate adapter "
                    "is transactional.\n"},
                   {"Command:", "EXPLODE",
                    "Error: BLOCKEDIT: EXPLODE is disabled until its definition/world coordinate "
                    "adapter is transactional.\n"},
                   {"Command:", "MOVE 1 0,0 5,0", "MOVE complete\n"},
                   {"Command:", "EXG", "EXG ON: block grid precision 0.0001\n"},
                   {"Command:", "EXG", "EXG OFF: previous grid/snap state restored\n"},
                   {"Command:", "BRENAME WIN", "Block definition renamed: WIN\n"},
                   {"Command:", "BBASE north", "Error: Specify definition base point x,y:\n"},
                   {"Specify definition base point x,y:", "2,3", "Block definition base point updated\n"},
                   {"Command:", "BCLOSE", "BCLOSE left block #1\n"},
                   {"Command:", "BCLOSE", "Error: BCLOSE: no active block edit context.\n"},
                   {"Command:", "EXPLODE", "Error: EXPLODE requires selected blocks or polylines.\n"},
                   {"Command:", "SAVE edit.ovbin", "Saved.\n"},
               });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "edit.ovbin");
    // BCLOSE ran before SAVE, so the file must hold no open edit.
    EXPECT_TRUE(doc.blockEditStack.empty());
    ASSERT_EQ(doc.blocks.definitions.size(), 1u);
    EXPECT_EQ(doc.blocks.definitions[0].name, "WIN");
    EXPECT_EQ(doc.blocks.definitions[0].basePoint, (Vec2{2, 3}));
    // MOVE inside the edit moved the component in the definition's own coordinates.
    EXPECT_EQ(doc.geometry.line(1)->a, (Vec2{5, 0}));
    // Both ends shift by the move vector (5,0): x goes from 0 to 5 and from 10 to 15.
    EXPECT_EQ(doc.geometry.line(1)->b, (Vec2{15, 0}));
    // Editing the component and closing the edit must not turn it back into a free entity.
    EXPECT_TRUE(componentFlag(doc, 1));
}

TEST(CliBlockCommands, ExplodeOfAClosedPolylineWithOneArc) {
    TempDir dir;
    // The three segments are the line to (10,0), the arc through (13,5) to (10,10), and the
    // closing line back to (0,0). EXPLODE names no entity and works on the polyline just created.
    expectTranscript({{"Command:", "POLYLINE 0,0 10,0 A 13,5 10,10 L C", "POLYLINE created #1\n"},
                      {"Command:", "EXPLODE", "EXPLODE polyline segments: 3\n"},
                      {"Command:", "SAVE exploded.ovbin", "Saved.\n"}},
                     dir.path(), "Command:");
    const Document doc = loaded(dir / "exploded.ovbin");
    // The pieces replace the polyline, so its id must be gone.
    EXPECT_FALSE(doc.geometry.exists(1));
    const auto ids = doc.geometry.allIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(doc.geometry.typeOf(ids[0]), EntityType::Line);
    EXPECT_EQ(doc.geometry.typeOf(ids[1]), EntityType::Curve);
    EXPECT_EQ(doc.geometry.typeOf(ids[2]), EntityType::Line);
    // The closing segment keeps the drawing direction, from the last vertex to the first.
    EXPECT_EQ(doc.geometry.line(ids[2])->a, (Vec2{10, 10}));
    EXPECT_EQ(doc.geometry.line(ids[2])->b, (Vec2{0, 0}));
    // The arc through (10,0), (13,5) and (10,10): centre (22/3, 5), radius 17/3.
    const std::vector<Vec2> arc = doc.geometry.pathPoints(ids[1]);
    // Without a minimum count, an empty or very coarse path would pass the loop below unnoticed.
    ASSERT_GT(arc.size(), 10u);
    // The given points fit this circle: from (10,0) the offsets are 8/3 and 5, and 64/9 + 225/9 =
    // 289/9, which is 17/3 squared.
    for (const Vec2 p : arc) EXPECT_NEAR(std::hypot(p.x - 22.0 / 3.0, p.y - 5.0), 17.0 / 3.0, 2e-6);
}

TEST(CliBlockCommands, MviewExamples) {
    TempDir dir;
    // This text serves both as the reply that asks for a target and as the prompt of the next
    // step.
    const std::string lockTarget = "MVIEW LOCK viewport id/handle [ALL]:";
    const std::string next = "MVIEW Polygonal next point [Close]:";
    // Viewports count separately from entities, and refused attempts use no number, so the five
    // successes are #1 to #5. A polygon refused for having two points keeps them: adding 0,9 makes
    // three, and C then closes it. Entity 1 is an open line and fails as a boundary, while the
    // closed polyline 2 is accepted.
    const auto steps =
        joined(joined({{"Command:", "MVIEW ON ALL", "MVIEW ON 0 viewport(s)\n"}}, lineFrom("0,0 4000,2000", 1)),
               {
                   {"Command:", "POLYLINE 100,100 200,100 200,200 C", "POLYLINE created #2\n"},
                   {"Command:", "MVIEW FIT", "MVIEW Fit viewport #1\n"},
                   {"Command:", "MVIEW 10,20", "MVIEW opposite corner:\n"},
                   {"MVIEW opposite corner:", "10,20", "Error: MVIEW rectangle requires non-zero width and height.\n"},
                   {"MVIEW opposite corner:", "110,90", "MVIEW Rectangular viewport #2\n"},
                   {"Command:", "MVIEW LOCK", "MVIEW LOCK [On/Off]:\n"},
                   {"MVIEW LOCK [On/Off]:", "maybe", "Error: MVIEW LOCK [On/Off]:\n"},
                   {"MVIEW LOCK [On/Off]:", "YES", lockTarget + "\n"},
                   {lockTarget, "1", "MVIEW LOCK ON 1 viewport(s)\n"},
                   {"Command:", "MVIEW OFF 77", "Error: MVIEW: viewport not found: 77\n"},
                   {"MVIEW OFF viewport id/handle [ALL]:", "2", "MVIEW OFF 1 viewport(s)\n"},
                   // The repeated second point is dropped.
                   {"Command:", "MVIEW P 0,0 50,0 50,0 50,40 C", "MVIEW Polygonal viewport #3\n"},
                   {"Command:", "MVIEW P 0,0 5,5 C", "Error: MVIEW Polygonal requires at least three points.\n"},
                   {next, "0,9", next + "\n"},
                   {next, "C", "MVIEW Polygonal viewport #4\n"},
                   {"Command:", "MVIEW O 1",
                    "Error: MVIEW Object: MVIEW Object requires a closed polyline/curve/surface boundary\n"},
                   {"MVIEW Object boundary entity id:", "2", "MVIEW Object viewport #5\n"},
                   {"Command:", "MVIEW LOCK OFF ALL", "MVIEW LOCK OFF 5 viewport(s)\n"},
                   // Two corners on one horizontal line pass the corner test and fail the viewport's validation.
                   {"Command:", "MVIEW 0,0 10,0", "Error: MVIEW: layout viewport has invalid paper window\n"},
               });
    // The zero-height window from 0,0 to 10,0 is refused, and the command goes on waiting for
    // another corner.
    expectTranscript(steps, dir.path(), "MVIEW opposite corner:");
}

}  // namespace
}  // namespace ov::cli::test
