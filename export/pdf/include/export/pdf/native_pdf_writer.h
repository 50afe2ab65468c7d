#pragma once
// The PDF 1.7 file writer. Pages arrive prepared: each page's drawing operators in a content spool file, its
// raster images decoded into raw sample spools, its CID fonts and outline glyphs prepared by the caller. The
// writer validates everything first, fixes every object number, then streams the spools through zlib into a
// staging file beside the target and renames that over the target: the target is replaced whole or left
// untouched. A target that is not a regular file (a link, folder, device, FIFO or socket) is refused.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ov::pdf {

// One prepared CID font. Views and span do not own their bytes; they must outlive the writePages call.
struct PdfFontResource {
    std::span<const unsigned char> fontFile;  // the .ttf to embed (compressed), 1..48 MiB
    std::string_view subsetTag;               // six capitals when fontFile holds a subset of the font, else empty
    std::string_view cidToGidMap;             // CIDToGIDMap stream data
    std::string_view toUnicode;               // ToUnicode CMap text
    std::string_view widths;                  // body of the /W array without its brackets
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t capHeight = 0;
};

// One glyph of the Type 3 fonts that draw characters the CID fonts lack, in glyph space of 1000 units per em.
// Glyph i is code i % kOutlineGlyphsPerFont of the page font /F(4 + i / kOutlineGlyphsPerFont).
struct PdfOutlineGlyph {
    std::uint32_t codepoint = 0;        // the character it draws, for the ToUnicode map
    std::string procedure;              // the glyph's operators: "w 0 llx lly urx ury d1", its path, "f"
    std::int32_t width = 0;             // advance
    std::array<std::int32_t, 4> box{};  // llx, lly, urx, ury
};

inline constexpr std::size_t kOutlineGlyphsPerFont = 256;
inline constexpr std::size_t kMaxOutlineGlyphs = 65534;

// One decoded image placed on a page. The spool files it names are not owned by it.
struct PdfRasterImage {
    std::filesystem::path samplePath;  // raw 8-bit samples, rows top to bottom, RGB or grey
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
    double x = 0;  // lower-left corner, PDF points
    double y = 0;
    double width = 0;  // placed size, PDF points
    double height = 0;
    std::int32_t rgb = 1;             // non-zero: three components, zero: one
    bool overlay = false;             // true: drawn after the page's content, false: before it
    std::filesystem::path alphaPath;  // empty, or one 8-bit alpha sample per pixel
};

struct PdfWritePage {
    double width = 0;  // MediaBox in points, each in (0, 14400]
    double height = 0;
    std::filesystem::path contentPath;               // raw content-stream operators; only read
    const PdfFontResource* unicodeFont = nullptr;    // page resource /F2
    const PdfFontResource* symbolFont = nullptr;     // page resource /F3, only together with unicodeFont
    std::span<const PdfOutlineGlyph> outlineGlyphs;  // page resources /F4, /F5, ...
    std::vector<PdfRasterImage> images;              // in placement order; /Im1, /Im2, ...
    std::vector<double> alphas;                      // transparency states /GS0, /GS1, ...
};

// UTF-8 Info strings; an empty one leaves its key out.
struct PdfDocumentInfo {
    std::string title;
    std::string author;
    std::string subject;
    std::string keywords;
};

struct PdfWriteStats {
    std::uint64_t contentBytes = 0;  // sum of the content spool sizes
    std::uint64_t streamBytes = 0;   // compressed bytes of content, image and soft-mask streams
    std::uint32_t objectCount = 0;   // highest object number
    bool compressed = false;
    std::uint32_t pageCount = 0;
    std::uint32_t imageCount = 0;  // distinct image objects, soft masks not counted
    std::uint64_t imageBytes = 0;  // raw sample plus alpha bytes of the distinct images
};

class NativePdfWriter {
public:
    NativePdfWriter() = delete;

    // True when the target now holds the new file. On failure the message goes to *error, the target keeps its
    // bytes (or stays absent), no staging file remains and *stats is not written.
    static bool writePages(std::span<const PdfWritePage> pages, const std::filesystem::path& target,
                           std::string* error = nullptr, PdfWriteStats* stats = nullptr,
                           const PdfDocumentInfo& info = {});
    static bool writeOnePage(const PdfWritePage& page, const std::filesystem::path& target,
                             std::string* error = nullptr, PdfWriteStats* stats = nullptr);

    // A sibling of `target` that does not exist yet: target + "." + clock stamp + "." + counter + suffix.
    // Throws std::runtime_error when 128 candidates are taken or cannot be examined.
    static std::filesystem::path uniqueSibling(const std::filesystem::path& target, std::string_view suffix);
};

}  // namespace ov::pdf
