// The XREF uses of a staged DWG drawing: placements through blocks and arrays, the cuts and counts of the
// walk, and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dwg_xref_test_support.h"
#include "import/xref/dwg_xref_use.h"

namespace ov {
namespace {

using namespace dwgxreftest;

TEST(DwgXrefUse, ModelSpaceArrayStaysCompactAndBlockArraysArePlacedCellByCell) {
    DwgStagingDocument d;
    d.layers.resize(3);
    d.blocks = {xrefBlock("X", "x.dwg", "B1"), plainBlock("HOLDER", {1, 1})};
    d.blocks[0].basePoint = {2, 0};
    DwgStagedEntity array = insertOf(0, "A1");
    array.columns = 3;
    array.rows = 2;
    array.columnSpacing = 10;
    array.rowSpacing = 5;
    array.layer = 2;
    array.color = 0x123456;
    array.colorByLayer = false;
    d.entities = {array};

    dwg_xref_use::Collection c = dwg_xref_use::collect(d);
    ASSERT_TRUE(c.error.empty());
    ASSERT_EQ(c.uses.size(), 1u);
    EXPECT_EQ(c.uses[0].insertCount, 1u);
    const XrefPlacement& p = c.uses[0].placements.at(0);
    EXPECT_EQ(p.columns, 3);
    EXPECT_EQ(p.rows, 2);
    EXPECT_EQ(p.columnSpacing, 10);
    EXPECT_EQ(p.rowSpacing, 5);
    EXPECT_EQ(p.layerIndex, 2u);
    EXPECT_EQ(p.color, 0x123456u);
    EXPECT_FALSE(p.colorByLayer);
    EXPECT_EQ(p.styleWord, 0xFFFFFFFFu);
    EXPECT_EQ(p.transform.origin.x, -2);  // the XREF block's base point goes to the insertion point

    // The same array inside a block placed at (100, 0) rotated a quarter turn: six placements, 1 x 1 each.
    array.ownerBlock = 1;
    DwgStagedEntity holder = insertOf(1, "H1", -1, {100, 0});
    holder.rotation = M_PI / 2;
    d.entities = {array, holder};
    c = dwg_xref_use::collect(d);
    ASSERT_TRUE(c.error.empty());
    ASSERT_EQ(c.uses.size(), 1u);
    EXPECT_EQ(c.uses[0].insertCount, 6u);
    EXPECT_EQ(c.uses[0].handles, std::vector<std::string>(6, "A1"));
    ASSERT_EQ(c.uses[0].placements.size(), 6u);
    // Rows outer, columns inner: cell (row 1, column 2) is the last; its block point (2, 0) lands at the holder's
    // insertion point plus the rotated offset of (20, 5) from the holder's base point (1, 1).
    const XrefPlacement& last = c.uses[0].placements.back();
    EXPECT_EQ(last.columns, 1);
    EXPECT_EQ(last.rows, 1);
    EXPECT_EQ(last.columnSpacing, 0);
    const Vec2 at = last.transform.apply({2, 0});
    EXPECT_NEAR(at.x, 100 - (5 - 1), 1e-9);
    EXPECT_NEAR(at.y, 20 - 1, 1e-9);
}

TEST(DwgXrefUse, CutsCountsAndOrder) {
    DwgStagingDocument d;
    d.blocks = {xrefBlock("X", "x.dwg", "B1"), xrefBlock("Y", "y.dwg", "B2"), plainBlock("A"), plainBlock("B"),
                plainBlock("BIG")};
    d.entities = {
        insertOf(0, "1"),       // X
        insertOf(1, ""),        // Y, without a handle
        insertOf(0, "3"),       // X again
        insertOf(2, "4"),       // A, which places B, which places A again and Y
        insertOf(3, "5", 2),    // B inside A
        insertOf(2, "6", 3),    // A inside B: the cycle
        insertOf(1, "7", 3),    // Y inside B
        insertOf(-1, "8"),      // no target
        insertOf(5, "9"),       // target past the list
        insertOf(0, "10", -2),  // another negative owner: never walked
        insertOf(4, "11"),      // a block reaching no XREF, however large its array
    };
    d.entities.back().columns = 100000;
    d.entities.back().rows = 100000;
    const dwg_xref_use::Collection c = dwg_xref_use::collect(d);
    ASSERT_TRUE(c.error.empty()) << c.error;
    ASSERT_EQ(c.uses.size(), 2u);
    EXPECT_EQ(c.uses[0].definitionIndex, 0u);
    EXPECT_EQ(c.uses[0].insertCount, 2u);
    EXPECT_EQ(c.uses[0].handles, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(c.uses[1].definitionIndex, 1u);
    EXPECT_EQ(c.uses[1].insertCount, 2u);
    EXPECT_EQ(c.uses[1].handles, std::vector<std::string>{"7"});  // the placement without a handle adds none
    EXPECT_EQ(c.uses[1].placements.size(), 2u);
    EXPECT_EQ(c.nestedCyclesCut, 1u);
    EXPECT_EQ(c.unresolvedInsertTargets, 2u);

    DwgStagingDocument none;
    none.blocks = {plainBlock("A")};
    none.entities = {insertOf(0, "1")};
    const dwg_xref_use::Collection empty = dwg_xref_use::collect(none);
    EXPECT_TRUE(empty.uses.empty());
    EXPECT_TRUE(empty.error.empty());
}

TEST(DwgXrefUse, CellsBeyondTheLimitStopTheWalk) {
    DwgStagingDocument d;
    d.blocks = {xrefBlock("X", "x.dwg", "B1"), plainBlock("HOLDER")};
    DwgStagedEntity inner = insertOf(0, "1", 1);
    inner.columns = 400;
    inner.rows = 300;  // 120,000 cells through a block
    d.entities = {inner, insertOf(1, "2")};
    const dwg_xref_use::Collection c = dwg_xref_use::collect(d);
    EXPECT_EQ(c.error, "XREF INSERT cells exceed the limit of 100000");
}

}  // namespace
}  // namespace ov
