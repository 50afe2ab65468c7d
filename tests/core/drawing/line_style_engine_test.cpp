/*
 * Checks how resolveLineStyle combines an entity's style, the layer table and the pen table into
 * one colour, linetype, scale and lineweight, and how lineweightDip96 turns millimetres into
 * pixels. The ByLayer flags settle the colour and linetype first; with plot styles on, a pen found
 * by that colour, or by a number the entity carries, can then override them. Each resolver test
 * builds its own Fixture, so edits to layers and pens stay inside one test. Within a test those
 * edits add up, so the order of the statements matters.
 */
#include "core/drawing/line_style_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/geometry/ascii_text.h"

namespace ov {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One layer, pure red with its linetype name in lower case, beside a pen table left at its
// defaults. Tests edit both tables in place.
struct Fixture {
    LayerTable layers;
    PlotStyleTable pens;
    std::uint32_t red = 0;

    Fixture() {
        red = *layers.create("Red");
        layers.setColor(red, 0xFF0000);
        layers.setLinetype(red, "hidden");
    }
};

// The entity's own colour is white, so a red result can only have come from the layer.
EntityStyle byLayer(std::uint32_t layer, float scale = 1.0f) {
    EntityStyle s;
    s.color = 0xFFFFFF;
    s.layer = layer;
    s.flags = style_flags::kColorByLayer | style_flags::kLinetypeByLayer;
    s.linetypeScale = scale;
    return s;
}

// Neither ByLayer flag is set unless extraFlags adds it. The same parameter can carry a pen
// number.
EntityStyle own(std::uint32_t rgb, EntityLinetype code, std::uint16_t extraFlags = 0) {
    EntityStyle s;
    s.color = rgb;
    s.flags = extraFlags;
    s.linetype = code;
    return s;
}

TEST(LineStyleEngineTest, ByLayerColourAndLinetypeWithoutPlotStyles) {
    Fixture f;
    const ResolvedLineStyle r = resolveLineStyle(byLayer(f.red, 0.5f), f.layers, f.pens, false, 2.0);
    EXPECT_EQ(r.color, 0xFF0000u);
    EXPECT_EQ(r.style.color, 0xFF0000u);
    ASSERT_NE(r.linetype, nullptr);
    EXPECT_TRUE(equalsIgnoreAsciiCase(r.linetype->name, "HIDDEN"));
    EXPECT_EQ(r.linetype, findLinetype("HIDDEN"));
    EXPECT_EQ(std::vector<double>(r.linetype->pattern.begin(), r.linetype->pattern.end()),
              (std::vector<double>{6.35, -3.175}));
    // Global scale 2.0 times entity scale 0.5.
    EXPECT_DOUBLE_EQ(r.linetypeScale, 1.0);
    EXPECT_FALSE(r.plotStyleApplied);
    EXPECT_FALSE(r.linetypeFromPlotStyle);
    EXPECT_EQ(r.lineweightMm, 0.0);
    // 31 is the plot number that leaves the entity's linetype in place, so it is also the value
    // reported when no pen applies.
    EXPECT_EQ(r.plotLinetype, 31);
    EXPECT_EQ(r.screening, 100);
    EXPECT_FALSE(r.grayscale);
    EXPECT_TRUE(r.dithering);
    EXPECT_EQ(r.endStyle, 4);
    EXPECT_EQ(r.joinStyle, 5);
    EXPECT_EQ(r.fillStyle, 73);
}

TEST(LineStyleEngineTest, MissingLayersAndUnknownLinetypes) {
    Fixture f;
    const LinetypeDefinition* continuous = &standardLinetypeCatalog()[0];

    // No layer 999 exists, so the ByLayer flags find nothing to read: the colour falls back to the
    // entity's own and the linetype to CONTINUOUS.
    EntityStyle lost = byLayer(999);
    lost.color = 0x00FF00;
    ResolvedLineStyle r = resolveLineStyle(lost, f.layers, f.pens, false, 1.0);
    EXPECT_EQ(r.color, 0x00FF00u);
    EXPECT_EQ(r.linetype, continuous);

    ASSERT_TRUE(f.layers.setLinetype(f.red, "NO_SUCH_LINETYPE_ANYWHERE"));
    EXPECT_EQ(resolveLineStyle(byLayer(f.red), f.layers, f.pens, false, 1.0).linetype, continuous);

    // Entity codes run from 0 to 22, so 23 is the first one outside the table.
    EXPECT_EQ(resolveLineStyle(own(0xFF0000, 23), f.layers, f.pens, false, 1.0).linetype, continuous);
    EXPECT_EQ(resolveLineStyle(own(0xFF0000, 1), f.layers, f.pens, false, 1.0).linetype, standardLinetypeFor(1));

    // The two ByLayer flags are independent.
    EntityStyle colourOnly = own(0x0000FF, 3, style_flags::kColorByLayer);
    colourOnly.layer = f.red;
    r = resolveLineStyle(colourOnly, f.layers, f.pens, false, 1.0);
    EXPECT_EQ(r.color, 0xFF0000u);
    EXPECT_EQ(r.linetype->name, "CENTER");
    EntityStyle linetypeOnly = own(0x0000FF, 3, style_flags::kLinetypeByLayer);
    linetypeOnly.layer = f.red;
    // The layer now names a linetype that differs from the entity's code 3 (CENTER), so the result
    // shows which of the two was read.
    ASSERT_TRUE(f.layers.setLinetype(f.red, "ACAD_ISO07W100"));
    r = resolveLineStyle(linetypeOnly, f.layers, f.pens, false, 1.0);
    EXPECT_EQ(r.color, 0x0000FFu);
    EXPECT_TRUE(equalsIgnoreAsciiCase(r.linetype->name, "ACAD_ISO07W100"));
}

TEST(LineStyleEngineTest, LinetypeScaleCombination) {
    Fixture f;
    struct Case {
        double global;
        float entity;
        double expected;
    };
    // A factor that is zero, negative, NaN or infinite counts as 1 and the other factor stands
    // alone, as in -3.0 with 0.5 giving 0.5. The 1e-13 row shows that a tiny positive global scale
    // is treated like zero: the result is 4.0, not 4e-13.
    const std::vector<Case> cases{
        {2.0, 0.5f, 1.0},
        {0.0, 0.5f, 0.5},
        {-3.0, 0.5f, 0.5},
        {kNaN, 0.5f, 0.5},
        {kInf, 0.5f, 0.5},
        {2.0, 0.0f, 2.0},
        {2.0, std::numeric_limits<float>::quiet_NaN(), 2.0},
        {2.0, -1.0f, 2.0},
        {1e-13, 4.0f, 4.0},
        {3.0, 1.0f, 3.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(resolveLineStyle(byLayer(f.red, c.entity), f.layers, f.pens, false, c.global).linetypeScale,
                         c.expected)
            << c.global << " " << c.entity;
}

TEST(LineStyleEngineTest, PlotStylePenColourScreeningLineweightAndLinetype) {
    Fixture f;
    PlotStyleEntry& pen1 = f.pens.at(1);
    pen1.useObjectColor = false;
    pen1.color = 0xFF0000FF;  // top byte ignored
    // Screening at 50 moves each channel halfway to white: blue 0x0000FF has two channels at 0,
    // which become 127.5 and round to 0x80, while 0xFF stays, giving 0x8080FF.
    pen1.screening = 50;
    pen1.lineweightMm = 0.35;
    pen1.linetype = 5;
    pen1.dithering = false;
    pen1.endStyle = 0;
    pen1.joinStyle = 1;
    pen1.fillStyle = 64;

    // A white ByLayer entity on the red layer is matched by the layer's colour: pen 1, not pen 7.
    ResolvedLineStyle r = resolveLineStyle(byLayer(f.red), f.layers, f.pens, true, 1.0);
    EXPECT_TRUE(r.plotStyleApplied);
    EXPECT_EQ(r.color, 0x8080FFu);
    EXPECT_EQ(r.lineweightMm, 0.35);
    EXPECT_EQ(r.linetype, standardLinetypeCatalog().data() + 4);  // DASHED row
    EXPECT_TRUE(r.linetypeFromPlotStyle);
    EXPECT_EQ(r.plotLinetype, 5);
    EXPECT_EQ(r.screening, 50);
    EXPECT_FALSE(r.dithering);
    EXPECT_EQ(r.endStyle, 0);
    EXPECT_EQ(r.joinStyle, 1);
    EXPECT_EQ(r.fillStyle, 64);

    // Bit 8 keeps the style out of plot-style mapping.
    EntityStyle unmapped = byLayer(f.red);
    unmapped.flags |= style_flags::kPlotStyleMappingOff;
    r = resolveLineStyle(unmapped, f.layers, f.pens, true, 1.0);
    EXPECT_FALSE(r.plotStyleApplied);
    EXPECT_EQ(r.color, 0xFF0000u);
    EXPECT_EQ(r.lineweightMm, 0.0);
    EXPECT_FALSE(r.linetypeFromPlotStyle);

    // Object colour, grey conversion, unusable lineweights and linetype 31 (the entity's own).
    PlotStyleEntry& pen3 = f.pens.at(3);
    pen3.grayscale = true;
    for (double lw : {-1.0, kNaN, 0.0}) {
        pen3.lineweightMm = lw;
        r = resolveLineStyle(own(0x00FF00, 2), f.layers, f.pens, true, 1.0);
        EXPECT_EQ(r.color, 0x959595u);  // (587 * 255) / 1000 = 149
        EXPECT_EQ(r.lineweightMm, 0.0) << lw;
        EXPECT_EQ(r.linetype->name, "DASHDOT");
        EXPECT_FALSE(r.linetypeFromPlotStyle);
    }
    // 99 is no known plot linetype, so it acts like 31 and the entity keeps DASHDOT.
    pen3.linetype = 99;
    EXPECT_EQ(resolveLineStyle(own(0x00FF00, 2), f.layers, f.pens, true, 1.0).linetype->name, "DASHDOT");

    // An entity carrying its own colour number uses that pen whatever its colour.
    f.pens.at(42).lineweightMm = 1.0;
    EXPECT_EQ(resolveLineStyle(own(0x00FF00, 0, 0x8000 | 42), f.layers, f.pens, true, 1.0).lineweightMm, 1.0);
    // With plot styles off the pens are not consulted.
    EXPECT_EQ(resolveLineStyle(own(0x00FF00, 0, 0x8000 | 42), f.layers, f.pens, false, 1.0).lineweightMm, 0.0);
}

TEST(LineStyleEngineTest, LineweightInPixels) {
    struct Case {
        double mm;
        float floor;
        float expected;
    };
    // The factor is 96 / 25.4, so 0.5 mm gives about 1.89. The floor is a minimum: 0.25 mm would
    // be 0.94 and is raised to 1.15. Zero, negative, tiny and non-finite widths take the floor as
    // well, and a floor of -1 still yields 0, never a negative width.
    const std::vector<Case> cases{
        {0.25, 1.15f, 1.15f}, {0.5, 1.15f, 1.8897638f}, {1.0, 0.0f, 3.7795276f}, {0.0, -1.0f, 0.0f},
        {0.0, 1.15f, 1.15f},  {-0.3, 0.0f, 0.0f},       {kInf, 1.15f, 1.15f},    {kNaN, 2.2f, 2.2f},
        {1e-13, 2.2f, 2.2f},  {2.0, 2.2f, 7.559055f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(lineweightDip96(c.mm, c.floor), c.expected) << c.mm << " " << c.floor;
}

}  // namespace
}  // namespace ov
