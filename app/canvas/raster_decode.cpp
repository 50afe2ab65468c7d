// PNG and JPEG files decoded into the canvas's premultiplied BGRA pixels, held to one size budget.

#include <png.h>

#include <cstring>
#include <exception>
#include <string>

#include "app/canvas/canvas.h"
#include "core/geometry/ascii_text.h"
#include "export/pdf/jpeg_session.h"

namespace ov::linux_ui::raster {

namespace {

namespace fs = std::filesystem;

bool withinBudget(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && height >= 1 && width <= Pixels::kMaxSide && height <= Pixels::kMaxSide &&
           width * height <= Pixels::kMaxPixels;
}

std::string suffix(const fs::path& path) { return ov::lowerAscii(path.filename().extension().string()); }

// The part libjpeg may jump out of: no object with a destructor lives in this frame; the buffers it fills
// belong to the caller. Returns null on success, else the message (the library's text is in the session).
const char* runJpeg(jpeg::Session& s, Pixels& out, std::vector<unsigned char>& row) {
    s.handleErrors();
    if (setjmp(s.err.jump)) return s.err.message;
    s.start();

    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return "Invalid JPEG header";
    if (!withinBudget(s.cinfo.image_width, s.cinfo.image_height)) return "JPEG dimensions exceed raster budget";
    if (s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK)
        return "CMYK JPEG requires color-managed decoder";
    s.cinfo.out_color_space = JCS_RGB;
    if (!jpeg_start_decompress(&s.cinfo)) return "JPEG start failed";
    if (!withinBudget(s.cinfo.output_width, s.cinfo.output_height) || s.cinfo.output_components != 3)
        return "JPEG dimensions/color channels unsupported";

    out.width = s.cinfo.output_width;
    out.height = s.cinfo.output_height;
    out.bytes.assign(std::size_t(out.width) * out.height * 4, 0);
    row.resize(std::size_t(out.width) * 3);
    unsigned char* to = out.bytes.data();
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW line = row.data();
        if (jpeg_read_scanlines(&s.cinfo, &line, 1) != 1) return "JPEG scanline failed";
        for (std::uint32_t x = 0; x < out.width; ++x, to += 4) {
            const unsigned char* rgb = &row[std::size_t(x) * 3];
            to[0] = rgb[2];
            to[1] = rgb[1];
            to[2] = rgb[0];
            to[3] = 255;  // opaque: nothing to premultiply
        }
    }
    jpeg_finish_decompress(&s.cinfo);
    return nullptr;
}

bool readJpeg(const fs::path& path, Pixels& out, std::string& message) {
    jpeg::Session session;
    session.file = std::fopen(path.c_str(), "rb");
    if (!session.file) {
        message = "Cannot open JPEG image";
        return false;
    }
    std::vector<unsigned char> row;
    if (const char* failed = runJpeg(session, out, row)) {
        message = failed;
        return false;
    }
    return true;
}

bool readPng(const fs::path& path, Pixels& out, std::string& message) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    struct Release {
        png_image* image;
        ~Release() { png_image_free(image); }
    } release{&image};

    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        message = image.message;
        return false;
    }
    if (!withinBudget(image.width, image.height)) {
        message = "PNG dimensions exceed raster budget";
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    // A 16-bit file without gamma information is sRGB like every other file a user has; read as linear light,
    // libpng would brighten it on the way down to 8 bits.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const std::size_t count = std::size_t(image.width) * image.height;
    // Read in the canvas's channel order and premultiplied in place: one image-sized buffer at the budget.
    std::vector<std::uint8_t> bgra(count * 4, 0);
    if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
        message = image.message;
        return false;
    }
    for (std::uint8_t *p = bgra.data(), *end = p + count * 4; p != end; p += 4) {
        const unsigned a = p[3];
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * a + 127) / 255);
    }
    out.width = image.width;
    out.height = image.height;
    out.bytes = std::move(bgra);
    return true;
}

}  // namespace

bool supported(const fs::path& path) {
    try {
        const std::string ext = suffix(path);
        return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
    } catch (...) {
        return false;
    }
}

bool decode(const fs::path& path, Pixels& out, std::string* error) {
    out = Pixels{};
    std::string message;
    try {
        if (!supported(path)) {
            message = "Image format unsupported (PNG/JPEG only; check libpng/libjpeg installation)";
        } else if (suffix(path) == ".png") {
            if (readPng(path, out, message)) return true;
        } else if (readJpeg(path, out, message)) {
            return true;
        }
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message.clear();
    }
    out = Pixels{};
    if (error) *error = message.empty() ? "Image decode failed" : message;
    return false;
}

}  // namespace ov::linux_ui::raster
