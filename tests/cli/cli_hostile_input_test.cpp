// The shell under hostile input: files that are not files, paths that are not paths, standard input that
// cannot be read, and a SAVE killed half way.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"

namespace ov::cli::test {
namespace {

using namespace std::chrono_literals;

std::string shellOutput(const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    CliShell shell(in, out);
    EXPECT_EQ(shell.run(), 0);
    return out.str().substr(banner().size());
}

TEST(CliHostileInput, LoadOfAFifoWithoutWriterAnswersAtOnce) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.ovbin").c_str(), 0600), 0);
    CliOptions options;
    options.timeout = 20s;
    const CliRun run = runCli("LOAD pipe.ovbin\n", dir.path(), options);
    EXPECT_EQ(run.status, 0) << "the shell hung on the FIFO";
    EXPECT_EQ(run.out, banner() + "Command: Error: input is not a regular file\nCommand: ");
}

TEST(CliHostileInput, SaveOverSomethingThatIsNotARegularFileIsRefused) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.ovbin").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.ovbin");
    const CliRun run = runCli("LINE 0,0 1,1\n\nSAVE pipe.ovbin\nSAVE folder.ovbin\n", dir.path());
    EXPECT_EQ(run.status, 0);
    const std::string refusal = "Error: cannot replace something that is not a regular file\n";
    EXPECT_NE(run.out.find("Command: " + refusal + "Command: " + refusal), std::string::npos) << run.out;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "pipe.ovbin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_directory(dir / "folder.ovbin"));
}

TEST(CliHostileInput, APathHoldingANulByteIsRefusedByEveryFileWord) {
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const std::string nul("a\0b.ovbin", 9);
    const std::string out = shellOutput("LINE 0,0 1,1\n\nSAVE " + nul + "\nLOAD " + nul + "\nIMPORTSVG " + nul +
                                        "\nIMPORTDXF " + nul + "\nEXPORTDWG " + nul + "\n");
    fs::current_path(before);
    const std::string refusal = "Error: file path contains a NUL byte\n";
    std::size_t count = 0;
    for (std::size_t at = out.find(refusal); at != std::string::npos; at = out.find(refusal, at + 1)) ++count;
    EXPECT_EQ(count, 5u) << out;
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CliHostileInput, AStandardInputThatCannotBeReadEndsLikeEndOfInput) {
    TempDir dir;
    CliOptions options;
    options.stdinPath = dir.path();  // a folder: every read fails with EISDIR
    options.timeout = 20s;
    const CliRun run = runCli("", dir.path(), options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, banner() + "Command: ");
}

// Starts the shell on a pipe, loads a large drawing, saves it over and over and kills the shell at a random
// moment during the saves. Returns the names in the folder afterwards.
std::set<std::string> killDuringSaves(const fs::path& dir, std::mt19937& random) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(toChild[0], 0) < 0 || ::dup2(fromChild[1], 1) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        char* const argv[] = {const_cast<char*>(ORVALINE_CLI_PATH), nullptr};
        ::execv(ORVALINE_CLI_PATH, argv);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    std::string script = "LOAD big.ovbin\n";
    for (int i = 0; i < 40; ++i) script += "SAVE out.ovbin\n";
    EXPECT_EQ(::write(toChild[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    // Wait for the load to finish, then kill somewhere inside the run of saves.
    std::string seen;
    char buffer[4096];
    while (seen.find("Loaded") == std::string::npos) {
        const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300000)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(CliHostileInput, ASaveKilledHalfWayLeavesNoTemporaryBehind) {
    TempDir dir;
    Document big;
    for (int k = 0; k < 300000; ++k) big.geometry.addLine({double(k), 0}, {double(k), 1}, {});
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(big, dir / "big.ovbin", &error)) << error;
    std::mt19937 random(20261217);
    const auto whole = [&](const fs::path& file) {
        Document back;
        EXPECT_TRUE(BinaryFormat::load(back, file, &error)) << file << ": " << error;
        EXPECT_EQ(back.geometry.liveCount(), 300000u) << file;
    };
    for (int round = 0; round < 6; ++round) {
        const std::set<std::string> names = killDuringSaves(dir.path(), random);
        for (const std::string& name : names) {
            if (name == "big.ovbin" || name == "out.ovbin") continue;
            // The file is written without a name and named only to be renamed over the target at once: a kill
            // between those two calls, microseconds apart, is the one way a name is left, and it names a whole
            // drawing. A kill while writing leaves nothing.
            EXPECT_EQ(name.rfind(".out.ovbin.", 0), 0u) << "left behind: " << name;
            whole(dir / name);
            fs::remove(dir / name);
        }
        // Whatever stands at the target is a whole drawing.
        if (names.count("out.ovbin")) whole(dir / "out.ovbin");
    }
}

TEST(CliHostileInput, RepliesAreNeverCutOff) {
    std::vector<char> length(512);
    std::snprintf(length.data(), length.size(), "%.2f mm", 1e61);
    EXPECT_EQ(
        shellOutput("RECTANGLE 0,0 1e61 -1e61\n"),
        "Command: RECTANGLE created #1 | W=" + std::string(length.data()) + " H=" + length.data() + "\nCommand: ");
}

}  // namespace
}  // namespace ov::cli::test
