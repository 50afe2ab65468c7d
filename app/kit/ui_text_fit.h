#pragma once
// The UTF-8 rules of the UI text painter, free of X11 so they can be checked with any measure: the unit
// that one draw or measure call takes, the "..." cut of a string too wide for its room, and the slice of a
// text field that stays in view around its caret.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ov::ui_common {

inline bool utf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The byte length of the unit at i: a complete 2-, 3- or 4-byte sequence by its lead byte and continuation
// bytes, else one byte (stray and malformed bytes are drawn one at a time, never skipped).
inline std::size_t utf8UnitLength(std::string_view s, std::size_t i) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    if (length == 1 || length > s.size() - i) return 1;
    for (std::size_t k = 1; k < length; ++k)
        if (!utf8Continuation(static_cast<unsigned char>(s[i + k]))) return 1;
    return length;
}

// The text shown in `available` pixels: s when it fits; else the longest prefix cut on a character
// boundary that fits with "..." after it; empty when not even "..." fits (nothing is drawn then).
// width, when given, receives the measure of the result.
template <class Measure>
std::string fitWithEllipsis(std::string s, int available, Measure&& measure, int* width = nullptr) {
    if (width) *width = 0;
    if (available <= 0) return {};
    const int whole = measure(s);
    if (whole <= available) {
        if (width) *width = whole;
        return s;
    }
    const int ellipsis = measure(std::string("..."));
    if (ellipsis >= available) return {};
    // The cut is searched by halves over the character boundaries: a status line of a few hundred
    // characters measured once per character made each frame that shows it cost milliseconds.
    std::vector<std::size_t> cuts{0};
    for (std::size_t p = 1; p < s.size(); ++p)
        if (!utf8Continuation(static_cast<unsigned char>(s[p]))) cuts.push_back(p);
    std::size_t fits = 0, over = cuts.size();  // cuts[fits] fits; the whole string (cuts.size()) does not
    while (over - fits > 1) {
        const std::size_t mid = fits + (over - fits) / 2;
        if (measure(s.substr(0, cuts[mid])) + ellipsis <= available)
            fits = mid;
        else
            over = mid;
    }
    s.resize(cuts[fits]);
    s += "...";
    if (width) *width = measure(s);
    return s;
}

// The painted slice of a one-line field: the caret t clamped into the shown range, the scroll start s0
// (at most 512 bytes before the caret are ever measured) and the painted end d (at most 1024 bytes on).
struct EditorSlice {
    std::size_t caret = 0;     // t
    std::size_t start = 0;     // s0
    std::size_t end = 0;       // d
    std::size_t shownEnd = 0;  // e: the end of the range the caller asked to show
};

template <class Measure>
EditorSlice editorSlice(std::string_view text, std::size_t begin, std::size_t end, std::size_t caret, int available,
                        Measure&& measure) {
    const std::size_t n = text.size();
    EditorSlice out;
    out.shownEnd = std::min(end, n);
    out.caret = std::min(out.shownEnd, std::max(begin, caret));
    const std::size_t t = out.caret;
    std::size_t s0 = std::max(begin, t < 512 ? std::size_t{0} : t - 512);
    while (s0 < n && utf8Continuation(static_cast<unsigned char>(text[s0]))) ++s0;
    while (s0 < t && measure(std::string(text.substr(s0, t - s0))) > available) {
        ++s0;
        while (s0 < n && utf8Continuation(static_cast<unsigned char>(text[s0]))) ++s0;
    }
    out.start = s0;
    std::size_t d = std::min(out.shownEnd, s0 + 1024);
    while (d < n && d > 0 && utf8Continuation(static_cast<unsigned char>(text[d]))) --d;
    out.end = d;
    return out;
}

}  // namespace ov::ui_common
