/*
 * Loads a staged DWG drawing from a binary file into a DwgStagingDocument, refusing the file at
 * the first thing that does not fit. DwgStaging::read checks the size and maps the file, and
 * readMapped checks magic, header, counts and checksum before a Cursor walks the body once, front
 * to back. Settings come first, then layers, blocks and entities, each list sized from the
 * header's counts. The format version held by the cursor decides which fields each reader expects,
 * so readers must consume fields in exactly the stored order. A failure is recorded once in the
 * cursor, each reader passes false upwards, and readMapped turns the recorded message into the
 * caller's error text.
 */
#include "import/dwg/dwg_staging.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "core/geometry/ascii_text.h"
#include "core/geometry/nurbs.h"
#include "core/geometry/text_layout.h"
#include "drawing_settings.h"
#include "import/dwg/native_probe.h"
#include "import/dxf/memory_at_hand.h"

#include <zlib.h>

namespace ov {

namespace {

// Raising this goes together with version-gated reads and with the minimum sizes in minLayerBytes,
// minBlockBytes and minEntityBytes. A field that is present but not read shifts every read after
// it.
constexpr std::uint32_t kNewestVersion = 20;
constexpr std::uint32_t kMaxLinetypes = 100000;
constexpr std::uint32_t kMaxDashes = 256;
// Fixed header length in bytes. It is also where the cursor starts and where the checksum begins.
constexpr std::uint32_t kHeaderSize = 56;
constexpr std::uint64_t kMinFileSize = 48;
// 512 MiB, which also bounds every size computed from the mapped view.
constexpr std::uint64_t kMaxFileSize = 536870912;
constexpr std::uint32_t kMaxString = 1048576;
// These caps are tested before a vector is sized from a stored count. They stand beside the check
// against the bytes left, since a large file could truly hold more elements than the importer
// accepts.
constexpr std::uint64_t kMaxEntities = 5000000;
constexpr std::uint32_t kMaxLayers = 100000;
constexpr std::uint32_t kMaxBlocks = 500000;
constexpr std::uint32_t kMaxVertices = 5000000;
constexpr std::uint32_t kMaxSplineControlPoints = 200000;
constexpr std::uint32_t kMaxSplineKnots = 200257;
constexpr std::uint32_t kMaxClipPoints = 4096;
constexpr std::uint32_t kMaxAttributes = 65536;
constexpr std::uint32_t kMaxFrozenLayers = 100000;
constexpr std::uint32_t kMaxInsertArray = 100000;
// Largest magnitude that bounded() accepts, applied to coordinates, angles and scales alike.
constexpr double kBound = 1e15;
// Codes 0 to 22 are accepted directly; higher ones are valid only as references into the file's
// own linetype list.
constexpr std::uint16_t kMaxLinetypeCode = 22;
// Heap bytes the records' strings and point lists take per byte of the file that carries them.
constexpr std::uint64_t kStagedBytesPerFileByte = 2;
// The stage may claim this fraction (1/n) of the memory at hand.
constexpr std::uint64_t kStageMemoryShare = 2;
constexpr std::uint8_t kMaxDimensionKind = 6;

// Checks that have no message of their own still say what failed, so a caller never shows an empty error.
constexpr const char* kInvalid = "invalid DWG staging file";
constexpr const char* kTruncated = "truncated DWG staging file";

// A bounds-checked little-endian cursor over the mapped file; the first failure is kept and every later read
// fails too.
class Cursor {
public:
    // The data is borrowed, so the mapping must outlive the cursor. The size must be at least
    // kHeaderSize, because remaining() subtracts a position that starts there and would wrap round
    // on a shorter file; readMapped tests this first.
    Cursor(const unsigned char* data, std::uint64_t size, std::uint32_t version)
        : data_(data), size_(size), version_(version) {}

    bool failed() const { return failed_; }
    const char* message() const { return message_; }
    std::uint64_t remaining() const { return size_ - pos_; }
    std::uint32_t version() const { return version_; }

    // Returns false so that a reader can write "return in.fail(...)". Only the first message is
    // kept, so the error names the original cause and not a later consequence of it.
    bool fail(const char* message) {
        if (!failed_) {
            failed_ = true;
            message_ = message;
        }
        return false;
    }
    // A count of records or elements whose smallest encoding is minBytes must fit in what is left, so a
    // lying count cannot make the reader allocate for data the file does not hold.
    bool fits(std::uint64_t count, std::uint64_t minBytes) {
        if (failed_) return false;
        // Dividing what is left, not multiplying the count, keeps a huge count from overflowing.
        // With 100 bytes left and 24 per element the quotient is 4, so a count of 5 fails. The
        // check is a lower bound only: elements with longer strings can still run out later.
        if (minBytes != 0 && count > remaining() / minBytes) return fail(kTruncated);
        return true;
    }

    // The one place where fixed-size values leave the mapping. Nothing is copied and the position
    // does not move unless all n bytes are there.
    bool bytes(void* out, std::uint64_t n) {
        if (failed_) return false;
        if (n > remaining()) return fail(kTruncated);
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    template <class T>
    bool plain(T& out) {
        unsigned char raw[sizeof(T)];
        if (!bytes(raw, sizeof(T))) return false;
        // Bytes are assembled by shifting, so the result does not depend on the machine's byte
        // order or on alignment: 2A 01 read as 16 bits gives 0x012A, or 298. A double is built as
        // a 64-bit integer and its bits are then copied over, which keeps the exact pattern, NaN
        // included.
        std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>, std::uint64_t, T>> v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<decltype(v)>(raw[i]) << (8 * i);
        std::memcpy(&out, &v, sizeof(T));
        return true;
    }
    bool u8(std::uint8_t& v) { return plain(v); }
    bool u16(std::uint16_t& v) { return plain(v); }
    bool i16(std::int16_t& v) { return plain(v); }
    bool u32(std::uint32_t& v) { return plain(v); }
    bool i32(std::int32_t& v) { return plain(v); }
    bool u64(std::uint64_t& v) { return plain(v); }
    bool f64(double& v) { return plain(v); }

    // NaN and infinity are refused before the magnitude test, since a comparison with NaN is false
    // and would let it pass.
    bool bounded(double& v) {
        if (!f64(v)) return false;
        if (!std::isfinite(v)) return fail("DWG staging contains NaN/Inf");
        if (std::fabs(v) > kBound) return fail(kInvalid);
        return true;
    }
    bool positive(double& v) {
        if (!bounded(v)) return false;
        // Zero is refused as well as negative values; used for radii, scales and attribute
        // heights.
        return v > 0.0 || fail(kInvalid);
    }
    bool point(Vec2& p) { return bounded(p.x) && bounded(p.y); }
    bool boolean(bool& b) {
        std::uint8_t v = 0;
        if (!u8(v)) return false;
        // Stricter than the flag bytes elsewhere, where unknown bits are ignored: a value other
        // than 0 or 1 here suggests that the reader is out of step with the file.
        if (v > 1) return fail(kInvalid);
        b = v == 1;
        return true;
    }
    bool string(std::string& s) {
        std::uint32_t n = 0;
        if (!u32(n)) return false;
        // The length is checked against both limits before assign allocates. The characters are
        // copied, so the string stays valid after the file is unmapped. A length of 0 gives an
        // empty string, which callers refuse where a name is required.
        if (n > kMaxString) return fail("DWG staging string exceeds limit");
        if (n > remaining()) return fail(kTruncated);
        s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return true;
    }
    // A u32 count at most limit whose elements take at least minBytes each.
    bool count(std::uint32_t& n, std::uint32_t limit, std::uint64_t minBytes) {
        if (!u32(n)) return false;
        if (n > limit) return fail(kInvalid);
        return fits(n, minBytes);
    }
    // Allocates n points at once, so the caller must already have passed n through count() or
    // fits().
    bool points(std::vector<Vec2>& out, std::uint32_t n) {
        out.resize(n);
        for (Vec2& p : out)
            if (!point(p)) return false;
        return true;
    }

private:
    const unsigned char* data_;
    std::uint64_t size_;
    std::uint64_t pos_ = kHeaderSize;
    std::uint32_t version_;
    bool failed_ = false;
    const char* message_ = nullptr;
};

// Smallest encodings of the records, for the count checks made before anything is allocated.
std::uint64_t minLayerBytes(std::uint32_t v) { return 9 + (v >= 5 ? 4 : 0) + (v >= 14 ? 10 : 0); }
// Two string lengths and a point make 4 + 16 + 4 = 24 bytes; version 8 adds a flag byte and a path
// length, version 17 a 32-bit index.
std::uint64_t minBlockBytes(std::uint32_t v) { return 24 + (v >= 8 ? 5 : 0) + (v >= 17 ? 4 : 0); }
// The head plus the smallest payload (a loop list's count, or a point).
std::uint64_t minEntityBytes(std::uint32_t v) { return 20 + (v >= 7 ? 8 : 0) + 4; }

bool readLayer(Cursor& in, DwgStagedLayer& layer) {
    const std::uint32_t v = in.version();
    std::uint8_t flags = 0;
    if (!in.string(layer.name) || !in.u32(layer.color) || !in.u8(flags)) return false;
    layer.on = (flags & 1) != 0;
    layer.frozen = (flags & 2) != 0;
    layer.locked = (flags & 4) != 0;
    layer.plottable = (flags & 8) != 0;
    if (v >= 5) {
        if (!in.string(layer.linetype)) return false;
        // An empty linetype is replaced so that later code finds a name. Layers older than version
        // 5 skip this and keep the default of the struct.
        if (layer.linetype.empty()) layer.linetype = "Continuous";
    }
    if (v >= 14) {
        std::uint8_t trueColor = 0;
        if (!in.i16(layer.aci) || !in.u8(trueColor) || !in.i16(layer.lineweight) || !in.u8(layer.transparency) ||
            !in.string(layer.plotStyleHandle))
            return false;
        layer.hasTrueColor = trueColor != 0;
        // -32768 is accepted as a special value outside the ordinary range of -255 to 255.
        const bool aciOk = layer.aci == -32768 || (layer.aci >= -255 && layer.aci <= 255);
        const bool weightOk = layer.lineweight >= -3 && layer.lineweight <= 211;
        if (!aciOk || !weightOk || layer.plotStyleHandle.size() > 1024)
            return in.fail("Invalid staged DWG layer properties");
    }
    // Tested after all the fields are read, so damage in a later field is reported first.
    if (layer.name.empty()) return in.fail("empty DWG layer name");
    return true;
}

bool readBlock(Cursor& in, DwgStagedBlock& block, std::uint32_t blockCount) {
    const std::uint32_t v = in.version();
    if (!in.string(block.name) || !in.point(block.basePoint) || !in.string(block.handle)) return false;
    if (v >= 8) {
        std::uint8_t flags = 0;
        if (!in.u8(flags) || !in.string(block.xrefPath)) return false;
        block.isXref = (flags & 1) != 0;
        block.isOverlay = (flags & 2) != 0;
    }
    if (v >= 17) {
        constexpr const char* kBad = "DWG staging has invalid definition dynamic source";
        // Checked ahead of i32() so that a file ending here reports this message; otherwise the
        // cursor would record the general truncation message first, and that one would stay.
        if (in.remaining() < 4) return in.fail(kBad);
        if (!in.i32(block.dynamicSource)) return false;
        // -1 passes and stands outside the index range. With 3 blocks, -1 to 2 are valid, and the
        // index may name a block that has not been read yet because it is compared with the
        // header's total. The widening cast keeps the comparison signed; against an unsigned
        // count, -1 would turn into a huge number.
        if (block.dynamicSource < -1 || block.dynamicSource >= static_cast<std::int64_t>(blockCount))
            return in.fail(kBad);
    }
    return true;
}

bool readLoops(Cursor& in, std::vector<std::vector<Vec2>>& loops) {
    std::uint32_t loopCount = 0;
    // Each loop needs at least its own 4-byte point count, even when it is empty.
    if (!in.count(loopCount, kMaxVertices, 4)) return false;
    loops.resize(loopCount);
    std::uint64_t total = 0;
    for (std::vector<Vec2>& loop : loops) {
        std::uint32_t n = 0;
        if (!in.count(n, kMaxVertices, 16)) return false;
        // The per-loop limit alone would let many loops add up past kMaxVertices, so the running
        // sum is capped too, before the points of the current loop are allocated.
        total += n;
        if (total > kMaxVertices) return in.fail(kInvalid);
        if (!in.points(loop, n)) return false;
    }
    return true;
}

bool readSpline(Cursor& in, DwgStagedEntity& e) {
    std::uint32_t degree = 0, flags = 0, c = 0, k = 0;
    if (!in.u32(degree) || !in.u32(flags)) return false;
    // A control point costs 24 bytes: 16 for its position and 8 for its weight, although the
    // weights are stored as a separate run after all the points.
    if (!in.count(c, kMaxSplineControlPoints, 24) || !in.count(k, kMaxSplineKnots, 8)) return false;
    // The two counts were each checked alone against the bytes left. Together they may still be
    // too many: with 300 bytes left, 10 control points (240) and 20 knots (160) pass singly but
    // need 400.
    if (!in.fits(std::uint64_t{c} * 24 + std::uint64_t{k} * 8, 1)) return false;
    SplineData spline;
    // The clamp keeps a huge unsigned degree from turning negative in the cast; it stays large and
    // is left for nurbs::valid to judge.
    spline.degree = static_cast<std::int32_t>(std::min<std::uint32_t>(degree, 1u << 30));
    spline.closed = (flags & 1) != 0;
    if (!in.points(spline.controlPoints, c)) return false;
    spline.weights.resize(c);
    for (double& w : spline.weights)
        if (!in.f64(w)) return false;
    spline.knots.resize(k);
    for (double& t : spline.knots)
        if (!in.f64(t)) return false;
    // Weights and knots are read without the bounded() check, so the spline reaches the entity
    // only after this test of the whole curve.
    if (!nurbs::valid(spline)) return in.fail(kInvalid);
    e.spline = std::move(spline);
    return true;
}

bool readPolyline(Cursor& in, DwgStagedEntity& e) {
    const std::uint32_t v = in.version();
    std::uint32_t n = 0;
    if (!in.count(n, kMaxVertices, v >= 2 ? 24 : 16)) return false;
    e.vertices.resize(n);
    // Bulges run parallel to vertices, one for each. Version 1 files carry none, so the zeros stay
    // and the segments are straight.
    e.bulges.assign(n, 0.0);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!in.point(e.vertices[i])) return false;
        if (v >= 2 && !in.bounded(e.bulges[i])) return false;
    }
    if (v >= 16) {
        bool hasSpline = false;
        if (!in.boolean(hasSpline)) return false;
        if (hasSpline && !readSpline(in, e)) return false;
    }
    if (v >= 18) {
        if (!in.boolean(e.fitPoints)) return false;
        if (e.fitPoints && (!in.point(e.startTangent) || !in.point(e.endTangent))) return false;
    }
    // Fit points alone: the curve is the cubic through them; where none can be built they stay a polyline.
    if (e.fitPoints && !e.spline) {
        // A zero vector means that no tangent was given, so the interpolation receives nullopt and
        // not a direction of no length.
        const auto tangent = [](Vec2 t) { return t == Vec2{} ? std::nullopt : std::optional<Vec2>(t); };
        if (std::optional<SplineData> s =
                nurbs::interpolateFitPoints(e.vertices, tangent(e.startTangent), tangent(e.endTangent))) {
            // Depends on readEntity having set closed from the flags before the payload is read.
            s->closed = e.closed;
            // The fit points are replaced by samples along the curve, and the bulges are resized
            // to match so the two lists stay parallel. If interpolation yields nothing, the
            // vertices and bulges are left as read.
            e.vertices = nurbs::sample(*s);
            e.bulges.assign(e.vertices.size(), 0.0);
            e.spline = std::move(s);
        }
    }
    return true;
}

// Serves both text types and relies on e.type being set already, since that decides how paragraph
// breaks are treated and whether justification is applied.
bool readText(Cursor& in, DwgStagedEntity& e) {
    const std::uint32_t v = in.version();
    std::string raw;
    if (!in.point(e.point) || !in.bounded(e.height) || !in.bounded(e.rotation) || !in.bounded(e.widthFactor) ||
        !in.string(raw))
        return false;
    // Staged text keeps its codes, as the DXF import does: it is decoded where it is drawn and searched.
    e.text = paragraphBreaks(raw, e.type == dwg_staged::kMText);
    if (v >= 12) {
        std::uint8_t flags = 0;
        if (!in.u8(flags) || !in.string(e.attributeTag)) return false;
        e.isAttributeDefinition = (flags & 1) != 0;
    }
    if (v >= 16 && !in.string(e.fontName)) return false;
    if (v >= 19) {
        // These fields are stored for both text types and must be consumed for both. Only
        // single-line text uses the two justification codes; multi-line text keeps its point,
        // attachment and reference width as read.
        std::uint8_t horizontal = 0, vertical = 0;
        if (!in.u8(horizontal) || !in.u8(vertical) || !in.point(e.alignmentPoint) || !in.u8(e.attachment) ||
            !in.bounded(e.referenceWidth) || !in.bounded(e.lineSpacingFactor))
            return false;
        if (e.type == dwg_staged::kText) {
            const TextAlignment a = justificationAlignment(horizontal, vertical);
            e.textHorizontal = a.horizontal;
            e.textVertical = a.vertical;
            // The text stands where the DXF import puts the same text: at the anchor its justification names.
            const SingleLineAnchor anchor =
                anchorSingleLineText(a, e.point, &e.alignmentPoint, {std::cos(e.rotation), std::sin(e.rotation)});
            e.point = anchor.position;
            // Overwrites the width just read from the file with the one derived from the anchor.
            e.referenceWidth = anchor.width;
            // A positive width means that the anchor supplies its own baseline direction, which
            // then replaces the stored rotation: a direction of (0, 1) gives atan2(1, 0), a
            // quarter turn. Otherwise the stored rotation stands.
            if (anchor.width > 0) e.rotation = std::atan2(anchor.direction.y, anchor.direction.x);
        }
    }
    return true;
}

bool readAttribute(Cursor& in, DwgStagedAttribute& a) {
    std::string raw;
    if (!in.string(a.tag) || !in.string(raw)) return false;
    a.value = paragraphBreaks(raw);
    if (in.version() >= 13) {
        std::uint8_t placement = 0;
        if (!in.u8(placement)) return false;
        a.hasPlacement = placement != 0;
        // The placement fields exist in the file only when the byte before them is non-zero, so
        // reading them regardless would eat into the next record.
        if (a.hasPlacement &&
            (!in.point(a.position) || !in.positive(a.height) || !in.bounded(a.rotation) || !in.bounded(a.widthFactor)))
            return false;
    }
    // The alignment fields, too, are stored only for attributes with a placement. They are
    // resolved as for single-line text, except that the width serves just to decide whether the
    // rotation is replaced.
    if (in.version() >= 19 && a.hasPlacement) {
        std::uint8_t horizontal = 0, vertical = 0;
        if (!in.u8(horizontal) || !in.u8(vertical) || !in.point(a.alignmentPoint)) return false;
        const TextAlignment alignment = justificationAlignment(horizontal, vertical);
        a.horizontal = alignment.horizontal;
        a.vertical = alignment.vertical;
        const SingleLineAnchor anchor = anchorSingleLineText(alignment, a.position, &a.alignmentPoint,
                                                             {std::cos(a.rotation), std::sin(a.rotation)});
        a.position = anchor.position;
        if (anchor.width > 0) a.rotation = std::atan2(anchor.direction.y, anchor.direction.x);
    }
    return true;
}

bool readInsert(Cursor& in, DwgStagedEntity& e, std::uint32_t blockCount) {
    const std::uint32_t v = in.version();
    std::uint32_t block = 0;
    if (!in.point(e.point) || !in.bounded(e.scaleX) || !in.bounded(e.scaleY) || !in.bounded(e.rotation) ||
        !in.u32(block))
        return false;
    e.block = static_cast<std::int32_t>(block);
    // An insert must name an existing block, so in a file without blocks every insert is refused.
    // The sign test covers a stored value too large for the signed field.
    if (e.block < 0 || block >= blockCount) return in.fail(kInvalid);
    if (v >= 3) {
        std::uint32_t columns = 0, rows = 0;
        if (!in.point(e.axisX) || !in.point(e.axisY) || !in.u32(columns) || !in.u32(rows)) return false;
        // A plain insert is a 1 by 1 array; zero is refused, so later code can count on at least
        // one column and one row.
        if (columns < 1 || columns > kMaxInsertArray || rows < 1 || rows > kMaxInsertArray) return in.fail(kInvalid);
        e.columns = static_cast<std::int32_t>(columns);
        e.rows = static_cast<std::int32_t>(rows);
        if (!in.bounded(e.columnSpacing) || !in.bounded(e.rowSpacing)) return false;
    }
    if (v >= 9) {
        std::uint8_t flags = 0;
        std::uint32_t n = 0;
        if (!in.u8(flags) || !in.count(n, kMaxClipPoints, 16)) return false;
        std::vector<Vec2> boundary(n);
        for (Vec2& p : boundary)
            if (!in.f64(p.x) || !in.f64(p.y)) return false;
        e.clip = normalizeClipRegion((flags & 1) != 0, (flags & 2) != 0, boundary, 1);
    }
    if (v >= 12) {
        std::uint32_t n = 0;
        // The smallest attribute is two empty strings, tag and value, at 4 bytes of length each.
        if (!in.count(n, kMaxAttributes, 8)) return false;
        e.attributes.resize(n);
        for (DwgStagedAttribute& a : e.attributes)
            if (!readAttribute(in, a)) return false;
    }
    if (v >= 15) {
        constexpr const char* kBad = "DWG staging has invalid dynamic block root";
        if (in.remaining() < 4) return in.fail(kBad);
        if (!in.i32(e.dynamicRootBlock)) return false;
        if (e.dynamicRootBlock < -1 || e.dynamicRootBlock >= static_cast<std::int64_t>(blockCount))
            return in.fail(kBad);
        // A root that is the inserted block itself adds nothing, so it is stored as -1: block 4
        // with root 4 becomes -1, while block 4 with root 2 keeps 2.
        if (e.dynamicRootBlock == e.block) e.dynamicRootBlock = -1;
    }
    if (v >= 18) {
        bool isDimension = false;
        if (!in.boolean(isDimension)) return false;
        if (isDimension) {
            // The dimension is created only when the flag is set, so its presence alone marks the
            // insert as a dimension.
            DwgStagedDimension& d = e.dimension.emplace();
            if (!in.u8(d.kind) || !in.point(d.first) || !in.point(d.second) || !in.point(d.location)) return false;
            if (d.kind > kMaxDimensionKind) return in.fail(kInvalid);
        }
    }
    return true;
}

bool readHatch(Cursor& in, DwgStagedEntity& e) {
    if (!in.point(e.point) || !in.point(e.axisX) || !in.point(e.axisY) || !in.string(e.hatchPattern) ||
        !in.boolean(e.hatchSolid) || !in.positive(e.hatchScale) || !in.bounded(e.hatchAngle) || !readLoops(in, e.loops))
        return false;
    std::uint32_t lines = 0;
    // A pattern line takes at least 44 bytes: angle 8, origin 16, offset 16 and dash count 4. A
    // line without dashes is valid.
    if (!in.count(lines, kMaxVertices, 44)) return false;
    e.hatchLines.resize(lines);
    for (DwgStagedHatchLine& line : e.hatchLines) {
        std::uint32_t dashes = 0;
        if (!in.bounded(line.angle) || !in.point(line.origin) || !in.point(line.offset) ||
            !in.count(dashes, kMaxVertices, 8))
            return false;
        line.dashes.resize(dashes);
        for (double& d : line.dashes)
            if (!in.bounded(d)) return false;
    }
    // A hatch needs at least one loop to fill. A solid one may come without pattern lines, a
    // patterned one may not.
    if (e.loops.empty() || (!e.hatchSolid && e.hatchLines.empty())) return in.fail(kInvalid);
    return true;
}

// Reuses the point, widthFactor and height fields that text entities also use, so their meaning
// depends on the entity type.
bool readViewport(Cursor& in, DwgStagedEntity& e) {
    std::uint8_t on = 0;
    if (!in.point(e.point) || !in.bounded(e.widthFactor) || !in.bounded(e.height) || !in.point(e.viewCenter) ||
        !in.point(e.viewTarget) || !in.bounded(e.viewHeight) || !in.bounded(e.twistAngle) || !in.u8(on))
        return false;
    e.viewportOn = on != 0;
    // Versions before 11 store no status, so one is derived from the on byte and later code can
    // read viewportStatus for any version.
    e.viewportStatus = e.viewportOn ? 1 : 0;
    if (in.version() < 11) return true;
    std::uint8_t ignoredByte = 0;
    std::int16_t ignoredShort = 0;
    if (!in.u32(e.viewportId) || !in.u32(e.viewportStatus) || !in.bounded(e.viewTargetZ) ||
        !in.bounded(e.viewDirection[0]) || !in.bounded(e.viewDirection[1]) || !in.bounded(e.viewDirection[2]) ||
        !in.point(e.snapBase) || !in.point(e.snapSpacing) || !in.point(e.gridSpacing) || !in.u32(e.statusFlags) ||
        !in.u8(e.renderMode))
        return false;
    if (e.renderMode > 6) return in.fail("DWG staging VIEWPORT render mode is invalid");
    std::uint32_t frozen = 0;
    // The first two values are read only to move the cursor past them. Each frozen layer is a
    // name, hence at least 4 bytes.
    if (!in.u8(ignoredByte) || !in.i16(ignoredShort) || !in.count(frozen, kMaxFrozenLayers, 4)) return false;
    e.frozenLayers.resize(frozen);
    for (std::string& name : e.frozenLayers)
        if (!in.string(name)) return false;
    if (!in.string(e.clipBoundaryHandle)) return false;
    // From version 11 on, status and flags replace the on byte read earlier. Status 2 with flags 0
    // is on; status 2 with flags 0x20000 is off, and so is status 0 whatever the flags.
    e.viewportOn = e.viewportStatus != 0 && (e.statusFlags & 0x20000u) == 0;
    return true;
}

// The first version that carries each type code 1..11.
constexpr std::uint32_t kTypeSince[12] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 3, 4, 10};

// The codes of the file's linetypes (format 20: an entity may name entry i of them as 0x8000 + i) in the
// drawing's table; a linetype the table refused leaves the entity by layer, as the DXF import does.
using FileLinetypeCodes = std::vector<std::optional<EntityLinetype>>;

// Reads the common head, checks its references, then hands over to the reader for the type.
// References are checked against the header's counts, not against the vectors, and the linetype
// codes must have been built beforehand.
bool readEntity(Cursor& in, DwgStagedEntity& e, std::uint32_t layerCount, std::uint32_t blockCount,
                const FileLinetypeCodes& fileLinetypes) {
    const std::uint32_t v = in.version();
    std::uint8_t flags = 0;
    std::uint16_t linetype = 0;
    if (!in.u8(e.type) || !in.u8(flags) || !in.u16(linetype)) return false;
    if (v >= 7 && !in.positive(e.linetypeScale)) return false;
    if (!in.u32(e.layer) || !in.u32(e.color) || !in.i32(e.ownerBlock) || !in.string(e.handle)) return false;
    e.colorByLayer = (flags & 1) != 0;
    e.closed = (flags & 2) != 0;
    if (v >= 6) {
        e.linetypeByLayer = (flags & 4) != 0;
        e.linetype = linetype;
        const std::size_t own = e.linetype >= kFirstDrawingLinetype ? e.linetype - kFirstDrawingLinetype : 0;
        // With the base at 0x8000, a stored 0x8002 selects entry 2 of the file's list. An index
        // past the end of that list, or such a code in an older version, falls through to the next
        // test and is refused because it exceeds 22. An entity drawn by layer keeps its stored
        // number unchecked.
        if (!e.linetypeByLayer && e.linetype >= kFirstDrawingLinetype && v >= 20 && own < fileLinetypes.size()) {
            const std::optional<EntityLinetype> code = fileLinetypes[own];
            e.linetypeByLayer = !code;
            e.linetype = code.value_or(0);
        } else if (!e.linetypeByLayer && e.linetype > kMaxLinetypeCode) {
            return in.fail("DWG staging entity has invalid linetype id");
        }
    } else {
        e.linetypeByLayer = true;
        e.linetype = 0;
    }
    if (e.layer >= layerCount) return in.fail("DWG staging entity references invalid layer");
    // A negative owner is accepted and stored as it is; only values from 0 up are treated as block
    // indexes.
    if (e.ownerBlock >= 0 && static_cast<std::uint32_t>(e.ownerBlock) >= blockCount)
        return in.fail("DWG staging entity references invalid owner block");
    // Must come before the table lookup below, which has entries for 0 to 11 only.
    if (e.type < 1 || e.type > 11) return in.fail("unknown DWG staging entity type");
    // Type 9 has the entry 3, so finding it in a version 2 file means the file contradicts its own
    // version.
    if (v < kTypeSince[e.type]) return in.fail(kInvalid);
    switch (e.type) {
        case dwg_staged::kLine: return in.point(e.point) && in.point(e.endPoint);
        case dwg_staged::kPoint: return in.point(e.point);
        case dwg_staged::kCircle: return in.point(e.point) && in.positive(e.radius);
        case dwg_staged::kArc:
            return in.point(e.point) && in.positive(e.radius) && in.bounded(e.startAngle) && in.bounded(e.endAngle);
        case dwg_staged::kPolyline: return readPolyline(in, e);
        case dwg_staged::kText:
        case dwg_staged::kMText: return readText(in, e);
        case dwg_staged::kInsert: return readInsert(in, e, blockCount);
        case dwg_staged::kOutlineLoops: return readLoops(in, e.loops);
        case dwg_staged::kHatch: return readHatch(in, e);
        default: return readViewport(in, e);
    }
}

// Covers the body only, so the header that holds the checksum is left out. zlib takes its length
// as a uInt, hence the pieces of at most 1 GiB. A file with no body yields the starting value 0.
std::uint32_t bodyCrc(const unsigned char* data, std::uint64_t size) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::uint64_t at = kHeaderSize; at < size;) {
        const uInt chunk = static_cast<uInt>(std::min<std::uint64_t>(size - at, 1u << 30));
        crc = ::crc32(crc, data + at, chunk);
        at += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

// Format 20: the drawing's linetypes (u32 count; each a name, a description, a u32 dash count and its bounded
// dashes in millimetres), defined in the drawing's table as the DXF import defines a DXF's (a name met twice
// keeps its last definition), and its dimension settings (a flag byte whose bits 0 to 5 say which of text
// height, arrow size, extension offset, extension overrun, tick size and dimension scale follow as bounded
// doubles, and bit 6 an i32 count of decimals).
bool readDrawingSettings(Cursor& in, DwgStagingDocument& doc, FileLinetypeCodes& codes) {
    std::uint32_t count = 0;
    if (!in.u32(count)) return false;
    if (count > kMaxLinetypes) return in.fail(kInvalid);
    // Each linetype takes at least 12 bytes: two string lengths and a dash count.
    if (!in.fits(count, 12)) return false;
    std::unordered_map<std::string, ParsedDxf::LinetypeSrc> linetypes;
    // Keeps the names in file order, because entities refer to linetypes by position while the map
    // is keyed by upper-case name and has no order.
    std::vector<std::string> names(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ParsedDxf::LinetypeSrc src;
        std::uint32_t dashes = 0;
        if (!in.string(src.name) || !in.string(src.description) || !in.u32(dashes)) return false;
        if (dashes > kMaxDashes || src.name.empty()) return in.fail(kInvalid);
        src.dashes.resize(dashes);
        for (double& d : src.dashes)
            if (!in.bounded(d)) return false;
        // The name is copied here because src is moved into the map on the next line.
        names[i] = src.name;
        linetypes[upperAscii(src.name)] = std::move(src);
    }
    adoptDrawingLinetypes(doc.linetypes, linetypes, 1.0);
    codes.reserve(count);
    // The codes can be looked up only after the definitions have entered the table. One is pushed
    // for each file entry, nullopt included, so the positions still match what entities store.
    for (const std::string& name : names) codes.push_back(doc.linetypes.codeOf(name));
    std::uint8_t present = 0;
    if (!in.u8(present)) return false;
    DwgStagedDimensionHeader& h = doc.dimensions;
    // The array order is both the bit order and the order of the values in the file. A present
    // byte of 0x05 is followed by the text height (bit 0) and then the extension offset (bit 2);
    // the others stay unset.
    std::optional<double>* lengths[] = {&h.textHeight, &h.arrowSize, &h.extOffset,
                                        &h.extOverrun, &h.tickSize,  &h.scale};
    for (std::size_t bit = 0; bit < std::size(lengths); ++bit) {
        if ((present & (1u << bit)) == 0) continue;
        double v = 0;
        if (!in.bounded(v)) return false;
        *lengths[bit] = v;
    }
    if ((present & 0x40) != 0) {
        std::int32_t decimals = 0;
        if (!in.i32(decimals)) return false;
        h.decimals = decimals;
    }
    return true;
}

bool readMapped(const MappedFileView& view, DwgStagingDocument& doc, std::string* error) {
    const auto failWith = [&](const char* message) {
        if (error) *error = message;
        return false;
    };
    static constexpr unsigned char kMagic[8] = {'O', 'V', 'D', 'W', 'G', '0', '1', 0};
    // Runs before the full header check and needs 8 bytes, which the minimum size tested by
    // DwgStaging::read guarantees.
    for (std::size_t i = 0; i < sizeof kMagic; ++i)
        if (view.data[i] != kMagic[i]) return failWith("bad DWG staging magic");
    if (view.size < kHeaderSize) return failWith(kTruncated);
    // Reads little-endian header values at fixed offsets without any bounds check, so it may be
    // used only after the size test above and only inside the header.
    const auto field = [&](std::size_t offset, auto& out) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(out); ++i) v |= std::uint64_t{view.data[offset + i]} << (8 * i);
        out = static_cast<std::remove_reference_t<decltype(out)>>(v);
    };
    std::uint32_t version = 0, headerSize = 0, layerCount = 0, blockCount = 0, crc = 0;
    std::uint64_t entityCount = 0;
    field(8, version);
    field(12, headerSize);
    field(16, doc.requestId);
    field(24, doc.sourceId);
    field(32, entityCount);
    field(40, layerCount);
    field(44, blockCount);
    field(48, crc);
    if (version < 1 || version > kNewestVersion || headerSize != kHeaderSize)
        return failWith("unsupported DWG staging version/header");
    // With the counts capped here, the 64-bit size sums further down cannot overflow.
    if (entityCount > kMaxEntities || layerCount > kMaxLayers || blockCount > kMaxBlocks)
        return failWith("DWG staging count exceeds safety limit");
    // The checksum is settled before any body field is parsed, so accidental damage is reported as
    // such and not as some odd field error.
    if (bodyCrc(view.data, view.size) != crc) return failWith("DWG staging CRC mismatch");

    Cursor in(view.data, view.size, version);
    const auto stop = [&] {
        if (error) *error = in.message() ? in.message() : kInvalid;
        return false;
    };
    if (version >= 5 && !in.bounded(doc.ltScale)) return stop();
    if (version >= 7 && !in.bounded(doc.celtScale)) return stop();
    // Written as a negated comparison so that zero, negative and vanishingly small scales all
    // become 1.0.
    if (!(doc.ltScale > 1e-12)) doc.ltScale = 1.0;
    if (!(doc.celtScale > 1e-12)) doc.celtScale = 1.0;
    FileLinetypeCodes fileLinetypes;
    if (version >= 20 && !readDrawingSettings(in, doc, fileLinetypes)) return stop();

    // The three record lists must fit in the body before they are sized from the header's counts.
    const std::uint64_t needed = layerCount * minLayerBytes(version) + blockCount * minBlockBytes(version) +
                                 entityCount * minEntityBytes(version);
    // In version 20, 2 layers, 1 block and 10 entities need at least 2 * 23 + 33 + 10 * 32 = 399
    // bytes.
    if (needed > in.remaining()) return failWith(kTruncated);
    // What the staged drawing will hold, as the DXF import measures its own: nothing is read of a stage the
    // memory at hand cannot hold with room left for the store and the drawing built from it.
    const std::uint64_t stagedBytes = entityCount * sizeof(DwgStagedEntity) + layerCount * sizeof(DwgStagedLayer) +
                                      blockCount * sizeof(DwgStagedBlock) + view.size * kStagedBytesPerFileByte;
    // With a share of 2, a stage estimated at 3 GB needs at least 6 GB at hand. This has to stand
    // before the first resize below.
    if (stagedBytes > memoryAtHand() / kStageMemoryShare)
        return failWith("DWG staging file too large for the available memory");
    doc.layers.resize(layerCount);
    for (DwgStagedLayer& layer : doc.layers)
        if (!readLayer(in, layer)) return stop();
    doc.blocks.resize(blockCount);
    for (DwgStagedBlock& block : doc.blocks)
        if (!readBlock(in, block, blockCount)) return stop();
    doc.entities.resize(entityCount);
    for (DwgStagedEntity& e : doc.entities)
        if (!readEntity(in, e, layerCount, blockCount, fileLinetypes)) return stop();
    // Bytes left over mean that the counts or the version do not describe the body, so the records
    // already read cannot be relied on either.
    if (in.remaining() != 0) return failWith("DWG staging has trailing/structurally inconsistent bytes");
    return true;
}

}  // namespace

bool DwgStaging::read(const std::filesystem::path& path, DwgStagingDocument& document, std::string* error) {
    // Clears what an earlier read left behind. After a failure the document may hold a partly read
    // drawing, so the caller should use it only when true is returned.
    document = DwgStagingDocument{};
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size < kMinFileSize || size > kMaxFileSize) {
        if (error) *error = "invalid DWG staging file size";
        return false;
    }
    MappedFileView view;
    if (!view.open(path, error)) return false;
    // The limits were tested on the size taken before mapping, so a file that grew or shrank in
    // between is refused.
    if (view.size != size) {
        if (error) *error = "DWG staging file size changed while mapping";
        return false;
    }
    view.adviseSequential();
    if (!readMapped(view, document, error)) return false;
    // Nested and arrayed inserts can multiply a small file into a very large drawing. The total
    // can be counted only once all blocks and entities are read, and it is checked before anything
    // is expanded from them.
    if (dwgStagedPlacements(document, kDwgBlockExpansionBudget) > kDwgBlockExpansionBudget) {
        if (error) *error = kDwgBlockExpansionBudgetMessage;
        return false;
    }
    // Runs last, on a document that is complete and within the expansion budget.
    resolveDwgDynamicBlockAttributes(document);
    return true;
}

}  // namespace ov
