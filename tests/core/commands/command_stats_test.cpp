/*
 * Checks how command timings are gathered, ranked and reported. Samples feed a running average and
 * a call count per command; the counts decide rank and tier, and observed pairs of commands feed
 * the prediction of the next one. The first tests drive the statistics object directly with fixed
 * numbers, so that averages and ranks can be worked out by hand. The later ones go through the
 * runtime, which writes to the statistics kept in the document, and read the result there or in
 * the text of CMDSTATS.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "core/document/command_stats.h"
#include "probe_commands.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

TEST(CommandStats, EwmaStartsAtFirstSampleThenWeighsNewOnes) {
    CommandStats stats;
    stats.record("LINE", 200.0);
    // The first sample is taken as it is; averaging it with a zero start would report far too
    // small a time for rarely used commands.
    EXPECT_EQ(stats.byCommand.at("LINE").ewmaMicros, 200.0);
    stats.record("LINE", 100.0);
    const CommandStat& s = stats.byCommand.at("LINE");
    // A new sample weighs 0.15 and the old average 0.85: 0.85 * 200 + 0.15 * 100 = 185.
    EXPECT_DOUBLE_EQ(s.ewmaMicros, 185.0);
    EXPECT_EQ(s.calls, 2u);
    EXPECT_EQ(stats.totalSamples, 2u);
    stats.record("MOVE", 5.0);
    // The sequence number runs over all commands together: LINE took samples 1 and 2, so MOVE gets
    // 3 and LINE stays at 2.
    EXPECT_EQ(stats.byCommand.at("MOVE").lastSequence, 3u);
    EXPECT_EQ(stats.byCommand.at("LINE").lastSequence, 2u);
}

TEST(CommandStats, TiersFollowRank) {
    CommandStats stats;
    // Ranked by calls, A to D fill the first four positions and share tier 1, and E at the fifth
    // falls into tier 2. B and C tie, but either order keeps both in tier 1.
    const std::pair<const char*, int> counts[] = {{"A", 9}, {"B", 7}, {"C", 7}, {"D", 3}, {"E", 1}};
    for (const auto& [name, n] : counts)
        for (int i = 0; i < n; ++i) stats.record(name, 1.0);
    for (const char* top : {"A", "B", "C", "D"}) EXPECT_EQ(stats.tierFor(top), 1) << top;
    EXPECT_EQ(stats.tierFor("E"), 2);
    // A command never recorded gets the lowest tier and not an error.
    EXPECT_EQ(stats.tierFor("NEVER"), 4);
    EXPECT_EQ(stats.ranked().front().first, "A");

    // Positions 12 and 28 are where tiers 3 and 4 begin.
    CommandStats many;
    // C0 gets 30 calls, C1 gets 29 and so on down to 1 for C29. No two counts are equal, so the
    // number in the name is also the position counted from zero.
    for (int c = 0; c < 30; ++c)
        for (int i = 0; i < 30 - c; ++i) many.record("C" + std::to_string(c), 1.0);
    EXPECT_EQ(many.tierFor("C11"), 2);
    EXPECT_EQ(many.tierFor("C12"), 3);
    EXPECT_EQ(many.tierFor("C27"), 3);
    EXPECT_EQ(many.tierFor("C28"), 4);
}

TEST(CommandStats, TransitionsAndPrediction) {
    CommandStats stats;
    // An empty name on either side means that there is no real pair, as at the very first start,
    // and must not create an entry.
    stats.observeTransition("", "LINE");
    stats.observeTransition("LINE", "");
    EXPECT_TRUE(stats.transitions.empty());
    stats.observeTransition("LINE", "CIRCLE");
    stats.observeTransition("CIRCLE", "LINE");
    stats.observeTransition("LINE", "MOVE");
    stats.observeTransition("LINE", "MOVE");
    EXPECT_EQ(stats.transitions.at("LINE").at("CIRCLE"), 1u);
    // After LINE came CIRCLE once and MOVE twice, so the more frequent one wins. MOVE was never
    // followed by anything, which gives an empty prediction.
    EXPECT_EQ(stats.predictNext("LINE"), "MOVE");
    EXPECT_EQ(stats.predictNext("CIRCLE"), "LINE");
    EXPECT_EQ(stats.predictNext("MOVE"), "");
}

TEST(CommandStats, TimerChargesElapsedTimeOnce) {
    CommandStats stats;
    // The start is set 5 ms into the past, so the test needs no waiting. The timer records when
    // its scope ends, and being the first sample, the average equals the elapsed time of at least
    // 5000 microseconds.
    const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(5);
    { const ScopedCommandTimer timer(stats, "ROTATE", start); }
    ASSERT_EQ(stats.byCommand.at("ROTATE").calls, 1u);
    EXPECT_GE(stats.byCommand.at("ROTATE").ewmaMicros, 5000.0);
}

// The runtime charges every token to the command active when it arrived, and counts starts as transitions.
TEST(CommandStatsFromRuntime, TokensAndStartsAreRecorded) {
    Document doc;
    const CommandHandlerTable handlers = probeHandlers({"LINE", "CIRCLE"});
    CommandRuntime rt(doc, handlers);
    // The word that starts a command arrives while none is active and is charged to nobody. The
    // same holds for the final L, and the escape that cancels it adds no call to LINE either.
    runTranscript(rt, {
                          line("LINE 0,0 1,0").accepted(),
                          line("bad").refused(),
                          line("").accepted().idle(),
                          line("CIRCLE 0,0 5").accepted().idle(),
                          line("L").accepted(),
                          escape().accepted(),
                      });
    const CommandStats& s = doc.commandStats;
    EXPECT_EQ(s.byCommand.at("LINE").calls, 4u);  // 0,0  1,0  bad  (Enter); the token that ends is charged too
    EXPECT_EQ(s.byCommand.at("CIRCLE").calls, 2u);
    EXPECT_EQ(s.transitions.at("LINE").at("CIRCLE"), 1u);
    EXPECT_EQ(s.transitions.at("CIRCLE").at("LINE"), 1u);
    EXPECT_EQ(s.predictNext("LINE"), "CIRCLE");
    // A refused start records nothing.
    rt.submit("NOSUCH");
    EXPECT_EQ(rt.lastStartedCommand, "LINE");
}

TEST(CmdStatsCommand, ReportsHeaderEmptyAndTopThirty) {
    Document doc;
    CommandRuntime rt(doc);
    const std::string header =
        "Command runtime statistics (token calls, EWMA microseconds)\nNo.  COMMAND  CALLS  EWMA(us)\n";
    runTranscript(rt, {line("cmdstats")
                           .accepted()
                           .unchanged()
                           .action(CommandAction::ShowReport)
                           .says("CMDSTATS: local command timing report")
                           .extra(header + "No timed command tokens in this document yet.\n")
                           .idle()});

    // CMD0 gets 1 sample and CMD30 gets 31, so the ranking runs backwards through the names. Equal
    // samples leave the average at 118.46, which is printed with one decimal as 118.5.
    for (int c = 0; c < 31; ++c)
        for (int i = 0; i <= c; ++i) doc.commandStats.record("CMD" + std::to_string(c), 118.46);
    const CommandReply r = rt.submit("CMDSTATS");
    std::istringstream lines(r.extra);
    std::string l;
    std::vector<std::string> all;
    while (std::getline(lines, l)) all.push_back(l);
    // Two header lines and thirty rows make 32. Of the 31 commands the least used, CMD0, drops
    // out, and the last row is CMD1 with 2 calls.
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(all[2], "1  CMD30  31  118.5");
    EXPECT_EQ(all[31], "30  CMD1  2  118.5");
    EXPECT_EQ(rt.repeatLine, "CMDSTATS");
}

}  // namespace
}  // namespace ov
