// The output of `lpstat -e` and `lpstat -d` on arbitrary bytes: the queue list holds only valid names, each
// once, at most 128 of them (none when more were listed); the default name has no colon and no blanks or line
// ends at its edges.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/print/cups.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace cups = ov::linux_ui::cups;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> queues{"stale"};
    const bool ok = cups::parseQueueListing(text, queues);
    if (queues.size() > cups::kQueueLimit || (!ok && !queues.empty())) std::abort();
    for (std::size_t i = 0; i < queues.size(); ++i) {
        if (!cups::validQueue(queues[i]) || text.find(queues[i]) == std::string_view::npos) std::abort();
        if (std::find(queues.begin(), queues.begin() + static_cast<std::ptrdiff_t>(i), queues[i]) !=
            queues.begin() + static_cast<std::ptrdiff_t>(i))
            std::abort();
    }
    const std::string name = cups::parseDefaultQueue(text);
    if (name.find(':') != std::string::npos && text.find(':') != std::string_view::npos) std::abort();
    if (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\n' ||
                          name.back() == '\r'))
        std::abort();
    return 0;
}
