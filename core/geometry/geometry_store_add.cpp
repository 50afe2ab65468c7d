// Adding entities: validation, snapping to the 1e-6 grid, id registration.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/nurbs.h"
#include "core/geometry/orvaround.h"
#include "core/geometry/polyline_sampling.h"
#include "finite_values.h"

namespace ov {

namespace {

using store_detail::requireFinite;

// Offsets, counts and indices are stored in 32 bits, so sizes are held against this limit before
// they are narrowed.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

Vec2 snap(Vec2 p) { return orvaround::point(p); }

const char* tooManyRecords(EntityType kind) {
    switch (kind) {
        case EntityType::Line: return "too many line records";
        case EntityType::Polyline:
        case EntityType::Curve: return "too many path records";
        case EntityType::Point: return "too many point records";
        case EntityType::Dimension: return "too many dimension records";
        case EntityType::Text: return "too many text records";
        case EntityType::Surface: return "too many surface records";
        case EntityType::None: break;
    }
    return "too many records";
}

// Tests the index, not the count: index 4294967295 still fits, so a list may hold one record more
// than kU32Max, as appendStores also allows.
void checkIndex(std::size_t index, EntityType kind) {
    if (index > kU32Max) throw std::length_error(tooManyRecords(kind));
}

}  // namespace

// Last step of each add, called once the record is in its list. The change is noted before the map
// entry exists, so that a recording sees the id as absent, and the revision comes last so that its
// stamp covers the finished state.
std::uint64_t GeometryStore::registerRecord(std::uint64_t id, EntityType kind, std::size_t index) {
    noteChange(id);
    if (mapIds_) refs.assign(id, Ref{kind, static_cast<std::uint32_t>(index)});
    noteIdAdded(id);
    markSpatialEntityDirty(id);
    bumpRevision();
    return id;
}

// Stores the snapped points and returns the index of the first, either in the caller's window or
// at the end of the store's own arena.
std::uint32_t GeometryStore::appendToPointArena(std::span<const Vec2> pts) {
    if (window_) {
        // Used never exceeds size, so the subtraction cannot wrap: with 90 of 100 slots used, 10
        // points fit and 11 miss. After one miss all later appends are refused too, and the
        // returned 0 is no position; windowMissed_ tells.
        if (windowMissed_ || pts.size() > windowSize_ - windowUsed_) {
            windowMissed_ = true;
            return 0;
        }
        std::transform(pts.begin(), pts.end(), window_ + windowUsed_, [](Vec2 p) { return snap(p); });
        // Counted in the joined arena: a window placed at 1000 with 90 slots used returns 1090.
        // That is why appendStores adds no offset for parts with a window.
        const std::size_t first = windowAt_ + windowUsed_;
        windowUsed_ += pts.size();
        return static_cast<std::uint32_t>(first);
    }
    const std::size_t first = pointArena.size();
    pointArena.resize(first + pts.size());  // grows geometrically, unlike an exact reserve
    std::transform(pts.begin(), pts.end(), pointArena.begin() + static_cast<std::ptrdiff_t>(first),
                   [](Vec2 p) { return snap(p); });
    return static_cast<std::uint32_t>(first);
}

// Builds a line exactly as addLine would but enters it nowhere, which suits lines written straight
// into the room made by extendLines and mapped later by mapLines.
LineRec GeometryStore::lineRecord(std::uint64_t id, Vec2 a, Vec2 b, const EntityStyle& style) {
    requireFinite(isFinite(a) && isFinite(b));
    return LineRec{id, snap(a), snap(b), style, true};
}

// Coordinates are tested before an id is taken, so rejected input leaves the numbering untouched.
// The record is pushed before it is registered, because its index is read from the list's new
// size.
std::uint64_t GeometryStore::addLine(Vec2 a, Vec2 b, const EntityStyle& style) {
    requireFinite(isFinite(a) && isFinite(b));
    const std::uint64_t id = allocateId();
    checkIndex(lines.size(), EntityType::Line);
    lines.push_back(lineRecord(id, a, b, style));
    return registerRecord(id, EntityType::Line, lines.size() - 1);
}

std::uint64_t GeometryStore::addPoint(Vec2 position, const EntityStyle& style) {
    requireFinite(isFinite(position));
    const std::uint64_t id = allocateId();
    checkIndex(points.size(), EntityType::Point);
    points.push_back(PointRec{id, snap(position), style, true});
    return registerRecord(id, EntityType::Point, points.size() - 1);
}

std::uint64_t GeometryStore::addDimension(Vec2 p1, Vec2 p2, Vec2 p3, const EntityStyle& style) {
    requireFinite(isFinite(p1) && isFinite(p2) && isFinite(p3));
    const std::uint64_t id = allocateId();
    checkIndex(dimensions.size(), EntityType::Dimension);
    dimensions.push_back(DimensionRec{id, snap(p1), snap(p2), snap(p3), style, true, 0, nullptr, nullptr});
    return registerRecord(id, EntityType::Dimension, dimensions.size() - 1);
}

// Takes points that are already sampled. Vertices or spline data behind them are attached
// afterwards by addPolyline and addSpline.
std::uint64_t GeometryStore::addPath(std::span<const Vec2> pts, bool closed, EntityType kind,
                                     const EntityStyle& style) {
    if (kind != EntityType::Polyline && kind != EntityType::Curve)
        throw std::invalid_argument("addPath requires Polyline or Curve");
    if (pts.empty()) throw std::invalid_argument("path requires at least one point");
    requireFinite(allFinite(pts));
    // Bounding the sum covers both values stored in the record, since neither the offset nor the
    // count can exceed it. It is tested before an id is taken or a point written.
    if (pointArenaEnd() + pts.size() > kU32Max) throw std::length_error("shared point arena exceeds 32-bit range");
    const std::uint64_t id = allocateId();
    if (pointArenaEnd() > kU32Max) throw std::length_error("point arena offset overflow");
    if (pts.size() > kU32Max) throw std::length_error("path point count overflow");
    checkIndex(paths.size(), EntityType::Polyline);
    PathRec rec;
    rec.id = id;
    rec.kind = kind;
    rec.firstPoint = appendToPointArena(pts);
    rec.pointCount = static_cast<std::uint32_t>(pts.size());
    rec.style = style;
    rec.closed = closed;
    rec.alive = true;
    paths.push_back(std::move(rec));
    return registerRecord(id, kind, paths.size() - 1);
}

// Keeps two forms of the shape: sampled points in the arena for drawing and measuring, and the
// vertices with bulges and widths in the record. An open polyline needs two vertices, a closed one
// three.
std::uint64_t GeometryStore::addPolyline(std::span<const PolylineVertex> vertices, bool closed,
                                         const EntityStyle& style) {
    const std::size_t n = vertices.size();
    if (n < 2 || (n == 2 && closed)) throw std::invalid_argument("polyline has too few vertices");
    for (std::size_t i = 0; i < n; ++i) {
        const PolylineVertex& v = vertices[i];
        if (!isFinite(v.point) || !std::isfinite(v.bulge) || std::fabs(v.bulge) > 1e6 || !std::isfinite(v.startWidth) ||
            !std::isfinite(v.endWidth) || v.startWidth < 0 || v.endWidth < 0)
            throw std::invalid_argument("invalid polyline vertex");
        // The modulo reaches the closing segment: with four vertices, i = 3 is compared with
        // vertex 0, but only if the polyline is closed. Lengths are taken from the coordinates as
        // given, before snapping.
        if ((i + 1 < n || closed) && !(length(vertices[(i + 1) % n].point - v.point) > 1e-9))
            throw std::invalid_argument("degenerate polyline segment");
    }
    const std::vector<Vec2> samples = samplePolyline(vertices, closed);
    const std::uint64_t id = addPath(samples, closed, EntityType::Polyline, style);
    // The path just added is still the last one, so this must precede any other add. The vertices
    // are kept unrounded; only the samples were snapped.
    paths.back().vertices.assign(vertices.begin(), vertices.end());
    return id;
}

// The curve is drawn from its samples, while the exact spline stays in the record for spline() to
// return.
std::uint64_t GeometryStore::addSpline(const SplineData& s, const EntityStyle& style) {
    if (!nurbs::valid(s)) throw std::invalid_argument("invalid native SPLINE data");
    const std::vector<Vec2> pts = nurbs::sample(s);
    const std::uint64_t id = addPath(pts, s.closed, EntityType::Curve, style);
    paths.back().spline = s;
    return id;
}

// Rejects what cannot be shown but corrects what merely lies out of range: width, spacing and
// alignment are brought to usable values instead of throwing.
std::uint64_t GeometryStore::addText(Vec2 position, const std::string& text, double height, double rotation,
                                     const EntityStyle& style, const std::string& fontName, bool multiline,
                                     double referenceWidth, double lineSpacing, const TextAlignment& alignment) {
    // The text keeps its codes; one that shows nothing is no text.
    if ((style.flags & style_flags::kComponentOnly) == 0 && ShownText(text, multiline).text().empty())
        throw std::invalid_argument("text entity requires non-empty text");
    // Written as a negation so that NaN fails as well; an infinite height is caught by the next
    // test.
    if (!(height > 0)) throw std::invalid_argument("text height must be positive");
    // A NaN reference width is let through because it becomes 0 below. Line spacing is left out
    // since its clamp handles every value.
    requireFinite(isFinite(position) && std::isfinite(height) && std::isfinite(rotation) &&
                  !std::isinf(referenceWidth));
    const std::uint64_t id = allocateId();
    checkIndex(texts.size(), EntityType::Text);
    TextRec rec;
    rec.id = id;
    rec.position = snap(position);
    rec.height = height;
    rec.rotation = orvaround::canonical(rotation, 1e-12);
    rec.style = style;
    rec.text = text;
    rec.fontName = fontName;
    rec.multiline = multiline;
    rec.referenceWidth = std::fmax(referenceWidth, 0.0);  // fmax drops a NaN
    // Limits spacing to 0.5 through 4: 10 becomes 4, and NaN becomes 0.5 because fmax returns its
    // other argument.
    rec.lineSpacing = std::fmin(std::fmax(lineSpacing, 0.5), 4.0);
    // Modes the painters do not know read as left on the baseline; a width factor must widen, not vanish.
    if (alignment.horizontal <= text_align::kFit) rec.alignment.horizontal = alignment.horizontal;
    if (alignment.vertical <= text_align::kTop) rec.alignment.vertical = alignment.vertical;
    // Both limits are exclusive. Zero, negative, NaN or huge factors leave the record's default in
    // place.
    if (std::isfinite(alignment.widthFactor) && alignment.widthFactor > 1e-6 && alignment.widthFactor < 1e6)
        rec.alignment.widthFactor = alignment.widthFactor;
    rec.alive = true;
    texts.push_back(std::move(rec));
    return registerRecord(id, EntityType::Text, texts.size() - 1);
}

// The first loop is the outer boundary. All loops are checked before an id is taken or anything is
// written, so a bad third loop does not leave the first two in the arenas.
std::uint64_t GeometryStore::addSurface(const std::vector<std::vector<Vec2>>& loops, const EntityStyle& style,
                                        SurfaceAppearance appearance) {
    if (loops.empty() || loops[0].size() < 3)
        throw std::invalid_argument("surface requires an outer loop with >=3 points");
    if (loopArena.size() + loops.size() > kU32Max) throw std::length_error("surface loop arena exceeds 32-bit range");
    // Loops share one point arena, so their sizes are added up and tested together: loops of 4 and
    // 3 points need room for 7.
    std::size_t total = 0;
    for (const auto& loop : loops) {
        if (loop.size() < 3) throw std::invalid_argument("surface loop requires >=3 points");
        total += loop.size();
        requireFinite(allFinite(loop));
    }
    requireFinite(store_detail::appearanceFinite(appearance));
    if (pointArenaEnd() + total > kU32Max) throw std::length_error("shared point arena exceeds 32-bit range");
    const std::uint64_t id = allocateId();
    if (loopArena.size() > kU32Max) throw std::length_error("surface loop offset overflow");
    if (loops.size() > kU32Max) throw std::length_error("surface loop count overflow");
    checkIndex(surfaces.size(), EntityType::Surface);
    SurfaceRec rec;
    rec.id = id;
    // Read before the loops are pushed, so it names the first of them. With 5 loops and 100 points
    // held, loops of 4 and 3 points give firstLoop 5 and loopCount 2, and their points begin at
    // 100 and 104.
    rec.firstLoop = static_cast<std::uint32_t>(loopArena.size());
    rec.loopCount = static_cast<std::uint32_t>(loops.size());
    for (const auto& loop : loops)
        loopArena.push_back(LoopRef{appendToPointArena(loop), static_cast<std::uint32_t>(loop.size())});
    rec.style = style;
    rec.appearance = std::move(appearance);
    rec.alive = true;
    surfaces.push_back(std::move(rec));
    return registerRecord(id, EntityType::Surface, surfaces.size() - 1);
}

}  // namespace ov
