/*
 * Turns a dimension record and a style into plain lines, arrowhead triangles and a text, and these
 * into bounds or store entities. dimensionGraphics picks a builder by the record's kind and notes.
 * The builder checks its points, adds lines and terminators, places the text and ends with
 * painted(), which has to come last because it fills the colour lists up to the final counts.
 * Input that cannot be drawn gives empty graphics, not an error. A record that carries its own
 * drawing bypasses the builders, and expandDimensions replaces the records in a store by the
 * entities made from them.
 */
#include "core/geometry/dimension_graphics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/legacy_text.h"
#include "core/geometry/number_text.h"
#include "core/geometry/utf8_text.h"

namespace ov {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTiny = 1e-12;
// Letters of the measured text are taken as this share of the text height wide.
constexpr double kLetterWidth = 0.7;
// Closed arrowheads are three times as long as they are wide.
constexpr double kArrowHalfWidth = 1.0 / 6.0;
// Arcs of angular dimensions are drawn with a chord at least every 3 degrees.
constexpr double kArcStep = 3.0 * kPi / 180.0;

// The zero vector stands for "no direction", and callers compare with Vec2{} to give up. A NaN
// length fails the comparison and ends up there as well.
Vec2 unit(Vec2 v) {
    const double l = length(v);
    return l > kTiny ? v * (1.0 / l) : Vec2{};
}
Vec2 perp(Vec2 v) { return {-v.y, v.x}; }
Vec2 onAngle(double t) { return {std::cos(t), std::sin(t)}; }
bool usable(Vec2 v) { return isFinite(v); }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Counts UTF-8 sequences, not bytes, so a degree sign is one letter. A negative result of
// utf8Sequence is stepped over by its size. Five letters of height 2 are taken as 5 * 0.7 * 2 = 7
// wide.
double estimatedWidth(const std::string& text, double height) {
    std::size_t letters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const int n = utf8Sequence(text, i);
        i += static_cast<std::size_t>(n < 0 ? -n : n);
        ++letters;
    }
    return static_cast<double>(letters) * kLetterWidth * height;
}
double estimatedWidth(const DimensionText& t) { return estimatedWidth(t.text, t.height); }

// The text runs along `along`, turned to read left to right (or bottom to top); its baseline passes
// `gap` above `middle` on the reading side.
void placeText(DimensionGraphics& g, Vec2 middle, Vec2 along, std::string text, const DimensionStyle& style) {
    Vec2 r = unit(along);
    // A direction of (-1, 0) becomes (1, 0), and straight down becomes straight up. The tolerance
    // treats a nearly vertical direction as vertical, so rounding noise in x does not turn the
    // text over.
    if (r.x < -kTiny || (std::fabs(r.x) <= kTiny && r.y < 0)) r = -r;
    if (r == Vec2{}) r = {1, 0};
    g.hasText = true;
    g.text.height = style.textHeight;
    g.text.rotation = std::atan2(r.y, r.x);
    // The position is the middle of the baseline, not its left end; dimensionGraphicsBounds and
    // dimensionTextRecord rely on this.
    g.text.position = middle + perp(r) * style.gap();
    g.text.text = std::move(text);
}

// `back` points from the tip into the body of the arrowhead. With an arrow size of 3 the base lies
// 3 behind the tip and reaches 0.5 to either side.
void arrow(DimensionGraphics& g, Vec2 tip, Vec2 back, const DimensionStyle& style) {
    const Vec2 w = unit(back);
    if (w == Vec2{}) return;
    const double s = style.arrowSize;
    const Vec2 base = tip + w * s, side = perp(w) * (s * kArrowHalfWidth);
    g.arrowheads.push_back({tip, base + side, base - side});
}

void tick(DimensionGraphics& g, Vec2 at, Vec2 along, const DimensionStyle& style) {
    // The stroke is centred on the point and turned anticlockwise from the line by the tick angle,
    // with half the tick size on either side.
    const double a = style.tickAngleDeg * kPi / 180.0;
    const Vec2 u = unit(along);
    const Vec2 t = u * std::cos(a) + perp(u) * std::sin(a);
    g.lines.push_back({at - t * (style.tickSize / 2), at + t * (style.tickSize / 2)});
}

// Terminators at both ends of a straight dimension line from a to b: arrowheads inside when the line has room
// for both, else outside with the line carried on beyond them; ticks always on the ends.
void terminateLine(DimensionGraphics& g, Vec2 a, Vec2 b, const DimensionStyle& style) {
    const Vec2 w = unit(b - a);
    if (w == Vec2{}) return;
    if (style.archTick) {
        tick(g, a, w, style);
        tick(g, b, w, style);
        return;
    }
    // Two arrowheads take up two arrow sizes, so this leaves at least half a size of plain line
    // between them. With a size of 2 the line must be 5 long.
    if (length(b - a) >= 2.5 * style.arrowSize) {
        arrow(g, a, w, style);
        arrow(g, b, -w, style);
        return;
    }
    arrow(g, a, -w, style);
    arrow(g, b, w, style);
    // The tail is twice the arrow size, so one arrow size of line shows behind the outside
    // arrowhead.
    g.lines.push_back({a, a - w * (2 * style.arrowSize)});
    g.lines.push_back({b, b + w * (2 * style.arrowSize)});
}

// An extension line from the measured point p towards the dimension line point q: it starts the offset away
// from p and runs the overrun beyond q.
void extensionLine(DimensionGraphics& g, Vec2 p, Vec2 q, const DimensionStyle& style) {
    const Vec2 v = q - p;
    const double l = length(v);
    if (!(l > kTiny)) return;
    const Vec2 e = v * (1.0 / l);
    // A point closer to the dimension line than the offset starts its line at q, which leaves just
    // the overrun. With a distance of 1, an offset of 2 and an overrun of 3 the line runs from 1
    // to 4.
    const double start = std::min(style.extOffset, l);
    const double end = l + style.extOverrun;
    if (!(end > start)) return;
    // Lines added earlier may have no colour entry yet. Filling the list up first makes the
    // extension colour land on the index of its own line.
    g.lineColors.resize(g.lines.size(), style.lineColor);
    g.lines.push_back({p + e * start, p + e * end});
    g.lineColors.push_back(style.extColor);
}

// The style's colours on the parts: the extension lines have theirs already, every other line and the
// terminators take the dimension line's. Lists of the owner's colour alone are left empty.
DimensionGraphics painted(DimensionGraphics g, const DimensionStyle& style) {
    // Fills only the entries still lacking, so the colours set by extensionLine stay. A line added
    // after this call would have no entry of its own.
    g.lineColors.resize(g.lines.size(), style.lineColor);
    g.arrowColors.assign(g.arrowheads.size(), style.lineColor);
    g.textColor = g.hasText ? style.textColor : kDimensionColorByOwner;
    const auto byOwner = [](const std::vector<std::uint32_t>& colors) {
        return std::all_of(colors.begin(), colors.end(), [](std::uint32_t c) { return c == kDimensionColorByOwner; });
    };
    if (byOwner(g.lineColors)) g.lineColors.clear();
    if (byOwner(g.arrowColors)) g.arrowColors.clear();
    return g;
}

}  // namespace

std::string dimensionValueText(double value, std::int32_t precision) {
    // Limited to 0 to 8 decimals, whatever the style asks for.
    const int decimals = std::clamp(precision, 0, 8);
    if (!std::isfinite(value)) return "?";
    std::string text = formatText("%.*f", decimals, value);
    // A value that rounds to zero is not written with a sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

DimensionGraphics linearDimensionGraphics(Vec2 p1, Vec2 p2, Vec2 linePoint, Vec2 direction,
                                          const DimensionStyle& style) {
    DimensionGraphics g;
    if (!usable(p1) || !usable(p2) || !usable(linePoint)) return g;
    const Vec2 u = unit(direction);
    if (u == Vec2{}) return g;
    // Drops the measured point at right angles onto the dimension line. For p1 (0, 0), p2 (3, 4),
    // a line point (0, 6) and direction (1, 0), the ends are (0, 6) and (3, 6) and the text
    // measures 3, not the distance 5.
    const Vec2 a = linePoint + u * dot(p1 - linePoint, u);
    const Vec2 b = linePoint + u * dot(p2 - linePoint, u);
    extensionLine(g, p1, a, style);
    extensionLine(g, p2, b, style);
    g.lines.push_back({a, b});
    terminateLine(g, a, b, style);
    placeText(g, (a + b) * 0.5, u, dimensionValueText(std::fabs(dot(p2 - p1, u)), style.precision), style);
    return painted(std::move(g), style);
}

DimensionGraphics angularDimensionGraphics(Vec2 vertex, Vec2 a, Vec2 b, Vec2 arcPoint, const DimensionStyle& style) {
    DimensionGraphics g;
    if (!usable(vertex) || !usable(a) || !usable(b) || !usable(arcPoint)) return g;
    const double radius = length(arcPoint - vertex);
    const Vec2 da = unit(a - vertex), db = unit(b - vertex);
    if (!(radius > kTiny) || da == Vec2{} || db == Vec2{}) return g;
    const double start = std::atan2(da.y, da.x);
    // The angle runs anticlockwise from a to b, and the loops bring it above 0 and up to a full
    // turn. With a at 90 degrees and b at 0 the difference of -90 becomes 270; equal directions
    // give 360.
    double sweep = std::atan2(db.y, db.x) - start;
    while (sweep <= 0) sweep += 2 * kPi;
    while (sweep > 2 * kPi) sweep -= 2 * kPi;

    // A point inside or outside the arc is joined to it along its ray; a point on the arc, within
    // the tolerance, needs no extension line.
    for (const auto& [ray, point] : {std::pair{da, a}, std::pair{db, b}}) {
        const double r = length(point - vertex);
        if (r + kTiny < radius)
            extensionLine(g, point, vertex + ray * radius, style);
        else if (r > radius + kTiny)
            extensionLine(g, point, vertex + ray * radius, style);
    }
    // A right angle takes 30 chords of 3 degrees. The lower bound of 8 keeps small angles on a
    // large radius from being drawn as one or two chords.
    const int n = std::clamp(static_cast<int>(std::ceil(sweep / kArcStep)), 8, 720);
    Vec2 previous = vertex + onAngle(start) * radius;
    for (int i = 1; i <= n; ++i) {
        const Vec2 next = vertex + onAngle(start + sweep * i / n) * radius;
        g.lines.push_back({previous, next});
        previous = next;
    }
    const Vec2 s = vertex + onAngle(start) * radius, e = vertex + onAngle(start + sweep) * radius;
    // Both tangents point from their end into the arc, so the arrowheads lie back along it with
    // their tips on the two rays.
    const Vec2 ts = perp(onAngle(start)), te = -perp(onAngle(start + sweep));
    if (style.archTick) {
        tick(g, s, ts, style);
        tick(g, e, te, style);
    } else {
        arrow(g, s, ts, style);
        arrow(g, e, te, style);
    }
    const double middle = start + sweep / 2;
    placeText(g, vertex + onAngle(middle) * radius, perp(onAngle(middle)),
              dimensionValueText(sweep * 180.0 / kPi, style.precision) + "\xC2\xB0", style);
    return painted(std::move(g), style);
}

DimensionGraphics radialDimensionGraphics(Vec2 centre, Vec2 onCurve, const DimensionStyle& style) {
    DimensionGraphics g;
    if (!usable(centre) || !usable(onCurve)) return g;
    const Vec2 e = unit(onCurve - centre);
    if (e == Vec2{}) return g;
    // The leader runs two arrow sizes past the curve, which puts the text outside the circle. The
    // arrowhead lies on the inner side, with its tip on the curve.
    const Vec2 end = onCurve + e * (2 * style.arrowSize);
    g.lines.push_back({centre, end});
    if (style.archTick)
        tick(g, onCurve, e, style);
    else
        arrow(g, onCurve, -e, style);
    // The text continues the leader beyond its end.
    std::string text = "R" + dimensionValueText(length(onCurve - centre), style.precision);
    // placeText centres the text on the point it is given, so that point has to lie half the
    // estimated width plus the gap beyond the leader's end.
    const double w = estimatedWidth(text, style.textHeight);
    placeText(g, end + e * (w / 2 + style.gap()), e, std::move(text), style);
    return painted(std::move(g), style);
}

DimensionGraphics diameterDimensionGraphics(Vec2 onCurve, Vec2 opposite, const DimensionStyle& style) {
    DimensionGraphics g;
    if (!usable(onCurve) || !usable(opposite)) return g;
    const Vec2 e = unit(onCurve - opposite);
    // Two points that coincide give no direction, and the graphics stay empty.
    if (e == Vec2{}) return g;
    g.lines.push_back({opposite, onCurve});
    if (style.archTick) {
        tick(g, onCurve, e, style);
        tick(g, opposite, e, style);
    } else {
        arrow(g, onCurve, -e, style);
        arrow(g, opposite, e, style);
    }
    placeText(g, (onCurve + opposite) * 0.5, e,
              decodeCadLegacyText("%%c") + dimensionValueText(length(onCurve - opposite), style.precision), style);
    return painted(std::move(g), style);
}

DimensionGraphics ordinateDimensionGraphics(Vec2 origin, Vec2 feature, Vec2 leaderEnd, bool xOrdinate,
                                            const DimensionStyle& style) {
    DimensionGraphics g;
    if (!usable(origin) || !usable(feature) || !usable(leaderEnd)) return g;
    // The leader leaves the feature along the measuring axis' normal and bends once to reach its end.
    const Vec2 axis = xOrdinate ? Vec2{0, 1} : Vec2{1, 0};
    // Signed, so the leader can go either way along the axis. The sideways distance between the
    // feature and the leader's end does not count here.
    const double run = dot(leaderEnd - feature, axis);
    const double sign = run < 0 ? -1.0 : 1.0;
    const Vec2 start = feature + axis * (sign * std::min(style.extOffset, std::fabs(run)));
    // With a run of 10 the leader goes straight to 6, slants from 6 to 8 and goes straight again
    // to its end. The slanted piece takes up the whole sideways shift.
    const Vec2 bend = feature + axis * (run * 0.6);
    const Vec2 knee = leaderEnd - axis * (run * 0.2);
    g.lines.push_back({start, bend});
    g.lines.push_back({bend, knee});
    g.lines.push_back({knee, leaderEnd});
    // The text continues the leader beyond its end, centred on the leader's line.
    const double value = xOrdinate ? feature.x - origin.x : feature.y - origin.y;
    std::string text = dimensionValueText(std::fabs(value), style.precision);
    const double w = estimatedWidth(text, style.textHeight);
    placeText(g, leaderEnd + axis * (sign * (w / 2 + style.gap())), axis, std::move(text), style);
    // placeText has raised the baseline by the gap. Taking that back and going down another half
    // text height puts the middle of the letters on the leader's line.
    g.text.position = g.text.position - perp(onAngle(g.text.rotation)) * (style.gap() + style.textHeight / 2);
    return painted(std::move(g), style);
}

// The first match wins, and case is ignored for ASCII letters only. The pointer leads into the
// list, so it holds only as long as the list is unchanged.
const NamedDimensionStyle* findDimensionStyle(const std::vector<NamedDimensionStyle>& styles, std::string_view name) {
    for (const NamedDimensionStyle& s : styles)
        if (equalsIgnoringAsciiCase(s.name, name)) return &s;
    return nullptr;
}

const DimensionStyle& dimensionStyleNamed(const std::vector<NamedDimensionStyle>& styles, std::string_view name) {
    const NamedDimensionStyle* found = findDimensionStyle(styles, name);
    // An unknown name falls back to the first style, so the list must not be empty. The result
    // refers to an element of the list and must not outlive it.
    return found ? found->style : styles.front().style;
}

bool DimensionGraphics::hasPartColors() const {
    const auto own = [](std::uint32_t c) { return c != kDimensionColorByOwner; };
    // An empty list has no entry to match, which agrees with painted() clearing lists that hold
    // only the owner's colour.
    return own(textColor) || std::any_of(lineColors.begin(), lineColors.end(), own) ||
           std::any_of(arrowColors.begin(), arrowColors.end(), own) ||
           std::any_of(blockTextColors.begin(), blockTextColors.end(), own);
}

EntityStyle dimensionPartStyle(const EntityStyle& owner, std::uint32_t color) {
    if (color == kDimensionColorByOwner) return owner;
    EntityStyle s = owner;
    s.color = color & 0xFFFFFF;
    // An index colour keeps its index in the low byte of the flags: gone with the colour.
    if (s.flags & style_flags::kColorIndex) s.flags &= static_cast<std::uint16_t>(~(style_flags::kColorIndex | 0xFF));
    // Without this the part would still be marked as taking its layer's colour although it now has
    // one of its own.
    s.flags &= static_cast<std::uint16_t>(~style_flags::kColorByLayer);
    return s;
}

DimensionGraphics dimensionGraphics(const DimensionRec& dimension, const DimensionStyle& style) {
    // A stored drawing wins over everything else: neither the style nor the notes, their text
    // included, are applied to it.
    if (dimension.drawn) return *dimension.drawn;
    const DimensionNotes* notes = dimension.notes.get();
    DimensionGraphics g;
    // Both conditions are needed: an angular record without its line starts goes on to the last
    // branch and is drawn as a linear dimension.
    if (notes && notes->hasLineStarts && dimension.kind == 2) {
        // The corner where the two lines, extended, meet; the angle runs from the first line to the second.
        const Vec2 s1 = notes->firstLineStart, s2 = notes->secondLineStart;
        const Vec2 d1 = dimension.p1 - s1, d2 = dimension.p2 - s2;
        const double c = cross(d1, d2);
        // The cross product is the two lengths times the sine of the angle between the lines, so
        // the test does not depend on their size. Nearly parallel lines, or one of zero length,
        // have no usable corner and leave the graphics empty.
        if (std::fabs(c) > kTiny * length(d1) * length(d2)) {
            // For lines (0, 0) to (8, 0) and (2, 1) to (2, 4) the factor is 6 / 24 = 0.25, so the
            // corner is (2, 0). The rays then run to (8, 0) and (2, 4), the farther ends.
            const Vec2 vertex = s1 + d1 * (cross(s2 - s1, d2) / c);
            // Each ray from the corner runs towards the end of its line farther from it.
            const auto far = [&](Vec2 a, Vec2 b) { return length(a - vertex) > length(b - vertex) ? a : b; };
            g = angularDimensionGraphics(vertex, far(s1, dimension.p1), far(s2, dimension.p2), dimension.p3, style);
        }
    } else if (notes && notes->hasRotation && dimension.kind == 0) {
        g = linearDimensionGraphics(dimension.p1, dimension.p2, dimension.p3, onAngle(notes->rotation), style);
    } else if (dimension.kind == 3) {
        g = diameterDimensionGraphics(dimension.p1, dimension.p2, style);
    } else if (dimension.kind == 4) {
        g = radialDimensionGraphics(dimension.p1, dimension.p2, style);
    } else {
        // Measured along the line between the two points, so the text gives their true distance.
        // Kinds without a branch of their own end up here too.
        g = linearDimensionGraphics(dimension.p1, dimension.p2, dimension.p3, dimension.p2 - dimension.p1, style);
    }
    if (notes && !notes->text.empty() && g.hasText) {
        // "<>" stands for the measured value.
        std::string text = notes->text;
        // With a measured value of 5.00, "2x <>" becomes "2x 5.00". Only the first "<>" is
        // replaced, and a text without one takes the place of the value altogether.
        if (const std::size_t at = text.find("<>"); at != std::string::npos) text.replace(at, 2, g.text.text);
        g.text.text = std::move(text);
    }
    return g;
}

DimensionGraphics dimensionGraphics(const DimensionRec& dimension, const std::vector<NamedDimensionStyle>& styles) {
    return dimensionGraphics(dimension, dimensionStyleNamed(styles, dimension.notes ? dimension.notes->styleName : ""));
}

std::shared_ptr<const DimensionNotes> mappedDimensionNotes(const std::shared_ptr<const DimensionNotes>& notes,
                                                           const Mat3& m) {
    // Nothing in these notes depends on position, so the same object is shared instead of copied.
    if (!notes || (!notes->hasLineStarts && !notes->hasRotation)) return notes;
    // The notes are const and may be shared with other records, so the changes go into a copy.
    auto out = std::make_shared<DimensionNotes>(*notes);
    out->firstLineStart = m.apply(out->firstLineStart);
    out->secondLineStart = m.apply(out->secondLineStart);
    // Clearing the flag makes dimensionGraphics pass over the unusable starts and choose another
    // branch.
    if (!isFinite(out->firstLineStart) || !isFinite(out->secondLineStart)) out->hasLineStarts = false;
    // The direction is mapped as a vector, without the translation, and its angle is read back. A
    // matrix that flattens it to zero leaves no angle, and the dimension is then measured straight
    // between its points.
    const Vec2 along = m.applyLinear(onAngle(out->rotation));
    out->rotation = std::atan2(along.y, along.x);
    if (!isFinite(along) || along == Vec2{} || !std::isfinite(out->rotation)) out->hasRotation = false;
    return out;
}

Aabb2 dimensionGraphicsBounds(const DimensionGraphics& graphics) {
    Aabb2 box;
    for (const auto& line : graphics.lines) {
        box.expand(line[0]);
        box.expand(line[1]);
    }
    for (const auto& tri : graphics.arrowheads)
        for (const Vec2 p : tri) box.expand(p);
    if (graphics.hasText) {
        const DimensionText& t = graphics.text;
        const Vec2 r = onAngle(t.rotation), up = perp(r);
        // The position is the middle of the baseline, so the box takes half the estimated width to
        // both sides and the height on the upper side only.
        const double half = estimatedWidth(t) / 2;
        for (const Vec2 c : {t.position - r * half, t.position + r * half, t.position - r * half + up * t.height,
                             t.position + r * half + up * t.height})
            box.expand(c);
    }
    // A block text may hang from its insertion point any way its alignment says: the box takes its estimated
    // extent on every side.
    for (const TextRec& t : graphics.blockTexts) {
        // The larger of the estimated and the reference width, plus one text height as a margin.
        // This overstates the extent, but does not depend on alignment or rotation.
        const double reach = std::max(estimatedWidth(t.text, t.height), t.referenceWidth) + t.height;
        box.expand(t.position - Vec2{reach, reach});
        box.expand(t.position + Vec2{reach, reach});
    }
    return box;
}

std::shared_ptr<const DimensionGraphics> mappedDimensionDrawing(const std::shared_ptr<const DimensionGraphics>& drawn,
                                                                const Mat3& m) {
    if (!drawn) return nullptr;
    DimensionGraphics out = *drawn;
    // One value that is not finite discards the whole mapped drawing, so a caller gets either a
    // complete one or null. The source drawing is left unchanged.
    bool finite = true;
    const auto map = [&](Vec2& p) {
        p = m.apply(p);
        finite = finite && isFinite(p);
    };
    for (auto& line : out.lines)
        for (Vec2& p : line) map(p);
    for (auto& tri : out.arrowheads)
        for (Vec2& p : tri) map(p);
    if (out.hasText) {
        const Vec2 along = m.applyLinear(onAngle(out.text.rotation));
        // Both vectors are taken from the old rotation, so they must be computed before it is
        // overwritten below. The length of the mapped up vector is the scale of the height: a
        // uniform scale by 2 doubles it.
        const Vec2 up = m.applyLinear(perp(onAngle(out.text.rotation)));
        map(out.text.position);
        out.text.height *= length(up);
        out.text.rotation = std::atan2(along.y, along.x);
        finite = finite && std::isfinite(out.text.height) && std::isfinite(out.text.rotation);
    }
    for (TextRec& t : out.blockTexts) {
        applyTextAffine(t, m);
        finite = finite && isFinite(t.position) && std::isfinite(t.height) && std::isfinite(t.rotation) &&
                 std::isfinite(t.referenceWidth);
    }
    if (!finite) return nullptr;
    return std::make_shared<const DimensionGraphics>(std::move(out));
}

TextRec dimensionTextRecord(const DimensionText& text, const EntityStyle& style, const std::string& fontName) {
    TextRec rec;
    // Goes from the middle of the baseline back to its left end, where the record starts. Four
    // letters of height 2.5 are taken as 7 wide, so the start lies 3.5 back along the text.
    rec.position = text.position - onAngle(text.rotation) * (estimatedWidth(text) / 2);
    rec.height = text.height;
    rec.rotation = text.rotation;
    rec.style = style;
    rec.text = text.text;
    rec.fontName = fontName;
    rec.lineSpacing = 1.2;
    rec.alive = true;
    return rec;
}

std::uint64_t addDimensionEntities(GeometryStore& store, const DimensionGraphics& graphics, const EntityStyle& style,
                                   const std::string& fontName) {
    // Counts only what the store took; an add that returns 0 is passed over and the rest still
    // goes in.
    std::uint64_t added = 0;
    for (std::size_t i = 0; i < graphics.lines.size(); ++i)
        if (store.addLine(graphics.lines[i][0], graphics.lines[i][1],
                          dimensionPartStyle(style, graphics.lineColor(i))) != 0)
            ++added;
    for (std::size_t i = 0; i < graphics.arrowheads.size(); ++i) {
        const std::array<Vec2, 3>& tri = graphics.arrowheads[i];
        // The colour is settled before the fill flag is set and before it is copied into the
        // surface's appearance, so outline style and fill agree.
        EntityStyle fill = dimensionPartStyle(style, graphics.arrowColor(i));
        fill.flags |= style_flags::kHatch;
        SurfaceAppearance solid;
        solid.kind = 1;
        solid.baseColor = fill.color & 0xFFFFFF;
        if (store.addSurface({{tri[0], tri[1], tri[2]}}, fill, std::move(solid)) != 0) ++added;
    }
    // The notes can leave the text empty, and then no entity is made for it.
    if (graphics.hasText && !graphics.text.text.empty()) {
        const EntityStyle textStyle = dimensionPartStyle(style, graphics.textColor);
        const TextRec t = dimensionTextRecord(graphics.text, textStyle, fontName);
        if (store.addText(t.position, t.text, t.height, t.rotation, textStyle, fontName, false, 0.0, t.lineSpacing) !=
            0)
            ++added;
    }
    for (std::size_t i = 0; i < graphics.blockTexts.size(); ++i) {
        const TextRec& t = graphics.blockTexts[i];
        // Tested on the text as shown, so one made up of nothing but formatting is left out as
        // well.
        if (!ShownText(t.text, t.multiline).text().empty() &&
            store.addText(t.position, t.text, t.height, t.rotation,
                          dimensionPartStyle(style, graphics.blockTextColor(i)), t.fontName, t.multiline,
                          t.referenceWidth, t.lineSpacing, t.alignment) != 0)
            ++added;
    }
    return added;
}

void expandDimensions(GeometryStore& store, const std::vector<NamedDimensionStyle>& styles,
                      const std::string& fontName) {
    // Copied out first, because the erasing and adding below change the store while the records
    // are still being read. Erased records are skipped.
    std::vector<DimensionRec> dimensions;
    for (const DimensionRec& d : store.dimensions)
        if (d.alive) dimensions.push_back(d);
    for (const DimensionRec& d : dimensions) {
        store.erase(d.id);
        // The new entities take over the style of the dimension they replace. The style list must
        // not be empty if there is a live dimension, since a name without a match takes the first
        // entry.
        addDimensionEntities(store, dimensionGraphics(d, styles), d.style, fontName);
    }
}

}  // namespace ov
