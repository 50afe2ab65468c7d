/*
 * Turns an entity's colour into a palette number and that number into the output colour of its
 * plot style entry. resolveAci supplies the number, either stored in the style or found by nearest
 * match; the hex methods then read the entry, which may defer to the object's own colour. Grey
 * conversion and screening apply in hexAt but not in rawHexAt. The palette is computed on first
 * use and shared by all tables.
 */
#include "core/drawing/plot_style_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ov {

namespace {

// Numbers 10..249: ten shades per 15-degree hue step; 250..255: greys.
std::array<std::uint32_t, 256> buildPalette() {
    std::array<std::uint32_t, 256> pal{};
    constexpr std::uint32_t kBase[10] = {0xFFFFFF, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                         0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0};
    for (int i = 0; i < 10; ++i) pal[i] = kBase[i];

    constexpr double kVal[10] = {1.0, 1.0, 0.65, 0.65, 0.5, 0.5, 0.3, 0.3, 0.15, 0.15};
    constexpr double kSat[10] = {1.0, 0.5, 1.0, 0.5, 1.0, 0.5, 1.0, 0.5, 1.0, 0.5};
    const auto channel = [](double c) {
        return static_cast<std::uint32_t>(std::clamp<long>(std::lround(c * 255.0), 0, 255));
    };
    for (int i = 10; i < 250; ++i) {
        // The last digit picks value and saturation, the digits before it the hue, from 0 degrees
        // at 10 to 345 at 240. Number 30 has hue 30 and full value and saturation, so c = 1, x =
        // 0.5, m = 0 and the colour is FF8000.
        const int k = (i - 10) % 10;
        const double v = kVal[k], s = kSat[k];
        const double h = std::fmod((i / 10 - 1) * 15.0, 360.0);
        const double c = s * v;
        const double x = (1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0)) * c;
        const double m = v - c;
        double r = 0, g = 0, b = 0;
        switch (static_cast<int>(h / 60.0)) {
            case 0: r = c, g = x; break;
            case 1: r = x, g = c; break;
            case 2: g = c, b = x; break;
            case 3: g = x, b = c; break;
            case 4: r = x, b = c; break;
            default: r = c, b = x; break;
        }
        pal[i] = channel(r + m) << 16 | channel(g + m) << 8 | channel(b + m);
    }
    constexpr std::uint32_t kGrey[6] = {51, 80, 105, 130, 190, 255};
    for (int i = 0; i < 6; ++i) pal[250 + i] = kGrey[i] << 16 | kGrey[i] << 8 | kGrey[i];
    return pal;
}

const std::array<std::uint32_t, 256>& palette() {
    static const std::array<std::uint32_t, 256> pal = buildPalette();
    return pal;
}

// Writes the highest four bits first and ignores bits above the lower 24.
std::string hexText(std::uint32_t rgb) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(7, '#');
    for (int i = 0; i < 6; ++i) out[1 + i] = kDigits[(rgb >> (20 - 4 * i)) & 0xF];
    return out;
}

}  // namespace

void PlotStyleTable::reset() { *this = PlotStyleTable(); }

void PlotStyleTable::restore(Entries e, std::string n, bool l) {
    entries = e;
    name = std::move(n);
    loaded = l;
}

// Number 0 shares entry 7, so writing through at(0) changes entry 7.
const PlotStyleEntry& PlotStyleTable::at(std::uint8_t aci) const { return entries[aci == 0 ? 7 : aci]; }
PlotStyleEntry& PlotStyleTable::at(std::uint8_t aci) { return entries[aci == 0 ? 7 : aci]; }

// A nonzero low byte counts as the number only when the colour index flag is set. Otherwise the
// nearest palette colour by squared RGB distance is taken.
std::uint8_t PlotStyleTable::resolveAci(const EntityStyle& style) const {
    if ((style.flags & style_flags::kColorIndex) != 0 && (style.flags & 0xFF) != 0)
        return static_cast<std::uint8_t>(style.flags & 0xFF);
    const std::int64_t r = (style.color >> 16) & 0xFF, g = (style.color >> 8) & 0xFF, b = style.color & 0xFF;
    const auto& pal = palette();
    std::uint8_t best = 7;
    std::int64_t bestDist = std::numeric_limits<std::int64_t>::max();
    // Starts at 1, so 0 is never returned. Ties go to the lower number: FF0000 stands at both 1
    // and 10 and resolves to 1.
    for (int i = 1; i <= 255; ++i) {
        const std::int64_t dr = r - ((pal[i] >> 16) & 0xFF), dg = g - ((pal[i] >> 8) & 0xFF), db = b - (pal[i] & 0xFF);
        const std::int64_t d = dr * dr + dg * dg + db * db;
        if (d == 0) return static_cast<std::uint8_t>(i);
        if (d < bestDist) {
            bestDist = d;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

std::string PlotStyleTable::rawHexAt(std::uint8_t aci, std::uint32_t objectColor) const {
    const PlotStyleEntry& e = at(aci);
    return hexText((e.useObjectColor ? objectColor : e.color) & 0xFFFFFF);
}

std::string PlotStyleTable::hexAt(std::uint8_t aci, std::uint32_t objectColor) const {
    const PlotStyleEntry& e = at(aci);
    return hexText(applyScreening(e.useObjectColor ? objectColor : e.color, e.screening, e.grayscale));
}

// Screening scales the distance from white: 100 keeps the colour, 0 gives white, and a channel of
// 55 at 50 becomes 255 - 200 * 50 / 100 = 155. Values outside 0 to 100 are clamped.
std::uint32_t PlotStyleTable::applyScreening(std::uint32_t rgb, int screening, bool grayscale) {
    const int p = std::clamp(screening, 0, 100);
    int r = static_cast<int>((rgb >> 16) & 0xFF);
    int g = static_cast<int>((rgb >> 8) & 0xFF);
    int b = static_cast<int>(rgb & 0xFF);
    // Happens before screening. The weights add up to 1000, so white stays 255.
    if (grayscale) r = g = b = (299 * r + 587 * g + 114 * b) / 1000;
    const auto screen = [p](int c) { return static_cast<std::uint32_t>(255 - ((255 - c) * p) / 100); };
    return screen(r) << 16 | screen(g) << 8 | screen(b);
}

// Unlike at, this does not redirect 0, which reads the palette's own first colour.
std::uint32_t PlotStyleTable::aciRgb(std::uint8_t aci) { return palette()[aci]; }

}  // namespace ov
