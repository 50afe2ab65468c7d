#pragma once
// Small JSON library: a value tree, a limit-guarded parser and a compact writer.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ov::mcp::json {

struct Value;
using Array = std::vector<Value>;
// Ordered by unsigned key bytes; std::less<> allows lookup by string_view.
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

struct Value {
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data(b) {}
    Value(double d) : data(d) {}
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Value(I i) : data(static_cast<double>(i)) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(std::string_view s) : data(std::string(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data.index()); }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(data);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&data);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&data);
    }

    // The member under key when this is an object holding it, else null.
    const Value* get(std::string_view key) const;
};

// Structural equality; numbers compare as doubles (so -0 == 0 and NaN != NaN).
bool operator==(const Value& a, const Value& b);

// Every reader passes its own limits; a limit set left at its defaults gets the strictest one the system
// uses (that of the update metadata), so a forgotten field can only refuse input, never admit too much.
struct ParseLimits {
    std::uint64_t maxBytes = 8192;
    std::uint64_t maxDepth = 6;   // the top value is at depth 0
    std::uint64_t maxNodes = 80;  // values, the top one included; keys do not count
};

// True when text is exactly one JSON value surrounded only by white space. On failure *error (when
// given) receives one message naming a byte offset, and out is left as it was, except after trailing
// bytes, when out already holds the value read.
bool parse(std::string_view text, Value& out, std::string* error, const ParseLimits& limits);

// Compact JSON text: no white space, object members in key order, numbers with 17 significant digits,
// strings as `escape` writes them.
std::string stringify(const Value& value);

// The JSON string literal of the bytes, quotation marks included; well-formed UTF-8 passes unchanged and
// each ill-formed sequence (its maximal prefix, as Unicode recommends) is written as U+FFFD.
std::string escape(std::string_view bytes);

std::optional<std::string_view> stringMember(const Value& object, std::string_view key);
std::optional<double> numberMember(const Value& object, std::string_view key);
std::optional<bool> boolMember(const Value& object, std::string_view key);

}  // namespace ov::mcp::json
