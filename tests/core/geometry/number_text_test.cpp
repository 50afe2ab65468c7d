/*
 * Fixes which strings parseCadNumber reads as a number: leading blanks are skipped, but anything
 * left after the number, even a trailing blank, makes the result empty. Hexadecimal, infinity and
 * NaN spellings are read as well, and values too large for a double become infinity.
 */
#include "core/geometry/number_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ov {
namespace {

TEST(NumberText, ReadsWholeTokensOnly) {
    const struct {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"2.5", 2.5},           {" 7", 7.0},
        {"\t-3", -3.0},         {"7 ", std::nullopt},
        {"1,5", std::nullopt},  {"", 0.0},
        {"   ", std::nullopt},  {"+.5", 0.5},
        {"-1.25e3", -1250.0},   {"1E-2", 0.01},
        {"0x1.8p1", 3.0},       {"0X10", 16.0},
        {"5mm", std::nullopt},  {"1e", std::nullopt},
        {"--1", std::nullopt},  {".", std::nullopt},
        {"1e400", INFINITY},    {"-inf", -INFINITY},
        {"Infinity", INFINITY}, {std::string("1\0", 2), std::nullopt},  // an embedded NUL is not the end of the token
    };
    for (const auto& c : cases) EXPECT_EQ(parseCadNumber(c.text), c.value) << '"' << c.text << '"';

    const std::optional<double> nan = parseCadNumber("nan");
    ASSERT_TRUE(nan.has_value());
    // NaN compares unequal to itself, so it cannot sit in the table above.
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_EQ(parseCadNumber("NaN(123)").has_value(), true);
    EXPECT_EQ(parseCadNumber("1e-400"), 0.0);  // underflow reads as the nearest value, zero
}

}  // namespace
}  // namespace ov
