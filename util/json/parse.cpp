/*
 * Turns JSON text into a value tree by recursive descent, moving a single position forward over
 * the text. Each value passes through one dispatcher that checks the depth and node limits before
 * choosing a reader by the first character; arrays and objects call back into it one level deeper.
 * Errors are thrown from wherever they occur and become a message with a byte offset at the public
 * entry point. Containers are built in locals and moved into place when complete, so a half-read
 * tree does not reach the caller.
 */
#include "util/json/json.h"

#include <charconv>
#include <cmath>

namespace ov::mcp::json {
namespace {

// Thrown by Parser::fail and caught in parse. The message points to a string literal, so nothing
// has to be freed.
struct ParseError {
    const char* message;
    std::size_t offset;
};

constexpr bool isWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Accepts both letter cases and returns -1 for anything else, which hex4 turns into an error.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate; escape makes sure of both. For example
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 2);
    } else if (cp < 0x10000) {
        const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 4);
    }
}

// Holds a view of the text and a reference to the limits, so both must outlive it. Meant for one
// document: the position and node count are not reset.
class Parser {
public:
    Parser(std::string_view text, const ParseLimits& limits) : text_(text), limits_(limits) {}

    void document(Value& out) {
        // Checked before anything is scanned, so oversized input costs no parsing work.
        if (text_.size() > limits_.maxBytes) fail("JSON frame exceeds byte limit", 0);
        skipWhite();
        value(out, 0);
        skipWhite();
        if (pos_ < text_.size()) fail("trailing bytes after JSON value", pos_);
    }

private:
    // Throwing unwinds the recursion at once, which spares every reader from passing a failure
    // upward.
    [[noreturn]] static void fail(const char* message, std::size_t offset) { throw ParseError{message, offset}; }

    bool atEnd() const { return pos_ >= text_.size(); }
    // Does no bounds check; the caller must know that pos_ is before the end.
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
    void skipWhite() {
        while (pos_ < text_.size() && isWhite(peek())) ++pos_;
    }

    // substr stops at the end of the text, so a cut-off "tru" simply compares unequal.
    bool literal(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }

    void value(Value& out, std::uint64_t depth) {
        // Tested before descending, which bounds the recursion and so the stack. With maxDepth 6,
        // values at depths 0 to 6 pass and a seventh nested level fails.
        if (depth > limits_.maxDepth) fail("JSON nesting limit exceeded", pos_);
        // Counted on entry, so with a limit of 80 the 81st value fails before it is read.
        if (++nodes_ > limits_.maxNodes) fail("JSON node limit exceeded", pos_);
        skipWhite();
        if (atEnd()) fail("unexpected end of JSON", text_.size());
        switch (peek()) {
            case '{': object(out, depth); return;
            case '[': array(out, depth); return;
            case '"': {
                std::string s;
                string(s);
                out.data = std::move(s);
                return;
            }
            case 't':
                if (literal("true")) {
                    pos_ += 4;
                    out.data = true;
                    return;
                }
                break;
            case 'f':
                if (literal("false")) {
                    pos_ += 5;
                    out.data = false;
                    return;
                }
                break;
            case 'n':
                if (literal("null")) {
                    pos_ += 4;
                    out.data = nullptr;
                    return;
                }
                break;
            default: break;
        }
        // Misspelt literals and stray characters also end up here, and number() rejects them by
        // their first character as an invalid number.
        out.data = number();
    }

    double number() {
        const std::size_t start = pos_;
        // The end test follows the minus sign at once, so the peek below stays inside the text.
        if (peek() == '-' && ++pos_ == text_.size()) fail("truncated number", pos_);
        if (peek() == '0') {
            // Nothing more is taken after a leading zero. In "012" the number is 0, and the caller
            // then fails on the "12" left over.
            ++pos_;
        } else if (peek() >= '1' && peek() <= '9') {
            skipDigits();
        } else {
            fail("invalid number", pos_);
        }
        if (!atEnd() && peek() == '.') {
            ++pos_;
            if (atEnd() || !isDigit(peek())) fail("invalid fraction", pos_);
            skipDigits();
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
            if (atEnd() || !isDigit(peek())) fail("invalid exponent", pos_);
            skipDigits();
        }
        // from_chars rounds correctly and reports overflow and underflow to zero as out of range.
        double result = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // The grammar was checked above because from_chars alone would also take forms JSON
        // forbids, such as "inf", "nan" or leading zeros.
        const auto [ptr, ec] = std::from_chars(first, last, result);
        if (ec != std::errc() || ptr != last || !std::isfinite(result))
            fail("number is not finite/representable", pos_);
        return result;
    }

    void skipDigits() {
        while (!atEnd() && isDigit(peek())) ++pos_;
    }

    // Four hex digits from pos_; a bad digit fails with badDigit just past it.
    std::uint32_t hex4(const char* badDigit) {
        std::uint32_t v = 0;
        // The caller has already made sure that four characters remain. Digits shift in from the
        // left: "00e9" gives 14 * 16 + 9 = 233.
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(peek());
            ++pos_;
            if (h < 0) fail(badDigit, pos_);
            v = v << 4 | static_cast<std::uint32_t>(h);
        }
        return v;
    }

    void escape(std::string& out) {
        // Entered with pos_ on the backslash and left just past the whole escape, where string()
        // starts its next run.
        ++pos_;  // backslash
        if (atEnd()) fail("truncated string escape", pos_);
        const unsigned char c = peek();
        ++pos_;
        switch (c) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: fail("invalid string escape", pos_);
        }
        if (text_.size() - pos_ < 4) fail("truncated unicode escape", pos_);
        const std::uint32_t cp = hex4("invalid unicode escape");
        // A low surrogate is valid only as the second half of a pair, which is read further down.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("unpaired low surrogate", pos_);
        if (cp < 0xD800 || cp > 0xDBFF) {
            appendUtf8(out, cp);
            return;
        }
        if (text_.size() - pos_ < 6 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            fail("unpaired high surrogate", pos_);
        pos_ += 2;
        const std::uint32_t low = hex4("invalid low surrogate");
        if (low < 0xDC00 || low > 0xDFFF) fail("invalid low surrogate", pos_);
        appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
    }

    // Checks one UTF-8 sequence at pos_ and moves past it; the caller copies the bytes.
    void utf8() {
        const unsigned char lead = peek();
        std::size_t len;
        std::uint32_t cp, least;
        // C0 and C1 could only begin overlong forms, and F5 upward would exceed 0x10FFFF, so none
        // of them is accepted as a lead byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2, cp = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3, cp = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            fail("invalid UTF-8 lead byte in string", pos_ + 1);
        }
        if (text_.size() - pos_ < len) fail("truncated UTF-8 sequence in string", pos_ + 1);
        for (std::size_t i = 1; i < len; ++i) {
            const auto b = static_cast<unsigned char>(text_[pos_ + i]);
            if ((b & 0xC0) != 0x80) fail("invalid UTF-8 continuation byte in string", pos_ + i + 1);
            cp = cp << 6 | (b & 0x3F);
        }
        // Moved before the range check, so that error's offset points past the whole sequence.
        pos_ += len;
        // Overlong three- and four-byte forms pass the lead test and are caught here: E0 80 80
        // decodes to 0, below 0x800.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            fail("invalid UTF-8 code point in string", pos_);
    }

    void string(std::string& out) {
        if (atEnd() || peek() != '"') fail("expected string", pos_);
        out.clear();
        ++pos_;
        // Plain bytes and checked UTF-8 are copied in runs, not byte by byte.
        std::size_t run = pos_;
        // run marks the first byte not yet copied. Plain bytes and UTF-8 only move pos_, and the
        // copy waits for a quote, an escape or an error.
        for (;;) {
            if (atEnd()) fail("unterminated string", text_.size());
            const unsigned char c = peek();
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++pos_;
                continue;
            }
            if (c >= 0x80) {
                utf8();
                continue;
            }
            // The pending run must go out before the escape adds its character, or the order would
            // be wrong. In ab\ncd, "ab" is copied, then the newline, and the new run starts at c.
            out.append(text_.data() + run, pos_ - run);
            if (c == '"') {
                ++pos_;
                return;
            }
            if (c < 0x20) fail("unescaped control character in string", pos_ + 1);
            escape(out);
            run = pos_;
        }
    }

    // Consumes the opening bracket; true when the container closes at once.
    bool open(unsigned char close) {
        ++pos_;
        skipWhite();
        // At the end of the text this returns false too, and the reader of the first element then
        // reports the error.
        if (atEnd() || peek() != close) return false;
        ++pos_;
        return true;
    }

    // After an element: true when the container closes, false after a comma.
    bool closed(unsigned char close, const char* unterminated, const char* expected) {
        skipWhite();
        if (atEnd()) fail(unterminated, text_.size());
        const unsigned char c = peek();
        ++pos_;
        if (c == close) return true;
        if (c != ',') fail(expected, pos_);
        skipWhite();
        // A comma promises another element, so a trailing one as in [1,] fails when the next
        // reader meets the bracket.
        return false;
    }

    void array(Value& out, std::uint64_t depth) {
        Array items;
        if (!open(']')) {
            // The reference from emplace_back stays good during the call, since the nested value
            // does not touch items.
            do value(items.emplace_back(), depth + 1);
            while (!closed(']', "unterminated array", "expected ',' or ']'"));
        }
        out.data = std::move(items);
    }

    void object(Value& out, std::uint64_t depth) {
        Object members;
        if (!open('}')) {
            do {
                std::string key;
                string(key);
                skipWhite();
                if (atEnd() || peek() != ':') fail("expected ':'", pos_);
                ++pos_;
                Value member;
                value(member, depth + 1);
                // try_emplace does not overwrite, so a repeated key is noticed and refuses the
                // document instead of letting one value win. The offset lies after the second
                // value.
                if (!members.try_emplace(std::move(key), std::move(member)).second) fail("duplicate object key", pos_);
            } while (!closed('}', "unterminated object", "expected ',' or '}'"));
        }
        out.data = std::move(members);
    }

    std::string_view text_;
    const ParseLimits& limits_;
    // Does not go past text_.size(), so the subtractions from the size above cannot wrap around.
    std::size_t pos_ = 0;
    std::uint64_t nodes_ = 0;
};

}  // namespace

// Only ParseError is turned into false; other exceptions, such as a failed allocation, pass
// through to the caller.
bool parse(std::string_view text, Value& out, std::string* error, const ParseLimits& limits) {
    try {
        Parser(text, limits).document(out);
        return true;
    } catch (const ParseError& e) {
        if (error) {
            *error = e.message;
            *error += " at byte ";
            *error += std::to_string(e.offset);
        }
        return false;
    }
}

}  // namespace ov::mcp::json
