/*
 * Turns characters into Type 3 glyph procedures drawn from installed fonts, and turns text into
 * the numbers of those glyphs. registerText decodes the text, asks Fonts for a face that has each
 * new character, loads the glyph in font units and lets FreeType walk its outline through
 * PathWriter, which writes PDF path operators. A glyph's number is its position in glyphs_, so
 * that list may only grow at its end. encode merely looks numbers up, so a text has to be
 * registered before it is encoded.
 */
#include "export/pdf/outline_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <utility>

#include "pdf_output.h"
#include "unicode_cmap.h"
#include "utf8_decode.h"

namespace ov::pdf_text {

namespace {

// decodeUtf8 moves the position on itself, which is why the loop has no step. After a failure the
// list holds the characters before the bad bytes, and both callers drop it.
bool decodeAll(std::string_view text, std::vector<std::uint32_t>& codepoints) {
    codepoints.clear();
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t cp = 0;
        if (pdf::decodeUtf8(text, at, cp) != pdf::Utf8Status::ok) return false;
        codepoints.push_back(cp);
    }
    return true;
}

// Four digits up to 0xFFFF and six above, so 0x1F600 is reported as U+01F600.
std::string codeName(std::uint32_t codepoint) { return "U+" + pdf::hexDigits(codepoint, codepoint > 0xFFFF ? 6 : 4); }

// The path operators of one outline, scaled from font units to 1000 per em; quadratic pieces become cubic.
struct PathWriter {
    // The operators go straight into the glyph's procedure, so the string must outlive the writer.
    std::string& out;
    // For a font with 2048 units per em the scale is 1000 / 2048, which takes 1024 units to 500.
    double scale;
    double x = 0, y = 0;  // the current point, font units

    // Each number is followed by a space, so the operator letter can be appended directly.
    void pair(double px, double py) {
        out += pdf::fixed(px * scale, 1);
        out += ' ';
        out += pdf::fixed(py * scale, 1);
        out += ' ';
    }
    // FreeType passes the writer back to the callbacks as an untyped pointer.
    static PathWriter& of(void* user) { return *static_cast<PathWriter*>(user); }
    // Returning 0 tells FreeType to go on. No close operator is written between contours, because
    // filling closes open subpaths by itself.
    static int moveTo(const FT_Vector* to, void* user) {
        PathWriter& w = of(user);
        w.pair(double(to->x), double(to->y));
        w.out += "m\n";
        w.x = double(to->x), w.y = double(to->y);
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        PathWriter& w = of(user);
        w.pair(double(to->x), double(to->y));
        w.out += "l\n";
        w.x = double(to->x), w.y = double(to->y);
        return 0;
    }
    // FreeType gives only the control and end points, so the start comes from x and y. Each cubic
    // control point lies two thirds of the way from an end to the quadratic one: from (0,0) by
    // (300,600) to (600,0) gives (200,400) and (400,400).
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        PathWriter& w = of(user);
        const double cx = double(control->x), cy = double(control->y), ex = double(to->x), ey = double(to->y);
        w.pair(w.x + 2.0 / 3.0 * (cx - w.x), w.y + 2.0 / 3.0 * (cy - w.y));
        w.pair(ex + 2.0 / 3.0 * (cx - ex), ey + 2.0 / 3.0 * (cy - ey));
        w.pair(ex, ey);
        w.out += "c\n";
        w.x = ex, w.y = ey;
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        PathWriter& w = of(user);
        w.pair(double(c1->x), double(c1->y));
        w.pair(double(c2->x), double(c2->y));
        w.pair(double(to->x), double(to->y));
        w.out += "c\n";
        w.x = double(to->x), w.y = double(to->y);
        return 0;
    }
};

}  // namespace

// The FreeType faces of the installed fonts in use, and which of them draws each character looked up.
struct OutlineFallback::Fonts {
    // Stays null when FreeType cannot start; drawerOf then skips the search and no character is
    // supported.
    FT_Library library = nullptr;
    // Owns the faces; the other two members only point to them. The index is part of the key
    // because a font collection holds several faces in one file.
    std::map<std::pair<std::string, int>, FT_Face> opened;  // null: a font that cannot serve
    std::vector<FT_Face> inUse;                             // in order of first use
    std::map<std::uint32_t, FT_Face> drawer;                // null: no installed font has it

    Fonts() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;
    // The faces go first, since closing the library frees any that are left and their pointers
    // would then be stale.
    ~Fonts() {
        for (const auto& [key, face] : opened)
            if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    // A scalable face whose licence allows embedding, or null.
    FT_Face open(const char* file, int index) {
        const auto key = std::make_pair(std::string(file), index);
        if (const auto it = opened.find(key); it != opened.end()) return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(library, file, index, &face) != 0) face = nullptr;
        // Fonts that permit only bitmaps are refused as well, because what goes into the PDF here
        // are outlines.
        const FT_UShort restricted = FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING | FT_FSTYPE_BITMAP_EMBEDDING_ONLY;
        // A zero em size must not pass, as registerText divides by it.
        if (face && (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 || (FT_Get_FSType_Flags(face) & restricted))) {
            FT_Done_Face(face);
            face = nullptr;
        }
        // A null is stored too, so an unusable font is opened only once however often it is
        // ranked.
        opened.emplace(key, face);
        return face;
    }

    // The installed fonts fontconfig ranks for the character, best first, until one has it.
    FT_Face find(std::uint32_t codepoint) {
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* wanted = FcCharSetCreate();
        if (!pattern || !wanted || !FcCharSetAddChar(wanted, codepoint) ||
            !FcPatternAddCharSet(pattern, FC_CHARSET, wanted) || !FcPatternAddBool(pattern, FC_SCALABLE, FcTrue)) {
            if (wanted) FcCharSetDestroy(wanted);
            if (pattern) FcPatternDestroy(pattern);
            return nullptr;
        }
        // The pattern holds its own reference to the set, so this one can be released.
        FcCharSetDestroy(wanted);
        // Both substitutions must come before the sort: they add the configured rules and the
        // defaults that the ranking relies on.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // Without trimming, the list keeps fonts whose characters are already covered by better
        // ranked ones; they are needed when an earlier font cannot be opened or embedded.
        FcFontSet* ranked = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        FT_Face found = nullptr;
        for (int i = 0; ranked && i < ranked->nfont && !found; ++i) {
            FcPattern* font = ranked->fonts[i];
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            // The ranking is by closeness, so the list also holds fonts without the character.
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, codepoint))
                continue;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
            // The index remains 0, the first face of the file, when the pattern has none.
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            FT_Face face = open(reinterpret_cast<const char*>(file), index);
            // Glyph 0 is the missing-glyph box. The face is asked again because its character map
            // may disagree with the set fontconfig recorded.
            if (face && FT_Get_Char_Index(face, codepoint) != 0) found = face;
        }
        // Released only after the loop, as the file names and character sets belong to the fonts
        // in this list.
        if (ranked) FcFontSetDestroy(ranked);
        return found;
    }

    // Looks in three places, cheapest first: the remembered answers, the faces in use, then all
    // installed fonts. A null answer is remembered as well.
    FT_Face drawerOf(std::uint32_t codepoint) {
        if (const auto it = drawer.find(codepoint); it != drawer.end()) return it->second;
        FT_Face face = nullptr;
        for (FT_Face f : inUse)
            if (FT_Get_Char_Index(f, codepoint) != 0) {
                face = f;
                break;
            }
        if (!face && library) {
            face = find(codepoint);
            // No face gets in twice: one already listed would have passed the same glyph test in
            // the loop above.
            if (face) inUse.push_back(face);
        }
        drawer.emplace(codepoint, face);
        return face;
    }
};

OutlineFallback::OutlineFallback() = default;
OutlineFallback::~OutlineFallback() = default;

bool OutlineFallback::supports(std::uint32_t codepoint) {
    if (numbers_.contains(codepoint)) return true;
    // registerText relies on this: once supports has accepted a new character, fonts_ exists and
    // its drawer has an entry for that character.
    if (!fonts_) fonts_ = std::make_unique<Fonts>();
    return fonts_->drawerOf(codepoint) != nullptr;
}

// Glyphs added before a failing character stay registered, so a later call with the same text
// takes up from there.
bool OutlineFallback::registerText(std::string_view text, std::string* error) {
    const auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    std::vector<std::uint32_t> codepoints;
    if (!decodeAll(text, codepoints)) return fail("Invalid UTF-8 print text");
    for (const std::uint32_t cp : codepoints) {
        // The three control characters get no number, so encode refuses a text that still contains
        // them.
        if (cp == 9 || cp == 10 || cp == 13 || numbers_.contains(cp)) continue;
        if (glyphs_.size() >= pdf::kMaxOutlineGlyphs) return fail("Too many distinct Unicode glyphs in one PDF");
        if (!supports(cp)) return fail("No installed font has " + codeName(cp));
        FT_Face face = fonts_->drawer.at(cp);
        // Unscaled loading gives coordinates in font units and needs no size set on the face;
        // embedded bitmaps are skipped because they have no outline.
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, cp),
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return fail("Cannot read the outline of " + codeName(cp));

        pdf::PdfOutlineGlyph g;
        g.codepoint = cp;
        const double scale = 1000.0 / face->units_per_EM;
        // An advance of 1139 units at 2048 per em is 556.15, stored as 556.
        g.width = static_cast<std::int32_t>(std::lround(double(face->glyph->metrics.horiAdvance) * scale));
        FT_Outline& outline = face->glyph->outline;
        // A blank such as the space has an advance but no points; it gets a width and a procedure
        // that paints nothing.
        if (outline.n_points > 0) {
            FT_BBox box;
            // This box also covers the control points, so it may be larger than the drawn shape
            // but not smaller.
            FT_Outline_Get_CBox(&outline, &box);
            // Rounding goes outwards, -10.3 to -11 and 500.2 to 501, so that the box does not cut
            // into the shape.
            g.box = {static_cast<std::int32_t>(std::floor(double(box.xMin) * scale)),
                     static_cast<std::int32_t>(std::floor(double(box.yMin) * scale)),
                     static_cast<std::int32_t>(std::ceil(double(box.xMax) * scale)),
                     static_cast<std::int32_t>(std::ceil(double(box.yMax) * scale))};
        }
        // d1: the glyph takes the colour of the text that shows it.
        g.procedure = std::to_string(g.width) + " 0 " + std::to_string(g.box[0]) + " " + std::to_string(g.box[1]) +
                      " " + std::to_string(g.box[2]) + " " + std::to_string(g.box[3]) + " d1\n";
        if (outline.n_points > 0) {
            PathWriter writer{g.procedure, scale};
            // The last two values, shift and delta, are zero so that the points arrive unchanged
            // and only PathWriter scales them.
            const FT_Outline_Funcs funcs{
                PathWriter::moveTo, PathWriter::lineTo, PathWriter::conicTo, PathWriter::cubicTo, 0, 0};
            if (FT_Outline_Decompose(&outline, &funcs, &writer) != 0)
                return fail("Cannot read the outline of " + codeName(cp));
            // Fills by the nonzero winding rule; the even-odd rule would leave holes where
            // contours overlap.
            g.procedure += "f";
        }
        // The number is the list's size before the glyph is appended, so this line must stay ahead
        // of the push.
        numbers_.emplace(cp, static_cast<std::uint32_t>(glyphs_.size()));
        glyphs_.push_back(std::move(g));
    }
    return true;
}

// Gives one number per character, repeats included: if A and B were registered first, ABA becomes
// 0, 1, 0.
bool OutlineFallback::encode(std::string_view text, std::vector<std::uint32_t>& out, std::string* error) const {
    std::vector<std::uint32_t> codepoints;
    if (!decodeAll(text, codepoints)) {
        if (error) *error = "Invalid UTF-8";
        return false;
    }
    std::vector<std::uint32_t> numbers;
    numbers.reserve(codepoints.size());
    for (const std::uint32_t cp : codepoints) {
        const auto it = numbers_.find(cp);
        if (it == numbers_.end()) {
            if (error) *error = "Text was not registered in PDF outline font";
            return false;
        }
        numbers.push_back(it->second);
    }
    out = std::move(numbers);
    return true;
}

}  // namespace ov::pdf_text
