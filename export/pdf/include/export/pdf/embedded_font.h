#pragma once
// A standalone TrueType font prepared for CID embedding in a PDF: the glyphs the text uses are embedded, code
// points map to glyphs through the font's own cmap (format 12 over format 4), CIDs are handed out in order of
// first use, and the three data items of the font objects (CIDToGIDMap, /W body, ToUnicode CMap) come from the
// registered glyphs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ov::pdf_text {

class EmbeddedFont {
public:
    struct Glyph {
        std::uint16_t cid = 0;  // 1..65534
        std::uint16_t gid = 0;
        std::int32_t width = 0;  // advance in 1/1000 em
    };

    std::vector<unsigned char> fontData;  // the .ttf as read; empty while no font is loaded
    std::map<std::uint32_t, Glyph> glyphs;
    std::uint32_t cmapOffset = 0;  // absolute offset of the chosen cmap subtable
    std::uint32_t cmapLength = 0;
    std::uint16_t cmapFormat = 0;  // 4 or 12
    std::uint32_t hmtxOffset = 0;
    std::uint16_t numberOfHMetrics = 0;
    std::uint16_t numGlyphs = 0;
    std::uint16_t unitsPerEm = 1000;
    std::int32_t ascent = 800;  // 1/1000 em
    std::int32_t descent = -200;
    std::int32_t capHeight = 700;

    // Loads and checks a .ttf; on failure the object stays as it was. Glyphs are kept: use a fresh object.
    bool load(const std::filesystem::path& path, std::string* error = nullptr);
    // The text font: $ORVALINE_PDF_FALLBACK_TTF, else Nanum Gothic, Nanum Barun Gothic, DejaVu Sans.
    bool initialize(std::string* error = nullptr);
    // The symbol font: $ORVALINE_PDF_SYMBOL_TTF, else DejaVu Sans.
    bool initializeSymbols(std::string* error = nullptr);

    bool mapCodepoint(std::uint32_t codepoint, std::uint16_t& glyph, std::uint16_t& advance,
                      std::string* error = nullptr) const;
    bool supports(std::uint32_t codepoint) const;

    // Gives every new character of the text a CID (tab, LF and CR are skipped).
    bool registerText(std::string_view text, std::string* error = nullptr);
    // The text as 4-digit upper-case hex CIDs; `out` is replaced only on success.
    bool encode(std::string_view text, std::string& out, std::string* error = nullptr) const;

    std::string widths() const;
    std::string cidToGid() const;
    std::string toUnicode() const;

    // The font program to embed: the font with the outlines of the registered glyphs (and of the glyphs they
    // are composed of) and .notdef only, every glyph keeping its index; the tables a reader draws with (head,
    // hhea, maxp, hmtx, loca, glyf, the hinting programs, OS/2 and a short post) and no others. Empty when the
    // font has no usable outline tables: the whole font is embedded then.
    std::vector<unsigned char> subset() const;
    // Six capital letters naming the set of glyphs, the prefix of a subset font's name ("ABCDEF+Name").
    std::string subsetTag() const;
};

}  // namespace ov::pdf_text
