// SHA-256 against the published vectors and the system's sha256sum, random ids, and whole-file publication.

#include "core/document/orvagit_files.h"
#include "sha256_compress.h"
#include "test_support/temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

// Exercises the SHA-256 hasher, the random ids and atomicText against real files, with Google
// Test. Digests are checked from several sides: fixed vectors, piecewise against one-shot feeding,
// sha256File, the system's sha256sum in a child process, and the accelerated compression against
// the portable one. The file tests build their targets in a TempDir, then read contents and folder
// listings back, so a refused write must also leave the old bytes and no stray file behind. The
// tests share no state; random input comes from generators with fixed seeds, so a failure repeats
// with the same bytes.
extern char** environ;

namespace ov::orvagit {
namespace {

namespace fs = std::filesystem;

// Binary mode and stream iterators return the bytes unchanged, embedded NULs included. A file that
// cannot be opened yields an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first word sha256sum prints for the file, run by argument vector.
std::string systemSha256(const fs::path& file) {
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end; the read end is closed there
    // because only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = file.string();
    char program[] = "sha256sum";
    char* argv[] = {program, path.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno. A nonzero
    // result means there is no child, which is why the function returns before waitpid in that
    // case.
    const int rc = posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[256];
    // read returns 0 only once no write end is open. The parent's own copy therefore has to be
    // closed before this loop, or it would wait forever after the child exits.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (rc != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The output is the digest, blanks and the file name, so cutting at the first space leaves the
    // digest. Empty output stays empty and fails the caller's comparison.
    return text.substr(0, text.find(' '));
}

// Sorted because directory_iterator gives no fixed order. Hidden names are listed too, so a
// leftover staging file would show up whatever it is called.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Sha256, PublishedVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The inputs are 0, 3, 56, 112 and 1,000,000 bytes long. At 56 bytes the marker byte and the
    // 8-byte length no longer fit in the block (56 + 1 + 8 = 65), so padding spills into a second
    // one.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256(c.input), c.digest) << c.input.size();
}

TEST(Sha256, PiecewiseFeedingAndEveryPaddingLength) {
    // Lengths around the 55/56/64-byte padding boundaries, fed in uneven pieces, match the one-shot digest,
    // and the one-shot digest matches sha256sum of the same bytes.
    ov::testing::TempDir dir{"sha256"};
    std::mt19937 rng(5);
    // 55 + 1 + 8 = 64 just fills a block, while 56 needs another; 119 and 120 repeat that edge one
    // block later. For 0 the hasher is finished without a single update.
    for (const std::size_t n : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 200000u}) {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        Sha256 hasher;
        for (std::size_t at = 0; at < n;) {
            // Pieces run from 1 to 97 bytes: never 0, so the loop always advances, and sometimes
            // over 64, so one update can cross a block boundary. The min keeps the last piece
            // inside the buffer.
            const std::size_t piece = std::min<std::size_t>(n - at, 1 + rng() % 97);
            hasher.update(bytes.data() + at, piece);
            at += piece;
        }
        const std::string oneShot = sha256(bytes);
        EXPECT_EQ(hasher.finish(), oneShot) << n;
        const fs::path file = dir.file("f" + std::to_string(n), bytes);
        EXPECT_EQ(sha256File(file), oneShot) << n;
        EXPECT_EQ(systemSha256(file), oneShot) << n;
    }
}

// The processor's SHA extensions and the portable compression give the same chaining words for any blocks.
TEST(Sha256, AcceleratedAndPortableCompressionAgree) {
    if (!detail::sha256Accelerated()) GTEST_SKIP() << "no SHA extensions on this processor";
    std::mt19937 random(12345);
    for (std::size_t blocks : {1u, 2u, 3u, 17u, 64u}) {
        std::vector<std::uint8_t> data(blocks * 64);
        for (int round = 0; round < 50; ++round) {
            for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
            std::uint32_t fast[8], portable[8];
            // Both runs start from the same random chaining words, not the standard initial ones,
            // since compression updates these eight words in place and must agree from any state.
            for (int i = 0; i < 8; ++i) fast[i] = portable[i] = static_cast<std::uint32_t>(random());
            detail::sha256Compress(fast, data.data(), blocks, true);
            detail::sha256Compress(portable, data.data(), blocks, false);
            ASSERT_TRUE(std::equal(fast, fast + 8, portable)) << blocks << " blocks, round " << round;
        }
    }
}

// Two messages hashed side by side give the digests each gives alone, whatever their lengths and whatever
// either hasher was fed before.
TEST(Sha256, TwoMessagesSideBySideAgreeWithEachAlone) {
    std::mt19937 random(777);
    // Captures the generator by reference, so successive calls continue one sequence and the two
    // messages get different contents.
    const auto bytes = [&](std::size_t n) {
        std::string out(n, '\0');
        for (char& c : out) c = static_cast<char>(random());
        return out;
    };
    // Only this direct comparison needs the processor's extensions; the hasher cases further down
    // run either way.
    if (detail::sha256Accelerated()) {
        for (std::size_t blocks : {1u, 2u, 9u}) {
            const std::string a = bytes(64 * blocks), b = bytes(64 * blocks);
            std::uint32_t twoA[8], twoB[8], aloneA[8], aloneB[8];
            for (int i = 0; i < 8; ++i) {
                twoA[i] = aloneA[i] = static_cast<std::uint32_t>(random());
                twoB[i] = aloneB[i] = static_cast<std::uint32_t>(random());
            }
            const auto* pa = reinterpret_cast<const std::uint8_t*>(a.data());
            const auto* pb = reinterpret_cast<const std::uint8_t*>(b.data());
            detail::sha256CompressTwo(twoA, pa, twoB, pb, blocks, true);
            detail::sha256Compress(aloneA, pa, blocks, false);
            detail::sha256Compress(aloneB, pb, blocks, false);
            EXPECT_TRUE(std::equal(twoA, twoA + 8, aloneA)) << blocks;
            EXPECT_TRUE(std::equal(twoB, twoB + 8, aloneB)) << blocks;
        }
    }
    struct Case {
        std::size_t fedA, lengthA, fedB, lengthB;
    };
    // Earlier input decides how each hasher is aligned. Having been fed 5 bytes, A holds a partial
    // block while B is on a boundary; 70 leaves 6 bytes pending (70 − 64); 64 and 128 leave none.
    // A length of 63 never fills a block while its partner has 1024 of them.
    const Case cases[] = {{0, 0, 0, 0},     {0, 64, 0, 64},     {0, 4096, 0, 129}, {0, 63, 0, 65536},
                          {5, 640, 0, 640}, {0, 640, 70, 1000}, {64, 128, 128, 64}};
    for (const Case& c : cases) {
        const std::string preA = bytes(c.fedA), a = bytes(c.lengthA), preB = bytes(c.fedB), b = bytes(c.lengthB);
        Sha256 hasherA, hasherB;
        hasherA.update(preA);
        hasherB.update(preB);
        Sha256::updateTwo(hasherA, a, hasherB, b);
        EXPECT_EQ(hasherA.finish(), sha256(preA + a)) << c.fedA << "+" << c.lengthA;
        EXPECT_EQ(hasherB.finish(), sha256(preB + b)) << c.fedB << "+" << c.lengthB;
    }
}

TEST(Sha256File, UnreadablePathsGiveNoValue) {
    ov::testing::TempDir dir{"sha256"};
    EXPECT_FALSE(sha256File(dir / "missing").has_value());
    EXPECT_FALSE(sha256File(dir.path()).has_value());  // a folder opens but cannot be read
}

// Outside files are hashed only as regular files, never through a final link, and never past a limit.
TEST(Sha256File, LinksDevicesFifosAndLimits) {
    ov::testing::TempDir dir{"sha256"};
    const fs::path file = dir.file("f", "abc");
    // The limit is inclusive: three bytes pass with a limit of 3 and give no value with 2.
    EXPECT_EQ(sha256File(file, 3), sha256("abc"));
    EXPECT_FALSE(sha256File(file, 2).has_value());
    fs::create_symlink(file, dir / "link");
    fs::create_symlink("/dev/zero", dir / "zero");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a plain blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"link", "zero", "fifo"}) EXPECT_FALSE(sha256File(dir / name).has_value()) << name;
    EXPECT_FALSE(sha256File("/dev/zero").has_value());

    // A descriptor with more left than the limit gives no value, having read at most one byte past it.
    const fs::path big = dir.file("big", std::string(200000, 'x'));
    const int fd = ::open(big.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(sha256Of(fd, nullptr, 100000).has_value());
    // Seeking by 0 from the current position only reports the offset, which shows how much of the
    // 200000 bytes was consumed. It works because the descriptor is still open after the call; the
    // test closes it itself.
    EXPECT_LE(::lseek(fd, 0, SEEK_CUR), 100001);
    ::close(fd);
    // Endless input ends too.
    const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    EXPECT_FALSE(sha256Of(zero, nullptr, 1u << 20).has_value());
    ::close(zero);
}

TEST(RandomId, SixtyFourFreshHexDigits) {
    std::set<std::string> seen;
    // The set drops duplicates, so one repeated id would leave fewer than 200 entries.
    for (int i = 0; i < 200; ++i) {
        const std::string id = randomId();
        ASSERT_EQ(id.size(), 64u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);  // many fall in one millisecond; the random part keeps them apart
}

TEST(AtomicText, PublishesReplacesOrRefusesAndLeavesNoStagingFile) {
    ov::testing::TempDir dir{"atomic"};
    const fs::path target = dir / "a/b/c/meta.txt";

    Outcome o = atomicText(target, "first\n", false);  // creates the folder chain
    EXPECT_TRUE(o.ok) << o.message;
    EXPECT_TRUE(o.message.empty());
    EXPECT_EQ(readFile(target), "first\n");

    // The last argument permits replacing. With false an existing target is refused and its old
    // content must survive; with true, below, it is overwritten.
    o = atomicText(target, "second\n", false);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, "Cannot atomically publish metadata");
    EXPECT_EQ(readFile(target), "first\n");

    // The explicit length of 8 (4 + 1 + 3) is needed because construction from a bare literal
    // would stop at the NUL and test only "with".
    o = atomicText(target, std::string("with\0nul", 8), true);
    EXPECT_TRUE(o.ok) << o.message;
    EXPECT_EQ(readFile(target), std::string("with\0nul", 8));
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"meta.txt"});

    // A folder in place of the target: nothing to rename over, and no staging file stays.
    fs::create_directories(dir / "d/meta.txt");
    o = atomicText(dir / "d/meta.txt", "x", true);
    EXPECT_EQ(o.message, "Cannot atomically publish metadata");
    EXPECT_EQ(namesIn(dir / "d"), std::vector<std::string>{"meta.txt"});

    // A link in place of the target is replaced itself; the file it points to stays untouched.
    const fs::path victim = dir.file("victim", "keep");
    fs::create_symlink(victim, dir / "link.txt");
    // With replacing off, the link itself counts as an existing target, so the call is refused and
    // nothing is written through to the victim.
    o = atomicText(dir / "link.txt", "new", false);
    EXPECT_EQ(o.message, "Cannot atomically publish metadata");
    EXPECT_EQ(readFile(victim), "keep");
}

TEST(AtomicText, FolderErrors) {
    ov::testing::TempDir dir{"atomic"};
    dir.file("plain", "file");
    // A regular file cannot have children, so creating the folder chain fails before anything is
    // staged, even with replacing allowed.
    EXPECT_EQ(atomicText(dir / "plain/sub/meta.txt", "x", true).message, "Cannot create metadata directory");

    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    fs::create_directories(dir / "locked");
    // Read and execute without write: the folder exists and can be entered, so the folder step
    // passes, but no new file can be created in it and the failure moves to staging.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(atomicText(dir / "locked/meta.txt", "x", true).message, "Cannot stage metadata");
}

}  // namespace
}  // namespace ov::orvagit
