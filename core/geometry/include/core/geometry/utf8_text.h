#pragma once
// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) for texts that leave the
// program in formats that require it. Names and texts can hold any bytes: file names from the file system,
// strings typed or read from legacy drawings.

#include <cstddef>
#include <string>
#include <string_view>

namespace ov {

inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed sequence at text[i], or of its maximal ill-formed prefix as a negative number (at
// least one byte), so that each such prefix becomes one replacement character.
int utf8Sequence(std::string_view text, std::size_t i);

// True when the text needs no repair; ASCII is checked a byte at a time without decoding.
bool isWellFormedUtf8(std::string_view text);

// The text with every maximal ill-formed prefix replaced by U+FFFD; a valid text comes back unchanged.
std::string wellFormedUtf8(std::string_view text);

}  // namespace ov
