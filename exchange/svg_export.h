#pragma once
// The text forms of the SVG export: numbers, colours and character data.

#include <cstdint>
#include <string>
#include <string_view>

namespace ov::svg {

// The product version named in the comment of every exported file.
inline constexpr const char* kExportProductVersion = "1.5.46r";
// At most this many hatch segment lines are written for one surface.
inline constexpr std::uint64_t kMaxHatchLinesPerSurface = 250000;

// A double as printf's "%.12g" writes it in the C locale, except that negative zero is written "0".
void appendNumber(std::string& out, double value);
std::string formatNumber(double value);

// "#" and the low 24 bits as six upper-case hexadecimal digits.
std::string colorHex6(std::uint32_t color);

// The text with U+FFFD in place of every byte sequence that is not UTF-8 (one per maximal ill-formed
// subsequence) and of every character XML 1.0 forbids (C0 controls other than tab, line feed and carriage
// return; U+FFFE and U+FFFF), so that any stored text becomes character data every XML reader accepts.
std::string xmlCharacters(std::string_view text);
// xmlCharacters, then escapeXml, appended.
void appendXmlText(std::string& out, std::string_view text);

}  // namespace ov::svg
