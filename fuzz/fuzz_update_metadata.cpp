// The update check's metadata reader and version syntax from arbitrary bytes: accepted metadata names a
// version whose text parses back to it, notes that pass the text rule at 500 bytes and a 64-digit lower-case
// digest; refused metadata leaves the release as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/panels/feeds.h"

namespace live_notice = ov::ui_common::live_notice;
namespace updates = ov::ui_common::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    updates::Release release{{9, 9, 9}, "9.9.9", "kept", std::string(64, '0')};
    std::string error;
    if (updates::parse(text, release, &error)) {
        updates::Version again;
        if (!updates::parseVersion(release.versionText, again) || !(again == release.version)) std::abort();
        if (!live_notice::printable(release.notes, 500) || release.sha256.size() != 64) std::abort();
        for (const char c : release.sha256)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    } else {
        if (release.versionText != "9.9.9" || release.notes != "kept" ||
            !(release.version == updates::Version{9, 9, 9}))
            std::abort();
        if (!error.empty() && error != "Invalid stable release metadata") std::abort();
    }
    updates::Version v;
    if (updates::parseVersion(text, v)) {
        if (text.empty() || text.size() > 21 || v.major > 65535 || v.minor > 65535 || v.patch > 65535) std::abort();
        const std::string back =
            std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
        if (back != text) std::abort();  // no leading zeros, nothing else
    }
    return 0;
}
