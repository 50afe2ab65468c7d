#pragma once
// The decoded form of one property-database row: the entity's style groups and its geometry in world
// millimetres, converted from the DXF encoding into the few shapes a document holds. One DecodedRecordDb per
// record list, one record per row, in row order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

enum class DecodeStatus : std::uint8_t {
    Skipped = 0,      // a VERTEX or SEQEND row, or a row beyond the property columns
    Decoded = 1,      // geometry holds drawable geometry
    Instance = 2,     // geometry holds a DecodedInsert
    Unsupported = 3,  // not converted, or its geometry could not be rebuilt
    Quarantined = 4,  // invalid record span, a decoder error, or values the document cannot hold
};

struct DecodedLine {
    Vec2 start;
    Vec2 end;
    friend bool operator==(const DecodedLine&, const DecodedLine&) = default;
};

struct DecodedPoint {
    Vec2 position;
    friend bool operator==(const DecodedPoint&, const DecodedPoint&) = default;
};

struct DecodedText {
    Vec2 position;     // the point the alignment anchors: the first alignment point, or the second one
    std::string text;  // as written, with its codes; lines separated by line feeds
    double height = 0.0;
    double rotation = 0.0;  // radians
    std::string style;      // upper-cased text style name
    bool isMText = false;
    double width = 0.0;  // a paragraph's wrapping width; the baseline length of an aligned or fit text
    TextAlignment alignment;
    double lineSpacing = 1.2;  // baseline to baseline, in heights
    // Attributes: 1 a block reference's value (ATTRIB), 2 a definition (ATTDEF), whose `text` is its default
    // value; their flags (group 70: 1 invisible, 2 constant) and tag.
    std::uint8_t attribute = 0;
    std::uint8_t attributeFlags = 0;
    std::string tag;
    friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

struct DecodedPath {
    std::vector<Vec2> points;
    bool closed = false;
    std::uint8_t entityType = 2;           // EntityType: 2 polyline path, 3 curve
    std::vector<PolylineVertex> vertices;  // exact bulged vertices, when the path has them
    std::optional<SplineData> spline;      // exact spline, when the path has one
    friend bool operator==(const DecodedPath&, const DecodedPath&) = default;
};

struct DecodedMultiPath {
    std::vector<std::vector<Vec2>> paths;
    bool closed = false;
    std::uint8_t entityType = 2;
    friend bool operator==(const DecodedMultiPath&, const DecodedMultiPath&) = default;
};

// A value kept on the heap, for a large member of a rare alternative that would otherwise widen every decoded
// row. Copies are deep and compare by value. A moved-from box is empty: it may only be destroyed or assigned.
template <class T>
class HeapValue {
public:
    HeapValue() : value_(std::make_unique<T>()) {}
    HeapValue(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: converts like the value
    HeapValue(const HeapValue& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    HeapValue(HeapValue&&) noexcept = default;
    HeapValue& operator=(HeapValue other) noexcept {
        value_.swap(other.value_);
        return *this;
    }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    friend bool operator==(const HeapValue& a, const HeapValue& b) {
        return a.value_ && b.value_ ? *a.value_ == *b.value_ : a.value_ == b.value_;
    }

private:
    std::unique_ptr<T> value_;
};

struct DecodedSurface {
    std::vector<std::vector<Vec2>> loops;
    HeapValue<SurfaceAppearance> appearance;
    friend bool operator==(const DecodedSurface&, const DecodedSurface&) = default;
};

struct DecodedDimension {
    Vec2 first;
    Vec2 second;
    Vec2 location;
    std::string blockName;  // upper-cased group 2: the block that draws the dimension, empty when none
    Vec2 blockOffset;       // group 12: where that block is moved to, (0, 0) when absent
    std::uint8_t kind = 0;  // group 70 without its flags: 0 linear ... 6 ordinate
    // Group 3 (the style), group 1 (the override text) and, for an angular one of two lines (whose first,
    // second and location are then groups 14, 10 and 16), where its lines start (13 and 15).
    DimensionNotes notes;
    friend bool operator==(const DecodedDimension&, const DecodedDimension&) = default;
};

struct DecodedInsert {
    std::string blockName;  // upper-cased
    Vec2 position;          // the insertion point as read (see insertFunction)
    double xScale = 1.0;
    double yScale = 1.0;
    double rotation = 0.0;  // radians
    Vec2 axisX{1, 0};       // x and y of the OCS x axis
    Vec2 axisY{0, 1};       // x and y of the OCS y axis
    std::int32_t columns = 1;
    std::int32_t rows = 1;
    double columnSpacing = 0.0;
    double rowSpacing = 0.0;
    friend bool operator==(const DecodedInsert&, const DecodedInsert&) = default;
};

// A CIRCLE or ARC of model space kept by its parameters when the decode leaves sampling to the store's build
// (see buildDecodedDatabases): arcPoints gives the points the DecodedPath of it would hold.
struct DecodedArc {
    Vec2 center;
    double radius = 0.0;
    double elevation = 0.0;
    double start = 0.0;  // radians
    double sweep = 0.0;  // radians
    std::uint32_t segments = 0;
    bool closed = false;  // a circle
    Vec3 xAxis{1, 0, 0};  // the OCS
    Vec3 yAxis{0, 1, 0};
    Vec3 normal{0, 0, 1};
    friend bool operator==(const DecodedArc&, const DecodedArc&) = default;
};

// The points of the arc: segments of them for a circle, segments + 1 for an arc, in world millimetres.
std::vector<Vec2> arcPoints(const DecodedArc& arc);

using DecodedGeometry = std::variant<std::monostate, DecodedLine, DecodedPoint, DecodedText, DecodedPath,
                                     DecodedMultiPath, DecodedSurface, DecodedDimension, DecodedInsert, DecodedArc>;

struct DecodedRecord {
    std::uint8_t recordClass = 7;  // RecordClass of the row
    DecodeStatus status = DecodeStatus::Skipped;
    std::string typeName;  // upper-cased record type
    std::string layer = "0";
    std::string handle;
    bool hasTrueColor = false;
    std::uint32_t trueColor = 0;
    bool hasColor = false;
    std::int32_t color = 256;
    std::string linetype = "BYLAYER";
    double linetypeScale = 1.0;
    bool geometric = false;    // every class but annotation and deferred
    bool approximate = false;  // a SPLINE rebuilt from fit points
    DecodedGeometry geometry;
    std::string message;  // diagnostic; empty when there is none
    // A model-space path whose sampled points the decode dropped (the store samples its vertices or spline
    // itself): the points its store entity will take (storePointsGuess). 0 for every other row.
    std::uint64_t droppedPathPoints = 0;

    friend bool operator==(const DecodedRecord&, const DecodedRecord&) = default;
};

// A generous guess of the points the store's point arena takes for a path: the store samples bulges twice as
// finely as the decode.
inline std::uint64_t storePointsGuess(const DecodedPath& path) {
    return path.points.size() * (path.vertices.empty() ? 1 : 2) + path.vertices.size();
}

// The decoded rows of one record list. A large drawing has millions of rows of several hundred bytes each:
// they live in blocks of kRowsPerBlock rows, each allocated, built and later destroyed and freed by one of the
// decode workers, so that no single thread first writes (and faults in) or frees them all. Rows are read and
// written by index, like a vector's.
class DecodedRecordDb {
public:
    static constexpr std::size_t kRowsPerBlock = 4096;

    DecodedRecordDb() = default;
    DecodedRecordDb(const DecodedRecordDb& other);
    DecodedRecordDb(DecodedRecordDb&& other) noexcept;
    DecodedRecordDb& operator=(DecodedRecordDb other) noexcept;
    ~DecodedRecordDb();

    // Replaces the rows with `rows` default rows, built on up to `workers` threads.
    void reset(std::size_t rows, unsigned workers = 1);
    // Destroys and frees every row on up to `workers` threads.
    void clear(unsigned workers = 1);
    // Destroys and frees the whole blocks of rows before `end` on up to `workers` threads, for a pass done with
    // the rows it walked: the size stays, but those rows are no longer held and may not be read or written.
    void releaseBefore(std::size_t end, unsigned workers = 1);
    bool held(std::size_t i) const { return blocks_[i / kRowsPerBlock] != nullptr; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    DecodedRecord& operator[](std::size_t i) { return blocks_[i / kRowsPerBlock][i % kRowsPerBlock]; }
    const DecodedRecord& operator[](std::size_t i) const { return blocks_[i / kRowsPerBlock][i % kRowsPerBlock]; }

    friend bool operator==(const DecodedRecordDb& a, const DecodedRecordDb& b);

private:
    std::size_t blockRows(std::size_t block) const;

    std::vector<DecodedRecord*> blocks_;  // each of kRowsPerBlock rows, the last of the rest; null when released
    std::size_t size_ = 0;
};

}  // namespace ov
