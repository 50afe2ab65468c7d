/*
 * Flattens a block definition into the lines, filled triangles and texts of a dimension's
 * graphics, and can work out the size of that result without building it. Both public functions
 * walk the nested components the same way and stop at the same depth; one carries a combined
 * transform down and appends to a single DimensionGraphics, the other adds up steps and bytes. The
 * walks must stay in step: an entity type drawn by addEntityParts has to be counted the same way
 * in entityCost. Nothing is kept between calls.
 */
#include "core/drawing/dimension_block.h"

#include <unordered_map>

#include "core/drawing/block_manager.h"
#include "core/drawing/placement_fan_out.h"
#include "core/geometry/geometry_store.h"

namespace ov {

namespace {

// Nesting deeper than any dimension block needs; a cycle stops here too.
constexpr int kMaxDepth = 16;

// The axes become columns, so a point (x, y, 1) maps to x times xAxis plus y times yAxis plus
// origin. The third row keeps what Mat3 starts with.
Mat3 matrixOf(const AffineFunction2D& f) {
    Mat3 m;
    m.m[0] = {f.xAxis.x, f.yAxis.x, f.origin.x};
    m.m[1] = {f.xAxis.y, f.yAxis.y, f.origin.y};
    return m;
}

// A member's colour: its own, or (ByBlock and ByLayer members, which the import made by layer) the dimension's.
std::uint32_t memberColor(const GeometryStore& store, std::uint64_t id) {
    const EntityStyle s = store.styleOf(id);
    // The mask keeps the low 24 bits of the stored colour and drops anything above them.
    return (s.flags & style_flags::kColorByLayer) ? kDimensionColorByOwner : (s.color & 0xFFFFFF);
}

void addEntityParts(const GeometryStore& store, std::uint64_t id, const AffineFunction2D& f, DimensionGraphics& g) {
    switch (store.typeOf(id)) {
        case EntityType::Line:
            if (const auto l = store.line(id)) g.lines.push_back({f.apply(l->a), f.apply(l->b)});
            return;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* p = store.pathView(id);
            if (!p) return;
            const auto pts = store.pathPointSpan(id);
            // Four points give three segments. Starting at 1 also makes empty and one-point paths
            // draw nothing.
            for (std::size_t i = 1; i < pts.size(); ++i) g.lines.push_back({f.apply(pts[i - 1]), f.apply(pts[i])});
            // With only two points the closing segment would retrace the first one, so it is left
            // out.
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
                // The modulo joins the last corner to the first: four corners give four lines, the
                // last from corner 3 to corner 0.
                for (std::size_t i = 0; i < loop.size(); ++i)
                    g.lines.push_back({f.apply(loop[i]), f.apply(loop[(i + 1) % loop.size()])});
            }
            return;
        }
        case EntityType::Text:
            if (const TextRec* t = store.textView(id); t && !t->text.empty()) {
                // Works on a copy, because the record in the store must keep its own untransformed
                // position.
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

// The entity's parts, each in the member's colour.
void addEntity(const GeometryStore& store, std::uint64_t id, const AffineFunction2D& f, DimensionGraphics& g) {
    addEntityParts(store, id, f, g);
    const std::uint32_t color = memberColor(store, id);
    // resize fills only the new slots, so earlier pieces keep their colours: with 3 lines present
    // and 2 added, entries 3 and 4 get this colour. It must therefore run after each entity,
    // before the next one appends.
    g.lineColors.resize(g.lines.size(), color);
    g.arrowColors.resize(g.arrowheads.size(), color);
    g.blockTextColors.resize(g.blockTexts.size(), color);
}

// Appends everything the definition draws under placement f. An unknown definition adds nothing,
// and in a cycle the descent ends once depth passes kMaxDepth.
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

constexpr std::uint64_t kNoCap = UINT64_MAX;

DimensionBlockCost& operator+=(DimensionBlockCost& a, const DimensionBlockCost& b) {
    a.steps = fanOutAdd(a.steps, b.steps, kNoCap);
    a.bytes = fanOutAdd(a.bytes, b.bytes, kNoCap);
    return a;
}

// What addEntity makes for the entity: one step per piece, and the bytes of the pieces.
DimensionBlockCost entityCost(const GeometryStore& store, std::uint64_t id) {
    constexpr std::uint64_t kLine = sizeof(std::array<Vec2, 2>), kTriangle = sizeof(std::array<Vec2, 3>);
    std::uint64_t lines = 0, triangles = 0, textBytes = 0;
    switch (store.typeOf(id)) {
        case EntityType::Line: lines = store.line(id) ? 1 : 0; break;
        case EntityType::Polyline:
        case EntityType::Curve:
            if (const PathRec* p = store.pathView(id)) {
                const std::size_t n = store.pathPointSpan(id).size();
                // Mirrors the path case of addEntityParts: a closed path of 4 points counts 3 + 1
                // lines. The test for n > 0 keeps the unsigned subtraction from wrapping on an
                // empty path.
                lines = (n > 0 ? n - 1 : 0) + (p->closed && n > 2 ? 1 : 0);
            }
            break;
        case EntityType::Surface: {
            const SurfaceAppearance* look = store.surfaceAppearanceView(id);
            for (std::uint64_t k = 0; k < store.surfaceLoopCount(id); ++k) {
                const std::size_t n = store.surfaceLoopSpan(id, k).size();
                if (look && look->kind == 1)
                    triangles += n > 2 ? n - 2 : 0;
                else
                    lines += n;
            }
            break;
        }
        case EntityType::Text:
            if (const TextRec* t = store.textView(id); t && !t->text.empty())
                textBytes = sizeof(TextRec) + t->text.size() + t->fontName.size();
            break;
        case EntityType::Point:
        case EntityType::Dimension:
        case EntityType::None: break;
    }
    // The leading 1 is for visiting the entity, so even one that draws nothing costs a step. A
    // closed path of 4 points costs 5 steps and the bytes of 4 lines.
    return {1 + lines + triangles + (textBytes != 0 ? 1 : 0), lines * kLine + triangles * kTriangle + textBytes};
}

// The cost of one placement of the definition at `depth`, as addDefinition walks it; each (definition, depth)
// is counted once, however often it is placed.
DimensionBlockCost definitionCost(const BlockManager& blocks, const GeometryStore& store, std::uint32_t definition,
                                  int depth, std::unordered_map<std::uint64_t, DimensionBlockCost>& known) {
    const BlockDefinition* d = blocks.definition(definition);
    if (!d || depth > kMaxDepth) return {};
    // depth is at most 16 here and fits in the low 8 bits: definition 3 at depth 2 has key 770. It
    // is part of the key because the depth limit can cut the same definition off at different
    // places.
    const std::uint64_t key = (std::uint64_t{definition} << 8) | static_cast<std::uint64_t>(depth);
    if (const auto it = known.find(key); it != known.end()) return it->second;
    DimensionBlockCost cost;
    for (const BlockComponent& c : d->components) {
        if (c.kind == BlockComponent::kEntity && c.entityId != 0) {
            cost += entityCost(store, c.entityId);
        } else if (c.kind == BlockComponent::kBlock && c.definitionId != 0) {
            // One step for the nested placement itself, charged even when its definition is
            // missing or too deep.
            cost += DimensionBlockCost{1, 0};
            cost += definitionCost(blocks, store, c.definitionId, depth + 1, known);
        }
    }
    // Stored only once the total is complete. Recursion always goes to a larger depth, so a cycle
    // never asks for a key still being worked out.
    known.emplace(key, cost);
    return cost;
}

}  // namespace

DimensionBlockCost dimensionBlockCost(const BlockManager& blocks, const GeometryStore& store,
                                      std::uint32_t definition) {
    std::unordered_map<std::uint64_t, DimensionBlockCost> known;
    return definitionCost(blocks, store, definition, 0, known);
}

std::shared_ptr<const DimensionGraphics> dimensionBlockGraphics(const BlockManager& blocks, const GeometryStore& store,
                                                                std::uint32_t definition,
                                                                const AffineFunction2D& placement) {
    auto g = std::make_shared<DimensionGraphics>();
    addDefinition(blocks, store, definition, placement, 0, *g);
    // A null result means the definition drew nothing, so callers have to check for it.
    if (g->lines.empty() && g->arrowheads.empty() && g->blockTexts.empty()) return nullptr;
    // Afterwards the three colour lists are either as long as their piece lists or all empty, and
    // a reader must allow for the empty case before indexing them.
    if (!g->hasPartColors()) {
        g->lineColors.clear();
        g->arrowColors.clear();
        g->blockTextColors.clear();
    }
    return g;
}

}  // namespace ov
