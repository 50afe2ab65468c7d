// Arbitrary bytes as the image of a packed root cache file, through the checks the root index's loader
// makes before its records stand in for the roots. The first byte picks whether the checksum field is fixed
// up (so the record checks behind it are reached) and the key; the record count follows from the size.
// An accepted image must hold what the checks promise.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "import/dwg/packed_root_cache.h"
#include "orvadb/spatial_codec.h"

namespace ws = wendrell::spatial;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    ++data;
    --size;
    ws::Blob image(size);  // aligned, as the loader reads its files
    if (size != 0) std::memcpy(image.data, data, size);
    auto* bytes = reinterpret_cast<unsigned char*>(image.data);
    if ((control & 1) != 0 && size >= 64) {
        std::vector<unsigned char> covered(bytes, bytes + 56);
        covered.insert(covered.end(), bytes + 64, bytes + size);
        const std::uint64_t crc =
            ws::crc32c({reinterpret_cast<const std::byte*>(covered.data()), covered.size()}, ws::Backend::scalar);
        std::memcpy(bytes + 56, &crc, 8);
    }
    // A fixed key, or the one the header names, so that both refusals and acceptance are reached.
    std::uint64_t key = 0x5eed;
    if ((control & 2) != 0 && size >= 40) std::memcpy(&key, bytes + 32, 8);
    const std::uint64_t count = size >= 64 ? size / 64 - 1 : 0;
    ws::View view;
    if (!ov::checkPackedRootImage(image.bytes(), key, count, &view)) return 0;
    std::uint64_t user0 = 0;
    std::memcpy(&user0, view.header + 32, 8);
    if (key == 0 || view.count != count || size != (count + 1) * 64 || user0 != key) std::abort();
    for (std::uint64_t i = 0; i < view.count; ++i)
        if (view.records[i].ordinal != i || !ws::valid_record(view.records[i])) std::abort();
    // Sizes that are not whole records, and other counts, never pass.
    if (ov::checkPackedRootImage(image.bytes(), key, count + 1) ||
        ov::checkPackedRootImage(image.bytes(), key + 1, count))
        std::abort();
    return 0;
}
