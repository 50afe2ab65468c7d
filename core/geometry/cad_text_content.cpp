#include "core/geometry/cad_text_content.h"

#include <iconv.h>

#include <cstdint>
#include <vector>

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

// The stroke runs of a decoded text as it grows: the kinds switched on from some byte until they change.
class StrokeRecorder {
public:
    explicit StrokeRecorder(std::vector<TextStrokeRun>& runs) : runs_(runs) {}

    std::uint8_t kinds() const { return kinds_; }

    void set(std::uint8_t kinds, std::size_t at) {
        if (kinds == kinds_) return;
        close(at);
        kinds_ = kinds;
        start_ = at;
    }

    // Ends the current run at `at`; a run that goes on where an equal one ended joins it.
    void close(std::size_t at) {
        if (kinds_ == 0 || at <= start_) return;
        const auto begin = static_cast<std::uint32_t>(start_), end = static_cast<std::uint32_t>(at);
        if (!runs_.empty() && runs_.back().end == begin && runs_.back().kinds == kinds_)
            runs_.back().end = end;
        else
            runs_.push_back({begin, end, kinds_});
        start_ = at;
    }

private:
    std::vector<TextStrokeRun>& runs_;
    std::uint8_t kinds_ = 0;
    std::size_t start_ = 0;
};

// The stroke a percent pair followed by `letter` switches, or 0.
std::uint8_t percentToggle(char letter) {
    switch (letter) {
        case 'u':
        case 'U': return text_stroke::kUnderline;
        case 'o':
        case 'O': return text_stroke::kOverline;
        case 'k':
        case 'K': return text_stroke::kStrikeThrough;
        default: return 0;
    }
}

// A percent code at s[i] ("%%" and a code letter): its character goes to out, its toggle to the strokes.
// False, with nothing done, when there is none.
bool percentCode(std::string_view s, std::size_t i, std::string& out, StrokeRecorder& strokes) {
    if (i + 2 >= s.size() || s[i] != '%' || s[i + 1] != '%') return false;
    if (const std::string_view c = cadLegacyCharacter(s[i + 2]); !c.empty()) {
        out += c;
        return true;
    }
    const std::uint8_t toggle = percentToggle(s[i + 2]);
    if (toggle == 0) return false;
    strokes.set(strokes.kinds() ^ toggle, out.size());
    return true;
}

ShownCadText decodeSingleLine(std::string_view written) {
    ShownCadText shown;
    std::string escaped;
    std::string_view s = written;
    if (written.find("\\U+") != std::string_view::npos) {
        escaped = decodeCadUnicodeEscapes(written);
        s = escaped;
    }
    shown.text.reserve(s.size());
    StrokeRecorder strokes(shown.strokes);
    for (std::size_t i = 0; i < s.size();) {
        if (percentCode(s, i, shown.text, strokes)) {
            i += 3;
            continue;
        }
        shown.text += s[i++];
    }
    strokes.close(shown.text.size());
    return shown;
}

class MTextScanner {
public:
    explicit MTextScanner(std::string_view text) : s_(text), strokes_(shown_.strokes) { out().reserve(text.size()); }

    ShownCadText run() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\\') {
                escape();
            } else if (c == '{') {
                scopes_.push_back(strokes_.kinds());
                ++i_;
            } else if (c == '}') {
                // A brace's strokes end with it; a closing brace without an opening one is dropped.
                if (!scopes_.empty()) {
                    strokes_.set(scopes_.back(), out().size());
                    scopes_.pop_back();
                }
                ++i_;
            } else if (c == '^' && i_ + 1 < s_.size() && caret(s_[i_ + 1])) {
                i_ += 2;
            } else if (c == '%' && percentCode(s_, i_, out(), strokes_)) {
                i_ += 3;
            } else {
                out() += c;
                ++i_;
            }
        }
        strokes_.close(out().size());
        return std::move(shown_);
    }

private:
    std::string& out() { return shown_.text; }

    bool caret(char next) {
        switch (next) {
            case 'I': out() += '\t'; return true;
            case 'J': out() += '\n'; return true;
            case ' ': out() += '^'; return true;
            default: return false;
        }
    }

    void stroke(std::uint8_t kind, bool on) {
        strokes_.set(on ? strokes_.kinds() | kind : strokes_.kinds() & ~kind, out().size());
    }

    void escape() {
        if (i_ + 1 >= s_.size()) {  // a lone backslash at the end is text
            out() += '\\';
            ++i_;
            return;
        }
        const char code = s_[i_ + 1];
        switch (code) {
            case '\\':
            case '{':
            case '}':
                out() += code;
                i_ += 2;
                return;
            case 'P':
            case 'N':
            case 'X':
                out() += '\n';
                i_ += 2;
                return;
            case '~':
                out() += "\xC2\xA0";  // U+00A0 no-break space
                i_ += 2;
                return;
            case 'L':
            case 'l': stroke(text_stroke::kUnderline, code == 'L'), i_ += 2; return;
            case 'O':
            case 'o': stroke(text_stroke::kOverline, code == 'O'), i_ += 2; return;
            case 'K':
            case 'k': stroke(text_stroke::kStrikeThrough, code == 'K'), i_ += 2; return;
            case 'U':
                if (const std::size_t n = unicodeEscape(s_, i_, out())) {
                    i_ += n;
                    return;
                }
                break;
            case 'M':
                if (i_ + 8 <= s_.size() && s_[i_ + 2] == '+' && s_[i_ + 3] >= '1' && s_[i_ + 3] <= '5') {
                    const std::string ch = doubleByteCharacter(s_[i_ + 3] - '0', hexAt(s_, i_ + 4, 4));
                    if (!ch.empty()) {
                        out() += ch;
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
        out() += '\\';  // not a code: the backslash and the letter are text
        out() += code;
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
                out() += s_[k + 1];
                k += 2;
                continue;
            }
            if (!divided && (c == '^' || c == '/' || c == '#')) {
                divided = true;
                c = '/';
            }
            out() += c;
            ++k;
        }
        i_ = k < s_.size() ? k + 1 : s_.size();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    ShownCadText shown_;
    StrokeRecorder strokes_;
    std::vector<std::uint8_t> scopes_;  // the strokes at each open brace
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

ShownCadText decodeCadText(std::string_view written, bool paragraph) {
    return paragraph ? MTextScanner(written).run() : decodeSingleLine(written);
}

std::string cadTextContent(std::string_view written, bool paragraph) {
    if (!cadTextHasCodes(written, paragraph)) return std::string(written);
    return std::move(decodeCadText(written, paragraph).text);
}

bool cadTextHasCodes(std::string_view written, bool paragraph) {
    if (written.find("%%") != std::string_view::npos) return true;
    return paragraph ? written.find_first_of("\\{}^") != std::string_view::npos
                     : written.find("\\U+") != std::string_view::npos;
}

std::string escapeCadTextLiteral(std::string_view content, bool paragraph) {
    if (!paragraph) return std::string(content);
    std::string out;
    out.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        const char next = i + 1 < content.size() ? content[i + 1] : '\0';
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else if (c == '^' && (next == 'I' || next == 'J' || next == ' ')) {
            out += "^ ";
        } else if (c == '%' && next == '%' && i + 2 < content.size() &&
                   (!cadLegacyCharacter(content[i + 2]).empty() || percentToggle(content[i + 2]) != 0)) {
            out += "%{}%";  // the braces part the pair, and the decoder reads both signs as they are
            out += content[i + 2];
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

ShownText::ShownText(std::string_view written, bool paragraph) {
    if (!cadTextHasCodes(written, paragraph)) {
        text_ = written;
        return;
    }
    decoded_ = decodeCadText(written, paragraph);
    text_ = decoded_.text;
}

}  // namespace ov
