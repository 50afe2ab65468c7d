// Ruler units: parsing, labels, the cycle and the tick spacing of the ruler painter.

#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas/ruler_units.h"

namespace ov::app_test {
namespace {

using namespace ov::ui_common;

TEST(RulerUnits, ParseAcceptsTheUnitWordsInAnyCase) {
    // The whole word has to match: a blank on either side refuses a unit that would otherwise be
    // accepted, and so does the unlisted spelling "metre".
    const std::pair<const char*, std::optional<RulerUnit>> cases[] = {
        {"mm", RulerUnit::Mm},
        {"Meters", RulerUnit::M},
        {"feet", RulerUnit::Ft},
        {"CENTIMETERS", RulerUnit::Cm},
        {"Inch", RulerUnit::In},
        {"m", RulerUnit::M},
        {" mm", std::nullopt},
        {"mm ", std::nullopt},
        {"metre", std::nullopt},
        {"", std::nullopt},
        {"MILLIMETERSMILLIMET", std::nullopt},  // 19 letters, no unit
        {"MILLIMETERSXXXXXXXXX", std::nullopt}};
    for (const auto& [text, want] : cases) EXPECT_EQ(parseRulerUnit(text), want) << text;
    // Each unit's own name parses back to it, so a name changed without the parser breaks here.
    for (const RulerUnit u : kRulerUnits) EXPECT_EQ(parseRulerUnit(rulerUnitName(u)), u);
    // A value outside the enumerators falls back to "mm" rather than a null pointer.
    EXPECT_STREQ(rulerUnitName(static_cast<RulerUnit>(9)), "mm");
}

TEST(RulerUnits, LabelsAndCycle) {
    EXPECT_EQ(rulerLabel(10, RulerUnit::Mm, 10), "10");
    // Positions come in millimetres and the step in the label's unit: 5 mm is 0.5 cm, and 254 mm
    // below is 10 inches.
    EXPECT_EQ(rulerLabel(5, RulerUnit::Cm, 0.5), "0.5");
    EXPECT_EQ(rulerLabel(254, RulerUnit::In, 1), "10");
    EXPECT_EQ(rulerLabel(-1500, RulerUnit::M, 0.5), "-1.5");
    EXPECT_EQ(rulerLabel(1e-12, RulerUnit::Mm, 0.01), "0");
    EXPECT_EQ(rulerLabel(304.8 * 3, RulerUnit::Ft, 1e-20), "3");  // six decimals at most, zeros stripped
    EXPECT_EQ(rulerLabel(NAN, RulerUnit::Mm, 1), "");
    // Only the leading digits are compared, as the double nearest to 1e308 is not exactly that
    // power of ten.
    EXPECT_EQ(rulerLabel(1e308, RulerUnit::Mm, 1e300).substr(0, 3), "100");
    EXPECT_EQ(cycledRulerUnit(RulerUnit::Mm, -1), RulerUnit::Ft);
    EXPECT_EQ(cycledRulerUnit(RulerUnit::Ft, 1), RulerUnit::Mm);
    EXPECT_EQ(cycledRulerUnit(RulerUnit::Cm, 7), RulerUnit::M);
}

TEST(RulerUnits, StepsFollowThePixelSpacing) {
    struct Case {
        double scale;
        RulerUnit unit;
        double minor, major;
    };
    // The scale is pixels per millimetre: at 0.1 a minor step of 200 mm spans 20 pixels, at 10 one
    // of 2 mm does too, and half an inch at 1 spans 12.7.
    for (const Case& c :
         {Case{1, RulerUnit::Mm, 20, 100}, Case{1, RulerUnit::Cm, 2, 10}, Case{0.1, RulerUnit::Mm, 200, 1000},
          Case{10, RulerUnit::Mm, 2, 10}, Case{1, RulerUnit::In, 0.5, 5}}) {
        const auto s = rulerSteps(c.scale, c.unit);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->minor, c.minor, c.minor * 1e-12) << c.scale;
        EXPECT_NEAR(s->major, c.major, c.major * 1e-12) << c.scale;
    }
    // Besides zero, negative and non-finite scales, finite ones too small or too large give no
    // steps.
    for (const double bad : {0.0, -1.0, 1e-13, 2e15, double(NAN), double(INFINITY)})
        EXPECT_FALSE(rulerSteps(bad, RulerUnit::Mm));
}

}  // namespace
}  // namespace ov::app_test
