// Saving by file type: the writer chosen by extension, and the staged publication of DXF and DWG files that
// leaves an existing target byte for byte as it was, and no temporary file, whenever anything fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/document/binary_format.h"
#include "drawing_save_detail.h"
#include "export/plot/drawing_save.h"
#include "plot_test_support.h"
#include "test_support/small_tmpfs.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using namespace plot_test;
using drawing_save::Format;
using drawing_save::formatFor;
using ::testing::HasSubstr;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// bits, and a path that cannot be examined gives 0.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// A writer that puts exactly these bytes into the staged file.
drawing_save::detail::StagedWriter bytes(std::string content) {
    // The content is captured by value because the writer is called after this function has
    // returned. Empty content counts as written, since 0 bytes were asked for and 0 written, so
    // refusing an empty file is left to the checks that follow the writer.
    return [content](const Document&, StagedFile& file, std::string*) {
        return ::pwrite(file.fd(), content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
    };
}

// A complete-looking DXF of the given size whose end record is followed by `after` bytes.
std::string dxfBytes(std::size_t size, std::size_t after = 0) {
    // The size is the total length, trailing bytes included. The header takes 10 bytes and the end
    // record 6, so size must be at least 16 + after or the subtraction wraps. For dxfBytes(64, 11)
    // the filler is 37 bytes.
    std::string s = "0\nSECTION\n";
    s += std::string(size - s.size() - 6 - after, 'x');
    s += "0\nEOF\n";
    return s + std::string(after, 'y');
}

Document bigDrawing(int lines) {
    Document d;
    for (int i = 0; i < lines; ++i) d.geometry.addLine({double(i), 0}, {double(i), 1.5}, EntityStyle{});
    return d;
}

class DrawingSaveTest : public ::testing::Test {
protected:
    testing::TempDir dir{"drawing-save"};
    // Must stay below dir: members are initialised in the order of declaration, and this path is
    // built from dir.
    std::filesystem::path target = dir / "plan.dxf";

    // Stages `content` over an existing target; the message when the save is refused, "" when it passed.
    std::string stage(const std::string& content, Format format = Format::Dxf) {
        // An empty return means success, so a refusal without a message would pass for one; the
        // expectation below catches that.
        std::string error;
        if (drawing_save::detail::writeStaged(Document{}, target, format, bytes(content), &error)) return "";
        EXPECT_FALSE(error.empty());
        return error;
    }
};

TEST(DrawingSaveFormat, ChosenByExtensionWithoutRegardToCase) {
    const struct {
        const char* name;
        Format format;
    } cases[] = {{"a.OVBIN", Format::Native},        {"a.ovbin", Format::Native},       {"a.OvBin", Format::Native},
                 {"dir/b.dxf", Format::Dxf},         {"plan.DXF", Format::Dxf},         {"x.Dwg", Format::Dwg},
                 {"a.dxf.bak", Format::Unsupported}, {"a", Format::Unsupported},        {".dxf", Format::Unsupported},
                 {"a.svg", Format::Unsupported},     {"dir.dxf/", Format::Unsupported}, {"", Format::Unsupported}};
    // Only the last extension of the final path component counts. A name that is just ".dxf" has
    // no extension in std::filesystem, and "dir.dxf/" ends in an empty file name, so neither is a
    // DXF.
    for (const auto& c : cases) EXPECT_EQ(formatFor(c.name), c.format) << c.name;
}

TEST_F(DrawingSaveTest, NativeAndUnsupportedNames) {
    std::string error;
    EXPECT_FALSE(drawing_save::write(Document{}, dir / "plan.svg", &error));
    EXPECT_EQ(error, "Supported save formats: .ovbin / .dxf / .dwg");
    const Document rich = richDrawing();
    // A marker instead of an empty string shows that a successful save does not even clear the
    // caller's error.
    error = "untouched";
    ASSERT_TRUE(drawing_save::write(rich, dir / "plan.OVBIN", &error));
    EXPECT_EQ(error, "untouched");
    Document back;
    ASSERT_TRUE(BinaryFormat::load(back, dir / "plan.OVBIN", &error)) << error;
    EXPECT_EQ(back.geometry.liveCount(), rich.geometry.liveCount());
}

TEST_F(DrawingSaveTest, DxfReplacesTheTargetAndKeepsItsMode) {
    dir.file("plan.dxf", "old");
    ::chmod(target.c_str(), 0640);
    std::string error = "untouched";
    ASSERT_TRUE(drawing_save::write(richDrawing(), target, &error));
    EXPECT_EQ(error, "untouched");
    // With the common umask of 022 a newly created file would have 0644, so 0640 shows that the
    // mode was carried over from the replaced file.
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"plan.dxf"});
    int status = -1;
    EXPECT_THAT(ezdxfReadback(target, &status), ::testing::Contains("audit errors=0"));
    EXPECT_EQ(status, 0);

    // A new file gets the default bits less the umask.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(drawing_save::write(Document{}, dir / "fresh.DXF", &error));
    ::umask(mask);
    EXPECT_EQ(modeOf(dir / "fresh.DXF"), 0644u);
    EXPECT_THAT(readFile(dir / "fresh.DXF"), HasSubstr("0\nEOF\n"));
}

TEST_F(DrawingSaveTest, IncompleteOutputIsNeverPublished) {
    // The cases sit on both sides of each boundary: 31 bytes are refused and 32 pass, and an end
    // record followed by 11 bytes is refused while one followed by 10 passes. Cutting 64 bytes to
    // 60 leaves only "0\n" of the end record. A null error marks content that must be published.
    const struct {
        std::string content;
        Format format;
        const char* error;
    } cases[] = {
        {dxfBytes(31), Format::Dxf, "CAD writer produced no complete output"},
        {"", Format::Dxf, "CAD writer produced no complete output"},
        {"  " + dxfBytes(40), Format::Dxf, "DXF export header invalid"},
        {dxfBytes(64, 11), Format::Dxf, "DXF export missing EOF record"},
        {dxfBytes(64, 0).substr(0, 60), Format::Dxf, "DXF export missing EOF record"},
        {"AC09" + std::string(60, 'x'), Format::Dwg, "DWG conversion did not produce a DWG file"},
        {dxfBytes(32), Format::Dxf, nullptr},
        {dxfBytes(64, 10), Format::Dxf, nullptr},
        {"AC1032" + std::string(60, 'x'), Format::Dwg, nullptr},
    };
    for (const auto& c : cases) {
        // Written afresh for each case, because an accepted one replaces the target.
        dir.file("plan.dxf", "old drawing");
        const std::string error = stage(c.content, c.format);
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"plan.dxf"}) << c.content;
        if (c.error) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(readFile(target), "old drawing");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(readFile(target), c.content);
        }
    }
}

TEST_F(DrawingSaveTest, WriterFailuresAndRefusalsLeaveTheTargetAlone) {
    dir.file("plan.dxf", "old drawing");
    std::string error;
    // Leaves ten bytes in the staged file before failing, so the test also covers the removal of
    // partial output. Its message must reach the caller unchanged.
    const auto failing = [](const Document&, StagedFile& file, std::string* e) {
        (void)::write(file.fd(), "0\nSECTION\n", 10);
        *e = "the writer's own words";
        return false;
    };
    EXPECT_FALSE(drawing_save::detail::writeStaged(Document{}, target, Format::Dxf, failing, &error));
    EXPECT_EQ(error, "the writer's own words");

    Document invalid;
    invalid.blocks.defineEmpty("", "", {});
    EXPECT_FALSE(drawing_save::write(invalid, target, &error));
    EXPECT_EQ(error, "BLOCK has no name; refusing to change its identity implicitly");
    // The error pointer is optional, on the failure path too.
    EXPECT_FALSE(drawing_save::write(invalid, target, nullptr));

    EXPECT_FALSE(drawing_save::write(Document{}, dir / "plan.dwg", &error));
    EXPECT_EQ(error, "DWG export is not available in this build.");
    // The length of 9 keeps the characters after the NUL; without it the path would be just "pl".
    EXPECT_FALSE(drawing_save::write(Document{}, std::string("pl\0an.dxf", 9), &error));
    EXPECT_EQ(error, "file path contains a NUL byte");
    EXPECT_FALSE(drawing_save::write(Document{}, dir / "no" / "such" / "plan.dxf", &error));
    EXPECT_EQ(error, "cannot create hierarchy-preserving DXF: No such file or directory");

    // Checked once, after all the refusals above, so none of them may have touched the target or
    // left a file behind, plan.dwg included.
    EXPECT_EQ(readFile(target), "old drawing");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"plan.dxf"});
}

TEST_F(DrawingSaveTest, OnlyARegularFileIsReplaced) {
    const std::filesystem::path real = dir.file("real.dxf", "real drawing");
    // The link text is relative, so it resolves against the folder that holds the link.
    std::filesystem::create_symlink("real.dxf", target);
    // Nothing reads this pipe, so a save that opened it for writing in the ordinary way would
    // block the test instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe.dxf").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.dwg");
    // The folder has a .dwg name, yet the expected message is about the file type and not about
    // DWG export being unavailable, so the target must be checked before the conversion is tried.
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {dir / "pipe.dxf", "cannot replace something that is not a regular file"},
        {dir / "folder.dwg", "cannot replace something that is not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        std::string error;
        EXPECT_FALSE(drawing_save::write(richDrawing(), path, &error));
        EXPECT_EQ(error, message) << path;
    }
    // A link is followed: the file it names is replaced, the link stays.
    std::string error;
    EXPECT_TRUE(drawing_save::write(richDrawing(), target, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(target));
    EXPECT_TRUE(readFile(real).starts_with("0\nSECTION\n")) << readFile(real).substr(0, 16);
    EXPECT_EQ(std::filesystem::status(dir / "pipe.dxf").type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.dwg"));
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"folder.dwg", "pipe.dxf", "plan.dxf", "real.dxf"}));
}

// Runs body in a child process and returns its exit status (77: the child could not set up).
template <class F>
int inChild(F body) {
    // The child leaves through _exit, so it neither runs the remaining tests nor destroys the
    // fixture, which would remove the folder the parent still uses. Results travel only in the
    // exit status, because a failed expectation in the child would not be counted in the parent.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal becomes 128 plus its number, for example 139 for SIGSEGV (11), which stays
    // apart from the codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Saves a large drawing over an existing DXF in a folder that fills up; 0 when the save failed with a write
// error naming `reason` and left the old file and nothing else.
int saveIntoFullFolder(const std::filesystem::path& folder, const Document& next, const std::string& reason) {
    // The folder must start out empty. Each code names the step that went wrong: 10 the small
    // first save, 11 the large save succeeded, 12 another message, 13 the old file changed, 14 a
    // file too many or too few.
    const std::filesystem::path plan = folder / "plan.dxf";
    if (!drawing_save::write(Document{}, plan, nullptr)) return 10;
    const std::string old = readFile(plan);
    std::string error;
    if (drawing_save::write(next, plan, &error)) return 11;
    if (error != "DXF hierarchy write failed: " + reason) return 12;
    if (readFile(plan) != old) return 13;
    if (filesIn(folder) != std::vector<std::string>{"plan.dxf"}) return 14;
    return 0;
}

TEST_F(DrawingSaveTest, FullTmpfsKeepsTheOldFile) {
    const Document next = bigDrawing(50000);  // several megabytes of DXF
    const std::filesystem::path mountPoint = dir / "small";
    std::filesystem::create_directory(mountPoint);
    // Read before the fork, because inside a new user namespace the process sees a substitute id
    // until a mapping is written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const int status = inChild([&] {
        // Without privileges a user namespace of our own may still mount a tmpfs.
        if (!ov::testing::mountSmallTmpfs(mountPoint, "256k", uid, gid)) return 77;
        return saveIntoFullFolder(mountPoint, next, "No space left on device");
    });
    if (status == 77) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(status, 0);
}

TEST_F(DrawingSaveTest, WriteErrorsBeyondAFileSizeLimitKeepTheOldFile) {
    const Document next = bigDrawing(50000);
    const int status = inChild([&] {
        // Every write past 64 KiB fails with EFBIG, as on a full disk.
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is 65536 bytes per file and is set in the child only, so the test process
        // keeps its own. SIGXFSZ has to be ignored first: by default it kills the process, and the
        // write would never return EFBIG.
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 77;
        return saveIntoFullFolder(dir.path(), next, "File too large");
    });
    // Unlike the tmpfs test, 77 is no reason to skip here: a child that cannot lower its own limit
    // fails the test.
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace ov
