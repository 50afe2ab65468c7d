/*
 * Resolves a view selector to a projector and draws a model's curves and points through it as 2D
 * entities. importModel calls makeProjector once, then sends each root object through
 * appendProjectedGeometryObject and projectPoint or, for type 0, through
 * appendModelObjectGeometry. Types 1 to 6 are fixed axis views, while 7 and 8 need a valid camera
 * from a saved viewport. Additions go to a copy of the store, which replaces the original only
 * when something was added.
 */
#include "three_dm_views.h"

#include <cmath>

#include "core/geometry/geometry_store.h"

namespace ov::threedm {

namespace {

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

std::string lowerAscii(std::string s) {
    // Only A to Z change, so the result does not depend on the locale and the bytes of multibyte
    // UTF-8 characters pass through.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

}  // namespace

std::string importViewLabel(const ThreeDmImportView& view) {
    switch (view.type) {
        case 1: return "Top";
        case 2: return "Front";
        case 3: return "Right";
        case 4: return "Left";
        case 5: return "Back";
        case 6: return "Bottom";
        case 7: return "Perspective";
        case 8: return view.name.empty() ? "Named View" : view.name;
        default: return "World XY";
    }
}

const View* findPerspectiveView(const Model& model) {
    const View* first = nullptr;
    for (const View& v : model.views) {
        if (v.named || !v.perspective) continue;
        // Returns at once even if first is already set, so a viewport with this name wins over an
        // earlier one with another name.
        if (lowerAscii(v.name) == "perspective") return &v;
        if (!first) first = &v;
    }
    return first;
}

std::optional<Projector> makeProjector(const Model& model, const ThreeDmImportView& view, std::string* error) {
    Projector p;
    p.type = view.type;
    p.name = view.name;
    const View* viewport = nullptr;
    if (view.type == 7) {
        viewport = findPerspectiveView(model);
        if (!viewport) {
            fail(error, "3DM contains no perspective viewport");
            return std::nullopt;
        }
    } else if (view.type == 8) {
        for (const View& v : model.views) {
            // The name must match exactly, case included, and the first of several equal names is
            // taken.
            if (v.named && v.name == view.name) {
                viewport = &v;
                break;
            }
        }
        if (!viewport) {
            fail(error, "3DM named view was not found: " + view.name);
            return std::nullopt;
        }
    } else {
        // Axis views need no camera and leave with hasCamera false. A type above 8 also gets here;
        // projectPoint then rejects each of its points.
        return p;
    }
    if (!viewport->cameraValid) {
        fail(error, "3DM viewport camera transform is invalid: " + importViewLabel(view));
        return std::nullopt;
    }
    p.worldToCamera = viewport->worldToCamera;
    p.hasCamera = true;
    p.perspective = viewport->perspective;
    if (p.perspective && viewport->frustumValid) {
        const double nearDistance = viewport->frustum[4];
        // Without a usable near distance the default of 1.0 stays. The value scales all projected
        // points alike, so it changes the size of the picture and not its shape.
        if (std::isfinite(nearDistance) && nearDistance > 1e-12) p.nearDistance = nearDistance;
    }
    return p;
}

std::optional<Vec2> projectPoint(const Projector& projector, const Xform& transform, Vec3 p) {
    const Vec3 w = apply(transform, p);
    if (!finite(w) || projector.type > 8) return std::nullopt;
    switch (projector.type) {
        case 0:
        // Looking straight down simply drops z.
        case 1: return Vec2{w.x, w.y};
        case 2: return Vec2{w.x, w.z};
        case 3:  // seen from +x: the y axis runs to the right
            return Vec2{w.y, w.z};
        case 4:  // seen from -x
            return Vec2{-w.y, w.z};
        // From behind, the x axis runs to the left: (3, 4, 9) becomes (-3, 9).
        case 5: return Vec2{-w.x, w.z};
        // From below with y still pointing up, x is mirrored: (3, 4, 9) becomes (-3, 4).
        case 6: return Vec2{-w.x, w.y};
        default: break;
    }
    if (!projector.hasCamera) return std::nullopt;
    const Vec3 c = apply(projector.worldToCamera, w);
    if (!finite(c)) return std::nullopt;
    if (!projector.perspective) return Vec2{c.x, c.y};
    // The camera looks along negative z, so points on its plane or behind it have no image.
    if (!(c.z < -1e-12)) return std::nullopt;
    // Similar triangles onto the near plane: with nearDistance 1, the camera point (2, 1, -4) gets
    // s = 0.25 and lands on (0.5, 0.25).
    const double s = -projector.nearDistance / c.z;
    if (!std::isfinite(s)) return std::nullopt;
    return Vec2{c.x * s, c.y * s};
}

std::uint64_t appendProjectedGeometryObject(GeometryStore& store, const Model& model, const Object& object,
                                            const EntityStyle& style, const Projector& projector,
                                            const Xform& transform) {
    if (object.kind == Kind::Curve) {
        const Curve& curve = model.curves[object.item];
        std::vector<Vec2> projected;
        projected.reserve(curve.points.count);
        // Rejected points are left out and the remaining ones joined directly; nothing is clipped
        // at the camera plane.
        for (const Vec3 p : model.pointsOf(curve.points))
            if (const std::optional<Vec2> q = projectPoint(projector, transform, p)) projected.push_back(*q);
        if (projected.size() < 2) return 0;
        // Two points of a closed curve still go to addPath, as the addLine call has no closed flag
        // to pass.
        if (projected.size() == 2 && !curve.closed) return store.addLine(projected[0], projected[1], style);
        return store.addPath(projected, curve.closed, EntityType::Curve, style);
    }
    if (object.kind == Kind::Point) {
        const std::optional<Vec2> q = projectPoint(projector, transform, model.points[object.item]);
        return q ? store.addPoint(*q, style) : 0;
    }
    // Hatches come without loops from rhino3dm; meshes, B-reps, surfaces and the rest give nothing here.
    return 0;
}

std::vector<ThreeDmImportViewDescriptor> importViews(const Model& model) {
    std::vector<ThreeDmImportViewDescriptor> list;
    list.push_back({{0, {}}, "World XY (preserve block structure)", false});
    for (std::uint32_t type = 1; type <= 6; ++type) list.push_back({{type, {}}, importViewLabel({type, {}}), false});
    // Type 7 is offered only if makeProjector would find a viewport for it. Whether the camera is
    // valid shows only at import.
    if (const View* v = findPerspectiveView(model)) {
        const std::string label =
            v->name.empty() || v->name == "Perspective" ? std::string("Perspective") : "Perspective (" + v->name + ")";
        list.push_back({{7, {}}, label, true});
    }
    for (const View& v : model.views)
        if (v.named && !v.name.empty()) list.push_back({{8, v.name}, "Named: " + v.name, v.perspective});
    return list;
}

bool importModel(GeometryStore& store, const Model& model, const ThreeDmOptions& options, std::string* error) {
    try {
        const std::optional<Projector> projector = makeProjector(model, options.view, error);
        if (!projector) return false;
        GeometryStore working = store;
        std::uint64_t added = 0;
        for (const Object& o : model.objects) {
            // References and the definition members they place are both passed over, so members do
            // not appear unplaced at their definition's origin.
            if (o.kind == Kind::None || o.kind == Kind::Reference) continue;
            if (o.hasAttributes && o.attributes.definitionMember) continue;
            const EntityStyle style = styleFromAttributes(o.hasAttributes ? &o.attributes : nullptr, options);
            if (options.view.type != 0) {
                if (appendProjectedGeometryObject(working, model, o, style, *projector, kIdentity) != 0) ++added;
            } else {
                added += appendModelObjectGeometry(working, model, o, style).size();
            }
        }
        // With a projected view, a model of nothing but meshes, surfaces or references ends here
        // although it was read without trouble.
        if (added == 0) {
            fail(error, "3DM was read, but no supported root 2D geometry was found");
            return false;
        }
        store = std::move(working);
        return true;
    } catch (const std::exception& e) {
        fail(error, e.what());
        return false;
    }
}

}  // namespace ov::threedm
