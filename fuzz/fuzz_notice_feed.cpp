// The notice feed's reader and its address rule from arbitrary bytes: an accepted feed holds at most 8
// notices with unique ids and fields that pass the text rule at their limits; a refused one leaves the feed
// as it was and names one of the reader's reasons; an accepted address is the notice server's.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/panels/feeds.h"

namespace live_notice = ov::ui_common::live_notice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    live_notice::Feed feed;
    feed.notices.push_back({"keep", "Kept", "Kept body", {}, live_notice::Priority::Info});
    const live_notice::Feed before = feed;
    std::string error;
    if (live_notice::parse(text, feed, &error)) {
        if (feed.notices.size() > 8) std::abort();
        for (std::size_t i = 0; i < feed.notices.size(); ++i) {
            const live_notice::Item& item = feed.notices[i];
            if (!live_notice::printable(item.id, 80) || !live_notice::printable(item.title, 140) ||
                !live_notice::printable(item.body, 800))
                std::abort();
            if (!item.updatedAt.empty() && !live_notice::printable(item.updatedAt, 48)) std::abort();
            const auto p = static_cast<std::int32_t>(item.priority);
            if (p < 0 || p > 2) std::abort();
            for (std::size_t k = 0; k < i; ++k)
                if (feed.notices[k].id == item.id) std::abort();
        }
    } else {
        if (feed.notices != before.notices) std::abort();
        static const char* reasons[] = {"feed too large",      "expected {version:1,notices:[...]}",
                                        "too many notices",    "missing, invalid or oversized notice fields",
                                        "duplicate notice id", "unknown notice priority",
                                        "invalid updated_at"};
        bool known = error.rfind("invalid JSON: ", 0) == 0;
        for (const char* r : reasons) known = known || error == r;
        if (!known) std::abort();
    }
    if (live_notice::acceptedEndpoint(text)) {
        const std::string_view base = "https://notices.orvaline.com/api/notices/v1";
        if (text.size() > 512 || text.substr(0, base.size()) != base) std::abort();
        if (text.size() > base.size() && text[base.size()] != '?') std::abort();
    }
    return 0;
}
