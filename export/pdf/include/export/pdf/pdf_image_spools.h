#pragma once
// PNG and JPEG files decoded into raw spool files for the PDF writer (PdfSpool): an RGB plane and, when any
// pixel is not fully opaque, an alpha plane. The decoder owns its spools, whose paths open them only while it
// lives, so it must live until the pages that use them are written.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/pdf/native_pdf_writer.h"
#include "export/pdf/pdf_spool.h"

namespace ov::pdf {

// One PNG or JPEG file to place on a page.
struct EncodedPdfImage {
    std::filesystem::path path;
    double x = 0;  // left edge, points from the page's left edge
    double y = 0;  // bottom edge, points from the page's bottom edge
    double width = 0;
    double height = 0;
    bool overlay = false;  // true: above the page's content; false: beneath it
};

class PdfImageSpools {
public:
    PdfImageSpools();
    PdfImageSpools(const PdfImageSpools&) = delete;
    PdfImageSpools& operator=(const PdfImageSpools&) = delete;
    ~PdfImageSpools();

    // Decodes `in` (or takes it from the cache, keyed by the lexically normal path) and fills `out`, which is
    // written only on success. At most 33,554,432 pixels per image; CMYK JPEGs are refused.
    bool decode(const EncodedPdfImage& in, PdfRasterImage& out, std::string* error = nullptr);

    // The paths of every spool made, in creation order (listed before it is written).
    const std::vector<std::filesystem::path>& spools() const { return spools_; }
    const std::map<std::filesystem::path, PdfRasterImage>& cache() const { return cache_; }

private:
    std::filesystem::path createSpool(const std::vector<unsigned char>& rgba, bool alpha);

    std::vector<std::unique_ptr<PdfSpool>> owned_;
    std::vector<std::filesystem::path> spools_;
    std::map<std::filesystem::path, PdfRasterImage> cache_;
};

}  // namespace ov::pdf
