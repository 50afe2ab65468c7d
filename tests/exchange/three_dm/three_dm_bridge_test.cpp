// The contract with the bridge program: how it is started and stopped, what each way of failing reports, and
// hostile 3DM files through the real bridge. A failed import leaves a saved drawing byte for byte as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>

#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "exchange/three_dm_io.h"
#include "test_support/env_override.h"
#include "test_support/eventually.h"
#include "test_support/temp_dir.h"
#include "three_dm_bridge.h"
#include "three_dm_test_support.h"
#include "three_dm_views.h"

namespace ov {
namespace {

using Clock = std::chrono::steady_clock;

// Writes a shell script that stands in for the bridge program. The unnamed stream closes at the
// end of its statement, which matters because Linux refuses to execute a file that is still open
// for writing. A second call with the same folder overwrites the first script.
std::filesystem::path fakeBridge(const testing::TempDir& dir, const std::string& body) {
    const std::filesystem::path fake = dir.path() / "fake-bridge";
    std::ofstream(fake) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    return fake;
}

// A drawing with some content, and its saved bytes.
struct SavedDrawing {
    Document doc;
    std::string bytes;
    testing::TempDir dir;

    // The members exist before this body runs, so save() can already use dir. The bytes kept here
    // are what later saves are compared with.
    SavedDrawing() {
        doc.geometry.addLine({0, 0}, {5, 5}, doc.currentEntityStyle());
        bytes = save();
    }
    // Writes the document anew and returns the file's bytes. The comparison works because saving
    // an unchanged document gives the same bytes again.
    std::string save() const {
        const std::filesystem::path file = dir.path() / "drawing.ovbin";
        std::string error;
        EXPECT_TRUE(BinaryFormat::save(doc, file, &error)) << error;
        return testing::readWhole(file);
    }
};

TEST(ThreeDmBridge, RunsInItsOwnGroupOnDevNullInAPrivateFolderThatIsRemoved) {
    const testing::TempDir dir;
    // The record lies outside the bridge's private folder, so it can still be read after that
    // folder is gone.
    const std::filesystem::path record = dir.path() / "record";
    // Records its group, its standard input, its folder and that folder's mode, then writes nothing useful.
    const std::filesystem::path fake =
        fakeBridge(dir,
                   "out=$(dirname \"$3\")\n"
                   "echo \"$$ $(cut -d' ' -f5 /proc/$$/stat) $(readlink /proc/$$/fd/0) $out "
                   "$(stat -c %a \"$out\") $(readlink /proc/$$/fd/3)\" > " +
                       record.string() + "\nexit 0\n");
    threedm::Model model;
    threedm::BridgeOptions options;
    options.program = fake;
    const threedm::BridgeOutcome outcome =
        threedm::readModelFile(testing::ThreeDmModels::get().file("caps.3dm"), 64, model, options);
    EXPECT_EQ(outcome.status, threedm::BridgeStatus::Failed);
    // Exit status 0 alone is not success: the script leaves no file at its third argument, and the
    // run counts as failed.
    EXPECT_EQ(outcome.message, "3DM bridge wrote no output");

    // The fields are split at blanks in the order in which the script echoes them. The group is
    // field 5 of the process's stat entry in /proc.
    std::istringstream fields(testing::readWhole(record));
    std::string pid, group, input, folder, mode, model3dm;
    fields >> pid >> group >> input >> folder >> mode >> model3dm;
    // A process whose group number equals its own number leads that group, so one signal to the
    // group reaches the bridge and its children.
    EXPECT_EQ(pid, group);  // its own process group
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(mode, "700");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(model3dm, testing::ThreeDmModels::get().file("caps.3dm").string());  // the file as descriptor 3
}

struct FailureCase {
    const char* name;
    std::string body;
    std::string message;
};

TEST(ThreeDmBridge, EachWayOfFailingHasItsOwnMessage) {
    const testing::TempDir dir;
    // Status 127, a shell's answer for a command it cannot find, is reported as not available.
    // Status 2 passes the error text on as it is, and status 1 is wrapped with its number. The
    // last script exits with 0 but writes only twelve bytes, so that failure comes from decoding
    // the output. The doubled backslashes leave the octal escapes to the shell's printf.
    const FailureCase cases[] = {
        {"killed", "kill -9 $$\n", "3DM bridge was stopped by signal 9"},
        {"no Node.js", "echo 'node: not found' >&2\nexit 127\n", "3DM bridge is not available: node: not found"},
        {"unreadable", "echo 'openNURBS failed to read 3DM' >&2\nexit 2\n", "openNURBS failed to read 3DM"},
        {"fault", "echo 'something broke' >&2\nexit 1\n", "3DM bridge failed (exit status 1): something broke"},
        {"damaged output", "printf 'OV3DM001\\001\\000\\000\\000' > \"$3\"\nexit 0\n",
         "3DM exchange file is damaged: truncated binary input"},
    };
    const std::filesystem::path model = testing::ThreeDmModels::get().file("caps.3dm");
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // importFile takes no bridge options, so the script is chosen through the environment,
        // once for each case.
        const testing::EnvOverride bridge("ORVALINE_3DM_BRIDGE", fakeBridge(dir, c.body).string());
        SavedDrawing drawing;
        ThreeDmImportReport report;
        // A marker value: a report that was reset or filled in would no longer hold it.
        report.instances = 77;
        std::string error;
        EXPECT_FALSE(ThreeDmIO::importFile(drawing.doc, model, {}, &report, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(report.instances, 77u);  // untouched when nothing was read
        EXPECT_EQ(drawing.save(), drawing.bytes);
    }
    // With no program at this path, the views come back empty and available() is false.
    const testing::EnvOverride missing("ORVALINE_3DM_BRIDGE", (dir.path() / "nowhere").string());
    std::string error;
    EXPECT_TRUE(ThreeDmIO::importViews(model, &error).empty());
    EXPECT_EQ(error, "3DM bridge is not available: " + (dir.path() / "nowhere").string() + " was not found");
    EXPECT_FALSE(ThreeDmIO::available());
}

TEST(ThreeDmBridge, ABridgeOverItsTimeIsStoppedWithItsWholeGroup) {
    const testing::TempDir dir;
    const std::filesystem::path pids = dir.path() / "pids";
    // The shell waits for its child and so outlives the limit, and it records the child's number
    // for the check below. Stopping the shell alone would leave the sleep running.
    const std::filesystem::path fake = fakeBridge(dir, "sleep 60 &\necho $! > " + pids.string() + "\nwait\n");
    threedm::Model model;
    threedm::BridgeOptions options;
    options.program = fake;
    options.timeLimit = std::chrono::milliseconds(400);
    const auto start = Clock::now();
    const threedm::BridgeOutcome outcome =
        threedm::readModelFile(testing::ThreeDmModels::get().file("caps.3dm"), 64, model, options);
    // Far less than the 60 s of the sleep, with room for a slow machine: passing shows that the
    // run was cut short and not waited for.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(outcome.status, threedm::BridgeStatus::Failed);
    // The limit of 400 ms is reported as 1 s, so a part of a second is not rounded down to 0.
    EXPECT_EQ(outcome.message, "3DM bridge took longer than 1 s and was stopped");
    const pid_t sleeper = std::stoi(testing::readWhole(pids));
    // The sleeping grandchild went with the group (it may linger a moment as a zombie of init).
    EXPECT_TRUE(testing::eventually(
        [&] {
            // An empty text means that the process entry is gone. The state letter follows the
            // bracket that closes the command name, hence the search for the bracket and Z
            // together.
            const std::string state = testing::readWhole("/proc/" + std::to_string(sleeper) + "/stat");
            return state.empty() || state.find(") Z ") != std::string::npos;
        },
        std::chrono::milliseconds(10)));
}

TEST(ThreeDmBridge, TheRealBridgeStartsAndNonRegularFilesAreRefused) {
    EXPECT_TRUE(ThreeDmIO::available());
    const testing::TempDir dir;
    SavedDrawing drawing;
    std::string error;
    // A folder, an endless device and a missing file share one message. Reading /dev/zero to its
    // end would not finish, so it cannot be treated as an ordinary model file.
    for (const std::filesystem::path& path :
         {dir.path(), std::filesystem::path("/dev/zero"), dir.path() / "none.3dm"}) {
        EXPECT_FALSE(ThreeDmIO::importFile(drawing.doc, path, {}, nullptr, &error)) << path;
        EXPECT_EQ(error, "openNURBS failed to read 3DM") << path;
    }
    EXPECT_EQ(drawing.save(), drawing.bytes);
}

TEST(ThreeDmBridge, HostileFilesGiveOneClearErrorAndLeaveTheDrawing) {
    const std::string model = testing::readWhole(testing::ThreeDmModels::get().file("objects.3dm"));
    // Stops the test before the cuts and the modulo below work on a text too short for them.
    ASSERT_GT(model.size(), 1000u);
    std::vector<std::pair<std::string, std::string>> files{{"empty", ""},
                                                           {"header only", model.substr(0, 32)},
                                                           {"half", model.substr(0, model.size() / 2)},
                                                           {"all but the end", model.substr(0, model.size() - 9)}};
    // The seed is fixed and the standard defines the sequence of mt19937, so each run damages the
    // same bits of a given model.
    std::mt19937 random(20240611);
    for (int seed = 0; seed < 6; ++seed) {
        std::string flipped = model;
        for (int i = 0; i < 8; ++i) {
            // The first 32 bytes stay whole, so the damage falls behind the header. With 1001
            // bytes the remainder is 0 to 968 and the position 32 to 1000.
            const std::size_t at = 32 + random() % (flipped.size() - 32);
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
        }
        files.emplace_back("flipped " + std::to_string(seed), std::move(flipped));
    }
    const testing::TempDir dir;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = dir.path() / "hostile.3dm";
        std::ofstream(file, std::ios::binary) << bytes;
        // A new drawing for each file, because an import that succeeds changes it.
        SavedDrawing drawing;
        ThreeDmImportReport report;
        std::string error;
        // A flip may be harmless to openNURBS; whatever is read then imports as usual.
        if (ThreeDmIO::importFile(drawing.doc, file, {}, &report, &error)) {
            // A cut file must not import. After a success the drawing has new content, so the
            // checks for a failure are skipped.
            EXPECT_TRUE(name.starts_with("flipped"));
            continue;
        }
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(drawing.save(), drawing.bytes);
        // Where a flipped file fails depends on the bit that was hit, so only the cut files have a
        // fixed message.
        if (!name.starts_with("flipped")) {
            EXPECT_EQ(error, "openNURBS failed to read 3DM");
        }
    }
}

}  // namespace
}  // namespace ov
