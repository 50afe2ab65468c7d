#pragma once
// Text of a PDF plot. Each text is drawn, in this order of preference, as SHX pen strokes of the SHX font it
// names, as PDF text in the embedded TrueType fonts (/F2, with /F3 for the characters the main font lacks and
// outline glyphs of any installed font for those both lack), or in the standard font /F1. An embedded font
// numbers its characters as they are registered and is written after the page, so each text registers its
// characters as it is drawn.

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/shx_vector_simd.h"
#include "export/pdf/embedded_font.h"
#include "export/pdf/outline_font.h"
#include "pdf_plot_content.h"

namespace ov::pdf_plot {

// Which font draws a piece of a line.
enum class RunFont : std::uint8_t {
    Main,     // /F2
    Symbol,   // /F3
    Outline,  // the Type 3 fonts of outline glyphs, /F4 on
};

// One piece of a line that uses one font.
struct FontRun {
    std::string text;  // the piece's UTF-8 bytes as drawn
    RunFont font = RunFont::Main;
};

// The shown text (decoded) as plotted: tabs as blanks.
std::string preparePlotText(std::string_view shown);

// The text state of one plot.
struct PlotText {
    explicit PlotText(std::string_view defaultFontName) : defaultFont(defaultFontName) {}

    std::string defaultFont;
    pdf_text::EmbeddedFont main;
    pdf_text::EmbeddedFont symbols;
    pdf_text::OutlineFallback outlines;
    bool mainReady = false;
    bool symbolsReady = false;
    bool symbolsMissing = false;                            // no symbol font could be loaded
    std::vector<shx::vector_text::Stroke> strokes, placed;  // reused by every text
    std::vector<std::string> warnings;                      // one per character no installed font has
    std::set<std::uint32_t> replaced;                       // those characters
};

// The text cut into runs by font coverage: the main font, else the symbol font (loaded on first need), else
// an installed font that has the character. A character none has is drawn as U+FFFD (as "?" when even that is
// missing) and named once in the warnings. An empty result for a non-empty text is a failure (bad UTF-8),
// with the message in *error.
std::vector<FontRun> splitFontRuns(std::string_view text, PlotText& fonts, std::string* error);

// One text as the renderer gives it (world coordinates, its font name or none): strokes keep the stroke
// colour; PDF text is filled with fillRgb. Loads the main font when first needed. Throws std::runtime_error
// with the step's message on a font failure.
void drawText(std::ostream& out, const TextRec& record, const PageMapping& mapping, std::uint32_t fillRgb,
              PlotText& text);

// After the last text: the symbol font is placed only beside a main font.
void finishFonts(PlotText& text);

}  // namespace ov::pdf_plot
