/*
 * Decodes image files once each and keeps their colour and alpha samples in spool files. decode
 * checks the placement, looks in the cache, picks a decoder by the file extension and has
 * createSpool write the planes. Placements of the same file share its spools and differ only in
 * position, size and layer. The paths handed out depend on owned_, so they stop working when this
 * object goes.
 */
#include "export/pdf/pdf_image_spools.h"
#include "core/geometry/ascii_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "pdf_image_decode.h"

namespace ov::pdf {

namespace {

namespace fs = std::filesystem;

// 65,536 pixels, which makes a buffer of 196,608 bytes for colour and 65,536 for alpha.
constexpr std::size_t kSpoolChunkPixels = 1 << 16;

// write may take fewer bytes than asked, so the rest is offered again; a call interrupted by a
// signal is repeated.
bool writeAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

PdfImageSpools::PdfImageSpools() = default;
PdfImageSpools::~PdfImageSpools() = default;

// Each plane in a spool of its own, which no other user can read and nothing outlives.
fs::path PdfImageSpools::createSpool(const std::vector<unsigned char>& rgba, bool alpha) {
    // The spool is owned before anything is written, so its descriptor stays valid for the path
    // listed next.
    owned_.push_back(std::make_unique<PdfSpool>("cannot write PDF image spool"));
    const int fd = owned_.back()->fd();
    spools_.push_back(owned_.back()->path());

    // One plane of the RGBA pixels, converted in chunks.
    const std::size_t per = alpha ? 1 : 3;
    const std::size_t pixels = rgba.size() / 4;
    std::vector<unsigned char> chunk(kSpoolChunkPixels * per);
    bool ok = true;
    for (std::size_t first = 0; ok && first < pixels; first += kSpoolChunkPixels) {
        // The last chunk may be shorter: 100,000 pixels go out as 65,536 and then 34,464.
        const std::size_t count = std::min(kSpoolChunkPixels, pixels - first);
        const unsigned char* from = rgba.data() + first * 4;
        unsigned char* to = chunk.data();
        for (std::size_t k = 0; k < count; ++k, from += 4) {
            if (alpha) {
                *to++ = from[3];
            } else {
                *to++ = from[0];
                *to++ = from[1];
                *to++ = from[2];
            }
        }
        ok = writeAll(fd, chunk.data(), count * per);
    }
    if (!ok) throw std::runtime_error("cannot write PDF image spool");
    return spools_.back();
}

bool PdfImageSpools::decode(const EncodedPdfImage& in, PdfRasterImage& out, std::string* error) {
    try {
        if (!std::isfinite(in.x) || !std::isfinite(in.y) || !std::isfinite(in.width) || !std::isfinite(in.height) ||
            !(in.width > 0) || !(in.height > 0))
            throw std::runtime_error("invalid encoded image placement");

        // Only the text of the path is normalised, so a/../b.png and b.png share an entry, while a
        // link and its target do not.
        const fs::path key = in.path.lexically_normal();
        // Takes the record by value, so placing a cached image leaves the cache entry as it was.
        auto placed = [&](PdfRasterImage r) {
            r.x = in.x;
            r.y = in.y;
            r.width = in.width;
            r.height = in.height;
            r.overlay = in.overlay;
            return r;
        };
        if (const auto hit = cache_.find(key); hit != cache_.end()) {
            out = placed(hit->second);
            return true;
        }

        // Case does not matter, so .PNG works, but the extension alone decides: the content is not
        // examined.
        const std::string ext = lowerAscii(in.path.extension().string());
        DecodedRgba image;
        if (ext == ".png")
            image = decodePng(in.path);
        else if (ext == ".jpg" || ext == ".jpeg")
            image = decodeJpeg(in.path);
        else
            throw std::runtime_error("unsupported PDF image input (PNG/JPEG only)");
        // createSpool counts pixels from the buffer's size, so it must agree with the width and
        // height the PDF will state.
        if (image.rgba.size() != std::size_t(image.width) * image.height * 4)
            throw std::runtime_error("decoded image byte count mismatch");

        bool hasAlpha = false;
        // Starts at the first alpha byte, steps by whole pixels and stops at the first one that is
        // not opaque.
        for (std::size_t k = 3; k < image.rgba.size() && !hasAlpha; k += 4) hasAlpha = image.rgba[k] != 255;

        PdfRasterImage r;
        r.samplePath = createSpool(image.rgba, false);
        // For an opaque image alphaPath stays empty and no second spool is made.
        if (hasAlpha) r.alphaPath = createSpool(image.rgba, true);
        r.pixelWidth = image.width;
        r.pixelHeight = image.height;
        r.rgb = 1;
        r = placed(std::move(r));
        // Entered only once all planes are written, so a failed image is decoded afresh next time.
        // The placement stored with it does not matter, as each hit overwrites it.
        cache_.emplace(key, r);
        out = std::move(r);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace ov::pdf
