// The real Orvaline fetching its notice feed over HTTPS, in a network of its own (user, network and mount
// namespaces): there the notice server's name is the loopback, where the test's server answers on port 443,
// and the system's certificate store is the test's own authority, so the program's fetch runs unchanged with
// its verification on. A critical notice opens the popup; quitting while a fetch stalls still ends the program
// at once; with no server at all the popup reads that the feed is not available.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "gui_process.h"
#include "test_support/child_process.h"
#include "tls_feed_server.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFeed =
    R"({"version":1,"notices":[{"id":"sec","title":"Security advisory","body":"Install the fix","priority":"critical"}]})";

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class FeedsProcess : public GuiProcess {
protected:
    FeedsProcess() { startInSetUp = false; }
    void SetUp() override {
        if (!TlsFeedServer::ownNetworkPermitted())
            GTEST_SKIP() << "unprivileged user, network and mount namespaces are not permitted here";
        ASSERT_TRUE(tls.ready) << "openssl missing";
        GuiProcess::SetUp();
    }
    void TearDown() override {
        GuiProcess::TearDown();
        // The server lives on in the namespace after the program; it is ended by its own id.
        tls.endOwnNetworkServer();
    }
    // Orvaline in its own network; with a server, the notice server's name and the certificate store lead
    // to the test's.
    void start(bool withServer) {
        GuiProcess::start({}, {{"ORVALINE_NOTICES_URL", TlsFeedServer::noticeUrl()}}, {},
                          tls.ownNetwork(withServer, kFeed));
    }
    // Reads the popup until the phrase shows; the last reading.
    std::string readPopupUntil(const std::string& phrase) const { return readUntil(layout.noticePopup, phrase); }

    TlsFeedServer tls;
};

TEST_F(FeedsProcess, ACriticalNoticeOpensThePopupAndQuittingMidFetchEndsAtOnce) {
    start(true);
    // The start-up fetch: the program's own client, verified against the store, opens the popup by itself.
    std::string text = readPopupUntil("Security advisory");
    EXPECT_TRUE(readsIgnoringBlanks(text, "[CRITICAL] Security advisory")) << text;
    EXPECT_TRUE(readsIgnoringBlanks(text, "Install the fix")) << text;
    EXPECT_TRUE(readsIgnoringBlanks(text, "Connected")) << text;
    EXPECT_EQ(count(tls.logText(), "GET /api/notices/v1 Orvaline-Notice/1.5.3\n"), 1u) << tls.logText();

    // Refresh while the server stalls its answer for 8 s, and close the window as soon as it has the request.
    tls.put(".stall", "");
    clickOn(layout.noticePopupButtons[1]);
    ov::testing::eventually([&] { return count(tls.logText(), "GET /api/notices/v1") >= 2; },
                            std::chrono::milliseconds(10));
    ASSERT_EQ(count(tls.logText(), "GET /api/notices/v1"), 2u) << tls.logText();
    const Clock::time_point quit = Clock::now();
    requestWindowClose(server.name(), id);
    // The quit gives the fetch up: the program drops the connection soon after the close request, where
    // waiting for the fetch would have kept it for the fetch's own 4.5 s limit. The drop is timed, not the
    // exit: a sanitizer's teardown and leak check on a loaded machine take seconds of their own.
    ASSERT_TRUE(ov::testing::eventually([&] { return tls.logText().find("dropped after ") != std::string::npos; },
                                        std::chrono::milliseconds(10), std::chrono::seconds(30)))
        << tls.logText();
    const double dropped = std::chrono::duration<double>(Clock::now() - quit).count();
    EXPECT_EQ(gui->wait(std::chrono::seconds(30)), 0) << gui->err();
    const double ended = std::chrono::duration<double>(Clock::now() - quit).count();
    std::cout << "[ quit     ] the fetch was dropped " << dropped << " s and the program ended " << ended
              << " s after the close request\n";
    EXPECT_LT(dropped, 3.0) << tls.logText();
}

TEST_F(FeedsProcess, WithoutANetworkThePopupSaysTheFeedIsNotAvailable) {
    start(false);
    clickOn(layout.noticeButton);
    const std::string text = readPopupUntil("Notice feed not available");
    EXPECT_TRUE(readsIgnoringBlanks(text, "Notice feed not available")) << text;
    EXPECT_TRUE(readsIgnoringBlanks(text, "Notice feed unavailable")) << text;
}

}  // namespace
}  // namespace ov::app_test
