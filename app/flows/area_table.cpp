// The area table: closed entities measured one by one, lines and open paths snapped end to end per layer and
// traced into loops, every outline tested for simplicity; and its CSV file.

#include "app/flows/area_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <unordered_set>

#include "core/commands/ops_measure.h"
#include "core/document/document.h"
#include "core/document/staged_file.h"
#include "core/geometry/number_text.h"
#include "core/geometry/taylor_flood_region.h"
#include "export/plot/simple_ring.h"

namespace ov {

namespace {

// One stitching edge: its end points as stored in the entity, and the entity.
struct EdgeSource {
    Vec2 start, end;
    std::uint64_t entityId = 0;
};

// The snapped vertices of one layer: a point joins the first vertex within the snapping distance among the
// nine grid cells around its own (cells in x-major order, each in creation order), else it becomes a vertex.
// The cells live in an open-addressing table whose slots chain their vertices through `nextInCell`, so a
// lookup allocates nothing: stitching snaps two points per edge and looks into nine cells for each.
class VertexIndex {
public:
    // The slot count must be a power of two, because find() masks the hash instead of dividing;
    // grow() keeps it so by doubling. The distance must be finite and above zero, since
    // coordinates are divided by it.
    explicit VertexIndex(double distance) : d_(distance) { slots_.resize(1024); }

    // The vertex of a point; false when the point gets none.
    bool snap(Vec2 p, std::uint32_t& vertex) {
        if (!isFinite(p)) return false;
        // Cells are d_ wide and centred on multiples of d_. With d_ = 1e-4, x = 0.00026 gives 2.6
        // and so cell 3, and the search covers cells 2 to 4.
        const double cx = std::round(p.x / d_), cy = std::round(p.y / d_);
        constexpr double kLimit = 2305843009213693952.0;  // 2^61
        // Converting a double outside the integer's range is undefined; this bound rules that out
        // and leaves room for the steps to the neighbouring cells.
        if (!std::isfinite(cx) || !std::isfinite(cy) || std::fabs(cx) > kLimit || std::fabs(cy) > kLimit) return false;
        const auto ix = static_cast<std::int64_t>(cx), iy = static_cast<std::int64_t>(cy);
        for (std::int64_t x = ix - 1; x <= ix + 1; ++x)
            for (std::int64_t y = iy - 1; y <= iy + 1; ++y) {
                const Slot& slot = slots_[find(x, y)];
                if (!slot.used) continue;
                // The first vertex in reach wins, not the nearest. With d_ = 1 and vertices at x =
                // 0 and x = 1.5, a point at x = 1 joins the one at 0, because cell 0 is searched
                // first.
                for (std::uint32_t v = slot.head; v != kNone; v = nextInCell_[v]) {
                    const double dx = vertices_[v].x - p.x, dy = vertices_[v].y - p.y;
                    if (std::fabs(dx) <= d_ && std::fabs(dy) <= d_ && std::hypot(dx, dy) <= d_) {
                        vertex = v;
                        return true;
                    }
                }
            }
        // Vertex numbers have 32 bits, and the highest value is kept for kNone.
        if (vertices_.size() >= 0xFFFFFFFFull) return false;
        vertex = static_cast<std::uint32_t>(vertices_.size());
        // A vertex stays where its first point was; points that join later do not move it. The
        // order in which edges arrive can therefore change what joins.
        vertices_.push_back(p);
        nextInCell_.push_back(kNone);
        Slot* slot = &slots_[find(ix, iy)];
        if (!slot->used) {
            // At most half of the slots are ever used: with 1024 slots the 513th cell triggers the
            // doubling. Growing replaces the table, so the slot has to be looked up again.
            if (2 * (used_ + 1) > slots_.size()) {
                grow();
                slot = &slots_[find(ix, iy)];
            }
            *slot = Slot{ix, iy, vertex, vertex, true};
            ++used_;
        } else {
            // Appending at the tail keeps the chain in creation order, which the search above
            // relies on.
            nextInCell_[slot->tail] = vertex;
            slot->tail = vertex;
        }
        return true;
    }

    const std::vector<Vec2>& vertices() const { return vertices_; }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Slot {
        std::int64_t x = 0, y = 0;
        std::uint32_t head = kNone, tail = kNone;
        bool used = false;
    };

    // The slot of a cell, or the free slot where it would go.
    std::size_t find(std::int64_t x, std::int64_t y) const {
        const std::size_t mask = slots_.size() - 1;
        std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= h >> 29;
        // Linear probing: a free slot proves the cell absent, since slots are never released. The
        // half-empty table guarantees that the loop ends.
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.used || (s.x == x && s.y == y)) return i;
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        // After the swap slots_ is the empty table of double size, so find() places the old slots
        // by the new mask. The chains hold vertex numbers, not slot positions, and stay valid.
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.used) slots_[find(s.x, s.y)] = s;
    }

    double d_;
    std::vector<Vec2> vertices_;
    std::vector<std::uint32_t> nextInCell_;
    std::vector<Slot> slots_;
    // Counts occupied cells, not vertices; several vertices can share a cell.
    std::size_t used_ = 0;
};

// The loops of one layer's edges, as rows; every edge that ends in no valid loop counts as open.
void stitchLayer(const Document& document, const std::vector<EdgeSource>& sources, double distance,
                 AreaTableReport& report, std::vector<AreaTableRow>& rows) {
    VertexIndex index(distance);
    // Kept edge e has its vertices at positions 2e and 2e + 1 here and its source at kept[e]. The
    // three pushes below must stay together, because the traced loops name edges by e.
    std::vector<std::uint32_t> edges;  // vertex pairs of the kept edges
    std::vector<const EdgeSource*> kept;
    edges.reserve(sources.size() * 2);
    kept.reserve(sources.size());
    for (const EdgeSource& source : sources) {
        std::uint32_t a = 0, b = 0;
        const bool snappedA = index.snap(source.start, a);
        const bool snappedB = index.snap(source.end, b);
        // Both ends on one vertex means the edge is no longer than snapping can tell apart; it
        // cannot carry a loop and counts as open.
        if (!snappedA || !snappedB || a == b) {
            ++report.openEdges;
            continue;
        }
        edges.push_back(a);
        edges.push_back(b);
        kept.push_back(&source);
    }
    if (kept.empty()) return;

    dud_loops loops{};
    const std::vector<Vec2>& vertices = index.vertices();
    if (dud_trace_closed_loops(vertices.data(), vertices.size(), edges.data(), kept.size(), &loops) != 0) {
        // When tracing fails, the layer yields no rows and its kept edges are counted as open, on
        // top of those dropped above.
        report.openEdges += kept.size();
        return;
    }
    std::vector<area_csv_detail::OutlineEdge> outline;
    for (std::uint64_t l = 0; l < loops.loop_count; ++l) {
        const dud_loop& loop = loops.loops[l];
        const std::span<const std::uint32_t> walk(loops.loop_edges + loop.first_edge, loop.edge_count);
        // The simplicity test sees each piece's own ends, not the snapped vertices.
        outline.clear();
        for (const std::uint32_t e : walk) outline.push_back({kept[e]->start, kept[e]->end});
        if (area_csv_detail::hasInvalidIntersections(std::span<const area_csv_detail::OutlineEdge>(outline)) ||
            !std::isfinite(loop.area) || !(loop.area > 0)) {
            // A refused loop adds its number of edges to the open count, not one.
            report.openEdges += loop.edge_count;
            continue;
        }
        AreaTableRow row;
        row.kind = 1;
        row.area = loop.area;
        for (const std::uint32_t e : walk) row.sourceIds.push_back(kept[e]->entityId);
        // An open path can put several of its segments into one loop, so its id repeats. Ids 7, 3,
        // 7 become 3, 7; the row then goes by the smallest id, 3, and takes that entity's layer.
        std::sort(row.sourceIds.begin(), row.sourceIds.end());
        row.sourceIds.erase(std::unique(row.sourceIds.begin(), row.sourceIds.end()), row.sourceIds.end());
        row.entityId = row.sourceIds.front();
        const EntityStyle* style = document.geometry.styleView(row.entityId);
        row.layerId = style ? style->layer : 0;
        report.totalArea += row.area;
        rows.push_back(std::move(row));
    }
    // These edges are in no traced loop at all, so they do not overlap with the refused loops
    // counted above.
    report.openEdges += loops.unlooped_edge_count;
    // Each walk points into this memory, so it is released only after the rows have copied what
    // they need.
    dud_free_loops(&loops);
}

}  // namespace

// Kind 1 is set by the stitching; the rows of single entities carry their EntityType number
// instead. An unlisted kind leaves the CSV field empty.
const char* areaKindName(std::uint8_t kind) {
    switch (kind) {
        case 1: return "STITCHED_LOOP";
        case 2: return "POLYLINE";
        case 3: return "CURVE";
        case 5: return "SURFACE";
        default: return "";
    }
}

AreaTableReport buildAreaTable(const Document& document, const AreaTableOptions& options) {
    AreaTableReport report;
    const GeometryStore& store = document.geometry;
    // A layer filter overrides the selection, and an empty selection means the whole drawing, not
    // an empty table.
    const bool fromSelection = options.selectionOnly && !options.layerOnly && !document.selectedEntities.empty();
    const std::span<const std::uint64_t> candidates =
        fromSelection ? std::span<const std::uint64_t>(document.selectedEntities) : store.entityIds();
    std::unordered_set<std::uint64_t> isolated;
    if (document.isolationActive) isolated.insert(document.isolatedEntities.begin(), document.isolatedEntities.end());

    std::map<std::uint32_t, std::vector<EdgeSource>> stitching;  // by layer id
    std::vector<AreaTableRow> rows;
    std::vector<Vec2> outline;
    for (const std::uint64_t id : candidates) {
        // Selected ids may name entities that are not in the store; they are passed over.
        if (!store.exists(id)) continue;
        const EntityStyle* style = store.styleView(id);
        if (!style || (style->flags & style_flags::kComponentOnly)) continue;
        const LayerRecord* layer = document.layers.view(style->layer);
        if (!layer || !layer->on || layer->frozen) continue;
        if (document.isolationActive && !isolated.contains(id)) continue;
        if (options.layerOnly && style->layer != options.layerId) continue;

        const EntityType type = store.typeOf(id);
        if (type == EntityType::Line) {
            if (!options.stitchLines) continue;
            const LineRec* line = store.lineView(id);
            // A line has no area of its own, so it matters only as an edge, grouped with others of
            // its layer.
            if (line) stitching[style->layer].push_back({line->a, line->b, id});
            continue;
        }
        bool closedPath = false;
        if (type == EntityType::Polyline || type == EntityType::Curve) {
            const PathRec* path = store.pathView(id);
            if (!path) continue;
            closedPath = path->closed;
            if (closedPath) {
                std::span<const Vec2> points = store.pathPointSpan(id);
                // A closed path may repeat its first point at the end: A, B, C, A is tested as A,
                // B, C, which avoids a closing edge of zero length.
                if (points.size() >= 2 && points.back() == points.front()) points = points.first(points.size() - 1);
                if (area_csv_detail::hasInvalidIntersections(points)) continue;  // neither a region nor stitched
            }
        } else if (type != EntityType::Surface) {
            continue;
        }
        const std::optional<double> area = ops::entityArea(store, id);
        // An entity with an area of its own becomes a row here and is not stitched as well, so its
        // area is not counted twice.
        if (area && std::isfinite(*area) && *area > 0) {
            rows.push_back({id, style->layer, static_cast<std::uint8_t>(type), *area, {id}});
            report.totalArea += *area;
            continue;
        }
        // From here on there is no usable area. Only open paths go on to stitching; a closed path
        // or a surface is dropped without counting as open edges.
        if (!options.stitchLines || closedPath || type == EntityType::Surface) continue;
        const std::span<const Vec2> points = store.pathPointSpan(id);
        std::vector<EdgeSource>& list = stitching[style->layer];
        // Four points give three edges, all with the same id. Writing i + 1 < size instead of i <
        // size - 1 keeps an empty path from wrapping the unsigned size.
        for (std::size_t i = 0; i + 1 < points.size(); ++i) list.push_back({points[i], points[i + 1], id});
    }

    // NaN, infinity, zero and negative tolerances fall back to 1e-4, which gives VertexIndex the
    // positive divisor it needs.
    const double distance = std::isfinite(options.tolerance) && options.tolerance > 0 ? options.tolerance : 1e-4;
    // Each layer gets its own vertex index, so edges on different layers never join even where
    // their ends coincide.
    for (const auto& [layerId, sources] : stitching) stitchLayer(document, sources, distance, report, rows);

    // Single entities and stitched loops were appended in separate passes; sorting brings them
    // into one order by id, then kind.
    std::sort(rows.begin(), rows.end(), [](const AreaTableRow& a, const AreaTableRow& b) {
        return a.entityId < b.entityId || (a.entityId == b.entityId && a.kind < b.kind);
    });
    report.rows = std::move(rows);
    return report;
}

// The factor 1000000 takes the drawing unit as a millimetre: an area of 2500000 prints as 2500000
// and 2.5. Fifteen significant digits keep nearly all of a double's precision.
std::string areaTableCsv(const AreaTableReport& report) {
    std::string text = "entity_id,layer_id,entity_type,area_mm2,area_m2\n";
    for (const AreaTableRow& row : report.rows) {
        text += std::to_string(row.entityId) + "," + std::to_string(row.layerId) + "," + areaKindName(row.kind) + "," +
                formatText("%.15g", row.area) + "," + formatText("%.15g", row.area / 1000000.0) + "\n";
    }
    return text;
}

bool exportAreaTableCsv(const Document& document, const std::filesystem::path& destination, AreaTableReport* report,
                        std::string* error, const AreaTableOptions& options) {
    auto fail = [error](const char* message) {
        if (error) *error = message;
        return false;
    };
    if (destination.empty()) return fail("Destination is required");
    AreaTableReport table = buildAreaTable(document, options);
    // A table without rows is a failure, and the destination is not touched.
    if (table.rows.empty()) return fail("No eligible closed regions on the selected layer");

    const WholeFileWords words{"Cannot create CSV destination", "Failed writing area CSV",
                               "Could not commit CSV destination"};
    // The three texts belong to the stages of the write; the one returned reaches the caller as
    // the error.
    if (const std::optional<std::string> failure = writeWholeFile(destination, words, areaTableCsv(table))) {
        if (error) *error = *failure;
        return false;
    }
    // The caller's report is filled only once the file is written; on failure it keeps its old
    // content.
    if (report) *report = std::move(table);
    if (error) error->clear();
    return true;
}

}  // namespace ov

namespace ov::app {

// Options for exporting one layer: layerOnly makes the table ignore any selection, and lines and
// open paths on the layer are stitched into loops.
AreaTableOptions areaCsvOptions(std::uint32_t layerId) {
    AreaTableOptions options;
    options.layerId = layerId;
    options.layerOnly = true;
    options.selectionOnly = false;
    options.stitchLines = true;
    options.tolerance = 1e-4;
    return options;
}

}  // namespace ov::app
