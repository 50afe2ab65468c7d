#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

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

void writeV6(const Document& doc, std::ostream& out) {
    const GeometryStore& store = doc.geometry;
    const std::span<const std::uint64_t> ids = store.entityIds();
    const std::vector<LayerRecord>& layers = doc.layers.records();
    const BlockManager& blocks = doc.blocks;
    if (layers.empty()) fail("document has no layer table");

    std::uint64_t componentCount = 0;
    for (const BlockDefinition& d : blocks.definitions) componentCount += d.components.size();
    if (blocks.definitions.size() > ovbin::kMaxDefinitions || componentCount > ovbin::kMaxComponents ||
        blocks.instances.size() > ovbin::kMaxInstances)
        fail("OVBIN06 block graph exceeds safety limit");
    if (layers.size() > ovbin::kMaxLayers) fail("OVBIN06 layer table exceeds safety limit");
    if (ids.size() > ovbin::kMaxEntities) fail("OVBIN06 entity count exceeds safety limit");

    IdValues linetypeScales;
    linetypeScales.reserve(std::min<std::size_t>(ids.size(), 1024));
    for (const std::uint64_t id : ids) {
        const EntityStyle* style = store.styleView(id);
        if (style && keepsLinetypeScale(style->linetypeScale))
            linetypeScales.emplace_back(id, double{style->linetypeScale});
    }
    if (linetypeScales.size() > kU32Max) fail("too many entity linetype-scale records");

    // The payload size goes into the header, so every record is sized before the first byte is written.
    std::uint64_t payload = 0;
    for (const LayerRecord& l : layers) {
        const std::uint64_t length = layerRecordLength(l);
        if (length > kMaxLayerRecord) fail("OVBIN06 layer table exceeds safety limit");
        payload += 4 + length;
    }
    std::vector<std::uint32_t> bodySizes;
    bodySizes.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        bodySizes.push_back(recordBodyBytes(store, id));
        payload += 16 + std::uint64_t{bodySizes.back()};
    }
    for (const BlockDefinition& d : blocks.definitions) {
        const std::uint64_t length = definitionRecordLength(d);
        if (length > kMaxBlockRecord) fail("OVBIN06 block graph exceeds safety limit");
        payload += 4 + length;
    }
    for (const BlockInstance& i : blocks.instances) {
        const std::uint64_t length = instanceRecordLength(i);
        if (length > kMaxBlockRecord || i.titleFields.size() > ovbin::kMaxTitleFields)
            fail("OVBIN06 block graph exceeds safety limit");
        payload += 4 + length;
    }
    const IdValues entityHeights =
        solarHeights(doc.entitySolarHeights, [&](std::uint64_t id) { return store.exists(id); });
    const IdValues instanceHeights =
        solarHeights(doc.instanceSolarHeights, [&](std::uint64_t id) { return blocks.instance(id) != nullptr; });
    payload += 28 + 16 * (std::uint64_t{linetypeScales.size()} + entityHeights.size() + instanceHeights.size());
    if (payload > ovbin::kMaxPayload) fail("OVBIN06 payload exceeds safety limit");

    Writer header{&out, nullptr, 0};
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
    const std::ostream::pos_type crcAt = out.tellp();
    if (crcAt == std::ostream::pos_type(-1)) fail("OVBIN06 write failed");
    header.le<std::uint32_t>(0);  // CRC, patched below
    header.le<std::uint32_t>(0);  // reserved

    std::uint32_t crc = 0xFFFFFFFFu;
    bin::CrcSink sink(out.rdbuf(), crc);
    std::ostream body(&sink);
    Writer w{&body, nullptr, 0};
    for (const LayerRecord& l : layers) writeLayer(w, l);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::uint64_t id = ids[k];
        w.le<std::uint8_t>(static_cast<std::uint8_t>(store.typeOf(id)));
        w.le<std::uint8_t>(1);
        w.le<std::uint16_t>(0);
        w.le<std::uint32_t>(bodySizes[k]);
        w.le<std::uint64_t>(id);
        const std::uint64_t before = w.written;
        writeEntityBody(w, store, id);
        if (w.written - before != bodySizes[k]) fail("OVBIN06 body-size mismatch");
    }
    for (const BlockDefinition& d : blocks.definitions) writeBlockDefinition(w, d);
    for (const BlockInstance& i : blocks.instances) writeBlockInstance(w, i);

    bin::writeDouble(w, fileScale(doc.ltscale));
    bin::writeDouble(w, fileScale(doc.celtscale));
    w.le<std::uint32_t>(static_cast<std::uint32_t>(linetypeScales.size()));
    writeIdValues(w, linetypeScales);
    w.le<std::uint32_t>(static_cast<std::uint32_t>(entityHeights.size()));
    w.le<std::uint32_t>(static_cast<std::uint32_t>(instanceHeights.size()));
    writeIdValues(w, entityHeights);
    writeIdValues(w, instanceHeights);
    if (w.written != payload) fail("OVBIN06 payload-size mismatch");
    body.flush();
    if (!body) fail("binary write failed");

    const std::ostream::pos_type end = out.tellp();
    out.seekp(crcAt);
    Writer patch{&out, nullptr, 0};
    patch.le<std::uint32_t>(~crc);
    out.seekp(end);
    out.flush();
    if (!out) fail("OVBIN06 write failed");
}

}  // namespace ov
