#pragma once
// The two feeds of the GUI: the notice feed and the update check. Each controller runs at most one fetch
// at a time on a background task and is otherwise touched by the UI thread only; the event loop polls the
// task with a zero wait. The transport is passed in by the caller: the program passes the HTTPS fetches below.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace ov::ui_common {

// The notice server of this build; only its scheme and the paths below are fixed.
inline constexpr std::string_view kNoticeServerHost = "notices.orvaline.com";

namespace live_notice {

enum class Priority : std::int32_t { Info = 0, Important = 1, Critical = 2 };

struct Item {
    std::string id;
    std::string title;
    std::string body;
    std::string updatedAt;
    Priority priority = Priority::Info;

    friend bool operator==(const Item&, const Item&) = default;
};

struct Feed {
    std::vector<Item> notices;
};

struct TransportResult {
    bool ok = false;
    std::string body;
};

using Transport = std::function<TransportResult(const std::string&)>;

// "https://" + host + "/api/notices/v1", optionally "?" and a query of letters, digits and "%&-=_", at
// most 512 bytes in all.
bool acceptedEndpoint(std::string_view url);
// 1..maxBytes bytes of well-formed UTF-8 without NUL, DEL, controls other than tab and line feed, "<", ">".
bool printable(std::string_view text, std::size_t maxBytes);
// {"version":1,"notices":[...]}; on failure the feed is untouched and *error names the reason.
bool parse(std::string_view text, Feed& feed, std::string* error = nullptr);
// One HTTPS GET of an accepted feed address (any other is refused unsent); ok only for a complete 200 answer
// with a body of 1 to 65,536 bytes. Never throws for network trouble.
TransportResult fetchHttps(const std::string& url);

class Controller {
public:
    Controller() = default;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Starts a fetch of the endpoint unless none is configured or one is running.
    void refresh(const Transport& transport);
    void setSystemNotice(std::string id, std::string title, std::string body, Priority priority);
    void clearSystemNotice(std::string_view id);
    void rebuildDisplay();

    std::string endpoint;
    std::vector<Item> display;
    std::vector<Item> systemNotices;
    std::vector<Item> feedNotices;
    std::string status = "Not configured";
    bool inFlight = false;
    bool unread = false;
    std::future<TransportResult> pending;  // destroying a running task waits for it
    std::chrono::steady_clock::time_point nextRefresh{};
};

}  // namespace live_notice

namespace updates {

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
};

struct Release {
    Version version;
    std::string versionText;
    std::string notes;
    std::string sha256;
};

struct TransportResult {
    bool ok = false;
    std::string body;
};

using Transport = std::function<TransportResult(const std::string&)>;

std::string metadataUrl();
// Exactly three dot-separated decimal parts, each 0..65535 without leading zeros, 1 to 21 bytes in all.
bool parseVersion(std::string_view text, Version& version);
bool parse(std::string_view text, Release& release, std::string* error = nullptr);
// One HTTPS GET of metadataUrl() (any other address is refused unsent); ok only for a complete 200 answer
// with a body of 1 to 8,192 bytes.
TransportResult fetchMetadata(const std::string& url);

class Controller {
public:
    explicit Controller(std::string_view programVersion);
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Starts a fetch unless the controller is disabled or one is running.
    void refresh(const Transport& transport);

    Version current;
    bool enabled = false;
    bool inFlight = false;
    bool available = false;
    bool announce = false;
    Version latest;
    std::string latestText;
    std::string notes;
    std::string sha256;
    std::string status = "Not checked";
    std::future<TransportResult> pending;
    std::chrono::steady_clock::time_point nextRefresh{};
};

}  // namespace updates
}  // namespace ov::ui_common
