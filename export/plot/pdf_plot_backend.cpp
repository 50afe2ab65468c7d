#include "pdf_plot_backend.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/finite_points.h"

namespace ov::pdf_plot {

namespace {

// Widths and marker sizes come in 96-dpi pixels; a pixel is 0.75 point.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// The renderer's floor for a line without a lineweight: such lines plot as the thinnest the device draws.
constexpr float kHairlinePixels = 1.15f;
constexpr double kPointMarkerPixels = 3.0;
// One dot of a 600-dpi device, the finest a plot is drawn for.
constexpr double kDotPoints = 72.0 / 600.0;

double signedArea(std::span<const Vec2> polygon) {
    double area = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) area += cross(polygon[i], polygon[(i + 1) % polygon.size()]);
    return area;
}

// No turn against the others (straight runs allowed).
bool convex(std::span<const Vec2> polygon) {
    const std::size_t n = polygon.size();
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = polygon[i], b = polygon[(i + 1) % n], c = polygon[(i + 2) % n];
        const double turn = cross(b - a, c - b);
        if (turn == 0) continue;
        const int s = turn > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    return true;
}

// The largest page side a PDF takes, in points.
constexpr double kMaxPagePoints = 14400.0;

// The dash array of the pattern's dashes (dots, with `dots`), page lengths `unit` to a pattern unit, with the
// phase at which it starts: on and off lengths from an on one, the pattern turned to start with one. Empty
// when the pattern has nothing to draw that way, or nothing else.
std::string dashArray(std::span<const double> pattern, double unit, double phase, bool dots, double& start) {
    std::vector<std::pair<bool, double>> runs;  // (on, length), neighbours alternate
    for (const double e : pattern) {
        const bool on = dots ? std::fabs(e) <= 1e-12 : e > 1e-12;
        const double length = std::fabs(e) <= 1e-12 ? 0.0 : std::fabs(e) * unit;
        if (!runs.empty() && runs.back().first == on)
            runs.back().second += length;
        else
            runs.emplace_back(on, length);
    }
    double period = 0.0;
    for (const auto& [on, length] : runs) period += length;
    const bool anyOn = std::any_of(runs.begin(), runs.end(), [](const auto& r) { return r.first; });
    const bool anyOff = std::any_of(runs.begin(), runs.end(), [](const auto& r) { return !r.first && r.second > 0; });
    if (!anyOn || !anyOff || !(period > 0) || !std::isfinite(period)) return {};
    double lead = 0.0;  // an off run before the first on one goes to the end
    if (!runs.front().first) {
        lead = runs.front().second;
        if (runs.back().first)
            runs.push_back(runs.front());
        else
            runs.back().second += lead;
        runs.erase(runs.begin());
    }
    if (runs.back().first) runs.emplace_back(false, 0.0);
    start = std::fmod(std::fmod(phase * unit - lead, period) + period, period);
    std::string array;
    for (const auto& r : runs) {
        std::ostringstream number;
        putNumber(number, r.second);
        array += (array.empty() ? "" : " ") + number.str();
    }
    return array;
}

// The renderer gives a plot its colours on paper already; selection, lock and dim marks are the screen's.
std::uint32_t plotColour(const render::PrimitiveStyle& style) { return style.color & 0xFFFFFF; }

}  // namespace

void PdfPlotBackend::pagePair(Vec2 page) {
    putNumber(out_, page.x);
    out_.put(' ');
    putNumber(out_, page.y);
}

void PdfPlotBackend::flush() {
    if (open_) {
        putEnd();
        put(out_, " S\n");
        open_ = false;
    }
    if (filling_) {
        put(out_, "f\n");
        filling_ = false;
    }
}

void PdfPlotBackend::stroke(const render::PrimitiveStyle& style) {
    const std::uint32_t rgb = plotColour(style);
    const double width = style.lineweightPx > kHairlinePixels ? style.lineweightPx * kPointsPerPixel : 0.0;
    if (stroked_ && rgb == strokeRgb_ && width == width_) return;
    flush();
    rgb01(out_, rgb);
    put(out_, " RG\n");
    putNumber(out_, width);
    put(out_, " w\n");
    if (!stroked_) put(out_, "[] 0 d\n");
    stroked_ = true;
    strokeRgb_ = rgb;
    width_ = width;
}

void PdfPlotBackend::line(Vec2 a, Vec2 b, const render::PrimitiveStyle& style) {
    if (!isFinite(a) || !isFinite(b)) return;
    stroke(style);
    if (filling_) flush();
    const Vec2 p = mapping_.page(a), q = mapping_.page(b);
    if (a == b) {
        // A dot: a round cap of no length shows nothing at hairline width, so it gets a pen of its own.
        flush();
        put(out_, "q ");
        putNumber(out_, std::max<double>(style.lineweightPx, kHairlinePixels) * kPointsPerPixel);
        put(out_, " w ");
        pagePair(p);
        put(out_, " m ");
        pagePair(q);
        put(out_, " l S Q\n");
        return;
    }
    if (open_ && continues(p, q)) {
        // A dash that a gap no dot of the device can show parts from the last one lengthens it.
        last_ = q;
        return;
    }
    if (open_ && p == last_) {
        putEnd();
    } else {
        flush();
        pagePair(p);
        put(out_, " m");
        open_ = true;
    }
    from_ = p;
    last_ = q;
}

bool PdfPlotBackend::continues(Vec2 p, Vec2 q) const {
    const Vec2 along = last_ - from_, next = q - p;
    const double l = length(along), n = length(next);
    if (!(l > 0) || !(n > 0) || length(p - last_) > kDotPoints) return false;
    // Onward along the same line, within a hundredth of a dot of it.
    if (dot(along, next) <= 0) return false;
    const double tolerance = kDotPoints * 0.01;
    return std::fabs(cross(along, p - from_)) <= tolerance * l && std::fabs(cross(along, q - from_)) <= tolerance * l;
}

void PdfPlotBackend::putEnd() {
    put(out_, " ");
    pagePair(last_);
    put(out_, " l");
}

void PdfPlotBackend::fillPolygon(std::span<const Vec2> polygon, const render::PrimitiveStyle& style) {
    if (polygon.size() < 3 || !allFinite(polygon)) return;
    const double opacity = std::clamp(static_cast<double>(style.opacity), 0.0, 1.0);
    // Nearly equal opacities share one state.
    const double a = static_cast<double>(std::llround(opacity * 1000.0)) / 1000.0;
    const std::uint32_t rgb = plotColour(style);
    const double area = signedArea(polygon);
    if (a >= 1.0 && style.evenOdd && convex(polygon)) {
        // The pieces of a band (a wide polyline, an arrowhead) are filled together, each turned
        // counter-clockwise, so the nonzero rule gives their union: pieces filled one by one leave
        // anti-aliased seams that turn a band into a grey hatching.
        if (open_ || (filling_ && fillRgb_ != rgb)) flush();
        if (!filling_) {
            rgb01(out_, rgb);
            put(out_, " rg\n");
            filling_ = true;
            fillRgb_ = rgb;
        }
        figure(polygon, area < 0);
        return;
    }
    flush();
    if (a < 1.0) {
        auto [it, added] = states_.emplace(a, static_cast<int>(opacities_.size()));
        if (added) opacities_.push_back(a);
        put(out_, "q /GS");
        put(out_, std::to_string(it->second));
        put(out_, " gs\n");
    }
    rgb01(out_, rgb);
    put(out_, " rg\n");
    // A region with islands comes as one polygon whose loops are joined along edges that cancel.
    figure(polygon, false);
    put(out_, style.evenOdd ? "f*\n" : "f\n");
    if (a < 1.0) put(out_, "Q\n");
}

void PdfPlotBackend::figure(std::span<const Vec2> polygon, bool reversed) {
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        pagePair(mapping_.page(polygon[reversed ? n - 1 - i : i]));
        put(out_, i == 0 ? " m " : " l ");
    }
    put(out_, "h ");
}

bool PdfPlotBackend::dashedLine(Vec2 a, Vec2 b, std::span<const double> pattern, double phase, double dotSize,
                                const render::PrimitiveStyle& style) {
    if (!isFinite(a) || !isFinite(b) || a == b || !std::isfinite(phase)) return false;
    Vec2 p = mapping_.page(a), q = mapping_.page(b);
    const double unit = length(q - p) / length(b - a);
    if (!(unit > 0) || !std::isfinite(unit)) return false;
    // Only the part on the largest page is written, from the pattern's place there: a reader walks every
    // dash from the start of the path.
    double t0 = 0, t1 = 1;
    if (!clipSegmentToBox(p, q, {-kDotPoints, -kDotPoints, kMaxPagePoints, kMaxPagePoints}, t0, t1)) return true;
    phase += t0 * length(b - a);
    const Vec2 d = q - p;
    q = p + d * t1;
    p = p + d * t0;
    // A pattern repeating within a device dot prints as the stroke it looks like (and spares readers the
    // millions of dashes).
    double period = 0;
    for (const double e : pattern) period += std::fabs(e) * unit;
    if (!(period >= kDotPoints)) return false;
    double dashStart = 0, dotStart = 0;
    const std::string dashes = dashArray(pattern, unit, phase, false, dashStart);
    const std::string dots = dashArray(pattern, unit, phase, true, dotStart);
    if (dashes.empty() && dots.empty()) return false;
    stroke(style);
    flush();
    const auto pass = [&](const std::string& array, double start, const double* width) {
        put(out_, "q ");
        if (width) {
            putNumber(out_, *width);
            put(out_, " w ");
        }
        put(out_, "[" + array + "] ");
        putNumber(out_, start);
        put(out_, " d ");
        pagePair(p);
        put(out_, " m ");
        pagePair(q);
        put(out_, " l S Q\n");
    };
    if (!dashes.empty()) pass(dashes, dashStart, nullptr);
    // As point() draws a linetype's dot: round, as wide as its marker.
    const double dotWidth = std::max(dotSize, 1.0) * kPointsPerPixel;
    if (!dots.empty()) pass(dots, dotStart, &dotWidth);
    return true;
}

void PdfPlotBackend::point(Vec2 p, double size, const render::PrimitiveStyle& style) {
    if (!isFinite(p) || !std::isfinite(size)) return;
    stroke(style);
    flush();
    const Vec2 c = mapping_.page(p);
    if (size < kPointMarkerPixels) {
        // A dot of a linetype: round, as wide as the marker.
        put(out_, "q ");
        putNumber(out_, std::max(size, 1.0) * kPointsPerPixel);
        put(out_, " w ");
        pagePair(c);
        put(out_, " m ");
        pagePair(c);
        put(out_, " l S Q\n");
        return;
    }
    // A point entity: a cross of two thirds of the marker's size each way, in points.
    const double r = size * 2.0 / 3.0;
    pagePair({c.x - r, c.y});
    put(out_, " m ");
    pagePair({c.x + r, c.y});
    put(out_, " l S\n");
    pagePair({c.x, c.y - r});
    put(out_, " m ");
    pagePair({c.x, c.y + r});
    put(out_, " l S\n");
}

void PdfPlotBackend::text(const render::TextPrimitive& t, const render::PrimitiveStyle& style) {
    if (!isFinite(t.position) || !std::isfinite(t.height) || !std::isfinite(t.rotation) || t.text.empty()) return;
    // SHX strokes keep the stroke state.
    stroke(style);
    flush();
    record_.position = t.position;
    record_.height = t.height;
    record_.rotation = t.rotation;
    record_.text.assign(t.text);
    record_.fontName.assign(t.font);
    record_.multiline = t.paragraph;
    record_.referenceWidth = t.width;
    record_.alignment = t.alignment;
    record_.lineSpacing = t.lineSpacing;
    drawText(out_, record_, mapping_, plotColour(style), text_);
}

}  // namespace ov::pdf_plot
