#include "import/dwg/packed_root_cache.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/geometry/file_entries.h"

namespace ov {

bool packedRootCacheEnabled() {
    const char* v = std::getenv("ORVALINE_SPATIAL_CODEC_CACHE");
    if (!v) return true;
    for (const char* off : {"0", "off", "OFF", "false", "FALSE"})
        if (std::strcmp(v, off) == 0) return false;
    return true;
}

std::string hex64(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    return out;
}

std::string packedRootCacheName(std::uint64_t key, std::uint64_t count) {
    return "dwg_roots_ovr2_" + hex64(key) + "_r" + std::to_string(count) + ".wendrell64";
}

std::optional<std::filesystem::path> packedRootCacheFolder() {
    const auto root = userPrivateFolder();
    if (!root) return std::nullopt;
    const std::filesystem::path dir = *root / "spatial_codec";
    if (!privateFolder(dir)) return std::nullopt;
    return dir;
}

bool checkPackedRootImage(std::span<const std::byte> image, std::uint64_t key, std::uint64_t count,
                          wendrell::spatial::View* view) {
    namespace ws = wendrell::spatial;
    if (key == 0 || count == 0 || count > (UINT64_MAX / 64) - 1) return false;
    if (image.size() != (count + 1) * 64) return false;
    if (reinterpret_cast<std::uintptr_t>(image.data()) % alignof(ws::Record64) != 0) return false;
    ws::View v;
    try {
        v = ws::decode_view(image, ws::DecodeOptions{ws::Backend::automatic, 1, 1});
    } catch (const std::exception&) {
        return false;
    }
    std::uint64_t user0 = 0;
    std::uint16_t version = 0;
    std::memcpy(&user0, v.header + 32, 8);
    std::memcpy(&version, v.header + 12, 2);
    if (user0 != key || v.count != count || std::memcmp(v.header + 8, "OVR1", 4) != 0 || version != 1) return false;
    for (std::uint64_t i = 0; i < v.count; ++i)
        if (v.records[i].ordinal != i) return false;
    if (view) *view = v;
    return true;
}

}  // namespace ov
