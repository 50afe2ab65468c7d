/*
 * Turns one entity of the geometry store into a record body and back. Writing goes through the id
 * overload, which looks the record up by type and passes it to the overload that lays out the
 * bytes; recordBodyBytes works out the same length from the store without writing. Reading runs
 * the other way: each body starts with a 12-byte style, the type decides what follows, and bytes
 * left over at the end are skipped. The size sums, the writers and the readers repeat one layout,
 * so a field added to one of them has to be added to the others.
 */
#include "entity_records.h"

#include <bit>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/dimension_graphics.h"
#include "core/geometry/nurbs.h"

namespace ov {

namespace {

using bin::Reader;
using bin::Writer;

// Also caps vertices, hatch segments, pattern lines and dashes. At 16 bytes a point a full list
// takes 1.6 GB, which still fits the 32-bit body length.
constexpr std::uint64_t kMaxPoints = 100000000;
constexpr std::uint64_t kMaxLoops = 1000000;
constexpr std::uint32_t kSplineClosed = 1;  // DXF group 70 bit 0

// Being noreturn, it can end a switch case or a function that returns a value without a break or a
// return after it.
[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Stands in for a surface without an appearance of its own when its size is summed. The static
// object is built once, so the reference stays valid.
const SurfaceAppearance& defaultAppearance() {
    static const SurfaceAppearance look;
    return look;
}

// The order is the one readEntityRecord reads back. With the 8 bytes of kind, fill and base colour
// written before them, these reals make up the 56 bytes the reader asks for at once.
void writeAppearanceReals(Writer& w, const SurfaceAppearance& a) {
    for (double v : a.materialParams) bin::writeDouble(w, v);
    bin::writeDouble(w, a.patternScale);
    bin::writeDouble(w, a.patternRotation);
}

void readPoints(Reader& r, std::uint64_t start, std::uint32_t length, std::uint64_t n, std::vector<Vec2>& out) {
    // The length is checked before the resize, so a count that the body cannot hold fails here
    // instead of allocating memory for it.
    bin::requireRecord(r, start, length, 16 * n);
    out.resize(n);
    bin::readPoints(r, out);
}

// The point list of a path record, read into a list the thread keeps for the next record: one allocation per
// loader thread rather than one per path. A list of a very large path is not kept.
std::span<const Vec2> readPathPoints(Reader& r, std::uint64_t start, std::uint32_t length, std::uint64_t n) {
    // Counted in points, not bytes: 65536 of them.
    constexpr std::size_t kKept = std::size_t{1} << 16;
    static thread_local std::vector<Vec2> kept;
    // Swapping with an empty vector gives the memory back, which clear() would not do. The test
    // runs on entry, so a very large list lives until the next call on the same thread.
    if (kept.capacity() > kKept) std::vector<Vec2>().swap(kept);
    readPoints(r, start, length, n, kept);
    // The span points into the thread's list: it has to be used up before the next call on this
    // thread, which overwrites or frees it.
    return kept;
}

// A dimension's notes and its parts' colours, after its drawing, in bytes older readers skip: "DMN1", the
// style name, the override text, the angular line starts, then the measured text's colour and the colours
// of the drawing's lines, arrowheads and block texts, then the rotation.
constexpr std::uint32_t kDimensionNotesTag = 0x314E4D44;  // "DMN1"

// Shared by the size sum and the writer so that both agree on whether the block exists. Part
// colours alone are enough to need it, even when the dimension has no notes.
bool hasDimensionNotes(const DimensionRec& d) { return d.notes || (d.drawn && d.drawn->hasPartColors()); }

std::uint64_t dimensionNotesBytes(const DimensionRec& d) {
    if (!hasDimensionNotes(d)) return 0;
    // The fixed part is 70 bytes: tag 4, two string lengths 8, line-start flag 1, two points 32,
    // text colour 4, three list counts 12, rotation flag and rotation 9. A style name of 8
    // characters and two line colours bring it to 70 + 8 + 8 = 86.
    std::uint64_t size = 4 + 8 + 1 + 32 + 4 + 12 + 9;
    if (d.notes) size += d.notes->styleName.size() + d.notes->text.size();
    if (d.drawn)
        size += 4 * (d.drawn->lineColors.size() + d.drawn->arrowColors.size() + d.drawn->blockTextColors.size());
    return size;
}

// What an imported dimension's drawing drew for it, after its points, in bytes older readers skip: its kind,
// then lines, arrowheads, the measured text and the block's texts; then its notes.
std::uint64_t dimensionDrawingBytes(const DimensionRec& d) {
    // The same test opens writeDimensionDrawing. A plain dimension adds nothing here, its body
    // stays at 60 bytes, and the reader takes the missing tail as the defaults.
    if (d.kind == 0 && !d.drawn && !d.notes) return 0;
    std::uint64_t size = 4 + dimensionNotesBytes(d);
    if (!d.drawn) return size;
    const DimensionGraphics& g = *d.drawn;
    // A line is two points (32 bytes) and an arrowhead three (48). The last 4 bytes are the word
    // that holds the text flag and the block text count.
    size += 4 + 32ull * g.lines.size() + 4 + 48ull * g.arrowheads.size() + 4;
    if (g.hasText) size += 36 + g.text.text.size();
    // 32 bytes of position, height and rotation, two 4-byte string lengths and 24 bytes of
    // placement, then the characters themselves.
    for (const TextRec& t : g.blockTexts) size += 64 + t.text.size() + t.fontName.size();
    return size;
}

void writeDimensionNotes(Writer& w, const DimensionRec& d) {
    if (!hasDimensionNotes(d)) return;
    // Default notes fill the fields when the block is written for its colours alone.
    // readDimensionNotes turns such empty notes back into null, so the dimension comes back
    // without notes.
    static const DimensionNotes kNone;
    const DimensionNotes& n = d.notes ? *d.notes : kNone;
    w.le<std::uint32_t>(kDimensionNotesTag);
    w.str(n.styleName, bin::kMaxString);
    w.str(n.text, bin::kMaxString);
    w.le<std::uint8_t>(n.hasLineStarts ? 1 : 0);
    bin::writePoint(w, n.firstLineStart);
    bin::writePoint(w, n.secondLineStart);
    static const DimensionGraphics kNoDrawing;
    const DimensionGraphics& g = d.drawn ? *d.drawn : kNoDrawing;
    w.le<std::uint32_t>(g.textColor);
    // The three lists go out in this order, each after its own count; the reader tells them apart
    // by position alone.
    for (const std::vector<std::uint32_t>* list : {&g.lineColors, &g.arrowColors, &g.blockTextColors}) {
        w.le<std::uint32_t>(static_cast<std::uint32_t>(list->size()));
        for (const std::uint32_t c : *list) w.le<std::uint32_t>(c);
    }
    w.le<std::uint8_t>(n.hasRotation ? 1 : 0);
    bin::writeDouble(w, n.rotation);
}

// The notes as written above, the colours into the drawing (null: read and dropped).
std::shared_ptr<const DimensionNotes> readDimensionNotes(Reader& r, std::uint64_t start, std::uint32_t bodyLength,
                                                         DimensionGraphics* g) {
    // Checks that the body still holds n more bytes, measured from where the body began.
    const auto need = [&](std::uint64_t n) { bin::requireRecord(r, start, bodyLength, n); };
    auto notes = std::make_shared<DimensionNotes>();
    notes->styleName = bin::readRecordString(r, start, bodyLength);
    notes->text = bin::readRecordString(r, start, bodyLength);
    // Covers the flag, both points and the text colour, which are then read without further
    // checks.
    need(1 + 32 + 4);
    notes->hasLineStarts = r.le<std::uint8_t>() != 0;
    notes->firstLineStart = bin::readPoint(r);
    notes->secondLineStart = bin::readPoint(r);
    // The points are stored even when the flag is off, and are then not checked, since nothing is
    // to be drawn from them.
    if (notes->hasLineStarts && !(isFinite(notes->firstLineStart) && isFinite(notes->secondLineStart)))
        fail("invalid dimension notes");
    const std::uint32_t textColor = r.le<std::uint32_t>();
    std::vector<std::uint32_t> lists[3];
    // The lists are read in full even when there is no drawing to take them, because the rotation
    // comes after them.
    for (std::vector<std::uint32_t>& list : lists) {
        need(4);
        const std::uint32_t n = r.le<std::uint32_t>();
        // The product is taken in 64 bits: a count of 1073741824 would wrap to 0 in 32 bits and
        // pass the check.
        need(4ull * n);
        list.resize(n);
        for (std::uint32_t& c : list) c = r.le<std::uint32_t>();
    }
    need(9);
    notes->hasRotation = r.le<std::uint8_t>() != 0;
    notes->rotation = bin::readDouble(r);
    if (notes->hasRotation && !std::isfinite(notes->rotation)) fail("invalid dimension notes");
    // The colours go into the caller's drawing, so this has to run while the caller can still
    // change it, before it is handed to the store.
    if (g) {
        g->textColor = textColor;
        g->lineColors = std::move(lists[0]);
        g->arrowColors = std::move(lists[1]);
        g->blockTextColors = std::move(lists[2]);
    }
    // Notes that say nothing become null, as they were when the block was written only for part
    // colours.
    if (notes->styleName.empty() && notes->text.empty() && !notes->hasLineStarts && !notes->hasRotation) return nullptr;
    return notes;
}

// Bit 0 of the placement's flags: the text is stored as written, with its codes. Older files hold the text
// as it read, decoded, and older readers skip the flags (and show the codes).
constexpr std::uint16_t kTextKeepsCodes = 1;

void writeTextPlacement(Writer& w, const TextRec& t) {
    w.le<std::uint8_t>(t.multiline ? 1 : 0);
    // Two 4-bit values share the byte: horizontal 1 and vertical 2 give 1 | 32 = 33, and the
    // reader gets 33 & 15 = 1 and 33 >> 4 = 2 back. A value above 15 does not fit its half.
    w.le<std::uint8_t>(static_cast<std::uint8_t>(t.alignment.horizontal | (t.alignment.vertical << 4)));
    w.le<std::uint16_t>(kTextKeepsCodes);
    const float factor = t.alignment.widthFactor;
    // The bits of the float are stored as they are, and 0 stands for the natural width. The reader
    // takes 0 as "not given" and leaves the record's own default.
    w.le<std::uint32_t>(factor == 1.0f ? 0u : std::bit_cast<std::uint32_t>(factor));
    bin::writeDouble(w, t.referenceWidth);
    bin::writeDouble(w, t.lineSpacing);
}

// The placement; true when the text was stored with its codes.
bool readTextPlacement(Reader& r, TextRec& t) {
    // Takes exactly 24 bytes and checks none of them itself; both callers make sure beforehand
    // that the body holds that many.
    t.multiline = r.le<std::uint8_t>() != 0;
    const std::uint8_t modes = r.le<std::uint8_t>();
    const bool keepsCodes = (r.le<std::uint16_t>() & kTextKeepsCodes) != 0;
    const float factor = std::bit_cast<float>(r.le<std::uint32_t>());
    t.alignment.horizontal = modes & 0x0F;
    t.alignment.vertical = modes >> 4;
    if (factor != 0.0f) t.alignment.widthFactor = factor;  // addText keeps 1 for one out of range
    t.referenceWidth = bin::readDouble(r);
    t.lineSpacing = bin::readDouble(r);
    return keepsCodes;
}

// A text of an older file, which held what the text read: written so that it reads the same.
std::string writtenText(std::string stored, bool keepsCodes, bool paragraph) {
    // Text stored with its codes passes through unchanged. Decoded text is escaped, so that
    // characters which look like codes are shown as characters; paragraph tells whether it is a
    // multiline text.
    return keepsCodes ? std::move(stored) : escapeCadTextLiteral(stored, paragraph);
}

void writeDimensionDrawing(Writer& w, const DimensionRec& d) {
    // Has to match the test in dimensionDrawingBytes, or the record would be longer or shorter
    // than the length computed for it.
    if (d.kind == 0 && !d.drawn && !d.notes) return;
    w.le<std::uint8_t>(d.kind);
    w.le<std::uint8_t>(d.drawn ? 1 : 0);
    w.le<std::uint16_t>(0);
    // Without a drawing the notes follow the 4-byte header directly; the second header byte tells
    // the reader to skip the drawing part.
    if (!d.drawn) return writeDimensionNotes(w, d);
    const DimensionGraphics& g = *d.drawn;
    w.le<std::uint32_t>(static_cast<std::uint32_t>(g.lines.size()));
    for (const auto& line : g.lines)
        for (const Vec2 p : line) bin::writePoint(w, p);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(g.arrowheads.size()));
    for (const auto& tri : g.arrowheads)
        for (const Vec2 p : tri) bin::writePoint(w, p);
    // Bit 0 is the measured text and the bits above it count the block texts: a measured text and
    // 3 block texts give 1 | 6 = 7, from which the reader takes 7 & 1 = 1 and 7 >> 1 = 3.
    w.le<std::uint32_t>((g.hasText ? 1u : 0u) | (static_cast<std::uint32_t>(g.blockTexts.size()) << 1));
    if (g.hasText) {
        bin::writePoint(w, g.text.position);
        bin::writeDouble(w, g.text.height);
        bin::writeDouble(w, g.text.rotation);
        w.str(g.text.text, bin::kMaxString);
    }
    for (const TextRec& t : g.blockTexts) {
        bin::writePoint(w, t.position);
        bin::writeDouble(w, t.height);
        bin::writeDouble(w, t.rotation);
        w.str(t.text, bin::kMaxString);
        w.str(t.fontName, bin::kMaxString);
        writeTextPlacement(w, t);
    }
    writeDimensionNotes(w, d);
}

// The drawing as written above; a description that does not fit the record or is not finite is refused.
void readDimensionDrawing(Reader& r, std::uint64_t start, std::uint32_t bodyLength, GeometryStore& store,
                          std::uint64_t id) {
    const auto need = [&](std::uint64_t n) { bin::requireRecord(r, start, bodyLength, n); };
    need(4);
    const std::uint8_t kind = r.le<std::uint8_t>();
    const bool hasDrawing = r.le<std::uint8_t>() != 0;
    r.skip(2);
    // Kinds 0 to 6 are accepted; a higher one is refused before the rest of the block is read.
    if (kind > 6) fail("invalid dimension kind");
    std::shared_ptr<DimensionGraphics> g;
    if (hasDrawing) {
        g = std::make_shared<DimensionGraphics>();
        // Gathers the result of every number read through point and real, so the drawing is tested
        // once at the end instead of after each value.
        bool finite = true;
        const auto point = [&] {
            const Vec2 p = bin::readPoint(r);
            finite = finite && isFinite(p);
            return p;
        };
        need(4);
        const std::uint32_t lines = r.le<std::uint32_t>();
        // The whole list is checked before the resize, in 64 bits, so a wrong count can neither
        // wrap nor allocate more than the body could fill.
        need(32ull * lines);
        g->lines.resize(lines);
        for (auto& line : g->lines)
            for (Vec2& p : line) p = point();
        need(4);
        const std::uint32_t arrows = r.le<std::uint32_t>();
        need(48ull * arrows);
        g->arrowheads.resize(arrows);
        for (auto& tri : g->arrowheads)
            for (Vec2& p : tri) p = point();
        need(4);
        const std::uint32_t texts = r.le<std::uint32_t>();
        g->hasText = (texts & 1) != 0;
        const auto real = [&] {
            const double v = bin::readDouble(r);
            finite = finite && std::isfinite(v);
            return v;
        };
        if (g->hasText) {
            need(32);
            g->text.position = point();
            g->text.height = real();
            g->text.rotation = real();
            g->text.text = bin::readRecordString(r, start, bodyLength);
        }
        for (std::uint32_t i = 0, n = texts >> 1; i < n; ++i) {
            // The least a block text can take, with both strings empty: 32 + 4 + 4 + 24. The list
            // grows one text at a time after this check, so the stored count never sizes an
            // allocation by itself.
            need(64);
            TextRec t;
            t.position = point();
            t.height = real();
            t.rotation = real();
            t.text = bin::readRecordString(r, start, bodyLength);
            t.fontName = bin::readRecordString(r, start, bodyLength);
            // Checked again because the two strings have used up an unknown number of bytes since
            // the check for 64.
            need(24);
            const bool keepsCodes = readTextPlacement(r, t);
            t.text = writtenText(std::move(t.text), keepsCodes, t.multiline);
            // These two are read by readTextPlacement and so do not pass through real.
            finite = finite && std::isfinite(t.referenceWidth) && std::isfinite(t.lineSpacing);
            g->blockTexts.push_back(std::move(t));
        }
        // Nothing has been set in the store for this drawing yet, so a refused one is dropped
        // whole.
        if (!finite) fail("invalid dimension drawing");
    }
    std::shared_ptr<const DimensionNotes> notes;
    // The notes are optional. Fewer than 4 bytes left, or another tag, means none, and
    // finishRecord skips what remains. They are read before the drawing moves into the store,
    // because their colours are put into it; g.get() is null when there is no drawing.
    if (start + bodyLength - r.consumed >= 4 && r.le<std::uint32_t>() == kDimensionNotesTag)
        notes = readDimensionNotes(r, start, bodyLength, g.get());
    store.setDimensionDrawing(id, kind, std::move(g));
    if (notes) store.setDimensionNotes(id, std::move(notes));
}

}  // namespace

// Depends on the record lookups alone and writes nothing, so a length can be known before its
// body. It refuses an entity whose record cannot be found.
std::uint32_t recordBodyBytes(const GeometryStore& store, std::uint64_t id) {
    std::uint64_t size = 0;
    switch (store.typeOf(id)) {
        // 12 bytes of style and two points of 16; a point record has one such point, a dimension
        // three.
        case EntityType::Line: size = 44; break;
        case EntityType::Point: size = 28; break;
        case EntityType::Dimension: {
            const auto d = store.dimension(id);
            if (!d) fail("invalid dimension record");
            size = 60 + dimensionDrawingBytes(*d);
            break;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* p = store.pathView(id);
            if (!p) fail("invalid path record");
            // 12 bytes of style, 4 of flags and fill, a 4-byte count and the points: three points
            // without an extension make 20 + 48 = 68 bytes.
            size = 20 + 16ull * store.pathPointSpan(id).size();
            if (!p->vertices.empty()) size += 4 + 40ull * p->vertices.size();
            if (p->spline) {
                // The spline is checked here and not in writeEntityBody, which relies on its lists
                // matching in length.
                if (!nurbs::valid(*p->spline)) fail("invalid persistent NURBS spline");
                // Four 4-byte header fields, then 24 bytes for a control point with its weight and
                // 8 for a knot.
                size += 16 + 24ull * p->spline->controlPoints.size() + 8ull * p->spline->knots.size();
            }
            break;
        }
        case EntityType::Text: {
            const TextRec* t = store.textView(id);
            if (!t) fail("invalid text record");
            // 12 of style, 32 of position, height and rotation, two 4-byte string lengths and 24
            // of placement make the 76.
            size = 76 + t->text.size() + t->fontName.size();
            break;
        }
        case EntityType::Surface: {
            // 12 of style, 4 for the loop count and the 56 fixed bytes of the appearance.
            size = 72;
            const std::uint64_t loops = store.surfaceLoopCount(id);
            for (std::uint64_t i = 0; i < loops; ++i) size += 4 + 16ull * store.surfaceLoopSpan(id, i).size();
            const SurfaceAppearance* a = store.surfaceAppearanceView(id);
            if (!a) a = &defaultAppearance();
            // The 4-byte lengths of the material texts and the pattern name, and the counts of
            // hatch segments and pattern lines.
            size += 32;
            for (const std::string& s : a->materialTexts) size += s.size();
            size += a->patternName.size();
            size += 32ull * a->hatchSegments.size();
            // An angle, two points and the dash count take 8 + 32 + 4 = 44 bytes.
            for (const HatchPatternLineDef& l : a->patternLines) size += 44 + 8ull * l.dashes.size();
            break;
        }
        case EntityType::None: fail("unsupported entity in OVBIN06");
    }
    // The sum is kept in 64 bits so that this test sees the true size; the cast below would cut
    // off the upper bits without notice.
    if (size >= (std::uint64_t{1} << 32)) fail("entity record exceeds 4 GiB");
    return static_cast<std::uint32_t>(size);
}

namespace {

// These 12 bytes open every body, and readStyle takes them in the same order.
void writeStyle(Writer& w, const EntityStyle& style) {
    w.le<std::uint32_t>(style.color);
    w.le<std::uint32_t>(style.layer);
    w.le<std::uint16_t>(style.flags);
    w.le<std::uint16_t>(style.linetype);
}

// The points a record names in the arena; none when they lie outside it.
std::span<const Vec2> arenaPoints(const GeometryStore& store, std::uint32_t first, std::uint32_t count) {
    // Added in 64 bits: first 4294967295 with count 2 would wrap to 1 in 32 bits and seem to lie
    // inside the arena.
    if (std::uint64_t{first} + count > store.pointArena.size()) return {};
    return {store.pointArena.data() + first, count};
}

}  // namespace

void writeEntityBody(Writer& w, const GeometryStore&, const LineRec& l) {
    writeStyle(w, l.style);
    bin::writePoint(w, l.a);
    bin::writePoint(w, l.b);
}

void writeEntityBody(Writer& w, const GeometryStore&, const PointRec& p) {
    writeStyle(w, p.style);
    bin::writePoint(w, p.position);
}

void writeEntityBody(Writer& w, const GeometryStore&, const DimensionRec& d) {
    writeStyle(w, d.style);
    bin::writePoint(w, d.p1);
    bin::writePoint(w, d.p2);
    bin::writePoint(w, d.p3);
    writeDimensionDrawing(w, d);
}

void writeEntityBody(Writer& w, const GeometryStore& store, const PathRec& p) {
    writeStyle(w, p.style);
    // Bit 0 announces polyline vertices, bit 1 an exact spline. The point list is written in
    // either case and comes first.
    const std::uint8_t ext = (p.vertices.empty() ? 0 : 1) | (p.spline ? 2 : 0);
    w.le<std::uint8_t>(p.closed ? 1 : 0);
    w.le<std::uint8_t>(ext);
    w.le<std::uint16_t>(0);
    const auto pts = arenaPoints(store, p.firstPoint, p.pointCount);
    if (pts.size() > kMaxPoints) fail("path exceeds point limit");
    w.le<std::uint32_t>(static_cast<std::uint32_t>(pts.size()));
    bin::writePoints(w, pts);
    if (ext & 1) {
        w.le<std::uint32_t>(static_cast<std::uint32_t>(p.vertices.size()));
        for (const PolylineVertex& v : p.vertices) {
            bin::writePoint(w, v.point);
            bin::writeDouble(w, v.bulge);
            bin::writeDouble(w, v.startWidth);
            bin::writeDouble(w, v.endWidth);
        }
    }
    if (ext & 2) {
        const SplineData& s = *p.spline;
        // All counts come before the data, so the reader can check the size of the whole spline at
        // once.
        w.le<std::uint32_t>(static_cast<std::uint32_t>(s.degree));
        w.le<std::uint32_t>(s.closed ? kSplineClosed : 0);
        w.le<std::uint32_t>(static_cast<std::uint32_t>(s.controlPoints.size()));
        w.le<std::uint32_t>(static_cast<std::uint32_t>(s.knots.size()));
        for (double k : s.knots) bin::writeDouble(w, k);
        for (std::size_t i = 0; i < s.controlPoints.size(); ++i) {
            bin::writePoint(w, s.controlPoints[i]);
            // Weights are indexed by control point and have to be as many.
            bin::writeDouble(w, s.weights[i]);
        }
    }
}

void writeEntityBody(Writer& w, const GeometryStore& store, const SurfaceRec& s) {
    writeStyle(w, s.style);
    // A loop range outside the loop arena is written as no loops rather than read past its end;
    // the sum is 64-bit for the same reason as in arenaPoints.
    const bool loopsHeld = std::uint64_t{s.firstLoop} + s.loopCount <= store.loopArena.size();
    const std::uint64_t loops = loopsHeld ? s.loopCount : 0;
    if (loops > kMaxLoops) fail("surface exceeds loop limit");
    w.le<std::uint32_t>(static_cast<std::uint32_t>(loops));
    for (std::uint64_t i = 0; i < loops; ++i) {
        const LoopRef& loop = store.loopArena[s.firstLoop + i];
        const auto pts = arenaPoints(store, loop.firstPoint, loop.pointCount);
        if (pts.size() > kMaxPoints) fail("surface loop exceeds point limit");
        w.le<std::uint32_t>(static_cast<std::uint32_t>(pts.size()));
        bin::writePoints(w, pts);
    }
    const SurfaceAppearance& a = s.appearance;
    w.le<std::uint8_t>(a.kind);
    // Three zero bytes bring the kind up to 4 bytes; the reader passes over them.
    w.le<std::uint8_t>(0);
    w.le<std::uint16_t>(0);
    w.le<std::uint32_t>(a.baseColor);
    writeAppearanceReals(w, a);
    for (const std::string& t : a.materialTexts) w.str(t, bin::kMaxString);
    w.str(a.patternName, bin::kMaxString);
    if (a.hatchSegments.size() > kMaxPoints) fail("surface hatch segment limit exceeded");
    w.le<std::uint32_t>(static_cast<std::uint32_t>(a.hatchSegments.size()));
    for (const SurfaceHatchSegment& h : a.hatchSegments) {
        bin::writePoint(w, h.a);
        bin::writePoint(w, h.b);
    }
    if (a.patternLines.size() > kMaxPoints) fail("surface hatch pattern-line limit exceeded");
    w.le<std::uint32_t>(static_cast<std::uint32_t>(a.patternLines.size()));
    for (const HatchPatternLineDef& l : a.patternLines) {
        if (l.dashes.size() > kMaxPoints) fail("surface hatch dash limit exceeded");
        bin::writeDouble(w, l.angle);
        bin::writePoint(w, l.origin);
        bin::writePoint(w, l.offset);
        w.le<std::uint32_t>(static_cast<std::uint32_t>(l.dashes.size()));
        for (double d : l.dashes) bin::writeDouble(w, d);
    }
}

void writeEntityBody(Writer& w, const GeometryStore&, const TextRec& t) {
    writeStyle(w, t.style);
    bin::writePoint(w, t.position);
    bin::writeDouble(w, t.height);
    bin::writeDouble(w, t.rotation);
    w.str(t.text, bin::kMaxString);
    w.str(t.fontName, bin::kMaxString);
    // The alignment and the width factor sit in bytes older readers skip, so they read the text
    // left-aligned and at its natural width; the width factor 1 stays zero, as older files hold it.
    writeTextPlacement(w, t);
}

// The type picks the lookup and the record overload writes the bytes. A lookup that finds nothing
// throws before any byte of the body is written.
void writeEntityBody(Writer& w, const GeometryStore& store, std::uint64_t id) {
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const LineRec* l = store.lineView(id);
            if (!l) fail("invalid line record");
            return writeEntityBody(w, store, *l);
        }
        case EntityType::Point: {
            const auto p = store.point(id);
            if (!p) fail("invalid point record");
            return writeEntityBody(w, store, *p);
        }
        case EntityType::Dimension: {
            const auto d = store.dimension(id);
            if (!d) fail("invalid dimension record");
            return writeEntityBody(w, store, *d);
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* p = store.pathView(id);
            if (!p) fail("invalid path record");
            return writeEntityBody(w, store, *p);
        }
        case EntityType::Surface: {
            const auto s = store.surface(id);
            if (!s) fail("invalid surface record");
            return writeEntityBody(w, store, *s);
        }
        case EntityType::Text: {
            const TextRec* t = store.textView(id);
            if (!t) fail("invalid text record");
            return writeEntityBody(w, store, *t);
        }
        case EntityType::None: break;
    }
    // Reached for None and for any value outside the enumeration.
    fail("unsupported entity in OVBIN06");
}

namespace {

EntityStyle readStyle(Reader& r, std::uint64_t start, std::uint32_t bodyLength) {
    bin::requireRecord(r, start, bodyLength, 12);
    EntityStyle style;
    style.color = r.le<std::uint32_t>();
    style.layer = r.le<std::uint32_t>();
    style.flags = r.le<std::uint16_t>();
    style.linetype = r.le<std::uint16_t>();
    // The scale is not among the stored 12 bytes, so a style read from a record starts at 1.
    style.linetypeScale = 1.0f;
    return style;
}

// The bytes of a body past what its reader knows are skipped.
void finishRecord(Reader& r, std::uint64_t start, std::uint32_t bodyLength) {
    const std::uint64_t used = r.consumed - start;
    // Tested before the subtraction, which is unsigned and would otherwise give a huge skip. A
    // line body of 52 bytes, for instance, uses 44 and skips 8, leaving the reader at the next
    // record.
    if (bodyLength < used) fail("OVBIN06 record overread");
    if (used < bodyLength) r.skip(bodyLength - used);
}

}  // namespace

// Builds the record without touching a store, so the id is checked by hand where readEntityRecord
// leaves that to reassignId.
void readLineRecord(Reader& r, LineRec& into, std::uint64_t storedId, std::uint32_t bodyLength) {
    const std::uint64_t start = r.consumed;
    const EntityStyle style = readStyle(r, start, bodyLength);
    bin::requireRecord(r, start, bodyLength, 32);
    const Vec2 a = bin::readPoint(r);
    const Vec2 b = bin::readPoint(r);
    LineRec line = GeometryStore::lineRecord(storedId, a, b, style);
    finishRecord(r, start, bodyLength);
    // As a store's renaming of a record just added refuses it.
    if (storedId == 0) fail("duplicate or invalid stable EntityId in OVBIN06");
    // The highest id is refused with its own exception type, as no id could follow it.
    if (storedId == std::numeric_limits<std::uint64_t>::max()) throw std::overflow_error("entity id space exhausted");
    // Assigned last, so the caller's record is unchanged when anything above throws.
    into = line;
}

void readEntityRecord(Reader& r, GeometryStore& store, EntityType type, std::uint64_t storedId,
                      std::uint32_t bodyLength) {
    const std::uint64_t start = r.consumed;
    const auto need = [&](std::uint64_t n) { bin::requireRecord(r, start, bodyLength, n); };
    // Bytes of the body not read yet. Optional tails are recognised by it: a record that ends
    // earlier keeps the defaults for the rest.
    const auto left = [&] { return start + bodyLength - r.consumed; };
    const EntityStyle style = readStyle(r, start, bodyLength);

    std::uint64_t id = 0;
    switch (type) {
        case EntityType::Line: {
            need(32);
            // Read into a variable first, because C++ does not fix the order in which the
            // arguments of a call are evaluated; two reads inside the call could swap the points.
            const Vec2 a = bin::readPoint(r);
            id = store.addLine(a, bin::readPoint(r), style);
            break;
        }
        case EntityType::Point:
            need(16);
            id = store.addPoint(bin::readPoint(r), style);
            break;
        case EntityType::Dimension: {
            need(48);
            // Declarators in one declaration are evaluated from left to right, so p1 is read
            // before p2; only the third read stands inside the call.
            const Vec2 p1 = bin::readPoint(r), p2 = bin::readPoint(r);
            id = store.addDimension(p1, p2, bin::readPoint(r), style);
            if (left() > 0) readDimensionDrawing(r, start, bodyLength, store, id);
            break;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            need(8);
            const bool closed = r.le<std::uint8_t>() != 0;
            const std::uint8_t ext = r.le<std::uint8_t>();
            r.le<std::uint16_t>();
            // Vertices and a spline exclude each other, so 3 is refused along with unknown bits,
            // and a spline is accepted on a curve alone.
            if (ext > 2 || ((ext & 2) && type != EntityType::Curve)) fail("unsupported path extension");
            const std::uint32_t n = r.le<std::uint32_t>();
            if (n < 1 || n > kMaxPoints) fail("invalid OVBIN06 path point count");
            // A polyline's or an exact spline's point list is not used: the store samples its definition again.
            need(16ull * n);
            // The span refers to the list the thread reuses; addPath below takes it before another
            // path is read.
            const std::span<const Vec2> pts =
                ext == 0 ? readPathPoints(r, start, bodyLength, n) : std::span<const Vec2>();
            if (ext != 0) r.skip(16ull * n);
            if (ext & 1) {
                if (type != EntityType::Polyline) fail("polyline extension on non-polyline");
                need(4);
                const std::uint32_t v = r.le<std::uint32_t>();
                if (v < 2 || v > kMaxPoints) fail("invalid polyline vertex count");
                // Checked before the vector is made, so its size is backed by bytes that are
                // present.
                need(40ull * v);
                std::vector<PolylineVertex> verts(v);
                for (PolylineVertex& pv : verts) {
                    pv.point = bin::readPoint(r);
                    pv.bulge = bin::readDouble(r);
                    pv.startWidth = bin::readDouble(r);
                    pv.endWidth = bin::readDouble(r);
                }
                id = store.addPolyline(verts, closed, style);
            } else if (ext & 2) {
                need(16);
                SplineData s;
                const std::uint32_t degree = r.le<std::uint32_t>();
                const std::uint32_t flags = r.le<std::uint32_t>();
                const std::uint32_t c = r.le<std::uint32_t>();
                const std::uint32_t k = r.le<std::uint32_t>();
                // The largest knot count follows from the other two limits: 200000 + 256 + 1 =
                // 200257. A cubic with 4 control points needs 4 + 3 + 1 = 8 knots. The limits are
                // tested first, so the sum cannot wrap.
                if (c < 2 || c > 200000 || k > 200257 || degree < 1 || degree > 256 || k != c + degree + 1)
                    fail("invalid OVBIN06 NURBS payload dimensions");
                // Three reals for each control point with its weight and one for each knot: 4
                // points and 8 knots take (12 + 8) * 8 = 160 bytes.
                need((3ull * c + k) * 8);
                s.degree = static_cast<std::int32_t>(degree);
                s.closed = (flags & kSplineClosed) != 0;
                s.knots.resize(k);
                for (double& kv : s.knots) kv = bin::readDouble(r);
                s.controlPoints.resize(c);
                s.weights.resize(c);
                for (std::uint32_t i = 0; i < c; ++i) {
                    s.controlPoints[i] = bin::readPoint(r);
                    s.weights[i] = bin::readDouble(r);
                }
                // The counts fit at this point; this tests the values before the store samples the
                // curve.
                if (!nurbs::valid(s)) fail("invalid OVBIN06 exact NURBS geometry");
                id = store.addSpline(s, style);
            } else {
                id = store.addPath(pts, closed, type, style);
            }
            break;
        }
        case EntityType::Text: {
            // Position, height and rotation take 32 bytes, the length of the text the other 4.
            need(36);
            const Vec2 pos = bin::readPoint(r);
            const double height = bin::readDouble(r);
            const double rotation = bin::readDouble(r);
            std::string content = bin::readRecordString(r, start, bodyLength);
            std::string font;
            if (left() > 0) font = bin::readRecordString(r, start, bodyLength);
            TextRec placed;
            // Values for a record that ends before its placement.
            placed.referenceWidth = 0.0;
            placed.lineSpacing = 1.2;
            // With fewer than 24 bytes left the placement is not read at all: the defaults stay,
            // and the text counts as stored without its codes and is escaped.
            const bool keepsCodes = left() >= 24 && readTextPlacement(r, placed);
            id = store.addText(pos, writtenText(std::move(content), keepsCodes, placed.multiline), height, rotation,
                               style, font, placed.multiline, placed.referenceWidth, placed.lineSpacing,
                               placed.alignment);
            break;
        }
        case EntityType::Surface: {
            need(4);
            const std::uint32_t loopCount = r.le<std::uint32_t>();
            // The cap also bounds the vector below, which is sized before the loops' own bytes are
            // checked.
            if (loopCount < 1 || loopCount > kMaxLoops) fail("invalid OVBIN06 surface loop count");
            std::vector<std::vector<Vec2>> loops(loopCount);
            for (auto& loop : loops) {
                need(4);
                const std::uint32_t n = r.le<std::uint32_t>();
                // A loop needs at least three points to enclose an area.
                if (n < 3 || n > kMaxPoints) fail("invalid OVBIN06 surface loop point count");
                readPoints(r, start, bodyLength, n, loop);
            }
            SurfaceAppearance a;
            need(56);
            a.kind = r.le<std::uint8_t>();
            r.le<std::uint8_t>();
            r.le<std::uint16_t>();
            a.baseColor = r.le<std::uint32_t>();
            for (double& v : a.materialParams) v = bin::readDouble(r);
            a.patternScale = bin::readDouble(r);
            a.patternRotation = bin::readDouble(r);
            for (std::string& s : a.materialTexts) s = bin::readRecordString(r, start, bodyLength);
            // The pattern is optional: a body that ends after the material texts leaves the name
            // and the hatch lists empty.
            if (left() > 0) {
                a.patternName = bin::readRecordString(r, start, bodyLength);
                need(4);
                const std::uint32_t segments = r.le<std::uint32_t>();
                if (segments > kMaxPoints) fail("invalid surface hatch segment count");
                need(32ull * segments);
                a.hatchSegments.resize(segments);
                for (SurfaceHatchSegment& s : a.hatchSegments) {
                    s.a = bin::readPoint(r);
                    s.b = bin::readPoint(r);
                }
                // The pattern lines are a further optional tail, so a body may also end after the
                // hatch segments.
                if (left() > 0) {
                    need(4);
                    const std::uint32_t lines = r.le<std::uint32_t>();
                    if (lines > kMaxPoints) fail("invalid surface hatch pattern-line count");
                    for (std::uint32_t i = 0; i < lines; ++i) {
                        // Checked for each line, since the dashes make their lengths differ; the
                        // list grows as lines are read rather than by the stored count.
                        need(44);
                        HatchPatternLineDef l;
                        l.angle = bin::readDouble(r);
                        l.origin = bin::readPoint(r);
                        l.offset = bin::readPoint(r);
                        const std::uint32_t d = r.le<std::uint32_t>();
                        if (d > kMaxPoints) fail("invalid surface hatch dash count");
                        need(8ull * d);
                        l.dashes.resize(d);
                        for (double& v : l.dashes) v = bin::readDouble(r);
                        a.patternLines.push_back(std::move(l));
                    }
                }
            }
            id = store.addSurface(loops, style, std::move(a));
            break;
        }
        case EntityType::None:
        default: fail("unknown OVBIN06 entity type");
    }
    // Runs before the id is changed, so an overread body is refused first.
    finishRecord(r, start, bodyLength);
    // The add functions gave the entity an id of their own; the stored one replaces it once the
    // body has been read in full. A refusal by the store is raised as an error.
    if (!store.reassignId(id, storedId)) fail("duplicate or invalid stable EntityId in OVBIN06");
}

}  // namespace ov
