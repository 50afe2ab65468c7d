#pragma once
// The file the file-based decoders read, in a private folder of the fuzzing process (removed at exit).

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ov::fuzzing {

inline const std::filesystem::path& scratchFolder() {
    // Never destroyed: a static path would be destroyed before the removal registered while it was being made
    // runs at exit, which would then read a freed name.
    static const std::filesystem::path* const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return new std::filesystem::path(pattern);
    }();
    static const int removal = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
    });
    (void)removal;
    return *folder;
}

// Writes the input as the named file and returns its path.
inline std::filesystem::path scratchFile(const std::string& name, const void* data, std::size_t size) {
    const std::filesystem::path p = scratchFolder() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
    return p;
}

}  // namespace ov::fuzzing
