#pragma once
// The text model of a DXF file: group-code/value pairs, records (a code-0 pair and the pairs after it) and
// the small text helpers every DXF reader shares. Numbers are read leniently with '.' as the decimal point
// whatever the locale; an unreadable value gives the caller's fallback, never an error.
//
// A pair's value is a view: of the file image (or of the text converted from it) that the ParsedDxf holding
// the records keeps alive, or of a RecordTexts store for records built in code. Reading a large file thus
// copies no value.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

struct Pair {
    std::int32_t code = 0;
    std::string_view value;  // trimmed; never holds the line end
};

// Texts that pair values view, each at a fixed address for the life of the store. Moving the store keeps the
// addresses; copying it would not, so it is not copied.
class RecordTexts {
public:
    RecordTexts() = default;
    RecordTexts(const RecordTexts&) = delete;
    RecordTexts& operator=(const RecordTexts&) = delete;
    RecordTexts(RecordTexts&&) = default;
    RecordTexts& operator=(RecordTexts&&) = default;

    std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

private:
    std::deque<std::string> texts_;
};

struct EntityRecord {
    std::string type;         // the code-0 value, ASCII upper-cased
    std::vector<Pair> pairs;  // the following pairs in file order; never a code-0 pair
};

// Half-open range of records in one record list.
struct RecordSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    friend bool operator==(const RecordSpan&, const RecordSpan&) = default;
};

// Groups pairs[begin, end) into records: each code-0 pair starts one. Pairs before the first code-0 pair
// and the pairs of a code-0 pair with an empty value are dropped.
std::vector<EntityRecord> collectRecords(const std::vector<Pair>& pairs, std::uint64_t begin, std::uint64_t end);

// A copy of the value of the record's first pair with that code.
std::optional<std::string> first(const EntityRecord& record, std::int32_t code);

// (x, y) of the two groups times scale; a missing or unreadable group counts as 0.
Vec2 pv(const EntityRecord& record, std::int32_t xCode, std::int32_t yCode, double scale);

// Leading white space, an optional sign, then the longest decimal number ("12.5e-3"; '.' whatever the
// locale); text after it is ignored. No number, a result outside the range of a double, and the words
// "nan" and "inf" give the fallback: the result is always finite when the fallback is.
double toDouble(std::string_view text, double fallback);
// Base-10 digits after optional white space and sign; the fallback when there are none or the value does
// not fit 32 bits.
std::int32_t toInt(std::string_view text, std::int32_t fallback);
// Read as an unsigned 64-bit number (a minus sign negates it modulo 2^64); nothing when there are no
// digits or the result is 2^32 or more.
std::optional<std::uint32_t> toU32(std::string_view text);

// ASCII a-z raised; every other byte (UTF-8 included) kept.
std::string upper(std::string_view text);
// Trailing tab, line feed, carriage return and space removed, then leading tab and space.
std::string trim(std::string text);

// Millimetres per drawing unit of a $INSUNITS code (1 inch ... 20 parsec); 1.0 for every other code.
double insUnitsScale(std::int32_t code);

}  // namespace ov
