// The compact tree image: its exact empty form, a full round trip, and one damaged image per decoder check.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "core/drawing/xref_tree.h"
#include "import/xref/xref_path_index.h"
#include "import/xref/xref_tree_db.h"

namespace ov {
namespace {

// Some values lie outside what the image can hold, so a round trip shows how each is brought into
// range: columns of 0, rows above 65535, a spacing too large for a float and an infinite one. The
// others must come back unchanged.
XrefPlacement placement(std::string handle, std::size_t clipVertices = 0) {
    XrefPlacement p;
    p.sourceHandle = std::move(handle);
    p.styleWord = 0xFFFFFFFFu;
    p.layerIndex = 3;
    p.color = 0x123456;
    p.colorByLayer = false;
    p.linetype = 7;
    p.linetypeScale = 2.5;
    p.transform = {{1.5, -2.25}, {0, 2}, {-2, 0}};
    p.columns = 0;
    p.rows = 70000;
    p.columnSpacing = 1e300;
    p.rowSpacing = -std::numeric_limits<double>::infinity();
    p.clip.state = 1;
    p.clip.shape = 3;
    p.clip.inverted = true;
    p.clip.key = 0xABCDEF0123456789ull;
    p.clip.revision = 9;
    // The vertices are (0,1), (1,1), (2,1) and so on, so four of them span x from 0 to 3. The clip
    // bounds are not set here.
    for (std::size_t i = 0; i < clipVertices; ++i) p.clip.points.push_back({static_cast<double>(i), 1.0});
    return p;
}

// Two nodes cover both kinds of reference: a loaded one with two placements, one of them without a
// handle, and a missing overlay below it with a use count of 3 but no placements. Both use the
// block name "A", so a repeated name is stored, and the infinite minX tests how bounds are
// cleaned.
XrefTree sampleTree() {
    XrefTree tree;
    const std::uint32_t a = tree.addResolved(0, "parts/a.dxf", "/w/parts/a.dxf", XrefNodeStatus::Resolved, false,
                                             Aabb2{-std::numeric_limits<double>::infinity(), 1, 5, 2}, "A", "1F", 0, {},
                                             true, {placement("10", 4), placement("")});
    tree.addResolved(a, "b.dxf", {}, XrefNodeStatus::Missing, true, Aabb2{}, "A", "", 3, {"x"}, true, {});
    tree.nodes[0].reserved = 77;
    return tree;
}

// The hash covers everything after the 64-byte header and is stored in bytes 40 to 47, lowest byte
// first. It must be recomputed after the last edit of the payload, or decode stops at the hash
// check before it reaches the damage under test.
void rehash(std::vector<std::uint8_t>& image) {
    std::uint64_t h = xrefNameHash({reinterpret_cast<const char*>(image.data() + 64), image.size() - 64});
    for (int i = 0; i < 8; ++i) image[40 + i] = static_cast<std::uint8_t>(h >> (8 * i));
}

// Numbers are stored lowest byte first: 100000 is 0x000186A0 and becomes A0 86 01 00. The hash is
// left stale, so a caller that edits the payload must rehash.
void put32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(XrefTreeDb, AnEmptyTreeIsSixtyFiveBytes) {
    XrefTreeDb db;
    ASSERT_TRUE(db.encode(XrefTree{}, nullptr));
    // The 65 bytes are the 64-byte header and the single zero byte that opens the string table.
    ASSERT_EQ(db.bytes.size(), 65u);
    EXPECT_EQ(std::memcmp(db.bytes.data(), "WENXREF1", 8), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(db.bytes.begin() + 40, db.bytes.begin() + 48),
              (std::vector<std::uint8_t>{0x99, 0xF7, 0xCC, 0x73, 0xD4, 0x2B, 0xBD, 0x44}));
    EXPECT_EQ(db.stringBytes, 1u);
    // The target starts out filled, so the empty result shows that decode replaces the old content
    // and does not add to it.
    XrefTree out = sampleTree();
    ASSERT_TRUE(db.decode(out, nullptr));
    EXPECT_TRUE(out.nodes.empty());
}

TEST(XrefTreeDb, RoundTripKeepsEverythingItStores) {
    const XrefTree tree = sampleTree();
    XrefTreeDb db;
    std::string error;
    ASSERT_TRUE(db.encode(tree, &error)) << error;
    EXPECT_EQ(db.nodeCount, 2u);
    EXPECT_EQ(db.placementCount, 2u);
    EXPECT_EQ(db.clipVertexCount, 4u);
    // Names are stored twice when repeated, empty texts not at all.
    EXPECT_EQ(db.stringBytes, 1u + 2 + 3 + 12 + 15 + 3 + 2 + 6);
    // The parts are the header, 64 bytes for each node and each placement, 48 for each transform,
    // 16 for each clip vertex, and the texts: 64 + 128 + 128 + 96 + 64 + 44 = 524 bytes.
    EXPECT_EQ(db.totalBytes, 64u + 2 * 64 + 2 * 64 + 2 * 48 + 4 * 16 + db.stringBytes);
    XrefTree out;
    ASSERT_TRUE(db.decode(out, &error)) << error;
    ASSERT_EQ(out.nodes.size(), 2u);
    const XrefNode& a = out.nodes[0];
    EXPECT_EQ(a.blockName, "A");
    EXPECT_EQ(a.definitionHandle, "1F");
    EXPECT_EQ(a.path, "/w/parts/a.dxf");
    EXPECT_EQ(a.reserved, 77u);
    // The infinite minX reads back as 0; the finite sides are kept.
    EXPECT_EQ((std::vector<double>{a.bounds.minX, a.bounds.minY, a.bounds.maxX, a.bounds.maxY}),
              (std::vector<double>{0, 1, 5, 2}));
    EXPECT_TRUE(a.loaded);
    // The image has no room for child lists, as the total size above shows, so decode rebuilds
    // them from the parent ids.
    EXPECT_EQ(a.children, std::vector<std::uint32_t>{2});
    // Use count and insert handles are derived from the placements: two placements give a count of
    // 2, but only the one with a handle adds to the list.
    EXPECT_EQ(a.useCount, 2u);
    EXPECT_EQ(a.insertHandles, std::vector<std::string>{"10"});
    const XrefPlacement& p = a.placements[0];
    EXPECT_EQ(p.styleWord, 0xFFFFFFFFu);
    EXPECT_EQ(p.transform, tree.nodes[0].placements[0].transform);
    // Columns of 0 are raised to 1 and rows of 70000 are cut to 65535.
    EXPECT_EQ((std::vector<std::int32_t>{p.columns, p.rows}), (std::vector<std::int32_t>{1, 65535}));
    // Spacings are held as floats: 1e300 is limited to the largest float, while an infinite value
    // becomes 0.
    EXPECT_EQ(p.columnSpacing, std::numeric_limits<float>::max());
    EXPECT_EQ(p.rowSpacing, 0.0);
    EXPECT_EQ(p.linetypeScale, 2.5);
    EXPECT_EQ(p.clip.points, tree.nodes[0].placements[0].clip.points);
    EXPECT_EQ((std::vector<double>{p.clip.bounds.minX, p.clip.bounds.maxX}), (std::vector<double>{0, 3}));
    EXPECT_EQ(std::tie(p.clip.state, p.clip.shape, p.clip.inverted, p.clip.key, p.clip.revision),
              std::tie(tree.nodes[0].placements[0].clip.state, tree.nodes[0].placements[0].clip.shape,
                       tree.nodes[0].placements[0].clip.inverted, tree.nodes[0].placements[0].clip.key,
                       tree.nodes[0].placements[0].clip.revision));
    const XrefNode& b = out.nodes[1];
    EXPECT_TRUE(b.overlay);
    EXPECT_TRUE(b.bounds.empty());
    EXPECT_EQ(b.useCount, 0u);  // a count without placements is not in the image
    EXPECT_TRUE(b.insertHandles.empty());
    // The next free id is one above the highest id in the image, here 2.
    EXPECT_EQ(out.nextId, 3u);
}

TEST(XrefTreeDb, ClipsOfMoreThan65535VerticesAreRefused) {
    XrefTree tree;
    tree.addResolved(0, "a", {}, XrefNodeStatus::Missing, false, Aabb2{}, "A", "", 0, {}, true,
                     {placement("h", 65535)});
    XrefTreeDb db;
    EXPECT_TRUE(db.encode(tree, nullptr));
    // This takes the clip from 65535 vertices, which just fit, to 65536. The refusal must also
    // clear the image left by the successful encode above, so that no stale bytes remain to be
    // written.
    tree.nodes[0].placements[0].clip.points.emplace_back();
    std::string error;
    EXPECT_FALSE(db.encode(tree, &error));
    EXPECT_EQ(error, "XREF placement clip exceeds 65535 vertices");
    EXPECT_TRUE(db.bytes.empty());
    EXPECT_EQ(db.totalBytes, 0u);
}

// Each damage meets the first check that can see it; the target tree is left as it was.
TEST(XrefTreeDb, EveryDamageHasItsMessage) {
    XrefTreeDb good;
    ASSERT_TRUE(good.encode(sampleTree(), nullptr));
    // Offsets for the edits below: node records start at 64, placement records follow the two
    // nodes at 192, and the texts fill the end of the image. Writing 1 at nodes + 64, for example,
    // gives the second node the id of the first.
    const std::size_t nodes = 64, placements = 64 + 2 * 64, strings = good.bytes.size() - good.stringBytes;
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    // A case with rehash set to false is meant to fail at the hash check or before it. The others
    // get a fresh hash, so that the later check named by their message is the one that answers.
    struct Case {
        const char* message;
        Edit edit;
        bool rehash = true;
    } cases[] = {
        {"XREF DB truncated header", [](auto& b) { b.resize(63); }, false},
        {"XREF DB header/schema mismatch", [](auto& b) { b[10] = 65; }, false},
        {"XREF DB payload hash mismatch", [](auto& b) { b.back() ^= 1; }, false},
        {"XREF DB payload hash mismatch", [](auto& b) { b.push_back(0); }, false},
        {"XREF DB string payload size mismatch", [](auto& b) { b.push_back(0); }},
        {"XREF DB node table truncated", [](auto& b) { put32(b, 16, 100000); }},
        {"XREF DB placement table truncated", [](auto& b) { put32(b, 20, 100000); }},
        {"XREF DB transform payload truncated", [](auto& b) { b[39] = 0xFF; }},
        {"XREF DB clip payload truncated", [](auto& b) { put32(b, 28, 100000); }},
        {"XREF DB string table sentinel missing", [=](auto& b) { b[strings] = 'x'; }},
        {"XREF DB duplicate/zero node id", [=](auto& b) { put32(b, nodes + 64, 1); }},
        {"XREF DB node placement range invalid", [=](auto& b) { put32(b, nodes + 12, 3); }},
        {"XREF DB placement ownership/transform invalid", [=](auto& b) { put32(b, placements, 2); }},
        {"XREF DB placement ownership/transform invalid", [=](auto& b) { put32(b, placements + 48, 2); }},
        {"XREF DB clip range invalid", [=](auto& b) { put32(b, placements + 28, 1); }},
        {"XREF DB parent id missing", [=](auto& b) { put32(b, nodes + 64 + 4, 9); }},
        {"XREF DB restore validation failed",
         [=](auto& b) {
             // The new id is written to the node, to the parent field of its child and to the
             // owner fields of both placements. The references agree with each other, so the
             // earlier checks pass and only the final restore can refuse.
             put32(b, nodes, 0xFFFFFFFFu);
             put32(b, nodes + 64 + 4, 0xFFFFFFFFu);
             put32(b, placements, 0xFFFFFFFFu);
             put32(b, placements + 64, 0xFFFFFFFFu);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case damages its own copy, so no edit carries over to the next.
        XrefTreeDb db = good;
        c.edit(db.bytes);
        if (c.rehash) rehash(db.bytes);
        XrefTree target = sampleTree();
        std::string error;
        EXPECT_FALSE(db.decode(target, &error));
        EXPECT_EQ(error, c.message);
        // The sample tree was put in before the decode and must still have its two nodes: a failed
        // decode does not leave a half-filled tree.
        EXPECT_EQ(target.nodes.size(), 2u);
    }
}

TEST(XrefTreeDb, OffsetsOutsideTheStringTableReadAsEmptyAndChildrenMayComeFirst) {
    XrefTree tree;
    const std::uint32_t a =
        tree.addResolved(0, "a.dxf", {}, XrefNodeStatus::Missing, false, Aabb2{}, "A", "", 0, {}, true, {});
    tree.addResolved(a, "b.dxf", {}, XrefNodeStatus::Missing, false, Aabb2{}, "B", "", 0, {}, true, {});
    // The child now comes before its parent in the image. Decode must therefore link by id after
    // it has read all nodes; looking back only at earlier nodes would miss the parent.
    std::swap(tree.nodes[0], tree.nodes[1]);
    XrefTreeDb db;
    ASSERT_TRUE(db.encode(tree, nullptr));
    // Both edits hit text offsets of the first record, which is now the child. A bad offset costs
    // only that text and not the whole tree.
    put32(db.bytes, 64 + 16, 1000000);             // past the end
    put32(db.bytes, 64 + 24, db.stringBytes - 1);  // the last zero byte: an empty text
    rehash(db.bytes);
    XrefTree out;
    std::string error;
    ASSERT_TRUE(db.decode(out, &error)) << error;
    EXPECT_EQ(out.nodes[0].blockName, "");
    EXPECT_EQ(out.nodes[0].recordedPath, "");
    EXPECT_EQ(out.nodes[1].children, std::vector<std::uint32_t>{out.nodes[0].id});
}

}  // namespace
}  // namespace ov
