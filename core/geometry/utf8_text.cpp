/*
 * Walks UTF-8 text sequence by sequence around one shared check, which returns a positive length
 * for a well-formed sequence and a negated count of bytes to skip for a broken one. Decoding,
 * validation and repair differ in how they treat the negative case: they yield U+FFFD, stop, or
 * append the replacement. The skip is at least one byte, so the loops make progress on broken
 * input.
 */
#include "core/geometry/utf8_text.h"

namespace ov {

// Requires i < text.size(), because the lead byte is read without a check.
int utf8Sequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 are left out, as they could start only overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        const std::size_t at = i + static_cast<std::size_t>(k);
        if (at >= text.size()) return -k;
        const unsigned char b = byte(at);
        const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        // The misfit itself is not counted, so the caller tries it as a lead: E2 82 41 gives -2
        // and the walk resumes at 41.
        if (!fits) return -k;
    }
    return length;
}

std::uint32_t utf8CodePoint(std::string_view text, std::size_t i, std::size_t& length) {
    const int n = utf8Sequence(text, i);
    if (n < 0) {
        length = static_cast<std::size_t>(-n);
        return 0xFFFD;
    }
    length = static_cast<std::size_t>(n);
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (n == 1) return lead;
    // Keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    std::uint32_t cp = lead & (0x7Fu >> n);
    for (int k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    return cp;
}

bool isWellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = utf8Sequence(text, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const int n = utf8Sequence(text, i);
        if (n < 0) {
            out += kUtf8Replacement;
            i += static_cast<std::size_t>(-n);
        } else {
            out.append(text.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        }
    }
    return out;
}

}  // namespace ov
