/*
 * Sorts DXF records into classes and builds a column table from the result. classifyRecords groups
 * the records into spans, listed both in file order and per class; buildPropertyDb then takes that
 * list and writes one row per valid span, with layer and block names replaced by ids. Both have a
 * threaded form that cuts the work into pieces and joins them in order, so that it gives the same
 * result as the single pass. Separately, decodeStyleAttrs reads the style groups of one record,
 * and aciRgb maps a color index to RGB.
 */
#include "import/dxf/record_classification.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/drawing/plot_style_table.h"
#include "record_access.h"
#include "record_lists.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

// Matches the type name exactly, case included, and looks at the length first so that few strings
// are compared. Anything unlisted is Deferred, which includes a VERTEX or SEQEND met outside a
// POLYLINE.
RecordClass classOf(const std::string& t) {
    switch (t.size()) {
        case 3:
            if (t == "ARC") return RecordClass::Curve;
            break;
        case 4:
            if (t == "LINE") return RecordClass::Line;
            if (t == "TEXT") return RecordClass::Annotation;
            break;
        case 5:
            if (t == "POINT") return RecordClass::Point;
            if (t == "MLINE") return RecordClass::Polyline;
            if (t == "MTEXT") return RecordClass::Annotation;
            if (t == "HATCH" || t == "SOLID" || t == "TRACE") return RecordClass::Surface;
            break;
        case 6:
            if (t == "INSERT") return RecordClass::BlockInsert;
            if (t == "CIRCLE") return RecordClass::Curve;
            if (t == "SPLINE") return RecordClass::Curve;
            if (t == "ATTRIB" || t == "ATTDEF") return RecordClass::Annotation;
            break;
        case 7:
            if (t == "ELLIPSE") return RecordClass::Curve;
            break;
        case 8:
            if (t == "POLYLINE") return RecordClass::Polyline;
            break;
        case 9:
            if (t == "DIMENSION") return RecordClass::Annotation;
            break;
        case 10:
            if (t == "LWPOLYLINE") return RecordClass::Polyline;
            break;
        default: break;
    }
    return RecordClass::Deferred;
}

// 32-bit FNV-1a. Equal text always gives equal hashes, but different texts can collide, so a match
// alone does not prove two owners the same.
std::uint32_t fnv1a32(std::string_view bytes) {
    std::uint32_t h = 0x811C9DC5u;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// Name -> 1-based id in first-met order.
class NameDictionary {
public:
    // Keeps a reference to the caller's vector, which must outlive the dictionary and start empty:
    // an id is the vector's size after the push, so name id i sits at names[i - 1] and 0 stays
    // free for "no name".
    explicit NameDictionary(std::vector<std::string>& names) : names_(names) {}
    std::uint32_t idOf(std::string name) {
        const auto [it, added] = ids_.try_emplace(std::move(name), 0u);
        if (added) {
            // The argument has been moved into the map by now, so the name is copied from the key.
            names_.push_back(it->first);
            it->second = static_cast<std::uint32_t>(names_.size());
        }
        return it->second;
    }

private:
    std::vector<std::string>& names_;
    std::unordered_map<std::string, std::uint32_t> ids_;
};

}  // namespace

namespace {

// The spans of records [from, to) as one pass from `from` finds them.
void classifyRange(const std::vector<EntityRecord>& records, std::size_t from, std::size_t to,
                   ImportClassificationCache& out) {
    std::size_t i = from;
    while (i < to) {
        const std::string& t = records[i].type;
        std::size_t b = i + 1;
        RecordClass c;
        if (t == "POLYLINE") {
            while (b < to && records[b].type == "VERTEX") ++b;
            // The SEQEND belongs to the span. Without one, the polyline ends before the first
            // record that is not a VERTEX, so POLYLINE, VERTEX, VERTEX, LINE gives the spans [0,
            // 3) and [3, 4).
            if (b < to && records[b].type == "SEQEND") ++b;
            c = RecordClass::Polyline;
        } else {
            c = classOf(t);
        }
        const RecordSpan span{i, b};
        out.byClass[static_cast<std::size_t>(c)].push_back(span);
        out.ordered.push_back({static_cast<std::uint8_t>(c), span});
        i = b;
    }
}

}  // namespace

ImportClassificationCache classifyRecords(const std::vector<EntityRecord>& records) {
    ImportClassificationCache out;
    out.ordered.reserve(records.size());
    classifyRange(records, 0, records.size(), out);
    return out;
}

ImportClassificationCache classifyRecords(const std::vector<EntityRecord>& records, unsigned workers) {
    const std::size_t n = records.size();
    // Below 32768 records, or with one worker, the single pass does the job.
    if (workers <= 1 || n < (std::size_t{1} << 15)) return classifyRecords(records);
    // Pieces start at records that are neither VERTEX nor SEQEND: a span always starts there, so every piece
    // classifies as the whole pass does.
    const std::size_t pieces = std::min<std::size_t>(n / 8192 + 1, std::size_t{4} * workers);
    // Piece p covers [bounds[p], bounds[p + 1]); the extra last entry stays n, so the final piece
    // reaches the end of the records.
    std::vector<std::size_t> bounds(pieces + 1, n);
    bounds[0] = 0;
    for (std::size_t p = 1; p < pieces; ++p) {
        // A long polyline can push one cut past the next nominal ones. Taking the maximum keeps
        // the bounds ascending, and the pieces in between become empty instead of overlapping.
        std::size_t b = std::max(n * p / pieces, bounds[p - 1]);
        while (b < n && (records[b].type == "VERTEX" || records[b].type == "SEQEND")) ++b;
        bounds[p] = b;
    }
    std::vector<ImportClassificationCache> parts(pieces);
    // Each piece writes only to its own entry of parts, so the workers need no lock.
    parallelFor(pieces, workers, [&](std::size_t p) {
        parts[p].ordered.reserve(bounds[p + 1] - bounds[p]);
        classifyRange(records, bounds[p], bounds[p + 1], parts[p]);
    });
    ImportClassificationCache out;
    std::size_t ordered = 0;
    for (const ImportClassificationCache& part : parts) ordered += part.ordered.size();
    out.ordered.reserve(ordered);
    for (std::size_t c = 0; c < kRecordClassCount; ++c) {
        std::size_t spans = 0;
        for (const ImportClassificationCache& part : parts) spans += part.byClass[c].size();
        out.byClass[c].reserve(spans);
    }
    // Joining in piece order keeps file order in the ordered list and within each class.
    for (const ImportClassificationCache& part : parts) {
        out.ordered.insert(out.ordered.end(), part.ordered.begin(), part.ordered.end());
        for (std::size_t c = 0; c < kRecordClassCount; ++c)
            out.byClass[c].insert(out.byClass[c].end(), part.byClass[c].begin(), part.byClass[c].end());
    }
    return out;
}

namespace {

// The columns of one row; the layer and block name ids are those of `layers` and `blocks`.
void fillRow(CompactPropertyDb& db, std::size_t row, const EntityRecord& r, const ClassifiedSpan& entry,
             NameDictionary& layers, NameDictionary& blocks) {
    db.recordClass[row] = entry.recordClass;
    // The narrowing is lossless because both callers keep span indices below 2^32.
    db.begin[row] = static_cast<std::uint32_t>(entry.span.begin);
    db.end[row] = static_cast<std::uint32_t>(entry.span.end);
    const std::string_view* layer = firstValue(r, 8);
    // A record without group 8 counts as being on layer "0". Upper-casing makes names that differ
    // only in case share one id.
    db.layerId[row] = layers.idOf(upper(layer ? *layer : "0"));
    const bool insert = r.type == "INSERT";
    std::uint32_t blockId = 0;
    if (insert) {
        const std::string_view* name = firstValue(r, 2);
        if (name && !name->empty()) blockId = blocks.idOf(upper(*name));
    }
    // 0 means that the row is no INSERT or that its block name is missing or empty; real ids start
    // at 1.
    db.blockNameId[row] = blockId;
    const std::string_view* owner = firstValue(r, 330);
    db.ownerHash[row] = fnv1a32(owner ? *owner : std::string_view());
    const auto c = static_cast<RecordClass>(entry.recordClass);
    std::uint16_t flags = 0;
    // An INSERT has the class BlockInsert, so its row carries both the geometric and the insert
    // flag.
    if (c != RecordClass::Annotation && c != RecordClass::Deferred) flags |= CompactPropertyDb::kRowGeometric;
    if (insert) flags |= CompactPropertyDb::kRowInsert;
    db.flags[row] = flags;
}

// Keeps the seven columns equally long. The threaded build calls it once before its workers start,
// so they fill separate elements without any reallocation.
void resizeColumns(CompactPropertyDb& db, std::size_t rows) {
    db.recordClass.resize(rows);
    db.begin.resize(rows);
    db.end.resize(rows);
    db.layerId.resize(rows);
    db.blockNameId.resize(rows);
    db.ownerHash.resize(rows);
    db.flags.resize(rows);
}

}  // namespace

CompactPropertyDb buildPropertyDb(const std::vector<EntityRecord>& records,
                                  const ImportClassificationCache& classification) {
    CompactPropertyDb db;
    const std::size_t rows = classification.ordered.size();
    db.recordClass.reserve(rows);
    db.begin.reserve(rows);
    db.end.reserve(rows);
    db.layerId.reserve(rows);
    db.blockNameId.reserve(rows);
    db.ownerHash.reserve(rows);
    db.flags.reserve(rows);
    NameDictionary layers(db.layerNames);
    NameDictionary blocks(db.blockNames);
    const std::uint64_t n = records.size();
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
    for (const ClassifiedSpan& entry : classification.ordered) {
        const RecordSpan s = entry.span;
        // Invalid spans get no row, so a row number can be lower than the entry's position in the
        // classification. The end is exclusive and may equal n.
        if (!(s.begin < n && s.end <= n && s.begin < s.end)) continue;
        if (s.begin >= kLimit || s.end >= kLimit)
            throw std::length_error("DXF record table exceeds compact property index range");
        const std::size_t row = db.rows();
        resizeColumns(db, row + 1);
        fillRow(db, row, records[s.begin], entry, layers, blocks);
    }
    return db;
}

CompactPropertyDb buildPropertyDb(const std::vector<EntityRecord>& records,
                                  const ImportClassificationCache& classification, unsigned workers) {
    const std::vector<ClassifiedSpan>& ordered = classification.ordered;
    const std::size_t rows = ordered.size();
    const std::uint64_t n = records.size();
    // Tables of 2^32 records or more go to the single pass, which has the range check; below that,
    // a valid span's end is at most n and fits its column.
    if (workers <= 1 || rows < (std::size_t{1} << 15) || n >= (std::uint64_t{1} << 32))
        return buildPropertyDb(records, classification);
    // Every piece names its layers and blocks in the order it meets them; the pieces' names then join the
    // file's dictionaries piece by piece, which meets every name in the order one pass would.
    const std::size_t pieces = std::min<std::size_t>(rows / 8192 + 1, std::size_t{4} * workers);
    struct Names {
        std::vector<std::string> layers, blocks;
        bool spansValid = true;
    };
    std::vector<Names> names(pieces);
    CompactPropertyDb db;
    resizeColumns(db, rows);
    parallelFor(pieces, workers, [&](std::size_t p) {
        NameDictionary layers(names[p].layers), blocks(names[p].blocks);
        // The ranges meet without gap or overlap: piece p ends where p + 1 starts. The renumbering
        // below must use the same formula, since a row's ids only make sense with the names of the
        // piece that wrote it.
        for (std::size_t row = rows * p / pieces; row < rows * (p + 1) / pieces; ++row) {
            const RecordSpan s = ordered[row].span;
            if (!(s.begin < n && s.end <= n && s.begin < s.end)) {
                names[p].spansValid = false;
                return;
            }
            fillRow(db, row, records[s.begin], ordered[row], layers, blocks);
        }
    });
    for (const Names& piece : names)
        if (!piece.spansValid) return buildPropertyDb(records, classification);
    std::vector<std::vector<std::uint32_t>> layerIds(pieces), blockIds(pieces);
    NameDictionary layers(db.layerNames), blocks(db.blockNames);
    for (std::size_t p = 0; p < pieces; ++p) {
        // Entry i of layerIds[p] is the final id of the piece's own id i + 1. If piece 0 met "0"
        // and "WALLS" and piece 1 met "WALLS" and "DOORS", layerIds[1] is {2, 3}.
        for (std::string& name : names[p].layers) layerIds[p].push_back(layers.idOf(std::move(name)));
        for (std::string& name : names[p].blocks) blockIds[p].push_back(blocks.idOf(std::move(name)));
    }
    parallelFor(pieces, workers, [&](std::size_t p) {
        for (std::size_t row = rows * p / pieces; row < rows * (p + 1) / pieces; ++row) {
            // Each row has a layer id of at least 1, so subtracting 1 is valid here; block ids may
            // be 0 and need the test first.
            db.layerId[row] = layerIds[p][db.layerId[row] - 1];
            if (db.blockNameId[row] != 0) db.blockNameId[row] = blockIds[p][db.blockNameId[row] - 1];
        }
    });
    return db;
}

RawStyleAttrs decodeStyleAttrs(const EntityRecord& record) {
    // The first pair of each group, found in one pass over the record.
    const std::string_view *layer = nullptr, *handle = nullptr, *trueColor = nullptr, *color = nullptr,
                           *linetype = nullptr, *scale = nullptr;
    for (const Pair& p : record.pairs) {
        switch (p.code) {
            case 8: layer = layer ? layer : &p.value; break;
            case 5: handle = handle ? handle : &p.value; break;
            case 420: trueColor = trueColor ? trueColor : &p.value; break;
            case 62: color = color ? color : &p.value; break;
            case 6: linetype = linetype ? linetype : &p.value; break;
            case 48: scale = scale ? scale : &p.value; break;
            default: break;
        }
    }
    RawStyleAttrs a;
    // The layer and linetype are upper-cased, while the handle keeps its spelling.
    if (layer) a.layer = upper(*layer);
    if (handle) a.handle = *handle;
    if (trueColor) {
        const auto rgb = toU32(*trueColor);
        // An unreadable true color stops the decoding with an exception, whereas the color index
        // and linetype scale have fallback values.
        if (!rgb) throw std::invalid_argument("invalid TrueColor group 420");
        a.hasTrueColor = true;
        // Only the low 24 bits are kept, so 0x01FF8000 becomes 0xFF8000.
        a.trueColor = *rgb & 0xFFFFFFu;
    }
    if (color) {
        a.hasColor = true;
        // The fallback 256 lies outside the 1 to 255 that aciRgb looks up; hasColor is set even
        // then.
        a.color = toInt(*color, 256);
    }
    if (linetype) a.linetype = upper(*linetype);
    if (scale) {
        const double s = std::fabs(toDouble(*scale, 1.0));
        // The sign is dropped, so -2.5 becomes 2.5; zero, tiny and non-finite scales become 1.0.
        a.linetypeScale = std::isfinite(s) && s > 1e-12 ? s : 1.0;
    }
    return a;
}

std::uint32_t aciRgb(std::int32_t index) {
    // Must come before the cast to eight bits, which would turn 257 into 1. Indices outside the
    // range, negative ones included, give white.
    if (index < 1 || index > 255) return 0xFFFFFF;
    return PlotStyleTable::aciRgb(static_cast<std::uint8_t>(index));
}

}  // namespace ov
