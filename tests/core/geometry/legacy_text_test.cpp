#include "core/geometry/legacy_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

TEST(LegacyTextTest, DecodesTheCodesInOnePass) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"100%", "100%"},
        {"100%%", "100%%"},
        {"%%", "%%"},
        {"%%D45",
         "\xC2\xB0"
         "45"},
        {"45%%d", "45\xC2\xB0"},
        {"10%%p0.1 %%P",
         "10\xC2\xB1"
         "0.1 \xC2\xB1"},
        {"%%c12 %%C",
         "\xE2\x8C\x80"
         "12 \xE2\x8C\x80"},
        {"\xC3\x98%%c10",
         "\xC3\x98\xE2\x8C\x80"
         "10"},  // an existing Ø stays
        {"%%%d", "%\xC2\xB0"},
        {"%%%%d", "%%\xC2\xB0"},
        {"%%u text%%U", "%%u text%%U"},  // no character codes: the stroke toggles are left to the text decoder
        {"%%1 %%o %%x %%k%%K", "%%1 %%o %%x %%k%%K"},
        {"%d %%", "%d %%"},
        {"%%d%%d", "\xC2\xB0\xC2\xB0"},
        {"%%%%", "%%%%"},
        {"a%%db%%pc%%cd",
         "a\xC2\xB0"
         "b\xC2\xB1"
         "c\xE2\x8C\x80"
         "d"},
        {"\\U+00B0 %%d", "\\U+00B0 \xC2\xB0"},  // escapes belong to another decoder
        {std::string("x\0%%d", 5), std::string("x\0\xC2\xB0", 4)},
        {"\xFF\xFE%%d", "\xFF\xFE\xC2\xB0"},  // bytes copied as they are
    };
    for (const Case& c : cases) EXPECT_EQ(decodeCadLegacyText(c.in), c.out) << c.in;
}

TEST(LegacyTextTest, AReplacementIsNeverExaminedAgain) {
    // Scanning resumes after each code: the "d" following the decoded "%%d" is plain text.
    EXPECT_EQ(decodeCadLegacyText("%%%%dd"),
              "%%\xC2\xB0"
              "d");
    EXPECT_EQ(decodeCadLegacyText("%%%%%%"), "%%%%%%");
}

}  // namespace
}  // namespace ov
