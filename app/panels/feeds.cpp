/*
 * Fetches and checks two JSON feeds, notices and update metadata, and keeps the state that the
 * panels show. In each half a controller's refresh hands the transport to a task and marks itself
 * in flight; the caller later collects the body, runs it through parse and stores the outcome in
 * the controller. The parsers fill their output only after every check has passed, so a bad answer
 * cannot leave half a result. Notices from the feed and those raised by the program are held apart
 * and merged by rebuildDisplay, which has to run after either list changes.
 */
#include "app/panels/feeds.h"

#include <cctype>

#include "app/panels/https_transfer.h"
#include "util/json/json.h"
#include "util/workers/answer.h"

namespace ov::ui_common {
namespace live_notice {
namespace {

std::string base() { return "https://" + std::string(kNoticeServerHost) + "/api/notices/v1"; }

bool queryChar(unsigned char c) { return std::isalnum(c) || c == '%' || c == '&' || c == '-' || c == '=' || c == '_'; }

bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

// Accepts the fixed address alone or followed by '?' and plain query characters, so neither host
// nor path can vary. "/v1?lang=en" passes, while "/v1/x" and "/v10" fail at the '?' test. The
// length is compared first, which keeps url[b.size()] in range.
bool acceptedEndpoint(std::string_view url) {
    const std::string b = base();
    if (url == b) return true;
    if (url.size() > 512 || url.size() <= b.size() || url.substr(0, b.size()) != b || url[b.size()] != '?')
        return false;
    for (const char c : url.substr(b.size() + 1))
        if (!queryChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// True for non-empty, well-formed UTF-8 without '<', '>' or ASCII control characters other than
// tab and newline. maxBytes counts bytes, not characters, so a text of two-byte letters reaches
// the limit at half as many.
bool printable(std::string_view text, std::size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || c == '<' || c == '>') return false;
            ++i;
            continue;
        }
        std::size_t extra = 0;
        // Bounds for the second byte, narrowed after four lead bytes: E0 and F0 would otherwise
        // allow overlong forms, ED surrogates, and F4 values above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte. A lone C3 at the end of a text gives
        // 0 + 1 >= 1 and is refused before the read below.
        if (i + extra >= text.size()) return false;
        const unsigned char second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if (!continuation(static_cast<unsigned char>(text[i + k]))) return false;
        i += extra + 1;
    }
    return true;
}

// All or nothing: one bad notice rejects the whole feed, and feed is left untouched. An empty list
// is valid and so clears the notices shown before. A missing priority means Info, but an unknown
// one is an error.
bool parse(std::string_view text, Feed& feed, std::string* error) {
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (text.size() > 65536) return fail("feed too large");
    mcp::json::Value root;
    std::string jsonError;
    if (!mcp::json::parse(text, root, &jsonError, mcp::json::ParseLimits{65536, 8, 500}))
        return fail("invalid JSON: " + jsonError);
    const auto version = mcp::json::numberMember(root, "version");
    const mcp::json::Value* list = root.get("notices");
    if (!version || *version != 1.0 || !list || !list->is<mcp::json::Array>())
        return fail("expected {version:1,notices:[...]}");
    const mcp::json::Array& elements = *list->as<mcp::json::Array>();
    if (elements.size() > 8) return fail("too many notices");
    std::vector<Item> items;
    for (const mcp::json::Value& element : elements) {
        const auto id = mcp::json::stringMember(element, "id");
        const auto title = mcp::json::stringMember(element, "title");
        const auto body = mcp::json::stringMember(element, "body");
        if (!id || !title || !body || !printable(*id, 80) || !printable(*title, 140) || !printable(*body, 800))
            return fail("missing, invalid or oversized notice fields");
        for (const Item& earlier : items)
            if (earlier.id == *id) return fail("duplicate notice id");
        Item item{std::string(*id), std::string(*title), std::string(*body), {}, Priority::Info};
        if (const auto priority = mcp::json::stringMember(element, "priority")) {
            if (*priority == "info")
                item.priority = Priority::Info;
            else if (*priority == "important")
                item.priority = Priority::Important;
            else if (*priority == "critical")
                item.priority = Priority::Critical;
            else
                return fail("unknown notice priority");
        }
        if (const auto updated = mcp::json::stringMember(element, "updated_at")) {
            if (!printable(*updated, 48)) return fail("invalid updated_at");
            item.updatedAt = std::string(*updated);
        }
        items.push_back(std::move(item));
    }
    feed.notices = std::move(items);
    return true;
}

TransportResult fetchHttps(const std::string& url) {
    if (!acceptedEndpoint(url)) return {};
    https::Transfer t = https::get(url, "Orvaline-Notice/1.5.3", 65536);
    const bool ok = https::answered(t);
    return TransportResult{ok, ok ? std::move(t.body) : std::string()};
}

// The next time is set at the start, so a failed fetch also waits the full 300 seconds. The task
// gets its own copies of transport and endpoint and does not depend on later changes to them.
void Controller::refresh(const Transport& transport) {
    if (endpoint.empty() || inFlight) return;
    inFlight = true;
    nextRefresh = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    pending = answerBeside([transport, url = endpoint] { return transport(url); });
}

// Text that fails printable is dropped silently. A known id is replaced in place and becomes
// unread, unless nothing changed.
void Controller::setSystemNotice(std::string id, std::string title, std::string body, Priority priority) {
    if (!printable(id, 80) || !printable(title, 140) || !printable(body, 800)) return;
    for (Item& held : systemNotices) {
        if (held.id != id) continue;
        if (held.title == title && held.body == body && held.priority == priority) return;
        held = Item{std::move(id), std::move(title), std::move(body), {}, priority};
        rebuildDisplay();
        unread = true;
        return;
    }
    if (systemNotices.size() < 3)
        systemNotices.push_back(Item{std::move(id), std::move(title), std::move(body), {}, priority});
    rebuildDisplay();
    unread = true;
}

void Controller::clearSystemNotice(std::string_view id) {
    const std::size_t before = systemNotices.size();
    std::erase_if(systemNotices, [id](const Item& item) { return item.id == id; });
    if (systemNotices.size() != before) rebuildDisplay();
}

// The program's own notices come first and the feed fills what is left of eight places: with one
// system notice and eight from the feed, the last feed notice is not shown.
void Controller::rebuildDisplay() {
    display = systemNotices;
    for (const Item& item : feedNotices) {
        if (display.size() >= 8) break;
        display.push_back(item);
    }
}

}  // namespace live_notice

namespace updates {

std::string metadataUrl() { return "https://" + std::string(kNoticeServerHost) + "/api/orvaline/updates/v1"; }

// Takes exactly three dot-separated numbers from 0 to 65535 and writes version only on success.
// "1.0.5" passes; "1.5", "1..2" and "1.05.0" do not.
bool parseVersion(std::string_view text, Version& version) {
    if (text.empty() || text.size() > 21) return false;
    std::uint32_t parts[3] = {0, 0, 0};
    std::size_t part = 0;
    std::size_t digits = 0;
    bool leadingZero = false;
    for (const char c : text) {
        if (c == '.') {
            // Refusing a third dot also keeps part within the three-element array.
            if (digits == 0 || part == 2) return false;
            ++part;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        if (digits == 1 && leadingZero) return false;
        if (digits == 0) leadingZero = c == '0';
        parts[part] = parts[part] * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so the product above starts from at most 65535 and cannot
        // overflow 32 bits.
        if (parts[part] > 65535) return false;
        ++digits;
    }
    if (part != 2 || digits == 0) return false;
    version = Version{parts[0], parts[1], parts[2]};
    return true;
}

bool parse(std::string_view text, Release& release, std::string* error) {
    if (text.size() > 8192) return false;
    mcp::json::Value root;
    if (!mcp::json::parse(text, root, nullptr, mcp::json::ParseLimits{8192, 6, 80})) return false;
    const auto schema = mcp::json::numberMember(root, "schema");
    const auto channel = mcp::json::stringMember(root, "channel");
    const auto versionText = mcp::json::stringMember(root, "version");
    const auto notes = mcp::json::stringMember(root, "notes");
    const auto digest = mcp::json::stringMember(root, "sha256");
    Version version;
    // The order matters: each member is tested for presence before it is dereferenced. Empty notes
    // are refused too, by printable.
    bool ok = schema && *schema == 1.0 && channel && *channel == "stable" && versionText && notes && digest &&
              parseVersion(*versionText, version) && live_notice::printable(*notes, 500) && digest->size() == 64;
    // Only lowercase hex digits count; the same digest in capitals is rejected.
    if (ok)
        for (const char c : *digest)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) ok = false;
    if (!ok) {
        if (error) *error = "Invalid stable release metadata";
        return false;
    }
    release = Release{version, std::string(*versionText), std::string(*notes), std::string(*digest)};
    return true;
}

TransportResult fetchMetadata(const std::string& url) {
    if (url != metadataUrl()) return {};
    https::Transfer t = https::get(url, "Orvaline-Updates/1.5.3", 8192);
    const bool ok = https::answered(t);
    return TransportResult{ok, ok ? std::move(t.body) : std::string()};
}

// A program version that parseVersion refuses, such as "1.5", turns update checks off, because
// refresh then returns at once.
Controller::Controller(std::string_view programVersion) { enabled = parseVersion(programVersion, current); }

void Controller::refresh(const Transport& transport) {
    if (!enabled || inFlight) return;
    inFlight = true;
    nextRefresh = std::chrono::steady_clock::now() + std::chrono::hours(6);
    pending = answerBeside([transport] { return transport(metadataUrl()); });
}

}  // namespace updates
}  // namespace ov::ui_common
