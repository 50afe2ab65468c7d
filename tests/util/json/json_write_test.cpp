/*
 * Checks the text produced by stringify and escape, then sends written text back through parse to
 * show that nothing is lost. Fixed tables cover numbers, escapes and ill-formed UTF-8, while
 * random bytes and the trees built by Generator cover combinations nobody listed. The last test
 * looks up object members by name and type.
 */
#include "json_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ov::mcp::json {
namespace {

using testing::kRoomy;
using testing::sameValue;

// Numbers are written with up to 17 significant digits, enough to read the same double back, which
// is why 0.3 appears as 0.29999999999999999. Exponent form starts at 1e17 on the large side and is
// used for 1e-5 on the small side. JSON has no text for infinity or NaN, so these become null and
// do not survive a round trip.
TEST(JsonWrite, Numbers) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> cases = {
        {1, "1"},
        {100, "100"},
        {0.5, "0.5"},
        {0.1, "0.10000000000000001"},
        {0.3, "0.29999999999999999"},
        {0.0001, "0.0001"},
        {1e-5, "1.0000000000000001e-05"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {1e300, "1.0000000000000001e+300"},
        {-0.0, "-0"},
        {0.0, "0"},
        {-2.5, "-2.5"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
        {inf, "null"},
        {-inf, "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(stringify(Value(d)), text) << d;
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
    EXPECT_EQ(escape(""), "\"\"");
    EXPECT_EQ(escape("\t\x01/\xC3\xA9"), "\"\\t\\u0001/\xC3\xA9\"");
    EXPECT_EQ(escape("\"\\\b\f\n\r\x0b\x1f\x7f"), "\"\\\"\\\\\\b\\f\\n\\r\\u000b\\u001f\x7f\"");
    EXPECT_EQ(escape(std::string_view("a\0b", 3)), "\"a\\u0000b\"");

    std::string all;
    // Starts at 0, so the string begins with a NUL and would look empty to code that relies on a
    // terminator.
    for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
    const std::string written = escape(all);
    EXPECT_EQ(written,
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
              "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
              "\\u001e\\u001f\"");
    Value back;
    // An ASSERT, since the next line dereferences the string that a successful parse leaves in
    // back.
    ASSERT_TRUE(parse(written, back, nullptr, kRoomy));
    EXPECT_EQ(*back.as<std::string>(), all);
}

// Ill-formed UTF-8 (a legacy code page name, a cut sequence) is written as U+FFFD per maximal ill-formed
// prefix, the rule of Unicode's chapter 3 and of WHATWG decoders; well-formed text passes unchanged.
TEST(JsonWrite, IllFormedUtf8BecomesReplacementCharacters) {
    // U+FFFD in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // The number of replacements depends on how far a sequence could still have been valid. F0 9F
    // 98 is a proper beginning that lacks its end, so it gives one. After E0 the next byte must be
    // A0 to BF, so in E0 80 AF the lead stands alone and the other two bytes are stray, giving
    // three.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Gel\xE4nde", "Gel" + r + "nde"},    // Latin-1 byte
        {"\xFF\xC3", r + r},                  // invalid lead, then a cut sequence
        {"\xC0\xAF", r + r},                  // overlong lead
        {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x9F\x98", r},                  // a four-byte sequence cut short
        {"\xE2\x82", r},                      // cut at the end of the text
        {"\xE2\x82\"", r + "\\\""},           // cut by a quote, which is still escaped
        {"\x80\xBF", r + r},                  // lone continuation bytes
        // Unicode's own example (chapter 3, "U+FFFD Substitution of Maximal Subparts").
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        // Well-formed edges stay as they are.
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(escape(bytes), "\"" + text + "\"") << bytes;
    // stringify writes keys and values the same way.
    EXPECT_EQ(stringify(Value(Object{{"k\xE4", "v\xFF"}})), "{\"k" + r + "\":\"v" + r + "\"}");
}

// Whatever the bytes, the literal parses (our parser refuses ill-formed UTF-8) and well-formed input comes
// back unchanged.
TEST(JsonWrite, AnyBytesGiveParsableText) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 rng(77);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(rng() % 12, '\0');
        // About one byte in four is ASCII and the rest are 0x80 to 0xFF, so broken sequences are
        // frequent but also get cut by quotes and control bytes.
        for (char& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
        const std::string written = escape(bytes);
        Value back;
        std::string error;
        ASSERT_TRUE(parse(written, back, &error, kRoomy)) << error;
        // What came back is well-formed, so writing it again changes nothing.
        EXPECT_EQ(escape(*back.as<std::string>()), written);
    }
}

TEST(JsonWrite, CompactTextInKeyOrder) {
    EXPECT_EQ(stringify(Value()), "null");
    EXPECT_EQ(stringify(Value(Array{})), "[]");
    EXPECT_EQ(stringify(Value(Object{})), "{}");
    // The members are listed out of order on purpose; the output must have them sorted by key, the
    // empty key first.
    const Value v(Object{
        {"zeta", Array{1, true, nullptr, "s"}}, {"alpha", Object{{"k", "v\n"}, {"", -0.0}}}, {"\xC3\xA9", false}});
    EXPECT_EQ(stringify(v), "{\"alpha\":{\"\":-0,\"k\":\"v\\n\"},\"zeta\":[1,true,null,\"s\"],\"\xC3\xA9\":false}");
}

// Random trees of valid UTF-8 strings, control bytes and finite numbers of every bit pattern.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    // The depth argument is the number of container levels still allowed. At 0 the pick is among
    // cases 0 to 3, all scalars, which is what ends the recursion.
    Value value(int depth) {
        switch (pick(depth > 0 ? 6 : 4)) {
            case 0: return pick(3) == 0 ? Value() : Value(pick(2) == 1);
            case 1: return number();
            case 2:
            case 3: return string();
            case 4: {
                Array a;
                for (int n = pick(5); n > 0; --n) a.push_back(value(depth - 1));
                return a;
            }
            default: {
                Object o;
                // Random keys can repeat, and then the later value replaces the earlier one, so
                // the object may end up with fewer than n members. Duplicates never reach the
                // text, where parse would refuse them.
                for (int n = pick(5); n > 0; --n) o.insert_or_assign(*string().as<std::string>(), value(depth - 1));
                return o;
            }
        }
    }

private:
    // Gives 0 to n - 1; n must be positive, as it is the divisor.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

    Value number() {
        static constexpr double special[] = {
            0.0, -0.0, 0.1, 1e-300, 5e-324, -1.7976931348623157e308, 2.2250738585072014e-308};
        // A quarter of the numbers come from this list, because random bit patterns would hardly
        // ever hit zeros or the ends of the range.
        if (pick(4) == 0) return special[pick(std::size(special))];
        // Patterns for infinity and NaN are drawn again, since they are written as null and could
        // not come back.
        for (;;) {
            const double d = std::bit_cast<double>(rng_());
            if (std::isfinite(d)) return d;
        }
    }

    Value string() {
        std::string s;
        for (int n = pick(8); n > 0; --n) {
            std::uint32_t cp;
            // Each upper bound is the end of a UTF-8 length class, one to four bytes. A single
            // draw over the whole range would give almost no ASCII, and so few characters that
            // need escaping.
            switch (pick(4)) {
                case 0: cp = static_cast<std::uint32_t>(pick(0x80)); break;
                case 1: cp = static_cast<std::uint32_t>(pick(0x800)); break;
                case 2: cp = static_cast<std::uint32_t>(pick(0x10000)); break;
                default: cp = static_cast<std::uint32_t>(pick(0x110000)); break;
            }
            // Surrogates have no valid UTF-8 form and parse refuses them. A backslash is put in
            // their place, which also has to be escaped.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = '\\';
            appendUtf8(s, cp);
        }
        return s;
    }

    // Expects a code point up to 0x10FFFF that is not a surrogate. The lead byte takes the top
    // bits and each later byte the next six: 0x20AC gives E0 | 2, 80 | 02 and 80 | 2C, that is E2
    // 82 AC.
    static void appendUtf8(std::string& s, std::uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | cp >> 6);
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | cp >> 12);
            s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | cp >> 18);
            s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Shared by all the draws, so adding or removing one changes every value generated after it.
    std::mt19937_64 rng_;
};

// Tracks whether the scan is inside a string, because spaces there are content and only those
// between tokens break the compact form.
bool hasWhiteOutsideStrings(std::string_view text) {
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not count as the end of the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            return true;
        }
    }
    return false;
}

TEST(JsonRoundTrip, GeneratedValuesComeBackBitForBit) {
    Generator gen(20240917);
    for (int i = 0; i < 2000; ++i) {
        // Four container levels at most, well inside the depth of 64 that kRoomy allows.
        const Value original = gen.value(4);
        const std::string text = stringify(original);
        ASSERT_FALSE(hasWhiteOutsideStrings(text)) << text;
        Value back;
        std::string error;
        ASSERT_TRUE(parse(text, back, &error, kRoomy)) << text << ": " << error;
        ASSERT_TRUE(sameValue(original, back)) << text;
        // Writing the parsed value again must give the same text, which also checks that the key
        // order is stable.
        ASSERT_EQ(stringify(back), text);
    }
}

// These inputs are not in the written form, with spaces, unsorted keys and needless escapes, so
// the first output is not compared with them. It has to be a fixed point instead: parsing and
// writing it again changes nothing.
TEST(JsonRoundTrip, HandWrittenTextsAreStable) {
    for (const char* text : {
             "{ \"b\" : 1 , \"a\" : [ true , null , \"x\" ] }",
             "[-0, 0.1, 1e-5, 1E300, 4.9406564584124654e-324, -1.7976931348623157e308, 123456789012345678]",
             "{\"nul\":\"a\\u0000b\",\"esc\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u001f\",\"pair\":\"\\ud83d\\ude00\"}",
             "[[[]],{\"\":{}},\"\xE2\x82\xAC\",\"\x7f\"]",
         }) {
        Value first, second;
        ASSERT_TRUE(parse(text, first, nullptr, kRoomy)) << text;
        const std::string written = stringify(first);
        EXPECT_FALSE(hasWhiteOutsideStrings(written)) << written;
        ASSERT_TRUE(parse(written, second, nullptr, kRoomy)) << written;
        EXPECT_TRUE(sameValue(first, second)) << written;
        EXPECT_EQ(stringify(second), written);
    }
}

// A member that is absent and one of another type both give nullopt; no value is converted to fit.
TEST(JsonMembers, TypedLookupWithoutConversion) {
    Value doc;
    ASSERT_TRUE(parse("{\"s\":\"text\",\"n\":2.5,\"b\":false,\"z\":null,\"t\":\"true\",\"one\":1,\"S\":\"upper\"}", doc,
                      nullptr, kRoomy));
    EXPECT_EQ(stringMember(doc, "s"), "text");
    EXPECT_EQ(stringMember(doc, "S"), "upper");
    EXPECT_EQ(numberMember(doc, "n"), 2.5);
    // An optional holding false, which is different from nullopt, so a false member is not
    // mistaken for a missing one.
    EXPECT_EQ(boolMember(doc, "b"), false);
    // The view refers to the stored bytes.
    EXPECT_EQ(stringMember(doc, "s")->data(), doc.get("s")->as<std::string>()->data());

    EXPECT_EQ(stringMember(doc, "n"), std::nullopt);
    EXPECT_EQ(numberMember(doc, "s"), std::nullopt);
    EXPECT_EQ(boolMember(doc, "t"), std::nullopt);
    EXPECT_EQ(boolMember(doc, "one"), std::nullopt);
    EXPECT_EQ(stringMember(doc, "missing"), std::nullopt);
    // A null member is also nullopt for all three lookups. To tell it from a missing one, get must
    // be used, as below.
    for (const char* key : {"z"}) {
        EXPECT_EQ(stringMember(doc, key), std::nullopt);
        EXPECT_EQ(numberMember(doc, key), std::nullopt);
        EXPECT_EQ(boolMember(doc, key), std::nullopt);
    }

    const Value* z = doc.get("z");
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(z->is<std::nullptr_t>());
    EXPECT_EQ(doc.get("missing"), nullptr);
    // The key is the one-byte view "s"; the x behind it must not take part in the lookup.
    EXPECT_EQ(doc.get(std::string_view("sx", 1)), doc.get("s"));

    const Value array(Array{"s", 1});
    // The array contains the string "s", but get looks for object keys and returns null for any
    // other kind tried here.
    EXPECT_EQ(array.get("s"), nullptr);
    EXPECT_EQ(stringMember(array, "s"), std::nullopt);
    EXPECT_EQ(numberMember(array, "s"), std::nullopt);
    EXPECT_EQ(boolMember(array, "s"), std::nullopt);
    EXPECT_EQ(Value("s").get("s"), nullptr);
}

}  // namespace
}  // namespace ov::mcp::json
