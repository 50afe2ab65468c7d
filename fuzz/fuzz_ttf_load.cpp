// TrueType bytes through the embedded-font loader, then code points through its cmap: a loaded font must map
// only to glyphs it has, the CID data built from what it maps must keep their shapes, and the subset of the
// mapped glyphs must be a well-formed table directory whose tables lie inside it. Short inputs are
// padded to the loader's smallest file size so that small mutations reach the table parsing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/pdf/embedded_font.h"
#include "fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() < 1024) bytes.resize(1024, 0);
    const auto file = ov::fuzzing::scratchFile("input.ttf", bytes.data(), bytes.size());
    ov::pdf_text::EmbeddedFont font;
    std::string error;
    if (!font.load(file, &error)) {
        if (error.empty() || !font.fontData.empty()) std::abort();
        return 0;
    }
    if (font.fontData.size() != bytes.size() || (font.cmapFormat != 4 && font.cmapFormat != 12)) std::abort();

    // Code points: the Latin and Hangul starts, and a few taken from the input's tail.
    std::vector<std::uint32_t> codepoints;
    for (std::uint32_t cp = 0x20; cp < 0x180; ++cp) codepoints.push_back(cp);
    for (std::uint32_t cp = 0xAC00; cp < 0xAC40; ++cp) codepoints.push_back(cp);
    for (std::size_t k = 0; k + 3 <= size && k < 48; k += 3)
        codepoints.push_back(
            (std::uint32_t(data[size - 1 - k]) << 16 | std::uint32_t(data[size - 2 - k]) << 8 | data[size - 3 - k]) %
            0x110000);
    std::string text;
    for (const std::uint32_t cp : codepoints) {
        std::uint16_t gid = 0, advance = 0;
        const bool mapped = font.mapCodepoint(cp, gid, advance, nullptr);
        if (mapped != font.supports(cp)) std::abort();
        if (mapped && (gid == 0 || gid >= font.numGlyphs)) std::abort();
        if (!mapped && gid != 0) std::abort();
        if (!mapped || cp == 9 || cp == 10 || cp == 13 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else if (cp < 0x800) {
            text += static_cast<char>(0xC0 | (cp >> 6));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            text += static_cast<char>(0xE0 | (cp >> 12));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (cp >> 18));
            text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    if (!font.registerText(text, &error)) std::abort();
    std::string encoded;
    if (!font.encode(text, encoded, &error)) std::abort();
    if (font.cidToGid().size() != 2 * (font.glyphs.size() + 1)) std::abort();
    if (font.glyphs.empty() != font.widths().empty()) std::abort();
    if (font.toUnicode().find("endcmap\n") == std::string::npos) std::abort();

    const std::vector<unsigned char> subset = font.subset();
    const std::string tag = font.subsetTag();
    if (tag.size() != 6 || tag.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) std::abort();
    if (subset.empty()) return 0;
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(subset[at]) << 24 | std::uint32_t(subset[at + 1]) << 16 |
               std::uint32_t(subset[at + 2]) << 8 | subset[at + 3];
    };
    if (subset.size() % 4 != 0 || subset.size() < 12 || u32(0) != 0x00010000u) std::abort();
    const std::size_t tables = std::size_t(subset[4]) << 8 | subset[5];
    if (tables < 6 || subset.size() < 12 + 16 * tables) std::abort();
    for (std::size_t k = 0; k < tables; ++k) {
        const std::uint64_t offset = u32(12 + 16 * k + 8), length = u32(12 + 16 * k + 12);
        if (offset % 4 != 0 || offset + length > subset.size()) std::abort();
    }
    return 0;
}
