/*
 * Runs JSON texts through parse and checks both outcomes: the exact message and byte offset when a
 * text is refused, and the stored or rewritten value when it is accepted. errorOf and parsed wrap
 * these two outcomes, and the last two tests call parse directly to watch its output arguments.
 * The accepted table also passes through stringify, so a change in the writer can fail tests here.
 * Limits in braces give bytes, nesting depth and node count, in that order, and the limit tests
 * try a text at the bound and another just past it.
 */
#include "json_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ov::mcp::json {
namespace {

using testing::kRoomy;
using testing::sameValue;

struct Case {
    // A std::string rather than a char pointer, so that a case can carry a NUL byte in the middle.
    std::string text;
    std::string expected;  // the error message, or the written form of the accepted value
};

// EXPECT_FALSE does not stop the test, so a text accepted by mistake is reported here and the
// caller's comparison of the returned message still runs.
std::string errorOf(std::string_view text, const ParseLimits& limits = kRoomy) {
    Value v;
    std::string error;
    EXPECT_FALSE(parse(text, v, &error, limits)) << "accepted: " << text;
    return error;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a refusal the
// caller still gets v, whatever parse left in it.
Value parsed(std::string_view text, const ParseLimits& limits = kRoomy) {
    Value v;
    std::string error;
    EXPECT_TRUE(parse(text, v, &error, limits)) << text << ": " << error;
    return v;
}

// The offset depends on which step refused the text. A value that cannot start is reported at its
// own first byte: in "[1,]" the bracket at index 3 gives byte 3. Where the parser has already
// consumed the wrong byte, the offset is one past it: in "[1 2]" the 2 at index 3 gives byte 4.
// Number range errors point past the whole number, so "1e400" gives byte 5.
TEST(JsonParse, RejectsWithMessageAndOffset) {
    const std::vector<Case> cases = {
        // Structure and white space.
        {"", "unexpected end of JSON at byte 0"},
        {"   ", "unexpected end of JSON at byte 3"},
        {"01", "trailing bytes after JSON value at byte 1"},
        {"[1] x", "trailing bytes after JSON value at byte 4"},
        {"[] []", "trailing bytes after JSON value at byte 3"},
        {"truex", "trailing bytes after JSON value at byte 4"},
        {"1\v", "trailing bytes after JSON value at byte 1"},
        {" \f1", "invalid number at byte 1"},
        {"\xC2\xA0"
         "1",
         "invalid number at byte 0"},
        {"\xEF\xBB\xBF"
         "1",
         "invalid number at byte 0"},
        {"[", "unexpected end of JSON at byte 1"},
        {"[1", "unterminated array at byte 2"},
        {"[1,]", "invalid number at byte 3"},
        {"[,1]", "invalid number at byte 1"},
        {"[1,,2]", "invalid number at byte 3"},
        {"[1 2]", "expected ',' or ']' at byte 4"},
        {"[1}", "expected ',' or ']' at byte 3"},
        {"{", "expected string at byte 1"},
        {"{,}", "expected string at byte 1"},
        {"{a:1}", "expected string at byte 1"},
        {"{\"a\":1,}", "expected string at byte 7"},
        {"{\"a\" 1}", "expected ':' at byte 5"},
        {"{\"a\"", "expected ':' at byte 4"},
        {"{\"a\":", "unexpected end of JSON at byte 5"},
        {"{\"a\":1", "unterminated object at byte 6"},
        {"{\"a\":1]", "expected ',' or '}' at byte 7"},
        {"{\"a\":1,\"a\":2}", "duplicate object key at byte 12"},
        {"{\"a\":1,\"\\u0061\":[] }", "duplicate object key at byte 18"},
        {"{\"x\":{\"b\":1,\"b\":true}}", "duplicate object key at byte 20"},
        // Literals and numbers.
        {"tru", "invalid number at byte 0"},
        {"True", "invalid number at byte 0"},
        {"nul", "invalid number at byte 0"},
        {"fals", "invalid number at byte 0"},
        {"NaN", "invalid number at byte 0"},
        {"Infinity", "invalid number at byte 0"},
        {"-Infinity", "invalid number at byte 1"},
        {"-", "truncated number at byte 1"},
        {"[-", "truncated number at byte 2"},
        {"-x", "invalid number at byte 1"},
        {"- 1", "invalid number at byte 1"},
        {"+1", "invalid number at byte 0"},
        {".5", "invalid number at byte 0"},
        {"0x10", "trailing bytes after JSON value at byte 1"},
        {"1.", "invalid fraction at byte 2"},
        {"1.e3", "invalid fraction at byte 2"},
        {"1e", "invalid exponent at byte 2"},
        {"1e+", "invalid exponent at byte 3"},
        {"1E-x", "invalid exponent at byte 3"},
        {"1e400", "number is not finite/representable at byte 5"},
        {"-1e400", "number is not finite/representable at byte 6"},
        {"[1e999]", "number is not finite/representable at byte 6"},
        {"1.7976931348623159e308", "number is not finite/representable at byte 22"},
        {"1e99999999999999999999", "number is not finite/representable at byte 22"},
        {"1e-400", "number is not finite/representable at byte 6"},
        {"2e-324", "number is not finite/representable at byte 6"},
        {"2.4703282292062327e-324", "number is not finite/representable at byte 23"},
        // Strings and escapes.
        {"\"abc", "unterminated string at byte 4"},
        {"\"\\", "truncated string escape at byte 2"},
        {"\"\\x\"", "invalid string escape at byte 3"},
        {"\"\\U0041\"", "invalid string escape at byte 3"},
        {"\"\\'\"", "invalid string escape at byte 3"},
        {"\"\\u12\"", "truncated unicode escape at byte 3"},
        {"\"\\u12g4\"", "invalid unicode escape at byte 6"},
        {"\"\\uD83D\"", "unpaired high surrogate at byte 7"},
        {"\"\\uD83Dabcdefg\"", "unpaired high surrogate at byte 7"},
        {"\"\\uD83D\\u0041\"", "invalid low surrogate at byte 13"},
        {"\"\\uD83D\\uD83D\"", "invalid low surrogate at byte 13"},
        {"\"\\uD83D\\uDE0G\"", "invalid low surrogate at byte 13"},
        {"\"\\uDC00\"", "unpaired low surrogate at byte 7"},
        {"\"\\uDE00\\uD83D\"", "unpaired low surrogate at byte 7"},
        {"\"a\tb\"", "unescaped control character in string at byte 3"},
        {"\"\n\"", "unescaped control character in string at byte 2"},
        {std::string("\"\0\"", 3), "unescaped control character in string at byte 2"},
        {"{\"k\x1f\":1}", "unescaped control character in string at byte 4"},
        // Raw UTF-8.
        {"\"\xC0\x80\"", "invalid UTF-8 lead byte in string at byte 2"},
        {"\"\xC1\xBF\"", "invalid UTF-8 lead byte in string at byte 2"},
        {"\"\x80\"", "invalid UTF-8 lead byte in string at byte 2"},
        {"\"\xF5\x80\x80\x80\"", "invalid UTF-8 lead byte in string at byte 2"},
        {"\"\xFF\"", "invalid UTF-8 lead byte in string at byte 2"},
        {"\"\xC3", "truncated UTF-8 sequence in string at byte 2"},
        {"\"\xF0\x9F\x98", "truncated UTF-8 sequence in string at byte 2"},
        {"\"\xC3\"", "invalid UTF-8 continuation byte in string at byte 3"},
        {"\"\xE2\x82(\"", "invalid UTF-8 continuation byte in string at byte 4"},
        {"\"\xF0\x9F\x98\xC0\"", "invalid UTF-8 continuation byte in string at byte 5"},
        {"\"\xE0\x80\x80\"", "invalid UTF-8 code point in string at byte 4"},
        {"\"\xE0\x9F\xBF\"", "invalid UTF-8 code point in string at byte 4"},
        {"\"\xF0\x80\x80\x80\"", "invalid UTF-8 code point in string at byte 5"},
        {"\"\xF0\x8F\xBF\xBF\"", "invalid UTF-8 code point in string at byte 5"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 code point in string at byte 4"},
        {"\"\xED\xBF\xBF\"", "invalid UTF-8 code point in string at byte 4"},
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 code point in string at byte 5"},
        {"{\"\xED\xA0\x80\":1}", "invalid UTF-8 code point in string at byte 5"},
    };
    // The text is added to the failure output because all cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.expected) << "text: " << c.text;
}

// Expected texts are what stringify writes, not the input: white space goes, keys are sorted and
// numbers get up to 17 significant digits. Hence 0.1 comes back as 0.10000000000000001, and
// 9007199254740993, which is 2^53 + 1 and has no double of its own, as 9007199254740992.
TEST(JsonParse, AcceptsAndDecodes) {
    const std::vector<Case> cases = {
        {" \t\r\n7 \t\r\n", "7"},
        {"0", "0"},
        {"-0", "-0"},
        {"-0.0e99999", "-0"},
        {"0e-400", "0"},
        {"1E-2", "0.01"},
        {"1e+2", "100"},
        {"0.1", "0.10000000000000001"},
        {"-12.5e-1", "-1.25"},
        {"9007199254740993", "9007199254740992"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"-1.7976931348623158e308", "-1.7976931348623157e+308"},
        {"2.2250738585072014e-308", "2.2250738585072014e-308"},
        {"2.2250738585072011e-308", "2.2250738585072009e-308"},
        {"4.9406564584124654e-324", "4.9406564584124654e-324"},
        {"2.4703282292062328e-324", "4.9406564584124654e-324"},
        {"3e-324", "4.9406564584124654e-324"},
        {"[true,false,null]", "[true,false,null]"},
        {"[ [ ] , { } , \"\" ]", "[[],{},\"\"]"},
        {"{\"b\":1,\"a\":[true,null,\"x\"]}", "{\"a\":[true,null,\"x\"],\"b\":1}"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\\"\\\\/\\b\\f\\n\\r\\t\""},
        {"\"\\u0041\\u00e9\\u00E9\"", "\"A\xC3\xA9\xC3\xA9\""},
        {"\"\\u007f\x7f\"", "\"\x7f\x7f\""},
        {"\"\\u0800\\uFFFF\\ud7ff\\ue000\"", "\"\xE0\xA0\x80\xEF\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\""},
        {"\"\\uD83D\\uDE00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\\uDBFF\\uDFFF\\ud800\\udc00\"", "\"\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\""},
        {"\"\\u0000\"", "\"\\u0000\""},
        {"\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"",
         "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\""},
        {"{\"\":{\"\":[]}}", "{\"\":{\"\":[]}}"},
        {"{\"a\":1,\"A\":2}", "{\"A\":2,\"a\":1}"},
    };
    for (const Case& c : cases) EXPECT_EQ(stringify(parsed(c.text)), c.expected) << "text: " << c.text;
}

// Looks at the stored values themselves, so that a mistake in parse cannot be hidden by a matching
// one in stringify.
TEST(JsonParse, ScalarContents) {
    const Value negZero = parsed("-0");
    // Must be an ASSERT: as gives a null pointer for another type, and the next line dereferences
    // it.
    ASSERT_TRUE(negZero.is<double>());
    // The sign bit is read directly because -0.0 == 0.0 is true, so a plain comparison would miss
    // a lost sign.
    EXPECT_TRUE(std::signbit(*negZero.as<double>()));
    EXPECT_EQ(*parsed("4.9406564584124654e-324").as<double>(), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(*parsed("1.7976931348623157e308").as<double>(), std::numeric_limits<double>::max());
    // The explicit length 3 keeps the bytes after the NUL; without it the expected string would
    // end at "a".
    EXPECT_EQ(*parsed("\"a\\u0000b\"").as<std::string>(), std::string("a\0b", 3));
    EXPECT_EQ(*parsed("\"\\uD83D\\uDE00\"").as<std::string>(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(parsed("true").kind(), Kind::Boolean);
    EXPECT_EQ(parsed("null").kind(), Kind::Null);
}

// Bytes from 0x80 up must sort after ASCII. If keys were compared as signed chars, 0xC3 would be
// negative and the last key would come before "A".
TEST(JsonParse, ObjectKeysInUnsignedByteOrder) {
    const Value v = parsed("{\"b\":1,\"\xC3\xA9\":2,\"ab\":3,\"a\":4,\"A\":5,\"\":6,\"\\u007f\":7}");
    std::vector<std::string> keys;
    // Iterating the object gives its own order, so the keys are collected as they come and not
    // sorted here.
    for (const auto& [key, member] : *v.as<Object>()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "A", "a", "ab", "b", "\x7f", "\xC3\xA9"}));
}

// The limit is inclusive and counts the whole input: "[1, 2]" is 6 bytes, so 6 passes and 5 fails.
TEST(JsonParse, ByteLimitAtBoundAndOnePast) {
    EXPECT_EQ(stringify(parsed("[1, 2]", {6, 8, 8})), "[1,2]");
    EXPECT_EQ(errorOf("[1, 2]", {5, 8, 8}), "JSON frame exceeds byte limit at byte 0");
    // The seventh byte is only trailing white space, but it still counts. The error is reported at
    // byte 0 because nothing has been read yet.
    EXPECT_EQ(errorOf("[1, 2] ", {6, 8, 8}), "JSON frame exceeds byte limit at byte 0");
    // An empty text does not exceed a limit of zero bytes, so the ordinary end-of-text error
    // appears instead.
    EXPECT_EQ(errorOf("", {0, 8, 8}), "unexpected end of JSON at byte 0");
    // The byte limit is checked before anything else.
    EXPECT_EQ(errorOf("[", {0, 0, 0}), "JSON frame exceeds byte limit at byte 0");
}

// Depth is counted from 0 at the top-level value, and a value inside an array or object is one
// deeper than its container. The limit is the greatest depth allowed, so it applies to scalars as
// well as to containers.
TEST(JsonParse, DepthLimitAtBoundAndOnePast) {
    // With a limit of 0 a top-level container is still fine as long as it is empty, since it has
    // no child at depth 1.
    for (const char* text : {"7", "[]", "{}", "\"s\""}) parsed(text, {64, 0, 8});
    EXPECT_EQ(errorOf("[1]", {64, 0, 8}), "JSON nesting limit exceeded at byte 1");
    // In an array the white space is skipped before the depth check, so the offset is that of the
    // element itself.
    EXPECT_EQ(errorOf("[ 1]", {64, 0, 8}), "JSON nesting limit exceeded at byte 2");
    // A member value's step starts just after the colon, before any white space.
    EXPECT_EQ(errorOf("{\"a\": 1}", {64, 0, 8}), "JSON nesting limit exceeded at byte 5");

    // The 1 sits inside three arrays, at depth 3, exactly at the limit. In the next text the
    // fourth, empty array takes that place.
    parsed("[[[1]]]", {64, 3, 8});
    parsed("[[[[]]]]", {64, 3, 8});
    parsed("{\"a\":[{\"b\":{}}]}", {64, 3, 8});
    EXPECT_EQ(errorOf("[[[[1]]]]", {64, 3, 8}), "JSON nesting limit exceeded at byte 4");
    EXPECT_EQ(errorOf("[[[[[]]]]]", {64, 3, 8}), "JSON nesting limit exceeded at byte 4");
    // Root object 0, array 1, object 2, object 3, so the value 0 is at depth 4. It stands at index
    // 16, just after the last colon.
    EXPECT_EQ(errorOf("{\"a\":[{\"b\":{\"c\":0}}]}", {64, 3, 8}), "JSON nesting limit exceeded at byte 16");
}

// The byte and node limits are set far above what these texts need, so that depth alone can refuse
// them. The parser has to stop at the limit and not descend through the million brackets first.
TEST(JsonParse, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const std::string deepArrays(1'000'000, '[');
    // The brackets at bytes 0 to 32 have depths 0 to 32; the one at byte 33 is the first past the
    // limit.
    EXPECT_EQ(errorOf(deepArrays, {2'000'000, 32, 2'000'000}), "JSON nesting limit exceeded at byte 33");
    std::string deepObjects;
    for (int i = 0; i < 100'000; ++i) deepObjects += "{\"k\":";
    // Each level takes 5 bytes, so the object at depth 33 starts at 33 * 5 = 165.
    EXPECT_EQ(errorOf(deepObjects, {2'000'000, 32, 2'000'000}), "JSON nesting limit exceeded at byte 165");

    // Within the limit, a deep document is read, written and destroyed whole.
    const std::size_t depth = 2000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    // The outermost array has depth 0, so 2000 nested arrays reach depth 1999, which is depth - 1.
    EXPECT_EQ(stringify(parsed(nested, {1u << 20, depth - 1, 1u << 20})), nested);
    // One level less and the innermost array is refused; its bracket is at byte 1999, equal to its
    // depth.
    EXPECT_EQ(errorOf(nested, {1u << 20, depth - 2, 1u << 20}), "JSON nesting limit exceeded at byte 1999");
}

// Containers and scalars count as one node each, the top-level value included. The error is placed
// where the value that no longer fits would start.
TEST(JsonParse, NodeLimitAtBoundAndOnePast) {
    EXPECT_EQ(errorOf("7", {64, 8, 0}), "JSON node limit exceeded at byte 0");
    // The node check comes before the check for the end of the text, so an empty input reports the
    // node limit and not a missing value.
    EXPECT_EQ(errorOf("", {64, 8, 0}), "JSON node limit exceeded at byte 0");
    parsed("[]", {64, 8, 1});
    EXPECT_EQ(errorOf("[1]", {64, 8, 1}), "JSON node limit exceeded at byte 1");
    // Keys do not count: one member is two values.
    parsed("{\"a\":1}", {64, 8, 2});
    EXPECT_EQ(errorOf("{\"a\":1}", {64, 8, 1}), "JSON node limit exceeded at byte 5");
    parsed("[1,2]", {64, 8, 3});
    // The array, 1 and 2 use up the three nodes; the 3 at byte 5 is the fourth.
    EXPECT_EQ(errorOf("[1,2,3]", {64, 8, 3}), "JSON node limit exceeded at byte 5");
    parsed("{\"a\":{},\"b\":[null]}", {64, 8, 4});
    // The root, the empty object and the array make three, so the null at byte 13 goes over.
    EXPECT_EQ(errorOf("{\"a\":{},\"b\":[null]}", {64, 8, 3}), "JSON node limit exceeded at byte 13");
}

// Ties the default values of ParseLimits to 8192 bytes, depth 6 and 80 nodes. Changing any of
// these defaults must fail here.
TEST(JsonParse, DefaultLimitsAreTheStrictestReaders) {
    const ParseLimits defaults;
    // 8191 spaces and one digit make exactly 8192 bytes.
    parsed(std::string(8191, ' ') + "1", defaults);
    EXPECT_EQ(errorOf(std::string(8192, ' ') + "1", defaults), "JSON frame exceeds byte limit at byte 0");
    parsed("[[[[[[1]]]]]]", defaults);
    EXPECT_EQ(errorOf("[[[[[[[1]]]]]]]", defaults), "JSON nesting limit exceeded at byte 7");
    // Left without its closing bracket so that it can be ended at either size. The loop adds 78
    // zeros to the first, and 79 zeros plus the array itself are 80 nodes.
    std::string eighty = "[0";
    for (int i = 1; i < 79; ++i) eighty += ",0";
    parsed(eighty + "]", defaults);
    // rfind with position 0 matches only at the start, so this checks the message's beginning and
    // leaves the offset open.
    EXPECT_EQ(errorOf(eighty + ",0]", defaults).rfind("JSON node limit exceeded", 0), 0u);
}

// Covers what parse does with its two outputs: which failures leave the value alone, when the
// message is written, and that the message pointer may be null.
TEST(JsonParse, OutputAndErrorOnSuccessAndFailure) {
    const ParseLimits limits{64, 8, 16};
    Value out("keep");
    std::string error = "earlier message";
    // Several of these fail after part of an array or object has been read, which would show if
    // parse built its result directly in the output. The last three go over the depth, node and
    // byte limits set above.
    const std::vector<std::string> bad = {"[1,2,",
                                          "{\"a\":[1,2,x]}",
                                          "\"\\uD800\"",
                                          "[[[[[[[[[[1]]]]]]]]]]",
                                          "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]",
                                          std::string(65, ' ') + "1"};
    for (const std::string& text : bad) {
        EXPECT_FALSE(parse(text, out, &error, limits)) << text;
        EXPECT_TRUE(sameValue(out, Value("keep"))) << text;
    }
    // Each failure replaces the earlier message, so the one left belongs to the last text, which
    // is 66 bytes long against a limit of 64.
    EXPECT_EQ(error, "JSON frame exceeds byte limit at byte 0");

    // Trailing bytes: the value read is kept although the result is false.
    EXPECT_FALSE(parse("01", out, &error, limits));
    EXPECT_EQ(error, "trailing bytes after JSON value at byte 1");
    // A leading zero ends the number, so the value read from "01" is 0 and the 1 is what trails.
    EXPECT_TRUE(sameValue(out, Value(0.0)));

    EXPECT_TRUE(parse("[1]", out, &error, limits));
    // Success does not clear the message: it is still the one from the call before. Callers must
    // go by the returned bool, not by whether the string is empty.
    EXPECT_EQ(error, "trailing bytes after JSON value at byte 1");
    EXPECT_TRUE(sameValue(out, Value(Array{1})));

    EXPECT_FALSE(parse("[1", out, nullptr, limits));
    EXPECT_TRUE(parse("{}", out, nullptr, limits));
    EXPECT_TRUE(out.is<Object>());
}

// The parser must stop at the end of the view, although the buffer behind it goes on with bytes
// that would change the result.
TEST(JsonParse, TextNeedsNoTerminator) {
    const std::string buffer = "[12345]";
    Value v;
    // The view is "[123"; reading on into "45]" would wrongly complete the array.
    EXPECT_FALSE(parse(std::string_view(buffer).substr(0, 4), v, nullptr, kRoomy));
    // The view is "123" with more digits right behind it, so an overrun would give 12345.
    ASSERT_TRUE(parse(std::string_view(buffer).substr(1, 3), v, nullptr, kRoomy));
    EXPECT_EQ(*v.as<double>(), 123);
}

}  // namespace
}  // namespace ov::mcp::json
