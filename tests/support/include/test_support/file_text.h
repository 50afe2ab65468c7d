#pragma once
// A file's whole content, as a test reads back what a program wrote: bytes as they are, empty when the file
// cannot be opened, and what was read when a read fails (a /proc file of a process that ends meanwhile).

#include <filesystem>
#include <fstream>
#include <string>

namespace ov::testing {

inline std::string readWhole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string out;
    // istream::read turns the buffer's read error into a bad stream; a buffer iterator would throw it.
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) out.append(chunk, static_cast<std::size_t>(in.gcount()));
    return out;
}

}  // namespace ov::testing
