// The review PNG writer: files checked by pngcheck and decoded by libpng's own reader to the same bytes;
// the byte layout of the smallest file; every failure leaves the old file and no temporary behind.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "app/kit/review_png.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {
namespace {

using ov::linux_ui::writeReviewPng;

// Fills the picture from the byte index alone, so the same size gives the same bytes on each call
// and a decoded file can be compared exactly. Index 1 gives 7919 >> 3 = 989, stored as 989 mod 256
// = 221; index 2 gives 1979, stored as 187.
std::vector<unsigned char> pattern(unsigned w, unsigned h) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 7919u) >> 3);
    return rgb;
}

// Decodes with libpng's simplified API into RGB rows.
std::vector<unsigned char> decodeRgb(const std::filesystem::path& p, unsigned& w, unsigned& h) {
    // The simplified API wants a zeroed structure with its version set before the read begins. If
    // the file cannot be read the result is empty and w and h stay as the caller set them.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, p.c_str())) return {};
    // The output format has to be chosen between the two read calls: PNG_IMAGE_SIZE depends on it,
    // so setting it later would size the buffer for the file's own format.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    w = image.width;
    h = image.height;
    return out;
}

// Directory iteration has no defined order, so the names are sorted to make the comparison
// repeatable.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReviewPng, PassesPngcheckAndDecodesToTheSameBytes) {
    ov::testing::TempDir dir{"review_png"};
    for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{7u, 3u}, std::pair{333u, 17u}, std::pair{8192u, 8192u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<unsigned char> rgb = pattern(w, h);
        const std::filesystem::path file = dir / ("shot_" + std::to_string(w) + ".png");
        // Starts non-empty so that the check below proves a successful write clears the message.
        std::string error = "stale";
        ASSERT_TRUE(writeReviewPng(file, w, h, rgb, &error));
        EXPECT_EQ(error, "");
        const std::string check = ov::testing::runTool({"pngcheck", "-v", file.string()}, {});
        EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
        unsigned dw = 0, dh = 0;
        const std::vector<unsigned char> back = decodeRgb(file, dw, dh);
        EXPECT_EQ(dw, w);
        EXPECT_EQ(dh, h);
        EXPECT_TRUE(back == rgb);
        std::filesystem::remove(file);
    }
    EXPECT_TRUE(folderNames(dir.path()).empty());
}

TEST(ReviewPng, OnePixelFileLayout) {
    ov::testing::TempDir dir{"review_png"};
    const std::filesystem::path file = dir / "one.png";
    ASSERT_TRUE(writeReviewPng(file, 1, 1, {0x12, 0x34, 0x56}, nullptr));
    const std::string bytes = ov::testing::readWhole(file);
    // One PNG row is a filter byte, here 0 for no filter, followed by the pixel's three bytes.
    const unsigned char raw[4] = {0, 0x12, 0x34, 0x56};
    uLongf n = compressBound(4);
    std::vector<unsigned char> z(n);
    // On return n holds the compressed length instead of the bound. The comparison below is byte
    // for byte, so it holds only while the writer compresses with the same zlib settings.
    ASSERT_EQ(compress2(z.data(), &n, raw, 4, 1), Z_OK);
    // Signature 8, IHDR 12 + 13 = 25, IDAT 12 + n, IEND 12; the 12 is each chunk's length, type
    // and checksum.
    ASSERT_EQ(bytes.size(), 8u + 25u + (12u + n) + 12u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(8, 8), std::string("\0\0\0\x0dIHDR", 8));
    EXPECT_EQ(bytes.substr(16, 13), std::string("\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 13));
    // The IDAT chunk starts at 8 + 25 = 33, and its data follows 8 bytes of length and type.
    EXPECT_EQ(bytes.substr(33 + 8, n), std::string(reinterpret_cast<const char*>(z.data()), n));
    EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
}

TEST(ReviewPng, FailuresKeepTheOldFileAndLeaveNoTemporary) {
    ov::testing::TempDir dir{"review_png"};
    const std::filesystem::path file = dir.file("old.png", "old content");
    struct Bad {
        unsigned w, h;
        std::size_t size;
    };
    // The first case has the right payload for its width, so only the 8192 limit can reject it.
    // The last two miss 4 * 4 * 3 = 48 bytes by one on either side.
    for (const Bad& b : {Bad{8193, 1, 8193 * 3}, Bad{1, 0, 0}, Bad{0, 1, 0}, Bad{4, 4, 47}, Bad{4, 4, 49}}) {
        std::string error;
        EXPECT_FALSE(writeReviewPng(file, b.w, b.h, std::vector<unsigned char>(b.size), &error));
        EXPECT_EQ(error, "Invalid review PNG dimensions or payload");
    }
    std::string error;
    EXPECT_FALSE(writeReviewPng(dir / "missing" / "x.png", 1, 1, {1, 2, 3}, &error));
    EXPECT_EQ(error, "Cannot open temporary review PNG: No such file or directory");
    EXPECT_FALSE(writeReviewPng(dir / "missing" / "x.png", 1, 1, {1, 2, 3}, nullptr));

    // A file-size limit below the PNG's size makes the write fail in a child of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action would kill the child at the limit; ignored, it lets the
        // write return an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string childError;
        const bool ok = writeReviewPng(file, 64, 64, pattern(64, 64), &childError);
        // Leaves without running destructors or exit handlers, so the child does not delete the
        // temporary folder the parent still uses.
        _exit(!ok && childError == "Review PNG write failed: File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(ov::testing::readWhole(file), "old content");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"old.png"});

    // A stale temporary of an earlier crash neither blocks the write nor gets in its way.
    dir.file("old.png.tmp", "stale");
    ASSERT_TRUE(writeReviewPng(file, 2, 1, {1, 2, 3, 4, 5, 6}, &error));
    unsigned w = 0, h = 0;
    EXPECT_EQ(decodeRgb(file, w, h), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace ov::app_test
