// Revision-state bytes: the exact layout (against fixtures built field by field), versions 5 to 7, every
// refusal and every safety limit.

#include "core/document/revision_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/document/document.h"
#include "state_bytes.h"

namespace ov {
namespace {

using testing::StateBytes;
using Bytes = std::vector<unsigned char>;

// Returns the message of the refusal, or an empty string when decoding succeeds. The caller keeps
// the target, so it can check what a failed decode has already changed. An exception not derived
// from std::runtime_error passes through and fails the test.
std::string decodeError(const Bytes& bytes, Document& target) {
    try {
        decodeState(bytes, target);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// For cases where only the message matters; the half-filled document is dropped.
std::string decodeError(const Bytes& bytes) {
    Document d;
    return decodeError(bytes, d);
}

// An empty result means the state was written. The bytes themselves are discarded, so this checks
// acceptance and not layout.
std::string encodeError(const Document& d) {
    try {
        encodeState(d);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// A viewport the encoder accepts. Tests spoil one field at a time, so a refusal can only come from
// that field. The handle follows the id: 8 gives "VP8".
LayoutViewport validViewport(std::uint32_t id) {
    LayoutViewport v;
    v.handle = "VP" + std::to_string(id);
    v.id = id;
    v.paperCenter = {100, 50};
    v.paperSize = {200, 100};
    v.viewCenter = {10, 20};
    v.viewHeight = 40;
    return v;
}

// A version 7 state with every section filled, written field by field. Pen 0 repeats pen 7 as the table
// accessor makes it, so that this is exactly what the encoder writes for the decoded document.
Bytes richV7() {
    // The sections have no tags, so their order is the format: header, snap box, reference nodes,
    // placed views, plot styles, settings, layout viewports, text font. Values are mostly distinct
    // and not defaults, so that a field read from the wrong place shows up in the checks.
    StateBytes s;
    s.header(7).u8(1).vec2(-5, -6).vec2(50, 60);
    // Two reference nodes: 3 under nothing, 9 under 3.
    s.u32(2);
    // Id and parent, then block name, definition handle, recorded path and resolved path, then the
    // box.
    s.u32(3).u32(0).text("SITE").text("1A").text("refs/site.dwg").text("/p/refs/site.dwg").vec2(0, 0).vec2(10, 10);
    // The fourth single byte is the status, 1 for Resolved here and 2 for Missing in the next
    // node. After it come the use count, the counted insert handles and the counted children.
    // Child 9 here and parent 3 in the next node state the same link from both ends.
    s.u64(77).u8(1).u8(0).u8(1).u8(1).u32(2).u32(2).text("2F").text("30").u32(1).u32(9);
    s.u32(9).u32(3).text("TREE").text("").text("tree.dwg").text("").vec2(1, 1).vec2(2, 2);
    s.u64(0).u8(0).u8(1).u8(0).u8(2).u32(0).u32(0).u32(0);
    // One placed view, clipped by a triangle.
    s.u32(1);
    // The axes (0, 1) and (-1, 0) form a quarter turn, so swapped axes would not go unnoticed. The
    // clip's state, shape and inversion follow, and later its revision and key.
    s.u64(4)
        .text("lib/\xC3\xA4.ovbin")
        .vec2(100, 200)
        .vec2(0, 1)
        .vec2(-1, 0)
        .u8(1)
        .u8(0)
        .u8(1)
        .u8(0)
        .u32(3)
        .u64(0xABCD);
    // Only the points are stored. The clip's box is left out of the bytes and has to come out as
    // (0, 0) to (4, 3) after decoding.
    s.u32(3).vec2(0, 0).vec2(4, 0).vec2(0, 3);
    // Column and row steps, then the column count before the row count; 3 and 2 differ so that an
    // exchange is caught.
    s.vec2(20, 0).vec2(0, 30).u16(3).u16(2).u8(1).u8(0).u8(1).u8(0).u8(1).u8(0).u16(0);
    // The 3 after the linetype scale is the reference node this view belongs to, the SITE node
    // above.
    s.u32(5).u32(0x112233).u16(7).u16(0).f64(2.5).u32(3).text("4C").u64(12);
    // Plot styles: pen 7 red and heavy (so pen 0 too), the rest default.
    const auto pen7 = [](StateBytes& p) {
        p.u8(0).u32(0xFF0000).f64(0.7).i32(50).u8(1).u8(0).i32(3).i32(1).i32(2).i32(64);
    };
    // Record 0, written outside the loop. With the 255 records of the loop this makes 256, and no
    // count stands in front because the table has a fixed size.
    pen7(s);
    for (int i = 1; i < 256; ++i) {
        if (i == 7)
            pen7(s);
        else
            s.defaultPen();
    }
    s.text("monochrome.ctb").u8(1);
    // Settings.
    s.u8(0).text("A3").text("PDF").u32(9);
    s.u8(0).u8(1).u8(0).u8(0).u8(1).u8(0).u16(0);
    s.u32(7).f64(30.0).f64(5.0).vec2(1, 2).f64(0.5).u8(1).vec2(3, 4).vec2(0, 1);
    s.f64(2.5).f64(90).f64(300).f64(1.5);
    s.text("ISO").f64(3.5).f64(2.0).f64(1.0).f64(0.5).f64(1.25).i32(4).u32(0x00FF00);
    s.u8(1).f64(2.0).f64(30.0).u32(0xFFFFFF);
    // One layout viewport, off, with a frozen layer and a clip polygon.
    s.u32(1);
    // Paper width and height are two separate numbers after the centre, and the view target takes
    // three, against two for the view centre.
    s.text("VP1").u32(8).i32(0).vec2(100, 50).f64(200).f64(100).vec2(10, 20).f64(40).f64(1).f64(2).f64(3);
    s.f64(0).f64(0).f64(1).f64(0.1).vec2(0, 0).vec2(10, 10).vec2(5, 5).u32(0x20000 | 0x10000).u8(2).u8(0).u16(0);
    // Two counted lists with single fields between them: one frozen layer, then a text, the
    // boundary entity 44, and the three points of the clip polygon.
    s.u32(1).text("HIDDEN").text("").u64(44).u32(3).vec2(0, 0).vec2(200, 0).vec2(0, 100);
    s.text("Romans");
    return s.b;
}

TEST(RevisionStateTest, NewDocumentEncodesToTheFixedBytesAndBackToItsDefaults) {
    StateBytes expected;
    // No reference nodes, no placed views and no viewports, so three zero counts stand between the
    // fixed blocks. A new default in Document that the state carries changes these bytes and fails
    // here.
    expected.header(7).noSnapBounds().u32(0).u32(0).defaultPlotStyles().defaultSettings().u32(0).text("Halden Gothic");
    const Document fresh;
    const Bytes bytes = encodeState(fresh);
    EXPECT_EQ(bytes, expected.b);
    // A second encoding must match the first, so nothing in the bytes may depend on earlier calls.
    EXPECT_EQ(encodeState(fresh), bytes);

    Document decoded;
    decodeState(bytes, decoded);
    EXPECT_EQ(encodeState(decoded), bytes);
    EXPECT_FALSE(decoded.objectSnapBoundsEnabled);
    EXPECT_TRUE(decoded.objectSnapBounds.empty());
    EXPECT_TRUE(decoded.xrefTree.nodes.empty());
    EXPECT_EQ(decoded.xrefTree.nextId, 1u);
    EXPECT_TRUE(decoded.mviews.views.empty());
    EXPECT_EQ(decoded.plotStyles, PlotStyleTable());
    EXPECT_EQ(decoded.textFont, "Halden Gothic");
    EXPECT_EQ(decoded.dimStyleName, "Standard");
}

TEST(RevisionStateTest, VersionSevenFixtureDecodesAndEncodesBackByteForByte) {
    const Bytes fixture = richV7();
    // The checks that follow name the field each byte group lands in; the comparison at the end
    // then proves that encoding loses none of it. Either half alone could miss a field that is
    // read and written wrongly in the same way.
    Document d;
    decodeState(fixture, d);

    EXPECT_TRUE(d.objectSnapBoundsEnabled);
    EXPECT_EQ(d.objectSnapBounds, (Aabb2{-5, -6, 50, 60}));
    ASSERT_EQ(d.xrefTree.nodes.size(), 2u);
    const XrefNode& site = d.xrefTree.nodes[0];
    EXPECT_EQ(site.blockName, "SITE");
    EXPECT_EQ(site.definitionHandle, "1A");
    EXPECT_EQ(site.recordedPath, "refs/site.dwg");
    EXPECT_EQ(site.path, std::filesystem::path("/p/refs/site.dwg"));
    EXPECT_EQ(site.reserved, 77u);
    EXPECT_TRUE(site.loaded && !site.overlay && site.enabled);
    EXPECT_EQ(site.status, XrefNodeStatus::Resolved);
    EXPECT_EQ(site.useCount, 2u);
    EXPECT_EQ(site.insertHandles, (std::vector<std::string>{"2F", "30"}));
    EXPECT_EQ(site.children, (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(d.xrefTree.nodes[1].status, XrefNodeStatus::Missing);
    // The next id is not in the fixture. It comes out as one past the highest node id, 9 + 1, so
    // that a node added later cannot collide. The view list below does the same with 4 + 1.
    EXPECT_EQ(d.xrefTree.nextId, 10u);

    ASSERT_EQ(d.mviews.views.size(), 1u);
    const MViewInstance& v = d.mviews.views[0];
    EXPECT_EQ(v.id, 4u);
    EXPECT_EQ(v.sourceAsset, 0u);
    EXPECT_EQ(v.sourcePath, std::filesystem::path("lib/\xC3\xA4.ovbin"));
    EXPECT_EQ(v.transform.origin, (Vec2{100, 200}));
    EXPECT_EQ(v.clip.state, 1);
    EXPECT_EQ(v.clip.shape, 0);
    EXPECT_TRUE(v.clip.inverted);
    EXPECT_EQ(v.clip.revision, 3u);
    EXPECT_EQ(v.clip.key, 0xABCDu);
    EXPECT_EQ(v.clip.bounds, (Aabb2{0, 0, 4, 3}));  // recomputed from the points
    EXPECT_EQ(v.columns, 3);
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.layerIndex, 5u);
    EXPECT_EQ(v.color, 0x112233u);
    EXPECT_EQ(v.linetype, 7);
    EXPECT_EQ(v.linetypeScale, 2.5);
    EXPECT_EQ(v.xrefNodeId, 3u);
    EXPECT_EQ(v.sourceHandle, "4C");
    EXPECT_EQ(v.sourceSerial, 12u);
    EXPECT_EQ(d.mviews.nextId, 5u);

    EXPECT_EQ(d.plotStyles.at(7).color, 0xFF0000u);
    EXPECT_EQ(d.plotStyles.entries[0].color, 0xFF0000u);  // slot 0 takes record 0
    // Pen 8 lies right after the changed pen, so a table shifted by one record would fail here.
    EXPECT_EQ(d.plotStyles.at(8), PlotStyleEntry());
    EXPECT_EQ(d.plotStyles.name, "monochrome.ctb");
    EXPECT_TRUE(d.plotStyles.loaded);

    EXPECT_FALSE(d.plotStylesEnabled);
    EXPECT_EQ(d.plotProfile.device, "PDF");
    EXPECT_TRUE(d.polar && !d.ortho && !d.snapMaster);
    EXPECT_EQ(d.objectSnapMask, 7u);
    EXPECT_EQ(d.workingPlane.rotation, 0.5);
    EXPECT_TRUE(d.clippingPlaneEnabled);
    EXPECT_EQ(d.clippingPlaneNormal, (Vec2{0, 1}));
    EXPECT_EQ(d.textRotation, 90.0);
    EXPECT_EQ(d.dimStyleName, "ISO");
    EXPECT_EQ(d.dimSpareLength, 1.0);
    EXPECT_EQ(d.dimPrecision, 4);
    EXPECT_TRUE(d.dimArchTick);
    EXPECT_EQ(d.dimTickAngle, 30.0);
    EXPECT_EQ(d.backgroundColor, 0xFFFFFFu);

    ASSERT_EQ(d.layoutViewports.size(), 1u);
    const LayoutViewport& vp = d.layoutViewports[0];
    EXPECT_EQ(vp.handle, "VP1");
    EXPECT_EQ(vp.id, 8u);
    EXPECT_EQ(vp.status, 0);
    EXPECT_EQ(vp.viewTarget, (Vec3{1, 2, 3}));
    EXPECT_EQ(vp.renderMode, 2);
    EXPECT_EQ(vp.frozenLayers, (std::vector<std::string>{"HIDDEN"}));
    EXPECT_EQ(vp.boundaryEntity, 44u);
    EXPECT_EQ(vp.clipPolygon.size(), 3u);
    EXPECT_EQ(d.textFont, "Romans");

    EXPECT_EQ(encodeState(d), fixture);
}

TEST(RevisionStateTest, OlderVersionsDecode) {
    // Version 5: no placed views, older viewport records taking id and status from their position.
    StateBytes v5;
    // Only one zero count stands before the plot styles, for the reference nodes. Version 5 has no
    // count for placed views at all, which is different from a count of zero.
    v5.header(5).noSnapBounds().u32(0).defaultPlotStyles().defaultSettings();
    v5.u32(2).oldViewport("A", 1, 2, true).oldViewport("B", 3, 4, false).text("Halden Gothic");
    Document d;
    // The target already holds a view. As version 5 says nothing about views, decoding must leave
    // this one alone instead of clearing the list.
    MViewInstance kept;
    kept.id = 6;
    d.mviews.add(kept);
    decodeState(v5.b, d);
    ASSERT_EQ(d.layoutViewports.size(), 2u);
    EXPECT_EQ(d.mviews.views.size(), 1u);  // left as it was
    const LayoutViewport& a = d.layoutViewports[0];
    const LayoutViewport& b = d.layoutViewports[1];
    EXPECT_EQ(a.handle, "A");
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(a.paperSize, (Vec2{200, 100}));
    EXPECT_EQ(a.viewTarget, (Vec3{7, 8, 0}));
    EXPECT_EQ(a.viewHeight, 50.0);
    EXPECT_EQ(a.twist, 0.25);
    EXPECT_EQ(a.viewDirection, (Vec3{0, 0, 1}));
    EXPECT_EQ(a.snapSpacing, (Vec2{10, 10}));
    EXPECT_EQ(b.id, 2u);
    // The second viewport was written as off, which shows both as status 0 and as the off flag.
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.flags, layout_viewport_flags::kOff);

    // Version 6: placed views present; rows and columns of 0 come back as 1.
    StateBytes v6;
    v6.header(6).noSnapBounds().u32(0).u32(1);
    // The clip has no points here, so its box must decode as empty and not as a box around the
    // origin.
    v6.u64(2).text("").vec2(0, 0).vec2(1, 0).vec2(0, 1).u8(0).u8(2).u8(0).u8(0).u32(1).u64(0).u32(0);
    // The two zero u16 values are the column and row counts that decode as 1.
    v6.vec2(0, 0).vec2(0, 0).u16(0).u16(0).u8(1).u8(0).u8(0).u8(1).u8(1).u8(0).u16(0);
    v6.u32(0).u32(0xFFFFFF).u16(0).u16(0).f64(1.0).u32(0).text("").u64(0);
    v6.defaultPlotStyles().defaultSettings().u32(1).oldViewport("C", 0, 0, true).text("Halden Gothic");
    Document e;
    decodeState(v6.b, e);
    ASSERT_EQ(e.mviews.views.size(), 1u);
    EXPECT_EQ(e.mviews.views[0].columns, 1);
    EXPECT_EQ(e.mviews.views[0].rows, 1);
    EXPECT_TRUE(e.mviews.views[0].sourcePath.empty());
    EXPECT_TRUE(e.mviews.views[0].clip.bounds.empty());
    ASSERT_EQ(e.layoutViewports.size(), 1u);
    EXPECT_EQ(e.layoutViewports[0].id, 1u);
    // Written back, the state is version 7.
    const Bytes again = encodeState(e);
    // The version follows the eight bytes of the magic, low byte first.
    EXPECT_EQ(again[8], 7);
    EXPECT_EQ(again[9], 0);
}

TEST(RevisionStateTest, DocumentRoundTripKeepsEverythingItCarries) {
    Document d;
    d.objectSnapBounds = {1, 2, 3, 4};
    d.objectSnapBoundsEnabled = true;
    const std::uint32_t root = d.xrefTree.add(0, "refs\\a.dwg", Aabb2{0, 0, 5, 5});
    // Passed along with the node below so that the test can show it being dropped, while the use
    // count of 1 that belongs to the same node is kept.
    XrefPlacement placement;
    placement.sourceHandle = "9A";
    d.xrefTree.addResolved(root, "b.dwg", "/x/b.dwg", XrefNodeStatus::Resolved, true, Aabb2{}, "B", "2", 1, {"9A"},
                           true, {placement});
    MViewInstance view;
    view.sourcePath = "/lib/linked.ovbin";
    // An id that has no place in the bytes; the path set above is what identifies the source after
    // decoding.
    view.sourceAsset = 3;
    d.mviews.add(view);
    d.plotStyles.at(1).screening = 40;
    d.layoutViewports.push_back(validViewport(1));
    d.layoutViewports.back().frozenLayers = {"A", "B"};
    d.textFont = "Isocp";
    d.snapSpacing = 25;

    const Bytes bytes = encodeState(d);
    Document back;
    decodeState(bytes, back);
    EXPECT_EQ(encodeState(back), bytes);
    ASSERT_EQ(back.xrefTree.nodes.size(), 2u);
    EXPECT_TRUE(back.xrefTree.nodes[1].placements.empty());  // placements are not carried
    EXPECT_EQ(back.xrefTree.nodes[1].useCount, 1u);
    EXPECT_EQ(back.xrefTree.nodes[1].overlay, true);
    EXPECT_EQ(back.mviews.views[0].sourceAsset, 0u);  // asset ids are not carried
    EXPECT_EQ(back.mviews.views[0].sourcePath, view.sourcePath);
    EXPECT_EQ(back.plotStyles.at(1).screening, 40);
    EXPECT_EQ(back.layoutViewports[0].frozenLayers.size(), 2u);
    EXPECT_EQ(back.snapSpacing, 25.0);
    EXPECT_EQ(back.textFont, "Isocp");

    // With the switch off, the box is not applied.
    d.objectSnapBoundsEnabled = false;
    Document fresh;
    // The source still holds the box (1, 2) to (3, 4), yet the decoded document gets an empty one,
    // because the switch decides whether the box is carried.
    decodeState(encodeState(d), fresh);
    EXPECT_TRUE(fresh.objectSnapBounds.empty());
    EXPECT_FALSE(fresh.objectSnapBoundsEnabled);
}

TEST(RevisionStateTest, DecodeRefusals) {
    // A valid state that the cases below damage in one place each, so that each message has a
    // single cause.
    const Bytes good = encodeState(Document());
    // Twelve bytes are the least that passes the size check. With exactly twelve, the header is
    // accepted and the first field after it runs out of data, which gives the other message.
    EXPECT_EQ(decodeError(Bytes(good.begin(), good.begin() + 11)), "revision state bytecode is too small");
    EXPECT_EQ(decodeError(Bytes(good.begin(), good.begin() + 12)), "binary record exceeds declared payload");
    // The nearest versions on either side of the accepted range 5 to 7.
    for (const unsigned version : {4u, 8u}) {
        Bytes b = good;
        b[8] = static_cast<unsigned char>(version);
        EXPECT_EQ(decodeError(b), "unsupported revision state version") << version;
    }
    Bytes badMagic = good;
    // Index 7 is the last byte of the magic, so a comparison that stops early would let this
    // through.
    badMagic[7] = '1';
    EXPECT_EQ(decodeError(badMagic), "bad revision state bytecode");
    // The font is the last field: four bytes of length and 13 characters make 17. Its replacement
    // declares 2^24 + 1 bytes with none following, and the message shows that the length limit is
    // checked before the remaining data.
    Bytes longText = Bytes(good.begin(), good.end() - 17);  // before "Halden Gothic"
    StateBytes tail;
    tail.u32(16777217);
    longText.insert(longText.end(), tail.b.begin(), tail.b.end());
    EXPECT_EQ(decodeError(longText), "invalid binary string length");

    // One byte too many: everything is applied first.
    Document d;
    Document source;
    source.textFont = "Applied";
    Bytes trailing = encodeState(source);
    // The font is the last thing read, so finding "Applied" in the target shows that the refusal
    // comes after the whole state has been taken over. A caller must not assume an unchanged
    // document after this error.
    trailing.push_back(0);
    EXPECT_EQ(decodeError(trailing, d), "revision state has trailing bytes");
    EXPECT_EQ(d.textFont, "Applied");
}

TEST(RevisionStateTest, SnapBoundsSwitchNeedsAnOrderedBox) {
    StateBytes s;
    // The stored switch is on, but the box runs from x = 10 back to x = 5. Decoding does not fail:
    // the box is kept as written and the switch comes out off.
    s.header(7).u8(1).vec2(10, 0).vec2(5, 5).u32(0).u32(0).defaultPlotStyles().defaultSettings().u32(0).text("F");
    Document d;
    decodeState(s.b, d);
    EXPECT_EQ(d.objectSnapBounds, (Aabb2{10, 0, 5, 5}));
    EXPECT_FALSE(d.objectSnapBoundsEnabled);
}

TEST(RevisionStateTest, GraphAndViewportRefusals) {
    // Wraps the given node section in an otherwise valid state, so a refusal can only come from
    // the nodes.
    const auto withNodes = [](const std::function<void(StateBytes&)>& nodes) {
        StateBytes s;
        s.header(7).noSnapBounds();
        nodes(s);
        s.u32(0).defaultPlotStyles().defaultSettings().u32(0).text("F");
        return s.b;
    };
    // The smallest node record: empty texts and lists, with only id and parent chosen by the test.
    const auto node = [](StateBytes& s, std::uint32_t id, std::uint32_t parent) {
        s.u32(id).u32(parent).text("").text("").text("").text("").vec2(0, 0).vec2(0, 0).u64(0);
        s.u8(0).u8(0).u8(1).u8(0).u32(0).u32(0).u32(0);
    };
    Document d;
    // This node must survive both refusals below, which shows that a bad graph is found before the
    // target's tree is replaced.
    d.xrefTree.add(0, "kept.dwg", Aabb2{});
    const Bytes duplicate = withNodes([&](StateBytes& s) {
        s.u32(2);
        node(s, 4, 0);
        node(s, 4, 0);
    });
    EXPECT_EQ(decodeError(duplicate, d), "invalid revision xref graph");
    const Bytes dangling = withNodes([&](StateBytes& s) {
        s.u32(1);
        // Parent 99 names no node in the state, while parent 0 in the case above means none.
        node(s, 4, 99);
    });
    EXPECT_EQ(decodeError(dangling, d), "invalid revision xref graph");
    ASSERT_EQ(d.xrefTree.nodes.size(), 1u);
    EXPECT_EQ(d.xrefTree.nodes[0].recordedPath, "kept.dwg");

    // A view with id 0.
    StateBytes zeroView;
    zeroView.header(7).noSnapBounds().u32(0).u32(1);
    // Zero cannot be a view id. The rest matches the view that version 6 accepts above, apart from
    // column and row counts of 1.
    zeroView.u64(0).text("").vec2(0, 0).vec2(1, 0).vec2(0, 1).u8(0).u8(2).u8(0).u8(0).u32(1).u64(0).u32(0);
    zeroView.vec2(0, 0).vec2(0, 0).u16(1).u16(1).u8(1).u8(0).u8(0).u8(1).u8(1).u8(0).u16(0);
    zeroView.u32(0).u32(0xFFFFFF).u16(0).u16(0).f64(1.0).u32(0).text("").u64(0);
    EXPECT_EQ(decodeError(zeroView.b), "invalid revision legacy linked-projection graph");

    // A viewport that is valid but for its render mode.
    Document withViewport;
    withViewport.layoutViewports.push_back(validViewport(1));
    // The encoder checks viewports itself, so the bad byte has to be put in afterwards.
    Bytes b = encodeState(withViewport);
    withViewport.layoutViewports[0].renderMode = 6;
    const Bytes six = encodeState(withViewport);
    ASSERT_EQ(b.size(), six.size());
    // Finds the render mode without a fixed offset: the two encodings differ only in that field,
    // so their first unequal byte is it. Mode 6 is still accepted, and 7 is the first value past
    // the range.
    std::size_t at = 0;
    while (b[at] == six[at]) ++at;
    b[at] = 7;
    EXPECT_EQ(decodeError(b),
              "invalid revision layout viewport: layout viewport render mode is outside DXF VIEWPORT range");
}

TEST(RevisionStateTest, EveryDecodeLimitAtItsBoundAndOnePast) {
    // Each prefix ends right before the count under test. This one stops after the use count,
    // where the insert-handle count would come.
    const auto node = [](StateBytes& s) {
        s.header(7).noSnapBounds().u32(1);
        s.u32(1).u32(0).text("").text("").text("").text("").vec2(0, 0).vec2(0, 0).u64(0).u8(0).u8(0).u8(1).u8(0);
        s.u32(0);
    };
    const auto view = [](StateBytes& s) {
        s.header(7).noSnapBounds().u32(0).u32(1);
        s.u64(1).text("").vec2(0, 0).vec2(1, 0).vec2(0, 1).u8(0).u8(2).u8(0).u8(0).u32(1).u64(0);
    };
    const auto viewports = [](StateBytes& s) {
        s.header(7).noSnapBounds().u32(0).u32(0).defaultPlotStyles().defaultSettings();
    };
    const auto viewport = [&](StateBytes& s) {
        viewports(s);
        s.u32(1).text("V").u32(1).i32(1).vec2(0, 0).f64(10).f64(10).vec2(0, 0).f64(10).f64(0).f64(0).f64(0);
        s.f64(0).f64(0).f64(1).f64(0).vec2(0, 0).vec2(10, 10).vec2(10, 10).u32(0).u8(0).u8(0).u16(0);
    };
    struct Case {
        const char* message;
        std::function<void(StateBytes&)> prefix;  // everything up to the count
    };
    const Case cases[] = {
        {"revision xref count exceeds safety limit", [](StateBytes& s) { s.header(7).noSnapBounds(); }},
        {"revision xref insert-handle count exceeds safety limit", node},
        {"revision xref child count exceeds safety limit",
         [&](StateBytes& s) {
             // An insert-handle count of zero moves on to the child count.
             node(s);
             s.u32(0);
         }},
        {"revision legacy linked-projection count exceeds safety limit",
         [](StateBytes& s) { s.header(7).noSnapBounds().u32(0); }},
        {"revision legacy linked-projection clip exceeds safety limit", view},
        {"revision paper viewport count exceeds safety limit", viewports},
        {"revision layout viewport frozen-layer count exceeds safety limit", viewport},
        {"revision layout viewport clip count exceeds safety limit",
         [&](StateBytes& s) {
             viewport(s);
             // No frozen layers, an empty text and no boundary entity lead up to the clip
             // polygon's count.
             s.u32(0).text("").u64(0);
         }},
    };
    for (const Case& c : cases) {
        StateBytes over;
        c.prefix(over);
        // Nothing follows the count, so getting this message rather than the one about the payload
        // shows that the limit is checked before any element is read.
        over.u32(1000001);
        EXPECT_EQ(decodeError(over.b), c.message);
        // At the bound the count is accepted and the reader runs out of declared bytes instead.
        StateBytes at;
        c.prefix(at);
        at.u32(1000000);
        EXPECT_EQ(decodeError(at.b), "binary record exceeds declared payload") << c.message;
    }
}

TEST(RevisionStateTest, EncodeRefusals) {
    Document d;
    d.layoutViewports.push_back(validViewport(1));
    // A view height of zero is refused on encoding, with the viewport otherwise valid.
    d.layoutViewports[0].viewHeight = 0;
    EXPECT_EQ(encodeError(d), "invalid layout viewport: layout viewport has invalid model view");

    d.layoutViewports[0] = validViewport(1);
    d.layoutViewports[0].frozenLayers.assign(1000000, "L");
    EXPECT_EQ(encodeError(d), "");
    d.layoutViewports[0].frozenLayers.push_back("L");
    EXPECT_EQ(encodeError(d), "layout viewport metadata exceeds safety limit");
    // Starting again from a valid viewport removes the oversized layer list, which would otherwise
    // give the same message and hide a missing check on the polygon.
    d.layoutViewports[0] = validViewport(1);
    d.layoutViewports[0].clipPolygon.assign(1000001, Vec2{1, 1});
    EXPECT_EQ(encodeError(d), "layout viewport metadata exceeds safety limit");
    d.layoutViewports.clear();

    const std::uint32_t node = d.xrefTree.add(0, "a.dwg", Aabb2{});
    // The node lists itself a million times and is still written: here the encoder minds the
    // number of children and not what they refer to.
    d.xrefTree.nodes[0].children.assign(1000000, node);
    EXPECT_EQ(encodeError(d), "");
    d.xrefTree.nodes[0].children.push_back(node);
    EXPECT_EQ(encodeError(d), "revision xref child count exceeds safety limit");
    d.xrefTree.nodes[0].children.clear();
    // What the decoder would refuse is refused when it is written, so no undo step becomes unreachable.
    d.xrefTree.nodes[0].insertHandles.assign(1000001, "");
    EXPECT_EQ(encodeError(d), "revision xref insert-handle count exceeds safety limit");
    // Removed before the next case, since an oversized list left in place would be reported
    // instead of the clip.
    d.xrefTree.nodes.clear();
    MViewInstance view;
    view.clip.points.assign(1000001, Vec2{});
    d.mviews.add(view);
    EXPECT_EQ(encodeError(d), "revision legacy linked-projection clip exceeds safety limit");
    d.mviews.clear();

    // 16777216 bytes is 2^24, the longest string that is written. The decoder refuses 16777217, so
    // both sides share the same bound.
    d.textFont.assign(16777216, 'x');
    EXPECT_EQ(encodeError(d), "");
    d.textFont.push_back('x');
    EXPECT_EQ(encodeError(d), "binary string too large");
}

}  // namespace
}  // namespace ov
