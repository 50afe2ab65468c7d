/*
 * Converts between a 24-bit colour number and its six-digit hexadecimal text, with "#" written on
 * output and optional on input.
 */
#include "core/geometry/color_hex.h"

#include "hex_digit.h"

namespace ov {

std::string colorToHex(std::uint32_t color) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(7, '#');
    // Fills from the right, lowest digit first: 0x12AB becomes "#0012AB". Bits above the low 24
    // are dropped.
    for (int i = 0; i < 6; ++i) text[static_cast<std::size_t>(6 - i)] = kDigits[(color >> (4 * i)) & 0xFu];
    return text;
}

std::optional<std::uint32_t> colorFromHex(std::string_view text) {
    if (text.size() == 7 && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace ov
