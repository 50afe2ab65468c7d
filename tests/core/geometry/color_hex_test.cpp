/*
 * Checks both directions between a 24-bit colour and its hex text: writing gives # and six
 * upper-case digits, and reading accepts either case with or without the #.
 */
#include "core/geometry/color_hex.h"

#include <gtest/gtest.h>

#include <random>

namespace ov {
namespace {

TEST(ColorHex, Writes) {
    EXPECT_EQ(colorToHex(0x12AB34), "#12AB34");
    // The top eight bits are dropped before writing.
    EXPECT_EQ(colorToHex(0xFF000000u), "#000000");
    EXPECT_EQ(colorToHex(0xFFFFFF), "#FFFFFF");
    EXPECT_EQ(colorToHex(0x00000F), "#00000F");
}

TEST(ColorHex, Reads) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // Six characters are not enough by themselves: 0xFF80 and +FF800 have that length, but a
    // prefix or a sign that a number parser might take must be refused.
    const Case cases[] = {
        {"#ff8000", 0xFF8000},      {"FF8000", 0xFF8000},      {"#aBcDeF", 0xABCDEF},     {"000000", 0},
        {"#FF800", std::nullopt},   {"FF8000 ", std::nullopt}, {" FF8000", std::nullopt}, {"0xFF80", std::nullopt},
        {"#GG0000", std::nullopt},  {"", std::nullopt},        {"#", std::nullopt},       {"##FF8000", std::nullopt},
        {"#FF80001", std::nullopt}, {"FF80-0", std::nullopt},  {"+FF800", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(colorFromHex(c.text), c.value) << '"' << c.text << '"';
    // An embedded NUL is a character like any other.
    EXPECT_EQ(colorFromHex(std::string_view("#12\0456", 7)), std::nullopt);
}

TEST(ColorHex, RoundTripsEveryKindOfValue) {
    std::mt19937 rng(1);
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t v = rng();
        // rng() fills all 32 bits, so only the lower 24 can come back.
        EXPECT_EQ(colorFromHex(colorToHex(v)), v & 0xFFFFFFu);
    }
}

}  // namespace
}  // namespace ov
