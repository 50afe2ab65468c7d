#pragma once
// How a typed number is read everywhere a user or a script enters one: command tokens, sun-study values,
// dialog fields. One rule, so the same text never reads as two different numbers.

#include <cstdio>
#include <optional>
#include <string>

namespace ov {

// The value strtod reads when it consumes the whole text (leading blanks, a sign, exponents, hexadecimal
// floating forms, "inf" and "nan" included), always in the C locale. An empty text reads as 0. Anything left
// over (a trailing blank, a comma, a unit, an embedded NUL) gives no value. Non-finite values are returned as
// read: callers that need a finite number test for it. Never throws.
std::optional<double> parseCadNumber(const std::string& text) noexcept;

// printf-style text of any length (a %.2f of 1e300 has 300 digits): never cut off at a fixed buffer.
template <typename... Args>
std::string formatText(const char* pattern, Args... args) {
    const int n = std::snprintf(nullptr, 0, pattern, args...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    out.pop_back();
    return out;
}

}  // namespace ov
