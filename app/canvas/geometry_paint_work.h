#pragma once
// The state of one GeometryPaint between its slices: the candidates it walks, the thin-line cover it weighs
// them with, the batches of top-level entities and block roots looked up ahead on the workers, and the
// look-aheads beside the painting. Private to the painter's files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/document/view_fitting.h"
#include "thin_line_cover.h"
#include "util/workers/beside.h"

#include "geometry_pass.h"

namespace ov::app::native_paint {

// Whether the instance or one it lies in (a walk of 256 parents at most) is `wanted`, or one of `list`.
bool ownerChainHas(const ov::BlockManager& blocks, std::uint64_t instance, std::uint64_t wanted);
bool ownerChainInList(const ov::BlockManager& blocks, std::uint64_t instance, const std::vector<std::uint64_t>& list);

// A block definition's box in its own coordinates.
inline ov::Aabb2 definitionBox(const ov::BlockDefinition& def) {
    return ov::Aabb2{def.bounds[0], def.bounds[1], def.bounds[2], def.bounds[3]};
}

}  // namespace ov::app::native_paint

struct ov::app::GeometryPaint::Work {
    using GeometryPass = native_paint::GeometryPass;
    using PreparedEntity = native_paint::PreparedEntity;
    using StyleResolver = native_paint::StyleResolver;
    using Weight = native_paint::Weight;
    using Beside = ov::Beside;

    Work(Canvas& owner, const ov::Document& painted, const ov::Aabb2& visible, Source source, const PaintCull* only,
         const Rect* clip, std::uint64_t idsBelow);

    // Whether thin lines painted into the target give the pixels the cover reads them by: plain copies over
    // every plane, on a server whose thin lines keep to the nearest pixels (asked once).
    bool coverable() const;

    // The candidates that reach the cull, with their boxes, into `queried` in the order given: tested on the
    // workers, since most candidates of a region crossed by long entities are left out and each test waits on
    // the memory of its record; the store is only read, and the window's thread waits for them.
    void cullOnWorkers(const std::vector<std::uint64_t>& ids);

    // Placement boxes of the block being edited.
    void placeEditedBlock();

    void collectRoots(Source source);

    // Whether any of a polyline's segments, arcs and all, comes near the cull's shapes: its points lie on them,
    // so most long polylines are left out without a look at their points.
    bool arcsNearCull(const ov::PathRec& rec) const;

    // Whether the entity's geometry comes near the cull's shapes.
    bool reachesCull(std::uint64_t id, std::vector<PaintCull::Run>& runs) const;

    // The batch of top-level candidates that starts at `begin`, looked up: taken from the look-ahead when that
    // prepared it. The one after is then prepared on a thread of its own while this one is painted. In a whole
    // painting the batches grow, so a whole view of a large drawing wakes the workers a few dozen times, not
    // hundreds; a painting between events prepares small batches, so it gives way to input at once.
    void prepareBatch(std::size_t begin);

    // The candidates from `begin` on (`count` of them) looked up and their plain paths mapped to pixels into
    // `out`, on the workers: the store and the view are only read. Painting after weighing, what the cover
    // kept of a candidate stands in for its mapping.
    void fillBatch(std::vector<PreparedEntity>& out, std::size_t begin, std::size_t count, bool mapPaths) const;

    // The candidates [from, from + count) of topLevel looked up into `out`: the id map's entry of each asked for
    // a few candidates ahead, a path's vertices and points as soon as it is found, since what comes after the
    // look-ups reads them (the entries and those lists lie apart in a large drawing, a cache miss apiece).
    void lookUpRun(std::size_t from, std::size_t count, PreparedEntity* out) const;

    // What the workers look up of a candidate: its style, kind and line, path or text record.
    void lookUp(const ov::ViewportCandidate& candidate, PreparedEntity& e) const;

    // The strokes paintTopLevel paints a candidate with, where the cover may weigh it: on a painted layer,
    // not selected and not a dot.
    struct Stroke {
        int width;
        bool thin;  // one pixel, no dashes
    };
    std::optional<Stroke> strokeOf(const ov::ViewportCandidate& candidate, const PreparedEntity& e,
                                   StyleResolver& resolver) const;

    // Whether the candidate paints thin segments alone (weigh's rules, told without mapping a path) all of
    // which lie in tiles the cover had whole at the chunk's start: then nothing of it shows, and its box
    // (which holds its pixels) is all that counts of it.
    bool coveredWhole(const ov::ViewportCandidate& candidate, PreparedEntity& e,
                      const std::optional<Stroke>& stroke) const;

    // A plain path's segments between its window pixels (pixelPath) with the box of those pixels; for the cull,
    // only those near its shapes.
    // The record of a path mapPath maps: more than two points, no widths, more than a dot (dots are not mapped).
    const ov::PathRec* plainPath(const ov::ViewportCandidate& candidate, PreparedEntity& e) const {
        if (e.plainTold) return e.plain;
        e.plainTold = true;
        e.plain = plainRecord(candidate, e);
        return e.plain;
    }
    // plainPath's rule itself.
    const ov::PathRec* plainRecord(const ov::ViewportCandidate& candidate, const PreparedEntity& e) const;

    void mapPath(const ov::ViewportCandidate& candidate, PreparedEntity& e, std::vector<PaintCull::Run>& runs,
                 std::vector<std::pair<int, int>>& pixels) const;

    // How the cover weighs a candidate, in the rules paintTopLevel paints it by: as thin solid segments and
    // nothing else (a line's one and a point's cross, mapped here into `e`, or a plain path mapped ahead), or as
    // ink kept inside a box (a single-line text, a surface; the box into `e`), which covers nothing itself.
    Weight weigh(const ov::ViewportCandidate& candidate, PreparedEntity& e, const std::optional<Stroke>& stroke,
                 StyleResolver& resolver) const;

    // How far past the window box of its bounds a candidate's ink reaches (GeometryPass::endInk's rule), for
    // ink in the box held in `e` of strokes `width` wide.
    int inkReach(const ov::ViewportCandidate& candidate, const PreparedEntity& e, int width) const {
        const ov::Aabb2& b = candidate.bounds;
        if (b.empty()) return 0;
        const auto [x0, y0] = pass.map({b.minX, b.maxY});
        const auto [x1, y1] = pass.map({b.maxX, b.minY});
        return std::max({x0 - e.minX, e.maxX - x1, y0 - e.minY, e.maxY - y1, 0}) + width / 2 + 1;
    }

    // Weighing done: the candidates painted from here on are those something of which shows, sorted out a part
    // at a time on the workers (a million candidates took 5 ms on this thread).
    void keepShown();

    // The box a box-weighed candidate inks, as a piece.
    static XSegment boxPiece(const PreparedEntity& e) {
        return {static_cast<short>(std::clamp(e.minX, -32768, 32767)),
                static_cast<short>(std::clamp(e.minY, -32768, 32767)),
                static_cast<short>(std::clamp(e.maxX, -32768, 32767)),
                static_cast<short>(std::clamp(e.maxY, -32768, 32767))};
    }

    // A piece of the chunk being weighed, in the bands of rows it meets: a thin segment, or the box of an entity
    // painted as a box; `slot` numbers it within its task (shown at the task's first slot + slot).
    struct Piece {
        XSegment line;
        std::uint32_t slot;
        bool box;
    };

    // The candidates [coverNext - count, coverNext) weighed last to first against the cover of the lines
    // painted after them, then what shows of each kept. The rows are walked a group of whole tile rows at a
    // time, each by one worker that walks the pieces meeting it, so the workers never meet; the groups are a
    // few for each worker, taken as they come, since where a chunk's walking lies changes from chunk to chunk.
    void coverChunk(std::size_t count);

    // The segments of a plain path that the cull keeps, mapped as the painter's culled path strokes them:
    // the pieces near its shapes, a polyline's only in the segments whose arcs come near.
    void mapCulledPath(const ov::PathRec& rec, std::span<const ov::Vec2> pts, std::vector<PaintCull::Run>& runs,
                       PreparedEntity& e) const;

    void paintTopLevel(std::size_t index);

    // The layer a top-level candidate is painted on, null where nothing of it is painted.
    const ov::LayerRecord* paintedLayer(const ov::ViewportCandidate& candidate, const ov::EntityStyle* stored) const;

    // A top-level candidate too small to draw stands as a dot; a point and a selected entity never do.
    bool paintsAsDot(const ov::ViewportCandidate& candidate, ov::EntityType kind, bool selected) const {
        return kind != ov::EntityType::Point && !selected && !candidate.bounds.empty() && scaleUsable &&
               native_paint::pixelSpan(candidate.bounds, paintedState(canvas).zoom) <= 2.0;
    }

    // Whether the whole instance is under a pixel: then it paints as one dot.
    bool rootAsDot(const ov::BlockViewportCandidate& root) const {
        if (viewActive || anyInstanceSelected || editStackActive || root.unbounded) return false;
        const ov::Aabb2& b = root.bounds;
        return !b.empty() && scaleUsable && native_paint::pixelSpan(b, paintedState(canvas).zoom) < 1.0;
    }

    // Whether paintRoot walks the root's leaves.
    bool rootWalked(const ov::BlockViewportCandidate& root) const {
        return !rootAsDot(root) && !pass.visible.empty() && (!cull || root.unbounded || cull->nearBox(root.bounds));
    }

    // A leaf of the roots being painted, kept from their walk: its clips and attribute value are copied, since
    // the walk's own live only during its callback.
    struct LeafItem {
        ov::BlockManager::ResolvedLeaf leaf;
        std::uint32_t clipFirst = 0, clipCount = 0;
        std::int32_t text = -1;  // in its task's texts
        // Looked up on the workers: its style, kind, layer, world box and, for a plain path, its pixels in its
        // task's pixels.
        ov::EntityStyle style;  // on the layer it is drawn on
        bool styled = false;
        bool instanceLocked = false;  // its instance, or one it lies in, is locked
        const ov::LayerRecord* layer = nullptr;
        ov::EntityType kind{};
        ov::Aabb2 box;
        std::uint32_t pixelFirst = 0, pixelCount = 0;
        bool pixelsReady = false;
    };

    // A worker's share of a batch of roots: the leaves of the roots it walked, by root, with what they point
    // into. A task stops after the root that fills its share of the batch's leaves.
    struct RootTask {
        std::vector<LeafItem> items;
        std::vector<ov::ClipStackEntry> clips;
        std::vector<std::string> texts;
        std::vector<std::pair<int, int>> pixels;
        std::vector<std::size_t> rootEnd;  // in items, of each root walked
        bool filled = false;               // stopped before its last root
    };
    // A root of the batch: its leaves in a task's items.
    struct RootLeaves {
        std::uint32_t task;
        std::size_t first, last;
    };

    // A batch of roots: from `first` on, `count` of them in `tasks` tasks of kRootsPerTask, each task stopping
    // after the root that fills its `share` of the leaves.
    static constexpr std::size_t kRootsPerTask = 64;
    struct RootPlan {
        std::size_t first = 0, count = 0, tasks = 0, share = 0;
    };
    // The leaves of a batch's roots, by root, as the tasks that walked them keep them.
    struct RootBatch {
        std::vector<RootTask> tasks;
        std::vector<RootLeaves> leaves;
        std::size_t begin = 0;
        std::size_t leafCount = 0;  // of the tasks that hold its roots
    };

    // The roots from `first` on, a batch at a time (in a whole painting the batches grow; between events they
    // stay small, so that input waits for one only). The batch's roots are as many as hold about the leaves
    // wanted at the leaves per root seen so far.
    RootPlan planRoots(std::size_t first);

    // The batch walked on the workers a run of roots a task, then their look-ups and the pixels of their plain
    // paths prepared there as well: the store, the blocks and the view are only read. It ends at the first
    // task that filled its share.
    void fillRoots(RootBatch& out, const RootPlan& plan) const;

    // The batch of roots from `first` on: the one prepared ahead when it starts there. The batch after it is
    // then prepared on a thread of its own while this one is painted.
    void takeRoots(std::size_t first);

    // The batch of roots from `first` on prepared beside the painting of what comes before it; the workers are
    // mostly idle while this thread paints.
    void prepareRootsAhead(std::size_t first);

    void paintRoot(std::size_t index);

    Canvas& canvas;
    const PaintCull* cull;
    bool boxesLater = false;  // the candidates' boxes are taken when they are painted
    bool culled = false;      // topLevel holds only what reaches the cull
    const ov::Document& doc;
    const std::unordered_set<std::uint64_t>& selectedSet;
    GeometryPass pass;
    const bool editStackActive;
    const ov::BlockEditIsolationView editView;
    bool viewActive = false;
    const bool scaleUsable;
    std::vector<ov::Aabb2> placements;
    ov::Aabb2 placementUnion;
    std::vector<ov::ViewportCandidate> queried;
    std::span<const ov::ViewportCandidate> topLevel;
    std::vector<ov::BlockViewportCandidate> roots;
    bool anyInstanceSelected = false;
    bool opaqueInstances = true;  // the block instances painted drew opaque lines and fills alone
    // The prepared batch of top-level candidates, from index preparedBegin on.
    std::vector<PreparedEntity> prepared;
    std::size_t preparedBegin = 0;
    static constexpr std::size_t kFirstBatch = 4096;
    bool whole = false;                   // the painting now runs to its end
    std::size_t batchSize = kFirstBatch;  // of the next batch of a whole painting
    ov::ResolvedLeafViewportStateCache leafState;
    // How far the painting got: top-level entities first, then the block roots.
    std::size_t nextTop = 0;
    std::size_t nextRoot = 0;
    // The cover of the thin lines weighed so far, last to first: while covering, candidates from coverNext on
    // are weighed; what the cover left of each is in its slot (0: all of it, else 1 + its index in `kept`).
    bool covering = false;
    ov::app::ThinLineCover cover;
    std::size_t coverNext = 0;
    std::size_t slicedChunk = 8192;                      // candidates a chunk between events weighs
    static constexpr std::size_t kLargestChunk = 65536;  // and a chunk of a whole painting
    std::vector<std::uint32_t> coverSlot;
    struct KeptRun {
        std::uint32_t first, count;  // in keptSegments
        int minX, minY, maxX, maxY;  // what all of it inks
    };
    // A slot (and a run's count while weighing) of an entity nothing of which shows.
    static constexpr std::uint32_t kGone = 0xFFFFFFFF;
    int goneReach = 0;  // the reach of the ink those would have left
    std::vector<int> taskReach;
    std::vector<std::uint64_t> taskGone;
    std::vector<KeptRun> kept;
    std::vector<XSegment> keptSegments;
    std::uint64_t hiddenSegments = 0;
    std::uint64_t hiddenWhole = 0;
    // Texts are painted with cairo (else the UI font stands in, as wide as it is).
    bool textsPainted = false;
    // The chunk being weighed: its candidates, the pieces of each task by group of rows, where each task's
    // slots start and whether each slot shows.
    std::vector<PreparedEntity> weighed;
    std::vector<std::vector<Piece>> pieces;
    std::vector<std::size_t> taskSlots;
    std::vector<std::uint8_t> shown;
    std::vector<std::vector<std::pair<std::size_t, KeptRun>>> taskKept;
    std::vector<std::vector<XSegment>> taskKeptSegments;
    // The batch of roots being painted; the roots and leaves walked so far, which size the next batch.
    RootBatch rootBatch;
    std::size_t rootsSeen = 0, leavesSeen = 0;
    std::size_t leafBatch = kFirstBatch;  // of the next batch of roots of a whole painting
    // The look-ahead batches, of top-level candidates from aheadBegin on and of roots from rootsAheadBegin on,
    // and their preparations: last, so that they end first.
    static constexpr std::size_t kNoBatch = static_cast<std::size_t>(-1);
    std::vector<PreparedEntity> next;
    RootBatch rootsNext;
    std::size_t aheadBegin = kNoBatch;
    std::size_t rootsAheadBegin = kNoBatch;
    Beside ahead;
    Beside rootsAhead;
};
