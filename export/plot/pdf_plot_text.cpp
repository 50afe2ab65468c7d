#include "pdf_plot_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/geometry/legacy_text.h"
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
    std::vector<FontRun> runs = splitFontRuns(line, text.main, text.symbols, text.symbolsReady, &message);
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

void drawStrokes(std::ostream& out, const TextRec& record, const PageMapping& mapping, PlotText& text) {
    text.placed.resize(text.strokes.size());
    shx::vector_text::transform(text.strokes, text.placed,
                                {record.position.x, record.position.y, record.height / 10.0, record.rotation});
    put(out, "q [] 0 d\n");
    for (const shx::vector_text::Stroke& s : text.placed) {
        mapping.pair(out, s.from);
        put(out, " m ");
        mapping.pair(out, s.to);
        put(out, " l S\n");
    }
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
    for (const FontRun& run : runsOrFail(line, text)) {
        std::string message;
        if (!(run.symbol ? text.symbols : text.main).encode(run.text, hex, &message)) fail(message);
        put(out, run.symbol ? "/F3 " : "/F2 ");
        putNumber(out, size);
        put(out, " Tf <");
        put(out, hex);
        put(out, "> Tj ");
    }
}

}  // namespace

std::vector<FontRun> splitFontRuns(std::string_view text, pdf_text::EmbeddedFont& main, pdf_text::EmbeddedFont& symbols,
                                   bool& symbolsReady, std::string* error) {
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

        bool symbol = false;
        if (cp != 9 && cp != 10 && cp != 13 && !main.supports(cp)) {
            if (!symbolsReady) {
                std::string message;
                if (!symbols.initializeSymbols(&message)) return failWith(message);
                symbolsReady = true;
            }
            if (!symbols.supports(cp)) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
                return failWith(std::string("PDF font coverage missing U+") + hex + " in main and symbol fonts");
            }
            symbol = true;
        }
        if (runs.empty() || runs.back().symbol != symbol) runs.push_back({{}, symbol});
        runs.back().text.append(text.substr(i, length));
        i += length;
    }
    return runs;
}

std::string preparePlotText(std::string_view raw) {
    std::string s = decodeCadLegacyText(raw);
    std::replace(s.begin(), s.end(), '\t', ' ');
    return s;
}

void textPrepass(const GeometryStore& store, PlotText& text) {
    for (const std::uint64_t id : store.entityIds()) {
        const TextRec* record = store.textView(id);
        if (!record) continue;
        const std::string prepared = preparePlotText(record->text);
        const std::string font = fontNameOf(*record, text);
        if (composesAsShx(*record, prepared, font, text)) continue;
        if (!hasNonAscii(prepared) && !namesShxFont(font)) continue;  // /F1

        ensureMain(text);
        const std::vector<FontRun> runs = runsOrFail(prepared, text);
        for (const FontRun& run : runs) {
            std::string message;
            if (!(run.symbol ? text.symbols : text.main).registerText(run.text, &message)) fail(message);
        }
        text.embedded.insert(id);
    }
    // The symbol font is placed only beside a main font: a page whose embedded texts are all symbols still
    // gets a main font with one glyph.
    if (!text.symbols.glyphs.empty() && text.main.glyphs.empty()) {
        std::string message;
        if (!text.main.registerText(" ", &message)) fail(message);
    }
}

void drawText(std::ostream& out, std::uint64_t id, const TextRec& record, const PageMapping& mapping,
              std::uint32_t fillRgb, PlotText& text) {
    const std::string prepared = preparePlotText(record.text);
    if (composesAsShx(record, prepared, fontNameOf(record, text), text)) {
        drawStrokes(out, record, mapping, text);
        return;
    }

    const double size = std::max(record.height * mapping.scale * kPointsPerMm, 1.0);
    rgb01(out, fillRgb);
    put(out, " rg\n");

    const bool embedded = text.embedded.contains(id);
    const double c = std::cos(record.rotation), n = std::sin(record.rotation);
    const double pitch = std::max(record.lineSpacing, 0.1) * record.height;
    std::string_view rest = prepared;
    for (std::size_t number = 0; !rest.empty(); ++number) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        const double d = pitch * static_cast<double>(number);
        put(out, "BT ");
        for (const double v : {c, n, -n, c}) {
            putNumber(out, v);
            out.put(' ');
        }
        mapping.pair(out, {record.position.x + n * d, record.position.y - c * d});
        put(out, " Tm ");
        putLineText(out, line, size, embedded, text);
        put(out, "ET\n");
    }
}

}  // namespace ov::pdf_plot
