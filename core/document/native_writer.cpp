#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/drawing/placement_fan_out.h"
#include "crc_stream.h"
#include "entity_records.h"
#include "native_file.h"
#include "util/workers/beside.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

using bin::Writer;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

constexpr std::uint64_t kU32Max = 0xFFFFFFFFull;
// Records the reader refuses; the writer refuses them first so that a save never yields a file that
// cannot be opened again.
constexpr std::uint64_t kMaxLayerRecord = bin::kMaxString;
constexpr std::uint64_t kMaxBlockRecord = 268435456;

void writeBool(Writer& w, bool b) { w.le<std::uint8_t>(b ? 1 : 0); }
void writeFloat(Writer& w, float v) { w.le<std::uint32_t>(std::bit_cast<std::uint32_t>(v)); }

// Row-major 3x3 homogeneous matrix of the affine map.
void writeMatrix(Writer& w, const AffineFunction2D& f) {
    const double m[9] = {f.xAxis.x, f.yAxis.x, f.origin.x, f.xAxis.y, f.yAxis.y, f.origin.y, 0.0, 0.0, 1.0};
    for (double v : m) bin::writeDouble(w, v);
}

std::uint64_t linetypeTableLength(const DrawingLinetypeTable* table) {
    if (!table || table->empty()) return 0;
    std::uint64_t n = 8;
    for (std::size_t i = 0; i < table->size(); ++i) {
        const DrawingLinetypeTable::Entry& e = table->at(i);
        n += 12 + e.name.size() + e.description.size() + 8 * e.pattern.size();
    }
    return n;
}

std::uint64_t attributeTagsLength(const BlockManager* blocks) {
    if (!blocks) return 0;
    std::uint64_t n = 0;
    for (const BlockDefinition& d : blocks->definitions)
        for (const BlockComponent& c : d.components)
            if (!c.attributeTag.empty()) n += 12 + c.attributeTag.size();
    return n == 0 ? 0 : 8 + n;
}

// A style's settings: seven lengths, the tick flag, the decimals and three colours.
constexpr std::uint64_t kDimensionStyleBytes = 7 * 8 + 1 + 4 + 3 * 4;

// A drawing whose dimension settings are a new drawing's writes none, as files before them did.
const Document& newDrawing() {
    static const Document fresh;
    return fresh;
}

bool keepsDimensionStyles(const Document& doc) {
    const Document& fresh = newDrawing();
    return doc.dimensionStyles() != fresh.dimensionStyles() || doc.dimSpareLength != fresh.dimSpareLength ||
           doc.dimColor != fresh.dimColor;
}

std::uint64_t dimensionStylesLength(const Document* doc) {
    if (!doc || !keepsDimensionStyles(*doc)) return 0;
    std::uint64_t n = 8 + 4 + 8 + 4;
    for (const NamedDimensionStyle& s : doc->dimensionStyles()) n += 4 + s.name.size() + kDimensionStyleBytes;
    return n;
}

// The style as the reader takes it: a value it would refuse is written as a new drawing's, so that a save never
// yields a file that cannot be opened again.
DimensionStyle storable(DimensionStyle s) {
    const DimensionStyle fresh;
    const auto length = [](double& v, double fallback, bool positive) {
        if (!std::isfinite(v) || (positive && !(v > 0.0))) v = fallback;
    };
    length(s.textHeight, fresh.textHeight, true);
    length(s.arrowSize, fresh.arrowSize, true);
    length(s.tickSize, fresh.tickSize, true);
    length(s.tickAngleDeg, fresh.tickAngleDeg, false);
    length(s.extOffset, fresh.extOffset, false);
    length(s.extOverrun, fresh.extOverrun, false);
    length(s.textGap, fresh.textGap, false);
    s.precision = std::clamp(s.precision, 0, 8);
    for (std::uint32_t* c : {&s.lineColor, &s.extColor, &s.textColor})
        if (*c != kDimensionColorByOwner) *c &= 0xFFFFFFu;
    return s;
}

void writeDimensionStyles(Writer& w, const Document& doc) {
    const std::vector<NamedDimensionStyle> styles = doc.dimensionStyles();
    if (styles.size() > ovbin::kMaxDimensionStyles) fail("OVBIN06 dimension styles exceed safety limit");
    w.le<std::uint32_t>(ovbin::kDimensionStylesTag);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(dimensionStylesLength(&doc) - 8));
    w.le<std::uint32_t>(static_cast<std::uint32_t>(styles.size()));
    for (const NamedDimensionStyle& named : styles) {
        const DimensionStyle s = storable(named.style);
        w.str(named.name, bin::kMaxString);
        for (const double v :
             {s.textHeight, s.arrowSize, s.tickSize, s.tickAngleDeg, s.extOffset, s.extOverrun, s.textGap})
            bin::writeDouble(w, v);
        writeBool(w, s.archTick);
        w.le<std::uint32_t>(static_cast<std::uint32_t>(s.precision));
        w.le<std::uint32_t>(s.lineColor);
        w.le<std::uint32_t>(s.extColor);
        w.le<std::uint32_t>(s.textColor);
    }
    bin::writeDouble(w, std::isfinite(doc.dimSpareLength) ? doc.dimSpareLength : newDrawing().dimSpareLength);
    w.le<std::uint32_t>(doc.dimColor);
}

std::uint64_t layerRecordLength(const LayerRecord& l, const DrawingLinetypeTable* linetypes,
                                const BlockManager* attributeTags, const Document* dimensionStyles = nullptr) {
    return 34 + l.name.size() + l.linetype.size() + l.sourcePlotStyleHandle.size() + linetypeTableLength(linetypes) +
           attributeTagsLength(attributeTags) + dimensionStylesLength(dimensionStyles);
}

std::uint64_t definitionRecordLength(const BlockDefinition& d) {
    std::uint64_t n = 84 + d.name.size() + d.handle.size() + d.externalPath.size();
    for (const BlockComponent& c : d.components) n += 108 + c.sourceType.size() + c.sourceName.size();
    return n;
}

std::uint64_t attributeValuesLength(const BlockInstance& i) {
    if (i.attributes.empty()) return 0;
    std::uint64_t n = 8;
    for (const BlockAttributeValue& a : i.attributes) n += 9 + a.tag.size() + a.value.size() + 72;
    return n;
}

std::uint64_t instanceRecordLength(const BlockInstance& i) {
    std::uint64_t n = 136 + i.handle.size();
    for (const TitleBlockField& f : i.titleFields) n += 8 + f.key.size() + f.value.size();
    return n + attributeValuesLength(i);
}

double fileScale(double v) { return std::isfinite(v) && v > 0.0 ? v : 1.0; }

bool keepsLinetypeScale(float s) { return std::isfinite(s) && s > 0.0f && std::fabs(double{s} - 1.0) > 1e-7; }

bool keepsSolarHeight(double h) { return std::isfinite(h) && h > 0.0 && h <= ovbin::kMaxSolarHeight; }

using IdValues = std::vector<std::pair<std::uint64_t, double>>;
using PieceSink = std::function<void(const unsigned char* data, std::size_t size)>;

template <class Exists>
IdValues solarHeights(const std::unordered_map<std::uint64_t, double>& heights, Exists exists) {
    IdValues out;
    for (const auto& [id, h] : heights)
        if (keepsSolarHeight(h) && exists(id)) out.emplace_back(id, h);
    std::sort(out.begin(), out.end());
    if (out.size() > kU32Max) fail("Solar height count overflow");
    return out;
}

void writeIdValues(Writer& w, const IdValues& list) {
    for (const auto& [id, v] : list) {
        w.le<std::uint64_t>(id);
        bin::writeDouble(w, v);
    }
}

void writeAttributeTags(Writer& w, const BlockManager& blocks) {
    w.le<std::uint32_t>(ovbin::kAttributeTagsTag);
    std::uint32_t count = 0;
    for (const BlockDefinition& d : blocks.definitions)
        for (const BlockComponent& c : d.components) count += c.attributeTag.empty() ? 0 : 1;
    w.le<std::uint32_t>(count);
    for (const BlockDefinition& d : blocks.definitions)
        for (const BlockComponent& c : d.components) {
            if (c.attributeTag.empty()) continue;
            w.le<std::uint64_t>(c.id);
            w.str(c.attributeTag, bin::kMaxString);
        }
}

}  // namespace

void writeLayer(Writer& w, const LayerRecord& l, const DrawingLinetypeTable* linetypes,
                const BlockManager* attributeTags, const Document* dimensionStyles) {
    w.le<std::uint32_t>(static_cast<std::uint32_t>(layerRecordLength(l, linetypes, attributeTags, dimensionStyles)));
    w.le<std::uint32_t>(l.id);
    const std::uint32_t flags =
        (l.on ? 1u : 0u) | (l.frozen ? 2u : 0u) | (l.locked ? 4u : 0u) | (l.plottable ? 8u : 0u);
    w.le<std::uint32_t>(flags);
    w.le<std::uint32_t>(l.color);
    w.str(l.name, bin::kMaxString);
    w.str(l.linetype, bin::kMaxString);
    w.le<std::uint32_t>(ovbin::kLayerMetadataTag);
    w.le<std::uint16_t>(static_cast<std::uint16_t>(l.sourceAci));
    writeBool(w, l.sourceTrueColor);
    w.le<std::uint16_t>(static_cast<std::uint16_t>(l.sourceLineweight));
    w.le<std::uint8_t>(l.sourceTransparency);
    w.str(l.sourcePlotStyleHandle, bin::kMaxString);
    if (linetypes && !linetypes->empty()) {
        w.le<std::uint32_t>(ovbin::kLinetypeTableTag);
        w.le<std::uint32_t>(static_cast<std::uint32_t>(linetypes->size()));
        for (std::size_t i = 0; i < linetypes->size(); ++i) {
            const DrawingLinetypeTable::Entry& e = linetypes->at(i);
            w.str(e.name, bin::kMaxString);
            w.str(e.description, bin::kMaxString);
            w.le<std::uint32_t>(static_cast<std::uint32_t>(e.pattern.size()));
            for (const double v : e.pattern) bin::writeDouble(w, v);
        }
    }
    if (attributeTagsLength(attributeTags) != 0) writeAttributeTags(w, *attributeTags);
    if (dimensionStylesLength(dimensionStyles) != 0) writeDimensionStyles(w, *dimensionStyles);
}

void writeLayers(Writer& w, const Document& doc, bool attributeTags) {
    const std::vector<LayerRecord>& layers = doc.layers.records();
    for (const LayerRecord& l : layers) {
        const bool first = &l == &layers.front();
        writeLayer(w, l, first ? &doc.linetypes : nullptr, first && attributeTags ? &doc.blocks : nullptr,
                   first ? &doc : nullptr);
    }
}

void writeBlockDefinition(Writer& w, const BlockDefinition& d) {
    const std::uint64_t length = definitionRecordLength(d);
    if (length > kU32Max) fail("entity record exceeds 4 GiB");
    w.le<std::uint32_t>(static_cast<std::uint32_t>(length));
    const std::uint64_t start = w.written;
    w.le<std::uint32_t>(d.id);
    w.le<std::uint8_t>(d.titleBlock ? 1 : 0);
    writeBool(w, d.boundsValid);
    w.le<std::uint16_t>(0);
    for (float v : d.bounds) writeFloat(w, v);
    for (float v : d.clearance.sides) writeFloat(w, v);
    writeFloat(w, d.clearance.defaultClearance);
    w.str(d.name, bin::kMaxString);
    w.str(d.handle, bin::kMaxString);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(d.components.size()));
    for (const BlockComponent& c : d.components) {
        w.le<std::uint64_t>(c.id);
        w.le<std::uint8_t>(c.kind);
        writeBool(w, c.locked);
        w.le<std::uint16_t>(0);
        w.le<std::uint64_t>(c.entityId);
        w.le<std::uint32_t>(c.definitionId);
        w.le<std::uint32_t>(c.layer);
        writeMatrix(w, c.transform);
        w.str(c.sourceType, bin::kMaxString);
        w.str(c.sourceName, bin::kMaxString);
    }
    bin::writePoint(w, d.basePoint);
    writeBool(w, d.externalReference);
    writeBool(w, d.overlay);
    w.le<std::uint16_t>(0);
    w.le<std::uint32_t>(d.dynamicSource);
    w.str(d.externalPath, bin::kMaxString);
    if (w.written - start != length) fail("OVBIN06 block definition size mismatch");
}

void writeBlockInstance(Writer& w, const BlockInstance& i) {
    const std::uint64_t length = instanceRecordLength(i);
    if (length > kU32Max) fail("entity record exceeds 4 GiB");
    w.le<std::uint32_t>(static_cast<std::uint32_t>(length));
    const std::uint64_t start = w.written;
    w.le<std::uint64_t>(i.id);
    w.le<std::uint64_t>(i.sequence);
    w.le<std::uint64_t>(i.branch);
    w.le<std::uint32_t>(i.definitionId);
    w.le<std::uint32_t>(i.layer);
    w.le<std::uint64_t>(i.parent);
    w.le<std::uint64_t>(i.parentComponent);
    writeBool(w, i.locked);
    const unsigned char reserved[7] = {};
    w.bytes(reserved, sizeof reserved);
    writeMatrix(w, i.transform);
    w.str(i.handle, bin::kMaxString);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(i.titleFields.size()));
    for (const TitleBlockField& f : i.titleFields) {
        w.str(f.key, bin::kMaxString);
        w.str(f.value, bin::kMaxString);
    }
    if (!i.attributes.empty()) {
        w.le<std::uint32_t>(ovbin::kAttributeValuesTag);
        w.le<std::uint32_t>(static_cast<std::uint32_t>(i.attributes.size()));
        for (const BlockAttributeValue& a : i.attributes) {
            w.str(a.tag, bin::kMaxString);
            w.str(a.value, bin::kMaxString);
            writeBool(w, a.hasTransform);
            writeMatrix(w, a.transform);
        }
    }
    if (w.written - start != length) fail("OVBIN06 block instance size mismatch");
}

namespace {

// The store's live records in id order over a run of its sorted ids, read front to back from the record lists:
// the store appends records as it hands ids out, so each list holds them in rising id order, and merging the
// six lists replaces one id-map probe per entity (a cache miss each, in a large drawing).
class RecordWalk {
public:
    // False when some list is not in rising id order (ids reassigned, records put back at the end): records are
    // then found through the id map.
    // The lists are checked in parts on the workers: one thread alone reads the whole store here.
    static bool possible(const GeometryStore& s, unsigned workers) {
        std::atomic<bool> ordered{true};
        parallelFor(workers, workers, [&](std::size_t p) {
            const auto part = [&](const auto& list) { return rising(list, p, workers); };
            if (!(part(s.lines) && part(s.paths) && part(s.points) && part(s.dimensions) && part(s.texts) &&
                  part(s.surfaces)))
                ordered = false;
        });
        return ordered;
    }

    RecordWalk(const GeometryStore& s, std::uint64_t firstId) : s_(s) {
        at_ = {start(s.lines, firstId),      start(s.paths, firstId), start(s.points, firstId),
               start(s.dimensions, firstId), start(s.texts, firstId), start(s.surfaces, firstId)};
    }

    // Calls f(kind, record) with the next live record, which must carry `id`; false when it does not.
    template <class F>
    bool next(std::uint64_t id, F&& f) {
        const auto head = [&](const auto& list, std::size_t& at) {
            while (at < list.size() && !list[at].alive) ++at;
            return at < list.size() && list[at].id == id;
        };
        if (head(s_.lines, at_[0])) return f(EntityType::Line, s_.lines[at_[0]++]), true;
        if (head(s_.points, at_[2])) return f(EntityType::Point, s_.points[at_[2]++]), true;
        if (head(s_.paths, at_[1])) {
            const PathRec& p = s_.paths[at_[1]++];
            return f(p.kind, p), true;
        }
        if (head(s_.texts, at_[4])) return f(EntityType::Text, s_.texts[at_[4]++]), true;
        if (head(s_.dimensions, at_[3])) return f(EntityType::Dimension, s_.dimensions[at_[3]++]), true;
        if (head(s_.surfaces, at_[5])) return f(EntityType::Surface, s_.surfaces[at_[5]++]), true;
        return false;
    }

private:
    // Part p of `parts`, each record against the one before it (the last of the part before, at its start).
    template <class Rec>
    static bool rising(const std::vector<Rec>& list, std::size_t p, std::size_t parts) {
        const std::size_t from = std::max<std::size_t>(1, list.size() * p / parts);
        const std::size_t to = list.size() * (p + 1) / parts;
        for (std::size_t i = from; i < to; ++i)
            if (!(list[i - 1].id < list[i].id)) return false;
        return true;
    }
    template <class Rec>
    static std::size_t start(const std::vector<Rec>& list, std::uint64_t id) {
        return static_cast<std::size_t>(
            std::lower_bound(list.begin(), list.end(), id, [](const Rec& r, std::uint64_t v) { return r.id < v; }) -
            list.begin());
    }

    const GeometryStore& s_;
    std::array<std::size_t, 6> at_{};
};

// One piece of the entity records: its bytes, their CRC, and the linetype scales its entities carry.
struct Piece {
    bin::ByteSink sink;
    std::uint32_t crc = 0;
    IdValues scales;
};

// Two batches of pieces are held at once: a mixed drawing's piece is about 2 MiB.
constexpr std::size_t kEntitiesPerPiece = 2048;

// Little-endian stores into a record being put together in place.
template <class T>
unsigned char* store(unsigned char* at, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, sizeof v);  // one store; a byte at a time stalls the copy of the record after it
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
    }
    return at + sizeof(T);
}
unsigned char* store(unsigned char* at, Vec2 p) {
    at = store(at, std::bit_cast<std::uint64_t>(p.x));
    return store(at, std::bit_cast<std::uint64_t>(p.y));
}

// A record of fixed size, as writeEntityBody writes it, put together in place in the sink: the
// bulk of a large drawing, where a field at a time through the writer costs more than the bytes.
template <std::size_t kPoints>
void encodeFixed(EntityType type, std::uint64_t id, const EntityStyle& style, const std::array<Vec2, kPoints>& points,
                 bin::ByteSink& sink) {
    constexpr std::size_t kBody = 12 + 16 * kPoints;
    if (sink.bytes.size() - sink.size < 16 + kBody) sink.grow(16 + kBody);
    unsigned char* at = store(sink.bytes.data() + sink.size, static_cast<std::uint8_t>(type));
    at = store(at, std::uint8_t{1});
    at = store(at, std::uint16_t{0});
    at = store(at, static_cast<std::uint32_t>(kBody));
    at = store(at, id);
    at = store(at, style.color);
    at = store(at, style.layer);
    at = store(at, style.flags);
    at = store(at, style.linetype);
    for (const Vec2 p : points) at = store(at, p);
    sink.size += 16 + kBody;
}

template <class Rec>
void encodeRecord(const GeometryStore& store, EntityType type, const Rec& rec, Piece& piece, bin::Writer& w) {
    if (keepsLinetypeScale(rec.style.linetypeScale)) piece.scales.emplace_back(rec.id, double{rec.style.linetypeScale});
    if constexpr (std::is_same_v<Rec, LineRec>) {
        return encodeFixed<2>(type, rec.id, rec.style, {rec.a, rec.b}, piece.sink);
    } else if constexpr (std::is_same_v<Rec, PointRec>) {
        return encodeFixed<1>(type, rec.id, rec.style, {rec.position}, piece.sink);
    } else if constexpr (std::is_same_v<Rec, DimensionRec>) {
        // A dimension that carries its drawing is written at its length below.
        if (rec.kind == 0 && !rec.drawn && !rec.notes)
            return encodeFixed<3>(type, rec.id, rec.style, {rec.p1, rec.p2, rec.p3}, piece.sink);
    }
    w.le<std::uint8_t>(static_cast<std::uint8_t>(type));
    w.le<std::uint8_t>(1);
    w.le<std::uint16_t>(0);
    const std::size_t lengthAt = piece.sink.size;
    w.le<std::uint32_t>(0);  // the body length, filled in below
    w.le<std::uint64_t>(rec.id);
    const std::size_t bodyAt = piece.sink.size;
    writeEntityBody(w, store, rec);
    const std::uint64_t body = piece.sink.size - bodyAt;
    if (body > kU32Max) fail("OVBIN06 entity record exceeds safety limit");
    for (int b = 0; b < 4; ++b) piece.sink.bytes[lengthAt + b] = static_cast<unsigned char>(body >> (8 * b));
}

// The records of the ids, in their order.
void encodePiece(const GeometryStore& store, std::span<const std::uint64_t> ids, bool walk, Piece& piece) {
    piece.sink.size = 0;
    piece.scales.clear();
    bin::Writer w{nullptr, nullptr, 0, &piece.sink};
    const auto put = [&](EntityType type, const auto& rec) { encodeRecord(store, type, rec, piece, w); };
    bool walked = walk;
    if (walk) {
        RecordWalk records(store, ids.front());
        for (const std::uint64_t id : ids)
            if (!records.next(id, put)) {
                walked = false;
                piece.sink.size = 0;
                piece.scales.clear();
                break;
            }
    }
    if (!walked) {
        for (const std::uint64_t id : ids) {
            switch (store.typeOf(id)) {
                case EntityType::Line: put(EntityType::Line, *store.lineView(id)); break;
                case EntityType::Point: put(EntityType::Point, *store.point(id)); break;
                case EntityType::Dimension: put(EntityType::Dimension, *store.dimension(id)); break;
                case EntityType::Text: put(EntityType::Text, *store.textView(id)); break;
                case EntityType::Polyline:
                case EntityType::Curve: put(store.typeOf(id), *store.pathView(id)); break;
                case EntityType::Surface: put(EntityType::Surface, *store.surface(id)); break;
                case EntityType::None: fail("unsupported entity in OVBIN06");
            }
        }
    }
    piece.crc = bin::crc32Of(piece.sink.bytes.data(), piece.sink.size);
}

// Encodes the document's payload and gives it to `put` piece by piece, in file order, with at most two
// batches of entity pieces in memory: one being encoded on the workers while the one before goes out on a
// thread of its own. Returns the 64-byte header, which is known only at the end. Refusals of the whole
// document come before the first byte goes out.
std::array<unsigned char, ovbin::kHeaderSize> encodePayload(const Document& doc, const PieceSink& put) {
    const GeometryStore& store = doc.geometry;
    const std::span<const std::uint64_t> ids = store.entityIds();
    const std::vector<LayerRecord>& layers = doc.layers.records();
    const BlockManager& blocks = doc.blocks;
    if (layers.empty()) fail("document has no layer table");

    std::uint64_t componentCount = 0;
    for (const BlockDefinition& d : blocks.definitions) componentCount += d.components.size();
    // The expansion too, as the reader counts it: a file it would refuse is never written.
    if (blocks.definitions.size() > ovbin::kMaxDefinitions || componentCount > ovbin::kMaxComponents ||
        blocks.instances.size() > ovbin::kMaxInstances ||
        expandedBlockInstances(blocks, ovbin::kMaxInstances) > ovbin::kMaxInstances)
        fail("OVBIN06 block graph exceeds safety limit");
    if (layers.size() > ovbin::kMaxLayers) fail("OVBIN06 layer table exceeds safety limit");
    if (ids.size() > ovbin::kMaxEntities) fail("OVBIN06 entity count exceeds safety limit");
    for (const LayerRecord& l : layers)
        if (layerRecordLength(l, &l == &layers.front() ? &doc.linetypes : nullptr,
                              &l == &layers.front() ? &blocks : nullptr,
                              &l == &layers.front() ? &doc : nullptr) > kMaxLayerRecord)
            fail("OVBIN06 layer table exceeds safety limit");
    for (const BlockDefinition& d : blocks.definitions)
        if (definitionRecordLength(d) > kMaxBlockRecord) fail("OVBIN06 block graph exceeds safety limit");
    for (const BlockInstance& i : blocks.instances)
        if (instanceRecordLength(i) > kMaxBlockRecord || i.titleFields.size() > ovbin::kMaxTitleFields)
            fail("OVBIN06 block graph exceeds safety limit");

    const IdValues entityHeights =
        solarHeights(doc.entitySolarHeights, [&](std::uint64_t id) { return store.exists(id); });
    const IdValues instanceHeights =
        solarHeights(doc.instanceSolarHeights, [&](std::uint64_t id) { return blocks.instance(id) != nullptr; });

    std::uint64_t payload = 0;
    std::uint32_t crc = 0;
    const auto send = [&](const unsigned char* data, std::size_t size, std::uint32_t pieceCrc) {
        if (size == 0) return;
        put(data, size);
        payload += size;
        crc = bin::crc32Combine(crc, pieceCrc, size);
    };
    const auto sendSink = [&](const bin::ByteSink& sink) {
        send(sink.bytes.data(), sink.size, bin::crc32Of(sink.bytes.data(), sink.size));
    };

    {
        bin::ByteSink head;
        Writer w{nullptr, nullptr, 0, &head};
        writeLayers(w, doc, true);
        sendSink(head);
    }

    // Entity records: a batch of pieces at once on the workers, the batch before written meanwhile.
    IdValues linetypeScales;
    const std::size_t pieces = (ids.size() + kEntitiesPerPiece - 1) / kEntitiesPerPiece;
    const unsigned workers = bulkWorkers();
    const bool walk = RecordWalk::possible(store, workers);
    const std::size_t batch = workers;
    std::vector<Piece> encoding(std::min(batch, pieces)), writing(encoding.size());
    const auto writeOut = [&](std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            Piece& piece = writing[k];
            send(piece.sink.bytes.data(), piece.sink.size, piece.crc);
            linetypeScales.insert(linetypeScales.end(), piece.scales.begin(), piece.scales.end());
        }
    };
    Beside out;
    try {
        for (std::size_t first = 0; first < pieces; first += batch) {
            const std::size_t count = std::min(batch, pieces - first);
            parallelFor(count, workers, [&](std::size_t k) {
                const std::size_t from = (first + k) * kEntitiesPerPiece;
                const std::size_t to = std::min(ids.size(), from + kEntitiesPerPiece);
                encodePiece(store, ids.subspan(from, to - from), walk, encoding[k]);
            });
            if (out.valid()) out.get();
            std::swap(encoding, writing);
            // The last batch (the only one of a small drawing) goes out here: nothing is left to overlap
            // with, and a save needs no thread of its own then.
            if (first + count >= pieces) {
                writeOut(count);
                continue;
            }
            out.run([&writeOut, count] { writeOut(count); });  // here when no thread is to be had
        }
        if (out.valid()) out.get();
    } catch (...) {
        if (out.valid()) out.wait();
        throw;
    }
    if (linetypeScales.size() > kU32Max) fail("too many entity linetype-scale records");

    {
        bin::ByteSink tailBytes;
        Writer tail{nullptr, nullptr, 0, &tailBytes};
        for (const BlockDefinition& d : blocks.definitions) writeBlockDefinition(tail, d);
        for (const BlockInstance& i : blocks.instances) writeBlockInstance(tail, i);
        bin::writeDouble(tail, fileScale(doc.ltscale));
        bin::writeDouble(tail, fileScale(doc.celtscale));
        tail.le<std::uint32_t>(static_cast<std::uint32_t>(linetypeScales.size()));
        writeIdValues(tail, linetypeScales);
        tail.le<std::uint32_t>(static_cast<std::uint32_t>(entityHeights.size()));
        tail.le<std::uint32_t>(static_cast<std::uint32_t>(instanceHeights.size()));
        writeIdValues(tail, entityHeights);
        writeIdValues(tail, instanceHeights);
        sendSink(tailBytes);
    }
    if (payload > ovbin::kMaxPayload) fail("OVBIN06 payload exceeds safety limit");

    bin::ByteSink header64;
    Writer header{nullptr, nullptr, 0, &header64};
    header.bytes(ovbin::kMagicV6, sizeof ovbin::kMagicV6);
    header.le<std::uint16_t>(ovbin::kVersion);
    header.le<std::uint16_t>(ovbin::kHeaderSize);
    header.le<std::uint32_t>(ovbin::kHeaderFlags);
    header.le<std::uint32_t>(static_cast<std::uint32_t>(layers.size()));
    header.le<std::uint32_t>(static_cast<std::uint32_t>(ids.size()));
    header.le<std::uint32_t>(doc.layers.currentId());
    header.le<std::uint32_t>(static_cast<std::uint32_t>(blocks.definitions.size()));
    header.le<std::uint32_t>(static_cast<std::uint32_t>(componentCount));
    header.le<std::uint32_t>(static_cast<std::uint32_t>(blocks.instances.size()));
    header.le<std::uint32_t>(ovbin::kSchemaStamp);
    header.le<std::uint32_t>(ovbin::kFeatureBits);
    header.le<std::uint64_t>(payload);
    header.le<std::uint32_t>(crc);
    header.le<std::uint32_t>(0);  // reserved
    std::array<unsigned char, ovbin::kHeaderSize> bytes{};
    std::memcpy(bytes.data(), header64.bytes.data(), bytes.size());
    return bytes;
}

// Names why, so a full disk or a file size limit reads as such.
[[noreturn]] void writeFailed(ssize_t n, int err) {
    throw std::runtime_error(std::string("binary write failed: ") +
                             (n < 0 ? std::generic_category().message(err) : "nothing was written"));
}

// Writes all of it at `at`; false when the file refuses a write past the page cache at that place or size
// (EINVAL), with nothing lost: the caller writes it through the cache instead.
bool writeAllAt(int fd, const unsigned char* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL) return false;
        if (n <= 0) writeFailed(n, errno);
        data += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The file's bytes in order. The first ones go through the page cache, each run handed to the disk as it
// goes, so the caller's sync waits for little. Past kDirectFrom the bytes are gathered in large aligned
// buffers that a thread of its own writes past the page cache (O_DIRECT) while the next fills: a large file's
// writes through the cache are bound by the system taking and clearing each new page on the one writing
// thread, well below what the disk takes in. Where the file system takes no such writes, all of it goes
// through the cache.
class FileOut {
public:
    explicit FileOut(int fd) : fd_(fd) {}
    FileOut(const FileOut&) = delete;
    FileOut& operator=(const FileOut&) = delete;
    ~FileOut() {
        if (pending_.valid()) pending_.wait();
        if (direct_) setDirect(false);
    }

    void put(const unsigned char* p, std::size_t n) {
        while (n > 0) {
            if (!triedDirect_ && written_ == kDirectFrom) startDirect();
            if (!direct_) {
                // Up to kDirectFrom, an aligned place, at most: the direct part starts there.
                std::size_t take = n;
                if (!triedDirect_ && written_ + n > kDirectFrom)
                    take = static_cast<std::size_t>(kDirectFrom - written_);
                cached(p, take);
                p += take;
                n -= take;
                continue;
            }
            const std::size_t take = std::min(n, kBuffer - filled_);
            std::memcpy(buffers_[current_].get() + filled_, p, take);
            filled_ += take;
            p += take;
            n -= take;
            if (filled_ == kBuffer) submit();
        }
    }

    // The rest, then the header over its place at the front.
    void finish(const std::array<unsigned char, ovbin::kHeaderSize>& header) {
        if (direct_) {
            if (pending_.valid()) pending_.get();
            // The aligned part of the last buffer past the cache, the bytes after it through the cache.
            const unsigned char* const bytes = buffers_[current_].get();
            const std::size_t whole = filled_ / kAlign * kAlign;
            writeDirect(bytes, whole, directAt_);
            setDirect(false);
            direct_ = false;
            cachedAt(bytes + whole, filled_ - whole, directAt_ + whole);
        }
        cachedAt(header.data(), header.size(), 0);
    }

private:
    static constexpr std::uint64_t kDirectFrom = std::uint64_t{64} << 20;
    static constexpr std::size_t kBuffer = std::size_t{32} << 20;
    static constexpr std::size_t kAlign = 4096;
    static constexpr std::uint64_t kHandOver = std::uint64_t{8} << 20;

    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<unsigned char, Free>;

    void cachedAt(const unsigned char* p, std::size_t n, std::uint64_t at) {
        if (!writeAllAt(fd_, p, n, at)) writeFailed(-1, EINVAL);
    }
    void cached(const unsigned char* p, std::size_t n) {
        cachedAt(p, n, written_);
        written_ += n;
        if (written_ - handedOver_ >= kHandOver) {
            ::sync_file_range(fd_, static_cast<off_t>(handedOver_), static_cast<off_t>(written_ - handedOver_),
                              SYNC_FILE_RANGE_WRITE);
            handedOver_ = written_;
        }
    }

    bool setDirect(bool on) {
        const int flags = ::fcntl(fd_, F_GETFL);
        return flags >= 0 && ::fcntl(fd_, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
    }

    void startDirect() {
        triedDirect_ = true;
        for (Buffer& b : buffers_) b.reset(static_cast<unsigned char*>(std::aligned_alloc(kAlign, kBuffer)));
        if (!buffers_[0] || !buffers_[1] || !setDirect(true)) {
            for (Buffer& b : buffers_) b.reset();
            return;
        }
        direct_ = true;
        directAt_ = written_;
    }

    // Past the cache; where the file refuses that after all, this and what follows go through it.
    void writeDirect(const unsigned char* bytes, std::size_t n, std::uint64_t at) {
        if (writeAllAt(fd_, bytes, n, at)) return;
        setDirect(false);
        cachedAt(bytes, n, at);
    }

    // The current buffer goes out on the writing thread while the other one fills.
    void submit() {
        // Here when no thread is to be had.
        pending_.run([this, bytes = buffers_[current_].get(), at = directAt_] { writeDirect(bytes, kBuffer, at); });
        directAt_ += kBuffer;
        current_ = 1 - current_;
        filled_ = 0;
    }

    const int fd_;
    std::uint64_t written_ = 0, handedOver_ = 0;
    bool triedDirect_ = false, direct_ = false;
    Buffer buffers_[2];
    int current_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t directAt_ = 0;  // file offset of the current buffer's first byte
    Beside pending_;
};

}  // namespace

void writeV6(const Document& doc, int fd) {
    // The header's place first, once the document is known to be written; the header is written again once
    // the payload's size and CRC are known.
    FileOut out(fd);
    const std::array<unsigned char, ovbin::kHeaderSize> blank{};
    bool started = false;
    const std::array<unsigned char, ovbin::kHeaderSize> header =
        encodePayload(doc, [&](const unsigned char* p, std::size_t n) {
            if (!std::exchange(started, true)) out.put(blank.data(), blank.size());
            out.put(p, n);
        });
    if (!started) out.put(blank.data(), blank.size());
    out.finish(header);
}

std::vector<unsigned char> encodeV6(const Document& doc) {
    std::vector<unsigned char> bytes(ovbin::kHeaderSize);
    const std::array<unsigned char, ovbin::kHeaderSize> header =
        encodePayload(doc, [&](const unsigned char* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); });
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

}  // namespace ov
