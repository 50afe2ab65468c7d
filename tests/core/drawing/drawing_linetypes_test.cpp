#include "core/drawing/drawing_linetypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/drawing/line_style_engine.h"

namespace ov {
namespace {

std::vector<double> patternOf(const LinetypeDefinition* def) {
    return def ? std::vector<double>(def->pattern.begin(), def->pattern.end()) : std::vector<double>{};
}

EntityStyle withCode(std::uint32_t layer, EntityLinetype code) {
    EntityStyle s;
    s.layer = layer;
    s.flags = style_flags::kColorByLayer;
    s.linetype = code;
    return s;
}

// Two drawings that define DASHED differently each draw their own dashes, by entity code and by layer name,
// and neither changes what the process knows: the catalogue's row and the custom registry stay as they were.
TEST(DrawingLinetypes, EachDrawingDrawsItsOwnDefinitions) {
    DrawingLinetypeTable first, second;
    ASSERT_EQ(first.define("Dashed", "first", {10, -5}), std::optional<EntityLinetype>(kFirstDrawingLinetype));
    ASSERT_TRUE(second.define("DASHED", "second", {2, -1, 0, -1}));
    ASSERT_EQ(first.define("Fence", "Fence ---x---", {4, -2}), kFirstDrawingLinetype + 1);

    LayerTable layers;
    const std::uint32_t dashedLayer = *layers.create("D");
    layers.setLinetype(dashedLayer, "dashed");
    const PlotStyleTable pens;
    const EntityStyle byCode = withCode(0, 1);  // DASHED
    EntityStyle byLayer = withCode(dashedLayer, 0);
    byLayer.flags |= style_flags::kLinetypeByLayer;
    for (const EntityStyle& style : {byCode, byLayer}) {
        EXPECT_EQ(patternOf(resolveLineStyle(style, layers, pens, false, 1.0, &first).linetype),
                  (std::vector<double>{10, -5}));
        EXPECT_EQ(patternOf(resolveLineStyle(style, layers, pens, false, 1.0, &second).linetype),
                  (std::vector<double>{2, -1, 0, -1}));
        EXPECT_EQ(resolveLineStyle(style, layers, pens, false, 1.0).linetype, findStandardLinetype("DASHED"));
    }
    EXPECT_EQ(findLinetype("DASHED"), findStandardLinetype("DASHED"));
    EXPECT_EQ(findLinetype("Fence"), nullptr);

    // A drawing code names the drawing's entry; another drawing, or none, draws it continuous.
    const EntityStyle fence = withCode(0, kFirstDrawingLinetype + 1);
    EXPECT_EQ(patternOf(resolveLineStyle(fence, layers, pens, false, 1.0, &first).linetype),
              (std::vector<double>{4, -2}));
    EXPECT_TRUE(resolveLineStyle(fence, layers, pens, false, 1.0, &second).linetype->pattern.empty());
    EXPECT_TRUE(resolveLineStyle(fence, layers, pens, false, 1.0).linetype->pattern.empty());
    EXPECT_EQ(first.forCode(kFirstDrawingLinetype + 7), &standardLinetypeCatalog()[0]);
    // Codes the drawing does not define fall back to the catalogue; names to the process-wide linetypes.
    EXPECT_EQ(first.forCode(4), findStandardLinetype("HIDDEN"));
    EXPECT_EQ(first.find("hidden"), findStandardLinetype("HIDDEN"));
    EXPECT_EQ(first.find("nothing"), nullptr);
    EXPECT_EQ(first.find("bylayer"), &standardLinetypeCatalog()[0]);
}

TEST(DrawingLinetypes, CodesNamesAndRefusals) {
    DrawingLinetypeTable table;
    ASSERT_TRUE(table.define("Zig", "", {1, -1}));
    ASSERT_TRUE(table.define("CENTER2", "half centre", {15.875, -3.175, 3.175, -3.175}));
    EXPECT_EQ(table.codeOf("zig"), kFirstDrawingLinetype);
    EXPECT_EQ(table.codeOf("center2"), kFirstDrawingLinetype + 1);
    EXPECT_EQ(table.codeOf("ACAD_ISO10W100"), EntityLinetype{17});  // the catalogue's codes stay
    EXPECT_EQ(table.codeOf("unknown"), std::nullopt);

    // What the registry refuses, and the names that are always continuous.
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(table.define("", "", {1, -1}));
    EXPECT_FALSE(table.define(std::string(256, 'L'), "", {1, -1}));
    EXPECT_FALSE(table.define("Big", "", std::vector<double>(257, 1.0)));
    EXPECT_FALSE(table.define("Nan", "", {kNaN}));
    for (const char* name : {"BYLAYER", "byblock", "Continuous"}) EXPECT_FALSE(table.define(name, "", {1, -1}));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.define("Long", std::string(300, 'd'), {}).value_or(0), kFirstDrawingLinetype + 2);
    EXPECT_EQ(table.at(2).description.size(), DrawingLinetypeTable::kMaxDescription);

    // A redefinition keeps the code; what was handed out before still reads the old pattern, also in a copy.
    const LinetypeDefinition* before = table.forCode(kFirstDrawingLinetype);
    const DrawingLinetypeTable copy = table;
    EXPECT_EQ(copy, table);
    EXPECT_EQ(table.define("ZIG", "", {3, -3}), kFirstDrawingLinetype);
    EXPECT_EQ(patternOf(before), (std::vector<double>{1, -1}));
    EXPECT_EQ(patternOf(table.forCode(kFirstDrawingLinetype)), (std::vector<double>{3, -3}));
    EXPECT_EQ(patternOf(copy.forCode(kFirstDrawingLinetype)), (std::vector<double>{1, -1}));
    EXPECT_FALSE(copy == table);

    DrawingLinetypeTable full;
    for (std::size_t i = 0; i < DrawingLinetypeTable::kMaxEntries; ++i)
        ASSERT_TRUE(full.define("L" + std::to_string(i), "", {1, -1}));
    EXPECT_FALSE(full.define("one more", "", {1, -1}));
    EXPECT_TRUE(full.define("L7", "", {2, -2}));  // a redefinition still fits
}

}  // namespace
}  // namespace ov
