#pragma once
// Sorting one record list into record classes (an old-style POLYLINE grouped with its VERTEX records and
// SEQEND), the compact column database whose rows are the jobs of the entity decode, the style groups of one
// entity record, and DXF colour numbers as RGB.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "import/dxf/dxf_records.h"

namespace ov {

enum class RecordClass : std::uint8_t {
    BlockInsert = 0,  // INSERT
    Line = 1,         // LINE
    Point = 2,        // POINT
    Polyline = 3,     // POLYLINE with its VERTEX and SEQEND records, LWPOLYLINE, MLINE
    Curve = 4,        // ARC, CIRCLE, ELLIPSE, SPLINE
    Annotation = 5,   // TEXT, MTEXT, ATTRIB, ATTDEF, DIMENSION
    Surface = 6,      // HATCH
    Deferred = 7,     // everything else, stray VERTEX and SEQEND included
};
inline constexpr std::size_t kRecordClassCount = 8;

struct ClassifiedSpan {
    std::uint8_t recordClass = 7;
    RecordSpan span;
};

struct ImportClassificationCache {
    std::array<std::vector<RecordSpan>, kRecordClassCount> byClass;  // per class, in record order
    std::vector<ClassifiedSpan> ordered;  // every span once, in record order, covering the list without gaps
};

// One row per span of `ordered`; 23 bytes a row in the columns.
struct CompactPropertyDb {
    std::vector<std::uint8_t> recordClass;
    std::vector<std::uint32_t> begin;
    std::vector<std::uint32_t> end;
    std::vector<std::uint32_t> layerId;      // 1-based into layerNames
    std::vector<std::uint32_t> blockNameId;  // 1-based into blockNames for an INSERT with a name; else 0
    std::vector<std::uint32_t> ownerHash;    // FNV-1a of group 330 (of "" when absent)
    std::vector<std::uint16_t> flags;        // kRowGeometric | kRowInsert
    std::vector<std::string> layerNames;     // distinct upper-cased layer names, first met first
    std::vector<std::string> blockNames;     // distinct upper-cased INSERT block names, first met first

    static constexpr std::uint16_t kRowGeometric = 1;
    static constexpr std::uint16_t kRowInsert = 2;
    static constexpr std::size_t kRowBytes = 23;

    std::size_t rows() const { return recordClass.size(); }
};

// The style groups of one entity record, still in DXF terms.
struct RawStyleAttrs {
    std::string layer = "0";  // group 8, upper-cased
    std::string handle;       // group 5
    bool hasTrueColor = false;
    std::uint32_t trueColor = 0;  // group 420, low 24 bits
    bool hasColor = false;
    std::int32_t color = 256;          // group 62; 256 BYLAYER, 0 BYBLOCK
    std::string linetype = "BYLAYER";  // group 6, upper-cased
    double linetypeScale = 1.0;        // |group 48|, 1.0 unless finite and above 1e-12
};

ImportClassificationCache classifyRecords(const std::vector<EntityRecord>& records);

// Throws std::length_error "DXF record table exceeds compact property index range" for a span index of 2^32
// or more. Spans outside the record list are left out.
CompactPropertyDb buildPropertyDb(const std::vector<EntityRecord>& records,
                                  const ImportClassificationCache& classification);

// Throws std::invalid_argument "invalid TrueColor group 420" when a group 420 is not an unsigned 32-bit
// number.
RawStyleAttrs decodeStyleAttrs(const EntityRecord& record);

// 0xRRGGBB of a DXF colour number 1..255; white for every other value.
std::uint32_t aciRgb(std::int32_t index);

}  // namespace ov
