/*
 * Checks a plot style table of pens addressed by colour number: the default pens, the palette, the
 * choice of a pen for an entity style, and the colour that results after grayscale and screening.
 * A style is resolved to a number, the number selects an entry through at, and hexAt turns that
 * entry and the object colour into text by way of the screening arithmetic. Expected values are
 * written out as constants, with the integer divisions behind them worked out where they are not
 * obvious.
 */
#include "core/drawing/plot_style_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

// Builds a style with just the two fields that the pen choice is tested on; the rest keep their
// defaults.
EntityStyle colored(std::uint32_t rgb, std::uint16_t flags = 0) {
    EntityStyle s;
    s.color = rgb;
    s.flags = flags;
    return s;
}

TEST(PlotStyleTableTest, FreshTableHoldsDefaultPens) {
    const PlotStyleTable t;
    EXPECT_TRUE(t.name.empty());
    EXPECT_FALSE(t.loaded);
    for (const PlotStyleEntry& e : t.entries) EXPECT_EQ(e, PlotStyleEntry{});
    const PlotStyleEntry& e = t.entries[0];
    EXPECT_TRUE(e.useObjectColor);
    EXPECT_EQ(e.color, 0u);
    EXPECT_EQ(e.lineweightMm, 0.0);
    EXPECT_EQ(e.screening, 100);
    EXPECT_FALSE(e.grayscale);
    EXPECT_TRUE(e.dithering);
    EXPECT_EQ(e.linetype, 31);
    EXPECT_EQ(e.endStyle, 4);
    EXPECT_EQ(e.joinStyle, 5);
    EXPECT_EQ(e.fillStyle, 73);
}

TEST(PlotStyleTableTest, NumberZeroAnswersPenSeven) {
    PlotStyleTable t;
    // Addresses are compared because number 0 has to be the same entry as pen 7, not an equal
    // copy. A change made through at(0) therefore lands in entries[7], and entries[0] stays
    // untouched.
    EXPECT_EQ(&t.at(0), &t.at(7));
    t.at(0).lineweightMm = 0.7;
    EXPECT_EQ(t.entries[7].lineweightMm, 0.7);
    EXPECT_EQ(t.entries[0].lineweightMm, 0.0);
    // The const reference selects the const overload of at, which must map 0 to 7 in the same way.
    const PlotStyleTable& c = t;
    EXPECT_EQ(&c.at(0), &c.entries[7]);
    EXPECT_EQ(&c.at(255), &c.entries[255]);
}

TEST(PlotStyleTableTest, PaletteMatchesCheckValues) {
    // Some colours occur twice, such as red at 1 and 10 and white at 7 and 255. Finding a number
    // from a colour therefore needs a rule for ties.
    const std::vector<std::pair<int, std::uint32_t>> cases{
        {1, 0xFF0000},   {2, 0xFFFF00},   {3, 0x00FF00},   {4, 0x00FFFF},   {5, 0x0000FF},   {6, 0xFF00FF},
        {7, 0xFFFFFF},   {8, 0x808080},   {9, 0xC0C0C0},   {10, 0xFF0000},  {11, 0xFF8080},  {12, 0xA60000},
        {13, 0xA65353},  {16, 0x4D0000},  {18, 0x260000},  {19, 0x261313},  {20, 0xFF4000},  {21, 0xFF9F80},
        {30, 0xFF8000},  {40, 0xFFBF00},  {130, 0x00FFFF}, {240, 0xFF0040}, {245, 0x804050}, {249, 0x261318},
        {250, 0x333333}, {251, 0x505050}, {252, 0x696969}, {253, 0x828282}, {254, 0xBEBEBE}, {255, 0xFFFFFF},
    };
    for (const auto& [i, rgb] : cases) EXPECT_EQ(PlotStyleTable::aciRgb(static_cast<std::uint8_t>(i)), rgb) << i;
}

TEST(PlotStyleTableTest, ResolveAciTable) {
    const PlotStyleTable t;
    // With bit 15 set and a low byte that is not zero, the low byte is the pen number: 0x8000 | 42
    // gives 42. Otherwise the nearest palette colour decides and the lowest number wins a tie, so
    // 0xFE0000 is as close to 1 as to 10 and gives 1.
    const std::vector<std::tuple<const char*, EntityStyle, int>> cases{
        {"red", colored(0xFF0000), 1},  // not 10, which has the same colour
        {"yellow", colored(0xFFFF00), 2},
        {"white", colored(0xFFFFFF), 7},
        {"grey 80", colored(0x808080), 8},
        {"grey 7F", colored(0x7F7F7F), 8},
        {"dark grey", colored(0x333333), 250},
        {"black", colored(0x000000), 18},
        {"tie goes to the lowest number", colored(0xFE0000), 1},
        {"top byte ignored", colored(0xAB00FF00), 3},
        {"own number", colored(0xFF0000, 0x8000 | 42), 42},
        {"own number beats ByLayer bits", colored(0xFF0000, 0x8003), 3},
        {"bit 15 with a zero low byte", colored(0x0000FF, 0x8000), 5},
        {"low byte without bit 15", colored(0x00FF00, 0x002A), 3},
    };
    for (const auto& [what, style, aci] : cases) EXPECT_EQ(t.resolveAci(style), aci) << what;
}

TEST(PlotStyleTableTest, ScreeningArithmetic) {
    struct Case {
        std::uint32_t rgb;
        int screening;
        bool gray;
        std::uint32_t expected;
    };
    // Grey is formed first, then each channel moves towards white by 255 - ((255 - c) * screening)
    // / 100 in integers. For 0x336699 the grey is (299 * 51 + 587 * 102 + 114 * 153) / 1000 = 92,
    // and 255 - 81 = 174 is 0xAE. Screening outside 0 to 100 acts like the nearer end, and the top
    // byte of the colour is dropped.
    const std::vector<Case> cases{
        {0xFF0000, 100, true, 0x4C4C4C},  // (299 * 255) / 1000 = 76
        {0x123456, 0, false, 0xFFFFFF},     {0x000000, 0, true, 0xFFFFFF},
        {0x000000, 50, false, 0x808080},  // 255 - 127
        {0x0000FF, 50, false, 0x8080FF},    {0x123456, 100, false, 0x123456},
        {0x123456, -5, false, 0xFFFFFF},    {0x123456, 140, false, 0x123456},
        {0x336699, 50, true, 0xAEAEAE},   // grey 92, then 255 - (163 * 50) / 100
        {0x010101, 33, false, 0xACACAC},  // 255 - (254 * 33) / 100 = 255 - 83 = 172
        {0xFF123456, 100, false, 0x123456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotStyleTable::applyScreening(c.rgb, c.screening, c.gray), c.expected)
            << std::hex << c.rgb << " " << std::dec << c.screening << " " << c.gray;
}

TEST(PlotStyleTableTest, HexTextBeforeAndAfterScreening) {
    PlotStyleTable t;
    // This is a reference into the table, so the later changes to the pen show up in the next
    // hexAt call.
    PlotStyleEntry& pen = t.at(5);
    pen.color = 0x0000FF;
    pen.screening = 50;
    EXPECT_EQ(t.rawHexAt(5, 0x12AB34), "#12AB34");  // uses the object colour
    EXPECT_EQ(t.hexAt(5, 0x12AB34), "#89D59A");     // 255 - (237 * 50) / 100 = 137, ...
    pen.useObjectColor = false;
    EXPECT_EQ(t.rawHexAt(5, 0x12AB34), "#0000FF");
    EXPECT_EQ(t.hexAt(5, 0x12AB34), "#8080FF");
    pen.grayscale = true;
    pen.screening = 100;
    // The pen has its own colour by now, so the object colour passed in has no effect.
    EXPECT_EQ(t.hexAt(5, 0), "#1D1D1D");            // grey of the pen's blue: (114 * 255) / 1000 = 29
    EXPECT_EQ(t.rawHexAt(0, 0xABCDEF), "#ABCDEF");  // number 0 reads pen 7, which uses the object colour
}

TEST(PlotStyleTableTest, ResetAndRestoreReplaceEverything) {
    PlotStyleTable t;
    t.at(3).lineweightMm = 0.5;
    t.name = "monochrome.ctb";
    t.loaded = true;
    // The empty braces give default pens, so after the restore pen 3 is back to a lineweight of 0
    // and only pen 9 differs.
    PlotStyleTable::Entries e{};
    e[9].screening = 20;
    // The restore works on a copy, which lets the check on t below show that the two tables share
    // no entries.
    PlotStyleTable r = t;
    r.restore(e, "other.ovplot", false);
    EXPECT_EQ(r.entries[3].lineweightMm, 0.0);
    EXPECT_EQ(r.entries[9].screening, 20);
    EXPECT_EQ(r.name, "other.ovplot");
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(t.at(3).lineweightMm, 0.5);  // copies are independent

    t.reset();
    // Equality with a new table covers the name and the loaded flag as well as the pens.
    EXPECT_EQ(t, PlotStyleTable());
}

}  // namespace
}  // namespace ov
