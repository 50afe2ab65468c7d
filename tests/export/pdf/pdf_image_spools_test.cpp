// PNG and JPEG decoding into raw spools: every PNG colour type and bit depth against PIL's decode of the same
// file, JPEG refusals and limits, the cache, and the spool files' lifetime and protection.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>

#include "export/pdf/jpeg_session.h"
#include "export/pdf/pdf_image_spools.h"
#include "pdf_image_decode.h"
#include "pdf_test_util.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ov::pdf::EncodedPdfImage;
using ov::pdf::PdfImageSpools;
using ov::pdf::PdfRasterImage;
using ov::pdf::testing::readFile;

// Spools go to TMPDIR; each test gets its own, so leftovers are visible.
class ImageSpoolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) savedTmp_ = old;
        fs::create_directories(spoolDir);
        ::setenv("TMPDIR", spoolDir.c_str(), 1);
    }
    void TearDown() override {
        if (savedTmp_)
            ::setenv("TMPDIR", savedTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    static EncodedPdfImage placed(const fs::path& p) {
        EncodedPdfImage in;
        in.path = p;
        in.x = 1;
        in.y = 2;
        in.width = 30;
        in.height = 40;
        return in;
    }
    std::string decodeError(PdfImageSpools& spools, const EncodedPdfImage& in) {
        PdfRasterImage out;
        out.pixelWidth = 99;
        std::string error;
        EXPECT_FALSE(spools.decode(in, out, &error)) << in.path;
        EXPECT_EQ(out.pixelWidth, 99u) << "out written on failure";
        return error;
    }
    void needFixtures(const char* kind) {
        if (ov::pdf::testing::fixturePython().empty()) GTEST_SKIP() << "no python3 with PIL and fontTools";
        ov::pdf::testing::makeFixtures(kind, dir.path());
    }

    ov::testing::TempDir dir{"pdf-images"};
    fs::path spoolDir = dir / "tmp";
    std::optional<std::string> savedTmp_;
};

TEST_F(ImageSpoolsTest, PngOfEveryColourTypeAndDepthMatchesPil) {
    needFixtures("png");
    int cases = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().extension() != ".png") continue;
        ++cases;
        const std::string rgba = readFile(fs::path(e.path()).replace_extension(".rgba"));
        PdfImageSpools spools;
        PdfRasterImage out;
        std::string error;
        ASSERT_TRUE(spools.decode(placed(e.path()), out, &error)) << e.path() << ": " << error;
        const std::size_t pixels = std::size_t(out.pixelWidth) * out.pixelHeight;
        ASSERT_EQ(pixels * 4, rgba.size()) << e.path();
        EXPECT_EQ(out.rgb, 1);
        std::string rgb, alpha;
        bool opaque = true;
        for (std::size_t k = 0; k < pixels; ++k) {
            rgb.append(rgba, 4 * k, 3);
            alpha += rgba[4 * k + 3];
            opaque = opaque && rgba[4 * k + 3] == '\xFF';
        }
        // Colour under a fully transparent pixel carries no information; compare it only where it shows.
        const std::string got = readFile(out.samplePath);
        ASSERT_EQ(got.size(), rgb.size()) << e.path();
        for (std::size_t k = 0; k < pixels; ++k)
            if (alpha[k] != '\0') {
                ASSERT_EQ(got.substr(3 * k, 3), rgb.substr(3 * k, 3)) << e.path() << " pixel " << k;
            }
        if (opaque) {
            EXPECT_TRUE(out.alphaPath.empty()) << e.path();
        } else {
            ASSERT_FALSE(out.alphaPath.empty()) << e.path();
            EXPECT_EQ(readFile(out.alphaPath), alpha) << e.path();
        }
    }
    EXPECT_EQ(cases, 27);
}

TEST_F(ImageSpoolsTest, JpegDecodingAndRefusals) {
    needFixtures("jpeg");
    PdfImageSpools spools;
    PdfRasterImage out;
    ASSERT_TRUE(spools.decode(placed(dir / "rgb.jpg"), out));
    EXPECT_EQ(out.pixelWidth, 16u);
    EXPECT_EQ(out.pixelHeight, 8u);
    EXPECT_TRUE(out.alphaPath.empty());
    const std::string pil = readFile(dir / "rgb.rgba"), got = readFile(out.samplePath);
    ASSERT_EQ(got.size(), 16u * 8 * 3);
    for (std::size_t k = 0; k < 16 * 8; ++k)  // both are libjpeg underneath; allow for a different IDCT
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((unsigned char)got[3 * k + c], (unsigned char)pil[4 * k + c], 2) << "pixel " << k;

    for (const char* name : {"upper.JPEG", "grey.jpg", "progressive.jpg"}) {
        PdfRasterImage im;
        std::string error;
        EXPECT_TRUE(spools.decode(placed(dir / name), im, &error)) << name << ": " << error;
        EXPECT_EQ(fs::file_size(im.samplePath), std::uint64_t(im.pixelWidth) * im.pixelHeight * 3) << name;
    }
    EXPECT_EQ(decodeError(spools, placed(dir / "cmyk.jpg")),
              "CMYK JPEG needs an ICC-aware decoder; refusing inaccurate colors");
    EXPECT_EQ(decodeError(spools, placed(dir / "missing.jpg")), "cannot open JPEG image");
    const fs::path notJpeg = dir.file("text.jpg", "not a jpeg at all");
    EXPECT_EQ(decodeError(spools, placed(notJpeg)).rfind("JPEG decode failed: ", 0), 0u);

    // Huge frames claimed by small files are refused from the header, before any whole-image buffer.
    for (const char* name : {"huge_baseline.jpg", "huge_progressive.jpg"}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(decodeError(spools, placed(dir / name)), "JPEG dimensions exceed resource budget") << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
    }
    EXPECT_EQ(decodeError(spools, placed(dir / "many_scans.jpg")),
              "JPEG decode failed: more than " + std::to_string(ov::jpeg::kMaxJpegScans) + " progressive scans");
}

TEST_F(ImageSpoolsTest, PixelLimit) {
    needFixtures("big");
    PdfImageSpools spools;
    for (const char* name : {"big_8192.png", "big_8192.jpg"}) {
        PdfRasterImage out;
        std::string error;
        ASSERT_TRUE(spools.decode(placed(dir / name), out, &error)) << name << ": " << error;
        EXPECT_EQ(out.pixelWidth, 8192u);
        EXPECT_EQ(out.pixelHeight, 4096u);
        EXPECT_EQ(fs::file_size(out.samplePath), 8192u * 4096 * 3);
        const std::string head = readFile(out.samplePath).substr(0, 3);
        EXPECT_NEAR((unsigned char)head[2], 200, 3) << name;
    }
    EXPECT_EQ(decodeError(spools, placed(dir / "big_8193.png")), "PNG dimensions exceed resource budget");
    EXPECT_EQ(decodeError(spools, placed(dir / "big_8193.jpg")), "JPEG dimensions exceed resource budget");
}

TEST_F(ImageSpoolsTest, RefusalsBeforeTheFileIsRead) {
    PdfImageSpools spools;
    const fs::path missing = dir / "nothing.png";
    for (auto change : std::vector<std::function<void(EncodedPdfImage&)>>{
             [](EncodedPdfImage& in) { in.width = 0; }, [](EncodedPdfImage& in) { in.height = -3; },
             [](EncodedPdfImage& in) { in.x = std::nan(""); },
             [](EncodedPdfImage& in) { in.y = std::numeric_limits<double>::infinity(); }}) {
        EncodedPdfImage in = placed(missing);
        change(in);
        EXPECT_EQ(decodeError(spools, in), "invalid encoded image placement");
    }
    const fs::path png = dir.file("fake.png", "nope");
    for (const char* name : {"photo.jpe", "image.gif", "noext"})
        EXPECT_EQ(decodeError(spools, placed(dir.file(name, readFile(png)))),
                  "unsupported PDF image input (PNG/JPEG only)");
    EXPECT_EQ(decodeError(spools, placed(png)).rfind("PNG header failed: ", 0), 0u);
    EXPECT_TRUE(spools.spools().empty());
}

TEST_F(ImageSpoolsTest, CachedByNormalPathWithEachRequestsPlacement) {
    needFixtures("png");
    PdfImageSpools spools;
    PdfRasterImage first, second;
    ASSERT_TRUE(spools.decode(placed(dir / "ct6_d8.png"), first));
    EncodedPdfImage again = placed(dir / "sub" / ".." / "ct6_d8.png");
    again.x = 500;
    again.overlay = true;
    ASSERT_TRUE(spools.decode(again, second));
    EXPECT_EQ(second.samplePath, first.samplePath);
    EXPECT_EQ(second.alphaPath, first.alphaPath);
    EXPECT_EQ(second.x, 500);
    EXPECT_TRUE(second.overlay);
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(spools.spools().size(), 2u);
    EXPECT_EQ(spools.cache().size(), 1u);
    EXPECT_EQ(spools.cache().begin()->second.x, 1);
}

TEST_F(ImageSpoolsTest, SpoolsArePrivateFilesWithoutANameGoneWithTheDecoder) {
    needFixtures("png");
    std::vector<fs::path> made;
    {
        PdfImageSpools spools;
        PdfRasterImage out;
        ASSERT_TRUE(spools.decode(placed(dir / "ct6_d8.png"), out));
        made = spools.spools();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0], out.samplePath);
        EXPECT_EQ(made[1], out.alphaPath);
        for (const fs::path& p : made) {
            struct stat st {};
            ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
            EXPECT_EQ(st.st_nlink, 0u) << p;  // no name anywhere: nothing to remove, however the program ends
        }
        EXPECT_EQ(fs::file_size(made[0]), 3u * out.pixelWidth * out.pixelHeight);
        EXPECT_TRUE(ov::pdf::testing::listFolder(spoolDir).empty());
    }
    for (const fs::path& p : made) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(ov::pdf::testing::listFolder(spoolDir).empty());
}

TEST_F(ImageSpoolsTest, FailedSpoolWriteStillRemovesTheSpool) {
    needFixtures("png");
    // In a child whose files may not grow: the first spool is created, its write fails, and the decoder's end
    // removes it.
    const std::string result = ov::pdf::testing::withFileSizeLimit(10, [&] {
        std::string error;
        std::string listed;
        {
            PdfImageSpools spools;
            PdfRasterImage out;
            if (spools.decode(placed(dir / "ct6_d8.png"), out, &error)) return std::string("decoded");
            for (const fs::path& p : spools.spools()) listed += fs::exists(p) ? "present " : "absent ";
        }
        return error + "|" + listed + "|" + std::to_string(ov::pdf::testing::listFolder(spoolDir).size());
    });
    EXPECT_EQ(result, "cannot write PDF image spool|present |0");
}

}  // namespace
