#pragma once
// The one text form of a 24-bit RGB colour: "#RRGGBB".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

// "#" and six upper-case hexadecimal digits of bits 23..0; higher bits are ignored.
std::string colorToHex(std::uint32_t color);

// Exactly "#" plus six hexadecimal digits, or exactly six digits, either case; nothing is trimmed.
std::optional<std::uint32_t> colorFromHex(std::string_view text);

}  // namespace ov
