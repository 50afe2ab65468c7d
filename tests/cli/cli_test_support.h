#pragma once
// Helpers of the shell tests: a private scratch folder, whole-file reads and writes, and the banner.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cli/cli_shell.h"
#include "core/geometry/simd_dispatch.h"
#include "test_support/temp_dir.h"

namespace ov::cli::test {

namespace fs = std::filesystem;

using TempDir = ov::testing::TempDir;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The three banner lines, with this machine's cursor kernel.
inline std::string banner() {
    return std::string("Orvaline Vantrelix v1.5.46r CLI\nCursor SIMD: ") + cursorSimdBackendName() +
           "\nType commands; Enter repeats last command; QUIT exits.\n";
}

}  // namespace ov::cli::test
