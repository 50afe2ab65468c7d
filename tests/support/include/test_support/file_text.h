#pragma once
// A file's whole content, as a test reads back what a program wrote: bytes as they are, empty when the file
// cannot be read.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ov::testing {

inline std::string readWhole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ov::testing
