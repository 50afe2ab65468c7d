#pragma once
// The datum of the LISP subset: nil, a double, a string, an upper-case symbol or a proper list. Values own
// their items and are copied whole; there are no cons cells, so a value is a tree, never a graph.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ov {

enum class LispValueKind : std::uint8_t {
    Nil = 0,
    Number = 1,
    String = 2,
    Symbol = 3,
    List = 4,
};

struct LispValue {
    std::variant<std::monostate, double, std::string, std::vector<LispValue>> data;
    LispValueKind kind = LispValueKind::Nil;

    // The number of a Number value, otherwise the fallback.
    double numberOr(double fallback) const { return kind == LispValueKind::Number ? std::get<double>(data) : fallback; }
    // The bytes of a String or Symbol value, otherwise null.
    const std::string* text() const {
        return kind == LispValueKind::String || kind == LispValueKind::Symbol ? &std::get<std::string>(data) : nullptr;
    }
    // The items of a List value, otherwise null.
    const std::vector<LispValue>* listValue() const {
        return kind == LispValueKind::List ? &std::get<std::vector<LispValue>>(data) : nullptr;
    }

    bool isNil() const { return kind == LispValueKind::Nil; }
    bool isSymbol(const char* name) const { return kind == LispValueKind::Symbol && *text() == name; }

    static LispValue nil() { return {}; }
    static LispValue number(double v) { return {v, LispValueKind::Number}; }
    static LispValue string(std::string s) { return {std::move(s), LispValueKind::String}; }
    static LispValue symbol(std::string s) { return {std::move(s), LispValueKind::Symbol}; }
    static LispValue list(std::vector<LispValue> items) { return {std::move(items), LispValueKind::List}; }
};

// Equality of EQ, EQUAL and the replay check: same kind; numbers by floating-point equality (0 equals -0,
// NaN equals nothing); strings with strings and symbols with symbols byte for byte; lists item by item.
bool eqValue(const LispValue& a, const LispValue& b);

}  // namespace ov
