#pragma once
// Numbers of SVG attributes: the longest prefix that strtod accepts in the C locale, whatever the process
// locale, read from a view without a terminator and without copying the rest of the text, so reading a long
// list stays linear in its length.

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace ov::svg {

struct NumberPrefix {
    std::size_t consumed = 0;  // 0 when nothing converts
    double value = 0.0;
    // At least one byte converted and the value is finite ("inf", "nan" and overflowing literals are not).
    bool valid() const { return consumed > 0 && std::isfinite(value); }
};

// What strtod in the C locale reads at the start of text (leading white space included, as strtod skips it).
NumberPrefix readNumberPrefix(std::string_view text);

// White space of the C locale: space, tab, line feed, vertical tab, form feed, carriage return.
inline bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// All numbers of the text, separated by white space and commas; throws "Invalid SVG numeric list".
std::vector<double> numberList(std::string_view text);
// The same into out; false (out then unspecified) as soon as the text holds more than maxCount numbers.
bool numberListInto(std::string_view text, std::vector<double>& out, std::size_t maxCount);

}  // namespace ov::svg
