/*
 * Finds where a staged DWG places its external references. The INSERTs are sorted by owning block,
 * then walked from model space down through ordinary blocks on an explicit stack that carries the
 * composed map along; an INSERT of an XREF block ends the descent and is turned into placements.
 * Blocks that cannot lead to an XREF are not entered, a block open on the current path is not
 * entered again, and a budget of cells bounds the walk. An error stops it and travels back beside
 * whatever was gathered until then.
 */
#include "import/xref/dwg_xref_use.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "dxf_xref_uses.h"
#include "import/dwg/dwg_staging.h"

namespace ov::dwg_xref_use {

namespace {

// The reference value the placements carry: none.
constexpr std::uint32_t kNoReference = 0xFFFFFFFFu;

// A count of zero or below still stands for one row or column, and the 64-bit result keeps the
// product of two counts from wrapping.
std::int64_t atLeastOne(std::int32_t n) { return std::max<std::int64_t>(n, 1); }

std::uint64_t cellCount(const DwgStagedEntity& e) {
    return static_cast<std::uint64_t>(atLeastOne(e.rows)) * static_cast<std::uint64_t>(atLeastOne(e.columns));
}

// The cell's offset is its position times the spacing: column 2 at a column spacing of 10 and row
// 1 at a row spacing of 5 give (20, 5).
AffineFunction2D cellMap(const DwgStagedEntity& e, Vec2 base, std::int64_t row, std::int64_t column) {
    return insertFunction(e, base,
                          {static_cast<double>(column) * e.columnSpacing, static_cast<double>(row) * e.rowSpacing});
}

// One list of INSERTs walked under one map: model space, or the INSERTs of an ordinary block, one cell of the
// placing INSERT after another.
struct Frame {
    const std::vector<std::size_t>* inserts = nullptr;
    std::size_t next = 0;
    AffineFunction2D map;
    std::uint64_t depth = 0;
    const DwgStagedEntity* insert = nullptr;  // the INSERT whose cells these are; none at model space
    std::int32_t block = -1;
    // The map in force around the INSERT, kept because each further cell is composed from it anew
    // and not from the previous cell's map.
    AffineFunction2D outer;
    std::uint64_t cell = 0;
    std::uint64_t cells = 1;
};

class Walk {
public:
    explicit Walk(const DwgStagingDocument& d) : d_(d), onPath_(d.blocks.size(), false) {}

    Collection run() {
        const std::size_t blocks = d_.blocks.size();
        std::vector<std::vector<std::size_t>> owned(blocks);
        std::vector<std::size_t> model;
        for (std::size_t i = 0; i < d_.entities.size(); ++i) {
            const DwgStagedEntity& e = d_.entities[i];
            if (e.type != dwg_staged::kInsert) continue;
            if (e.ownerBlock == -1) {
                model.push_back(i);
            } else if (e.ownerBlock >= 0 && static_cast<std::size_t>(e.ownerBlock) < blocks) {
                owned[static_cast<std::size_t>(e.ownerBlock)].push_back(i);
            }
        }
        const std::vector<bool> reaching = blocksReachingXrefs(owned);
        std::vector<Frame> stack(1);
        stack.back().inserts = &model;
        while (!stack.empty() && out_.error.empty()) {
            Frame& f = stack.back();
            if (f.next == f.inserts->size()) {
                // The list has been walked once for the current cell. Cells count row by row: with
                // 3 columns, cell 4 is row 1, column 1. Resetting next replays the same INSERTs
                // under the new map.
                if (f.insert && ++f.cell < f.cells) {
                    const auto columns = static_cast<std::uint64_t>(atLeastOne(f.insert->columns));
                    f.map = compose(f.outer,
                                    cellMap(*f.insert, blockBase(f.block), static_cast<std::int64_t>(f.cell / columns),
                                            static_cast<std::int64_t>(f.cell % columns)));
                    f.next = 0;
                    continue;
                }
                // The block leaves the path only after its last cell, so it can be placed again
                // beside itself but never inside itself.
                if (f.block >= 0) onPath_[static_cast<std::size_t>(f.block)] = false;
                stack.pop_back();
                continue;
            }
            const DwgStagedEntity& e = d_.entities[(*f.inserts)[f.next++]];
            if (e.block < 0 || static_cast<std::size_t>(e.block) >= blocks) {
                ++out_.unresolvedInsertTargets;
                continue;
            }
            const auto t = static_cast<std::size_t>(e.block);
            // Tested ahead of the path check, so cycles among blocks that lead to no XREF are
            // neither walked nor counted.
            if (!reaching[t]) continue;
            if (d_.blocks[t].isXref) {
                place(e, t, f.map, f.depth);
                continue;
            }
            if (onPath_[t]) {
                ++out_.nestedCyclesCut;
                continue;
            }
            if (f.depth >= blocks) {
                out_.error = "BLOCK recursion depth exceeds definition count";
                break;
            }
            const std::uint64_t cells = cellCount(e);
            if (!spend(cells)) break;
            onPath_[t] = true;
            // The child is filled before it is pushed, because push_back may move the stack's
            // storage and leave f dangling.
            Frame child;
            child.inserts = &owned[t];
            child.map = compose(f.map, cellMap(e, d_.blocks[t].basePoint, 0, 0));
            child.depth = f.depth + 1;
            child.insert = &e;
            child.block = e.block;
            child.outer = f.map;
            child.cells = cells;
            stack.push_back(child);
        }
        return std::move(out_);
    }

private:
    Vec2 blockBase(std::int32_t block) const { return d_.blocks[static_cast<std::size_t>(block)].basePoint; }

    // The blocks whose INSERTs place an XREF block at any depth, the XREF blocks themselves included.
    std::vector<bool> blocksReachingXrefs(const std::vector<std::vector<std::size_t>>& owned) const {
        // Works backwards from the XREF blocks along placedBy. If A places B and B places XREF X,
        // then X marks B and B marks A; marking before queueing keeps cyclic definitions from
        // looping forever.
        const std::size_t blocks = d_.blocks.size();
        std::vector<std::vector<std::size_t>> placedBy(blocks);
        for (std::size_t owner = 0; owner < blocks; ++owner)
            for (const std::size_t i : owned[owner]) {
                const std::int32_t t = d_.entities[i].block;
                if (t >= 0 && static_cast<std::size_t>(t) < blocks)
                    placedBy[static_cast<std::size_t>(t)].push_back(owner);
            }
        std::vector<bool> reaching(blocks, false);
        std::vector<std::size_t> pending;
        for (std::size_t b = 0; b < blocks; ++b)
            if (d_.blocks[b].isXref) {
                reaching[b] = true;
                pending.push_back(b);
            }
        while (!pending.empty()) {
            const std::size_t target = pending.back();
            pending.pop_back();
            for (const std::size_t owner : placedBy[target])
                if (!reaching[owner]) {
                    reaching[owner] = true;
                    pending.push_back(owner);
                }
        }
        return reaching;
    }

    bool spend(std::uint64_t cells) {
        // Subtracting from the limit avoids the wraparound an addition could suffer: walked_ never
        // exceeds the limit, so the difference cannot go below zero. A refused amount is not
        // charged.
        if (cells > kXrefPlacementCellLimit - walked_) {
            out_.error = "XREF INSERT cells exceed the limit of " + std::to_string(kXrefPlacementCellLimit);
            return false;
        }
        walked_ += cells;
        return true;
    }

    // Counts one placement of the use; false with the error once the count would overflow.
    bool count(Use& use, const DwgStagedEntity& e, std::size_t block) {
        if (use.insertCount == std::numeric_limits<std::uint32_t>::max()) {
            out_.error = "XREF INSERT count overflow for BLOCK " + d_.blocks[block].name;
            return false;
        }
        ++use.insertCount;
        if (!e.handle.empty()) use.handles.push_back(e.handle);
        return true;
    }

    // A model-space INSERT yields one placement that keeps its rows and columns; one inside a
    // block yields a placement per cell, so a nested 2 by 3 array adds up to six, all with the
    // same handle. The charge against the limit follows suit: 1 there, 6 here.
    void place(const DwgStagedEntity& e, std::size_t block, const AffineFunction2D& outer, std::uint64_t depth) {
        const bool nested = depth > 0;
        if (!spend(nested ? cellCount(e) : 1)) return;
        // The size taken before the insertion is the index a new use will have, and a block met
        // again gets its old index back. Uses therefore keep the order in which the walk first
        // meets them.
        const auto found = useIndex_.try_emplace(block, out_.uses.size());
        if (found.second) out_.uses.emplace_back().definitionIndex = block;
        Use& use = out_.uses[found.first->second];
        const Vec2 base = d_.blocks[block].basePoint;
        XrefPlacement p;
        p.sourceHandle = e.handle;
        p.styleWord = kNoReference;
        p.layerIndex = e.layer;
        p.color = e.color;
        p.colorByLayer = e.colorByLayer;
        p.linetypeByLayer = e.linetypeByLayer;
        p.linetype = e.linetype;
        p.linetypeScale = e.linetypeScale;
        p.clip = e.clip;
        if (!nested) {
            // A model-space INSERT keeps its array.
            p.transform = compose(outer, cellMap(e, base, 0, 0));
            // A transform that is not finite drops the placement before it is counted, so
            // insertCount matches the placements recorded. The use itself stays, possibly empty.
            if (!isFinite(p.transform) || !count(use, e, block)) return;
            p.columns = static_cast<std::int32_t>(atLeastOne(e.columns));
            p.rows = static_cast<std::int32_t>(atLeastOne(e.rows));
            p.columnSpacing = e.columnSpacing;
            p.rowSpacing = e.rowSpacing;
            use.placements.push_back(std::move(p));
            return;
        }
        for (std::int64_t r = 0; r < atLeastOne(e.rows) && out_.error.empty(); ++r) {
            for (std::int64_t c = 0; c < atLeastOne(e.columns); ++c) {
                XrefPlacement cell = p;
                cell.transform = compose(outer, cellMap(e, base, r, c));
                if (!isFinite(cell.transform)) continue;
                if (!count(use, e, block)) return;
                use.placements.push_back(std::move(cell));
            }
        }
    }

    const DwgStagingDocument& d_;
    std::vector<bool> onPath_;
    Collection out_;
    std::unordered_map<std::size_t, std::size_t> useIndex_;
    std::uint64_t walked_ = 0;
};

}  // namespace

Collection collect(const DwgStagingDocument& document) { return Walk(document).run(); }

}  // namespace ov::dwg_xref_use
