/*
 * Each test writes DXF text to a temporary file, runs parseDxf on it and compares the ParsedDxf or
 * the error text with what is expected. The text comes from lines and section, and readText
 * carries it through a file into a Read. The first tests pin down small inputs one rule at a time:
 * line structure, names, units, tables, blocks, refused paths and code pages. The last ones
 * generate large random drawings and hold the read on several threads against the read on one,
 * field by field, through the expectSame helpers.
 */
#include "import/dxf/dxf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "import/dxf/import_options.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using testing::TempDir;

// The end also follows the last item, so results can be joined with + and still start on a fresh
// line. Codes and values alternate, so an odd number of items shifts each pair after it.
std::string lines(std::initializer_list<std::string> items, const std::string& end = "\n") {
    std::string out;
    for (const std::string& s : items) out += s + end;
    return out;
}

// Group-code/value lines of one section.
std::string section(const std::string& name, const std::string& body) {
    // The body has to consist of whole pairs. No EOF is added: tests append it where they want it,
    // and the reader also accepts text that stops after ENDSEC.
    return lines({"0", "SECTION", "2", name}) + body + lines({"0", "ENDSEC"});
}

// One parse outcome. The dxf member says something about the input only when ok is true, so tests
// assert ok first and print error with it.
struct Read {
    bool ok = false;
    std::string error;
    ParsedDxf dxf;
};

Read readText(const std::string& text) {
    // The directory object ends with this function while the Read goes back to the caller, so the
    // checks can use only what parseDxf stored in r.
    TempDir dir{"dxf-reader"};
    Read r;
    r.ok = parseDxf(dir.file("d.dxf", text), r.dxf, &r.error);
    return r;
}

TEST(DxfReaderTest, SmallestEntitiesSection) {
    const Read r = readText(lines({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "8", "0", "0", "ENDSEC", "0", "EOF"}));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.dxf.entities.size(), 1u);
    EXPECT_EQ(r.dxf.entities[0].type, "LINE");
    // The 0/LINE pair opens the record and becomes its type, so it isn't counted among the pairs;
    // only 8/0 is left.
    ASSERT_EQ(r.dxf.entities[0].pairs.size(), 1u);
    EXPECT_EQ(r.dxf.entities[0].pairs[0].code, 8);
    EXPECT_EQ(r.dxf.entities[0].pairs[0].value, "0");
    // Without a HEADER section the defaults show: unit code 4, which scales by 1, and a line type
    // scale of 1.0.
    EXPECT_EQ(r.dxf.insUnits, 4);
    EXPECT_EQ(r.dxf.ltScale, 1.0);
    // The property table has one row for each record.
    EXPECT_EQ(r.dxf.properties.rows(), 1u);
}

TEST(DxfReaderTest, BlanksAroundCodesAndCrLfLineEnds) {
    // Blanks and tabs around codes, the section name and the record type must not hinder the
    // match, and the carriage return must not end up in a value.
    const std::string text = lines({"  0 ", "SECTION", "\t2", " ENTITIES ", "  0", " LINE\t", " 1", "  two words \t",
                                    " 10", "  1.5 ", "999", " ", "0", "ENDSEC", "0", "EOF"},
                                   "\r\n");
    const Read r = readText(text);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.dxf.entities.size(), 1u);
    EXPECT_EQ(r.dxf.entities[0].type, "LINE");
    // A text's value loses only its line end; a number its blanks.
    ASSERT_EQ(r.dxf.entities[0].pairs.size(), 3u);
    EXPECT_EQ(r.dxf.entities[0].pairs[0].value, "  two words \t");
    EXPECT_EQ(r.dxf.entities[0].pairs[1].value, "1.5");
    // Group 999 is stored like the other pairs, and its one-blank value isn't taken for an empty
    // line.
    EXPECT_EQ(r.dxf.entities[0].pairs[2].value, " ");
}

TEST(DxfReaderTest, LineStructureFailures) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"odd number of lines", lines({"0", "SECTION", "2"}), "truncated DXF value line"},
        {"a lone bad code line", lines({"0", "SECTION", "x"}), "truncated DXF value line"},  // value read first
        {"blank code line", lines({"0", "SECTION", "", "ENTITIES"}), "invalid DXF group code near line 3"},
        {"text code line", lines({"0", "SECTION", "2", "HEADER", "x9", "$A"}), "invalid DXF group code near line 5"},
        {"empty file", "", "empty DXF"},
        {"binary DXF sentinel", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "\x00\x00",
         "invalid DXF group code near line 1"},
    };
    for (const Case& c : cases) {
        const Read r = readText(c.text);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
    // A last line without its line feed, and nothing after the final line feed, both read normally.
    EXPECT_TRUE(readText("0\nEOF").ok);
    EXPECT_TRUE(readText("0\nEOF\n").ok);
}

TEST(DxfReaderTest, NamesCompareWithoutCase) {
    const std::string text =
        section("header",
                lines({"9", "$insunits", "70", "6", "9", "$ltscale", "40", "-0.5", "9", "$CELTSCALE", "40", "0"})) +
        section("Blocks",
                lines({"0", "block", "2", "Door", "10", "1.5", "20", "-2", "0", "line", "8", "a", "0", "endblk"})) +
        lines({"0", "EOF"});
    const Read r = readText(text);
    ASSERT_TRUE(r.ok) << r.error;
    // Header variables, section names and record types match in lower or mixed case, and stored
    // types and block keys come out in upper case.
    EXPECT_EQ(r.dxf.insUnits, 6);
    // A negative scale is read by its size, so -0.5 gives 0.5.
    EXPECT_EQ(r.dxf.ltScale, 0.5);
    // A zero object scale isn't taken over; the result is 1.0.
    EXPECT_EQ(r.dxf.celtScale, 1.0);
    ASSERT_EQ(r.dxf.blocks.count("DOOR"), 1u);
    const BlockSrc& b = r.dxf.blocks.at("DOOR");
    // Block bases are stored already scaled. Unit code 6 scales by 1000, so 1.5 and -2 become 1500
    // and -2000.
    EXPECT_EQ(b.base, (Vec2{1500, -2000}));  // metres
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0].type, "LINE");
    // A block has its own property table, with rows for its own records and not for those of the
    // ENTITIES section.
    EXPECT_EQ(b.properties.rows(), 1u);
}

TEST(DxfReaderTest, UnitScaleOfBlockBases) {
    struct Case {
        const char* insunits;
        std::int32_t code;
        double scale;
    };
    // A numeric code is kept even when the unit table has no entry for it: 21 stays 21 and scales
    // by 1. Text that isn't a number falls back to 4. Code 1 scales by 25.4, so the base 2, 3
    // becomes 50.8, 76.2.
    for (const Case& c : {Case{"0", 0, 1.0}, Case{"21", 21, 1.0}, Case{"mm", 4, 1.0}, Case{"1", 1, 25.4}}) {
        const Read r = readText(section("HEADER", lines({"9", "$INSUNITS", "70", c.insunits})) +
                                section("BLOCKS", lines({"0", "BLOCK", "2", "B", "10", "2", "20", "3"})));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.dxf.insUnits, c.code) << c.insunits;
        EXPECT_EQ(r.dxf.blocks.at("B").base, (Vec2{2 * c.scale, 3 * c.scale})) << c.insunits;
    }
}

TEST(DxfReaderTest, LayerAndStyleTables) {
    // Three layers cover the three states of each property: Bare leaves them out, Full gives
    // usable values and Odd gives values that can't be used. The styles cover a repeated name and
    // a missing one.
    const std::string tables = lines({"0",   "TABLE",    "2",   "LAYER",      "0",   "LAYER",
                                      "2",   "Bare",     "0",   "LAYER",      "2",   "Full",
                                      "70",  "5",        "62",  "-3",         "420", "305419896",
                                      "6",   "DASHED",   "290", "0",          "370", "50",
                                      "440", "33554559", "390", "F0",         "0",   "LAYER",
                                      "2",   "Odd",      "62",  "red",        "420", "-1",
                                      "440", "16777343", "290", "x",          "370", "?",
                                      "0",   "ENDTAB",   "0",   "TABLE",      "2",   "STYLE",
                                      "0",   "STYLE",    "2",   "Win",        "3",   "C:\\Fonts\\sub/arial.ttf",
                                      "0",   "STYLE",    "3",   "romans.shx", "0",   "STYLE",
                                      "2",   "win",      "3",   "isocp.shx",  "0",   "ENDTAB"});
    const Read r = readText(section("TABLES", tables));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.dxf.layers.size(), 3u);
    const auto& bare = r.dxf.layers[0];
    EXPECT_EQ(bare.name, "Bare");
    // The layer has only a name, so this and the checks below show the defaults. A missing colour
    // gives 7, unlike an unreadable one, which gives 0.
    EXPECT_EQ(bare.color, 7);
    EXPECT_EQ(bare.linetype, "Continuous");
    EXPECT_TRUE(bare.plot);
    EXPECT_EQ(bare.lineweight, -3);
    EXPECT_FALSE(bare.hasTrueColor);
    EXPECT_EQ(bare.transparency, 0);
    const auto& full = r.dxf.layers[1];
    EXPECT_EQ(full.flags, 5);
    // The sign of the colour is kept and not folded into a flag, so code using the number has to
    // deal with negative values.
    EXPECT_EQ(full.color, -3);
    EXPECT_TRUE(full.hasTrueColor);
    // Only the low 24 bits are colour: 305419896 is 0x12345678 and is stored as 0x345678.
    EXPECT_EQ(full.trueColor, 305419896u & 0xFFFFFFu);
    EXPECT_EQ(full.linetype, "DASHED");
    EXPECT_FALSE(full.plot);
    EXPECT_EQ(full.lineweight, 50);
    // 33554559 is 0x0200007F: the top byte 2 marks the value as usable and the low byte 0x7F gives
    // 127. The layer Odd has 0x0100007F, whose top byte is 1, so it stays at 0.
    EXPECT_EQ(full.transparency, 127);
    EXPECT_EQ(full.plotStyleHandle, "F0");
    const auto& odd = r.dxf.layers[2];
    EXPECT_EQ(odd.color, 0);         // present but not a number
    EXPECT_FALSE(odd.hasTrueColor);  // 420 that does not parse is ignored
    EXPECT_EQ(odd.transparency, 0);  // top byte not 2
    EXPECT_TRUE(odd.plot);           // 290 falls back to 1
    EXPECT_EQ(odd.lineweight, -3);
    // Three STYLE records leave two entries, because Win and win share the key WIN and the one
    // without a name is filed under STANDARD.
    EXPECT_EQ(r.dxf.textStyleFonts.size(), 2u);
    EXPECT_EQ(r.dxf.textStyleFonts.at("WIN"), "isocp.shx");  // the later style of a name wins
    EXPECT_EQ(r.dxf.textStyleFonts.at("STANDARD"), "romans.shx");
}

TEST(DxfReaderTest, BlockStructure) {
    // Two blocks whose names differ in case, an XREF, and model space read as a plain block.
    const std::string blocks = lines({"0",  "BLOCK",  "2", "Door",
                                      "0",  "LINE",   "0", "ENDBLK",
                                      "0",  "BLOCK",  "2", "DOOR",
                                      "10", "4",      "0", "ARC",
                                      "0",  "CIRCLE", "0", "ENDBLK",
                                      "0",  "BLOCK",  "3", "Ref",
                                      "70", "12",     "1", "..\\parts\\ref.dxf",
                                      "5",  "1F",     "0", "ENDBLK",
                                      "0",  "BLOCK",  "2", "*Model_Space",
                                      "0",  "ENDBLK"});
    const Read r = readText(section("BLOCKS", blocks) + lines({"0", "EOF"}));
    ASSERT_TRUE(r.ok) << r.error;
    // Four BLOCK records give three entries, since Door and DOOR fold to the same key.
    ASSERT_EQ(r.dxf.blocks.size(), 3u);
    const BlockSrc& door = r.dxf.blocks.at("DOOR");
    // The later block replaces the earlier one as a whole: the records are ARC and CIRCLE, without
    // the LINE of the first. Its base has only an x, so y is 0.
    EXPECT_EQ(door.base, (Vec2{4, 0}));
    ASSERT_EQ(door.records.size(), 2u);
    EXPECT_EQ(door.records[1].type, "CIRCLE");
    // This block has no group 2, so its name comes from group 3.
    const BlockSrc& ref = r.dxf.blocks.at("REF");
    // The flags value 12 is 4 + 8, which sets both the external reference and the overlay.
    EXPECT_TRUE(ref.isXref);
    EXPECT_TRUE(ref.isOverlay);
    EXPECT_EQ(ref.xrefPath, "..\\parts\\ref.dxf");
    EXPECT_EQ(ref.handle, "1F");
    // A block without records still gets an entry, so a lookup by name finds it.
    EXPECT_TRUE(r.dxf.blocks.at("*MODEL_SPACE").records.empty());
}

TEST(DxfReaderTest, UnclosedBlocksAndSections) {
    // A BLOCK without ENDBLK takes everything after it, the ENTITIES section included.
    const Read swallowed = readText(section("BLOCKS", lines({"0", "BLOCK", "2", "Open", "0", "LINE"})) +
                                    section("ENTITIES", lines({"0", "POINT"})) + lines({"0", "EOF"}));
    ASSERT_TRUE(swallowed.ok);
    EXPECT_TRUE(swallowed.dxf.entities.empty());
    // Inside an open block each group 0 other than ENDBLK starts a record, section marks and EOF
    // too, which makes six.
    EXPECT_EQ(swallowed.dxf.blocks.at("OPEN").records.size(), 6u);  // LINE, ENDSEC, SECTION, POINT, ENDSEC, EOF

    // ENTITIES without ENDSEC ends at EOF; a second ENTITIES section replaces the first.
    const Read open = readText(lines({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "0", "ARC", "0", "EOF", "0", "X"}));
    ASSERT_TRUE(open.ok);
    // Reading stops at EOF, so the record X behind it isn't counted.
    EXPECT_EQ(open.dxf.entities.size(), 2u);
    const Read twice = readText(section("ENTITIES", lines({"0", "LINE"})) + section("ENTITIES", lines({"0", "ARC"})));
    ASSERT_EQ(twice.dxf.entities.size(), 1u);
    EXPECT_EQ(twice.dxf.entities[0].type, "ARC");
    const Read endless = readText(lines({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "8", "x"}));
    ASSERT_TRUE(endless.ok);
    // With neither ENDSEC nor EOF the end of the file closes the section, and the last record is
    // kept.
    EXPECT_EQ(endless.dxf.entities.size(), 1u);
}

// A file several read chunks long, with lines of every length across the chunk boundaries.
TEST(DxfReaderTest, LargeFilesReadAcrossChunks) {
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    std::size_t records = 0;
    // The text grows to at least 13 MiB, and the record count is taken from the loop, so the check
    // below needs no fixed number.
    while (text.size() < (std::size_t{13} << 20)) {
        // Note lengths run from 0 to 996 and start over, so line ends fall at ever different
        // offsets and empty values occur as well.
        const std::string note(records % 997, static_cast<char>('a' + records % 26));
        text += "0\nLINE\n8\nL" + std::to_string(records % 7) + "\n10\n" + std::to_string(records) + "\n999\n" + note +
                "\n";
        ++records;
    }
    text += "0\nENDSEC\n0\nEOF\n";
    const Read r = readText(text);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.dxf.entities.size(), records);
    // Sampling each 4099th record keeps the check short. A record's number and note length both
    // follow from its index: record 4099 has the value 4099 and a note of 4099 % 997 = 111 bytes.
    for (std::size_t i = 0; i < records; i += 4099) {
        ASSERT_EQ(r.dxf.entities[i].pairs.size(), 3u) << i;
        EXPECT_EQ(r.dxf.entities[i].pairs[1].value, std::to_string(i));
        EXPECT_EQ(r.dxf.entities[i].pairs[2].value.size(), i % 997);
    }
    // Layer names repeat as L0 to L6, so the table holds each name once however many records use
    // it.
    EXPECT_EQ(r.dxf.properties.layerNames.size(), 7u);
}

TEST(DxfReaderTest, FailureOrCancelLeavesOutUntouched) {
    TempDir dir{"dxf-reader"};
    ParsedDxf out;
    // The value 99 and the single layer are marks: if a failed read wrote into out before it was
    // finished, they would change.
    out.insUnits = 99;
    out.layers.push_back({});
    std::string error;
    // The blank third line breaks the code/value structure, so this read fails after the file was
    // opened and partly read.
    EXPECT_FALSE(parseDxf(dir.file("bad.dxf", "0\nSECTION\n\nENTITIES\n"), out, &error));
    EXPECT_EQ(out.insUnits, 99);
    EXPECT_EQ(out.layers.size(), 1u);
    EXPECT_FALSE(parseDxf(dir / "missing.dxf", out, nullptr));  // no error text wanted
    EXPECT_FALSE(parseDxf(dir / "missing.dxf", out, &error));
    EXPECT_EQ(error, "cannot open canonical DXF");
    // A cancelled import stops the read before its next pass.
    const std::atomic<bool> cancel{true};
    const std::filesystem::path good = dir.file("good.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n0\nENDSEC\n0\nEOF\n");
    // The flag is set before the call. Cancelling arrives as an exception and not as false with an
    // error text, so callers have to handle it separately.
    EXPECT_THROW(parseDxf(good, out, &error, 0, &cancel), ImportCancelled);
    EXPECT_EQ(out.insUnits, 99);
    // The same file reads well without the flag, which shows that the flag alone stopped the call
    // above.
    EXPECT_TRUE(parseDxf(good, out, &error));
}

// Hostile paths return at once: nothing blocks on a FIFO, /dev/zero is not read, a huge line is refused
// after one megabyte.
TEST(DxfReaderTest, HostileInputReturnsAtOnce) {
    TempDir dir{"dxf-reader"};
    // Nobody opens the pipe for writing, so a plain blocking open for reading would wait for ever.
    const std::string fifo = (dir / "pipe.dxf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string huge = "0\nSECTION\n2\n";
    huge.append(std::size_t{2} << 20, 'A');
    huge += "\n";
    dir.file("huge.dxf", huge);
    struct Case {
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {fifo, "DXF path is not a regular file"},
        {"/dev/zero", "DXF path is not a regular file"},
        {dir.path().string(), "DXF path is not a regular file"},
        {(dir / "huge.dxf").string(), "DXF line too long near line 4"},
    };
    for (const Case& c : cases) {
        ParsedDxf out;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(parseDxf(c.path, out, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.path;
    }
    // Exactly 1 MiB is still a line.
    std::string edge = "999\n";
    // The limit counts the bytes of the line without its line feed: 1048576 are accepted, and the
    // damaged copies further down use one more to be refused.
    edge.append(std::size_t{1} << 20, 'B');
    edge += "\n0\nEOF\n";
    ParsedDxf out;
    std::string error;
    EXPECT_TRUE(parseDxf(dir.file("edge.dxf", edge), out, &error)) << error;
}

TEST(DxfReaderTest, CodePageTextBecomesUtf8) {
    // The release decides how text is decoded: AC1015 goes by the code page, while AC1021 is read
    // as UTF-8 even if a code page is named.
    const std::string r2000 = "AC1015", r2007 = "AC1021";
    // A null version or code page leaves that header variable out altogether. The text is used
    // twice, as a text value and as a layer name, so each case covers both paths.
    const auto drawing = [](const std::string* version, const char* codePage, const std::string& text) {
        std::string header;
        if (version) header += lines({"9", "$ACADVER", "1", *version});
        if (codePage) header += lines({"9", "$DWGCODEPAGE", "3", codePage});
        return section("HEADER", header) + section("ENTITIES", lines({"0", "TEXT", "1", text, "8", text}));
    };
    struct Case {
        const char* name;
        std::string text;
        const char* want;
    };
    const std::string cp1251 = "\xD7\xE5\xF0\xF2\xB8\xE6";  // Чертёж
    // The literal is split because a hex escape takes in all hex digits that follow, and the e
    // would be read as part of \xDF.
    const std::string latin =
        "Gr\xFC\xDF"
        "e \xB1";  // Grüße ± in CP1252
    // An unknown or missing code page name falls back to CP1252. A byte that can't be decoded
    // becomes U+FFFD, the bytes EF BF BD, and the text around it survives. Without a version,
    // valid UTF-8 is kept as it is and other text goes through the code page.
    const Case cases[] = {
        {"cyrillic code page", drawing(&r2000, "ANSI_1251", cp1251), "Чертёж"},
        {"default code page", drawing(&r2000, nullptr, latin), "Grüße ±"},
        {"unknown code page name", drawing(&r2000, "KLINGON", latin), "Grüße ±"},
        {"dos code page", drawing(&r2000, "dos850", "\x81\x9B"), "üø"},
        {"shift-jis", drawing(&r2000, "ANSI_932", "\x90\x7D\x96\xCA"), "図面"},
        {"byte the code page lacks", drawing(&r2000, "ANSI_1252", "a\x81z"), "a\xEF\xBF\xBDz"},
        {"utf-8 release", drawing(&r2007, "ANSI_1252", "Grüße"), "Grüße"},
        {"broken utf-8 in a utf-8 release", drawing(&r2007, nullptr, "ok\xC3(\xFF"), "ok\xEF\xBF\xBD(\xEF\xBF\xBD"},
        {"no version, utf-8 text", drawing(nullptr, nullptr, "Grüße"), "Grüße"},
        {"no version, code page text", drawing(nullptr, nullptr, latin), "Grüße ±"},
    };
    for (const Case& c : cases) {
        const Read r = readText(c.text);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        ASSERT_EQ(r.dxf.entities.size(), 1u) << c.name;
        EXPECT_EQ(r.dxf.entities[0].pairs[0].value, c.want) << c.name;
        // Layer names are folded after decoding. The folding leaves letters beyond ASCII alone, so
        // Grüße ± is filed as GRüßE ±.
        EXPECT_EQ(r.dxf.properties.layerNames.at(0), upper(c.want)) << c.name;
    }
}

// Readers of several threads at once (the XREF scan reads referenced files side by side) share nothing.
TEST(DxfReaderTest, ConcurrentReadsAgree) {
    TempDir dir{"dxf-reader"};
    std::string body;
    for (int i = 0; i < 2000; ++i)
        body +=
            lines({"0", "TEXT", "8", i % 2 ? "\xD7\xE5\xF0" : "Plan", "1", "\xCF\xEB\xE0\xED " + std::to_string(i)});
    const auto path =
        dir.file("cp1251.dxf",
                 section("HEADER", lines({"9", "$ACADVER", "1", "AC1015", "9", "$DWGCODEPAGE", "3", "ANSI_1251"})) +
                     section("ENTITIES", body));
    // All slots exist before the first thread starts, and each thread writes only its own, so no
    // lock is needed and the vector never moves its elements.
    std::vector<ParsedDxf> results(4);
    // The element is int because vector<bool> packs several flags into one word, and threads
    // setting neighbouring flags would then race.
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { ok[t] = parseDxf(path, results[t], nullptr) ? 1 : 0; });
    // The results may be read only after all joins, which also keep the captured locals alive as
    // long as a thread uses them.
    for (std::thread& t : threads) t.join();
    for (std::size_t t = 0; t < results.size(); ++t) {
        ASSERT_EQ(ok[t], 1) << t;
        ASSERT_EQ(results[t].entities.size(), 2000u);
        // Odd records have the Cyrillic layer and even ones Plan, so records 1 and 1999 check
        // decoded text near both ends.
        EXPECT_EQ(results[t].entities[1].pairs[0].value, "Чер");
        EXPECT_EQ(results[t].entities[1999].pairs[1].value, "План 1999");
        EXPECT_EQ(results[t].properties.layerNames, results[0].properties.layerNames);
    }
}

// A random drawing of a few megabytes: header values, tables, blocks (some names twice in other case) and
// entities whose records mix types, polylines with vertices, empty and lower-case types, code-page text,
// padded codes and CR-LF lines, so that a read on several threads splits it in many places.
std::string randomDrawing(std::mt19937_64& random, std::size_t bytes) {
    // Gives 0 to n - 1, so n must not be 0. Each call advances the shared generator, so adding or
    // removing one changes everything generated after it.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const char* eol = pick(2) ? "\r\n" : "\n";
    std::string out;
    // About one code in eight gets blanks around it and one value in sixteen a trailing blank and
    // tab, which moves line starts without changing the structure.
    const auto pair = [&](int code, const std::string& value) {
        const std::string c = std::to_string(code);
        out += (pick(8) == 0 ? "  " + c + " " : c) + eol + value + (pick(16) == 0 ? " \t" : "") + eol;
    };
    const std::string names[] = {"Walls", "walls", "\xD7\xE5\xF0", "Door", "A-GLAZ", "0", "\xC4r"};
    const char* types[] = {"LINE", "line", "TEXT", "INSERT", "CIRCLE", "HATCH", "3DFACE", "", "Spline"};
    pair(0, "SECTION");
    pair(2, "HEADER");
    pair(9, "$ACADVER");
    // AC1015 decodes the Cyrillic names by the code page; AC1027 takes them as UTF-8, where these
    // single bytes are broken sequences.
    pair(1, pick(2) ? "AC1015" : "AC1027");
    pair(9, "$DWGCODEPAGE");
    pair(3, "ANSI_1251");
    pair(9, "$INSUNITS");
    pair(70, std::to_string(pick(8)));
    pair(0, "ENDSEC");
    pair(0, "SECTION");
    pair(2, "TABLES");
    for (int i = 0; i < 5; ++i) {
        pair(0, i % 2 ? "LAYER" : "STYLE");
        pair(2, names[pick(7)]);
        pair(62, std::to_string(pick(300)) + (pick(4) ? "" : "x"));
        pair(3, "C:\\Fonts\\f" + std::to_string(i) + ".shx");
    }
    pair(0, "ENDSEC");
    const auto entity = [&](bool inBlock) {
        const std::string type = types[pick(9)];
        // Polylines with vertices occur only outside blocks, about one entity in forty.
        if (!inBlock && pick(40) == 0) {
            pair(0, "POLYLINE");
            pair(8, names[pick(7)]);
            for (std::size_t v = pick(4); v > 0; --v) {
                pair(0, "VERTEX");
                pair(10, std::to_string(pick(1000)));
            }
            // About a third of the polylines lack SEQEND, so what follows them comes without a
            // closing mark.
            if (pick(3)) pair(0, "SEQEND");
            return;
        }
        pair(0, type);
        for (std::size_t k = pick(9); k > 0; --k) {
            switch (pick(5)) {
                case 0: pair(8, names[pick(7)]); break;
                case 1: pair(330, std::to_string(pick(64))); break;
                case 2: pair(2, names[pick(7)]); break;
                case 3: pair(1, std::string(pick(40), static_cast<char>('a' + pick(26)))); break;
                default: pair(10 + static_cast<int>(pick(3)) * 10, std::to_string(random() % 100000) + ".5"); break;
            }
        }
    };
    pair(0, "SECTION");
    pair(2, "BLOCKS");
    for (int b = 0; b < 40; ++b) {
        pair(0, "BLOCK");
        // Blocks 30 to 39 reuse the suffixes 0 to 9, so a key can occur twice when the chosen
        // names also agree apart from case.
        pair(2, names[pick(7)] + std::to_string(b % 30));
        pair(10, std::to_string(b));
        // Block 7 may hold up to 39999 entities against 19 in the others, so one block can span
        // several parts of a divided read.
        for (std::size_t e = pick(b == 7 ? 40000 : 20); e > 0; --e) entity(true);
        pair(0, pick(2) ? "ENDBLK" : "endblk");
    }
    pair(0, "ENDSEC");
    pair(0, "SECTION");
    // Entities are added until the text has the wanted size, so the result ends slightly above it.
    pair(2, "ENTITIES");
    while (out.size() < bytes) entity(false);
    pair(0, "ENDSEC");
    pair(0, "EOF");
    return out;
}

void expectSameRecords(const std::vector<EntityRecord>& a, const std::vector<EntityRecord>& b) {
    // The sizes are asserted first because the loop indexes both lists by the same i. A failed
    // ASSERT leaves only this helper, and its caller goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].type, b[i].type) << i;
        ASSERT_EQ(a[i].pairs.size(), b[i].pairs.size()) << i;
        for (std::size_t k = 0; k < a[i].pairs.size(); ++k) {
            ASSERT_EQ(a[i].pairs[k].code, b[i].pairs[k].code) << i;
            ASSERT_EQ(a[i].pairs[k].value, b[i].pairs[k].value) << i;
        }
    }
}

// Takes records, classification and property table one by one, because a ParsedDxf and a block
// hold the same three and share this check.
void expectSameList(const std::vector<EntityRecord>& ra, const ImportClassificationCache& ca,
                    const CompactPropertyDb& pa, const std::vector<EntityRecord>& rb,
                    const ImportClassificationCache& cb, const CompactPropertyDb& pb) {
    expectSameRecords(ra, rb);
    EXPECT_EQ(ca.byClass, cb.byClass);
    ASSERT_EQ(ca.ordered.size(), cb.ordered.size());
    for (std::size_t i = 0; i < ca.ordered.size(); ++i) {
        EXPECT_EQ(ca.ordered[i].recordClass, cb.ordered[i].recordClass);
        EXPECT_EQ(ca.ordered[i].span, cb.ordered[i].span);
    }
    EXPECT_EQ(pa.recordClass, pb.recordClass);
    EXPECT_EQ(pa.begin, pb.begin);
    EXPECT_EQ(pa.end, pb.end);
    EXPECT_EQ(pa.layerId, pb.layerId);
    EXPECT_EQ(pa.blockNameId, pb.blockNameId);
    EXPECT_EQ(pa.ownerHash, pb.ownerHash);
    EXPECT_EQ(pa.flags, pb.flags);
    // The ids compared above are meaningful only together with these name lists, so equal reads
    // need the same names in the same order.
    EXPECT_EQ(pa.layerNames, pb.layerNames);
    EXPECT_EQ(pa.blockNames, pb.blockNames);
}

void expectSameParse(const ParsedDxf& a, const ParsedDxf& b) {
    EXPECT_EQ(a.insUnits, b.insUnits);
    EXPECT_EQ(a.ltScale, b.ltScale);
    EXPECT_EQ(a.textStyleFonts, b.textStyleFonts);
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        EXPECT_EQ(a.layers[i].name, b.layers[i].name);
        EXPECT_EQ(a.layers[i].color, b.layers[i].color);
    }
    expectSameList(a.entities, a.classification, a.properties, b.entities, b.classification, b.properties);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    // Runs beside the loop over a.blocks; the size check before it keeps this iterator from
    // passing the end.
    auto ib = b.blocks.begin();
    for (const auto& [name, block] : a.blocks) {
        ASSERT_EQ(name, ib->first);  // the same iteration order: block contents take ids in it
        EXPECT_EQ(block.base, ib->second.base);
        EXPECT_EQ(block.handle, ib->second.handle);
        expectSameList(block.records, block.classification, block.properties, ib->second.records,
                       ib->second.classification, ib->second.properties);
        ++ib;
    }
}

// Reads on 2 to 64 threads equal the read on one: what was read, and the failure a line-by-line reader
// meets first in a damaged copy (a bad code line, a cut, a line over 1 MiB) at a random place.
TEST(DxfReaderTest, ParallelReadEqualsOneThread) {
    TempDir dir{"dxf-reader"};
    // The fixed seed repeats the sequence from run to run, while the rounds share one generator
    // and so get different drawings.
    std::mt19937_64 random(20261218);
    for (int round = 0; round < 3; ++round) {
        const std::string text = randomDrawing(random, std::size_t{5} << 20);
        const auto path = dir.file("r.dxf", text);
        ParsedDxf serial;
        std::string error;
        // The read with one worker is the reference for all the others.
        ASSERT_TRUE(parseDxf(path, serial, &error, 1)) << error;
        // Makes sure the drawing has enough records for the comparison to mean something.
        ASSERT_GT(serial.properties.rows(), 40000u);
        for (const std::uint32_t workers : {2u, 7u, 64u}) {
            SCOPED_TRACE(workers);
            ParsedDxf parallel;
            ASSERT_TRUE(parseDxf(path, parallel, &error, workers)) << error;
            expectSameParse(serial, parallel);
        }
        for (int damage = 0; damage < 6; ++damage) {
            std::string bad = text;
            // From a random offset the next line feed is sought, and the place behind it is used,
            // so inserted text begins a line of its own. Without a further line feed it goes to
            // the end.
            std::size_t at = bad.find('\n', static_cast<std::size_t>(random() % bad.size()));
            at = at == std::string::npos ? bad.size() : at + 1;
            // Each kind of damage comes twice per drawing. An extra x line also swaps codes and
            // values behind it, and a cut leaves up to two bytes of the next line.
            switch (damage % 3) {
                case 0: bad.insert(at, "x\n"); break;
                case 1: bad.resize(at + static_cast<std::size_t>(random() % 3)); break;
                default: bad.insert(at, std::string((std::size_t{1} << 20) + 1, 'L') + "\n"); break;
            }
            const auto badPath = dir.file("bad.dxf", bad);
            ParsedDxf one, many;
            std::string oneError, manyError;
            const bool oneOk = parseDxf(badPath, one, &oneError, 1);
            // A cut can fall where the rest still reads well, so success isn't presumed; both
            // reads only have to agree.
            EXPECT_EQ(parseDxf(badPath, many, &manyError, 16), oneOk);
            // The texts include line numbers, so a worker that starts in the middle of the file
            // must still report the position counted from its beginning.
            EXPECT_EQ(manyError, oneError);
            if (oneOk) expectSameParse(one, many);
        }
    }
}

}  // namespace
}  // namespace ov
