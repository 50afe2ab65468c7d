/*
 * Calls the number, text, unit and record helpers directly on values in memory, without reading a
 * file. Most checks pass a fallback that can't be mistaken for a parsed result, so they show
 * whether the text was read or given up. The last test groups a flat list of pairs into records
 * and then reads values and points back out of one.
 */
#include "import/dxf/dxf_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "dxf_test_support.h"

namespace ov {
namespace {

TEST(DxfNumbersTest, ToDoubleReadsTheLongestDecimalPrefixAndIsAlwaysFinite) {
    struct Case {
        const char* text;
        double want;
    };
    // Reading stops at the first character that doesn't fit: 1e drops its unfinished exponent,
    // 0x1p3 ends after the 0 and 1,5 at the comma. The fallback 7 stands for text without digits,
    // for the words nan and inf, and for numbers too large or too small, so 1e-400 gives 7 and not
    // 0.
    const Case cases[] = {
        {"12.5", 12.5},
        {"  -3", -3},
        {"\t+4.25e2", 425},
        {"12abc", 12},
        {".5", 0.5},
        {"5.", 5},
        {"1e", 1},
        {"1e+", 1},
        {"2E-3", 0.002},
        {"-0", -0.0},
        {"", 7},
        {".", 7},
        {"-", 7},
        {"abc", 7},
        {"nan", 7},
        {"NaN", 7},
        {"inf", 7},
        {"-Infinity", 7},
        {"1e999", 7},
        {"-1e999", 7},
        {"0x1p3", 0},
        {"1,5", 1},
        {"3.14159265358979311600", 3.141592653589793},
        {"1e-400", 7},
        {"  \v7.5", 7.5},
    };
    for (const Case& c : cases) {
        const double got = toDouble(c.text, 7.0);
        EXPECT_EQ(got, c.want) << '"' << c.text << '"';
        EXPECT_TRUE(std::isfinite(got)) << c.text;
    }
}

TEST(DxfNumbersTest, ToIntAndToU32Limits) {
    EXPECT_EQ(toInt("2147483647", -1), 2147483647);
    EXPECT_EQ(toInt("-2147483648", -1), std::numeric_limits<std::int32_t>::min());
    // A number out of range gives the fallback; it is neither clamped to the limit nor wrapped.
    EXPECT_EQ(toInt("2147483648", -1), -1);
    EXPECT_EQ(toInt("-2147483649", -1), -1);
    EXPECT_EQ(toInt("99999999999999999999999", -1), -1);
    EXPECT_EQ(toInt("  70abc", -1), 70);
    EXPECT_EQ(toInt("+5", -1), 5);
    // The point ends the integer, so 1.9 is cut to 1 and not rounded.
    EXPECT_EQ(toInt("1.9", -1), 1);
    EXPECT_EQ(toInt("", -1), -1);
    EXPECT_EQ(toInt("-", -1), -1);

    EXPECT_EQ(toU32("16777215"), std::optional<std::uint32_t>(16777215u));
    EXPECT_EQ(toU32("4294967295"), std::optional<std::uint32_t>(4294967295u));
    EXPECT_EQ(toU32("4294967296"), std::nullopt);
    EXPECT_EQ(toU32("-1"), std::nullopt);
    // A minus sign alone is no reason to refuse: -0 has the value 0, which fits, while -1 doesn't.
    EXPECT_EQ(toU32("-0"), std::optional<std::uint32_t>(0u));
    EXPECT_EQ(toU32("18446744073709551616"), std::nullopt);  // beyond 64 bits
    EXPECT_EQ(toU32(" 33554687 trailing"), std::optional<std::uint32_t>(33554687u));
    EXPECT_EQ(toU32("x1"), std::nullopt);
}

TEST(DxfTextTest, TrimAndUpper) {
    // Line ends are removed only at the back, blanks and tabs on both sides.
    EXPECT_EQ(trim(" \t word \r\n\t "), "word");
    EXPECT_EQ(trim("\vword\f"), "\vword\f");  // vertical tab and form feed are kept
    EXPECT_EQ(trim("\r\nx"), "\r\nx");        // leading line ends are not blanks
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(upper("layer_ä-b"), "LAYER_ä-B");
}

TEST(DxfUnitsTest, InsUnitsScaleFollowsTheUnitTable) {
    // The index is the unit code and the value its length in millimetres, such as 25.4 for code 1
    // and 1000 for code 6.
    const double want[21] = {1,
                             25.4,
                             304.8,
                             1609344,
                             1,
                             10,
                             1000,
                             1e6,
                             2.54e-5,
                             0.0254,
                             914.4,
                             1e-7,
                             1e-6,
                             0.001,
                             100,
                             1e4,
                             1e5,
                             1e12,
                             1.495978707e14,
                             9.460730472e18,
                             3.085677581e19};
    for (int code = 1; code <= 20; ++code) EXPECT_EQ(insUnitsScale(code), want[code]) << code;
    // Codes outside 1 to 20 must not index the table; they scale by 1.
    for (const int code : {0, -1, 21, 1000}) EXPECT_EQ(insUnitsScale(code), 1.0) << code;
}

TEST(DxfRecordsTest, CollectRecordsGroupsByCodeZero) {
    // The pair before the first code 0 belongs to no record and is dropped. An empty type drops
    // its record together with the pairs up to the next code 0.
    const std::vector<Pair> pairs{{5, "orphan"}, {0, "line"},    {8, "0"},     {10, "1"},
                                  {0, ""},       {8, "dropped"}, {0, "Point"}, {10, "2"}};
    const auto records = collectRecords(pairs, 0, pairs.size());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, "LINE");
    ASSERT_EQ(records[0].pairs.size(), 2u);
    EXPECT_EQ(records[0].pairs[1].value, "1");
    EXPECT_EQ(records[1].type, "POINT");
    // The end is exclusive: pairs 1 and 2 are the LINE and its layer.
    EXPECT_EQ(collectRecords(pairs, 1, 3).size(), 1u);
    EXPECT_TRUE(collectRecords(pairs, 5, 100).size() == 1u);  // an end beyond the list stops at its end

    const EntityRecord r = dxftest::record("LINE", {{10, "2"}, {20, "x"}, {10, "9"}});
    EXPECT_EQ(first(r, 10), std::optional<std::string>("2"));
    EXPECT_EQ(first(r, 11), std::nullopt);
    // The first 10 counts, so x is 2 * 2 = 4; the unreadable 20 gives y = 0.
    EXPECT_EQ(pv(r, 10, 20, 2.0), (Vec2{4, 0}));
    EXPECT_EQ(pv(r, 11, 21, 2.0), (Vec2{0, 0}));
}

}  // namespace
}  // namespace ov
