// ORTHO5's five views: the layout of a unit cube, an asymmetric bracket checked view by view against a
// projection built here from each view's camera, the selection order and the runs that add no wire entity.
#include "core/document/ortho5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/document/document.h"

namespace ov {
namespace {

std::vector<OrthoWire3d> boxWires(Vec3 lo, Vec3 hi) {
    std::vector<Vec3> c;
    for (int k = 0; k < 8; ++k) c.push_back({k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
    std::vector<OrthoWire3d> wires;
    for (int a = 0; a < 8; ++a)
        for (int bit : {1, 2, 4})
            if (!(a & bit)) wires.push_back({{c[a], c[a | bit]}, false});
    return wires;
}

TEST(Ortho5, UnitCubeLayoutLabelsAndSelection) {
    Document doc;
    Ortho5Report report;
    std::string error = "stale";
    ASSERT_TRUE(appendOrtho5Projection(doc, boxWires({0, 0, 0}, {1, 1, 1}), Ortho5Options{}, &report, &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(report.wireCount, 12u);
    EXPECT_EQ(report.entityCount, 60u);
    EXPECT_EQ(report.labelCount, 5u);
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0], "v0.6.1 ORTHO5 is wireframe projection; hidden-line removal is not applied.");
    // FRONT at (0, 0), RIGHT at (101, 0), LEFT at (−101, 0), BACK at (202, 0), BOTTOM at (0, −141).
    const Vec2 corners[5] = {{0, 0}, {101, 0}, {-101, 0}, {202, 0}, {0, -141}};
    ASSERT_EQ(doc.selectedEntities.size(), 65u);
    for (std::size_t v = 0; v < 5; ++v) {
        Aabb2 box;
        for (std::size_t k = 0; k < 12; ++k) box.expand(doc.geometry.bounds(doc.selectedEntities[v * 12 + k]));
        EXPECT_DOUBLE_EQ(box.minX, corners[v].x) << v;
        EXPECT_DOUBLE_EQ(box.minY, corners[v].y) << v;
        EXPECT_EQ(doc.geometry.styleView(doc.selectedEntities[v * 12])->layer,
                  *doc.layers.find(std::string("ORTHO5_") + ortho5ViewName(kViews[v])));
    }
    // Labels come last; FRONT's sits at (0.5, −40) with the automatic height 25.
    const auto label = doc.geometry.text(doc.selectedEntities[60]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, "FRONT");
    EXPECT_DOUBLE_EQ(label->position.x, 0.5);
    EXPECT_DOUBLE_EQ(label->position.y, -40);
    EXPECT_DOUBLE_EQ(label->height, 25);
    EXPECT_EQ(doc.geometry.styleView(doc.selectedEntities[60])->layer, *doc.layers.find("ORTHO5_LABELS"));
}

// Each view as a camera: looking along `forward` with `up` up, drawing x runs along forward × up.
struct Camera {
    Vec3 forward, up;
};
Vec2 seen(const Camera& c, Vec3 p) {
    const Vec3 f = c.forward, u = c.up;
    const Vec3 right{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    return {right.x * p.x + right.y * p.y + right.z * p.z, u.x * p.x + u.y * p.y + u.z * p.z};
}

TEST(Ortho5, AsymmetricBracketInEveryView) {
    // An L bracket: a long foot along x, an upright at its low-x end, a boss off-centre in y.
    std::vector<OrthoWire3d> wires = boxWires({0, 0, 0}, {8, 3, 1});
    for (const auto& w : boxWires({0, 0, 1}, {1, 3, 5})) wires.push_back(w);
    for (const auto& w : boxWires({5, 2, 1}, {6, 2.5, 3})) wires.push_back(w);
    // Third angle: the viewer of FRONT stands at −y, of RIGHT at +x, of LEFT at −x, BACK at +y, BOTTOM below
    // with the front edge up.
    const Camera cameras[5] = {{{0, 1, 0}, {0, 0, 1}},
                               {{-1, 0, 0}, {0, 0, 1}},
                               {{1, 0, 0}, {0, 0, 1}},
                               {{0, -1, 0}, {0, 0, 1}},
                               {{0, 0, 1}, {0, -1, 0}}};
    Document doc;
    doc.geometry.addLine({0, 0}, {100, 50}, EntityStyle{});
    Ortho5Report report;
    std::string error;
    ASSERT_TRUE(appendOrtho5Projection(doc, wires, Ortho5Options{10, false, 0}, &report, &error)) << error;
    EXPECT_EQ(report.labelCount, 0u);
    const std::size_t n = wires.size();
    ASSERT_EQ(doc.selectedEntities.size(), 5 * n);
    for (std::size_t v = 0; v < 5; ++v) {
        Aabb2 own;
        for (const auto& w : wires)
            for (const Vec3& p : w.points) own.expand(seen(cameras[v], p));
        const Vec2 got = projectOrtho5Point(kViews[v], {1.5, 2.5, 3.5});
        const Vec2 want = seen(cameras[v], {1.5, 2.5, 3.5});
        EXPECT_DOUBLE_EQ(got.x, want.x) << ortho5ViewName(kViews[v]);
        EXPECT_DOUBLE_EQ(got.y, want.y) << ortho5ViewName(kViews[v]);
        // Where the view landed: its first line's start is the first wire's start moved by the same offset
        // as the view's box.
        Aabb2 placed;
        for (std::size_t k = 0; k < n; ++k) placed.expand(doc.geometry.bounds(doc.selectedEntities[v * n + k]));
        for (std::size_t k = 0; k < n; ++k) {
            const auto line = doc.geometry.line(doc.selectedEntities[v * n + k]);
            ASSERT_TRUE(line);
            const Vec2 a = seen(cameras[v], wires[k].points[0]);
            const Vec2 b = seen(cameras[v], wires[k].points[1]);
            EXPECT_NEAR(line->a.x - placed.minX, a.x - own.minX, 1e-12);
            EXPECT_NEAR(line->a.y - placed.minY, a.y - own.minY, 1e-12);
            EXPECT_NEAR(line->b.x - placed.minX, b.x - own.minX, 1e-12);
            EXPECT_NEAR(line->b.y - placed.minY, b.y - own.minY, 1e-12);
        }
    }
    // FRONT beside the drawing with spacing 10; LEFT left of it, RIGHT and BACK to its right, BOTTOM below.
    EXPECT_DOUBLE_EQ(doc.geometry.bounds(doc.selectedEntities[0]).minX, 110);
    const auto boxOf = [&](std::size_t v) {
        Aabb2 b;
        for (std::size_t k = 0; k < n; ++k) b.expand(doc.geometry.bounds(doc.selectedEntities[v * n + k]));
        return b;
    };
    EXPECT_DOUBLE_EQ(boxOf(2).maxX, 100);           // LEFT ends a gap before FRONT
    EXPECT_DOUBLE_EQ(boxOf(1).minX, 110 + 8 + 10);  // RIGHT after FRONT's 8
    EXPECT_DOUBLE_EQ(boxOf(3).minX, 128 + 3 + 10);  // BACK after RIGHT's 3
    EXPECT_DOUBLE_EQ(boxOf(4).maxY, -10);           // BOTTOM a gap under FRONT
}

TEST(Ortho5, RunsWithoutWireEntitiesFail) {
    Document doc;
    Ortho5Report report;
    std::string error;
    EXPECT_FALSE(appendOrtho5Projection(doc, {}, Ortho5Options{}, &report, &error));
    EXPECT_EQ(error, "ORTHO5 found no projectable 3D wires.");
    EXPECT_EQ(report.wireCount, 0u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(appendOrtho5Projection(doc, {{{{nan, 0, 0}, {0, nan, 0}}, false}}, Ortho5Options{}, &report, &error));
    EXPECT_EQ(error, "ORTHO5 could not bound FRONT projection.");
    EXPECT_TRUE(report.viewBounds[0].empty());
    EXPECT_FALSE(doc.layers.find("ORTHO5_FRONT"));
    // Wires of fewer than two finite points: with labels on, nothing is added and the run fails; the layers stay.
    const std::vector<OrthoWire3d> sparse = {{{{1, 2, 3}}, false}, {{{nan, 0, 0}, {4, 5, 6}}, true}};
    doc.selectedEntities = {};
    EXPECT_FALSE(appendOrtho5Projection(doc, sparse, Ortho5Options{}, &report, &error));
    EXPECT_EQ(error, "ORTHO5 produced no 2D entities.");
    EXPECT_EQ(report.labelCount, 0u);
    EXPECT_EQ(report.entityCount, 0u);
    EXPECT_TRUE(doc.geometry.entityIds().empty());
    for (const char* layer :
         {"ORTHO5_FRONT", "ORTHO5_RIGHT", "ORTHO5_LEFT", "ORTHO5_BACK", "ORTHO5_BOTTOM", "ORTHO5_LABELS"})
        EXPECT_TRUE(doc.layers.find(layer)) << layer;
    // An open two-point wire is a line, a closed one a closed path.
    ASSERT_TRUE(appendOrtho5Projection(doc, {{{{0, 0, 0}, {1, 0, 1}}, false}, {{{0, 0, 0}, {1, 1, 1}}, true}},
                                       Ortho5Options{0, false, 0}, &report, &error));
    EXPECT_EQ(doc.geometry.typeOf(doc.selectedEntities[0]), EntityType::Line);
    EXPECT_EQ(doc.geometry.typeOf(doc.selectedEntities[1]), EntityType::Curve);
    EXPECT_TRUE(doc.geometry.path(doc.selectedEntities[1])->closed);
}

}  // namespace
}  // namespace ov
