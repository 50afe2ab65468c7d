#pragma once
// Text as SHX pen strokes: compose resolves a font name through the user font cache's catalogue, verifies
// and parses the cached font once per process, decodes and caches glyphs and lays the text out in font
// units; transform (core/geometry) then places the strokes. Callers draw the text with their ordinary fonts
// when compose fails.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/geometry/shx_vector_simd.h"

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

}  // namespace ov::shx::vector_text
