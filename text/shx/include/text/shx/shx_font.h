#pragma once
// One SHX shape font read into memory ("shapes" and "unifont" files; big fonts are refused) and the decoder
// that turns one shape into straight pen strokes. A loaded font is never modified, so any number of threads
// may read it at once. Nothing here touches the file system.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/shx_vector_simd.h"

namespace ov::shx::vector_text {

// One decoded shape in font units (y up, origin at the shape's start point).
struct Glyph {
    std::vector<Stroke> strokes;
    double advance = 0.0;  // the pen's x when the shape ended
    bool valid = false;    // true only when the shape decoded completely
};

struct Font {
    struct Entry {
        std::uint32_t code = 0;           // the 16-bit shape number as stored
        std::vector<std::uint8_t> bytes;  // the shape bytes after its NUL-terminated name
    };

    std::vector<Entry> entries;  // ascending by code after a successful load; a code may repeat
    bool shapesKind = false;     // "shapes" header (one-byte subshape numbers) rather than "unifont"

    // Parses a whole file image of 30 bytes to 32 MiB. True when at least one shape was read; on false,
    // entries is empty.
    bool load(std::span<const std::uint8_t> image);
    bool contains(std::uint32_t code) const;
    // The height of a capital in font units, as the font-information shape (number 0) gives it; 0 without one.
    double above() const;
    // Decodes the shape with this code. False when the font lacks it or the shape does not decode (subshapes,
    // broken operands, a stack fault, a position beyond 1,000,000 units, more than 16,385 strokes); out is
    // reset first and reads valid only on success.
    bool glyph(std::uint32_t code, Glyph& out) const;

private:
    const Entry* find(std::uint32_t code) const;
};

}  // namespace ov::shx::vector_text
