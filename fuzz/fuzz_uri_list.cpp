// Dropped "text/uri-list" text from arbitrary bytes: every path returned is absolute, a supported drawing,
// free of line breaks and NUL, unique, and there are never more than the limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/flows/drawing_drop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t limit = size == 0 ? 0 : data[0] % 70;
    const auto paths = ov::ui_common::drawing_drop::parseUriList(text, limit);
    if (paths.size() > limit) std::abort();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string s = paths[i].string();
        if (!paths[i].has_root_directory() || !ov::ui_common::drawing_drop::supported(paths[i])) std::abort();
        if (s.find('\n') != std::string::npos || s.find('\r') != std::string::npos || s.find('\0') != std::string::npos)
            std::abort();
        if (std::find(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(i), paths[i]) !=
            paths.begin() + static_cast<std::ptrdiff_t>(i))
            std::abort();
    }
    return 0;
}
