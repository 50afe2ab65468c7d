#pragma once
// Where the lines of a drawing text go. A CAD text height is the height of a capital letter; the text's
// alignment names which point of its lettering sits on the insertion point; a paragraph text wraps at its
// reference width and spaces its baselines by its line spacing. Every painter (canvas, SVG, PDF) lays a text
// out here with the widths of the font it draws with, so all of them put the same lines in the same places.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

// The outline font family a CAD font name draws with: the file name without folders, blanks at its ends and a
// TrueType/OpenType suffix; "sans" for an SHX font (no outlines), an empty or unusable name.
std::string cadFontFamily(std::string_view name);

// The cap height of DejaVu Sans (the system's sans font) over its em: a font size (an em) in formats that
// size text by the em, such as SVG, stands for a CAD text height (a capital) this many times as tall.
inline constexpr double kSansCapPerEm = 1493.0 / 2048.0;

// Proportions of the lettering relative to its cap height, as DejaVu Sans has them.
struct TextFontProportions {
    double xHeight = 1120.0 / 1493.0;   // top of the lower-case letters
    double descender = 426.0 / 1493.0;  // depth of the descenders below the baseline
    double ascender = 1556.0 / 1493.0;  // top of the tallest letters
};

// Width of one line (no line feeds) in cap heights, letters at their own width: from the pen's start to the
// right edge of the line's last ink, so that trailing blanks and the last letter's side bearing do not count
// (a centred line centres its ink, a fit line fills its baseline with ink).
using TextAdvance = std::function<double(std::string_view line)>;

// The width of a line in DejaVu Sans, in cap heights: Latin letters by the font's own advances and ink,
// wide characters (CJK, Hangul, kana, full-width forms) one em of a CJK font, anything else an average letter.
// Paragraphs wrap by these widths in every painter, so a wrapped text breaks at the same words everywhere.
double estimatedTextAdvance(std::string_view line);

// One character of a line as a painter sets it, in cap heights from the line's start: the byte it starts at,
// where the pen places it (after kerning) and the right edge of its ink (-HUGE_VAL for a blank).
struct TextMark {
    std::size_t byte = 0;
    double place = 0.0, right = 0.0;
};

// Sets a line (no line feeds) character by character with the widths of a TextAdvance: marks gets every
// character that draws, in order. A painter that gives it has its stroke runs measured in one walk of a line;
// without it every run measures the line again.
using TextMarks = std::function<void(std::string_view line, std::vector<TextMark>& marks)>;

// The marks of estimatedTextAdvance.
void estimatedTextMarks(std::string_view line, std::vector<TextMark>& marks);

// What the layout reads of a text record or a text primitive: its text as shown (decoded, ShownText).
struct TextLayoutInput {
    std::string_view text;  // lines separated by line feeds
    double height = 1.0;    // cap height in drawing units
    bool multiline = false;
    double referenceWidth = 0.0;
    double lineSpacing = 1.0;  // baseline to baseline, in heights
    TextAlignment alignment;
    std::span<const TextStrokeRun> strokes = {};  // of `text`
};

// The record as `shown` (ShownText of the record's text) shows it.
TextLayoutInput layoutInput(const TextRec& text, const ShownText& shown);

// Where the lines of struck-through text run, in cap heights above the baseline (where CAD programs and ezdxf
// draw them), and how thick they are.
inline constexpr double kUnderlineRise = -0.2, kStrikeRise = 0.5, kOverlineRise = 1.2;
inline constexpr double kTextStrokeWeight = 0.06;

// The alignment of a single-line text from its horizontal (0..5) and vertical (0..3) modes; values the
// painters do not know read as left on the baseline.
TextAlignment justificationAlignment(int horizontal, int vertical);

// The alignment of a paragraph text attached at point 1..9 (top left to bottom right, row by row); any other
// value reads as top left.
TextAlignment attachmentAlignment(int attachment);

// Baseline to baseline of a paragraph text, in heights, at its line spacing factor: five thirds of the height
// at factor 1; a factor that is not positive reads as 1.
double paragraphLineSpacing(double factor);

// Where a single-line text sits: every justification but left on the baseline anchors at the second alignment
// point; aligned and fit texts run from the first point to the second, which gives their direction and the
// length of their baseline (0 when they keep their own).
struct SingleLineAnchor {
    Vec2 position;
    Vec2 direction;
    double width = 0.0;
};
SingleLineAnchor anchorSingleLineText(const TextAlignment& alignment, Vec2 first, const Vec2* second, Vec2 direction);

// A stroke run on one line: from the pen's place at its first letter to the ink end of its last, in drawing
// units from the line's origin.
struct TextLayoutStroke {
    std::uint8_t kinds = 0;  // text_stroke bits
    double from = 0.0, to = 0.0;
};

struct TextLayoutLine {
    std::string_view text;  // a slice of the input's text, without its line feed or wrapping blank
    Vec2 origin;            // left end of the baseline in the text frame (drawing units, x along the text)
    double width = 0.0;     // drawn width in drawing units
    std::vector<TextLayoutStroke> strokes;
};

struct TextLayout {
    std::vector<TextLayoutLine> lines;
    double capHeight = 0.0;  // drawn height of a capital letter in drawing units
    double xScale = 1.0;     // horizontal stretch of the letters: the width factor, or an aligned/fit stretch
};

// The lines of the text in its own frame: origin at the insertion point, x along the rotation, y up; by the
// estimated widths, or by a painter's advance and its marks.
TextLayout layoutText(const TextLayoutInput& input, const TextFontProportions& font = {});
TextLayout layoutText(const TextLayoutInput& input, const TextAdvance& advance, const TextFontProportions& font = {},
                      const TextMarks& marks = {});

// Every line the strokes of the layout draw, as its two ends in the text frame.
std::vector<std::array<Vec2, 2>> textStrokeSegments(const TextLayout& layout);

// The box of the laid-out lettering in the text frame, from the lowest descender to the tallest letter, by
// the estimated widths (an overline above the tallest letters too); empty for a text without characters.
// Allocates nothing.
Aabb2 textLayoutBox(const TextLayoutInput& input, const TextFontProportions& font = {});

// The text's box for picking and bounds: textLayoutBox, or for a text without characters a square one height
// wide on its insertion point (an empty attribute value stays where it can be picked).
Aabb2 textPickBox(const TextLayoutInput& input);

// The corners of textPickBox turned by the rotation about the insertion point, in the text's own coordinates,
// counter-clockwise from the lower left.
std::array<Vec2, 4> textPickCorners(const TextLayoutInput& input, Vec2 position, double rotation);

}  // namespace ov
