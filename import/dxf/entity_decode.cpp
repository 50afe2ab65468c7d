#include "import/dxf/entity_decode.h"

#include "core/geometry/cad_text_content.h"
#include "import/dxf/bulk_allocation.h"
#include "util/workers/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/document/binary_io.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/hatch_pattern_transform.h"
#include "core/geometry/nurbs.h"
#include "core/geometry/text_layout.h"
#include "import/dxf/curve_readers.h"
#include "import/dxf/ellipse_spline.h"
#include "import/dxf/hatch_readers.h"
#include "import/dxf/ocs_basis.h"
#include "record_access.h"

namespace ov {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
constexpr double kArcStep = 2.5 * kDegree;
// Beyond this the geometry store refuses a polyline vertex.
constexpr double kMaxBulge = 1e6;

using Phase = DwgImportProgress::Phase;

double g(const EntityRecord& r, std::int32_t code, std::string_view absent) {
    return groupDouble(r, code, absent, 0.0);
}

Vec2 xy(Vec3 v) { return {v.x, v.y}; }

// Text of TEXT, MTEXT, ATTRIB and ATTDEF as the file wrote it, with its codes: group 1, after every group 3 in
// file order for a paragraph text (its continuation chunks; in an ATTDEF group 3 is the prompt, not content).
// Only "\P" becomes a line break (in a paragraph text where it is a code, not an escaped backslash); the rest
// is decoded where the text is drawn, measured and searched, and written back as it came.
std::string rawText(const EntityRecord& r, bool paragraph) {
    std::string text;
    if (paragraph)
        for (const Pair& p : r.pairs)
            if (p.code == 3) text += p.value;
    if (const std::string_view* v = firstValue(r, 1)) text += *v;
    return paragraphBreaks(text, paragraph);
}

// Group 72 (horizontal) and the vertical group (73 for TEXT, 74 for ATTRIB and ATTDEF, whose 73 is a field
// length).
TextAlignment singleLineAlignment(const EntityRecord& r, bool attribute) {
    return justificationAlignment(groupInt(r, 72, "0", 0), groupInt(r, attribute ? 74 : 73, "0", 0));
}

DecodedText decodeText(const EntityRecord& r, const std::string& type, double s) {
    DecodedText t;
    t.isMText = type == "MTEXT";
    t.width = g(r, 41, "0") * s;
    const std::string_view* style = firstValue(r, 7);
    // Style keys are upper-cased, the default one included, so its font is found.
    t.style = upper(style ? *style : "STANDARD");
    t.text = rawText(r, t.isMText);
    const double h = g(r, 40, "250") * s;
    const double rot = g(r, 50, "0") * kDegree;
    if (!t.isMText) {
        const bool attribute = type == "ATTRIB" || type == "ATTDEF";
        if (attribute) {
            t.attribute = type == "ATTRIB" ? 1 : 2;
            t.attributeFlags = static_cast<std::uint8_t>(groupInt(r, 70, "0", 0) & 0xFF);
            if (const std::string_view* tag = firstValue(r, 2)) t.tag = std::string(*tag);
        }
        // Group 41 of a single-line text is its width factor, not a length.
        t.alignment = singleLineAlignment(r, attribute);
        const double factor = g(r, 41, "1");
        t.alignment.widthFactor = std::isfinite(factor) && factor > 0 ? static_cast<float>(factor) : 1.0f;
        t.width = 0.0;
        const OcsBasis3 ocs = ocsBasis(r);
        const Vec2 p = pv(r, 10, 20, s);
        const double e = g(r, 30, "0") * s;
        t.position = ocs.toWorld(p.x, p.y, e);
        const double c = std::cos(rot), n = std::sin(rot);
        Vec2 d = xy(ocs.xAxis) * c + xy(ocs.yAxis) * n;
        const Vec2 u = xy(ocs.xAxis) * -n + xy(ocs.yAxis) * c;
        t.height = h * std::max(length(u), 1e-12);
        const TextAlignment& a = t.alignment;
        Vec2 second;
        const bool hasSecond = firstValue(r, 11) != nullptr;
        if (hasSecond) {
            const Vec2 q2 = pv(r, 11, 21, s);
            second = ocs.toWorld(q2.x, q2.y, e);
        }
        const SingleLineAnchor anchor = anchorSingleLineText(a, t.position, hasSecond ? &second : nullptr, d);
        t.position = anchor.position;
        t.width = anchor.width;
        d = anchor.direction;
        t.rotation = std::atan2(d.y, d.x);
    } else {
        t.position = pv(r, 10, 20, s);
        const Vec2 d = pv(r, 11, 21, 1.0);
        t.rotation = d.x * d.x + d.y * d.y > 1e-24 ? std::atan2(d.y, d.x) : rot;
        t.height = h;
        t.alignment = attachmentAlignment(groupInt(r, 71, "1", 1));
        t.lineSpacing = paragraphLineSpacing(g(r, 44, "1"));
    }
    return t;
}

DecodedArc decodeArc(const EntityRecord& r, bool circle, double s) {
    const OcsBasis3 ocs = ocsBasis(r);
    DecodedArc arc;
    arc.center = pv(r, 10, 20, s);
    arc.elevation = g(r, 30, "0") * s;
    arc.radius = g(r, 40, "0") * s;
    arc.sweep = kTwoPi;
    std::size_t n = 144;
    if (!circle) {
        arc.start = g(r, 50, "0") * kDegree;
        arc.sweep = arcSweep(arc.start, g(r, 51, "0") * kDegree);
        n = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(arc.sweep / kArcStep)), 24);
    }
    arc.segments = static_cast<std::uint32_t>(n);
    arc.closed = circle;
    arc.xAxis = ocs.xAxis;
    arc.yAxis = ocs.yAxis;
    arc.normal = ocs.normal;
    return arc;
}

DecodedPath decodeCircleArc(const EntityRecord& r, bool circle, double s) {
    DecodedPath path;
    path.points = arcPoints(decodeArc(r, circle, s));
    path.closed = circle;
    path.entityType = static_cast<std::uint8_t>(EntityType::Curve);
    return path;
}

// The sampled points of a curve's exact spline; for a row built compactly only their number, kept for the
// store's plan: the store samples the spline itself.
void sampleSpline(const SplineData& spline, bool compact, DecodedPath& path, DecodedRecord& out) {
    if (compact) {
        path.points.clear();
        out.droppedPathPoints = nurbs::sampleCount(spline);
    } else {
        path.points = nurbs::sample(spline);
    }
}

void decodeEllipse(const EntityRecord& r, double s, DecodedRecord& out, bool compact) {
    const Vec2 c = pv(r, 10, 20, s);
    const Vec2 a = pv(r, 11, 21, s);
    const double z0 = g(r, 30, "0") * s, z1 = g(r, 31, "0") * s;
    const double ex = g(r, 210, "0"), ey = g(r, 220, "0");
    double ez = g(r, 230, "1");
    const bool planar = std::isfinite(z0) && std::isfinite(z1) && std::isfinite(ex) && std::isfinite(ey) &&
                        std::isfinite(ez) && std::fabs(z0) <= 1e-9 &&
                        std::fabs(z1) <= std::max(length(a), 1.0) * 1e-9 && std::fabs(ex) <= 1e-9 &&
                        std::fabs(ey) <= 1e-9 && std::fabs(ez - 1.0) <= 1e-9;
    dwg_native::Ellipse2D ellipse;
    ellipse.center = c;
    ellipse.majorAxis = a;
    ellipse.ratio = groupDouble(r, 40, "1", 1.0);
    // Out of the drawing plane (tilted, or seen from below) the ellipse is drawn as its view from above: the
    // unit circle's arc mapped onto the centre, the major axis and the minor axis of its own plane.
    std::optional<AffineFunction2D> view;
    if (!planar) {
        const Vec3 major{a.x, a.y, z1};
        const double n = std::sqrt(ex * ex + ey * ey + ez * ez);
        const double k = ellipse.ratio / n;
        const Vec2 minor{(ey * major.z - ez * major.y) * k, (ez * major.x - ex * major.z) * k};
        if (!(n > 0.0) || !std::isfinite(ellipse.ratio) || !(ellipse.ratio > 0.0) || !isFinite(c) || !isFinite(a) ||
            !isFinite(minor)) {
            out.status = DecodeStatus::Unsupported;
            out.message = "ELLIPSE not representable in the planar native SPLINE domain";
            return;
        }
        view = AffineFunction2D{c, a, minor};
        ellipse.center = {0, 0};
        ellipse.majorAxis = {1, 0};
        ellipse.ratio = 1.0;
        ez = 1.0;
    }
    ellipse.startParameter = g(r, 41, "0");
    const std::string_view* end = firstValue(r, 42);
    ellipse.endParameter = end ? toDouble(*end, kTwoPi) : kTwoPi;
    ellipse.normalZ = ez;
    dwg_native::EllipseSplineResult result = dwg_native::ellipseAsExactSpline(dwg_native::withLongerMajorAxis(ellipse));
    if (!result.spline) {
        out.status = DecodeStatus::Unsupported;
        out.message = "ELLIPSE exact NURBS conversion failed: " + result.error;
        return;
    }
    if (view)
        for (Vec2& p : result.spline->controlPoints) p = view->apply(p);
    DecodedPath path;
    sampleSpline(*result.spline, compact, path, out);
    path.spline = std::move(result.spline);
    path.closed = result.closed;
    path.entityType = static_cast<std::uint8_t>(EntityType::Curve);
    out.geometry = std::move(path);
    out.status = DecodeStatus::Decoded;
}

void decodeSpline(const EntityRecord& r, double s, DecodedRecord& out, bool compact) {
    DecodedPath path;
    bool exact = false;
    if (std::optional<SplineData> spline = readCanonicalSpline(r, s)) {
        sampleSpline(*spline, compact, path, out);
        path.spline = std::move(spline);
        exact = true;
    } else if (!splinePoints(r, s, path.points, exact)) {
        out.status = DecodeStatus::Unsupported;
        out.message = "SPLINE has no usable control/fit geometry";
        return;
    }
    // Without a whole control net the curve is the cubic through its fit points, not the polygon of them.
    if (!exact) {
        if (std::optional<SplineData> fitted = readFitSpline(r, s)) {
            sampleSpline(*fitted, compact, path, out);
            path.spline = std::move(fitted);
        }
    }
    path.closed = (groupInt(r, 70, "0", 0) & 1) != 0;
    path.entityType = static_cast<std::uint8_t>(EntityType::Curve);
    out.approximate = !exact;
    if (!exact) out.message = "SPLINE lacked a complete control net; fit-point approximation used";
    out.geometry = std::move(path);
    out.status = DecodeStatus::Decoded;
}

// The exact vertex list of a planar LWPOLYLINE, or nothing when it has too few or coincident vertices.
std::vector<PolylineVertex> lwVertices(const EntityRecord& r, bool closed, double s) {
    std::vector<PolylineVertex> v;
    const double w = std::fabs(g(r, 43, "0")) * s;
    for (const Pair& p : r.pairs) {
        if (p.code == 10) {
            v.push_back({{toDouble(p.value, 0.0) * s, 0.0}, 0.0, w, w});
            continue;
        }
        if (v.empty()) continue;
        PolylineVertex& last = v.back();
        switch (p.code) {
            case 20: last.point.y = toDouble(p.value, 0.0) * s; break;
            case 42: last.bulge = toDouble(p.value, 0.0); break;
            case 40: last.startWidth = std::fabs(toDouble(p.value, 0.0)) * s; break;
            case 41: last.endWidth = std::fabs(toDouble(p.value, 0.0)) * s; break;
            default: break;
        }
    }
    const std::size_t n = v.size();
    if (n < (closed ? 3u : 2u)) return {};
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 == n && !closed) break;
        if (!(length(v[(i + 1) % n].point - v[i].point) > 1e-9)) return {};
    }
    return v;
}

void decodeLwPolyline(const EntityRecord& r, double s, DecodedRecord& out, bool compact) {
    DecodedPath path;
    path.entityType = static_cast<std::uint8_t>(EntityType::Polyline);
    // A planar polyline built compactly is sampled by the store from its vertices: the decode's own points
    // are only counted for the store's plan (twice over, as storePointsGuess counts them).
    bool closed = false;
    const std::optional<std::size_t> points = compact ? lwPolylinePointCount(r, s, closed) : std::nullopt;
    if (points && *points >= 2 && defaultPlanarOcsBasis(ocsBasis(r))) {
        path.vertices = lwVertices(r, closed, s);
        if (!path.vertices.empty()) {
            path.closed = closed;
            out.droppedPathPoints = 2 * *points + path.vertices.size();
            out.geometry = std::move(path);
            out.status = DecodeStatus::Decoded;
            return;
        }
    }
    if (!parseLwPolyline(r, s, path.points, path.closed)) {
        out.status = DecodeStatus::Unsupported;
        out.message = "Invalid LWPOLYLINE geometry";
        return;
    }
    if (defaultPlanarOcsBasis(ocsBasis(r))) path.vertices = lwVertices(r, path.closed, s);
    out.geometry = std::move(path);
    out.status = DecodeStatus::Decoded;
}

// A hatch boundary vertex that is no finite number (read as 0, it would move to the origin without a word) or
// lies beyond this range (the drawing could then no longer be exported) leaves the hatch out, named in the
// import's report; the DWG bridge leaves such a hatch out the same way.
constexpr double kMaxHatchCoordinate = 1e12;
constexpr const char* kHatchVertexOutOfRange = "HATCH boundary vertex is not a finite number within 1e12 mm";

bool hatchVerticesUsable(const EntityRecord& r, const std::vector<std::vector<Vec2>>& loops) {
    for (const Pair& pair : r.pairs)
        if ((pair.code == 10 || pair.code == 20) &&
            !std::isfinite(toDouble(pair.value, std::numeric_limits<double>::quiet_NaN())))
            return false;
    for (const std::vector<Vec2>& loop : loops)
        for (const Vec2 p : loop)
            if (!(std::fabs(p.x) <= kMaxHatchCoordinate && std::fabs(p.y) <= kMaxHatchCoordinate)) return false;
    return true;
}

void decodeHatch(const EntityRecord& r, double s, DecodedRecord& out) {
    DecodedSurface surface;
    const bool read = parseHatchPolylineLoops(r, s, surface.loops);
    if (read && !hatchVerticesUsable(r, surface.loops)) {
        out.status = DecodeStatus::Quarantined;
        out.message = kHatchVertexOutOfRange;
        return;
    }
    if (!read) {
        out.status = DecodeStatus::Unsupported;
        out.message = "HATCH boundary could not be reconstructed";
        return;
    }
    std::string name;
    bool solid = false;
    std::vector<HatchPatternLineDef> lines;
    if (!parseHatchPatternDefinition(r, s, name, solid, lines) && !solid) {
        out.status = DecodeStatus::Unsupported;
        out.message = "HATCH pattern definition is missing or invalid";
        return;
    }
    const OcsBasis3 ocs = ocsBasis(r);
    const double e = g(r, 30, "0") * s;
    const AffineFunction2D map{{e * ocs.normal.x, e * ocs.normal.y}, xy(ocs.xAxis), xy(ocs.yAxis)};
    for (std::vector<Vec2>& loop : surface.loops)
        for (Vec2& p : loop) p = map.apply(p);
    surface.appearance->kind = solid ? 1 : 4;
    surface.appearance->patternName = name;
    if (!solid)
        surface.appearance->patternLines =
            projectHatchPatternDefinitionsToTopology(transformHatchPatternDefinitions(lines, map), surface.loops);
    out.geometry = std::move(surface);
    out.status = DecodeStatus::Decoded;
}

// SOLID and TRACE: a filled quadrilateral (a triangle when corners 3 and 4 meet); corners that enclose
// nothing are their outline.
void decodeSolid(const EntityRecord& r, double s, DecodedRecord& out) {
    std::vector<Vec2> loop = solidOutline(r, s);
    double area = 0.0;
    for (std::size_t i = 0; i < loop.size(); ++i) area += cross(loop[i], loop[(i + 1) % loop.size()]);
    if (loop.size() >= 3 && area != 0.0) {
        DecodedSurface surface;
        surface.loops.push_back(std::move(loop));
        surface.appearance->kind = 1;
        out.geometry = std::move(surface);
    } else if (loop.size() >= 2) {
        DecodedPath path;
        path.points = std::move(loop);
        path.closed = true;
        out.geometry = std::move(path);
    } else {
        out.status = DecodeStatus::Unsupported;
        out.message = r.type + " has no extent";
        return;
    }
    out.status = DecodeStatus::Decoded;
}

// LEADER: the open polyline of its vertices, as the DWG import draws it.
void decodeLeader(const EntityRecord& r, double s, DecodedRecord& out) {
    DecodedPath path;
    path.points = leaderPoints(r, s);
    if (path.points.size() < 2) {
        out.status = DecodeStatus::Unsupported;
        out.message = "LEADER has fewer than two vertices";
        return;
    }
    out.geometry = std::move(path);
    out.status = DecodeStatus::Decoded;
}

DecodedDimension decodeDimension(const EntityRecord& r, double s) {
    DecodedDimension d{pv(r, 13, 23, s), pv(r, 14, 24, s), pv(r, 10, 20, s), {}, {}, 0, {}};
    const Vec2 gap = d.first - d.second;
    if (dot(gap, gap) <= 1e-24) {
        d.first = pv(r, 10, 20, s);
        d.second = pv(r, 11, 21, s);
    }
    if (const std::string_view* name = firstValue(r, 2)) d.blockName = upper(*name);
    if (firstValue(r, 12)) {
        const Vec2 p = pv(r, 12, 22, s);
        d.blockOffset = ocsBasis(r).toWorld(p.x, p.y, g(r, 32, "0") * s);
    }
    const std::int32_t kind = groupInt(r, 70, "0", 0) & 7;
    d.kind = static_cast<std::uint8_t>(kind <= 6 ? kind : 0);
    if (const std::string_view* style = firstValue(r, 3)) d.notes.styleName = *style;
    // "<>" alone is the measured value; a text of one blank hides it, and is kept as written.
    if (const std::string_view* text = firstValue(r, 1); text && *text != "<>") d.notes.text = *text;
    // A rotated linear dimension measures along its rotation (50), 0 for a horizontal one.
    if (d.kind == 0) {
        d.notes.hasRotation = true;
        d.notes.rotation = g(r, 50, "0") * kDegree;
        if (!std::isfinite(d.notes.rotation)) d.notes.rotation = 0.0;
    }
    // A radius runs from its centre (10) to the curve (15), a diameter across from 15 to 10; 11 holds the text.
    if ((d.kind == 3 || d.kind == 4) && firstValue(r, 15)) {
        const Vec2 at10 = pv(r, 10, 20, s), at15 = pv(r, 15, 25, s);
        d.first = d.kind == 4 ? at10 : at15;
        d.second = d.kind == 4 ? at15 : at10;
        d.location = pv(r, 11, 21, s);
    }
    if (d.kind == 2 && firstValue(r, 15) && firstValue(r, 16)) {
        d.notes.hasLineStarts = true;
        d.notes.firstLineStart = pv(r, 13, 23, s);
        d.notes.secondLineStart = pv(r, 15, 25, s);
        d.first = pv(r, 14, 24, s);
        d.second = pv(r, 10, 20, s);
        d.location = pv(r, 16, 26, s);
    }
    return d;
}

std::int32_t atLeastOne(std::int32_t v) { return v > 0 ? v : 1; }

DecodedInsert decodeInsert(const EntityRecord& r, double s) {
    DecodedInsert ins;
    const std::string_view* name = firstValue(r, 2);
    ins.blockName = name ? upper(*name) : std::string();
    const OcsBasis3 ocs = ocsBasis(r);
    // The insertion point is an OCS point: a mirrored insert at (5, 3) lands at (-5, 3).
    const Vec2 p = pv(r, 10, 20, s);
    ins.position = ocs.toWorld(p.x, p.y, g(r, 30, "0") * s);
    ins.xScale = groupDouble(r, 41, "1", 1.0);
    ins.yScale = groupDouble(r, 42, "1", 1.0);
    ins.rotation = g(r, 50, "0") * kDegree;
    ins.axisX = xy(ocs.xAxis);
    ins.axisY = xy(ocs.yAxis);
    ins.columns = atLeastOne(groupInt(r, 70, "1", 1));
    ins.rows = atLeastOne(groupInt(r, 71, "1", 1));
    ins.columnSpacing = g(r, 44, "0") * s;
    ins.rowSpacing = g(r, 45, "0") * s;
    return ins;
}

bool finite(const std::vector<Vec2>& points) {
    return std::all_of(points.begin(), points.end(), [](Vec2 p) { return isFinite(p); });
}

// Whether every point arcPoints gives is finite: certain without sampling within bounds that keep every sum in
// range, else found out from the points.
bool arcPointsFinite(const DecodedArc& a) {
    const auto bounded = [](double v) { return std::fabs(v) <= 1e300; };
    const auto basis = [](const Vec3& v) { return std::fabs(v.x) <= 2 && std::fabs(v.y) <= 2 && std::fabs(v.z) <= 2; };
    if (bounded(a.center.x) && bounded(a.center.y) && bounded(a.radius) && bounded(a.elevation) &&
        std::isfinite(a.start) && std::isfinite(a.sweep) && a.segments != 0 && basis(a.xAxis) && basis(a.yAxis) &&
        basis(a.normal))
        return true;
    return finite(arcPoints(a));
}

bool appearanceFinite(const SurfaceAppearance& a) {
    for (const HatchPatternLineDef& line : a.patternLines) {
        if (!std::isfinite(line.angle) || !isFinite(line.origin) || !isFinite(line.offset)) return false;
        for (const double d : line.dashes)
            if (!std::isfinite(d)) return false;
    }
    return std::isfinite(a.patternScale) && std::isfinite(a.patternRotation);
}

// Why the document could not hold the decoded geometry, or null when it can. Text heights are judged by the
// recovery tree.
const char* unusable(const DecodedGeometry& geometry) {
    constexpr const char* kNotFinite = "geometry is not finite after unit scaling";
    struct Visitor {
        const char* operator()(const std::monostate&) const { return nullptr; }
        const char* operator()(const DecodedLine& l) const {
            return isFinite(l.start) && isFinite(l.end) ? nullptr : kNotFinite;
        }
        const char* operator()(const DecodedPoint& p) const { return isFinite(p.position) ? nullptr : kNotFinite; }
        const char* operator()(const DecodedText& t) const {
            if (!bin::fitsNativeString(t.text.size())) return bin::kTextTooLongForNativeFile;
            return isFinite(t.position) && std::isfinite(t.rotation) && !std::isinf(t.width) ? nullptr : kNotFinite;
        }
        const char* operator()(const DecodedPath& p) const {
            if (!finite(p.points)) return kNotFinite;
            for (const PolylineVertex& v : p.vertices) {
                if (!isFinite(v.point) || !std::isfinite(v.bulge) || !std::isfinite(v.startWidth) ||
                    !std::isfinite(v.endWidth))
                    return kNotFinite;
                if (std::fabs(v.bulge) > kMaxBulge) return "polyline bulge beyond the range a drawing holds";
            }
            return nullptr;
        }
        const char* operator()(const DecodedMultiPath& m) const {
            for (const std::vector<Vec2>& path : m.paths)
                if (!finite(path)) return kNotFinite;
            return nullptr;
        }
        const char* operator()(const DecodedSurface& s) const {
            for (const std::vector<Vec2>& loop : s.loops)
                if (!finite(loop)) return kNotFinite;
            return appearanceFinite(*s.appearance) ? nullptr : kNotFinite;
        }
        const char* operator()(const DecodedDimension& d) const {
            return isFinite(d.first) && isFinite(d.second) && isFinite(d.location) ? nullptr : kNotFinite;
        }
        const char* operator()(const DecodedArc& a) const { return arcPointsFinite(a) ? nullptr : kNotFinite; }
        const char* operator()(const DecodedInsert& i) const {
            const bool ok = isFinite(i.position) && std::isfinite(i.xScale) && std::isfinite(i.yScale) &&
                            std::isfinite(i.rotation) && isFinite(i.axisX) && isFinite(i.axisY) &&
                            std::isfinite(i.columnSpacing) && std::isfinite(i.rowSpacing);
            return ok ? nullptr : kNotFinite;
        }
    };
    return std::visit(Visitor{}, geometry);
}

void decodeInto(const std::vector<EntityRecord>& records, RecordSpan span, double s, bool compact, DecodedRecord& out) {
    const EntityRecord& r = records[span.begin];
    out.typeName = upper(r.type);
    RawStyleAttrs style = decodeStyleAttrs(r);
    out.layer = std::move(style.layer);
    out.handle = std::move(style.handle);
    out.hasTrueColor = style.hasTrueColor;
    out.trueColor = style.trueColor;
    out.hasColor = style.hasColor;
    out.color = style.color;
    out.linetype = std::move(style.linetype);
    out.linetypeScale = style.linetypeScale;

    const std::string& t = out.typeName;
    // An entity made invisible (group 60) is not drawn; dynamic blocks keep their hidden states so.
    if (t == "VERTEX" || t == "SEQEND" || groupInt(r, 60, "0", 0) == 1) {
        out.status = DecodeStatus::Skipped;
    } else if (groupInt(r, 67, "0", 0) == 1) {
        // The drawing holds no layouts: what a layout holds is left out (and counted), never put in model space.
        out.status = DecodeStatus::Unsupported;
        out.message = "in paper space";
    } else if (t == "LINE") {
        out.geometry = DecodedLine{pv(r, 10, 20, s), pv(r, 11, 21, s)};
        out.status = DecodeStatus::Decoded;
    } else if (t == "POINT") {
        out.geometry = DecodedPoint{pv(r, 10, 20, s)};
        out.status = DecodeStatus::Decoded;
    } else if (t == "TEXT" || t == "MTEXT" || t == "ATTRIB" || t == "ATTDEF") {
        DecodedText text = decodeText(r, t, s);
        // An invisible attribute value is not drawn; nothing else of it is kept either. An empty one draws
        // nothing but stays a value its block reference may keep.
        if (text.attribute == 1 && (text.attributeFlags & 1) != 0) {
            out.status = DecodeStatus::Skipped;
        } else if (text.attribute == 1 && cadTextContent(text.text, false).empty()) {
            out.geometry = std::move(text);
            out.status = DecodeStatus::Skipped;
        } else {
            out.geometry = std::move(text);
            out.status = DecodeStatus::Decoded;
        }
    } else if (t == "CIRCLE" || t == "ARC") {
        const DecodedArc arc = decodeArc(r, t == "CIRCLE", s);
        // Chords shorter than the polyline import accepts between vertices make a curve of one point: what
        // our own export of it would give back refused, so it is left out here already.
        const double chord = 2 * std::fabs(arc.radius) * std::sin(arc.sweep / (2.0 * arc.segments));
        if (std::isfinite(chord) && !(chord > 1e-9)) {
            out.status = DecodeStatus::Unsupported;
            out.message = t + " has no extent";
        } else if (compact) {
            // Built compactly, by its parameters: the store samples it.
            out.geometry = arc;
            out.status = DecodeStatus::Decoded;
        } else {
            out.geometry = decodeCircleArc(r, t == "CIRCLE", s);
            out.status = DecodeStatus::Decoded;
        }
    } else if (t == "ELLIPSE") {
        decodeEllipse(r, s, out, compact);
    } else if (t == "LWPOLYLINE") {
        decodeLwPolyline(r, s, out, compact);
    } else if (t == "POLYLINE") {
        DecodedPath path;
        std::string error;
        if (parseLegacyPolyline(records, span, s, path.points, path.closed, &error)) {
            path.entityType = static_cast<std::uint8_t>(EntityType::Polyline);
            out.geometry = std::move(path);
            out.status = DecodeStatus::Decoded;
        } else {
            out.status = DecodeStatus::Unsupported;
            out.message = error.empty() ? "POLYLINE contains no usable path" : error;
        }
    } else if (t == "MLINE") {
        DecodedMultiPath multi;
        if (parseMLine(r, s, multi.paths, multi.closed)) {
            multi.entityType = static_cast<std::uint8_t>(EntityType::Polyline);
            out.geometry = std::move(multi);
            out.status = DecodeStatus::Decoded;
        } else {
            out.status = DecodeStatus::Unsupported;
            out.message = "MLINE has no recoverable element paths";
        }
    } else if (t == "SPLINE") {
        decodeSpline(r, s, out, compact);
    } else if (t == "HELIX") {
        decodeSpline(helixSpline(r), s, out, compact);
    } else if (t == "HATCH") {
        decodeHatch(r, s, out);
    } else if (t == "DIMENSION") {
        out.geometry = decodeDimension(r, s);
        out.status = DecodeStatus::Decoded;
    } else if (t == "INSERT") {
        out.geometry = decodeInsert(r, s);
        out.status = DecodeStatus::Instance;
    } else if (t == "ACAD_TABLE") {
        out.geometry = decodeTable(r, s);
        out.status = DecodeStatus::Instance;
    } else if (t == "SOLID" || t == "TRACE") {
        decodeSolid(r, s, out);
    } else if (t == "LEADER") {
        decodeLeader(r, s, out);
    } else {
        out.status = DecodeStatus::Unsupported;
        out.geometric = false;
        out.message = "Unsupported DXF entity: " + t;
    }
    if (out.status == DecodeStatus::Decoded || out.status == DecodeStatus::Instance) {
        if (const char* why = unusable(out.geometry)) {
            out.status = DecodeStatus::Quarantined;
            out.geometry = std::monostate{};
            out.approximate = false;
            out.droppedPathPoints = 0;
            out.message = why;
        }
    }
}

// The rows of one record list; job j of the whole decode is row j - firstJob of the list it falls in.
struct DecodeList {
    const std::vector<EntityRecord>* records = nullptr;
    const CompactPropertyDb* db = nullptr;
    DecodedRecordDb* out = nullptr;
    std::uint64_t firstJob = 0;
};

// A decoded model-space row in the form its build needs: a path the store samples again from its vertices or
// spline without the sampled points the decode gave it (their count kept for the plan). Circles, arcs,
// splines and planar polylines come from a compact decode so already, without being sampled first.
void compactModelRow(DecodedRecord& out) {
    DecodedPath* path = out.status == DecodeStatus::Decoded ? std::get_if<DecodedPath>(&out.geometry) : nullptr;
    if (path && (path->spline || !path->vertices.empty()) && !path->points.empty()) {
        out.droppedPathPoints = storePointsGuess(*path);
        std::vector<Vec2>().swap(path->points);
    }
}

}  // namespace

// ACAD_TABLE: the picture its anonymous block holds, placed at its world insertion point in its OCS, turned
// by its horizontal direction (11/21).
DecodedInsert decodeTable(const EntityRecord& r, double s) {
    DecodedInsert ins;
    const std::string_view* name = firstValue(r, 2);
    ins.blockName = name ? upper(*name) : std::string();
    const OcsBasis3 ocs = ocsBasis(r);
    ins.position = pv(r, 10, 20, s);
    ins.axisX = xy(ocs.xAxis);
    ins.axisY = xy(ocs.yAxis);
    const Vec2 direction{g(r, 11, "1"), g(r, 21, "0")};
    if (direction.x != 0.0 || direction.y != 0.0) ins.rotation = std::atan2(direction.y, direction.x);
    return ins;
}

double arcSweep(double a0, double a1) {
    double sweep = a1 - a0;
    if (!std::isfinite(sweep)) return kTwoPi;
    // Raising by whole turns while not positive, in one step.
    if (sweep <= 0.0) {
        sweep = std::fmod(sweep, kTwoPi);
        if (sweep <= 0.0) sweep += kTwoPi;
    }
    // Beyond two turns the end wraps into the first turn: no drawing winds an arc further.
    if (sweep > 2.0 * kTwoPi) {
        sweep = std::fmod(sweep, kTwoPi);
        if (sweep <= 0.0) sweep += kTwoPi;
    }
    return sweep;
}

std::vector<Vec2> arcPoints(const DecodedArc& arc) {
    const OcsBasis3 ocs{arc.xAxis, arc.yAxis, arc.normal};
    const std::size_t n = arc.segments;
    const std::size_t count = arc.closed ? n : n + 1;
    std::vector<Vec2> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = arc.start + static_cast<double>(i) * arc.sweep / static_cast<double>(n);
        points.push_back(ocs.toWorld(arc.center.x + arc.radius * std::cos(t), arc.center.y + arc.radius * std::sin(t),
                                     arc.elevation));
    }
    return points;
}

namespace {

// The decode of one row; compact for a model-space row that is built in the store under the identity.
DecodedRecord decodeRowAs(const std::vector<EntityRecord>& records, const CompactPropertyDb& db, std::uint64_t row,
                          double unitScale, bool compact) {
    DecodedRecord out;
    if (row >= db.rows()) return out;
    const std::uint8_t recordClass = db.recordClass[row];
    const bool geometric = recordClass != static_cast<std::uint8_t>(RecordClass::Annotation) &&
                           recordClass != static_cast<std::uint8_t>(RecordClass::Deferred);
    try {
        out.recordClass = recordClass;
        out.geometric = geometric;
        const RecordSpan span{db.begin[row], db.end[row]};
        if (!(span.begin < records.size() && span.end <= records.size() && span.begin < span.end)) {
            out.status = DecodeStatus::Quarantined;
            out.message = "invalid source record span";
            return out;
        }
        decodeInto(records, span, unitScale, compact, out);
        return out;
    } catch (const std::exception& e) {
        DecodedRecord failed;
        failed.recordClass = recordClass;
        failed.geometric = geometric;
        failed.status = DecodeStatus::Quarantined;
        failed.message = e.what();
        return failed;
    } catch (...) {
        DecodedRecord failed;
        failed.recordClass = recordClass;
        failed.geometric = geometric;
        failed.status = DecodeStatus::Quarantined;
        failed.message = "unknown decoder exception";
        return failed;
    }
}

}  // namespace

DecodedRecord decodeRow(const std::vector<EntityRecord>& records, const CompactPropertyDb& db, std::uint64_t row,
                        double unitScale) {
    return decodeRowAs(records, db, row, unitScale, false);
}

std::uint32_t decodeWorkerCount(const DwgImportOptions& options, std::uint64_t jobs) {
    if (!options.parallelDecode || jobs < options.minParallelJobs) return 1;
    std::uint64_t h = options.workers;
    if (h == 0) h = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t j = std::min<std::uint64_t>(std::max<std::uint64_t>(jobs, 1), 64);
    const std::uint64_t w = std::min(j, h);
    return static_cast<std::uint32_t>(w == 0 ? 1 : w);
}

void buildDecodedDatabases(ParsedDxf& dxf, double unitScale, const DwgImportOptions& options,
                           DwgValidationReport* report, bool compactModelSpace) {
    const BulkAllocationScope bulk;
    std::vector<DecodeList> lists;
    std::uint64_t jobCount = 0;
    std::vector<DecodedRecordDb*> outputs;
    auto addJobs = [&](const std::vector<EntityRecord>& records, const CompactPropertyDb& db, DecodedRecordDb& out) {
        outputs.push_back(&out);
        if (db.rows() == 0) return;
        lists.push_back({&records, &db, &out, jobCount});
        jobCount += db.rows();
    };
    addJobs(dxf.entities, dxf.properties, dxf.decoded);
    for (auto& [name, block] : dxf.blocks) addJobs(block.records, block.properties, block.decoded);

    const std::uint32_t workers = decodeWorkerCount(options, jobCount);
    for (DecodedRecordDb* out : outputs) out->clear(workers);
    for (const DecodeList& list : lists) list.out->reset(list.db->rows(), workers);
    const bool shuffled = options.shuffleDecode && jobCount > 1;
    if (report) {
        report->parallelDecodeEnabled = workers != 1;
        report->shuffledDecode = shuffled;
        report->decodeWorkers = workers;
        report->decodeJobs = jobCount;
    }
    // The job list in its decode order: the shuffle permutes job numbers.
    std::vector<std::uint64_t> order;
    if (shuffled) {
        order.resize(jobCount);
        std::iota(order.begin(), order.end(), std::uint64_t{0});
        std::mt19937_64 random(jobCount ^ 0x4f5256414c494e45ull);
        std::shuffle(order.begin(), order.end(), random);
    }
    const auto decodeJob = [&](std::uint64_t job) {
        const auto list = std::prev(std::upper_bound(
            lists.begin(), lists.end(), job, [](std::uint64_t j, const DecodeList& l) { return j < l.firstJob; }));
        const std::uint64_t row = job - list->firstJob;
        DecodedRecord& decoded = (*list->out)[row];
        const bool compact = compactModelSpace && list->out == &dxf.decoded;
        decoded = decodeRowAs(*list->records, *list->db, row, unitScale, compact);
        if (compact) compactModelRow(decoded);
    };

    emitProgress(options, Phase::Schedule, 0, jobCount, 0.2, workers, "Attribute DB ready; scheduling geometry decode");
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> completed{0};
    std::atomic<std::uint64_t> lastReported{0};
    std::mutex progressMutex;
    // Rows are taken a few at a time: one shared counter touched per row keeps many workers waiting on it.
    const std::uint64_t batch = std::clamp<std::uint64_t>(jobCount / (std::uint64_t{64} * workers), 1, 32);
    ParsedDxf::DecodeOwners& owners = dxf.decodeOwners;
    owners = {};
    owners.batches.resize(workers);
    owners.batch = batch;
    owners.jobs = jobCount;
    auto work = [&](std::vector<std::uint64_t>& mine) {
        for (;;) {
            const std::uint64_t first = next.fetch_add(batch, std::memory_order_relaxed);
            if (first >= jobCount) return;
            mine.push_back(first);
            const std::uint64_t last = std::min(jobCount, first + batch);
            for (std::uint64_t i = first; i < last; ++i) decodeJob(shuffled ? order[i] : i);
            const std::uint64_t done = completed.fetch_add(last - first, std::memory_order_acq_rel) + (last - first);
            if (done == jobCount || done / 128 != (done - (last - first)) / 128) {
                const std::lock_guard<std::mutex> lock(progressMutex);
                if (done > lastReported.load(std::memory_order_relaxed)) {
                    lastReported.store(done, std::memory_order_relaxed);
                    emitProgress(options, Phase::Decode, done, jobCount,
                                 0.2 + 0.48 * static_cast<double>(done) / static_cast<double>(jobCount), workers,
                                 "Parallel geometry decode");
                }
            }
        }
    };
    // The workers come from the process's helper pool, this thread among them; each runs the worker loop,
    // which takes rows batch by batch from the shared counter. Fewer threads to be had only means fewer loops.
    parallelFor(workers, workers, [&](std::size_t k) { work(owners.batches[k]); });
    owners.order = std::move(order);
}

}  // namespace ov
