#include "core/geometry/legacy_text.h"

namespace ov {

namespace {

// The character a code letter stands for; the underline, overline and strike-through toggles stand for
// nothing (they format, they are not content). False for a letter that is no code.
bool replacementFor(char letter, std::string_view& out) {
    switch (letter) {
        case 'd':
        case 'D': out = "\xC2\xB0"; return true;  // U+00B0 degree sign
        case 'p':
        case 'P': out = "\xC2\xB1"; return true;  // U+00B1 plus-minus sign
        case 'c':
        case 'C': out = "\xE2\x8C\x80"; return true;  // U+2300 diameter sign
        case 'u':
        case 'U':
        case 'o':
        case 'O':
        case 'k':
        case 'K': out = {}; return true;
        default: return false;
    }
}

}  // namespace

std::string decodeCadLegacyText(std::string_view text) {
    std::size_t i = text.find("%%");
    if (i == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (i + 2 < text.size()) {
        if (text[i] == '%' && text[i + 1] == '%') {
            std::string_view code;
            if (replacementFor(text[i + 2], code)) {
                out.append(text.substr(copied, i - copied));
                out.append(code);
                i += 3;
                copied = i;
                continue;
            }
        }
        ++i;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace ov
