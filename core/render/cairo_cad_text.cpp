#include "core/render/cairo_cad_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/geometry/utf8_text.h"

namespace ov::render {

namespace {

constexpr std::size_t kMaxFamilies = 64;
constexpr int kMaxCandidates = 256;  // fonts looked at for a character the family lacks
constexpr double kMeasureEm = 1000.0;
constexpr double kMaxEmPixels = 4096.0;
constexpr int kMaxLines = 4096;
constexpr std::size_t kMaxSizes = 8;  // scaled fonts whose advances a font keeps

// The fonts of one family: fontconfig's ranking for the family name, best first. Faces and their
// measurements are made when first drawn with; the font of each character is looked up once.
class FontSet {
public:
    explicit FontSet(const std::string& family) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
        if (!pattern) return;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        if (sorted) {
            for (int i = 0; i < sorted->nfont && static_cast<int>(fonts_.size()) < kMaxCandidates; ++i) {
                FcPattern* prepared = FcFontRenderPrepare(nullptr, pattern, sorted->fonts[i]);
                if (prepared) fonts_.emplace_back(prepared);
            }
            FcFontSetDestroy(sorted);
        }
        FcPatternDestroy(pattern);
    }
    ~FontSet() {
        for (Font& f : fonts_) {
            for (const Advances& a : f.sizes) cairo_scaled_font_destroy(a.font);
            if (f.measure) cairo_scaled_font_destroy(f.measure);
            if (f.face) cairo_font_face_destroy(f.face);
            FcPatternDestroy(f.pattern);
        }
    }
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    bool usable() { return !fonts_.empty() && face(0); }

    // How a character is drawn: its font (the family's own when it has it, else the first ranked that has it;
    // the family's own when none has it: its missing-glyph box is the honest answer then) and that font's
    // glyph, which no size changes. `known` is false where cairo takes no text with the character.
    struct Glyph {
        int font = 0;
        unsigned long index = 0;
        bool known = false;
    };

    const Glyph& glyphFor(std::uint32_t cp, std::string_view bytes) {
        const auto found = glyphOf_.find(cp);
        if (found != glyphOf_.end()) return found->second;
        Glyph g;
        for (int i = 0; i < static_cast<int>(fonts_.size()); ++i) {
            FcCharSet* cs = nullptr;
            if (FcPatternGetCharSet(fonts_[static_cast<std::size_t>(i)].pattern, FC_CHARSET, 0, &cs) == FcResultMatch &&
                FcCharSetHasChar(cs, cp) && face(i)) {
                g.font = i;
                break;
            }
        }
        if (cairo_scaled_font_t* font = measure(g.font)) {
            cairo_glyph_t* list = nullptr;
            int count = 0;
            if (cairo_scaled_font_text_to_glyphs(font, 0, 0, bytes.data(), static_cast<int>(bytes.size()), &list,
                                                 &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
                count == 1) {
                g.index = list[0].index;
                g.known = true;
            }
            if (list) cairo_glyph_free(list);
        }
        if (glyphOf_.size() >= 65536) glyphOf_.clear();
        return glyphOf_.emplace(cp, g).first->second;
    }

    // The advances of the font's glyphs at one size (a scaled font), looked up once each.
    struct Advances {
        cairo_scaled_font_t* font = nullptr;  // held
        std::unordered_map<unsigned long, std::array<double, 2>> of;
    };

    Advances& advances(int i, cairo_scaled_font_t* scaled) {
        std::vector<Advances>& sizes = fonts_[static_cast<std::size_t>(i)].sizes;
        for (std::size_t k = 0; k < sizes.size(); ++k)
            if (sizes[k].font == scaled) {
                if (k > 0) std::swap(sizes[k], sizes[0]);  // the size a pass draws with stays in front
                return sizes[0];
            }
        if (sizes.size() >= kMaxSizes) {
            cairo_scaled_font_destroy(sizes.back().font);
            sizes.pop_back();
        }
        sizes.insert(sizes.begin(), Advances{cairo_scaled_font_reference(scaled), {}});
        return sizes[0];
    }

    // Whether the font has pairs to kern (and its units per em then).
    bool kerns(int i) {
        Font& f = fonts_[static_cast<std::size_t>(i)];
        if (f.kerns == Kerns::Unknown) {
            f.kerns = Kerns::None;
            if (FT_Face face = f.measure ? cairo_ft_scaled_font_lock_face(f.measure) : nullptr) {
                if (FT_HAS_KERNING(face) && face->units_per_EM > 0) {
                    f.kerns = Kerns::Pairs;
                    f.unitsPerEm = face->units_per_EM;
                }
                cairo_ft_scaled_font_unlock_face(f.measure);
            }
        }
        return f.kerns == Kerns::Pairs;
    }

    // The pair's kerning in font units, as FreeType gives it unscaled; nullopt where it gives none.
    std::optional<long> kerning(int i, unsigned long left, unsigned long right) {
        Font& f = fonts_[static_cast<std::size_t>(i)];
        const std::uint64_t key = (static_cast<std::uint64_t>(left) << 32) | (right & 0xFFFFFFFFu);
        const auto found = f.pairs.find(key);
        if (found != f.pairs.end()) return found->second;
        std::optional<long> delta;
        if (FT_Face face = cairo_ft_scaled_font_lock_face(f.measure)) {
            FT_Vector d{0, 0};
            if (FT_Get_Kerning(face, static_cast<FT_UInt>(left), static_cast<FT_UInt>(right), FT_KERNING_UNSCALED,
                               &d) == 0)
                delta = static_cast<long>(d.x);
            cairo_ft_scaled_font_unlock_face(f.measure);
        } else {
            return std::nullopt;  // not kept: the face may lock next time
        }
        if (f.pairs.size() >= 65536) f.pairs.clear();
        f.pairs.emplace(key, delta);
        return delta;
    }

    long unitsPerEm(int i) const { return fonts_[static_cast<std::size_t>(i)].unitsPerEm; }

    cairo_font_face_t* face(int i) {
        Font& f = fonts_[static_cast<std::size_t>(i)];
        if (!f.face) {
            cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(f.pattern);
            if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
                cairo_font_face_destroy(face);
                return nullptr;
            }
            cairo_matrix_t size, identity;
            cairo_matrix_init_scale(&size, kMeasureEm, kMeasureEm);
            cairo_matrix_init_identity(&identity);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
            f.measure = cairo_scaled_font_create(face, &size, &identity, options);
            cairo_font_options_destroy(options);
            cairo_text_extents_t capital;
            cairo_scaled_font_text_extents(f.measure, "H", &capital);
            // A font without a capital H keeps the proportion of common sans fonts.
            f.capRatio = capital.height > 0 ? -capital.y_bearing / kMeasureEm : 0.72;
            f.face = face;
        }
        return f.face;
    }

    // Cap height over em of the family's own font, which sizes every run of a text.
    double capRatio() { return face(0) ? fonts_.front().capRatio : 0.72; }

    // The font's face at the measuring size, for widths.
    cairo_scaled_font_t* measure(int i) { return face(i) ? fonts_[static_cast<std::size_t>(i)].measure : nullptr; }

private:
    enum class Kerns : std::uint8_t { Unknown, None, Pairs };
    struct Font {
        explicit Font(FcPattern* p) : pattern(p) {}
        FcPattern* pattern;
        cairo_font_face_t* face = nullptr;
        cairo_scaled_font_t* measure = nullptr;  // at kMeasureEm, for widths
        double capRatio = 0.0;
        std::vector<Advances> sizes;  // most recently drawn first
        Kerns kerns = Kerns::Unknown;
        long unitsPerEm = 0;
        std::unordered_map<std::uint64_t, std::optional<long>> pairs;
    };
    std::vector<Font> fonts_;
    std::unordered_map<std::uint32_t, Glyph> glyphOf_;
};

struct Run {
    int font = 0;
    std::string text;
    std::vector<unsigned long> glyphs;  // one a character, while every character's glyph is known
    bool known = true;
};

// The run's glyphs from x = pen on the baseline as cairo lays the text out, each pair kerned as the font kerns
// it (as SVG viewers and ezdxf kern); returns the pen after the run. `em` is the font's size in the scaled
// font's user space.
double shapeText(cairo_scaled_font_t* font, const std::string& run, double pen, double em,
                 std::vector<cairo_glyph_t>& glyphs) {
    glyphs.clear();
    cairo_glyph_t* list = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, pen, 0, run.data(), static_cast<int>(run.size()), &list, &count, nullptr,
                                         nullptr, nullptr) != CAIRO_STATUS_SUCCESS ||
        count <= 0) {
        if (list) cairo_glyph_free(list);
        return pen;
    }
    cairo_text_extents_t last;
    cairo_scaled_font_glyph_extents(font, &list[count - 1], 1, &last);
    double shift = 0;
    if (FT_Face face = cairo_ft_scaled_font_lock_face(font)) {
        if (FT_HAS_KERNING(face) && face->units_per_EM > 0)
            for (int i = 1; i < count; ++i) {
                FT_Vector delta{0, 0};
                if (FT_Get_Kerning(face, static_cast<FT_UInt>(list[i - 1].index), static_cast<FT_UInt>(list[i].index),
                                   FT_KERNING_UNSCALED, &delta) == 0)
                    shift += static_cast<double>(delta.x) * em / face->units_per_EM;
                list[i].x += shift;
            }
        cairo_ft_scaled_font_unlock_face(font);
    }
    const double end = list[count - 1].x + last.x_advance;
    glyphs.assign(list, list + count);
    cairo_glyph_free(list);
    return end;
}

// As shapeText, from the glyphs, advances and kerning the font set keeps: the same arithmetic in the same
// order, so the same positions to the last bit, without cairo decoding the text and FreeType searching its
// tables for every text of a pass.
double shapeRun(FontSet& set, const Run& r, cairo_scaled_font_t* font, double pen, double em,
                std::vector<cairo_glyph_t>& glyphs) {
    if (!r.known || r.glyphs.empty() || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS)
        return shapeText(font, r.text, pen, em, glyphs);
    FontSet::Advances& sized = set.advances(r.font, font);
    const auto advance = [&](unsigned long index) -> const std::array<double, 2>* {
        const auto found = sized.of.find(index);
        if (found != sized.of.end()) return &found->second;
        const cairo_glyph_t one{index, 0, 0};
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(font, &one, 1, &e);
        if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return nullptr;
        if (sized.of.size() >= 65536) sized.of.clear();
        return &sized.of.emplace(index, std::array<double, 2>{e.x_advance, e.y_advance}).first->second;
    };
    const std::size_t count = r.glyphs.size();
    glyphs.resize(count);
    double x = pen, y = 0;
    const std::array<double, 2>* step = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        glyphs[i] = {r.glyphs[i], x, y};
        step = advance(r.glyphs[i]);
        if (!step) return shapeText(font, r.text, pen, em, glyphs);
        x += (*step)[0];
        y += (*step)[1];
    }
    // The last glyph's advance as cairo measures one glyph where it stands.
    const double lastX = glyphs[count - 1].x;
    const double lastAdvance = (lastX + (*step)[0]) - lastX;
    if (set.kerns(r.font)) {
        const double units = static_cast<double>(set.unitsPerEm(r.font));
        double shift = 0;
        for (std::size_t i = 1; i < count; ++i) {
            if (const std::optional<long> delta = set.kerning(r.font, glyphs[i - 1].index, glyphs[i].index))
                shift += static_cast<double>(*delta) * em / units;
            glyphs[i].x += shift;
        }
    }
    return glyphs[count - 1].x + lastAdvance;
}

std::mutex& cacheLock() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::unique_ptr<FontSet>, std::less<>>& fontSets() {
    static std::map<std::string, std::unique_ptr<FontSet>, std::less<>> sets;
    return sets;
}

FontSet& fontSet(std::string_view family) {
    auto& sets = fontSets();
    const auto it = sets.find(family);
    if (it != sets.end()) return *it->second;
    if (sets.size() >= kMaxFamilies) sets.clear();
    const std::string name(family.empty() ? std::string_view("sans") : family);
    return *sets.emplace(std::string(family), std::make_unique<FontSet>(name)).first->second;
}

// The line cut where the font changes; a tab draws as four blanks, other control characters not at all.
void splitRuns(FontSet& set, std::string_view line, std::vector<Run>& runs) {
    std::size_t used = 0;  // the runs of the previous line lend their memory
    const auto next = [&](int font) -> Run& {
        if (used == runs.size()) runs.emplace_back();
        Run& r = runs[used++];
        r.font = font;
        r.text.clear();
        r.glyphs.clear();
        r.known = true;
        return r;
    };
    for (std::size_t i = 0; i < line.size();) {
        std::size_t n = 1;
        std::uint32_t cp = utf8CodePoint(line, i, n);
        std::string_view bytes = line.substr(i, n);
        i += n;
        std::size_t repeat = 1;
        if (cp == '\t') {
            cp = ' ';
            bytes = " ";
            repeat = 4;
        } else if (cp < 0x20 || cp == 0x7F) {
            continue;
        } else if (cp == 0xFFFD && bytes != "\xEF\xBF\xBD") {
            bytes = "\xEF\xBF\xBD";  // cairo takes well-formed text only
        }
        const FontSet::Glyph& glyph = set.glyphFor(cp, bytes);
        Run& run = used > 0 && runs[used - 1].font == glyph.font ? runs[used - 1] : next(glyph.font);
        for (std::size_t k = 0; k < repeat; ++k) {
            run.text.append(bytes);
            run.glyphs.push_back(glyph.index);
        }
        run.known = run.known && glyph.known;
    }
    runs.resize(used);
}

// From the pen's start to the right edge of the last ink, in cap heights of the family's own font.
double advanceLocked(FontSet& set, std::string_view line, std::vector<Run>& runs) {
    splitRuns(set, line, runs);
    std::vector<cairo_glyph_t> glyphs;
    double pen = 0, right = 0;
    for (const Run& r : runs) {
        cairo_scaled_font_t* font = set.measure(r.font);
        if (!font) continue;
        pen = shapeRun(set, r, font, pen, kMeasureEm, glyphs);
        if (glyphs.empty()) continue;
        // cairo gives the ink from the run's first glyph.
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(font, glyphs.data(), static_cast<int>(glyphs.size()), &e);
        if (e.width > 0) right = std::max(right, glyphs[0].x + e.x_bearing + e.width);
    }
    return right / kMeasureEm / set.capRatio();
}

// The marks of advanceLocked: each character's first glyph's place and the rightmost ink of its glyphs (a tab's
// four blanks, a control character none), in the order splitRuns takes them.
void marksLocked(FontSet& set, std::string_view line, std::vector<Run>& runs, std::vector<TextMark>& marks) {
    splitRuns(set, line, runs);
    std::vector<cairo_glyph_t> glyphs;
    std::size_t i = 0;  // the next character of the line
    double pen = 0;
    for (const Run& r : runs) {
        cairo_scaled_font_t* font = set.measure(r.font);
        pen = font ? shapeRun(set, r, font, pen, kMeasureEm, glyphs) : pen;
        if (!font) glyphs.clear();
        std::size_t g = 0;  // the run's next glyph
        for (std::size_t taken = 0; taken < r.glyphs.size() && i < line.size();) {
            std::size_t n = 1;
            const std::uint32_t cp = utf8CodePoint(line, i, n);
            const std::size_t byte = i;
            i += n;
            if (cp != '\t' && (cp < 0x20 || cp == 0x7F)) continue;
            const std::size_t count = cp == '\t' ? 4 : 1;
            taken += count;
            if (g + count > glyphs.size()) {
                g = glyphs.size();
                continue;
            }
            TextMark mark{byte, glyphs[g].x / kMeasureEm / set.capRatio(), -HUGE_VAL};
            for (std::size_t k = 0; k < count; ++k, ++g) {
                cairo_text_extents_t e;
                cairo_scaled_font_glyph_extents(font, &glyphs[g], 1, &e);
                if (e.width > 0)
                    mark.right =
                        std::max(mark.right, (glyphs[g].x + e.x_bearing + e.width) / kMeasureEm / set.capRatio());
            }
            marks.push_back(mark);
        }
    }
}

// Drawing text scales with the view: glyph advances stay unrounded so a line keeps its length at any zoom.
const cairo_font_options_t* drawingOptions() {
    static cairo_font_options_t* const options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        return o;
    }();
    return options;
}

// The runs and glyphs of the line being drawn, kept from text to text (under the cache's lock) for their memory.
std::vector<cairo_glyph_t>& shapedGlyphs() {
    static std::vector<cairo_glyph_t> glyphs;
    return glyphs;
}

std::vector<Run>& lineRuns() {
    static std::vector<Run> runs;
    return runs;
}

bool isIdentity(const cairo_matrix_t& m) {
    return m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1 && m.x0 == 0 && m.y0 == 0;
}

bool isTranslation(const cairo_matrix_t& m) { return m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1; }

// Whether the surface drawn on maps user space to its pixels unmoved and unscaled.
bool deviceIsIdentity(cairo_t* cr) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    double x = 0, y = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &x, &y);
    cairo_surface_get_device_scale(target, &sx, &sy);
    return x == 0 && y == 0 && sx == 1 && sy == 1;
}

bool finite(const CairoTextPlacement& at) {
    return isFinite(at.origin) && std::isfinite(at.pixelsPerUnit) && std::isfinite(at.rotation) &&
           std::isfinite(at.scaleX) && std::isfinite(at.scaleY);
}

}  // namespace

void forgetCadFonts() {
    const std::lock_guard<std::mutex> hold(cacheLock());
    fontSets().clear();
}

double cadTextAdvance(std::string_view family, std::string_view line) {
    const std::lock_guard<std::mutex> hold(cacheLock());
    FontSet& set = fontSet(family);
    if (!set.usable()) return estimatedTextAdvance(line);
    std::vector<Run> runs;
    return advanceLocked(set, line, runs);
}

void cadTextMarks(std::string_view family, std::string_view line, std::vector<TextMark>& marks) {
    const std::lock_guard<std::mutex> hold(cacheLock());
    FontSet& set = fontSet(family);
    if (!set.usable()) return estimatedTextMarks(line, marks);
    std::vector<Run> runs;
    marksLocked(set, line, runs, marks);
}

bool cadFontUsable(std::string_view family) {
    const std::lock_guard<std::mutex> hold(cacheLock());
    return fontSet(family).usable();
}

bool paintCadText(cairo_t* cr, const TextLayoutInput& text, std::string_view family, const CairoTextPlacement& at) {
    if (!cr || !finite(at) || !std::isfinite(text.height)) return false;
    if (text.text.empty() || !(text.height > 0) || !(at.pixelsPerUnit > 0)) return true;
    if (text.height * at.pixelsPerUnit < 0.6) return true;
    const std::lock_guard<std::mutex> hold(cacheLock());
    FontSet& set = fontSet(family);
    if (!set.usable()) return false;
    std::vector<Run>& runs = lineRuns();
    // Widths matter only where a line does not start at the insertion point, or where lines run along it.
    const std::uint8_t h = text.alignment.horizontal;
    const bool measured =
        h != text_align::kLeft || (text.referenceWidth > 0 && !text.multiline) || !text.strokes.empty();
    // Unmeasured lines start at the insertion point whatever their width, which the painting never reads.
    const TextLayout layout =
        measured
            ? layoutText(
                  text, [&](std::string_view line) { return advanceLocked(set, line, runs); }, {},
                  [&](std::string_view line, std::vector<TextMark>& marks) { marksLocked(set, line, runs, marks); })
            : layoutText(text, [](std::string_view) { return 0.0; });
    const double s = at.pixelsPerUnit;
    const double em = std::min(layout.capHeight * s / set.capRatio(), kMaxEmPixels);
    if (!(em > 0)) return true;
    const std::vector<std::array<Vec2, 2>> strokes = textStrokeSegments(layout);
    // The text's frame: the caller's moved, turned and stretched as cairo_translate, cairo_rotate and
    // cairo_scale would (the same products); each line's is the frame moved to the line and stretched along it.
    cairo_matrix_t start;
    cairo_get_matrix(cr, &start);
    cairo_matrix_t frame = start;
    cairo_matrix_translate(&frame, at.origin.x, at.origin.y);
    cairo_matrix_rotate(&frame, -at.rotation);
    cairo_matrix_scale(&frame, std::clamp(at.scaleX, 0.01, 100.0),
                       std::copysign(std::clamp(std::abs(at.scaleY), 0.01, 100.0), at.scaleY));
    const double xScale = std::clamp(layout.xScale, 0.01, 100.0);
    const auto placedLine = [&](const TextLayoutLine& line) {
        cairo_matrix_t placed = frame;
        cairo_matrix_translate(&placed, line.origin.x * s, -line.origin.y * s);
        cairo_matrix_scale(&placed, xScale, 1.0);
        return placed;
    };
    // Unturned, unstretched text on a device-space context: every line's frame only moves, and cairo moves
    // glyphs by adding the move to them. The glyphs are given moved with the context left as it is, so the
    // font state the context keeps from the previous text serves this one without being looked up again.
    cairo_matrix_t linear = frame;
    cairo_matrix_scale(&linear, xScale, 1.0);
    const bool moveOnly = strokes.empty() && isIdentity(start) && isTranslation(linear) && deviceIsIdentity(cr);
    if (!moveOnly) {
        cairo_save(cr);
        cairo_set_matrix(cr, &frame);
    }
    cairo_set_font_options(cr, drawingOptions());
    int drawn = 0;
    std::vector<cairo_glyph_t>& glyphs = shapedGlyphs();
    for (const TextLayoutLine& line : layout.lines) {
        if (++drawn > kMaxLines) break;
        if (line.text.empty()) continue;
        splitRuns(set, line.text, runs);
        const cairo_matrix_t placed = placedLine(line);
        if (!moveOnly) cairo_set_matrix(cr, &placed);
        double pen = 0;
        for (const Run& r : runs) {
            cairo_set_font_face(cr, set.face(r.font));
            cairo_set_font_size(cr, em);
            pen = shapeRun(set, r, cairo_get_scaled_font(cr), pen, em, glyphs);
            if (moveOnly)
                for (cairo_glyph_t& g : glyphs) {
                    g.x += placed.x0;
                    g.y += placed.y0;
                }
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        }
    }
    cairo_new_path(cr);
    if (moveOnly) return true;
    cairo_set_matrix(cr, &frame);
    for (const auto& [a, b] : strokes) {
        cairo_move_to(cr, a.x * s, -a.y * s);
        cairo_line_to(cr, b.x * s, -b.y * s);
    }
    cairo_restore(cr);
    if (!strokes.empty()) {
        // The path keeps the text's frame; the pen is sized on the device.
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, std::max(kTextStrokeWeight * layout.capHeight * s * std::abs(at.scaleY), 1.0));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    return true;
}

}  // namespace ov::render
