// Models written by rhino3dm (make_models.mjs) imported through the real bridge and checked against the
// manifest the script wrote beside them.

#include <gtest/gtest.h>

#include <cmath>

#include "core/document/document.h"
#include "core/geometry/geometry_store.h"
#include "exchange/three_dm_io.h"
#include "three_dm_bridge.h"
#include "three_dm_convert.h"
#include "three_dm_test_support.h"
#include "three_dm_views.h"

namespace ov {
namespace {

using testing::arr;
using testing::num;
using testing::str;
using testing::ThreeDmModels;
using testing::vec2;

// Each name serves both as the key looked up in the manifest's counters object and as the label of
// a failure, so the two spellings have to stay equal. Warnings and projectedView are not compared
// here; the calling tests check those where they matter.
void expectCounters(const ThreeDmImportReport& r, const testing::json::Value& expected) {
    const std::pair<const char*, std::uint64_t> actual[] = {
        {"definitions", r.definitions},
        {"definitionComponents", r.definitionComponents},
        {"instances", r.instances},
        {"rootEntities", r.rootEntities},
        {"prototypeEntities", r.prototypeEntities},
        {"curveSourceBlocks", r.curveSourceBlocks},
        {"unsupported", r.unsupported},
        {"wireframeProxies", r.wireframeProxies},
        {"wireframeProxyEntities", r.wireframeProxyEntities},
        {"rejectedReferences", r.rejectedReferences},
        {"flattened3dTransforms", r.flattened3dTransforms},
        {"projectedReferences", r.projectedReferences},
    };
    // EXPECT rather than ASSERT lets one run list all the counters that differ, which helps when a
    // single import change moves several of them at once.
    for (const auto& [name, value] : actual) EXPECT_EQ(value, num(expected, name)) << name;
}

// Precondition: each element is a JSON string, because the result of as is dereferenced directly.
// Order is kept, so comparing the result with report.warnings also checks the order of the lines.
std::vector<std::string> strings(const testing::json::Array& list) {
    std::vector<std::string> out;
    for (const auto& v : list) out.push_back(*v.as<std::string>());
    return out;
}

// The root entity (not a block member) of that kind whose points are these, or 0.
std::uint64_t rootEntityAt(const Document& doc, EntityType kind, std::span<const Vec2> points) {
    const GeometryStore& g = doc.geometry;
    for (const std::uint64_t id : g.entityIds()) {
        // Block members share the store with root entities and differ by the kComponentOnly flag.
        // Without this test a curve or line inside a definition could stand in for a root entity
        // that was never created.
        if (g.typeOf(id) != kind || (g.styleOf(id).flags & style_flags::kComponentOnly)) continue;
        std::vector<Vec2> have;
        if (kind == EntityType::Line) {
            // End points are taken in stored order, so a line from b to a does not match a request
            // for a to b.
            have = {g.lineView(id)->a, g.lineView(id)->b};
        } else if (kind == EntityType::Point) {
            have = {g.point(id)->position};
        } else {
            // Any other kind is read as a path, which covers both Polyline and Curve. The points
            // are copied so that the three cases can share the comparison below.
            const auto span = g.pathPointSpan(id);
            have.assign(span.begin(), span.end());
        }
        // The sizes must agree before the loop, which indexes both lists with the same i. It also
        // stops a path from matching on a shared prefix.
        if (have.size() != points.size()) continue;
        // The tolerance of 1e-6 holds for x and y separately: a stored 2.0000005 matches an
        // expected 2, while 2.00001 does not.
        bool same = true;
        for (std::size_t i = 0; i < have.size(); ++i)
            same = same && std::fabs(have[i].x - points[i].x) < 1e-6 && std::fabs(have[i].y - points[i].y) < 1e-6;
        // The first match wins, so a second entity with the same points goes unnoticed here;
        // duplicates show up in the counters instead.
        if (same) return id;
    }
    return 0;
}

// Turns a JSON array of points into vectors in the same order, as rootEntityAt compares index by
// index.
std::vector<Vec2> points(const testing::json::Value& list) {
    std::vector<Vec2> out;
    for (const auto& p : *list.as<testing::json::Array>()) out.push_back(vec2(p));
    return out;
}

// Data-driven: the counters, warnings and layers are compared first, then each entry of "checks"
// is handled by the branch that its "what" names. A new case in an existing branch needs no change
// here, a new kind of check needs a branch.
TEST(ThreeDmImport, ObjectsMatchTheManifest) {
    const ThreeDmModels& models = ThreeDmModels::get();
    const auto& expected = models.manifest("objects");
    Document doc;
    ThreeDmImportReport report;
    std::string error;
    // The rest of the test reads the imported document, so a failed import ends the test here and
    // prints the importer's own message.
    ASSERT_TRUE(ThreeDmIO::importFile(doc, models.file("objects.3dm"), {}, &report, &error)) << error;
    expectCounters(report, *expected.get("counters"));
    // Whole-vector equality: the wording, the number and the order of the warnings all count.
    EXPECT_EQ(report.warnings, strings(arr(expected, "warnings")));
    // The options are left at their defaults, so no view is chosen and the block structure is kept
    // instead of being projected.
    EXPECT_FALSE(report.projectedView);

    for (const auto& layer : arr(expected, "layers")) {
        const auto id = doc.layers.find(str(layer, "name"));
        // The lookup may find nothing, and the next two lines dereference its result, so this has
        // to be an ASSERT.
        ASSERT_TRUE(id) << str(layer, "name");
        EXPECT_EQ(doc.layers.view(*id)->color, num(layer, "color")) << str(layer, "name");
        EXPECT_EQ(doc.layers.visible(*id), *layer.get("on")->as<bool>()) << str(layer, "name");
    }
    EXPECT_TRUE(doc.selectedEntities.empty() && doc.selectedBlockInstances.empty());

    const GeometryStore& g = doc.geometry;
    for (const auto& check : arr(expected, "checks")) {
        const std::string what = str(check, "what");
        SCOPED_TRACE(what);
        if (what == "point" || what == "line" || what == "path") {
            // A point gives one position, a line its two ends in order, and a path its whole list,
            // so one call of rootEntityAt serves the three kinds.
            std::vector<Vec2> at = what == "point"  ? std::vector<Vec2>{vec2(*check.get("at"))}
                                   : what == "line" ? std::vector<Vec2>{vec2(*check.get("a")), vec2(*check.get("b"))}
                                                    : points(*check.get("points"));
            const EntityType kind = what == "point"  ? EntityType::Point
                                    : what == "line" ? EntityType::Line
                                                     : EntityType::Polyline;
            // The entity is found by kind and position, not by key; the key merely tells which
            // source object a failure belongs to.
            const std::uint64_t id = rootEntityAt(doc, kind, at);
            ASSERT_NE(id, 0u) << str(check, "key");
            // "closed", "color" and "layer" are optional in a manifest entry. A property that is
            // left out is not tested, so its absence says nothing about the imported value.
            if (const auto* closed = check.get("closed")) {
                EXPECT_EQ(g.pathView(id)->closed, *closed->as<bool>());
            }
            if (const auto* color = check.get("color")) {
                EXPECT_EQ(g.styleOf(id).color, num(*color));
                // Equality, not a bit test: no other style flag may be set beside kLinetypeByLayer
                // when the entry states a color.
                EXPECT_EQ(g.styleOf(id).flags, style_flags::kLinetypeByLayer);
            }
            if (const auto* layer = check.get("layer")) {
                // Styles store a layer index, so the name from the manifest is resolved in this
                // document before the two are compared.
                EXPECT_EQ(g.styleOf(id).layer, *doc.layers.find(*layer->as<std::string>()));
            }
        } else if (what == "curveBlock") {
            const std::string key = str(check, "key");
            // The block name carries just the first 12 characters of the key: one that starts with
            // 0a1b2c3d-4e5f gives 3DM_CURVE_0a1b2c3d-4e5. The full key is looked for on the
            // instance further down.
            const BlockDefinition* d = testing::definitionNamed(doc, "3DM_CURVE_" + key.substr(0, 12));
            ASSERT_NE(d, nullptr) << key;
            const auto ids = testing::componentEntities(*d);
            // Exactly one entity per curve block; the lines below rely on ids[0].
            ASSERT_EQ(ids.size(), 1u);
            ASSERT_EQ(g.typeOf(ids[0]), EntityType::Curve);
            // This flag is why the curve is reached through its definition: rootEntityAt skips
            // entities that carry it.
            EXPECT_TRUE(g.styleOf(ids[0]).flags & style_flags::kComponentOnly);
            EXPECT_EQ(d->components[0].sourceType, "3DM_CURVE_SOURCE");
            const auto pts = g.pathPointSpan(ids[0]);
            EXPECT_EQ(pts.size(), num(check, "count"));
            EXPECT_EQ(g.pathView(ids[0])->closed, *check.get("closed")->as<bool>());
            // Circle-like entries give a center and a radius. Each sample has to lie on that
            // circle, whatever the spacing of the samples.
            if (check.get("radius")) {
                const Vec2 c = vec2(*check.get("center"));
                for (const Vec2 p : pts) EXPECT_NEAR(std::hypot(p.x - c.x, p.y - c.y), num(check, "radius"), 1e-6);
            }
            // Entries with "first" must also have "last", as both ends are read here. Together
            // they fix the direction in which the curve was sampled.
            if (check.get("first")) {
                EXPECT_NEAR(pts.front().x, vec2(*check.get("first")).x, 1e-6);
                EXPECT_NEAR(pts.front().y, vec2(*check.get("first")).y, 1e-6);
                EXPECT_NEAR(pts.back().x, vec2(*check.get("last")).x, 1e-6);
                EXPECT_NEAR(pts.back().y, vec2(*check.get("last")).y, 1e-6);
            }
            // The instance is found by its text, the full key. It has the default transform, so
            // the placement adds no move of its own to the points checked above.
            const BlockInstance* placed = testing::instanceWithText(doc, key);
            ASSERT_NE(placed, nullptr);
            EXPECT_EQ(placed->transform, AffineFunction2D{});
        } else if (what == "objectBlock") {
            const std::string key = str(check, "key");
            // Object blocks use the whole key in their name, unlike curve blocks with their 12
            // characters.
            const BlockDefinition* d = testing::definitionNamed(doc, "3DM_OBJECT_" + key);
            ASSERT_NE(d, nullptr) << key;
            EXPECT_EQ(testing::componentEntities(*d).size(), num(check, "components")) << key;
            EXPECT_NE(testing::instanceWithText(doc, key), nullptr);
        } else if (what == "definition") {
            const BlockDefinition* d = testing::definitionNamed(doc, str(check, "name"));
            ASSERT_NE(d, nullptr) << str(check, "name");
            // Counts the components of the definition directly, whereas the object block check
            // above counts the entities that componentEntities returns.
            EXPECT_EQ(d->components.size(), num(check, "components")) << str(check, "name");
        } else if (what == "instance") {
            const BlockInstance* placed = testing::instanceWithText(doc, str(check, "key"));
            ASSERT_NE(placed, nullptr);
            // The manifest knows definitions by name and the instance refers to one by id, so the
            // name is resolved to an id first.
            EXPECT_EQ(placed->definitionId, testing::definitionNamed(doc, str(check, "definition"))->id);
            // Exact equality, without the tolerance used for points.
            EXPECT_EQ(placed->transform.origin, vec2(*check.get("origin")));
            if (check.get("sourceZ")) {
                const Transform4d* source = doc.blocks.instanceSourceTransform4d(placed->id);
                ASSERT_NE(source, nullptr);
                // The placed transform is two-dimensional and has no height, so z is checked on
                // the stored 4 × 4 source transform. Its elements run row by row, so index 11 is
                // row 2, column 3 (2 * 4 + 3), the z translation.
                EXPECT_EQ(source->m[11], num(check, "sourceZ"));
            }
        } else {
            // An entry that no branch handles fails the test, so a misspelt "what" in the manifest
            // cannot pass as a check that never ran.
            ADD_FAILURE() << "unknown check " << what;
        }
    }
}

TEST(ThreeDmImport, WarningLinesStopAt128WhileCountingGoesOn) {
    const ThreeDmModels& models = ThreeDmModels::get();
    const auto& expected = models.manifest("caps");
    Document doc;
    ThreeDmImportReport report;
    std::string error;
    ASSERT_TRUE(ThreeDmIO::importFile(doc, models.file("caps.3dm"), {}, &report, &error)) << error;
    // The count is compared apart from the lines: it goes on rising after the list of warnings is
    // full, and must equal the manifest's total.
    EXPECT_EQ(report.unsupported, num(expected, "unsupported"));
    EXPECT_EQ(report.warnings, strings(arr(expected, "warnings")));  // the closing line is dropped too
}

// Works on the bridge's model without a Document, so a failure here points at reading the file and
// not at the conversion into entities.
TEST(ThreeDmImport, BrepFacesCarryTheMeshesSavedWithThem) {
    const ThreeDmModels& models = ThreeDmModels::get();
    threedm::Model model;
    ASSERT_EQ(threedm::readModelFile(models.file("objects.3dm"), 64, model).status, threedm::BridgeStatus::Done);
    // An object owns a range (first, count) of the shared faceMeshes array. The span returned
    // points into model, which must outlive it. An unknown key gives an empty span, which the size
    // checks below turn into a failure.
    const auto facesOf = [&](const std::string& key) -> std::span<const threedm::FaceMesh> {
        for (const threedm::Object& o : model.objects)
            if (threedm::uuidString(o.id) == key)
                return std::span(model.faceMeshes).subspan(o.faces.first, o.faces.count);
        return {};
    };
    const auto meshed = facesOf(*models.manifest("meshedBrep").as<std::string>());
    ASSERT_EQ(meshed.size(), 6u);
    // A face entry refers to its mesh by index into model.meshes. The four vertices and one face
    // mean that each side of the box was saved as a single quad.
    for (const threedm::FaceMesh& f : meshed) {
        EXPECT_EQ(f.kind, threedm::FaceMeshKind::Render);
        EXPECT_EQ(model.meshes[f.mesh].vertices.count, 4u);
        EXPECT_EQ(model.meshes[f.mesh].faces.count, 1u);
    }
    // A brep saved without meshes still has six entries, one for each face, with the kind None.
    // The length of the range thus follows the faces, not the meshes found.
    const auto plain = facesOf(*models.manifest("plainBrep").as<std::string>());
    ASSERT_EQ(plain.size(), 6u);
    for (const threedm::FaceMesh& f : plain) EXPECT_EQ(f.kind, threedm::FaceMeshKind::None);
}

TEST(ThreeDmImport, MeshEdgeListsMatchRhinoOnWeldedAndUnweldedMeshes) {
    const ThreeDmModels& models = ThreeDmModels::get();
    threedm::Model model;
    ASSERT_EQ(threedm::readModelFile(models.file("meshes.3dm"), 64, model).status, threedm::BridgeStatus::Done);
    const auto& meshes = arr(models.manifest("meshes"), "meshes");
    // A fixed count keeps an empty or shortened manifest list from passing with fewer comparisons.
    ASSERT_EQ(meshes.size(), 12u);
    std::size_t checked = 0;
    for (const threedm::Object& o : model.objects) {
        for (const auto& m : meshes) {
            if (str(m, "key") != threedm::uuidString(o.id)) continue;
            // The kind is tested first because o.item is used as an index into model.meshes on the
            // next line, which holds for mesh objects.
            ASSERT_EQ(o.kind, threedm::Kind::Mesh);
            const threedm::Mesh& mesh = model.meshes[o.item];
            const threedm::MeshTopology t = threedm::meshTopology(model.pointsOf(mesh.vertices), model.facesOf(mesh));
            ASSERT_TRUE(t.valid);
            EXPECT_EQ(t.edges.size(), num(m, "topologyEdges")) << "welded " << *m.get("welded")->as<bool>();
            // Objects whose id is not in the manifest are passed over silently, so the matches are
            // counted and compared with the list at the end. Without that, a model in which no key
            // matched would pass.
            ++checked;
        }
    }
    EXPECT_EQ(checked, meshes.size());
}

// The camera frame of openNURBS: z points back from the view direction, y is the up vector made square to it.
threedm::Xform ownWorldToCamera(const testing::json::Value& view) {
    const auto v = [&](const char* key) {
        const auto& a = arr(view, key);
        return std::array<double, 3>{num(a[0]), num(a[1]), num(a[2])};
    };
    const auto dot = [](auto a, auto b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // The vector must not have zero length, as its components are divided by that length.
    const auto unit = [&](std::array<double, 3> a) {
        const double n = std::sqrt(dot(a, a));
        return std::array<double, 3>{a[0] / n, a[1] / n, a[2] / n};
    };
    const auto location = v("location");
    const auto d = v("direction");
    const auto z = unit({-d[0], -d[1], -d[2]});
    auto up = v("up");
    // The part of up that runs along z is taken away, which leaves y square to z even when the
    // file's up vector leans. Up must not be parallel to the view direction, or nothing would be
    // left to normalize.
    const double along = dot(up, z);
    const auto y = unit({up[0] - along * z[0], up[1] - along * z[1], up[2] - along * z[2]});
    // The cross product y × z, in this order, makes the frame right-handed; swapping the two would
    // mirror every x.
    const std::array<double, 3> x{y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
    // The last column is minus each axis dotted with the location, so the camera's own position
    // maps to (0, 0, 0).
    return {x[0], x[1], x[2], -dot(x, location), y[0], y[1], y[2], -dot(y, location),
            z[0], z[1], z[2], -dot(z, location), 0,    0,    0,    1};
}

TEST(ThreeDmImport, ViewsMatchTheirOwnCameraTransforms) {
    const ThreeDmModels& models = ThreeDmModels::get();
    const auto& expected = models.manifest("views");
    threedm::Model model;
    ASSERT_EQ(threedm::readModelFile(models.file("views.3dm"), 64, model).status, threedm::BridgeStatus::Done);
    const auto& views = arr(expected, "views");
    // Views are paired by position below, so the counts have to agree and the model must keep the
    // manifest's order.
    ASSERT_EQ(model.views.size(), views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(str(views[i], "name"));
        const threedm::View& v = model.views[i];
        EXPECT_EQ(v.named, str(views[i], "table") == "named");
        EXPECT_EQ(v.name, str(views[i], "name"));
        EXPECT_EQ(v.perspective, *views[i].get("perspective")->as<bool>());
        EXPECT_TRUE(v.cameraValid);
        // The expected matrix is built from location, direction and up alone, so it does not
        // depend on how the bridge derives its own.
        const threedm::Xform own = ownWorldToCamera(views[i]);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(v.worldToCamera[k], own[k], 1e-9) << k;
    }

    // The named perspective view "Cam" projects a point as the test's own camera does.
    const auto& cam = views[4];
    // The view is taken by a fixed index; the name check catches a manifest whose order has
    // changed.
    ASSERT_EQ(str(cam, "name"), "Cam");
    std::string error;
    const auto projector = threedm::makeProjector(model, {8, "Cam"}, &error);
    ASSERT_TRUE(projector) << error;
    const threedm::Xform own = ownWorldToCamera(cam);
    const Vec3 p{0, 1, 2};
    const Vec3 c = threedm::apply(own, p);
    // The camera's z points backward, so a visible point has negative z. The scale below would
    // otherwise be negative or a division by zero.
    ASSERT_LT(c.z, 0);
    // Scales the point onto the near plane: with near = 1 and c.z = -4, s is 0.25, and a camera x
    // of 2 is drawn at 0.5.
    const double s = -num(cam, "near") / c.z;
    const auto q = threedm::projectPoint(*projector, threedm::kIdentity, p);
    ASSERT_TRUE(q);
    EXPECT_NEAR(q->x, c.x * s, 1e-9);
    EXPECT_NEAR(q->y, c.y * s, 1e-9);
}

TEST(ThreeDmImport, OffersTheFixedViewsThenPerspectiveThenNamedViews) {
    const ThreeDmModels& models = ThreeDmModels::get();
    std::string error;
    const auto views = ThreeDmIO::importViews(models.file("views.3dm"), &error);
    std::vector<std::string> labels;
    for (const auto& v : views) labels.push_back(v.label);
    // "perspective" is picked before the earlier "Camera 2"; its label test is exact, so it shows its name.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"World XY (preserve block structure)", "Top", "Front", "Right", "Left", "Back",
                                        "Bottom", "Perspective (perspective)", "Named: Plan", "Named: Cam"}))
        << error;
    // The comparison above does not stop the test when it fails, so the size is asserted before
    // views[7] to views[9] are read.
    ASSERT_EQ(views.size(), 10u);
    EXPECT_TRUE(views[7].perspective);
    EXPECT_FALSE(views[8].perspective);
    EXPECT_TRUE(views[9].perspective);
    EXPECT_EQ(views[9].view.type, 8u);
    EXPECT_EQ(views[9].view.name, "Cam");

    // A named view without a name is not offered but can still be chosen.
    Document doc;
    ThreeDmOptions options;
    options.view = {8, ""};
    ThreeDmImportReport report;
    EXPECT_TRUE(ThreeDmIO::importFile(doc, models.file("views.3dm"), options, &report, &error)) << error;
    // With an empty name the report falls back to this general label.
    EXPECT_EQ(report.viewLabel, "Named View");
}

// A view of views.3dm: the 2D image of the point (0, 1, 2).
struct SideView {
    // Passed as options.view.type; the numbers 1 to 6 stand for the six fixed views in the order
    // of the table below.
    std::uint32_t type;
    Vec2 point;
    const char* label;
};

TEST(ThreeDmImport, StandardViewsProjectAsSeenFromTheirSide) {
    const ThreeDmModels& models = ThreeDmModels::get();
    // Right looks from +x, so +y runs to the right; Left looks from -x.
    const SideView views[] = {{1, {0, 1}, "Top"},   {2, {0, 2}, "Front"}, {3, {1, 2}, "Right"},
                              {4, {-1, 2}, "Left"}, {5, {0, 2}, "Back"},  {6, {0, 1}, "Bottom"}};
    for (const SideView& view : views) {
        SCOPED_TRACE(view.label);
        // A new document for each view keeps the entity search and the counts free of results from
        // the view before.
        Document doc;
        ThreeDmOptions options;
        options.view.type = view.type;
        ThreeDmImportReport report;
        std::string error;
        ASSERT_TRUE(ThreeDmIO::importFile(doc, models.file("views.3dm"), options, &report, &error)) << error;
        EXPECT_TRUE(report.projectedView);
        EXPECT_EQ(report.viewLabel, view.label);
        EXPECT_EQ(report.rootEntities, 4u);
        EXPECT_NE(rootEntityAt(doc, EntityType::Point, std::array{view.point}), 0u);
        // The first point has x = 0 and is expected at (0, 1) in Top and Bottom alike, so it
        // cannot tell them apart. The second point, away from x = 0, can.
        if (view.type == 6) {
            EXPECT_NE(rootEntityAt(doc, EntityType::Point, std::array{Vec2{-1, 2}}), 0u);
        }
    }

    // Through Front the circle in a plane parallel to XZ is a closed path of 65 points on radius 2, and the
    // 4-vertex polyline a spline-kind path of 4 points.
    Document doc;
    ThreeDmOptions options;
    options.view.type = 2;
    std::string error;
    ASSERT_TRUE(ThreeDmIO::importFile(doc, models.file("views.3dm"), options, nullptr, &error)) << error;
    const GeometryStore& g = doc.geometry;
    int circles = 0;
    int polylines = 0;
    for (const std::uint64_t id : g.entityIds()) {
        // Projected curves are stored as Curve entities at the root, so no block has to be
        // searched. The two expected shapes are told apart by their number of points.
        if (g.typeOf(id) != EntityType::Curve) continue;
        const auto pts = g.pathPointSpan(id);
        if (pts.size() == 65) {
            ++circles;
            EXPECT_TRUE(g.pathView(id)->closed);
            for (const Vec2 p : pts) EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-6);
        } else if (pts.size() == 4) {
            ++polylines;
        }
    }
    // Exactly one of each: zero would mean that the loop's own checks never ran, and two that a
    // curve was imported twice.
    EXPECT_EQ(circles, 1);
    EXPECT_EQ(polylines, 1);
}

TEST(ThreeDmImport, ProjectionExpandsReferencesAndSkipsCycles) {
    const ThreeDmModels& models = ThreeDmModels::get();
    // Both manifest parts have the same layout, so one body checks them; each names its own model
    // file.
    for (const char* part : {"projected", "chain"}) {
        SCOPED_TRACE(part);
        const auto& expected = models.manifest(part);
        Document doc;
        ThreeDmOptions options;
        options.view.type = 1;
        ThreeDmImportReport report;
        std::string error;
        ASSERT_TRUE(ThreeDmIO::importFile(doc, models.file(str(expected, "file")), options, &report, &error)) << error;
        expectCounters(report, *expected.get("counters"));
        EXPECT_EQ(report.warnings, strings(arr(expected, "warnings")));
        for (const auto& p : arr(expected, "points"))
            EXPECT_NE(rootEntityAt(doc, EntityType::Point, std::array{vec2(p)}), 0u);
        // A projected import writes the members of a reference as root entities at their final
        // place, so no instance may be left over.
        EXPECT_TRUE(doc.blocks.instances.empty());
    }
}

TEST(ThreeDmImport, StoreImportKeepsLayerIndexesAndSkipsReferences) {
    const ThreeDmModels& models = ThreeDmModels::get();
    GeometryStore store;
    std::string error;
    ASSERT_TRUE(ThreeDmIO::importFile(store, models.file("objects.3dm"), {}, &error)) << error;
    // Every entity of the root objects (a point, 3 cloud points, a line, 2 polylines, 4 sampled curves, 2
    // polycurves, 8 cube edges, 2 x 12 box edges, 2 x 6 iso-curves), none of references or definition members.
    std::size_t onWalls = 0;
    for (const std::uint64_t id : store.entityIds()) {
        // This overload fills a bare GeometryStore, which has no block table to hold members, so
        // an entity marked as a component would belong to nothing.
        EXPECT_FALSE(store.styleOf(id).flags & style_flags::kComponentOnly);
        if (store.styleOf(id).layer == 2) ++onWalls;
    }
    EXPECT_EQ(onWalls, 1u);  // the line on the first "Walls" layer keeps its index 2
    EXPECT_EQ(store.liveCount(), 1u + 3u + 1u + 1u + 1u + 1u + 1u + 1u + 1u + 1u + 8u + 12u + 12u + 6u + 6u);
}

}  // namespace
}  // namespace ov
