#include "dxf_dimensions.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// DIMENSION type bit: the block is used by this dimension only.
constexpr int kOwnBlock = 32;
constexpr std::uint8_t kRotated = 0, kAligned = 1, kTwoLineAngular = 2, kDiameter = 3, kRadius = 4;

void writePoint(DxfStream& out, int code, Vec2 p) {
    out.real(code, p.x);
    out.real(code + 10, p.y);
    out.real(code + 20, 0.0);
}

Vec2 unit(Vec2 v) {
    const double l = length(v);
    return l > 1e-300 && std::isfinite(l) ? v * (1.0 / l) : Vec2{};
}

// A drawing of its own when the dimension has one, else the picture worked out from its points.
const DimensionGraphics& graphicsOf(const DimensionRec& d, const DimensionStyle& style, DimensionGraphics& scratch) {
    if (d.drawn) return *d.drawn;
    scratch = dimensionGraphics(d, style);
    return scratch;
}

Vec2 textMidpoint(const DimensionGraphics& g, Vec2 fallback) {
    if (g.hasText) {
        const Vec2 up{-std::sin(g.text.rotation), std::cos(g.text.rotation)};
        return g.text.position + up * (g.text.height / 2);
    }
    if (!g.blockTexts.empty()) return g.blockTexts.front().position;
    return fallback;
}

// The direction of a rotated dimension's line: across the extension line that meets it at the definition
// point. Files put that point on either extension line; the picture tells which, by a line through it.
Vec2 rotatedDirection(const DimensionRec& d, const DimensionGraphics& g) {
    const double scale = std::max(1.0, length(d.p2 - d.p1));
    Vec2 candidates[2];
    int count = 0;
    for (const Vec2 p : {d.p2, d.p1}) {
        const Vec2 across = d.p3 - p;
        if (length(across) > 1e-9 * scale) candidates[count++] = unit(Vec2{-across.y, across.x});
    }
    for (int i = 0; i < count; ++i)
        for (const auto& line : g.lines) {
            const Vec2 u = unit(line[1] - line[0]);
            if (u == Vec2{} || std::fabs(cross(u, candidates[i])) > 1e-6) continue;
            if (std::fabs(cross(u, d.p3 - line[0])) <= 1e-6 * scale) return candidates[i];
        }
    if (count > 0) return candidates[0];
    const Vec2 along = unit(d.p2 - d.p1);
    return along == Vec2{} ? Vec2{1.0, 0.0} : along;
}

}  // namespace

std::size_t DxfDimensionBlocks::indexOf(std::uint64_t id) const {
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? static_cast<std::size_t>(it - ids.begin()) : npos;
}

std::string DxfDimensionBlocks::name(std::size_t index) const { return "*D" + std::to_string(firstNumber + index); }

std::string DxfDimensionBlocks::recordHandle(std::size_t index) const { return dxfHandleText(firstHandle + index); }

const NamedDimensionStyle& DxfDimensionBlocks::styleOf(const DimensionRec& d) const {
    if (d.notes)
        if (const NamedDimensionStyle* s = findDimensionStyle(styles, d.notes->styleName)) return *s;
    return styles.front();
}

std::string DxfDimensionBlocks::textStyle() const {
    return dxfFontStyle(textFont.empty() ? "" : dxfFontName(textFont));
}

void emitDxfDimension(DxfStream& out, const DimensionRec& d, const EntityStyle& style, DxfStyleDictionary& dictionary,
                      std::size_t index) {
    const DxfDimensionBlocks& blocks = *dictionary.dimensions;
    DimensionGraphics scratch;
    const DimensionGraphics& g = graphicsOf(d, blocks.styleOf(d).style, scratch);
    // A dimension without a drawing of its own is drawn aligned with its measured points, or along its
    // rotation, and written so, its definition point where the dimension line meets the second extension line.
    const bool rotated = d.notes && d.notes->hasRotation && d.kind == kRotated;
    const std::uint8_t kind = !d.drawn && d.kind == kRotated && !rotated ? kAligned : d.kind;
    Vec2 definition = d.p3;
    if (!d.drawn && rotated) {
        const Vec2 along{std::cos(d.notes->rotation), std::sin(d.notes->rotation)};
        definition = d.p3 + along * dot(d.p2 - d.p3, along);
    } else if (!d.drawn) {
        const Vec2 normal = unit(Vec2{-(d.p2.y - d.p1.y), d.p2.x - d.p1.x});
        definition = d.p2 + normal * dot(d.p3 - d.p2, normal);
    }
    // A radius or diameter an older import read kept its definition point and text midpoint only (its first
    // and third points alike); written back the same way, it reads back the same.
    const bool radial = (kind == kRadius || kind == kDiameter) && d.p1 == d.p3;
    // An angular dimension of two lines is defined by them: the first from 13 to 14, the second from 15 to
    // 10, and its arc through 16.
    const bool twoLines = kind == kTwoLineAngular && d.notes && d.notes->hasLineStarts;
    if (twoLines) definition = d.p2;
    // Otherwise a radius is written from its centre (10) to the curve (15), a diameter from 15 across to 10.
    if (kind == kRadius && !radial) definition = d.p1;
    if (kind == kDiameter && !radial) definition = d.p2;

    double rotation = 0.0;
    if (kind == kRotated) {
        const Vec2 along =
            rotated ? Vec2{std::cos(d.notes->rotation), std::sin(d.notes->rotation)} : rotatedDirection(d, g);
        rotation = std::atan2(along.y, along.x) * kDegreesPerRadian;
        if (rotation <= -90.0) rotation += 180.0;
        if (rotation > 90.0) rotation -= 180.0;
    }

    out.text(0, "DIMENSION");
    dictionary.emit(out, style, false);
    out.text(100, "AcDbDimension");
    out.text(2, blocks.name(index));
    writePoint(out, 10, radial ? d.p1 : definition);
    writePoint(out, 11, radial ? d.p2 : textMidpoint(g, definition));
    out.integer(70, kind | kOwnBlock);
    out.integer(71, 5);  // text attached at its middle centre
    if (kind == kAligned) {
        out.real(42, length(d.p2 - d.p1));
    } else if (kind == kRotated) {
        const double r = rotation / kDegreesPerRadian;
        out.real(42, std::fabs(dot(d.p2 - d.p1, Vec2{std::cos(r), std::sin(r)})));
    }
    // The measured value is "<>", which an empty text means too.
    if (d.notes && !d.notes->text.empty()) out.text(1, d.notes->text);
    out.text(3, blocks.styleOf(d).name);

    const auto measuredPoints = [&] {
        writePoint(out, 13, d.p1);
        writePoint(out, 14, d.p2);
    };
    switch (kind) {
        case kRotated:
        case kAligned:
            out.text(100, "AcDbAlignedDimension");
            measuredPoints();
            if (kind == kRotated) {
                out.real(50, rotation);
                out.text(100, "AcDbRotatedDimension");
            }
            return;
        case kTwoLineAngular:
            out.text(100, "AcDb2LineAngularDimension");
            if (!twoLines) return measuredPoints();
            writePoint(out, 13, d.notes->firstLineStart);
            writePoint(out, 14, d.p1);
            writePoint(out, 15, d.notes->secondLineStart);
            writePoint(out, 16, d.p3);
            return;
        case kDiameter:
        case kRadius:
            out.text(100, kind == kDiameter ? "AcDbDiametricDimension" : "AcDbRadialDimension");
            if (!radial) writePoint(out, 15, kind == kDiameter ? d.p1 : d.p2);
            return;
        case 5:
            out.text(100, "AcDb3PointAngularDimension");
            measuredPoints();
            return;
        default:
            out.text(100, "AcDbOrdinateDimension");
            measuredPoints();
            return;
    }
}

void emitDxfDimensionBlockContent(DxfStream& out, const GeometryStore& store, const DxfDimensionBlocks& blocks,
                                  std::size_t index, DxfStyleDictionary& dictionary) {
    const std::optional<DimensionRec> d = store.dimension(blocks.ids[index]);
    if (!d) return;
    DimensionGraphics scratch;
    const DimensionGraphics& g = graphicsOf(*d, blocks.styleOf(*d).style, scratch);
    const bool byBlock = dictionary.byBlock;
    // A part of the dimension's colour is by block; one of its own colour is written in it.
    const auto part = [&](std::uint32_t color) {
        dictionary.byBlock = color == kDimensionColorByOwner;
        EntityStyle style = dimensionPartStyle(d->style, color);
        style.layer = 0;
        return style;
    };
    for (std::size_t i = 0; i < g.lines.size(); ++i)
        emitDxfLine(out, g.lines[i][0], g.lines[i][1], true, part(g.lineColor(i)), dictionary);
    for (std::size_t i = 0; i < g.arrowheads.size(); ++i) {
        const std::array<Vec2, 3>& tri = g.arrowheads[i];
        const EntityStyle style = part(g.arrowColor(i));
        // A triangle is a SOLID whose third and fourth corners meet.
        out.text(0, "SOLID");
        dictionary.emit(out, style, false);
        out.text(100, "AcDbTrace");
        writePoint(out, 10, tri[0]);
        writePoint(out, 11, tri[1]);
        writePoint(out, 12, tri[2]);
        writePoint(out, 13, tri[2]);
    }
    if (g.hasText && !g.text.text.empty()) {
        const EntityStyle style = part(g.textColor);
        emitDxfText(out, dimensionTextRecord(g.text, style, blocks.textFont), style, dictionary, {});
    }
    for (std::size_t i = 0; i < g.blockTexts.size(); ++i)
        if (!g.blockTexts[i].text.empty()) emitDxfText(out, g.blockTexts[i], part(g.blockTextColor(i)), dictionary, {});
    dictionary.byBlock = byBlock;
}

void writeDxfDimStyleTable(DxfStream& out, const DxfDimensionBlocks& blocks, DxfObjectHandles* handles,
                           const std::string& textStyleHandle) {
    out.text(0, "TABLE");
    if (handles) out.text(5, handles->allocate());
    out.text(2, "DIMSTYLE");
    out.text(100, "AcDbSymbolTable");
    out.integer(70, static_cast<std::int64_t>(blocks.styles.size()));
    out.text(100, "AcDbDimStyleTable");
    for (const NamedDimensionStyle& named : blocks.styles) {
        out.text(0, "DIMSTYLE");
        if (handles) out.text(105, handles->allocate());  // a dimension style's handle has its own group code
        out.text(100, "AcDbSymbolTableRecord");
        out.text(100, "AcDbDimStyleTableRecord");
        out.text(2, named.name);
        out.integer(70, 0);
        writeDxfDimensionSettings(out, named.style, false);
        if (!textStyleHandle.empty()) out.text(340, textStyleHandle);
    }
    out.text(0, "ENDTAB");
}

}  // namespace ov
