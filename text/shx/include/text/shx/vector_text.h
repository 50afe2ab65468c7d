#pragma once
// Text as SHX pen strokes: compose resolves a font name through the user font cache's catalogue, verifies
// and parses the cached font once per process, decodes and caches glyphs and lays the text out in font
// units; transform (core/geometry) then places the strokes. Callers draw the text with their ordinary fonts
// when compose fails.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/geometry/shx_vector_simd.h"
#include "core/geometry/text_layout.h"

namespace ov::shx::vector_text {

enum class Lane : std::uint32_t {
    Decoded = 0,  // composed; at least one glyph was decoded by this call
    Cached = 1,   // composed; every glyph came from the glyph cache
    Failed = 2,   // nothing composed
};

// Composes UTF-8 text (at most 32,768 bytes, at most 65,536 strokes) with the named font into out, in units
// of a tenth of the font's capital height (its "above" value): LF starts a new line 15 units lower, CR is ignored, and
// a positive wrapWidth breaks a line before a character that would end beyond it. The name may be a bare or full file
// name in any letter case, with or without ".shx". On failure out is empty and *lane reads Failed; no message. Safe
// from any thread.
bool compose(std::string_view text, std::string_view fontName, std::vector<Stroke>& out, Lane* lane = nullptr,
             double wrapWidth = 0.0);

// Where compose sets one code point (CR and LF have none): the pen's x before it and the right end of its
// strokes (-HUGE_VAL for one without strokes), in compose's units.
struct GlyphPlace {
    double x = 0, right = 0;
};
// compose, and the place of each code point of the text in order.
bool compose(std::string_view text, std::string_view fontName, std::vector<Stroke>& out,
             std::vector<GlyphPlace>& places);

// The width of a line (no line feeds) as compose sets it, in cap heights: where its strokes end; 0 when it
// does not compose. A TextAdvance of the text layout.
double lineAdvance(std::string_view line, std::string_view fontName);
// The marks of lineAdvance (TextMarks): each code point's place and its strokes' right end; none when the line
// does not compose.
void lineMarks(std::string_view line, std::string_view fontName, std::vector<TextMark>& marks);

}  // namespace ov::shx::vector_text
