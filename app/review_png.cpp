/*
 * Encodes an 8-bit RGB image as a PNG and puts it at the target path. The whole file is built in
 * memory first: rows are prefixed with a filter byte, packed by zlib and framed as chunks behind
 * the signature. Only then is a staged file opened in the target's folder, written, synced and
 * published, in that order, so the final name is not given to half-written data. Each failure
 * returns false with its own message.
 */
#include "app/review_png.h"

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/document/orvagit_files.h"
#include "core/document/staged_file.h"

namespace ov::linux_ui {

namespace {

// PNG integers are big-endian, so the top byte goes first: 640 becomes 00 00 02 80.
void appendU32(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// The length field counts the data alone, not the type or the CRC. The array reference admits only
// four-letter literals, whose terminator is not written.
void appendChunk(std::vector<unsigned char>& out, const char (&type)[5], const unsigned char* data, std::size_t size) {
    appendU32(out, static_cast<std::uint32_t>(size));
    // Kept as an index because the inserts below may move the buffer; the pointer is taken after
    // them.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    // The CRC covers the type and the data; zlib's crc32 takes at most a uInt at a time.
    uLong crc = crc32(0L, Z_NULL, 0);
    const unsigned char* p = out.data() + typeAt;
    std::size_t left = 4 + size;
    while (left) {
        // Pieces of at most 1 GiB fit a uInt, and the running CRC carries over from one to the
        // next.
        const uInt n = static_cast<uInt>(left > 0x40000000u ? 0x40000000u : left);
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    appendU32(out, static_cast<std::uint32_t>(crc));
}

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

}  // namespace

// Takes tightly packed rows, top row first, three bytes per pixel. The error pointer may be null.
bool writeReviewPng(const std::filesystem::path& path, unsigned width, unsigned height,
                    const std::vector<unsigned char>& rgb, std::string* error) {
    // The side limit also bounds the payload: 8192 x 8192 x 3 is 201326592 bytes, well within a
    // 32-bit chunk length.
    if (width < 1 || width > 8192 || height < 1 || height > 8192 ||
        rgb.size() != static_cast<std::size_t>(width) * height * 3)
        return fail(error, "Invalid review PNG dimensions or payload");

    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // One extra byte per row holds the filter type. At width 2 a row has 6 bytes, so rows start 7
    // apart.
    std::vector<unsigned char> filtered(static_cast<std::size_t>(height) * (rowBytes + 1));
    for (std::size_t y = 0; y < height; ++y) {
        unsigned char* row = filtered.data() + y * (rowBytes + 1);
        row[0] = 0;  // filter type None
        std::copy(rgb.data() + y * rowBytes, rgb.data() + (y + 1) * rowBytes, row + 1);
    }

    // packedSize goes in as the capacity and comes back as the length used. The vector keeps its
    // full size, so later steps must take packedSize, not packed.size().
    uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size()), 1) != Z_OK)
        return fail(error, "Review PNG zlib compression failed");
    filtered = {};

    std::vector<unsigned char> file;
    // Signature 8, IHDR 25 (12 of framing and 13 of header), then 12 of framing each for IDAT and
    // IEND.
    file.reserve(8 + 25 + 12 + packedSize + 12);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    file.insert(file.end(), kSignature, kSignature + 8);
    std::vector<unsigned char> header;
    appendU32(header, width);
    appendU32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // depth 8, truecolour, deflate, no filter set, no interlace
    appendChunk(file, "IHDR", header.data(), header.size());
    appendChunk(file, "IDAT", packed.data(), packedSize);
    appendChunk(file, "IEND", nullptr, 0);

    // Staged beside the target (unnamed where the file system allows, else "<name>.tmp") and renamed over it.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string temporaryName = path.filename().string() + ".tmp";
    // Counts the names handed out: the first is the plain one, later ones carry a random id to get
    // past a name already taken.
    int names = 0;
    std::optional<ov::StagedFile> staged;
    try {
        staged.emplace(folder, [&] {
            return names++ == 0 ? temporaryName : path.filename().string() + "." + ov::orvagit::randomId() + ".tmp";
        });
    } catch (const std::exception&) {
        return fail(error, "Cannot open temporary review PNG");
    }
    try {
        if (!ov::orvagit::writeAll(staged->fd(),
                                   std::string_view(reinterpret_cast<const char*>(file.data()), file.size())))
            return fail(error, "Review PNG write failed");
        // Must precede publish, so the contents are flushed before the final name points to them.
        staged->sync();
    } catch (const std::exception&) {
        return fail(error, "Review PNG write failed");
    }
    try {
        staged->publish(path);
    } catch (const std::exception&) {
        return fail(error, "Review PNG commit failed (destination may already exist)");
    }
    try {
        ov::syncFolder(folder);
    } catch (const std::exception&) {
        // The file is in place; a folder that cannot be synced costs durability only.
    }
    if (error) error->clear();
    return true;
}

}  // namespace ov::linux_ui
