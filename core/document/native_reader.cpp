#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/drawing/placement_fan_out.h"
#include "crc_stream.h"
#include "entity_records.h"
#include "native_file.h"
#include "util/workers/bulk_memory.h"
#include "util/workers/parallel_for.h"
#include "util/workers/side_thread.h"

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

// The drawing's linetype table of a layer record's extension, after its tag.
void readLinetypeTable(Reader& r, std::uint64_t present, std::uint64_t recordLeft, DrawingLinetypeTable& table) {
    const auto bad = [] { fail("invalid OVBIN06 linetype table"); };
    if (!table.empty()) bad();  // one table per file
    if (recordLeft < 4) bad();
    const std::uint32_t count = r.le<std::uint32_t>();
    if (count == 0 || count > DrawingLinetypeTable::kMaxEntries) bad();
    for (std::uint32_t k = 0; k < count; ++k) {
        std::string name = readText(r, present);
        std::string description = readText(r, present);
        const std::uint32_t n = r.le<std::uint32_t>();
        if (n > 256 || std::uint64_t{n} * 8 > r.remaining) bad();
        requireHeld(r, present, std::uint64_t{n} * 8);
        std::vector<double> pattern(n);
        for (double& v : pattern) v = bin::readDouble(r);
        // Entities name the entries by their place: each must take the next code.
        const std::optional<EntityLinetype> code =
            table.define(std::move(name), std::move(description), std::move(pattern));
        if (!code || *code != kFirstDrawingLinetype + k) bad();
    }
}

// Block components' attribute tags of a layer record's extension, after its tag: component id to tag.
void readAttributeTags(Reader& r, std::uint64_t present, std::unordered_map<std::uint64_t, std::string>& tags) {
    const auto bad = [] { fail("invalid OVBIN06 attribute tags"); };
    if (!tags.empty() || r.remaining < 4) bad();  // one list per file
    const std::uint32_t count = r.le<std::uint32_t>();
    if (count == 0 || count > ovbin::kMaxComponents || std::uint64_t{count} * 12 > r.remaining) bad();
    tags.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (r.remaining < 8) bad();
        const std::uint64_t id = r.le<std::uint64_t>();
        std::string tag = readText(r, present);
        if (id == 0 || tag.empty() || !tags.emplace(id, std::move(tag)).second) bad();
    }
}

// The dimension settings of a layer record's extension, after its tag.
struct DimensionSettings {
    std::vector<NamedDimensionStyle> styles;  // the current one first; empty: the file has none
    double spareLength = 0.0;
    std::uint32_t color = 0;
};

void readDimensionStyles(Reader& r, std::uint64_t present, DimensionSettings& into) {
    const auto bad = [] { fail("invalid OVBIN06 dimension styles"); };
    if (!into.styles.empty() || r.remaining < 8) bad();  // one list per file
    const std::uint32_t length = r.le<std::uint32_t>();
    if (length < 16 || length > r.remaining) bad();
    const std::uint64_t start = r.consumed;
    const std::uint32_t count = r.le<std::uint32_t>();
    constexpr std::uint64_t kStyleBytes = 4 + 7 * 8 + 1 + 4 + 3 * 4;
    if (count == 0 || count > ovbin::kMaxDimensionStyles || std::uint64_t{count} * kStyleBytes > length) bad();
    const auto real = [&](bool positive) {
        const double v = bin::readDouble(r);
        if (!std::isfinite(v) || (positive && !(v > 0.0))) bad();
        return v;
    };
    const auto color = [&] {
        const std::uint32_t c = r.le<std::uint32_t>();
        if (c != kDimensionColorByOwner && c > 0xFFFFFFu) bad();
        return c;
    };
    std::vector<NamedDimensionStyle> styles(count);
    for (NamedDimensionStyle& named : styles) {
        named.name = readText(r, present);
        if (named.name.empty() || r.consumed - start + kStyleBytes - 4 > length) bad();
        DimensionStyle& s = named.style;
        // In the writer's order; the three sizes must be above 0.
        double* const lengths[] = {&s.textHeight, &s.arrowSize,  &s.tickSize, &s.tickAngleDeg,
                                   &s.extOffset,  &s.extOverrun, &s.textGap};
        for (std::size_t i = 0; i < std::size(lengths); ++i) *lengths[i] = real(i < 3);
        s.archTick = readBool(r);
        s.precision = static_cast<std::int32_t>(r.le<std::uint32_t>());
        if (s.precision < 0 || s.precision > 8) bad();
        s.lineColor = color();
        s.extColor = color();
        s.textColor = color();
    }
    if (r.consumed - start + 12 > length) bad();
    into.spareLength = real(false);
    into.color = r.le<std::uint32_t>() & 0xFFFFFFu;
    into.styles = std::move(styles);
    r.skip(length - (r.consumed - start));  // what a later writer adds
}

LayerRecord readLayer(Reader& r, std::uint64_t present, DrawingLinetypeTable& linetypes,
                      std::unordered_map<std::uint64_t, std::string>& attributeTags, DimensionSettings& dimensions) {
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
    // Extensions this reader does not know are skipped, as older readers skip the linetype table and the
    // attribute tags.
    std::uint32_t tag = length - used >= 4 ? r.le<std::uint32_t>() : 0;
    if (tag == ovbin::kLinetypeTableTag) {
        readLinetypeTable(r, present, length - used - 4, linetypes);
        if (length < r.consumed - start) fail("invalid OVBIN06 linetype table");
        used = r.consumed - start;
        tag = length - used >= 4 ? r.le<std::uint32_t>() : 0;
    }
    if (tag == ovbin::kAttributeTagsTag) {
        readAttributeTags(r, present, attributeTags);
        if (length < r.consumed - start) fail("invalid OVBIN06 attribute tags");
        used = r.consumed - start;
        tag = length - used >= 4 ? r.le<std::uint32_t>() : 0;
    }
    if (tag == ovbin::kDimensionStylesTag) {
        readDimensionStyles(r, present, dimensions);
        if (length < r.consumed - start) fail("invalid OVBIN06 dimension styles");
    }
    r.skip(length - (r.consumed - start));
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
    b.layer = r.le<std::uint32_t>();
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
    std::uint64_t used = r.consumed - start;
    if (length < used) fail("OVBIN06 block instance overflow");
    if (length - used >= 8 && r.le<std::uint32_t>() == ovbin::kAttributeValuesTag) {
        const std::uint32_t count = r.le<std::uint32_t>();
        if (std::uint64_t{count} * 81 > length - used - 8) fail("invalid OVBIN06 attribute values");
        b.attributes.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            BlockAttributeValue a;
            a.tag = readText(r, present);
            a.value = readText(r, present);
            a.hasTransform = readBool(r);
            a.transform = readMatrix(r);
            if (a.tag.empty() || (a.hasTransform && !isFinite(a.transform))) fail("invalid OVBIN06 attribute values");
            b.attributes.push_back(std::move(a));
        }
    }
    used = r.consumed - start;
    if (length < used) fail("invalid OVBIN06 attribute values");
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
        c.layer = r.le<std::uint32_t>();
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

// The payload as the reader goes through it: the bytes of a file read in a window that slides forward, so
// that a drawing is never held whole as bytes beside the document it becomes; an image already in memory is
// one window. Records are parsed from the window with a memory reader, after `need` made sure it holds them.
// `need` reads no more than the source holds, so a claimed length sizes nothing beyond the real bytes. The
// CRC runs over the bytes as they come in.
class PayloadWindow {
public:
    PayloadWindow(const unsigned char* payload, std::uint64_t present, std::uint64_t held, std::uint64_t declared)
        : present_(present), held_(held), declared_(declared), begin_(payload), end_(payload + held) {
        crc_ = bin::crc32Of(payload, static_cast<std::size_t>(held));
        read_ = held;
    }
    PayloadWindow(int fd, std::uint64_t held, std::uint64_t declared, std::size_t window)
        : fd_(fd), present_(held), held_(held), declared_(declared), window_(std::max<std::size_t>(window, 64)) {}

    std::uint64_t present() const { return present_; }
    // A reader at the position over what the window holds.
    Reader reader() const {
        const unsigned char* at = begin_ + (consumed_ - windowStart_);
        return Reader{nullptr, declared_ - consumed_, nullptr, consumed_, at, end_};
    }
    void advance(const Reader& r) { consumed_ = r.consumed; }
    // Bytes the window holds past the position.
    std::uint64_t holding() const { return windowStart_ + static_cast<std::uint64_t>(end_ - begin_) - consumed_; }
    // Holds n bytes past the position, or all the source has left when that is less. The bytes come into the
    // other of two buffers, so that records framed in the window before may still be read while the next one
    // fills: the caller has done with what that buffer held before.
    void need(std::uint64_t n) {
        const std::uint64_t left = held_ - consumed_;
        n = std::min(n, left);
        if (holding() >= n || fd_ < 0) return;
        // What is still unread goes to the front of the other buffer, and the rest of it fills from the file.
        const std::size_t keep = static_cast<std::size_t>(holding());
        const std::size_t capacity =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(window_, n), left));
        Buffer& to = buffers_[1 - current_];
        if (capacity > to.capacity) {
            to.bytes.reset();
            to.bytes.reset(new unsigned char[capacity]);
            to.capacity = capacity;
        }
        if (keep != 0) std::memcpy(to.bytes.get(), begin_ + (consumed_ - windowStart_), keep);
        current_ = 1 - current_;
        windowStart_ = consumed_;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to.capacity - keep, held_ - read_));
        const std::size_t got = fill(to.bytes.get() + keep, want);
        read_ += got;
        if (got < want) held_ = read_;  // the file ended early: the rest is missing
        begin_ = to.bytes.get();
        end_ = begin_ + keep + got;
    }
    // Gives back the window's room beyond the bytes it still holds for the reader.
    void compact() {
        if (fd_ < 0 || buffers_[current_].capacity == 0) return;
        const std::size_t keep = static_cast<std::size_t>(holding());
        Buffer kept{std::make_unique<unsigned char[]>(std::max<std::size_t>(keep, 1)), keep};
        if (keep != 0) std::memcpy(kept.bytes.get(), begin_ + (consumed_ - windowStart_), keep);
        // The buffers' pages go back on a few threads: freed on this one alone they cost a large file's load
        // several milliseconds.
        const BulkRange held[] = {{buffers_[0].bytes.get(), buffers_[0].capacity},
                                  {buffers_[1].bytes.get(), buffers_[1].capacity}};
        releaseBulkMemory(held);
        buffers_[current_] = std::move(kept);
        buffers_[1 - current_] = {};
        windowStart_ = consumed_;
        begin_ = buffers_[current_].bytes.get();
        end_ = begin_ + keep;
    }
    // The CRC of every held byte.
    std::uint32_t crc() {
        while (read_ < held_) {
            consumed_ = windowStart_ + static_cast<std::uint64_t>(end_ - begin_);
            need(window_);
        }
        return crc_;
    }

private:
    // Reads in slices on several threads, each slice's CRC taken while its bytes are still in the cache:
    // copying a large file out of the page cache is bound by one core's memory bandwidth otherwise. Returns
    // what came back before the first short slice, its CRC added to the running one.
    std::size_t fill(unsigned char* to, std::size_t bytes) {
        constexpr std::size_t kSlice = std::size_t{2} << 20;
        const std::size_t slices = (bytes + kSlice - 1) / kSlice;
        std::vector<std::size_t> got(slices);
        std::vector<std::uint32_t> crcs(slices);
        const std::uint64_t at = ovbin::kHeaderSize + read_;
        parallelFor(slices, bulkWorkers(), [&](std::size_t k) {
            const std::size_t first = k * kSlice, length = std::min(kSlice, bytes - first);
            while (got[k] < length) {
                const ssize_t n =
                    ::pread(fd_, to + first + got[k], length - got[k], static_cast<off_t>(at + first + got[k]));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got[k] += static_cast<std::size_t>(n);
            }
            crcs[k] = ~bin::crc32Update(0xFFFFFFFFu, to + first, got[k]);
        });
        std::size_t total = 0;
        for (std::size_t k = 0; k < slices && total == k * kSlice; ++k) {
            crc_ = bin::crc32Combine(crc_, crcs[k], got[k]);
            total += got[k];
        }
        return total;
    }

    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
    };

    int fd_ = -1;
    std::uint64_t present_ = 0;   // payload bytes after the header, as heldBytes counts them
    std::uint64_t held_ = 0;      // payload bytes the reader may read: the present ones up to the declared size
    std::uint64_t declared_ = 0;  // the header's payload size
    std::size_t window_ = 0;
    Buffer buffers_[2];
    int current_ = 0;                // the buffer the window is in
    std::uint64_t windowStart_ = 0;  // payload offset of begin_
    std::uint64_t consumed_ = 0;
    std::uint64_t read_ = 0;  // payload bytes read from the source so far
    // Never null, even before the first fill: a reader without memory would go for a stream it has not got.
    static constexpr unsigned char kNoBytes[1] = {};
    const unsigned char* begin_ = kNoBytes;
    const unsigned char* end_ = kNoBytes;
    std::uint32_t crc_ = 0;
};

// A record that starts with its u32 length: the window holds its length field and then the whole record
// (as far as the source holds it; the record's reader refuses what is missing).
void needLengthed(PayloadWindow& in) {
    in.need(4);
    Reader peek = in.reader();
    if (peek.remaining < 4 || peek.end - peek.at < 4) return;
    in.need(4 + std::uint64_t{peek.le<std::uint32_t>()});
}

template <class T>
T littleEndian(const unsigned char* at) {
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, at, sizeof v);
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(T{at[i]} << (8 * i));
    }
    return v;
}

// One entity record as framed in the file: its type and id, and where its body starts in the window.
struct FramedRecord {
    EntityType type;
    std::uint64_t id;
    std::uint32_t length;
    const unsigned char* body;
    std::uint64_t remaining;  // payload bytes left at the body, as a reader going through would see them
};

// The entity records, read as a reader going through them one by one would, with the same refusals in the
// same order: window by window, the framing in order first, then the bodies of the records framed in the
// window in parts on several threads, each part into a store of its own, and the parts joined to the drawing's
// store in file order. A window's records are read and joined on a thread of their own while the next window
// is read and framed. The parts keep their memory for the next window's records.
class EntityReader {
public:
    EntityReader(PayloadWindow& in, std::uint32_t entityCount) : in_(in), count_(entityCount) {
        // No more than the bytes can frame: the reader is made before the layers are read and checked.
        framed_.reserve(reservable(std::min<std::size_t>(count_, kFramedAtOnce), in_.present(), 28));
        joining_.reserve(framed_.capacity());
        // Backed on a few threads rather than page by page as the framing on this thread fills them, when the
        // records are small enough on average to fill them (large records leave most of them untouched).
        const bool backLists = static_cast<unsigned __int128>(in_.present()) * kFramedAtOnce <=
                               static_cast<unsigned __int128>(kLoadWindow) * std::max<std::uint32_t>(count_, 1);
        // The id map's room, the load's largest allocation, is made on a thread of its own while the first
        // window is read and framed; so is the backing of the lists of large drawings. Backing pages leaves
        // their contents as they are: the framing may fill them meanwhile.
        const std::size_t entities = reservable(count_, in_.present(), 44);  // a point's record, the smallest
        if (entities < kRoomAside) {
            if (backLists) backFramingLists();
            return;
        }
        // Started now, before the load takes its memory: a thread started meanwhile waits on the memory map.
        joiner_.start();
        // The lists' ranges are taken here: the framing swaps the two lists while the room is made.
        const std::array<BulkRange, 2> lists = framingLists();
        room_.give([this, entities, backLists, lists] {
            try {
                if (backLists) populateBulkMemory(lists);
                GeometryReserveHint hint;
                hint.entities = entities;
                store_.reserve(hint);
            } catch (...) {
                roomFault_ = std::current_exception();
            }
        });
    }
    EntityReader(const EntityReader&) = delete;
    EntityReader& operator=(const EntityReader&) = delete;
    ~EntityReader() {
        joiner_.wait();  // first: the joining thread may be waiting for the room
        room_.wait();
    }

    GeometryStore read() {
        std::exception_ptr framingFault;
        try {
            for (std::uint32_t k = 0; k < count_ && exhausted_ == kNone;) {
                k += frameRun(count_ - k);
                if (k == count_) break;
                frameOne();
                ++k;
            }
        } catch (...) {
            framingFault = std::current_exception();
        }
        settle();  // a fault in the records joined before comes first
        const std::size_t faultAt = framingFault ? total_ + framed_.size() : kNone;
        decodeFramed(framed_, faultAt);  // so does one in the records framed before one in the framing
        if (framingFault) fail(framed_, std::move(framingFault), faultAt);
        if (exhausted_ != kNone)
            fail(framed_, std::make_exception_ptr(std::overflow_error("entity id space exhausted")), exhausted_);

        // The framing's lists were backed up front: their pages go back on a few threads, as the window's do.
        releaseBulkMemory(framingLists());
        std::vector<FramedRecord>().swap(framed_);
        std::vector<FramedRecord>().swap(joining_);
        parts_ = {};
        // The parts' memory was taken on the joining threads, whose malloc arenas keep freed memory: give it back
        // (a drawing of lines alone sent none through them).
        if (partsUsed_) ::malloc_trim(0);
        room_.wait();  // nothing of the store's is backed once it is handed on
        in_.compact();
        store_.nextId = nextId_;
        store_.idsReassigned = moved_;
        store_.revision = GeometryStore().revision + 1;  // as one join of all the records leaves it
        return std::move(store_);
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kMinRecordsPerPart = 1024;
    // Drawings with fewer records make the id map's room on the joining thread, when the first window is read.
    static constexpr std::size_t kRoomAside = std::size_t{1} << 16;
    // Records framed before their bodies are read: the list's room is taken once and reused.
    static constexpr std::size_t kFramedAtOnce = std::size_t{1} << 18;

    // Frames records as frameOne would while each lies whole in the window, passes its checks and is given
    // an id without running out, and the list has room: the common case, without the reader's bookkeeping for
    // each field. Stops at the first record that needs more (frameOne then takes it); returns how many it framed.
    std::size_t frameRun(std::size_t most) {
        Reader r = in_.reader();
        const unsigned char* at = r.at;
        const unsigned char* const end = r.end;
        // Payload bytes the header declares from `at` on, as a reader going through would count them.
        std::uint64_t remaining = r.remaining;
        std::uint64_t next = nextId_;
        bool moved = moved_;
        const std::size_t n = std::min(most, kFramedAtOnce - framed_.size());
        std::size_t k = 0;
        for (; k < n && end - at >= 16; ++k) {
            const std::uint8_t type = at[0];
            const std::uint32_t bodyLength = littleEndian<std::uint32_t>(at + 4);
            const std::uint64_t id = littleEndian<std::uint64_t>(at + 8);
            // The window ends before the declared payload and the held bytes do: a body within it passes
            // frameOne's length and truncation checks.
            if (at[1] != 1 || id == 0 || bodyLength < 12 || bodyLength > static_cast<std::uint64_t>(end - at) - 16 ||
                next == 0 || next == std::numeric_limits<std::uint64_t>::max())
                break;
            if (id != next++) {
                moved = true;
                if (id >= next) next = id + 1;
            }
            framed_.push_back({static_cast<EntityType>(type), id, bodyLength, at + 16, remaining - 16});
            at += 16 + std::size_t{bodyLength};
            remaining -= 16 + std::uint64_t{bodyLength};
        }
        nextId_ = next;
        moved_ = moved;
        r.skip(static_cast<std::uint64_t>(at - r.at));
        in_.advance(r);
        return k;
    }

    // The room the next window's lines will likely take, as many as this one's `lines` of its `records`, is
    // backed on the room's thread while this window's records are read and joined: only memory past the list's
    // end, which nothing reads or writes meanwhile, and its contents are left as they are.
    void backNextLines(std::size_t lines, std::size_t records) {
        if (!room_.started() || lines == 0 || total_ + records >= count_) return;
        room_.wait();
        const std::size_t from = store_.lines.size(), room = store_.lines.capacity() - from;
        const BulkRange next{store_.lines.data() + from, std::min(room, lines) * sizeof(LineRec)};
        room_.give([next] {
            try {
                populateBulkMemory({&next, 1});
            } catch (...) {
                // Only a hint: the pages are backed as the records are written.
            }
        });
    }

    std::array<BulkRange, 2> framingLists() {
        return {BulkRange{framed_.data(), framed_.capacity() * sizeof(FramedRecord)},
                BulkRange{joining_.data(), joining_.capacity() * sizeof(FramedRecord)}};
    }
    void backFramingLists() { populateBulkMemory(framingLists()); }

    void frameOne() {
        if (framed_.size() == kFramedAtOnce) {
            // The window slides on with them, so that the records framed next lie in the other buffer: the
            // next hand-over, at the window's end, then need not wait for these to be read and joined first.
            handOver();
            in_.need(in_.holding() + 1);
        }
        if (in_.holding() < 16) {
            handOver();
            in_.need(16);
        }
        Reader r = in_.reader();
        if (r.remaining < 16) throw std::runtime_error("truncated OVBIN06 entity header");
        // The framing in one read: type, record version, reserved u16, body length, id.
        unsigned char head[16];
        r.bytes(head, sizeof head);
        const std::uint8_t type = head[0];
        const std::uint8_t recordVersion = head[1];
        const std::uint32_t bodyLength = littleEndian<std::uint32_t>(head + 4);
        const std::uint64_t id = littleEndian<std::uint64_t>(head + 8);
        if (recordVersion != 1 || id == 0 || bodyLength < 12 || bodyLength > r.remaining)
            throw std::runtime_error("invalid OVBIN06 entity record");
        requireHeld(r, in_.present(), bodyLength);
        if (in_.holding() < 16 + std::uint64_t{bodyLength}) {
            // The body goes past the window: the records framed so far are handed over, then it slides on.
            handOver();
            in_.need(16 + std::uint64_t{bodyLength});
            r = in_.reader();
            r.skip(16);
        }
        // The ids that adding the records one by one would hand out; the first record that would run out.
        if (nextId_ == 0 || nextId_ == std::numeric_limits<std::uint64_t>::max()) {
            exhausted_ = handedOver_ + framed_.size();
            return;
        }
        const std::uint64_t allocated = nextId_++;
        if (id != allocated) {
            moved_ = true;
            if (id >= nextId_) nextId_ = id + 1;
        }
        framed_.push_back({static_cast<EntityType>(type), id, bodyLength, r.at, r.remaining});
        r.skip(bodyLength);
        in_.advance(r);
    }

    // Once the records handed over before are in the store, the ones framed since are read and joined on a
    // thread of their own. The window they lie in stays as it is until the next hand-over: the window reads
    // on into its other buffer.
    void handOver() {
        joiner_.wait();
        if (joinFault_) throw JoinFaulted{};  // the framing stops; read() reports the join's fault
        if (framed_.empty()) return;
        std::swap(joining_, framed_);
        handedOver_ += joining_.size();
        joiner_.give([this] {
            try {
                decodeFramed(joining_, kNone);
            } catch (...) {
                joinFault_ = std::current_exception();
            }
        });
    }

    struct JoinFaulted {};

    // Waits for the records handed over; their fault, if any, is the first one.
    void settle() {
        joiner_.wait();
        if (joinFault_) std::rethrow_exception(std::exchange(joinFault_, nullptr));
    }

    // Reads the bodies of the framed records into new parts and joins them to the store; a fault stops the
    // load at once, unless a fault of the framing at `framingFaultAt` is met first.
    void decodeFramed(std::vector<FramedRecord>& framed, std::size_t framingFaultAt) {
        roomMade();
        if (framed.empty()) return;
        const std::size_t n = framed.size();
        const unsigned workers = bulkWorkers();
        const std::size_t perPart = std::max(kMinRecordsPerPart, (n + 2 * workers - 1) / (2 * workers));
        const std::size_t partCount = (n + perPart - 1) / perPart;
        while (parts_.size() < partCount) parts_.push_back(GeometryStore::loaderPart(false));
        struct Fault {
            std::size_t record = kNone;
            std::exception_ptr error;
        };
        std::vector<Fault> faults(partCount);
        // The parts' lists are reserved here, from the framing, rather than grown on the workers: freed, their
        // memory then goes back to the system instead of staying in the workers' malloc arenas.
        // Lines, the commonest records, are read straight into their places in the store's list; the other
        // records go through the parts.
        // The counts are taken side by side: a window's worth of records is a few milliseconds on one thread.
        std::vector<GeometryReserveHint> hints(partCount);
        parallelFor(partCount, workers, [&](std::size_t p) {
            const std::size_t first = p * perPart;
            hints[p] = hintFor(framed, first, std::min(n, first + perPart));
        });
        GeometryReserveHint whole;
        std::vector<std::size_t> lineAt(partCount + 1);
        for (std::size_t p = 0; p < partCount; ++p) {
            GeometryReserveHint& hint = hints[p];
            whole += hint;
            lineAt[p + 1] = lineAt[p] + hint.lines;
            if (hint.entities > hint.lines) partsUsed_ = true;
            hint.lines = 0;
            parts_[p].reserve(hint);
        }
        if (total_ == 0) reserveStore(whole, n);
        const std::size_t firstLine = store_.extendLines(lineAt.back());
        backNextLines(lineAt.back(), n);
        LineRec* const lines = store_.lines.data() + firstLine;
        parallelFor(partCount, workers, [&](std::size_t p) {
            const std::size_t first = p * perPart, last = std::min(n, first + perPart);
            GeometryStore& part = parts_[p];
            LineRec* line = lines + lineAt[p];
            for (std::size_t i = first; i < last; ++i) {
                const FramedRecord& f = framed[i];
                Reader body{nullptr, f.remaining, nullptr, 0, f.body, f.body + f.length};
                try {
                    if (f.type == EntityType::Line)
                        readLineRecord(body, *line++, f.id, f.length);
                    else
                        readEntityRecord(body, part, f.type, f.id, f.length);
                } catch (...) {
                    faults[p] = {total_ + i, std::current_exception()};
                    return;
                }
            }
        });
        for (const Fault& f : faults)
            if (f.error && f.record < framingFaultAt) fail(framed, f.error, f.record);
        // A duplicate id is met here first: every record before this window is in the store.
        if (!store_.mapLines(firstLine) || !store_.appendStores({parts_.data(), partCount}, true))
            throw std::runtime_error("duplicate or invalid stable EntityId in OVBIN06");
        total_ += n;
        framed.clear();
    }

    // Room in the store for all records, guessed from the first window's: the store's lists grow once rather
    // than window by window, and room not used costs no memory touched. A guess beyond what the file's bytes
    // can hold is cut to that.
    void reserveStore(const GeometryReserveHint& first, std::size_t framed) {
        const auto scaled = [&](std::uint64_t n, std::uint64_t minBytes) {
            const std::uint64_t all = static_cast<std::uint64_t>(static_cast<unsigned __int128>(n) * count_ / framed);
            const std::uint64_t guess = std::max(n, all + all / 8);
            return reservable(guess, in_.present(), minBytes);
        };
        GeometryReserveHint all;
        all.entities = reservable(count_, in_.present(), 44);  // a point's record, the smallest
        all.lines = scaled(first.lines, 60);
        all.points = scaled(first.points, 44);
        all.dimensions = scaled(first.dimensions, 76);
        all.texts = scaled(first.texts, 92);
        all.surfaces = scaled(first.surfaces, 116);
        all.paths = scaled(first.paths, 52);
        all.arenaPoints = scaled(first.arenaPoints, 16);
        all.loops = scaled(first.loops, 52);
        store_.reserve(all);
    }

    // Room for the framed records [first, last) by kind; a path's stored point count stands for the points it
    // will hold (a polyline or spline is sampled anew, to about as many).
    static GeometryReserveHint hintFor(const std::vector<FramedRecord>& framed, std::size_t first, std::size_t last) {
        GeometryReserveHint hint;
        hint.entities = last - first;
        for (std::size_t i = first; i < last; ++i) {
            const FramedRecord& f = framed[i];
            switch (f.type) {
                case EntityType::Line: ++hint.lines; break;
                case EntityType::Point: ++hint.points; break;
                case EntityType::Dimension: ++hint.dimensions; break;
                case EntityType::Text: ++hint.texts; break;
                case EntityType::Surface: ++hint.surfaces; break;
                case EntityType::Polyline:
                case EntityType::Curve:
                    ++hint.paths;
                    if (f.length >= 20) {
                        const auto count = littleEndian<std::uint32_t>(f.body + 16);
                        hint.arenaPoints += std::min<std::uint64_t>(count, f.length / 16);
                    }
                    break;
                default: break;
            }
        }
        return hint;
    }

    // The store is this thread's again once its room is made.
    void roomMade() {
        room_.wait();
        if (roomFault_) std::rethrow_exception(std::exchange(roomFault_, nullptr));
    }

    // The fault a reader going through would meet first, at record `at`; an id used twice before that record
    // is met earlier still.
    [[noreturn]] void fail(const std::vector<FramedRecord>& framed, std::exception_ptr error, std::size_t at) {
        room_.wait();  // its fault, if any, gives way to this one
        std::unordered_set<std::uint64_t> seen;
        const auto check = [&](std::uint64_t id) {
            if (!seen.insert(id).second) throw std::runtime_error("duplicate or invalid stable EntityId in OVBIN06");
        };
        for (std::size_t i = 0; i < framed.size() && total_ + i < at; ++i) {
            if (store_.exists(framed[i].id))
                throw std::runtime_error("duplicate or invalid stable EntityId in OVBIN06");
            check(framed[i].id);
        }
        std::rethrow_exception(error);
    }

    PayloadWindow& in_;
    const std::uint32_t count_;
    // The framing's, on this thread.
    std::vector<FramedRecord> framed_;  // not handed over yet
    std::size_t handedOver_ = 0;        // records framed before those
    std::uint64_t nextId_ = 1;
    bool moved_ = false;
    std::size_t exhausted_ = kNone;
    // The join's, on its thread while it runs and on this one once it is settled. Its threads are started once
    // for a whole load: starting threads while the load's other threads take memory waits on the memory map.
    SideThread room_;
    std::exception_ptr roomFault_;
    SideThread joiner_;
    std::exception_ptr joinFault_;
    std::vector<FramedRecord> joining_;  // handed over, not in the store yet
    std::vector<GeometryStore> parts_;   // for the records being read, empty between windows
    bool partsUsed_ = false;             // records other than lines went through them
    GeometryStore store_;                // the records joined
    std::size_t total_ = 0;              // records in the store
};

struct HeaderFields {
    std::uint32_t layerCount = 0, entityCount = 0, currentLayerId = 0, definitionCount = 0, componentCount = 0,
                  instanceCount = 0, featureBits = 0;
    std::uint64_t payloadSize = 0;
    std::uint32_t payloadCrc = 0;
};

HeaderFields readHeader(std::span<const unsigned char> image) {
    if (image.size() < sizeof ovbin::kMagicV6) fail("truncated binary input");
    if (!std::equal(image.begin(), image.begin() + sizeof ovbin::kMagicV6, ovbin::kMagicV6)) fail("bad OVBIN06 header");

    Reader h{nullptr,          std::numeric_limits<std::uint64_t>::max() - 8,
             nullptr,          8,
             image.data() + 8, image.data() + image.size()};
    HeaderFields f;
    const std::uint16_t version = h.le<std::uint16_t>();
    const std::uint16_t headerSize = h.le<std::uint16_t>();
    const std::uint32_t headerFlags = h.le<std::uint32_t>();
    f.layerCount = h.le<std::uint32_t>();
    f.entityCount = h.le<std::uint32_t>();
    f.currentLayerId = h.le<std::uint32_t>();
    f.definitionCount = h.le<std::uint32_t>();
    f.componentCount = h.le<std::uint32_t>();
    f.instanceCount = h.le<std::uint32_t>();
    const std::uint32_t schemaStamp = h.le<std::uint32_t>();
    f.featureBits = h.le<std::uint32_t>();
    f.payloadSize = h.le<std::uint64_t>();
    f.payloadCrc = h.le<std::uint32_t>();
    h.le<std::uint32_t>();

    if (version != ovbin::kVersion || headerSize != ovbin::kHeaderSize || schemaStamp != ovbin::kSchemaStamp ||
        (headerFlags & ovbin::kHeaderFlags) != ovbin::kHeaderFlags ||
        (f.featureBits & ovbin::kFeatureStrictBlocks) != ovbin::kFeatureStrictBlocks)
        fail("unsupported OVBIN06 header: v1.0.3 strict true-instancing/XREF provenance required");
    if (f.layerCount == 0 || f.layerCount > ovbin::kMaxLayers || f.entityCount > ovbin::kMaxEntities ||
        f.definitionCount > ovbin::kMaxDefinitions || f.componentCount > ovbin::kMaxComponents ||
        f.instanceCount > ovbin::kMaxInstances || f.payloadSize > ovbin::kMaxPayload)
        fail("OVBIN06 safety limit exceeded");
    return f;
}

// Everything after the header, all of it checked before the document's stored content is replaced.
void loadPayload(Document& doc, const HeaderFields& head, PayloadWindow& in) {
    const std::uint32_t layerCount = head.layerCount, entityCount = head.entityCount,
                        definitionCount = head.definitionCount, componentCount = head.componentCount,
                        instanceCount = head.instanceCount, featureBits = head.featureBits;
    const std::uint64_t present = in.present();

    // Made first: it takes its room while the layers are read.
    EntityReader entities(in, entityCount);
    std::vector<LayerRecord> layers;
    DrawingLinetypeTable linetypes;
    std::unordered_map<std::uint64_t, std::string> attributeTags;
    DimensionSettings dimensions;
    layers.reserve(reservable(layerCount, present, 24));
    for (std::uint32_t k = 0; k < layerCount; ++k) {
        needLengthed(in);
        Reader r = in.reader();
        layers.push_back(readLayer(r, present, linetypes, attributeTags, dimensions));
        in.advance(r);
    }

    GeometryStore store = entities.read();

    // The rest (blocks and the tail) is read as a whole, as the source holds it.
    in.need(present);
    Reader r = in.reader();

    std::uint32_t componentTotal = 0;
    std::vector<BlockDefinition> definitions;
    definitions.reserve(reservable(definitionCount, heldBytes(r, present), 52));
    for (std::uint32_t k = 0; k < definitionCount; ++k)
        definitions.push_back(readBlockDefinition(r, componentTotal, present));
    if (componentTotal != componentCount) fail("OVBIN06 component count mismatch");
    // Each tag names one entity component of the file.
    if (!attributeTags.empty()) {
        std::size_t tagged = 0;
        for (BlockDefinition& d : definitions)
            for (BlockComponent& c : d.components) {
                const auto tag = attributeTags.find(c.id);
                if (tag == attributeTags.end()) continue;
                if (c.kind != BlockComponent::kEntity) fail("invalid OVBIN06 attribute tags");
                c.attributeTag = std::move(tag->second);
                ++tagged;
            }
        if (tagged != attributeTags.size()) fail("invalid OVBIN06 attribute tags");
    }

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
    if (r.remaining != 0) fail("OVBIN06 CRC/payload mismatch");
    in.advance(r);
    if (in.crc() != head.payloadCrc) fail("OVBIN06 CRC/payload mismatch");

    LayerTable layerTable;
    if (!layerTable.replace(std::move(layers), head.currentLayerId)) fail("invalid OVBIN06 layer table");
    // A reference's layer the table does not hold leaves its layer-0 content on layer 0, as files that kept
    // no layer for references do.
    for (BlockDefinition& d : definitions)
        for (BlockComponent& c : d.components)
            if (!layerTable.view(c.layer)) c.layer = 0;
    for (BlockInstance& i : instances)
        if (!layerTable.view(i.layer)) i.layer = 0;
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
    doc.linetypes = std::move(linetypes);
    doc.blocks = std::move(blocks);
    doc.ltscale = ltscale;
    doc.celtscale = celtscale;
    doc.entitySolarHeights = std::move(entityHeights);
    doc.instanceSolarHeights = std::move(instanceHeights);
    // A file without dimension styles leaves the document's own settings.
    if (!dimensions.styles.empty()) {
        doc.dimStyleName = dimensions.styles.front().name;
        doc.setDimensionStyle(dimensions.styles.front().style);
        doc.otherDimensionStyles.assign(dimensions.styles.begin() + 1, dimensions.styles.end());
        doc.dimSpareLength = dimensions.spareLength;
        doc.dimColor = dimensions.color;
    }
    doc.clearSelection();
    doc.blockEditStack.clear();
}

}  // namespace

void loadV6(Document& doc, std::span<const unsigned char> image) {
    const HeaderFields head = readHeader(image);
    const std::uint64_t present = image.size() - ovbin::kHeaderSize;
    PayloadWindow in(image.data() + ovbin::kHeaderSize, present, std::min(present, head.payloadSize), head.payloadSize);
    loadPayload(doc, head, in);
}

namespace {

HeaderFields readHeader(int fd) {
    unsigned char header[ovbin::kHeaderSize];
    std::size_t got = 0;
    while (got < sizeof header) {
        const ssize_t n = ::pread(fd, header + got, sizeof header - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const HeaderFields head = readHeader({header, got});
    if (got < sizeof header) fail("truncated binary input");
    return head;
}

}  // namespace

void checkV6(int fd, std::uint64_t fileBytes) {
    const HeaderFields head = readHeader(fd);
    if (fileBytes - ovbin::kHeaderSize < head.payloadSize) fail("truncated binary input");
    // In parts on the workers, each read through a small buffer of its own (its CRC taken while the bytes are
    // in the cache) and the parts' CRCs combined in order.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const std::uint64_t size = head.payloadSize;
    const std::size_t chunks = static_cast<std::size_t>((size + kChunk - 1) / kChunk);
    const std::size_t parts = std::min<std::size_t>(chunks, bulkWorkers());
    std::vector<std::uint32_t> crcs(parts);
    std::vector<std::uint64_t> lengths(parts);
    std::vector<char> whole(parts, 1);
    parallelFor(parts, bulkWorkers(), [&](std::size_t p) {
        const std::uint64_t from = std::uint64_t{chunks * p / parts} * kChunk;
        const std::uint64_t to = std::min<std::uint64_t>(size, std::uint64_t{chunks * (p + 1) / parts} * kChunk);
        std::vector<unsigned char> buffer(kChunk);
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::uint64_t at = from; at < to && whole[p];) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at));
            const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(ovbin::kHeaderSize + at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                whole[p] = 0;
                break;
            }
            crc = bin::crc32Update(crc, buffer.data(), static_cast<std::uint64_t>(n));
            at += static_cast<std::uint64_t>(n);
        }
        crcs[p] = ~crc;
        lengths[p] = to - from;
    });
    std::uint32_t crc = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        if (!whole[p]) fail("truncated binary input");
        crc = bin::crc32Combine(crc, crcs[p], lengths[p]);
    }
    if (crc != head.payloadCrc) fail("OVBIN06 CRC/payload mismatch");
}

void loadV6(Document& doc, int fd, std::uint64_t fileBytes, std::size_t window) {
    const HeaderFields head = readHeader(fd);
    // Never more than the header says the payload holds: a large file with a small header costs no more
    // than its claim.
    const std::uint64_t held = std::min(fileBytes - ovbin::kHeaderSize, head.payloadSize);
    PayloadWindow in(fd, held, head.payloadSize, window);
    loadPayload(doc, head, in);
}

}  // namespace ov
