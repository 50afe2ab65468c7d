/*
 * Groups a flat list of code/value pairs into entity records and reads numbers, points and scale
 * factors from their text. A pair with code 0 opens a record, and the pairs after it belong to
 * that record until the next code 0. The number readers skip leading blanks, take a sign and
 * digits, and ignore whatever follows the number. Without a usable number they give the caller's
 * fallback or an empty result. No state is kept between calls.
 */
#include "import/dxf/dxf_records.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/geometry/ascii_text.h"
#include "record_access.h"

namespace ov {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpace(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && isAsciiSpace(t[i])) ++i;
    return i;
}

}  // namespace

// Pairs ahead of the first code 0 are dropped, as are those under a code 0 with an empty value,
// because an empty type means no record is open. The end is clamped to the list, and a begin at or
// past it gives an empty result.
std::vector<EntityRecord> collectRecords(const std::vector<Pair>& pairs, std::uint64_t begin, std::uint64_t end) {
    std::vector<EntityRecord> out;
    if (end > pairs.size()) end = pairs.size();
    std::size_t starts = 0;
    for (std::uint64_t i = begin; i < end; ++i) starts += pairs[i].code == 0;
    out.reserve(starts);
    EntityRecord current;
    for (std::uint64_t i = begin; i < end; ++i) {
        const Pair& p = pairs[i];
        if (p.code == 0) {
            if (!current.type.empty()) out.push_back(std::move(current));
            // The old record was moved from, so it is replaced whole before it is filled again.
            current = EntityRecord{};
            current.type = upper(p.value);
            std::uint64_t next = i + 1;
            while (next < end && pairs[next].code != 0) ++next;
            if (!current.type.empty()) current.pairs.reserve(next - i - 1);
        } else if (!current.type.empty()) {
            current.pairs.push_back(p);
        }
    }
    // The last record has no code 0 after it to push it out.
    if (!current.type.empty()) out.push_back(std::move(current));
    return out;
}

std::optional<std::string> first(const EntityRecord& record, std::int32_t code) {
    if (const std::string_view* v = firstValue(record, code)) return std::string(*v);
    return std::nullopt;
}

// Pass the unit factor as scale for a position and 1.0 for a direction, as decodeText does with
// 11/21.
Vec2 pv(const EntityRecord& record, std::int32_t xCode, std::int32_t yCode, double scale) {
    return {groupDouble(record, xCode, "0", 0.0) * scale, groupDouble(record, yCode, "0", 0.0) * scale};
}

// The sign is taken by hand because from_chars refuses a leading plus. Requiring a digit keeps out
// words such as "inf". For "-.5e2x" the parsed part is ".5e2", which gives -50.
double toDouble(std::string_view t, double fallback) {
    std::size_t i = skipSpace(t);
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return fallback;
    std::size_t end = i;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        // The exponent counts only if it has a digit, so "12e" and "12e+" both read as 12.
        if (j < t.size() && isDigit(t[j])) {
            while (j < t.size() && isDigit(t[j])) ++j;
            end = j;
        }
    }
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(t.data() + start, t.data() + end, v, std::chars_format::general);
    if (ec != std::errc() || ptr != t.data() + end || !std::isfinite(v)) return fallback;
    return negative ? -v : v;
}

std::int32_t toInt(std::string_view t, std::int32_t fallback) {
    std::size_t i = skipSpace(t);
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size() || !isDigit(t[i])) return fallback;
    std::int64_t v = 0;
    bool over = false;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        v = v * 10 + (t[i] - '0');
        // Holding v at 2^32 keeps the multiplication within 64 bits however long the digits run,
        // while the flag remembers that the value was too large.
        if (v > std::int64_t{1} << 32) {
            over = true;
            v = std::int64_t{1} << 32;
        }
    }
    if (negative) v = -v;
    if (over || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return fallback;
    return static_cast<std::int32_t>(v);
}

// A minus sign wraps instead of failing at once: "-1" becomes 2^64 - 1 and is refused by the
// 32-bit check, while "-0" gives 0.
std::optional<std::uint32_t> toU32(std::string_view t) {
    std::size_t i = skipSpace(t);
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size() || !isDigit(t[i])) return std::nullopt;
    std::uint64_t v = 0;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        const std::uint64_t d = static_cast<std::uint64_t>(t[i] - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;  // beyond 64 bits
        v = v * 10 + d;
    }
    if (negative) v = ~v + 1;  // modulo 2^64
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::string upper(std::string_view text) { return upperAscii(std::string(text)); }

std::string trim(std::string text) {
    std::size_t end = text.size();
    while (end > 0) {
        const char c = text[end - 1];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && (text[begin] == '\t' || text[begin] == ' ')) ++begin;
    // The tail goes first, so begin still points at the right character. Line ends are stripped
    // only at the tail.
    text.erase(end);
    text.erase(0, begin);
    return text;
}

double insUnitsScale(std::int32_t code) {
    static constexpr double kScale[21] = {
        1.0,      25.4,   304.8,          1609344.0,      1.0,           10.0,  1000.0, 1e6,
        2.54e-5,  0.0254, 914.4,          1e-7,           1e-6,          0.001, 100.0,  10000.0,
        100000.0, 1e12,   1.495978707e14, 9.460730472e18, 3.085677581e19};
    // The code is the index into the table, so the order of its entries matters: 1 gives 25.4 and
    // 6 gives 1000. Codes outside 1 to 20 leave lengths unscaled.
    if (code < 1 || code > 20) return 1.0;
    return kScale[code];
}

}  // namespace ov
