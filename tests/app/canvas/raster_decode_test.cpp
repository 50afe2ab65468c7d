// Placed raster images: PNG and JPEG files read into premultiplied BGRA pixels. ImageMagick writes the variants
// and gives the straight RGBA it reads from them, and cairo's own PNG loader reads the same PNG files into the
// same layout; files at the size budget's edges are written here with zlib (ImageMagick's own limits refuse
// them).

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/canvas/canvas.h"
#include "test_support/file_text.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using ov::linux_ui::raster::decode;
using ov::linux_ui::raster::Pixels;

// The refusal test compares this text whole, so a change of wording in the decoder must be made
// here too.
constexpr const char* kUnsupported = "Image format unsupported (PNG/JPEG only; check libpng/libjpeg installation)";

// Returns the command's standard output as raw bytes, zero bytes included. A pipe that cannot be
// opened and a command that fails both give an empty string, so a caller that checks the size
// first never compares partial output.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers the type and the data, which is why those two are joined in one string before the sum is
// taken.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    // PNG integers are stored with the highest byte first: 2049 is appended as 00 00 08 01.
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    be32(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit grey PNG of the given size, every pixel `grey`.
void writeGreyPng(const fs::path& path, std::uint32_t width, std::uint32_t height, unsigned char grey) {
    std::string ihdr;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<char>((v >> shift) & 0xFF));
    // Bit depth 8, colour type 0 (grey), then compression, filter and interlace methods, all 0.
    // The explicit length is needed because the literal holds zero bytes, at which the string
    // would otherwise end.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    std::string raw;
    // Each row takes one filter byte besides its pixels, so 16384 by 2048 needs 16385 * 2048 =
    // 33,556,480 bytes.
    raw.reserve((std::size_t(width) + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Filter type 0: the row's bytes are the grey values themselves, not differences from
        // their neighbours.
        raw.push_back('\0');
        raw.append(width, static_cast<char>(grey));
    }
    // The size goes in as the room available, the worst case for this input, and compress2 sets it
    // to the length actually written.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                        static_cast<uLong>(raw.size()), 1),
              Z_OK);
    // Drops the unused tail, which would otherwise end up inside the IDAT chunk.
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", ihdr);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the caller decodes it.
    std::ofstream(path, std::ios::binary) << png;
}

class RasterDecode : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orv-raster-XXXXXX").string();
        // mkdtemp writes the generated name over the six X's in place, so it needs a writable
        // buffer, and the pattern is the real path only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With an error code the removal reports failure instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // ImageMagick writes `name` from `args`, through `coder` ("PNG32:" and so on) when given.
    fs::path make(const std::string& name, const std::string& args, const std::string& coder = "") {
        const fs::path p = dir / name;
        // The arguments pass through the shell, so callers quote parentheses themselves. The coder
        // stands directly against the quoted path, and the shell joins both into one word, as in
        // PNG24:'/tmp/x.png'. EXPECT is used because ASSERT cannot return from a function that
        // yields a value.
        EXPECT_EQ(std::system(("convert " + args + " " + coder + "'" + p.string() + "'").c_str()), 0) << args;
        return p;
    }
    fs::path dir;
};

// Our pixels against ImageMagick's straight RGBA of the same file, premultiplied as (c * a + 127) / 255.
TEST_F(RasterDecode, VariantsMatchImageMagickPremultiplied) {
    struct Case {
        const char* name;
        const char* args;
        const char* writer;  // ImageMagick's output coder and options
    };
    // The rows vary colour type, bit depth, interlacing, alpha and the case of the suffix. The
    // colour JPEGs keep chroma at full resolution (1x1), which leaves no upsampling for the two
    // readers to do differently.
    const Case cases[] = {
        {"rgb.png", "-size 37x23 gradient:red-blue", "PNG24:"},
        {"grey.png", "-size 31x17 gradient:white-black -type Grayscale", "PNG8:"},
        {"palette.png", "-size 29x19 plasma:fractal -seed 3 -colors 12", "PNG8:"},
        {"deep.png", "-size 33x21 gradient:'rgb(255,128,0)'-'rgb(0,64,255)' -depth 16", "PNG48:"},
        {"interlaced.png", "-size 41x27 plasma:fractal -seed 5 -interlace PNG", "PNG24:"},
        {"alpha.png", "-size 35x25 gradient:'rgba(255,0,0,1)'-'rgba(0,0,255,0.1)'", "PNG32:"},
        {"alpha16.png", "-size 19x13 gradient:'rgba(0,255,0,0.8)'-'rgba(255,0,255,0)' -depth 16", "PNG64:"},
        {"photo.jpg", "-size 45x31 plasma:fractal -seed 7 -sampling-factor 1x1 -quality 95", ""},
        {"grey.jpeg", "-size 27x15 gradient:white-black -colorspace Gray", ""},
        {"progressive.JPG", "-size 39x29 plasma:fractal -seed 9 -sampling-factor 1x1 -interlace JPEG", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        ASSERT_EQ(std::system(("convert " + std::string(c.args) + " " + c.writer + "'" + p.string() + "'").c_str()), 0);
        // The rgba coder writes bare pixels with no header, four bytes each, so the output's
        // length must equal ours.
        const std::string rgba = run("convert '" + p.string() + "' -depth 8 rgba:-");
        Pixels px;
        std::string error;
        ASSERT_TRUE(decode(p, px, &error)) << error;
        ASSERT_TRUE(px.valid());
        // Must stop the test on a mismatch, since the loop below indexes our bytes by offsets into
        // the reference.
        ASSERT_EQ(rgba.size(), px.bytes.size());
        int worst = 0;
        bool grey = std::string(c.name).starts_with("grey");
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            const unsigned a = static_cast<unsigned char>(rgba[i + 3]);
            for (int k = 0; k < 3; ++k) {
                // Our order is B, G, R and the reference's is R, G, B, hence 2 - k. Adding 127
                // rounds to nearest: colour 99 at alpha 128 gives (12672 + 127) / 255 = 50, where
                // plain division would give 49.
                const int want = static_cast<int>((static_cast<unsigned char>(rgba[i + 2 - k]) * a + 127) / 255);
                worst = std::max(worst, std::abs(want - px.bytes[i + k]));
            }
            worst = std::max(worst, std::abs(static_cast<int>(a) - px.bytes[i + 3]));
            // Each channel may be 1 off the reference, but a grey image must keep its three
            // channels exactly equal, or it would show a tint.
            if (grey) {
                ASSERT_EQ(px.bytes[i], px.bytes[i + 1]);
                ASSERT_EQ(px.bytes[i + 1], px.bytes[i + 2]);
            }
        }
        EXPECT_LE(worst, 1);
    }
}

// The pixels cairo's own PNG loader hands to the painters, against ours: within 1 per channel, so an image
// placed through the decoder looks as cairo would have shown it.
TEST_F(RasterDecode, PngPixelsMatchCairosLoader) {
    struct Case {
        const char* name;
        const char* args;
        const char* writer;
    };
    const Case cases[] = {
        {"rgb.png", "-size 37x23 gradient:red-blue", "PNG24:"},
        {"grey.png", "-size 31x17 gradient:white-black -type Grayscale", "PNG8:"},
        {"palette.png", "-size 29x19 plasma:fractal -seed 3 -colors 12", "PNG8:"},
        {"interlaced.png", "-size 41x27 plasma:fractal -seed 5 -interlace PNG", "PNG24:"},
        {"alpha.png", "-size 35x25 gradient:'rgba(255,0,0,1)'-'rgba(0,0,255,0.1)'", "PNG32:"},
        {"alpha16.png", "-size 19x13 gradient:'rgba(0,255,0,0.8)'-'rgba(255,0,255,0)' -depth 16", "PNG64:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = make(c.name, c.args, c.writer);
        Pixels px;
        std::string error;
        ASSERT_TRUE(decode(p, px, &error)) << error;
        cairo_surface_t* surface = cairo_image_surface_create_from_png(p.c_str());
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        const cairo_format_t format = cairo_image_surface_get_format(surface);
        // Both formats use four bytes a pixel, which the x * 4 addressing below relies on.
        ASSERT_TRUE(format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) << format;
        ASSERT_EQ(static_cast<std::uint32_t>(cairo_image_surface_get_width(surface)), px.width);
        ASSERT_EQ(static_cast<std::uint32_t>(cairo_image_surface_get_height(surface)), px.height);
        // Cairo's rows may be padded beyond width * 4, while ours are packed, so the two offsets
        // are computed separately.
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* rows = cairo_image_surface_get_data(surface);
        int worst = 0;
        for (std::uint32_t y = 0; y < px.height; ++y)
            for (std::uint32_t x = 0; x < px.width; ++x) {
                std::uint32_t word;
                // Cairo keeps a pixel as a 32-bit word in the machine's byte order with alpha on
                // top. Shifting the word by 8 * k therefore gives B, G, R, A on any machine,
                // matching our byte order.
                std::memcpy(&word, rows + static_cast<std::size_t>(y) * stride + x * 4, 4);
                if (format == CAIRO_FORMAT_RGB24) word |= 0xFF000000u;  // its alpha byte is unused
                const std::uint8_t* ours = &px.bytes[(static_cast<std::size_t>(y) * px.width + x) * 4];
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(static_cast<int>((word >> (8 * k)) & 0xFF) - ours[k]));
            }
        cairo_surface_destroy(surface);
        EXPECT_LE(worst, 1);
    }
}

// A 16-bit PNG with no gamma information is sRGB, not linear light: (50%, 25%, 75%) stays 128, 64, 191, not
// the brightened 186, 136, 224.
TEST_F(RasterDecode, SixteenBitWithoutGammaIsSrgb) {
    const fs::path p =
        make("deep.png", "-size 3x2 xc:'rgb(50%,25%,75%)' -depth 16 -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD",
             "PNG48:");
    Pixels px;
    ASSERT_TRUE(decode(p, px, nullptr));
    ASSERT_EQ(px.width, 3u);
    // Index 2 is red, since the bytes run B, G, R, A: 50% of 255 is 127.5, 25% is 63.75 and 75% is
    // 191.25.
    EXPECT_NEAR(px.bytes[2], 128, 1);
    EXPECT_NEAR(px.bytes[1], 64, 1);
    EXPECT_NEAR(px.bytes[0], 191, 1);
    EXPECT_EQ(px.bytes[3], 255);
}

TEST_F(RasterDecode, ExactPixelBytes) {
    // Red at half alpha, a transparent coloured pixel, an opaque one: B, G, R, A premultiplied.
    const fs::path png = make("px.png",
                              "-size 1x1 xc:'rgba(255,0,0,0.50196)' -size 1x1 xc:'rgba(10,200,30,0)' "
                              "-size 1x1 xc:'rgb(10,20,30)' +append",
                              "PNG32:");
    Pixels px;
    ASSERT_TRUE(decode(png, px, nullptr));
    ASSERT_EQ(px.bytes.size(), 12u);
    // Alpha 0.50196 * 255 is 128, so full red becomes 255 * 128 / 255 = 128. Alpha 0 wipes 10,
    // 200, 30 to zeros, and the opaque pixel keeps its values in reversed order.
    EXPECT_EQ(std::vector<std::uint8_t>(px.bytes.begin(), px.bytes.end()),
              (std::vector<std::uint8_t>{0, 0, 128, 128, 0, 0, 0, 0, 30, 20, 10, 255}));
    // A flat JPEG colour keeps its bytes, opaque.
    const fs::path jpg = make("px.JPEG", "-size 16x16 xc:'rgb(10,20,30)' -quality 100 -sampling-factor 1x1");
    // The record still holds the PNG's pixels here, so this also shows that a second decode
    // replaces them. JPEG is lossy, hence the tolerance on colour but not on alpha.
    ASSERT_TRUE(decode(jpg, px, nullptr));
    EXPECT_NEAR(px.bytes[0], 30, 1);
    EXPECT_NEAR(px.bytes[1], 20, 1);
    EXPECT_NEAR(px.bytes[2], 10, 1);
    EXPECT_EQ(px.bytes[3], 255);
}

// Two limits are probed separately. 16384 by 2049 has an allowed width but 33,570,816 pixels, one
// row over the total; 16385 by 1 is tiny in total but one column too wide.
TEST_F(RasterDecode, SizeBudgetEdges) {
    const fs::path full = dir / "full.png";
    writeGreyPng(full, 16384, 2048, 200);  // exactly 33,554,432 pixels
    Pixels px;
    std::string error;
    ASSERT_TRUE(decode(full, px, &error)) << error;
    EXPECT_TRUE(px.valid());
    EXPECT_EQ(px.width, 16384u);
    EXPECT_EQ(px.height, 2048u);
    // The second byte from the end is the last pixel's red, so the value 200 shows that the final
    // row was filled.
    EXPECT_EQ(px.bytes[px.bytes.size() - 2], 200);
    for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{16384, 2049}, {16385, 1}}) {
        const fs::path big = dir / "big.png";
        writeGreyPng(big, w, h, 1);
        // On the first pass the record still holds the full-size image, so the empty checks below
        // prove that a refusal clears earlier pixels.
        EXPECT_FALSE(decode(big, px, &error));
        EXPECT_EQ(error, "PNG dimensions exceed raster budget") << w << "x" << h;
        EXPECT_TRUE(px.bytes.empty());
        EXPECT_EQ(px.width, 0u);
    }

    // A JPEG whose frame header claims 16385 columns is refused from its header.
    const fs::path small = make("wide.jpg", "-size 16x8 xc:gray");
    std::string bytes = ov::testing::readWhole(small);
    // FF C0 opens the baseline frame header: two marker bytes, two of length, one of precision,
    // two of height, then the width at offsets 7 and 8. The height stays 8, so the total is only
    // 131,080 pixels and the width alone causes the refusal.
    const std::size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bytes[sof + 7] = static_cast<char>(0x40);  // width 0x4001
    bytes[sof + 8] = static_cast<char>(0x01);
    std::ofstream(small, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(decode(small, px, &error));
    EXPECT_EQ(error, "JPEG dimensions exceed raster budget");
}

TEST(RasterPixels, ValidOnlyWithinTheBudgetAndExactlySized) {
    struct Case {
        std::uint32_t w, h;
        long delta;  // bytes off w * h * 4
        bool valid;
    };
    // One byte too few or too many is invalid, as 23 or 25 bytes for 3 by 2. The 0 by 5 row has
    // exactly the bytes its size asks for, none, and is still refused; 1 by 16385 shows that the
    // side limit holds for the height too.
    const Case cases[] = {{1, 1, 0, true},  {16384, 2048, 0, true}, {3, 2, -1, false},       {3, 2, 1, false},
                          {0, 5, 0, false}, {16385, 1, 0, false},   {16384, 2049, 0, false}, {1, 16385, 0, false}};
    for (const Case& c : cases) {
        Pixels px;
        px.width = c.w;
        px.height = c.h;
        // The product is widened before multiplying, and the sum is taken in a signed type so that
        // a delta of -1 subtracts.
        px.bytes.resize(static_cast<std::size_t>(static_cast<long>(std::size_t(c.w) * c.h * 4) + c.delta));
        EXPECT_EQ(px.valid(), c.valid) << c.w << "x" << c.h << " " << c.delta;
    }
    EXPECT_FALSE(Pixels{}.valid());
}

TEST_F(RasterDecode, RefusalsLeaveTheRecordEmptyWithTheirMessage) {
    const fs::path png = make("real.png", "-size 4x4 xc:red", "PNG24:");
    const fs::path jpg = make("real.jpg", "-size 4x4 xc:red");
    const fs::path cmyk = make("cmyk.jpg", "-size 8x8 xc:red -colorspace CMYK");
    // Puts good image content under another name, so that a refusal comes from the suffix or from
    // its disagreement with the content. The copy throws if the target exists, so each name can be
    // used once per test.
    auto copy = [&](const fs::path& from, const std::string& name) {
        fs::copy_file(from, dir / name);
        return dir / name;
    };
    // Keeping 40 bytes leaves the signature (8) and the whole IHDR chunk (25) and stops 7 bytes
    // into the next chunk, so the size can be read but the pixels cannot.
    auto cut = [&](const fs::path& from, const std::string& name, std::size_t keep) {
        std::ofstream(dir / name, std::ios::binary) << ov::testing::readWhole(from).substr(0, keep);
        return dir / name;
    };
    std::ofstream(dir / "empty.jpg").close();
    struct Case {
        fs::path path;
        std::string message;  // empty: libjpeg's or libpng's own text, checked to start with `prefix`
        std::string prefix;
    };
    // A file named just .png counts as having no suffix, and in image.png.gz only the last suffix
    // decides.
    const Case cases[] = {
        {copy(png, "photo.gif"), kUnsupported, ""},
        {copy(png, "photo.jpe"), kUnsupported, ""},
        {copy(png, "image.png.gz"), kUnsupported, ""},
        {copy(png, ".png"), kUnsupported, ""},
        {copy(png, "noextension"), kUnsupported, ""},
        {cmyk, "CMYK JPEG requires color-managed decoder", ""},
        {dir / "missing.jpg", "Cannot open JPEG image", ""},
        {copy(jpg, "jpeg.png"), "", "Not a PNG file"},
        {copy(png, "png.jpg"), "", "Not a JPEG file"},
        {dir / "empty.jpg", "", "Empty input file"},
        {cut(png, "short.png", 40), "", ""},
        {dir / "missing.png", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        Pixels px;
        // Starts from a filled 1 by 1 record of matching size, so that the zeros checked below
        // must come from the decoder.
        px.width = px.height = 1;
        px.bytes.assign(4, 7);
        std::string error;
        EXPECT_FALSE(decode(c.path, px, &error));
        EXPECT_TRUE(px.bytes.empty());
        EXPECT_EQ(px.width, 0u);
        EXPECT_EQ(px.height, 0u);
        if (!c.message.empty()) {
            EXPECT_EQ(error, c.message);
        } else {
            EXPECT_TRUE(error.starts_with(c.prefix)) << error;
            // The library's own reason has to reach the caller, not this general text.
            EXPECT_NE(error, "Image decode failed");
            EXPECT_FALSE(error.empty());
        }
        // Without a message pointer the same refusal still empties the record.
        px.width = 2;
        // The width was set again just before, because the first refusal had already zeroed it.
        EXPECT_FALSE(decode(c.path, px, nullptr));
        EXPECT_EQ(px.width, 0u);
    }
    // The suffix is compared lower-cased; the content is not sniffed.
    Pixels px;
    EXPECT_TRUE(decode(copy(png, "photo.PNG"), px, nullptr));
    EXPECT_TRUE(ov::linux_ui::raster::supported("a/b.JpEg"));
    // A suffix on a directory does not count; only the last path component is looked at.
    EXPECT_FALSE(ov::linux_ui::raster::supported("a.png/b"));
    EXPECT_FALSE(ov::linux_ui::raster::supported(""));
}

}  // namespace
}  // namespace ov::app_test
