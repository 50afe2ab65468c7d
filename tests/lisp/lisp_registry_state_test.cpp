// The registry's state file: golden lines, tolerant reading, refused files and crash-safe saving.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lisp/lisp_registry.h"
#include "lisp_registry_internal.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ov::LispRegistry;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Directory iteration order is unspecified, so the names are sorted to make comparisons stable.
// Every entry counts, subfolders and hidden files too, so a temporary file left behind by a save
// would show up here.
std::vector<std::string> folderNames(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Two scripts: "a.lsp" (valid) and "b.lsp" (does not read).
struct Fixture {
    ov::testing::TempDir dir{"lispstate"};
    LispRegistry reg;
    std::uint64_t a = 0, b = 0;
    Fixture() {
        dir.file("l/a.lsp", "(setq a 1)");
        dir.file("l/b.lsp", "(setq b");
        // Fatal gtest assertions contain a return statement and cannot be used in a constructor,
        // so a failed scan is only recorded and the test body still runs.
        EXPECT_TRUE(reg.scan(dir / "l", nullptr));
        // Ids come from the path relative to the scanned folder, so "l/" is not part of the hashed
        // text.
        a = ov::lisp_registry::scriptId("a.lsp");
        b = ov::lisp_registry::scriptId("b.lsp");
    }
    std::string hex(std::uint64_t id) const {
        char text[17];
        // Sixteen zero-padded digits plus the terminating NUL fill the 17 bytes exactly. The cast
        // matches %llx on platforms where uint64_t is unsigned long.
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
        return text;
    }
};

TEST(LispRegistryState, SavedLinesAndEmptyRegistry) {
    Fixture f;
    f.reg.setLoaded(f.a, true);
    f.reg.setKeyBinding(f.a, "F5");
    // Neither "new" nor "folder" exists yet, so the save has to create both levels.
    const fs::path state = f.dir / "new/folder/lisp_registry.state";
    std::string error = "stale";
    ASSERT_TRUE(f.reg.saveState(state, &error));
    EXPECT_EQ(error, "");
    // An unbound script still gets its second tab, with nothing after it. The reader skips lines
    // that lack that tab.
    EXPECT_EQ(slurp(state), "ORVALINE_LISP_STATE_V1\n" + f.hex(f.a) + "\t1\tF5\n" + f.hex(f.b) + "\t0\t\n");
    // Nothing else is left in the folder.
    EXPECT_EQ(folderNames(state.parent_path()), std::vector<std::string>{"lisp_registry.state"});

    LispRegistry empty;
    ASSERT_TRUE(empty.saveState(f.dir / "empty.state", nullptr));
    EXPECT_EQ(slurp(f.dir / "empty.state"), "ORVALINE_LISP_STATE_V1\n");
}

TEST(LispRegistryState, GoldenIdsAreSixteenHexDigits) {
    // The format's own example: id 255 loaded with "F5", id 1 idle, ordered by display name.
    EXPECT_EQ(Fixture().hex(255), "00000000000000ff");
    Fixture f;
    const fs::path state = f.dir / "s";
    f.dir.file("s", "ORVALINE_LISP_STATE_V1\n" + f.hex(f.a) + "\t1\tF5\n" + f.hex(f.b) + "\t0\t\n");
    ASSERT_TRUE(f.reg.loadState(state, nullptr));
    ASSERT_TRUE(f.reg.saveState(state, nullptr));
    EXPECT_EQ(slurp(state), "ORVALINE_LISP_STATE_V1\n" + f.hex(f.a) + "\t1\tF5\n" + f.hex(f.b) + "\t0\t\n");
}

TEST(LispRegistryState, TolerantLines) {
    Fixture probe;
    const std::string a = probe.hex(probe.a);
    // The id without its leading zeros, to show that the reader does not insist on sixteen digits.
    const std::string aShort = [&] {
        std::string s = a;
        s.erase(0, s.find_first_not_of('0'));
        return s;
    }();
    struct Case {
        std::string lines;
        bool loaded;
        std::string key;
    };
    // A key still at "old" means the line was skipped. The id ends at its first non-hex character,
    // so "...zz" is accepted but "zz" alone has no digits. Only a flag of exactly "1" means
    // loaded; "01", "1 " and "true" count as not loaded while their key is still taken. The key is
    // everything after the second tab, including a carriage return or further tabs.
    const Case cases[] = {
        {aShort + "\t1\tF5", true, "F5"},
        {"0x" + a + "\t1\tF5", true, "F5"},
        {"  0X" + a + "zz\t1\tF5", true, "F5"},
        {a + "\t1\tF5\r", true, "F5\r"},
        {a + "\t1\tCtrl+K\tX", true, "Ctrl+K\tX"},
        {a + "\t\t", false, ""},
        {a + "\t01\tF5", false, "F5"},
        {a + "\t1 \tF5", false, "F5"},
        {a + "\ttrue\tF5", false, "F5"},
        {a + "\t1\tA\n" + a + "\t1\tB", true, "B"},
        {"zz\t1\tF5", false, "old"},
        {a + "\t1", false, "old"},
        {a, false, "old"},
        {a + "\t", false, "old"},
        {"\n\n" + a + "0\t1\tF5", false, "old"},  // another id
        {"1" + a + "0\t1\tF5", false, "old"},     // beyond 64 bits
        {a + "\t1\tF5", true, "F5"},              // last line without a line feed
    };
    for (const Case& c : cases) {
        // A fresh registry for each row, so that no flag or key carries over from the row before.
        Fixture f;
        f.reg.setKeyBinding(f.a, "old");
        f.dir.file("s", "ORVALINE_LISP_STATE_V1\n" + c.lines);
        std::string error = "stale";
        ASSERT_TRUE(f.reg.loadState(f.dir / "s", &error)) << c.lines;
        EXPECT_EQ(error, "");
        EXPECT_EQ(f.reg.find(f.a)->loaded, c.loaded) << c.lines;
        EXPECT_EQ(f.reg.find(f.a)->keyBinding, c.key) << c.lines;
    }

    // A negative id wraps modulo 2^64.
    Fixture f;
    // Unsigned subtraction wraps: an id of 1 would give ffffffffffffffff here, and
    // "-ffffffffffffffff" reads back as 1.
    const std::uint64_t negated = 0 - f.a;
    f.dir.file("s", "ORVALINE_LISP_STATE_V1\n-" + f.hex(negated) + "\t1\tN\n");
    ASSERT_TRUE(f.reg.loadState(f.dir / "s", nullptr));
    EXPECT_EQ(f.reg.find(f.a)->keyBinding, "N");
}

TEST(LispRegistryState, UnreadableSourceIsNeverLoadedAndUnknownIdsDrop) {
    Fixture f;
    // The source of b is unbalanced, so its flag of 1 is ignored although its key is taken. The
    // second line's id belongs to no scanned script, so the next save has nothing to write for it.
    f.dir.file("s", "ORVALINE_LISP_STATE_V1\n" + f.hex(f.b) + "\t1\tF5\n00000000deadbeef\t1\tF9\n");
    ASSERT_TRUE(f.reg.loadState(f.dir / "s", nullptr));
    EXPECT_FALSE(f.reg.find(f.b)->loaded);
    EXPECT_EQ(f.reg.find(f.b)->keyBinding, "F5");
    ASSERT_TRUE(f.reg.saveState(f.dir / "s", nullptr));
    EXPECT_EQ(slurp(f.dir / "s").find("deadbeef"), std::string::npos);
}

TEST(LispRegistryState, RefusedFiles) {
    Fixture f;
    f.reg.setKeyBinding(f.a, "keep");
    std::string error;
    // A missing file counts as success with nothing to restore, unlike an empty one, which is
    // refused below.
    EXPECT_TRUE(f.reg.loadState(f.dir / "missing", &error));
    EXPECT_EQ(error, "");

    // This line is valid by itself. If a refused file were applied after all, the key would change
    // from "keep" to "F5".
    const std::string line = f.hex(f.a) + "\t1\tF5\n";
    f.dir.file("empty", "");
    f.dir.file("cr", "ORVALINE_LISP_STATE_V1\r\n" + line);
    f.dir.file("other", "ORVALINE_LISP_STATE_V2\n" + line);
    // Blank lines are tolerated in themselves, so it is the size that gets this file refused:
    // 4194304 line feeds after 45 bytes of header and record.
    f.dir.file("big", "ORVALINE_LISP_STATE_V1\n" + line + std::string(4u << 20, '\n'));
    fs::create_symlink(f.dir / "other", f.dir / "link");
    fs::create_directory(f.dir / "folder");
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((f.dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"empty", "cr", "other", "big", "link", "folder", "fifo"}) {
        error.clear();
        EXPECT_FALSE(f.reg.loadState(f.dir / name, &error)) << name;
        EXPECT_EQ(error, "unsupported LISP state file") << name;
        EXPECT_EQ(f.reg.find(f.a)->keyBinding, "keep") << name;
    }
    // A link to an endless device is refused without reading it.
    fs::create_symlink("/dev/zero", f.dir / "zero");
    EXPECT_FALSE(f.reg.loadState(f.dir / "zero", &error));
}

TEST(LispRegistryState, FailedSavesKeepTheOldFile) {
    Fixture f;
    const fs::path state = f.dir / "cfg/lisp_registry.state";
    ASSERT_TRUE(f.reg.saveState(state, nullptr));
    const std::string before = slurp(state);

    // A non-empty folder in the file's place.
    f.dir.file("cfg/taken/inside", "x");
    std::string error;
    EXPECT_FALSE(f.reg.saveState(f.dir / "cfg/taken", &error));
    // The text after the prefix varies, so the test only checks that there is some.
    EXPECT_TRUE(error.starts_with("cannot commit LISP state: ")) << error;
    EXPECT_GT(error.size(), std::string("cannot commit LISP state: ").size());
    EXPECT_EQ(folderNames(f.dir / "cfg"), (std::vector<std::string>{"lisp_registry.state", "taken"}));

    // A folder part that is a file.
    EXPECT_FALSE(f.reg.saveState(f.dir / "cfg/lisp_registry.state/x", &error));
    EXPECT_TRUE(error.starts_with("cannot create LISP state directory: ")) << error;

    // A folder that cannot be written.
    if (::geteuid() != 0) {
        fs::permissions(f.dir / "cfg", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(f.reg.saveState(state, &error));
        EXPECT_EQ(error, "cannot open LISP state for write");
        // Write permission has to come back before entries in the folder can be removed again.
        fs::permissions(f.dir / "cfg", fs::perms::owner_all);
    }
    EXPECT_EQ(slurp(state), before);
}

TEST(LispRegistryState, SaveKilledMidwayLeavesTheOldFile) {
    Fixture f;
    const fs::path state = f.dir / "cfg/lisp_registry.state";
    ASSERT_TRUE(f.reg.saveState(state, nullptr));
    const std::string before = slurp(state);

    // A registry whose file is large enough that saves take a while, killed at growing moments.
    ov::testing::TempDir many("lispmany");
    for (int i = 0; i < 3000; ++i) many.file("l/s" + std::to_string(i) + ".lsp", "(x)");
    LispRegistry big;
    ASSERT_TRUE(big.scan(many / "l", nullptr));
    // A key belongs to one script at a time, so the id is appended to keep each binding unique.
    // With equal keys every call would take the binding from the previous script. The 200 filler
    // characters bring the file to roughly 700 KB.
    for (const auto& r : big.records()) big.setKeyBinding(r.id, std::string(200, 'k') + std::to_string(r.id));

    for (int delayUs : {0, 50, 200, 1000, 3000}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must never leave this loop: returning would run the rest of the test and
            // the destructors of the shared temporary folders a second time. Only the kill below
            // ends it.
            for (;;) big.saveState(state, nullptr);
        }
        ::usleep(static_cast<useconds_t>(delayUs));
        ::kill(child, SIGKILL);
        // The child is reaped before the file is read, so none of its writes can still be under
        // way.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = slurp(state);
        // Either the old file or a complete new one, never a part.
        if (now != before) {
            EXPECT_TRUE(now.starts_with("ORVALINE_LISP_STATE_V1\n"));
            // One header line plus 3000 records, each closed by a line feed.
            EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 3001);
        }
    }
}

}  // namespace
