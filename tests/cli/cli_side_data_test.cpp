// Solar heights through the built orvaline_cli: a drawing with heights is loaded, trimmed, split and
// erased, saved, and read back.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "cli_transcript.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"

namespace ov::cli::test {
namespace {

TEST(CliSideData, HeightsFollowTrimSplitAndDeleteIntoTheSavedFile) {
    TempDir dir;
    Document source;
    const EntityStyle style = source.currentEntityStyle();
    const std::vector<PolylineVertex> wall = {{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}};
    source.entitySolarHeights[source.geometry.addPolyline(wall, false, style)] = 3000;  // 1
    source.geometry.addLine({6, -5}, {6, 5}, style);                                    // 2, no height
    source.entitySolarHeights[source.geometry.addLine({0, 20}, {10, 20}, style)] = 5;   // 3
    source.entitySolarHeights[source.geometry.addLine({0, 30}, {10, 30}, style)] = 7;   // 4
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(source, dir / "in.ovbin", &error)) << error;

    const std::string target = "Select next target LINE or PLINE [Enter/Space to finish]:";
    expectTranscript(
        {
            {"Command:", "LOAD in.ovbin", "Loaded 4 model-space entities.\n"},
            {"Command:", "TRIM 2 1 2,0", "TRIM updated 1 target(s). " + target + "\n"},
            {target, "", "TRIM complete: 1 target(s) updated\n"},
            {"Command:", "DELETE 4", "DELETE removed 1 logical object(s).\n"},
            {"Command:", "SPLIT 3 4,20", "SPLIT created 2 entities\n"},
            {"Command:", "SAVE out.ovbin", "Saved.\n"},
        },
        dir.path(), "Command:");
    const Document back = loaded(dir / "out.ovbin");
    ASSERT_EQ(back.geometry.allIds(), (std::vector<std::uint64_t>{2, 5, 6, 7}));
    EXPECT_EQ(back.geometry.path(5)->vertices.front().point, (Vec2{6, 0}));
    const std::map<std::uint64_t, double> heights(back.entitySolarHeights.begin(), back.entitySolarHeights.end());
    EXPECT_EQ(heights, (std::map<std::uint64_t, double>{{5, 3000.0}, {6, 5.0}, {7, 5.0}}));
}

}  // namespace
}  // namespace ov::cli::test
