// LISP text from arbitrary bytes (scripts, and values printed by the other side of the worker pipe): every
// datum that reads prints to text that reads back as an equal value, and parseOnly and parseOne agree.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "lisp/lisp_evaluator.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool startsWith(const std::string& text, std::string_view head) { return text.compare(0, head.size(), head) == 0; }

// One of the reader's faults, where it stopped ("at line L, column C") and what it expected there.
bool knownReadError(const std::string& error) {
    for (const char* fault : {"parser nesting limit exceeded", "unexpected end of input", "unterminated list",
                              "unexpected ')'", "unterminated string"}) {
        const std::string head = std::string(fault) + " at line ";
        if (!startsWith(error, head)) continue;
        const std::size_t column = error.find(", column ", head.size());
        return column != std::string::npos && error.find(": expected ", column) != std::string::npos;
    }
    return false;
}

// The reader makes only finite numbers, so every datum it makes prints to text that reads back equal.
void checkRoundTrip(const ov::LispValue& value) {
    const std::string text = ov::LispEvaluator::print(value);
    std::string error;
    const std::optional<ov::LispValue> back = ov::LispEvaluator::parseOne(text, &error);
    check(back.has_value());
    check(ov::eqValue(*back, value));
    check(ov::LispEvaluator::print(*back) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    std::string error = "stale";
    std::size_t count = 12345;
    const bool ok = ov::LispEvaluator::parseOnly(source, &error, &count);
    check(ok ? error.empty() : knownReadError(error));
    check(count <= size);

    std::string oneError;
    const std::optional<ov::LispValue> one = ov::LispEvaluator::parseOne(source, &oneError);
    check(one.has_value() == (ok && count == 1));
    if (!ok) check(oneError == error);
    if (ok && count != 1) check(oneError == "expected exactly one form");
    if (one) checkRoundTrip(*one);

    // Every datum of a longer source, read as the items of one list (the line feed ends a trailing comment).
    if (ok && count > 1) {
        const std::string wrapped = "(" + std::string(source) + "\n)";
        const std::optional<ov::LispValue> all = ov::LispEvaluator::parseOne(wrapped, &error);
        if (all) {
            check(all->listValue() && all->listValue()->size() == count);
            for (const ov::LispValue& datum : *all->listValue()) checkRoundTrip(datum);
        } else {
            // One level more than the source itself needed.
            check(startsWith(error, "parser nesting limit exceeded at line "));
        }
    }
    return 0;
}
