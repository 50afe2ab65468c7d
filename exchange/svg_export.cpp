// SVG export: the resolved geometry of a document as one SVG file in millimetres. The user space of the file
// is the drawing's with y negated, so the root's view box is the drawing box with y flipped, and the drawing's
// lower-left corner is recorded on the root for the import to restore.

#include "svg_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/document/resolved_geometry.h"
#include "core/document/staged_file.h"
#include "core/drawing/hatch_baker.h"
#include "core/drawing/layer_table.h"
#include "core/drawing/line_style_engine.h"
#include "core/geometry/dimension_graphics.h"
#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/text_layout.h"
#include "core/geometry/utf8_text.h"
#include "exchange/svg_io.h"
#include "svg_definitions.h"

namespace ov {

namespace svg {

namespace {

// Coordinates sit on the drawing's micrometre grid. Such a value below 1e6 is the double nearest to a decimal of
// at most twelve significant digits, which "%.12g" writes back exactly, so it is written from its integer count
// of micrometres without the general conversion.
bool appendGridNumber(std::string& out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e6)) return false;
    const double micrometres = std::nearbyint(value * 1e6);
    if (micrometres / 1e6 != value) return false;
    auto count = static_cast<std::int64_t>(micrometres);
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    if (count < 0) count = -count;
    std::int64_t fraction = count % 1000000;
    std::int64_t whole = count / 1000000;
    int fractionDigits = 6;
    while (fraction != 0 && fraction % 10 == 0) {
        fraction /= 10;
        --fractionDigits;
    }
    if (fraction != 0) {
        for (int i = 0; i < fractionDigits; ++i) {
            *--p = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (value < 0) *--p = '-';
    out.append(p, end);
    return true;
}

}  // namespace

void appendNumber(std::string& out, double value) {
    if (value == 0) {
        out += '0';  // -0 too
        return;
    }
    if (appendGridNumber(out, value)) return;
    char buffer[32];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    out.append(buffer, r.ptr);
}

std::string formatNumber(double value) {
    std::string out;
    appendNumber(out, value);
    return out;
}

std::string colorHex6(std::uint32_t color) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "#000000";
    for (int i = 0; i < 6; ++i) out[static_cast<std::size_t>(6 - i)] = kDigits[(color >> (4 * i)) & 0xF];
    return out;
}

namespace {

bool forbiddenAscii(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

bool needsRepair(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || forbiddenAscii(b)) return true;
    }
    return false;
}

}  // namespace

std::string xmlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const int n = utf8Sequence(text, i);
        if (n < 0) {
            out += kUtf8Replacement;
            i += static_cast<std::size_t>(-n);
            continue;
        }
        const std::string_view sequence = text.substr(i, static_cast<std::size_t>(n));
        const bool forbidden = (n == 1 && forbiddenAscii(static_cast<unsigned char>(sequence[0]))) ||
                               sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
        if (forbidden) {
            out += kUtf8Replacement;
        } else {
            out += sequence;
        }
        i += static_cast<std::size_t>(n);
    }
    return out;
}

void appendXmlText(std::string& out, std::string_view text) {
    if (!needsRepair(text)) {
        appendEscapedXml(out, text);
        return;
    }
    appendEscapedXml(out, xmlCharacters(text));
}

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

constexpr double kMaxCoordinate = 1e12;

bool layerVisible(const LayerTable& layers, std::uint32_t id) {
    const LayerRecord* layer = layers.view(id);
    return layer && layer->on && !layer->frozen;
}

// One live entity of the store: its record's list and position there.
struct Entry {
    std::uint64_t id = 0;
    std::uint32_t index = 0;
    EntityType kind = EntityType::None;
};

// Every live entity in ascending id order, read from the record lists themselves, so that the passes over a
// large drawing touch contiguous memory instead of looking each id up. Each list is normally in id order
// already; the lists are then merged.
std::vector<Entry> entriesInIdOrder(const GeometryStore& store) {
    std::vector<Entry> all;
    all.reserve(store.liveCount());
    std::vector<std::size_t> runs{0};
    const auto gather = [&](const auto& records, auto kindOf) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].alive) all.push_back({records[i].id, static_cast<std::uint32_t>(i), kindOf(records[i])});
        runs.push_back(all.size());
    };
    gather(store.lines, [](const LineRec&) { return EntityType::Line; });
    gather(store.paths, [](const PathRec& r) { return r.kind; });
    gather(store.points, [](const PointRec&) { return EntityType::Point; });
    gather(store.dimensions, [](const DimensionRec&) { return EntityType::Dimension; });
    gather(store.texts, [](const TextRec&) { return EntityType::Text; });
    gather(store.surfaces, [](const SurfaceRec&) { return EntityType::Surface; });
    const auto byId = [](const Entry& a, const Entry& b) { return a.id < b.id; };
    for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
        const auto first = all.begin() + static_cast<std::ptrdiff_t>(runs[r]);
        const auto last = all.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]);
        if (!std::is_sorted(first, last, byId)) std::sort(first, last, byId);
        if (r > 0) std::inplace_merge(all.begin(), first, last, byId);
    }
    return all;
}

const EntityStyle& styleOf(const GeometryStore& store, const Entry& e) {
    switch (e.kind) {
        case EntityType::Line: return store.lines[e.index].style;
        case EntityType::Polyline:
        case EntityType::Curve: return store.paths[e.index].style;
        case EntityType::Point: return store.points[e.index].style;
        case EntityType::Dimension: return store.dimensions[e.index].style;
        case EntityType::Text: return store.texts[e.index].style;
        case EntityType::Surface: return store.surfaces[e.index].style;
        case EntityType::None: break;
    }
    static const EntityStyle none;
    return none;
}

Aabb2 boundsOf(const GeometryStore& store, const Entry& e) {
    Aabb2 box;
    switch (e.kind) {
        case EntityType::Line:
            box.expand(store.lines[e.index].a);
            box.expand(store.lines[e.index].b);
            return box;
        case EntityType::Point: box.expand(store.points[e.index].position); return box;
        default: return store.bounds(e.id);
    }
}

// The entities to write, in ascending id order, and the box they cover.
struct Selection {
    std::vector<Entry> entries;
    Aabb2 box;
};

Selection select(const GeometryStore& store, const LayerTable& layers, SvgExportOptions options) {
    Selection kept;
    kept.entries = entriesInIdOrder(store);
    // Layer states are looked up once per run of entities on one layer.
    std::uint32_t lastLayer = 0;
    bool lastKnown = false, lastAdmitted = false;
    std::size_t out = 0;
    for (const Entry& e : kept.entries) {
        const std::uint32_t layer = styleOf(store, e).layer;
        if (!lastKnown || layer != lastLayer) {
            lastLayer = layer;
            lastKnown = true;
            lastAdmitted = (!options.visibleLayersOnly || layerVisible(layers, layer)) &&
                           (!options.plottableLayersOnly || layers.plottable(layer));
        }
        if (!lastAdmitted) continue;
        const Aabb2 box = boundsOf(store, e);
        if (box.minX > box.maxX || box.minY > box.maxY) continue;
        kept.entries[out++] = e;
        kept.box.expand(box);
    }
    kept.entries.resize(out);
    return kept;
}

// The colour an entity is drawn in: the layer's when it follows the layer.
std::uint32_t entityRgb(const EntityStyle& style, const LayerTable& layers) {
    std::uint32_t rgb = style.color;
    if ((style.flags & style_flags::kColorByLayer) != 0) {
        if (const LayerRecord* layer = layers.view(style.layer)) rgb = layer->color;
    }
    return rgb & 0xFFFFFF;
}

// A hairline is this share of the drawing's larger side: a line about a pixel wide when a reader shows the
// whole drawing. (Readers do not agree on strokes that keep their screen width: librsvg loses them in large
// drawings.)
constexpr double kHairlineShare = 1.0 / 1000.0, kMinHairline = 1e-6;

// Streams the file through one growing text buffer that is handed to the stream in large pieces. Strokes are
// hairlines, or their plotted lineweight when that is wider, and dashed by their linetype; the white of
// ACI 7 is the foreground colour, black on the light page of an SVG reader.
class SvgWriter {
public:
    SvgWriter(const Document& document, const GeometryStore& store, std::ostream& out)
        : document_(document), store_(store), layers_(document.layers), out_(out) {
        text_.reserve(kChunk + 4096);
    }

    void prologue(const Aabb2& box, double width, double height) {
        hairline_ = std::max(std::max(width, height) * kHairlineShare, kMinHairline);
        text_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
        number(width);
        text_ += "mm\" height=\"";
        number(height);
        text_ += "mm\" viewBox=\"";
        number(box.minX);
        text_ += ' ';
        number(-box.maxY);
        text_ += ' ';
        number(width);
        text_ += ' ';
        number(height);
        text_ += "\" data-orvaline-origin-x=\"";
        number(box.minX);
        text_ += "\" data-orvaline-origin-y=\"";
        number(box.minY);
        text_ += "\">\n  <!-- Orvaline v";
        text_ += kExportProductVersion;
        text_ += ": geometry units are mm; lineweight remains CTB-authoritative. -->\n";
        text_ += "  <g stroke-width=\"";
        number(hairline_);
        text_ += "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    }

    void entity(const Entry& e) {
        setStyle(styleOf(store_, e));
        switch (e.kind) {
            case EntityType::Line: lineElement(store_.lines[e.index].a, store_.lines[e.index].b); break;
            case EntityType::Polyline:
            case EntityType::Curve: pathElement(e); break;
            case EntityType::Point: {
                const Vec2 p = store_.points[e.index].position;
                text_ += "  <circle cx=\"";
                number(p.x);
                text_ += "\" cy=\"";
                number(-p.y);
                text_ += "\" r=\"0.5\" fill=\"";
                text_ += color_;
                text_ += "\"/>\n";
                break;
            }
            case EntityType::Text: textElement(store_.texts[e.index]); break;
            case EntityType::Surface: surfaceElement(e.id); break;
            case EntityType::Dimension:  // expanded into what it draws before writing
            case EntityType::None: break;
        }
        spill();
    }

    void finish() {
        text_ += "  </g>\n</svg>\n";
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    void number(double v) { appendNumber(text_, v); }

    // A failed write ends the export there instead of formatting the rest of the drawing for nothing.
    void spill() {
        if (text_.size() < kChunk) return;
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
        if (!out_) fail("Cannot flush SVG output");
    }

    // The paint of the next element: colour, stroke width and dashes, worked out once per run of entities of
    // one style.
    void setStyle(const EntityStyle& style) {
        if (styleKnown_ && style == lastStyle_) return;
        styleKnown_ = true;
        lastStyle_ = style;
        // Neighbouring entities take turns among a few styles, and resolving one is dear.
        for (const Paint& p : paints_)
            if (p.style == style) {
                color_ = p.color;
                colorRgb_ = p.rgb;
                strokeAttributes_ = p.stroke;
                foreground_ = p.foreground;
                return;
            }
        resolvePaint(style);
        Paint made{style, color_, colorRgb_, strokeAttributes_, foreground_};
        if (paints_.size() < kPaints)
            paints_.push_back(std::move(made));
        else
            paints_[nextPaint_++ % kPaints] = std::move(made);
    }

    void resolvePaint(const EntityStyle& style) {
        const ResolvedLineStyle resolved = resolveLineStyle(
            style, layers_, document_.plotStyles, document_.plotStylesEnabled, document_.ltscale, &document_.linetypes);
        std::uint32_t rgb = entityRgb(style, layers_);
        foreground_ = rgb == 0xFFFFFF && document_.plotStyles.resolveAci(resolved.style) == 7;
        if (foreground_) rgb = 0x000000;
        colorRgb_ = rgb;
        color_ = colorHex6(rgb);
        strokeAttributes_.clear();
        if (resolved.lineweightMm > hairline_) {
            strokeAttributes_ += " stroke-width=\"";
            appendNumber(strokeAttributes_, resolved.lineweightMm);
            strokeAttributes_ += '"';
        }
        const std::span<const double> pattern =
            resolved.linetype ? resolved.linetype->pattern : std::span<const double>{};
        if (!pattern.empty()) {
            strokeAttributes_ += " stroke-dasharray=\"";
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                if (i) strokeAttributes_ += ' ';
                appendNumber(strokeAttributes_, std::fabs(pattern[i]) * resolved.linetypeScale);
            }
            strokeAttributes_ += '"';
        }
    }

    // The stroke of a drawn figure: colour, width, dashes, no fill.
    void stroke() {
        text_ += "\" stroke=\"";
        text_ += color_;
        text_ += "\" fill=\"none\"";
        text_ += strokeAttributes_;
        text_ += "/>\n";
    }

    void lineElement(Vec2 a, Vec2 b) {
        lineStart(a, b);
        stroke();
    }

    // A line element's start and its ends; the caller adds its paint and closes it.
    void lineStart(Vec2 a, Vec2 b) {
        text_ += "  <line x1=\"";
        number(a.x);
        text_ += "\" y1=\"";
        number(-a.y);
        text_ += "\" x2=\"";
        number(b.x);
        text_ += "\" y2=\"";
        number(-b.y);
    }

    void pathElement(const Entry& e) {
        const PathRec& path = store_.paths[e.index];
        text_ += path.closed ? "  <polygon points=\"" : "  <polyline points=\"";
        for (const Vec2 p : store_.pathPointSpan(e.id)) {
            number(p.x);
            text_ += ',';
            number(-p.y);
            text_ += ' ';
            spill();
        }
        stroke();
    }

    // One text: each of its lines as a text element placed by the text layout, rotated about the insertion
    // point (the user space is y-down, so the drawing's counter-clockwise rotation is written as a negative
    // angle). Where the letters keep their width, the viewer's own font widths centre and right-align the
    // lines (text-anchor); stretched or narrowed lines, which some viewers anchor wrongly, are placed by the
    // estimated widths, and aligned and fit lines also name their length (textLength) for viewers that fit
    // it. The font size makes a capital as tall as the text height in DejaVu Sans, the family the widths are
    // estimated in.
    void textElement(const TextRec& text) {
        const ShownText shown(text.text, text.multiline);
        const TextLayout layout = layoutText(layoutInput(text, shown));
        if (layout.lines.empty() || !(layout.capHeight > 0)) return;
        const std::uint8_t h = text.alignment.horizontal;
        const bool fitted =
            (h == text_align::kAligned || h == text_align::kFit) && text.referenceWidth > 0 && !text.multiline;
        const double xScale = layout.xScale;
        const char* anchor = fitted || xScale != 1.0                                ? nullptr
                             : h == text_align::kCenter || h == text_align::kMiddle ? "middle"
                             : h == text_align::kRight                              ? "end"
                                                                                    : nullptr;
        const double size = layout.capHeight / kSansCapPerEm;
        // Viewers draw font sizes far from the usual badly or not at all: such a size is written near 10 in a
        // scaled frame.
        const double unit = size >= 1.0 && size <= 100.0 ? 1.0 : size / 10.0;
        const std::string family = cadFontFamily(text.fontName);
        for (const TextLayoutLine& line : layout.lines) {
            if (line.text.empty()) continue;
            text_ += "  <text transform=\"translate(";
            number(text.position.x);
            text_ += ' ';
            number(-text.position.y);
            text_ += ") rotate(";
            number(-(text.rotation * 180.0 / std::numbers::pi));
            text_ += ')';
            if (unit != 1.0 || xScale != 1.0) {
                text_ += " scale(";
                number(unit * xScale);
                text_ += ' ';
                number(unit);
                text_ += ')';
            }
            // Anchored lines start at the insertion point's column; the anchor lines them up there.
            text_ += "\" x=\"";
            number((anchor ? 0.0 : line.origin.x) / (unit * xScale));
            text_ += "\" y=\"";
            number(-line.origin.y / unit);
            text_ += "\" font-family=\"";
            appendFontFamily(family);
            text_ += "\" font-size=\"";
            number(size / unit);
            if (anchor) {
                text_ += "\" text-anchor=\"";
                text_ += anchor;
            }
            if (fitted) {
                text_ += "\" textLength=\"";
                number(text.referenceWidth / (unit * xScale));
                text_ += "\" lengthAdjust=\"spacingAndGlyphs";
            }
            text_ += "\" xml:space=\"preserve\" fill=\"";
            text_ += color_;
            text_ += "\">";
            appendXmlText(text_, line.text);
            text_ += "</text>\n";
        }
        // Under-, over- and strike-through lines in the text's colour, as thick as its letters' strokes.
        const Vec2 along{std::cos(text.rotation), std::sin(text.rotation)}, across{-along.y, along.x};
        for (const auto& [a, b] : textStrokeSegments(layout)) {
            lineStart(text.position + along * a.x + across * a.y, text.position + along * b.x + across * b.y);
            text_ += "\" stroke=\"";
            text_ += color_;
            text_ += "\" stroke-width=\"";
            number(kTextStrokeWeight * layout.capHeight);
            text_ += "\"/>\n";
        }
    }

    // A CSS font family list: the family, then the generic sans family; characters the list's syntax uses
    // are left out of the name.
    void appendFontFamily(const std::string& family) {
        if (family != "sans") {
            text_ += '\'';
            for (const char c : family)
                if (c != '\'' && c != '"' && c != '\\' && c != ',' && c != ';' && c != '<' && c != '>' && c != '&')
                    text_ += c;
            text_ += "', ";
        }
        text_ += "sans-serif";
    }

    void surfaceElement(std::uint64_t id) {
        const SurfaceAppearance* look = store_.surfaceAppearanceView(id);
        const bool hatch = look && look->kind == 4;
        std::string fill = color_;
        double opacity = 1.0;
        if (look && !hatch) {
            // A solid hatch fills in the entity's colour, as the canvas shows it; a fill in the entity's own
            // white is the foreground colour too.
            const bool foreground = (look->baseColor & 0xFFFFFF) == 0xFFFFFF && foreground_;
            fill = isSolidHatch(*look, store_.styleOf(id)) || foreground ? color_ : colorHex6(look->baseColor);
            const double o = look->materialParams[0];
            opacity = std::isnan(o) ? 1.0 : std::clamp(o, 0.0, 1.0);
        } else if (hatch) {
            fill = "none";
        }
        text_ += "  <path d=\"";
        const std::uint64_t loops = store_.surfaceLoopCount(id);
        for (std::uint64_t loop = 0; loop < loops; ++loop) {
            const std::span<const Vec2> points = store_.surfaceLoopSpan(id, loop);
            if (points.empty()) continue;
            bool first = true;
            for (const Vec2 p : points) {
                text_ += first ? "M " : "L ";
                first = false;
                number(p.x);
                text_ += ' ';
                number(-p.y);
                text_ += ' ';
                spill();
            }
            text_ += "Z ";
        }
        text_ += "\" fill=\"";
        text_ += fill;
        text_ += "\" stroke=\"";
        text_ += color_;
        text_ += "\" fill-rule=\"evenodd\" fill-opacity=\"";
        number(opacity);
        text_ += '"';
        text_ += strokeAttributes_;
        text_ += "/>\n";
        if (!hatch) return;
        const std::vector<std::vector<Vec2>> outline = store_.surfaceLoops(id);
        for (const SurfaceHatchSegment& s :
             resolveSurfaceHatchSegments(outline, *look, nullptr, kMaxHatchLinesPerSurface)) {
            lineElement(s.a, s.b);
            spill();
        }
    }

    const Document& document_;
    const GeometryStore& store_;
    const LayerTable& layers_;
    std::ostream& out_;
    std::string text_;
    std::string color_;
    std::uint32_t colorRgb_ = 0;
    std::string strokeAttributes_;
    EntityStyle lastStyle_;
    bool styleKnown_ = false;
    struct Paint {
        EntityStyle style;
        std::string color;
        std::uint32_t rgb = 0;
        std::string stroke;
        bool foreground = false;
    };
    static constexpr std::size_t kPaints = 32;
    std::vector<Paint> paints_;
    std::size_t nextPaint_ = 0;
    bool foreground_ = false;  // the entity's white stands for the foreground colour
    double hairline_ = 1.0;
};

// Nothing to resolve: no top-level block instance and no entity that belongs to a block definition. The
// resolved copy would then equal the store, so the store is read as it is.
bool needsResolving(const Document& document) {
    for (const BlockInstance& instance : document.blocks.instances)
        if (instance.parent == 0) return true;
    const auto member = [](const auto& records) {
        return std::any_of(records.begin(), records.end(),
                           [](const auto& r) { return r.alive && (r.style.flags & style_flags::kComponentOnly) != 0; });
    };
    const GeometryStore& g = document.geometry;
    return member(g.lines) || member(g.paths) || member(g.points) || member(g.dimensions) || member(g.texts) ||
           member(g.surfaces);
}

void exportSvg(const Document& document, const std::filesystem::path& target, SvgExportOptions options) {
    // The operating system would end the name at a NUL byte, which would name another file.
    if (target.native().find('\0') != std::string::npos) fail("Cannot create SVG output");

    std::optional<GeometryStore> resolvedCopy;
    if (needsResolving(document)) resolvedCopy.emplace(materializeResolvedGeometry(document));
    // An imported drawing still held as its semantic store is flattened beside the native content.
    if (document.semanticStore) {
        if (!resolvedCopy) resolvedCopy.emplace(document.geometry);
        std::string message;
        if (!document.semanticStore->materializeAll(*resolvedCopy, &message)) fail(message.c_str());
    }
    // A dimension is written as what it draws.
    const auto live = [](const DimensionRec& d) { return d.alive; };
    const GeometryStore& source = resolvedCopy ? *resolvedCopy : document.geometry;
    if (std::any_of(source.dimensions.begin(), source.dimensions.end(), live)) {
        if (!resolvedCopy) resolvedCopy.emplace(document.geometry);
        expandDimensions(*resolvedCopy, document.dimensionStyles(), document.textFont);
    }
    const GeometryStore& resolved = resolvedCopy ? *resolvedCopy : document.geometry;
    const Selection kept = select(resolved, document.layers, options);
    if (kept.entries.empty()) fail("No visible/plottable geometry to export");

    const Aabb2& box = kept.box;
    const double width = std::max(box.maxX - box.minX, 1e-6);
    const double height = std::max(box.maxY - box.minY, 1e-6);
    if (!std::isfinite(width) || !std::isfinite(height) || std::fabs(box.minX) > kMaxCoordinate ||
        std::fabs(box.minY) > kMaxCoordinate || width > kMaxCoordinate || height > kMaxCoordinate)
        fail("Drawing bounds exceed safe SVG export range");

    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") fail("Cannot create SVG output");
    const WholeFileWords words{"Cannot create SVG output", "Cannot flush SVG output", "Cannot commit SVG output"};
    const std::optional<std::string> failure = writeWholeFile(target, words, [&](int fd) -> std::optional<std::string> {
        FdOutputBuffer buffer(fd);
        std::ostream out(&buffer);
        try {
            SvgWriter writer(document, resolved, out);
            writer.prologue(box, width, height);
            for (const Entry& e : kept.entries) writer.entity(e);
            writer.finish();
            out.flush();
        } catch (const std::runtime_error&) {
            // A write the system refused ends the export early; its reason is the failure.
            if (buffer.error() == 0) throw;
        }
        if (!out) return failureOf(words.write, buffer.error() != 0 ? buffer.error() : EIO);
        return std::nullopt;
    });
    if (failure) throw std::runtime_error(*failure);
}

}  // namespace

}  // namespace svg

bool SvgIO::exportFile(const Document& document, const std::filesystem::path& target, SvgExportOptions options,
                       std::string* error) {
    try {
        svg::exportSvg(document, target, options);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace ov
