/*
 * Identifies a file in two ways: by the text of its resolved path and, where stat can reach it, by
 * its device and inode numbers. The text is also available for a missing file, so `hasFileKey`
 * tells whether the second part can be used.
 */
#include "core/drawing/xref_identity.h"

#include <sys/stat.h>

#include <cstdint>
#include <system_error>

#include "core/drawing/xref_path.h"

namespace ov {
namespace {

// Fills in the digits from the last to the first, so the width is always 16: 255 gives fourteen
// zeros followed by `ff`.
std::string hex64(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return out;
}

}  // namespace

std::string xrefFileKey(std::uint64_t device, std::uint64_t inode) {
    return "posix:" + hex64(device) + ":" + hex64(inode);
}

std::string xrefCanonicalText(const std::filesystem::path& path) {
    std::error_code ec;
    // Accepts a path whose last parts do not exist. If resolving fails, the path is merely tidied
    // as text, with no links followed.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec) canonical = path.lexically_normal();
    return xrefPathToUtf8(canonical);
}

XrefStableIdentity xrefStableIdentity(const std::filesystem::path& path) {
    XrefStableIdentity identity;
    identity.canonicalPath = xrefCanonicalText(path);
    if (path.empty()) return identity;
    // The path as given, links followed: hard links and link targets share device and inode.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return identity;
    identity.fileKey = xrefFileKey(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
    identity.hasFileKey = true;
    return identity;
}

}  // namespace ov
