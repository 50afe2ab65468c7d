// RUDEZAV through the built orvaline_cli: the one-line form on a loaded room with its exact report and the
// saved result, the interactive form on LINE-drawn walls, two runs making two layers, and refusals that must
// leave the saved drawing byte for byte the same.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "cli_transcript.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"

namespace ov::cli::test {
namespace {

// The prompts carry no line feed because a transcript uses them twice: with "\n" added as the
// reply that ends one exchange, and bare as the prompt at which the next line is typed.
const std::string kWalls = "Select wall objects [All/Done] <Enter to continue>:";
const std::string kSource = "Specify leak source point:";
const std::string kCell = "Cell size mm <100>:";
const std::string kIterations = "Iterations <400>:";

// The fraction is passed as text so that its three printed decimals are compared exactly. The
// BLOCK and XREF counts are fixed at 0, so this fits drawings made of plain entities, as the ones
// here are.
std::string report(int exits, const std::string& fraction, int closed, int open, int layer) {
    return "RUDEZAV preliminary 2D pathway screen: " + std::to_string(exits) +
           " potential exit(s), exterior fraction=" + fraction + ", closed boundaries=" + std::to_string(closed) +
           ", open/branched edges=" + std::to_string(open) +
           ", BLOCK leaves=0, XREF placements=0. No pressure/elevation/waterproofing model. Layer #" +
           std::to_string(layer) + "\n";
}

// The 1000 x 1000 room of four lines, and optionally a 200 x 200 column in its middle, saved natively.
void writeRoom(const fs::path& file, bool column) {
    Document doc;
    const EntityStyle style = doc.currentEntityStyle();
    // Four separate lines run head to tail, so every corner is an exact end point of two of them.
    // That is why the report on the plain room counts one closed boundary and no open or branched
    // edges.
    auto square = [&](double x0, double y0, double x1, double y1) {
        doc.geometry.addLine({x0, y0}, {x1, y0}, style);
        doc.geometry.addLine({x1, y0}, {x1, y1}, style);
        doc.geometry.addLine({x1, y1}, {x0, y1}, style);
        doc.geometry.addLine({x0, y1}, {x0, y0}, style);
    };
    square(0, 0, 1000, 1000);
    // The column spans 400 to 600 both ways, so it surrounds the room's middle. The refusals
    // depend on this: 500,500 falls in the void inside it and 600,500 lies on its right side.
    if (column) square(400, 400, 600, 600);
    std::string error;
    // A fatal assertion in a helper returns from the helper alone and the calling test runs on. A
    // failed save therefore shows up a second time, at the LOAD of the transcript.
    ASSERT_TRUE(BinaryFormat::save(doc, file, &error)) << error;
}

// The comparison yields true or false and is added as 1 or 0.
std::size_t countOf(const Document& doc, EntityType kind) {
    std::size_t n = 0;
    for (const std::uint64_t id : doc.geometry.entityIds()) n += doc.geometry.typeOf(id) == kind;
    return n;
}

TEST(CliLeakScreen, OneLineRunOnALoadedRoom) {
    TempDir dir;
    writeRoom(dir / "room.ovbin", false);
    // The reload counts 9 entities: the 4 wall lines and the 5 surfaces the run added, which the
    // checks after it tell apart by type.
    expectTranscript(
        {
            {"Command:", "LOAD room.ovbin", "Loaded 4 model-space entities.\n"},
            {"Command:", "RUDEZAV 500 500 100 1", report(0, "0.000", 1, 0, 1)},
            {"Command:", "SAVE out.ovbin", "Saved.\n"},
            {"Command:", "LOAD out.ovbin", "Loaded 9 model-space entities.\n"},
        },
        dir.path(), "Command:");
    const Document saved = loaded(dir / "out.ovbin");
    EXPECT_EQ(countOf(saved, EntityType::Line), 4u);
    EXPECT_EQ(countOf(saved, EntityType::Surface), 5u);
    // This has to be an ASSERT, because the next line dereferences the result of the lookup. The
    // value found there, 1, is the number the report printed as Layer #1.
    ASSERT_TRUE(saved.layers.find("DUD_RUDEZAV_1"));
    EXPECT_EQ(*saved.layers.find("DUD_RUDEZAV_1"), 1u);
}

TEST(CliLeakScreen, InteractiveRunsOnLineDrawnWalls) {
    TempDir dir;
    const auto walls = joined(joined(lineFrom("0,0 1000,0", 1), lineFrom("1000,0 1000,1000", 2)),
                              joined(lineFrom("1000,1000 0,1000", 3), lineFrom("0,1000 0,0", 4)));
    // In the first run the two empty answers take the defaults shown in the prompts, 100 mm and
    // 400 iterations. The second run types its values, with a single iteration, and must report
    // layer 2 instead of reusing layer 1.
    const auto runs = std::vector<Exchange>{
        // LINE left its last line selected; a typed id joins it, and ALL forgets both.
        {"Command:", "RUDEZAV", kWalls + "\n"},
        {kWalls, "1", kWalls + "\n"},
        {kWalls, "ALL", kSource + "\n"},
        {kSource, "500,500", kCell + "\n"},
        {kCell, "", kIterations + "\n"},
        {kIterations, "", report(0, "0.000", 1, 0, 1)},
        // Picked walls and Done, with the first run's cells on their layer left out.
        {"Command:", "RUDEZAV", kWalls + "\n"},
        {kWalls, "1", kWalls + "\n"},
        {kWalls, "2", kWalls + "\n"},
        {kWalls, "3", kWalls + "\n"},
        {kWalls, "4", kWalls + "\n"},
        {kWalls, "Done", kSource + "\n"},
        {kSource, "500,500", kCell + "\n"},
        {kCell, "100", kIterations + "\n"},
        {kIterations, "1", report(0, "0.000", 1, 0, 2)},
        {"Command:", "SAVE two.ovbin", "Saved.\n"},
    };
    expectTranscript(joined(walls, runs), dir.path(), "Command:");
    const Document saved = loaded(dir / "two.ovbin");
    ASSERT_TRUE(saved.layers.find("DUD_RUDEZAV_1"));
    ASSERT_TRUE(saved.layers.find("DUD_RUDEZAV_2"));
    // The second run has the settings of the one-line test, which made 5 surfaces, so 100 belong
    // to the first run. That agrees with a 1000 x 1000 room cut into 10 x 10 cells of 100.
    EXPECT_EQ(countOf(saved, EntityType::Surface), 105u);
    EXPECT_TRUE(saved.selectedEntities.empty());
}

TEST(CliLeakScreen, RefusalsLeaveTheDrawingUnchanged) {
    TempDir dir;
    writeRoom(dir / "column.ovbin", true);
    // The one-line form has three refusals: usage for a wrong number of values (one or six),
    // expects for iterations that are no integer from 1 to 2000, and invalid for a cell size of 0
    // or -5. The interactive prompts answer with the two texts that follow.
    const std::string usage = "Error: RUDEZAV [X Y [cell mm] [iterations]] or RUDEZAV for interactive selection\n";
    const std::string expects = "Error: RUDEZAV expects X Y [positive cell] [integer iterations 1..2000]\n";
    const std::string invalid = "Error: RUDEZAV: invalid source, cell size or iterations\n";
    const std::string cellRefused = "Error: RUDEZAV: cell size must be positive\n";
    const std::string iterationsRefused = "Error: RUDEZAV: iterations must be an integer 1..2000\n";
    // After a refused value the same prompt must stand again, which the next exchange checks by
    // naming it. The closing SAVE is typed at the iterations prompt: it is carried out there and
    // the command goes on waiting, so the transcript ends at that prompt and not at the idle one.
    expectTranscript(
        {
            {"Command:", "LOAD column.ovbin", "Loaded 8 model-space entities.\n"},
            {"Command:", "SAVE before.ovbin", "Saved.\n"},
            {"Command:", "RUDEZAV 10", usage},
            {"Command:", "RUDEZAV 1 2 3 4 5 6", usage},
            {"Command:", "RUDEZAV 200 200 0", invalid},
            {"Command:", "RUDEZAV 200 200 -5", invalid},
            {"Command:", "RUDEZAV 200 200 100 2001", expects},
            {"Command:", "RUDEZAV 200 200 100 0", expects},
            {"Command:", "RUDEZAV 200 200 100 2.5", expects},
            {"Command:", "RUDEZAV 1500 500", "Error: RUDEZAV: Place the source inside a wall envelope\n"},
            {"Command:", "RUDEZAV 600 500", "Error: RUDEZAV: Leak source touches a closed wall boundary\n"},
            {"Command:", "RUDEZAV 500 500",
             "Error: RUDEZAV: Leak source lies outside closed wall contours or within an interior void\n"},
            {"Command:", "RUDEZAV", kWalls + "\n"},
            {kWalls, "", kSource + "\n"},
            {kSource, "200,200", kCell + "\n"},
            {kCell, "0", cellRefused},
            {kCell, "-5", cellRefused},
            {kCell, "", kIterations + "\n"},
            {kIterations, "2001", iterationsRefused},
            {kIterations, "0", iterationsRefused},
            {kIterations, "2.5", iterationsRefused},
            {kIterations, "SAVE after.ovbin", "Saved.\n"},
        },
        dir.path(), kIterations);
    EXPECT_EQ(readFile(dir / "before.ovbin"), readFile(dir / "after.ovbin"));
    // Without this, two files that both read back as empty would pass the comparison above.
    EXPECT_FALSE(readFile(dir / "after.ovbin").empty());
}

}  // namespace
}  // namespace ov::cli::test
