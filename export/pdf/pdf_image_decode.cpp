/*
 * Decodes PNG and JPEG files into one common layout of 8-bit RGBA pixels. Both decoders check the
 * pixel count before they allocate the pixel buffer, and report failure by throwing. Only runJpeg
 * does not throw: libjpeg errors leave it by a long jump, so it returns an outcome that decodeJpeg
 * turns into the exception.
 */
#include "pdf_image_decode.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "export/pdf/jpeg_session.h"

namespace ov::pdf {

namespace {

// Plain codes, so that no message string has to be built in the frame that libjpeg may jump out
// of.
enum class JpegOutcome { ok, libraryError, badHeader, cmyk, startFailed, tooLarge, scanlineFailed };

// The part that libjpeg may jump out of: no object with a destructor lives in this frame, and the buffers it
// fills were made by the caller.
JpegOutcome runJpeg(jpeg::Session& s, DecodedRgba& image, std::vector<unsigned char>& row) {
    // The error handler and the jump point must both be in place before start, since any libjpeg
    // call from then on may report an error by jumping.
    s.handleErrors();
    if (setjmp(s.err.jump)) return JpegOutcome::libraryError;
    s.start();

    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return JpegOutcome::badHeader;
    if (s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK) return JpegOutcome::cmyk;
    // The size is checked from the header, before a progressive file can ask for whole-image buffers.
    const std::uint64_t headerPixels = std::uint64_t(s.cinfo.image_width) * s.cinfo.image_height;
    // The product is taken in 64 bits. An image of 8192 by 4096 pixels has exactly 33,554,432 and
    // still passes.
    if (headerPixels == 0 || headerPixels > kMaxImagePixels) return JpegOutcome::tooLarge;
    // Makes libjpeg convert greyscale and YCbCr files itself, so each row arrives with three bytes
    // per pixel.
    s.cinfo.out_color_space = JCS_RGB;
    if (!jpeg_start_decompress(&s.cinfo)) return JpegOutcome::startFailed;
    const std::uint64_t pixels = std::uint64_t(s.cinfo.output_width) * s.cinfo.output_height;
    // Checked again on the output values, because the buffers below are sized by them and the copy
    // loop assumes three components.
    if (pixels == 0 || pixels > kMaxImagePixels || s.cinfo.output_components != 3) return JpegOutcome::tooLarge;

    image.width = s.cinfo.output_width;
    image.height = s.cinfo.output_height;
    image.rgba.assign(pixels * 4, 0);
    row.resize(std::size_t(image.width) * 3);
    unsigned char* to = image.rgba.data();
    // libjpeg advances output_scanline with each row it delivers, which is what ends this loop.
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW line = row.data();
        if (jpeg_read_scanlines(&s.cinfo, &line, 1) != 1) return JpegOutcome::scanlineFailed;
        for (std::uint32_t x = 0; x < image.width; ++x, to += 4) {
            std::memcpy(to, &row[std::size_t(x) * 3], 3);
            // JPEG has no transparency; with every alpha at 255 the image spools make no alpha
            // plane.
            to[3] = 255;
        }
    }
    jpeg_finish_decompress(&s.cinfo);
    return JpegOutcome::ok;
}

}  // namespace

DecodedRgba decodePng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Frees libpng's state on every way out, including the throws below.
    struct Release {
        png_image* image;
        ~Release() { png_image_free(image); }
    } release{&image};

    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(std::string("PNG header failed: ") + image.message);
    const std::uint64_t pixels = std::uint64_t(image.width) * image.height;
    if (pixels == 0 || pixels > kMaxImagePixels) throw std::runtime_error("PNG dimensions exceed resource budget");
    // Palette and greyscale files are expanded to four bytes per pixel too, and pixels without
    // transparency get alpha 255.
    image.format = PNG_FORMAT_RGBA;
    // A 16-bit file without gamma information is sRGB like every other file a user has; read as linear light,
    // libpng would brighten it on the way down to 8 bits.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

    DecodedRgba out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.assign(pixels * 4, 0);
    // A row stride of 0 means tightly packed rows, top first. No background colour is needed
    // because alpha is kept.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG decode failed: ") + image.message);
    return out;
}

// The session and both buffers live in this frame, so their destructors run normally even after
// libjpeg has jumped.
DecodedRgba decodeJpeg(const std::filesystem::path& path) {
    jpeg::Session session;
    session.file = std::fopen(path.c_str(), "rb");
    if (!session.file) throw std::runtime_error("cannot open JPEG image");
    DecodedRgba image;
    std::vector<unsigned char> row;
    switch (runJpeg(session, image, row)) {
        case JpegOutcome::ok: return image;
        case JpegOutcome::libraryError:
            throw std::runtime_error(std::string("JPEG decode failed: ") + session.err.message);
        case JpegOutcome::badHeader: throw std::runtime_error("invalid JPEG header");
        case JpegOutcome::cmyk:
            throw std::runtime_error("CMYK JPEG needs an ICC-aware decoder; refusing inaccurate colors");
        case JpegOutcome::startFailed: throw std::runtime_error("JPEG start failed");
        case JpegOutcome::tooLarge: throw std::runtime_error("JPEG dimensions exceed resource budget");
        case JpegOutcome::scanlineFailed: throw std::runtime_error("JPEG scanline failed");
    }
    throw std::runtime_error("JPEG decode failed: unknown outcome");
}

}  // namespace ov::pdf
