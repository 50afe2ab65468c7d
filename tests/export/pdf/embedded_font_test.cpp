// The TrueType loader, the cmap lookup, CID allocation and the three font data items, on synthetic fonts built
// for each case, on the system fonts, and on fonts patched with fontTools.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "export/pdf/embedded_font.h"
#include "pdf_test_util.h"
#include "test_support/temp_dir.h"
#include "ttf_builder.h"

namespace {

namespace fs = std::filesystem;
using ov::pdf::testing::TtfBuilder;
using ov::pdf::testing::TtfSpec;
using ov::pdf_text::EmbeddedFont;

// The tests that need these system fonts look for them with fs::exists first, so a machine without
// them skips or takes another branch instead of failing.
constexpr const char* kNanum = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Each test gets its own fixture object and so its own temporary folder.
class EmbeddedFontTest : public ::testing::Test {
protected:
    // Builds a font from the spec and writes it to the test's folder. Loops reuse one name, so
    // each font has to be loaded before the next is written.
    fs::path font(const std::string& name, const TtfSpec& spec) { return dir.file(name, TtfBuilder::build(spec)); }
    // Expects the load to fail and returns its message. A refused font must also leave fontData
    // empty, so that no half-loaded font can be embedded.
    std::string loadError(const fs::path& p) {
        EmbeddedFont f;
        std::string error;
        EXPECT_FALSE(f.load(p, &error)) << p;
        EXPECT_TRUE(f.fontData.empty());
        return error;
    }
    ov::testing::TempDir dir{"pdf-font"};
};

TEST_F(EmbeddedFontTest, LoadRefusesFilesThatAreNotStandaloneTrueType) {
    const fs::path good = font("good.ttf", {});
    // The cut file still begins with a valid header, so it is refused for its size and not for its
    // signature.
    std::string small = ov::pdf::testing::readFile(good).substr(0, 1023);
    const fs::path tiny = dir.file("tiny.ttf", small);
    // The target itself loads; the link is refused because it is a link.
    const fs::path link = dir / "link.ttf";
    fs::create_symlink(good, link);
    // A short file, an empty path, a link, a missing file and a folder all get the same message,
    // each with its own path in front.
    for (const fs::path& p : {tiny, fs::path(), link, dir / "missing.ttf", dir.path()})
        EXPECT_EQ(loadError(p), p.string() + ": unsupported font file size/type");

    TtfSpec otto;
    // "OTTO" marks OpenType with CFF outlines and "ttcf" a font collection; neither is a single
    // font with TrueType outlines.
    otto.signature = "OTTO";
    TtfSpec noTables;
    noTables.signature = "true";  // the old Apple tag is accepted, the zero table count is not
    std::string zero = TtfBuilder::build(noTables);
    // Bytes 4 and 5 of the file header are the number of tables.
    TtfBuilder::put16(zero, 4, 0);
    TtfSpec ttcf;
    ttcf.signature = "ttcf";
    for (const fs::path& p : {font("otto.ttf", otto), font("ttcf.ttf", ttcf), dir.file("zero.ttf", zero)})
        EXPECT_EQ(loadError(p), p.string() + ": requires standalone TrueType outlines (.ttf), not TTC/OTF/CFF");
}

TEST_F(EmbeddedFontTest, LoadChecksTablesMetricsAndCmap) {
    const std::string base = TtfBuilder::build({});
    // Offsets into the synthetic file: the directory is sorted by tag (OS/2, cmap, head, hhea, hmtx, maxp, zpad).
    auto record = [&](const std::string& bytes, const char* tag) { return bytes.find(tag, 12); };
    // A directory record is tag, checksum, offset and length, four bytes each, so the offset is at
    // +8 and the length at +12. The casts to unsigned char keep bytes from 0x80 up from being
    // sign-extended. The search for a tag starts at 12, after the file header.
    auto tableAt = [&](const std::string& bytes, const char* tag) {
        const std::size_t r = record(bytes, tag);
        return std::size_t((unsigned char)bytes[r + 8]) << 24 | std::size_t((unsigned char)bytes[r + 9]) << 16 |
               std::size_t((unsigned char)bytes[r + 10]) << 8 | std::size_t((unsigned char)bytes[r + 11]);
    };
    struct Case {
        const char* name;
        // Changes the bytes in place; the lambdas find their spot through record and tableAt, so
        // they don't depend on fixed file offsets.
        std::function<void(std::string&)> patch;
        const char* message;
    };
    // The patched fields by table: head +18 is unitsPerEm, where 15 is one below the allowed 16;
    // hhea needs 36 bytes and gets a length of 35, and its +34 is the number of long metrics; maxp
    // +4 is the glyph count. In cmap, +2 is the number of encoding records, +4 the first record's
    // platform, and +12 and +14 the format and length of the subtable after that single record.
    const std::vector<Case> cases = {
        {"bounds", [&](std::string& b) { TtfBuilder::put32(b, record(b, "hmtx") + 12, 1u << 30); },
         "invalid TTF table bounds"},
        {"nohead", [&](std::string& b) { b.replace(record(b, "head"), 4, "xxxx"); },
         "missing TTF outlines or metrics tables"},
        {"shorthhea", [&](std::string& b) { TtfBuilder::put32(b, record(b, "hhea") + 12, 35); },
         "missing TTF outlines or metrics tables"},
        {"upem", [&](std::string& b) { TtfBuilder::put16(b, tableAt(b, "head") + 18, 15); }, "invalid TTF metrics"},
        {"hmetrics", [&](std::string& b) { TtfBuilder::put16(b, tableAt(b, "hhea") + 34, 0); }, "invalid TTF metrics"},
        {"glyphs", [&](std::string& b) { TtfBuilder::put16(b, tableAt(b, "maxp") + 4, 63); }, "invalid TTF metrics"},
        {"records", [&](std::string& b) { TtfBuilder::put16(b, tableAt(b, "cmap") + 2, 257); }, "invalid cmap"},
        {"recordsPastTable", [&](std::string& b) { TtfBuilder::put16(b, tableAt(b, "cmap") + 2, 200); },
         "invalid cmap"},
        {"format6", [&](std::string& b) { TtfBuilder::put16(b, tableAt(b, "cmap") + 12, 6); },
         "no Unicode TTF cmap format 4/12"},
        {"macPlatform", [&](std::string& b) { TtfBuilder::put16(b, tableAt(b, "cmap") + 4, 1); },
         "no Unicode TTF cmap format 4/12"},
        {"subtablePastCmap", [&](std::string& b) { TtfBuilder::put16(b, tableAt(b, "cmap") + 14, 0xF000); },
         "no Unicode TTF cmap format 4/12"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that every message comes from one change alone.
        std::string bytes = base;
        c.patch(bytes);
        const fs::path p = dir.file(std::string(c.name) + ".ttf", bytes);
        EXPECT_EQ(loadError(p), p.string() + ": " + c.message) << c.name;
    }
}

TEST_F(EmbeddedFontTest, EmbeddingPermissionFollowsFsType) {
    TtfSpec spec;
    // 0 is installable, 0x0004 preview and print, 0x0008 editable embedding; all three allow a
    // PDF.
    for (std::uint16_t allowed : {0x0000, 0x0004, 0x0008}) {
        spec.fsType = allowed;
        EmbeddedFont f;
        EXPECT_TRUE(f.load(font("ok.ttf", spec))) << allowed;
    }
    // With no value the font is built without an OS/2 table. Nothing then forbids embedding, and
    // the font loads.
    spec.fsType.reset();
    EmbeddedFont noOs2;
    EXPECT_TRUE(noOs2.load(font("noos2.ttf", spec)));
    // 0x0002 is restricted and 0x0200 allows bitmaps only. 0x0302 sets both along with the
    // no-subsetting bit 0x0100.
    for (std::uint16_t refused : {0x0002, 0x0200, 0x0302}) {
        spec.fsType = refused;
        const fs::path p = font("refused.ttf", spec);
        EXPECT_EQ(loadError(p), p.string() + ": TTF embedding license forbids this PDF output") << refused;
    }
}

TEST_F(EmbeddedFontTest, RealFontsPatchedWithFontToolsAndOtherOutlineKinds) {
    // The fixtures are made by a Python script from an installed font, so the test is skipped when
    // either is missing.
    if (ov::pdf::testing::fixturePython().empty()) GTEST_SKIP() << "no python3 with PIL and fontTools";
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans not installed";
    ov::pdf::testing::makeFixtures("fonts", dir.path());
    EmbeddedFont editable;
    EXPECT_TRUE(editable.load(dir / "fstype_0008.ttf"));
    for (const char* name : {"fstype_0002.ttf", "fstype_0200.ttf"})
        EXPECT_EQ(loadError(dir / name), (dir / name).string() + ": TTF embedding license forbids this PDF output");
    for (const char* name : {"cff.ttf", "collection.ttf"})
        EXPECT_EQ(loadError(dir / name),
                  (dir / name).string() + ": requires standalone TrueType outlines (.ttf), not TTC/OTF/CFF");
}

TEST_F(EmbeddedFontTest, LoadsMetricsAndMapsThroughEitherCmapFormat) {
    TtfSpec spec;
    spec.unitsPerEm = 2048;
    spec.ascender = 1901;
    spec.descender = -483;
    // Each range is first code point, last code point and glyph of the first: 0x43 maps to 1 + 2 =
    // 3 and 0xAC02 to 30 + 2 = 32.
    spec.ranges = {{0x41, 0x5A, 1}, {0xAC00, 0xAC02, 30}, {0x1F600, 0x1F601, 40}};
    // With both subtables present, format 12 has to win in either order.
    for (auto kind : {TtfSpec::Cmap::format4, TtfSpec::Cmap::format12, TtfSpec::Cmap::format4Then12,
                      TtfSpec::Cmap::format12Then4}) {
        // Format 4 can reach a glyph by a delta or through its glyph array; both ways must give
        // the same results.
        for (bool glyphArray : {false, true}) {
            spec.cmap = kind;
            spec.format4GlyphArray = glyphArray;
            EmbeddedFont f;
            ASSERT_TRUE(f.load(font("f.ttf", spec)));
            EXPECT_EQ(f.cmapFormat, kind == TtfSpec::Cmap::format4 ? 4 : 12);
            EXPECT_EQ(f.unitsPerEm, 2048);
            EXPECT_EQ(f.ascent, 928);    // 1901000 / 2048, toward zero
            EXPECT_EQ(f.descent, -235);  // -483000 / 2048, toward zero
            EXPECT_EQ(f.capHeight, 798);
            // Start values that no look-up below returns, so an output left unwritten would show.
            std::uint16_t gid = 7, advance = 7;
            ASSERT_TRUE(f.mapCodepoint(0x43, gid, advance));
            EXPECT_EQ(gid, 3);
            EXPECT_EQ(advance, TtfBuilder::advanceOf(3));
            ASSERT_TRUE(f.mapCodepoint(0xAC02, gid, advance));
            EXPECT_EQ(gid, 32);
            // Format 4 holds 16-bit code points only, so U+1F601 can be found only through format
            // 12.
            EXPECT_EQ(f.supports(0x1F601), kind != TtfSpec::Cmap::format4);
            std::string error = "untouched";
            EXPECT_FALSE(f.mapCodepoint(0x40, gid, advance, &error));
            // A failed look-up resets the glyph to 0 and does not keep the 32 from the call
            // before.
            EXPECT_EQ(gid, 0);
            // The code point is printed in hex without padding, U+40 and not U+0040.
            EXPECT_EQ(error, "PDF Unicode fallback font lacks glyph U+40");
            EXPECT_FALSE(f.mapCodepoint(0x1F602, gid, advance, &error));
            EXPECT_EQ(error, "PDF Unicode fallback font lacks glyph U+1F602");
        }
    }
}

TEST_F(EmbeddedFontTest, GlyphsBeyondTheFontOrTheMetricsTable) {
    TtfSpec spec;
    spec.numGlyphs = 40;
    spec.numberOfHMetrics = 20;
    spec.ranges = {{0x41, 0x5A, 20}};  // gids 20..45: 40 and up lie beyond numGlyphs
    EmbeddedFont f;
    ASSERT_TRUE(f.load(font("f.ttf", spec)));
    std::uint16_t gid = 0, advance = 0;
    ASSERT_TRUE(f.mapCodepoint(0x41 + 19, gid, advance));  // gid 39 takes the last long metric
    // Only glyphs 0 to 19 have a long metric of their own; later ones share the advance of glyph
    // 19.
    EXPECT_EQ(advance, TtfBuilder::advanceOf(19));
    std::string error;
    // 0x41 + 20 is 0x55 and maps to glyph 40, the first one past the end (0 to 39). The cmap has
    // an entry, yet the character counts as missing.
    EXPECT_FALSE(f.mapCodepoint(0x41 + 20, gid, advance, &error));
    EXPECT_EQ(error, "PDF Unicode fallback font lacks glyph U+55");
    // A font that was never loaded supports nothing, and asking it is allowed.
    EmbeddedFont empty;
    EXPECT_FALSE(empty.supports(0x41));
}

TEST_F(EmbeddedFontTest, CidsInFirstUseOrderAndTheirEncoding) {
    EmbeddedFont f;
    ASSERT_TRUE(f.load(font("f.ttf", {})));
    // CIDs start at 1 and go to characters as they first appear: A gets 1 and B gets 2. The second
    // call finds both and changes nothing.
    ASSERT_TRUE(f.registerText("AB"));
    ASSERT_TRUE(f.registerText("BA"));
    std::string out;
    ASSERT_TRUE(f.encode("BA", out));
    // Four hex digits per character, in text order: B is 0002, A is 0001.
    EXPECT_EQ(out, "00020001");
    EXPECT_EQ(f.glyphs.at('A').cid, 1);
    EXPECT_EQ(f.glyphs.at('A').gid, 1);
    EXPECT_EQ(f.glyphs.at('A').width, TtfBuilder::advanceOf(1));

    // Tab, CR and LF are accepted but get no CID, which is why encode refuses a text that contains
    // one. Callers have to take them out before encoding.
    EXPECT_TRUE(f.registerText("\t\r\n"));
    EXPECT_EQ(f.glyphs.size(), 2u);
    std::string error;
    // A marker: a failed encode must not touch the output, not even with the part before the tab.
    out = "kept";
    EXPECT_FALSE(f.encode("A\tB", out, &error));
    EXPECT_EQ(error, "Text was not registered in PDF embedded font");
    EXPECT_EQ(out, "kept");

    // A failure keeps what came before it.
    EXPECT_FALSE(f.registerText("CD@E", &error));
    EXPECT_EQ(error, "PDF Unicode fallback font lacks glyph U+40");
    // C and D took CIDs 3 and 4 before '@' failed; E was never reached. Registration is not undone
    // on failure.
    EXPECT_EQ(f.glyphs.size(), 4u);
    EXPECT_EQ(f.glyphs.at('D').cid, 4);

    // In order: an overlong NUL, the surrogate U+D800, a value beyond U+10FFFF, a sequence cut
    // short after a good character, and a lone continuation byte. Both calls refuse them, with
    // different messages.
    for (const std::string bad : {"\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "A\xE2\x82", "\x80"}) {
        EXPECT_FALSE(f.registerText(bad, &error));
        EXPECT_EQ(error, "Invalid UTF-8 print text");
        EXPECT_FALSE(f.encode(bad, out, &error));
        EXPECT_EQ(error, "Invalid UTF-8");
    }
    // One byte over the limit of 32768 for one call; longer text has to be registered in pieces.
    EXPECT_FALSE(f.registerText(std::string(32769, 'A'), &error));
    EXPECT_EQ(error, "Invalid UTF-8 print text");
    EXPECT_TRUE(f.encode(std::string(32768, 'A'), out));
}

TEST_F(EmbeddedFontTest, WidthsCidToGidAndToUnicode) {
    TtfSpec spec;
    spec.unitsPerEm = 2048;
    spec.cmap = TtfSpec::Cmap::format12;
    spec.ranges = {{0x41, 0x5A, 1}, {0x1F600, 0x1F600, 50}};
    EmbeddedFont f;
    ASSERT_TRUE(f.load(font("f.ttf", spec)));
    // With no glyph registered there are no widths, and the CID map holds only the two-byte entry
    // for CID 0.
    EXPECT_EQ(f.widths(), "");
    EXPECT_EQ(f.cidToGid(), std::string(2, '\0'));
    const std::string head =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /OrvalineUnicode def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    const std::string tail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    // Without glyphs the map is just head and tail, with no empty beginbfchar block between them.
    EXPECT_EQ(f.toUnicode(), head + tail);

    // The literal is split because a hex escape takes every hex digit that follows, so "\x80B"
    // would be read as a single escape.
    ASSERT_TRUE(
        f.registerText("\xF0\x9F\x98\x80"
                       "B"));  // U+1F600, then B
    // Two bytes per CID, high byte first: CID 0 gives 0, CID 1 gives 0x32 = 50 and CID 2 gives 2.
    // The length 6 is needed because the text contains NUL bytes.
    EXPECT_EQ(f.cidToGid(), std::string("\0\0\0\x32\0\x02", 6));
    // Code point order: B (CID 2) before U+1F600 (CID 1). Widths round half up from font units.
    const int wB = static_cast<int>(TtfBuilder::advanceOf(2) * 1000.0 / 2048 + 0.5);
    const int wFace = static_cast<int>(TtfBuilder::advanceOf(50) * 1000.0 / 2048 + 0.5);
    EXPECT_EQ(f.widths(), "2 [" + std::to_string(wB) + "] 1 [" + std::to_string(wFace) + "] ");
    // The map lists B first too. U+1F600 lies outside the 16-bit range and is written as its
    // UTF-16 surrogate pair, D83D DE00.
    EXPECT_EQ(f.toUnicode(), head + "2 beginbfchar\n<0002> <0042>\n<0001> <D83DDE00>\nendbfchar\n" + tail);
}

TEST_F(EmbeddedFontTest, ToUnicodeBlocksOfAHundred) {
    TtfSpec spec;
    spec.numGlyphs = spec.numberOfHMetrics = 400;
    spec.ranges = {{0x100, 0x195, 1}};  // 150 characters
    EmbeddedFont f;
    ASSERT_TRUE(f.load(font("f.ttf", spec)));
    std::string text;
    for (std::uint32_t cp = 0x100; cp <= 0x195; ++cp) {
        // Two-byte UTF-8 is enough for 0x100 to 0x195; 0x100 becomes C4 80.
        text += static_cast<char>(0xC0 | (cp >> 6));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    }
    ASSERT_TRUE(f.registerText(text));
    const std::string map = f.toUnicode();
    // A bfchar block may hold at most 100 entries, so 150 characters are split into 100 and 50.
    EXPECT_NE(map.find("100 beginbfchar\n<0001> <0100>\n"), std::string::npos);
    // 0x64 is 100: the first block ends with CID 100 for U+0163 and the next begins with CID 101
    // for U+0164.
    EXPECT_NE(map.find("<0064> <0163>\nendbfchar\n50 beginbfchar\n<0065> <0164>\n"), std::string::npos);
    EXPECT_NE(map.find("<0096> <0195>\nendbfchar\nendcmap\n"), std::string::npos);
    // 150 glyphs plus the entry for CID 0.
    EXPECT_EQ(f.cidToGid().size(), 2u * 151);
}

TEST_F(EmbeddedFontTest, AtMost65534DistinctGlyphs) {
    TtfSpec spec;
    spec.numGlyphs = 65535;
    // One long metric shared by every glyph keeps the metrics table small.
    spec.numberOfHMetrics = 1;
    spec.cmap = TtfSpec::Cmap::format12;
    spec.ranges = {{0x10000, 0x1FFFF, 1}};  // gids 1..65535 and beyond
    EmbeddedFont f;
    ASSERT_TRUE(f.load(font("f.ttf", spec)));
    // Four-byte form only, which fits because every code point used here is 0x10000 or above.
    auto utf8 = [](std::uint32_t cp) {
        return std::string{static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    };
    std::string chunk;
    for (std::uint32_t cp = 0x10000; cp < 0x10000 + 65534; ++cp) {
        chunk += utf8(cp);
        // 32768 bytes are 8192 whole characters and also the most one call accepts. The second
        // condition sends the remaining 8190, since 65534 = 7 * 8192 + 8190.
        if (chunk.size() == 32768 || cp == 0x10000 + 65533) {
            ASSERT_TRUE(f.registerText(chunk));
            chunk.clear();
        }
    }
    EXPECT_EQ(f.glyphs.size(), 65534u);
    std::string error;
    // This character would map to glyph 65535, itself past the end of the font. The message shows
    // that the count is checked before the glyph is looked up.
    EXPECT_FALSE(f.registerText(utf8(0x10000 + 65534), &error));
    EXPECT_EQ(error, "Too many distinct Unicode glyphs in one PDF");
    std::string out;
    ASSERT_TRUE(f.encode(utf8(0x10000 + 65533) + utf8(0x10000), out));
    // The last character has CID 65534 = FFFE and the first has 0001.
    EXPECT_EQ(out, "FFFE0001");
    EXPECT_EQ(f.cidToGid().size(), 2u * 65535);
}

TEST_F(EmbeddedFontTest, SystemFontsMapKoreanLatinAndSymbols) {
    if (!fs::exists(kNanum) || !fs::exists(kDejaVu)) GTEST_SKIP() << "fonts-nanum or fonts-dejavu-core missing";
    EmbeddedFont nanum;
    ASSERT_TRUE(nanum.load(kNanum));
    EXPECT_EQ(nanum.cmapFormat, 4);
    EXPECT_TRUE(nanum.supports(0xAC00));
    // This gap is why symbols have a font search of their own; DejaVu Sans has the sign.
    EXPECT_FALSE(nanum.supports(0x2300));  // DIAMETER SIGN
    EmbeddedFont dejavu;
    ASSERT_TRUE(dejavu.load(kDejaVu));
    EXPECT_EQ(dejavu.cmapFormat, 12);
    EXPECT_TRUE(dejavu.supports(0x2300));
    std::string error;
    EXPECT_FALSE(dejavu.registerText("\xEA\xB0\x80", &error));  // U+AC00
    EXPECT_EQ(error, "PDF Unicode fallback font lacks glyph U+AC00");
}

// Environment overrides of the font search; restored after each case.
class FontSearchTest : public EmbeddedFontTest {
protected:
    // Variables that are not set leave no entry in saved_, and TearDown relies on that to tell
    // restoring from unsetting.
    void SetUp() override {
        for (const char* v : {"ORVALINE_PDF_FALLBACK_TTF", "ORVALINE_PDF_SYMBOL_TTF"})
            if (const char* old = std::getenv(v)) saved_[v] = old;
    }
    // Runs after a failed ASSERT as well, so a changed variable does not reach later tests.
    void TearDown() override {
        for (const char* v : {"ORVALINE_PDF_FALLBACK_TTF", "ORVALINE_PDF_SYMBOL_TTF"}) {
            if (saved_.count(v))
                ::setenv(v, saved_[v].c_str(), 1);
            else
                ::unsetenv(v);
        }
    }
    std::map<std::string, std::string> saved_;
};

TEST_F(FontSearchTest, ConfiguredFontComesFirst) {
    TtfSpec spec;
    // An unusual glyph count, by which the configured font is recognised after the search.
    spec.numGlyphs = spec.numberOfHMetrics = 33;
    const fs::path mine = font("mine.ttf", spec);
    ::setenv("ORVALINE_PDF_FALLBACK_TTF", mine.c_str(), 1);
    ::setenv("ORVALINE_PDF_SYMBOL_TTF", mine.c_str(), 1);
    EmbeddedFont text, symbols;
    ASSERT_TRUE(text.initialize());
    ASSERT_TRUE(symbols.initializeSymbols());
    EXPECT_EQ(text.numGlyphs, 33);
    EXPECT_EQ(symbols.numGlyphs, 33);
}

TEST_F(FontSearchTest, FailedCandidatesKeepTheLastMessage) {
    TtfSpec spec;
    // 0x0002 forbids embedding, so the configured font is found and read but then refused.
    spec.fsType = 0x0002;
    const fs::path locked = font("locked.ttf", spec);
    ::setenv("ORVALINE_PDF_SYMBOL_TTF", locked.c_str(), 1);
    EmbeddedFont symbols;
    std::string error;
    if (fs::exists(kDejaVu)) {
        // A refused configured font falls through to the system one.
        ASSERT_TRUE(symbols.initializeSymbols(&error)) << error;
        // The size of the loaded data tells which font was taken.
        EXPECT_EQ(symbols.fontData.size(), fs::file_size(kDejaVu));
        // What follows holds only where no system symbol font can step in.
        return;
    }
    // With no candidate left, the message is that of the last font refused, followed by the
    // variable to configure.
    EXPECT_FALSE(symbols.initializeSymbols(&error));
    EXPECT_EQ(error,
              locked.string() + ": TTF embedding license forbids this PDF output; configure ORVALINE_PDF_SYMBOL_TTF");
}

TEST_F(FontSearchTest, NotRegularFilesArePassedOverSilently) {
    ::setenv("ORVALINE_PDF_FALLBACK_TTF", dir.path().c_str(), 1);  // a folder
    EmbeddedFont text;
    std::string error;
    // The search has several system fonts to fall back on, so the expected result depends on which
    // are installed.
    const bool any =
        fs::exists(kNanum) || fs::exists("/usr/share/fonts/truetype/nanum/NanumBarunGothic.ttf") || fs::exists(kDejaVu);
    EXPECT_EQ(text.initialize(&error), any);
    // The folder leaves no message of its own, so the general one appears, unlike for a font that
    // was read and refused.
    if (!any) {
        EXPECT_EQ(error,
                  "No TrueType Unicode font found; configure ORVALINE_PDF_FALLBACK_TTF with an embeddable Unicode "
                  ".ttf font");
    }
}

}  // namespace
