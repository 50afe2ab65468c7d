// ARRAY, ARRAYCURVE, JOIN, SPLIT, DIVIDE, TWEENCURVE and BOUNDINGBOX through the runtime: the steps and exact
// replies, positions against the test's own sums, the count bounds, and refusals that leave the drawing as
// it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Each test drives one runtime over one document: it draws its sources, sends typed lines through
// runTranscript or expectRefused, and reads the results from the document's selection, where these
// commands leave what they made. A command that waits after a refusal takes the next line as its
// answer, so the order of lines matters. Counts are remembered by the runtime, and a later command
// in the same test offers them as its <Space=...> default. Objects that are already selected let a
// command skip its selection step, which is why many tests set or clear the selection first.
constexpr const char* kLocked = "Selection contains locked/off/frozen objects or layers.";

class ArraySplitTest : public EditFixture {
protected:
    // Returned by value, so the ids a test holds stay those of this command after a later command
    // replaces the selection.
    std::vector<std::uint64_t> selected() const { return doc.selectedEntities; }
};

// --- ARRAY ---

TEST_F(ArraySplitTest, ArrayTwoByThreeInRowColumnOrder) {
    // Two rows by three columns are six cells; the original fills the first, so five copies are
    // added. The refused "next" leaves the command at its spacing step, and the next line answers
    // it.
    const auto a = addLine({1, 1}, {2, 1});
    runTranscript(rt, {
                          line("ARRAY").accepted().unchanged().prompts("Select objects:"),
                          line(id(a)).accepted().prompts("Rows:"),
                          line("2").accepted().prompts("Columns:"),
                          line("3").accepted().prompts("Spacing x,y:"),
                          line("next").refused().says("Spacing x,y:"),
                          line("10,-4").accepted().changed().adds(5).says("ARRAY created 5 object(s)").idle(),
                      });
    const std::vector<std::uint64_t> copies = selected();
    ASSERT_EQ(copies.size(), 5u);
    // Each pair is {row, column}. {0, 0} is absent because the original stands there, and the
    // column runs fastest.
    const int cells[][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    for (std::size_t k = 0; k < 5; ++k) {
        // The column scales x and the row scales y: cell {1, 2} with spacing 10,-4 is moved by
        // (20, -4).
        const Vec2 d{cells[k][1] * 10.0, cells[k][0] * -4.0};
        EXPECT_EQ(doc.geometry.line(copies[k])->a, (Vec2{1, 1} + d)) << k;
        EXPECT_EQ(doc.geometry.line(copies[k])->b, (Vec2{2, 1} + d)) << k;
    }
    EXPECT_EQ(doc.geometry.line(a)->a, (Vec2{1, 1}));
    EXPECT_EQ(rt.numericMemory.at("ARRAY.rows"), 2.0);
    EXPECT_EQ(rt.numericMemory.at("ARRAY.columns"), 3.0);
    // The repeat line is put together from the accepted answers, with the picked id among them;
    // the refused "next" leaves no trace.
    EXPECT_EQ(rt.repeatLine, "ARRAY " + id(a) + " 2 3 10,-4");
}

TEST_F(ArraySplitTest, ArrayTruncatesCountsAndReadsSpacingFromTheOrigin) {
    const auto a = addLine({0, 0}, {1, 0});
    doc.selectedEntities = {a};
    rt.lastPoint = Vec2{100, 100};  // a relative spacing must not start from here
    runTranscript(rt, {line("ARRAY").accepted().prompts("Rows:")});
    expectRefused("0.5", "Rows:", "Rows:");
    // One line answers three steps. 2.9 rows count as 2, so 2 * 1 - 1 = 1 copy is made, and @0,7
    // must move it by (0, 7), not by an offset measured from (100, 100).
    runTranscript(rt, {line("2.9 1 @0,7").accepted().adds(1)});
    EXPECT_EQ(doc.geometry.line(selected()[0])->a, (Vec2{0, 7}));
    // The absolute form of the same two numbers gives the same vector; 1 x 1 adds nothing.
    doc.selectedEntities = {a};
    // The remembered row count is the typed 2.9, not the truncated 2; an empty answer takes it and
    // it is truncated again, which gives the same single copy.
    runTranscript(rt, {
                          line("ARRAY").accepted().prompts("Rows: <Space=2.9>"),
                          line("").accepted().prompts("Columns: <Space=1>"),
                          line("1 0,7").accepted().adds(1),
                      });
    EXPECT_EQ(doc.geometry.line(newest())->a, (Vec2{0, 7}));
    doc.selectedEntities = {a};
    runTranscript(rt, {line("ARRAY 1 1 5,5").accepted().changed().adds(0).says("ARRAY created 0 object(s)")});
    EXPECT_TRUE(selected().empty());
}

TEST_F(ArraySplitTest, ArrayOfLockedObjectsRefusesTheSelectionButKeepsIt) {
    const auto locked = addLockedLine({0, 0}, {1, 0});
    runTranscript(rt, {
                          line("ARRAY").accepted(),
                          line(id(locked)).refused().says(kLocked).prompts("Select objects:"),
                          // The objects stay taken: the next answer is the rows.
                          line("1 2 3,0").accepted().adds(1),
                      });
    // Block instances are never taken.
    const auto inst = addInstance({addLine({5, 5}, {6, 5})}, {});
    runTranscript(
        rt, {line("ARRAY").accepted(), blockPick(inst).refused().says("Invalid block selection for active command.")});
}

TEST_F(ArraySplitTest, ArrayCountsAreBoundedBeforeTheyAreTruncated) {
    const auto p = doc.geometry.addPoint({0, 0}, doc.currentEntityStyle());
    const std::string cap = "ARRAY: at most 10000 per count and 1000000 new objects.";
    runTranscript(rt, {line("ARRAY " + id(p)).accepted().prompts("Rows:")});
    // 10000.5 would truncate to the allowed 10000, so its refusal shows that the bound is tested
    // on the typed value. 1e300 and inf have no integer to truncate to, so they must be caught
    // before a conversion.
    for (const char* huge : {"10001", "10000.5", "1e10", "1e300", "inf"}) expectRefused(huge, cap, "Rows:");
    // nan compares false with any bound, so it has to be turned away explicitly. The empty answer
    // is refused too, since no row count is remembered yet.
    for (const char* bad : {"nan", "-inf", "0", "", "-3"}) expectRefused(bad, "Rows:", "Rows:");
    runTranscript(rt, {line("10000").accepted().prompts("Columns:")});
    expectRefused("101", cap, "Columns:");  // (10000 * 101 - 1) new objects
    runTranscript(rt, {line("1 0,1").accepted().adds(9999).says("ARRAY created 9999 object(s)")});
    EXPECT_EQ(doc.geometry.point(selected().back())->position, (Vec2{0, 9999}));

    // Exactly a million new objects is allowed, one more is not.
    doc.selectedEntities.clear();
    runTranscript(rt, {line("ARRAY " + id(p) + " 1001").accepted()});
    expectRefused("1000", cap, "Columns: <Space=1>");  // 1000 * 1001 - 1 > 10^6
    doc.selectedEntities.clear();
    // 101 * 9901 - 1 = 1,000,000, exactly the bound. The escape first leaves the ARRAY that still
    // waits for its columns.
    runTranscript(rt, {escape(), line("ARRAY " + id(p) + " 101 9901 1,1").accepted().adds(1000000)});
    // Rows alone can already imply too many copies of a large selection.
    std::vector<std::uint64_t> many;
    // 200 objects bring the bound down to the row count: 5001 rows and one column add 5000 * 200 =
    // 1,000,000, while 5002 rows add 1,000,200.
    for (int i = 0; i < 200; ++i) many.push_back(doc.geometry.addPoint({-1.0 * i, -1}, {}));
    doc.selectedEntities = many;
    runTranscript(rt, {line("ARRAY").accepted().prompts("Rows: <Space=101>")});
    expectRefused("5002", cap, "Rows: <Space=101>");  // 5001 * 200 > 10^6 whatever the columns
    runTranscript(rt, {line("5001").accepted().prompts("Columns: <Space=9901>")});
}

TEST_F(ArraySplitTest, ArraysOfLongPathsAreBoundedByTheirPoints) {
    // 2,000 points a copy: 8,001 rows make 16,000,000 new points, one more row is too many.
    std::vector<Vec2> pts;
    // y alternates between 0 and 1, so no vertex repeats or lies on the straight line between its
    // neighbours.
    for (int i = 0; i < 2000; ++i) pts.push_back({static_cast<double>(i), (i % 2) * 1.0});
    const auto path = doc.geometry.addPath(pts, false, EntityType::Polyline, doc.currentEntityStyle());
    const std::string cap = "ARRAY: at most 16000000 new points.";
    runTranscript(rt, {line("ARRAY " + id(path)).accepted().prompts("Rows:")});
    // 8002 rows are 8001 copies of 2,000 points, 16,002,000 in all. The count is well under 10000,
    // so the point bound is what answers.
    expectRefused("8002", cap, "Rows:");
    runTranscript(rt, {line("8001").accepted().prompts("Columns:")});
    expectRefused("2", cap, "Columns:");
    runTranscript(rt, {escape()});

    // Along a path, each station is one copy.
    const auto guide = addLine({0, 0}, {10, 0});
    doc.selectedEntities.clear();
    runTranscript(rt, {line("ARRAYCURVE " + id(path) + " " + id(guide)).accepted().prompts("Item count:")});
    // The original counts as the first station, so 8002 items are 8001 copies and pass the bound
    // by 2,000 points.
    expectRefused("8002", "ARRAYCURVE: at most 16000000 new points.", "Item count:");
    runTranscript(rt, {line("3").accepted().adds(2)});
    EXPECT_EQ(doc.geometry.pathPointSpan(selected().back()).size(), 2000u);
}

TEST_F(ArraySplitTest, ArrayCopiesBeyondTheFiniteRangeAreRefusedWhole) {
    const auto a = addLine({0, 0}, {1, 0});
    runTranscript(rt, {line("ARRAY " + id(a) + " 1 3").accepted().prompts("Spacing x,y:")});
    // The spacing itself is a finite double, but the third column would stand at 2 * 1e308, above
    // the largest double of about 1.8e308. The second column fits, yet it is not made either.
    expectRefused("1e308,0", "ARRAY: the result would leave the range of finite coordinates; nothing was changed.",
                  "Spacing x,y:");
    // 1e400 does not fit a double, so it is refused as a malformed spacing, before a position is
    // computed.
    expectRefused("1e400,0", "Spacing x,y:", "Spacing x,y:");
    runTranscript(rt, {line("-1e307,0").accepted().adds(2)});
}

// --- ARRAYCURVE ---

TEST_F(ArraySplitTest, ArrayCurveStationsAlongThePath) {
    // Starts at the path's first vertex, so the first end of a copy is equal to its station.
    const auto obj = addLine({0, 0}, {0, 1});
    const auto path = doc.geometry.addPath(std::vector<Vec2>{{0, 0}, {6, 0}, {6, 3}}, false, EntityType::Polyline,
                                           doc.currentEntityStyle());
    const auto point = doc.geometry.addPoint({3, 3}, {});
    runTranscript(rt, {
                          line("ARRAYCURVE").accepted().prompts("Select objects:"),
                          line(id(obj)).accepted().prompts("Select path curve:"),
                          line(id(point)).refused().says("Select path entity:"),
                          line("999").refused().says("Select path entity:"),
                          line(id(path)).accepted().prompts("Item count:"),
                          line("1").refused().says("Item count >= 2:"),
                          line("4").accepted().changed().adds(3).says("ARRAYCURVE created 3 object(s)").idle(),
                      });
    // Stations at thirds of the length 9: 3 and 6 along the first leg, then the end.
    const Vec2 moves[] = {{3, 0}, {6, 0}, {6, 3}};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(doc.geometry.line(selected()[i])->a, moves[i]);
    EXPECT_EQ(rt.numericMemory.at("ARRAYCURVE.count"), 4.0);

    // Count 2: one copy moved from the path's start to its end.
    doc.selectedEntities = {obj};
    runTranscript(rt, {
                          line("ARRAYCURVE").accepted().prompts("Select path curve:"),
                          line(id(path) + " 2").accepted().adds(1),
                      });
    // The other end (0, 1) is moved by the same (6, 3), so the copy is shifted and not turned with
    // the path.
    EXPECT_EQ(doc.geometry.line(selected()[0])->b, (Vec2{6, 4}));
}

TEST_F(ArraySplitTest, ArrayCurveRefusesDefinitionComponentsAndHugeCounts) {
    // Used by the definition of the instance below, so it is geometry of a block and may not serve
    // as a path, though it is a line.
    const auto component = addLine({0, 0}, {5, 0});
    addInstance({component}, {{10, 0}, {1, 0}, {0, 1}});
    const auto obj = doc.geometry.addPoint({0, 0}, {});
    const auto path = addLine({0, 0}, {10, 0});
    runTranscript(rt, {line("ARRAYCURVE " + id(obj)).accepted().prompts("Select path curve:")});
    expectRefused(id(component), "Select path entity:", "Select path curve:");
    runTranscript(rt, {line(id(path)).accepted().prompts("Item count:")});
    const std::string cap = "ARRAYCURVE: at most 10000 per count and 1000000 new objects.";
    for (const char* huge : {"10001", "1e300", "inf"}) expectRefused(huge, cap, "Item count:");
    expectRefused("nan", "Item count >= 2:", "Item count:");
    runTranscript(rt, {line("10000").accepted().adds(9999)});
    EXPECT_EQ(doc.geometry.point(selected().back())->position, (Vec2{10, 0}));
}

// --- JOIN ---

TEST_F(ArraySplitTest, JoinAtOnceWithASelectionElseAtThePrompt) {
    // b starts where a ends, so the two form one open chain. Two entities go and one path comes,
    // which is the adds(-1) below.
    const auto a = addLine({0, 0}, {5, 0});
    const auto b = addLine({5, 0}, {5, 5});
    doc.selectedEntities = {a, b};
    const auto replies =
        runTranscript(rt, {line("JOIN").accepted().changed().adds(-1).selects(1).idle().then(
                              [](const Document& d, const CommandRuntime&, const CommandReply& r) {
                                  EXPECT_EQ(r.message, "JOIN created #" + std::to_string(d.selectedEntities[0]));
                              })});
    const auto joined = selected()[0];
    EXPECT_EQ(doc.geometry.pathPoints(joined), (std::vector<Vec2>{{0, 0}, {5, 0}, {5, 5}}));
    EXPECT_FALSE(doc.geometry.exists(a));

    // One selected object only prompts, and the next answer is a new selection.
    const auto c = addLine({5, 5}, {0, 5});
    doc.selectedEntities = {c};
    runTranscript(rt, {
                          line("JOIN").accepted().unchanged().prompts("Select objects [CURRENT]:").adds(0),
                          line("ALL").accepted().changed().adds(-1).idle(),
                      });
    EXPECT_EQ(doc.geometry.pathPoints(selected()[0]), (std::vector<Vec2>{{0, 0}, {5, 0}, {5, 5}, {0, 5}}));
}

TEST_F(ArraySplitTest, JoinRefusalsGiveTheObjectsBack) {
    const auto a = addLine({0, 0}, {5, 0});
    const auto far = addLine({50, 0}, {60, 0});
    const auto locked = addLockedLine({5, 0}, {5, 5});
    const std::string prompt = "Select objects [CURRENT]:";
    runTranscript(rt, {line("JOIN").accepted().prompts(prompt)});
    expectRefused("nothing", "Select endpoint-connected objects [CURRENT]:", prompt);
    doc.selectedEntities = {far};
    // The answer replaces whatever was taken, so JOIN has a alone and is one object short; far in
    // the document's selection is not added to it.
    expectRefused(id(a), "JOIN requires at least two objects.", prompt);
    EXPECT_EQ(selected(), (std::vector<std::uint64_t>{far}));  // the refused answer's selection is dropped
    EXPECT_TRUE(rt.selectedIds.empty());
    doc.selectedEntities = {a, far};
    expectRefused("CURRENT", "JOIN requires one unbranched endpoint-connected chain.", prompt);
    doc.selectedEntities = {a, locked};
    // An empty answer means CURRENT here. a and locked do meet at (5, 0), so the lock is the sole
    // reason to refuse.
    expectRefused("", kLocked, prompt);
    EXPECT_TRUE(rt.selectedIds.empty());
    // Failing from start, the command waits for a new selection rather than retrying the copied one.
    runTranscript(rt, {escape()});
    doc.selectedEntities = {a, far};
    const std::vector<unsigned char> before = bytes();
    runTranscript(rt, {line("JOIN")
                           .refused()
                           .says("JOIN requires one unbranched endpoint-connected chain.")
                           .prompts(prompt)
                           .active("JOIN")});
    EXPECT_TRUE(bytes() == before);
    EXPECT_TRUE(rt.selectedIds.empty());
    const auto b = addLine({5, 0}, {5, 5});
    doc.selectedEntities = {a, b};
    // The empty answer reads the selection anew. {a, b} is joined; a retry of the earlier {a, far}
    // would be refused again.
    runTranscript(rt, {line("").accepted().changed().idle()});
}

// --- SPLIT ---

TEST_F(ArraySplitTest, SplitLinesAndRefusals) {
    const auto a = addLine({0, 0}, {10, 0});
    const auto b = addLine({0, 5}, {10, 5});
    // 0,3 falls on the end (0, 0) of the first line, which leaves nothing to cut, and the command
    // keeps waiting for a point. 4,3 is nearer to b, yet a is cut at (4, 0), because the first
    // curve taken is the target.
    runTranscript(rt, {
                          line("SPLIT").accepted().prompts("Select curve:"),
                          line("x").refused().says("Select LINE/POLYLINE/CURVE:"),
                          line("ALL").accepted().prompts("Specify split point:"),
                          line("here").refused().says("Specify split point:"),
                          line("0,3").refused().says("SPLIT failed (closed curves are not split in this build)."),
                          line("4,3").accepted().changed().adds(1).selects(2).says("SPLIT created 2 entities"),
                      });
    EXPECT_FALSE(doc.geometry.exists(a));  // ALL took both lines; only the first is split
    EXPECT_TRUE(doc.geometry.exists(b));
    // Both pieces share the foot of the typed point on the line, not the typed point.
    EXPECT_EQ(doc.geometry.line(selected()[0])->b, (Vec2{4, 0}));
    EXPECT_EQ(doc.geometry.line(selected()[1])->a, (Vec2{4, 0}));
}

// Another point could not help a closed or locked curve, so these refusals go back to the curve
// step; a bad point on an open line, as in the test above, keeps the curve.
TEST_F(ArraySplitTest, SplitOfWhatNeverSplitsGivesTheCurveBack) {
    const auto closed = doc.geometry.addPath(std::vector<Vec2>{{0, 0}, {4, 0}, {4, 4}}, true, EntityType::Polyline,
                                             doc.currentEntityStyle());
    const auto locked = addLockedLine({0, 10}, {10, 10});
    const auto open = addLine({0, 20}, {10, 20});
    runTranscript(rt, {line("SPLIT " + id(closed)).accepted().prompts("Specify split point:")});
    expectRefused("2,0", "SPLIT failed (closed curves are not split in this build).", "Select curve:");
    runTranscript(rt, {line(id(locked)).accepted()});
    expectRefused("5,10", "Object or layer is locked/off/frozen.", "Select curve:");
    runTranscript(rt, {line(id(open) + " 5,20").accepted().adds(1)});
}

// --- DIVIDE ---

TEST_F(ArraySplitTest, DivideMarksEqualLengthsAndFinishesWithNone) {
    const auto a = addLine({0, 0}, {10, 0});
    // 4.7 is truncated to 4 segments of 2.5, which need 3 inner marks; the two ends of the line
    // get none.
    runTranscript(rt, {
                          line("DIVIDE").accepted().prompts("Select curve:"),
                          line("no").refused().says("Select curve:"),
                          line(id(a)).accepted().prompts("Number of segments:"),
                          line("1").refused().says("Number of segments >= 2:"),
                          line("4.7").accepted().changed().adds(3).says("DIVIDE created 3 point(s)"),
                      });
    const double at[] = {2.5, 5, 7.5};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(doc.geometry.point(selected()[i])->position, (Vec2{at[i], 0}));
    // Divided on a locked layer too: DIVIDE only adds points.
    const auto locked = addLockedLine({0, 1}, {10, 1});
    runTranscript(rt, {line("DIVIDE " + id(locked) + " 2").accepted().adds(1)});
    const auto point = doc.geometry.addPoint({3, 3}, {});
    // A point entity has no length to divide: the command still succeeds, reports zero and empties
    // the selection.
    runTranscript(rt,
                  {line("DIVIDE " + id(point) + " 3").accepted().changed().adds(0).says("DIVIDE created 0 point(s)")});
    EXPECT_TRUE(selected().empty());
    runTranscript(rt, {line("DIVIDE " + id(a)).accepted().prompts("Number of segments: <Space=3>")});
    const std::string cap = "DIVIDE: at most 10000 per count and 1000000 new objects.";
    for (const char* huge : {"10001", "1e300", "inf"}) expectRefused(huge, cap, "Number of segments: <Space=3>");
    expectRefused("nan", "Number of segments >= 2:", "Number of segments: <Space=3>");
    runTranscript(rt, {line("10000").accepted().adds(9999)});
}

// --- TWEENCURVE ---

TEST_F(ArraySplitTest, TweenCurvesBetweenTwoLines) {
    const auto a = addLine({0, 0}, {10, 0}, 0);
    const auto b = addLine({0, 10}, {10, 20}, 0);
    const auto point = doc.geometry.addPoint({1, 1}, {});
    // The new layer becomes current after both lines are drawn, so a tween that took its style
    // from a source would differ from the current style.
    const auto current = *doc.layers.create("CURRENT");
    doc.layers.setCurrent(current);
    runTranscript(rt, {
                          line("TWEENCURVE").accepted().prompts("Select two curve ids:"),
                          line(id(point)).refused().says("Select first/second curve id:"),
                          line(id(a)).accepted().prompts("Select two curve ids:"),
                          line(id(b)).accepted().prompts("Number of tween curves:"),
                          line("0.5").refused().says("Number of tween curves:"),
                          line("3").accepted().changed().adds(3).selects(3).says("TWEENCURVE created 3 curve(s)"),
                      });
    for (int k = 1; k <= 3; ++k) {
        const auto id = selected()[k - 1];
        EXPECT_EQ(doc.geometry.styleOf(id), doc.currentEntityStyle());
        const auto pts = doc.geometry.pathPoints(id);
        ASSERT_EQ(pts.size(), 8u);
        // Three tweens divide the way from a to b into four: 0.25, 0.5 and 0.75.
        const double f = k / 4.0;
        for (int i = 0; i < 8; ++i) {
            const double s = i / 7.0;
            // Point by point blend at equal s: for k = 2 and i = 7 it is half of (10, 0) plus half
            // of (10, 20), that is (10, 10).
            const Vec2 expected = Vec2{10 * s, 0} * (1 - f) + Vec2{10 * s, 10 + 10 * s} * f;
            EXPECT_NEAR(pts[i].x, expected.x, 1e-6);
            EXPECT_NEAR(pts[i].y, expected.y, 1e-6);
        }
    }
    runTranscript(rt, {line("TWEEN " + id(a) + " " + id(a) + " 1").accepted().adds(1)});
    EXPECT_EQ(doc.geometry.pathPoints(selected()[0]).size(), 8u);
}

TEST_F(ArraySplitTest, TweenRefusalsAndBounds) {
    const auto a = addLine({0, 0}, {10, 0});
    const auto component = addLine({0, 5}, {10, 5});
    addInstance({component}, {});
    const auto p = doc.geometry.addPoint({0, 0}, {});
    const auto q = doc.geometry.addPoint({1, 0}, {});
    runTranscript(rt, {line("TWEENCURVE " + id(a)).accepted()});
    expectRefused(id(component), "Select first/second curve id:", "Select two curve ids:");
    runTranscript(rt, {line(id(a)).accepted().prompts("Number of tween curves:")});
    const std::string cap = "TWEENCURVE: at most 10000 per count and 1000000 new objects.";
    for (const char* huge : {"10001", "1e300", "inf"}) expectRefused(huge, cap, "Number of tween curves:");
    expectRefused("nan", "Number of tween curves:", "Number of tween curves:");
    runTranscript(rt, {line("10000").accepted().adds(10000), escape()});
    // Points taken from the document's selection make no curves: they are given back.
    doc.selectedEntities = {p, q};
    // Two selected entities are enough to skip the picking; that they are points shows only when
    // the curves are built.
    runTranscript(rt, {line("TWEENCURVE").accepted().prompts("Number of tween curves: <Space=10000>")});
    expectRefused("2", "TWEENCURVE failed.", "Select two curve ids:");
}

// --- BOUNDINGBOX ---

TEST_F(ArraySplitTest, BoundingBoxAtOnceOrByToken) {
    // With b at (-4, 5) the common box runs from x = -4 to 3 and from y = 2 to 8; b widens it to
    // the left only.
    const auto a = addLine({1, 2}, {3, 8});
    const auto b = doc.geometry.addPoint({-4, 5}, {});
    doc.selectedEntities = {a, b};
    runTranscript(rt, {line("BBOX").accepted().changed().adds(1).selects(1).idle()});
    const auto box = selected()[0];
    EXPECT_EQ(doc.geometry.pathPoints(box), (std::vector<Vec2>{{-4, 2}, {3, 2}, {3, 8}, {-4, 8}}));
    EXPECT_TRUE(doc.geometry.path(box)->closed);
    EXPECT_EQ(doc.geometry.styleOf(box), doc.currentEntityStyle());

    // A locked line is accepted because its extent is only read. Its box has no width, and is
    // still made, with corners that coincide in pairs.
    const auto vertical = addLockedLine({2, 0}, {2, 5});
    doc.selectedEntities.clear();
    runTranscript(rt, {
                          line("BOUNDINGBOX").accepted().prompts("Select objects [CURRENT]:"),
                          line("none").refused().says("Select objects [CURRENT]:"),
                          line(id(vertical))
                              .accepted()
                              .changed()
                              .adds(1)
                              .then([](const Document& d, const CommandRuntime&, const CommandReply& r) {
                                  EXPECT_EQ(r.message, "BOUNDINGBOX created #" + std::to_string(d.selectedEntities[0]));
                              }),
                      });
    EXPECT_EQ(doc.geometry.pathPoints(selected()[0]), (std::vector<Vec2>{{2, 0}, {2, 0}, {2, 5}, {2, 5}}));
}

TEST_F(ArraySplitTest, NoneStartsInsideABlockEdit) {
    const auto inst = addInstance({addLine({0, 0}, {1, 0})}, {});
    // Set directly instead of through BLOCKEDIT, as the names below are refused by the open edit
    // itself, before any object is asked for.
    doc.blockEditStack = {inst};
    for (const char* name : {"ARRAY", "ARRAYCURVE", "JOIN", "SPLIT", "DIVIDE", "TWEENCURVE", "BOUNDINGBOX"})
        runTranscript(rt, {line(name).refused().says(std::string("BLOCKEDIT: ") + name +
                                                     " is disabled until its definition/world coordinate adapter is "
                                                     "transactional.")});
}

}  // namespace
}  // namespace ov
