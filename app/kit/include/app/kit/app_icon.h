#pragma once
// The window icon in two sizes, 32-bit ARGB, rows top to bottom: a dark green rounded tile with a light
// drafting circle crossed by a diagonal stroke, drawn at compile time so no image file has to ship.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ov::ui_common {
namespace icon_detail {

// Pixel (x, y) of an n × n icon. All lengths scale with n.
constexpr std::uint32_t iconPixel(int x, int y, int n) {
    const int r = n / 6;  // corner radius of the tile
    const int cx = x < r ? r - x : (x >= n - r ? x - (n - r - 1) : 0);
    const int cy = y < r ? r - y : (y >= n - r ? y - (n - r - 1) : 0);
    if (cx * cx + cy * cy > r * r) return 0x00000000u;  // outside the rounded tile: transparent
    // Twice the coordinates, so the centre of an even icon lies on a whole number.
    const int dx = 2 * x + 1 - n;
    const int dy = 2 * y + 1 - n;
    const int d2 = dx * dx + dy * dy;
    const int outer = (n * 33 / 100) * 2;
    const int inner = outer - (n / 8) * 2;
    const bool ring = d2 <= outer * outer && d2 >= inner * inner;
    const int diag = dx - dy;  // the stroke from bottom left to top right
    const bool stroke = diag * diag <= (n / 10) * (n / 10) * 4 && d2 <= (n - 4) * (n - 4);
    if (stroke) return 0xFFC8A35Bu;  // gold
    if (ring) return 0xFFF6F3EBu;    // off-white
    return 0xFF124337u;              // dark green
}

template <int N>
constexpr std::array<std::uint32_t, static_cast<std::size_t>(N) * N> makeIcon() {
    std::array<std::uint32_t, static_cast<std::size_t>(N) * N> pixels{};
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) pixels[static_cast<std::size_t>(y) * N + x] = iconPixel(x, y, N);
    return pixels;
}

}  // namespace icon_detail

inline constexpr std::array<std::uint32_t, 64 * 64> kAppIconArgb64 = icon_detail::makeIcon<64>();
inline constexpr std::array<std::uint32_t, 32 * 32> kAppIconArgb32 = icon_detail::makeIcon<32>();

}  // namespace ov::ui_common
