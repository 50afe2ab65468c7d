#pragma once
// What a page uses besides its own operators: the two CID font groups, the Type 3 fonts of outline glyphs, the
// constant-alpha transparency states
// and the placed images with their soft masks. Validation and sharing across the document happen while the
// writer walks the pages; the objects are written after the Info object.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "export/pdf/native_pdf_writer.h"
#include "pdf_output.h"

namespace ov::pdf {

// One distinct image of the document, in first-use order.
struct ImageRef {
    std::filesystem::path samplePath;  // lexically normal
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
    std::int32_t rgb = 0;
    std::filesystem::path alphaPath;  // lexically normal; empty without a soft mask
    std::uint64_t sampleBytes = 0;
    std::uint32_t imageObject = 0;
    std::uint32_t lengthObject = 0;
    std::uint32_t maskObject = 0;
    std::uint32_t maskLengthObject = 0;
};

using ImageKey = std::tuple<std::filesystem::path, std::uint32_t, std::uint32_t, std::int32_t, std::filesystem::path>;

struct DocumentResources {
    const PdfFontResource* unicodeFont = nullptr;
    const PdfFontResource* symbolFont = nullptr;
    std::uint32_t unicodeBase = 0;  // first object of each six-object font group
    std::uint32_t symbolBase = 0;
    std::span<const PdfOutlineGlyph> outlineGlyphs;
    std::vector<std::uint32_t> outlineBases;  // first object of each Type 3 font: font, ToUnicode, glyphs
    std::map<double, std::uint32_t> states;   // alpha value -> object number
    std::vector<ImageRef> images;
    std::map<ImageKey, std::size_t> imageIndex;
    std::uint64_t imageBytes = 0;
};

// Checks the first page's fonts and takes them for the document.
void validateFonts(DocumentResources& doc, const PdfWritePage& first);
// Checks one page's alpha values and enters them into the document's state set.
void enterStates(DocumentResources& doc, const std::vector<double>& alphas);
// Checks one page's images, shares equal ones, and returns the page's indices into doc.images.
std::vector<std::uint32_t> enterImages(DocumentResources& doc, const std::vector<PdfRasterImage>& images);
// Numbers the font groups, states, images, image lengths and soft masks from `next`; returns the next free one.
std::uint32_t numberResources(DocumentResources& doc, std::uint32_t next);

// " /F2 ... /F3 ... /F4 ..." inside the page's /Font dictionary.
std::string fontEntries(const DocumentResources& doc);
// " /XObject << ... >>" and " /ExtGState << ... >>" of one page.
std::string xobjectAndStateEntries(const DocumentResources& doc, const PdfWritePage& page,
                                   const std::vector<std::uint32_t>& pageImages);
// The placement operators of underlay images (prefix) and overlay images (suffix).
void placementOperators(const PdfWritePage& page, std::string& prefix, std::string& suffix);

void writeFontGroups(PdfOutput& out, ObjectOffsets& offsets, const DocumentResources& doc);
void writeStates(PdfOutput& out, ObjectOffsets& offsets, const DocumentResources& doc);
// Writes every image with its length and soft mask; returns the compressed stream bytes.
std::uint64_t writeImages(PdfOutput& out, ObjectOffsets& offsets, const DocumentResources& doc, bool& compressed);

}  // namespace ov::pdf
