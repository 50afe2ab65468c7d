// SvgIO::importFile end to end on small files: what lands in the drawing, where, in which colour and on which
// layer; every refusal with its message and the drawing and report left exactly as they were.

#include "exchange/svg_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/geometry/entity.h"
#include "core/geometry/text_layout.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

// Millimetres in one CSS pixel, at 96 pixels to the inch: 10 px are about 2.6458 mm.
constexpr double kPx = 25.4 / 96;

// Imports within one test go into the same doc and add to it, while each successful one replaces
// the selection. That is why the tests look up new entities through the selection.
class SvgImportTest : public ::testing::Test {
protected:
    // Writes the text as name in the scratch folder and imports it.
    bool import(const std::string& text, const std::string& name = "plan.svg") {
        // The file name matters as well as the text, since the import layer and the handles of
        // curve prototypes are made from it.
        return SvgIO::importFile(doc, dir.file(name, text), &report, &error);
    }
    // A success gives "no error", so it cannot be confused with a failure that left its message
    // empty.
    std::string errorOf(const std::string& text) {
        error.clear();
        return import(text) ? "no error" : error;
    }
    // Encodes the whole document, so comparing two results covers everything the format stores
    // without naming the parts. The selection is compared separately where it matters.
    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out;
        EXPECT_TRUE(BinaryFormat::encode(doc, out));
        return out;
    }
    // Returns a copy, so the points stay valid when the drawing changes later.
    std::vector<Vec2> pathPoints(std::uint64_t id) const {
        const auto span = doc.geometry.pathPointSpan(id);
        return {span.begin(), span.end()};
    }
    // The curve shown by a selected prototype instance.
    std::uint64_t curveOf(std::uint64_t instanceId) const {
        const BlockInstance* inst = doc.blocks.instance(instanceId);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one. The 0 below takes the place of a missing
        // instance.
        EXPECT_NE(inst, nullptr);
        return inst ? doc.blocks.definition(inst->definitionId)->components.at(0).entityId : 0;
    }

    ov::testing::TempDir dir{"svg-import"};
    Document doc;
    SvgImportReport report;
    std::string error;
};

void expectNear(Vec2 got, Vec2 want, double tolerance = 1e-6) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
}

TEST_F(SvgImportTest, RectBecomesAClosedPolylineOnTheFilesLayerInMillimetresYUp) {
    const std::uint64_t before = doc.geometry.addLine({0, 0}, {1, 1}, doc.currentEntityStyle());
    // Something is selected beforehand, to show that the import replaces the selection instead of
    // adding to it.
    doc.selectedEntities = {before};
    ASSERT_TRUE(import("<svg><rect x='10' y='10' width='20' height='10' fill='red'/></svg>")) << error;
    EXPECT_EQ(report.entities, 1u);
    EXPECT_EQ(report.paths, 1u);
    EXPECT_EQ(report.curves, 0u);
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_EQ(doc.selectedEntities.size(), 1u);
    EXPECT_TRUE(doc.selectedBlockInstances.empty());
    const std::uint64_t id = doc.selectedEntities[0];
    EXPECT_NE(id, before);
    EXPECT_EQ(doc.geometry.typeOf(id), EntityType::Polyline);
    EXPECT_TRUE(doc.geometry.pathView(id)->closed);
    const std::vector<Vec2> pts = pathPoints(id);
    ASSERT_EQ(pts.size(), 4u);
    // Without a width, height or viewBox, a point maps to x * kPx and 297 - y * kPx. The corner at
    // (10, 10) lands on about (2.6458, 294.3542), and the corners keep the order in which SVG
    // traces the rect.
    expectNear(pts[0], {10 * kPx, 297 - 10 * kPx});
    expectNear(pts[1], {30 * kPx, 297 - 10 * kPx});
    expectNear(pts[2], {30 * kPx, 297 - 20 * kPx});
    expectNear(pts[3], {10 * kPx, 297 - 20 * kPx});

    const EntityStyle style = doc.geometry.styleOf(id);
    EXPECT_EQ(style.color, 0xFF0000u);
    EXPECT_EQ(style.flags & style_flags::kColorByLayer, 0);
    EXPECT_EQ(style.flags & style_flags::kLinetypeByLayer, style_flags::kLinetypeByLayer);
    const LayerRecord* layer = doc.layers.view(style.layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->name, "SVG/plan");
}

TEST_F(SvgImportTest, UnpaintedElementsTakeTheCurrentLayersColourAndTheDocumentsLinetypeScale) {
    const std::uint32_t red = *doc.layers.create("Red");
    doc.layers.setColor(red, 0x123456);
    doc.layers.setCurrent(red);
    doc.celtscale = 2.5;
    // The first line inherits fill='none' from the root and has no stroke, so nothing paints it
    // and it takes the current layer's colour. The second overrides the fill with blue, which
    // becomes its colour although a line has no area.
    ASSERT_TRUE(import("<svg fill='none'><line x2='5'/><line x2='5' fill='blue'/></svg>")) << error;
    ASSERT_EQ(doc.selectedEntities.size(), 2u);
    EXPECT_EQ(doc.geometry.styleOf(doc.selectedEntities[0]).color, 0x123456u);
    EXPECT_EQ(doc.geometry.styleOf(doc.selectedEntities[0]).linetypeScale, 2.5f);
    EXPECT_EQ(doc.geometry.styleOf(doc.selectedEntities[1]).color, 0x0000FFu);
    EXPECT_EQ(doc.layers.currentId(), red);  // the import layer is not made current
}

TEST_F(SvgImportTest, CircleIsASampledCurveKeptAsABlockPrototype) {
    ASSERT_TRUE(import("<svg><circle cx='10' cy='20' r='5' stroke='#0f0'/></svg>")) << error;
    EXPECT_EQ(report.entities, 1u);
    EXPECT_EQ(report.curves, 1u);
    EXPECT_EQ(report.curvePrototypes, 1u);
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"SVG circle/ellipse imported as sampled Curve; native "
                                                         "analytic persistence is not available yet."}));
    // A curve is selected through the block instance that shows it, not as an entity, so this list
    // stays empty.
    EXPECT_TRUE(doc.selectedEntities.empty());
    ASSERT_EQ(doc.selectedBlockInstances.size(), 1u);
    const std::uint64_t curve = curveOf(doc.selectedBlockInstances[0]);
    const BlockDefinition* def =
        doc.blocks.definition(doc.blocks.instance(doc.selectedBlockInstances[0])->definitionId);
    EXPECT_EQ(def->name, "SVG_CURVE_" + std::to_string(curve));
    EXPECT_EQ(def->handle, "SVG:plan.svg:1");
    EXPECT_EQ(doc.geometry.typeOf(curve), EntityType::Curve);
    EXPECT_TRUE(doc.geometry.pathView(curve)->closed);
    EXPECT_EQ(doc.geometry.styleOf(curve).color, 0x00FF00u);
    const std::vector<Vec2> pts = pathPoints(curve);
    ASSERT_EQ(pts.size(), 96u);
    // Sample k lies at the angle 2 pi k / 96 from the positive x axis, so sample 0 is (15, 20) and
    // sample 24 is (10, 25) in pixels. The start is not repeated at the end; the closed flag joins
    // the last point to it.
    for (int k = 0; k < 96; ++k) {
        const double a = 2 * std::numbers::pi * k / 96;
        expectNear(pts[k], {(10 + 5 * std::cos(a)) * kPx, 297 - (20 + 5 * std::sin(a)) * kPx});
    }
}

TEST_F(SvgImportTest, PathSubpathsWithOnePointAreDroppedAndEmptyDataImportsNothing) {
    // In the first path M20 20 starts a subpath that gets no second point and is dropped. In the
    // last, z returns to (0, 0) after a single point, which is dropped too; m 1 1 and h 1 then
    // give (1, 1) and (2, 1), a closed curve of two points.
    ASSERT_TRUE(import("<svg><path d='M0 0 L10 0 M20 20'/><path d=''/><path d='M0 0 z m 1 1 h 1 z'/></svg>"));
    EXPECT_EQ(report.entities, 2u);
    EXPECT_EQ(report.curves, 2u);
    ASSERT_EQ(doc.selectedBlockInstances.size(), 2u);
    EXPECT_FALSE(doc.geometry.pathView(curveOf(doc.selectedBlockInstances[0]))->closed);
    EXPECT_TRUE(doc.geometry.pathView(curveOf(doc.selectedBlockInstances[1]))->closed);
    // The number in the handle counts the curves kept, so neither the dropped subpaths nor the
    // empty path use one up.
    EXPECT_EQ(doc.blocks.definition(doc.blocks.instance(doc.selectedBlockInstances[1])->definitionId)->handle,
              "SVG:plan.svg:2");
}

TEST_F(SvgImportTest, TransformChainsMapThroughEveryGroupAndTheRootMap) {
    ASSERT_TRUE(import("<svg><g transform='translate(10,0)'><line x2='5'/></g></svg>")) << error;
    const auto line = doc.geometry.line(doc.selectedEntities.at(0));
    expectNear(line->a, {10 * kPx, 297});
    expectNear(line->b, {15 * kPx, 297});

    // Root map (view box 0 0 100 100 on 100 mm) after translate(50 50) rotate(90) scale(2) translate(1 0).
    ASSERT_TRUE(
        import("<svg width='100mm' height='100mm' viewBox='0 0 100 100'><g transform='translate(50 50) "
               "rotate(90)'><g transform='scale(2)'><line x1='1' x2='1' y2='3' transform='translate(1 0)'/>"
               "</g></g></svg>"));
    // The second import has replaced the selection, so index 0 is the new line and not the one
    // checked above.
    const auto chained = doc.geometry.line(doc.selectedEntities.at(0));
    // (1,0) -> (2,0) -> (4,0) -> rotate 90 -> (0,4) -> (50,54) -> y flip -> (50, 46)
    expectNear(chained->a, {50, 46});
    // (1,3) -> (2,3) -> (4,6) -> (-6,4) -> (44,54) -> (44,46)
    expectNear(chained->b, {44, 46});
}

TEST_F(SvgImportTest, UsesArePlacedAtTheirOffsetsUnderTheirOwnTransform) {
    ASSERT_TRUE(
        import("<svg><defs><rect id='r' width='1' height='1' fill='blue'/></defs>"
               "<use href='#r' x='10'/><use xlink:href='#r' y='5' transform='scale(2)' fill='red'/></svg>"));
    EXPECT_EQ(report.definitions, 1u);
    EXPECT_EQ(report.expandedUses, 2u);
    EXPECT_EQ(report.skippedElements, 1u);  // the defs element
    ASSERT_EQ(doc.selectedEntities.size(), 2u);
    expectNear(pathPoints(doc.selectedEntities[0])[0], {10 * kPx, 297});
    // The use's offset applies inside its transform: corner (1, 1) moves to (1, 6) and is then
    // doubled to (2, 12). With the order reversed it would end at (2, 7).
    expectNear(pathPoints(doc.selectedEntities[1])[2], {2 * kPx, 297 - 12 * kPx});
    // The target's own fill wins over the group's.
    EXPECT_EQ(doc.geometry.styleOf(doc.selectedEntities[1]).color, 0x0000FFu);
}

TEST_F(SvgImportTest, PassiveAndUnsupportedElementsAreSkippedWithTheirContent) {
    ASSERT_TRUE(
        import("<svg><defs><rect width='1' height='1'/><g><line x2='1'/></g></defs><title>t</title>"
               "<foo><line x2='1'/><bar/></foo><line x2='2'/></svg>"));
    EXPECT_EQ(report.entities, 1u);
    // The three are defs, title and foo. Their children are not counted, and bar inside foo gives
    // no warning of its own.
    EXPECT_EQ(report.skippedElements, 3u);
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"Unsupported SVG element skipped: <foo>"}));
    // Skipped content is still parsed: a transform that is not supported fails the import even
    // inside defs. The name appears in lower case in the message.
    EXPECT_EQ(errorOf("<svg><defs><g transform='skewX(3)'/></defs></svg>"), "Unsupported SVG transform: skewx");
}

TEST_F(SvgImportTest, TextsKeepInnerWhiteSpaceDropUnsupportedChildrenAndFollowTheMap) {
    ASSERT_TRUE(
        import("<svg><text x='10' y='20' font-size='12'>  Hello  <tspan>big</tspan> world </text>"
               "<text transform='rotate(30)' font-size='0'>R</text><text>  </text><text>a &lt; b</text></svg>"))
        << error;
    EXPECT_EQ(report.texts, 3u);
    EXPECT_EQ(report.entities, 3u);
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"Unsupported SVG element skipped: <tspan>"}));
    ASSERT_EQ(doc.selectedEntities.size(), 3u);
    const TextRec* hello = doc.geometry.textView(doc.selectedEntities[0]);
    // The tspan is dropped with its text, and the two spaces before it meet the one after it,
    // giving three. White space at both ends is trimmed. The text made of blanks alone creates no
    // entity, which is why four elements give three texts.
    EXPECT_EQ(hello->text, "Hello   world");
    EXPECT_NEAR(hello->height, kSansCapPerEm * 12 * kPx, 1e-12);  // the capitals of a 12 px em
    EXPECT_EQ(hello->rotation, 0);
    expectNear(hello->position, {10 * kPx, 297 - 20 * kPx});
    const TextRec* rotated = doc.geometry.textView(doc.selectedEntities[1]);
    // SVG's rotate(30) turns clockwise on the screen; with y pointing up that is -30 degrees.
    EXPECT_NEAR(rotated->rotation, -std::numbers::pi / 6, 1e-12);
    // A font size of 0 is raised to a small height instead of being refused.
    EXPECT_EQ(rotated->height, 0.1);
    EXPECT_EQ(doc.geometry.textView(doc.selectedEntities[2])->text, "a < b");
}

TEST_F(SvgImportTest, StrokeWidthWarnsOncePerPropertyNotOncePerPass) {
    ASSERT_TRUE(import("<svg><text stroke-width='2'>x</text></svg>"));
    EXPECT_EQ(report.warnings.size(), 1u);
}

TEST_F(SvgImportTest, RectCornersAndFaultyElementsAreReportedWithTheirMessages) {
    // An rx of 0 rounds nothing, yet the warning appears: the presence of the attribute counts,
    // not its value.
    ASSERT_TRUE(import("<svg><rect width='1' height='1' rx='0'/></svg>"));
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"Rounded SVG rect imported as a sharp-corner polyline."}));
    struct Case {
        const char* body;
        const char* message;
    };
    // Each fragment is imported alone inside an svg root. Some numbers fail while being read, such
    // as 1e309, which is too large for a double; others are readable but fail after mapping, such
    // as scale(1e300) on 1e300, whose product overflows.
    const Case cases[] = {
        {"<rect width='0' height='1'/>", "Invalid SVG rect"},
        {"<rect width='10%' height='1'/>", "Invalid SVG rect"},
        {"<rect width='1' height='1' x='a'/>", "Invalid SVG rect"},
        {"<line x1='1e309'/>", "Invalid SVG line"},
        {"<polyline/>", "SVG points attribute missing"},
        {"<polygon points='1 2 3'/>", "Invalid SVG points"},
        {"<polygon points='1 2 3 4 5'/>", "Invalid SVG points"},
        {"<polyline points='1 2 x 4'/>", "Invalid SVG numeric list"},
        {"<circle cx='q' r='1'/>", "Invalid SVG ellipse center"},
        {"<circle r='0'/>", "Invalid SVG circle"},
        {"<ellipse rx='1'/>", "Invalid SVG ellipse"},
        {"<path/>", "SVG path d attribute missing"},
        {"<path d='M0 0 L'/>", "Missing L parameters"},
        {"<text x='1in2'>t</text>", "Invalid SVG text origin"},
        {"<line x2='1e13'/>", "SVG transformed coordinate exceeds safe CAD range"},
        {"<g transform='scale(1e300)'><line x2='1e300'/></g>", "SVG transformed coordinate exceeds safe CAD range"},
        {"<text font-size='1e15'>t</text>", "SVG text size exceeds safe CAD range"},
        {"<rect fill='rgb(10%,20%,30%)' width='1' height='1'/>", "Invalid SVG numeric list"},
        {"<style>rect{}</style>", "Rejected unsafe SVG element: <style>"},
        {"<a onclick='x'/>", "Rejected SVG event handler: onclick"},
        {"<rect fill='url(http://x/p)' width='1' height='1'/>", "Rejected external SVG resource"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(std::string("<svg>") + c.body + "</svg>"), c.message) << c.body;
    // The search runs over the raw text and ignores case, so the word is refused inside a comment
    // and, below, inside an attribute value.
    EXPECT_EQ(errorOf("<!-- <!DocType svg> --><svg/>"), "DOCTYPE is rejected by safe SVG import");
    EXPECT_EQ(errorOf("<svg><rect title='<!doctype'/></svg>"), "DOCTYPE is rejected by safe SVG import");
}

TEST_F(SvgImportTest, FailedImportLeavesTheDrawingTheSelectionAndTheReportAsTheyWere) {
    // A successful import comes first, so that the drawing, the selection and the report hold
    // something that a failed one could damage.
    ASSERT_TRUE(import("<svg><line x2='1'/><circle r='1'/></svg>"));
    const SvgImportReport first = report;
    const std::vector<unsigned char> before = bytes();
    const auto selected = doc.selectedEntities;
    const auto instances = doc.selectedBlockInstances;
    // Warnings, entities and prototypes were made before each of these fails.
    for (const char* text :
         {"<svg stroke-width='3'><circle r='1'/><rect width='1' height='1' rx='1'/><path d='M0 0 L1 1 "
          "Q'/></svg>",
          "<svg><use href='#missing'/><circle r='2'/><text>a</text><line x1='x'/></svg>",
          "<svg><circle r='2'/><text>a</text><text font-size='1e15'>b</text></svg>"}) {
        EXPECT_FALSE(import(text)) << text;
        EXPECT_EQ(bytes(), before) << text;
        EXPECT_EQ(doc.selectedEntities, selected);
        EXPECT_EQ(doc.selectedBlockInstances, instances);
        EXPECT_EQ(report.entities, first.entities);
        EXPECT_EQ(report.warnings, first.warnings);
        // "SVG/plan" is taken by the first import, so this is the name a failed one would have
        // used for its layer.
        EXPECT_EQ(doc.layers.find("SVG/plan (2)"), std::nullopt);
    }
}

TEST_F(SvgImportTest, EachImportGetsALayerOfItsOwnNamedAfterTheFile) {
    ASSERT_TRUE(import("<svg><line x2='1'/></svg>", "site.plan.svg"));
    // Just the last extension is removed from the file name.
    EXPECT_TRUE(doc.layers.find("SVG/site.plan"));
    // Layer names are compared without regard to case, so this one already occupies "SVG/plan".
    // The next two imports get (2) and (3).
    doc.layers.create("svg/PLAN");
    ASSERT_TRUE(import("<svg><line x2='1'/></svg>"));
    ASSERT_TRUE(import("<svg><line x2='1'/></svg>"));
    const std::uint32_t layer = doc.geometry.styleOf(doc.selectedEntities.at(0)).layer;
    EXPECT_EQ(doc.layers.view(layer)->name, "SVG/plan (3)");
    EXPECT_TRUE(doc.layers.find("SVG/plan (2)"));
}

TEST_F(SvgImportTest, OwnOriginMetadataPutsTheDrawingBackWhereItWas) {
    // The size and viewBox give 1 mm per unit. The lower left corner of the picture, (0, 10),
    // lands on the stored origin (1000, -50), and (10, 0) lies 10 to the right and 10 above it.
    // These are the attributes that the export writes.
    ASSERT_TRUE(
        import("<svg data-orvaline-origin-x='1000' data-orvaline-origin-y='-50' width='10mm' height='10mm' "
               "viewBox='0 0 10 10'><line x1='0' y1='10' x2='10' y2='0'/></svg>"));
    const auto line = doc.geometry.line(doc.selectedEntities.at(0));
    expectNear(line->a, {1000, -50});
    expectNear(line->b, {1010, -40});
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"Orvaline SVG CAD origin metadata restored."}));
}

TEST_F(SvgImportTest, FileSizeAndKindLimits) {
    const std::string head = "<svg><line x2='1'/>";
    const std::string tail = "</svg>";
    // Padded with spaces inside the root, so the file stays valid at exactly the limit, 32 * 1024
    // * 1024 bytes. The limit itself is accepted and one byte more is refused.
    std::string exact = head + std::string(svg_limits::kMaxFileBytes - head.size() - tail.size(), ' ') + tail;
    ASSERT_EQ(exact.size(), 33554432u);
    EXPECT_EQ(errorOf(exact), "no error");
    exact.insert(head.size(), " ");
    EXPECT_EQ(errorOf(exact), "SVG exceeds safe import size limit");
    // An empty file is refused with the same message as one that is too large.
    EXPECT_EQ(errorOf(""), "SVG exceeds safe import size limit");
    EXPECT_FALSE(SvgIO::importFile(doc, dir.path(), &report, &error));
    EXPECT_EQ(error, "SVG file not found");
    EXPECT_FALSE(SvgIO::importFile(doc, dir / "missing.svg", nullptr, &error));
    EXPECT_EQ(error, "SVG file not found");
    // An svg without content imports successfully, and both output pointers may be null.
    EXPECT_TRUE(SvgIO::importFile(doc, dir.file("x.svg", "<svg/>"), nullptr, nullptr));
}

TEST_F(SvgImportTest, EntityAndPointBudgetsRefuseAsSoonAsTheyArePassed) {
    auto lines = [](int n) {
        std::string s = "<svg>";
        for (int i = 0; i < n; ++i) s += "<line/>";
        return s + "</svg>";
    };
    // Lines of zero length are accepted and count towards the budget.
    ASSERT_TRUE(import(lines(200000))) << error;
    EXPECT_EQ(report.entities, 200000u);
    const std::vector<unsigned char> before = bytes();
    EXPECT_EQ(errorOf(lines(200001)), "SVG entity budget exceeded");
    // One path with more subpaths than the budget: refused at the first entity past it.
    std::string subpaths = "<svg><path d='";
    // Numbers after the first pair of an M are an implicit L, so each piece is a subpath of two
    // points. The 400002 points stay far below the point budget, so it is the entity budget that
    // refuses.
    for (int i = 0; i < 200001; ++i) subpaths += "M0 0 1 1";
    EXPECT_EQ(errorOf(subpaths + "'/></svg>"), "SVG entity budget exceeded");
    // Texts count too.
    const std::string full = lines(200000);
    // The last 6 characters are the closing </svg>, removed to add a text after 200000 lines.
    EXPECT_EQ(errorOf(full.substr(0, full.size() - 6) + "<text>t</text></svg>"), "SVG entity budget exceeded");

    std::string points = "<svg><polyline points='";
    for (int i = 0; i < 4000001; ++i) points += "1 2 ";
    EXPECT_EQ(errorOf(points + "'/></svg>"), "SVG point budget exceeded");
    // Skipping the 23 characters of the opening and the last pair leaves 4000000 points, exactly
    // the budget. The polyline alone would fit; the two points of the path exceed it, so the
    // budget is shared by the elements of a file.
    EXPECT_EQ(errorOf("<svg><polyline points='" + std::string(points.begin() + 23, points.end() - 4) +
                      "'/><path d='M0 0 1 1'/></svg>"),
              "SVG point budget exceeded");
    EXPECT_EQ(bytes(), before);
}

}  // namespace
}  // namespace ov
