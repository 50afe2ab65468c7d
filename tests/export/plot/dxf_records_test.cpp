// Entity records, style groups, number formats, tables and the flat writer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "dxf_records.h"
#include "export/plot/plot_export.h"
#include "plot_test_support.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using namespace plot_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The groups one entity writes, with the given dictionary settings.
struct Emitter {
    // These three tables are shared by all entities of one test; the dictionary and the stream are
    // made anew in each emit call.
    PlotStyleTable plotStyles;
    LayerTable layers;
    GeometryStore store;

    // Gives one entity's groups as text. With byLayer the dictionary gets the layer table and can
    // write layer names; without it the pointer is null and layers come out as Layer_ plus the id.
    // A tag that isn't empty turns a text into an attribute definition. The dictionary lives for
    // one call only, so style text cached by one call can't show up in the next.
    std::string emit(std::uint64_t id, bool byLayer, int precision = 6, std::string_view tag = {}) {
        std::stringbuf sink;
        DxfStream out(&sink, precision);
        DxfStyleDictionary dictionary(plotStyles, byLayer ? &layers : nullptr, byLayer, nullptr);
        emitDxfEntity(out, store, id, store.styleOf(id), dictionary, tag);
        // The sink is read only after the flush, so that nothing still held by the stream is
        // missing from the text. EXPECT is used because ASSERT can't stand in a function that
        // returns a value.
        EXPECT_TRUE(out.flush());
        return sink.str();
    }
    // Turns an exception into text, so a refused entity can be compared like a written one. It
    // uses the flat form, without a layer table.
    std::string emitOrError(std::uint64_t id) {
        try {
            return emit(id, false);
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
    }
};

TEST(DxfFlatWriter, EmptyStoreGivesTheMinimalFile) {
    testing::TempDir dir{"dxf-flat"};
    GeometryStore store;
    ASSERT_TRUE(PlotExport::dxf(store, PlotStyleTable{}, dir / "empty.dxf"));
    // The whole file is compared, so a group added, dropped or moved anywhere in it fails here.
    // The lines are pairs of group code and value.
    EXPECT_THAT(splitLines(readFile(dir / "empty.dxf")),
                ElementsAre("0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1032", "9", "$INSUNITS", "70", "4",
                            "9", "$MEASUREMENT", "70", "1", "9", "$LTSCALE", "40", "1", "9", "$CELTSCALE", "40", "1",
                            "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "ENDSEC", "0", "EOF"));
}

TEST(DxfFlatWriter, EveryEntityReadsBackInEzdxf) {
    testing::TempDir dir{"dxf-flat"};
    const Document doc = richDrawing();
    // A successful export must leave the caller's error string alone; the preset text would show a
    // write to it.
    std::string error = "untouched";
    ASSERT_TRUE(PlotExport::dxf(doc.geometry, doc.plotStyles, dir / "flat.dxf", &error));
    EXPECT_EQ(error, "untouched");
    // Starts at a failing value, so a readback that never sets the status can't pass for a good
    // one.
    int status = -1;
    const std::vector<std::string> lines = ezdxfReadback(dir / "flat.dxf", &status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(lines, ::testing::Contains("audit errors=0"));
    // Colours are explicit (a colour of the index palette by its index alone) and layers are named by id. The
    // flat file has no tables, so ezdxf drops the linetype the record names.
    EXPECT_THAT(lines, ::testing::Contains("model LINE layer=Layer_1 color=7 linetype=BYLAYER (0,0)-(100,50)"));
    EXPECT_THAT(lines,
                ::testing::Contains("model LINE layer=Layer_0 color=3 linetype=BYLAYER ltscale=2.5 (1,2)-(3,4)"));
    // Read from the raw file, because the linetype name that ezdxf drops is still written there.
    EXPECT_THAT(readFile(dir / "flat.dxf"), HasSubstr("8\nLayer_0\n62\n3\n6\nCENTER\n48\n2.5\n"));
    // Every store entity, block content included, is in the one section.
    std::size_t entities = 0;
    // The comparison adds 1 for each line that begins with "model ", so the audit line isn't
    // counted.
    for (const std::string& l : lines) entities += l.rfind("model ", 0) == 0;
    const std::size_t hatchLines = 3;  // beside the hatched surface's boundary
    EXPECT_EQ(entities, doc.geometry.liveCount() + hatchLines);
}

TEST(DxfFlatWriter, CannotCreateIsReported) {
    testing::TempDir dir{"dxf-flat"};
    std::string error;
    // The folder "no" doesn't exist, so creating the file fails. The message is a fixed prefix
    // followed by the system's text for the failure.
    EXPECT_FALSE(PlotExport::dxf(GeometryStore{}, PlotStyleTable{}, dir / "no" / "such.dxf", &error));
    EXPECT_EQ(error, "cannot create DXF: No such file or directory");
}

TEST(DxfStyleGroups, FlatAndByLayerForms) {
    Emitter e;
    // Layer ids follow the order of creation, so the third layer, "Walls", is the one style.layer
    // = 3 refers to.
    for (int i = 1; i <= 3; ++i) e.layers.create(i == 3 ? "Walls" : "L" + std::to_string(i));
    EntityStyle style;
    style.color = 0xFF0000;
    style.layer = 3;
    const std::uint64_t id = e.store.addLine({0, 0}, {1, 1}, style);
    // The red of index 1 is that index; a colour no index has is its nearest index and the true colour.
    EXPECT_EQ(e.emit(id, false),
              "0\nLINE\n100\nAcDbEntity\n8\nLayer_3\n62\n1\n100\nAcDbLine\n"
              "10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n");
    // 0xFE0102 is one step or two away from pure red in each channel, so index 1 is still the
    // nearest. Group 420 holds the colour as a decimal number: 254 * 65536 + 1 * 256 + 2 =
    // 16646402.
    style.color = 0xFE0102;
    EXPECT_THAT(e.emit(e.store.addLine({0, 0}, {1, 1}, style), false),
                HasSubstr("8\nLayer_3\n62\n1\n420\n16646402\n100\nAcDbLine\n"));
    // The same entity with the layer table: the layer goes by name, and the default style flags
    // turn colour and linetype into 256 and BYLAYER, although style.color was set to red. The flat
    // form wrote the explicit colour because it has no layer table to refer to.
    EXPECT_THAT(e.emit(id, true), HasSubstr("100\nAcDbEntity\n8\nWalls\n62\n256\n6\nBYLAYER\n100\nAcDbLine\n"));
}

TEST(DxfStyleGroups, LinetypeScaleIsWrittenOnlyWhenItMatters) {
    // A null group means that no group 48 may appear. That covers a scale of 1, one that differs
    // from 1 by about 5e-7, and values that can't serve as a scale: zero, negative, infinite and
    // NaN.
    const struct {
        float scale;
        const char* group;
    } cases[] = {{1.0f, nullptr},
                 {1.0000005f, nullptr},
                 {0.0f, nullptr},
                 {-2.0f, nullptr},
                 {std::numeric_limits<float>::infinity(), nullptr},
                 {std::numeric_limits<float>::quiet_NaN(), nullptr},
                 {2.5f, "48\n2.5\n"},
                 {0.25f, "48\n0.25\n"}};
    for (const auto& c : cases) {
        Emitter e;
        EntityStyle style;
        style.linetypeScale = c.scale;
        const std::uint64_t id = e.store.addPoint({0, 0}, style);
        const std::string out = e.emit(id, false);
        // The line breaks around 48 in the negative check make it match a whole line, not digits
        // inside a longer number.
        if (c.group)
            EXPECT_THAT(out, HasSubstr(c.group)) << c.scale;
        else
            EXPECT_THAT(out, Not(HasSubstr("\n48\n"))) << c.scale;
    }
}

TEST(DxfStyleGroups, ExplicitLinetypeByCatalogueNameAndCachedLayerNames) {
    Emitter e;
    const std::uint32_t layer = *e.layers.create("Old");
    EntityStyle style;
    style.layer = layer;
    // Clearing the flags makes colour and linetype explicit even with the by-layer dictionary, so
    // 62 is 7 and not 256 in the expected text.
    style.flags = 0;
    style.linetype = 1;
    const std::uint64_t a = e.store.addPoint({0, 0}, style);
    const std::uint64_t b = e.store.addPoint({1, 0}, style);
    style.linetype = 999;  // no catalogue entry: no linetype group
    const std::uint64_t c = e.store.addPoint({2, 0}, style);

    std::stringbuf sink;
    DxfStream out(&sink);
    // One dictionary serves all three entities here, unlike in Emitter::emit; without that the
    // cache could not be seen.
    DxfStyleDictionary dictionary(e.plotStyles, &e.layers, true, nullptr);
    emitDxfEntity(out, e.store, a, e.store.styleOf(a), dictionary, {});
    e.layers.rename(layer, "New");  // the cached style text keeps the name it was made with
    emitDxfEntity(out, e.store, b, e.store.styleOf(b), dictionary, {});
    // This style differs from the first two in its linetype, so its text isn't cached yet and is
    // made after the rename. That is why it alone carries the name "New".
    emitDxfEntity(out, e.store, c, e.store.styleOf(c), dictionary, {});
    ASSERT_TRUE(out.flush());
    const std::string text = sink.str();
    EXPECT_THAT(text, HasSubstr("8\nOld\n62\n7\n6\nDASHED\n100\nAcDbPoint\n10\n0\n"));
    EXPECT_THAT(text, HasSubstr("8\nOld\n62\n7\n6\nDASHED\n100\nAcDbPoint\n10\n1\n"));
    EXPECT_THAT(text, HasSubstr("8\nNew\n62\n7\n100\nAcDbPoint\n10\n2\n"));
}

TEST(DxfNumbers, PrecisionOfEachWriter) {
    // The integer after the real shows that the precision applies to reals only: at six digits it
    // would otherwise lose most of its figures. It is also too large for 32 bits.
    const auto format = [](int precision, double v) {
        std::stringbuf sink;
        DxfStream out(&sink, precision);
        out.real(40, v);
        out.integer(90, -1234567890123);
        EXPECT_TRUE(out.flush());
        return sink.str();
    };
    EXPECT_EQ(format(6, 12345.678), "40\n12345.7\n90\n-1234567890123\n");
    // Seventeen significant digits are enough to read any double back exactly, at the price of a
    // longer text for 0.1.
    EXPECT_EQ(format(17, 0.1), "40\n0.10000000000000001\n90\n-1234567890123\n");
    EXPECT_EQ(format(6, 1.5e20), "40\n1.5e+20\n90\n-1234567890123\n");
    EXPECT_EQ(format(6, -2.5e-7), "40\n-2.5e-07\n90\n-1234567890123\n");
    // Whole numbers take a shortcut that must print what %g prints.
    const struct {
        int precision;
        double value;
        // The rows sit at the edges of the shortcut. At precision 6, 999999 still has six digits,
        // but 1e6 has seven and goes to exponent form. Minus zero must keep its sign, which a
        // plain conversion to an integer would lose. At precision 17, 9007199254740991 (2^53 - 1)
        // prints in full, while 1e17 has 18 digits and takes the exponent.
        const char* text;
    } whole[] = {{6, 1.0, "1"},
                 {6, 999999.0, "999999"},
                 {6, 1e6, "1e+06"},
                 {6, -0.0, "-0"},
                 {17, 0.0, "0"},
                 {17, -42.0, "-42"},
                 {17, 9007199254740991.0, "9007199254740991"},
                 {17, 1e17, "1e+17"},
                 {17, 123456789012345678.0, "1.2345678901234568e+17"}};
    for (const auto& w : whole)
        EXPECT_EQ(format(w.precision, w.value), std::string("40\n") + w.text + "\n90\n-1234567890123\n") << w.text;
    // Handles are upper-case hexadecimal without a prefix, so the first one, "100", is 256. Zero
    // still prints one digit.
    DxfObjectHandles handles;
    EXPECT_EQ(handles.allocate(), "100");
    handles.nextHandle = 0xABC;
    EXPECT_EQ(handles.allocate(), "ABC");
    EXPECT_EQ(dxfHandleText(0), "0");
}

TEST(DxfRecords, PolylinesDimensionsAndSurfaces) {
    Emitter e;
    // Each vertex is a point, a bulge, a start width and an end width, which come out as groups
    // 10/20, 42, 40 and 41. Once a polyline has vertex records, all of these are written for each
    // vertex, zeros included.
    const std::vector<PolylineVertex> v{{{0, 0}, 0.5, 1, 2}, {{3, 0}, 0, 0, 0}};
    const std::uint64_t pl = e.store.addPolyline(v, false, EntityStyle{});
    EXPECT_THAT(e.emit(pl, false), HasSubstr("100\nAcDbPolyline\n90\n2\n70\n0\n10\n0\n20\n0\n42\n0.5\n40\n1\n41\n2\n"
                                             "10\n3\n20\n0\n42\n0\n40\n0\n41\n0\n"));
    // A path made from bare points has no vertex records, so only the 10/20 pairs are written.
    const std::vector<Vec2> pts{{0, 0}, {1, 1}, {2, 0}};
    const std::uint64_t path = e.store.addPath(pts, false, EntityType::Polyline, EntityStyle{});
    EXPECT_THAT(e.emit(path, false), HasSubstr("90\n3\n70\n0\n10\n0\n20\n0\n10\n1\n20\n1\n10\n2\n20\n0\n"));
    // The flat form draws a dimension as a line between its first two points. The third point,
    // (5,3), doesn't appear, and the line has no z groups.
    const std::uint64_t dim = e.store.addDimension({0, 0}, {10, 0}, {5, 3}, EntityStyle{});
    EXPECT_THAT(e.emit(dim, false), HasSubstr("100\nAcDbLine\n10\n0\n20\n0\n11\n10\n21\n0\n"));
    EXPECT_THAT(e.emit(dim, false), Not(HasSubstr("\n30\n")));
    const std::vector<std::vector<Vec2>> loops{{{0, 0}, {4, 0}, {4, 4}}, {{1, 1}, {2, 1}, {2, 2}}};
    SurfaceAppearance solid;
    solid.kind = 3;
    const std::uint64_t surface = e.store.addSurface(loops, EntityStyle{}, solid);
    const std::string text = e.emit(surface, false);
    // The text begins with "0\n", so offset 2 means that the boundary is the first entity. The
    // next check holds only if there are exactly two polylines, one for each loop: the first one
    // found after offset 3 must also be the last.
    EXPECT_EQ(text.find("LWPOLYLINE"), 2u);
    EXPECT_EQ(text.find("LWPOLYLINE", 3), text.rfind("LWPOLYLINE"));
    EXPECT_THAT(text, Not(HasSubstr("\nLINE\n")));
    // An id the store doesn't have writes nothing and raises no error.
    EXPECT_EQ(e.emit(9999, false), "");
}

TEST(DxfRecords, SplineControlNetIsChecked) {
    // Stores a valid cubic, then puts the given values in its place and exports it. Four control
    // points of degree 3 need 4 + 3 + 1 = 8 knots and four weights.
    const auto withKnots = [](std::vector<double> knots, std::vector<double> weights, int degree = 3) {
        Emitter e;
        SplineData s;
        s.degree = 3;
        s.controlPoints = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
        s.knots = {0, 0, 0, 0, 1, 1, 1, 1};
        s.weights = {1, 1, 1, 1};
        const std::uint64_t id = e.store.addSpline(s, EntityStyle{});
        // The store checks its own input; the export checks again what it is handed.
        SplineData& stored = *e.store.paths.back().spline;
        // Changed only after addSpline has accepted the spline, so that the bad values reach the
        // export.
        stored.degree = degree;
        stored.knots = std::move(knots);
        stored.weights = std::move(weights);
        return e.emitOrError(id);
    };
    // Group 70 is 8 for a planar spline. Weights that are all equal are written as 41 groups but
    // don't make the spline rational.
    const std::string good = withKnots({0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1, 1});
    EXPECT_THAT(good, HasSubstr("100\nAcDbSpline\n210\n0\n220\n0\n230\n1\n70\n8\n71\n3\n72\n8\n73\n4\n74\n0\n"
                                "40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n40\n1\n41\n1\n41\n1\n41\n1\n41\n1\n"
                                "10\n0\n20\n0\n30\n0\n"));
    const std::string bad = "error: invalid SPLINE export control net";
    // With degree 3 and four control points the curve runs from knot[3] to knot[4]. If the two are
    // equal, there is no parameter range left to draw.
    EXPECT_EQ(withKnots({0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1}), bad);                      // knot[4] == knot[3]
    EXPECT_EQ(withKnots({0, 0, 0, 0, 1, 1, 1}, {1, 1, 1, 1}), bad);                         // one knot short
    EXPECT_EQ(withKnots({0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1}), bad);                         // one weight short
    EXPECT_EQ(withKnots({0, 0, 0, 0, 1, 1, 1, 1}, {1, 0, 1, 1}), bad);                      // weight not positive
    EXPECT_EQ(withKnots({0, 0, 0, 0.5, 0.2, 1, 1, 1}, {1, 1, 1, 1}), bad);                  // knots falling
    EXPECT_EQ(withKnots({0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1, 1}, 0), bad);                   // degree 0
    EXPECT_EQ(withKnots({0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1, 1e13}), bad);                   // weight beyond 1e12
    // Unequal weights add the rational bit, 4, to the planar bit, 8, which gives 12.
    EXPECT_THAT(withKnots({0, 0, 0, 0, 1, 1, 1, 1}, {1, 2, 1, 1}), HasSubstr("70\n12\n"));  // rational
}

TEST(DxfRecords, TextValuesNeverSplitTheGroupStream) {
    Emitter e;
    // A raw line break would end the value, and the rest would be read as the next group code. A
    // CR LF pair counts as one break, so it becomes a single \P.
    const std::uint64_t text = e.store.addText({0, 0}, "A\r\nB\nC", 2, 0, EntityStyle{});
    EXPECT_THAT(e.emit(text, false), HasSubstr("\n1\nA\\PB\\PC\n50\n0\n"));
    // With a tag the same text becomes an ATTDEF, and the tag is written both as the prompt (3)
    // and as the tag (2).
    EXPECT_THAT(
        e.emit(text, false, 6, "Room"),
        HasSubstr("0\nATTDEF\n100\nAcDbEntity\n8\nLayer_0\n62\n7\n100\nAcDbText\n10\n0\n20\n0\n"
                  "30\n0\n40\n2\n1\nA\\PB\\PC\n50\n0\n100\nAcDbAttributeDefinition\n3\nRoom\n2\nRoom\n70\n0\n"));
    // A paragraph on its first baseline is written attached at its top left, a capital's height higher, with
    // its baseline spacing as a factor of five thirds of the height.
    const std::uint64_t mtext = e.store.addText({0, 0}, "A\nB", 2, 0, EntityStyle{}, {}, true, 40);
    // The insertion point is y = 2: the baseline at 0 plus the height of 2. The factor 0.72 stands
    // for a baseline spacing of 2.4, since 2.4 / (2 * 5/3) = 0.72.
    EXPECT_THAT(e.emit(mtext, false),
                HasSubstr("100\nAcDbMText\n10\n0\n20\n2\n30\n0\n40\n2\n41\n40\n71\n1\n11\n1\n21\n0\n31\n0\n"
                          "1\nA\\PB\n44\n0.72\n"));
}

TEST(DxfRecords, MTextIsCutIntoChunksOnCharacterBoundaries) {
    // Lists the text chunks in order as group code and size in bytes; a refused text gives its
    // error as the only element.
    const auto chunks = [](const std::string& value) {
        Emitter e;
        const std::uint64_t id = e.store.addText({0, 0}, value, 1, 0, EntityStyle{}, {}, true, 0);
        const std::string out = e.emitOrError(id);
        if (out.rfind("error", 0) == 0) return std::vector<std::string>{out};
        std::vector<std::string> sizes;
        const std::vector<std::string> lines = splitLines(out);
        // Steps by two so that only group codes are compared with 3 and 1, never a value that
        // happens to be one of those digits.
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            if (lines[i] == "3" || lines[i] == "1")
                sizes.push_back(lines[i] + ":" + std::to_string(lines[i + 1].size()));
        return sizes;
    };
    EXPECT_THAT(chunks(std::string(240, 'a')), ElementsAre("1:240"));
    // A chunk holds at most 240 bytes. Each chunk but the last goes under group 3, and the last
    // goes under group 1.
    EXPECT_THAT(chunks(std::string(241, 'a')), ElementsAre("3:240", "1:1"));
    EXPECT_THAT(chunks(std::string(600, 'a')), ElementsAre("3:240", "3:240", "1:120"));
    // The two-byte character takes bytes 240 and 241, so a cut at 240 would split it. The cut
    // moves back to 239, leaving 2 + 2 = 4 bytes for the last chunk.
    EXPECT_THAT(chunks(std::string(239, 'a') + "\xC3\xA9" + "bc"), ElementsAre("3:239", "1:4"));
    // These are all continuation bytes, so there is no character start to move the cut back to,
    // and the text is refused.
    EXPECT_THAT(chunks(std::string(300, '\x80')), ElementsAre("error: invalid MTEXT UTF-8 chunk"));
}

TEST(DxfNames, FontFilesAndTextStyles) {
    // Both kinds of slash end a folder name; only what follows the last one is kept.
    EXPECT_EQ(dxfFontName("C:\\Fonts\\sub/txt.shx"), "txt.shx");
    EXPECT_EQ(dxfFontName("txt.shx"), "txt.shx");
    // The style name spells the bytes of the file name in hexadecimal: t is 74, x is 78, the dot
    // is 2E.
    EXPECT_EQ(dxfFontStyle("txt.shx"), "OV_FONT_7478742E736878");
    EXPECT_EQ(dxfFontStyle(""), "Standard");
    // Only ASCII letters are raised. The two bytes of the accented letter pass unchanged, and the
    // x after them still becomes X.
    EXPECT_EQ(dxfUpperName("Dashed-\xC3\xA9x"), "DASHED-\xC3\xA9X");
    EXPECT_THROW(dxfFontName("bad\nname.shx"), std::runtime_error);
    Emitter e;
    // A line break in a font name is refused, not replaced as in a text value. The error surfaces
    // when the text entity is written.
    const std::uint64_t id = e.store.addText({0, 0}, "x", 1, 0, EntityStyle{}, "fonts/a\rb.shx");
    EXPECT_EQ(e.emitOrError(id), "error: invalid CAD font filename");
}

TEST(DxfTables, LayerLinetypeStyleAndBlockRecordTables) {
    std::stringbuf nothing;
    {
        DxfStream out(&nothing);
        // With neither layers nor a store, no table is written at all.
        writeLayerTable(out, nullptr, {}, nullptr, nullptr);
        ASSERT_TRUE(out.flush());
    }
    EXPECT_EQ(nothing.str(), "");

    LayerTable layers;
    const std::uint32_t walls = *layers.create("Walls");
    layers.setLinetype(walls, "hidden");
    // Frozen (1) and locked (4) add up to the 5 in group 70. A layer that is off shows in the
    // minus sign of its colour index in group 62, while 420 keeps the plain colour: 0x102030 is
    // 1056816.
    layers.setFrozen(walls, true);
    layers.setLocked(walls, true);
    layers.setOn(walls, false);
    layers.setColor(walls, 0x102030);
    GeometryStore store;
    EntityStyle dot;
    dot.flags = 0;
    dot.linetype = 7;  // DOT
    store.addPoint({0, 0}, dot);
    // The fonts are added in reverse order, so the later check on their positions shows that the
    // style table is sorted. With "Standard" they make the three entries that the table counts.
    store.addText({0, 0}, "t", 1, 0, EntityStyle{}, "z.shx");
    store.addText({0, 0}, "t", 1, 0, EntityStyle{}, "a\\a.shx");
    std::stringbuf sink;
    DxfStream out(&sink);
    writeLayerTable(out, &layers, {}, &store, nullptr);
    ASSERT_TRUE(out.flush());
    const std::string text = sink.str();
    EXPECT_THAT(text, HasSubstr("0\nLAYER\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n2\nWalls\n70\n5\n"
                                "62\n-7\n420\n1056816\n6\nhidden\n290\n1\n"));
    // Linetype names ordered byte-wise, each once.
    const std::vector<std::string> lines = splitLines(text);
    std::vector<std::string> names;
    // The name is two lines after the subclass marker, with its group code 2 in between; the bound
    // keeps that index inside the list. The layer's "hidden" is listed here as HIDDEN, though its
    // layer record keeps the spelling it was given.
    for (std::size_t i = 0; i + 3 < lines.size(); ++i)
        if (lines[i] == "AcDbLinetypeTableRecord") names.push_back(lines[i + 2]);
    EXPECT_THAT(names, ElementsAre("BYBLOCK", "BYLAYER", "CONTINUOUS", "DOT", "HIDDEN"));
    EXPECT_THAT(text, HasSubstr("2\nSTYLE\n100\nAcDbSymbolTable\n70\n3\n0\nSTYLE\n100\nAcDbSymbolTableRecord\n"
                                "100\nAcDbTextStyleTableRecord\n2\nStandard\n70\n0\n40\n0\n41\n1\n50\n0\n71\n0\n42\n1\n"
                                "3\ntxt.shx\n4\n\n0\nSTYLE"));
    EXPECT_LT(text.find("2\nOV_FONT_612E736878\n"), text.find("2\nOV_FONT_7A2E736878\n"));
    EXPECT_THAT(text, Not(HasSubstr("BLOCK_RECORD")));

    LayerTable broken;
    // The layer table takes a name with a line break, so it is the writer that has to refuse it.
    broken.create("A\nB");
    DxfStream brokenOut(&sink);
    EXPECT_THROW(
        {
            try {
                writeLayerTable(brokenOut, &broken, {}, nullptr, nullptr);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "DXF layer or linetype name contains a line break");
                // EXPECT_THROW checks only the type, so the message is compared in the inner
                // catch, and the exception is thrown on for the outer check to see.
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace
}  // namespace ov
