#include "core/geometry/text_layout.h"

#include <algorithm>
#include <cmath>

#include "core/geometry/ascii_text.h"
#include "core/geometry/utf8_text.h"

namespace ov {

namespace {

// DejaVu Sans in font units (2048 an em) for U+0020..U+007E and U+00A0..U+00FF: each glyph's advance and the
// right edge of its ink (0 for a blank); its capitals stand 1493 units tall.
constexpr std::uint16_t kAsciiAdvance[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,  1303, 1303, 1303,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087, 2048, 1401, 1405, 1430, 1577, 1294,
    1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612, 1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403,
    1251, 1403, 799,  690,  799,  1716, 1024, 1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186,
    569,  1995, 1298, 1253, 1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};
constexpr std::uint16_t kAsciiInk[95] = {
    0,    512,  745,  1559, 1133, 1833, 1534, 367,  635,  623,  963,  1499, 451,  639,  430,  690,  1167, 1114, 1098,
    1139, 1188, 1124, 1174, 1128, 1163, 1159, 451,  451,  1499, 1499, 1499, 944,  1905, 1384, 1260, 1319, 1456, 1163,
    1059, 1419, 1339, 403,  403,  1386, 1130, 1567, 1331, 1497, 1165, 1497, 1364, 1186, 1257, 1321, 1384, 1958, 1339,
    1255, 1311, 600,  690,  623,  1499, 1044, 649,  1069, 1188, 999,  1114, 1151, 760,  1114, 1124, 377,  377,  1180,
    377,  1821, 1124, 1141, 1188, 1114, 842,  967,  754,  1112, 1151, 1589, 1145, 1151, 987,  1047, 430,  1047, 1499};
constexpr std::uint16_t kLatin1Advance[96] = {
    651,  821,  1303, 1303, 1303, 1303, 690,  1024, 1024, 2048, 965,  1253, 1716, 739,  2048, 1024,
    1024, 1716, 821,  821,  1024, 1303, 1303, 651,  1024, 821,  965,  1253, 1985, 1985, 1985, 1087,
    1401, 1401, 1401, 1401, 1401, 1401, 1995, 1430, 1294, 1294, 1294, 1294, 604,  604,  604,  604,
    1587, 1532, 1612, 1612, 1612, 1612, 1612, 1716, 1612, 1499, 1499, 1499, 1499, 1251, 1239, 1290,
    1255, 1255, 1255, 1255, 1255, 1255, 2011, 1126, 1260, 1260, 1260, 1260, 569,  569,  569,  569,
    1253, 1298, 1253, 1253, 1253, 1253, 1253, 1716, 1253, 1298, 1298, 1298, 1298, 1212, 1300, 1212};
constexpr std::uint16_t kLatin1Ink[96] = {
    0,    512,  1059, 1122, 1212, 1219, 430,  930,  809,  1765, 827,  1061, 1499, 639,  1765, 811,
    829,  1499, 692,  717,  850,  1253, 1081, 430,  705,  709,  868,  1096, 1919, 1855, 1919, 940,
    1384, 1384, 1384, 1384, 1384, 1384, 1864, 1319, 1163, 1163, 1163, 1163, 442,  543,  608,  600,
    1466, 1331, 1497, 1497, 1497, 1497, 1497, 1436, 1509, 1321, 1321, 1321, 1321, 1255, 1165, 1196,
    1069, 1069, 1069, 1069, 1069, 1069, 1903, 999,  1151, 1151, 1151, 1151, 422,  623,  604,  582,
    1141, 1124, 1141, 1141, 1141, 1141, 1141, 1499, 1180, 1112, 1112, 1112, 1112, 1151, 1188, 1151};
// Its kerning of printable ASCII pairs (left, right, adjustment), ordered by the pair: the widths of kerning
// renderers (SVG viewers, ezdxf through matplotlib) and of the canvas, which kerns too.
struct KernPair {
    std::uint8_t left, right;
    std::int16_t adjust;
};
constexpr KernPair kAsciiKerning[] = {
    {45, 65, -45},   {45, 66, -73},   {45, 71, 75},    {45, 74, 114},   {45, 79, 57},    {45, 81, 75},
    {45, 84, -188},  {45, 86, -120},  {45, 87, -83},   {45, 88, -102},  {45, 89, -243},  {45, 111, 38},
    {45, 118, -55},  {45, 121, -36},  {65, 45, -45},   {65, 46, -36},   {65, 58, -36},   {65, 65, 57},
    {65, 67, -36},   {65, 71, -36},   {65, 79, -36},   {65, 81, -36},   {65, 84, -159},  {65, 86, -131},
    {65, 87, -112},  {65, 89, -159},  {65, 99, -36},   {65, 100, -36},  {65, 101, -36},  {65, 102, -73},
    {65, 111, -36},  {65, 113, -36},  {65, 116, -36},  {65, 118, -120}, {65, 119, -83},  {65, 121, -139},
    {66, 67, -36},   {66, 71, -36},   {66, 79, -36},   {66, 83, -36},   {66, 86, -63},   {66, 87, -73},
    {66, 89, -112},  {67, 89, -36},   {68, 65, -36},   {68, 86, -36},   {68, 89, -112},  {70, 46, -329},
    {70, 58, -159},  {70, 65, -188},  {70, 83, -36},   {70, 84, -36},   {70, 97, -188},  {70, 101, -112},
    {70, 105, -149}, {70, 111, -73},  {70, 114, -149}, {70, 117, -112}, {70, 121, -188}, {71, 84, -73},
    {71, 89, -102},  {72, 46, -36},   {74, 45, -73},   {74, 65, -36},   {75, 45, -215},  {75, 65, -36},
    {75, 67, -112},  {75, 79, -112},  {75, 84, -159},  {75, 85, -55},   {75, 87, -73},   {75, 89, -73},
    {75, 97, -36},   {75, 101, -102}, {75, 111, -102}, {75, 117, -102}, {75, 121, -149}, {76, 45, -36},
    {76, 65, 47},    {76, 79, -73},   {76, 84, -282},  {76, 85, -102},  {76, 86, -225},  {76, 87, -188},
    {76, 89, -272},  {76, 101, -36},  {76, 111, -36},  {76, 117, -36},  {76, 121, -188}, {79, 45, 57},
    {79, 46, -83},   {79, 58, -36},   {79, 65, -36},   {79, 86, -36},   {79, 88, -131},  {79, 89, -112},
    {80, 45, -45},   {80, 46, -319},  {80, 65, -131},  {80, 89, -45},   {80, 97, -92},   {80, 101, -73},
    {80, 105, -45},  {80, 110, -36},  {80, 111, -73},  {80, 114, -36},  {80, 115, -36},  {80, 117, -36},
    {81, 45, 57},    {82, 45, -83},   {82, 46, -73},   {82, 58, -63},   {82, 65, -83},   {82, 67, -102},
    {82, 84, -149},  {82, 86, -112},  {82, 87, -83},   {82, 89, -131},  {82, 97, -45},   {82, 101, -92},
    {82, 111, -92},  {82, 117, -92},  {82, 121, -112}, {83, 65, 38},    {84, 45, -188},  {84, 46, -243},
    {84, 58, -225},  {84, 65, -159},  {84, 67, -120},  {84, 84, -36},   {84, 97, -339},  {84, 99, -348},
    {84, 101, -348}, {84, 105, -63},  {84, 111, -348}, {84, 114, -301}, {84, 115, -339}, {84, 117, -311},
    {84, 119, -339}, {84, 121, -319}, {85, 90, -36},   {86, 45, -120},  {86, 46, -264},  {86, 58, -167},
    {86, 65, -131},  {86, 79, -36},   {86, 97, -159},  {86, 101, -159}, {86, 105, -45},  {86, 111, -159},
    {86, 117, -139}, {86, 121, -55},  {87, 45, -83},   {87, 46, -235},  {87, 58, -120},  {87, 65, -112},
    {87, 97, -131},  {87, 101, -120}, {87, 105, -45},  {87, 111, -120}, {87, 114, -92},  {87, 117, -73},
    {87, 121, -36},  {88, 45, -102},  {88, 67, -149},  {88, 79, -131},  {88, 84, -36},   {88, 101, -92},
    {89, 45, -243},  {89, 46, -415},  {89, 58, -272},  {89, 65, -159},  {89, 67, -112},  {89, 79, -112},
    {89, 97, -282},  {89, 101, -272}, {89, 105, -73},  {89, 111, -272}, {89, 117, -235}, {90, 45, -36},
    {101, 120, -36}, {102, 45, -112}, {102, 46, -149}, {102, 58, -73},  {102, 116, -36}, {102, 119, -36},
    {102, 121, -36}, {107, 97, -36},  {107, 101, -73}, {107, 111, -73}, {107, 117, -63}, {107, 121, -73},
    {111, 45, 38},   {111, 46, -36},  {111, 120, -63}, {114, 45, -131}, {114, 46, -188}, {114, 58, -36},
    {114, 99, -45},  {114, 100, -36}, {114, 101, -45}, {114, 103, -36}, {114, 104, -36}, {114, 109, -36},
    {114, 110, -36}, {114, 111, -45}, {114, 113, -36}, {114, 114, -36}, {114, 120, -55}, {118, 45, -55},
    {118, 46, -159}, {118, 58, -112}, {119, 46, -188}, {119, 58, -112}, {120, 99, -36},  {120, 101, -63},
    {120, 111, -63}, {121, 45, -36},  {121, 46, -292}, {121, 58, -149}};
constexpr double kCapUnits = 1493.0;
constexpr double kAverageAdvance = 1300.0 / kCapUnits;
// A CJK font's em over its cap height (Noto Sans CJK: 1000 and 733).
constexpr double kWideAdvance = 1000.0 / 733.0;

bool isWide(std::uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

struct Glyph {
    double advance = 0;  // cap heights
    double ink = 0;      // right edge of the ink from the glyph's origin; 0 for a blank
};

Glyph glyphOf(std::uint32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return {kAsciiAdvance[cp - 0x20] / kCapUnits, kAsciiInk[cp - 0x20] / kCapUnits};
    if (cp >= 0xA0 && cp <= 0xFF) return {kLatin1Advance[cp - 0xA0] / kCapUnits, kLatin1Ink[cp - 0xA0] / kCapUnits};
    if (cp == '\t') return {4 * kAsciiAdvance[0] / kCapUnits, 0.0};
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x200B && cp <= 0x200F) || cp == 0xFEFF) return {};  // nothing drawn
    if (isWide(cp)) return {kWideAdvance, 0.95 * kWideAdvance};
    return {kAverageAdvance, 0.9 * kAverageAdvance};
}

double kerning(std::uint32_t left, std::uint32_t right) {
    if (left < 0x20 || left >= 0x7F || right < 0x20 || right >= 0x7F) return 0.0;
    const auto key = [](const KernPair& k) { return (k.left << 8) | k.right; };
    const int wanted = static_cast<int>((left << 8) | right);
    const KernPair* end = std::end(kAsciiKerning);
    const KernPair* at =
        std::lower_bound(std::begin(kAsciiKerning), end, wanted, [&](const KernPair& k, int w) { return key(k) < w; });
    return at != end && key(*at) == wanted ? at->adjust / kCapUnits : 0.0;
}

// A line set character by character: where the pen stands and where the ink ends so far.
struct Pen {
    double pen = 0, right = 0;
    std::uint32_t previous = 0;

    // The glyph's advance; the pen moves past it.
    double add(std::uint32_t cp) {
        const Glyph g = glyphOf(cp);
        pen += kerning(previous, cp);
        previous = cp;
        if (g.ink > 0) right = std::max(right, pen + g.ink);
        pen += g.advance;
        return g.advance;
    }
};

// Calls line(text) for every line of the input: its own lines, each paragraph of a paragraph text wrapped at
// the reference width by the estimated widths. Breaks fall after blanks (the blank is dropped) and around
// wide characters; a word wider than the box stays whole.
template <typename Visit>
void forEachLine(const TextLayoutInput& in, Visit&& line) {
    const double limit = in.multiline && in.referenceWidth > 0 && in.height > 0
                             ? in.referenceWidth / (in.height * std::max<double>(in.alignment.widthFactor, 1e-6))
                             : 0.0;
    std::string_view rest = in.text;
    for (;;) {
        const std::size_t feed = rest.find('\n');
        std::string_view paragraph = rest.substr(0, feed);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
        if (limit <= 0) {
            line(paragraph);
        } else {
            // start: first byte of the line; lastBreak: end of the line if it breaks at the latest opportunity;
            // resume: where the next line starts after that break.
            // A line ends where its last ink does. A break falls after a blank (the blank is dropped) or on
            // either side of a wide character; the line then starts afresh at the break.
            std::size_t start = 0, breakAt = 0, resume = 0;
            bool haveBreak = false;
            Pen pen;
            for (std::size_t i = 0; i < paragraph.size();) {
                std::size_t n = 1;
                const std::uint32_t cp = utf8CodePoint(paragraph, i, n);
                const bool wide = isWide(cp);
                if ((cp == ' ' || (wide && i > start)) && i > start) {
                    breakAt = i, resume = cp == ' ' ? i + n : i, haveBreak = true;
                }
                Pen trial = pen;
                trial.add(cp);
                if (trial.right > limit * (1 + 1e-9) && cp != ' ' && haveBreak && breakAt > start) {
                    line(paragraph.substr(start, breakAt - start));
                    start = resume;
                    haveBreak = false;
                    pen = Pen{};
                    // The characters between the break and here start the new line.
                    for (std::size_t k = start; k < i;) {
                        std::size_t m = 1;
                        pen.add(utf8CodePoint(paragraph, k, m));
                        k += m;
                    }
                    trial = pen;
                    trial.add(cp);
                }
                pen = trial;
                i += n;
                if (wide) breakAt = i, resume = i, haveBreak = true;
            }
            line(paragraph.substr(start));
        }
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
}

// The stroke runs of the input that fall on the line, measured with the painter's widths (`unit` drawing units
// to one of them). A run starts where the pen stands at its first letter: the line's ink end less that of the
// rest of the line from there; it ends at the ink end of the line up to its last letter. With the painter's
// marks both come from one walk of the line (a suffix set afresh keeps its letters' places relative to its
// first), so a line of many runs costs no more than one measurement.
void addStrokes(const TextLayoutInput& in, TextLayoutLine& line, const TextAdvance& advance, const TextMarks& marks,
                double unit, std::vector<TextMark>& set, std::vector<double>& restRight) {
    const std::size_t begin = static_cast<std::size_t>(line.text.data() - in.text.data());
    const std::size_t end = begin + line.text.size();
    auto run = std::lower_bound(in.strokes.begin(), in.strokes.end(), begin,
                                [](const TextStrokeRun& r, std::size_t at) { return r.end <= at; });
    if (run == in.strokes.end() || run->begin >= end) return;
    if (marks) {
        set.clear();
        marks(line.text, set);
        // restRight[k]: the rightmost ink of the marks from k on.
        restRight.assign(set.size() + 1, -HUGE_VAL);
        for (std::size_t k = set.size(); k-- > 0;) restRight[k] = std::max(restRight[k + 1], set[k].right);
    }
    std::size_t first = 0, last = 0;  // the first mark at or after a run's start; the first after its end
    double prefixRight = 0.0;         // ink end of the marks before `last`
    // The ink end of the line from byte b on, set afresh; of the line up to byte e.
    const auto restInk = [&](std::size_t b) {
        if (!marks) return advance(line.text.substr(b));
        while (first < set.size() && set[first].byte < b) ++first;
        return first < set.size() ? std::max(0.0, restRight[first] - set[first].place) : 0.0;
    };
    const auto inkUpTo = [&](std::size_t e) {
        if (!marks) return advance(line.text.substr(0, e));
        for (; last < set.size() && set[last].byte < e; ++last) prefixRight = std::max(prefixRight, set[last].right);
        return prefixRight;
    };
    double whole = -1.0;
    for (; run != in.strokes.end() && run->begin < end; ++run) {
        const std::size_t b = std::max<std::size_t>(run->begin, begin) - begin;
        const std::size_t e = std::min<std::size_t>(run->end, end) - begin;
        double from = 0.0;
        if (b > 0) {
            if (whole < 0) whole = advance(line.text);
            from = (whole - restInk(b)) * unit;
        }
        const double to = inkUpTo(e) * unit;
        if (to > from) line.strokes.push_back({run->kinds, from, to});
    }
}

bool fitted(const TextLayoutInput& in) {
    const std::uint8_t h = in.alignment.horizontal;
    return !in.multiline && (h == text_align::kAligned || h == text_align::kFit) && in.referenceWidth > 0;
}

// How far the first baseline sits above the insertion point (negative: below it), for n lines.
double firstBaseline(const TextLayoutInput& in, double cap, double pitch, std::size_t n,
                     const TextFontProportions& font) {
    const double drop = pitch * static_cast<double>(n > 0 ? n - 1 : 0);  // first to last baseline
    if (in.alignment.horizontal == text_align::kMiddle && !fitted(in))
        return -(font.xHeight * cap - drop) / 2;  // centred on the lower-case letters
    switch (in.alignment.vertical) {
        case text_align::kBottom: return drop + font.descender * cap;
        case text_align::kVerticalMiddle:
            // A paragraph centres on its lower-case letters, a single-line text on its capitals.
            return -((in.multiline ? font.xHeight : 1.0) * cap - drop) / 2;
        case text_align::kTop: return -cap;
        default: return 0.0;
    }
}

double lineStart(std::uint8_t horizontal, double width) {
    switch (horizontal) {
        case text_align::kCenter:
        case text_align::kMiddle: return -width / 2;
        case text_align::kRight: return -width;
        default: return 0.0;
    }
}

}  // namespace

std::string cadFontFamily(std::string_view name) {
    if (name.empty()) return "sans";
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) {
        if (slash + 1 == name.size()) return "sans";
        name.remove_prefix(slash + 1);
    }
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty() || name.size() > 128) return "sans";
    const std::string lower = lowerAscii(std::string(name));
    auto endsWith = [&lower](std::string_view suffix) {
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".shx")) return "sans";
    if (endsWith(".ttf") || endsWith(".otf") || endsWith(".ttc")) name.remove_suffix(4);
    if (name.empty()) return "sans";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "sans";
    return std::string(name);
}

double estimatedTextAdvance(std::string_view line) {
    Pen pen;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t n = 1;
        pen.add(utf8CodePoint(line, i, n));
        i += n;
    }
    return pen.right;
}

void estimatedTextMarks(std::string_view line, std::vector<TextMark>& marks) {
    Pen pen;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t n = 1;
        const std::uint32_t cp = utf8CodePoint(line, i, n);
        const Glyph g = glyphOf(cp);
        const double place = pen.pen + kerning(pen.previous, cp);
        pen.add(cp);
        marks.push_back({i, place, g.ink > 0 ? place + g.ink : -HUGE_VAL});
        i += n;
    }
}

TextAlignment justificationAlignment(int horizontal, int vertical) {
    TextAlignment a;
    if (horizontal >= 0 && horizontal <= text_align::kFit) a.horizontal = static_cast<std::uint8_t>(horizontal);
    if (vertical >= 0 && vertical <= text_align::kTop) a.vertical = static_cast<std::uint8_t>(vertical);
    return a;
}

TextAlignment attachmentAlignment(int attachment) {
    TextAlignment a;
    if (attachment < 1 || attachment > 9) attachment = 1;
    a.horizontal = static_cast<std::uint8_t>((attachment - 1) % 3);
    a.vertical = static_cast<std::uint8_t>(text_align::kTop - (attachment - 1) / 3);
    return a;
}

double paragraphLineSpacing(double factor) { return 5.0 / 3.0 * (std::isfinite(factor) && factor > 0 ? factor : 1.0); }

SingleLineAnchor anchorSingleLineText(const TextAlignment& a, Vec2 first, const Vec2* second, Vec2 direction) {
    SingleLineAnchor out{first, direction, 0.0};
    if ((a.horizontal == text_align::kLeft && a.vertical == text_align::kBaseline) || !second) return out;
    if (a.horizontal == text_align::kAligned || a.horizontal == text_align::kFit) {
        const Vec2 run{second->x - first.x, second->y - first.y};
        const double len = std::hypot(run.x, run.y);
        if (len > 1e-12) {
            out.direction = run;
            out.width = len;
        }
    } else {
        out.position = *second;
    }
    return out;
}

TextLayoutInput layoutInput(const TextRec& t, const ShownText& shown) {
    return {shown.text(), t.height, t.multiline, t.referenceWidth, t.lineSpacing, t.alignment, shown.strokes()};
}

TextLayout layoutText(const TextLayoutInput& in, const TextFontProportions& font) {
    return layoutText(in, estimatedTextAdvance, font, estimatedTextMarks);
}

TextLayout layoutText(const TextLayoutInput& in, const TextAdvance& advance, const TextFontProportions& font,
                      const TextMarks& marks) {
    TextLayout out;
    forEachLine(in, [&](std::string_view line) { out.lines.push_back({line, {}, 0.0, {}}); });
    const double h = std::isfinite(in.height) && in.height > 0 ? in.height : 0.0;
    const double factor =
        in.alignment.widthFactor > 0 && std::isfinite(in.alignment.widthFactor) ? in.alignment.widthFactor : 1.0;
    out.capHeight = h;
    out.xScale = factor;
    if (fitted(in) && !out.lines.empty()) {
        // Aligned and fit lettering fills the baseline from the insertion point: aligned grows both ways.
        const double natural = advance(out.lines.front().text) * h;
        const double stretch = natural > 1e-12 ? in.referenceWidth / natural : 1.0;
        if (in.alignment.horizontal == text_align::kAligned) {
            out.capHeight = h * stretch;
            out.xScale = 1.0;
        } else {
            out.xScale = stretch;
        }
    }
    const double pitch = std::max(in.lineSpacing, 0.0) * out.capHeight;
    const double first = firstBaseline(in, out.capHeight, pitch, out.lines.size(), font);
    std::vector<TextMark> set;
    std::vector<double> restRight;
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        TextLayoutLine& l = out.lines[i];
        l.width = advance(l.text) * out.capHeight * out.xScale;
        const std::uint8_t horizontal = fitted(in) ? text_align::kLeft : in.alignment.horizontal;
        l.origin = {lineStart(horizontal, l.width), first - pitch * static_cast<double>(i)};
        if (!in.strokes.empty()) addStrokes(in, l, advance, marks, out.capHeight * out.xScale, set, restRight);
    }
    return out;
}

std::vector<std::array<Vec2, 2>> textStrokeSegments(const TextLayout& layout) {
    std::vector<std::array<Vec2, 2>> out;
    for (const TextLayoutLine& line : layout.lines)
        for (const TextLayoutStroke& s : line.strokes)
            for (const auto& [kind, rise] :
                 {std::pair{text_stroke::kUnderline, kUnderlineRise}, std::pair{text_stroke::kOverline, kOverlineRise},
                  std::pair{text_stroke::kStrikeThrough, kStrikeRise}})
                if (s.kinds & kind) {
                    const double y = line.origin.y + rise * layout.capHeight;
                    out.push_back({Vec2{line.origin.x + s.from, y}, Vec2{line.origin.x + s.to, y}});
                }
    return out;
}

Aabb2 textLayoutBox(const TextLayoutInput& in, const TextFontProportions& font) {
    std::size_t lines = 0;
    double widest = 0;
    bool any = false;
    forEachLine(in, [&](std::string_view line) {
        ++lines;
        widest = std::max(widest, estimatedTextAdvance(line));
        any = any || !line.empty();
    });
    Aabb2 box;
    if (!any || !(in.height > 0) || !std::isfinite(in.height)) return box;
    double cap = in.height;
    double width = widest * cap * (in.alignment.widthFactor > 0 ? in.alignment.widthFactor : 1.0);
    if (fitted(in)) {
        if (in.alignment.horizontal == text_align::kAligned && widest > 1e-12) cap = in.referenceWidth / widest;
        width = in.referenceWidth;
    }
    const double pitch = std::max(in.lineSpacing, 0.0) * cap;
    const double first = firstBaseline(in, cap, pitch, lines, font);
    const double x0 = lineStart(fitted(in) ? text_align::kLeft : in.alignment.horizontal, width);
    const bool overline = std::any_of(in.strokes.begin(), in.strokes.end(),
                                      [](const TextStrokeRun& r) { return (r.kinds & text_stroke::kOverline) != 0; });
    const double top = overline ? std::max(font.ascender, kOverlineRise + kTextStrokeWeight) : font.ascender;
    box.expand(Vec2{x0, first + top * cap});
    box.expand(Vec2{x0 + width, first - pitch * static_cast<double>(lines - 1) - font.descender * cap});
    return box;
}

Aabb2 textPickBox(const TextLayoutInput& input) {
    const Aabb2 box = textLayoutBox(input);
    if (!box.empty()) return box;
    const double h = std::isfinite(input.height) && input.height > 0 ? input.height : 0.0;
    return {0.0, 0.0, h, h};
}

std::array<Vec2, 4> textPickCorners(const TextLayoutInput& input, Vec2 position, double rotation) {
    const Aabb2 b = textPickBox(input);
    const Vec2 d{std::cos(rotation), std::sin(rotation)}, n{-d.y, d.x};
    const auto at = [&](double x, double y) { return position + d * x + n * y; };
    return {at(b.minX, b.minY), at(b.maxX, b.minY), at(b.maxX, b.maxY), at(b.minX, b.maxY)};
}

}  // namespace ov
