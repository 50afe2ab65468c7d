// Publication of a staged file: without replacing, the target must still be free when the rename happens; a
// large file replaced is let go on a thread of its own, yet gone from the folder as a small one is.

#include "core/document/staged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

TEST(StagedFile, ReplacesLargeAndSmallFilesAlike) {
    // A sparse file stands for a large drawing: its size alone sends it to the thread of its own.
    for (const off_t oldSize : {off_t{3}, off_t{256} << 20}) {
        ov::testing::TempDir dir{"staged"};
        const fs::path target = dir / "t.ovbin";
        {
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, oldSize), 0);
            ::close(fd);
        }
        {
            ov::StagedFile file(dir.path(), [] { return ".t.partial"; });
            ASSERT_TRUE(ov::orvagit::writeAll(file.fd(), "new"));
            file.keepModeOf(target);
            file.sync();
            file.publish(target);
        }
        EXPECT_EQ(ov::testing::readWhole(target), "new") << oldSize;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << oldSize;
        EXPECT_EQ(entries(dir.path()), 1u) << oldSize;
    }
}

}  // namespace
