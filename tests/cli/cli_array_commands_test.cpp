// ARRAY, ARRAYCURVE, JOIN, SPLIT, DIVIDE, TWEENCURVE and BOUNDINGBOX through the built orvaline_cli: the
// worked examples with their exact replies, the count bounds, and drawings saved around refusals that must
// come out byte for byte the same.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "cli_transcript.h"
#include "core/document/document.h"

namespace ov::cli::test {
namespace {

// Runs scripted sessions of the array, join, split, divide, tween and bounding box commands, then
// loads the saved drawings to check ids, coordinates and entity counts. Most sessions begin by
// drawing a line, which stays selected, so whether a command asks for objects depends on what the
// step before it left selected. New entities take the next free id, and the checks after the
// session rely on that numbering. To show that a refusal changed nothing, a test saves before and
// after it and compares the files byte by byte, which works because SAVE can be typed at a prompt
// without ending the waiting command.
const std::string kNextPointOrClose = "Specify next point [Undo/Close] <Enter/Space to finish>:";
// The prompt of a POLYLINE still being drawn. An empty answer there finishes the path, and its id
// appears in that reply.
const std::string kPolyNext = "Specify next point [Close/Undo/Arc/Width] <Enter to finish>:";

// Two rows by three columns are six cells, and the original fills the first, so the reply counts
// five new objects. Bad answers, such as 0.5 rows or a word for the spacing, repeat the same
// question and keep the counts already given.
TEST(CliArrayCommands, RectangularArrayTwoByThreeRowsOutside) {
    TempDir dir;
    const auto steps = joined(lineFrom("0,0 1,0", 1), {
                                                          // The finished line is the selection: ARRAY asks rows.
                                                          {"Command:", "ARRAY", "Rows:\n"},
                                                          {"Rows:", "0.5", "Error: Rows:\n"},
                                                          {"Rows:", "2", "Columns:\n"},
                                                          {"Columns:", "3", "Spacing x,y:\n"},
                                                          {"Spacing x,y:", "across", "Error: Spacing x,y:\n"},
                                                          {"Spacing x,y:", "10,5", "ARRAY created 5 object(s)\n"},
                                                          {"Command:", "SAVE grid.ovbin", "Saved.\n"},
                                                      });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "grid.ovbin");
    // Ends the test on a wrong count before ids 2 to 6 are looked up and dereferenced.
    ASSERT_EQ(doc.geometry.liveCount(), 6u);
    // Ids 2..6 in the order (row, column) = (0,1) (0,2) (1,0) (1,1) (1,2), moved by (c * 10, r * 5).
    const int cells[][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    for (std::uint64_t k = 0; k < 5; ++k) {
        // A cell is stored as row, then column, so the second number drives x. For k = 3 the cell
        // (1,1) gives the shift (10, 5), expected on entity 5.
        const Vec2 d{cells[k][1] * 10.0, cells[k][0] * 5.0};
        // The original starts at the origin, so the start of a copy equals its shift. The streamed
        // k names the failing cell.
        EXPECT_EQ(doc.geometry.line(k + 2)->a, d) << k;
        EXPECT_EQ(doc.geometry.line(k + 2)->b, (Vec2{1, 0} + d)) << k;
    }
}

TEST(CliArrayCommands, RowsTruncateSpacingIsAVectorAndOneByOneAddsNothing) {
    TempDir dir;
    // A 1 by 1 array has no cell besides the original, so it creates nothing, yet it finishes and
    // clears the selection. That is what lets the next ARRAY ask for objects. The counts now offer
    // the last value, 1, which an empty answer accepts, while the spacing offers none.
    const auto steps =
        joined(lineFrom("0,0 1,0", 1), {
                                           // 2.9 rows make 2; the relative spacing is measured from the origin.
                                           {"Command:", "ARRAY 2.9 1 @0,7", "ARRAY created 1 object(s)\n"},
                                           // The copy is now selected; the absolute form of the same numbers.
                                           {"Command:", "ARRAY 2 1 0,7", "ARRAY created 1 object(s)\n"},
                                           {"Command:", "ARRAY 1 1 5,5", "ARRAY created 0 object(s)\n"},
                                           // Nothing is selected any more; typed ids and remembered numbers.
                                           {"Command:", "ARRAY", "Select objects:\n"},
                                           {"Select objects:", "42", "Error: Select objects:\n"},
                                           {"Select objects:", "1", "Rows: <Space=1>\n"},
                                           {"Rows: <Space=1>", "", "Columns: <Space=1>\n"},
                                           {"Columns: <Space=1>", "2", "Spacing x,y:\n"},
                                           {"Spacing x,y:", "#3,0", "ARRAY created 1 object(s)\n"},
                                           {"Command:", "SAVE out.ovbin", "Saved.\n"},
                                       });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "out.ovbin");
    // The original plus one copy from three of the four ARRAY runs; the 1 by 1 run adds none.
    ASSERT_EQ(doc.geometry.liveCount(), 4u);
    EXPECT_EQ(doc.geometry.line(2)->a, (Vec2{0, 7}));
    EXPECT_EQ(doc.geometry.line(3)->a, (Vec2{0, 14}));
    EXPECT_EQ(doc.geometry.line(4)->a, (Vec2{3, 0}));
}

TEST(CliArrayCommands, CountBoundsRefuseWithoutTouchingTheDrawing) {
    TempDir dir;
    // Two limits share this message. 10001 breaks the limit per count, while 10000 rows by 101
    // columns passes it and breaks the limit on the total with over a million new objects.
    const std::string cap = "Error: ARRAY: at most 10000 per count and 1000000 new objects.\n";
    const std::string divideCap = "Error: DIVIDE: at most 10000 per count and 1000000 new objects.\n";
    // Infinity and 1e300 get the limit message, but nan gets the plain repeat of the question, as
    // it is no number to compare. The spacing 1e308 is itself finite; multiplied by up to 9999
    // rows it exceeds the largest double, about 1.8e308, so the result is refused and not the
    // input. A refused count or spacing leaves the command at the same question, so the valid
    // answers after it complete the same ARRAY.
    const auto steps =
        joined(lineFrom("0,0 1,0", 1),
               {
                   {"Command:", "SAVE before.ovbin", "Saved.\n"},
                   {"Command:", "ARRAY", "Rows:\n"},
                   {"Rows:", "inf", cap},
                   {"Rows:", "1e300", cap},
                   {"Rows:", "10001", cap},
                   {"Rows:", "nan", "Error: Rows:\n"},
                   {"Rows:", "10000", "Columns:\n"},
                   {"Columns:", "101", cap},
                   {"Columns:", "1", "Spacing x,y:\n"},
                   {"Spacing x,y:", "0,1e308",
                    "Error: ARRAY: the result would leave the range of finite coordinates; nothing was changed.\n"},
                   {"Spacing x,y:", "SAVE refused.ovbin", "Saved.\n"},
                   {"Spacing x,y:", "0,1", "ARRAY created 9999 object(s)\n"},
                   {"Command:", "DIVIDE 1", "Number of segments:\n"},
                   {"Number of segments:", "10001", divideCap},
                   {"Number of segments:", "inf", divideCap},
                   {"Number of segments:", "nan", "Error: Number of segments >= 2:\n"},
                   {"Number of segments:", "10000", "DIVIDE created 9999 point(s)\n"},
                   {"Command:", "SAVE after.ovbin", "Saved.\n"},
               });
    expectTranscript(steps, dir.path(), "Command:");
    // refused.ovbin was saved while ARRAY was still waiting for a spacing, so equal bytes show
    // that neither the refusals nor the half-answered command had left a trace.
    EXPECT_EQ(readFile(dir / "refused.ovbin"), readFile(dir / "before.ovbin"));
    const Document doc = loaded(dir / "after.ovbin");
    // The line, its 9999 copies and the 9999 division points: n rows or segments add n - 1
    // objects.
    EXPECT_EQ(doc.geometry.liveCount(), 1u + 9999u + 9999u);
    // Row r has id r + 1, so id 10000 is the last copy, moved by 9999 steps of 1.
    EXPECT_EQ(doc.geometry.line(10000)->a, (Vec2{0, 9999}));
    // The points start at id 10001. The first lies at 1/10000 of the unit line, and as 0.0001 has
    // no exact binary form, the comparison allows a few units of rounding.
    EXPECT_DOUBLE_EQ(doc.geometry.point(10001)->position.x, 0.0001);
}

TEST(CliArrayCommands, ArrayAlongACurve) {
    TempDir dir;
    const auto steps =
        joined(lineFrom("0,0 0,1", 1), {
                                           {"Command:", "POLYLINE 0,0 6,0", kPolyNext + "\n"},
                                           {kPolyNext, "6,3", kPolyNext + "\n"},
                                           {kPolyNext, "", "POLYLINE created #2\n"},
                                           // A point made by DIVIDE, which then is the selection.
                                           {"Command:", "DIVIDE 1 2", "DIVIDE created 1 point(s)\n"},
                                           {"Command:", "ARRAYCURVE", "Select path curve:\n"},
                                           {"Select path curve:", "3", "Error: Select path entity:\n"},
                                           {"Select path curve:", "2", "Item count:\n"},
                                           {"Item count:", "1", "Error: Item count >= 2:\n"},
                                           {"Item count:", "2", "ARRAYCURVE created 1 object(s)\n"},
                                           {"Command:", "ARRAYCURVE 2 4", "ARRAYCURVE created 3 object(s)\n"},
                                           {"Command:", "SAVE curve.ovbin", "Saved.\n"},
                                       });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "curve.ovbin");
    // Count 2: one copy of the point (0, 0.5) moved from the path's start to its end.
    EXPECT_EQ(doc.geometry.point(4)->position, (Vec2{6, 3.5}));
    // Count 4 of that copy: stations at thirds of the length 9.
    EXPECT_EQ(doc.geometry.point(5)->position, (Vec2{9, 3.5}));
    // The stations at 3, 6 and 9 along the path lie at (3,0), (6,0) and (6,3). Added to point 4 at
    // (6, 3.5), the second gives (12, 3.5).
    EXPECT_EQ(doc.geometry.point(6)->position, (Vec2{12, 3.5}));
    // The last station lies beyond the corner, so this copy also moves up, by 3. The objects
    // follow the path's length and not a straight line from start to end.
    EXPECT_EQ(doc.geometry.point(7)->position, (Vec2{12, 6.5}));
}

TEST(CliArrayCommands, JoinAtOnceOrAtThePrompt) {
    TempDir dir;
    const std::string prompt = "Select objects [CURRENT]:";
    const auto steps =
        joined(lineFrom("0,0 10,0", 1),
               {
                   // One line selected: JOIN only prompts, and a single object is refused and given back.
                   {"Command:", "JOIN", prompt + "\n"},
                   {prompt, "1", "Error: JOIN requires at least two objects.\n"},
                   {prompt, "x", "Error: Select endpoint-connected objects [CURRENT]:\n"},
                   {prompt, "SAVE one.ovbin", "Saved.\n"},
                   {prompt, "ALL", "Error: JOIN requires at least two objects.\n"},
                   // The shell has no cancel: LOAD of the saved drawing ends the command.
                   {prompt, "LOAD one.ovbin", "Loaded 1 model-space entities.\n"},
                   {"Command:", "LINE 10,0 10,10 20,10", "LINE created #3; " + kNextPointOrClose + "\n"},
                   {kNextPointOrClose, "", "LINE finished\n"},
                   {"Command:", "JOIN ALL", "JOIN created #4\n"},
                   {"Command:", "LINE 30,0 40,0", "LINE created #5; " + kNextPoint + "\n"},
                   {kNextPoint, "", "LINE finished\n"},
                   {"Command:", "LINE 40,0 40,5", "LINE created #6; " + kNextPoint + "\n"},
                   {kNextPoint, "", "LINE finished\n"},
                   {"Command:", "JOIN", prompt + "\n"},
                   {prompt, "ALL", "Error: JOIN requires one unbranched endpoint-connected chain.\n"},
                   {prompt, "SAVE join.ovbin", "Saved.\n"},
               });
    // The session ends inside JOIN, whose last attempt was refused, so the expected final prompt
    // is that of JOIN and not the command prompt.
    expectTranscript(steps, dir.path(), prompt);
    const Document doc = loaded(dir / "join.ovbin");
    // The shared endpoints (10,0) and (10,10) appear once, so three lines give four points.
    EXPECT_EQ(doc.geometry.pathPoints(4), (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {20, 10}}));
    EXPECT_EQ(doc.geometry.liveCount(), 3u);
}

// The two pieces of a split line are the selection, and they meet: JOIN runs at once.
TEST(CliArrayCommands, JoinAtOnceWithTwoSelectedLines) {
    TempDir dir;
    const auto steps = joined(lineFrom("10,0 10,5", 1), {
                                                            {"Command:", "SPLIT 1 10,2", "SPLIT created 2 entities\n"},
                                                            {"Command:", "JOIN", "JOIN created #4\n"},
                                                            {"Command:", "SAVE joined.ovbin", "Saved.\n"},
                                                        });
    expectTranscript(steps, dir.path(), "Command:");
    // The split point stays as a vertex although the three points lie on one straight line: JOIN
    // does not merge collinear pieces.
    EXPECT_EQ(loaded(dir / "joined.ovbin").geometry.pathPoints(4), (std::vector<Vec2>{{10, 0}, {10, 2}, {10, 5}}));
}

TEST(CliArrayCommands, SplitClosedAndAll) {
    TempDir dir;
    const auto steps = joined(
        lineFrom("0,0 10,0", 1),
        {
            {"Command:", "RECTANGLE 20,0 5 5", "RECTANGLE created #2 | W=5.00 mm H=5.00 mm\n"},
            {"Command:", "SAVE before.ovbin", "Saved.\n"},
            {"Command:", "SPLIT", "Select curve:\n"},
            {"Select curve:", "2", "Specify split point:\n"},
            {"Specify split point:", "22,0", "Error: SPLIT failed (closed curves are not split in this build).\n"},
            {"Select curve:", "SAVE after.ovbin", "Saved.\n"},
            {"Select curve:", "ALL", "Specify split point:\n"},
            {"Specify split point:", "4,1", "SPLIT created 2 entities\n"},
            {"Command:", "SAVE split.ovbin", "Saved.\n"},
        });
    expectTranscript(steps, dir.path(), "Command:");
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
    const Document doc = loaded(dir / "split.ovbin");
    // The split line is replaced by two new entities, 3 and 4, instead of being shortened in
    // place. The rectangle was covered by ALL too and stays whole.
    EXPECT_FALSE(doc.geometry.exists(1));
    EXPECT_TRUE(doc.geometry.exists(2));
    EXPECT_EQ(doc.geometry.line(3)->b, (Vec2{4, 0}));
    EXPECT_EQ(doc.geometry.line(4)->a, (Vec2{4, 0}));
}

TEST(CliArrayCommands, DivideQuartersAndNothing) {
    TempDir dir;
    // Four segments have three inner boundaries, and the ends of the line get no points. One
    // segment would have no boundary and is refused, whereas dividing a point is accepted and
    // reports zero.
    const auto steps =
        joined(lineFrom("0,0 10,0", 1), {
                                            {"Command:", "DIVIDE", "Select curve:\n"},
                                            {"Select curve:", "1", "Number of segments:\n"},
                                            {"Number of segments:", "1", "Error: Number of segments >= 2:\n"},
                                            {"Number of segments:", "4", "DIVIDE created 3 point(s)\n"},
                                            // A point divides into nothing, and that still finishes.
                                            {"Command:", "DIVIDE 2 4", "DIVIDE created 0 point(s)\n"},
                                            {"Command:", "SAVE divide.ovbin", "Saved.\n"},
                                        });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "divide.ovbin");
    ASSERT_EQ(doc.geometry.liveCount(), 4u);
    // Points are numbered from the start of the line; steps of 2.5 are exact in binary, so plain
    // equality holds.
    EXPECT_EQ(doc.geometry.point(2)->position, (Vec2{2.5, 0}));
    EXPECT_EQ(doc.geometry.point(3)->position, (Vec2{5, 0}));
    EXPECT_EQ(doc.geometry.point(4)->position, (Vec2{7.5, 0}));
}

TEST(CliArrayCommands, TweenCurvesOneAndThree) {
    TempDir dir;
    // The line drawn last, id 2, is still selected, so the first TWEENCURVE needs just one more
    // id. The second run starts with no selection and asks for both, taking 2 before 1. Point 4 is
    // refused, as it is no curve.
    const auto steps = joined(joined(lineFrom("0,0 10,0", 1), lineFrom("0,10 10,20", 2)),
                              {
                                  {"Command:", "TWEENCURVE", "Select two curve ids:\n"},
                                  {"Select two curve ids:", "1", "Number of tween curves:\n"},
                                  {"Number of tween curves:", "0", "Error: Number of tween curves:\n"},
                                  {"Number of tween curves:", "1", "TWEENCURVE created 1 curve(s)\n"},
                                  // The new curve is selected now; DIVIDE of a point clears the selection.
                                  {"Command:", "DIVIDE 3 2", "DIVIDE created 1 point(s)\n"},
                                  {"Command:", "DIVIDE 4 2", "DIVIDE created 0 point(s)\n"},
                                  {"Command:", "TWEEN", "Select two curve ids:\n"},
                                  {"Select two curve ids:", "4", "Error: Select first/second curve id:\n"},
                                  {"Select two curve ids:", "2", "Select two curve ids:\n"},
                                  {"Select two curve ids:", "1", "Number of tween curves: <Space=1>\n"},
                                  {"Number of tween curves: <Space=1>", "3", "TWEENCURVE created 3 curve(s)\n"},
                                  {"Command:", "SAVE tween.ovbin", "Saved.\n"},
                              });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "tween.ovbin");
    const auto half = doc.geometry.pathPoints(3);
    // Even between two straight lines a tween is a path of eight points, and the size check
    // protects the indexing below.
    ASSERT_EQ(half.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        // Eight points leave seven gaps, so s runs from 0 to 1. Halfway between y = 0 and y = 10 +
        // 10s the curve climbs from 5 to 10. At the middle the order of the two curves makes no
        // difference; the three tweens further down settle it.
        const double s = i / 7.0;
        EXPECT_NEAR(half[i].x, 10 * s, 1e-6);
        EXPECT_NEAR(half[i].y, 0.5 * (10 + 10 * s), 1e-6);
    }
    // From the second line (first id 2) towards the first: factors 1/4, 2/4, 3/4.
    for (int k = 1; k <= 3; ++k) {
        // Id 4 belongs to the point made by DIVIDE, so the three tweens are 5, 6 and 7.
        const auto pts = doc.geometry.pathPoints(4 + static_cast<std::uint64_t>(k));
        ASSERT_EQ(pts.size(), 8u);
        const double f = k / 4.0;
        EXPECT_NEAR(pts[7].y, 20 * (1 - f), 1e-6);
        EXPECT_NEAR(pts[0].y, 10 * (1 - f), 1e-6);
    }
}

TEST(CliArrayCommands, BoundingBoxAtOnceAndFlat) {
    TempDir dir;
    // The line is vertical, so its box has no width. The command still creates it instead of
    // refusing a flat result, and runs at once because the line is selected.
    const auto steps = joined(lineFrom("2,0 2,5", 1), {
                                                          {"Command:", "BOUNDINGBOX", "BOUNDINGBOX created #2\n"},
                                                          {"Command:", "BBOX", "BOUNDINGBOX created #3\n"},
                                                          {"Command:", "SAVE box.ovbin", "Saved.\n"},
                                                      });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "box.ovbin");
    // The corners run counterclockwise from the lower left. With zero width, the left and right
    // ones coincide, and the repeated points are kept, so the path still has four.
    EXPECT_EQ(doc.geometry.pathPoints(2), (std::vector<Vec2>{{2, 0}, {2, 0}, {2, 5}, {2, 5}}));
    EXPECT_TRUE(doc.geometry.path(2)->closed);
    // The box of a flat box is the same box, so the second run has to return identical points
    // whether it measured the line or box 2.
    EXPECT_EQ(doc.geometry.pathPoints(3), doc.geometry.pathPoints(2));
}

}  // namespace
}  // namespace ov::cli::test
