/*
 * Turns \U+XXXX escapes into UTF-8 and copies other bytes unchanged. At each backslash escapeAt
 * tries to read four hex digits; two escapes forming a surrogate pair are joined into one code
 * point, and appendUtf8 writes it. A malformed escape stays as literal text.
 */
#include "import/dxf/cad_unicode.h"

#include <cstdint>

namespace ov {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of "\U+XXXX" at text[i], or -1.
long escapeAt(std::string_view text, std::size_t i) {
    // The length test comes first to keep the reads in range; it also allows an index at the end
    // of the text, as when a low surrogate is sought.
    if (i + 7 > text.size() || text[i] != '\\' || text[i + 1] != 'U' || text[i + 2] != '+') return -1;
    long v = 0;
    for (std::size_t k = 3; k < 7; ++k) {
        const int d = hexDigit(text[i + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string decodeCadUnicodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const long v = text[i] == '\\' ? escapeAt(text, i) : -1;
        // An escape for zero stays as text, so decoding adds no NUL.
        if (v > 0 && (v < 0xD800 || v > 0xDFFF)) {
            appendUtf8(out, static_cast<std::uint32_t>(v));
            i += 7;
            continue;
        }
        if (v >= 0xD800 && v <= 0xDBFF) {
            const long low = escapeAt(text, i + 7);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                appendUtf8(out, static_cast<std::uint32_t>(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00)));
                i += 14;
                continue;
            }
        }
        // A lone surrogate loses nothing: its backslash is copied here and the rest follows as
        // ordinary characters.
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace ov
