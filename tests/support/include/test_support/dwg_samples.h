#pragma once
// The real DWG drawings that the DWG tests read are not part of the tree: they live in the folder that
// ORV_DWG_SAMPLES_DIR names (see the README). A test that needs them skips, naming the folder, where it is
// absent, so that a clone on its own passes. Its users define ORV_DWG_SAMPLES_DIR.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace ov::testing {

inline const std::filesystem::path kDwgSamplesDir = ORV_DWG_SAMPLES_DIR;

inline bool haveDwgSamples() {
    std::error_code ec;
    return std::filesystem::is_directory(kDwgSamplesDir, ec);
}

inline std::string dwgSamplesAbsent() {
    return "the shared DWG drawings are not here: " + kDwgSamplesDir.string() +
           " is absent (configure with -DORV_DWG_SAMPLES_DIR=<folder> to name them)";
}

}  // namespace ov::testing

// The first statement of a test (or of a fixture's SetUp) that reads the shared drawings.
#define ORV_SKIP_WITHOUT_DWG_SAMPLES() \
    if (!::ov::testing::haveDwgSamples()) GTEST_SKIP() << ::ov::testing::dwgSamplesAbsent()
