// Layer panel rows and the shortened block tree listing, with native tree lines from the block manager and
// imported-drawing lines in the shapes the imported store writes.

#include <gtest/gtest.h>

#include "app/panels/panel_rows.h"
#include "core/drawing/block_manager.h"

namespace ov::app_test {
namespace {

using namespace ov::ui_common;
using blocktree::groupKey;
using blocktree::visible;

// The table holds layer "0" from the start, so two created layers give three rows. Each property
// is set on one layer and left alone on another, so a row that took its neighbour's value would
// show.
TEST(LayerPanelRows, CopyTheTableInOrder) {
    ov::LayerTable table;
    const std::uint32_t walls = *table.create("Walls");
    const std::uint32_t hidden = *table.create("Hidden");
    table.setOn(walls, false);
    table.setFrozen(hidden, true);
    table.setLocked(hidden, true);
    table.setColor(hidden, 0x12AB34);
    table.setLinetype(hidden, "DASHED");
    // Layer "0" goes below the two newer layers, so the expected rows follow the table's order and
    // not the order of creation.
    table.moveToBottom(0);
    const std::vector<LayerPanelRow> rows = makeLayerPanelRows(table);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Walls");
    EXPECT_EQ(rows[1].name, "Hidden");
    EXPECT_EQ(rows[2].name, "0");
    EXPECT_FALSE(rows[0].on);
    // Only frozen and locked were set on this layer; on and plottable keep their defaults, which
    // shows that the flags are carried separately.
    EXPECT_TRUE(rows[1].frozen && rows[1].locked && rows[1].on && rows[1].plottable);
    EXPECT_EQ(rows[1].color, 0x12AB34u);
    EXPECT_EQ(rows[1].linetype, "DASHED");
    EXPECT_EQ(rows[1].layerId, hidden);
    // Layer "0" is still current although it is now the last row: the mark follows the layer, not
    // the position.
    EXPECT_TRUE(rows[2].current);
    EXPECT_FALSE(rows[0].current || rows[1].current);
    // The rows above were built before this change, so the table is converted again for each check
    // below.
    table.setOn(walls, true);
    ASSERT_TRUE(table.setCurrent(walls));
    EXPECT_TRUE(makeLayerPanelRows(table)[0].current);
    EXPECT_FALSE(makeLayerPanelRows(table)[2].current);
}

// A key keeps the kind of line, the block name and its marks, and drops what differs between equal
// entries: the # and @ numbers and the handle. INSTANCE keys also carry the indentation, so 4 and
// 6 leading blanks give different keys. An empty key stands for a line that names no group.
TEST(BlockTree, GroupKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"  DEF #12 DOOR handle=1F", "DEF:DOOR"},
        {"  DEF #12 DOOR [XREF:overlay] path=a.dwg handle=1F", "DEF:DOOR [XREF:overlay] path=a.dwg"},
        {"    INSERT @3 -> DEF #12 DOOR handle=2A", "INSERT:DOOR"},
        {"    INSERT @3 -> DEF #12 DOOR [4] [MIRRORED] handle=2A", "INSERT:DOOR [4] [MIRRORED]"},
        {"  DEF #12", ""},
        {"  DEF #12    ", ""},
        {"    #7  WINDOW-A  [def 2, branch 1]  [MIRRORED]", "INSTANCE:4:WINDOW-A:MIRRORED"},
        {"    #7  WINDOW-A  [def 2, branch 1]", "INSTANCE:4:WINDOW-A"},
        {"      #7  WINDOW-A  [def 2, branch 1]", "INSTANCE:6:WINDOW-A"},
        {"#7    [def 2]", ""},
        {"#7  A", ""},
        {"  def #3 DOOR", ""},
        {"", ""},
        {"INSTANCES", ""}};
    for (const auto& [line, key] : cases) EXPECT_EQ(groupKey(line), key) << line;
}

// Lines with equal keys merge only when they share a parent and have no children; the first stays
// and counts the others. KNOB @1 to @3 under the first DEF become one line with +2.
TEST(BlockTree, CollapsesLeafSiblingsOfOneParent) {
    const std::vector<std::string> lines = {
        "IMPORTED BLOCKS",
        "  DEF #1 DOOR handle=10",
        "    INSERT @1 -> DEF #2 KNOB handle=11",
        "    INSERT @2 -> DEF #2 KNOB handle=12",
        "    INSERT @3 -> DEF #2 KNOB handle=13",
        "  DEF #3 WALL handle=20",
        "    INSERT @4 -> DEF #2 KNOB handle=21",
        "  INSERT @5 -> DEF #1 DOOR handle=30",
        "    INSERT @6 -> DEF #2 KNOB handle=31",
        "  INSERT @7 -> DEF #1 DOOR handle=40",
        "",
        "  INSERT @8 -> DEF #1 DOOR handle=50",
    };
    EXPECT_EQ(visible(lines, false), lines);
    // Twelve lines become nine: @2, @3 and @8 go. @5 has the same key as @7 and @8 but is left out
    // of their count, hence +1.
    const std::vector<std::string> want = {
        "IMPORTED BLOCKS",
        "  DEF #1 DOOR handle=10",
        "    INSERT @1 -> DEF #2 KNOB handle=11  [+2 similar names hidden]",
        "  DEF #3 WALL handle=20",
        "    INSERT @4 -> DEF #2 KNOB handle=21",  // another parent: shown
        "  INSERT @5 -> DEF #1 DOOR handle=30",    // has a child: never collapsed
        "    INSERT @6 -> DEF #2 KNOB handle=31",
        "  INSERT @7 -> DEF #1 DOOR handle=40  [+1 similar names hidden]",  // the blank line does not split root
        "",
    };
    EXPECT_EQ(visible(lines, true), want);
}

TEST(BlockTree, NativeInstanceLinesFromTheBlockManager) {
    ov::BlockManager m;
    const std::uint32_t room = m.defineEmpty("ROOM", "", {});
    const std::uint32_t chair = m.defineEmpty("CHAIR", "", {});
    const std::uint64_t top = m.instantiate(room, {}, 0, 0, "");
    for (int i = 0; i < 5; ++i) m.instantiate(chair, {}, top, 0, "");
    // The x axis is reversed and y kept, a determinant of -1, so this chair is listed as mirrored.
    m.instantiate(chair, ov::AffineFunction2D{{0, 0}, {-1, 0}, {0, 1}}, top, 0, "");
    const std::uint64_t other = m.instantiate(room, {}, 0, 0, "");
    m.instantiate(chair, {}, other, 0, "");
    const std::vector<std::string> lines = m.treeLines();
    const std::vector<std::string> shown = visible(lines, true);
    std::vector<std::string> chairs;
    // The text after the name picks instance lines and passes over the line that defines CHAIR.
    for (const std::string& l : shown)
        if (l.find("CHAIR  [def") != std::string::npos) chairs.push_back(l);
    // Seven chairs were placed: five plain and one mirrored under the first room, one under the
    // second. They show as one line each.
    ASSERT_EQ(chairs.size(), 3u);
    EXPECT_NE(chairs[0].find("  [+4 similar names hidden]"), std::string::npos) << chairs[0];
    EXPECT_NE(chairs[1].find("[MIRRORED]"), std::string::npos);  // its own key
    EXPECT_EQ(chairs[1].find("similar names hidden"), std::string::npos);
    EXPECT_EQ(chairs[2].find("similar names hidden"), std::string::npos);  // under the other room
    EXPECT_EQ(groupKey(chairs[2]), "INSTANCE:2:CHAIR");
    // The four merged chairs are the only lines lost; both rooms stay, since each has children.
    EXPECT_EQ(shown.size(), lines.size() - 4);
}

}  // namespace
}  // namespace ov::app_test
