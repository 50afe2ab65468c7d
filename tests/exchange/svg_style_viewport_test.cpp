// Paint inheritance and colours; lengths, units and the root element's map into drawing millimetres.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "svg_style.h"
#include "svg_viewport.h"

namespace ov::svg {
namespace {

// Compared as a whole string, so a change of wording in the importer has to be repeated here.
constexpr const char* kWidthWarning =
    "SVG stroke-width preserved only as visual metadata; Orvaline CTB remains authoritative for lineweight.";

// Names are stored in lowercase and values keep their case, so the tests can write viewBox or "
// NONE " as a document would.
SvgAttributes attrs(std::initializer_list<std::pair<const char*, const char*>> items) {
    SvgAttributes a;
    for (const auto& [n, v] : items) a.insert(lower(n), v);  // as the reader gives them
    return a;
}

// Catches std::runtime_error only. The unnamed namespace keeps this copy apart from the same
// helper in other test files linked into one program.
std::string errorOf(auto&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(SvgColor, ParsesHexRgbAndNamesAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> color;
    };
    // A three-digit colour doubles each digit, so #a1f is AA 11 FF. The rgb channels are clamped
    // and rounded: 300 becomes 255, -5 becomes 0 and 127.5 becomes 128, which gives FF0080. An
    // explicit "none" and an unknown name such as "reed" give the same empty result.
    const Case cases[] = {
        {"#F00", 0xFF0000},
        {"#a1f", 0xAA11FF},
        {" #00ff7F ", 0x00FF7F},
        {"#ff000080", std::nullopt},
        {"#ff00", std::nullopt},
        {"ff0000", std::nullopt},
        {"RGB( 300, -5, 127.5 )", 0xFF0080},
        {"rgb(1,2)", std::nullopt},
        {"rgb(1,2,3,4)", std::nullopt},
        {"Red", 0xFF0000},
        {"grey", 0x808080},
        {"green", 0x008000},
        {"none", std::nullopt},
        {"transparent", std::nullopt},
        {"", std::nullopt},
        {"url(#g)", std::nullopt},
        {"currentColor", std::nullopt},
        {"rgba(1,2,3,1)", std::nullopt},
        {"hsl(0,0%,0%)", std::nullopt},
        {"reed", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseColor(c.text), c.color) << c.text;
    // As cairo writes colours: refused, which ends the import.
    EXPECT_EQ(errorOf([] { parseColor("rgb(10%,0,0)"); }), "Invalid SVG numeric list");
}

TEST(SvgStyle, AttributesOverrideDeclarationsChildrenOverrideParents) {
    SvgImportReport report;
    // An explicit none is inherited like a colour: the child without attributes keeps the empty
    // fill, and only a fill of its own replaces it.
    const Style group = inheritedStyle(rootStyle(), attrs({{"fill", "none"}}), report);
    EXPECT_EQ(group.fill, std::nullopt);
    EXPECT_EQ(inheritedStyle(group, attrs({{"fill", "Red"}}), report).fill, 0xFF0000u);
    EXPECT_EQ(inheritedStyle(group, attrs({}), report).fill, std::nullopt);

    // The attribute wins over the style text here, the opposite of the order in CSS.
    EXPECT_EQ(inheritedStyle(rootStyle(), attrs({{"style", "fill:blue"}, {"fill", "red"}}), report).fill, 0xFF0000u);
    // The empty declaration and the one without a colon are skipped, so the stroke keeps the
    // parent's 0x123456 while the fill turns blue.
    const Style s = inheritedStyle(Style{0x123456u, 0u}, attrs({{"style", "fill:blue;;stroke"}}), report);
    EXPECT_EQ(s.fill, 0x0000FFu);
    EXPECT_EQ(s.stroke, 0x123456u);
    EXPECT_EQ(inheritedStyle(rootStyle(), attrs({{"style", "fill: red !important"}}), report).fill, std::nullopt);
    EXPECT_EQ(inheritedStyle(rootStyle(), attrs({{"style", " STROKE : #0f0 "}}), report).stroke, 0x00FF00u);
    // The same report went through the calls above, so this shows that none of them added a
    // warning.
    EXPECT_TRUE(report.warnings.empty());

    // The drawing colour: stroke, else fill, else the import's base colour.
    EXPECT_EQ(drawingColor(Style{0x010203u, 0x040506u}, 7), 0x010203u);
    EXPECT_EQ(drawingColor(Style{std::nullopt, 0x040506u}, 7), 0x040506u);
    // A gradient reference is not a colour and leaves the fill empty; with no stroke from the root
    // style either, the base colour 7 comes back.
    EXPECT_EQ(drawingColor(inheritedStyle(rootStyle(), attrs({{"fill", "url(#grad)"}}), report), 7), 7u);
}

TEST(SvgStyle, StrokeWidthWarnsUnlessItIsOneUserUnit) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> attributes;
        std::size_t warnings;
    };
    // The width is judged by its text, not its value: "1" and "1px" are silent, while "1.0" and
    // "1PX" warn although they mean the same width. The attribute and the style declaration are
    // checked separately, so giving both yields two warnings.
    const Case cases[] = {
        {{{"stroke-width", "1"}}, 0},
        {{{"style", "stroke-width: 1px"}}, 0},
        {{{"stroke-width", "1.0"}}, 1},
        {{{"stroke-width", "1PX"}}, 1},
        {{{"stroke-width", "0.35mm"}}, 1},
        {{{"stroke-width", "2"}, {"style", "stroke-width:2"}}, 2},
        {{{"opacity", "0.5"}, {"fill-opacity", "0"}, {"stroke-opacity", "0"}}, 0},
    };
    for (const Case& c : cases) {
        SvgImportReport report;
        SvgAttributes a;
        for (const auto& [n, v] : c.attributes) a.insert(n, v);
        inheritedStyle(rootStyle(), a, report);
        // Builds a list with that many copies of the text, empty for 0, so both the number and the
        // wording are checked.
        EXPECT_EQ(report.warnings, std::vector<std::string>(c.warnings, kWidthWarning));
    }
}

TEST(SvgLength, AttributeNumbersInUserUnits) {
    const SvgAttributes a = attrs({{"mm", "10mm"},
                                   {"in", "1in"},
                                   {"pc", "2pc"},
                                   {"cm", "1 CM"},
                                   {"pt", "72pt"},
                                   {"blank", " 5 "},
                                   {"pct", "5%"},
                                   {"abc", "abc"},
                                   {"neg", "-3px"},
                                   {"em", "2em"}});
    // User units are 96 to the inch, so 10mm is 10 * 96 / 25.4 = 37.795. A pica is 16 units and 72
    // points make 96. "1 CM" shows that a space before the unit and uppercase letters are
    // accepted.
    EXPECT_DOUBLE_EQ(*attrNumber(a, "mm", 0), 37.79527559055118);
    EXPECT_DOUBLE_EQ(*attrNumber(a, "in", 0), 96);
    EXPECT_DOUBLE_EQ(*attrNumber(a, "pc", 0), 32);
    EXPECT_DOUBLE_EQ(*attrNumber(a, "cm", 0), 10 / kPxMm);
    EXPECT_DOUBLE_EQ(*attrNumber(a, "pt", 0), 96);
    EXPECT_EQ(*attrNumber(a, "blank", 0), 5);
    EXPECT_EQ(*attrNumber(a, "neg", 0), -3);
    // A present value that cannot be read gives an empty result, not the default of 0. The default
    // serves only an absent attribute, as the 7.5 below shows.
    EXPECT_EQ(attrNumber(a, "pct", 0), std::nullopt);
    EXPECT_EQ(attrNumber(a, "abc", 0), std::nullopt);
    EXPECT_EQ(attrNumber(a, "em", 0), std::nullopt);
    EXPECT_EQ(*attrNumber(a, "absent", 7.5), 7.5);

    // Metadata numbers must be bare: surrounding blanks are accepted, but a unit, even mm, or a
    // huge value such as 1e13 makes the result empty.
    EXPECT_EQ(plainMetadataNumber(attrs({{"o", " 12.5 "}}), "o"), 12.5);
    EXPECT_EQ(plainMetadataNumber(attrs({{"o", "12.5mm"}}), "o"), std::nullopt);
    EXPECT_EQ(plainMetadataNumber(attrs({{"o", "1e13"}}), "o"), std::nullopt);
    // Converts to millimetres, 2 * 25.4 = 50.8. A zero length counts as no length at all, just
    // like an unknown unit.
    EXPECT_EQ(rootLengthMm(attrs({{"w", "2in"}}), "w"), 50.8);
    EXPECT_EQ(rootLengthMm(attrs({{"w", "0"}}), "w"), std::nullopt);
    EXPECT_EQ(rootLengthMm(attrs({{"w", "10furlong"}}), "w"), std::nullopt);
}

// Goes through attrs, so the token carries lowercase attribute names.
XmlToken root(std::initializer_list<std::pair<const char*, const char*>> items) {
    XmlToken t;
    t.kind = XmlTokenKind::StartTag;
    t.name = "svg";
    t.attributes = attrs(items);
    return t;
}

// Plain mapping without the range check that checkedApply makes, so a wrong matrix shows up as a
// wrong point and not as an exception.
Vec2 apply(const Affine& m, Vec2 p) { return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

TEST(SvgViewport, RootMappingsOfTheSizeViewBoxAndAspectSetting) {
    struct Case {
        XmlToken token;
        // Drawing y runs upwards while SVG y runs downwards, so user y = 0 lands on the page
        // height. With no attributes that height is 297, and (96,96), an inch each way, maps to
        // (25.4, 297 - 25.4 = 271.6).
        std::vector<std::pair<Vec2, Vec2>> points;  // user units -> millimetres
        // The whole list in order; an empty one means that the mapping must stay silent.
        std::vector<std::string> warnings;
    };
    // Expected when the page and the view box differ in shape, unless the setting is none. A slice
    // setting gets the same centred meet mapping and the same warning.
    const std::string aspect = "SVG viewBox used default xMidYMid meet aspect-ratio mapping.";
    // In the 100 x 100 mm page with a 200 x 100 box the smaller scale 0.5 wins. The content is 50
    // mm high and centred, so it spans y 75 down to 25. A width of 100% gives no length, so the
    // size comes from the box: 96 units are 25.4 mm. Origin metadata shifts the result, 297 - 3 =
    // 294, but only if both values are plain numbers in range; otherwise the pair is ignored as a
    // whole.
    const Case cases[] = {
        {root({}), {{{0, 0}, {0, 297}}, {{96, 96}, {25.4, 271.6}}}, {}},
        {root({{"width", "100mm"}, {"height", "50mm"}, {"viewBox", "0 0 200 100"}}),
         {{{0, 0}, {0, 50}}, {{200, 100}, {100, 0}}},
         {}},
        {root({{"width", "100mm"}, {"height", "100mm"}, {"viewBox", "0 0 200 100"}}),
         {{{0, 0}, {0, 75}}, {{200, 100}, {100, 25}}},
         {aspect}},
        {root({{"width", "100mm"}, {"height", "100mm"}, {"viewBox", "0 0 200 100"}, {"preserveAspectRatio", " NONE "}}),
         {{{0, 0}, {0, 100}}, {{200, 100}, {100, 0}}},
         {}},
        {root({{"width", "100mm"},
               {"height", "100mm"},
               {"viewBox", "0 0 200 100"},
               {"preserveAspectRatio", "xMinYMin slice"}}),
         {{{0, 0}, {0, 75}}},
         {aspect}},
        // A view box that does not start at the origin, scaled 2:1 both ways.
        {root({{"width", "20mm"}, {"height", "10mm"}, {"viewBox", "-5 10 10 5"}}),
         {{{-5, 10}, {0, 10}}, {{5, 15}, {20, 0}}},
         {}},
        {root({{"width", "100%"}, {"viewBox", "0 0 96 96"}}), {{{96, 0}, {25.4, 25.4}}}, {}},
        {root({{"width", "1in"}}), {{{96, 0}, {25.4, 297}}}, {}},
        {root({{"height", "1in"}}), {{{0, 0}, {0, 25.4}}}, {}},
        {root({{"data-orvaline-origin-x", "12.5"}, {"data-orvaline-origin-y", "-3"}}),
         {{{0, 0}, {12.5, 294}}},
         {"Orvaline SVG CAD origin metadata restored."}},
        {root({{"data-orvaline-origin-x", "12.5"}}),
         {{{0, 0}, {0, 297}}},
         {"Malformed/incomplete Orvaline SVG origin metadata ignored."}},
        {root({{"data-orvaline-origin-x", "12.5mm"}, {"data-orvaline-origin-y", "1"}}),
         {{{0, 0}, {0, 297}}},
         {"Malformed/incomplete Orvaline SVG origin metadata ignored."}},
        {root({{"data-orvaline-origin-x", "1"}, {"data-orvaline-origin-y", "1e13"}}),
         {{{0, 0}, {0, 297}}},
         {"Malformed/incomplete Orvaline SVG origin metadata ignored."}},
    };
    for (const Case& c : cases) {
        // A new report for each case, so warnings from one row cannot leak into the next.
        SvgImportReport report;
        const Affine m = rootMapping(c.token, report);
        for (const auto& [from, to] : c.points) {
            const Vec2 got = apply(m, from);
            EXPECT_NEAR(got.x, to.x, 1e-9) << from.x << "," << from.y;
            EXPECT_NEAR(got.y, to.y, 1e-9) << from.x << "," << from.y;
        }
        EXPECT_EQ(report.warnings, c.warnings);
    }
}

TEST(SvgViewport, RefusedViewBoxesAndViewports) {
    struct Case {
        XmlToken token;
        const char* message;
    };
    // Sizes are limited whether they come from width, height or the view box: 1e15 user units are
    // about 2.6e14 mm. A view box needs four numbers with a positive width and height. Text that
    // is not numeric is refused by the number list, hence the different message in the last row.
    const Case cases[] = {
        {root({{"width", "2e12mm"}}), "SVG viewport exceeds safe CAD range"},
        {root({{"height", "2e12mm"}, {"viewBox", "0 0 1 1"}}), "SVG viewport exceeds safe CAD range"},
        {root({{"viewBox", "0 0 1e15 1"}}), "SVG viewport exceeds safe CAD range"},
        {root({{"viewBox", "0 0 0 10"}}), "Invalid SVG viewBox"},
        {root({{"viewBox", "0 0 10"}}), "Invalid SVG viewBox"},
        {root({{"viewBox", "0 0 10 -1"}}), "Invalid SVG viewBox"},
        {root({{"viewBox", "0 0 a b"}}), "Invalid SVG numeric list"},
    };
    for (const Case& c : cases) {
        SvgImportReport report;
        EXPECT_EQ(errorOf([&] { rootMapping(c.token, report); }), c.message);
    }
}

}  // namespace
}  // namespace ov::svg
