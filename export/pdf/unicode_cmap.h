#pragma once
// The ToUnicode CMap of a font: what character each code of the font draws, so that text can be searched and
// copied out of the PDF.

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace ov::pdf {

// Codes of `codeBytes` bytes (1 or 2), each with the code point it draws, in the order given.
std::string unicodeCMap(std::span<const std::pair<std::uint32_t, std::uint32_t>> codes, int codeBytes);

// Upper-case hexadecimal of `digits` digits.
std::string hexDigits(std::uint32_t value, int digits);

}  // namespace ov::pdf
