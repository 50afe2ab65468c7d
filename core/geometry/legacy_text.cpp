/*
 * Replaces the two-percent codes for the degree, plus-minus and diameter signs with their UTF-8
 * bytes; a pair followed by any other character stays in the text as it was.
 */
#include "core/geometry/legacy_text.h"

namespace ov {

std::string_view cadLegacyCharacter(char letter) {
    switch (letter) {
        case 'd':
        case 'D': return "\xC2\xB0";  // U+00B0 degree sign
        case 'p':
        case 'P': return "\xC2\xB1";  // U+00B1 plus-minus sign
        case 'c':
        case 'C': return "\xE2\x8C\x80";  // U+2300 diameter sign
        default: return {};
    }
}

std::string decodeCadLegacyText(std::string_view text) {
    std::size_t i = text.find("%%");
    if (i == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (i + 2 < text.size()) {
        if (text[i] == '%' && text[i + 1] == '%') {
            const std::string_view code = cadLegacyCharacter(text[i + 2]);
            if (!code.empty()) {
                out.append(text.substr(copied, i - copied));
                out.append(code);
                i += 3;
                copied = i;
                continue;
            }
        }
        // Moves on by one byte, not past the pair, so that in "%%%d" the pair starting at the
        // second percent sign still matches, giving a percent sign and a degree sign.
        ++i;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace ov
