/*
 * Writes a Value tree as compact JSON text and looks up object members by key and type. stringify
 * and escape each make one string that the helpers append to; stringifyInto calls itself for
 * nested arrays and objects, and string values and keys both go through escapeInto. The typed
 * member lookups go through Value::get and report a missing key and a member of another type
 * alike, as an empty optional.
 */
#include "util/json/json.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace ov::mcp::json {

// Growing arrays must move elements, not copy whole subtrees.
static_assert(std::is_nothrow_move_constructible_v<Value>);

namespace {

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0 with `bad` set to the length of its
// maximal ill-formed prefix (at least 1), the unit that one U+FFFD replaces.
std::size_t utf8Sequence(std::string_view bytes, std::size_t& bad) {
    // char may be signed, and bytes from 0x80 up would then compare as negative without the cast.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Read without a size check: bytes must not be empty.
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // 0x80 to 0xBF cannot begin a sequence, 0xC0 and 0xC1 could only begin overlong ones, and
        // 0xF5 and up lie past U+10FFFF.
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Input that ends early fails like a wrong byte. E2 82 at the end of the text gives bad =
        // 2, one replacement for both bytes; ED A0 80 fails at its second byte, so bad = 1 and the
        // two bytes left are then judged as leads of their own, three replacements in all.
        const bool fits = i < bytes.size() && at(i) >= (i == 1 ? low : 0x80) && at(i) <= (i == 1 ? high : 0xBF);
        if (!fits) {
            bad = i;
            return 0;
        }
    }
    return length;
}

// JSON text must be UTF-8 (RFC 8259), and names from legacy drawings often are not: each ill-formed
// sequence becomes U+FFFD, so every reader can decode what we write.
void escapeInto(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the bytes not yet copied. Plain characters and well-formed sequences only move i;
    // the whole stretch is appended at once when something has to be replaced or the input ends.
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t bad = 0;
            if (const std::size_t length = utf8Sequence(bytes.substr(i), bad)) {
                i += length;
                continue;
            }
            out.append(bytes.data() + run, i - run);
            out += "\xEF\xBF\xBD";
            i += bad;
            run = i;
            continue;
        }
        out.append(bytes.data() + run, i - run);
        run = i + 1;
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(u, 6);
            }
        }
    }
    out.append(bytes.data() + run, bytes.size() - run);
    out += '"';
}

void numberInto(std::string& out, double d) {
    // JSON has no form for infinities and NaN: they take the same fallback as a formatting failure.
    char buf[64];
    std::to_chars_result r{buf, std::errc::invalid_argument};
    // 17 significant digits bring any finite double back exactly when read, at the price of forms
    // such as 0.10000000000000001 for 0.1; 3.0 is written as 3.
    if (std::isfinite(d)) r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
    if (r.ec != std::errc()) {
        out += "null";
        return;
    }
    out.append(buf, r.ptr);
}

void stringifyInto(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Kind::Null: out += "null"; break;
        case Kind::Boolean: out += *v.as<bool>() ? "true" : "false"; break;
        case Kind::Number: numberInto(out, *v.as<double>()); break;
        case Kind::String: escapeInto(out, *v.as<std::string>()); break;
        case Kind::Array: {
            out += '[';
            bool first = true;
            for (const Value& item : *v.as<Array>()) {
                if (!first) out += ',';
                first = false;
                stringifyInto(out, item);
            }
            out += ']';
            break;
        }
        case Kind::Object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : *v.as<Object>()) {
                if (!first) out += ',';
                first = false;
                escapeInto(out, key);
                out += ':';
                stringifyInto(out, member);
            }
            out += '}';
            break;
        }
    }
}

template <class T>
const T* memberAs(const Value& object, std::string_view key) {
    const Value* m = object.get(key);
    return m ? m->as<T>() : nullptr;
}

}  // namespace

bool operator==(const Value& a, const Value& b) { return a.data == b.data; }

const Value* Value::get(std::string_view key) const {
    const Object* members = as<Object>();
    if (!members) return nullptr;
    const auto it = members->find(key);
    // The pointer leads into the object's own members, so it lasts no longer than they do.
    return it == members->end() ? nullptr : &it->second;
}

std::string stringify(const Value& value) {
    std::string out;
    out.reserve(256);
    stringifyInto(out, value);
    return out;
}

std::string escape(std::string_view bytes) {
    std::string out;
    // Two more for the quotes: exact when nothing needs escaping.
    out.reserve(bytes.size() + 2);
    escapeInto(out, bytes);
    return out;
}

std::optional<std::string_view> stringMember(const Value& object, std::string_view key) {
    // The view borrows the characters of the string inside object, which must outlive it
    // unchanged.
    if (const std::string* s = memberAs<std::string>(object, key)) return std::string_view(*s);
    return std::nullopt;
}

std::optional<double> numberMember(const Value& object, std::string_view key) {
    if (const double* d = memberAs<double>(object, key)) return *d;
    return std::nullopt;
}

std::optional<bool> boolMember(const Value& object, std::string_view key) {
    if (const bool* b = memberAs<bool>(object, key)) return *b;
    return std::nullopt;
}

}  // namespace ov::mcp::json
