#pragma once
// The measures and tests that picking, rectangle selection and selection bounds share: per-kind pick
// distances, the segment and loop tests against a window, boxes through placements, clip outlines, the
// visible box of an entity seen through a placement and a clip, and the walks through referenced drawings.
// Every test takes a placement (entity coordinates to world) and an optional clip program, so one rule
// serves plain entities, block leaves and the content of referenced drawings. Pure reads of documents.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/document/dwg_semantic_store.h"
#include "core/geometry/affine_bounds.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/entity.h"
#include "core/geometry/text_layout.h"
#include "core/geometry/types.h"
#include "core/interaction/selection_hits.h"

namespace ov {

struct Document;
class GeometryStore;
class XrefRegistry;
struct XrefPlacementEdge;

namespace selection_query {

// Documents placed below a top-level placement are searched down to depth 64.
inline constexpr std::uint64_t kXrefSearchDepth = 65;
// Parent walks of block instances stop after this many steps.
inline constexpr std::size_t kMaxParentWalk = 256;

// A clip program that clips: present and holding at least one region.
inline bool clips(const ClipProgram* program) { return program != nullptr && !program->regions.empty(); }
// A clip region that takes part: enabled with more than two points.
bool clipUsable(const ClipRegion& region);
// The box of p +- tol (an overflowing corner becomes infinite).
Aabb2 pickBox(Vec2 p, double tol);
Aabb2 boxOfPoints(std::span<const Vec2> points);

// --- Pick distances (+infinity: not pickable at that point) ---
double pointSegmentDistance(Vec2 p, Vec2 a, Vec2 b);
double entityPickDistance(const Document& document, std::uint64_t id, Vec2 p, double tol);
double componentPickDistance(const Document& document, std::uint64_t id, Vec2 p, double tol,
                             const AffineFunction2D& toWorld);
double projectedEntityPickDistance(const Document& document, std::uint64_t id, Vec2 p, double tol,
                                   const AffineFunction2D& toWorld, const ClipProgram* program);
double xclipOutlineDistance(const ClipRegion& region, const AffineFunction2D& toWorld, Vec2 p);
double semanticLeafPickDistance(const Document& host, const DwgSemanticLeafView& leaf, Vec2 p, double tol);

// --- Window tests ---
bool segmentCrossesWindow(Vec2 a, Vec2 b, const Aabb2& window);
bool pointInLoop(Vec2 p, std::span<const Vec2> loop);
bool windowCornerInFilledLoops(const Aabb2& window, const std::vector<std::vector<Vec2>>& loops,
                               const ClipProgram* program);
Aabb2 inverseProjectedBounds(const AffineFunction2D& f, const Aabb2& box);
bool xclipOutlineInsideWindow(const ClipRegion& region, const AffineFunction2D& f, const Aabb2& window);
bool xclipOutlineCrossesWindow(const ClipRegion& region, const AffineFunction2D& f, const Aabb2& window);
Aabb2 projectedEntityVisibleBounds(const Document& document, std::uint64_t id, const AffineFunction2D& f,
                                   const ClipProgram* program);
bool nativeEntityCrossesWindow(const Document& document, std::uint64_t id, const Aabb2& window,
                               const AffineFunction2D& f, const ClipProgram* program);
bool semanticLeafCrossesWindow(const DwgSemanticLeafView& leaf, const Aabb2& window);
// The selectable native entities (of the document itself) that the window takes, appended in the order of the
// spatial query: crossing by their shapes, window by their store bounds.
void nativeRectangleHits(const Document& document, const Aabb2& window, bool crossing, std::vector<std::uint64_t>& out);
// The four corners of a text's selection box (every line, the width of the longest), in text coordinates.
std::array<Vec2, 4> textSelectionBox(const TextRec& text);
// The written text of an imported text primitive: its string, or an attribute value when there is one.
std::string_view semanticText(const DwgCachedPrimitive& text, const std::string* value);
// The layout of an imported text primitive showing `shown` (its semanticText as shown).
TextLayoutInput semanticTextLayout(const DwgCachedPrimitive& text, const ShownText& shown);
// A box that holds everything a pick or a rectangle can reach of the entity: its bounds, and the parts of
// its selection shapes that lie outside them (a dimension's fourth corner, a text's selection box).
Aabb2 entitySelectionExtent(const GeometryStore& store, std::uint64_t id);

// --- References ---
std::vector<ClipStackEntry> appendProjectedClipStack(std::span<const ClipStackEntry> world,
                                                     std::span<const ClipStackEntry> local,
                                                     const AffineFunction2D& toWorld);
std::uint64_t xrefProxyForPlacementCell(const Document& host, const XrefPlacementEdge& edge,
                                        const AffineFunction2D& cell);

// The host instances that may stand for the cells of one placement, found once per placement: the proxy of a
// cell is the one whose world transform lies nearest to the cell transform.
class XrefProxyCandidates {
public:
    XrefProxyCandidates(const Document& host, const XrefPlacementEdge& edge);
    std::uint64_t proxyFor(const AffineFunction2D& cell) const;
    std::size_t size() const { return candidates_.size(); }

private:
    struct Candidate {
        std::uint64_t id;
        AffineFunction2D world;
    };
    std::vector<Candidate> candidates_;
};

// --- Target and subtree bounds ---
Aabb2 targetBounds(const Document& document, const LogicalSelectionTarget& target);

// The walks through referenced drawings below. Each call makes its own walk; a query that walks many
// placements keeps one XrefWalk (see xref_walk.h) so that the extents of referenced drawings are found once.
Aabb2 cleanXrefSubtreeBounds(const XrefRegistry& registry, const Document& document, std::uint64_t asset,
                             const AffineFunction2D& toWorld, std::span<const ClipStackEntry> clipStack,
                             bool followNested, std::vector<std::uint64_t>& ancestry, std::uint64_t depth);
double cleanXrefSubtreePickDistance(const XrefRegistry& registry, const Document& document, std::uint64_t asset,
                                    const AffineFunction2D& toWorld, std::span<const ClipStackEntry> clipStack,
                                    bool followNested, std::vector<std::uint64_t>& chain, std::uint64_t depth, Vec2 p,
                                    double tol);
bool cleanXrefSubtreeCrosses(const XrefRegistry& registry, const Document& document, std::uint64_t asset,
                             const AffineFunction2D& toWorld, std::span<const ClipStackEntry> clipStack,
                             bool followNested, std::vector<std::uint64_t>& visited, std::uint64_t depth,
                             const Aabb2& window);

// Visibility rules shared by the walks: a leaf entity counts when its style exists and its layer exists, is
// on and is not frozen (the block-prototype flag and isolation are not consulted for leaves). A leaf on layer
// 0 is on its reference's layer (ResolvedLeaf::layer) when that layer exists.
bool leafEntityVisible(const Document& document, std::uint64_t entityId, std::uint32_t referenceLayer = 0);
// The instance or one of its ancestors (256 steps at most) is the given one.
bool instanceWithin(const Document& document, std::uint64_t instanceId, std::uint64_t ancestor);

}  // namespace selection_query
}  // namespace ov
