#pragma once
// Byte-wise ASCII helpers for names and file text: only "a".."z" / "A".."Z" change case, every other byte
// (UTF-8 included) stays as it is, so the result never depends on the process locale.

#include <string>
#include <string_view>

namespace ov {

inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The one upper-casing of command words, option words and names (layer, linetype and pattern names are
// indexed under it). Changes its argument in place and returns it.
inline std::string upperAscii(std::string s) {
    for (char& c : s) c = upperAscii(c);
    return s;
}

inline std::string lowerAscii(std::string s) {
    for (char& c : s) c = lowerAscii(c);
    return s;
}

inline bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

inline bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline std::string_view trimAsciiSpace(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Text with every "\P" (backslash and capital P, left to right) as a line feed: the paragraph break of
// multiline text. A lower-case "\p" stays as it is. In a paragraph text (`escapes`) a backslash escapes the
// character after it, so "\\P" stays as written.
inline std::string paragraphBreaks(std::string_view text, bool escapes = false) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'P') {
            out += '\n';
            ++i;
        } else if (escapes && text[i] == '\\' && i + 1 < text.size()) {
            out += text.substr(i, 2);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace ov
