// The PDF file writer: object plan, byte layout, streams, resources, Info strings, limits and refusals. Every
// refusal leaves an existing target byte for byte as it was and no staging file beside it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <thread>

#include "export/pdf/native_pdf_writer.h"
#include "pdf_metadata.h"
#include "pdf_test_util.h"
#include "test_support/temp_dir.h"
#include "ttf_builder.h"

namespace {

namespace fs = std::filesystem;
using ov::pdf::NativePdfWriter;
using ov::pdf::PdfDocumentInfo;
using ov::pdf::PdfFontResource;
using ov::pdf::PdfRasterImage;
using ov::pdf::PdfWritePage;
using ov::pdf::PdfWriteStats;
using ov::pdf::testing::inflate;
using ov::pdf::testing::PdfFile;
using ov::pdf::testing::readFile;

// The standard font, an object of its own after the content lengths.
std::string helvetica(int object) { return "/F1 " + std::to_string(object) + " 0 R"; }

class PdfWriterTest : public ::testing::Test {
protected:
    fs::path spool(const std::string& name, const std::string& content) { return dir.file(name, content); }

    PdfWritePage page(const fs::path& content, double w = 595.2756, double h = 841.8898) {
        PdfWritePage p;
        p.width = w;
        p.height = h;
        p.contentPath = content;
        return p;
    }

    // A grey or RGB image with its spools; `alpha` adds an alpha spool.
    PdfRasterImage image(const std::string& name, std::uint32_t w, std::uint32_t h, bool rgb, bool alpha) {
        PdfRasterImage im;
        std::string samples(std::size_t(w) * h * (rgb ? 3 : 1), '\0');
        for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<char>(k * 7 + name.size());
        im.samplePath = dir.file(name + ".rgb", samples);
        if (alpha) im.alphaPath = dir.file(name + ".alpha", std::string(std::size_t(w) * h, '\x80'));
        im.pixelWidth = w;
        im.pixelHeight = h;
        im.rgb = rgb ? 1 : 0;
        im.x = 10;
        im.y = 20;
        im.width = 100;
        im.height = 50;
        return im;
    }

    PdfFontResource font(const std::string& bytes) {
        fontBytes_.push_back(std::vector<unsigned char>(bytes.begin(), bytes.end()));
        PdfFontResource f;
        f.fontFile = fontBytes_.back();
        f.cidToGidMap = std::string_view("\0\0\0\x05", 4);
        f.toUnicode = "cmap text";
        f.widths = "1 [600] ";
        f.ascent = 800;
        f.descent = -200;
        f.capHeight = 688;
        return f;
    }

    // Writes and expects success; returns the file.
    PdfFile write(const std::vector<PdfWritePage>& pages, const PdfDocumentInfo& info = {},
                  PdfWriteStats* stats = nullptr) {
        std::string error;
        EXPECT_TRUE(NativePdfWriter::writePages(pages, target, &error, stats, info)) << error;
        return PdfFile(readFile(target));
    }

    // Writes over an existing target and expects the refusal; the target and the folder stay as they were.
    void expectRefused(const std::vector<PdfWritePage>& pages, const std::string& message,
                       const PdfDocumentInfo& info = {}) {
        ov::pdf::testing::writeFile(target, "old target bytes");
        const auto before = ov::pdf::testing::listFolder(dir.path());
        std::string error;
        PdfWriteStats stats;
        stats.pageCount = 77;
        EXPECT_FALSE(NativePdfWriter::writePages(pages, target, &error, &stats, info));
        EXPECT_EQ(error, message);
        EXPECT_EQ(stats.pageCount, 77u) << "stats written on failure";
        EXPECT_EQ(readFile(target), "old target bytes");
        EXPECT_EQ(ov::pdf::testing::listFolder(dir.path()), before);
    }

    ov::testing::TempDir dir{"pdf-writer"};
    fs::path target = dir / "plan.pdf";
    std::vector<std::vector<unsigned char>> fontBytes_;
};

TEST_F(PdfWriterTest, OnePageWithoutResourcesIsTheSmallestPlan) {
    const std::string ops = "0 0 m 100 100 l S\n";
    PdfWriteStats stats;
    const PdfFile pdf = write({page(spool("c.ops", ops))}, {}, &stats);
    const std::string& b = pdf.bytes();
    const std::string start =
        "%PDF-1.7\n%Wendrell Native PDF\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R ] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Contents 4 0 R /Resources << "
        "/Font << " +
        helvetica(7) +
        " >> >> >>\nendobj\n"
        "4 0 obj\n<< /Length 6 0 R /Filter /FlateDecode >>\nstream\n";
    EXPECT_EQ(b.substr(0, start.size()), start);
    EXPECT_EQ(pdf.size(), 8u);
    EXPECT_EQ(pdf.object(7).dict, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    EXPECT_EQ(pdf.object(5).dict, "<< /Producer (Wendrell Inc. Native PDF) /Creator (Orvaline Vantrelix) >>");
    EXPECT_EQ(inflate(*pdf.object(4).stream), ops);
    EXPECT_EQ(pdf.object(6).dict, std::to_string(pdf.object(4).stream->size()));
    EXPECT_EQ(pdf.trailer().substr(0, pdf.trailer().find("startxref")),
              "trailer\n<< /Size 8 /Root 1 0 R /Info 5 0 R >>\n");
    EXPECT_EQ(b.substr(b.size() - 7), "\n%%EOF\n");
    // Objects follow each other in number order here, each where the xref says.
    for (std::size_t n = 1; n + 1 < pdf.size(); ++n) EXPECT_LT(pdf.offset(n), pdf.offset(n + 1));

    EXPECT_EQ(stats.contentBytes, ops.size());
    EXPECT_EQ(stats.streamBytes, pdf.object(4).stream->size());
    EXPECT_EQ(stats.objectCount, 7u);
    EXPECT_TRUE(stats.compressed);
    EXPECT_EQ(stats.pageCount, 1u);
    EXPECT_EQ(stats.imageCount, 0u);
    EXPECT_EQ(stats.imageBytes, 0u);
}

TEST_F(PdfWriterTest, TwoPagesWithoutResources) {
    const fs::path empty = spool("empty.ops", "");
    const PdfFile pdf = write({page(empty, 100, 200), page(empty, 14400, 0.5)});
    EXPECT_EQ(pdf.object(2).dict, "<< /Type /Pages /Kids [3 0 R 5 0 R ] /Count 2 >>");
    EXPECT_NE(pdf.object(5).dict.find("/MediaBox [0 0 14400.0000 0.5000] /Contents 6 0 R"), std::string::npos);
    EXPECT_NE(pdf.object(7).dict.find("/Producer"), std::string::npos);
    EXPECT_EQ(pdf.object(4).dict, "<< /Length 8 0 R /Filter /FlateDecode >>");
    EXPECT_EQ(pdf.object(6).dict, "<< /Length 9 0 R /Filter /FlateDecode >>");
    EXPECT_EQ(inflate(*pdf.object(6).stream), "");  // an empty spool is still a valid deflate stream
    EXPECT_EQ(pdf.size(), 11u);
}

TEST_F(PdfWriterTest, FullResourcePlanOfTwoPages) {
    const PdfFontResource uni = font(ov::pdf::testing::TtfBuilder::build({}));
    const PdfFontResource sym = font(std::string(3000, 'S'));
    const std::string ops1 = "/GS0 gs BT /F2 12 Tf <0001> Tj ET\n", ops2 = "/GS1 gs BT /F3 9 Tf <0001> Tj ET\n";
    PdfWritePage p1 = page(spool("p1.ops", ops1)), p2 = page(spool("p2.ops", ops2));
    for (PdfWritePage* p : {&p1, &p2}) {
        p->unicodeFont = &uni;
        p->symbolFont = &sym;
    }
    p1.alphas = {0.5, 0.25};
    p2.alphas = {0.25, 0.5, 0.25};
    PdfRasterImage under = image("im", 4, 3, true, true);
    PdfRasterImage over = under;
    over.overlay = true;
    over.x = -5.5;
    over.samplePath = dir.path() / "." / "im.rgb";  // another spelling of the same spool
    p1.images = {under};
    p2.images = {over, under};
    PdfWriteStats stats;
    const PdfFile pdf = write({p1, p2}, {}, &stats);

    EXPECT_EQ(pdf.size(), 29u);
    EXPECT_NE(pdf.object(7).dict.find("/Producer"), std::string::npos);
    EXPECT_EQ(pdf.object(3).dict,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Contents 4 0 R /Resources << /Font << " +
                  helvetica(28) +
                  " /F2 8 0 R /F3 14 0 R >> /XObject << /Im1 22 0 R >> /ExtGState << /GS0 21 0 R /GS1 20 0 R >> >> "
                  ">>");
    EXPECT_NE(pdf.object(5).dict.find(
                  "/XObject << /Im1 22 0 R /Im2 22 0 R >> /ExtGState << /GS0 20 0 R /GS1 21 0 R /GS2 20 0 R >> >> >>"),
              std::string::npos);

    for (const auto& [base, name, file] :
         {std::tuple{8u, "WendrellUnicode", &uni}, std::tuple{14u, "WendrellSymbols", &sym}}) {
        const std::string n = name;
        EXPECT_EQ(pdf.object(base).dict, "<< /Type /Font /Subtype /Type0 /BaseFont /" + n +
                                             " /Encoding /Identity-H /DescendantFonts [" + std::to_string(base + 1) +
                                             " 0 R] /ToUnicode " + std::to_string(base + 5) + " 0 R >>");
        EXPECT_EQ(pdf.object(base + 1).dict,
                  "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + n +
                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                      std::to_string(base + 2) + " 0 R /CIDToGIDMap " + std::to_string(base + 4) +
                      " 0 R /DW 1000 /W [1 [600] ] >>");
        EXPECT_EQ(pdf.object(base + 2).dict, "<< /Type /FontDescriptor /FontName /" + n +
                                                 " /Flags 4 /FontBBox [-200 -300 1800 1200] /ItalicAngle 0 /Ascent "
                                                 "800 /Descent -200 /CapHeight 688 /StemV 80 /FontFile2 " +
                                                 std::to_string(base + 3) + " 0 R >>");
        const PdfFontResource& f = *file;
        const std::string size = std::to_string(f.fontFile.size()), packed = *pdf.object(base + 3).stream;
        EXPECT_EQ(pdf.object(base + 3).dict,
                  "<< /Length " + std::to_string(packed.size()) + " /Length1 " + size + " /Filter /FlateDecode >>");
        EXPECT_EQ(inflate(packed), std::string(f.fontFile.begin(), f.fontFile.end()));
        EXPECT_EQ(pdf.object(base + 4).dict, "<< /Length 4  >>");
        EXPECT_EQ(*pdf.object(base + 4).stream, std::string("\0\0\0\x05", 4));
        EXPECT_EQ(pdf.object(base + 5).dict, "<< /Length 9  >>");
        EXPECT_EQ(*pdf.object(base + 5).stream, "cmap text");
    }
    EXPECT_EQ(pdf.object(20).dict, "<< /Type /ExtGState /ca 0.250000 /CA 0.250000 >>");
    EXPECT_EQ(pdf.object(21).dict, "<< /Type /ExtGState /ca 0.500000 /CA 0.500000 >>");
    EXPECT_EQ(pdf.object(22).dict,
              "<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
              "/Length 23 0 R /SMask 24 0 R /Filter /FlateDecode >>");
    EXPECT_EQ(inflate(*pdf.object(22).stream), readFile(under.samplePath));
    EXPECT_EQ(pdf.object(24).dict,
              "<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8 "
              "/Length 25 0 R /Filter /FlateDecode >>");
    EXPECT_EQ(inflate(*pdf.object(24).stream), readFile(under.alphaPath));
    // Underlays before the page's own operators, overlays after them.
    const std::string place1 = "q 100.0000 0 0 50.0000 10.0000 20.0000 cm /Im1 Do Q\n";
    EXPECT_EQ(inflate(*pdf.object(4).stream), place1 + ops1);
    EXPECT_EQ(inflate(*pdf.object(6).stream), "q 100.0000 0 0 50.0000 10.0000 20.0000 cm /Im2 Do Q\n" + ops2 +
                                                  "q 100.0000 0 0 50.0000 -5.5000 20.0000 cm /Im1 Do Q\n");
    EXPECT_EQ(pdf.object(26).dict, std::to_string(pdf.object(4).stream->size()));
    EXPECT_EQ(pdf.object(27).dict, std::to_string(pdf.object(6).stream->size()));
    // From the images on, each length follows its stream: image 22, length 23, mask 24, length 25.
    EXPECT_LT(pdf.offset(21), pdf.offset(22));
    EXPECT_LT(pdf.offset(22), pdf.offset(23));
    EXPECT_LT(pdf.offset(23), pdf.offset(24));
    EXPECT_LT(pdf.offset(25), pdf.offset(26));

    EXPECT_EQ(stats.imageCount, 1u);
    EXPECT_EQ(stats.imageBytes, 4u * 3 * 3 + 4 * 3);
    EXPECT_EQ(stats.objectCount, 28u);
    EXPECT_EQ(stats.streamBytes, pdf.object(4).stream->size() + pdf.object(6).stream->size() +
                                     pdf.object(22).stream->size() + pdf.object(24).stream->size());

    if (const auto qpdf = ov::pdf::testing::findTool("qpdf")) {
        const auto r = ov::pdf::testing::run({qpdf->string(), "--check", target.string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
}

TEST_F(PdfWriterTest, DistinctImagesByKey) {
    const PdfRasterImage a = image("a", 2, 2, true, false);
    PdfRasterImage aWithAlpha = a;
    aWithAlpha.alphaPath = dir.file("a.alpha", "1234");
    PdfRasterImage aAsGrey = a;  // the same spool declared grey: 4 samples, so it must be 4 bytes long
    aAsGrey.rgb = 0;
    aAsGrey.samplePath = dir.file("g.rgb", "abcd");
    PdfRasterImage aDoubled = a;
    aDoubled.samplePath = fs::path(dir.path().string() + "//a.rgb");
    PdfWritePage p1 = page(spool("c.ops", "")), p2 = p1;
    p1.images = {a, aWithAlpha, aDoubled};
    p2.images = {aAsGrey, a};
    PdfWriteStats stats;
    const PdfFile pdf = write({p1, p2}, {}, &stats);
    EXPECT_EQ(stats.imageCount, 3u);
    EXPECT_NE(pdf.object(3).dict.find("/XObject << /Im1 8 0 R /Im2 9 0 R /Im3 8 0 R >>"), std::string::npos);
    EXPECT_NE(pdf.object(5).dict.find("/XObject << /Im1 10 0 R /Im2 8 0 R >>"), std::string::npos);
    EXPECT_NE(pdf.object(10).dict.find("/ColorSpace /DeviceGray"), std::string::npos);

    // The size check applies to each declaration: the 12-byte spool declared grey is refused.
    aAsGrey.samplePath = a.samplePath;
    p2.images = {aAsGrey};
    expectRefused({p1, p2}, "PDF image raw sample count mismatch or missing file");
}

TEST_F(PdfWriterTest, InfoStrings) {
    PdfDocumentInfo info;
    info.title = "Plan (rev 2)";
    info.subject = "caf\xC3\xA9";
    info.keywords = "\xF0\x9F\x98\x80\tx";
    const PdfFile pdf = write({page(spool("c.ops", ""))}, info);
    EXPECT_EQ(pdf.object(5).dict,
              "<< /Producer (Wendrell Inc. Native PDF) /Creator (Orvaline Vantrelix) /Title (Plan \\(rev 2\\)) "
              "/Subject <FEFF00630061006600E9> /Keywords <FEFFD83DDE0000090078> >>");

    const PdfWritePage one = page(spool("c.ops", ""));
    ASSERT_TRUE(NativePdfWriter::writeOnePage(one, target));
    EXPECT_EQ(PdfFile(readFile(target)).object(5).dict,
              "<< /Producer (Wendrell Inc. Native PDF) /Creator (Orvaline Vantrelix) /Author (Wendrell Inc.) >>");
}

TEST_F(PdfWriterTest, MetadataStringForms) {
    using ov::pdf::pdfMetadataString;
    EXPECT_EQ(pdfMetadataString(""), "()");
    EXPECT_EQ(pdfMetadataString("a\\b(c)"), "(a\\\\b\\(c\\))");
    EXPECT_EQ(pdfMetadataString("\xC3\xA9"), "<FEFF00E9>");
    EXPECT_EQ(pdfMetadataString("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");
    EXPECT_EQ(pdfMetadataString("a\x7F"), "<FEFF0061007F>");
    EXPECT_EQ(pdfMetadataString("\xF4\x8F\xBF\xBF"), "<FEFFDBFFDFFF>");  // U+10FFFF
    EXPECT_EQ(pdfMetadataString(std::string(4096, 'x')), "(" + std::string(4096, 'x') + ")");
    const std::vector<std::pair<std::string, std::string>> bad = {
        {std::string(4097, 'x'), "PDF metadata string exceeds 4KiB"},
        {"\x80", "invalid UTF-8 in PDF metadata"},
        {"\xC0\x80", "invalid UTF-8 in PDF metadata"},
        {"\xC1\xBF", "invalid UTF-8 in PDF metadata"},
        {"\xF5\x80\x80\x80", "invalid UTF-8 in PDF metadata"},
        {"\xE2\x82", "truncated UTF-8 in PDF metadata"},
        {"\xE2\x41", "truncated UTF-8 in PDF metadata"},
        {"\xE2\x82\x41", "invalid UTF-8 continuation in PDF metadata"},
        {"\xED\xA0\x80", "invalid Unicode scalar in PDF metadata"},
        {"\xE0\x81\xBF", "invalid Unicode scalar in PDF metadata"},
        {"\xF0\x8F\xBF\xBF", "invalid Unicode scalar in PDF metadata"},
        {"\xF4\x90\x80\x80", "invalid Unicode scalar in PDF metadata"},
    };
    for (const auto& [text, message] : bad) {
        try {
            pdfMetadataString(text);
            ADD_FAILURE() << "accepted " << text.size() << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    PdfDocumentInfo info;
    info.author = "\xED\xA0\x80";
    expectRefused({page(spool("c.ops", ""))}, "invalid Unicode scalar in PDF metadata", info);
}

TEST_F(PdfWriterTest, PageCountAndMediaBoxLimits) {
    const fs::path ops = spool("c.ops", "");
    EXPECT_NO_FATAL_FAILURE(write(std::vector<PdfWritePage>(1024, page(ops))));
    EXPECT_EQ(PdfFile(readFile(target)).size(), 2 * 1024 + 4 + 1024 + 1u);
    expectRefused({}, "PDF needs 1..1024 pages and a target file");
    expectRefused(std::vector<PdfWritePage>(1025, page(ops)), "PDF needs 1..1024 pages and a target file");
    std::string error;
    EXPECT_FALSE(NativePdfWriter::writePages(std::vector<PdfWritePage>{page(ops)}, "", &error));
    EXPECT_EQ(error, "PDF needs 1..1024 pages and a target file");

    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (const double bad : {14400.0001, 0.0, -1.0, inf, nan}) {
        expectRefused({page(ops, bad, 100)}, "invalid PDF MediaBox");
        expectRefused({page(ops), page(ops, 100, bad)}, "invalid PDF MediaBox");
    }
}

TEST_F(PdfWriterTest, FontResourceRefusals) {
    const fs::path ops = spool("c.ops", "");
    const PdfFontResource good = font("ttf bytes");
    PdfWritePage p = page(ops);
    p.symbolFont = &good;
    expectRefused({p}, "symbol fallback without primary font");

    PdfFontResource noWidths = good, noMap = good, noCmap = good, empty = good;
    noWidths.widths = "";
    noMap.cidToGidMap = "";
    noCmap.toUnicode = "";
    empty.fontFile = {};
    for (const PdfFontResource* f : {&noWidths, &noMap, &noCmap, &empty}) {
        p.unicodeFont = &good;
        p.symbolFont = f;
        expectRefused({p}, "incomplete Unicode font resource");
        p.unicodeFont = f;
        p.symbolFont = nullptr;
        expectRefused({p}, "incomplete Unicode font resource");
    }
    const PdfFontResource big = font(std::string(50331648, 'x'));
    PdfFontResource tooBig = big;
    std::vector<unsigned char> extra(50331649);
    tooBig.fontFile = extra;
    p.unicodeFont = &tooBig;
    expectRefused({p}, "incomplete Unicode font resource");
    p.unicodeFont = &big;
    EXPECT_NO_FATAL_FAILURE(write({p}));
    EXPECT_EQ(inflate(PdfFile(readFile(target)).object(9).stream.value()).size(), 50331648u);

    // Identity of the pointers, not equality of the fonts.
    const PdfFontResource copy = good;
    PdfWritePage a = page(ops), b = page(ops);
    a.unicodeFont = &good;
    b.unicodeFont = &copy;
    expectRefused({a, b}, "all pages must share the same prepared CID font resources");
    b.unicodeFont = &good;
    b.symbolFont = &good;
    expectRefused({a, b}, "all pages must share the same prepared CID font resources");
}

TEST_F(PdfWriterTest, TransparencyStates) {
    const fs::path ops = spool("c.ops", "");
    PdfWritePage p = page(ops);
    for (int i = 0; i < 256; ++i) p.alphas.push_back(i / 255.0);
    const PdfFile pdf = write({p});
    EXPECT_EQ(pdf.object(6).dict, "<< /Type /ExtGState /ca 0.000000 /CA 0.000000 >>");
    EXPECT_EQ(pdf.object(6 + 255).dict, "<< /Type /ExtGState /ca 1.000000 /CA 1.000000 >>");
    p.alphas.push_back(0.5);
    expectRefused({p}, "too many PDF transparency states");
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -0.1, 1.0000001}) {
        p.alphas = {0.5, bad};
        expectRefused({p}, "PDF alpha out of range");
    }
    p.alphas = {-0.0, 0.0};
    EXPECT_NE(write({p}).object(6).dict.find("/ca 0.000000"), std::string::npos);
}

TEST_F(PdfWriterTest, ImageRefusals) {
    const fs::path ops = spool("c.ops", "");
    PdfWritePage p = page(ops);
    const PdfRasterImage good = image("g", 3, 2, true, true);
    auto with = [&](auto change) {
        PdfRasterImage im = good;
        change(im);
        p.images = {good, im};
        return std::vector<PdfWritePage>{p};
    };
    const double nan = std::nan("");
    const std::string dims = "invalid PDF image dimensions or placement";
    expectRefused(with([](PdfRasterImage& im) { im.pixelWidth = 0; }), dims);
    expectRefused(with([](PdfRasterImage& im) { im.pixelHeight = 16385; }), dims);
    expectRefused(with([&](PdfRasterImage& im) { im.x = nan; }), dims);
    expectRefused(with([](PdfRasterImage& im) { im.y = -std::numeric_limits<double>::infinity(); }), dims);
    expectRefused(with([](PdfRasterImage& im) { im.width = 0; }), dims);
    expectRefused(with([](PdfRasterImage& im) { im.height = -1; }), dims);
    expectRefused(with([](PdfRasterImage& im) { im.pixelWidth = 16384, im.pixelHeight = 5462; }),
                  "PDF image exceeds 256MiB per-resource budget");
    const std::string samples = "PDF image raw sample count mismatch or missing file";
    expectRefused(with([&](PdfRasterImage& im) { im.samplePath = dir.file("short.rgb", std::string(17, 'x')); }),
                  samples);
    expectRefused(with([&](PdfRasterImage& im) { im.samplePath = dir / "missing.rgb"; }), samples);
    expectRefused(with([&](PdfRasterImage& im) { im.alphaPath = dir.file("long.alpha", std::string(7, 'x')); }),
                  "PDF image alpha plane size mismatch or missing file");
    expectRefused(with([&](PdfRasterImage& im) { im.alphaPath = dir / "missing.alpha"; }),
                  "PDF image alpha plane size mismatch or missing file");
}

TEST_F(PdfWriterTest, LargestImagesAreAccepted) {
    // Sparse spools: the sizes are what the limits look at.
    const fs::path ops = spool("c.ops", "");
    PdfRasterImage grey, rgb;
    for (auto [im, w, h, comps, name] :
         {std::tuple{&grey, 16384u, 16384u, 1, "grey"}, std::tuple{&rgb, 16384u, 5461u, 3, "rgb"}}) {
        im->samplePath = dir / name;
        ov::pdf::testing::writeFile(im->samplePath, "");
        fs::resize_file(im->samplePath, std::uint64_t(w) * h * comps);
        im->pixelWidth = w;
        im->pixelHeight = h;
        im->rgb = comps == 3;
        im->width = im->height = 10;
    }
    PdfWritePage p = page(ops);
    p.images = {grey, rgb};
    PdfWriteStats stats;
    std::string error;
    ASSERT_TRUE(NativePdfWriter::writePages(std::vector<PdfWritePage>{p}, target, &error, &stats)) << error;
    EXPECT_EQ(stats.imageBytes, 268435456u + 268419072u);
}

TEST_F(PdfWriterTest, FileSystemRefusals) {
    expectRefused({page(dir / "missing.ops")}, "PDF graphics spool missing: No such file or directory");

    const fs::path ops = spool("c.ops", "");
    std::string error;
    EXPECT_FALSE(NativePdfWriter::writePages(std::vector<PdfWritePage>{page(ops)}, dir / "no" / "x.pdf", &error));
    EXPECT_EQ(error, "cannot create native PDF staging file: No such file or directory");

    // A folder that cannot be examined: every status query fails.
    fs::create_symlink("loop", dir / "loop");
    EXPECT_FALSE(NativePdfWriter::writePages(std::vector<PdfWritePage>{page(ops)}, dir / "loop" / "x.pdf", &error));
    EXPECT_EQ(error, "cannot allocate PDF stage file path");
}

TEST_F(PdfWriterTest, OnlyARegularFileIsReplaced) {
    // A folder and a FIFO at the target stay as they were, and nothing is left beside them.
    const fs::path ops = spool("c.ops", "");
    fs::create_directories(dir / "busy" / "inside");
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    const fs::path elsewhere = dir.file("elsewhere.pdf", "not ours");
    fs::create_symlink(elsewhere, target);
    const auto before = ov::pdf::testing::listFolder(dir.path());
    const std::pair<fs::path, const char*> cases[] = {
        {dir / "busy", "cannot replace something that is not a regular file"},
        {dir / "pipe.pdf", "cannot replace something that is not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        std::string error;
        EXPECT_FALSE(NativePdfWriter::writePages(std::vector<PdfWritePage>{page(ops)}, path, &error));
        EXPECT_EQ(error, message) << path;
    }
    EXPECT_EQ(ov::pdf::testing::listFolder(dir.path()), before);
    EXPECT_EQ(fs::status(dir / "pipe.pdf").type(), fs::file_type::fifo);
    // A link is followed: the file it names is replaced, the link stays.
    std::string error;
    EXPECT_TRUE(NativePdfWriter::writePages(std::vector<PdfWritePage>{page(ops)}, target, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_TRUE(readFile(elsewhere).starts_with("%PDF-1.7")) << readFile(elsewhere).substr(0, 16);
}

TEST_F(PdfWriterTest, UniqueSiblingNames) {
    const fs::path a = NativePdfWriter::uniqueSibling(target, ".pdf.tmp");
    const fs::path b = NativePdfWriter::uniqueSibling(target, ".pdf.tmp");
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(a.string(), std::regex(std::regex_replace(target.string(), std::regex("\\."), "\\.") +
                                                        "\\.-?[0-9]+\\.[0-9]+\\.pdf\\.tmp")))
        << a;
    std::vector<std::thread> threads;
    std::vector<std::vector<fs::path>> names(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) names[t].push_back(NativePdfWriter::uniqueSibling(target, ".rgb"));
        });
    for (auto& t : threads) t.join();
    std::set<fs::path> all;
    for (const auto& list : names) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 1600u);
}

}  // namespace
