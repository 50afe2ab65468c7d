// The native drawing decoder on arbitrary bytes. Every input ends in a result; a drawing that decodes must
// encode again, and that image must decode and encode to the very same bytes. Each input is tried as it is
// and once more with its payload size and CRC made to fit, so that mutations get past the CRC check.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/binary_io.h"

namespace {

void decodeAndRoundTrip(const std::vector<unsigned char>& bytes) {
    ov::Document doc;
    std::string error;
    if (!ov::BinaryFormat::decode(doc, bytes, &error)) {
        if (error.empty()) std::abort();
        return;
    }
    std::vector<unsigned char> image;
    if (!ov::BinaryFormat::encode(doc, image, &error)) std::abort();
    ov::Document again;
    if (!ov::BinaryFormat::decode(again, image, &error)) std::abort();
    std::vector<unsigned char> second;
    if (!ov::BinaryFormat::encode(again, second, &error) || second != image) std::abort();
}

void putLe(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    decodeAndRoundTrip(bytes);
    if (size < 64) return 0;
    putLe(bytes, 48, size - 64, 8);
    putLe(bytes, 56, ~ov::bin::crc32Update(0xFFFFFFFFu, bytes.data() + 64, size - 64), 4);
    decodeAndRoundTrip(bytes);
    return 0;
}
