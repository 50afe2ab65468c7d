/*
 * Runs in two passes: blocksReachingXrefs first marks the blocks worth entering, then Walk::run
 * goes down from the model-space rows with a stack of Frames, entering only marked blocks. INSERTs
 * of XREF blocks go to place, which files them by block name; other INSERTs push a child Frame
 * whose rows are scanned once per array cell. Both paths draw on the cell budget in spend. A
 * non-empty error ends the walk, and what was collected up to then stays in the result, so error
 * has to be read before uses.
 */
#include "dxf_xref_uses.h"

#include <unordered_map>
#include <unordered_set>

#include "core/geometry/entity.h"
#include "import/dxf/insert_function.h"
#include "import/dxf/materialize_decoded.h"

namespace ov {

namespace {

// The reference value the placements carry: none.
constexpr std::uint32_t kNoReference = 0xFFFFFFFFu;

// Null for a row whose status is not Instance or whose geometry is another kind; otherwise a
// pointer into the row itself, valid as long as the parsed file.
const DecodedInsert* insertOf(const DecodedRecord& row) {
    return row.status == DecodeStatus::Instance ? std::get_if<DecodedInsert>(&row.geometry) : nullptr;
}

// Column runs along x and row along y, the reverse of the argument order: row 1, column 2 with
// spacings 10 (columns) and 5 (rows) gives the offset (20, 5).
AffineFunction2D cellMap(const DecodedInsert& ins, Vec2 base, std::int64_t row, std::int64_t column) {
    return insertFunction(ins.position, base, ins.xScale, ins.yScale, ins.rotation,
                          {static_cast<double>(column) * ins.columnSpacing, static_cast<double>(row) * ins.rowSpacing},
                          ins.axisX, ins.axisY);
}

// The blocks whose content places an XREF block, at any depth (the XREF blocks themselves included).
std::unordered_set<std::string> blocksReachingXrefs(const ParsedDxf& dxf) {
    // The INSERT relation turned round, from a block name to the blocks placing it. If A places B
    // and B places XREF X, the search starts at X and marks B, then A. The pointers are to keys of
    // dxf.blocks, which stays unchanged meanwhile.
    std::unordered_map<std::string, std::vector<const std::string*>> placedBy;
    std::vector<const std::string*> pending;
    std::unordered_set<std::string> reaching;
    for (const auto& [name, block] : dxf.blocks) {
        if (block.isXref && reaching.insert(name).second) pending.push_back(&name);
        for (std::size_t j = 0; j < block.decoded.size(); ++j)
            if (const DecodedInsert* ins = insertOf(block.decoded[j])) placedBy[ins->blockName].push_back(&name);
    }
    while (!pending.empty()) {
        const std::string* target = pending.back();
        pending.pop_back();
        const auto by = placedBy.find(*target);
        if (by == placedBy.end()) continue;
        // A block becomes pending only when first marked, so repeated INSERTs and blocks that
        // place each other cannot keep the loop going.
        for (const std::string* block : by->second)
            if (reaching.insert(*block).second) pending.push_back(block);
    }
    return reaching;
}

// One list of rows walked under one map: model space, or one cell after another of an INSERT of an ordinary
// block, whose content it is.
struct Frame {
    const DecodedRecordDb* rows = nullptr;
    std::size_t next = 0;
    AffineFunction2D map;
    std::uint64_t depth = 0;
    const DecodedInsert* insert = nullptr;
    const std::string* block = nullptr;
    Vec2 base;
    // The parent's map without this INSERT. Each cell's map is composed from it afresh, not from
    // the previous cell's map.
    AffineFunction2D outer;
    std::uint64_t cell = 0;
    std::uint64_t cells = 1;
};

class Walk {
public:
    Walk(const ParsedDxf& dxf, const LayerTable& layers) : dxf_(dxf), layers_(layers) {}

    DxfXrefUses run() {
        const std::unordered_set<std::string> reaching = blocksReachingXrefs(dxf_);
        // Nothing is walked here, so unresolvedTargets stays 0 even if some INSERT names a missing
        // block.
        if (reaching.empty()) return std::move(out_);
        std::vector<Frame> stack(1);
        stack.back().rows = &dxf_.decoded;
        std::unordered_set<std::string> onPath;
        while (!stack.empty() && out_.error.empty()) {
            Frame& f = stack.back();
            if (f.next == f.rows->size()) {
                if (f.insert && ++f.cell < f.cells) {
                    // Cells run row by row: with 2 rows and 3 columns, cell 4 is row 1, column 1.
                    const auto columns = static_cast<std::uint64_t>(f.insert->columns);
                    f.map = compose(f.outer, cellMap(*f.insert, f.base, static_cast<std::int64_t>(f.cell / columns),
                                                     static_cast<std::int64_t>(f.cell % columns)));
                    f.next = 0;
                    continue;
                }
                // Only blocks on the current descent count as a cycle; once left, the same block
                // may be entered again by a later INSERT.
                if (f.block) onPath.erase(*f.block);
                stack.pop_back();
                continue;
            }
            // Advanced before the row is handled, so that the parent goes on with the following
            // row when a child frame is popped.
            const DecodedRecord& row = (*f.rows)[f.next++];
            const DecodedInsert* ins = insertOf(row);
            if (!ins) continue;
            const auto target = dxf_.blocks.find(ins->blockName);
            if (target == dxf_.blocks.end()) {
                // Counted per visit: one such INSERT in a block walked for 6 cells adds 6.
                ++out_.unresolvedTargets;
                continue;
            }
            if (!reaching.contains(target->first)) continue;
            // An XREF block is placed and never entered, so rows stored in its own definition are
            // not walked.
            if (target->second.isXref) {
                place(row, *ins, target->first, target->second.base, f.map, f.depth);
                continue;
            }
            if (onPath.contains(target->first)) {
                ++out_.nestedCyclesCut;
                continue;
            }
            if (f.depth >= dxf_.blocks.size()) {
                out_.error = "BLOCK recursion depth exceeds definition count";
                break;
            }
            const std::uint64_t cells = cellCount(*ins);
            if (!spend(cells)) break;
            onPath.insert(target->first);
            Frame child;
            child.rows = &target->second.decoded;
            child.map = compose(f.map, cellMap(*ins, target->second.base, 0, 0));
            child.depth = f.depth + 1;
            child.insert = ins;
            child.block = &target->first;
            child.base = target->second.base;
            child.outer = f.map;
            child.cells = cells;
            // May move the stack's storage and leave f dangling, so everything needed from f is
            // copied into child first.
            stack.push_back(child);
        }
        return std::move(out_);
    }

private:
    static std::uint64_t cellCount(const DecodedInsert& ins) {
        return static_cast<std::uint64_t>(std::max(ins.rows, 1)) * static_cast<std::uint64_t>(std::max(ins.columns, 1));
    }

    bool spend(std::uint64_t cells) {
        // walked_ never exceeds the limit, so the subtraction cannot wrap, as a sum with a huge
        // cell count could. With 99990 spent, 10 more cells pass and 11 are refused.
        if (cells > kXrefPlacementCellLimit - walked_) {
            out_.error = "XREF INSERT cells exceed the limit of " + std::to_string(kXrefPlacementCellLimit);
            return false;
        }
        walked_ += cells;
        return true;
    }

    void place(const DecodedRecord& row, const DecodedInsert& ins, const std::string& block, Vec2 base,
               const AffineFunction2D& outer, std::uint64_t depth) {
        const bool nested = depth > 0;
        // A model-space array costs 1 whatever its size, as it yields one placement. A nested one
        // costs all its cells at each visit: 4 cells inside a block placed as 2 by 3 cost 6 + 6 *
        // 4 = 30.
        if (!spend(nested ? cellCount(ins) : 1)) return;
        // An index rather than a pointer is kept, because uses may reallocate as it grows.
        const auto found = useIndex_.try_emplace(block, out_.uses.size());
        if (found.second) out_.uses.emplace_back().block = block;
        DxfXrefUse& use = out_.uses[found.first->second];
        const EntityStyle style = decodedRowStyle(row, layers_.find(row.layer).value_or(0), 0);
        XrefPlacement p;
        p.sourceHandle = row.handle;
        p.styleWord = kNoReference;
        p.layerIndex = style.layer;
        p.color = style.color;
        p.colorByLayer = (style.flags & style_flags::kColorByLayer) != 0;
        p.linetypeByLayer = (style.flags & style_flags::kLinetypeByLayer) != 0;
        p.linetype = static_cast<std::uint16_t>(style.linetype);
        p.linetypeScale = style.linetypeScale;
        if (!nested) {
            // A model-space INSERT keeps its array; the steps follow from the INSERT's own cell map.
            p.transform = compose(outer, cellMap(ins, base, 0, 0));
            // Leaves before any of the four parallel lists grows, which keeps them the same
            // length. The use already exists by now, so it can end up with no placements.
            if (!isFinite(p.transform)) return;
            p.columns = std::max(ins.columns, 1);
            p.rows = std::max(ins.rows, 1);
            p.columnSpacing = ins.columnSpacing;
            p.rowSpacing = ins.rowSpacing;
            use.columnSteps.push_back(outer.applyLinear(cellMap(ins, base, 0, 1).origin - p.transform.origin));
            use.rowSteps.push_back(outer.applyLinear(cellMap(ins, base, 1, 0).origin - p.transform.origin));
            use.throughBlocks.push_back(false);
            use.placements.push_back(std::move(p));
            return;
        }
        for (std::int64_t r = 0; r < std::max(ins.rows, 1); ++r) {
            for (std::int64_t c = 0; c < std::max(ins.columns, 1); ++c) {
                XrefPlacement cell = p;
                // Each cell gets its own full map, so its steps are recorded as zero vectors.
                cell.transform = compose(outer, cellMap(ins, base, r, c));
                if (!isFinite(cell.transform)) continue;
                use.columnSteps.push_back({});
                use.rowSteps.push_back({});
                use.throughBlocks.push_back(true);
                use.placements.push_back(std::move(cell));
            }
        }
    }

    const ParsedDxf& dxf_;
    const LayerTable& layers_;
    DxfXrefUses out_;
    std::unordered_map<std::string, std::size_t> useIndex_;
    std::uint64_t walked_ = 0;
};

}  // namespace

const DxfXrefUse* DxfXrefUses::find(const std::string& block) const {
    // Exact, case-sensitive match; the pointer is into uses and lasts only while that vector is
    // unchanged.
    for (const DxfXrefUse& use : uses)
        if (use.block == block) return &use;
    return nullptr;
}

DxfXrefUses collectDxfXrefUses(const ParsedDxf& dxf, const LayerTable& layers) { return Walk(dxf, layers).run(); }

}  // namespace ov
