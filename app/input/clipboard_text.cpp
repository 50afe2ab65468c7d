/*
 * Converts text byte by byte between UTF-8 and the single-byte form of the X clipboard, and
 * filters pasted bytes before they reach a field. The functions share no state and return new
 * strings.
 */
#include "app/input/clipboard_text.h"

#include <algorithm>

#include "app/kit/utf8_text_edit.h"

namespace ov::linux_ui::clipboard {

std::string toStringTarget(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        std::size_t j = i + 1;
        while (j < utf8.size() && (static_cast<unsigned char>(utf8[j]) & 0xC0) == 0x80) ++j;
        // A lead byte takes its whole run of continuation bytes with it, so C3 A9 gives a single
        // question mark.
        if (b >= 0xC0 && j > i + 1) {
            out.push_back('?');
            i = j;
        } else {
            out.push_back(static_cast<char>(b));
            ++i;
        }
    }
    return out;
}

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size() * 2);
    for (char c : latin1) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // Two bytes are enough up to 0xFF: 0xE9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> cleanPaste(std::string_view bytes, bool multiLine, bool refuseSlashes) {
    if (!ov::ui_common::isValidUtf8(bytes)) return std::nullopt;
    if (refuseSlashes && bytes.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (!multiLine && (c == '\t' || c == '\n' || c == '\r')) c = ' ';
        // In a multi-line field CR LF shrinks to LF here; in a single-line field both are already
        // blanks.
        if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n') continue;
        out.push_back(c);
    }
    return out;
}

std::uint64_t incrementalThreshold(long maxRequestSize) {
    // The floor holds up to a request size of 320; 65535 gives 261884.
    const long long t = 4LL * std::max(0L, maxRequestSize) - 256;
    return static_cast<std::uint64_t>(std::max(1024LL, t));
}

}  // namespace ov::linux_ui::clipboard
