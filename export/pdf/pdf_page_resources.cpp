#include "pdf_page_resources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include <zlib.h>

#include "unicode_cmap.h"

namespace ov::pdf {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFontFile = 50331648;  // 48 MiB
constexpr std::size_t kMaxStatesPerPage = 256;
constexpr std::uint32_t kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImageBytes = 268435456;  // 256 MiB per resource

bool completeFont(const PdfFontResource& f) {
    const bool tagged = f.subsetTag.size() == 6 && std::all_of(f.subsetTag.begin(), f.subsetTag.end(),
                                                               [](char c) { return c >= 'A' && c <= 'Z'; });
    return (f.subsetTag.empty() || tagged) && !f.fontFile.empty() && f.fontFile.size() <= kMaxFontFile &&
           !f.cidToGidMap.empty() && !f.toUnicode.empty() && !f.widths.empty();
}

bool sizeIs(const fs::path& p, std::uint64_t expected) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(p, ec);
    return !ec && size == expected;
}

std::string ref(std::uint32_t number) { return std::to_string(number) + " 0 R"; }

void endObject(PdfOutput& out) { out << "\nendobj\n"; }

void writeLengthObject(PdfOutput& out, ObjectOffsets& offsets, std::uint32_t number, std::uint64_t length) {
    offsets.start(out, number);
    out << length;
    endObject(out);
}

void writeFontGroup(PdfOutput& out, ObjectOffsets& offsets, const PdfFontResource& font, std::uint32_t base,
                    std::string_view family) {
    // A subset is named by its tag before the family, as readers expect of one.
    const std::string name =
        font.subsetTag.empty() ? std::string(family) : std::string(font.subsetTag) + "+" + std::string(family);
    offsets.start(out, base);
    out << "<< /Type /Font /Subtype /Type0 /BaseFont /" << name << " /Encoding /Identity-H /DescendantFonts ["
        << ref(base + 1) << "] /ToUnicode " << ref(base + 5) << " >>";
    endObject(out);

    offsets.start(out, base + 1);
    out << "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" << name
        << " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor "
        << ref(base + 2) << " /CIDToGIDMap " << ref(base + 4) << " /DW 1000 /W [" << font.widths << "] >>";
    endObject(out);

    offsets.start(out, base + 2);
    out << "<< /Type /FontDescriptor /FontName /" << name
        << " /Flags 4 /FontBBox [-200 -300 1800 1200] /ItalicAngle 0 /Ascent " << std::to_string(font.ascent)
        << " /Descent " << std::to_string(font.descent) << " /CapHeight " << std::to_string(font.capHeight)
        << " /StemV 80 /FontFile2 " << ref(base + 3) << " >>";
    endObject(out);

    uLongf packedSize = compressBound(static_cast<uLong>(font.fontFile.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, font.fontFile.data(), static_cast<uLong>(font.fontFile.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("PDF font compression failed");
    offsets.start(out, base + 3);
    out << "<< /Length " << std::uint64_t(packedSize) << " /Length1 " << std::uint64_t(font.fontFile.size())
        << " /Filter /FlateDecode >>\nstream\n";
    out.write(packed.data(), packedSize);
    out << "\nendstream\nendobj\n";

    const std::string_view plain[2] = {font.cidToGidMap, font.toUnicode};
    for (int k = 0; k < 2; ++k) {
        offsets.start(out, base + 4 + k);
        out << "<< /Length " << std::uint64_t(plain[k].size()) << "  >>\nstream\n"
            << plain[k] << "\nendstream\nendobj\n";
    }
}

// Up to 256 glyphs as one Type 3 font, code = position: the font, its ToUnicode map, then one procedure each.
void writeOutlineFont(PdfOutput& out, ObjectOffsets& offsets, std::span<const PdfOutlineGlyph> glyphs,
                      std::uint32_t base) {
    std::array<std::int32_t, 4> box{};
    std::string procs, names, widths;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> codes;
    for (std::size_t code = 0; code < glyphs.size(); ++code) {
        const PdfOutlineGlyph& g = glyphs[code];
        for (int k = 0; k < 2; ++k) box[k] = std::min(box[k], g.box[k]);
        for (int k = 2; k < 4; ++k) box[k] = std::max(box[k], g.box[k]);
        procs += " /g" + std::to_string(code) + " " + ref(base + 2 + static_cast<std::uint32_t>(code));
        names += " /g" + std::to_string(code);
        widths += " " + std::to_string(g.width);
        codes.emplace_back(static_cast<std::uint32_t>(code), g.codepoint);
    }
    offsets.start(out, base);
    out << "<< /Type /Font /Subtype /Type3 /FontBBox [" << std::to_string(box[0]) << " " << std::to_string(box[1])
        << " " << std::to_string(box[2]) << " " << std::to_string(box[3])
        << "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs <<" << procs
        << " >> /Encoding << /Type /Encoding /Differences [0" << names << "] >> /FirstChar 0 /LastChar "
        << std::uint64_t(glyphs.size() - 1) << " /Widths [" << widths << " ] /ToUnicode " << ref(base + 1)
        << " /Resources << >> >>";
    endObject(out);

    const std::string toUnicode = unicodeCMap(codes, 1);
    offsets.start(out, base + 1);
    out << "<< /Length " << std::uint64_t(toUnicode.size()) << " >>\nstream\n" << toUnicode << "\nendstream\nendobj\n";
    for (std::size_t code = 0; code < glyphs.size(); ++code) {
        offsets.start(out, base + 2 + static_cast<std::uint32_t>(code));
        const std::string& proc = glyphs[code].procedure;
        out << "<< /Length " << std::uint64_t(proc.size()) << " >>\nstream\n" << proc << "\nendstream\nendobj\n";
    }
}

// The glyphs of Type 3 font k.
std::span<const PdfOutlineGlyph> outlineFont(const DocumentResources& doc, std::size_t k) {
    const std::size_t first = k * kOutlineGlyphsPerFont;
    return doc.outlineGlyphs.subspan(first, std::min(kOutlineGlyphsPerFont, doc.outlineGlyphs.size() - first));
}

}  // namespace

void validateFonts(DocumentResources& doc, const PdfWritePage& first) {
    if (first.symbolFont && !first.unicodeFont) throw std::runtime_error("symbol fallback without primary font");
    for (const PdfFontResource* font : {first.unicodeFont, first.symbolFont})
        if (font && !completeFont(*font)) throw std::runtime_error("incomplete Unicode font resource");
    if (first.outlineGlyphs.size() > kMaxOutlineGlyphs) throw std::runtime_error("too many PDF outline glyphs");
    for (const PdfOutlineGlyph& g : first.outlineGlyphs)
        if (g.procedure.empty()) throw std::runtime_error("incomplete PDF outline glyph");
    doc.unicodeFont = first.unicodeFont;
    doc.symbolFont = first.symbolFont;
    doc.outlineGlyphs = first.outlineGlyphs;
}

void enterStates(DocumentResources& doc, const std::vector<double>& alphas) {
    if (alphas.size() > kMaxStatesPerPage) throw std::runtime_error("too many PDF transparency states");
    for (const double a : alphas)
        if (!std::isfinite(a) || a < 0.0 || a > 1.0) throw std::runtime_error("PDF alpha out of range");
    // -0 and 0 are one state; the sum keeps the positive zero.
    for (const double a : alphas) doc.states.emplace(a + 0.0, 0);
}

std::vector<std::uint32_t> enterImages(DocumentResources& doc, const std::vector<PdfRasterImage>& images) {
    std::vector<std::uint32_t> page;
    page.reserve(images.size());
    for (const PdfRasterImage& im : images) {
        if (im.pixelWidth < 1 || im.pixelWidth > kMaxImageSide || im.pixelHeight < 1 ||
            im.pixelHeight > kMaxImageSide || !std::isfinite(im.x) || !std::isfinite(im.y) ||
            !std::isfinite(im.width) || !std::isfinite(im.height) || !(im.width > 0) || !(im.height > 0))
            throw std::runtime_error("invalid PDF image dimensions or placement");
        const std::uint64_t pixels = std::uint64_t(im.pixelWidth) * im.pixelHeight;
        const std::uint64_t sampleBytes = pixels * (im.rgb != 0 ? 3 : 1);
        if (sampleBytes > kMaxImageBytes) throw std::runtime_error("PDF image exceeds 256MiB per-resource budget");

        const fs::path alpha = im.alphaPath.empty() ? fs::path() : im.alphaPath.lexically_normal();
        ImageKey key{im.samplePath.lexically_normal(), im.pixelWidth, im.pixelHeight, im.rgb, alpha};
        if (const auto found = doc.imageIndex.find(key); found != doc.imageIndex.end()) {
            page.push_back(static_cast<std::uint32_t>(found->second));
            continue;
        }
        if (!sizeIs(im.samplePath, sampleBytes))
            throw std::runtime_error("PDF image raw sample count mismatch or missing file");
        if (!alpha.empty() && !sizeIs(alpha, pixels))
            throw std::runtime_error("PDF image alpha plane size mismatch or missing file");

        ImageRef r;
        r.samplePath = std::get<0>(key);
        r.pixelWidth = im.pixelWidth;
        r.pixelHeight = im.pixelHeight;
        r.rgb = im.rgb;
        r.alphaPath = alpha;
        r.sampleBytes = sampleBytes;
        doc.imageBytes += sampleBytes + (alpha.empty() ? 0 : pixels);
        doc.imageIndex.emplace(std::move(key), doc.images.size());
        page.push_back(static_cast<std::uint32_t>(doc.images.size()));
        doc.images.push_back(std::move(r));
    }
    return page;
}

std::uint32_t numberResources(DocumentResources& doc, std::uint32_t next) {
    if (doc.unicodeFont) {
        doc.unicodeBase = next;
        next += 6;
    }
    if (doc.symbolFont) {
        doc.symbolBase = next;
        next += 6;
    }
    doc.outlineBases.clear();
    for (std::size_t k = 0; k * kOutlineGlyphsPerFont < doc.outlineGlyphs.size(); ++k) {
        doc.outlineBases.push_back(next);
        next += 2 + static_cast<std::uint32_t>(outlineFont(doc, k).size());
    }
    for (auto& state : doc.states) state.second = next++;
    for (ImageRef& im : doc.images) im.imageObject = next++;
    for (ImageRef& im : doc.images) im.lengthObject = next++;
    for (ImageRef& im : doc.images) {
        if (im.alphaPath.empty()) continue;
        im.maskObject = next++;
        im.maskLengthObject = next++;
    }
    return next;
}

std::string fontEntries(const DocumentResources& doc) {
    std::string s;
    if (doc.unicodeFont) s += " /F2 " + ref(doc.unicodeBase);
    if (doc.symbolFont) s += " /F3 " + ref(doc.symbolBase);
    for (std::size_t k = 0; k < doc.outlineBases.size(); ++k)
        s += " /F" + std::to_string(4 + k) + " " + ref(doc.outlineBases[k]);
    return s;
}

std::string xobjectAndStateEntries(const DocumentResources& doc, const PdfWritePage& page,
                                   const std::vector<std::uint32_t>& pageImages) {
    std::string s;
    if (!pageImages.empty()) {
        s += " /XObject <<";
        for (std::size_t k = 0; k < pageImages.size(); ++k)
            s += " /Im" + std::to_string(k + 1) + " " + ref(doc.images[pageImages[k]].imageObject);
        s += " >>";
    }
    if (!page.alphas.empty()) {
        s += " /ExtGState <<";
        for (std::size_t i = 0; i < page.alphas.size(); ++i)
            s += " /GS" + std::to_string(i) + " " + ref(doc.states.at(page.alphas[i] + 0.0));
        s += " >>";
    }
    return s;
}

void placementOperators(const PdfWritePage& page, std::string& prefix, std::string& suffix) {
    prefix.clear();
    suffix.clear();
    for (std::size_t k = 0; k < page.images.size(); ++k) {
        const PdfRasterImage& im = page.images[k];
        std::string& to = im.overlay ? suffix : prefix;
        to += "q " + fixed(im.width, 4) + " 0 0 " + fixed(im.height, 4) + " " + fixed(im.x, 4) + " " + fixed(im.y, 4) +
              " cm /Im" + std::to_string(k + 1) + " Do Q\n";
    }
}

void writeFontGroups(PdfOutput& out, ObjectOffsets& offsets, const DocumentResources& doc) {
    if (doc.unicodeFont) writeFontGroup(out, offsets, *doc.unicodeFont, doc.unicodeBase, "WendrellUnicode");
    if (doc.symbolFont) writeFontGroup(out, offsets, *doc.symbolFont, doc.symbolBase, "WendrellSymbols");
    for (std::size_t k = 0; k < doc.outlineBases.size(); ++k)
        writeOutlineFont(out, offsets, outlineFont(doc, k), doc.outlineBases[k]);
}

void writeStates(PdfOutput& out, ObjectOffsets& offsets, const DocumentResources& doc) {
    for (const auto& [alpha, number] : doc.states) {
        offsets.start(out, number);
        const std::string value = fixed(alpha, 6);
        out << "<< /Type /ExtGState /ca " << value << " /CA " << value << " >>";
        endObject(out);
    }
}

std::uint64_t writeImages(PdfOutput& out, ObjectOffsets& offsets, const DocumentResources& doc, bool& compressed) {
    std::uint64_t total = 0;
    for (const ImageRef& im : doc.images) {
        offsets.start(out, im.imageObject);
        out << "<< /Type /XObject /Subtype /Image /Width " << std::uint64_t(im.pixelWidth) << " /Height "
            << std::uint64_t(im.pixelHeight) << " /ColorSpace /" << (im.rgb != 0 ? "DeviceRGB" : "DeviceGray")
            << " /BitsPerComponent 8 /Length " << ref(im.lengthObject);
        if (im.maskObject) out << " /SMask " << ref(im.maskObject);
        out << " /Filter /FlateDecode >>\nstream\n";
        const std::uint64_t length = streamContent(out, im.samplePath, compressed, {}, {});
        out << "\nendstream\nendobj\n";
        writeLengthObject(out, offsets, im.lengthObject, length);
        total += length;
        if (!im.maskObject) continue;

        offsets.start(out, im.maskObject);
        out << "<< /Type /XObject /Subtype /Image /Width " << std::uint64_t(im.pixelWidth) << " /Height "
            << std::uint64_t(im.pixelHeight) << " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length "
            << ref(im.maskLengthObject) << " /Filter /FlateDecode >>\nstream\n";
        const std::uint64_t maskLength = streamContent(out, im.alphaPath, compressed, {}, {});
        out << "\nendstream\nendobj\n";
        writeLengthObject(out, offsets, im.maskLengthObject, maskLength);
        total += maskLength;
    }
    return total;
}

}  // namespace ov::pdf
