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

namespace ov::cli::test {

namespace fs = std::filesystem;

// A folder made with mkdtemp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "orv-cli-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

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
