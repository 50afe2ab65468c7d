#pragma once
// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) for texts that leave the
// program in formats that require it. Names and texts can hold any bytes: file names from the file system,
// strings typed or read from legacy drawings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed sequence at text[i], or of its maximal ill-formed prefix as a negative number (at
// least one byte), so that each such prefix becomes one replacement character.
int utf8Sequence(std::string_view text, std::size_t i);

// The code point at text[i] and the bytes it takes; a maximal ill-formed prefix reads as U+FFFD of its length.
std::uint32_t utf8CodePoint(std::string_view text, std::size_t i, std::size_t& length);

// True when the text needs no repair; ASCII is checked a byte at a time without decoding.
bool isWellFormedUtf8(std::string_view text);

// The text with every maximal ill-formed prefix replaced by U+FFFD; a valid text comes back unchanged.
std::string wellFormedUtf8(std::string_view text);

}  // namespace ov
