// The CUPS layer without a CUPS server: queue names, the lp argument vector, the parsers of lpstat's output,
// and the tool runner (exit codes, output cap, deadline, kill and collection) over stub programs on PATH.

#include "app/print/cups.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace {

namespace cups = ov::linux_ui::cups;
namespace fs = std::filesystem;
using ov::ui_common::PrintPaperSize;
using Args = std::vector<std::string>;

// A shell script on a private PATH folder, standing in for a CUPS tool.
class StubTools {
public:
    // The unnamed stream is closed at the end of its statement, before anything runs the script; a
    // file still open for writing could not be executed. Adding a name again overwrites the old
    // script, which the discovery test uses to change lpstat's answers.
    void add(const std::string& name, const std::string& body) {
        const fs::path p = dir.path() / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    // The stub folder comes first so that its lpstat hides an installed one. The system folders
    // stay because the scripts themselves call sleep, yes and head.
    std::string path() const { return dir.path().string() + ":/usr/bin:/bin"; }
    ov::testing::TempDir dir{"orv-cups-stub"};
};

// No child of this process is left to collect.
bool noChildLeft() {
    int status = 0;
    // With WNOHANG, waitpid gives 0 while a child still runs and a pid when it collects a zombie;
    // only -1 with ECHILD means that there was neither.
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(Cups, QueueNamesAndMedia) {
    for (const std::string& good :
         {std::string("Office_1"), std::string("a.b-c"), std::string("9x"), std::string(127, 'q')})
        EXPECT_TRUE(cups::validQueue(good)) << good;
    // The lengths 127 and 128 sit on either side of the limit. A digit may come first, but '_' and
    // '-' may not, so a name such as "-d" cannot pass for an option of lp.
    for (const std::string& bad :
         {std::string(), std::string(128, 'q'), std::string("_x"), std::string("a b"), std::string("a/b"),
          std::string("a+b"), std::string("caf\xc3\xa9"), std::string("-d")})
        EXPECT_FALSE(cups::validQueue(bad)) << bad;
    EXPECT_EQ(cups::mediaName(PrintPaperSize::A0), "iso_a0_841x1189mm");
    EXPECT_EQ(cups::mediaName(PrintPaperSize::A4), "iso_a4_210x297mm");
    EXPECT_EQ(cups::mediaName(static_cast<PrintPaperSize>(5)), "");
}

TEST(Cups, JobArguments) {
    cups::Settings s{"Office_1", 1, 2};
    EXPECT_EQ(cups::jobArgs("/tmp/p.pdf", s, PrintPaperSize::A3),
              (Args{"lp", "-d", "Office_1", "-n", "2", "-o", "media=iso_a3_297x420mm", "-o", "print-scaling=none", "-o",
                    "sides=two-sided-long-edge", "--", "/tmp/p.pdf"}));
    // An empty queue leaves out "-d" altogether, so lp picks its default destination.
    s = cups::Settings{"", 2, 999};
    EXPECT_EQ(cups::jobArgs("/tmp/p.pdf", s, PrintPaperSize::A0),
              (Args{"lp", "-n", "999", "-o", "media=iso_a0_841x1189mm", "-o", "print-scaling=none", "-o",
                    "sides=two-sided-short-edge", "--", "/tmp/p.pdf"}));
    s.sides = 0;
    // Index 8 holds only while the queue is empty: a "-d" pair would move the sides value to index
    // 10.
    EXPECT_EQ(cups::jobArgs("x", s, PrintPaperSize::A4)[8], "sides=one-sided");
    // Each entry breaks one rule: a blank in the queue, sides above 2, then copies just below and
    // just above 1..999. An empty vector is the refusal.
    for (const cups::Settings& bad :
         {cups::Settings{"a b", 0, 1}, cups::Settings{"", 3, 1}, cups::Settings{"", 0, 0}, cups::Settings{"", 0, 1000}})
        EXPECT_TRUE(cups::jobArgs("x", bad, PrintPaperSize::A4).empty()) << bad.queue << bad.sides << bad.copies;
    EXPECT_TRUE(cups::jobArgs("x", cups::Settings{}, static_cast<PrintPaperSize>(5)).empty());
}

TEST(Cups, ListingParsers) {
    std::vector<std::string> queues;
    // Repeats, lines that are not valid queue names and blank lines are dropped without failing
    // the parse; the order is kept, and the last line needs no newline.
    ASSERT_TRUE(cups::parseQueueListing("Office_1\nlab.A3\nOffice_1\ntwo words\n\n_bad\r\nlast", queues));
    EXPECT_EQ(queues, (Args{"Office_1", "lab.A3", "last"}));
    std::vector<std::string> crlf;
    ASSERT_TRUE(cups::parseQueueListing("Office_1\r\nlab.A3\r\nOffice_1\r\ntwo words\r\n\r\n_bad\r\nlast", crlf));
    EXPECT_EQ(crlf, queues);
    std::string many, most;
    // The names q0 to q127 go to one string and q128 alone to the other; joined below, they make
    // 129 lines, one over the limit.
    for (int i = 0; i < 129; ++i) (i < 128 ? most : many) += "q" + std::to_string(i) + "\n";
    many = most + many;
    ASSERT_TRUE(cups::parseQueueListing(most, queues));
    EXPECT_EQ(queues.size(), 128u);
    EXPECT_FALSE(cups::parseQueueListing(many, queues));
    // The vector still held 128 names from the call before, so this shows that a refused listing
    // clears it.
    EXPECT_TRUE(queues.empty());
    EXPECT_EQ(cups::parseDefaultQueue("system default destination: Office_1\n"), "Office_1");
    EXPECT_EQ(cups::parseDefaultQueue("a: b:\t Office_1 \r\n\n"), "Office_1");
    // Without a colon the whole line comes back as if it were a name; discover() ends up with no
    // default because no listed queue matches it.
    EXPECT_EQ(cups::parseDefaultQueue("no system default destination\n"), "no system default destination");
}

TEST(Cups, RunsToolsWithinTheirBounds) {
    StubTools stubs;
    stubs.add("talk", "echo out; echo err >&2; exit 0");
    stubs.add("fails", "printf 'lp: no such queue'; exit 3");
    stubs.add("quiet", "exit 1");
    stubs.add("sleeper", "echo started; exec sleep 30");
    // 71680 bytes is 6144 over the 65536 cap, and the sleep afterwards keeps the script from
    // ending by itself. "exact" stops right at the cap and must succeed.
    stubs.add("flood", "yes x | head -c 71680; exec sleep 30");
    stubs.add("exact", "head -c 65536 /dev/zero");
    stubs.add("signalled", "kill -9 $$");
    ov::testing::EnvOverride path("PATH", stubs.path());

    cups::CommandResult r = cups::execute({"talk"}, 5000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "out\nerr\n");
    r = cups::execute({"fails"}, 5000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "lp: no such queue");
    r = cups::execute({"quiet"}, 5000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "");
    r = cups::execute({"exact"}, 5000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, std::string(65536, '\0'));
    r = cups::execute({"signalled"}, 5000);
    EXPECT_FALSE(r.ok);
    // A child ended by a signal has no exit code, so -1 stands in, as it does for an empty
    // command; a tool not found on PATH gives 127.
    EXPECT_EQ(r.exitCode, -1);
    r = cups::execute({"no-such-tool-here"}, 5000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_EQ(r.output, "");
    r = cups::execute({}, 5000);
    EXPECT_EQ(r.exitCode, -1);
    r = cups::execute({""}, 5000);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(noChildLeft());

    // Past the deadline, or past 64 KiB, the child is killed and collected; the output is the time-out text.
    const auto start = std::chrono::steady_clock::now();
    r = cups::execute({"sleeper"}, 300);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.output, cups::kTimeoutText);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(noChildLeft());
    r = cups::execute({"flood"}, 20000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, cups::kTimeoutText);
    // The clock started before the sleeper, so 15 seconds cover both runs. That is below flood's
    // own 20 second deadline, so the cap must have ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(noChildLeft());
}

// Gone, or a zombie that nobody but init will collect.
bool processEnded(pid_t pid) {
    // 200 tries of 50 ms wait about 10 seconds, well short of the 30 second sleep, so a survivor
    // cannot end by itself and pass.
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        // The program name stands in parentheses and may hold blanks or ')' itself, so the search
        // runs from the end. In "12 (sleep) Z" the state is two places after the last ')'.
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A tool past its deadline takes what it started with it: the whole process group is killed.
TEST(Cups, ATimedOutToolLeavesNoChildOfItsOwnRunning) {
    StubTools stubs;
    const fs::path pidFile = stubs.dir.path() / "spawned.pid";
    // The background sleep is a grandchild of the test, which waitpid cannot see; its pid goes to
    // a file so that /proc can be asked instead.
    stubs.add("spawner", "sleep 30 & echo $! > '" + pidFile.string() + "'; exec sleep 30");
    ov::testing::EnvOverride path("PATH", stubs.path());
    const cups::CommandResult r = cups::execute({"spawner"}, 300);
    EXPECT_EQ(r.output, cups::kTimeoutText);
    EXPECT_TRUE(noChildLeft());
    std::ifstream in(pidFile);
    pid_t spawned = 0;
    // Stopping here matters: a pid left at 0 has no /proc entry and would count as ended.
    ASSERT_TRUE(in >> spawned);
    EXPECT_TRUE(processEnded(spawned)) << spawned;
}

TEST(Cups, DiscoveryOverStubbedLpstat) {
    StubTools stubs;
    ov::testing::EnvOverride path("PATH", stubs.path());
    // The texts become printf formats inside single quotes, so newlines are passed as "\\n" for
    // the script's printf to turn into line ends. The exit code applies only to the "-e" listing
    // call, not to the query for the default.
    auto lpstat = [&](const std::string& listing, const std::string& fallback, int code = 0) {
        stubs.add("lpstat", "if [ \"$1\" = -e ]; then printf '" + listing + "'; exit " + std::to_string(code) +
                                "; fi\nprintf '" + fallback + "'");
    };
    lpstat("Office_1\\nlab\\n", "system default destination: lab\\n");
    cups::Destinations d = cups::discover();
    EXPECT_EQ(d.queues, (Args{"Office_1", "lab"}));
    EXPECT_EQ(d.defaultQueue, "lab");
    EXPECT_EQ(d.error, "");
    lpstat("Office_1\\n", "system default destination: Gone\\n");
    d = cups::discover();
    EXPECT_EQ(d.defaultQueue, "");  // not a listed queue
    lpstat("Office_1\\n", "no system default destination\\n");
    EXPECT_EQ(cups::discover().defaultQueue, "");
    lpstat("", "");
    EXPECT_EQ(cups::discover().error, "No CUPS printer queues found");
    lpstat("lpstat: Bad file descriptor", "", 1);
    d = cups::discover();
    EXPECT_EQ(d.error, "CUPS queues unavailable: lpstat: Bad file descriptor");
    EXPECT_TRUE(d.queues.empty());
    std::string many;
    for (int i = 0; i < 129; ++i) many += "q" + std::to_string(i) + "\\n";
    // The default q1 is in the listing, yet it must not be reported once the listing is refused.
    lpstat(many, "system default destination: q1\\n");
    d = cups::discover();
    EXPECT_EQ(d.error, "CUPS queue listing exceeds limit");
    EXPECT_TRUE(d.queues.empty());
    EXPECT_EQ(d.defaultQueue, "");
}

}  // namespace
