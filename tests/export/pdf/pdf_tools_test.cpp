// End to end through the real PDF tools: pages with path and text operators in both embedded fonts, alpha
// states and images (one placed twice, one with a soft mask) are checked by qpdf, pdffonts, pdftotext,
// pdfimages, pdfinfo, and rendered by pdftoppm and mutool draw to compare pixels with the source images.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <set>
#include <sstream>

#include "export/pdf/embedded_font.h"
#include "export/pdf/native_pdf_writer.h"
#include "export/pdf/pdf_image_spools.h"
#include "pdf_test_util.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ov::pdf::EncodedPdfImage;
using ov::pdf::NativePdfWriter;
using ov::pdf::PdfDocumentInfo;
using ov::pdf::PdfFontResource;
using ov::pdf::PdfImageSpools;
using ov::pdf::PdfRasterImage;
using ov::pdf::PdfWritePage;
using ov::pdf::testing::readFile;
using ov::pdf::testing::run;
using ov::pdf_text::EmbeddedFont;

// Every Hangul syllable here takes three UTF-8 bytes and the two spaces take one, so this string
// alone drives both the 3-byte and the 1-byte path of show().
const std::string kKorean =
    "\xEB\x8F\x84\xEB\xA9\xB4 \xEA\xB2\x80\xED\x86\xA0 \xEC\x99\x84\xEB\xA3\x8C";  // 도면 검토 완료
const std::string kLatin = "Plan Rev B (1:100)";
const std::string kSymbols = "\xE2\x8C\x80\xE2\x9C\x93\xE2\x98\x90";  // ⌀✓☐, not in Nanum Gothic
// In points. Rendered at 72 dpi a point is one pixel, so expectImagesRendered() can use the same
// numbers as picture size and as coordinates.
constexpr double kPageW = 600, kPageH = 800;

// Lower left corner and size in points, with y counted upwards from the bottom of the page as PDF
// does.
struct Placement {
    double x, y, w, h;
};
// The fixture images are 13x7 pixels, so 130x70 points give each source pixel a 10x10 block at 72
// dpi. A sample at the block's centre stays about 5 pixels clear of the smoothed edges. The three
// areas must not overlap each other, the text, the line or the red rectangle, or the colour checks
// compare the wrong thing.
constexpr Placement kUnder{50, 600, 130, 70}, kOver{250, 600, 130, 70}, kAlpha{50, 450, 130, 70};

// A decoded picture: P6 from pdftoppm or mutool.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    // Row 0 is the top row and a pixel is three bytes: (55, 135) in a 600 wide picture starts at
    // byte 3 * (135 * 600 + 55) = 243165. There is no range check, and the pointer is valid only
    // while this picture and its rgb stay unchanged.
    const unsigned char* at(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (std::size_t(y) * width + x);
    }
};

Picture readPpm(const fs::path& p) {
    std::istringstream in(readFile(p));
    std::string magic;
    int maxval = 0;
    Picture pic;
    in >> magic >> pic.width >> pic.height >> maxval;
    // Exactly one whitespace byte separates maxval from the pixels. Skipping whitespace with >> or
    // std::ws instead could swallow leading pixel bytes such as 0x0A or 0x20.
    in.get();
    if (magic != "P6" || maxval != 255) throw std::runtime_error("not an 8-bit P6 file: " + p.string());
    pic.rgb.assign(std::istreambuf_iterator<char>(in), {});
    // The size must match exactly, so surplus bytes are refused as well as missing ones; a 600x800
    // page needs 1440000.
    if (pic.rgb.size() != std::size_t(pic.width) * pic.height * 3) throw std::runtime_error("short P6 file");
    return pic;
}

class PdfToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once before the first test of the suite. The values are not restored, so they are
        // gone for the rest of the process and for the children that run() starts.
        for (const char* v : {"ORVALINE_PDF_FALLBACK_TTF", "ORVALINE_PDF_SYMBOL_TTF"}) ::unsetenv(v);
    }

    // Skips only when the tool is really not installed.
    std::string tool(const std::string& name) {
        // An empty string stands for a missing tool, because the skip itself has to happen in the
        // body of the calling test.
        const auto p = ov::pdf::testing::findTool(name);
        return p ? p->string() : std::string();
    }

    // Builds the document once per test: fonts, images, content spools, then writes it.
    void writeDocument() {
        // GTEST_SKIP and the ASSERT macros return from this function only. Callers therefore wrap
        // it in ASSERT_NO_FATAL_FAILURE and then test IsSkipped(); without both they would go on
        // to examine a PDF that may not exist.
        if (ov::pdf::testing::fixturePython().empty()) GTEST_SKIP() << "no python3 with PIL and fontTools";
        if (!fs::exists("/usr/share/fonts/truetype/nanum/NanumGothic.ttf"))
            GTEST_SKIP() << "fonts-nanum is not installed";
        ov::pdf::testing::makeFixtures("png", dir.path());
        std::string error;
        ASSERT_TRUE(text.initialize(&error)) << error;
        ASSERT_TRUE(symbols.initializeSymbols(&error)) << error;
        // Two fonts loaded from the same file would have equal sizes, and then the split between
        // /F2 and /F3 in show() would no longer be exercised.
        ASSERT_NE(text.fontData.size(), symbols.fontData.size()) << "expected Nanum Gothic for the text font";

        // Runs of the text font and of the symbol font, by what the text font has.
        auto show = [&](const std::string& s, double x, double y) {
            std::string ops;
            std::size_t at = 0;
            // One Td places the whole string; each Tj then moves the text position on by its
            // glyph's width, so the characters need no positions of their own. Coordinates are cut
            // to whole points.
            ops += "BT " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " Td\n";
            while (at < s.size()) {
                std::size_t len = 1;
                const unsigned char lead = s[at];
                // The lead byte gives the sequence length, e.g. 0xEB gives 3. Nothing is
                // validated, so the input must be well-formed UTF-8.
                len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                const std::string ch = s.substr(at, len);
                std::uint32_t cp = lead < 0x80 ? lead : 0;
                // EB 8F 84 becomes 0xB000 | 0x3C0 | 0x04 = U+B3C4. The masks also drop the sign
                // bits a signed char brings along. Characters of two or four bytes keep cp 0, so a
                // new test string containing them needs decoding added here first.
                if (len == 3) cp = ((lead & 0x0F) << 12) | ((ch[1] & 0x3F) << 6) | (ch[2] & 0x3F);
                // The conditional operator binds last: the whole || expression picks the font. Its
                // first half is true just for a NUL byte; everything else is decided by
                // supports().
                EmbeddedFont& f = (cp == 0 && len == 1) || text.supports(cp) ? text : symbols;
                std::string hex;
                EXPECT_TRUE(f.registerText(ch, &error)) << error;
                EXPECT_TRUE(f.encode(ch, hex, &error)) << error;
                ops += std::string(&f == &text ? "/F2" : "/F3") + " 14 Tf <" + hex + "> Tj\n";
                at += len;
            }
            return ops + "ET\n";
        };
        // GS0 and GS1 stand for the entries of p1.alphas, 0.5 and 1.0. The red rectangle spans x
        // 300 to 400 and y 150 to 200 at half opacity, and GS1 restores full opacity before the
        // text.
        const std::string page1 =
            "0 0 1 RG 2 w 50 300 m 550 300 l S\n"
            "/GS0 gs 1 0 0 rg 300 150 100 50 re f\n/GS1 gs\n" +
            show(kKorean, 50, 750) + show(kLatin, 50, 725) + show(kSymbols, 50, 700);
        const std::string page2 = "/GS0 gs 0 0 0 RG 1 w 100 100 m 200 200 l S\n" + show(kSymbols, 50, 700);
        content1 = dir.file("p1.ops", page1);
        content2 = dir.file("p2.ops", page2);

        for (auto [font, resource, map] :
             {std::tuple{&text, &uniRes, &uniMap}, std::tuple{&symbols, &symRes, &symMap}}) {
            // These are snapshots, so they have to be taken after every show() call; a character
            // registered later would not change them.
            map->cidToGid = font->cidToGid();
            map->toUnicode = font->toUnicode();
            map->widths = font->widths();
            resource->fontFile = font->fontData;
            resource->cidToGidMap = map->cidToGid;
            resource->toUnicode = map->toUnicode;
            resource->widths = map->widths;
            resource->ascent = font->ascent;
            resource->descent = font->descent;
            resource->capHeight = font->capHeight;
        }

        // Called once per placement, so ct2_d8.png is decoded three times on its way into the
        // document. A failed decode is reported but does not stop the test, since ASSERT macros
        // cannot be used in a lambda that returns a value.
        auto place = [&](const char* name, Placement p, bool overlay) {
            EncodedPdfImage in;
            in.path = dir / name;
            in.x = p.x;
            in.y = p.y;
            in.width = p.w;
            in.height = p.h;
            in.overlay = overlay;
            PdfRasterImage out;
            EXPECT_TRUE(spools.decode(in, out, &error)) << error;
            return out;
        };
        PdfWritePage p1, p2;
        // Both pages point at the same two font resources, which are fixture members and so
        // outlive the write.
        for (PdfWritePage* p : {&p1, &p2}) {
            p->width = kPageW;
            p->height = kPageH;
            p->unicodeFont = &uniRes;
            p->symbolFont = &symRes;
        }
        p1.contentPath = content1;
        p2.contentPath = content2;
        // Three placements here and one on page 2 are what the pdfimages test counts; change them
        // together.
        p1.images = {place("ct2_d8.png", kUnder, false), place("ct2_d8.png", kOver, true),
                     place("ct6_d8.png", kAlpha, true)};
        p2.images = {place("ct2_d8.png", kUnder, false)};
        p1.alphas = {0.5, 1.0};
        p2.alphas = {0.5};

        PdfDocumentInfo info;
        // U+00E9 lies outside ASCII and U+1F600 needs a surrogate pair (D83D DE00) in UTF-16. The
        // parentheses in the author are the delimiters of PDF literal strings.
        info.title = "Plan \xC3\xA9 \xF0\x9F\x98\x80";
        info.author = "Drafting (B)";
        ASSERT_TRUE(NativePdfWriter::writePages(std::vector<PdfWritePage>{p1, p2}, pdf, &error, nullptr, info))
            << error;
        const std::string qpdf = tool("qpdf");
        // The file is already written at this point, yet without qpdf every test of this fixture
        // is skipped, including those that need another tool.
        if (qpdf.empty()) GTEST_SKIP() << "qpdf is not installed";
        const auto check = run({qpdf, "--check", pdf.string()});
        // qpdf exits with 3 when it has only warnings, so status 0 excludes those too.
        ASSERT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
    }

    // Compares a rendering at 72 dpi with the source pixels at every image pixel's centre.
    void expectImagesRendered(const Picture& pic, const std::string& who) {
        ASSERT_EQ(pic.width, int(kPageW)) << who;
        ASSERT_EQ(pic.height, int(kPageH)) << who;
        // Raw RGBA from the fixture script, top row first: 13 * 7 * 4 = 364 bytes, indexed below
        // up to 363.
        const std::string opaque = readFile(dir / "ct2_d8.rgba"), alpha = readFile(dir / "ct6_d8.rgba");
        const int w = 13, h = 7;
        auto centre = [&](Placement p, int px, int py) {
            // Image rows run down while page y runs up, hence two flips. For kUnder and pixel (0,
            // 0): x = 50 + 5 = 55, y = 600 + 70 - 5 = 665, picture row 800 - 665 = 135.
            const double x = p.x + (px + 0.5) * p.w / w, y = p.y + p.h - (py + 0.5) * p.h / h;
            return pic.at(int(x), int(kPageH - y));
        };
        for (int py = 0; py < h; ++py) {
            for (int px = 0; px < w; ++px) {
                const std::size_t k = 4 * (std::size_t(py) * w + px);
                for (Placement p : {kUnder, kOver}) {
                    const unsigned char* got = centre(p, px, py);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(got[c], (unsigned char)opaque[k + c], 2) << who << " pixel " << px << "," << py;
                }
                const unsigned char* got = centre(kAlpha, px, py);
                // The page behind is white, so the expected value is a blend with 255: alpha 128
                // and channel 100 give about 50.2 + 127.0 = 177.2. The casts matter because a
                // signed char would turn 200 into -56.
                const double a = (unsigned char)alpha[k + 3] / 255.0;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], a * (unsigned char)alpha[k + c] + (1 - a) * 255, 3)
                        << who << " alpha pixel " << px << "," << py;
            }
        }
        // The half-transparent red rectangle over white, and the untouched page beside it.
        const unsigned char* red = pic.at(350, int(kPageH) - 175);
        EXPECT_NEAR(red[0], 255, 2) << who;
        EXPECT_NEAR(red[1], 128, 3) << who;
        EXPECT_NEAR(red[2], 128, 3) << who;
        const unsigned char* white = pic.at(500, int(kPageH) - 175);
        EXPECT_EQ(white[0] + white[1] + white[2], 3 * 255) << who;
    }

    // Declaration order matters: pdf is initialised from dir, and dir is destroyed after the
    // members below it.
    ov::testing::TempDir dir{"pdf-tools"};
    fs::path pdf = dir / "plot.pdf";
    fs::path content1, content2;
    EmbeddedFont text, symbols;
    struct FontStrings {
        std::string cidToGid, toUnicode, widths;
    } uniMap, symMap;
    PdfFontResource uniRes, symRes;
    PdfImageSpools spools;
};

TEST_F(PdfToolsTest, FontsAreEmbeddedCidTrueType) {
    ASSERT_NO_FATAL_FAILURE(writeDocument());
    if (IsSkipped()) return;
    const std::string pdffonts = tool("pdffonts");
    if (pdffonts.empty()) GTEST_SKIP() << "poppler-utils is not installed";
    // Without a word on stderr: pdffonts looks every font up by its object number, the standard one too.
    const auto r = run({pdffonts, pdf.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name : {"WendrellUnicode", "WendrellSymbols"}) {
        // The newline right before the name excludes a subset prefix such as ABCDEF+. The columns
        // yes, no, yes are embedded, subset and ToUnicode; the last two are object number and
        // generation.
        const std::regex row(std::string("\n") + name + " +CID TrueType +Identity-H +yes +no +yes +[0-9]+ +0\n");
        EXPECT_TRUE(std::regex_search(r.out, row)) << r.out;
    }
}

TEST_F(PdfToolsTest, TextComesBackExactly) {
    ASSERT_NO_FATAL_FAILURE(writeDocument());
    if (IsSkipped()) return;
    const std::string pdftotext = tool("pdftotext");
    if (pdftotext.empty()) GTEST_SKIP() << "poppler-utils is not installed";
    const auto r = run({pdftotext, "-enc", "UTF-8", pdf.string(), "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    // pdftotext ends each page with a form feed, which lands in front of the next page's first
    // line and is cut off there. The last one stands alone and is dropped with the blank lines.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "\f") lines.push_back(line.substr(line.front() == '\f' ? 1 : 0));
    const std::vector<std::string> expected = {kKorean, kLatin, kSymbols, kSymbols};
    EXPECT_EQ(lines, expected) << r.out;
}

TEST_F(PdfToolsTest, OneImageObjectPlacedThriceAndOneWithItsSoftMask) {
    ASSERT_NO_FATAL_FAILURE(writeDocument());
    if (IsSkipped()) return;
    const std::string pdfimages = tool("pdfimages");
    if (pdfimages.empty()) GTEST_SKIP() << "poppler-utils is not installed";
    const auto r = run({pdfimages, "-list", pdf.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // page num type width height color comp bpc enc interp object ID ...
    std::istringstream in(r.out);
    std::string line;
    // Two reads skip the column titles and the dashed rule.
    std::getline(in, line);
    std::getline(in, line);
    // A multiset keeps equal rows, so the number of placements is checked but not their order. The
    // sets below collapse repeats to count distinct objects.
    std::multiset<std::string> rows;
    std::set<std::string> imageObjects, maskObjects;
    while (std::getline(in, line)) {
        std::istringstream cols(line);
        std::string page, num, type, width, height, color, comp, bpc, enc, interp, object, id;
        cols >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> id;
        rows.insert(page + " " + type + " " + width + "x" + height + " " + color + " " + comp + " " + bpc);
        (type == "smask" ? maskObjects : imageObjects).insert(object);
    }
    const std::multiset<std::string> expected = {"1 image 13x7 rgb 3 8", "1 image 13x7 rgb 3 8", "1 image 13x7 rgb 3 8",
                                                 "1 smask 13x7 gray 1 8", "2 image 13x7 rgb 3 8"};
    EXPECT_EQ(rows, expected) << r.out;
    EXPECT_EQ(imageObjects.size(), 2u) << r.out;  // the twice-placed image is one object
    EXPECT_EQ(maskObjects.size(), 1u) << r.out;
}

TEST_F(PdfToolsTest, InfoStringsAsPdfinfoShowsThem) {
    ASSERT_NO_FATAL_FAILURE(writeDocument());
    if (IsSkipped()) return;
    const std::string pdfinfo = tool("pdfinfo");
    if (pdfinfo.empty()) GTEST_SKIP() << "poppler-utils is not installed";
    const auto r = run({pdfinfo, "-enc", "UTF-8", pdf.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The padding is part of the match, and the closing newline pins the end of the value: "Pages:
    // 2" cannot match a count of 21.
    const std::vector<std::string> lines = {"Title:           Plan \xC3\xA9 \xF0\x9F\x98\x80\n",
                                            "Author:          Drafting (B)\n",
                                            "Creator:         Orvaline Vantrelix\n",
                                            "Producer:        Wendrell Inc. Native PDF\n",
                                            "Pages:           2\n",
                                            "PDF version:     1.7\n",
                                            "Page size:       600 x 800 pts\n"};
    for (const std::string& expected : lines)
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(PdfToolsTest, PopplerRendersTheImagesAtTheirPlacement) {
    ASSERT_NO_FATAL_FAILURE(writeDocument());
    if (IsSkipped()) return;
    const std::string pdftoppm = tool("pdftoppm");
    if (pdftoppm.empty()) GTEST_SKIP() << "poppler-utils is not installed";
    // With -singlefile the output is poppler.ppm, without a page number in the name.
    const auto r =
        run({pdftoppm, "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf.string(), (dir / "poppler").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    expectImagesRendered(readPpm(dir / "poppler.ppm"), "pdftoppm");
}

TEST_F(PdfToolsTest, MuPdfRendersTheImagesAtTheirPlacement) {
    ASSERT_NO_FATAL_FAILURE(writeDocument());
    if (IsSkipped()) return;
    const std::string mutool = tool("mutool");
    if (mutool.empty()) GTEST_SKIP() << "mupdf-tools is not installed";
    const auto r =
        run({mutool, "draw", "-q", "-r", "72", "-c", "rgb", "-o", (dir / "mupdf.ppm").string(), pdf.string(), "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectImagesRendered(readPpm(dir / "mupdf.ppm"), "mutool");
}

// Outline glyphs go into Type 3 fonts of 256 glyphs each: glyph 256 is code 0 of the second font. The tools
// read every font and, through the ToUnicode maps, the characters the glyphs draw.
TEST(PdfOutlineGlyphs, SpreadOverType3FontsOf256) {
    const auto qpdf = ov::pdf::testing::findTool("qpdf"), pdffonts = ov::pdf::testing::findTool("pdffonts"),
               pdftotext = ov::pdf::testing::findTool("pdftotext");
    if (!qpdf || !pdffonts || !pdftotext) GTEST_SKIP() << "qpdf or poppler-utils is not installed";
    ov::testing::TempDir dir{"pdf-outline"};
    // 257 is the smallest count that needs a second font.
    std::vector<ov::pdf::PdfOutlineGlyph> glyphs(257);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        glyphs[i].codepoint = 0x4E00 + static_cast<std::uint32_t>(i);
        glyphs[i].width = 1000;
        glyphs[i].box = {50, 0, 950, 900};
        // The d1 operands repeat the width and the box set above. All glyphs draw the same square,
        // so the extracted text can come only from the ToUnicode maps, not from the shapes.
        glyphs[i].procedure = "1000 0 50 0 950 900 d1\n50 0 m 950 0 l 950 900 l 50 900 l f";
    }
    // Codes 00, 01 and FF in /F4 are glyphs 0, 1 and 255; code 00 in /F5 is glyph 256, so both
    // sides of the font boundary are used.
    const fs::path ops = dir.file("c.ops", "BT 72 700 Td /F4 24 Tf <0001FF> Tj /F5 24 Tf <00> Tj ET\n");
    PdfWritePage page;
    page.width = kPageW;
    page.height = kPageH;
    page.contentPath = ops;
    page.outlineGlyphs = glyphs;
    std::string error;
    ASSERT_TRUE(NativePdfWriter::writeOnePage(page, dir / "t.pdf", &error)) << error;

    EXPECT_EQ(run({qpdf->string(), "--check", (dir / "t.pdf").string()}).status, 0);
    const std::string fonts = run({pdffonts->string(), (dir / "t.pdf").string()}).out;
    std::size_t type3 = 0;
    for (std::size_t at = fonts.find("Type 3"); at != std::string::npos; at = fonts.find("Type 3", at + 1)) ++type3;
    EXPECT_EQ(type3, 2u) << fonts;
    // U+4E00, U+4E01, U+4EFF, then U+4F00.
    EXPECT_NE(run({pdftotext->string(), "-enc", "UTF-8", (dir / "t.pdf").string(), "-"})
                  .out.find("\xE4\xB8\x80\xE4\xB8\x81\xE4\xBB\xBF\xE4\xBC\x80"),
              std::string::npos);
}

}  // namespace
