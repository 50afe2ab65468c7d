#pragma once
// Temporary folders, files and environment for the linetype file tests; nothing touches the real home.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/ascii_text.h"
#include "test_support/temp_dir.h"

namespace ov::testing {

// A fresh folder under the system temporary folder, removed with its contents. Its name never contains
// the words that discovery scores, so paths rank only by what a test puts below it.
class LinTempDir {
public:
    LinTempDir() {
        for (;;) {
            dir_.emplace("orv_lin");
            const std::string lower = lowerAscii(dir_->path().string());
            bool clean = true;
            for (const char* word : {"iso", "support", "autodesk", "bricsys", "bricscad", "zwsoft", "zwcad"})
                clean = clean && lower.find(word) == std::string::npos;
            if (clean) return;
        }
    }
    const std::filesystem::path& path() const { return dir_->path(); }
    std::filesystem::path operator/(const std::string& rel) const { return dir_->path() / rel; }

private:
    std::optional<ov::testing::TempDir> dir_;
};

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << p;
}

// Sets (or unsets, with nullopt) environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace ov::testing
