#include "pdf_plot_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "core/geometry/text_layout.h"
#include "core/geometry/utf8_text.h"
#include "text/shx/vector_text.h"

namespace ov::pdf_plot {

namespace {

std::string fontNameOf(const TextRec& record, const PlotText& text) {
    return record.fontName.empty() ? text.defaultFont : record.fontName;
}

bool composesAsShx(const TextRec& record, std::string_view prepared, const std::string& font, PlotText& text) {
    return !record.multiline && shx::vector_text::compose(prepared, font, text.strokes);
}

bool hasNonAscii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// An SHX font name that did not compose: its text is sent to the embedded fonts rather than to /F1.
bool namesShxFont(const std::string& font) {
    if (font.size() <= 3) return false;
    std::string tail = font.substr(font.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".shx";
}

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

void ensureMain(PlotText& text) {
    if (text.mainReady) return;
    std::string message;
    if (!text.main.initialize(&message)) fail(message);
    text.mainReady = true;
}

std::vector<FontRun> runsOrFail(std::string_view line, PlotText& text) {
    std::string message;
    std::vector<FontRun> runs = splitFontRuns(line, text, &message);
    if (runs.empty() && !line.empty()) fail(message);
    return runs;
}

// "(...)" of the printable ASCII bytes, with the three special characters escaped.
void putStandardString(std::ostream& out, std::string_view line) {
    out.put('(');
    for (const char ch : line) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 126) continue;
        if (c == '(' || c == ')' || c == '\\') out.put('\\');
        out.put(ch);
    }
    out.put(')');
}

// Helvetica's widths (the standard font /F1) of the printable ASCII bytes in 1/1000 em; its capitals stand 718.
constexpr std::uint16_t kHelveticaWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
constexpr double kHelveticaCap = 0.718;

// The cap height over the em of the font a text is set in.
double capOverEm(bool embedded, const PlotText& text) {
    return embedded && text.main.capHeight > 0 ? text.main.capHeight / 1000.0 : kHelveticaCap;
}

// A line set as drawn: /F1 by Helvetica's widths of the bytes it writes, the embedded main font by its own
// advances, and characters the main font lacks by the estimate. each(byte, before, after) gets every
// character's pen before and after it in ems; returns the line's width in cap heights.
template <typename Each>
double plotWalk(std::string_view line, bool embedded, const PlotText& text, Each&& each) {
    double em = 0;
    if (!embedded) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            const double before = em;
            if (c >= 32 && c <= 126) em += kHelveticaWidths[c - 32] / 1000.0;
            each(i, before, em);
        }
        return em / kHelveticaCap;
    }
    const double unitsPerEm = std::max<double>(text.main.unitsPerEm, 1.0);
    for (std::size_t i = 0; i < line.size();) {
        std::size_t n = 1;
        const std::uint32_t cp = utf8CodePoint(line, i, n);
        std::uint16_t glyph = 0, advance = 0;
        const double before = em;
        if (text.main.mapCodepoint(cp, glyph, advance, nullptr))
            em += advance / unitsPerEm;
        else
            em += estimatedTextAdvance(line.substr(i, n)) * capOverEm(true, text);
        each(i, before, em);
        i += n;
    }
    return em / capOverEm(true, text);
}

// Width of a line in cap heights as drawn.
double plotAdvance(std::string_view line, bool embedded, const PlotText& text) {
    return plotWalk(line, embedded, text, [](std::size_t, double, double) {});
}

// The marks of plotAdvance: a character's ink ends where its advance does, as the width counts it.
void plotMarks(std::string_view line, bool embedded, const PlotText& text, std::vector<TextMark>& marks) {
    const double cap = embedded ? capOverEm(true, text) : kHelveticaCap;
    plotWalk(line, embedded, text, [&](std::size_t byte, double before, double after) {
        marks.push_back({byte, before / cap, after / cap});
    });
}

// The under-, over- and strike-through lines of the laid-out text, in the pen set before.
void putTextStrokes(std::ostream& out, const TextLayout& layout, const TextRec& record, const PageMapping& mapping) {
    const Vec2 d{std::cos(record.rotation), std::sin(record.rotation)}, n{-d.y, d.x};
    for (const auto& [a, b] : textStrokeSegments(layout)) {
        mapping.pair(out, record.position + d * a.x + n * a.y);
        put(out, " m ");
        mapping.pair(out, record.position + d * b.x + n * b.y);
        put(out, " l S\n");
    }
}

// SHX strokes, each laid-out line composed on its own origin; glyph units stand ten to a text height. The
// text's under-, over- and strike-through lines are drawn with the same pen.
void drawStrokes(std::ostream& out, const TextRec& record, const TextLayoutInput& input, const std::string& font,
                 const PageMapping& mapping, PlotText& text) {
    const TextLayout layout = layoutText(
        input, [&](std::string_view line) { return shx::vector_text::lineAdvance(line, font); }, {},
        [&](std::string_view line, std::vector<TextMark>& marks) { shx::vector_text::lineMarks(line, font, marks); });
    const Vec2 d{std::cos(record.rotation), std::sin(record.rotation)}, n{-d.y, d.x};
    put(out, "q [] 0 d\n");
    for (const TextLayoutLine& line : layout.lines) {
        if (line.text.empty() || !shx::vector_text::compose(line.text, font, text.strokes)) continue;
        const Vec2 at = record.position + d * line.origin.x + n * line.origin.y;
        text.placed.resize(text.strokes.size());
        shx::vector_text::transform(text.strokes, text.placed, {at.x, at.y, layout.capHeight / 10.0, record.rotation});
        for (const shx::vector_text::Stroke& s : text.placed) {
            mapping.pair(out, s.from);
            put(out, " m ");
            mapping.pair(out, s.to);
            put(out, " l S\n");
        }
    }
    putTextStrokes(out, layout, record, mapping);
    put(out, "Q\n");
}

void putLineText(std::ostream& out, std::string_view line, double size, bool embedded, PlotText& text) {
    if (!embedded) {
        put(out, "/F1 ");
        putNumber(out, size);
        put(out, " Tf ");
        putStandardString(out, line);
        put(out, " Tj ");
        return;
    }
    std::string hex;
    std::vector<std::uint32_t> glyphs;
    const auto show = [&](std::string_view font) {
        put(out, font);
        putNumber(out, size);
        put(out, " Tf <");
        put(out, hex);
        put(out, "> Tj ");
    };
    for (const FontRun& run : runsOrFail(line, text)) {
        std::string message;
        if (run.font != RunFont::Outline) {
            const bool symbol = run.font == RunFont::Symbol;
            if (!(symbol ? text.symbols : text.main).encode(run.text, hex, &message)) fail(message);
            show(symbol ? "/F3 " : "/F2 ");
            continue;
        }
        // One show per Type 3 font the run's glyphs fall into.
        if (!text.outlines.encode(run.text, glyphs, &message)) fail(message);
        for (std::size_t i = 0; i < glyphs.size();) {
            const std::size_t font = glyphs[i] / pdf::kOutlineGlyphsPerFont;
            hex.clear();
            for (; i < glyphs.size() && glyphs[i] / pdf::kOutlineGlyphsPerFont == font; ++i) {
                char code[3];
                std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(glyphs[i] % pdf::kOutlineGlyphsPerFont));
                hex += code;
            }
            show("/F" + std::to_string(4 + font) + " ");
        }
    }
}

// The font that draws the character, or none.
std::optional<RunFont> fontFor(std::uint32_t cp, PlotText& fonts) {
    if (cp == 9 || cp == 10 || cp == 13 || fonts.main.supports(cp)) return RunFont::Main;
    if (!fonts.symbolsReady && !fonts.symbolsMissing) {
        // Without a symbol font the installed fonts still serve.
        fonts.symbolsReady = fonts.symbols.initializeSymbols(nullptr);
        fonts.symbolsMissing = !fonts.symbolsReady;
    }
    if (fonts.symbolsReady && fonts.symbols.supports(cp)) return RunFont::Symbol;
    if (fonts.outlines.supports(cp)) return RunFont::Outline;
    return std::nullopt;
}

}  // namespace

std::vector<FontRun> splitFontRuns(std::string_view text, PlotText& fonts, std::string* error) {
    std::vector<FontRun> runs;
    const auto failWith = [&](std::string message) {
        if (error) *error = std::move(message);
        return std::vector<FontRun>{};
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (lead < 0x80) {
            length = 1, cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07;
        } else {
            return failWith("Invalid UTF-8 in plot text");
        }
        if (i + length > text.size()) return failWith("Truncated UTF-8 plot text");
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return failWith("Invalid UTF-8 continuation");
            cp = cp << 6 | (c & 0x3F);
        }

        std::optional<RunFont> font = fontFor(cp, fonts);
        std::uint32_t drawn = cp;
        if (!font) {
            // A missing glyph never costs the page: the replacement character stands in, and the user is told.
            drawn = 0xFFFD;
            font = fontFor(drawn, fonts);
            if (!font) drawn = '?', font = RunFont::Main;
            if (fonts.replaced.insert(cp).second) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
                fonts.warnings.push_back(std::string("No installed font has ") + name + "; the plot shows " +
                                         (drawn == '?' ? "?" : "U+FFFD") + " in its place");
            }
        }
        // The fonts take at most kMaxRunBytes at a time; a longer run goes on in the next, whole characters each.
        if (runs.empty() || runs.back().font != *font || runs.back().text.size() + 4 > kMaxRunBytes)
            runs.push_back({{}, *font});
        if (drawn == cp) {
            runs.back().text.append(text.substr(i, length));
        } else if (drawn == '?') {
            runs.back().text += '?';
        } else {
            runs.back().text += kUtf8Replacement;
        }
        i += length;
    }
    return runs;
}

std::string preparePlotText(std::string_view shown) {
    std::string s(shown);
    std::replace(s.begin(), s.end(), '\t', ' ');
    return s;
}

void finishFonts(PlotText& text) {
    // A page whose embedded texts are all symbols still gets a main font with one glyph.
    if (!text.symbols.glyphs.empty() && text.main.glyphs.empty()) {
        std::string message;
        if (!text.main.registerText(" ", &message)) fail(message);
    }
}

void drawText(std::ostream& out, const TextRec& record, const PageMapping& mapping, std::uint32_t fillRgb,
              PlotText& text) {
    const ShownText shown(record.text, record.multiline);
    // Blanks for tabs keep every byte in its place, so the stroke runs still fit.
    const std::string prepared = preparePlotText(shown.text());
    TextLayoutInput input = layoutInput(record, shown);
    input.text = prepared;
    const std::string font = fontNameOf(record, text);
    if (composesAsShx(record, prepared, font, text)) {
        drawStrokes(out, record, input, font, mapping, text);
        return;
    }

    // Texts of plain ASCII in a font that is not SHX use /F1; the others the embedded fonts.
    const bool embedded = hasNonAscii(prepared) || namesShxFont(font);
    if (embedded) {
        ensureMain(text);
        for (const FontRun& run : runsOrFail(prepared, text)) {
            std::string message;
            const bool registered = run.font == RunFont::Outline  ? text.outlines.registerText(run.text, &message)
                                    : run.font == RunFont::Symbol ? text.symbols.registerText(run.text, &message)
                                                                  : text.main.registerText(run.text, &message);
            if (!registered) fail(message);
        }
    }
    const TextLayout layout = layoutText(
        input, [&](std::string_view line) { return plotAdvance(line, embedded, text); }, {},
        [&](std::string_view line, std::vector<TextMark>& marks) { plotMarks(line, embedded, text, marks); });
    // A capital letter as tall as the text height: the font size is the cap height over the font's proportion.
    const double size = std::max(layout.capHeight / capOverEm(embedded, text) * mapping.scale * kPointsPerMm, 1.0);
    rgb01(out, fillRgb);
    put(out, " rg\n");

    const double c = std::cos(record.rotation), n = std::sin(record.rotation);
    const Vec2 along{c, n}, across{-n, c};
    for (const TextLayoutLine& line : layout.lines) {
        if (line.text.empty()) continue;
        put(out, "BT ");
        for (const double v : {c * layout.xScale, n * layout.xScale, -n, c}) {
            putNumber(out, v);
            out.put(' ');
        }
        mapping.pair(out, record.position + along * line.origin.x + across * line.origin.y);
        put(out, " Tm ");
        putLineText(out, line.text, size, embedded, text);
        put(out, "ET\n");
    }
    if (input.strokes.empty()) return;
    put(out, "q ");
    rgb01(out, fillRgb);
    put(out, " RG ");
    putNumber(out, std::max(kTextStrokeWeight * layout.capHeight * mapping.scale * kPointsPerMm, 0.1));
    put(out, " w [] 0 d 0 J\n");
    putTextStrokes(out, layout, record, mapping);
    put(out, "Q\n");
}

}  // namespace ov::pdf_plot
