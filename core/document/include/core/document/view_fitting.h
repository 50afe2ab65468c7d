#pragma once
// What a "fit the view" action asks of a drawing: how far its visible content reaches (own entities,
// block content, referenced drawings placed in it, recursively), where the block being edited in place
// lies in world space, and which centre and scale put a box into a viewport. Pure queries.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/geometry/types.h"

namespace ov {

struct Document;
class XrefRegistry;

struct ViewFit {
    Vec2 center;
    double scale = 0.0;  // viewport pixels per drawing unit
    bool ok = false;
};

struct BlockEditIsolationView {
    std::uint64_t instanceId = 0;  // 0: no block is being edited
    std::uint32_t definitionId = 0;
    AffineFunction2D worldTransform;
    std::array<float, 4> localBounds{0.0f, 0.0f, 0.0f, 0.0f};  // minX, minY, maxX, maxY
    std::array<Vec2, 4> corners{};                             // (minX,minY), (maxX,minY), (maxX,maxY), (minX,maxY)
    Aabb2 worldBounds;
};

// The fill fraction is kept within 0.05..1; boxes thinner than one unit are fitted as one unit wide.
ViewFit fitView(const Aabb2& box, double viewportWidth, double viewportHeight, double fill);
BlockEditIsolationView makeBlockEditIsolationView(const Document& document);
// No value when nothing visible has bounds.
std::optional<Aabb2> visibleGeometryBoundsImpl(const Document& document, bool fullImportedBounds);

namespace viewfit_detail {

using BoundsMemo = std::unordered_map<std::uint64_t, Aabb2>;
using AssetPath = std::unordered_set<std::uint64_t>;

// The document's own content without referenced drawings; possibly the empty box.
Aabb2 ownVisibleBounds(const Document& document, bool fullImportedBounds);
// One referenced drawing with everything it references, in its own coordinates.
Aabb2 assetCompositeBounds(const XrefRegistry& registry, std::uint64_t assetId, BoundsMemo& memo, AssetPath& path,
                           std::uint64_t depth, bool fullImportedBounds);

}  // namespace viewfit_detail
}  // namespace ov
