#pragma once
// The content of drawing text as a reader sees it. A text keeps the codes its author wrote: escapes of
// characters ("\U+XXXX", the double-byte "\M+nXXXX" of older Asian drawings), the percent codes of older CAD
// text, and in paragraph (MTEXT) text inline formatting codes for fonts, heights, widths, colours, tracking,
// slant, alignment and paragraph indents with braces around their scope. Files, editors and exports carry the
// text as written; what is drawn, measured and searched is what the decoders below make of it, so that the
// canvas, the exports and text search all see the same words. The under-, over- and strike-through toggles
// are the one piece of formatting every painter draws: they come out as runs of the decoded text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// Every backslash, "U+" and exactly four hexadecimal digits (either case) becomes that code point in UTF-8; a
// high surrogate escape directly followed by a low surrogate escape becomes one four-byte character. The
// value 0 and lone surrogates are not escapes: the backslash stays and the scan goes on after it.
std::string decodeCadUnicodeEscapes(std::string_view text);

namespace text_stroke {
inline constexpr std::uint8_t kUnderline = 1, kOverline = 2, kStrikeThrough = 4;
}

// Bytes [begin, end) of a decoded text drawn with the lines `kinds` (text_stroke bits) along them.
struct TextStrokeRun {
    std::uint32_t begin = 0, end = 0;
    std::uint8_t kinds = 0;
    friend bool operator==(const TextStrokeRun&, const TextStrokeRun&) = default;
};

struct ShownCadText {
    std::string text;                    // UTF-8, lines separated by line feeds
    std::vector<TextStrokeRun> strokes;  // ascending, disjoint, none empty; adjacent runs differ in kinds
};

// The text as written, decoded in one left-to-right pass.
// - Any text: "%%d", "%%p" and "%%c" (either case) become the degree, plus-minus and diameter signs; "%%u",
//   "%%o" and "%%k" switch the underline, overline and strike-through on and off.
// - A single-line text: "\U+XXXX" escapes first (decodeCadUnicodeEscapes), then the percent codes.
// - A paragraph text: "\P" (paragraph), "\N" (column) and "\X" (dimension line wrap) become line feeds; "\~"
//   a no-break space; "\\", "\{" and "\}" the character itself; "\U+XXXX" and "\M+nXXXX" the character they
//   name; a stacked fraction "\Sa^b;" (also "a/b", "a#b") becomes "a/b"; "\L", "\O" and "\K" switch a
//   line on and "\l", "\o", "\k" off until the end of the brace they stand in; the codes "\f...;",
//   "\F...;" and "\p...;", the numeric codes "\H", "\W", "\T", "\Q" (a number, "x" for a factor), "\C",
//   "\c" (an integer) and "\A" (one character), each with an optional ";", and the braces are dropped;
//   caret escapes of DXF values: "^I" a tab, "^J" a line feed, "^ " a caret; an unknown backslash escape is
//   kept as written.
// The decoded text is never longer than the written one.
ShownCadText decodeCadText(std::string_view written, bool paragraph);

// decodeCadText's text alone.
std::string cadTextContent(std::string_view written, bool paragraph);

// False when the text holds nothing a code starts with, so that it reads as it is written.
bool cadTextHasCodes(std::string_view written, bool paragraph);

// A paragraph text written so that it reads as `content`: backslashes, braces, carets before "I", "J" or a
// blank, and percent pairs before a code letter are escaped. A single-line text has no escapes for its
// codes: it is returned as it is.
std::string escapeCadTextLiteral(std::string_view content, bool paragraph);

// What painters and measures read of a text: its decoded text and stroke runs, decoded only when the text
// has codes (else the view is the written text itself). Neither copied nor moved: the views point into it.
class ShownText {
public:
    ShownText(std::string_view written, bool paragraph);
    ShownText(const ShownText&) = delete;
    ShownText& operator=(const ShownText&) = delete;

    std::string_view text() const { return text_; }
    std::span<const TextStrokeRun> strokes() const { return decoded_.strokes; }

private:
    ShownCadText decoded_;
    std::string_view text_;
};

}  // namespace ov
