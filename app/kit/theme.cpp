/*
 * Supplies the colour arithmetic and motion behind the themes: palette lookup, theme names,
 * animated switching, hover and press scaling, and the wash derived from the sun's altitude. A
 * theme switch calls snap or retarget on the spring, then advance with elapsed seconds while
 * moving is set, and reads the blended colours through value. The spring works on logarithms of
 * the channels, three entries per animated slot in red, green, blue order. Colours are packed as
 * 0xRRGGBB.
 */
#include "app/kit/theme.h"

#include <algorithm>
#include <cmath>

#include "app/kit/motion.h"

namespace ov::ui_common {
namespace {

// Maps 0 to 0 and 255 to about 5.545; the plus one inside log1p keeps a black channel finite.
double toSpring(std::uint32_t channel) { return std::log1p(static_cast<double>(channel)); }

std::uint32_t fromSpring(double x) {
    const double c = std::clamp(std::expm1(x), 0.0, 255.0);
    // NaN passes through std::clamp unchanged, so it is caught here before lround, whose result
    // for it is unspecified.
    return static_cast<std::uint32_t>(std::lround(std::isnan(c) ? 0.0 : c));
}

std::uint32_t channel(std::uint32_t rgb, int i) { return (rgb >> (16 - 8 * i)) & 0xFF; }

}  // namespace

// The value is the logarithm of a scale, so 0 means natural size; a press wins over hover. Returns
// true while more frames are needed. An unusable dt or rate leaves the state as it was, and the
// result can still be true.
bool advanceControlMotion(ControlMotion& m, bool hovered, double dt, bool reducedMotion, bool pressed) {
    m.target = pressed ? std::log(0.965) : hovered ? std::log(1.02) : 0.0;
    if (reducedMotion) {
        m.value = m.target;
        m.velocity = 0.0;
    } else if (std::isfinite(dt) && dt > 0.0 && std::isfinite(m.rate) && m.rate > 0.0) {
        // The step works on the distance from the target, so its rest position is 0.
        double x = m.value - m.target;
        double v = m.velocity;
        criticallyDampedStep(x, v, m.rate, dt);
        // A broken result is treated like a settled one: both land exactly on the target, which
        // makes the return value false.
        if (!std::isfinite(x) || !std::isfinite(v) || (std::fabs(x) <= 1e-6 && std::fabs(v) <= 1e-6)) {
            m.value = m.target;
            m.velocity = 0.0;
        } else {
            m.value = m.target + x;
            m.velocity = v;
        }
    }
    return std::fabs(m.value - m.target) > 1e-6 || std::fabs(m.velocity) > 1e-6;
}

const Palette& paletteOf(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::Dark: return kDarkPalette;
        case ThemeMode::Lavender: return kLavenderPalette;
        case ThemeMode::Coral: return kCoralPalette;
        default: return kLightPalette;
    }
}

// Matching is exact and case sensitive. LILAC is a second spelling that themeName never produces,
// and an unknown or empty name gives Light.
ThemeMode themeFromName(std::string_view name) {
    if (name == "DARK") return ThemeMode::Dark;
    if (name == "LAVENDER" || name == "LILAC") return ThemeMode::Lavender;
    if (name == "CORAL") return ThemeMode::Coral;
    return ThemeMode::Light;
}

std::string_view themeName(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::Dark: return "DARK";
        case ThemeMode::Lavender: return "LAVENDER";
        case ThemeMode::Coral: return "CORAL";
        default: return "LIGHT";
    }
}

// Display text only: themeFromName does not know "Charcoal" and would turn it into Light.
std::string_view themeLabel(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::Dark: return "Charcoal";
        case ThemeMode::Lavender: return "Lavender";
        case ThemeMode::Coral: return "Coral";
        default: return "Offwhite";
    }
}

// A closed cycle: Light, Lavender, Coral, Dark, then Light again.
ThemeMode nextThemeInPickerOrder(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::Light: return ThemeMode::Lavender;
        case ThemeMode::Lavender: return ThemeMode::Coral;
        case ThemeMode::Coral: return ThemeMode::Dark;
        default: return ThemeMode::Light;
    }
}

// Moves each channel by the fraction f toward level. Channel 100 with level 255 and f 0.6 becomes
// 100 + 155 * 0.6 = 193.
std::uint32_t mixTowardGrey(std::uint32_t rgb, int level, double f) {
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const double c = static_cast<double>(channel(rgb, i));
        const double mixed = std::clamp(c + (level - c) * f, 0.0, 255.0);
        out = (out << 8) | static_cast<std::uint32_t>(std::lround(mixed));
    }
    return out;
}

// Jumps to the theme at rest: current equals target and no speed is left over.
void LogDampedThemeSpring::snap(ThemeMode m) {
    mode = m;
    targetPalette = paletteOf(m);
    for (std::size_t k = 0; k < kAnimatedSlots.size(); ++k)
        for (int i = 0; i < 3; ++i) {
            const std::size_t c = k * 3 + static_cast<std::size_t>(i);
            current[c] = target[c] = toSpring(channel(targetPalette[kAnimatedSlots[k]], i));
            velocity[c] = 0.0;
        }
    moving = false;
}

// Keeps current and velocity, so a switch made in the middle of another one carries on from the
// colours reached, without a jump.
void LogDampedThemeSpring::retarget(ThemeMode m) {
    mode = m;
    targetPalette = paletteOf(m);
    moving = false;
    for (std::size_t k = 0; k < kAnimatedSlots.size(); ++k)
        for (int i = 0; i < 3; ++i) {
            const std::size_t c = k * 3 + static_cast<std::size_t>(i);
            target[c] = toSpring(channel(targetPalette[kAnimatedSlots[k]], i));
            if (std::fabs(target[c] - current[c]) > 5e-5 || std::fabs(velocity[c]) > 5e-5) moving = true;
        }
}

void LogDampedThemeSpring::advance(double dt) {
    if (!moving) return;
    if (!std::isfinite(dt)) dt = 0.0;
    // A non-finite or negative step counts as no time, and a long pause as one second at most.
    dt = std::clamp(dt, 0.0, 1.0);
    bool still = false;
    for (std::size_t c = 0; c < current.size(); ++c) {
        double x = current[c] - target[c];
        criticallyDampedStep(x, velocity[c], kRate, dt);
        current[c] = target[c] + x;
        // Here still means "still moving": one unsettled channel keeps the whole spring running.
        // Once all have settled they are set exactly to their targets, so no rounding remains.
        if (std::fabs(current[c] - target[c]) > 1e-4 || std::fabs(velocity[c]) > 0.002) still = true;
    }
    if (!still) {
        current = target;
        velocity.fill(0.0);
    }
    moving = still;
}

Palette LogDampedThemeSpring::value() const {
    // Starts from the target palette, so slots that are not animated change at once.
    Palette out = targetPalette;
    for (std::size_t k = 0; k < kAnimatedSlots.size(); ++k) {
        std::uint32_t rgb = 0;
        for (int i = 0; i < 3; ++i) rgb = (rgb << 8) | fromSpring(current[k * 3 + static_cast<std::size_t>(i)]);
        out[kAnimatedSlots[k]] = rgb;
    }
    return out;
}

double realtimeWashFromAltitude(double altitudeDegrees) {
    const double a = std::fabs(altitudeDegrees);
    // Written as a negation so that NaN also gives 0. Inside 12 degrees a smooth curve rises to 1
    // at the horizon, the same above and below it: at 6 degrees w is 0.5 and the result 0.5.
    if (!(a < 12.0)) return 0.0;
    const double w = 1.0 - a / 12.0;
    return std::min(1.0, w * w * (3.0 - 2.0 * w));
}

Hsv rgbToHsv(std::uint32_t rgb) {
    const double r = channel(rgb, 0) / 255.0;
    const double g = channel(rgb, 1) / 255.0;
    const double b = channel(rgb, 2) / 255.0;
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    Hsv out;
    out.value = hi;
    out.saturation = hi <= 1e-12 ? 0.0 : (hi - lo) / hi;
    const double delta = hi - lo;
    // A grey has no hue, so Hsv's default hue is kept; dividing by delta would fail.
    if (delta <= 1e-12) return out;
    double hue = 0.0;
    if (r == hi)
        hue = 60.0 * std::fmod((g - b) / delta, 6.0);
    else if (g == hi)
        hue = 60.0 * ((b - r) / delta + 2.0);
    else
        hue = 60.0 * ((r - g) / delta + 4.0);
    // Only the red case can go negative: 0xFF0080 gives about -30.1, which becomes 329.9.
    if (hue < 0.0) hue += 360.0;
    out.hue = hue;
    return out;
}

// The hue may be any angle; a non-finite argument counts as 0. Hue 120 at full saturation and
// value gives c = 1, x = 0, m = 0 and so 0x00FF00.
std::uint32_t hsvToRgb(double hue, double saturation, double value) {
    double h = std::isfinite(hue) ? std::fmod(hue, 360.0) : 0.0;
    if (h < 0.0) h += 360.0;
    if (h >= 360.0) h = 0.0;  // a tiny negative hue wraps onto 360 exactly
    const double s = std::isfinite(saturation) ? std::clamp(saturation, 0.0, 1.0) : 0.0;
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    const double c = v * s;
    const double m = v - c;
    const double x = c * (1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (h < 60.0)
        r = c, g = x;
    else if (h < 120.0)
        r = x, g = c;
    else if (h < 180.0)
        g = c, b = x;
    else if (h < 240.0)
        g = x, b = c;
    else if (h < 300.0)
        r = x, b = c;
    else
        r = c, b = x;
    auto to8 = [m](double component) {
        return static_cast<std::uint32_t>(std::clamp<long>(std::lround(255.0 * (component + m)), 0, 255));
    };
    return (to8(r) << 16) | (to8(g) << 8) | to8(b);
}

}  // namespace ov::ui_common
