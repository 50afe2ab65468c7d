#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/drawing/placement_fan_out.h"
#include "core/geometry/bulk_memory.h"
#include "core/geometry/parallel_for.h"
#include "crc_stream.h"
#include "entity_records.h"
#include "native_file.h"

namespace ov {

namespace {

using bin::Reader;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

constexpr std::uint32_t kMaxBlockRecord = 268435456;

// Payload bytes the source really holds past the reader's position. Header counts and record lengths are
// claims; lists are reserved only for what these bytes can carry.
std::uint64_t heldBytes(const Reader& r, std::uint64_t present) {
    return present > r.consumed ? present - r.consumed : 0;
}

std::size_t reservable(std::uint64_t count, std::uint64_t bytes, std::uint64_t minEntryBytes) {
    return static_cast<std::size_t>(std::min(count, bytes / minEntryBytes));
}

// A record that reaches past the end of the source cannot be read whole; refuse it before parsing it.
void requireHeld(const Reader& r, std::uint64_t present, std::uint64_t n) {
    if (n > heldBytes(r, present)) fail("truncated binary input");
}

// A string in wire form, allocated only once the source is known to hold its bytes.
std::string readText(Reader& r, std::uint64_t present) {
    const std::uint32_t n = r.le<std::uint32_t>();
    if (n > bin::kMaxString) fail("invalid binary string length");
    if (n > r.remaining) fail("binary record exceeds declared payload");
    requireHeld(r, present, n);
    std::string s(n, '\0');
    r.bytes(s.data(), n);
    return s;
}

float readFloat(Reader& r) { return std::bit_cast<float>(r.le<std::uint32_t>()); }
bool readBool(Reader& r) { return r.le<std::uint8_t>() != 0; }

// Elements 0 to 5 of the row-major homogeneous matrix; the last row is not interpreted.
AffineFunction2D readMatrix(Reader& r) {
    double m[9];
    for (double& v : m) v = bin::readDouble(r);
    AffineFunction2D f;
    f.xAxis = {m[0], m[3]};
    f.yAxis = {m[1], m[4]};
    f.origin = {m[2], m[5]};
    return f;
}

double fileScale(double v) { return std::isfinite(v) && v > 0.0 ? v : 1.0; }

bool validSolarHeight(double h) { return std::isfinite(h) && h > 0.0 && h <= ovbin::kMaxSolarHeight; }

LayerRecord readLayer(Reader& r, std::uint64_t present) {
    const std::uint32_t length = r.le<std::uint32_t>();
    if (length < 16 || length > bin::kMaxString) fail("invalid OVBIN06 layer record length");
    requireHeld(r, present, length);
    const std::uint64_t start = r.consumed;
    LayerRecord l;
    l.id = r.le<std::uint32_t>();
    const std::uint32_t flags = r.le<std::uint32_t>();
    l.color = r.le<std::uint32_t>();
    l.name = readText(r, present);
    l.linetype = readText(r, present);
    l.on = (flags & 1) != 0;
    l.frozen = (flags & 2) != 0;
    l.locked = (flags & 4) != 0;
    l.plottable = (flags & 8) != 0;
    l.sourceAci = -32768;
    l.sourceTrueColor = false;
    l.sourceLineweight = -3;
    l.sourceTransparency = 0;
    l.sourcePlotStyleHandle.clear();
    std::uint64_t used = r.consumed - start;
    if (length < used) fail("OVBIN06 layer record overflow");
    if (length == used) return l;
    if (length - used < 14) fail("OVBIN06 layer metadata truncated");
    if (r.le<std::uint32_t>() != ovbin::kLayerMetadataTag) fail("Unsupported layer metadata tail");
    l.sourceAci = static_cast<std::int16_t>(r.le<std::uint16_t>());
    l.sourceTrueColor = readBool(r);
    l.sourceLineweight = static_cast<std::int16_t>(r.le<std::uint16_t>());
    l.sourceTransparency = r.le<std::uint8_t>();
    l.sourcePlotStyleHandle = readText(r, present);
    used = r.consumed - start;
    if (length < used) fail("OVBIN06 layer metadata overflow");
    r.skip(length - used);
    return l;
}

BlockInstance readBlockInstance(Reader& r, std::uint64_t present) {
    const std::uint32_t length = r.le<std::uint32_t>();
    if (length < 132 || length > kMaxBlockRecord) fail("invalid OVBIN06 block instance length");
    requireHeld(r, present, length);
    const std::uint64_t start = r.consumed;
    BlockInstance b;
    b.id = r.le<std::uint64_t>();
    b.sequence = r.le<std::uint64_t>();
    b.branch = r.le<std::uint64_t>();
    b.definitionId = r.le<std::uint32_t>();
    r.le<std::uint32_t>();
    b.parent = r.le<std::uint64_t>();
    b.parentComponent = r.le<std::uint64_t>();
    b.locked = readBool(r);
    r.skip(7);
    b.transform = readMatrix(r);
    b.handle = readText(r, present);
    const std::uint32_t fields = r.le<std::uint32_t>();
    if (fields > ovbin::kMaxTitleFields) fail("OVBIN06 title field safety limit exceeded");
    b.titleFields.reserve(reservable(fields, heldBytes(r, present), 8));
    for (std::uint32_t k = 0; k < fields; ++k) {
        TitleBlockField f;
        f.key = readText(r, present);
        f.value = readText(r, present);
        b.titleFields.push_back(std::move(f));
    }
    const std::uint64_t used = r.consumed - start;
    if (length < used) fail("OVBIN06 block instance overflow");
    r.skip(length - used);
    return b;
}

}  // namespace

BlockDefinition readBlockDefinition(Reader& r, std::uint32_t& componentTotal, std::uint64_t present) {
    const std::uint32_t length = r.le<std::uint32_t>();
    if (length < 48 || length > kMaxBlockRecord) fail("invalid OVBIN06 block definition length");
    requireHeld(r, present, length);
    const std::uint64_t start = r.consumed;
    const auto recordLeft = [&] { return r.consumed < start + length ? start + length - r.consumed : 0; };
    BlockDefinition d;
    d.id = r.le<std::uint32_t>();
    d.titleBlock = r.le<std::uint8_t>() == 1;
    d.boundsValid = readBool(r);
    r.le<std::uint16_t>();
    for (float& v : d.bounds) v = readFloat(r);
    for (float& v : d.clearance.sides) v = readFloat(r);
    d.clearance.defaultClearance = readFloat(r);
    d.name = readText(r, present);
    d.handle = readText(r, present);
    const std::uint32_t count = r.le<std::uint32_t>();
    if (count > ovbin::kMaxComponents - componentTotal) fail("OVBIN06 block component safety limit exceeded");
    componentTotal += count;
    d.components.reserve(reservable(count, recordLeft(), 108));
    for (std::uint32_t k = 0; k < count; ++k) {
        BlockComponent c;
        c.id = r.le<std::uint64_t>();
        c.kind = r.le<std::uint8_t>();
        c.locked = readBool(r);
        r.le<std::uint16_t>();
        c.entityId = r.le<std::uint64_t>();
        c.definitionId = r.le<std::uint32_t>();
        r.le<std::uint32_t>();
        c.transform = readMatrix(r);
        c.sourceType = readText(r, present);
        c.sourceName = readText(r, present);
        if (c.kind == BlockComponent::kEntity && c.entityId != 0) d.entities.push_back(c.entityId);
        d.components.push_back(std::move(c));
    }
    const std::uint64_t used = r.consumed - start;
    if (length < used) fail("OVBIN06 block definition overflow");
    if (length - used < 28) fail("OVBIN06 block definition lacks required v1.0.3 provenance");
    d.basePoint = bin::readPoint(r);
    d.externalReference = readBool(r);
    d.overlay = readBool(r);
    r.le<std::uint16_t>();
    d.dynamicSource = r.le<std::uint32_t>();
    d.externalPath = readText(r, present);
    if (!d.externalReference) {
        d.overlay = false;
        d.externalPath.clear();
    }
    if (r.consumed - start != length) fail("OVBIN06 block definition has unsupported compatibility tail");
    return d;
}

namespace {

// One entity record as framed in the file: its type and id, and where its body starts.
struct FramedRecord {
    EntityType type;
    std::uint64_t id;
    std::uint32_t length;
    const unsigned char* body;
    std::uint64_t remaining;  // payload bytes left at the body, as a reader going through would see them
};

constexpr std::size_t kRecordsPerPart = 16384;

// The entity records, read as a reader going through them one by one would, with the same refusals in the
// same order: the framing in order first, then the bodies in parts on several threads, each part into a
// store of its own, joined at the end in file order.
GeometryStore readEntities(Reader& r, std::uint64_t present, std::uint32_t entityCount) {
    std::vector<FramedRecord> framed;
    framed.reserve(reservable(entityCount, heldBytes(r, present), 28));
    prepareBulkMemory(framed.data(), framed.capacity() * sizeof(FramedRecord));
    std::exception_ptr framingFault;
    try {
        for (std::uint32_t k = 0; k < entityCount; ++k) {
            if (r.remaining < 16) fail("truncated OVBIN06 entity header");
            const std::uint8_t type = r.le<std::uint8_t>();
            const std::uint8_t recordVersion = r.le<std::uint8_t>();
            r.le<std::uint16_t>();
            const std::uint32_t bodyLength = r.le<std::uint32_t>();
            const std::uint64_t id = r.le<std::uint64_t>();
            if (recordVersion != 1 || id == 0 || bodyLength < 12 || bodyLength > r.remaining)
                fail("invalid OVBIN06 entity record");
            requireHeld(r, present, bodyLength);
            framed.push_back({static_cast<EntityType>(type), id, bodyLength, r.at, r.remaining});
            r.skip(bodyLength);
        }
    } catch (...) {
        framingFault = std::current_exception();
    }

    const std::size_t partCount = (framed.size() + kRecordsPerPart - 1) / kRecordsPerPart;
    std::vector<GeometryStore> parts;
    parts.reserve(partCount);
    for (std::size_t p = 0; p < partCount; ++p) parts.push_back(GeometryStore::loaderPart());
    struct Fault {
        std::size_t record = std::numeric_limits<std::size_t>::max();
        std::exception_ptr error;
    };
    std::vector<Fault> faults(partCount);
    parallelFor(partCount, bulkWorkers(), [&](std::size_t p) {
        const std::size_t first = p * kRecordsPerPart, last = std::min(framed.size(), first + kRecordsPerPart);
        GeometryReserveHint hint;
        hint.entities = last - first;
        parts[p].reserve(hint);
        for (std::size_t i = first; i < last; ++i) {
            const FramedRecord& f = framed[i];
            Reader body{nullptr, f.remaining, nullptr, 0, f.body, r.end};
            try {
                readEntityRecord(body, parts[p], f.type, f.id, f.length);
            } catch (...) {
                faults[p] = {i, std::current_exception()};
                return;
            }
        }
    });

    // The ids that adding the records one by one would hand out, and the first record whose add would run
    // out of them.
    std::uint64_t nextId = 1;
    bool moved = false;
    std::size_t exhausted = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < framed.size(); ++i) {
        if (nextId == 0 || nextId == std::numeric_limits<std::uint64_t>::max()) {
            exhausted = i;
            break;
        }
        const std::uint64_t allocated = nextId++;
        if (framed[i].id != allocated) {
            moved = true;
            if (framed[i].id >= nextId) nextId = framed[i].id + 1;
        }
    }

    // The fault a reader going through would meet first.
    Fault first{framed.size(), framingFault};
    if (!framingFault) first.record = std::numeric_limits<std::size_t>::max();
    for (const Fault& f : faults)
        if (f.error && f.record < first.record) first = f;
    if (exhausted < first.record)
        first = {exhausted, std::make_exception_ptr(std::overflow_error("entity id space exhausted"))};
    if (first.error) {
        // An id used twice before that record is met earlier still.
        std::unordered_set<std::uint64_t> seen;
        for (std::size_t i = 0; i < std::min(first.record, framed.size()); ++i)
            if (!seen.insert(framed[i].id).second) fail("duplicate or invalid stable EntityId in OVBIN06");
        std::rethrow_exception(first.error);
    }

    GeometryStore store;
    if (!store.appendStores(parts)) fail("duplicate or invalid stable EntityId in OVBIN06");
    store.nextId = nextId;
    store.idsReassigned = moved;
    return store;
}

}  // namespace

void loadV6(Document& doc, std::span<const unsigned char> image) {
    if (image.size() < sizeof ovbin::kMagicV6) fail("truncated binary input");
    if (!std::equal(image.begin(), image.begin() + sizeof ovbin::kMagicV6, ovbin::kMagicV6)) fail("bad OVBIN06 header");

    Reader h{nullptr,          std::numeric_limits<std::uint64_t>::max() - 8,
             nullptr,          8,
             image.data() + 8, image.data() + image.size()};
    const std::uint16_t version = h.le<std::uint16_t>();
    const std::uint16_t headerSize = h.le<std::uint16_t>();
    const std::uint32_t headerFlags = h.le<std::uint32_t>();
    const std::uint32_t layerCount = h.le<std::uint32_t>();
    const std::uint32_t entityCount = h.le<std::uint32_t>();
    const std::uint32_t currentLayerId = h.le<std::uint32_t>();
    const std::uint32_t definitionCount = h.le<std::uint32_t>();
    const std::uint32_t componentCount = h.le<std::uint32_t>();
    const std::uint32_t instanceCount = h.le<std::uint32_t>();
    const std::uint32_t schemaStamp = h.le<std::uint32_t>();
    const std::uint32_t featureBits = h.le<std::uint32_t>();
    const std::uint64_t payloadSize = h.le<std::uint64_t>();
    const std::uint32_t payloadCrc = h.le<std::uint32_t>();
    h.le<std::uint32_t>();

    if (version != ovbin::kVersion || headerSize != ovbin::kHeaderSize || schemaStamp != ovbin::kSchemaStamp ||
        (headerFlags & ovbin::kHeaderFlags) != ovbin::kHeaderFlags ||
        (featureBits & ovbin::kFeatureStrictBlocks) != ovbin::kFeatureStrictBlocks)
        fail("unsupported OVBIN06 header: v1.0.3 strict true-instancing/XREF provenance required");
    if (layerCount == 0 || layerCount > ovbin::kMaxLayers || entityCount > ovbin::kMaxEntities ||
        definitionCount > ovbin::kMaxDefinitions || componentCount > ovbin::kMaxComponents ||
        instanceCount > ovbin::kMaxInstances || payloadSize > ovbin::kMaxPayload)
        fail("OVBIN06 safety limit exceeded");

    const std::uint64_t present = image.size() - ovbin::kHeaderSize;
    const unsigned char* const payloadStart = image.data() + ovbin::kHeaderSize;
    const std::size_t payloadHeld = static_cast<std::size_t>(std::min(present, payloadSize));
    // The CRC runs on other threads while the records are read; it decides only once they all were.
    std::future<std::uint32_t> crc =
        std::async(std::launch::async, [=] { return bin::crc32Of(payloadStart, payloadHeld); });
    Reader r{nullptr, payloadSize, nullptr, 0, payloadStart, payloadStart + payloadHeld};

    std::vector<LayerRecord> layers;
    layers.reserve(reservable(layerCount, heldBytes(r, present), 24));
    for (std::uint32_t k = 0; k < layerCount; ++k) layers.push_back(readLayer(r, present));

    GeometryStore store = readEntities(r, present, entityCount);

    std::uint32_t componentTotal = 0;
    std::vector<BlockDefinition> definitions;
    definitions.reserve(reservable(definitionCount, heldBytes(r, present), 52));
    for (std::uint32_t k = 0; k < definitionCount; ++k)
        definitions.push_back(readBlockDefinition(r, componentTotal, present));
    if (componentTotal != componentCount) fail("OVBIN06 component count mismatch");

    std::vector<BlockInstance> instances;
    instances.reserve(reservable(instanceCount, heldBytes(r, present), 136));
    for (std::uint32_t k = 0; k < instanceCount; ++k) instances.push_back(readBlockInstance(r, present));

    double ltscale = 1.0, celtscale = 1.0;
    if (featureBits & ovbin::kFeatureLtscale) {
        if (r.remaining < 8) fail("OVBIN06 linetype-scale tail truncated");
        ltscale = fileScale(bin::readDouble(r));
    }
    if (featureBits & ovbin::kFeatureCeltscale) {
        if (r.remaining < 8) fail("OVBIN06 CELTSCALE tail truncated");
        celtscale = fileScale(bin::readDouble(r));
    }
    if (featureBits & ovbin::kFeatureEntityLinetypeScales) {
        if (r.remaining < 4) fail("OVBIN06 entity linetype-scale tail truncated");
        const std::uint32_t n = r.le<std::uint32_t>();
        if (n > entityCount) fail("OVBIN06 entity linetype-scale count exceeds entity count");
        for (std::uint32_t k = 0; k < n; ++k) {
            if (r.remaining < 16) fail("OVBIN06 entity linetype-scale record truncated");
            const std::uint64_t id = r.le<std::uint64_t>();
            const double scale = bin::readDouble(r);
            // The scale is kept as a float: a value that narrows to 0 or to infinity is no scale at all.
            if (!store.exists(id) || !std::isfinite(scale) || !(scale > 0.0) ||
                !(scale <= std::numeric_limits<float>::max()) || !(static_cast<float>(scale) > 0.0f))
                fail("invalid OVBIN06 entity linetype-scale record");
            EntityStyle style = store.styleOf(id);
            style.linetypeScale = static_cast<float>(scale);
            if (!store.setStyle(id, style)) fail("failed restoring entity linetype scale");
        }
    }
    std::unordered_map<std::uint64_t, double> entityHeights, instanceHeights;
    if (featureBits & ovbin::kFeatureSolarHeights) {
        if (r.remaining < 8) fail("OVBIN06 solar tail truncated");
        const std::uint32_t ne = r.le<std::uint32_t>();
        const std::uint32_t ni = r.le<std::uint32_t>();
        if (ne > entityCount || ni > instanceCount || 16 * (std::uint64_t{ne} + ni) > r.remaining)
            fail("OVBIN06 solar height count invalid");
        entityHeights.reserve(reservable(ne, heldBytes(r, present), 16));
        for (std::uint32_t k = 0; k < ne; ++k) {
            const std::uint64_t id = r.le<std::uint64_t>();
            const double height = bin::readDouble(r);
            if (!store.exists(id) || !validSolarHeight(height) || !entityHeights.emplace(id, height).second)
                fail("OVBIN06 solar entity height invalid");
        }
        instanceHeights.reserve(reservable(ni, heldBytes(r, present), 16));
        for (std::uint32_t k = 0; k < ni; ++k) {
            const std::uint64_t id = r.le<std::uint64_t>();
            const double height = bin::readDouble(r);
            if (!validSolarHeight(height) || !instanceHeights.emplace(id, height).second)
                fail("OVBIN06 solar block height invalid");
        }
    }
    if (r.remaining != 0 || crc.get() != payloadCrc) fail("OVBIN06 CRC/payload mismatch");

    LayerTable layerTable;
    if (!layerTable.replace(std::move(layers), currentLayerId)) fail("invalid OVBIN06 layer table");
    BlockManager blocks;
    if (!blocks.restore(std::move(definitions), std::move(instances)))
        fail("invalid OVBIN06 true-instancing block graph");
    // Nested components multiply: a small file may place 2^40 instances once drawn. The file's instance limit
    // holds for the expansion too.
    if (expandedBlockInstances(blocks, ovbin::kMaxInstances) > ovbin::kMaxInstances)
        fail("OVBIN06 block graph exceeds safety limit");
    for (const auto& [id, height] : instanceHeights)
        if (!blocks.instance(id)) fail("OVBIN06 solar block reference invalid");

    doc.geometry = std::move(store);
    doc.layers = std::move(layerTable);
    doc.blocks = std::move(blocks);
    doc.ltscale = ltscale;
    doc.celtscale = celtscale;
    doc.entitySolarHeights = std::move(entityHeights);
    doc.instanceSolarHeights = std::move(instanceHeights);
    doc.clearSelection();
    doc.blockEditStack.clear();
}

}  // namespace ov
