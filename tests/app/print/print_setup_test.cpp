// The print setup model: paper labels and sizes, the fit of an extent, the typed scale, the scale and paper
// steppers and the print box placed from an anchor.

#include "app/print/print_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace ui = ov::ui_common;

// Covers the lookups by paper size and the analysis of an extent, reusing one setup: each block
// changes only some fields, so later expectations depend on the values set before them.
TEST(PrintSetup, AnalysisAndLabels) {
    EXPECT_EQ(ui::paperLabel(ui::PrintPaperSize::A0), "A0");
    // A value outside the enum is treated as A4, for the label and for the sides alike.
    EXPECT_EQ(ui::paperLabel(static_cast<ui::PrintPaperSize>(7)), "A4");
    EXPECT_EQ(ui::paperShortSideMm(static_cast<ui::PrintPaperSize>(7)), 210);
    EXPECT_EQ(ui::paperLongSideMm(ui::PrintPaperSize::A0), 1189);
    ui::PrintSetupModel setup;  // A3 landscape, fit, 10 mm margin
    const ov::Aabb2 box{0, 0, 40000, 27700};
    ui::PrintSetupAnalysis a = ui::analyzePrintSetup(box, setup);
    EXPECT_EQ(a.paperWidthMm, 420);
    EXPECT_EQ(a.paperHeightMm, 297);
    EXPECT_EQ(a.printableWidthMm, 400);
    EXPECT_EQ(a.printableHeightMm, 277);
    // Both axes give the same answer, 40000 / 400 and 27700 / 277, so an error in either printable
    // side can shift the fit. With fixedScale off, the scale in use is this fit.
    EXPECT_DOUBLE_EQ(a.fitDenominator, 100);
    EXPECT_DOUBLE_EQ(a.scaleDenominator, 100);
    setup.fixedScale = true;
    setup.scaleDenominator = -5;  // counts as 100
    setup.landscape = false;
    setup.marginMm = 150;  // clamped to 100: the printable sides stay at least 1 mm
    a = ui::analyzePrintSetup(ov::Aabb2{0, 0, 50, 50}, setup);
    EXPECT_EQ(a.paperWidthMm, 297);
    EXPECT_EQ(a.printableWidthMm, 97);
    EXPECT_EQ(a.printableHeightMm, 220);
    // The fixed scale wins over the fit, which for 50 units on 97 x 220 mm would be about 0.52.
    EXPECT_EQ(a.scaleDenominator, 100);
    setup.paper = ui::PrintPaperSize::A4;
    setup.marginMm = 100;
    a = ui::analyzePrintSetup(ov::Aabb2{}, setup);
    // Portrait A4 less 100 mm on both sides: 210 - 200 = 10 and 297 - 200 = 97.
    EXPECT_EQ(a.printableWidthMm, 10);
    EXPECT_EQ(a.printableHeightMm, 97);
    EXPECT_EQ(a.fitDenominator, 1);  // an empty extent
    // A degenerate extent fits at the smallest denominator, never 0.
    setup.fixedScale = false;
    EXPECT_EQ(ui::analyzePrintSetup(ov::Aabb2{5, 5, 5, 5}, setup).scaleDenominator, 1e-9);
    // Small values split two ways: 1e-7 is raised to the 1e-6 floor, while 1e-10 counts as
    // unusable and becomes 100, as NaN does. Large ones are capped at 1e9.
    EXPECT_EQ(ui::sanitizedPlotDenominator(1e-7), 1e-6);
    EXPECT_EQ(ui::sanitizedPlotDenominator(1e-10), 100);
    EXPECT_EQ(ui::sanitizedPlotDenominator(std::nan("")), 100);
    EXPECT_EQ(ui::sanitizedPlotDenominator(1e12), 1e9);
}

TEST(PrintSetup, ScaleText) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // The limits 1e-6 and 1e9 are themselves accepted, but text beyond them is refused, not
    // clamped as sanitizedPlotDenominator does with numbers.
    for (const Case& c : {Case{"100", true, 100},       Case{"1:100", true, 100},    Case{" \t1: 100 \t", true, 100},
                          Case{"0.5", true, 0.5},       Case{"1", true, 1},          Case{"1:", false, 0},
                          Case{"1e3", false, 0},        Case{"100 mm", false, 0},    Case{"1/100", false, 0},
                          Case{"2000000000", false, 0}, Case{"", false, 0},          Case{"  ", false, 0},
                          Case{"+5", false, 0},         Case{"-5", false, 0},        Case{".", false, 0},
                          Case{"1.2.3", false, 0},      Case{"0.0000001", false, 0}, Case{"1000000000", true, 1e9},
                          Case{"0.000001", true, 1e-6}, Case{"1:1:5", false, 0},     Case{"5.", true, 5},
                          Case{".25", true, 0.25}}) {
        // No case parses to -7, so finding it afterwards proves that a refusal wrote nothing.
        double out = -7;
        EXPECT_EQ(ui::parsePlotScaleDenominator(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : -7) << c.text;  // untouched on refusal
    }
}

TEST(PrintSetup, Stepping) {
    using ui::PrintFlapField;
    struct Case {
        double from;
        int direction;
        double to;
    };
    // A value between two steps moves to the neighbour in the given direction: 150 goes up to 200
    // or down to 100. Beyond the ends it lands on the end step, so 12000 stepped up becomes 10000.
    // Infinity steps as if from 100.
    for (const Case& c : {Case{100, 1, 200}, Case{150, 1, 200}, Case{150, -1, 100}, Case{100, -1, 50},
                          Case{10000, 1, 10000}, Case{12000, 1, 10000}, Case{1, -1, 1}, Case{0.5, -1, 1},
                          Case{std::numeric_limits<double>::infinity(), 1, 200}, Case{0.5, 1, 1}}) {
        ui::PrintSetupModel m;
        m.scaleDenominator = c.from;
        m.step(PrintFlapField::Scale, c.direction);
        EXPECT_EQ(m.scaleDenominator, c.to) << c.from << " " << c.direction;
        // Holds even where the value could not move, as with 10000 stepped up.
        EXPECT_TRUE(m.fixedScale);
    }
    ui::PrintSetupModel m;
    m.step(PrintFlapField::Scale, 0);
    EXPECT_FALSE(m.fixedScale);  // direction 0 changes nothing
    m.step(PrintFlapField::Paper, 5);
    EXPECT_EQ(m.paper, ui::PrintPaperSize::A4);
    m.step(PrintFlapField::Paper, 1);
    EXPECT_EQ(m.paper, ui::PrintPaperSize::A4);  // no wrap
    // A4 to A0 takes four steps; the extra ones must stay at A0.
    for (int i = 0; i < 6; ++i) m.step(PrintFlapField::Paper, -1);
    EXPECT_EQ(m.paper, ui::PrintPaperSize::A0);
    m.step(PrintFlapField::Orientation, -3);
    EXPECT_FALSE(m.landscape);
    m.step(PrintFlapField::Orientation, 1);
    EXPECT_TRUE(m.landscape);
    // An unknown field is ignored and leaves the orientation alone.
    m.step(static_cast<PrintFlapField>(9), 1);
    EXPECT_TRUE(m.landscape);
    EXPECT_EQ(ui::kTechnicalWeightMm[5], 0.7);
    EXPECT_EQ(ui::kPrintPlacementPaperCycle.front(), 3);
}

TEST(PrintSetup, PlacementFromAnchor) {
    ui::PrintSetupModel setup;  // A3 landscape, 10 mm, 1:100
    ui::PrintRegionModel region;
    EXPECT_FALSE(region.present());
    // The anchor is the box's lower left corner. The printable 400 x 277 mm at 1:100 adds 40000
    // and 27700, hence 40100 and 27650.
    ASSERT_TRUE(region.placePrintableFromAnchor({100, -50}, setup));
    EXPECT_TRUE(region.present());
    EXPECT_EQ(region.bounds.minX, 100);
    EXPECT_EQ(region.bounds.minY, -50);
    EXPECT_DOUBLE_EQ(region.bounds.maxX, 40100);
    EXPECT_DOUBLE_EQ(region.bounds.maxY, 27650);
    // Fit or fixed does not matter to the box.
    setup.fixedScale = true;
    setup.scaleDenominator = 1;
    // The 100 mm margin cap seen in the analysis does not apply here; it would leave 220 x 97.
    setup.marginMm = 500;  // more than half the sheet: a printable side of exactly 1 mm
    ASSERT_TRUE(region.placePrintableFromAnchor({0, 0}, setup));
    EXPECT_EQ(region.bounds.maxX, 1);
    EXPECT_EQ(region.bounds.maxY, 1);
    setup.marginMm = std::nan("");  // counts as none
    ASSERT_TRUE(region.placePrintableFromAnchor({0, 0}, setup));
    EXPECT_EQ(region.bounds.maxX, 420);
    // Failures clear `placed` and keep the last box and anchor.
    const ov::Aabb2 kept = region.bounds;
    // 1e30 is finite, but adding 420 to it is lost in rounding, so the box would have no width.
    for (const ov::Vec2 bad :
         {ov::Vec2{std::nan(""), 0}, ov::Vec2{0, std::numeric_limits<double>::infinity()}, ov::Vec2{1e30, 0}}) {
        // Places a valid box first, so that `placed` is true before each refusal and its clearing
        // can be seen.
        ASSERT_TRUE(region.placePrintableFromAnchor({0, 0}, setup));
        EXPECT_FALSE(region.placePrintableFromAnchor(bad, setup));
        EXPECT_FALSE(region.placed);
        EXPECT_FALSE(region.present());
        EXPECT_EQ(region.bounds.maxX, kept.maxX);
        EXPECT_EQ(region.anchor.x, 0);
    }
    // An enormous denominator overflows the box.
    setup.scaleDenominator = 1e9;
    // The denominator alone is accepted: 420 mm times 1e9 is 4.2e11. At the largest double as
    // anchor, adding that rounds back to the anchor, and placement is refused.
    EXPECT_TRUE(region.placePrintableFromAnchor({0, 0}, setup));
    EXPECT_FALSE(region.placePrintableFromAnchor({std::numeric_limits<double>::max(), 0}, setup));
}

}  // namespace
