#pragma once
// The four colour themes of the GUI, the spring that carries the palette from one theme to the next, the
// twilight weight of the realtime theme and the HSV conversions of the colour editor. Free of X11: the App
// turns palettes into pixels.

#include <array>
#include <cstdint>
#include <string_view>

namespace ov::ui_common {

enum class ThemeMode : std::uint8_t { Light = 0, Dark = 1, Lavender = 2, Coral = 3 };

// The order of the theme swatches in the display panel: light, lavender, coral, dark.
inline constexpr std::array<std::uint8_t, 4> kThemePickerOrder{0, 2, 3, 1};

// Palette slots (0xRRGGBB each). Slots 8 to 11 travel with the palette but no theme pixel is derived from them.
enum class ThemeSlot : std::uint8_t {
    Window = 0,
    Panel = 1,
    Surface = 2,
    Control = 3,
    Text = 4,
    TextMuted = 5,
    Accent = 6,
    AccentSoft = 7,
    Reserved8 = 8,
    Reserved9 = 9,
    Reserved10 = 10,
    Reserved11 = 11,
    Highlight = 12,
    Border = 13,
};
using Palette = std::array<std::uint32_t, 14>;

constexpr std::size_t slot(ThemeSlot s) { return static_cast<std::size_t>(s); }

inline constexpr Palette kLightPalette{0xF6F3EB, 0xFBF9F4, 0xFFFFFF, 0xF7F5EF, 0x124337, 0x50655F, 0x4F9B84,
                                       0xD9E9E2, 0x232323, 0xE8ECEA, 0x6C7471, 0xFF00FF, 0xC8A35B, 0xD8D4CA};
inline constexpr Palette kDarkPalette{0x454545, 0x505050, 0x5A5A5A, 0x3D3D3D, 0xF2F0E9, 0xC8C6C0, 0x69B39D,
                                      0x355F53, 0x232323, 0xE8ECEA, 0x808784, 0xFF00FF, 0xD4B36D, 0x686868};
inline constexpr Palette kLavenderPalette{0xEEEAF6, 0xF7F4FC, 0xFCFAFF, 0xF2EEFA, 0x362852, 0x635877, 0x7B5DB7,
                                          0xDFD4F1, 0x232323, 0xE8ECEA, 0x6C7471, 0xFF00FF, 0xBD853F, 0xD5CBE6};
inline constexpr Palette kCoralPalette{0xFCECE4, 0xFFF6F1, 0xFFFAF7, 0xFFF0E9, 0x51332C, 0x806358, 0xC96C5E,
                                       0xF4D7CF, 0x232323, 0xE8ECEA, 0x6C7471, 0xFF00FF, 0xA87937, 0xE1CAC0};

// The palette of a mode; light for any value other than dark, lavender and coral.
const Palette& paletteOf(ThemeMode mode);
// "DARK" → dark; "LAVENDER" and "LILAC" → lavender; "CORAL" → coral; anything else → light. Exact bytes.
ThemeMode themeFromName(std::string_view name);
// The stored name ("LIGHT", "DARK", "LAVENDER", "CORAL") and the status label ("Offwhite", "Charcoal",
// "Lavender", "Coral").
std::string_view themeName(ThemeMode mode);
std::string_view themeLabel(ThemeMode mode);
// The next theme in the picker order, wrapping; a value outside the four gives light.
ThemeMode nextThemeInPickerOrder(ThemeMode mode);

// Each channel moved the fraction f toward the grey level, clamped to 0..255 and rounded half away from zero.
std::uint32_t mixTowardGrey(std::uint32_t rgb, int level, double f);

// The palette in motion: ten animated colours (slots 0-7, 12, 13), three channels each, held as ln(1 + c).
struct LogDampedThemeSpring {
    static constexpr std::array<std::uint8_t, 10> kAnimatedSlots{0, 1, 2, 3, 4, 5, 6, 7, 12, 13};
    static constexpr double kRate = 27.0;

    ThemeMode mode = ThemeMode::Light;
    Palette targetPalette = kLightPalette;
    std::array<double, 30> current{};
    std::array<double, 30> velocity{};
    std::array<double, 30> target{};
    bool moving = false;

    LogDampedThemeSpring() { snap(ThemeMode::Light); }

    // Jumps to the mode's palette at rest.
    void snap(ThemeMode m);
    // New targets; the present colours and speeds carry on.
    void retarget(ThemeMode m);
    // dt seconds of motion (not finite: 0; clamped to [0, 1]); only while moving. Settles exactly on the
    // targets once every channel is within 1e-4 and every speed within 0.002.
    void advance(double dt);
    // The palette to show now; slots 8-11 come from the target palette.
    Palette value() const;
};

// Twilight weight of the realtime theme from the sun's altitude in degrees: 1 on the horizon, 0 from 12°
// above or below, a smoothstep between.
double realtimeWashFromAltitude(double altitudeDegrees);

struct Hsv {
    double hue = 0.0;  // degrees, 0 ≤ hue < 360
    double saturation = 0.0;
    double value = 0.0;
};
Hsv rgbToHsv(std::uint32_t rgb);
std::uint32_t hsvToRgb(double hue, double saturation, double value);

}  // namespace ov::ui_common
