// Definition bounds and the block tree listing.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "block_test_support.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/text_layout.h"

namespace ov {
namespace {

using testing::NestedBlocks;
using testing::scaling;
using testing::translation;

using Box = std::array<float, 4>;

// Each line gets a newline, the last one too, so a file compared with this text must also end in
// one.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// Binary mode keeps line endings as stored. A file that cannot be opened gives an empty string, so
// the comparison with the listing fails instead of passing unnoticed.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The top edge at 101 comes from the MID placed at (0,100), so a walk that entered MID only once,
// at (0,0), would fail here.
TEST(BlockBoundsTest, RefreshBoundsFollowsEveryPathOfNestedComponents) {
    NestedBlocks f;
    const std::uint64_t serial = f.m.serial;
    // TOP: line (0,0)-(2,0), MID at (0,0) and (0,100); MID reaches LEAF lines up to x 21, y 101, and its texts
    // of height 0.5 on y 0 reach their descenders' depth below it.
    ASSERT_TRUE(f.m.refreshBounds(f.top, f.store));
    EXPECT_GT(f.m.serial, serial);
    const Box b = f.m.definition(f.top)->bounds;
    EXPECT_EQ(b[0], 0.0f);
    // The lower edge is the descender share of the text height, below the baseline at 0. The
    // comparison allows a few float steps, as outward rounding may land beside the plain cast.
    EXPECT_FLOAT_EQ(b[1], static_cast<float>(-0.5 * TextFontProportions{}.descender));
    EXPECT_EQ(b[2], 21.0f);
    EXPECT_EQ(b[3], 101.0f);
    // Instances play no part, and nested cached bounds are neither read nor written.
    EXPECT_FALSE(f.m.definition(f.mid)->boundsValid);
    // An unknown definition id is refused with false.
    EXPECT_FALSE(f.m.refreshBounds(999, f.store));

    // Only erased entities: zeros and not valid.
    f.store.erase(f.eL1);
    f.store.erase(f.eL2);
    EXPECT_FALSE(f.m.refreshBounds(f.leaf, f.store));
    EXPECT_EQ(f.m.definition(f.leaf)->bounds, (Box{0, 0, 0, 0}));
}

TEST(BlockBoundsTest, BoundsAreClampedAndRoundedOutwardToFloats) {
    BlockManager m;
    GeometryStore store;
    // 1e300 is beyond the float range, whose largest value is about 3.4e38, so both x limits are
    // clamped to FLT_MAX with their sign.
    const std::vector<std::uint64_t> huge{store.addLine({-1e300, 0.1}, {1e300, 0.3}, {})};
    // This form of define takes the store and computes the bounds at once; no refresh call
    // follows.
    const std::uint32_t d = m.define("H", huge, store, -1);
    // 0.1f lies above 0.1, so the minimum steps down one float; 0.3f lies above 0.3 already.
    EXPECT_EQ(m.definition(d)->bounds, (Box{-FLT_MAX, std::nextafter(0.1f, 0.0f), FLT_MAX, 0.3f}));
    // 0.1 and 0.3 are not floats: the stored box still holds the double values.
    EXPECT_LE(static_cast<double>(m.definition(d)->bounds[1]), 0.1);
    // Worked out, 0.1f is about 0.1000000015 and the float below it 0.0999999940, while 0.3f is
    // about 0.3000000119. Rounding to nearest would leave the line's lower end outside its own
    // box.
    EXPECT_GE(static_cast<double>(m.definition(d)->bounds[3]), 0.3);
    EXPECT_TRUE(m.definition(d)->boundsValid);
}

TEST(BlockBoundsTest, RefreshAllComputesEachDefinitionOnceAndBreaksCycles) {
    BlockManager m;
    GeometryStore store;
    const std::uint64_t ea = store.addLine({0, 0}, {1, 1}, {});
    const std::uint64_t eb = store.addLine({5, 5}, {6, 6}, {});
    const std::vector<std::uint64_t> va{ea}, vb{eb};
    const std::uint32_t a = m.define("A", va);
    const std::uint32_t b = m.define("B", vb);
    // A and B contain each other, which a walk without a guard would follow forever.
    m.addImportedBlockComponent(a, b, translation(10, 0), "");
    m.addImportedBlockComponent(b, a, translation(0, 10), "");
    const std::uint32_t c = m.defineEmpty("C", "", {});
    m.addBlockComponent(c, a, scaling(2, 2), "");
    const std::uint64_t serial = m.serial;
    m.refreshAllBounds(store);
    // The whole run counts as one change, however many definitions it updates.
    EXPECT_EQ(m.serial, serial + 1);
    // A, visited first, gets its own line plus B's box moved by (10,0); B gets only its own line.
    EXPECT_EQ(m.definition(a)->bounds, (Box{0, 0, 16, 6}));
    // B is reached while A is still being computed, so its reference back to A is skipped and this
    // box is kept. By the same rule a visit starting at B would give B (0,5)-(6,11), so the
    // results in a cycle depend on the order of the definitions.
    EXPECT_EQ(m.definition(b)->bounds, (Box{5, 5, 6, 6}));
    // C reuses the finished box of A, scaled by 2: 16 becomes 32 and 6 becomes 12.
    EXPECT_EQ(m.definition(c)->bounds, (Box{0, 0, 32, 12}));
    EXPECT_TRUE(m.definition(c)->boundsValid);
}

// The comparison is byte for byte, so a change to the wording, indentation or order of the listing
// needs a matching change to the golden file.
TEST(BlockTreeTest, NestedFixtureListingMatchesTheGoldenFile) {
    NestedBlocks f;
    const std::string golden = std::string(ORV_TEST_DATA_DIR) + "/blocks/nested_tree.golden";
    EXPECT_EQ(joined(f.m.treeLines()), readFile(golden));
}

TEST(BlockTreeTest, ListingEdgeCases) {
    BlockManager empty;
    // An empty manager still prints its headings; only the instance section has a line saying that
    // it is empty.
    EXPECT_EQ(empty.treeLines(), (std::vector<std::string>{"BLOCK TREE", "definitions=0 instances=0", "DEFINITIONS",
                                                           "DEFINITION TREE (source identities preserved)", "INSTANCES",
                                                           "(no instances)"}));

    BlockManager m;
    // Ids follow the order of creation: DOOR 1, WALL 2, ROOM 3, and the variant below 4. The
    // expected lines rely on this.
    const std::uint32_t door = m.defineEmpty("DOOR", "", {});
    const std::uint32_t wall = m.defineEmpty("WALL", "", {});
    const std::uint32_t room = m.defineEmpty("ROOM", "", {});
    m.addBlockComponent(wall, door, {}, "");
    m.addBlockComponent(wall, door, translation(1, 0), "");  // listed once after de-duplication
    m.addBlockComponent(room, wall, {}, "");
    m.addBlockComponent(room, door, {}, "");  // printed a second time as shared
    const std::uint32_t variant = m.defineEmpty("*U1", "", {});
    // No component refers to the variant; its dynamic source alone places it under DOOR in the
    // tree and gives it the label "DOOR / *U1 [4]".
    m.setDefinitionDynamicSource(variant, door);
    const std::uint64_t top = m.instantiate(room, scaling(-1, 1), 0, 0, "");
    const std::uint64_t child = m.instantiate(door, {}, top, 0, "");
    m.instantiate(door, {}, child, 0, "");
    m.instantiate(variant, {}, 0, 0, "");
    // Writing through the pointer bypasses the children index, which would still list this
    // instance under its old parent; hence the rebuild before listing.
    m.mutableInstance(child)->parent = 4242;  // its parent no longer exists
    m.rebuildIndexes();
    const std::vector<std::string> lines = m.treeLines();
    const std::vector<std::string> tree(lines.begin() + 7, lines.begin() + 13);
    // ROOM is the only root, since everything else is referenced. DOOR comes before WALL although
    // WALL was added first, and its second appearance is marked as shared without repeating the
    // variant below it.
    EXPECT_EQ(tree, (std::vector<std::string>{"DEFINITION TREE (source identities preserved)", "  DEF #3 ROOM",
                                              "    DEF #1 DOOR", "      DEF #4 DOOR / *U1 [4]", "    DEF #2 WALL",
                                              "      DEF #1 DOOR [shared]"}));
    const std::vector<std::string> inst(lines.begin() + 13, lines.end());
    ASSERT_EQ(inst.size(), 6u);
    EXPECT_EQ(inst[0], "INSTANCES");
    EXPECT_EQ(inst[1],
              "#1  ROOM  [def 3, branch 1, parent 0, parent-component 0]  origin=F(base)=(0,0)  "
              "dF(ex)=(-1,0)  dF(ey)=(0,1)  [MIRRORED]");
    EXPECT_EQ(inst[2],
              "#4  DOOR / *U1 [4]  [def 4, branch 4, parent 0, parent-component 0]  origin=F(base)=(0,0)  "
              "dF(ex)=(1,0)  dF(ey)=(0,1)  [DYNAMIC]");
    EXPECT_EQ(inst[3], "[detached]");
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the line open.
    EXPECT_EQ(inst[4].rfind("#2  DOOR  [def 1, branch 2, parent 4242, parent-component 0]", 0), 0u) << inst[4];
    // Instance 3 still has a valid parent, so it stays nested under the detached instance 2.
    EXPECT_EQ(inst[5].rfind("  #3  DOOR", 0), 0u) << inst[5];
}

TEST(BlockTreeTest, ParentLoopsAndDefinitionDepthAreListedWithoutRunningAway) {
    BlockManager m;
    const std::uint32_t d = m.defineEmpty("D", "", {});
    const std::uint64_t a = m.instantiate(d, {}, 0, 0, "");
    const std::uint64_t b = m.instantiate(d, {}, a, 0, "");
    // Each instance is now the other's parent, so neither is found from parent 0. The listing
    // starts at #1, goes down to #2 and stops where #1 would come again.
    m.mutableInstance(a)->parent = b;  // a loop, unreachable from model space
    m.rebuildIndexes();
    std::vector<std::string> lines = m.treeLines();
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail[0], "[detached]");
    EXPECT_EQ(tail[1].rfind("#1  D", 0), 0u);
    EXPECT_EQ(tail[2].rfind("  #2  D", 0), 0u);
    EXPECT_EQ(tail[3], "    ! cycle -> #1");

    BlockManager chain;
    std::vector<std::uint32_t> defs;
    // The chain C0 to C66 gets ids 1 to 67. C0 is indented by 2 spaces and each level adds 2, so
    // C64, at depth 64, has 130; two definitions remain below it.
    for (int i = 0; i < 67; ++i) defs.push_back(chain.defineEmpty("C" + std::to_string(i), "", {}));
    for (int i = 0; i + 1 < 67; ++i) chain.addBlockComponent(defs[i], defs[i + 1], {}, "");
    lines = chain.treeLines();
    const auto marker =
        std::find(lines.begin(), lines.end(), std::string(2 * 64 + 2, ' ') + "  [depth limit; see definition list]");
    // The neighbours of marker are read next, so the test must stop here if the line was not
    // found.
    ASSERT_NE(marker, lines.end());
    EXPECT_EQ(*(marker - 1), std::string(2 * 64 + 2, ' ') + "DEF #65 C64");
    // The definitions below the limit are listed again as roots of their own.
    EXPECT_EQ(*(marker + 1), "  DEF #66 C65");
    EXPECT_EQ(*(marker + 2), "    DEF #67 C66");
}

}  // namespace
}  // namespace ov
