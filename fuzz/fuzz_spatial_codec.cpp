// Views packed spatial record images made from the input. The first byte picks the back end, the checks,
// and whether the checksum field is fixed up so that the record validation behind it is reached.
// An image that passes both checks must encode back to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "orvadb/spatial_codec.h"

namespace ws = wendrell::spatial;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    ++data;
    --size;
    // A copy in an aligned buffer, as the DWG index reads its files.
    ws::Blob image(size);
    if (size != 0) std::memcpy(image.data, data, size);
    auto* bytes = reinterpret_cast<unsigned char*>(image.data);
    if ((control & 0x40) != 0 && size >= 64) {
        const std::uint64_t payload = size - 64;
        std::vector<unsigned char> covered(bytes, bytes + 56);
        covered.insert(covered.end(), bytes + 64, bytes + 64 + payload);
        const std::uint64_t crc =
            ws::crc32c({reinterpret_cast<const std::byte*>(covered.data()), covered.size()}, ws::Backend::scalar);
        std::memcpy(bytes + 56, &crc, 8);
    }
    ws::DecodeOptions options;
    options.backend = static_cast<ws::Backend>(control & 0x7);
    options.verify_checksum = (control >> 3) & 1;
    options.validate = (control >> 4) & 1;
    try {
        const ws::View view = ws::decode_view(image.bytes(), options);
        if (view.count != view.record_count || view.file_bytes != size || view.file_bytes != 64 + 64 * view.count) {
            std::abort();
        }
        if (options.verify_checksum != 0 && options.validate != 0) {
            std::uint64_t user0, user1;
            std::uint32_t stamp;
            std::memcpy(&stamp, bytes + 16, 4);
            std::memcpy(&user0, bytes + 32, 8);
            std::memcpy(&user1, bytes + 40, 8);
            const ws::Blob again = ws::encode(view.span(), {user0, user1, stamp, ws::Backend::automatic, 1});
            if (again.size != size || std::memcmp(again.data, image.data, size) != 0) std::abort();
        }
    } catch (const std::runtime_error& e) {
        if (std::strncmp(e.what(), "WENDRELL spatial codec: ", 24) != 0) std::abort();
    }
    return 0;
}
