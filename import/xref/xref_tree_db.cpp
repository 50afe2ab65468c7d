/*
 * Packs an XrefTree into one contiguous byte image and rebuilds the tree from it. The image is a
 * 64-byte header followed by the node, placement, transform, clip vertex and string tables, linked
 * by indices and string offsets instead of pointers. Encoding fills the tables separately, joins
 * them and hashes the result; decoding checks header, hash and table sizes before it reads a
 * record, then hands the nodes to the tree's restore. Inner functions throw, and the two public
 * methods turn that into false and an error text.
 */
#include "import/xref/xref_tree_db.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/drawing/xref_path.h"
#include "core/drawing/xref_tree.h"
#include "import/xref/xref_path_index.h"

namespace ov {

namespace {

// These sizes fix the offsets used by both encoder and decoder. One node with one unclipped
// placement takes 64 + 64 + 64 + 48 = 240 bytes before the strings. The schema word below spells
// its sizes as literals, so it does not follow a change made here.
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kRecordBytes = 64;
constexpr std::size_t kTransformBytes = 48;
constexpr std::size_t kVertexBytes = 16;
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
// A placement stores its vertex count in 16 bits.
constexpr std::uint64_t kMaxClipVertices = 65535;
// Version 1 and three record sizes of 64, read as one little-endian value.
constexpr std::uint64_t kSchemaWord = 1ull | (64ull << 16) | (64ull << 32) | (64ull << 48);

// The message reaches the caller's error string through fail.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the lowest byte first whatever the host's byte order: the 16-bit value 0x0102 becomes 02
// 01. Going byte by byte also removes any alignment requirement on the target.
template <class T>
void put(std::uint8_t* at, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

template <class T>
T get(const std::uint8_t* at) {
    std::uint64_t v = 0;
    // Each byte is widened before the shift; as a plain int it could not be shifted by 32 or more.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return static_cast<T>(v);
}

// Floating-point fields travel as their IEEE bit patterns.
template <class Real, class Bits>
void putReal(std::uint8_t* at, Real value) {
    Bits bits;
    // Copying the bytes reads the pattern without breaking the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    put<Bits>(at, bits);
}

template <class Real, class Bits>
Real getReal(const std::uint8_t* at) {
    const Bits bits = get<Bits>(at);
    Real value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void putDouble(std::uint8_t* at, double value) { putReal<double, std::uint64_t>(at, value); }
double getDouble(const std::uint8_t* at) { return getReal<double, std::uint64_t>(at); }

// NaN and infinities become 0, and a finite value outside the float range is held at its limit,
// since converting it directly would be undefined. For example, 1e300 becomes about 3.4e38.
float saturatedFloat(double value) {
    if (!std::isfinite(value)) return 0.0f;
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -kMax, kMax));
}

// Fields stored this way come back rounded to float precision; transforms and clip vertices use
// putDouble and keep every bit.
void putFloat(std::uint8_t* at, double value) { putReal<float, std::uint32_t>(at, saturatedFloat(value)); }
double getFloat(const std::uint8_t* at) { return getReal<float, std::uint32_t>(at); }

std::uint16_t clampedCount(std::int32_t n) { return static_cast<std::uint16_t>(std::clamp<std::int32_t>(n, 1, 65535)); }

// Returns where the text starts, with 0 reserved for empty text. In a fresh table "A1" lands at
// offset 1 and takes three bytes with its terminator, so the next string starts at 4. Equal texts
// are stored again, not shared.
std::uint32_t appendString(std::vector<std::uint8_t>& table, const std::string& text) {
    if (text.empty()) return 0;
    // Keeps the table's size, and so every offset, within 32 bits.
    if (text.size() + 1 > kMaxU32 - table.size()) throw std::bad_alloc();
    const auto offset = static_cast<std::uint32_t>(table.size());
    table.insert(table.end(), text.begin(), text.end());
    table.push_back(0);
    return offset;
}

// An offset outside the table or a text without a terminator reads as empty instead of failing the
// decode. The search for the terminator ends at the table's end.
std::string readString(const std::uint8_t* table, std::uint64_t size, std::uint32_t offset) {
    if (offset == 0 || offset >= size) return {};
    const auto* start = table + offset;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(start, 0, size - offset));
    if (!zero) return {};
    return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(zero - start));
}

Aabb2 boundsOf(const std::vector<Vec2>& points) {
    Aabb2 box;
    for (const Vec2 p : points) box.expand(p);
    return box;
}

// Runs in two passes: the first counts placements and vertices so that the fixed-size tables can
// be allocated at their final size, the second fills them. The db is assigned only at the end,
// after everything that can throw.
void encodeImage(const XrefTree& tree, XrefTreeDb& db) {
    std::uint64_t placements = 0, vertices = 0;
    for (const XrefNode& node : tree.nodes) {
        placements += node.placements.size();
        for (const XrefPlacement& p : node.placements) vertices += p.clip.points.size();
    }
    // Counts and indices are stored in 32 bits, so larger trees are refused before any table is
    // allocated.
    if (tree.nodes.size() > kMaxU32 || placements > kMaxU32 || vertices > kMaxU32)
        throw Failure("XREF DB exceeds 32-bit compact table limits");

    std::vector<std::uint8_t> nodeTable(tree.nodes.size() * kRecordBytes);
    std::vector<std::uint8_t> placementTable(placements * kRecordBytes);
    std::vector<std::uint8_t> transforms(placements * kTransformBytes);
    std::vector<std::uint8_t> clips(vertices * kVertexBytes);
    // The leading zero byte is what makes string offset 0 mean empty; decoding insists on it.
    std::vector<std::uint8_t> strings{0};
    std::uint32_t placementIndex = 0, vertexIndex = 0;
    for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
        const XrefNode& node = tree.nodes[n];
        std::uint8_t* r = nodeTable.data() + n * kRecordBytes;
        put<std::uint32_t>(r + 16, appendString(strings, node.blockName));
        put<std::uint32_t>(r + 20, appendString(strings, node.definitionHandle));
        put<std::uint32_t>(r + 24, appendString(strings, node.recordedPath));
        put<std::uint32_t>(r + 28, appendString(strings, xrefPathToUtf8(node.path)));
        put<std::uint32_t>(r + 0, node.id);
        put<std::uint32_t>(r + 4, node.parentId);
        // Placements are written node after node, so a first index and a count describe a node's
        // share. Nodes with 2 and 3 placements start at 0 and 2.
        put<std::uint32_t>(r + 8, placementIndex);
        put<std::uint32_t>(r + 12, static_cast<std::uint32_t>(node.placements.size()));
        put<std::uint64_t>(r + 32, node.reserved);
        // An empty box is stored inverted, with minimum 1 and maximum 0, which the decoder
        // recognises and leaves unset.
        const bool emptyBox = node.bounds.empty();
        putFloat(r + 40, emptyBox ? 1.0 : node.bounds.minX);
        putFloat(r + 44, emptyBox ? 1.0 : node.bounds.minY);
        putFloat(r + 48, emptyBox ? 0.0 : node.bounds.maxX);
        putFloat(r + 52, emptyBox ? 0.0 : node.bounds.maxY);
        // The status takes the low byte and the flags bits 8 to 10: status 2, loaded and enabled,
        // gives 2 + 256 + 1024 = 1282.
        put<std::uint32_t>(r + 56, static_cast<std::uint32_t>(node.status) | (node.loaded ? 1u << 8 : 0u) |
                                       (node.overlay ? 1u << 9 : 0u) | (node.enabled ? 1u << 10 : 0u));
        for (const XrefPlacement& p : node.placements) {
            std::uint8_t* q = placementTable.data() + std::size_t{placementIndex} * kRecordBytes;
            put<std::uint32_t>(q + 4, appendString(strings, p.sourceHandle));
            if (p.clip.points.size() > kMaxClipVertices) throw Failure("XREF placement clip exceeds 65535 vertices");
            put<std::uint32_t>(q + 0, node.id);
            put<std::uint32_t>(q + 8, p.styleWord);
            put<std::uint32_t>(q + 12, p.layerIndex);
            // Only the low 24 bits of the colour survive the round trip.
            put<std::uint32_t>(q + 16, p.color & 0xFFFFFFu);
            // Three flags, then two bits each for the clip's state and shape. By-layer colour, an
            // inverted clip, state 2 and shape 1 give 1 + 4 + 16 + 32 = 53.
            put<std::uint32_t>(q + 20, (p.colorByLayer ? 1u : 0u) | (p.linetypeByLayer ? 2u : 0u) |
                                           (p.clip.inverted ? 4u : 0u) | ((p.clip.state & 3u) << 3) |
                                           ((p.clip.shape & 3u) << 5));
            put<std::uint16_t>(q + 24, p.linetype);
            put<std::uint16_t>(q + 26, static_cast<std::uint16_t>(p.clip.points.size()));
            // Index of this clip's first vertex, taken before the loop below advances it; an
            // unclipped placement stores the current index with a count of 0.
            put<std::uint32_t>(q + 28, vertexIndex);
            put<std::uint16_t>(q + 32, clampedCount(p.columns));
            put<std::uint16_t>(q + 34, clampedCount(p.rows));
            putFloat(q + 36, p.linetypeScale);
            putFloat(q + 40, p.columnSpacing);
            putFloat(q + 44, p.rowSpacing);
            // Each placement gets a transform of its own at the same index, but the decoder
            // follows this stored index rather than assuming that.
            put<std::uint32_t>(q + 48, placementIndex);
            put<std::uint32_t>(q + 52, p.clip.revision);
            put<std::uint64_t>(q + 56, p.clip.key);
            std::uint8_t* t = transforms.data() + std::size_t{placementIndex} * kTransformBytes;
            const AffineFunction2D& f = p.transform;
            // Origin, x axis, y axis: the decoder reads the six doubles in this order.
            const double values[] = {f.origin.x, f.origin.y, f.xAxis.x, f.xAxis.y, f.yAxis.x, f.yAxis.y};
            for (std::size_t k = 0; k < 6; ++k) putDouble(t + 8 * k, values[k]);
            for (const Vec2 v : p.clip.points) {
                std::uint8_t* c = clips.data() + std::size_t{vertexIndex} * kVertexBytes;
                putDouble(c, v.x);
                putDouble(c + 8, v.y);
                ++vertexIndex;
            }
            ++placementIndex;
        }
    }

    std::vector<std::uint8_t> image(kHeaderBytes);
    image.reserve(kHeaderBytes + nodeTable.size() + placementTable.size() + transforms.size() + clips.size() +
                  strings.size());
    // The order of this list is the file layout; decodeNodes derives each table's start from the
    // sizes of those before it, so both must change together.
    for (const auto* part : {&nodeTable, &placementTable, &transforms, &clips, &strings})
        image.insert(image.end(), part->begin(), part->end());
    // Taken after the inserts, so it points into the final buffer.
    std::uint8_t* h = image.data();
    std::memcpy(h, XrefTreeDb::kMagic.data(), XrefTreeDb::kMagic.size());
    put<std::uint64_t>(h + 8, kSchemaWord);
    put<std::uint32_t>(h + 16, static_cast<std::uint32_t>(tree.nodes.size()));
    put<std::uint32_t>(h + 20, static_cast<std::uint32_t>(placements));
    put<std::uint32_t>(h + 24, static_cast<std::uint32_t>(strings.size()));
    put<std::uint32_t>(h + 28, static_cast<std::uint32_t>(vertices));
    put<std::uint64_t>(h + 32, placements);
    // The hash covers everything after the header, so the tables must be complete by now. Bytes 48
    // to 63 of the header stay zero.
    put<std::uint64_t>(h + 40,
                       xrefNameHash({reinterpret_cast<const char*>(h + kHeaderBytes), image.size() - kHeaderBytes}));

    db.nodeCount = static_cast<std::uint32_t>(tree.nodes.size());
    db.placementCount = static_cast<std::uint32_t>(placements);
    db.clipVertexCount = static_cast<std::uint32_t>(vertices);
    db.stringBytes = static_cast<std::uint32_t>(strings.size());
    // The size is read before the image is moved away.
    db.totalBytes = image.size();
    db.bytes = std::move(image);
}

// Validates from the outside in: each table's end is checked against the image size before the
// next table's start is derived from it. Throws Failure at the first mismatch, so a partial list
// never gets out.
std::vector<XrefNode> decodeNodes(const std::vector<std::uint8_t>& image) {
    const std::uint64_t size = image.size();
    if (size < kHeaderBytes) throw Failure("XREF DB truncated header");
    const std::uint8_t* h = image.data();
    if (std::memcmp(h, XrefTreeDb::kMagic.data(), XrefTreeDb::kMagic.size()) != 0 ||
        get<std::uint64_t>(h + 8) != kSchemaWord)
        throw Failure("XREF DB header/schema mismatch");
    if (get<std::uint64_t>(h + 40) !=
        xrefNameHash({reinterpret_cast<const char*>(h + kHeaderBytes), static_cast<std::size_t>(size - kHeaderBytes)}))
        throw Failure("XREF DB payload hash mismatch");
    const std::uint64_t nodes = get<std::uint32_t>(h + 16);
    const std::uint64_t placements = get<std::uint32_t>(h + 20);
    const std::uint64_t stringSize = get<std::uint32_t>(h + 24);
    const std::uint64_t vertices = get<std::uint32_t>(h + 28);
    const std::uint64_t transformCount = get<std::uint64_t>(h + 32);
    // The extra record stands for the header, which has the same 64 bytes. Counts read from 32
    // bits cannot overflow these 64-bit products.
    if (kRecordBytes * (nodes + 1) > size) throw Failure("XREF DB node table truncated");
    const std::uint64_t placementAt = kHeaderBytes + kRecordBytes * nodes;
    if (placementAt + kRecordBytes * placements > size) throw Failure("XREF DB placement table truncated");
    const std::uint64_t transformAt = placementAt + kRecordBytes * placements;
    // This count is a full 64-bit value, so the limit is divided first; multiplying could wrap and
    // pass the size test.
    if (transformCount > (std::numeric_limits<std::uint64_t>::max() - transformAt) / kTransformBytes ||
        transformAt + kTransformBytes * transformCount > size)
        throw Failure("XREF DB transform payload truncated");
    const std::uint64_t clipAt = transformAt + kTransformBytes * transformCount;
    if (clipAt + kVertexBytes * vertices > size) throw Failure("XREF DB clip payload truncated");
    const std::uint64_t stringAt = clipAt + kVertexBytes * vertices;
    // The tables must fill the image exactly, so surplus bytes at the end are refused too.
    if (stringAt + stringSize != size) throw Failure("XREF DB string payload size mismatch");
    if (stringSize == 0 || h[stringAt] != 0) throw Failure("XREF DB string table sentinel missing");
    const std::uint8_t* strings = h + stringAt;

    std::vector<XrefNode> list;
    list.reserve(nodes);
    // Maps a node id to its index in the list, both to catch duplicates and to link parents
    // afterwards.
    std::unordered_map<std::uint32_t, std::size_t> position;
    position.reserve(2 * nodes + 1);
    for (std::uint64_t n = 0; n < nodes; ++n) {
        const std::uint8_t* r = h + kHeaderBytes + n * kRecordBytes;
        XrefNode node;
        node.id = get<std::uint32_t>(r);
        // Id 0 is not allowed because a parent id of 0 marks a node without a parent.
        if (node.id == 0 || position.contains(node.id)) throw Failure("XREF DB duplicate/zero node id");
        node.parentId = get<std::uint32_t>(r + 4);
        const std::uint64_t first = get<std::uint32_t>(r + 8), count = get<std::uint32_t>(r + 12);
        // The sum is formed in 64 bits and cannot wrap. With 7 placements in all, first 5 and
        // count 2 fits, count 3 does not.
        if (first + count > placements) throw Failure("XREF DB node placement range invalid");
        node.blockName = readString(strings, stringSize, get<std::uint32_t>(r + 16));
        node.definitionHandle = readString(strings, stringSize, get<std::uint32_t>(r + 20));
        node.recordedPath = readString(strings, stringSize, get<std::uint32_t>(r + 24));
        if (const std::string resolved = readString(strings, stringSize, get<std::uint32_t>(r + 28)); !resolved.empty())
            node.path = xrefPathFromUtf8(resolved);
        node.reserved = get<std::uint64_t>(r + 32);
        const std::uint32_t flags = get<std::uint32_t>(r + 56);
        node.status = static_cast<XrefNodeStatus>(flags & 0xFFu);
        node.loaded = (flags & (1u << 8)) != 0;
        node.overlay = (flags & (1u << 9)) != 0;
        node.enabled = (flags & (1u << 10)) != 0;
        const double minX = getFloat(r + 40), minY = getFloat(r + 44), maxX = getFloat(r + 48), maxY = getFloat(r + 52);
        // The inverted box of an empty node fails this test and leaves the default bounds; NaN
        // fails it as well.
        if (maxX >= minX && maxY >= minY) node.bounds = {minX, minY, maxX, maxY};
        node.placements.reserve(count);
        for (std::uint64_t k = first; k < first + count; ++k) {
            const std::uint8_t* q = h + placementAt + k * kRecordBytes;
            const std::uint64_t transform = get<std::uint32_t>(q + 48);
            // Since node ids are unique, the owner check also keeps two nodes from claiming the
            // same placement through overlapping ranges.
            if (get<std::uint32_t>(q) != node.id || transform >= transformCount)
                throw Failure("XREF DB placement ownership/transform invalid");
            const std::uint64_t firstVertex = get<std::uint32_t>(q + 28), vertexCount = get<std::uint16_t>(q + 26);
            if (firstVertex + vertexCount > vertices) throw Failure("XREF DB clip range invalid");
            XrefPlacement p;
            p.sourceHandle = readString(strings, stringSize, get<std::uint32_t>(q + 4));
            p.styleWord = get<std::uint32_t>(q + 8);
            p.layerIndex = get<std::uint32_t>(q + 12);
            p.color = get<std::uint32_t>(q + 16);
            const std::uint32_t bits = get<std::uint32_t>(q + 20);
            p.colorByLayer = (bits & 1u) != 0;
            p.linetypeByLayer = (bits & 2u) != 0;
            p.clip.inverted = (bits & 4u) != 0;
            p.clip.state = static_cast<std::uint8_t>((bits >> 3) & 3u);
            p.clip.shape = static_cast<std::uint8_t>((bits >> 5) & 3u);
            p.linetype = get<std::uint16_t>(q + 24);
            p.columns = get<std::uint16_t>(q + 32);
            p.rows = get<std::uint16_t>(q + 34);
            p.linetypeScale = getFloat(q + 36);
            p.columnSpacing = getFloat(q + 40);
            p.rowSpacing = getFloat(q + 44);
            const std::uint8_t* t = h + transformAt + transform * kTransformBytes;
            p.transform = {{getDouble(t), getDouble(t + 8)},
                           {getDouble(t + 16), getDouble(t + 24)},
                           {getDouble(t + 32), getDouble(t + 40)}};
            p.clip.revision = get<std::uint32_t>(q + 52);
            p.clip.key = get<std::uint64_t>(q + 56);
            p.clip.points.reserve(vertexCount);
            for (std::uint64_t v = firstVertex; v < firstVertex + vertexCount; ++v) {
                const std::uint8_t* c = h + clipAt + v * kVertexBytes;
                p.clip.points.push_back({getDouble(c), getDouble(c + 8)});
            }
            // Clip bounds are not stored; they are computed again from the vertices.
            p.clip.bounds = boundsOf(p.clip.points);
            node.placements.push_back(std::move(p));
        }
        // The use count and insert handles are derived as well. A placement without a handle
        // counts as a use but adds no handle, so the handle list may be shorter.
        node.useCount = static_cast<std::uint32_t>(node.placements.size());
        for (const XrefPlacement& p : node.placements)
            if (!p.sourceHandle.empty()) node.insertHandles.push_back(p.sourceHandle);
        // The list's size before the push is the index this node is about to take.
        position.emplace(node.id, list.size());
        list.push_back(std::move(node));
    }
    // Parents are linked once every record is read, so a child may come before its parent.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].parentId == 0) continue;
        const auto parent = position.find(list[i].parentId);
        // A parent id that names no record fails the whole decode. Children are appended in record
        // order, which therefore sets the order of siblings.
        if (parent == position.end()) throw Failure("XREF DB parent id missing");
        list[parent->second].children.push_back(list[i].id);
    }
    return list;
}

// Prefers the exception's own text and falls back when there is none: an empty message, or a
// thrown object that is not a std::exception.
void fail(std::string* error, const char* fallback, const std::exception* e) {
    if (!error) return;
    const char* what = e ? e->what() : nullptr;
    *error = what && what[0] != '\0' ? what : fallback;
}

}  // namespace

// Drops the previous image first, so the object holds either the complete new image with matching
// counts or, after a failure, no bytes and zero counts.
bool XrefTreeDb::encode(const XrefTree& tree, std::string* error) {
    bytes.clear();
    nodeCount = placementCount = clipVertexCount = stringBytes = 0;
    totalBytes = 0;
    try {
        encodeImage(tree, *this);
        return true;
    } catch (const std::exception& e) {
        fail(error, "XREF DB encode failed", &e);
    } catch (...) {
        fail(error, "XREF DB encode failed", nullptr);
    }
    bytes.clear();
    // Clearing alone would keep the capacity; this asks for the memory back.
    bytes.shrink_to_fit();
    nodeCount = placementCount = clipVertexCount = stringBytes = 0;
    totalBytes = 0;
    return false;
}

bool XrefTreeDb::decode(XrefTree& tree, std::string* error) const {
    try {
        // The whole image is decoded before restore is called, so an image that fails the checks
        // above leaves the caller's tree as it was.
        if (!tree.restore(decodeNodes(bytes))) throw Failure("XREF DB restore validation failed");
        return true;
    } catch (const std::exception& e) {
        fail(error, "XREF DB decode failed", &e);
    } catch (...) {
        fail(error, "XREF DB decode failed", nullptr);
    }
    return false;
}

}  // namespace ov
