#include "app/kit/review_png.h"

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/document/staged_file.h"

namespace ov::linux_ui {

namespace {

void appendU32(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// Completes the chunk whose length field starts at `at` and whose type and data follow it up to the end of
// out: fills in the length and appends the CRC of type and data (zlib's crc32 takes at most a uInt a call).
void finishChunk(std::vector<unsigned char>& out, std::size_t at) {
    const std::size_t size = out.size() - at - 8;
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(size >> (24 - 8 * i));
    uLong crc = crc32(0L, Z_NULL, 0);
    const unsigned char* p = out.data() + at + 4;
    std::size_t left = 4 + size;
    while (left) {
        const uInt n = static_cast<uInt>(left > 0x40000000u ? 0x40000000u : left);
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    appendU32(out, static_cast<std::uint32_t>(crc));
}

// Appends the length placeholder and the type of a new chunk; returns where the chunk starts.
std::size_t beginChunk(std::vector<unsigned char>& out, const char (&type)[5]) {
    const std::size_t at = out.size();
    appendU32(out, 0);
    out.insert(out.end(), type, type + 4);
    return at;
}

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool writeReviewPng(const std::filesystem::path& path, unsigned width, unsigned height,
                    const std::vector<unsigned char>& rgb, std::string* error) {
    if (width < 1 || width > 8192 || height < 1 || height > 8192 ||
        rgb.size() != static_cast<std::size_t>(width) * height * 3)
        return fail(error, "Invalid review PNG dimensions or payload");

    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<unsigned char> filtered(static_cast<std::size_t>(height) * (rowBytes + 1));
    for (std::size_t y = 0; y < height; ++y) {
        unsigned char* row = filtered.data() + y * (rowBytes + 1);
        row[0] = 0;  // filter type None
        std::copy(rgb.data() + y * rowBytes, rgb.data() + (y + 1) * rowBytes, row + 1);
    }

    // The file is assembled in one buffer, the zlib stream compressed straight into its IDAT chunk.
    const uLong bound = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<unsigned char> file;
    file.reserve(8 + 25 + 12 + bound + 12);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    file.insert(file.end(), kSignature, kSignature + 8);
    std::size_t chunk = beginChunk(file, "IHDR");
    appendU32(file, width);
    appendU32(file, height);
    file.insert(file.end(), {8, 2, 0, 0, 0});  // depth 8, truecolour, deflate, no filter set, no interlace
    finishChunk(file, chunk);
    chunk = beginChunk(file, "IDAT");
    const std::size_t dataAt = file.size();
    file.resize(dataAt + bound);
    uLongf packedSize = bound;
    if (compress2(file.data() + dataAt, &packedSize, filtered.data(), static_cast<uLong>(filtered.size()), 1) != Z_OK)
        return fail(error, "Review PNG zlib compression failed");
    filtered = {};
    file.resize(dataAt + packedSize);
    finishChunk(file, chunk);
    finishChunk(file, beginChunk(file, "IEND"));

    const ov::WholeFileWords words{"Cannot open temporary review PNG", "Review PNG write failed",
                                   "Review PNG commit failed"};
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    if (const std::optional<std::string> failure = ov::writeWholeFile(path, words, bytes))
        return fail(error, failure->c_str());
    if (error) error->clear();
    return true;
}

}  // namespace ov::linux_ui
