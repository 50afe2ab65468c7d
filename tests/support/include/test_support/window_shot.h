#pragma once
// A screenshot of one X window, taken with ImageMagick's import as binary PPM, read at chosen pixels.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "test_support/child_process.h"

namespace ov::testing {

struct WindowShot {
    int width = 0;  // 0 when the capture failed or was not an 8-bit P6 image
    int height = 0;
    std::string rgb;
    std::uint32_t at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return (static_cast<unsigned char>(rgb[i]) << 16) | (static_cast<unsigned char>(rgb[i + 1]) << 8) |
               static_cast<unsigned char>(rgb[i + 2]);
    }
};

inline WindowShot shootWindow(unsigned long id, const std::map<std::string, std::string>& env) {
    std::istringstream in(runTool({"import", "-window", std::to_string(id), "-depth", "8", "ppm:-"}, env));
    std::string magic;
    int maxval = 0;
    WindowShot shot;
    in >> magic >> shot.width >> shot.height >> maxval;
    in.get();
    shot.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (magic != "P6" || maxval != 255 || shot.width <= 0 || shot.height <= 0 ||
        shot.rgb.size() != static_cast<std::size_t>(shot.width) * shot.height * 3)
        return {};
    return shot;
}

}  // namespace ov::testing
