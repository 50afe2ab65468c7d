// The native drawing decoder on arbitrary bytes. Every input ends in a result; a drawing that decodes must
// encode again, and that image must decode and encode to the very same bytes. The same bytes loaded as a
// file, which the loader reads in a stream, must end the same as decoding what a file load reads (up to the
// payload size the header declares). Each input is tried as it is and once more with its payload size
// and CRC made to fit, so that mutations get past the CRC check.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

std::string outcome(ov::Document& doc, const std::vector<unsigned char>& bytes) {
    std::string error;
    return ov::BinaryFormat::decode(doc, bytes, &error) ? std::string("loaded") : error;
}

void streamed(const std::vector<unsigned char>& bytes) {
    // The file load refuses another magic in words of its own.
    static constexpr unsigned char kMagic[8] = {'O', 'V', 'B', 'I', 'N', '0', '6', 0};
    if (bytes.size() < 64 || !std::equal(kMagic, kMagic + 8, bytes.begin())) return;
    std::uint64_t declared = 0;
    for (int b = 0; b < 8; ++b) declared |= std::uint64_t{bytes[48 + b]} << (8 * b);
    std::vector<unsigned char> read = bytes;
    if (declared < bytes.size() - 64) read.resize(64 + declared);
    ov::Document expectedDoc;
    const std::string expected = outcome(expectedDoc, read);

    const int fd = ::memfd_create("ovbin", MFD_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ov::Document doc;
    std::string got;
    if (ov::BinaryFormat::load(doc, "/proc/self/fd/" + std::to_string(fd), &got)) got = "loaded";
    if (got != expected) std::abort();
    std::vector<unsigned char> a, b;
    if (got == "loaded" && (!ov::BinaryFormat::encode(doc, a) || !ov::BinaryFormat::encode(expectedDoc, b) || a != b))
        std::abort();
    ::close(fd);
}

void putLe(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    decodeAndRoundTrip(bytes);
    streamed(bytes);
    if (size < 64) return 0;
    putLe(bytes, 48, size - 64, 8);
    putLe(bytes, 56, ~ov::bin::crc32Update(0xFFFFFFFFu, bytes.data() + 64, size - 64), 4);
    decodeAndRoundTrip(bytes);
    streamed(bytes);
    return 0;
}
