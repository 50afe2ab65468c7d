#include "svg_number.h"
#include "core/geometry/ascii_text.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ov::svg {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// strtod itself, on a terminated copy of exactly the bytes that form the number.
double strtodC(std::string_view number) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(number);
    char* end = nullptr;
    return c ? strtod_l(copy.c_str(), &end, c) : std::strtod(copy.c_str(), &end);
}

// Digits of the given class from at; returns the first offset past them.
template <class Pred>
std::size_t skipWhile(std::string_view t, std::size_t at, Pred pred) {
    while (at < t.size() && pred(t[at])) ++at;
    return at;
}

// An exponent marker followed by an optional sign and at least one decimal digit; returns the offset past it,
// or at when there is no complete exponent (strtod then stops before the marker).
std::size_t exponentEnd(std::string_view t, std::size_t at, char marker) {
    if (at >= t.size() || lowerAscii(t[at]) != marker) return at;
    std::size_t e = at + 1;
    if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
    const std::size_t digits = skipWhile(t, e, isDigit);
    return digits > e ? digits : at;
}

}  // namespace

NumberPrefix readNumberPrefix(std::string_view t) {
    NumberPrefix r;
    std::size_t at = skipWhile(t, 0, isCSpace);
    const std::size_t start = at;
    bool negative = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        negative = t[at] == '-';
        ++at;
    }
    if (at >= t.size()) return r;
    const std::size_t body = at;

    // Infinity and NaN convert, but are never valid numbers here; only their validity matters.
    const char first = lowerAscii(t[body]);
    if (first == 'i' || first == 'n') {
        const std::string_view word = first == 'i' ? "inf" : "nan";
        if (t.size() - body >= 3 && lowerAscii(t[body + 1]) == word[1] && lowerAscii(t[body + 2]) == word[2]) {
            r.consumed = body + 3;
            r.value = first == 'i' ? HUGE_VAL : NAN;
        }
        return r;
    }

    // Hexadecimal form: "0x", hex digits with an optional point, an optional binary exponent.
    if (t[body] == '0' && body + 1 < t.size() && lowerAscii(t[body + 1]) == 'x') {
        std::size_t e = skipWhile(t, body + 2, isHexDigit);
        std::size_t digits = e - (body + 2);
        if (e < t.size() && t[e] == '.') {
            const std::size_t f = skipWhile(t, e + 1, isHexDigit);
            digits += f - (e + 1);
            e = f;
        }
        if (digits == 0) {
            // Only the "0" converts.
            r.consumed = body + 1;
            r.value = negative ? -0.0 : 0.0;
            return r;
        }
        e = exponentEnd(t, e, 'p');
        r.consumed = e;
        r.value = strtodC(t.substr(start, e - start));
        return r;
    }

    // Decimal form: digits with an optional fraction (at least one digit in all), an optional exponent.
    std::size_t e = skipWhile(t, body, isDigit);
    std::size_t digits = e - body;
    if (e < t.size() && t[e] == '.') {
        const std::size_t f = skipWhile(t, e + 1, isDigit);
        digits += f - (e + 1);
        e = f;
    }
    if (digits == 0) return r;
    e = exponentEnd(t, e, 'e');
    r.consumed = e;

    // from_chars rounds as strtod does; it takes no "+", and reports underflow and overflow as out of range,
    // where strtod gives a denormal or zero (valid) or infinity (not valid).
    const char* from = negative ? t.data() + body - 1 : t.data() + body;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(from, t.data() + e, value);
    if (ec == std::errc{} && ptr == t.data() + e) {
        r.value = value;
    } else {
        r.value = strtodC(t.substr(start, e - start));
    }
    return r;
}

bool numberListInto(std::string_view text, std::vector<double>& out, std::size_t maxCount) {
    out.clear();
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && (isCSpace(text[at]) || text[at] == ',')) ++at;
        if (at >= text.size()) return true;
        const NumberPrefix n = readNumberPrefix(text.substr(at));
        if (!n.valid()) throw std::runtime_error("Invalid SVG numeric list");
        if (out.size() >= maxCount) return false;
        out.push_back(n.value);
        at += n.consumed;
    }
}

std::vector<double> numberList(std::string_view text) {
    std::vector<double> out;
    numberListInto(text, out, static_cast<std::size_t>(-1));
    return out;
}

}  // namespace ov::svg
