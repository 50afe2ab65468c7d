// The served drawing's committed file is the drawing the tests build. A deliberate change regenerates it:
// ORV_UPDATE_GOLDEN=1 ./mcp_tests --gtest_filter='McpFixture.*'

#include <cstdlib>

#include "mcp_test_support.h"

namespace ov::mcp::test {
namespace {

TEST(McpFixture, TheCommittedFileIsTheServedDrawing) {
    std::string error;
    if (std::getenv("ORV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(BinaryFormat::save(servedDrawing(), kDrawingFile, &error)) << error;
    }
    Document loaded;
    ASSERT_TRUE(BinaryFormat::load(loaded, kDrawingFile, &error)) << error;
    std::vector<unsigned char> file, built;
    ASSERT_TRUE(BinaryFormat::encode(loaded, file, &error)) << error;
    ASSERT_TRUE(BinaryFormat::encode(servedDrawing(), built, &error)) << error;
    EXPECT_EQ(file, built);

    DrawingIds ids;
    servedDrawing(&ids);
    EXPECT_EQ(ids.lineA, 1u);
    EXPECT_EQ(ids.surface, 5u);
    EXPECT_EQ(loaded.geometry.liveCount(), 7u);
    EXPECT_EQ(loaded.layers.records().size(), 2u);
    EXPECT_EQ(loaded.blocks.instances.size(), 1u);
}

}  // namespace
}  // namespace ov::mcp::test
