/*
 * Turns drawing entities, symbol tables and header settings into DXF group-code records on a
 * DxfStream. emitDxfEntity picks an emitter by entity type; an emitter writes the record name,
 * lets the shared DxfStyleDictionary add handle, owner and style groups, then adds its geometry.
 * writeLayerTable has to agree with those emitters on names, so linetype names go through
 * dxfUpperName and fonts through dxfFontName and dxfFontStyle on both sides. Handles and dimension
 * blocks are optional, and records are written without them when they are null. Invalid input is
 * reported by exception, which writeDxf turns into false and a message.
 */
#include "dxf_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/document/staged_file.h"
#include "core/drawing/hatch_baker.h"
#include "core/drawing/layer_table.h"
#include "core/drawing/linetype_catalog.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/utf8_text.h"
#include "dxf_dimensions.h"

namespace ov {

namespace {

constexpr double kPi = 3.141592653589793;
// Counted in bytes of UTF-8, not in characters. The format takes at most 250 characters in one
// MTEXT piece, so this stays below the limit.
constexpr std::size_t kMTextChunk = 240;
// Passed to resolveSurfaceHatchSegments as its limit. Each segment that comes back is written as a
// LINE record of its own, so this number bears directly on the size of the file.
constexpr std::uint64_t kHatchSegmentLimit = 250000;
// The appearance kind whose pattern emitSurface writes out as lines. Surfaces of other kinds that
// are not solid hatches end with their outlines.
constexpr std::uint8_t kPatternHatch = 4;

// A DXF group is one line of code and one line of value, so a line break inside a value would
// shift every code and value pair after it.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A name that would split the group stream is refused before anything depends on it.
void requireSingleLineName(std::string_view name) {
    if (!dxfTableNameWritable(name)) throw std::runtime_error("DXF layer or linetype name contains a line break");
}

// As DxfStream::text writes a group.
void appendGroup(std::string& out, int code, std::string_view value) {
    // Code 8 with the value "Walls" becomes "8\nWalls\n". Both lines must end in a newline,
    // because the finished text is later put into the stream raw.
    out += std::to_string(code);
    out += '\n';
    if (isWellFormedUtf8(value)) {
        out += value;
    } else {
        out += wellFormedUtf8(value);
    }
    out += '\n';
}

// The precision counts significant digits, not decimals: at 6, a value of 1234567 becomes
// 1.23457e+06 and 2.5 stays 2.5. to_chars ignores the locale, so the decimal mark is a point, and
// it writes no terminator, hence the length taken from r.ptr.
std::string formatReal(double v, int precision) {
    char buf[40];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

// The catalogue name of an entity linetype code, or null when the code has no catalogue entry (the catalogue
// look-up falls back to CONTINUOUS for those).
const LinetypeDefinition* catalogueLinetype(EntityLinetype code) {
    const LinetypeDefinition* def = standardLinetypeFor(code);
    if (!def) return nullptr;
    // The round trip from code to name and back exposes the fallback: a code without an entry of
    // its own yields CONTINUOUS, whose name leads back to a different code, and the comparison
    // then returns null.
    const std::optional<EntityLinetype> back = entityLinetypeFromName(def->name);
    return back && *back == code ? def : nullptr;
}

// The name an entity's linetype code is written with: the catalogue's, or that of the drawing's own entry.
std::optional<std::string_view> entityLinetypeName(EntityLinetype code, const DrawingLinetypeTable* linetypes) {
    // Codes from kFirstDrawingLinetype upwards are positions in the drawing's own table, so
    // kFirstDrawingLinetype + 2 is entry 2. Without a table, or past its end, there is no name and
    // the caller writes no linetype group.
    if (code >= kFirstDrawingLinetype) {
        const std::size_t at = code - kFirstDrawingLinetype;
        if (!linetypes || at >= linetypes->size()) return std::nullopt;
        return linetypes->at(at).name;
    }
    if (const LinetypeDefinition* def = catalogueLinetype(code)) return def->name;
    return std::nullopt;
}

std::string layerName(const LayerTable* layers, std::uint32_t id) {
    // An id without a record still gets a usable name: id 7 becomes "Layer_7".
    if (layers)
        if (const LayerRecord* layer = layers->view(id)) return layer->name;
    return "Layer_" + std::to_string(id);
}

// The y and z codes follow from the x code in steps of ten: code 11 gives 11, 21 and 31. The
// drawing is flat, so z is written as zero or left out.
void writePoint(DxfStream& out, int code, Vec2 p, bool withZ) {
    out.real(code, p.x);
    out.real(code + 10, p.y);
    if (withZ) out.real(code + 20, 0.0);
}

double degrees(double radians) { return 180.0 * radians / kPi; }

// Runs before the first group of the SPLINE is written, so a refused spline leaves no half record
// in the stream. The order of the checks matters too: the degree is checked before its cast to an
// unsigned type, and the array sizes before the knots are indexed.
void requireValidSpline(const SplineData& s) {
    const auto bad = [] { throw std::runtime_error("invalid SPLINE export control net"); };
    if (s.degree < 1 || s.degree > 256) bad();
    const std::size_t degree = static_cast<std::size_t>(s.degree);
    const std::size_t n = s.controlPoints.size();
    if (n < degree + 1 || n > 200000) bad();
    // Each control point has one weight, and the knots number points plus degree plus one: a cubic
    // with 4 control points needs 8 knots.
    if (s.knots.size() != n + degree + 1 || s.weights.size() != n) bad();
    for (const Vec2& c : s.controlPoints)
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || std::fabs(c.x) > 1e12 || std::fabs(c.y) > 1e12) bad();
    for (const double w : s.weights)
        if (!std::isfinite(w) || !(w > 0) || w > 1e12) bad();
    // Knots may repeat but never decrease. Repeated end knots are what clamps a curve to its first
    // and last control points.
    for (std::size_t i = 0; i < s.knots.size(); ++i)
        if (!std::isfinite(s.knots[i]) || (i > 0 && s.knots[i] < s.knots[i - 1])) bad();
    // The curve is defined between knots[degree] and knots[n], so that span must not be empty. For
    // a cubic with 4 points the knots 0 0 0 0 1 1 1 1 pass, since knots[4] is above knots[3];
    // eight equal knots fail.
    if (!(s.knots[n] > s.knots[degree])) bad();
}

void emitSpline(DxfStream& out, const SplineData& s, const EntityStyle& style, DxfStyleDictionary& dictionary) {
    requireValidSpline(s);
    bool rational = false;
    // One weight that is not exactly 1 makes the spline rational. An open spline with unit weights
    // gets the flag word 8, a closed rational one 1 + 4 + 8 = 13.
    for (const double w : s.weights) rational = rational || w != 1.0;
    // Closed, rational and planar bits of the DXF flag word.
    const int flags = (s.closed ? 1 : 0) | (rational ? 4 : 0) | 8;
    out.text(0, "SPLINE");
    dictionary.emit(out, style, false);
    out.text(100, "AcDbSpline");
    out.real(210, 0.0);
    out.real(220, 0.0);
    out.real(230, 1.0);
    out.integer(70, flags);
    out.integer(71, s.degree);
    out.integer(72, static_cast<std::int64_t>(s.knots.size()));
    // The knot and control point counts come before the lists and must match the number of 40 and
    // 10 groups written below. Weights are written even when all are 1.
    out.integer(73, static_cast<std::int64_t>(s.controlPoints.size()));
    out.integer(74, 0);
    for (const double k : s.knots) out.real(40, k);
    for (const double w : s.weights) out.real(41, w);
    for (const Vec2& c : s.controlPoints) writePoint(out, 10, c, true);
}

}  // namespace

// With withZ false the groups 30 and 31 are left out, as for a dimension that emitDxfEntity draws
// as a plain line.
void emitDxfLine(DxfStream& out, Vec2 a, Vec2 b, bool withZ, const EntityStyle& style, DxfStyleDictionary& dictionary) {
    out.text(0, "LINE");
    dictionary.emit(out, style, false);
    out.text(100, "AcDbLine");
    writePoint(out, 10, a, withZ);
    writePoint(out, 11, b, withZ);
}

void emitDxfText(DxfStream& out, const TextRec& t, const EntityStyle& style, DxfStyleDictionary& dictionary,
                 std::string_view tag) {
    // A non-empty tag makes the text an attribute definition. This wins over multiline, so a
    // tagged paragraph is written as an ATTDEF and never reaches the MTEXT branch.
    const bool attdef = !tag.empty();
    const TextAlignment& a = t.alignment;
    // Unit vector along the baseline. It places the end point of fitted text and gives the MTEXT
    // direction.
    const Vec2 along{std::cos(t.rotation), std::sin(t.rotation)};
    if (attdef || !t.multiline) {
        out.text(0, attdef ? "ATTDEF" : "TEXT");
        dictionary.emit(out, style, false);
        out.text(100, "AcDbText");
        writePoint(out, 10, t.position, true);
        out.real(40, t.height);
        out.text(1, dxfTextValue(t.text));
        out.real(50, degrees(t.rotation));
        if (a.widthFactor != 1.0f) out.real(41, a.widthFactor);
        // The name is built with the same two functions that writeLayerTable uses for its STYLE
        // records; a change on one side alone would leave texts pointing at a style the table
        // lacks.
        if (!t.fontName.empty()) out.text(7, dxfFontStyle(dxfFontName(t.fontName)));
        // Any justification but left-on-the-baseline is anchored at the second alignment point; aligned and
        // fit texts end there.
        if (a.horizontal != text_align::kLeft || a.vertical != text_align::kBaseline) {
            // Aligned and fit texts are stretched between two points, so the second one lies
            // referenceWidth along the baseline: position (10, 5), rotation 0 and width 30 give
            // (40, 5). Without a positive width, and for the other justifications, the second
            // point equals the first.
            const bool fitted =
                (a.horizontal == text_align::kAligned || a.horizontal == text_align::kFit) && t.referenceWidth > 0;
            if (a.horizontal != text_align::kLeft) out.integer(72, a.horizontal);
            writePoint(out, 11, fitted ? t.position + along * t.referenceWidth : t.position, true);
        }
        if (attdef) {
            out.text(100, "AcDbAttributeDefinition");
            // The tag serves both as the prompt (group 3) and as the tag itself (group 2).
            out.text(3, tag);
            out.text(2, tag);
            out.integer(70, 0);
            // An attribute definition carries its vertical justification in group 74, while a TEXT
            // carries it in group 73 after a second AcDbText marker.
            if (a.vertical != text_align::kBaseline) out.integer(74, a.vertical);
        } else if (a.vertical != text_align::kBaseline) {
            out.text(100, "AcDbText");
            out.integer(73, a.vertical);
        }
        return;
    }
    // Attachment points run top left to bottom right; a paragraph standing on its first baseline becomes a
    // top-attached one a capital's height higher.
    const int column = a.horizontal == text_align::kCenter || a.horizontal == text_align::kMiddle ? 1
                       : a.horizontal == text_align::kRight                                       ? 2
                                                                                                  : 0;
    // Top and baseline both map to row 0; the baseline case is made up for by moving the insertion
    // point below.
    const int row = a.vertical == text_align::kVerticalMiddle ? 1 : a.vertical == text_align::kBottom ? 2 : 0;
    // The baseline direction turned a quarter left. For unrotated text of height 2.5 standing at
    // (0, 0) this is (0, 1), so the top attachment point becomes (0, 2.5).
    const Vec2 up{-along.y, along.x};
    const Vec2 at = a.vertical == text_align::kBaseline ? t.position + up * t.height : t.position;
    out.text(0, "MTEXT");
    dictionary.emit(out, style, false);
    out.text(100, "AcDbMText");
    writePoint(out, 10, at, true);
    out.real(40, t.height);
    out.real(41, t.referenceWidth);
    // Attachment codes run from 1 to 9 along the rows: middle centre is 1 + 1 + 3 = 5 and bottom
    // right is 1 + 2 + 6 = 9.
    out.integer(71, 1 + column + 3 * row);
    // The rotation is given as a direction vector, so no angle group is written for an MTEXT.
    out.real(11, along.x);
    out.real(21, along.y);
    out.real(31, 0.0);
    const std::string value = dxfTextValue(t.text);
    std::string_view rest = value;
    // Leading pieces go into group 3 and the remainder into the closing group 1: 500 bytes of
    // ASCII become 240, 240 and 20. A text of exactly 240 bytes goes into group 1 whole.
    while (rest.size() > kMTextChunk) {
        // The cut moves back while the byte after it is a UTF-8 continuation byte, so no character
        // is split. A two-byte character at bytes 239 and 240 shortens the piece to 239 bytes.
        // Reading rest[n] stays in range because the loop runs only while more than 240 bytes
        // remain.
        std::size_t n = kMTextChunk;
        while (n > 0 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) --n;
        // Reached when the whole piece consists of continuation bytes. Removing zero bytes would
        // make no progress and the loop would never end.
        if (n == 0) throw std::runtime_error("invalid MTEXT UTF-8 chunk");
        out.text(3, rest.substr(0, n));
        rest.remove_prefix(n);
    }
    out.text(1, rest);
    if (!t.fontName.empty()) out.text(7, dxfFontStyle(dxfFontName(t.fontName)));
    // Baselines stand five thirds of the height apart at the spacing factor 1.
    const double factor = t.lineSpacing / (5.0 / 3.0);
    // The default spacing is left out: a lineSpacing of 5/3 gives 1 and writes nothing, while 2.5
    // gives 1.5 and is written.
    if (std::fabs(factor - 1.0) > 1e-9) out.real(44, factor);
}

namespace {

// A solid hatch as a SOLID HATCH whose boundary paths are its loops, filled by the even-odd rule as it is
// drawn, so that it comes back a filled hatch.
void emitSolidHatch(DxfStream& out, const GeometryStore& store, std::uint64_t id, const EntityStyle& style,
                    DxfStyleDictionary& dictionary) {
    // The usable loops are collected first because group 91 states their number before the first
    // of them is written. The spans only view the store's points.
    std::vector<std::span<const Vec2>> loops;
    for (std::uint64_t i = 0; i < store.surfaceLoopCount(id); ++i)
        if (const std::span<const Vec2> loop = store.surfaceLoopSpan(id, i); loop.size() >= 3) loops.push_back(loop);
    // Loops with fewer than three points enclose no area and were dropped above. If none remain,
    // the surface leaves no record at all.
    if (loops.empty()) return;
    out.text(0, "HATCH");
    dictionary.emit(out, style, false);
    out.text(100, "AcDbHatch");
    writePoint(out, 10, {0, 0}, true);
    out.real(210, 0.0);
    out.real(220, 0.0);
    out.real(230, 1.0);
    out.text(2, "SOLID");
    out.integer(70, 1);
    out.integer(71, 0);
    out.integer(91, static_cast<std::int64_t>(loops.size()));
    for (const std::span<const Vec2> loop : loops) {
        out.integer(92, 2);  // a polyline path
        // No bulges follow the vertices, and the path is marked closed, so the first point need
        // not be repeated at the end.
        out.integer(72, 0);
        out.integer(73, 1);
        out.integer(93, static_cast<std::int64_t>(loop.size()));
        for (const Vec2& p : loop) writePoint(out, 10, p, false);
        out.integer(97, 0);
    }
    out.integer(75, 0);
    out.integer(76, 1);
    out.integer(98, 0);
}

void emitSurface(DxfStream& out, const GeometryStore& store, std::uint64_t id, const EntityStyle& style,
                 DxfStyleDictionary& dictionary) {
    const SurfaceAppearance* appearance = store.surfaceAppearanceView(id);
    if (appearance && isSolidHatch(*appearance, style)) return emitSolidHatch(out, store, id, style, dictionary);
    // Outside the solid case each loop becomes a closed polyline. dxfPolyline skips an empty loop,
    // so no vertexless record arises.
    const std::uint64_t loops = store.surfaceLoopCount(id);
    for (std::uint64_t i = 0; i < loops; ++i)
        dxfPolyline(out, store.surfaceLoopSpan(id, i), true, style, dictionary, {});
    if (!appearance || appearance->kind != kPatternHatch) return;
    // The pattern is written as plain LINE records in the surface's style, on top of the outlines,
    // so it comes back as separate lines and not as a HATCH.
    const std::vector<std::vector<Vec2>> rings = store.surfaceLoops(id);
    for (const SurfaceHatchSegment& s : resolveSurfaceHatchSegments(rings, *appearance, nullptr, kHatchSegmentLimit))
        emitDxfLine(out, s.a, s.b, true, style, dictionary);
}

}  // namespace

// FNV-1a applied to whole 64-bit words instead of bytes. The scale enters by its bit pattern, so
// every field that shapes the style text counts. Collisions are harmless to the cache, since
// styleText also compares the style itself.
std::uint64_t dxfStyleHash(const EntityStyle& style) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint64_t word :
         {std::uint64_t{style.color}, std::uint64_t{style.layer}, std::uint64_t{style.flags},
          std::uint64_t{style.linetype}, std::uint64_t{std::bit_cast<std::uint32_t>(style.linetypeScale)}})
        h = (h ^ word) * 1099511628211ull;
    return h;
}

const std::string& DxfStyleDictionary::styleText(const EntityStyle& style, int precision) {
    const std::uint64_t hash = dxfStyleHash(style);
    // A direct-mapped cache: the low eight bits of the hash pick the slot, and a different style
    // landing there overwrites it. The returned reference therefore holds only until the next
    // call. Precision and the dictionary's own settings are not part of the key, so they must stay
    // the same while one dictionary is in use.
    Slot& slot = slots_[hash & 0xFF];
    if (slot.valid && slot.hash == hash && slot.style == style) return slot.text;

    // Built in a local string, so a name that throws leaves the slot with its earlier, still
    // matching content.
    std::string text;
    const std::string layer = layerName(layers, style.layer);
    requireSingleLineName(layer);
    appendGroup(text, 8, layer);
    // 256 is the ByLayer colour. When byLayerMode is off, even an entity coloured by its layer
    // gets the colour in its style written out.
    if (byLayerMode && (style.flags & style_flags::kColorByLayer)) {
        appendGroup(text, 62, "256");
    } else {
        const std::uint8_t aci = plotStyles.resolveAci(style);
        appendGroup(text, 62, std::to_string(aci));
        // A colour of the index palette is that index alone: as a true colour, the white of index 7 would be
        // white on a reader's white paper.
        if ((style.color & 0xFFFFFF) != PlotStyleTable::aciRgb(aci))
            appendGroup(text, 420, std::to_string(style.color & 0xFFFFFF));
    }
    // Three cases: a by-layer linetype is named BYLAYER in byLayerMode and left out otherwise,
    // which readers also take as ByLayer. An explicit one is written in upper case, matching the
    // keys of the LTYPE table. A code without a name writes no group.
    if (byLayerMode && (style.flags & style_flags::kLinetypeByLayer)) {
        appendGroup(text, 6, "BYLAYER");
    } else if (!(style.flags & style_flags::kLinetypeByLayer)) {
        if (const std::optional<std::string_view> name = entityLinetypeName(style.linetype, linetypes)) {
            requireSingleLineName(*name);
            appendGroup(text, 6, dxfUpperName(*name));
        }
    }
    // A scale that is NaN, infinite, zero or negative is dropped, and so is one within 1e-6 of 1,
    // which is the default.
    const float scale = style.linetypeScale;
    if (std::isfinite(scale) && scale > 0.0f && std::fabs(scale - 1.0f) > 1e-6f)
        appendGroup(text, 48, formatReal(static_cast<double>(scale), precision));

    slot.style = style;
    slot.text = std::move(text);
    slot.hash = hash;
    slot.valid = true;
    return slot.text;
}

// Writes the groups that follow an entity's record name, in the order handle, owner, AcDbEntity
// marker, style. Call it directly after the 0 group and before the entity's own subclass marker.
// suppressHandle leaves out group 5 even when a handle source is set.
void DxfStyleDictionary::emit(DxfStream& out, const EntityStyle& style, bool suppressHandle) {
    if (handles && !suppressHandle) out.text(5, handles->allocate());
    if (!ownerHandle.empty()) out.text(330, ownerHandle);
    out.text(100, "AcDbEntity");
    // Parts that take their look from the insert: layer 0, colour 0 and linetype BYBLOCK. The
    // style passed in is ignored here, linetype scale included.
    if (byBlock) {
        out.raw("8\n0\n62\n0\n6\nBYBLOCK\n");
        return;
    }
    out.raw(styleText(style, out.precision()));
}

// When vertices are given, they replace the points: both the count and the coordinates come from
// them. The points then serve only for the emptiness test, so an empty point span writes nothing
// even if vertices exist.
void dxfPolyline(DxfStream& out, std::span<const Vec2> points, bool closed, const EntityStyle& style,
                 DxfStyleDictionary& dictionary, std::span<const PolylineVertex> vertices) {
    if (points.empty()) return;
    out.text(0, "LWPOLYLINE");
    dictionary.emit(out, style, false);
    out.text(100, "AcDbPolyline");
    out.integer(90, static_cast<std::int64_t>(vertices.empty() ? points.size() : vertices.size()));
    out.integer(70, closed ? 1 : 0);
    if (vertices.empty()) {
        for (const Vec2& p : points) writePoint(out, 10, p, false);
        return;
    }
    for (const PolylineVertex& v : vertices) {
        // Bulge and widths belong to the last vertex written, so they must follow its coordinates
        // directly.
        writePoint(out, 10, v.point, false);
        out.real(42, v.bulge);
        out.real(40, v.startWidth);
        out.real(41, v.endWidth);
    }
}

// An id for which the store returns no record is skipped without an error. The attribute tag
// matters for texts alone.
void emitDxfEntity(DxfStream& out, const GeometryStore& store, std::uint64_t id, const EntityStyle& style,
                   DxfStyleDictionary& dictionary, std::string_view attributeTag) {
    switch (store.typeOf(id)) {
        case EntityType::Line:
            if (const std::optional<LineRec> l = store.line(id)) emitDxfLine(out, l->a, l->b, true, style, dictionary);
            return;
        case EntityType::Polyline:
        case EntityType::Curve: {
            // A path without a detail record is an open polyline of its points. With one, spline
            // data takes precedence over the stored points, so the curve is exported exactly and
            // not as its segments.
            const PathRec* path = store.pathView(id);
            if (!path) {
                dxfPolyline(out, store.pathPointSpan(id), false, style, dictionary, {});
            } else if (path->spline) {
                emitSpline(out, *path->spline, style, dictionary);
            } else {
                dxfPolyline(out, store.pathPointSpan(id), path->closed, style, dictionary, path->vertices);
            }
            return;
        }
        case EntityType::Point:
            if (const std::optional<PointRec> p = store.point(id)) {
                out.text(0, "POINT");
                dictionary.emit(out, style, false);
                out.text(100, "AcDbPoint");
                writePoint(out, 10, p->position, true);
            }
            return;
        case EntityType::Dimension:
            if (const std::optional<DimensionRec> d = store.dimension(id)) {
                // npos covers both cases, no set of dimension blocks at all and a dimension
                // missing from it. The dimension then shrinks to the line between its two measured
                // points.
                const std::size_t block =
                    dictionary.dimensions ? dictionary.dimensions->indexOf(id) : DxfDimensionBlocks::npos;
                if (block != DxfDimensionBlocks::npos)
                    emitDxfDimension(out, *d, style, dictionary, block);
                else
                    emitDxfLine(out, d->p1, d->p2, false, style, dictionary);
            }
            return;
        case EntityType::Text:
            if (const TextRec* t = store.textView(id)) emitDxfText(out, *t, style, dictionary, attributeTag);
            return;
        case EntityType::Surface: emitSurface(out, store, id, style, dictionary); return;
        default: return;
    }
}

void writeLayerTable(DxfStream& out, const LayerTable* layers, std::span<const BlockDefinition* const> definitions,
                     const GeometryStore* store, DxfObjectHandles* handles, const DxfDimensionBlocks* dimensions,
                     const DrawingLinetypeTable* linetypes) {
    // An empty set is treated as none, so the code below needs to test only the pointer.
    if (dimensions && dimensions->ids.empty()) dimensions = nullptr;
    // Without a layer table not even the section is opened, so linetypes, styles and block records
    // are missing as well.
    if (!layers) return;
    const auto handle = [&] {
        if (handles) out.text(5, handles->allocate());
    };
    // The number of records stands in the table's head, so a table's content must be fully
    // collected before this is called.
    const auto tableHead = [&](const char* name, std::size_t count) {
        out.text(0, "TABLE");
        handle();
        out.text(2, name);
        out.text(100, "AcDbSymbolTable");
        out.integer(70, static_cast<std::int64_t>(count));
    };

    out.text(0, "SECTION");
    out.text(2, "TABLES");

    const std::vector<LayerRecord>& records = layers->records();
    static const PlotStyleTable kPalette;
    tableHead("LAYER", records.size());
    for (const LayerRecord& layer : records) {
        requireSingleLineName(layer.name);
        requireSingleLineName(layer.linetype);
        out.text(0, "LAYER");
        handle();
        out.text(100, "AcDbSymbolTableRecord");
        out.text(100, "AcDbLayerTableRecord");
        out.text(2, layer.name);
        // Frozen and locked are separate bits: a layer that is both gets 1 + 4 = 5.
        out.integer(70, (layer.frozen ? 1 : 0) + (layer.locked ? 4 : 0));
        // The layer's colour index, and its true colour only when no index has that colour or it came as one.
        const std::uint32_t rgb = layer.color & 0xFFFFFF;
        EntityStyle colour;
        colour.color = rgb;
        const std::uint8_t aci = kPalette.resolveAci(colour);
        const bool indexed = PlotStyleTable::aciRgb(aci) == rgb && !layer.sourceTrueColor;
        // A negative index marks a layer that is switched off: index 3 becomes -3. A colour
        // outside the palette gets index 7 here, and the true colour in group 420 overrides it.
        out.integer(62, (layer.on ? 1 : -1) * static_cast<int>(indexed ? aci : 7));
        if (!indexed) out.integer(420, rgb);
        out.text(6, layer.linetype);
        out.integer(290, layer.plottable ? 1 : 0);
        // The lineweight the file gave the layer, in hundredths of a millimetre; the default is not written.
        if (layer.sourceLineweight >= 0 && layer.sourceLineweight <= 211) out.integer(370, layer.sourceLineweight);
    }
    out.text(0, "ENDTAB");

    // Linetypes by upper-cased name, ordered byte-wise; a name keeps the definition it was first added with.
    std::map<std::string, const LinetypeDefinition*> ltypes;
    const auto find = [&](std::string_view name) { return linetypes ? linetypes->find(name) : findLinetype(name); };
    const auto addLinetype = [&](std::string_view name, const LinetypeDefinition* def) {
        requireSingleLineName(name);
        ltypes.emplace(dxfUpperName(name), def);
    };
    // These three come first, so that they exist in any file and a layer that names one of them
    // again changes nothing.
    for (const char* name : {"BYLAYER", "BYBLOCK", "CONTINUOUS"}) addLinetype(name, find(name));
    for (const LayerRecord& layer : records) addLinetype(layer.linetype, find(layer.linetype));
    if (linetypes)
        for (std::size_t i = 0; i < linetypes->size(); ++i)
            addLinetype(linetypes->at(i).name, &linetypes->at(i).definition);
    if (store) {
        // Straight through the record lists: the styles are all that is needed, in no particular order.
        std::array<bool, 65536> seen{};
        const auto consider = [&](const EntityStyle& style) {
            // An entity that follows its layer needs no entry, since the layers' linetypes were
            // added above. The array lets each code be resolved once, however many entities use
            // it.
            if ((style.flags & style_flags::kLinetypeByLayer) || seen[style.linetype]) return;
            seen[style.linetype] = true;
            if (const std::optional<std::string_view> name = entityLinetypeName(style.linetype, linetypes))
                addLinetype(*name, linetypes ? linetypes->forCode(style.linetype) : catalogueLinetype(style.linetype));
        };
        const auto scan = [&](const auto& records) {
            for (const auto& r : records)
                if (r.alive) consider(r.style);
        };
        scan(store->lines);
        scan(store->paths);
        scan(store->points);
        scan(store->dimensions);
        scan(store->texts);
        scan(store->surfaces);
    }
    tableHead("LTYPE", ltypes.size());
    for (const auto& [name, def] : ltypes) {
        // A name without a definition is still listed, with an empty pattern, so references to it
        // resolve and it draws as a continuous line.
        const std::span<const double> pattern = def ? def->pattern : std::span<const double>{};
        // A drawing's own linetype keeps its description.
        const bool described = linetypes && def && !def->description.empty() && !hasLineBreak(def->description) &&
                               linetypes->own(def->name) == def;
        out.text(0, "LTYPE");
        handle();
        out.text(100, "AcDbSymbolTableRecord");
        out.text(100, "AcDbLinetypeTableRecord");
        out.text(2, name);
        out.integer(70, 0);
        out.text(3, described ? def->description : std::string_view(name));
        out.integer(72, 65);
        out.integer(73, static_cast<std::int64_t>(pattern.size()));
        // Gaps are negative and dots zero, so the pattern length is the sum of absolute values:
        // 12, -3, 0, -3 gives 18.
        double total = 0;
        for (const double e : pattern) total += std::fabs(e);
        out.real(40, total);
        for (const double e : pattern) {
            out.real(49, e);
            out.integer(74, 0);
        }
    }
    out.text(0, "ENDTAB");

    if (store) {
        std::map<std::string, std::string> styles;  // style name -> font file name
        for (const TextRec& t : store->texts) {
            if (!t.alive || t.fontName.empty()) continue;
            std::string file = dxfFontName(t.fontName);
            // std::move is only a cast here; the string is moved inside emplace, after
            // dxfFontStyle has read it, so the order of the arguments does not matter. Fonts given
            // with different folders but the same file name share one record.
            styles.emplace(dxfFontStyle(file), std::move(file));
        }
        // The texts of dimension blocks: the measured text in the drawing's font, and what a dimension's own
        // drawing holds.
        const auto addFont = [&](const std::string& font) {
            if (font.empty()) return;
            std::string file = dxfFontName(font);
            styles.emplace(dxfFontStyle(file), std::move(file));
        };
        if (dimensions) {
            addFont(dimensions->textFont);
            for (const std::uint64_t id : dimensions->ids)
                if (const std::optional<DimensionRec> d = store->dimension(id); d && d->drawn)
                    for (const TextRec& t : d->drawn->blockTexts) addFont(t.fontName);
        }
        // The extra one is the Standard record, which is written apart from the map.
        tableHead("STYLE", styles.size() + 1);
        std::string dimensionTextStyle;
        const auto styleRecord = [&](std::string_view name, std::string_view font) {
            out.text(0, "STYLE");
            if (handles) {
                // The handle is written first and moved afterwards. The one belonging to the
                // dimensions' text style is kept for the dimension style table, which is why the
                // STYLE table has to come before it. Without handles it stays empty.
                std::string h = handles->allocate();
                out.text(5, h);
                if (dimensions && name == dimensions->textStyle()) dimensionTextStyle = std::move(h);
            }
            out.text(100, "AcDbSymbolTableRecord");
            out.text(100, "AcDbTextStyleTableRecord");
            out.text(2, name);
            out.integer(70, 0);
            out.real(40, 0.0);
            out.real(41, 1.0);
            out.real(50, 0.0);
            out.integer(71, 0);
            out.real(42, 1.0);
            out.text(3, font);
            out.text(4, "");
        };
        styleRecord("Standard", "txt.shx");
        for (const auto& [name, font] : styles) styleRecord(name, font);
        out.text(0, "ENDTAB");
        if (dimensions) writeDxfDimStyleTable(out, *dimensions, handles, dimensionTextStyle);
    }

    if (!definitions.empty() || handles) {
        const std::size_t dimensionBlocks = dimensions ? dimensions->ids.size() : 0;
        // The count must match the records below: 3 definitions, 4 dimension blocks and handles
        // give 3 + 2 + 4 = 9.
        tableHead("BLOCK_RECORD", definitions.size() + (handles ? 2 : 0) + dimensionBlocks);
        out.text(100, "AcDbBlockTable");
        const auto blockRecord = [&](const std::string& recordHandle, std::string_view name) {
            out.text(0, "BLOCK_RECORD");
            if (!recordHandle.empty()) out.text(5, recordHandle);
            out.text(100, "AcDbSymbolTableRecord");
            out.text(100, "AcDbBlockTableRecord");
            out.text(2, name);
            out.integer(70, 0);
        };
        if (handles) {
            blockRecord(handles->modelSpaceRecord, "*Model_Space");
            blockRecord(handles->paperSpaceRecord, "*Paper_Space");
        }
        for (const BlockDefinition* def : definitions) {
            std::string recordHandle;
            if (handles) {
                // Block record handles are looked up, not allocated here, so they must be
                // registered before the tables are written. A missing one stops the export instead
                // of leaving a record without a handle.
                const auto it = handles->blockRecords.find(def->id);
                if (it == handles->blockRecords.end()) throw std::runtime_error("BLOCK record handle missing");
                recordHandle = it->second;
            }
            blockRecord(recordHandle, def->name);
        }
        for (std::size_t i = 0; i < dimensionBlocks; ++i)
            blockRecord(handles ? dimensions->recordHandle(i) : std::string(), dimensions->name(i));
        out.text(0, "ENDTAB");
    }
    out.text(0, "ENDSEC");
}

std::string dxfUpperName(std::string_view name) { return upperAscii(std::string(name)); }

// Reduces a path to its file name, with either kind of slash: "fonts\romans.shx" becomes
// "romans.shx". The line break test comes after the cut, so it concerns only the part that gets
// written.
std::string dxfFontName(std::string font) {
    for (char& c : font)
        if (c == '\\') c = '/';
    const std::size_t slash = font.rfind('/');
    if (slash != std::string::npos) font.erase(0, slash + 1);
    if (hasLineBreak(font)) throw std::runtime_error("invalid CAD font filename");
    return font;
}

// Two hex digits for each byte keep the style name in plain ASCII and distinct for distinct file
// names: "txt.shx" becomes OV_FONT_7478742E736878.
std::string dxfFontStyle(std::string_view fontFile) {
    if (fontFile.empty()) return "Standard";
    std::string out = "OV_FONT_";
    out.reserve(out.size() + 2 * fontFile.size());
    for (const char c : fontFile) {
        // char may be signed; without the cast a byte from 0x80 up could give a negative index
        // into the digit string.
        const auto b = static_cast<unsigned char>(c);
        out += "0123456789ABCDEF"[b >> 4];
        out += "0123456789ABCDEF"[b & 0xF];
    }
    return out;
}

std::string dxfTextValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Carriage returns vanish and only the line feed becomes a paragraph mark, so "A\r\nB"
        // turns into "A\PB" with a single break. A lone carriage return joins its neighbours.
        if (c == '\r') continue;
        if (c == '\n') {
            out += "\\P";
            continue;
        }
        out += c;
    }
    return out;
}

void writeDxfFile(const std::filesystem::path& path, int precision, const char* createMessage, const char* writeMessage,
                  const char* closeMessage, const std::function<void(DxfStream&)>& body) {
    const WholeFileWords words{createMessage, writeMessage, closeMessage};
    const std::optional<std::string> failure = writeWholeFile(path, words, [&](int fd) -> std::optional<std::string> {
        FdOutputBuffer buffer(fd);
        DxfStream out(&buffer, precision);
        body(out);
        // Output is buffered, so a write error may first show at this flush. EIO stands in when
        // the buffer has recorded no error number of its own.
        if (!out.flush()) return failureOf(writeMessage, buffer.error() != 0 ? buffer.error() : EIO);
        return std::nullopt;
    });
    // Callers thus see file failures the same way as refusals by the emitters, as an exception.
    if (failure) throw std::runtime_error(*failure);
}

// One list serves two forms. An arrow size of 2.5 becomes $DIMASZ with group 40 in the header, and
// group 41 alone in a DIMSTYLE record. A setting added to the list appears in both.
void writeDxfDimensionSettings(DxfStream& out, const DimensionStyle& s, bool asHeader) {
    // A colour of the dimension's own is ByBlock: its parts follow the dimension.
    static const PlotStyleTable palette;
    const auto aci = [](std::uint32_t color) -> std::int64_t {
        if (color == kDimensionColorByOwner) return 0;
        EntityStyle style;
        style.color = color;
        style.flags = 0;
        return palette.resolveAci(style);
    };
    // Integers travel as doubles and are cast back when written, which loses nothing for values
    // this small. A tick size above zero makes readers draw ticks in place of arrows, so it is 0
    // unless archTick is set.
    struct Setting {
        const char* variable;
        int code;  // of the DIMSTYLE record
        bool integer;
        double value;
    };
    // The sizes are drawing units: no overall scale.
    const Setting settings[] = {{"$DIMSCALE", 40, false, 1.0},
                                {"$DIMASZ", 41, false, s.arrowSize},
                                {"$DIMEXO", 42, false, s.extOffset},
                                {"$DIMEXE", 44, false, s.extOverrun},
                                {"$DIMTAD", 77, true, 1.0},  // the text stands above the dimension line
                                {"$DIMTXT", 140, false, s.textHeight},
                                {"$DIMTSZ", 142, false, s.archTick ? s.tickSize : 0.0},
                                {"$DIMGAP", 147, false, s.gap()},
                                {"$DIMCLRD", 176, true, static_cast<double>(aci(s.lineColor))},
                                {"$DIMCLRE", 177, true, static_cast<double>(aci(s.extColor))},
                                {"$DIMCLRT", 178, true, static_cast<double>(aci(s.textColor))},
                                {"$DIMDEC", 271, true, static_cast<double>(std::clamp(s.precision, 0, 8))}};
    for (const Setting& setting : settings) {
        if (asHeader) out.text(9, setting.variable);
        if (setting.integer)
            out.integer(asHeader ? 70 : setting.code, static_cast<std::int64_t>(setting.value));
        else
            out.real(asHeader ? 40 : setting.code, setting.value);
    }
}

void writeDxfHeader(DxfStream& out, double ltscale, double celtscale, const NamedDimensionStyle* dimensions) {
    out.text(0, "SECTION");
    out.text(2, "HEADER");
    out.text(9, "$ACADVER");
    out.text(1, "AC1032");
    // Coordinates and dashes are written in millimetres: without the unit a reader takes them as inches or
    // as whatever unit it defaults to.
    out.text(9, "$INSUNITS");
    // Unit 4 is millimetres, and a measurement of 1 selects the metric linetype and hatch files.
    out.integer(70, 4);
    out.text(9, "$MEASUREMENT");
    out.integer(70, 1);
    out.text(9, "$LTSCALE");
    out.real(40, ltscale);
    out.text(9, "$CELTSCALE");
    out.real(40, celtscale);
    // The current dimension style and its variables are written only when a style is passed;
    // writeDxf passes none.
    if (dimensions) {
        out.text(9, "$DIMSTYLE");
        out.text(2, dimensions->name);
        writeDxfDimensionSettings(out, dimensions->style, true);
    }
    out.text(0, "ENDSEC");
}

// The short form of the export, with header and entities but no TABLES section. The layers serve
// here only to resolve the names written with the entities.
bool writeDxf(const GeometryStore& store, const PlotStyleTable& plotStyles, const LayerTable* layers,
              const std::filesystem::path& path, std::string* error, double ltscale, double celtscale,
              bool byLayerMode) {
    try {
        writeDxfFile(path, 6, "cannot create DXF", "DXF write failed", "DXF close failed", [&](DxfStream& out) {
            writeDxfHeader(out, ltscale, celtscale);
            out.text(0, "SECTION");
            out.text(2, "ENTITIES");
            // One dictionary serves the whole file, so entities of equal style reuse its cached
            // text. The null argument and the empty tag below keep this form free of attribute
            // definitions and shared object data.
            DxfStyleDictionary dictionary(plotStyles, layers, byLayerMode, nullptr);
            for (const std::uint64_t id : store.entityIds())
                emitDxfEntity(out, store, id, store.styleOf(id), dictionary, {});
            out.text(0, "ENDSEC");
            out.text(0, "EOF");
        });
        return true;
    } catch (const std::exception& e) {
        // The caller may pass null when the message is not wanted; the result is false either way.
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace ov
