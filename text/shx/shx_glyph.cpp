// SHX shape decoding: pen control, length scaling, the location stack, X-Y displacements, one-byte vectors,
// octant, fractional and bulge arcs (as chords of at most 2.5 degrees) and the vertical-text flag, whose
// command horizontal text skips. Subshapes are refused.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

#include "text/shx/shx_font.h"

namespace ov::shx::vector_text {

namespace {

// Unit steps of the one-byte vectors by direction; diagonals move one unit on each axis.
constexpr Vec2 kDirections[16] = {
    {1.0, 0.0},  {1.0, 0.5},   {1.0, 1.0},   {0.5, 1.0},   {0.0, 1.0},  {-0.5, 1.0}, {-1.0, 1.0}, {-1.0, 0.5},
    {-1.0, 0.0}, {-1.0, -0.5}, {-1.0, -1.0}, {-0.5, -1.0}, {0.0, -1.0}, {0.5, -1.0}, {1.0, -1.0}, {1.0, -0.5},
};

// Octant boundaries, counter-clockwise from 3 o'clock, exact where the angle allows.
constexpr double kHalfRoot2 = 0.70710678118654752440;
constexpr Vec2 kOctants[8] = {{1, 0},  {kHalfRoot2, kHalfRoot2},   {0, 1},  {-kHalfRoot2, kHalfRoot2},
                              {-1, 0}, {-kHalfRoot2, -kHalfRoot2}, {0, -1}, {kHalfRoot2, -kHalfRoot2}};

constexpr double kPositionLimit = 1000000.0;
constexpr std::size_t kStrokeLimit = 16384;  // a move is refused once more strokes than this are held
constexpr double kMinimumFactor = 0.000001;
constexpr double kMaximumFactor = 1000000.0;
constexpr std::size_t kStackDepth = 16;
constexpr double kChordRadians = 2.5 * std::numbers::pi / 180.0;
constexpr double kDegree = std::numbers::pi / 180.0;

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> bytes, bool oneByteSubshapes, Glyph& out)
        : bytes_(bytes), oneByteSubshapes_(oneByteSubshapes), out_(out) {}

    bool run() {
        for (;;) {
            std::uint8_t op = 0;
            if (!next(op)) return false;
            if (op >= 16) {
                const Vec2 d = kDirections[op & 0x0F];
                const double length = static_cast<double>(op >> 4) * factor_;
                if (!step({d.x * length, d.y * length})) return false;
                continue;
            }
            switch (op) {
                case 0:
                    if (depth_ != 0) return false;
                    out_.advance = pos_.x;
                    out_.valid = true;
                    return true;
                case 1: penDown_ = true; break;
                case 2: penDown_ = false; break;
                case 3:
                case 4:
                    if (!scale(op == 3)) return false;
                    break;
                case 5:
                    if (depth_ == kStackDepth) return false;
                    stack_[depth_++] = pos_;
                    break;
                case 6:
                    if (depth_ == 0) return false;
                    pos_ = stack_[--depth_];
                    break;
                case 8:
                    if (!displacement()) return false;
                    break;
                case 9:
                    if (!displacementList()) return false;
                    break;
                case 10:
                    if (!octantArc()) return false;
                    break;
                case 11:
                    if (!fractionalArc()) return false;
                    break;
                case 12:
                    if (!bulgeArc()) return false;
                    break;
                case 13:
                    if (!bulgeArcList()) return false;
                    break;
                case 14:
                    if (!skipVerticalCommand()) return false;
                    break;
                default: return false;  // 7 subshape, 15 unassigned
            }
        }
    }

private:
    bool next(std::uint8_t& b) {
        if (at_ >= bytes_.size()) return false;
        b = bytes_[at_++];
        return true;
    }
    bool nextSigned(int& v) {
        std::uint8_t b = 0;
        if (!next(b)) return false;
        v = static_cast<std::int8_t>(b);
        return true;
    }
    bool skip(std::size_t n) {
        if (bytes_.size() - at_ < n) return false;
        at_ += n;
        return true;
    }

    bool scale(bool divide) {
        std::uint8_t n = 0;
        if (!next(n) || n == 0) return false;
        factor_ = divide ? factor_ / n : factor_ * n;
        return std::isfinite(factor_) && factor_ >= kMinimumFactor && factor_ <= kMaximumFactor;
    }

    // One move to an absolute position under the position and stroke limits; draws when the pen is down.
    bool moveTo(Vec2 target) {
        if (!isFinite(target)) return false;
        if (std::fabs(target.x) > kPositionLimit || std::fabs(target.y) > kPositionLimit) return false;
        if (out_.strokes.size() > kStrokeLimit) return false;
        if (penDown_ && !(target == pos_)) out_.strokes.push_back({pos_, target});
        pos_ = target;
        return true;
    }

    bool step(Vec2 d) {
        if (!isFinite(d)) return false;
        return moveTo(pos_ + d);
    }

    bool displacement() {
        int dx = 0, dy = 0;
        if (!nextSigned(dx) || !nextSigned(dy)) return false;
        return step({dx * factor_, dy * factor_});
    }

    bool displacementList() {
        for (;;) {
            int dx = 0, dy = 0;
            if (!nextSigned(dx) || !nextSigned(dy)) return false;
            if (dx == 0 && dy == 0) return true;
            if (!step({dx * factor_, dy * factor_})) return false;
        }
    }

    // The arc about centre from the current position through sweep radians, as chords of at most 2.5
    // degrees, each one move; the last chord ends exactly at end.
    bool arc(Vec2 centre, double radius, double startAngle, double sweep, Vec2 end) {
        if (!isFinite(centre) || !std::isfinite(radius) || !std::isfinite(sweep)) return false;
        const double chords = std::ceil(std::fabs(sweep) / kChordRadians - 1e-9);
        const int n = chords < 1 ? 1 : static_cast<int>(chords);
        for (int k = 1; k < n; ++k) {
            const double a = startAngle + sweep * k / n;
            if (!moveTo({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)})) return false;
        }
        return moveTo(end);
    }

    // Radius byte, then (-)0SC: start octant S, octant count C (0 = all eight), negative clockwise.
    static bool octantSpec(int spec, int& start, int& count, int& direction) {
        direction = spec < 0 ? -1 : 1;
        const int magnitude = spec < 0 ? -spec : spec;
        start = magnitude >> 4;
        count = magnitude & 0x0F;
        if (start > 7 || count > 7) return false;
        if (count == 0) count = 8;
        return true;
    }

    bool octantArc() {
        std::uint8_t r = 0;
        int spec = 0;
        if (!next(r) || !nextSigned(spec) || r == 0) return false;
        int s = 0, c = 0, dir = 0;
        if (!octantSpec(spec, s, c, dir)) return false;
        const double radius = r * factor_;
        const Vec2 centre = pos_ - kOctants[s] * radius;
        const int last = ((s + dir * c) % 8 + 8) % 8;
        const Vec2 end = c == 8 ? pos_ : centre + kOctants[last] * radius;
        return arc(centre, radius, s * 45 * kDegree, dir * c * 45 * kDegree, end);
    }

    // Start and end offsets in 1/256 octant, 16-bit radius, then the octant byte of the octant arc. The
    // end offset counts from the last octant boundary crossed; 0 ends on the boundary after the last octant.
    bool fractionalArc() {
        std::uint8_t startOffset = 0, endOffset = 0, high = 0, low = 0;
        int spec = 0;
        if (!next(startOffset) || !next(endOffset) || !next(high) || !next(low) || !nextSigned(spec)) return false;
        int s = 0, c = 0, dir = 0;
        if (!octantSpec(spec, s, c, dir)) return false;
        const int r = high * 256 + low;
        if (r == 0) return false;
        const double octant = 45.0;
        const double startDeg = s * octant + dir * startOffset * octant / 256.0;
        const double endDeg =
            endOffset == 0 ? (s + dir * c) * octant : (s + dir * (c - 1)) * octant + dir * endOffset * octant / 256.0;
        double sweepDeg = endDeg - startDeg;
        if (dir > 0 && sweepDeg <= 0) sweepDeg += 360.0;
        if (dir < 0 && sweepDeg >= 0) sweepDeg -= 360.0;
        const double radius = r * factor_;
        const double a0 = startDeg * kDegree, a1 = (startDeg + sweepDeg) * kDegree;
        const Vec2 centre = pos_ - Vec2{std::cos(a0), std::sin(a0)} * radius;
        const Vec2 end = centre + Vec2{std::cos(a1), std::sin(a1)} * radius;
        return arc(centre, radius, a0, sweepDeg * kDegree, end);
    }

    // Displacement (dx, dy) bent by bulge / 127 = tan(sweep / 4); 127 is a half circle, negative clockwise,
    // 0 a straight move.
    bool bulgeSegment(int dx, int dy, int bulge) {
        if (bulge == -128) return false;
        const Vec2 d{dx * factor_, dy * factor_};
        if (bulge == 0 || (dx == 0 && dy == 0)) return step(d);
        const double b = bulge / 127.0;
        const Vec2 mid = pos_ + d * 0.5;
        const Vec2 centre = mid + Vec2{-d.y, d.x} * ((1.0 - b * b) / (4.0 * b));
        const Vec2 fromCentre = pos_ - centre;
        return arc(centre, length(fromCentre), std::atan2(fromCentre.y, fromCentre.x), 4.0 * std::atan(b), pos_ + d);
    }

    bool bulgeArc() {
        int dx = 0, dy = 0, bulge = 0;
        if (!nextSigned(dx) || !nextSigned(dy) || !nextSigned(bulge)) return false;
        return bulgeSegment(dx, dy, bulge);
    }

    bool bulgeArcList() {
        for (;;) {
            int dx = 0, dy = 0, bulge = 0;
            if (!nextSigned(dx) || !nextSigned(dy)) return false;
            if (dx == 0 && dy == 0) return true;
            if (!nextSigned(bulge) || !bulgeSegment(dx, dy, bulge)) return false;
        }
    }

    // Code 14 flags the next command as vertical-text only; horizontal text skips it with its operands.
    // Repeated flags flag the same command. The end of the shape cannot be flagged.
    bool skipVerticalCommand() {
        std::uint8_t op = 14;
        while (op == 14)
            if (!next(op)) return false;
        if (op >= 16) return true;
        switch (op) {
            case 1:
            case 2:
            case 5:
            case 6: return true;
            case 3:
            case 4: return skip(1);
            case 7: return skip(oneByteSubshapes_ ? 1 : 2);
            case 8:
            case 10: return skip(2);
            case 11: return skip(5);
            case 12: return skip(3);
            case 9:
            case 13:
                for (;;) {
                    std::uint8_t dx = 0, dy = 0;
                    if (!next(dx) || !next(dy)) return false;
                    if (dx == 0 && dy == 0) return true;
                    if (op == 13 && !skip(1)) return false;
                }
            default: return false;  // 0 end of shape, 15 unassigned
        }
    }

    std::span<const std::uint8_t> bytes_;
    bool oneByteSubshapes_;
    Glyph& out_;
    std::size_t at_ = 0;
    Vec2 pos_{};
    bool penDown_ = true;
    double factor_ = 1.0;
    Vec2 stack_[kStackDepth]{};
    std::size_t depth_ = 0;
};

}  // namespace

bool Font::glyph(std::uint32_t code, Glyph& out) const {
    out.strokes.clear();
    out.advance = 0.0;
    out.valid = false;
    const Entry* entry = find(code);
    if (entry == nullptr) return false;
    if (Decoder(entry->bytes, shapesKind, out).run()) return true;
    out.advance = 0.0;
    out.valid = false;
    return false;
}

}  // namespace ov::shx::vector_text
