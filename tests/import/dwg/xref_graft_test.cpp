// One external reference's stage copied into its host's: namespaced names and handles, every index moved into
// the host, the reference's model space inside the host block that stands for it, and the limits.
#include "import/dwg/xref_graft.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov {
namespace {

DwgStagedLayer layer(std::string name) {
    DwgStagedLayer l;
    l.name = std::move(name);
    return l;
}

// Indexes are signed so that -1 can mean none. A `source` of -1 is a block with no dynamic source,
// and the graft has to keep it as -1 instead of shifting it like a real index.
DwgStagedBlock block(std::string name, std::string handle = {}, std::int32_t source = -1) {
    DwgStagedBlock b;
    b.name = std::move(name);
    b.handle = std::move(handle);
    b.dynamicSource = source;
    return b;
}

// An `owner` of -1 puts the entity in model space; 0 or more is an index into the same stage's
// blocks. The layer is unsigned and has no such "none" value.
DwgStagedEntity entity(std::uint32_t layer, std::int32_t owner, std::string handle = {}) {
    DwgStagedEntity e;
    e.layer = layer;
    e.ownerBlock = owner;
    e.handle = std::move(handle);
    return e;
}

// A host of two layers (0, a|0) and two blocks, the second the external reference "A".
DwgStagingDocument host() {
    DwgStagingDocument h;
    h.requestId = 9;
    h.sourceId = 4;
    h.layers = {layer("0"), layer("a|0")};
    h.blocks = {block("FRAME", "10"), block("A", "11")};
    h.blocks[1].isXref = true;
    h.entities = {entity(0, -1, "20")};
    return h;
}

// The host has two layers and two blocks, so each child block index moves up by 2. Layer indexes
// go through a lookup by name instead, because several child layers may end on one host layer.
TEST(DwgXrefGraft, NamesHandlesAndIndexesMoveIntoTheHost) {
    EXPECT_EQ(xrefHandle("00000000000000ff", "1A"), "XR00000000000000ff:1A");
    // An entity or block without a handle must stay without one; a bare prefix would give all of
    // them the same handle.
    EXPECT_EQ(xrefHandle("00000000000000ff", ""), "");

    DwgStagingDocument h = host();
    const DwgStagingDocument before = h;
    DwgStagingDocument child;
    // 255 is 0xff, and padded to 16 hex digits it is the namespace 00000000000000ff seen in the
    // names and handles below.
    child.sourceId = 255;
    child.layers = {layer("0"), layer("Walls"), layer("WALLS")};
    // The second block names DOOR, child block 0, as its dynamic source. It has no handle, so it
    // also covers the empty case.
    child.blocks = {block("DOOR", "1A"), block("*U2", "", 0), block("LEAF")};
    child.blocks[0].xrefPath = "doors.dwg";
    // The insert uses three child indexes at once: layer 2 (WALLS), block 1 and dynamic root 0. In
    // the host they must become 2, 3 and 2.
    DwgStagedEntity insert = entity(2, -1, "30");
    insert.type = dwg_staged::kInsert;
    insert.block = 1;
    insert.dynamicRootBlock = 0;
    child.entities = {insert, entity(1, 0, "31"), entity(0, 2)};

    std::string error;
    ASSERT_TRUE(graftXrefStage(h, 1, child, &error)) << error;
    // A|0 is the host's a|0 (any case); A|Walls is appended once for Walls and WALLS.
    ASSERT_EQ(h.layers.size(), 3u);
    EXPECT_EQ(h.layers[2].name, "A|Walls");
    ASSERT_EQ(h.blocks.size(), 5u);
    EXPECT_EQ(h.blocks[2].name, "XR$00000000000000ff$DOOR");
    EXPECT_EQ(h.blocks[2].handle, "XR00000000000000ff:1A");
    EXPECT_EQ(h.blocks[2].xrefPath, "doors.dwg");
    EXPECT_EQ(h.blocks[3].handle, "");
    // Child block 0 is host block 0 + 2 = 2. The next line checks that the -1 of LEAF does not
    // turn into 1.
    EXPECT_EQ(h.blocks[3].dynamicSource, 2);
    EXPECT_EQ(h.blocks[4].dynamicSource, -1);
    ASSERT_EQ(h.entities.size(), before.entities.size() + child.entities.size());
    const DwgStagedEntity& placed = h.entities[1];
    EXPECT_EQ(placed.ownerBlock, 1);  // the child's model space is the content of the target block
    EXPECT_EQ(placed.block, 3);
    EXPECT_EQ(placed.dynamicRootBlock, 2);
    // Child layers 1 and 2 both end on host layer 2, so this index and that of the next entity
    // agree although they differed in the child.
    EXPECT_EQ(placed.layer, 2u);
    EXPECT_EQ(placed.handle, "XR00000000000000ff:30");
    // `entity()` never sets this flag, so the graft did. The host's own entity, built by the same
    // helper, must still have it unset below.
    EXPECT_TRUE(placed.styleFlag);
    EXPECT_EQ(h.entities[2].ownerBlock, 2);
    EXPECT_EQ(h.entities[2].layer, 2u);
    EXPECT_EQ(h.entities[3].ownerBlock, 4);
    EXPECT_EQ(h.entities[3].layer, 1u);
    EXPECT_EQ(h.entities[3].handle, "");
    // What the host held stays as it was.
    EXPECT_EQ(h.requestId, before.requestId);
    EXPECT_EQ(h.sourceId, before.sourceId);
    EXPECT_EQ(h.entities[0].handle, "20");
    EXPECT_FALSE(h.entities[0].styleFlag);
    // The target block compares equal even though it gained content: entities name their owner by
    // index, and the block record itself is not touched.
    EXPECT_EQ(h.blocks[1], before.blocks[1]);

    // An empty child changes nothing; a nameless target prefixes layers with XREF_ and the namespace.
    DwgStagingDocument unchanged = host();
    // Target 0 is the plain FRAME block, which `host()` does not mark as an external reference;
    // the graft accepts it all the same.
    ASSERT_TRUE(graftXrefStage(unchanged, 0, DwgStagingDocument{}, &error));
    EXPECT_EQ(unchanged.layers, host().layers);
    EXPECT_EQ(unchanged.blocks, host().blocks);
    EXPECT_EQ(unchanged.entities.size(), 1u);
    unchanged.blocks[0].name.clear();
    DwgStagingDocument named;
    named.sourceId = 0x1f;
    named.layers = {layer("0")};
    ASSERT_TRUE(graftXrefStage(unchanged, 0, named, &error));
    EXPECT_EQ(unchanged.layers.back().name, "XREF_000000000000001f|0");
}

// Each child breaks a single rule, mostly with an index equal to the count, the first value out of
// range. A failed graft is not rolled back, so a caller must not go on using the host as if
// nothing had happened.
TEST(DwgXrefGraft, BadIndexesAndLimitsFailWithTheirMessage) {
    struct Case {
        const char* what;
        std::size_t target;
        DwgStagingDocument child;
        const char* message;
        std::size_t entitiesAfter;  // the host's, earlier entities of the child stay appended
    };
    DwgStagingDocument badLayer;
    badLayer.layers = {layer("0")};
    // The first entity is valid and is appended before the second one fails on layer 1 of 1, which
    // leaves the host with 1 + 1 = 2 entities.
    badLayer.entities = {entity(0, -1), entity(1, -1)};
    DwgStagingDocument badOwner;
    badOwner.layers = {layer("0")};
    badOwner.entities = {entity(0, 0)};
    // The copy repairs the owner to model space, so that the block index is the only fault left: 0
    // in a child without blocks.
    DwgStagingDocument badBlock = badOwner;
    badBlock.entities[0].ownerBlock = -1;
    badBlock.entities[0].block = 0;
    DwgStagingDocument badRoot = badBlock;
    // One block makes the inherited block index 0 valid, and the check gets as far as the dynamic
    // root, 1 of 1.
    badRoot.blocks = {block("B")};
    badRoot.entities[0].dynamicRootBlock = 1;
    DwgStagingDocument badSource;
    badSource.blocks = {block("B", "", 1)};
    const Case cases[] = {
        {"target equal to the host's block count", 2, DwgStagingDocument{}, "XREF graft target block is invalid", 1},
        {"layer index equal to the child's layer count", 1, badLayer, "XREF child references invalid layer", 2},
        {"owner block outside the child", 1, badOwner, "XREF child references invalid owner block", 1},
        {"INSERT of a block outside the child", 1, badBlock, "XREF child INSERT references invalid block", 1},
        {"dynamic root outside the child", 1, badRoot, "XREF child INSERT references invalid dynamic source", 1},
        {"definition source outside the child", 1, badSource, "XREF child definition references invalid dynamic source",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs a fresh host, since a failing graft may already have appended entities
        // to it.
        DwgStagingDocument h = host();
        std::string error;
        EXPECT_FALSE(graftXrefStage(h, c.target, c.child, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(h.entities.size(), c.entitiesAfter);
    }
}

TEST(DwgXrefGraft, LayerAndBlockLimitsOfAStagingFile) {
    DwgStagingDocument h = host();
    while (h.layers.size() < 99999) h.layers.push_back(layer("L" + std::to_string(h.layers.size())));
    DwgStagingDocument child;
    child.layers = {layer("0"), layer("new")};
    std::string error;
    // A|0 exists (as a|0); one new layer still fits, the next one does not.
    ASSERT_TRUE(graftXrefStage(h, 1, child, &error)) << error;
    EXPECT_EQ(h.layers.size(), 100000u);
    DwgStagingDocument again = child;
    again.layers = {layer("0"), layer("NEW")};
    // The host is full at 100000 layers, yet this passes: A|NEW matches the A|new added before,
    // and only a layer that has to be appended counts against the limit.
    EXPECT_TRUE(graftXrefStage(h, 1, again, &error)) << error;
    again.layers.push_back(layer("other"));
    EXPECT_FALSE(graftXrefStage(h, 1, again, &error));
    EXPECT_EQ(error, "XREF graft layer limit exceeded");

    DwgStagingDocument blocks = host();
    blocks.blocks.resize(499990);
    DwgStagingDocument ten;
    ten.blocks.resize(10);
    ASSERT_TRUE(graftXrefStage(blocks, 1, ten, &error)) << error;
    // Cuts off the ten blocks just grafted. 499990 + 10 = 500000 fitted exactly, and with eleven
    // the total would be 500001.
    blocks.blocks.resize(499990);
    ten.blocks.resize(11);
    EXPECT_FALSE(graftXrefStage(blocks, 1, ten, &error));
    EXPECT_EQ(error, "XREF graft block limit exceeded");
    // The failed graft left no block behind, unlike the entity failures above, which keep what was
    // appended.
    EXPECT_EQ(blocks.blocks.size(), 499990u);
}

}  // namespace
}  // namespace ov
