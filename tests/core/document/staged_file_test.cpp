// Publication of a staged file without replacing: the target must still be free when the rename happens.

#include "core/document/staged_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/document/orvagit_files.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(StagedFile, PublishWithoutReplacing) {
    for (const bool unnamed : {true, false}) {
        ov::testing::TempDir dir{"staged"};
        const fs::path target = dir / "t.txt";
        {
            ov::StagedFile file(
                dir.path(), [] { return ".t.partial"; }, unnamed);
            ASSERT_TRUE(ov::orvagit::writeAll(file.fd(), "new"));
            file.sync();
            file.publish(target, false);
        }
        EXPECT_EQ(ov::testing::readWhole(target), "new");

        // A target that exists (or appeared meanwhile) stays as it is, and the staged file goes.
        {
            ov::StagedFile file(
                dir.path(), [] { return ".t.partial"; }, unnamed);
            ASSERT_TRUE(ov::orvagit::writeAll(file.fd(), "other"));
            try {
                file.publish(target, false);
                ADD_FAILURE() << "replaced an existing file";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), EEXIST);
            }
        }
        EXPECT_EQ(ov::testing::readWhole(target), "new");
        EXPECT_EQ(entries(dir.path()), 1u) << unnamed;
    }
}

}  // namespace
