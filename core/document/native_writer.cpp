#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/drawing/placement_fan_out.h"
#include "core/geometry/parallel_for.h"
#include "crc_stream.h"
#include "entity_records.h"
#include "native_file.h"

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

std::uint64_t layerRecordLength(const LayerRecord& l) {
    return 34 + l.name.size() + l.linetype.size() + l.sourcePlotStyleHandle.size();
}

std::uint64_t definitionRecordLength(const BlockDefinition& d) {
    std::uint64_t n = 84 + d.name.size() + d.handle.size() + d.externalPath.size();
    for (const BlockComponent& c : d.components) n += 108 + c.sourceType.size() + c.sourceName.size();
    return n;
}

std::uint64_t instanceRecordLength(const BlockInstance& i) {
    std::uint64_t n = 136 + i.handle.size();
    for (const TitleBlockField& f : i.titleFields) n += 8 + f.key.size() + f.value.size();
    return n;
}

double fileScale(double v) { return std::isfinite(v) && v > 0.0 ? v : 1.0; }

bool keepsLinetypeScale(float s) { return std::isfinite(s) && s > 0.0f && std::fabs(double{s} - 1.0) > 1e-7; }

bool keepsSolarHeight(double h) { return std::isfinite(h) && h > 0.0 && h <= ovbin::kMaxSolarHeight; }

using IdValues = std::vector<std::pair<std::uint64_t, double>>;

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

}  // namespace

void writeLayer(Writer& w, const LayerRecord& l) {
    w.le<std::uint32_t>(static_cast<std::uint32_t>(layerRecordLength(l)));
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
        w.le<std::uint32_t>(0);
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
    w.le<std::uint32_t>(0);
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
    if (w.written - start != length) fail("OVBIN06 block instance size mismatch");
}

namespace {

// The file as a 64-byte header and the payload in pieces, ready to be written out or joined.
struct EncodedFile {
    std::vector<unsigned char> header;
    std::vector<std::vector<unsigned char>> payload;
};

constexpr std::size_t kEntitiesPerPiece = 32768;

EncodedFile encodeFile(const Document& doc) {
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
        if (layerRecordLength(l) > kMaxLayerRecord) fail("OVBIN06 layer table exceeds safety limit");
    for (const BlockDefinition& d : blocks.definitions)
        if (definitionRecordLength(d) > kMaxBlockRecord) fail("OVBIN06 block graph exceeds safety limit");
    for (const BlockInstance& i : blocks.instances)
        if (instanceRecordLength(i) > kMaxBlockRecord || i.titleFields.size() > ovbin::kMaxTitleFields)
            fail("OVBIN06 block graph exceeds safety limit");

    const IdValues entityHeights =
        solarHeights(doc.entitySolarHeights, [&](std::uint64_t id) { return store.exists(id); });
    const IdValues instanceHeights =
        solarHeights(doc.instanceSolarHeights, [&](std::uint64_t id) { return blocks.instance(id) != nullptr; });

    EncodedFile file;
    const std::size_t pieces = (ids.size() + kEntitiesPerPiece - 1) / kEntitiesPerPiece;
    std::vector<bin::ByteSink> sinks(pieces + 2);
    std::vector<std::uint32_t> crcs(pieces + 2);
    std::vector<IdValues> pieceScales(pieces);  // the entity linetype scales, gathered by the same walk

    Writer head{nullptr, nullptr, 0, &sinks.front()};
    for (const LayerRecord& l : layers) writeLayer(head, l);

    // Entity records, pieces of them at once on several threads: the store is only read.
    parallelFor(pieces, bulkWorkers(), [&](std::size_t piece) {
        bin::ByteSink& sink = sinks[1 + piece];
        const std::size_t first = piece * kEntitiesPerPiece, last = std::min(ids.size(), first + kEntitiesPerPiece);
        sink.bytes.resize((last - first) * 64);
        Writer w{nullptr, nullptr, 0, &sink};
        for (std::size_t k = first; k < last; ++k) {
            const std::uint64_t id = ids[k];
            const EntityStyle* style = store.styleView(id);
            if (style && keepsLinetypeScale(style->linetypeScale))
                pieceScales[piece].emplace_back(id, double{style->linetypeScale});
            w.le<std::uint8_t>(static_cast<std::uint8_t>(store.typeOf(id)));
            w.le<std::uint8_t>(1);
            w.le<std::uint16_t>(0);
            const std::size_t lengthAt = sink.size;
            w.le<std::uint32_t>(0);  // the body length, filled in below
            w.le<std::uint64_t>(id);
            const std::size_t bodyAt = sink.size;
            writeEntityBody(w, store, id);
            const std::uint64_t body = sink.size - bodyAt;
            if (body > kU32Max) fail("OVBIN06 entity record exceeds safety limit");
            for (int b = 0; b < 4; ++b) sink.bytes[lengthAt + b] = static_cast<unsigned char>(body >> (8 * b));
        }
        crcs[1 + piece] = bin::crc32Of(sink.bytes.data(), sink.size);
    });

    IdValues linetypeScales;
    for (IdValues& scales : pieceScales) linetypeScales.insert(linetypeScales.end(), scales.begin(), scales.end());
    if (linetypeScales.size() > kU32Max) fail("too many entity linetype-scale records");

    Writer tail{nullptr, nullptr, 0, &sinks.back()};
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

    crcs.front() = bin::crc32Of(sinks.front().bytes.data(), sinks.front().size);
    crcs.back() = bin::crc32Of(sinks.back().bytes.data(), sinks.back().size);
    file.payload.reserve(sinks.size());
    for (bin::ByteSink& sink : sinks) file.payload.push_back(sink.take());
    std::uint64_t payload = 0;
    std::uint32_t crc = 0;
    for (std::size_t k = 0; k < file.payload.size(); ++k) {
        payload += file.payload[k].size();
        crc = bin::crc32Combine(crc, crcs[k], file.payload[k].size());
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
    file.header = header64.take();
    return file;
}

}  // namespace

void writeV6(const Document& doc, std::ostream& out) {
    const EncodedFile file = encodeFile(doc);
    const auto put = [&](const std::vector<unsigned char>& bytes) {
        const auto n = static_cast<std::streamsize>(bytes.size());
        if (n != 0 && out.rdbuf()->sputn(reinterpret_cast<const char*>(bytes.data()), n) != n)
            fail("binary write failed");
    };
    put(file.header);
    for (const auto& piece : file.payload) put(piece);
    out.flush();
    if (!out) fail("OVBIN06 write failed");
}

std::vector<unsigned char> encodeV6(const Document& doc) {
    EncodedFile file = encodeFile(doc);
    std::size_t size = file.header.size();
    for (const auto& piece : file.payload) size += piece.size();
    std::vector<unsigned char> bytes = std::move(file.header);
    bytes.reserve(size);
    for (const auto& piece : file.payload) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

}  // namespace ov
