#include "core/geometry/cad_text_content.h"

#include <iconv.h>

#include <cstdint>

#include "core/geometry/legacy_text.h"
#include "hex_digit.h"

namespace ov {

namespace {

// The value of `count` hexadecimal digits at text[i], or -1.
long hexAt(std::string_view text, std::size_t i, std::size_t count) {
    if (i + count > text.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int d = hexDigit(text[i + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The value of "\U+XXXX" at text[i], or -1.
long escapeAt(std::string_view text, std::size_t i) {
    if (i + 7 > text.size() || text[i] != '\\' || text[i + 1] != 'U' || text[i + 2] != '+') return -1;
    return hexAt(text, i + 3, 4);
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

// A "\U+XXXX" escape (or a surrogate pair of them) at text[i]: appends the character and returns the bytes
// consumed, 0 when there is none.
std::size_t unicodeEscape(std::string_view text, std::size_t i, std::string& out) {
    const long v = escapeAt(text, i);
    if (v > 0 && (v < 0xD800 || v > 0xDFFF)) {
        appendUtf8(out, static_cast<std::uint32_t>(v));
        return 7;
    }
    if (v >= 0xD800 && v <= 0xDBFF) {
        const long low = escapeAt(text, i + 7);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            appendUtf8(out, static_cast<std::uint32_t>(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00)));
            return 14;
        }
    }
    return 0;
}

// "\M+nXXXX": the double-byte character XXXX of the code page n names, in UTF-8; empty when it is none.
std::string doubleByteCharacter(int page, long code) {
    static constexpr const char* kPages[] = {"CP932", "BIG5", "CP949", "JOHAB", "GBK"};
    if (page < 1 || page > 5 || code < 0x100) return {};
    iconv_t cd = iconv_open("UTF-8", kPages[page - 1]);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 2, outLeft = sizeof out;
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // At most four bytes fit in the eight its code took, so the result never outgrows the text.
    if (done == static_cast<std::size_t>(-1) || inLeft != 0 || outPtr == out || outPtr - out > 4) return {};
    return std::string(out, outPtr);
}

class MTextScanner {
public:
    explicit MTextScanner(std::string_view text) : s_(text) { out_.reserve(text.size()); }

    std::string run() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\\') {
                escape();
            } else if (c == '{' || c == '}') {
                ++i_;
            } else if (c == '^' && i_ + 1 < s_.size() && caret(s_[i_ + 1])) {
                i_ += 2;
            } else {
                out_ += c;
                ++i_;
            }
        }
        return std::move(out_);
    }

private:
    bool caret(char next) {
        switch (next) {
            case 'I': out_ += '\t'; return true;
            case 'J': out_ += '\n'; return true;
            case ' ': out_ += '^'; return true;
            default: return false;
        }
    }

    void escape() {
        if (i_ + 1 >= s_.size()) {  // a lone backslash at the end is text
            out_ += '\\';
            ++i_;
            return;
        }
        const char code = s_[i_ + 1];
        switch (code) {
            case '\\':
            case '{':
            case '}':
                out_ += code;
                i_ += 2;
                return;
            case 'P':
            case 'N':
            case 'X':
                out_ += '\n';
                i_ += 2;
                return;
            case '~':
                out_ += "\xC2\xA0";  // U+00A0 no-break space
                i_ += 2;
                return;
            case 'L':
            case 'l':
            case 'O':
            case 'o':
            case 'K':
            case 'k': i_ += 2; return;
            case 'U':
                if (const std::size_t n = unicodeEscape(s_, i_, out_)) {
                    i_ += n;
                    return;
                }
                break;
            case 'M':
                if (i_ + 8 <= s_.size() && s_[i_ + 2] == '+' && s_[i_ + 3] >= '1' && s_[i_ + 3] <= '5') {
                    const std::string ch = doubleByteCharacter(s_[i_ + 3] - '0', hexAt(s_, i_ + 4, 4));
                    if (!ch.empty()) {
                        out_ += ch;
                        i_ += 8;
                        return;
                    }
                }
                break;
            case 'S': stacked(); return;
            case 'f':
            case 'F':
            case 'p': skipTo(';', i_ + 2); return;
            case 'H':
            case 'W':
            case 'T':
            case 'Q': i_ = optionalTerminator(number(i_ + 2, true)); return;
            case 'C':
            case 'c': i_ = optionalTerminator(number(i_ + 2, false)); return;
            case 'A': i_ = optionalTerminator(i_ + 3 <= s_.size() ? i_ + 3 : s_.size()); return;
            default: break;
        }
        out_ += '\\';  // not a code: the backslash and the letter are text
        out_ += code;
        i_ += 2;
    }

    // Past the next terminator from `from` (escaped ones do not count), or to the end when there is none.
    void skipTo(char terminator, std::size_t from) {
        std::size_t k = from;
        while (k < s_.size() && s_[k] != terminator) k += s_[k] == '\\' ? 2 : 1;
        i_ = k < s_.size() ? k + 1 : s_.size();
    }

    // The end of a number at `from`: sign, digits, a decimal point, an exponent, and with `real` a trailing "x".
    std::size_t number(std::size_t from, bool real) const {
        std::size_t k = from;
        const auto digits = [&] {
            while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
        };
        if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
        digits();
        if (!real) return k;
        if (k < s_.size() && s_[k] == '.') {
            ++k;
            digits();
        }
        if (k + 1 < s_.size() && (s_[k] == 'e' || s_[k] == 'E') && s_[k + 1] >= '0' && s_[k + 1] <= '9') {
            ++k;
            digits();
        }
        if (k < s_.size() && s_[k] == 'x') ++k;
        return k;
    }

    std::size_t optionalTerminator(std::size_t at) const { return at < s_.size() && s_[at] == ';' ? at + 1 : at; }

    // "\S" upper, a type character (^, / or #), lower, ";": shown as "upper/lower". Escaped characters inside
    // stand for themselves.
    void stacked() {
        std::size_t k = i_ + 2;
        bool divided = false;
        while (k < s_.size() && s_[k] != ';') {
            char c = s_[k];
            if (c == '\\' && k + 1 < s_.size()) {
                out_ += s_[k + 1];
                k += 2;
                continue;
            }
            if (!divided && (c == '^' || c == '/' || c == '#')) {
                divided = true;
                c = '/';
            }
            out_ += c;
            ++k;
        }
        i_ = k < s_.size() ? k + 1 : s_.size();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string out_;
};

}  // namespace

std::string decodeCadUnicodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\\')
            if (const std::size_t n = unicodeEscape(text, i, out)) {
                i += n;
                continue;
            }
        out += text[i];
        ++i;
    }
    return out;
}

std::string decodeMTextContent(std::string_view text) { return MTextScanner(text).run(); }

std::string cadTextContent(std::string_view raw, bool paragraph) {
    return decodeCadLegacyText(paragraph ? decodeMTextContent(raw) : decodeCadUnicodeEscapes(raw));
}

}  // namespace ov
