// OFFSET, TRIM, EXTEND, CHAMFER and FILLET through the built orvaline_cli: the worked examples with their
// exact replies, the geometry of the saved drawing, python3-ezdxf's reading of the fillet arcs, and
// drawings saved around refusals that must come out byte for byte the same. Typed ids carry no pick
// points, so here the blends of arcs, polyline corners and polyline ends refuse.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "cli_transcript.h"
#include "core/document/document.h"
#include "export/plot/plot_export.h"
#include "test_support/child_process.h"

namespace ov::cli::test {
namespace {

// The radius is text because the prompt shows it as the shell formats it. For example, (false,
// "2.5", true, false) gives "Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes
// Join=No]:". There is no line feed, so the result serves as a prompt, and as a reply once "\n" is
// added.
std::string filletPick(bool second, const std::string& radius, bool trim, bool join) {
    return std::string(second ? "Select second" : "Select first") + " LINE/ARC near retained end [Radius=" + radius +
           " Trim=" + (trim ? "Yes" : "No") + " Join=" + (join ? "Yes" : "No") + "]:";
}

// The two failure texts end in a line feed because they are used as whole replies, never as
// prompts.
const std::string kFilletFailed =
    "Error: FILLET failed: select an unambiguous terminal segment; source geometry unchanged.\n";
const std::string kChamferFailed =
    "Error: CHAMFER failed: requires unambiguous valid geometry. ARC operations require picks near the parts to "
    "retain; unsupported inputs remain unchanged.\n";
// EXTEND returns to this same prompt after NEXT, so the TRIM test uses it for both commands.
const std::string kTrimTarget = "Select next target LINE or PLINE [Enter/Space to finish]:";
// The data folder is joined to the name by literal concatenation, so the macro has to expand to a
// string literal. The reply below is built from this constant and must stay after it, since
// constants in one file are initialised from top to bottom.
const std::string kShapes = ORV_TEST_DATA_DIR "/reshape/offset_shapes.dxf";
const std::string kImported = "Imported " + kShapes + " (Orvaline canonical DXF import)\n";
// A bulge is the tangent of a quarter of the arc's angle. For a quarter circle that is tan(90/4
// degrees) = tan(22.5 degrees), about 0.41421; positive turns counter-clockwise and negative
// clockwise.
const double kTanEighth = std::tan(3.141592653589793 / 8.0);

// An id that has no path gives an empty list, so a size assertion placed before the indexing stops
// the test with a clear message.
std::vector<PolylineVertex> verticesOf(const Document& doc, std::uint64_t id) {
    const auto path = doc.geometry.path(id);
    return path ? path->vertices : std::vector<PolylineVertex>{};
}

// The tolerance holds for x and y separately, not for the distance between the points.
void expectNear(Vec2 got, Vec2 want, double tol = 1e-9) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

// python3-ezdxf's reading of the drawing exported as DXF: "LINE x,y x,y" and "LWPOLYLINE x,y,bulge;..."
std::vector<std::string> ezdxfEntities(const Document& doc, const fs::path& file) {
    std::string error;
    // A failed export is recorded with its error text and the function runs on, so the reader's
    // status check will usually fail as well.
    EXPECT_TRUE(PlotExport::dxf(doc, file, &error)) << error;
    // Magnitudes under 5e-9 are replaced by a plain zero before formatting. Otherwise a rounding
    // remainder such as -1e-17 would print as -0.00000 and break the exact text comparison.
    const char* script =
        "import sys, ezdxf\n"
        "f = lambda v: '%.5f' % (0.0 if abs(v) < 5e-9 else v)\n"
        "for e in ezdxf.readfile(sys.argv[1]).modelspace():\n"
        "    if e.dxftype() == 'LINE':\n"
        "        print('LINE %s,%s %s,%s' % (f(e.dxf.start.x), f(e.dxf.start.y), f(e.dxf.end.x), f(e.dxf.end.y)))\n"
        "    elif e.dxftype() == 'LWPOLYLINE':\n"
        "        print('LWPOLYLINE ' + ';'.join('%s,%s,%s' % (f(x), f(y), f(b)) for x, y, b in e.get_points('xyb')))\n";
    // The status starts at -1 so that a run which never sets it cannot pass for success.
    int status = -1;
    const std::string out = ov::testing::runTool({"/usr/bin/python3", "-c", script, file.string()}, {}, &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Text after the last line feed is dropped. Nothing is lost by that, since Python's print ends
    // each entity with one, and empty output gives an empty list.
    for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(out.substr(from, nl - from));
    return lines;
}

// --- FILLET, CHAMFER ---

TEST(CliReshapeCommands, UnitFilletWithAndWithoutJoin) {
    TempDir dir;
    const auto steps =
        joined(joined(joined(lineFrom("0,0 5,0", 1), lineFrom("0,0 0,5", 2)),
                      joined(joined({{"Command:", "FILLET 1 2", "FILLET complete | R=1 | Trim=Yes | Join=No\n"}},
                                    lineFrom("20,0 25,0", 6)),
                             lineFrom("20,0 20,5", 7))),
               {
                   {"Command:", "FILLET JOIN=Y 6 7", "FILLET complete | R=1 | Trim=Yes | Join=Yes\n"},
                   {"Command:", "SAVE fillet.ovbin", "Saved.\n"},
               });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "fillet.ovbin");
    ASSERT_EQ(doc.geometry.allIds(), (std::vector<std::uint64_t>{3, 4, 5, 8}));
    // At a right angle the arc touches both lines at one radius from the corner, here at (1,0) and
    // (0,1). Its centre is (1,1), and going from the first point to the second by the short way is
    // clockwise, hence the negative bulge.
    const auto arc = verticesOf(doc, 3);
    ASSERT_EQ(arc.size(), 2u);
    expectNear(arc[0].point, {1, 0});
    expectNear(arc[1].point, {0, 1});
    EXPECT_NEAR(arc[0].bulge, -kTanEighth, 1e-12);
    EXPECT_EQ(doc.geometry.line(4)->a, (Vec2{5, 0}));
    EXPECT_EQ(doc.geometry.line(4)->b, (Vec2{1, 0}));
    EXPECT_EQ(doc.geometry.line(5)->b, (Vec2{0, 1}));
    // The four vertices are the far end, the two tangent points and the other far end: (25,0),
    // (21,0), (20,1), (20,5). A bulge belongs to the segment that starts at its vertex, so the arc
    // is found on the second one.
    const auto one = verticesOf(doc, 8);
    ASSERT_EQ(one.size(), 4u);
    expectNear(one[1].point, {21, 0});
    EXPECT_NEAR(one[1].bulge, -kTanEighth, 1e-12);
    // An independent reader sees the same arcs.
    EXPECT_EQ(ezdxfEntities(doc, dir / "fillet.dxf"),
              (std::vector<std::string>{
                  "LWPOLYLINE 1.00000,0.00000,-0.41421;0.00000,1.00000,0.00000",
                  "LINE 5.00000,0.00000 1.00000,0.00000",
                  "LINE 0.00000,5.00000 0.00000,1.00000",
                  "LWPOLYLINE 25.00000,0.00000,0.00000;21.00000,0.00000,-0.41421;20.00000,1.00000,0.00000;"
                  "20.00000,5.00000,0.00000",
              }));
}

TEST(CliReshapeCommands, ChamferToTheCornerAndParallelLinesRefused) {
    TempDir dir;
    const auto steps =
        joined(joined(joined(lineFrom("0,0 10,0", 1), lineFrom("12,2 12,10", 2)),
                      joined(joined({{"Command:", "CHAMFER 1 2 1 1", "CHAMFER complete\n"}}, lineFrom("0,20 10,20", 6)),
                             lineFrom("0,21 10,21", 7))),
               {
                   {"Command:", "SAVE before.ovbin", "Saved.\n"},
                   {"Command:", "CHAMFER", "Select first LINE/ARC:\n"},
                   {"Select first LINE/ARC:", "6", "Select second LINE/ARC:\n"},
                   {"Select second LINE/ARC:", "7", "First chamfer distance: <Space=1>\n"},
                   {"First chamfer distance: <Space=1>", "", "Second chamfer distance: <Space=1>\n"},
                   {"Second chamfer distance: <Space=1>", "2", kChamferFailed},
                   // The picks and distances are gone; the remembered distances stay.
                   {"Select first LINE/ARC:", "SAVE after.ovbin", "Saved.\n"},
                   {"Select first LINE/ARC:", "6 7", "First chamfer distance: <Space=1>\n"},
               });
    expectTranscript(steps, dir.path(), "First chamfer distance: <Space=1>");
    // The first save was made after the good chamfer and before the refused one, so equal bytes
    // show that the refusal changed nothing. The same file then serves to check the good chamfer.
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
    const Document doc = loaded(dir / "before.ovbin");
    // Distances of 1 measured back from the corner (12,0) give (11,0) and (12,1). The chamfer thus
    // lengthens both lines, the first from x=10 to x=11 and the second from y=2 down to y=1, and
    // entity 5 is the bevel between them.
    EXPECT_EQ(doc.geometry.line(5)->a, (Vec2{11, 0}));
    EXPECT_EQ(doc.geometry.line(5)->b, (Vec2{12, 1}));
    EXPECT_EQ(doc.geometry.line(3)->b, (Vec2{11, 0}));
    EXPECT_EQ(doc.geometry.line(4)->b, (Vec2{12, 1}));
}

TEST(CliReshapeCommands, ParallelFilletRefusedAndTheCommandAsksAgain) {
    TempDir dir;
    // A refused FILLET does not fall back to the idle prompt: it asks for the first pick again.
    // There SAVE is carried out without ending the command, and R=0.5 changes the radius that the
    // prompt shows next.
    const auto steps =
        joined(joined(lineFrom("0,0 10,0", 1), lineFrom("0,1 10,1", 2)),
               {
                   {"Command:", "SAVE before.ovbin", "Saved.\n"},
                   {"Command:", "FILLET 1 2", kFilletFailed},
                   {filletPick(false, "1", true, false), "SAVE after.ovbin", "Saved.\n"},
                   {filletPick(false, "1", true, false), "R=0.5", filletPick(false, "0.5", true, false) + "\n"},
               });
    expectTranscript(steps, dir.path(), filletPick(false, "0.5", true, false));
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
}

TEST(CliReshapeCommands, FilletOptionsAreRememberedForTheNextRun) {
    TempDir dir;
    const std::string radiusPrompt = "Fillet radius <2.5>: <Space=2.5>";
    // Options are tied to each other: with Join=Yes, typing TRIM=N also sets Join back to No, and
    // Trim=Yes does not bring it back. At the questions, "maybe" and a radius of 0 are refused and
    // asked again, an empty line keeps the value shown, and "1" counts as Yes.
    const auto steps =
        joined(joined(lineFrom("0,0 10,0", 1), lineFrom("0,0 0,10", 2)),
               {
                   {"Command:", "FILLET", filletPick(false, "1", true, false) + "\n"},
                   {filletPick(false, "1", true, false), "R=2.5", filletPick(false, "2.5", true, false) + "\n"},
                   {filletPick(false, "2.5", true, false), "1", filletPick(true, "2.5", true, false) + "\n"},
                   {filletPick(true, "2.5", true, false), "2", "FILLET complete | R=2.5 | Trim=Yes | Join=No\n"},
                   // The next run shows the radius it will use.
                   {"Command:", "FILLET", filletPick(false, "2.5", true, false) + "\n"},
                   {filletPick(false, "2.5", true, false), "JOIN=Y", filletPick(false, "2.5", true, true) + "\n"},
                   {filletPick(false, "2.5", true, true), "TRIM=N", filletPick(false, "2.5", false, false) + "\n"},
                   {filletPick(false, "2.5", false, false), "TRIM", "Trim input curves [Yes/No] <No>:\n"},
                   {"Trim input curves [Yes/No] <No>:", "maybe", "Error: TRIM [Yes/No]:\n"},
                   {"Trim input curves [Yes/No] <No>:", "yes", filletPick(false, "2.5", true, false) + "\n"},
                   {filletPick(false, "2.5", true, false), "R", radiusPrompt + "\n"},
                   {radiusPrompt, "0", "Error: Fillet radius must be positive:\n"},
                   {radiusPrompt, "", filletPick(false, "2.5", true, false) + "\n"},
                   {filletPick(false, "2.5", true, false), "JOIN", "Join fillet result [Yes/No] <No>:\n"},
                   {"Join fillet result [Yes/No] <No>:", "1", filletPick(false, "2.5", true, true) + "\n"},
                   {filletPick(false, "2.5", true, true), "4 5", "FILLET complete | R=2.5 | Trim=Yes | Join=Yes\n"},
                   {"Command:", "SAVE out.ovbin", "Saved.\n"},
               });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "out.ovbin");
    ASSERT_EQ(doc.geometry.liveCount(), 2u);  // the first fillet's arc and the joined polyline
    const auto one = verticesOf(doc, 6);
    ASSERT_EQ(one.size(), 4u);
    expectNear(one[0].point, {10, 0});
    expectNear(one[1].point, {2.5, 0});
    expectNear(one[2].point, {0, 2.5});
    expectNear(one[3].point, {0, 10});
}

TEST(CliReshapeCommands, BlendsThatNeedPicksRefuseTypedIds) {
    TempDir dir;
    const std::string first = filletPick(false, "1", true, false);
    const std::string failed = kFilletFailed;
    // The imported shapes hold ids 1 to 5, which makes the typed line number 6. The first FILLET
    // starts from the idle prompt, and after each refusal the next pair is typed at the pick
    // prompt that is still open.
    const auto steps = joined(lineFrom("35,-5 35,5", 6), {
                                                             {"Command:", "SAVE before.ovbin", "Saved.\n"},
                                                             // A polyline's own corner, and polyline ends with a line.
                                                             {"Command:", "FILLET 5 5", failed},
                                                             {first, "5 6", failed},
                                                             {first, "3 6", failed},
                                                             {first, "SAVE after.ovbin", "Saved.\n"},
                                                         });
    // The import has to come before the other steps, because the ids they type count on its five
    // entities being there.
    expectTranscript(joined({{"Command:", "IMPORTDXF " + kShapes, kImported}}, steps), dir.path(), first);
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
}

// --- OFFSET ---

TEST(CliReshapeCommands, OffsetLineByNegativeDistanceOnThePickedSide) {
    TempDir dir;
    // The line runs towards +x, so its left side is +y and the picks at 3,4 and 3,9 lie there. The
    // distance -5 is accepted and works as 5, which the next prompt offers as its default. A pick
    // at 5,0 is on the line itself and names no side.
    const auto steps =
        joined(lineFrom("0,0 10,0", 1),
               {
                   // The finished line is the selection: OFFSET asks for the distance.
                   {"Command:", "OFFSET", "Specify offset distance:\n"},
                   {"Specify offset distance:", "0", "Error: Specify positive offset distance:\n"},
                   {"Specify offset distance:", "-5", "Pick side with mouse:\n"},
                   {"Pick side with mouse:", "", "Error: Pick the side to offset with the mouse:\n"},
                   {"Pick side with mouse:", "5,0", "Error: Move the pointer clearly to one side of the object:\n"},
                   {"Pick side with mouse:", "3,4", "OFFSET created #2 (left side)\n"},
                   {"Command:", "OFFSET", "Specify offset distance: <Space=5>\n"},
                   {"Specify offset distance: <Space=5>", "", "Pick side with mouse:\n"},
                   {"Pick side with mouse:", "3,9", "OFFSET created #3 (left side)\n"},
                   {"Command:", "SAVE out.ovbin", "Saved.\n"},
               });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "out.ovbin");
    EXPECT_EQ(doc.geometry.line(2)->a, (Vec2{0, 5}));
    EXPECT_EQ(doc.geometry.line(2)->b, (Vec2{10, 5}));
    // The second offset started from the first copy, not from the original line: 5 + 5 puts it at
    // y=10.
    EXPECT_EQ(doc.geometry.line(3)->a, (Vec2{0, 10}));
}

// One OFFSET of an entity of the shapes drawing in a fresh shell, which ends at the given prompt; the saved
// drawing.
Document offsetShapes(const TempDir& dir, const std::vector<Exchange>& offset,
                      const std::string& endPrompt = "Command:") {
    // The import comes first in every run, so the shapes always have ids 1 to 5 and the first
    // entity OFFSET creates is 6.
    auto steps = joined({{"Command:", "IMPORTDXF " + kShapes, kImported}}, offset);
    // The save is typed at whatever prompt the offset steps end on and must leave that prompt
    // standing. This lets a case that is still waiting for a side be saved and inspected too.
    steps.push_back({endPrompt, "SAVE out.ovbin", "Saved.\n"});
    expectTranscript(steps, dir.path(), endPrompt);
    return loaded(dir / "out.ovbin");
}

TEST(CliReshapeCommands, OffsetWorkedExamples) {
    // Each case below has its own folder and shell, so no remembered distance, selection or saved
    // file passes from one to the next.
    const std::string noGeometry =
        "Error: OFFSET could not produce valid geometry; compound polyline arcs require analytical joins (source "
        "unchanged).\n";
    {
        SCOPED_TRACE("a counter-clockwise unit square shrinks by +0.1 toward its inside");
        TempDir dir;
        const Document doc =
            offsetShapes(dir, {{"Command:", "OFFSET 2 0.1 20.5,0.5", "OFFSET created #6 (left side)\n"}});
        // The square runs from (20,0) to (21,1) and its inside is on the left of a
        // counter-clockwise outline. Every side moves in by 0.1, so opposite corners come to
        // (20.1,0.1) and (20.9,0.9).
        const auto v = verticesOf(doc, 6);
        ASSERT_EQ(v.size(), 4u);
        expectNear(v[0].point, {20.1, 0.1});
        expectNear(v[2].point, {20.9, 0.9});
    }
    {
        SCOPED_TRACE("a ring of arcs about one centre becomes the same arcs at radius 4");
        TempDir dir;
        const Document doc = offsetShapes(dir, {{"Command:", "OFFSET 1 1 0,0", "OFFSET created #6 (left side)\n"}});
        // The pick at the centre chooses the inner side: radius 5 less 1 is 4. A bulge depends on
        // the angle and not on the radius, so the quarter arcs keep theirs.
        const auto v = verticesOf(doc, 6);
        ASSERT_EQ(v.size(), 4u);
        expectNear(v[0].point, {4, 0});
        expectNear(v[1].point, {0, 4});
        EXPECT_NEAR(v[0].bulge, kTanEighth, 1e-12);
        EXPECT_TRUE(doc.geometry.path(6)->closed);
    }
    {
        SCOPED_TRACE("offset by +5 the ring collapses: refused, then the other side");
        TempDir dir;
        // Inwards, 5 less 5 leaves no radius. The command keeps the object and the distance and
        // asks for the side again, and a pick outside the ring gives 5 + 5 = 10.
        const Document doc =
            offsetShapes(dir, {
                                  {"Command:", "OFFSET 1 5 0,0", noGeometry},
                                  {"Pick side with mouse:", "0,20", "OFFSET created #6 (right side)\n"},
                              });
        expectNear(verticesOf(doc, 6)[0].point, {10, 0});
    }
    {
        SCOPED_TRACE("a straight segment followed by an arc has no offset");
        TempDir dir;
        // Both sides are tried, so the refusal is shown not to depend on the direction. The helper
        // gets the side prompt as its end, because the command is still running.
        const Document doc = offsetShapes(dir,
                                          {
                                              {"Command:", "OFFSET 3 1 5,21", noGeometry},
                                              {"Pick side with mouse:", "5,19", noGeometry},
                                          },
                                          "Pick side with mouse:");
        // Still waiting at the side prompt; the drawing holds only the imported shapes.
        EXPECT_EQ(doc.geometry.liveCount(), 5u);
    }
    {
        SCOPED_TRACE("an open polyline of two points moves along its left normal");
        TempDir dir;
        const Document doc = offsetShapes(dir, {{"Command:", "OFFSET 4 1.5 5,41", "OFFSET created #6 (left side)\n"}});
        // The polyline lies on y=40 and runs towards +x, so a pick at y=41 is on its left and the
        // copy lands at 40 + 1.5 = 41.5.
        const auto v = verticesOf(doc, 6);
        ASSERT_EQ(v.size(), 2u);
        expectNear(v[0].point, {0, 41.5});
        expectNear(v[1].point, {10, 41.5});
    }
}

// --- TRIM, EXTEND ---

TEST(CliReshapeCommands, TrimCountsTargetsAndNextSkipsOne) {
    TempDir dir;
    const std::string side = "Pick side to trim [Next]:";
    const auto steps =
        joined(joined(joined(lineFrom("5,-5 5,20", 1), lineFrom("0,0 10,0", 2)),
                      joined(lineFrom("0,5 10,5", 3), lineFrom("0,10 10,10", 4))),
               {
                   {"Command:", "TRIM", "Select finite boundary LINE or native ARC:\n"},
                   {"Select finite boundary LINE or native ARC:", "",
                    "Error: Select a finite boundary LINE or native ARC first:\n"},
                   {"Select finite boundary LINE or native ARC:", "1", kTrimTarget + "\n"},
                   {kTrimTarget, "1", "Error: TRIM: target cannot be its own boundary.\n"},
                   {kTrimTarget, "2", side + "\n"},
                   {side, "8,0", "TRIM updated 1 target(s). " + kTrimTarget + "\n"},
                   {kTrimTarget, "3", side + "\n"},
                   {side, "NEXT", kTrimTarget + "\n"},
                   {kTrimTarget, "4 2,10", "TRIM updated 2 target(s). " + kTrimTarget + "\n"},
                   {kTrimTarget, "", "TRIM complete: 2 target(s) updated\n"},
                   {"Command:", "EXTEND 1 3", "Pick endpoint to extend [Next]:\n"},
                   {"Pick endpoint to extend [Next]:", "1,5",
                    "Error: EXTEND rejected: requires one unambiguous transverse crossing; LINE and single ARC "
                    "boundaries supported; originals unchanged.\n"},
                   {"Pick endpoint to extend [Next]:", "NEXT", kTrimTarget + "\n"},
                   {kTrimTarget, "DONE", "EXTEND complete: 0 target(s) updated\n"},
                   {"Command:", "SAVE out.ovbin", "Saved.\n"},
               });
    expectTranscript(steps, dir.path(), "Command:");
    const Document doc = loaded(dir / "out.ovbin");
    ASSERT_EQ(doc.geometry.allIds(), (std::vector<std::uint64_t>{1, 3, 5, 6}));
    EXPECT_EQ(doc.geometry.line(5)->a, (Vec2{0, 0}));
    EXPECT_EQ(doc.geometry.line(5)->b, (Vec2{5, 0}));
    EXPECT_EQ(doc.geometry.line(6)->a, (Vec2{5, 10}));
    EXPECT_EQ(doc.geometry.line(6)->b, (Vec2{10, 10}));
}

}  // namespace
}  // namespace ov::cli::test
