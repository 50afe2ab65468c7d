// The import rules on models built here record by record, for cases rhino3dm cannot write (an unnamed layer,
// a vertex that is not finite) or that are cheaper without a file, and the decoder of the exchange file.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/geometry/geometry_store.h"
#include "exchange/three_dm_model.h"
#include "test_support/temp_dir.h"
#include "three_dm_convert.h"
#include "three_dm_test_support.h"
#include "three_dm_views.h"

namespace ov {
namespace {

using threedm::Kind;
using threedm::Model;
using threedm::Uuid;
using threedm::Xform;

// The number goes big-endian into the last four bytes, so 0x0102 gives bytes[14] = 1 and bytes[15]
// = 2. Distinct numbers give distinct ids, and uuid(1) prints as all zeros with a final 1.
Uuid uuid(std::uint32_t n) {
    Uuid id;
    for (int i = 0; i < 4; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

// Xform is stored row by row with the move in the last column, hence indices 3, 7 and 11. Indices
// 12 to 15 are the bottom row, which stays as in the identity.
Xform translation(double x, double y, double z) {
    Xform t = threedm::kIdentity;
    t[3] = x;
    t[7] = y;
    t[11] = z;
    return t;
}

// A model put together record by record.
struct Builder {
    // An object holds its kind and an index (item) into the array for that kind, so the methods
    // below have to keep the arrays and the indices in step.
    Model m;

    // The reference points into m.objects and is good only until the next object is added, so
    // callers set item at once. An object with member set belongs to a definition and is not
    // imported as a root.
    threedm::Object& object(std::uint32_t id, Kind kind, bool member = false) {
        threedm::Object o;
        o.id = uuid(id);
        o.kind = kind;
        o.hasAttributes = true;
        o.attributes.definitionMember = member;
        m.objects.push_back(o);
        return m.objects.back();
    }
    void layer(std::int32_t index, std::string name, std::uint32_t color = 0, bool visible = true) {
        m.layers.push_back({index, std::move(name), color, visible});
    }
    // item is the size before the push, which is the index the new point gets.
    void point(std::uint32_t id, Vec3 p, bool member = false) {
        object(id, Kind::Point, member).item = m.points.size();
        m.points.push_back(p);
    }
    // Vertices share m.points with the single points, and the curve keeps a first index and a
    // count. After one point, a polyline of three vertices gets {1, 3}, so the range must be taken
    // before the insert.
    void polyline(std::uint32_t id, std::vector<Vec3> points, bool closed = false) {
        object(id, Kind::Curve).item = m.curves.size();
        m.curves.push_back({{m.points.size(), points.size()}, closed, true});
        m.points.insert(m.points.end(), points.begin(), points.end());
    }
    // The definition is named by its id and not by an index, so it may be added after the
    // references to it.
    void reference(std::uint32_t id, std::uint32_t definition, Xform x, bool member = false) {
        object(id, Kind::Reference, member).item = m.references.size();
        m.references.push_back({uuid(definition), x});
    }
    // The range {first, count} into memberIds is taken before the ids are appended, and an empty
    // list gives a count of 0. The member objects are added separately, with their member flag
    // set.
    void definition(std::uint32_t id, std::string name, const std::vector<std::uint32_t>& members) {
        m.definitions.push_back({uuid(id), std::move(name), {m.memberIds.size(), members.size()}});
        for (const std::uint32_t member : members) m.memberIds.push_back(uuid(member));
    }
};

// Returns the saved bytes, so two documents can be compared by everything the format writes.
// EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void.
std::string saved(const Document& doc, const std::filesystem::path& file) {
    std::string error;
    EXPECT_TRUE(BinaryFormat::save(doc, file, &error)) << error;
    return testing::readWhole(file);
}

TEST(ThreeDmModel, LayersFollowNamesColoursAndTheCurrentLayer) {
    Builder b;
    b.layer(0, "0", 0x112233, false);  // recolours layer 0; the current layer keeps its on state
    // Off and blue here, on and green in the next record: the later record decides both colour and
    // visibility of the shared layer.
    b.layer(1, "Walls", 0x0000FF, false);
    b.layer(2, "walls", 0x00FF00);  // the same document layer: names compare without case
    // A negative index is skipped, so no layer of this name may appear.
    b.layer(-1, "Ignored", 0xFFFFFF);
    // Without a name the layer is called after its file index, 3DM_LAYER_7.
    b.layer(7, "", 0x010203);
    b.point(1, {1, 2, 3});
    // Index 2 is the file's number for "walls". The point has to land on the document layer made
    // for "Walls", which shows that file indices are mapped and not used directly.
    b.m.objects.back().attributes.layerIndex = 2;
    Document doc;
    ThreeDmImportReport report;
    std::string error;
    ASSERT_TRUE(threedm::importModel(doc, b.m, {}, &report, &error)) << error;
    EXPECT_EQ(doc.layers.view(0)->color, 0x112233u);
    EXPECT_TRUE(doc.layers.visible(0));
    const auto walls = doc.layers.find("Walls");
    ASSERT_TRUE(walls);
    EXPECT_EQ(doc.layers.view(*walls)->color, 0x00FF00u);
    EXPECT_TRUE(doc.layers.visible(*walls));
    EXPECT_FALSE(doc.layers.find("Ignored"));
    EXPECT_TRUE(doc.layers.find("3DM_LAYER_7"));
    EXPECT_EQ(doc.geometry.styleOf(doc.geometry.entityIds().back()).layer, *walls);
}

TEST(ThreeDmModel, AFailedImportLeavesTheDocumentAsItWas) {
    const testing::TempDir dir;
    Document doc;
    // Something must be in the document beforehand, or the comparison at the end could not show
    // that old content survives a failed import.
    doc.geometry.addLine({0, 0}, {1, 1}, doc.currentEntityStyle());
    const std::string before = saved(doc, dir.path() / "before.ovbin");

    // Layers alone: the import fails, and its layer is not left behind.
    Builder layersOnly;
    layersOnly.layer(3, "");
    ThreeDmImportReport report;
    std::string error;
    EXPECT_FALSE(threedm::importModel(doc, layersOnly.m, {}, &report, &error));
    EXPECT_EQ(error, "3DM was read, but no supported root geometry or instance definitions were found");

    // A vertex that is not finite stops the import half-way with the store's own message.
    Builder broken;
    broken.layer(0, "Site");
    // A good layer and a good point come before the bad polyline, so there is work to undo when
    // the NaN is met.
    broken.point(1, {1, 1, 0});
    broken.polyline(2, {{0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0, 0}, {1, 1, 0}});
    EXPECT_FALSE(threedm::importModel(doc, broken.m, {}, &report, &error));
    EXPECT_EQ(error, "entity values must be finite");
    EXPECT_FALSE(doc.layers.find("3DM_LAYER_3"));
    EXPECT_FALSE(doc.layers.find("Site"));
    // Equal bytes say more than the two layer look-ups: entities, styles and whatever else is
    // saved must match too.
    EXPECT_EQ(saved(doc, dir.path() / "after.ovbin"), before);
}

TEST(ThreeDmModel, DefinitionsWithoutNamesAndReferenceTransforms) {
    Builder b;
    // A member of the definition, so it is not a root and is seen only through the references.
    b.point(10, {0, 0, 0}, true);
    b.definition(1, "", {10});
    b.reference(20, 1, translation(0, 0, 4));  // z move: placed by its XY part, the source keeps z
    Xform perspective = threedm::kIdentity;
    // Index 12 is in the bottom row, where an affine matrix has 0. With 0.5 there w depends on x,
    // which no affine placement can express, so the reference is rejected while the import goes
    // on.
    perspective[12] = 0.5;
    b.reference(21, 1, perspective);
    Document doc;
    ThreeDmImportReport report;
    std::string error;
    ASSERT_TRUE(threedm::importModel(doc, b.m, {}, &report, &error)) << error;
    const std::string key = threedm::uuidString(uuid(1));
    EXPECT_EQ(key, "00000000-0000-0000-0000-000000000001");
    EXPECT_NE(doc.blocks.definitionByName("3DM_BLOCK_" + key), nullptr);
    EXPECT_EQ(report.definitions, 1u);
    // Of the two references only the z move becomes an instance; it is also the one counted as
    // flattened.
    EXPECT_EQ(report.instances, 1u);
    EXPECT_EQ(report.flattened3dTransforms, 1u);
    EXPECT_EQ(report.rejectedReferences, 1u);
    EXPECT_EQ(report.warnings.back(),
              "3DM root block reference has a non-affine/invalid transform: " + threedm::uuidString(uuid(21)));
    const BlockInstance& placed = doc.blocks.instances.at(0);
    // A pure z move has no effect in XY, so the placement is the identity, while element 11 of the
    // kept 4x4 source still holds the 4.
    EXPECT_EQ(placed.transform, AffineFunction2D{});
    EXPECT_EQ(doc.blocks.instanceSourceTransform4d(placed.id)->m[11], 4.0);
    EXPECT_EQ(threedm::uuidString(Uuid{}), "00000000-0000-0000-0000-000000000000");
}

// This overload fills a bare GeometryStore. The point is a definition's member and the only root
// is a reference, so no root geometry is left and the import fails with the store still empty.
TEST(ThreeDmModel, StoreImportOfReferencesAloneFindsNothing) {
    Builder b;
    b.point(10, {0, 0, 0}, true);
    b.definition(1, "Leaf", {10});
    b.reference(20, 1, threedm::kIdentity);
    GeometryStore store;
    std::string error;
    EXPECT_FALSE(threedm::importModel(store, b.m, {}, &error));
    EXPECT_EQ(error, "3DM was read, but no supported root 2D geometry was found");
    EXPECT_EQ(store.liveCount(), 0u);
}

TEST(ThreeDmModel, PerspectiveDropsPointsAtOrBehindTheCamera) {
    Model m;
    threedm::View v;
    v.perspective = true;
    v.cameraValid = true;
    v.frustumValid = true;
    v.worldToCamera = threedm::kIdentity;  // camera at the origin looking down -z
    // The fifth value is the near distance, checked below as 2.
    v.frustum = {-1, 1, -1, 1, 2, 100};
    v.name = "Perspective";
    m.views.push_back(v);
    const auto projector = threedm::makeProjector(m, {7, ""}, nullptr);
    ASSERT_TRUE(projector);
    EXPECT_EQ(projector->nearDistance, 2.0);
    // z = 0 lies in the camera plane and z = 3 behind it; both give an empty result instead of a
    // division by zero or a mirrored point.
    EXPECT_FALSE(threedm::projectPoint(*projector, threedm::kIdentity, {1, 1, 0}));
    EXPECT_FALSE(threedm::projectPoint(*projector, threedm::kIdentity, {1, 1, 3}));
    const auto q = threedm::projectPoint(*projector, threedm::kIdentity, {1, 2, -4});
    ASSERT_TRUE(q);
    // Depth is 4 and near distance 2, so x = 1 * 2 / 4 = 0.5 and y = 2 * 2 / 4 = 1.
    EXPECT_DOUBLE_EQ(q->x, 0.5);
    EXPECT_DOUBLE_EQ(q->y, 1.0);

    // A line crossing the camera plane keeps one end only, so it adds nothing.
    Builder b;
    b.m.views = m.views;
    b.polyline(1, {{0, 0, -5}, {0, 0, 5}});
    Document doc;
    ThreeDmOptions options;
    options.view.type = 7;
    ThreeDmImportReport report;
    std::string error;
    EXPECT_FALSE(threedm::importModel(doc, b.m, options, &report, &error));
    EXPECT_EQ(error, "3DM view projection produced no supported 2D geometry");
    EXPECT_EQ(report.unsupported, 1u);

    // Type 8 looks a view up by name, type 7 takes the perspective viewport; each has its own
    // message when there is none.
    options.view = {8, "Nowhere"};
    EXPECT_FALSE(threedm::importModel(doc, b.m, options, &report, &error));
    EXPECT_EQ(error, "3DM named view was not found: Nowhere");
    options.view = {7, ""};
    b.m.views.clear();
    EXPECT_FALSE(threedm::importModel(doc, b.m, options, &report, &error));
    EXPECT_EQ(error, "3DM contains no perspective viewport");
}

TEST(ThreeDmModel, ProjectedExpansionStopsAfterAMillionMemberVisits) {
    // A places B 1001 times, B places the empty C 1000 times: 1,002,001 member visits without a bound.
    Builder b;
    std::vector<std::uint32_t> inA;
    std::vector<std::uint32_t> inB;
    for (std::uint32_t i = 0; i < 1001; ++i) {
        // The ids 100000 to 101000 and 200000 to 200999 keep clear of definitions 1 to 3 and roots
        // 10 and 11. All these references are members, so only reference 10 starts an expansion.
        b.reference(100000 + i, 2, threedm::kIdentity, true);
        inA.push_back(100000 + i);
    }
    for (std::uint32_t i = 0; i < 1000; ++i) {
        b.reference(200000 + i, 3, threedm::kIdentity, true);
        inB.push_back(200000 + i);
    }
    b.definition(1, "A", inA);
    b.definition(2, "B", inB);
    // C is empty, so the expansion yields no geometry and the visit count alone can stop it: 1001
    // + 1001 * 1000 = 1,002,001.
    b.definition(3, "C", {});
    b.reference(10, 1, threedm::kIdentity);
    // Comes after the costly reference and must still be imported: reaching the limit gives up
    // that reference, not the whole import.
    b.point(11, {5, 5, 0});
    Document doc;
    ThreeDmOptions options;
    options.view.type = 1;
    ThreeDmImportReport report;
    std::string error;
    ASSERT_TRUE(threedm::importModel(doc, b.m, options, &report, &error)) << error;
    EXPECT_EQ(report.rootEntities, 1u);
    // The expansion of B under way when the budget ran out, then A's.
    EXPECT_EQ(report.rejectedReferences, 2u);
    const std::string limit =
        "3DM projected-view block expansion limit reached (nesting depth 64 or 1000000 member visits): ";
    ASSERT_EQ(report.warnings.size(), 3u);
    // Warnings come from the inside out: B (uuid 2), then A (uuid 1).
    EXPECT_EQ(report.warnings[0], limit + threedm::uuidString(uuid(2)));
    EXPECT_EQ(report.warnings[1], limit + threedm::uuidString(uuid(1)));
}

TEST(ThreeDmModel, MeshEdgeListEdgeCases) {
    struct Case {
        const char* name;
        std::vector<Vec3> vertices;
        // Four indices per face; a triangle repeats its third, as in {0, 1, 2, 2}.
        std::vector<std::array<std::int32_t, 4>> faces;
        bool valid;
        std::size_t edges;
    };
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
    // Edges are told apart by the positions of their ends, not by vertex indices. Two quads have 4
    // + 4 sides less the shared one, 7, welded or not. For a, b, b the side b-b has no length and
    // b-a repeats a-b, which leaves 1. One bad index makes the whole mesh invalid, with no edges.
    const Case cases[] = {
        {"two quads sharing a side", {a, b, c, d, {2, 0, 0}, {2, 1, 0}}, {{0, 1, 2, 3}, {1, 4, 5, 2}}, true, 7},
        {"the same quads unwelded", {a, b, c, d, b, {2, 0, 0}, {2, 1, 0}, c}, {{0, 1, 2, 3}, {4, 5, 6, 7}}, true, 7},
        {"a triangle with two corners at one place", {a, b, b}, {{0, 1, 2, 2}}, true, 1},
        {"a quad with two corners at one place", {a, b, c, c}, {{0, 1, 2, 3}}, true, 3},
        {"0 and -0 are one coordinate", {a, b, {-0.0, 0, 0}, d}, {{0, 1, 3, 3}, {2, 1, 3, 3}}, true, 3},
        {"a face naming a missing vertex", {a, b, c}, {{0, 1, 5, 5}}, false, 0},
        {"a negative index", {a, b, c}, {{0, -1, 2, 2}}, false, 0},
    };
    for (const Case& t : cases) {
        const threedm::MeshTopology topology = threedm::meshTopology(t.vertices, t.faces);
        EXPECT_EQ(topology.valid, t.valid) << t.name;
        EXPECT_EQ(topology.edges.size(), t.edges) << t.name;
    }
    // The shared side lists both faces.
    const threedm::MeshTopology two = threedm::meshTopology(cases[1].vertices, cases[1].faces);
    std::size_t shared = 0;
    // Adds 1 for each edge with two faces. In the unwelded mesh the shared side is 1-2 in one quad
    // and 4-7 in the other, so it is found only by position.
    for (const threedm::MeshTopologyEdge& e : two.edges) shared += e.faceCount == 2;
    EXPECT_EQ(shared, 1u);
}

TEST(ThreeDmModel, InstanceTransformsSplitIntoPlanarAndNot) {
    bool planar = true;
    Transform4d source;
    const auto moved = threedm::affineFromInstanceXform(translation(2, 3, 0), &planar, &source);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(planar);
    EXPECT_EQ(moved->origin, (Vec2{2, 3}));
    // A z move still gives a result; planar turns false and the full matrix goes to source.
    EXPECT_TRUE(threedm::affineFromInstanceXform(translation(0, 0, 1), &planar, &source));
    EXPECT_FALSE(planar);
    EXPECT_EQ(source.m[11], 1.0);
    Xform bad = threedm::kIdentity;
    bad[5] = std::numeric_limits<double>::infinity();
    // A marker value, so that a write during the failed call would show.
    source.m[0] = 9;
    EXPECT_FALSE(threedm::affineFromInstanceXform(bad, &planar, &source));
    EXPECT_EQ(source.m[0], 9.0);  // not written for a transform that is not finite
}

// A small model file straight from the bridge.
std::vector<std::uint8_t> bridgeOutput(const std::string& model) {
    // The folder lasts as long as this function, so the output is read into memory before
    // returning.
    const testing::TempDir dir;
    const std::filesystem::path out = dir.path() / "model.bin";
    const std::filesystem::path bridge = std::filesystem::path(ORV_3DM_BRIDGE_DIR) / "bridge.mjs";
    // Eight samples, which the decoded model must report as curveSamples. PATH is passed on so
    // that node can be found, with a fallback because getenv may return null.
    testing::Child child({"node", bridge.string(), "read", testing::ThreeDmModels::get().file(model).string(),
                          out.string(), "--samples", "8"},
                         {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}});
    EXPECT_EQ(child.wait(std::chrono::seconds(120)), 0) << child.err();
    const std::string bytes = testing::readWhole(out);
    return {bytes.begin(), bytes.end()};
}

TEST(ThreeDmExchange, EveryCutOrExtendedFileIsRefused) {
    const std::vector<std::uint8_t> bytes = bridgeOutput("views.3dm");
    // Fatal, because the patch at bytes 20 to 23 below needs a file at least that long.
    ASSERT_GT(bytes.size(), 100u);
    const Model whole = threedm::decodeModel(bytes);
    EXPECT_EQ(whole.views.size(), 6u);
    EXPECT_EQ(whole.curveSamples, 8u);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // A try block instead of EXPECT_THROW, so that a failure names the length and the message
        // can be checked. Every length from 0 to one byte short is tried.
        try {
            threedm::decodeModel(std::span(bytes).first(n));
            ADD_FAILURE() << "a file cut at " << n << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with("3DM exchange file is damaged: ")) << e.what();
        }
    }
    std::vector<std::uint8_t> longer = bytes;
    // One spare byte is enough: the decoder has to end exactly at the end of the data.
    longer.push_back(0);
    EXPECT_THROW(threedm::decodeModel(longer), std::runtime_error);
    // A layer count far beyond the bytes is refused before anything is sized by it.
    std::vector<std::uint8_t> huge = bytes;
    // With all four bytes 0xFF the count is the largest 32-bit value in either byte order.
    for (int i = 0; i < 4; ++i) huge[20 + i] = 0xFF;
    EXPECT_THROW(threedm::decodeModel(huge), std::runtime_error);
}

}  // namespace
}  // namespace ov
