// The feeds as the event loop drives them, fetched over HTTPS from a server on the loopback: the notice feed
// named at start-up, its unread mark and a critical notice opening the popup; the update check's
// "update-ready" notice opening the popup once per version; and quitting while a fetch is still running.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/panels/https_transfer.h"
#include "app_fixture.h"
#include "test_support/eventually.h"
#include "tls_feed_server.h"

namespace ov::app_test {
namespace {

namespace https = ov::ui_common::https;
namespace live_notice = ov::ui_common::live_notice;
namespace updates = ov::ui_common::updates;
using Clock = std::chrono::steady_clock;

constexpr const char* kFeedBase = "https://notices.orvaline.com/api/notices/v1";

std::string feedJson(const std::string& updatedAt, bool critical) {
    return std::string(R"({"version":1,"notices":[{"id":"maint","title":"Maintenance window","body":"Sunday 02:00",)") +
           R"("updated_at":")" + updatedAt + R"("},{"id":"sec","title":"Security advisory","body":"Update soon",)" +
           R"("priority":")" + (critical ? "critical" : "important") + R"("}]})";
}

std::string metadataJson(const std::string& version) {
    return R"({"schema":1,"channel":"stable","version":")" + version + R"(","notes":"Fixes","sha256":")" +
           std::string(64, 'a') + R"("})";
}

class FeedLoop : public ::testing::Test {
protected:
    void SetUp() override {
        useOwnEnvironment(xvfb.name(), config.path());
        ASSERT_TRUE(server.start()) << "openssl or python3 missing";
        app = std::make_unique<App>();
        // The program's transports with the server on the loopback in place of the notice server: the same
        // limits, the test's own certificate authority. Each records the address it was given.
        app->chromeState.noticeTransport = [this, asked = noticeAsked, ended = noticeError](const std::string& url) {
            *asked = url;
            https::Transfer t = https::get(server.url("/feed.json"), "Orvaline-Notice/1.5.3", 65536, server.ca());
            *ended = t.error;
            const bool ok = https::answered(t);
            return live_notice::TransportResult{ok, ok ? t.body : std::string()};
        };
        app->chromeState.updateTransport = [this](const std::string&) {
            https::Transfer t = https::get(server.url("/meta.json"), "Orvaline-Updates/1.5.3", 8192, server.ca());
            const bool ok = https::answered(t);
            return updates::TransportResult{ok, ok ? t.body : std::string()};
        };
    }
    void TearDown() override {
        if (app) app->shutDown();
        ::unsetenv("ORVALINE_NOTICES_URL");
    }
    // Loop turns until both feeds are idle.
    void settle() {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
        while ((feed().inFlight || check().inFlight) && Clock::now() < deadline) {
            app->loopTurn();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(feed().inFlight);
        ASSERT_FALSE(check().inFlight);
    }
    // The next fetches are due now, as they are 300 s (notices) or six hours (updates) after the last one;
    // idle loop turns start them.
    void due() {
        feed().nextRefresh = {};
        check().nextRefresh = {};
        const bool notices = !feed().endpoint.empty(), updates = check().enabled;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (((notices && !feed().inFlight) || (updates && !check().inFlight)) && Clock::now() < deadline)
            app->loopTurn();
        EXPECT_EQ(feed().inFlight, notices);
        EXPECT_EQ(check().inFlight, updates);
        settle();
    }
    live_notice::Controller& feed() { return app->panelsState.noticeFeed; }
    updates::Controller& check() { return app->panelsState.updateCheck; }
    bool& popupOpen() { return app->panelsState.noticePopupOpen; }
    // The user opens the popup with the notice button and closes it again.
    void seeNotices() {
        const Rect notice = app->layout().noticeButton;
        auto press = [&] {
            XEvent e{};
            e.xbutton.type = ButtonPress;
            e.xbutton.button = Button1;
            e.xbutton.x = notice.x + notice.width / 2;
            e.xbutton.y = notice.y + notice.height / 2;
            app->input.onButtonPress(e);
        };
        if (popupOpen()) press();  // the popup the feed opened is closed first
        press();
        ASSERT_TRUE(popupOpen());
        press();
        ASSERT_FALSE(popupOpen());
        ASSERT_FALSE(feed().unread);
    }

    ov::testing::XvfbServer xvfb;
    ov::testing::TempDir config{"orv-feed-config"};
    TlsFeedServer server;
    std::shared_ptr<std::string> noticeAsked = std::make_shared<std::string>();
    std::shared_ptr<std::string> noticeError = std::make_shared<std::string>();  // why the last fetch failed
    std::unique_ptr<App> app;
};

TEST_F(FeedLoop, TheNamedFeedIsFetchedAtStartAndACriticalNoticeOpensThePopup) {
    server.put("feed.json", feedJson("2024-05-01", true));
    const std::string url = std::string(kFeedBase) + "?channel=beta&lang=de";
    ::setenv("ORVALINE_NOTICES_URL", url.c_str(), 1);
    ASSERT_EQ(app->startUp(std::nullopt), 0);
    EXPECT_EQ(feed().endpoint, url);
    EXPECT_TRUE(feed().inFlight);  // started by the start-up itself
    const std::string status = app->statusText;
    settle();
    EXPECT_EQ(*noticeAsked, url);
    EXPECT_EQ(feed().status, "Connected");
    ASSERT_EQ(feed().display.size(), 2u);
    EXPECT_EQ(feed().display[1].priority, live_notice::Priority::Critical);
    EXPECT_TRUE(feed().unread);
    EXPECT_TRUE(popupOpen());
    EXPECT_EQ(app->statusText, status);  // the status line is the user's, not the feed's

    // The same feed again: nothing new, the popup stays closed.
    seeNotices();
    due();
    EXPECT_FALSE(feed().unread);
    EXPECT_FALSE(popupOpen());
    // A changed updated_at alone is news; the critical notice opens the popup again.
    server.put("feed.json", feedJson("2024-05-02", true));
    due();
    EXPECT_TRUE(feed().unread);
    EXPECT_TRUE(popupOpen());
    // An important notice changed: marked unread, but the popup stays as the user left it.
    seeNotices();
    server.put("feed.json", feedJson("2024-05-02", false));
    due();
    EXPECT_TRUE(feed().unread);
    EXPECT_FALSE(popupOpen());
    // A failed fetch (the feed gone) keeps the notices on screen.
    std::filesystem::remove(server.site() / "feed.json");
    due();
    EXPECT_EQ(feed().status, "Notice feed unavailable");
    EXPECT_EQ(feed().display.size(), 2u);
    server.put("feed.json", "{\"version\":2,\"notices\":[]}");
    due();
    EXPECT_EQ(feed().status, "Invalid notice feed");
    EXPECT_EQ(feed().display.size(), 2u);
    EXPECT_EQ(server.logText().find("GET /meta.json"), std::string::npos);  // "1.5.46r" never checks
}

TEST_F(FeedLoop, AnAddressThatIsNotTheNoticeServersLeavesTheFeedOff) {
    ::setenv("ORVALINE_NOTICES_URL", "https://notices.orvaline.com/api/notices/v1?a.b", 1);
    ASSERT_EQ(app->startUp(std::nullopt), 0);
    EXPECT_TRUE(feed().endpoint.empty());
    due();
    EXPECT_EQ(feed().status, "Not configured");
    EXPECT_EQ(server.logText(), "");
}

TEST_F(FeedLoop, UpdateReadyOpensThePopupOncePerVersion) {
    ASSERT_EQ(app->startUp(std::nullopt), 0);
    ASSERT_FALSE(check().enabled);  // the program's own version text
    // As a program that runs a plain three-part version.
    check().enabled = true;
    check().current = updates::Version{1, 5, 3};
    auto readyNotice = [&]() -> const live_notice::Item* {
        for (const live_notice::Item& item : feed().systemNotices)
            if (item.id == "update-ready") return &item;
        return nullptr;
    };

    server.put("meta.json", metadataJson("1.5.10"));
    due();
    EXPECT_EQ(check().status, "Checked");
    ASSERT_NE(readyNotice(), nullptr);
    EXPECT_EQ(readyNotice()->title, "Orvaline update available");
    EXPECT_EQ(readyNotice()->body,
              "Version 1.5.10 is available. Check the official website before installing. No automatic download "
              "occurs.");
    EXPECT_EQ(readyNotice()->priority, live_notice::Priority::Important);
    EXPECT_TRUE(popupOpen());
    EXPECT_TRUE(feed().unread);

    // The same version again: the notice stays, the popup does not open again.
    seeNotices();
    due();
    EXPECT_NE(readyNotice(), nullptr);
    EXPECT_FALSE(popupOpen());
    EXPECT_FALSE(feed().unread);
    // A failed check keeps the notice.
    server.put("meta.json", "not json");
    due();
    EXPECT_EQ(check().status, "Update server unavailable or invalid response");
    EXPECT_NE(readyNotice(), nullptr);
    EXPECT_FALSE(popupOpen());
    // Another newer version opens it once more.
    server.put("meta.json", metadataJson("1.6.0"));
    due();
    ASSERT_NE(readyNotice(), nullptr);
    EXPECT_NE(readyNotice()->body.find("Version 1.6.0 is"), std::string::npos);
    EXPECT_TRUE(popupOpen());
    // The running version itself: no update, the notice is withdrawn.
    server.put("meta.json", metadataJson("1.5.3"));
    due();
    EXPECT_EQ(readyNotice(), nullptr);
}

TEST_F(FeedLoop, QuittingWhileAFetchRunsAbortsIt) {
    ASSERT_EQ(app->startUp(std::nullopt), 0);
    feed().endpoint = kFeedBase;
    server.put(".stall", "");  // the feed answers half its body, then waits 8 s
    server.put("feed.json", feedJson("1", false));
    feed().nextRefresh = {};
    for (int i = 0; i < 200 && !feed().inFlight; ++i) app->loopTurn();
    ASSERT_TRUE(feed().inFlight);
    // Quit once the server has the request: the fetch is aborted, not left to its 4.5 s limit.
    ov::testing::eventually([&] { return server.logText().find("GET /feed.json") != std::string::npos; },
                            std::chrono::milliseconds(10));
    ASSERT_NE(server.logText().find("GET /feed.json"), std::string::npos);
    const Clock::time_point quit = Clock::now();
    app->shutDown();
    app.reset();
    EXPECT_EQ(*noticeError, "Operation was aborted by an application callback");
    // A hang check only: the abort, not the clock, is what the test is about.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - quit).count(), 30.0);
}

}  // namespace
}  // namespace ov::app_test
