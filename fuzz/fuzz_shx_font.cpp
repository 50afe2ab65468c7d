// SHX font images on arbitrary bytes: the load keeps its promises (sorted entries, entries exactly on
// success), and every shape either decodes within the position and stroke limits or fails cleanly.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/shx/shx_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ov::shx::vector_text::Font;
    using ov::shx::vector_text::Glyph;
    Font font;
    const bool ok = font.load({data, size});
    if (ok == font.entries.empty()) std::abort();
    for (std::size_t i = 1; i < font.entries.size(); ++i)
        if (font.entries[i - 1].code > font.entries[i].code) std::abort();

    Glyph glyph;
    for (const Font::Entry& entry : font.entries) {
        if (!font.contains(entry.code)) std::abort();
        const bool decoded = font.glyph(entry.code, glyph);
        if (decoded != glyph.valid || glyph.strokes.size() > 16385) std::abort();
        if (!decoded) continue;
        if (!std::isfinite(glyph.advance) || std::fabs(glyph.advance) > 1000000.0) std::abort();
        for (const auto& s : glyph.strokes)
            for (const ov::Vec2 p : {s.from, s.to})
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1000000.0 ||
                    std::fabs(p.y) > 1000000.0)
                    std::abort();
    }
    return 0;
}
