#pragma once
// One native entity (or block leaf) as backend primitives: its paint style, its linetype dashes, its
// geometry mapped to world, clipped by clipping planes first and then by the clip program. The segment
// emitter is shared with imported primitives.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/drawing/line_style_engine.h"
#include "core/drawing/linetype_catalog.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/clipping_plane_core.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "core/render/render_backend.h"
#include "core/render/scene_renderer.h"

namespace ov {
struct Document;
struct LayerRecord;
class LayerTable;
}  // namespace ov

namespace ov::render {

inline constexpr std::size_t kMaxStrokesPerSegment = 2048;

// The inverse map; false when the determinant is not finite or not above 1e-18 in magnitude.
bool invertAffine(const AffineFunction2D& f, AffineFunction2D& inverse);

// The box of the four mapped corners; the empty box for an empty input. A +infinity or NaN coordinate
// never lowers a minimum, a -infinity or NaN one never raises a maximum.
Aabb2 transformAabb(const AffineFunction2D& f, const Aabb2& box);

// The box of one stored hatch segment's two ends.
Aabb2 segmentBox(const SurfaceHatchSegment& s);

// Style look-ups of one document drawn with one plot-style choice and dim mark, remembering the last stored
// style: neighbouring entities mostly share it.
class LineStyleResolver {
public:
    struct Entry {
        EntityStyle style;
        ResolvedLineStyle resolved;
        const LayerRecord* layer = nullptr;  // null when the layer does not exist
        bool continuous = true;              // no dash pattern
        PrimitiveStyle plain;                // the paint when neither selected nor locked by the caller
    };

    // A plot paints in the colours on paper (the foreground white black, pens applied to it).
    LineStyleResolver(const Document& document, bool usePlotStyles, bool dimmed, bool plotting = false);
    const Entry& entry(const EntityStyle& style) {
        if (valid_ && style.color == entry_.style.color && style.layer == entry_.style.layer &&
            style.flags == entry_.style.flags && style.linetype == entry_.style.linetype &&
            style.linetypeScale == entry_.style.linetypeScale)
            return entry_;
        return refresh(style);
    }
    // The paint of primitiveStyleOf for the entry's style and the caller's marks.
    PrimitiveStyle paint(const Entry& entry, bool selected, bool locked) const;

private:
    const Entry& refresh(const EntityStyle& style);

    const Document& document_;
    bool usePlotStyles_;
    bool dimmed_;
    bool plotting_;
    bool valid_ = false;
    Entry entry_;
};

// The paint style of a resolved stored style: lineweight floor 1.15 px (2.2 when selected), the layer's
// lock and the style's own lock and dim bits added to the caller's marks.
PrimitiveStyle primitiveStyleOf(const ResolvedLineStyle& resolved, const EntityStyle& stored, const LayerTable& layers,
                                bool selected, bool locked, bool dimmed);
PrimitiveStyle styleFor(const Document& document, std::uint64_t entityId, bool selected, bool locked, bool dimmed,
                        bool usePlotStyles);

// Scratch buffers reused from segment to segment and entity to entity.
struct EmitScratch {
    std::vector<LinetypeStroke> strokes;
    std::vector<double> dashes;  // a pattern in world units
    std::vector<ClippedSegment> pieces;
    std::vector<std::vector<Vec2>> polygons;
    std::vector<Vec2> polygon;
};

// Sends segments of one figure: linetype dashes along the figure (phase measured before mapping), then
// mapping, clipping-plane clipping and clip-program clipping. A dot of the linetype becomes a point marker
// of `dotSize` pixels.
class SegmentEmitter {
public:
    SegmentEmitter(IRenderBackend& backend, const PrimitiveStyle& style, std::span<const double> pattern, double scale,
                   double dotSize, const AffineFunction2D& projector, const ClipProgram* clip,
                   const ClippingPlaneProgram* planes, EmitScratch& scratch);

    // a and b in the figure's own coordinates; phase is the length already travelled along the figure.
    void segment(Vec2 a, Vec2 b, double phase);
    // Consecutive points with the running phase; closing segment when closed and more than two points.
    void polyline(std::span<const Vec2> points, bool closed);
    // A segment already in world coordinates: clipped and sent without linetype.
    void worldSegment(Vec2 a, Vec2 b);
    // Calls draw(from, to) for each piece of the world segment the clips keep.
    template <typename Draw>
    void eachKeptPiece(Vec2 a, Vec2 b, Draw&& draw);
    // A world point kept by both programs.
    bool keeps(Vec2 world) const;
    // A convex world polygon: clipping planes, then the clip program, then filled.
    void worldConvexPolygon(std::span<const Vec2> polygon);
    // The region of loops in the figure's coordinates, filled by the even-odd rule as one polygon (each
    // further loop reached from the first one's start and back along the same edge, which cancels). Only
    // without clips: a clipped region keeps its outline alone.
    void fillLoops(const std::vector<std::vector<Vec2>>& loops);
    // Whether clipping planes or a clip program cut what is emitted.
    bool clips() const { return clip_ != nullptr || planes_ != nullptr; }

    const AffineFunction2D& projector() const { return projector_; }

private:
    IRenderBackend& backend_;
    const PrimitiveStyle& style_;
    std::span<const double> pattern_;
    double scale_;
    double dotSize_;
    const AffineFunction2D& projector_;
    const ClipProgram* clip_;
    const ClippingPlaneProgram* planes_;
    EmitScratch& scratch_;
};

struct EmitRequest {
    const Document& document;
    std::uint64_t entityId = 0;
    const AffineFunction2D& projector;
    IRenderBackend& backend;
    const PrimitiveStyle& style;
    bool usePlotStyles = false;
    const SceneRenderOptions& options;
    const Aabb2* visibleBox = nullptr;  // entity coordinates; null or empty when unknown
    HatchViewportCache* hatchCache = nullptr;
    std::uint64_t hatchKey = 0;
    const ClipProgram* clip = nullptr;             // null or without regions: no clipping
    const ClippingPlaneProgram* planes = nullptr;  // null or without planes: no clipping
    const std::string* textOverride = nullptr;     // attribute value replacing a text's content
    const ResolvedLineStyle* lineStyle = nullptr;  // the entity's resolved style when the caller has it
    EntityType kind = EntityType::None;            // the entity's kind when the caller has it
    const LineRec* line = nullptr;                 // the line's record when the caller has read it
    EmitScratch* scratch = nullptr;
};

void emitEntity(const EmitRequest& request);

}  // namespace ov::render
