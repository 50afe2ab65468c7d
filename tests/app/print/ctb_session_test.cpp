// The plot-style editor's working table: presets, the ACI palette, ACI selections, the typed fields of a pen,
// and a table shaped here written by the CTB writer and read back by ezdxf's acadctb reader.

#include <gtest/gtest.h>

#include <sstream>

#include "app/print/ctb_session.h"
#include "export/plot/plot_style_files.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {
namespace {

namespace ui = ov::ui_common;
using ui::CtbEditSession;
using ui::CtbPreset;

// The session is marked first with a name, the loaded flag, a screening of 40 on pen 3 and a
// selection of 17. A preset must therefore rebuild the whole table, not just recolour its pens,
// while the selected ACI, which is kept outside the table, survives.
TEST(CtbPresets, EachPresetResetsTheTableAndShapesAci1To255) {
    CtbEditSession s;
    s.table.name = "loaded.ctb";
    s.table.loaded = true;
    s.table.entries[3].screening = 40;
    s.selectedAci = 17;
    s.setPreset(CtbPreset::Mono);
    EXPECT_EQ(s.table.name, "");
    EXPECT_FALSE(s.table.loaded);
    EXPECT_EQ(s.selectedAci, 17);
    EXPECT_EQ(s.table.entries[0], ov::PlotStyleEntry{});  // entry 0 keeps the defaults
    EXPECT_EQ(s.table.entries[3].screening, 100);
    // The first pen, the last one with a technical weight and the last of the table stand for the
    // range.
    for (const std::size_t aci : {1u, 7u, 255u}) {
        EXPECT_FALSE(s.table.entries[aci].useObjectColor) << aci;
        EXPECT_EQ(s.table.entries[aci].color, 0x000000u) << aci;
        EXPECT_DOUBLE_EQ(s.table.entries[aci].lineweightMm, 0.25) << aci;
    }

    s.setPreset(CtbPreset::Tech);
    // The weight array counts from 0 and ACI from 1, so ACI 6 reads index 5, which is 0.70 mm. ACI
    // 8 has no technical weight and falls back to 0.25 mm.
    for (std::size_t aci = 1; aci <= 7; ++aci)
        EXPECT_DOUBLE_EQ(s.table.entries[aci].lineweightMm, ui::kTechnicalWeightMm[aci - 1]) << aci;
    EXPECT_DOUBLE_EQ(s.table.entries[6].lineweightMm, 0.70);
    EXPECT_DOUBLE_EQ(s.table.entries[8].lineweightMm, 0.25);
    EXPECT_FALSE(s.table.entries[8].useObjectColor);

    // This runs straight after Tech, which turned object colour off, so finding it on again shows
    // that the preset starts from defaults instead of adding to the previous one.
    s.setPreset(CtbPreset::Gray);
    EXPECT_TRUE(s.table.entries[200].grayscale);
    EXPECT_TRUE(s.table.entries[200].useObjectColor);
    EXPECT_FALSE(s.table.entries[0].grayscale);

    // COLOR, and any value that is no preset, keep object colour with 0.25 mm.
    for (const CtbPreset p : {CtbPreset::Color, static_cast<CtbPreset>(9)}) {
        s.setPreset(p);
        ov::PlotStyleEntry expected;
        expected.lineweightMm = 0.25;
        // Whole entries are compared, so a grayscale flag left over from the Gray preset above
        // would also fail here.
        for (std::size_t aci = 1; aci <= 255; ++aci) ASSERT_EQ(s.table.entries[aci], expected) << aci;
        EXPECT_EQ(s.table.entries[0], ov::PlotStyleEntry{});
    }
}

TEST(CtbPalette, FixedColoursTheHsvRuleAndWhiteElsewhere) {
    // From 10 to 249 the cases fit a hue of 15 degrees per ten, starting at 10, with the units
    // digit setting brightness in pairs and odd digits halving the saturation. ACI 95 has hue (9 -
    // 1) * 15 = 120, brightness 0.5 and half saturation: green 128 (80 hex), the others 64 (40
    // hex). ACI 12 is red at 0.65, where 165.75 rounds to 166 (A6 hex). Numbers outside 1 to 255
    // give white instead of reading past the palette.
    const std::pair<int, std::uint32_t> cases[] = {
        {1, 0xFF0000},   {5, 0x0000FF},   {9, 0xC0C0C0},  {10, 0xFF0000}, {11, 0xFF8080},  {12, 0xA60000},
        {13, 0xA65353},  {20, 0xFF4000},  {21, 0xFF9F80}, {95, 0x408040}, {249, 0x261318}, {250, 0x333333},
        {253, 0x828282}, {255, 0xFFFFFF}, {7, 0xFFFFFF},  {0, 0xFFFFFF},  {-1, 0xFFFFFF},  {256, 0xFFFFFF}};
    for (const auto& [aci, rgb] : cases) EXPECT_EQ(ui::ctbAciRgb(aci), rgb) << aci;
    // The same palette the plot style table resolves colours with.
    for (int aci = 1; aci <= 255; ++aci)
        EXPECT_EQ(ui::ctbAciRgb(aci), ov::PlotStyleTable::aciRgb(static_cast<std::uint8_t>(aci))) << aci;
}

TEST(CtbAciRange, SelectionsAndEveryRefusal) {
    struct Case {
        const char* text;
        std::vector<int> numbers;  // empty: refused with `message`
        const char* message;
    };
    // Numbers keep the order of their first mention and repeats are dropped, so "5,1-7" gives 5
    // and then 1, 2, 3, 4, 6, 7. The message depends on how far the text was understood: "256"
    // fails as a single number, "1-256" as a range, and "1-3-5" at the second dash, because only a
    // comma may follow a complete range.
    const Case cases[] = {
        {"1-7,10,25-30", {1, 2, 3, 4, 5, 6, 7, 10, 25, 26, 27, 28, 29, 30}, ""},
        {" 3 - 5 ,\t9 ", {3, 4, 5, 9}, ""},
        {"5,1-7", {5, 1, 2, 3, 4, 6, 7}, ""},
        {"1-3,2-4", {1, 2, 3, 4}, ""},
        {"007", {7}, ""},
        {"255", {255}, ""},
        {"", {}, "Enter ACI numbers, e.g. 1-7,10,25-30."},
        {" \t ", {}, "Enter ACI numbers, e.g. 1-7,10,25-30."},
        {"256", {}, "ACI must be an integer from 1 to 255."},
        {"0", {}, "ACI must be an integer from 1 to 255."},
        {"1,,2", {}, "ACI must be an integer from 1 to 255."},
        {",1", {}, "ACI must be an integer from 1 to 255."},
        {"x", {}, "ACI must be an integer from 1 to 255."},
        {"1-256", {}, "Invalid ACI range: start must be <= end (1..255)."},
        {"7-3", {}, "Invalid ACI range: start must be <= end (1..255)."},
        {"5-0", {}, "Invalid ACI range: start must be <= end (1..255)."},
        {"5-", {}, "Invalid ACI range: start must be <= end (1..255)."},
        {"5 - ,6", {}, "Invalid ACI range: start must be <= end (1..255)."},
        {"3 5", {}, "Separate ACI ranges with commas."},
        {"3;5", {}, "Separate ACI ranges with commas."},
        {"1-3-5", {}, "Separate ACI ranges with commas."},
        {"1,", {}, "Trailing comma in ACI selection."},
        {"1, \t", {}, "Trailing comma in ACI selection."},
    };
    for (const Case& c : cases) {
        // Both outputs start with recognisable values: success must replace the 42 and clear the
        // old message, while a refusal must leave the 42 in place.
        std::vector<std::uint8_t> out{42};
        std::string error = "stale";
        const bool ok = ui::parseCtbAciRange(c.text, out, &error);
        EXPECT_EQ(ok, c.numbers.size() > 0) << c.text;
        if (ok) {
            EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.numbers) << c.text;
            EXPECT_EQ(error, "") << c.text;
        } else {
            EXPECT_EQ(out, std::vector<std::uint8_t>{42}) << c.text;  // untouched
            EXPECT_EQ(error, c.message) << c.text;
        }
    }
    std::vector<std::uint8_t> out;
    // The error pointer may be null. The full range also covers the top of an eight-bit number,
    // where a counter of that width would wrap from 255 to 0 and never pass the end.
    EXPECT_TRUE(ui::parseCtbAciRange("1-255", out, nullptr));
    EXPECT_EQ(out.size(), 255u);
    // The 9 is valid by itself, so an unchanged size of 255 shows that nothing is handed out
    // before the whole text is accepted.
    EXPECT_FALSE(ui::parseCtbAciRange("9x", out, nullptr));
    EXPECT_EQ(out.size(), 255u);
}

TEST(CtbFields, ShownValuesAndEditTexts) {
    ov::PlotStyleEntry pen;
    pen.color = 0x0a0b0c;
    pen.lineweightMm = 0.25;
    pen.screening = 60;
    pen.linetype = -3;
    // The colour is padded to six digits, so the leading zero of 0A survives.
    EXPECT_EQ(ui::ctbFieldShown(pen, 1), "0A0B0C");
    EXPECT_EQ(ui::ctbFieldShown(pen, 2), "0.2500");
    // The edit text carries six decimals where the shown value has four, so opening a field does
    // not round the weight to what is displayed.
    EXPECT_EQ(ui::ctbFieldEditText(pen, 2), "0.250000");
    EXPECT_EQ(ui::ctbFieldShown(pen, 3), "60");
    // Field 4 is the target of a copy and not a value of the pen, so both texts offer the
    // selection 1-7.
    EXPECT_EQ(ui::ctbFieldShown(pen, 4), "1-7");
    EXPECT_EQ(ui::ctbFieldEditText(pen, 4), "1-7");
    EXPECT_EQ(ui::ctbFieldShown(pen, 5), "-3");
    // The pen above leaves this code alone, so 73 is the entry's default.
    EXPECT_EQ(ui::ctbFieldShown(pen, 8), "73");
    EXPECT_EQ(ui::ctbFieldShown(pen, 9), "");
}

TEST(CtbFields, TypedValuesAreCheckedWholeAndRefusalsChangeNothing) {
    struct Case {
        int field;
        const char* text;
        bool accepted;
    };
    // Limits are inclusive: 10 mm, 100 % and -32768 to 32767 pass. A number may have leading
    // blanks, but anything after it, even a blank, refuses the text. "nan" needs its own case
    // because it compares false with both limits, and 99999999999 does not fit a 32-bit integer.
    const Case cases[] = {
        {1, "ff8000", true},  {1, "#FF8000", false}, {1, "FF800", false},  {1, "FF800G", false},
        {2, "10", true},      {2, "0", true},        {2, " 0.35", true},   {2, "10.01", false},
        {2, "-0.1", false},   {2, "nan", false},     {2, "0.35mm", false}, {2, "", false},
        {2, "inf", false},    {2, "0.35 ", false},   {3, "100", true},     {3, "+0", true},
        {3, "101", false},    {3, "-1", false},      {3, "50.5", false},   {3, "99999999999", false},
        {5, "30", true},      {5, "-32768", true},   {5, "40000", false},  {6, "32767", true},
        {7, "-32769", false}, {8, "", false},        {8, "7x", false},     {0, "1", false},
    };
    for (const Case& c : cases) {
        CtbEditSession s;
        s.setPreset(CtbPreset::Color);
        s.selectedAci = 10;
        // The whole table is kept for comparison, so a refusal that touched another pen would show
        // too.
        const ov::PlotStyleTable before = s.table;
        const std::string reason = ui::applyCtbField(s, c.field, c.text);
        if (c.accepted) {
            EXPECT_EQ(reason, "") << c.field << " " << c.text;
        } else {
            EXPECT_EQ(reason, "Invalid field value or range") << c.field << " " << c.text;
            EXPECT_EQ(s.table, before) << c.field << " " << c.text;
        }
    }

    CtbEditSession s;
    s.selectedAci = 10;
    EXPECT_EQ(ui::applyCtbField(s, 1, "ff8000"), "");
    EXPECT_EQ(s.table.entries[10].color, 0xFF8000u);
    EXPECT_FALSE(s.table.entries[10].useObjectColor);  // a typed colour replaces the object's
    EXPECT_EQ(ui::applyCtbField(s, 2, "-0"), "");
    // Negative zero passes a check for values below 0 and compares equal to 0, so only the sign
    // bit tells whether it was stored as plain zero.
    EXPECT_FALSE(std::signbit(s.table.entries[10].lineweightMm));
    // A code is refused when another code of the pen, loaded from a file, is already out of range.
    s.table.entries[10].fillStyle = 70000;
    // The typed 1 is in range; the 70000 in the fill style causes the refusal, and the line type
    // stays at its default of 31.
    EXPECT_EQ(ui::applyCtbField(s, 5, "1"), "Invalid field value or range");
    EXPECT_EQ(s.table.entries[10].linetype, 31);
}

TEST(CtbFields, CopyToAciCopiesTheWholePen) {
    CtbEditSession s;
    s.setPreset(CtbPreset::Color);
    s.selectedAci = 10;
    ov::PlotStyleEntry& pen = s.table.entries[10];
    pen.useObjectColor = false;
    pen.color = 0x123456;
    pen.lineweightMm = 0.6;
    pen.screening = 30;
    pen.grayscale = true;
    pen.dithering = false;
    pen.linetype = 2;
    pen.endStyle = 1;
    pen.joinStyle = 2;
    pen.fillStyle = 64;
    // A copy is needed because pen refers to entry 10 itself, and comparing that entry with the
    // reference could never fail.
    const ov::PlotStyleEntry source = pen;
    const ov::PlotStyleEntry eight = s.table.entries[8];
    // The selection includes the source, ACI 10, which must come through being copied onto itself
    // unchanged. ACI 8 lies just past the range and must not be touched.
    EXPECT_EQ(ui::applyCtbField(s, 4, "1-7,10"), "");
    for (std::size_t aci = 1; aci <= 7; ++aci) EXPECT_EQ(s.table.entries[aci], source) << aci;
    EXPECT_EQ(s.table.entries[10], source);
    EXPECT_EQ(s.table.entries[8], eight);

    const ov::PlotStyleTable before = s.table;
    // The range parser's own message is passed on, unlike the general one the value fields give.
    EXPECT_EQ(ui::applyCtbField(s, 4, "7-3"), "Invalid ACI range: start must be <= end (1..255).");
    EXPECT_EQ(s.table, before);
    // Entry 0 exists in the table but is no ACI, so it cannot be the source of a copy.
    s.selectedAci = 0;
    EXPECT_EQ(ui::applyCtbField(s, 4, "1-7"), "Source ACI must be 1..255.");
    EXPECT_EQ(s.table, before);
}

// The TECH preset with ACI 10 given a colour, weight and screening and copied to ACI 1 to 7, written by the CTB
// writer and read back by ezdxf: the pens it shows are the ones shaped here.
TEST(CtbSession, AShapedTableReadsBackInEzdxf) {
    CtbEditSession s;
    s.setPreset(CtbPreset::Tech);
    s.selectedAci = 10;
    ASSERT_EQ(ui::applyCtbField(s, 1, "FF8000"), "");
    ASSERT_EQ(ui::applyCtbField(s, 2, "0.7"), "");
    ASSERT_EQ(ui::applyCtbField(s, 3, "40"), "");
    // The copy has to come last, since it takes the pen as it stands at that moment.
    ASSERT_EQ(ui::applyCtbField(s, 4, "1-7"), "");
    // ACI 20 is outside the copy, so it keeps the black and 0.25 mm of the preset and differs only
    // in the two flags, each set away from its default.
    s.selectedAci = 20;
    s.selected().grayscale = true;
    s.selected().dithering = false;

    ov::testing::TempDir dir{"orv-ctb-session"};
    const std::filesystem::path path = dir.path() / "shaped.ctb";
    std::string error;
    ASSERT_TRUE(ov::saveCtb(s.table, path, &error)) << error;
    // The sampled pens are the ends and middle of the copied range, the untouched pen after it,
    // the source and the pen with changed flags. A pen without a colour of its own would print
    // "object".
    const char* script =
        "import sys\n"
        "from ezdxf.addons import acadctb\n"
        "ctb = acadctb.load(sys.argv[1])\n"
        "for aci in (1, 4, 7, 8, 10, 20):\n"
        "    st = ctb[aci]\n"
        "    c = st.color\n"
        "    print(aci, 'object' if c is None else '%02X%02X%02X' % c, '%.2f' % st.get_lineweight(), st.screen,\n"
        "          int(st.grayscale), int(st.dithering))\n";
    // Starting at -1 keeps a status that was never filled in from passing as success.
    int status = -1;
    const std::string out = ov::testing::runTool({"/usr/bin/python3", "-c", script, path.string()}, {}, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "1 FF8000 0.70 40 0 1\n"
              "4 FF8000 0.70 40 0 1\n"
              "7 FF8000 0.70 40 0 1\n"
              "8 000000 0.25 100 0 1\n"
              "10 FF8000 0.70 40 0 1\n"
              "20 000000 0.25 100 1 0\n");
}

}  // namespace
}  // namespace ov::app_test
