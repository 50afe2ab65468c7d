// The built orvaline_cli run as a child process: scripted standard input, exact standard output, exit status.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"

namespace ov::cli::test {
namespace {

// One exchange: the prompt the shell shows, the line typed at it, and what the shell prints for it.
struct Step {
    std::string prompt;
    std::string line;
    std::string printed;
};

std::string inputOf(const std::vector<Step>& steps, bool lastLineFeed = true) {
    std::string input;
    for (const Step& s : steps) input += s.line + "\n";
    if (!lastLineFeed && !input.empty()) input.pop_back();
    return input;
}

// The banner, every step, then the prompt at which the input ran out.
std::string outputOf(const std::vector<Step>& steps, const std::string& finalPrompt) {
    std::string out = banner();
    for (const Step& s : steps) out += s.prompt + " " + s.printed;
    return out + finalPrompt + " ";
}

void expectCleanExit(const CliRun& run) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

TEST(CliProcess, EndOfInputRightAfterTheBannerLeavesOnePromptWithoutLineFeed) {
    TempDir dir;
    const CliRun run = runCli("", dir.path());
    expectCleanExit(run);
    EXPECT_EQ(run.out, banner() + "Command: ");
}

TEST(CliProcess, QuitInAnyLetterCaseEndsTheRunAtOnce) {
    TempDir dir;
    for (const char* quit : {"quit", "Quit", "QUIT", "qUiT"}) {
        SCOPED_TRACE(quit);
        const CliRun run = runCli(std::string(quit) + "\nLINE 0,0 10,0\n", dir.path());
        expectCleanExit(run);
        EXPECT_EQ(run.out, banner() + "Command: ");
    }
}

TEST(CliProcess, OtherLinesGoToTheRuntimeAndItsRepliesArePrinted) {
    TempDir dir;
    // A report reply (action 20) prints its message, then the report text.
    const std::string report =
        "CMDSTATS: local command timing report\n"
        "Command runtime statistics (token calls, EWMA microseconds)\n"
        "No.  COMMAND  CALLS  EWMA(us)\n"
        "No timed command tokens in this document yet.\n\n";
    const std::vector<Step> steps{
        // An empty line before any command, then one that repeats the last command.
        {"Command:", "", "Command:\n"},
        {"Command:", "CMDSTATS", report},
        {"Command:", "", report},
        {"Command:", "FOO 1 2", "Error: Unknown command: FOO\n"},
        // Only the bare word quits.
        {"Command:", " QUIT", "Error: Unknown command: QUIT\n"},
        {"Command:", "quit ", "Error: Unknown command: QUIT\n"},
        {"Command:", "QUIT\r", "Error: Unknown command: QUIT\r\n"},
        // A reply asking the host to choose a file has no window to do it in.
        {"Command:", "EXPORTPDF", "Error: EXPORTPDF chooses its file in the Orvaline window; nothing was written.\n"},
        {"Command:", "SAVE", "Error: Unknown command: SAVE\n"},
        // The last line has no line feed and is carried out all the same.
        {"Command:", "line 0,0 10,0", "LINE created #1; Specify next point [Undo] <Enter/Space to finish>:\n"},
    };
    const CliRun run = runCli(inputOf(steps, false), dir.path());
    expectCleanExit(run);
    EXPECT_EQ(run.out, outputOf(steps, "Specify next point [Undo] <Enter/Space to finish>:"));
}

TEST(CliProcess, ANewLineIsNotTakenUnaskedNorDrawnAgainAndEnterAsksForPoints) {
    TempDir dir;
    const std::string next = "Specify next point [Undo] <Enter/Space to finish>:";
    const std::vector<Step> steps{
        {"Command:", "LINE -50,-50 50,50", "LINE created #1; " + next + "\n"},
        {next, "", "LINE finished\n"},
        // The line LINE left selected is not deleted unasked: DELETE asks which objects.
        {"Command:", "ZOOM E", "Error: Unknown command: ZOOM\n"},
        {"Command:", "E", "Select objects [CURRENT]:\n"},
    };
    const CliRun run = runCli(inputOf(steps), dir.path());
    expectCleanExit(run);
    EXPECT_EQ(run.out, outputOf(steps, "Select objects [CURRENT]:"));
    // Enter starts LINE anew and asks for its first point instead of drawing the line again; at a base point
    // it is no point at all, and a point beyond the drawing's range is refused.
    const std::vector<Step> again{
        {"Command:", "LINE 0,0 100,100", "LINE created #1; " + next + "\n"},
        {next, "", "LINE finished\n"},
        {"Command:", "", "Specify first point:\n"},
        {"Specify first point:", "1e300,0",
         "Error: Invalid point: coordinates must lie within 1000000000000 drawing units of the origin.\n"},
    };
    const CliRun second = runCli(inputOf(again), dir.path());
    expectCleanExit(second);
    EXPECT_EQ(second.out, outputOf(again, "Specify first point:"));
}

TEST(CliProcess, OverlongLineIsRefusedAndTheShellGoesOn) {
    TempDir dir;
    const std::string input = std::string(kMaxLineBytes + 1, 'A') + "\nFOO\n";
    const CliRun run = runCli(input, dir.path());
    expectCleanExit(run);
    EXPECT_EQ(run.out, banner() + "Command: Error: input line longer than 1048576 bytes ignored\n" +
                           "Command: Error: Unknown command: FOO\nCommand: ");
}

Aabb2 boundsOf(const Document& doc, std::uint64_t id) {
    EXPECT_TRUE(doc.geometry.exists(id)) << "entity " << id;
    return doc.geometry.bounds(id);
}

void expectBox(const Aabb2& b, double minX, double minY, double maxX, double maxY) {
    EXPECT_NEAR(b.minX, minX, 1e-6);
    EXPECT_NEAR(b.minY, minY, 1e-6);
    EXPECT_NEAR(b.maxX, maxX, 1e-6);
    EXPECT_NEAR(b.maxY, maxY, 1e-6);
}

TEST(CliProcess, DrawingSessionSavesAndANewProcessLoadsAndResavesIt) {
    TempDir dir;
    const std::string nextPoint = "Specify next point [Close/Undo/Arc/Width] <Enter to finish>:";
    const std::vector<Step> steps{
        {"Command:", "LINE 0,0 100,0 100,50",
         "LINE created #2; Specify next point [Undo/Close] <Enter/Space to finish>:\n"},
        {"Specify next point [Undo/Close] <Enter/Space to finish>:", "", "LINE finished\n"},
        {"Command:", "POLYLINE 0,0 10,0 10,10 C", "POLYLINE created #3\n"},
        {"Command:", "RECTANGLE 200,0 40 30", "RECTANGLE created #4 | W=40.00 mm H=30.00 mm\n"},
        // The new rectangle is the selection, so MOVE starts at its base point.
        {"Command:", "MOVE 200,0 250,0", "MOVE complete\n"},
        {"Command:", "CIRCLE 50,50 10", "CIRCLE created #5\n"},
        {"Command:", "COPY 50,50 80,50 110,50 EXIT", "COPY completed 2 placement(s)\n"},
        {"Command:", "pl 300,0 320,0", nextPoint + "\n"},
        {nextPoint, "320,20", nextPoint + "\n"},
        {nextPoint, "", "POLYLINE created #8\n"},
        {"Command:", "SAVE plan.ovbin", "Saved.\n"},
        // The path is the rest of the line as typed: letter case kept, a second blank starts the name.
        {"Command:", "save  Copy.OVBIN", "Saved.\n"},
    };
    CliRun run = runCli(inputOf(steps), dir.path());
    expectCleanExit(run);
    EXPECT_EQ(run.out, outputOf(steps, "Command:"));

    const std::string saved = readFile(dir / "plan.ovbin");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(readFile(dir / " Copy.OVBIN"), saved);

    // What was drawn, moved and copied is in the file.
    Document doc;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(doc, dir / "plan.ovbin", &error)) << error;
    EXPECT_EQ(doc.geometry.liveCount(), 8u);
    expectBox(boundsOf(doc, 1), 0, 0, 100, 0);
    expectBox(boundsOf(doc, 2), 100, 0, 100, 50);
    expectBox(boundsOf(doc, 3), 0, 0, 10, 10);
    expectBox(boundsOf(doc, 4), 250, 0, 290, 30);
    expectBox(boundsOf(doc, 5), 40, 40, 60, 60);
    expectBox(boundsOf(doc, 6), 70, 40, 90, 60);
    expectBox(boundsOf(doc, 7), 100, 40, 120, 60);
    expectBox(boundsOf(doc, 8), 300, 0, 320, 20);

    run = runCli("LOAD plan.ovbin\nSAVE again.ovbin\n", dir.path());
    expectCleanExit(run);
    EXPECT_EQ(run.out, banner() + "Command: Loaded 8 model-space entities.\nCommand: Saved.\nCommand: ");
    EXPECT_EQ(readFile(dir / "again.ovbin"), saved);
}

// The replies after the banner, one per line: each follows the idle prompt.
std::vector<std::string> idleReplies(const std::string& out) {
    std::vector<std::string> replies;
    std::size_t at = banner().size();
    const std::string prompt = "Command: ";
    while (out.compare(at, prompt.size(), prompt) == 0) {
        at += prompt.size();
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) break;
        replies.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(at, out.size()) << "output after the last idle prompt: " << out.substr(at);
    return replies;
}

TEST(CliProcess, BadPathsPrintOneErrorLineAndLeaveTheDrawingAsItWas) {
    TempDir dir;
    Document sample;
    sample.geometry.addLine({0, 0}, {5, 5}, {});
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(BinaryFormat::encode(sample, bytes));
    const std::string good(bytes.begin(), bytes.end());
    writeFile(dir / "truncated.ovbin", good.substr(0, good.size() / 2));
    std::string flipped = good;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
    writeFile(dir / "flipped.ovbin", flipped);
    writeFile(dir / "zero.ovbin", "");
    writeFile(dir / "locked.ovbin", good);
    fs::permissions(dir / "locked.ovbin", fs::perms::none);
    fs::create_directory(dir / "folder");

    const std::string script =
        "POLYLINE 0,0 10,0 10,10 C\n"
        "RECTANGLE 20,0 5 5\n"
        "SAVE before.ovbin\n"
        "LOAD missing/plan.ovbin\n"
        "SAVE missing/plan.ovbin\n"
        "LOAD locked.ovbin\n"
        "LOAD folder\n"
        "SAVE folder\n"
        "LOAD truncated.ovbin\n"
        "LOAD flipped.ovbin\n"
        "LOAD zero.ovbin\n"
        "SAVE after.ovbin\n";
    const CliRun run = runCli(script, dir.path(), Access::PermissionBitsHonoured);
    if (run.status == kCouldNotDropCapabilities) GTEST_SKIP() << "cannot run the shell without file-access override";
    expectCleanExit(run);

    const std::vector<std::string> replies = idleReplies(run.out);
    ASSERT_EQ(replies.size(), 12u) << run.out;
    EXPECT_EQ(replies[2], "Saved.");
    EXPECT_EQ(replies[3], "Error: cannot open input");
    EXPECT_EQ(replies[4], "Error: cannot open output: No such file or directory");
    EXPECT_EQ(replies[5], "Error: cannot open input");
    for (std::size_t i = 6; i <= 10; ++i) {
        SCOPED_TRACE(replies[i]);
        EXPECT_TRUE(replies[i].starts_with("Error: ") && replies[i].size() > 7);
    }
    EXPECT_EQ(replies[11], "Saved.");

    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // Nothing else was created or left behind: no missing folder, no temporary siblings.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"after.ovbin", "before.ovbin", "flipped.ovbin", "folder", "locked.ovbin",
                                            "truncated.ovbin", "zero.ovbin"}));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

}  // namespace
}  // namespace ov::cli::test
