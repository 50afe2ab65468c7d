#pragma once
// PNG (libpng's simplified reader) and JPEG (libjpeg) files decoded to 8-bit RGBA, bounded to 33,554,432
// pixels. Failures are thrown as std::runtime_error with the messages the image spools report.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ov::pdf {

inline constexpr std::uint64_t kMaxImagePixels = 33554432;  // 0x2000000

struct DecodedRgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> rgba;  // 4 bytes per pixel, rows top to bottom
};

DecodedRgba decodePng(const std::filesystem::path& path);
DecodedRgba decodeJpeg(const std::filesystem::path& path);

}  // namespace ov::pdf
