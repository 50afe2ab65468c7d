// The feed readers, the controllers' bookkeeping and the harvest of a finished task.

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

#include "app/kit/task_harvest.h"
#include "app/panels/feeds.h"

namespace ov::ui_common {
namespace {

// Feeds literal text and hand-made objects to the notice reader, the update check and the task
// harvest, so the parsers and controllers run without a server. The parser tests pair accepted
// input with near misses that mostly break one rule at a time. The controller tests pass stub
// transports to refresh and check that no fetch begins. The harvest test takes one future through
// pending, finished and consumed, then a second one through a throw. Tests share nothing but this
// base address, though within a test later checks often rely on state left by earlier ones.
const std::string kBase = "https://notices.orvaline.com/api/notices/v1";

TEST(NoticeFeed, OnlyTheNoticeServerAddressIsAccepted) {
    EXPECT_TRUE(live_notice::acceptedEndpoint(kBase));
    // An empty query is accepted, while a bare trailing slash or a fragment is refused below.
    EXPECT_TRUE(live_notice::acceptedEndpoint(kBase + "?"));
    EXPECT_TRUE(live_notice::acceptedEndpoint(kBase + "?channel=beta&lang=de"));
    for (const std::string& bad : {kBase + "?a.b", kBase + "?q=a+b", kBase + "/", kBase + "#x",
                                   std::string("http://notices.orvaline.com/api/notices/v1"),
                                   std::string("https://notices.orvaline.com/api/notices/v2"),
                                   std::string("https://evil.example/api/notices/v1")})
        EXPECT_FALSE(live_notice::acceptedEndpoint(bad)) << bad;
    // The padding makes the whole address exactly 512 characters, counting the base and the
    // question mark; one more character is refused.
    const std::string longest = kBase + "?" + std::string(512 - kBase.size() - 1, 'a');
    EXPECT_TRUE(live_notice::acceptedEndpoint(longest));
    EXPECT_FALSE(live_notice::acceptedEndpoint(longest + "a"));
}

TEST(NoticeFeed, TheTextRule) {
    // The limit is inclusive: 140 characters pass and 141 fail.
    EXPECT_TRUE(live_notice::printable(std::string(140, 't'), 140));
    EXPECT_FALSE(live_notice::printable(std::string(141, 't'), 140));
    EXPECT_FALSE(live_notice::printable("", 10));
    EXPECT_TRUE(live_notice::printable("line\tone\nline two 안내", 80));
    // Besides angle brackets, carriage return, DEL and NUL, these are malformed UTF-8: overlong
    // forms of two and three bytes, the surrogate U+D800, a value just past U+10FFFF, and a
    // three-byte sequence cut after two.
    for (const std::string& bad : {std::string("a<b"), std::string("a>b"), std::string("cr\r"), std::string("\x7f"),
                                   std::string("\xC0\x80"), std::string("\xE0\x80\x80"), std::string("\xED\xA0\x80"),
                                   std::string("\xF4\x90\x80\x80"), std::string("\xE2\x82"), std::string(1, '\0')})
        EXPECT_FALSE(live_notice::printable(bad, 80));
}

TEST(NoticeFeed, ParsingIsAllOrNothing) {
    live_notice::Feed feed;
    // The ids "a" and "A" differ only in case and count as two notices, so the duplicate check is
    // case-sensitive.
    ASSERT_TRUE(live_notice::parse(
        R"({"version":1,"notices":[{"id":"a","title":"T","body":"B","priority":"important","updated_at":"2026-01-02"},)"
        R"({"id":"A","title":"T2","body":"B2","priority":2}]})",
        feed));
    ASSERT_EQ(feed.notices.size(), 2u);
    EXPECT_EQ(feed.notices[0].priority, live_notice::Priority::Important);
    EXPECT_EQ(feed.notices[0].updatedAt, "2026-01-02");
    EXPECT_EQ(feed.notices[1].priority, live_notice::Priority::Info);  // a number is no priority
    const struct {
        std::string text;
        std::string error;
    } bad[] = {
        {R"({"version":2,"notices":[]})", "expected {version:1,notices:[...]}"},
        {R"({"version":"1","notices":[]})", "expected {version:1,notices:[...]}"},
        {R"([1])", "expected {version:1,notices:[...]}"},
        {R"({"version":1,"notices":[{"id":"a","title":"T","body":"B"},{"id":"a","title":"T","body":"B"}]})",
         "duplicate notice id"},
        {R"({"version":1,"notices":[{"id":"a","title":"T","body":"B","priority":"Critical"}]})",
         "unknown notice priority"},
        {R"({"version":1,"notices":[{"id":"a","title":"<b>","body":"B"}]})",
         "missing, invalid or oversized notice fields"},
        {R"({"version":1,"notices":[{"id":"a","title":"T","body":"B","updated_at":""}]})", "invalid updated_at"},
        {std::string(65537, ' '), "feed too large"},
    };
    // The feed parsed above is passed in again on purpose: its two notices must survive each
    // failure, so a caller keeps the last good feed when a bad one arrives.
    for (const auto& c : bad) {
        std::string error;
        EXPECT_FALSE(live_notice::parse(c.text, feed, &error)) << c.text.substr(0, 80);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(feed.notices.size(), 2u);
    }
    // The ids run from n0 to n8, all distinct, so the count is what gets refused and not a
    // duplicate id.
    std::string nine = R"({"version":1,"notices":[)";
    for (int i = 0; i < 9; ++i)
        nine += (i ? "," : "") + std::string(R"({"id":"n)") + char('0' + i) + R"(","title":"t","body":"b"})";
    std::string error;
    EXPECT_FALSE(live_notice::parse(nine + "]}", feed, &error));
    EXPECT_EQ(error, "too many notices");
}

TEST(NoticeFeed, SystemNoticesComeFirstAndAreBounded) {
    live_notice::Controller c;
    // The feed's notices are put straight into the field; the setSystemNotice calls below bring
    // them into display.
    c.feedNotices.assign(8, live_notice::Item{"f", "t", "b", "", live_notice::Priority::Info});
    c.setSystemNotice("s1", "T", "B", live_notice::Priority::Important);
    EXPECT_TRUE(c.unread);
    c.unread = false;
    c.setSystemNotice("s1", "T", "B", live_notice::Priority::Important);
    EXPECT_FALSE(c.unread);  // the same notice again changes nothing
    c.setSystemNotice("s2", "T", "B", live_notice::Priority::Info);
    c.setSystemNotice("s3", "T", "B", live_notice::Priority::Info);
    c.setSystemNotice("s4", "T", "B", live_notice::Priority::Info);
    // Four system notices were set but three are kept. Display holds eight in all, so the three
    // take the first places and five of the eight feed notices still fit, starting at index 3.
    EXPECT_EQ(c.systemNotices.size(), 3u);
    ASSERT_EQ(c.display.size(), 8u);
    EXPECT_EQ(c.display[0].id, "s1");
    EXPECT_EQ(c.display[3].id, "f");
    c.clearSystemNotice("s2");
    EXPECT_EQ(c.systemNotices.size(), 2u);
    // Clearing an id that is not held leaves the list as it was.
    c.clearSystemNotice("unknown");
    EXPECT_EQ(c.systemNotices.size(), 2u);
    // Without an endpoint no fetch starts.
    bool called = false;
    c.refresh([&](const std::string&) {
        called = true;
        return live_notice::TransportResult{};
    });
    EXPECT_FALSE(c.inFlight);
    EXPECT_FALSE(called);
}

TEST(UpdateCheck, VersionSyntax) {
    updates::Version v;
    // Exactly three numeric parts are required, without prefix, suffix, leading zero or empty
    // part, and 65536 is one above the largest part accepted.
    for (const char* bad : {"1.5.46r", "v1.2.3", "1.2", "1.2.3.4", "1.02.3", "1.2.65536", "", ".1.2", "1..2"})
        EXPECT_FALSE(updates::parseVersion(bad, v)) << bad;
    EXPECT_TRUE(updates::parseVersion("0.0.0", v));
    ASSERT_TRUE(updates::parseVersion("65535.0.12", v));
    EXPECT_EQ(v, (updates::Version{65535, 0, 12}));
    // The program's own version text keeps the check disabled: no fetch ever starts.
    updates::Controller program("1.5.46r");
    // The trailing letter makes the text fail parseVersion, as in the list above.
    EXPECT_FALSE(program.enabled);
    program.refresh([](const std::string&) { return updates::TransportResult{}; });
    EXPECT_FALSE(program.inFlight);
    EXPECT_EQ(program.status, "Not checked");
}

TEST(UpdateCheck, Metadata) {
    const std::string digest(64, 'a');
    updates::Release r;
    ASSERT_TRUE(updates::parse(
        R"({"schema":1,"channel":"stable","version":"1.5.10","notes":"Fixes","sha256":")" + digest + R"("})", r));
    EXPECT_EQ(r.version, (updates::Version{1, 5, 10}));
    // Parts compare as numbers: 10 is above 3, although as text "1.5.10" would sort before
    // "1.5.3".
    EXPECT_GT(r.version, (updates::Version{1, 5, 3}));
    std::string error;
    // Each entry spoils one field: the channel's case, the schema number, empty notes, or a digest
    // in capitals. All four give the same error text.
    for (const std::string& bad :
         {R"({"schema":1,"channel":"Stable","version":"1.5.10","notes":"x","sha256":")" + digest + R"("})",
          R"({"schema":2,"channel":"stable","version":"1.5.10","notes":"x","sha256":")" + digest + R"("})",
          R"({"schema":1,"channel":"stable","version":"1.5.10","notes":"","sha256":")" + digest + R"("})",
          R"({"schema":1,"channel":"stable","version":"1.5.10","notes":"x","sha256":")" + std::string(64, 'A') +
              R"("})"}) {
        EXPECT_FALSE(updates::parse(bad, r, &error)) << bad;
        EXPECT_EQ(error, "Invalid stable release metadata");
    }
}

TEST(TaskHarvest, ExceptionsComeBackAsText) {
    std::future<int> none;
    int out = 0;
    std::string error;
    // A future with no shared state reads as Running, just like a pending one, so callers can poll
    // before any task was started.
    EXPECT_EQ(linux_ui::harvestFinished(none, &out, &error), linux_ui::Harvest::Running);
    std::promise<int> later;
    std::future<int> running = later.get_future();
    EXPECT_EQ(linux_ui::harvestFinished(running, &out, &error), linux_ui::Harvest::Running);
    EXPECT_TRUE(running.valid());
    later.set_value(7);
    EXPECT_EQ(linux_ui::harvestFinished(running, &out, &error), linux_ui::Harvest::Value);
    EXPECT_EQ(out, 7);
    // Harvesting takes the result out and leaves the future invalid, so the next poll would read
    // Running and not deliver the value twice.
    EXPECT_FALSE(running.valid());
    std::future<int> broken = std::async(std::launch::async, []() -> int { throw std::runtime_error("boom"); });
    // Without this wait the harvest could come before the throw and report Running.
    broken.wait();
    EXPECT_EQ(linux_ui::harvestFinished(broken, &out, &error), linux_ui::Harvest::Failed);
    EXPECT_EQ(error, "boom");
}

}  // namespace
}  // namespace ov::ui_common
