// RUDEZAV through the runtime: the interactive steps with their prompts and refusals, the one-line form, the
// result layer and what is drawn on it, the report, and runs that fail leaving the drawing as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/dwg_semantic_store.h"
#include "edit_fixture.h"
#include "test_support/staged_store.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Prompts and refusals are compared as whole strings, so a change of wording in the command has to
// be made here too. The values in angle brackets are what an empty answer takes: 100 for the cell
// and 400 for the iterations.
constexpr const char* kWalls = "Select wall objects [All/Done] <Enter to continue>:";
constexpr const char* kSource = "Specify leak source point:";
constexpr const char* kCell = "Cell size mm <100>:";
constexpr const char* kIterations = "Iterations <400>:";
constexpr const char* kBadIterations = "RUDEZAV: iterations must be an integer 1..2000";
constexpr const char* kUsage = "RUDEZAV [X Y [cell mm] [iterations]] or RUDEZAV for interactive selection";
constexpr const char* kExpects = "RUDEZAV expects X Y [positive cell] [integer iterations 1..2000]";

// Builds the entire success reply, so one comparison covers every count in it. The fraction comes
// in as text because the reply prints three decimals: "0.338", not a double. The number at the end
// is the layer's id, not the number in its name. XREF placements are fixed at 0, so the helper
// only fits drawings without them.
std::string report(int exits, const char* fraction, int closed, int open, int leaves, std::uint32_t layer) {
    return "RUDEZAV preliminary 2D pathway screen: " + std::to_string(exits) +
           " potential exit(s), exterior fraction=" + fraction + ", closed boundaries=" + std::to_string(closed) +
           ", open/branched edges=" + std::to_string(open) + ", BLOCK leaves=" + std::to_string(leaves) +
           ", XREF placements=0. No pressure/elevation/waterproofing model. Layer #" + std::to_string(layer);
}

class LeakScreenTest : public EditFixture {
protected:
    // Ids in drawing order: bottom, right, top, left. With the gap, the left side takes two
    // entries, upper part first. Tests index into this, so the order matters.
    std::vector<std::uint64_t> walls;
    // The 1000 x 1000 room, optionally with its left wall open from y 400 to 600.
    void room(bool gap = false) {
        // Neighbouring lines share exact end points, which lets the four sides count as one closed
        // boundary. A second call would replace the ids but leave the earlier lines in the
        // drawing.
        walls = {addLine({0, 0}, {1000, 0}), addLine({1000, 0}, {1000, 1000}), addLine({1000, 1000}, {0, 1000})};
        if (gap) {
            walls.push_back(addLine({0, 1000}, {0, 600}));
            walls.push_back(addLine({0, 400}, {0, 0}));
        } else {
            walls.push_back(addLine({0, 1000}, {0, 0}));
        }
    }
    std::size_t onLayer(std::uint32_t layer) const {
        std::size_t n = 0;
        // Each comparison adds 0 or 1, so the sum is the number of entities on that layer.
        for (const std::uint64_t id : doc.geometry.entityIds()) n += doc.geometry.styleOf(id).layer == layer;
        return n;
    }
};

TEST_F(LeakScreenTest, InteractiveStepsPromptsAndRefusals) {
    room();
    runTranscript(rt, {
                          line("RUDEZAV").accepted().active("RUDEZAV").prompts(kWalls),
                          pick(walls[0]).accepted().changed().says(kWalls),
                          pick(walls[0]).accepted().says(kWalls),
                          line("WALL").refused().says("RUDEZAV: select a wall object or [All/Done]"),
                          line("999").refused().says("RUDEZAV: select a wall object or [All/Done]"),
                      });
    // The same wall was picked twice, yet it is listed once, and the two refused lines added
    // nothing. The runtime and the document must hold the same selection.
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{walls[0]}));
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{walls[0]}));
    // Carries on in the command left open above. Each refused answer keeps the step, so the next
    // line answers the same question again: "here" fails, then "500,500" is taken as the source.
    runTranscript(rt, {
                          // ALL forgets the picked wall.
                          line("all").accepted().changed().says(kSource),
                          line("here").refused().says("RUDEZAV: specify the source point by click or X,Y"),
                          line("500,500").accepted().changed().says(kCell),
                          line("0").refused().says("RUDEZAV: cell size must be positive"),
                          line("-5").refused().says("RUDEZAV: cell size must be positive"),
                          line("").accepted().unchanged().says(kIterations),
                          line("2001").refused().says(kBadIterations),
                          line("0").refused().says(kBadIterations),
                          line("2.5").refused().says(kBadIterations),
                          line("x").refused().says(kBadIterations).active("RUDEZAV"),
                      });
    // ALL is held as a flag with an empty id list, not as a list of every wall.
    EXPECT_TRUE(rt.leakUseAllWalls);
    EXPECT_TRUE(rt.selectedIds.empty());
    const auto before = doc.geometry.liveCount();
    // One iteration wets just the source's cell and its four side neighbours, hence the five new
    // entities expected below. With one cell or more in the open the fraction would not be 0.000.
    const CommandReply done = rt.submit("1");
    ASSERT_TRUE(done.ok) << done.message;
    const auto layer = doc.layers.find("DUD_RUDEZAV_1");
    ASSERT_TRUE(layer);
    EXPECT_EQ(done.message, report(0, "0.000", 1, 0, 0, *layer));
    EXPECT_TRUE(done.changed);
    EXPECT_EQ(rt.active, 0);
    EXPECT_EQ(doc.geometry.liveCount(), before + 5);
    EXPECT_EQ(onLayer(*layer), 5u);
    EXPECT_TRUE(doc.selectedEntities.empty());
}

TEST_F(LeakScreenTest, EnterDefaultsAndPickedWalls) {
    room();
    // Enter at every step: all walls, cell 100, 400 iterations.
    const CommandReply all = rt.submit("RUDEZAV");
    ASSERT_TRUE(all.ok);
    // Answers the wall, source and cell steps. The iterations answer is sent separately because
    // its reply carries the report.
    for (const char* answer : {"", "500,500", ""}) ASSERT_TRUE(rt.submit(answer).ok) << answer;
    const CommandReply ran = rt.submit("");
    ASSERT_TRUE(ran.ok) << ran.message;
    EXPECT_EQ(ran.message, report(0, "0.000", 1, 0, 0, *doc.layers.find("DUD_RUDEZAV_1")));
    EXPECT_EQ(onLayer(*doc.layers.find("DUD_RUDEZAV_1")), 100u);  // the whole room, evenly wet

    // One picked line and Enter: only that line is a wall, which the flood refuses; the command stays at its
    // last step with everything gathered, and nothing is drawn.
    const auto layers = doc.layers.records().size();
    runTranscript(
        rt,
        {
            line("RUDEZAV").accepted(),
            pick(walls[1]).accepted(),
            line("").accepted().says(kSource),
            line("500,500").accepted(),
            line("").accepted(),
            line("").refused().says("RUDEZAV: Invalid walls, grid size or iteration count").active("RUDEZAV").adds(0),
        });
    // A pick followed by Enter means the picked walls, while Enter with no pick means all of them.
    // Steps count from 0, so 3 is the iterations step.
    EXPECT_FALSE(rt.leakUseAllWalls);
    EXPECT_EQ(rt.step, 3);
    EXPECT_EQ(doc.layers.records().size(), layers);
}

TEST_F(LeakScreenTest, BlockPicksAndBlockLeaves) {
    // The room as a block of four lines placed twice over itself: eight walls, four leaves each.
    room();
    // The four lines become a block definition with one placement; the next line places the same
    // definition again at the same spot.
    const std::uint64_t first = addInstance(walls, AffineFunction2D{});
    const std::uint64_t second = doc.blocks.instantiate(definitionOf(first), AffineFunction2D{}, 0, 0, "");
    runTranscript(rt, {
                          line("RUDEZAV").accepted(),
                          blockPick(first).accepted().changed().says(kWalls),
                          line("DONE").accepted().says(kSource),
                      });
    EXPECT_EQ(doc.selectedBlockInstances, (std::vector<std::uint64_t>{first}));
    // A single line at the source step can also give the cell size and iterations, which finishes
    // the command without the last two prompts.
    const CommandReply reply = rt.submit("500,500 100 3");
    ASSERT_TRUE(reply.ok) << reply.message;
    // Only the picked placement counts: four leaves forming one loop. Were the other one included,
    // the edges would be doubled and the loop lost, as in the run below.
    EXPECT_NE(reply.message.find("closed boundaries=1, open/branched edges=0, BLOCK leaves=4,"), std::string::npos)
        << reply.message;
    EXPECT_TRUE(doc.selectedBlockInstances.empty());
    // Without a selection the whole drawing: both instances, whose duplicate edges close no loop.
    const CommandReply whole = rt.submit("RUDEZAV 500 500 100 3");
    ASSERT_TRUE(whole.ok) << whole.message;
    EXPECT_NE(whole.message.find("closed boundaries=0, open/branched edges=8, BLOCK leaves=8,"), std::string::npos)
        << whole.message;
    (void)second;
}

TEST_F(LeakScreenTest, GapRoomDrawsCellsExitsAndTexts) {
    room(true);
    // Cell and iterations are left out, so the defaults 100 and 400 apply.
    const CommandReply reply = rt.submit("RUDEZAV 500 500");
    ASSERT_TRUE(reply.ok) << reply.message;
    const std::uint32_t layer = *doc.layers.find("DUD_RUDEZAV_1");
    EXPECT_EQ(reply.message, report(1, "0.338", 0, 5, 0, layer));
    EXPECT_TRUE(reply.changed);
    EXPECT_EQ(reply.action, CommandAction::None);
    EXPECT_EQ(reply.extra, "");
    EXPECT_EQ(rt.active, 0);
    EXPECT_EQ(rt.lastStartedCommand, "RUDEZAV");
    // 160 cell surfaces, one exit point and one text.
    EXPECT_EQ(onLayer(layer), 162u);

    std::size_t surfaces = 0;
    for (const std::uint64_t id : doc.geometry.entityIds()) {
        const EntityStyle s = doc.geometry.styleOf(id);
        if (s.layer != layer) continue;
        // The result colours belong to the entities themselves, so the colour of the layer must
        // not override them.
        EXPECT_EQ(s.flags & style_flags::kColorByLayer, 0);
        EXPECT_EQ(s.linetypeScale, 1.0f);
        switch (doc.geometry.typeOf(id)) {
            case EntityType::Surface: {
                ++surfaces;
                EXPECT_EQ(s.color, 0x00CFEAu);
                const auto loops = doc.geometry.surfaceLoops(id);
                ASSERT_EQ(loops.size(), 1u);
                ASSERT_EQ(loops[0].size(), 4u);
                // Corner 2 lies opposite corner 0. A side of 96 on a grid of 100 leaves a strip of
                // 4 between neighbouring cells.
                EXPECT_NEAR(loops[0][2].x - loops[0][0].x, 96.0, 1e-9);
                EXPECT_NEAR(loops[0][2].y - loops[0][0].y, 96.0, 1e-9);
                EXPECT_LT(loops[0][0].y, loops[0][2].y);
                EXPECT_EQ(loops[0][1].y, loops[0][0].y);
                const SurfaceAppearance a = *doc.geometry.surfaceAppearance(id);
                EXPECT_EQ(a.kind, 1);
                EXPECT_EQ(a.baseColor, 0x00CFEAu);
                EXPECT_EQ(a.materialParams, (std::array<double, 4>{0.48, 0.0, 0.65, 1.0}));
                EXPECT_EQ(a.patternScale, 1.0);
                EXPECT_EQ(a.patternRotation, 0.0);
                break;
            }
            case EntityType::Point:
                EXPECT_EQ(s.color, 0xE85936u);
                // The exit is the centre of a cell just outside the left wall: x from -100 to 0, y
                // from 400 to 500, level with the lower half of the gap.
                EXPECT_EQ(doc.geometry.point(id)->position, (Vec2{-50, 450}));
                break;
            case EntityType::Text: {
                EXPECT_EQ(s.color, 0xE85936u);
                const TextRec t = *doc.geometry.text(id);
                EXPECT_EQ(t.text, "POSSIBLE LEAK");
                // The label stands 100 to the right of the exit point and 100 above it.
                EXPECT_EQ(t.position, (Vec2{50, 550}));
                EXPECT_EQ(t.height, 160.0);
                EXPECT_EQ(t.rotation, 0.0);
                break;
            }
            default: ADD_FAILURE() << "unexpected kind on the result layer";
        }
    }
    EXPECT_EQ(surfaces, 160u);

    // The second run makes the next layer and ignores everything on the first.
    const CommandReply again = rt.submit("RUDEZAV 500 500");
    // With nothing selected the run reads the whole drawing, which now holds the first result.
    // Equal figures show that none of it was taken for a wall.
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_EQ(again.message, report(1, "0.338", 0, 5, 0, *doc.layers.find("DUD_RUDEZAV_2")));
    EXPECT_EQ(onLayer(*doc.layers.find("DUD_RUDEZAV_2")), 162u);
    // Space starts the interactive form again.
    runTranscript(rt, {space().accepted().active("RUDEZAV").prompts(kWalls)});
}

TEST_F(LeakScreenTest, OneLineRefusalsChangeNothing) {
    room();
    // Together these four lines form a closed column from 400 to 600 inside the room. A source at
    // 500,500 is then enclosed by two loops and counts as being in a void, and one at 600,500 lies
    // on the column's right side.
    addLine({400, 400}, {600, 400});
    const std::uint64_t columnTop = addLine({600, 400}, {600, 600});
    addLine({600, 600}, {400, 600});
    addLine({400, 600}, {400, 400});
    const Document before = doc;
    struct Case {
        const char* line;
        const char* message;
    };
    // The refusals come in stages: a wrong number of values gives the usage line, a value that is
    // not a number or iterations out of range give the expected form, and a cell of 0 or -5 is
    // read but then refused. Only the last three reach the flood, whose own message follows the
    // command name.
    const Case cases[] = {
        {"RUDEZAV 10", kUsage},
        {"RUDEZAV 1 2 3 4 5 6", kUsage},
        {"RUDEZAV x 20", kExpects},
        {"RUDEZAV 10 20 cell", kExpects},
        {"RUDEZAV 500 500 100 2001", kExpects},
        {"RUDEZAV 500 500 100 0", kExpects},
        {"RUDEZAV 500 500 100 2.5", kExpects},
        {"RUDEZAV 10 20 0", "RUDEZAV: invalid source, cell size or iterations"},
        {"RUDEZAV 10 20 -5", "RUDEZAV: invalid source, cell size or iterations"},
        {"RUDEZAV 1500 500", "RUDEZAV: Place the source inside a wall envelope"},
        {"RUDEZAV 600 500", "RUDEZAV: Leak source touches a closed wall boundary"},
        {"RUDEZAV 500 500", "RUDEZAV: Leak source lies outside closed wall contours or within an interior void"},
    };
    for (const Case& c : cases) runTranscript(rt, {line(c.line).refused().says(c.message).idle().adds(0)});
    EXPECT_EQ(doc.layers.records().size(), before.layers.records().size());
    // A refused one-line run is not recorded as the last started command, unlike a successful one.
    EXPECT_EQ(rt.lastStartedCommand, "");
    // The one-line form takes the live selection: the column's top wall alone is no envelope.
    doc.selectedEntities = {columnTop};
    runTranscript(rt, {line("RUDEZAV 500 500").refused().says("RUDEZAV: Invalid walls, grid size or iteration count")});
    // A refusal leaves the user's selection as it was.
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{columnTop}));
    doc.selectedEntities.clear();
    // The source lies between room and column, in the cell from 200 to 300 on both axes. Its four
    // neighbours end at 400 at the furthest, so the column blocks none of them and five cells are
    // drawn.
    runTranscript(rt, {line("RUDEZAV 200 200 100 1").accepted().changed().idle().adds(5)});
}

TEST_F(LeakScreenTest, LayerNumbersSkipTakenNamesInAnyCase) {
    room();
    // The lower-case name already takes number 1, so the run must move on to 2 and write its own
    // name in capitals.
    ASSERT_TRUE(doc.layers.create("dud_rudezav_1"));
    const CommandReply reply = rt.submit("RUDEZAV 500 500 100 1");
    ASSERT_TRUE(reply.ok) << reply.message;
    const auto layer = doc.layers.find("DUD_RUDEZAV_2");
    ASSERT_TRUE(layer);
    EXPECT_EQ(doc.layers.view(*layer)->name, "DUD_RUDEZAV_2");
    EXPECT_EQ(onLayer(*layer), 5u);
}

// An imported drawing that has not been promoted: the screen promotes a private copy and leaves it so.
TEST_F(LeakScreenTest, ImportedDrawingIsScreenedWithoutPromotion) {
    // The room exists only in the staged store; the live geometry starts without walls.
    doc.semanticStore = ov::testing::stagedLineStore(
        {{{0, 0}, {1000, 0}}, {{1000, 0}, {1000, 1000}}, {{1000, 1000}, {0, 1000}}, {{0, 1000}, {0, 0}}},
        doc.layers.currentId());
    const CommandReply reply = rt.submit("RUDEZAV 500 500 100 1");
    ASSERT_TRUE(reply.ok) << reply.message;
    EXPECT_EQ(reply.message, report(0, "0.000", 1, 0, 0, *doc.layers.find("DUD_RUDEZAV_1")));
    // The store is still attached, so the drawing itself has not been promoted.
    EXPECT_TRUE(doc.semanticStore);
    EXPECT_EQ(doc.geometry.liveCount(), 5u);  // the five cells only: the promoted walls stayed on the copy
}

}  // namespace
}  // namespace ov
