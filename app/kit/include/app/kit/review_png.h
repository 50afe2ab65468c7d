#pragma once
// Review and start-up captures as PNG files: one truecolour image, unfiltered rows, one zlib stream, written
// to a ".tmp" sibling and renamed over the target so a reader never sees half a file.

#include <filesystem>
#include <string>
#include <vector>

namespace ov::linux_ui {

// rgb: width × height × 3 bytes, rows top to bottom. Width and height 1..8192. True when path now holds the
// image; on failure the error says why and an existing file at path is untouched.
bool writeReviewPng(const std::filesystem::path& path, unsigned width, unsigned height,
                    const std::vector<unsigned char>& rgb, std::string* error);

}  // namespace ov::linux_ui
