/*
 * Turns 3D wires into five flat views, drawn as 2D entities in the document.
 * appendOrtho5Projection runs in two passes over the wires: the first projects every finite point
 * to get each view's bounding box, and the second projects again and shifts the result to that
 * view's place in the layout. Sizes, spacing and offsets all come from those boxes, so measuring
 * must finish before anything is drawn. Arrays indexed by v share the order of kViews, and one
 * work report gathers the results until the function returns.
 */
#include "core/document/ortho5.h"

#include <algorithm>
#include <cmath>

#include "core/document/document.h"
#include "core/document/resolved_drawing_stats.h"

namespace ov {

namespace {

// Indexed by the same v as kViews, so both must keep the same order or a view's wires land on
// another view's layer.
constexpr const char* kLayerNames[5] = {"ORTHO5_FRONT", "ORTHO5_RIGHT", "ORTHO5_LEFT", "ORTHO5_BACK", "ORTHO5_BOTTOM"};

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The layer of that name (found without regard to case), created when missing; layer 0 when it cannot be.
std::uint32_t ensureLayer(Document& doc, const char* name) {
    if (const auto id = doc.layers.find(name)) return *id;
    return doc.layers.create(name).value_or(0);
}

// Colour and linetype are flagged as by-layer, so entities are tied to their view's layer for
// their look.
EntityStyle styleOn(std::uint32_t layer) {
    EntityStyle style;
    style.color = 0xFFFFFF;
    style.layer = layer;
    style.flags = style_flags::kColorByLayer | style_flags::kLinetypeByLayer;
    style.linetype = 0;
    style.linetypeScale = 1.0f;
    return style;
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

// Drops one axis and flips signs so that each view reads correctly from its own side. The point
// (1, 2, 3) gives (1, 3) in front, (2, 3) right, (-2, 3) left, (-1, 3) back and (1, -2) at the
// bottom.
Vec2 projectOrtho5Point(Ortho5View view, Vec3 p) {
    switch (view) {
        case Ortho5View::Front: return {p.x, p.z};
        // Seen from +x the model's y runs to the right, seen from −x to the left.
        case Ortho5View::Right: return {p.y, p.z};
        case Ortho5View::Left: return {-p.y, p.z};
        case Ortho5View::Back: return {-p.x, p.z};
        case Ortho5View::Bottom: return {p.x, -p.y};
    }
    return {0, 0};
}

const char* ortho5ViewName(Ortho5View view) {
    switch (view) {
        case Ortho5View::Front: return "FRONT";
        case Ortho5View::Right: return "RIGHT";
        case Ortho5View::Left: return "LEFT";
        case Ortho5View::Back: return "BACK";
        case Ortho5View::Bottom: return "BOTTOM";
    }
    return "VIEW";
}

bool appendOrtho5Projection(Document& doc, const std::vector<OrthoWire3d>& wires, const Ortho5Options& options,
                            Ortho5Report* report, std::string* error) {
    Ortho5Report work;
    // Every return goes through here, so a caller's report is also overwritten on failure, with
    // whatever was gathered by then.
    const auto finish = [&](bool ok) {
        if (report) *report = work;
        return ok;
    };
    if (wires.empty()) {
        fail(error, "ORTHO5 found no projectable 3D wires.");
        return finish(false);
    }
    work.wireCount = wires.size();
    for (std::size_t v = 0; v < kViews.size(); ++v) {
        Aabb2 box;
        // Points of wires too short to draw still widen the box; non-finite ones are left out.
        for (const OrthoWire3d& w : wires)
            for (const Vec3& p : w.points)
                if (finite(p)) box.expand(projectOrtho5Point(kViews[v], p));
        work.viewBounds[v] = box;
        if (box.empty()) {
            fail(error, std::string("ORTHO5 could not bound ") + ortho5ViewName(kViews[v]) + " projection.");
            return finish(false);
        }
    }
    std::array<double, 5> width{}, height{};
    double largest = 0;
    for (std::size_t v = 0; v < 5; ++v) {
        width[v] = std::max(0.0, work.viewBounds[v].maxX - work.viewBounds[v].minX);
        height[v] = std::max(0.0, work.viewBounds[v].maxY - work.viewBounds[v].minY);
        largest = std::max({largest, width[v], height[v]});
    }
    // Non-positive options select sizes scaled to the largest view extent, with floors for small
    // models. An extent of 1000 gives gap 120, text height 30 and band max(14.4, 18) = 18; an
    // extent of 500 hits the floors, 100 and 25.
    const double gap = options.spacing > 0 ? options.spacing : std::max(0.12 * largest, 100.0);
    const double textHeight = options.textHeight > 0 ? options.textHeight : std::max(0.03 * largest, 25.0);
    const double band = options.labels ? std::max(0.12 * gap, 0.6 * textHeight) : 0.0;
    // Measured before any view is added, so the new entities cannot shift their own origin.
    const Aabb2 drawn = resolvedDrawingStats(doc).bounds;
    const Vec2 origin = drawn.empty() ? Vec2{0, 0} : Vec2{drawn.maxX + gap, drawn.minY};
    const double wF = width[0], wR = width[1], wL = width[2], hB = height[4];
    // Lower left corner of each view. With origin 0, front width 1000, right width 400 and gap
    // 120, right starts at x = 1120 and back at 1640. Bottom drops further when labels are on,
    // leaving room for the front label above it.
    const std::array<Vec2, 5> offset{
        Vec2{origin.x, origin.y},
        Vec2{origin.x + wF + gap, origin.y},
        Vec2{origin.x - gap - wL, origin.y},
        Vec2{origin.x + wF + gap + wR + gap, origin.y},
        Vec2{origin.x, origin.y - gap - hB - (options.labels ? band + textHeight : 0.0)},
    };
    std::array<std::uint32_t, 5> layer{};
    for (std::size_t v = 0; v < 5; ++v) layer[v] = ensureLayer(doc, kLayerNames[v]);
    const std::uint32_t labelLayer = ensureLayer(doc, "ORTHO5_LABELS");

    std::vector<std::uint64_t> added;
    added.reserve(wires.size() * 5 + (options.labels ? 5 : 0));
    // An id of 0 means nothing was added, so it is neither counted nor selected.
    const auto keep = [&](std::uint64_t id) {
        if (id == 0) return false;
        added.push_back(id);
        work.bounds.expand(doc.geometry.bounds(id));
        return true;
    };
    std::vector<Vec2> q;
    for (std::size_t v = 0; v < 5; ++v) {
        const EntityStyle style = styleOn(layer[v]);
        const Aabb2& box = work.viewBounds[v];
        for (const OrthoWire3d& w : wires) {
            if (w.points.size() < 2) continue;
            q.clear();
            for (const Vec3& p : w.points) {
                // A skipped point does not split the wire: its neighbours are joined directly.
                if (!finite(p)) continue;
                const Vec2 s = projectOrtho5Point(kViews[v], p);
                // Moves the box minimum onto the view's corner: s.x = -300 with minX = -500 and
                // offset 1120 lands at 1320.
                q.push_back({s.x - box.minX + offset[v].x, s.y - box.minY + offset[v].y});
            }
            if (q.size() < 2) continue;
            // A closed wire stays a path even with two points, since a line has no closed flag.
            const std::uint64_t id = q.size() == 2 && !w.closed
                                         ? doc.geometry.addLine(q[0], q[1], style)
                                         : doc.geometry.addPath(q, w.closed, EntityType::Curve, style);
            if (keep(id)) ++work.entityCount;
        }
    }
    // Labels alone are no drawing of the model: without a wire entity the run fails before them.
    if (work.entityCount == 0) {
        work.warnings.clear();
        fail(error, "ORTHO5 produced no 2D entities.");
        return finish(false);
    }
    if (options.labels) {
        const EntityStyle style = styleOn(labelLayer);
        for (std::size_t v = 0; v < 5; ++v) {
            const Vec2 at{offset[v].x + 0.5 * width[v], offset[v].y - band - textHeight};
            const std::uint64_t id = doc.geometry.addText(at, ortho5ViewName(kViews[v]), textHeight, 0.0, style,
                                                          doc.textFont, false, 0.0, 1.2);
            if (keep(id)) ++work.labelCount;
        }
    }
    work.warnings = {"v0.6.1 ORTHO5 is wireframe projection; hidden-line removal is not applied."};
    // Replaces the previous selection with the new wires and labels.
    doc.selectedEntities = added;
    if (error) error->clear();
    return finish(true);
}

}  // namespace ov
