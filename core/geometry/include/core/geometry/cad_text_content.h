#pragma once
// The content of drawing text as a reader sees it. CAD text carries escapes of characters ("\U+XXXX", the
// double-byte "\M+nXXXX" of older Asian drawings) and, in paragraph (MTEXT) text, inline formatting codes for
// fonts, heights, widths, colours, tracking, slant, alignment and paragraph indents with braces around their
// scope. Those are formatting, not content: the decoders below keep only what a reader reads, so that the
// canvas, the exports and text search all see the same words.

#include <string>
#include <string_view>

namespace ov {

// Every backslash, "U+" and exactly four hexadecimal digits (either case) becomes that code point in UTF-8; a
// high surrogate escape directly followed by a low surrogate escape becomes one four-byte character. The
// value 0 and lone surrogates are not escapes: the backslash stays and the scan goes on after it.
std::string decodeCadUnicodeEscapes(std::string_view text);

// The plain content of a paragraph text in one left-to-right pass:
// - "\P" (paragraph), "\N" (column) and "\X" (dimension line wrap) become line feeds; "\~" a no-break space;
//   "\\", "\{" and "\}" the character itself; "\U+XXXX" and "\M+nXXXX" the character they name;
// - a stacked fraction "\Sa^b;" (also "a/b", "a#b") becomes "a/b";
// - the toggles "\L \l \O \o \K \k", the codes "\f...;", "\F...;" and "\p...;", the numeric codes "\H", "\W",
//   "\T", "\Q" (a number, "x" for a factor), "\C", "\c" (an integer) and "\A" (one character), each with an
//   optional ";", and the braces are dropped;
// - caret escapes of DXF values: "^I" a tab, "^J" a line feed, "^ " a caret; an unknown backslash escape is
//   kept as written. The result is never longer than the text.
std::string decodeMTextContent(std::string_view text);

// The content of a text entity as it is stored and shown: a paragraph text through decodeMTextContent, a
// single-line one through decodeCadUnicodeEscapes, then both through decodeCadLegacyText.
std::string cadTextContent(std::string_view raw, bool paragraph);

}  // namespace ov
