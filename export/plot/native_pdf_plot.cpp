#include "native_pdf_plot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/document/staged_file.h"
#include "core/drawing/hatch_baker.h"
#include "core/drawing/linetype_catalog.h"
#include "core/drawing/polyline_width_mesh.h"
#include "pdf_plot_content.h"
#include "pdf_plot_text.h"

namespace ov {

namespace {

namespace fs = std::filesystem;
using pdf_plot::kPointsPerMm;
using pdf_plot::PageMapping;
using pdf_plot::put;
using pdf_plot::putNumber;
using pdf_plot::rgb01;

constexpr std::uint64_t kHatchSegmentLimit = 250000;
constexpr std::uint8_t kPatternHatch = 4;
constexpr int kSpoolAttempts = 16;

// The fill opacity of a surface is the first material value.
double opacityOf(const SurfaceAppearance& a) { return a.materialParams[0]; }

// Clamped to 0..1 and rounded to three decimals, so nearly equal opacities share one state.
double roundedOpacity(double opacity) {
    return static_cast<double>(std::llround(std::clamp(opacity, 0.0, 1.0) * 1000.0)) / 1000.0;
}

const SurfaceAppearance& appearanceOf(const GeometryStore& store, std::uint64_t id) {
    static const SurfaceAppearance kDefault;
    const SurfaceAppearance* a = store.surfaceAppearanceView(id);
    return a ? *a : kDefault;
}

// The rule of plotRgb for a known ACI number and its pen.
std::uint32_t plottedColour(const EntityStyle& style, const PlotStyleEntry& pen, std::uint8_t aci, bool usePlotStyles) {
    const std::uint32_t rgb = style.color & 0xFFFFFF;
    const bool mappingOff = (style.flags & style_flags::kPlotStyleMappingOff) != 0;
    if (rgb == 0xFFFFFF && aci == 7) {
        // White of ACI 7 is the "foreground" colour: black on paper.
        if (!usePlotStyles) return 0x000000;
        if (mappingOff) return pen.useObjectColor ? 0x000000 : 0xFFFFFF;
        return PlotStyleTable::applyScreening(pen.useObjectColor ? 0x000000 : pen.color, pen.screening, pen.grayscale);
    }
    if (!usePlotStyles || mappingOff) return rgb;
    return PlotStyleTable::applyScreening(pen.useObjectColor ? rgb : pen.color, pen.screening, pen.grayscale);
}

// resolveAci walks the whole palette for a colour without its own number; a plot meets few distinct colours.
class AciLookup {
public:
    explicit AciLookup(const PlotStyleTable& table) : table_(table) {}
    std::uint8_t operator()(const EntityStyle& style) {
        if ((style.flags & style_flags::kColorIndex) != 0 && (style.flags & 0xFF) != 0)
            return static_cast<std::uint8_t>(style.flags & 0xFF);
        const std::uint32_t rgb = style.color & 0xFFFFFF;
        if (const auto hit = byColour_.find(rgb); hit != byColour_.end()) return hit->second;
        const std::uint8_t aci = table_.resolveAci(style);
        byColour_.emplace(rgb, aci);
        return aci;
    }

private:
    const PlotStyleTable& table_;
    std::unordered_map<std::uint32_t, std::uint8_t> byColour_;
};

struct PageGeometry {
    double sheetW = 0, sheetH = 0;  // millimetres
    double plottedW = 0, plottedH = 0;
    PageMapping mapping;
};

PageGeometry pageGeometry(const PlotSettings& settings, const Aabb2& area) {
    static constexpr double kSheets[5][2] = {{1189, 841}, {841, 594}, {594, 420}, {420, 297}, {297, 210}};
    const int paper = settings.paper >= 0 && settings.paper <= 3 ? settings.paper : 4;
    PageGeometry g;
    g.sheetW = settings.landscape ? kSheets[paper][0] : kSheets[paper][1];
    g.sheetH = settings.landscape ? kSheets[paper][1] : kSheets[paper][0];
    const double w = std::max(area.maxX - area.minX, 1e-9), h = std::max(area.maxY - area.minY, 1e-9);
    const double pw = std::max(g.sheetW - 2 * settings.marginMm, 1.0);
    const double ph = std::max(g.sheetH - 2 * settings.marginMm, 1.0);
    const double s = settings.fitToPage ? std::min(ph / h, pw / w) : settings.scale;
    g.plottedW = w * s;
    g.plottedH = h * s;
    g.mapping.minX = area.minX;
    g.mapping.minY = area.minY;
    g.mapping.scale = s;
    g.mapping.offX = settings.centre ? (pw - g.plottedW) * 0.5 + settings.marginMm : settings.marginMm;
    g.mapping.offY = settings.centre ? (ph - g.plottedH) * 0.5 + settings.marginMm : settings.marginMm;
    return g;
}

Aabb2 plottedArea(const GeometryStore& store, const PlotSettings& settings) {
    Aabb2 area;
    if (settings.useWindow) {
        area = settings.window;
        // A window that is not a finite box would write numbers no PDF reader accepts.
        for (const double v : {area.minX, area.minY, area.maxX, area.maxY})
            if (!std::isfinite(v)) return Aabb2{};
        return area;
    }
    for (const std::uint64_t id : store.entityIds()) {
        const Aabb2 b = store.bounds(id);
        if (!(b.minX <= b.maxX && b.minY <= b.maxY)) continue;
        area.minX = std::min(area.minX, b.minX);
        area.minY = std::min(area.minY, b.minY);
        area.maxX = std::max(area.maxX, b.maxX);
        area.maxY = std::max(area.maxY, b.maxY);
    }
    return area;
}

// Transparency states: distinct rounded opacities below 1, numbered in ascending order.
std::map<double, int> transparencyStates(const GeometryStore& store) {
    std::map<double, int> states;
    for (const std::uint64_t id : store.entityIds()) {
        if (store.typeOf(id) != EntityType::Surface) continue;
        const double opacity = opacityOf(appearanceOf(store, id));
        if (!std::isfinite(opacity)) throw std::runtime_error("invalid surface opacity in PDF export");
        const double a = roundedOpacity(opacity);
        if (a < 1.0) states.emplace(a, 0);
    }
    int next = 0;
    for (auto& [a, index] : states) index = next++;
    return states;
}

// The content spool beside the output: a new file, private to the user, never reached through a link.
class ContentSpool {
public:
    explicit ContentSpool(const fs::path& out) {
        for (int attempt = 0; attempt < kSpoolAttempts && fd_ < 0; ++attempt) {
            path_ = pdf::NativePdfWriter::uniqueSibling(out, ".graphics.tmp");
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            path_.clear();
            throw std::runtime_error("cannot open PDF graphics spool");
        }
    }
    ContentSpool(const ContentSpool&) = delete;
    ContentSpool& operator=(const ContentSpool&) = delete;
    ~ContentSpool() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw std::runtime_error("PDF graphics spool close failed");
    }

private:
    fs::path path_;
    int fd_ = -1;
};

class ContentWriter {
public:
    ContentWriter(std::ostream& out, const GeometryStore& store, const PlotStyleTable& table,
                  const PlotSettings& settings, const PageMapping& mapping, double ltscale, const LayerTable* layers,
                  const std::map<double, int>& states, pdf_plot::PlotText& text)
        : out_(out),
          store_(store),
          table_(table),
          settings_(settings),
          mapping_(mapping),
          layers_(layers),
          states_(states),
          text_(text),
          aci_(table),
          ltscale_(std::isfinite(ltscale) && ltscale > 1e-12 ? ltscale : 1.0) {}

    void entity(std::uint64_t id) {
        const EntityStyle style = store_.styleOf(id);
        const std::uint8_t aci = aci_(style);
        const PlotStyleEntry& pen = table_.at(aci);
        const std::uint32_t colour = plottedColour(style, pen, aci, settings_.usePlotStyles);
        styleBlock(style, pen, colour);
        switch (store_.typeOf(id)) {
            case EntityType::Line:
                if (const LineRec* line = store_.lineView(id)) segment(line->a, line->b);
                break;
            case EntityType::Polyline:
            case EntityType::Curve: path(id, colour); break;
            case EntityType::Point:
                if (const std::optional<PointRec> point = store_.point(id)) cross(point->position);
                break;
            case EntityType::Surface: surface(id, style, colour); break;
            case EntityType::Text:
                if (const TextRec* record = store_.textView(id))
                    pdf_plot::drawText(out_, id, *record, mapping_, colour, text_);
                break;
            default: break;
        }
    }

private:
    void styleBlock(const EntityStyle& style, const PlotStyleEntry& pen, std::uint32_t colour) {
        rgb01(out_, colour);
        put(out_, " RG\n");

        const bool penApplies = settings_.usePlotStyles && (style.flags & style_flags::kPlotStyleMappingOff) == 0;
        const double weight = penApplies && pen.lineweightMm > 0 ? pen.lineweightMm * kPointsPerMm : 0.0;
        putNumber(out_, weight);
        put(out_, " w\n");

        const LinetypeDefinition* linetype = nullptr;
        if ((style.flags & style_flags::kLinetypeByLayer) != 0) {
            if (layers_)
                if (const LayerRecord* layer = layers_->view(style.layer)) linetype = findLinetype(layer->linetype);
            if (!linetype) linetype = findStandardLinetype("CONTINUOUS");
        } else {
            linetype = standardLinetypeFor(style.linetype);
        }
        if (penApplies && pen.linetype >= 0 && pen.linetype <= 30)
            if (const LinetypeDefinition* penLinetype = plotLinetypeFor(pen.linetype)) linetype = penLinetype;

        if (!linetype || linetype->pattern.empty()) {
            put(out_, "[] 0 d\n");
            return;
        }
        const float own = style.linetypeScale;
        const double dashScale =
            (std::isfinite(own) && own > 1e-12f ? ltscale_ * own : ltscale_) * mapping_.scale * kPointsPerMm;
        out_.put('[');
        for (const double d : linetype->pattern) {
            putNumber(out_, std::fabs(d) * dashScale);
            out_.put(' ');
        }
        put(out_, "] 0 d\n");
    }

    void segment(Vec2 a, Vec2 b) {
        mapping_.pair(out_, a);
        put(out_, " m ");
        mapping_.pair(out_, b);
        put(out_, " l S\n");
    }

    void cross(Vec2 at) {
        const Vec2 p = mapping_.page(at);
        const auto pagePair = [&](double x, double y) {
            putNumber(out_, x);
            out_.put(' ');
            putNumber(out_, y);
        };
        pagePair(p.x - 2, p.y);
        put(out_, " m ");
        pagePair(p.x + 2, p.y);
        put(out_, " l S\n");
        pagePair(p.x, p.y - 2);
        put(out_, " m ");
        pagePair(p.x, p.y + 2);
        put(out_, " l S\n");
    }

    // Points as one open figure; "h " closes it.
    void figure(std::span<const Vec2> points, bool close) {
        mapping_.pair(out_, points[0]);
        put(out_, " m ");
        for (std::size_t i = 1; i < points.size(); ++i) {
            mapping_.pair(out_, points[i]);
            put(out_, " l ");
        }
        if (close) put(out_, "h ");
    }

    void path(std::uint64_t id, std::uint32_t colour) {
        const std::span<const Vec2> points = store_.pathPointSpan(id);
        const PathRec* record = store_.pathView(id);
        if (points.size() < 2 || !record) return;
        const bool wide = std::any_of(record->vertices.begin(), record->vertices.end(),
                                      [](const PolylineVertex& v) { return v.startWidth > 0 || v.endWidth > 0; });
        if (!wide) {
            figure(points, record->closed);
            put(out_, "S\n");
            return;
        }
        const PolylineWidthMesh mesh = makePolylineWidthMesh(record->vertices, record->closed);
        rgb01(out_, colour);
        put(out_, " rg\n");
        // One fill of all pieces, each turned counter-clockwise, so the nonzero rule gives their union: pieces
        // filled one by one leave anti-aliased seams that turn a bulged band into a grey hatching.
        for (const std::array<Vec2, 4>& quad : mesh.polygons) {
            double area = 0;
            for (int i = 0; i < 4; ++i) area += ov::cross(quad[i], quad[(i + 1) % 4]);
            if (area >= 0) {
                figure(quad, true);
            } else {
                const std::array<Vec2, 4> turned{quad[0], quad[3], quad[2], quad[1]};
                figure(turned, true);
            }
        }
        if (!mesh.polygons.empty()) put(out_, "f\n");
        for (const std::array<Vec2, 2>& line : mesh.lines) segment(line[0], line[1]);
    }

    void surface(std::uint64_t id, const EntityStyle& style, std::uint32_t plotted) {
        const std::uint64_t loops = store_.surfaceLoopCount(id);
        if (loops == 0 || store_.surfaceLoopSpan(id, 0).size() < 3) return;
        const SurfaceAppearance& look = appearanceOf(store_, id);
        const double a = roundedOpacity(opacityOf(look));
        if (a < 1.0) {
            put(out_, "q /GS");
            put(out_, std::to_string(states_.at(a)));
            put(out_, " gs\n");
        }
        if (look.kind == kPatternHatch) {
            for (std::uint64_t k = 0; k < loops; ++k) {
                const std::span<const Vec2> loop = store_.surfaceLoopSpan(id, k);
                if (loop.size() < 2) continue;
                figure(loop, loop.size() != 2);
                put(out_, "S\n");
            }
            if (!look.patternLines.empty()) {
                const std::vector<SurfaceHatchSegment> segments = bakeHatchPatternByLineIntegral(
                    store_.surfaceLoops(id), look.patternLines, kHatchSegmentLimit, nullptr);
                for (const SurfaceHatchSegment& s : segments) segment(s.a, s.b);
            } else {
                const std::size_t n = std::min<std::size_t>(look.hatchSegments.size(), kHatchSegmentLimit);
                for (std::size_t i = 0; i < n; ++i) segment(look.hatchSegments[i].a, look.hatchSegments[i].b);
            }
        } else {
            // A solid hatch plots in the entity's plotted colour, as its outline and the canvas do: the white of
            // ACI 7 black, pens applied.
            rgb01(out_, isSolidHatch(look, style)          ? plotted
                        : look.kind == 1 || look.kind == 3 ? look.baseColor & 0xFFFFFF
                                                           : style.color & 0xFFFFFF);
            put(out_, " rg\n");
            for (std::uint64_t k = 0; k < loops; ++k) {
                const std::span<const Vec2> loop = store_.surfaceLoopSpan(id, k);
                if (loop.size() >= 3) figure(loop, true);
            }
            put(out_, (style.flags & 0x600) == 0x200 ? "f\n" : "f*\n");
        }
        if (a < 1.0) put(out_, "Q\n");
    }

    std::ostream& out_;
    const GeometryStore& store_;
    const PlotStyleTable& table_;
    const PlotSettings& settings_;
    const PageMapping& mapping_;
    const LayerTable* layers_;
    const std::map<double, int>& states_;
    pdf_plot::PlotText& text_;
    AciLookup aci_;
    double ltscale_;
};

// The font resource of an embedded font that received glyphs; its texts live in `keep`.
struct FontTexts {
    std::string cidToGid, toUnicode, widths;
};

std::optional<pdf::PdfFontResource> fontResource(const pdf_text::EmbeddedFont& font, FontTexts& keep) {
    if (font.glyphs.empty()) return std::nullopt;
    keep = {font.cidToGid(), font.toUnicode(), font.widths()};
    pdf::PdfFontResource r;
    r.fontFile = font.fontData;
    r.cidToGidMap = keep.cidToGid;
    r.toUnicode = keep.toUnicode;
    r.widths = keep.widths;
    r.ascent = font.ascent;
    r.descent = font.descent;
    r.capHeight = font.capHeight;
    return r;
}

}  // namespace

std::uint32_t plotRgb(const EntityStyle& style, const PlotStyleTable& table, bool usePlotStyles) {
    const std::uint8_t aci = table.resolveAci(style);
    return plottedColour(style, table.at(aci), aci, usePlotStyles);
}

bool writeNativePdf(const GeometryStore& store, const PlotStyleTable& table, const PlotSettings& settings,
                    const fs::path& out, std::string* error, double ltscale, const LayerTable* layers,
                    std::string_view defaultFont, std::span<const pdf::PdfRasterImage> images,
                    std::vector<std::string>* warnings) {
    try {
        const Aabb2 area = plottedArea(store, settings);
        if (!(area.minX <= area.maxX && area.minY <= area.maxY))
            throw std::runtime_error("drawing has no plottable geometry");
        // Extents wider than a double can hold leave no scale to fit them with.
        if (!std::isfinite(area.maxX - area.minX) || !std::isfinite(area.maxY - area.minY))
            throw std::runtime_error(pdf_plot::kCoordinatesTooLarge);
        const PageGeometry geometry = pageGeometry(settings, area);
        const PageMapping& m = geometry.mapping;

        pdf_plot::PlotText text(defaultFont);
        pdf_plot::textPrepass(store, text);
        const std::map<double, int> states = transparencyStates(store);

        ContentSpool spool(out);
        {
            FdOutputBuffer buffer(spool.fd());
            std::ostream content(&buffer);
            put(content, "1 J 1 j\n");
            if (settings.useWindow) {
                put(content, "q ");
                for (const double v : {m.offX, m.offY, geometry.plottedW, geometry.plottedH}) {
                    putNumber(content, v * kPointsPerMm);
                    content.put(' ');
                }
                put(content, "re W n\n");
            }
            ContentWriter writer(content, store, table, settings, m, ltscale, layers, states, text);
            for (const std::uint64_t id : store.entityIds()) writer.entity(id);
            if (settings.useWindow) put(content, "Q\n");
            content.flush();
            if (!content) throw std::runtime_error("PDF graphics spool write failed");
        }
        spool.close();

        FontTexts mainTexts, symbolTexts;
        const std::optional<pdf::PdfFontResource> mainFont = fontResource(text.main, mainTexts);
        const std::optional<pdf::PdfFontResource> symbolFont = fontResource(text.symbols, symbolTexts);
        pdf::PdfWritePage page;
        page.width = geometry.sheetW * kPointsPerMm;
        page.height = geometry.sheetH * kPointsPerMm;
        page.contentPath = spool.path();
        page.unicodeFont = mainFont ? &*mainFont : nullptr;
        page.symbolFont = symbolFont ? &*symbolFont : nullptr;
        page.outlineGlyphs = text.outlines.glyphs();
        page.images.assign(images.begin(), images.end());
        for (const auto& [a, index] : states) page.alphas.push_back(a);
        pdf::PdfDocumentInfo info;
        info.title = "Orvaline drawing";
        info.author = "Wendrell Inc.";
        if (!pdf::NativePdfWriter::writePages(std::span(&page, 1), out, error, nullptr, info)) return false;
        if (warnings) *warnings = std::move(text.warnings);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace ov
