/*
 * Turns SVG path data into flattened point lists and SVG transform text into one affine matrix.
 * PathCompiler makes a single pass: run picks a command, the command's method pulls its parameters
 * from the shared cursor, and each resulting point goes through add, which drops repeats and
 * enforces the point budget. The current point, subpath start and last control points carry over
 * from command to command, so commands must be handled strictly in text order. Curves and arcs are
 * sampled into chords here, before any matrix is applied. Malformed input throws
 * std::runtime_error, and the partial result is lost.
 */
#include "svg_path.h"
#include "core/geometry/ascii_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "core/geometry/cubic_polynomial.h"
#include "core/geometry/math_simd.h"
#include "svg_number.h"

namespace ov::svg {

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The distance rule of addUnique: farther than 1e-12, measured on the square unless that overflows.
bool distinct(Vec2 last, Vec2 p) {
    const double dx = p.x - last.x, dy = p.y - last.y;
    const double square = dx * dx + dy * dy;
    // Huge coordinates can overflow the square while the distance itself still fits: dx = 1e200
    // squares to infinity, yet hypot gives 1e200. If hypot is not finite either, the points count
    // as not distinct.
    if (std::isfinite(square)) return square > 1e-24;
    const double root = std::hypot(dx, dy);
    return std::isfinite(root) && root > 1e-12;
}

constexpr double kArcStep = 0.17453292519943295;  // 10 degrees

// One pass over path data; the current subpath is always the last one.
class PathCompiler {
public:
    PathCompiler(std::string_view d, std::uint64_t maxPoints) : cursor_{d, 0}, maxPoints_(maxPoints) {}

    CompiledPath run() {
        const std::string_view d = cursor_.text;
        // A reference, not a copy: the command methods advance the same offset through
        // cursor_.number.
        std::size_t& at = cursor_.offset;
        for (;;) {
            while (at < d.size() && (isCSpace(d[at]) || d[at] == ',')) ++at;
            // Moves the result out, so a compiler object is good for one run.
            if (at >= d.size()) return std::move(out_);
            char command;
            if (isLetter(d[at])) {
                command = d[at++];
                last_ = command;
            } else {
                // Each command method consumes all its repeated parameter groups itself, so a
                // number met here stands at the very start or right after Z, where there is no
                // command to repeat: "M0 0Z 5 5" fails.
                if (last_ == 0) fail("SVG path missing command");
                command = last_;
            }
            const char upper = upperAscii(command);
            const bool relative = command != upper;
            if (upper != 'M' && upper != 'Z') {
                if (out_.subpaths.empty() || !completed_) fail("SVG path must begin with M/m");
                if (std::string_view("LHVCSQTA").find(upper) == std::string_view::npos)
                    throw std::runtime_error(std::string("Unsupported SVG path command: ") + upper);
            }
            // The flags are stored only after the command has run, so S and T still see what the
            // previous command left. Any command outside the same curve family clears them, and an
            // S after L starts with no reflection.
            bool keepCubic = false, keepQuad = false;
            switch (upper) {
                case 'M': moveTo(command == 'm'); break;
                case 'Z': closePath(); break;
                case 'L': lineTo(relative); break;
                case 'H': axisLine(relative, true); break;
                case 'V': axisLine(relative, false); break;
                case 'C':
                case 'S':
                    cubic(relative, upper == 'S');
                    keepCubic = true;
                    break;
                case 'Q':
                case 'T':
                    quadratic(relative, upper == 'T');
                    keepQuad = true;
                    break;
                case 'A': arc(relative); break;
            }
            completed_ = true;
            cubicReflect_ = keepCubic;
            quadReflect_ = keepQuad;
        }
    }

private:
    double required() {
        double v = 0;
        if (!cursor_.number(v)) fail("Missing SVG path parameter");
        return v;
    }

    void add(Vec2 p) {
        // Only the current subpath is compared against: its first point is stored even when it
        // equals the last point of the subpath before it.
        const PathSub& sub = out_.subpaths.back();
        if (sub.count != 0 && !distinct(out_.points.back(), p)) return;
        // Tested after the duplicate check, so repeated points cost nothing and exactly maxPoints_
        // points are accepted over all subpaths together.
        if (out_.points.size() >= maxPoints_) fail("SVG point budget exceeded");
        out_.points.push_back(p);
        ++out_.subpaths.back().count;
    }

    void moveTo(bool lowerCase) {
        Vec2 p{required(), 0};
        p.y = required();
        // A leading "m" has no current point yet and is read as absolute.
        if (lowerCase && completed_) p = p + current_;
        // Records the index its first point will get, and must come before add, which counts into
        // the last subpath.
        out_.subpaths.push_back(PathSub{out_.points.size(), 0, false});
        current_ = start_ = p;
        add(p);
        double x = 0;
        // Further pairs are line-tos in the same subpath: "m1 1 2 0 0 2" yields (1,1), (3,1),
        // (3,3).
        while (cursor_.number(x)) {
            Vec2 q{x, required()};
            if (lowerCase) q = q + current_;
            current_ = q;
            add(q);
            last_ = lowerCase ? 'l' : 'L';
        }
    }

    void closePath() {
        if (out_.subpaths.empty()) fail("SVG close without subpath");
        out_.subpaths.back().closed = true;
        // The closing edge is expressed by the flag alone; no copy of the start point is added. A
        // relative command that follows counts from the start point.
        current_ = start_;
        last_ = 0;
    }

    void lineTo(bool relative) {
        double x = 0;
        if (!cursor_.number(x)) fail("Missing L parameters");
        do {
            Vec2 q{x, required()};
            if (relative) q = q + current_;
            current_ = q;
            add(q);
        } while (cursor_.number(x));
    }

    void axisLine(bool relative, bool horizontal) {
        double v = 0;
        if (!cursor_.number(v)) fail(horizontal ? "Missing H parameter" : "Missing V parameter");
        do {
            // Works on current_ in place, so the other coordinate is kept and relative values
            // accumulate: "h5 5" from x = 0 adds x = 5, then x = 10.
            double& coordinate = horizontal ? current_.x : current_.y;
            coordinate = relative ? coordinate + v : v;
            add(current_);
        } while (cursor_.number(v));
    }

    void cubic(bool relative, bool smooth) {
        double first = 0;
        if (!cursor_.number(first)) fail(smooth ? "Missing S parameters" : "Missing C parameters");
        do {
            // Taken anew for each segment: all relative points of one segment count from its
            // start, not from each other.
            const Vec2 base = relative ? current_ : Vec2{};
            Vec2 p1;
            if (smooth) {
                // Mirrors the previous second control point through the current point: current
                // (10,0) and control (8,3) give (12,-3).
                p1 = cubicReflect_ ? current_ * 2.0 - cubicControl_ : current_;
            } else {
                p1 = Vec2{first, required()} + base;
                // The variable now holds the x of the second control point, which for S was
                // already read by the loop condition.
                first = required();
            }
            const Vec2 p2 = Vec2{first, required()} + base;
            Vec2 p3{required(), 0};
            p3.y = required();
            p3 = p3 + base;
            const math::CubicPolynomial2D curve = math::cubicFromBezier(current_, p1, p2, p3);
            std::array<Vec2, kCubicSampleT.size()> samples;
            math::evaluateCubicBatch(curve, kCubicSampleT, samples);
            for (const Vec2 s : samples) add(s);
            cubicControl_ = p2;
            // The given end point, not the last sample, so evaluation rounding does not build up
            // over a chain of segments.
            current_ = p3;
            cubicReflect_ = true;
            quadReflect_ = false;
        } while (cursor_.number(first));
    }

    void quadratic(bool relative, bool smooth) {
        double first = 0;
        if (!cursor_.number(first)) fail(smooth ? "Missing T parameters" : "Missing Q parameters");
        do {
            const Vec2 base = relative ? current_ : Vec2{};
            Vec2 control;
            if (smooth) {
                control = quadReflect_ ? current_ * 2.0 - quadControl_ : current_;
            } else {
                control = Vec2{first, required()} + base;
                first = required();
            }
            const Vec2 end = Vec2{first, required()} + base;
            const Vec2 p0 = current_;
            // Starts at 1 because the segment's start is already the current point; at j = 12 the
            // weights are 0, 0 and 1, which gives the end point itself.
            for (int j = 1; j <= 12; ++j) {
                const double t = j / 12.0, u = 1.0 - t;
                add(p0 * (u * u) + control * (2.0 * t * u) + end * (t * t));
            }
            quadControl_ = control;
            current_ = end;
            quadReflect_ = true;
            cubicReflect_ = false;
        } while (cursor_.number(first));
    }

    void arc(bool relative) {
        double rx = 0;
        if (!cursor_.number(rx)) fail("Missing A parameters");
        do {
            const double ry = required(), rotation = required(), large = required(), sweep = required();
            Vec2 end{required(), 0};
            end.y = required();
            if (relative) end = end + current_;
            if (large != 0.0 && large != 1.0) fail("SVG arc flags must be 0 or 1");
            if (sweep != 0.0 && sweep != 1.0) fail("SVG arc flags must be 0 or 1");
            flattenArc(std::fabs(rx), std::fabs(ry), rotation, large == 1.0, sweep == 1.0, end);
            current_ = end;
        } while (cursor_.number(rx));
    }

    // The endpoint-to-centre conversion of the SVG implementation notes (F.6.5, F.6.6), in the form that keeps
    // radii far larger than the chord from overflowing: everything goes through d, the half chord measured in
    // the frame where the ellipse is a unit circle.
    void flattenArc(double rx, double ry, double rotation, bool large, bool sweep, Vec2 p2) {
        const Vec2 p1 = current_;
        // A zero radius makes the arc a straight line. The negated comparisons also catch NaN.
        if (!(rx > 0) || !(ry > 0) || !distinct(p1, p2)) {
            add(p2);
            return;
        }
        const double phi = rotation * std::numbers::pi / 180.0;
        const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
        const double hx = (p1.x - p2.x) / 2.0, hy = (p1.y - p2.y) / 2.0;
        const double x1 = cosPhi * hx + sinPhi * hy;
        const double y1 = -sinPhi * hx + cosPhi * hy;
        double d = std::hypot(x1 / rx, y1 / ry);
        // Decided before the radii are normalised below, because d may then drop under 1 although
        // they must still be scaled. With tiny equal radii and a chord of 1, d becomes 0.5 and the
        // radii end up 0.5, half the chord.
        const bool grow = d >= 1.0;
        if (!std::isfinite(d)) {
            // Radii so small that the quotient overflows: they are about to be scaled up, so only their ratio
            // counts. An ellipse flat beyond that ratio is the chord.
            const double largest = std::max(rx, ry);
            rx /= largest;
            ry /= largest;
            d = std::hypot(x1 / rx, y1 / ry);
            if (!std::isfinite(d)) {
                add(p2);
                return;
            }
        }
        if (grow) {
            // Radii too small for the chord grow until the chord is a diameter.
            rx *= d;
            ry *= d;
            d = 1.0;
        } else if (!large && d < 1e-6) {
            // The short way round turns through less than a ten-thousandth of a degree and strays from the chord
            // by less than 1e-7 of its length: it is the chord.
            add(p2);
            return;
        }
        // Worked case: from (10,0) to (0,10) with both radii 10, large 0, sweep 1. Then x1 = 5, y1
        // = -5, d = 0.7071 and coef = 1, so the centre is (0,0). Equal flags flip the sign and
        // select the other centre, here (10,10).
        double coef = std::sqrt(std::max(0.0, 1.0 - d * d)) / d;
        if (large == sweep) coef = -coef;
        const double cxp = coef * rx * (y1 / ry);
        const double cyp = -coef * ry * (x1 / rx);
        const double cx = cosPhi * cxp - sinPhi * cyp + (p1.x + p2.x) / 2.0;
        const double cy = sinPhi * cxp + cosPhi * cyp + (p1.y + p2.y) / 2.0;
        // The long way round a huge ellipse leaves any drawing.
        if (!std::isfinite(cx) || !std::isfinite(cy)) fail("SVG transformed coordinate exceeds safe CAD range");
        // Start and end as seen from the centre on the unit circle; in the case above (1,0) and
        // (0,1).
        const Vec2 u{(x1 - cxp) / rx, (y1 - cyp) / ry};
        const Vec2 v{(-x1 - cxp) / rx, (-y1 - cyp) / ry};
        const double lu = length(u), lv = length(v);
        double theta1 = std::acos(std::clamp(u.x / lu, -1.0, 1.0));
        if (u.y < 0) theta1 = -theta1;
        double delta = std::acos(std::clamp(dot(u, v) / (lu * lv), -1.0, 1.0));
        if (cross(u, v) < 0) delta = -delta;
        // acos yields the short turn; the sweep flag fixes the direction. With large 1 and sweep 0
        // in the case above, +90 degrees becomes -270.
        if (!sweep && delta > 0) delta -= 2.0 * std::numbers::pi;
        if (sweep && delta < 0) delta += 2.0 * std::numbers::pi;
        // Written so that a NaN from degenerate input falls to the minimum instead of reaching the cast.
        double steps = std::ceil(std::fabs(delta) / kArcStep);
        // Short arcs still get four chords; a 45 degree arc gets ceil(4.5) = 5.
        if (!(steps >= 4.0)) steps = 4.0;
        if (steps > 96.0) steps = 96.0;
        const int n = static_cast<int>(steps);
        for (int j = 1; j < n; ++j) {
            const double theta = theta1 + (static_cast<double>(j) / n) * delta;
            const double ct = std::cos(theta), st = std::sin(theta);
            add(Vec2{cx + rx * cosPhi * ct - ry * sinPhi * st, cy + rx * sinPhi * ct + ry * cosPhi * st});
        }
        add(p2);  // exactly where the next command starts
    }

    PathCursor cursor_;
    std::uint64_t maxPoints_;
    CompiledPath out_;
    Vec2 current_;
    Vec2 start_;
    // Zero means there is no command that bare numbers could repeat.
    char last_ = 0;
    bool completed_ = false;
    // Both control points are absolute and meaningful only while the matching reflect flag is set.
    Vec2 cubicControl_;
    Vec2 quadControl_;
    bool cubicReflect_ = false;
    bool quadReflect_ = false;
};

}  // namespace

// Sixteenths of the segment, without 0 because the start point is already stored. The values are
// exact in binary.
const std::array<double, 16> kCubicSampleT{0.0625, 0.125, 0.1875, 0.25, 0.3125, 0.375, 0.4375, 0.5,
                                           0.5625, 0.625, 0.6875, 0.75, 0.8125, 0.875, 0.9375, 1.0};

// The product applies B first, then A.
Affine mul(const Affine& A, const Affine& B) {
    return {A.a * B.a + A.c * B.b, A.b * B.a + A.d * B.b,       A.a * B.c + A.c * B.d,
            A.b * B.c + A.d * B.d, A.a * B.e + A.c * B.f + A.e, A.b * B.e + A.d * B.f + A.f};
}

Vec2 checkedApply(const Affine& m, Vec2 p) {
    const Vec2 q{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || std::fabs(q.x) > 1e12 || std::fabs(q.y) > 1e12)
        fail("SVG transformed coordinate exceeds safe CAD range");
    return q;
}

void addUnique(std::vector<Vec2>& points, Vec2 p) {
    if (points.empty() || distinct(points.back(), p)) points.push_back(p);
}

// Returns false, leaving out untouched, at the end of the text or at a letter, which is how a
// command's repetition ends. Anything else that is not a finite number throws. Separators are
// optional: "10-5" reads as 10 and -5, ".5.5" as 0.5 twice.
bool PathCursor::number(double& out) {
    while (offset < text.size() && (isCSpace(text[offset]) || text[offset] == ',')) ++offset;
    if (offset >= text.size() || isLetter(text[offset])) return false;
    const NumberPrefix n = readNumberPrefix(text.substr(offset));
    if (!n.valid()) fail("Invalid SVG path number");
    out = n.value;
    offset += n.consumed;
    return true;
}

CompiledPath compilePath(std::string_view d, std::uint64_t maxPoints) { return PathCompiler(d, maxPoints).run(); }

Affine parseTransform(std::string_view text) {
    // Relies on a default Affine being the identity: empty text returns it unchanged, and
    // translate and scale below set only their own fields.
    Affine m;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && (isCSpace(text[at]) || text[at] == ',')) ++at;
        if (at >= text.size()) return m;
        std::string name;
        while (at < text.size() && isLetter(text[at])) {
            const char c = text[at++];
            name.push_back(lowerAscii(c));
        }
        while (at < text.size() && isCSpace(text[at])) ++at;
        if (at >= text.size() || text[at] != '(') fail("Malformed SVG transform");
        const std::size_t open = at;
        std::size_t depth = 0;
        for (; at < text.size(); ++at) {
            if (text[at] == '(') ++depth;
            // The scan starts on the opening parenthesis, so depth is at least 1 before a closing
            // one is counted and cannot wrap below zero.
            if (text[at] == ')' && --depth == 0) break;
        }
        if (at >= text.size()) fail("Unclosed SVG transform");
        const std::vector<double> v = numberList(text.substr(open + 1, at - open - 1));
        ++at;
        Affine t;
        if (name == "translate") {
            if (v.size() != 1 && v.size() != 2) fail("Invalid translate");
            t.e = v[0];
            t.f = v.size() == 2 ? v[1] : 0.0;
        } else if (name == "scale") {
            if (v.size() != 1 && v.size() != 2) fail("Invalid scale");
            t.a = v[0];
            t.d = v.size() == 2 ? v[1] : v[0];
        } else if (name == "rotate") {
            if (v.size() != 1 && v.size() != 3) fail("Invalid rotate");
            const double angle = v[0] * std::numbers::pi / 180.0;
            const Affine r{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
            if (v.size() == 1) {
                t = r;
            } else {
                // Moves the centre to the origin, rotates, and moves back: "rotate(90 10 0)" keeps
                // (10,0) and takes (20,0) to (10,10).
                t = mul(mul(Affine{1, 0, 0, 1, v[1], v[2]}, r), Affine{1, 0, 0, 1, -v[1], -v[2]});
            }
        } else if (name == "matrix") {
            if (v.size() != 6) fail("Invalid matrix");
            t = Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
        } else {
            throw std::runtime_error("Unsupported SVG transform: " + name);
        }
        // The rightmost transform acts on a point first: "translate(10) scale(2)" takes x = 1 to
        // 12, not 22.
        m = mul(m, t);
    }
}

}  // namespace ov::svg
