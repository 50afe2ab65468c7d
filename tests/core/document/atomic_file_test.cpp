/*
 * Runs replaceFileAtomically against real files in a temporary folder. A successful call must swap
 * in the new text, and a refused one must name its step while the old content and the folder
 * listing stay as they were. stepOf turns the thrown AtomicWriteError into a value to compare, and
 * the sorted listing would show a working file left behind.
 */
#include "core/document/atomic_file.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Catches AtomicWriteError alone, so another exception still fails the calling test. A call that
// succeeds is recorded as a failure, and the SyncFolder it returns matches no step the callers
// expect.
AtomicWriteStep stepOf(const fs::path& target, const std::function<void(std::ostream&)>& write) {
    try {
        replaceFileAtomically(target, write);
    } catch (const AtomicWriteError& e) {
        return e.step;
    }
    ADD_FAILURE() << "no failure";
    return AtomicWriteStep::SyncFolder;
}

TEST(ReplaceFileAtomically, RefusalsNameTheirStepAndLeaveTheFolderAsItWas) {
    ov::testing::TempDir dir{"atomic"};
    const auto text = [](std::ostream& out) { out << "new"; };
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "old.txt") << "old";

    EXPECT_EQ(stepOf(dir.path() / "", text), AtomicWriteStep::InvalidName);
    EXPECT_EQ(stepOf(dir / "folder", text), AtomicWriteStep::NotRegularFile);
    EXPECT_EQ(stepOf(dir / "missing" / "a.txt", text), AtomicWriteStep::Create);
    // An exception of the writer reaches the caller as it was thrown.
    EXPECT_THROW(replaceFileAtomically(dir / "old.txt",
                                       [](std::ostream& out) {
                                           // One MiB goes out before the throw, so the writer
                                           // gives up partway and not before any output.
                                           out << std::string(1 << 20, 'x');
                                           throw std::domain_error("writer gave up");
                                       }),
                 std::domain_error);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "old.txt"}));
    EXPECT_EQ(readText(dir / "old.txt"), "old");

    replaceFileAtomically(dir / "old.txt", text);
    EXPECT_EQ(readText(dir / "old.txt"), "new");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "old.txt"}));
}

// A write the file-size limit refuses (as a full disk would) fails at the write step with its errno.
TEST(ReplaceFileAtomically, AFailedWriteKeepsTheOldFile) {
    ov::testing::TempDir dir{"atomic"};
    std::ofstream(dir / "old.txt") << "old";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Lowering just the soft limit leaves the hard one alone, so the process may raise it again
    // afterwards.
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    // Going over the limit raises SIGXFSZ, which ends the process by default; once ignored, the
    // write returns EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int error = 0;
    // Starts at a step the test does not expect, so a call that throws nothing fails below.
    AtomicWriteStep step = AtomicWriteStep::SyncFolder;
    try {
        replaceFileAtomically(dir / "old.txt", [](std::ostream& out) { out << std::string(1 << 20, 'x'); });
    } catch (const AtomicWriteError& e) {
        step = e.step;
        error = e.error;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The handler returns after the limit is lifted, and both before the checks, because they
    // apply to the whole process.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(step, AtomicWriteStep::Write);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readText(dir / "old.txt"), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.txt"});
}

}  // namespace
}  // namespace ov
