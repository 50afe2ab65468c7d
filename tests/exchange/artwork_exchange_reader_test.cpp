/*
 * Runs exchange files through ArtworkImport::importExchange and checks what reaches the Document.
 * Outside the refusal table, a test fills an ExchangeBytes, importBytes writes and imports it, and
 * Imported carries success, message and report back together. The refusal test instead feeds a
 * table of spoiled files to one shared document and compares its saved bytes after each. The layer
 * tests look at the names an import gives. A good import leaves just its new objects selected, so
 * those tests find their entities through doc.selectedEntities.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "artwork_exchange_builder.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/geometry/entity.h"
#include "exchange/artwork_import.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using test::ExchangeBytes;
namespace fs = std::filesystem;

// Two points are enough for a stroke but too few for a fill loop, so this list serves both a good
// record and a refused one.
const std::vector<Vec2> kTwo{{0, 0}, {10, 0}};
const std::vector<Vec2> kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Saves the document and reads the file back, so that two states can be compared as plain strings.
// A failed save is recorded as a test failure, but the function still goes on to read the file.
std::string nativeBytes(const Document& doc, const fs::path& file) {
    std::string error;
    EXPECT_TRUE(BinaryFormat::save(doc, file, &error)) << error;
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string layerName(const Document& doc, std::uint64_t id) {
    // The view may be null when the style names no known layer; the "?" then makes the comparison
    // fail with readable text instead of following a null pointer.
    const LayerRecord* layer = doc.layers.view(doc.geometry.styleOf(id).layer);
    return layer ? layer->name : std::string("?");
}

struct Imported {
    bool ok = false;
    std::string error;
    ArtworkImportReport report;
};

// The fixed name art.bin matters, because the import builds block handles from it, as in
// "PDF_AI:art.bin:5". Each call in the same directory replaces the file of the call before.
Imported importBytes(Document& doc, const ExchangeBytes& file, const fs::path& dir) {
    file.write(dir / "art.bin");
    Imported result;
    result.ok = ArtworkImport::importExchange(doc, dir / "art.bin", &result.report, &result.error);
    return result;
}

TEST(ArtworkExchangeReader, EveryRecordKindBecomesItsObjectWithTheImportStyleAndOnlyTheNewObjectsAreSelected) {
    testing::TempDir dir;
    Document doc;
    const std::uint64_t before = doc.geometry.addLine({0, 0}, {1, 1}, doc.currentEntityStyle());
    // The old line is selected first, so the later check can tell a replaced selection from one
    // that was merely added to.
    doc.selectedEntities = {before};
    const std::vector<Vec2> hole1{{1, 1}, {2, 1}, {2, 2}};
    const std::vector<Vec2> hole2{{5, 5}, {6, 5}, {6, 6}};
    ExchangeBytes file;
    // The second note holds a line break, which must come back in the report as part of one
    // warning and not split it in two.
    file.header(6, {"first warning", "two\nlines"})
        .path(1, 0xFF0000, "Walls", kTwo, false, 1)
        .fill(0x00FF00, "Walls", {kSquare, hole1, hole2}, 0)
        .fill(0x0000FF, "Hatch", {kSquare}, 1)
        .text(0x123456, "Notes", {1e12, -1e12}, 2.5, 0.5, "Hello")
        .path(4, 0xABCDEF, "Walls", {{0, 0}, {1, 2}, {3, 1}}, true)
        .path(1, 0x000000, "Walls", kSquare, true);
    const Imported r = importBytes(doc, file, dir.path());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.objectCount, 6u);
    EXPECT_EQ(r.report.prototypeCount, 1u);
    EXPECT_EQ(r.report.warnings, (std::vector<std::string>{"first warning", "two\nlines"}));

    // Entities in record order after the line; the curve is a block member shown through its instance.
    const std::vector<std::uint64_t> ids(doc.geometry.entityIds().begin(), doc.geometry.entityIds().end());
    // Seven entities are the line and one for each of the six records; the block instance made for
    // the curve isn't counted among them.
    ASSERT_EQ(ids.size(), 7u);
    const std::uint64_t stroke = ids[1], fill = ids[2], evenOdd = ids[3], text = ids[4], curve = ids[5],
                        closed = ids[6];
    // The curve is absent from this list because it is selected through its block instance
    // instead.
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{stroke, fill, evenOdd, text, closed}));
    ASSERT_EQ(doc.selectedBlockInstances.size(), 1u);

    struct Expect {
        std::uint64_t id;
        EntityType type;
        std::uint32_t colour;
        std::uint16_t flags;
        const char* layer;
    };
    // The flags follow from the record. The two fills differ by 0x0400, which goes with region
    // flag 1 on the second. The first stroke has region flag 1 as well, yet its flags equal those
    // of the closed stroke with 0, so the flag leaves no mark there. The curve has 0x2000 on top
    // of a stroke's flags, and it is the one entity here that became a block member.
    const Expect expected[] = {
        {stroke, EntityType::Curve, 0xFF0000, 0x0100, "Import/Walls"},
        {fill, EntityType::Surface, 0x00FF00, 0x0300, "Import/Walls"},
        {evenOdd, EntityType::Surface, 0x0000FF, 0x0700, "Import/Hatch"},
        {text, EntityType::Text, 0x123456, 0x0100, "Import/Notes"},
        {curve, EntityType::Curve, 0xABCDEF, 0x2100, "Import/Walls"},
        {closed, EntityType::Curve, 0x000000, 0x0100, "Import/Walls"},
    };
    for (const Expect& e : expected) {
        // Adds the entity id to each failure in the loop body, since the lines themselves are the
        // same for all six rows.
        SCOPED_TRACE(e.id);
        const EntityStyle style = doc.geometry.styleOf(e.id);
        EXPECT_EQ(doc.geometry.typeOf(e.id), e.type);
        EXPECT_EQ(style.color, e.colour);
        EXPECT_EQ(style.flags, e.flags);
        EXPECT_EQ(style.linetype, 0);
        EXPECT_EQ(style.linetypeScale, 1.0f);
        EXPECT_EQ(layerName(doc, e.id), e.layer);
    }
    EXPECT_FALSE(doc.geometry.path(stroke)->closed);
    EXPECT_TRUE(doc.geometry.path(closed)->closed);
    // The loops must keep their file order, with the outer square first and the two holes after
    // it.
    EXPECT_EQ(doc.geometry.surfaceLoops(fill), (std::vector<std::vector<Vec2>>{kSquare, hole1, hole2}));
    const SurfaceAppearance* look = doc.geometry.surfaceAppearanceView(fill);
    // ASSERT stops the test here, as the next lines would follow a null pointer.
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->kind, 1);
    EXPECT_EQ(look->baseColor, 0x00FF00u);
    const TextRec* t = doc.geometry.textView(text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "Hello");
    // A coordinate of exactly 1e12 in size is still accepted, and it must arrive without rounding;
    // the refusal table holds the value just above it.
    EXPECT_EQ(t->position, (Vec2{1e12, -1e12}));
    EXPECT_EQ(t->height, 2.5);
    EXPECT_EQ(t->rotation, 0.5);
    EXPECT_TRUE(t->fontName.empty());
    EXPECT_FALSE(t->multiline);

    const BlockInstance* instance = doc.blocks.instance(doc.selectedBlockInstances[0]);
    ASSERT_NE(instance, nullptr);
    const BlockDefinition* def = doc.blocks.definition(instance->definitionId);
    ASSERT_NE(def, nullptr);
    // Two different numbers are in play: the name ends in the entity id, while the handle ends in
    // the place of the record in the file, counted from 1, and the curve is the fifth record.
    EXPECT_EQ(def->name, "PDF_AI_CURVE_" + std::to_string(curve));
    EXPECT_EQ(def->handle, "PDF_AI:art.bin:5");
    EXPECT_EQ(instance->handle, "PDF_AI:art.bin:5");
    ASSERT_EQ(def->components.size(), 1u);
    EXPECT_EQ(def->components[0].entityId, curve);
    EXPECT_EQ(def->components[0].sourceType, "PDF_AI_CURVE_SOURCE");
}

// One row of the refusal table. make gets the path that will be imported and may write a file
// there or leave it missing.
struct Refusal {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* message;  // the error begins with it
};

void bytesOf(const fs::path& file, const ExchangeBytes& b) { b.write(file); }

std::vector<Refusal> refusals() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The bytes are captured by value because the returned function runs after refusals() has
    // ended and its local builders are gone.
    auto file = [](ExchangeBytes b) { return [b](const fs::path& f) { bytesOf(f, b); }; };
    // Builds a file of one record. The record function is called at once, so it may refer to nan
    // and inf by reference; just the finished bytes live on in the table.
    auto one = [&](std::function<void(ExchangeBytes&)> record) {
        ExchangeBytes b;
        b.header(1);
        record(b);
        return file(b);
    };
    ExchangeBytes fifteen;
    fifteen.header(1);
    // One byte short of the 16 that the fixed part of the header takes.
    fifteen.bytes.resize(15);
    ExchangeBytes good;
    good.header(1).path(1, 0, "L", kTwo);
    ExchangeBytes trailing = good;
    // A single zero after a complete record, so everything before it parses and just the end of
    // the file is at fault.
    trailing.u8(0);
    ExchangeBytes cutInPoint = good;
    // The two points need 32 bytes and 29 are left. The point count is checked against the
    // remaining bytes before any point is read, hence the message about the count and not about
    // the payload.
    cutInPoint.bytes.resize(cutInPoint.bytes.size() - 3);
    ExchangeBytes cutInLayer = good;
    // Keeps the header (16), the kind (1), the colour (4) and the layer length (4). The length
    // says 1, but that one byte is gone.
    cutInLayer.bytes.resize(16 + 1 + 4 + 4);
    ExchangeBytes missingRecord;
    missingRecord.header(2).path(1, 0, "L", kTwo);
    // 2,000,000 points in twenty strokes, then one more stroke.
    ExchangeBytes crowded;
    // The points take about 32 MB, well below the size limit, so this file gets as far as the
    // total of points. That total runs across records: no single stroke here has more than
    // 100,000.
    crowded.header(21);
    const std::vector<Vec2> many(100000, Vec2{1, 1});
    for (int i = 0; i < 20; ++i) crowded.path(1, 0, "L", many);
    crowded.path(1, 0, "L", kTwo);
    // In each row the fields before the spoiled one are good, so the reader gets as far as the
    // check whose message is expected. A new row should keep to this, or an earlier check will
    // answer in its place. Rows sharing a message, such as a bad region flag and a wrong number of
    // loops, can't tell which part of that check refused them.
    return {
        {"15 bytes", file(fifteen), "Invalid artwork interchange size"},
        {"128 MiB and one byte",
         [](const fs::path& f) {
             ExchangeBytes b;
             b.header(1).write(f);
             // 134217729 is 128 * 1024 * 1024 + 1. Growing the file on disk avoids building that
             // many bytes in memory, and the header in front is valid, so size is the one thing
             // wrong.
             fs::resize_file(f, 134217729);
         },
         "Invalid artwork interchange size"},
        {"no file", [](const fs::path&) {}, "filesystem error: cannot get file size"},
        {"other magic", file(ExchangeBytes{"OVART002" + std::string(8, '\1')}), "Invalid artwork interchange header"},
        {"no records", file(ExchangeBytes{}.header(0).u32(0)), "Invalid artwork record count"},
        {"200,001 records", file(ExchangeBytes{}.header(200001).u32(0)), "Invalid artwork record count"},
        {"101 warnings", file(ExchangeBytes{}.header(1, std::vector<std::string>(101, "w"))),
         "Invalid artwork record count"},
        {"warning of 4,097 bytes", file(ExchangeBytes{}.header(1, {std::string(4097, 'w')})),
         "invalid binary string length"},
        {"colour above 24 bits", one([](ExchangeBytes& b) { b.path(1, 0x1000000, "L", kTwo); }),
         "Invalid artwork style"},
        {"empty layer", one([](ExchangeBytes& b) { b.path(1, 0, "", kTwo); }), "Invalid artwork style"},
        {"layer of 1,025 bytes", one([](ExchangeBytes& b) { b.path(1, 0, std::string(1025, 'x'), kTwo); }),
         "invalid binary string length"},
        {"kind 5", one([](ExchangeBytes& b) { b.head(5, 0, "L").u8(0).u32(1).loop(kTwo); }),
         "Unknown artwork record type"},
        {"stroke of two loops", one([](ExchangeBytes& b) { b.head(1, 0, "L").u8(0).u32(2).loop(kTwo).loop(kTwo); }),
         "Invalid artwork loops"},
        {"fill of no loop", one([](ExchangeBytes& b) { b.head(2, 0, "L").u8(0).u32(0); }), "Invalid artwork loops"},
        {"region flag 2", one([](ExchangeBytes& b) { b.fill(0, "L", {kSquare}, 2); }), "Invalid artwork loops"},
        {"fill loop of 2 points", one([](ExchangeBytes& b) { b.fill(0, "L", {kTwo}); }), "Invalid artwork point count"},
        {"stroke of 1 point", one([](ExchangeBytes& b) {
             b.path(1, 0, "L", {{0, 0}});
         }),
         "Invalid artwork point count"},
        {"closed flag 2", one([](ExchangeBytes& b) { b.head(1, 0, "L").u8(0).u32(1).u8(2).u32(2).f64(0).f64(0); }),
         "Invalid artwork point count"},
        {"more points than bytes", one([](ExchangeBytes& b) { b.head(4, 0, "L").u8(0).u32(1).u8(0).u32(1000000); }),
         "Invalid artwork point count"},
        {"2,000,002 points", file(crowded), "Invalid artwork point count"},
        {"coordinate 1.000001e12", one([](ExchangeBytes& b) {
             // Just over the bound of 1e12; the first point is good, so the check has to look at
             // later points too.
             b.path(1, 0, "L", {{0, 0}, {1.000001e12, 0}});
         }),
         "Invalid artwork coordinate"},
        {"NaN", one([&](ExchangeBytes& b) {
             // NaN compares false with every number, so a test of the form "larger than the limit"
             // alone would let it pass.
             b.path(1, 0, "L", {{0, nan}, {1, 1}});
         }),
         "Invalid artwork coordinate"},
        {"infinity", one([&](ExchangeBytes& b) {
             // The value sits in the position of a text, which shows that texts are held to the
             // same coordinate rule as loop points.
             b.text(0, "L", {-inf, 0}, 1, 0, "t");
         }),
         "Invalid artwork coordinate"},
        {"text height 0", one([](ExchangeBytes& b) {
             b.text(0, "L", {0, 0}, 0, 0, "t");
         }),
         "Invalid artwork text"},
        {"empty text", one([](ExchangeBytes& b) {
             b.text(0, "L", {0, 0}, 1, 0, "");
         }),
         "Invalid artwork text"},
        {"one byte more", file(trailing), "Trailing artwork interchange data"},
        {"cut in a point", file(cutInPoint), "Invalid artwork point count"},
        {"cut in the layer name", file(cutInLayer), "binary record exceeds declared payload"},
        {"record missing", file(missingRecord), "binary record exceeds declared payload"},
    };
}

TEST(ArtworkExchangeReader, EachBadFileIsRefusedWithItsMessageAndTheDrawingStaysByteIdentical) {
    testing::TempDir dir;
    Document doc;
    doc.selectedEntities = {doc.geometry.addLine({0, 0}, {5, 5}, doc.currentEntityStyle())};
    // This is the name a source layer "L" would get. With it taken, an import that made its layers
    // before failing would add "Import/L (2)", and the saved bytes would differ.
    ASSERT_TRUE(doc.layers.create("Import/L"));
    // Taken once before the loop. The document is shared by all rows, so a change made by one row
    // would also show up in the rows after it.
    const std::string saved = nativeBytes(doc, dir / "before.ovbin");
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        // The row's name becomes the file name, so it must be unique and free of characters that a
        // path can't hold, such as a slash.
        const fs::path file = dir / (std::string(c.name) + ".bin");
        c.make(file);
        ArtworkImportReport report;
        // Values that no import here would produce: if they survive, a refused import didn't touch
        // the caller's report.
        report.objectCount = 77;
        report.warnings = {"kept"};
        std::string error;
        EXPECT_FALSE(ArtworkImport::importExchange(doc, file, &report, &error));
        // rfind with position 0 can match at the start alone, so this means "begins with". The
        // message for the missing file goes on with text from the system, which makes a full
        // comparison unsuitable.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_EQ(report.objectCount, 77u);
        EXPECT_EQ(report.warnings, std::vector<std::string>{"kept"});
        EXPECT_EQ(nativeBytes(doc, dir / "after.ovbin"), saved);
        EXPECT_EQ(doc.selectedEntities.size(), 1u);
    }
}

TEST(ArtworkExchangeReader, SourceLayersGetImportLayersNamedFreeOfTheDrawingsNamesInAnyLetterCase) {
    testing::TempDir dir;
    Document doc;
    ExchangeBytes walls;
    // Two records with the same layer name must share one layer, so the first import makes no
    // "(2)".
    walls.header(2).path(1, 0, "Walls", kTwo).path(1, 0, "Walls", kTwo);
    ASSERT_TRUE(importBytes(doc, walls, dir.path()).ok);
    ASSERT_TRUE(doc.layers.find("Import/Walls"));
    EXPECT_FALSE(doc.layers.find("Import/Walls (2)"));
    // The same file again, and the two layers again with names taken before the import.
    ASSERT_TRUE(importBytes(doc, walls, dir.path()).ok);
    EXPECT_EQ(layerName(doc, doc.selectedEntities[0]), "Import/Walls (2)");
    EXPECT_EQ(layerName(doc, doc.selectedEntities[1]), "Import/Walls (2)");

    Document other;
    // Both names are taken in other letter cases. "Walls" finds the plain name used and gets (2).
    // "walls" finds the plain name, (2) and (3) used and gets (4), and "WALLS" gets (5). The
    // file's own layers are told apart by case, so the three records don't share a layer, although
    // case is ignored when looking for a free name.
    ASSERT_TRUE(other.layers.create("import/walls"));
    ASSERT_TRUE(other.layers.create("Import/WALLS (3)"));
    ExchangeBytes cases;
    cases.header(3).path(1, 0, "Walls", kTwo).path(1, 0, "walls", kTwo).path(1, 0, "WALLS", kTwo);
    ASSERT_TRUE(importBytes(other, cases, dir.path()).ok);
    std::vector<std::string> names;
    for (std::uint64_t id : other.selectedEntities) names.push_back(layerName(other, id));
    EXPECT_EQ(names, (std::vector<std::string>{"Import/Walls (2)", "Import/walls (4)", "Import/WALLS (5)"}));
}

// Every case variant of an 18-letter name: each takes the next free " (n)" without trying 2, 3, ... again.
TEST(ArtworkExchangeReader, TwoHundredThousandCaseVariantsOfOneLayerNameImport) {
    testing::TempDir dir;
    const std::string base = "abcdefghijklmnopqr";
    // Also the highest record count a file may have, as 200,001 is refused. It stays below 2^18 =
    // 262,144, the number of case variants of 18 letters, so no name repeats.
    const std::uint32_t count = 200000;
    ExchangeBytes file;
    file.header(count);
    for (std::uint32_t v = 0; v < count; ++v) {
        std::string name = base;
        // Bit i of v decides whether letter i is a capital: v = 0 gives the base itself, v = 1
        // gives "Abc...", and v = 3 gives "ABc...".
        for (std::size_t i = 0; i < name.size(); ++i)
            if (v & (1u << i)) name[i] = static_cast<char>(name[i] - 'a' + 'A');
        file.path(1, 0, name, kTwo);
    }
    Document doc;
    const Imported r = importBytes(doc, file, dir.path());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(layerName(doc, doc.selectedEntities.front()), "Import/" + base);
    EXPECT_EQ(layerName(doc, doc.selectedEntities[1]), "Import/Abcdefghijklmnopqr (2)");
    // Variant v gets the number v + 1, so the last one, v = 199,999, ends in (200000). That
    // layer's name has capitals in it, so this lookup in small letters finds it because case is
    // ignored.
    EXPECT_TRUE(doc.layers.find("Import/" + base + " (200000)"));
    EXPECT_FALSE(doc.layers.find("Import/" + base + " (200001)"));
}

}  // namespace
}  // namespace ov
