#include "core/drawing/dimension_block.h"

#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"

namespace ov {

namespace {

// Nesting deeper than any dimension block needs; a cycle stops here too.
constexpr int kMaxDepth = 16;

Mat3 matrixOf(const AffineFunction2D& f) {
    Mat3 m;
    m.m[0] = {f.xAxis.x, f.yAxis.x, f.origin.x};
    m.m[1] = {f.xAxis.y, f.yAxis.y, f.origin.y};
    return m;
}

void addEntity(const GeometryStore& store, std::uint64_t id, const AffineFunction2D& f, DimensionGraphics& g) {
    switch (store.typeOf(id)) {
        case EntityType::Line:
            if (const auto l = store.line(id)) g.lines.push_back({f.apply(l->a), f.apply(l->b)});
            return;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* p = store.pathView(id);
            if (!p) return;
            const auto pts = store.pathPointSpan(id);
            for (std::size_t i = 1; i < pts.size(); ++i) g.lines.push_back({f.apply(pts[i - 1]), f.apply(pts[i])});
            if (p->closed && pts.size() > 2) g.lines.push_back({f.apply(pts.back()), f.apply(pts.front())});
            return;
        }
        case EntityType::Surface: {
            const SurfaceAppearance* look = store.surfaceAppearanceView(id);
            for (const std::vector<Vec2>& loop : store.surfaceLoops(id)) {
                if (look && look->kind == 1) {
                    // Arrowheads and filled dots are convex: a fan from the first corner fills them.
                    for (std::size_t i = 2; i < loop.size(); ++i)
                        g.arrowheads.push_back({f.apply(loop[0]), f.apply(loop[i - 1]), f.apply(loop[i])});
                    continue;
                }
                for (std::size_t i = 0; i < loop.size(); ++i)
                    g.lines.push_back({f.apply(loop[i]), f.apply(loop[(i + 1) % loop.size()])});
            }
            return;
        }
        case EntityType::Text:
            if (const TextRec* t = store.textView(id); t && !t->text.empty()) {
                TextRec placed = *t;
                applyTextAffine(placed, matrixOf(f));
                g.blockTexts.push_back(std::move(placed));
            }
            return;
        case EntityType::Point:
        case EntityType::Dimension:
        case EntityType::None: return;
    }
}

void addDefinition(const BlockManager& blocks, const GeometryStore& store, std::uint32_t definition,
                   const AffineFunction2D& f, int depth, DimensionGraphics& g) {
    const BlockDefinition* d = blocks.definition(definition);
    if (!d || depth > kMaxDepth) return;
    for (const BlockComponent& c : d->components) {
        if (c.kind == BlockComponent::kEntity && c.entityId != 0)
            addEntity(store, c.entityId, f, g);
        else if (c.kind == BlockComponent::kBlock && c.definitionId != 0)
            addDefinition(blocks, store, c.definitionId, compose(f, c.transform), depth + 1, g);
    }
}

}  // namespace

std::shared_ptr<const DimensionGraphics> dimensionBlockGraphics(const BlockManager& blocks, const GeometryStore& store,
                                                                std::uint32_t definition,
                                                                const AffineFunction2D& placement) {
    auto g = std::make_shared<DimensionGraphics>();
    addDefinition(blocks, store, definition, placement, 0, *g);
    if (g->lines.empty() && g->arrowheads.empty() && g->blockTexts.empty()) return nullptr;
    return g;
}

}  // namespace ov
