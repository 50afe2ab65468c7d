// The feeds' HTTPS GET against a server on the loopback with its own certificate authority: what counts as an
// answer, the body cap, no redirect, the time limit, the certificate check; the two fetches refusing every
// address but their own unsent; and the real host, in a network of its own, failing at once.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/panels/feeds.h"
#include "app/panels/https_transfer.h"
#include "own_network.h"
#include "tls_feed_server.h"

namespace ov::app_test {
namespace {

namespace https = ov::ui_common::https;
namespace live_notice = ov::ui_common::live_notice;
namespace updates = ov::ui_common::updates;
using Clock = std::chrono::steady_clock;

constexpr const char* kFeedBase = "https://notices.orvaline.com/api/notices/v1";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class HttpsTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { https::initGlobal(); }
    static void TearDownTestSuite() { https::releaseGlobal(); }
    void SetUp() override { ASSERT_TRUE(server.start()) << "openssl or python3 missing"; }
    https::Transfer get(const std::string& path, std::size_t cap = 65536) {
        return https::get(server.url(path), "Orvaline-Test/1", cap, server.ca().string());
    }
    TlsFeedServer server;
};

TEST_F(HttpsTransfer, AnswersStatusesAndTheBodyCap) {
    struct Case {
        const char* path;
        std::size_t cap;
        bool completed;
        long status;
        std::size_t bodySize;
    } cases[] = {
        {"/ok", 65536, true, 200, 5},
        {"/redirect", 65536, true, 302, 5},  // the redirect's own body; /ok is never asked for
        {"/nocontent", 65536, true, 204, 0},
        {"/missing", 65536, true, 404, 7},
        {"/bytes/65536", 65536, true, 200, 65536},
        {"/bytes/65537", 65536, false, 200, 0},  // one byte over the cap aborts the transfer
        {"/bytes/8192", 8192, true, 200, 8192},
        {"/bytes/8193", 8192, false, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const https::Transfer t = get(c.path, c.cap);
        EXPECT_TRUE(t.sent);
        EXPECT_EQ(t.completed, c.completed) << t.error;
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.body.size(), c.bodySize);
        EXPECT_EQ(t.error.empty(), c.completed);
    }
    EXPECT_EQ(get("/ok").body, "hello");
    const std::string log = server.logText();
    EXPECT_EQ(count(log, "GET /redirect Orvaline-Test/1\n"), 1u);
    EXPECT_EQ(count(log, "GET /ok "), 2u);  // the two asked for here, none through the redirect
}

TEST_F(HttpsTransfer, RefusesPlainHttpUnsentAndAnUntrustedPeer) {
    // Plain HTTP to the same port: refused before any connection.
    const https::Transfer plain =
        https::get("http://127.0.0.1:" + std::to_string(server.port) + "/ok", "T", 65536, server.ca().string());
    EXPECT_FALSE(plain.sent);
    EXPECT_FALSE(plain.completed);
    EXPECT_EQ(server.logText(), "");

    // The system's store does not know the test's authority: the handshake fails, nothing is asked.
    const https::Transfer untrusted = https::get(server.url("/ok"), "T", 65536);
    EXPECT_TRUE(untrusted.sent);
    EXPECT_FALSE(untrusted.completed);
    EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;
    EXPECT_EQ(server.logText(), "connect\n");

    // A trusted authority's certificate for other names: the host check refuses it.
    TlsFeedServer other;
    ASSERT_TRUE(other.start("127.0.0.2"));
    const https::Transfer otherName = https::get(other.url("/ok"), "T", 65536, other.ca().string());
    EXPECT_FALSE(otherName.completed);
    EXPECT_NE(otherName.error.find("certificate"), std::string::npos) << otherName.error;
    EXPECT_EQ(other.logText(), "connect\n");
}

TEST_F(HttpsTransfer, AServerThatStallsIsCutAtTheTimeLimit) {
    // The server sends half its body, then waits 8 s: the transfer ends at its 4.5 s limit instead.
    // Meanwhile the process's SIGPIPE disposition stays as it was: two feeds fetch on two threads at once,
    // and one restoring it under the other's write would end the program.
    const Clock::time_point start = Clock::now();
    std::future<https::Transfer> pending = std::async(std::launch::async, [&] { return get("/stall"); });
    int flips = 0;
    while (pending.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        struct sigaction now {};
        sigaction(SIGPIPE, nullptr, &now);
        flips += now.sa_handler != SIG_DFL;
    }
    const https::Transfer t = pending.get();
    const double took = secondsSince(start);
    EXPECT_EQ(flips, 0);
    EXPECT_FALSE(t.completed);
    EXPECT_TRUE(t.body.empty());
    EXPECT_NE(t.error.find("Timeout"), std::string::npos) << t.error;
    EXPECT_GE(took, 4.0);
    EXPECT_LT(took, 7.5);  // well before the server would have finished
}

// A quit aborts a fetch that waits on a stalled peer: it ends as aborted, long before its own limit would
// have cut it, and nothing is sent after that until the library is set up again.
TEST_F(HttpsTransfer, AnAbortEndsAStalledTransferAndRefusesTheNext) {
    std::future<https::Transfer> pending = std::async(std::launch::async, [&] { return get("/stall"); });
    for (int i = 0; i < 3000 && count(server.logText(), "GET /stall") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(count(server.logText(), "GET /stall"), 1u) << server.logText();
    https::abortTransfers();
    const https::Transfer t = pending.get();
    EXPECT_TRUE(t.sent);
    EXPECT_FALSE(t.completed);
    EXPECT_TRUE(t.body.empty());
    EXPECT_EQ(t.error, "Operation was aborted by an application callback");
    const https::Transfer refused = get("/ok");
    EXPECT_FALSE(refused.sent);
    EXPECT_EQ(count(server.logText(), "GET /ok"), 0u);
    https::initGlobal();
    EXPECT_EQ(get("/ok").body, "hello");
    https::releaseGlobal();
}

TEST_F(HttpsTransfer, TheFeedFetchesRefuseEveryOtherAddressUnsent) {
    for (const std::string& url :
         {server.url("/ok"), server.url("/api/notices/v1"),
          std::string("https://localhost:") + std::to_string(server.port) + "/api/notices/v1",
          std::string(kFeedBase) + "?a.b", std::string("http://notices.orvaline.com/api/notices/v1")}) {
        SCOPED_TRACE(url);
        const live_notice::TransportResult r = live_notice::fetchHttps(url);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.body.empty());
    }
    for (const std::string& url :
         {server.url("/api/orvaline/updates/v1"), std::string(kFeedBase), updates::metadataUrl() + "?x=1"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(updates::fetchMetadata(url).ok);
    }
    EXPECT_EQ(server.logText(), "");  // not one connection
}

// The real notice server in a network of its own: the name cannot be resolved, and the fetch says so at once
// rather than after its connect limit. A name server that never answers costs at most that limit.
TEST(HttpsOffline, TheRealHostFailsAtOnceAndASilentNameServerWithinTheLimit) {
    auto fetchTimed = [](auto fetch, const std::string& url) {
        return [fetch, url] {
            https::initGlobal();
            const Clock::time_point start = Clock::now();
            const bool ok = fetch(url).ok;
            const double took = secondsSince(start);
            https::releaseGlobal();
            return std::string(ok ? "ok " : "failed ") + std::to_string(took);
        };
    };
    const std::optional<std::string> offline =
        inOwnNetwork({}, fetchTimed(&live_notice::fetchHttps, std::string(kFeedBase)));
    if (!offline) GTEST_SKIP() << "unprivileged user and network namespaces are not permitted here";
    ASSERT_EQ(offline->rfind("failed ", 0), 0u) << *offline;
    EXPECT_LT(std::stod(offline->substr(7)), 2.0) << *offline;
    const std::optional<std::string> metadata =
        inOwnNetwork({}, fetchTimed(&updates::fetchMetadata, updates::metadataUrl()));
    ASSERT_TRUE(metadata);
    ASSERT_EQ(metadata->rfind("failed ", 0), 0u) << *metadata;
    EXPECT_LT(std::stod(metadata->substr(7)), 2.0) << *metadata;

    // The name server on the loopback reads nothing: the resolver waits, the fetch ends at its connect limit.
    ov::testing::TempDir dir{"orv-silent-dns"};
    const std::filesystem::path resolv = dir / "resolv.conf";
    std::ofstream(resolv) << "nameserver 127.0.0.1\n";
    const std::optional<std::string> silent = inOwnNetwork({{resolv.string(), "/etc/resolv.conf"}}, [&] {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return std::string("no name server socket");
        return fetchTimed(&live_notice::fetchHttps, std::string(kFeedBase))();
    });
    ASSERT_TRUE(silent);
    ASSERT_EQ(silent->rfind("failed ", 0), 0u) << *silent;
    EXPECT_LT(std::stod(silent->substr(7)), 4.6) << *silent;
}

}  // namespace
}  // namespace ov::app_test
