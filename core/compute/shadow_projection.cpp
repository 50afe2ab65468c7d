/*
 * Turns the sun's angles and the stored heights into ground offsets, and sweeps visible edges by
 * them into quadrilaterals. The project function walks the entity heights first and the block
 * instance heights second, feeding both to one Projector that holds the output, the limit and the
 * clip box. As the limit is shared, entities can use it up before an instance is reached. An
 * unusable sun gives an empty result, and an unusable height skips just its own object.
 */
#include "core/compute/shadow_projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "core/document/document.h"

namespace ov::compute::solar25d {
namespace {

// Owns neither the output vector nor the clip box, so both must outlive it.
class Projector {
public:
    Projector(std::vector<ShadowQuad>& out, std::uint64_t limit, const Aabb2* clip)
        : out_(out), limit_(limit), clip_(clip) {}

    bool full() const { return out_.size() >= limit_; }

    void edge(Vec2 p0, Vec2 p1, Vec2 d, std::uint64_t entity, std::uint64_t instance) {
        // A non-finite end point drops this edge alone; the caller goes on with the entity's other
        // edges.
        if (full() || !isFinite(p0) || !isFinite(p1)) return;
        const Vec2 q1 = p1 + d, q0 = p0 + d;
        // The test compares bounding boxes, so it is a coarse filter. A null clip keeps
        // everything, while an empty one rejects every edge.
        if (clip_) {
            Aabb2 box;
            for (const Vec2 p : {p0, p1, q1, q0}) box.expand(p);
            if (box.empty() || clip_->empty() || !box.intersects(*clip_)) return;
        }
        out_.push_back({{p0, p1, q1, q0}, entity, instance});
    }

    // The entity's edges mapped by t.
    void entity(const GeometryStore& g, std::uint64_t id, const AffineFunction2D& t, Vec2 d, std::uint64_t instance) {
        switch (g.typeOf(id)) {
            case EntityType::Line:
                if (const auto line = g.line(id)) edge(t.apply(line->a), t.apply(line->b), d, id, instance);
                break;
            case EntityType::Polyline:
            case EntityType::Curve: {
                const std::span<const Vec2> pts = g.pathPointSpan(id);
                const PathRec* rec = g.pathView(id);
                for (std::size_t i = 1; i < pts.size() && !full(); ++i)
                    edge(t.apply(pts[i - 1]), t.apply(pts[i]), d, id, instance);
                // A closing edge needs at least three points; with two it would repeat the only
                // edge backwards.
                if (rec && rec->closed && pts.size() > 2)
                    edge(t.apply(pts.back()), t.apply(pts.front()), d, id, instance);
                break;
            }
            case EntityType::Surface:
                for (std::uint64_t l = 0, loops = g.surfaceLoopCount(id); l < loops && !full(); ++l) {
                    const std::span<const Vec2> loop = g.surfaceLoopSpan(id, l);
                    // The modulo closes each loop: with four points the last edge runs from index
                    // 3 back to index 0.
                    for (std::size_t j = 0; j < loop.size() && !full(); ++j)
                        edge(t.apply(loop[j]), t.apply(loop[(j + 1) % loop.size()]), d, id, instance);
                }
                break;
            default: break;
        }
    }

private:
    std::vector<ShadowQuad>& out_;
    std::uint64_t limit_;
    const Aabb2* clip_;
};

// A layer id without a record counts as hidden.
bool layerShows(const LayerTable& layers, std::uint32_t id) {
    const LayerRecord* layer = layers.view(id);
    return layer && layer->on && !layer->frozen;
}

}  // namespace

std::vector<ShadowQuad> project(const Document& document, double azimuth, double elevation, const Aabb2* clip,
                                std::uint64_t limit) {
    std::vector<ShadowQuad> out;
    if (limit == 0) return out;
    // The reservation is capped so that a very large limit does not claim memory for quads that
    // may never come.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, 256)));
    if (!std::isfinite(azimuth) || !std::isfinite(elevation) || !(elevation > 0.5) || !(elevation <= 90.0)) return out;

    const double toRad = std::numbers::pi / 180.0;
    const double tanElevation = std::tan(elevation * toRad);
    const double sinAz = std::sin(azimuth * toRad), cosAz = std::cos(azimuth * toRad);
    // The ground offset of a wall of height h, away from the sun; none for an unusable height.
    const auto offset = [&](double h, Vec2& d) {
        if (!std::isfinite(h) || !(h > 0.0) || !(h <= 1e12)) return false;
        const double len = h / tanElevation;
        // A low sun stretches the shadow, so the length is bounded as well as the height.
        if (!std::isfinite(len) || len > 1e12) return false;
        // A height of 10 with the sun due south (180) at 45 degrees gives about (0, 10), a shadow
        // pointing north.
        d = {-sinAz * len, -cosAz * len};
        return true;
    };

    Projector projector(out, limit, clip);
    const GeometryStore& g = document.geometry;
    const AffineFunction2D identity;
    for (const auto& [id, height] : document.entitySolarHeights) {
        if (projector.full()) break;
        Vec2 d;
        if (!offset(height, d)) continue;
        // Component-only entities are skipped here, but the leaf walk below does not test that
        // flag, so they can still cast a shadow through a block instance.
        const EntityStyle* style = g.styleView(id);
        if (!style || (style->flags & style_flags::kComponentOnly) || !layerShows(document.layers, style->layer))
            continue;
        projector.entity(g, id, identity, d, 0);
    }
    for (const auto& [instanceId, height] : document.instanceSolarHeights) {
        if (projector.full()) break;
        Vec2 d;
        if (!offset(height, d) || !document.blocks.instance(instanceId)) continue;
        const std::uint64_t owner = instanceId;  // clang 14 lets no lambda capture a structured binding
        document.blocks.visitResolvedLeaves(owner, [&](const BlockManager::ResolvedLeaf& leaf) {
            // This return only ends the current leaf; leaves visited after the limit is reached do
            // no work.
            if (projector.full()) return;
            const EntityStyle* style = g.styleView(leaf.entityId);
            if (!style || !layerShows(document.layers, style->layer)) return;
            // The offset is added after the leaf's world mapping, so turning or scaling a block
            // changes its edges but not the direction or length of the shadow.
            projector.entity(g, leaf.entityId, leaf.world, d, owner);
        });
    }
    return out;
}

}  // namespace ov::compute::solar25d
