#pragma once
// CAD text painted with cairo onto a surface whose user space is device pixels (the canvas's back buffer, an
// in-memory image). The text's family draws what it can; characters it lacks (Hangul, CJK, symbols) come from
// the fonts fontconfig ranks next for that family, as the PDF plot's fallback does, so no character turns into
// an empty box. A capital letter is drawn as tall as the text height, and the lines go where the text layout
// puts them with the widths of the fonts actually drawn.

#include <string_view>

#include "core/geometry/text_layout.h"

typedef struct _cairo cairo_t;

namespace ov::render {

// Where one text goes on the device.
struct CairoTextPlacement {
    Vec2 origin;               // device pixels of the insertion point
    double pixelsPerUnit = 1;  // drawing units to pixels
    double rotation = 0;       // radians, counter-clockwise in the drawing (device y runs down)
    double scaleX = 1;         // a block's stretch of the text frame along the text, 0.01..100
    double scaleY = 1;         // and across it; negative mirrors
};

// Paints the text (shown: decoded, with its stroke runs) in the current source colour, its under-, over- and
// strike-through lines at least a pixel thick. True when it was painted or there is nothing to see (no
// characters, under 0.6 pixels tall); false when the family has no font at all or a value is unusable.
// The context's matrix, clip and source are as before; its font (face, size and options) may be the text's,
// which the next text of the same font and size then finds ready.
bool paintCadText(cairo_t* cr, const TextLayoutInput& text, std::string_view family, const CairoTextPlacement& at);

// Whether the family has a font to paint with: paintCadText then paints every usable text it is given.
bool cadFontUsable(std::string_view family);

// Drops the fonts looked up so far, after fonts were added to fontconfig.
void forgetCadFonts();

// Width of a line in cap heights as paintCadText draws it in the family (fallback fonts included).
double cadTextAdvance(std::string_view family, std::string_view line);
// The marks of cadTextAdvance (TextMarks).
void cadTextMarks(std::string_view family, std::string_view line, std::vector<TextMark>& marks);

}  // namespace ov::render
