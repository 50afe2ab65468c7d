// The native file interface on disk and in memory: entry point refusals, atomic save under failure, change
// keys and the persistent-subset comparison.

#include "core/document/binary_format.h"
#include "test_support/small_tmpfs.h"
#include "test_support/temp_dir.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "ovbin_test_support.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using testing::encoded;

std::vector<unsigned char> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A drawing of many lines: its file is several megabytes.
Document bigDrawing(int lines) {
    Document d;
    for (int k = 0; k < lines; ++k) d.geometry.addLine({double(k), 0}, {double(k), 1}, EntityStyle{});
    return d;
}

class BinaryFormatFileTest : public ::testing::Test {
protected:
    ov::testing::TempDir scratch{"ovbin-test"};
    fs::path dir = scratch.path();
};

TEST(BinaryFormatTest, DecodeRefusesShortInputAndLeavesTheTarget) {
    const Document rich = testing::richDrawing();
    const std::vector<unsigned char> before = encoded(rich);
    for (std::size_t n = 0; n < 8; ++n) {
        Document target = rich;
        std::string error = "earlier text";
        EXPECT_FALSE(BinaryFormat::decode(target, std::vector<unsigned char>(n, 'O'), &error));
        EXPECT_EQ(error, "revision bytecode is too small");
        EXPECT_EQ(encoded(target), before);
    }
    Document target = rich;
    EXPECT_FALSE(BinaryFormat::decode(target, std::vector<unsigned char>(100, 'x'), nullptr));
    EXPECT_EQ(encoded(target), before);
}

TEST(BinaryFormatTest, DecodeReplacesEverythingTheFileHolds) {
    Document target = testing::richDrawing();
    target.selectedEntities = {1};
    target.selectedImported.push_back({});
    target.blockEditStack = {2};
    target.textHeight = 99.0;  // not carried by the file: back to the default
    const Document small = bigDrawing(3);
    ASSERT_TRUE(BinaryFormat::decode(target, encoded(small), nullptr));
    EXPECT_EQ(target.geometry.entityIds().size(), 3u);
    EXPECT_EQ(target.blocks.definitions.size(), 0u);
    EXPECT_EQ(target.layers.records().size(), 1u);
    EXPECT_TRUE(target.selectedEntities.empty());
    EXPECT_TRUE(target.selectedImported.empty());
    EXPECT_TRUE(target.blockEditStack.empty());
    EXPECT_TRUE(target.entitySolarHeights.empty());
    EXPECT_EQ(target.textHeight, Document{}.textHeight);
    EXPECT_EQ(encoded(target), encoded(small));
}

// The drawing's dimension styles, a dimension's style, override text and angular line starts, and the colours
// of its parts come back from the file; a drawing with a new drawing's settings writes none (as older files).
TEST(BinaryFormatTest, DimensionStylesNotesAndPartColoursComeBack) {
    Document d;
    d.dimStyleName = "ISO-25";
    d.dimTextHeight = 3.5;
    d.dimArrowSize = 2.0;
    d.dimExtOffset = 0.625;
    d.dimExtOverrun = 1.25;
    d.dimTextGap = 0.8;
    d.dimPrecision = 1;
    d.dimTextColor = 0xFF0000;
    d.dimExtColor = 0x0000FF;
    DimensionStyle own = d.dimensionStyle();
    own.textHeight = 5.0;
    own.archTick = true;
    own.tickSize = 1.5;
    own.lineColor = 0xFFFF00;
    own.extOverrun = 1e15;  // as large as DIMSTYLE takes it
    d.otherDimensionStyles = {{"OWN", own}};
    const std::uint64_t id = d.geometry.addDimension({0, 0}, {100, 0}, {50, 20}, EntityStyle{});
    DimensionNotes notes;
    notes.styleName = "OWN";
    notes.text = "SEE NOTE";
    notes.hasLineStarts = true;
    notes.firstLineStart = {-5, 1};
    notes.secondLineStart = {7, -2};
    d.geometry.setDimensionNotes(id, std::make_shared<DimensionNotes>(notes));
    DimensionGraphics drawn = linearDimensionGraphics({0, 0}, {0, 50}, {10, 25}, {0, 1}, own);
    drawn.blockTexts.push_back(TextRec{});
    drawn.blockTextColors = {0x00FF00};
    const std::uint64_t block = d.geometry.addDimension({0, 0}, {0, 50}, {10, 25}, EntityStyle{});
    d.geometry.setDimensionDrawing(block, 1, std::make_shared<DimensionGraphics>(drawn));

    Document back;
    ASSERT_TRUE(BinaryFormat::decode(back, encoded(d), nullptr));
    EXPECT_EQ(back.dimensionStyles(), d.dimensionStyles());
    EXPECT_EQ(back.dimStyleName, "ISO-25");
    const std::optional<DimensionRec> a = back.geometry.dimension(id);
    ASSERT_TRUE(a && a->notes);
    EXPECT_EQ(*a->notes, notes);
    EXPECT_EQ(dimensionGraphics(*a, back.dimensionStyles()).text.text, "SEE NOTE");
    const std::optional<DimensionRec> b = back.geometry.dimension(block);
    ASSERT_TRUE(b && b->drawn);
    EXPECT_FALSE(b->notes);
    EXPECT_EQ(b->drawn->lineColors, drawn.lineColors);
    EXPECT_EQ(b->drawn->arrowColors, drawn.arrowColors);
    EXPECT_EQ(b->drawn->blockTextColors, drawn.blockTextColors);
    EXPECT_EQ(b->drawn->textColor, 0xFF0000u);
    EXPECT_EQ(encoded(back), encoded(d));

    // A new drawing's settings: the file is that of a drawing before dimension styles were kept.
    const std::vector<unsigned char> plain = encoded(Document{});
    Document reset = d;
    ASSERT_TRUE(BinaryFormat::decode(reset, plain, nullptr));
    EXPECT_EQ(reset.dimensionStyles(), Document{}.dimensionStyles());
    EXPECT_EQ(encoded(reset), plain);
}

TEST_F(BinaryFormatFileTest, LoadRefusals) {
    const Document rich = testing::richDrawing();
    const std::vector<unsigned char> before = encoded(rich);
    writeFile(dir / "short.ovbin", "OVBIN");
    writeFile(dir / "older.ovbin", std::string("OVBIN05\0", 8) + std::string(100, '\0'));
    const std::vector<unsigned char> image = encoded(rich);
    writeFile(dir / "cut.ovbin", std::string(image.begin(), image.end() - 3));
    std::filesystem::create_directory(dir / "folder.ovbin");
    const std::pair<const char*, const char*> cases[] = {
        {"missing.ovbin", "cannot open input"},
        {"folder.ovbin", "cannot open input"},
        {"short.ovbin", "binary input too small"},
        {"older.ovbin", "unsupported Orvaline binary: v1.0.3 accepts OVBIN06 only"},
        {"cut.ovbin", "truncated binary input"},
    };
    for (const auto& [name, message] : cases) {
        Document target = rich;
        std::string error;
        EXPECT_FALSE(BinaryFormat::load(target, dir / name, &error));
        EXPECT_EQ(error, message) << name;
        EXPECT_EQ(encoded(target), before) << name;
    }
}

TEST_F(BinaryFormatFileTest, SaveThenLoadGivesTheSameBytes) {
    const Document rich = testing::richDrawing();
    const fs::path target = dir / "plan.ovbin";
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(rich, target, &error)) << error;
    EXPECT_EQ(readFile(target), encoded(rich));
    Document back;
    ASSERT_TRUE(BinaryFormat::load(back, target, &error)) << error;
    EXPECT_EQ(encoded(back), encoded(rich));
    ASSERT_TRUE(BinaryFormat::save(back, target, &error)) << error;
    EXPECT_EQ(readFile(target), encoded(rich));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"plan.ovbin"});
}

// A file of several read slices comes back whole; cut inside or right at a slice boundary it is refused as
// truncated, never read with a hole in it.
TEST_F(BinaryFormatFileTest, LargeFilesLoadWholeAndCutOnesAreRefused) {
    const Document big = bigDrawing(300000);
    const fs::path target = dir / "big.ovbin";
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(big, target, &error)) << error;
    const std::vector<unsigned char> bytes = readFile(target);
    constexpr std::size_t kSlice = std::size_t{8} << 20;
    ASSERT_GT(bytes.size(), 2 * kSlice);
    Document back;
    ASSERT_TRUE(BinaryFormat::load(back, target, &error)) << error;
    EXPECT_EQ(encoded(back), bytes);
    for (const std::size_t cut : {kSlice, kSlice + 5, 2 * kSlice - 1, bytes.size() - 1}) {
        fs::resize_file(target, cut);
        EXPECT_FALSE(BinaryFormat::load(back, target, &error)) << cut;
        EXPECT_EQ(error, "truncated binary input") << cut;
        std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
}

TEST_F(BinaryFormatFileTest, SaveKeepsPermissionBitsAndReplacesLinksNotTheirTargets) {
    const Document small = bigDrawing(2);
    const fs::path target = dir / "kept.ovbin";
    writeFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(BinaryFormat::save(small, target, nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t mask = ::umask(027);
    ASSERT_TRUE(BinaryFormat::save(small, dir / "new.ovbin", nullptr));
    ::umask(mask);
    ASSERT_EQ(::stat((dir / "new.ovbin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    writeFile(dir / "real.ovbin", "untouched");
    fs::create_symlink("real.ovbin", dir / "link.ovbin");
    // A link is followed: the file it names is replaced, the link stays.
    ASSERT_TRUE(BinaryFormat::save(small, dir / "link.ovbin", nullptr));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ovbin"));
    EXPECT_EQ(readFile(dir / "real.ovbin"), encoded(small));
}

TEST_F(BinaryFormatFileTest, FailedSavesLeaveNothingBehind) {
    const Document small = bigDrawing(2);
    std::string error = "earlier text";
    EXPECT_FALSE(BinaryFormat::save(small, dir / "no-such-folder" / "a.ovbin", &error));
    EXPECT_EQ(error, "cannot open output: No such file or directory");
    EXPECT_TRUE(namesIn(dir).empty());

    fs::create_directory(dir / "folder.ovbin");
    EXPECT_FALSE(BinaryFormat::save(small, dir / "folder.ovbin", &error));
    EXPECT_EQ(error, "cannot replace something that is not a regular file");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"folder.ovbin"});
    EXPECT_TRUE(fs::is_empty(dir / "folder.ovbin"));

    // A writer refusal: the old file stays and no temporary remains.
    writeFile(dir / "old.ovbin", "old bytes");
    Document broken;
    LayerTable taken = std::move(broken.layers);
    EXPECT_FALSE(BinaryFormat::save(broken, dir / "old.ovbin", &error));
    EXPECT_EQ(error, "document has no layer table");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"folder.ovbin", "old.ovbin"}));
    EXPECT_EQ(readFile(dir / "old.ovbin").size(), 9u);
}

// Runs `body` in a child process and returns its exit status (77: the child could not set up).
template <class F>
int inChild(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Saves `next` over an existing file while writes beyond the first `limit` bytes fail; 0 when the save
// failed with a write error naming `reason`, the old file is byte-identical and the folder holds nothing else.
int saveOverFullDisk(const fs::path& folder, const Document& next, const std::string& reason) {
    const fs::path target = folder / "plan.ovbin";
    if (!BinaryFormat::save(bigDrawing(10), target, nullptr)) return 10;
    const std::vector<unsigned char> old = readFile(target);
    std::string error;
    if (BinaryFormat::save(next, target, &error)) return 11;
    if (error != "binary write failed: " + reason) return 12;
    if (readFile(target) != old) return 13;
    if (namesIn(folder) != std::vector<std::string>{"plan.ovbin"}) return 14;
    return 0;
}

// The drawings are made in the child: the parent forks before any thread of its own starts, since the save
// runs threads and ThreadSanitizer refuses new threads after the fork of a threaded process.
TEST_F(BinaryFormatFileTest, SaveOntoAFullDiskKeepsTheOldFile) {
    const int status = inChild([&] {
        // The file size limit makes every write past 64 KiB fail with EFBIG, as a full disk would.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 77;
        return saveOverFullDisk(dir, bigDrawing(50000), "File too large");  // about 3 MB
    });
    EXPECT_EQ(status, 0);
}

TEST_F(BinaryFormatFileTest, SaveOntoAFullTmpfsKeepsTheOldFile) {
    const fs::path mountPoint = dir / "small";
    fs::create_directory(mountPoint);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const int status = inChild([&] {
        // Without privileges a user namespace of our own may still mount a tmpfs.
        if (!ov::testing::mountSmallTmpfs(mountPoint, "256k", uid, gid)) return 77;
        return saveOverFullDisk(mountPoint, bigDrawing(50000), "No space left on device");
    });
    if (status == 77) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(status, 0);
}

TEST(BinaryFormatTest, ChangeKeyFollowsWhatTheFileWouldHold) {
    Document d = testing::richDrawing();
    std::vector<unsigned char> key, copyKey;
    std::string error = "untouched";
    ASSERT_TRUE(BinaryFormat::changeKey(d, key, &error));
    EXPECT_EQ(error, "untouched");
    ASSERT_TRUE(BinaryFormat::changeKey(Document(d), copyKey, nullptr));
    EXPECT_EQ(key, copyKey);

    Document added = d;
    added.geometry.addPoint({0, 0}, EntityStyle{});
    std::vector<unsigned char> addedKey;
    ASSERT_TRUE(BinaryFormat::changeKey(added, addedKey, nullptr));
    EXPECT_NE(std::vector<unsigned char>(addedKey.begin(), addedKey.begin() + 8),
              std::vector<unsigned char>(key.begin(), key.begin() + 8));
    EXPECT_EQ(std::vector<unsigned char>(addedKey.begin() + 8, addedKey.end()),
              std::vector<unsigned char>(key.begin() + 8, key.end()));

    Document a = bigDrawing(2), b = a;
    a.entitySolarHeights = {{1, 2.0}, {2, 3.0}};
    b.entitySolarHeights.reserve(64);
    b.entitySolarHeights.emplace(2, 3.0);
    b.entitySolarHeights.emplace(1, 2.0);
    std::vector<unsigned char> ka, kb;
    ASSERT_TRUE(BinaryFormat::changeKey(a, ka, nullptr));
    ASSERT_TRUE(BinaryFormat::changeKey(b, kb, nullptr));
    EXPECT_EQ(ka, kb);
    b.ltscale = std::numeric_limits<double>::quiet_NaN();  // the file would still hold 1.0
    ASSERT_TRUE(BinaryFormat::changeKey(b, kb, nullptr));
    EXPECT_NE(ka, kb);
}

TEST(BinaryFormatTest, PersistentEntitySubset) {
    const Document a = testing::richDrawing();
    EXPECT_TRUE(BinaryFormat::persistentEntitySubset(a, a, false));
    EXPECT_FALSE(BinaryFormat::persistentEntitySubset(a, a, true));

    Document more = a;
    more.geometry.addPoint({7, 7}, EntityStyle{});
    EXPECT_TRUE(BinaryFormat::persistentEntitySubset(a, more, false));
    EXPECT_TRUE(BinaryFormat::persistentEntitySubset(a, more, true));
    EXPECT_FALSE(BinaryFormat::persistentEntitySubset(more, a, false));

    Document moved = a;
    const std::uint64_t first = moved.geometry.entityIds().front();
    moved.geometry.transform(first, Mat3::translation(1, 0));
    EXPECT_FALSE(BinaryFormat::persistentEntitySubset(a, moved, false));

    Document layered = a;
    layered.layers.create("Extra");
    EXPECT_FALSE(BinaryFormat::persistentEntitySubset(a, layered, false));

    Document scaled = a;
    scaled.ltscale = 4.0;
    EXPECT_FALSE(BinaryFormat::persistentEntitySubset(a, scaled, false));

    Document retyped = a;
    EntityStyle style = retyped.geometry.styleOf(first);
    style.linetypeScale = 3.0f;
    retyped.geometry.setStyle(first, style);
    EXPECT_FALSE(BinaryFormat::persistentEntitySubset(a, retyped, false));

    // A reloaded copy holds the same persistent content.
    Document reloaded;
    ASSERT_TRUE(BinaryFormat::decode(reloaded, encoded(a), nullptr));
    EXPECT_TRUE(BinaryFormat::persistentEntitySubset(a, reloaded, false));
    EXPECT_TRUE(BinaryFormat::persistentEntitySubset(reloaded, a, false));
}

}  // namespace
}  // namespace ov
