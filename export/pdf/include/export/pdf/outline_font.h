#pragma once
// Glyphs for the characters the embedded TrueType fonts lack, taken from any installed font that has them:
// fontconfig finds the font, FreeType reads the glyph's outline, and the outline becomes a glyph procedure of
// a Type 3 font. Only the glyphs used go into the PDF, whatever the font's own format (TrueType, OpenType with
// CFF outlines, font collections). Fonts whose licence forbids embedding are passed over.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/pdf/native_pdf_writer.h"

namespace ov::pdf_text {

class OutlineFallback {
public:
    OutlineFallback();
    ~OutlineFallback();
    OutlineFallback(const OutlineFallback&) = delete;
    OutlineFallback& operator=(const OutlineFallback&) = delete;

    // True when an installed font has the character. The fonts already in use are asked first, so one text
    // keeps to one font where it can; each character is looked up once.
    bool supports(std::uint32_t codepoint);
    // Gives every new character of the text a glyph (tab, LF and CR are skipped); false with a message for a
    // character no font has, an outline that cannot be read, or too many glyphs.
    bool registerText(std::string_view text, std::string* error = nullptr);
    // The glyph numbers of the text's characters, all registered; `out` is replaced only on success.
    bool encode(std::string_view text, std::vector<std::uint32_t>& out, std::string* error = nullptr) const;
    // In order of first use, as the PDF writer takes them.
    const std::vector<pdf::PdfOutlineGlyph>& glyphs() const { return glyphs_; }

private:
    struct Fonts;
    std::unique_ptr<Fonts> fonts_;  // made on first use
    std::vector<pdf::PdfOutlineGlyph> glyphs_;
    std::map<std::uint32_t, std::uint32_t> numbers_;  // code point -> glyph number
};

}  // namespace ov::pdf_text
