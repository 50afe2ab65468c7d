// The thin-line cover's weighing of the top-level candidates, last to first, a chunk at a time: what of each
// lies wholly under lines painted after it is left out of its painting, which changes no pixel.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>

#include "util/workers/bulk_memory.h"
#include "util/workers/parallel_for.h"

#include "geometry_paint_work.h"

namespace ov::app {
using namespace native_paint;
}  // namespace ov::app

std::optional<ov::app::GeometryPaint::Work::Stroke> ov::app::GeometryPaint::Work::strokeOf(
    const ov::ViewportCandidate& candidate, const PreparedEntity& e, StyleResolver& resolver) const {
    if (!paintedLayer(candidate, e.style) || selectedSet.contains(candidate.id) ||
        paintsAsDot(candidate, e.kind, false))
        return std::nullopt;
    const ov::ResolvedLineStyle& style = resolver(doc, *e.style);
    const int width = strokePixels(style.lineweightMm, false, canvas.paintState.metrics.strokeFactor);
    return Stroke{width, width == 1 && !hasDashes(style)};
}

// Whether the candidate paints thin segments alone (weigh's rules, told without mapping a path) all of
// which lie in tiles the cover had whole at the chunk's start: then nothing of it shows, and its box
// (which holds its pixels) is all that counts of it.
bool ov::app::GeometryPaint::Work::coveredWhole(const ov::ViewportCandidate& candidate, PreparedEntity& e,
                                                const std::optional<Stroke>& stroke) const {
    if (!stroke || !stroke->thin) return false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    switch (e.kind) {
        case ov::EntityType::Line: {
            if (!e.line) return false;
            std::tie(x0, y0) = pass.map(e.line->a);
            std::tie(x1, y1) = pass.map(e.line->b);
            // Ends inside a finite box map inside its window box (the map is monotone on each axis): the ink
            // reaches a pixel past it, however the ends lie.
            const ov::Aabb2& b = candidate.bounds;
            const auto inside = [&](ov::Vec2 p) {
                return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
            };
            if (std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY) &&
                inside(e.line->a) && inside(e.line->b))
                e.reach = 1;
            break;
        }
        case ov::EntityType::Point: {
            const std::optional<ov::PointRec> rec = doc.geometry.point(candidate.id);
            if (!rec) return false;
            const int r = static_cast<int>(std::lroundf(3.0f * canvas.paintState.metrics.scale));
            std::tie(x0, y0) = pass.map(rec->position);
            x1 = x0 + r;
            y1 = y0 + r;
            x0 -= r;
            y0 -= r;
            break;
        }
        case ov::EntityType::Polyline:
        case ov::EntityType::Curve: {
            // mapPath's plain path, whose pixels keep within its box.
            if (!plainPath(candidate, e)) return false;
            std::tie(x0, y0) = pass.map({candidate.bounds.minX, candidate.bounds.maxY});
            std::tie(x1, y1) = pass.map({candidate.bounds.maxX, candidate.bounds.minY});
            // inkReach maps the same corners into the box they span.
            e.reach = candidate.bounds.empty() ? 0 : std::max({x0 - x1, y0 - y1, 0}) + 1;
            break;
        }
        default: return false;
    }
    e.minX = std::min(x0, x1);
    e.maxX = std::max(x0, x1);
    e.minY = std::min(y0, y1);
    e.maxY = std::max(y0, y1);
    if (!cover.summarizedCovered(e.minX, e.minY, e.maxX, e.maxY)) return false;
    e.segments.clear();
    e.weight = Weight::Thin;
    e.whole = true;
    return true;
}

// How the cover weighs a candidate, in the rules paintTopLevel paints it by: as thin solid segments and
// nothing else (a line's one and a point's cross, mapped here into `e`, or a plain path mapped ahead), or as
// ink kept inside a box (a single-line text, a surface; the box into `e`), which covers nothing itself.
ov::app::GeometryPaint::Work::Weight ov::app::GeometryPaint::Work::weigh(const ov::ViewportCandidate& candidate,
                                                                         PreparedEntity& e,
                                                                         const std::optional<Stroke>& stroke,
                                                                         StyleResolver& resolver) const {
    if (!stroke) return Weight::AsEver;
    const int width = stroke->width;
    const bool thin = stroke->thin;
    const auto box = [&](ov::Vec2 at, double rx, double ry) {
        const auto [x, y] = pass.map(at);
        const int wx = static_cast<int>(std::ceil(std::min(rx, 65536.0)));
        const int wy = static_cast<int>(std::ceil(std::min(ry, 65536.0)));
        e.minX = x - wx;
        e.maxX = x + wx;
        e.minY = y - wy;
        e.maxY = y + wy;
        return Weight::Box;
    };
    const double zoom = paintedState(canvas).zoom;
    switch (e.kind) {
        case ov::EntityType::Line: {
            if (!thin || !e.line) return Weight::AsEver;
            const auto [x0, y0] = pass.map(e.line->a);
            const auto [x1, y1] = pass.map(e.line->b);
            e.segments.clear();
            e.put(x0, y0, x1, y1);
            return Weight::Thin;
        }
        case ov::EntityType::Point: {
            const std::optional<ov::PointRec> rec = doc.geometry.point(candidate.id);
            if (!thin || !rec) return Weight::AsEver;
            const int r = static_cast<int>(std::lroundf(3.0f * canvas.paintState.metrics.scale));
            const auto [x, y] = pass.map(rec->position);
            e.segments.clear();
            e.put(x - r, y, x + r, y);
            e.put(x, y - r, x, y + r);
            return Weight::Thin;
        }
        case ov::EntityType::Polyline:
        case ov::EntityType::Curve: return thin && e.pathReady ? Weight::Thin : Weight::AsEver;
        case ov::EntityType::Text: {
            const ov::TextRec* rec = e.text;
            if (!rec || !resolver.fontPaints(rec->fontName.empty() ? doc.textFont : rec->fontName) || rec->multiline ||
                rec->text.find('\n') != std::string::npos || rec->alignment.horizontal == ov::text_align::kAligned ||
                rec->alignment.horizontal == ov::text_align::kFit || !(rec->alignment.widthFactor <= 1.0f) ||
                !std::isfinite(rec->rotation) || !ov::isFinite(rec->position))
                return Weight::AsEver;
            // Its glyphs, SHX strokes or outlines in the drawing's font, keep within two text heights a
            // character of the anchor, whichever way the text turns and is aligned, and a line spacing below.
            const double reach = (2.0 * textReach(*rec) + 2.0) * rec->height * zoom + 2.0;
            if (!std::isfinite(reach)) return Weight::AsEver;
            return box(rec->position, reach, reach);
        }
        case ov::EntityType::Surface: {
            // Its fills, images and hatch lines keep inside its loops, its outline strokes (dots of a dash
            // pattern among them) within a stroke width of them.
            const ov::Aabb2& b = candidate.bounds;
            if (b.empty() || !ov::isFinite(ov::Vec2{b.minX, b.minY}) || !ov::isFinite(ov::Vec2{b.maxX, b.maxY}))
                return Weight::AsEver;
            const double margin = width + 2.0;
            e.inkWidth = width;
            return box({(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2}, (b.maxX - b.minX) / 2 * zoom + margin,
                       (b.maxY - b.minY) / 2 * zoom + margin);
        }
        default: return Weight::AsEver;
    }
}

// Weighing done: the candidates painted from here on are those something of which shows, sorted out a part
// at a time on the workers (a million candidates took 5 ms on this thread).
void ov::app::GeometryPaint::Work::keepShown() {
    constexpr std::size_t kPart = 65536;
    const std::size_t n = topLevel.size(), parts = (n + kPart - 1) / kPart;
    const auto part = [&](std::size_t p) { return std::pair{p * kPart, std::min(n, (p + 1) * kPart)}; };
    std::vector<std::size_t> at(parts + 1, 0);
    parallelFor(parts, ov::bulkWorkers(), [&](std::size_t p) {
        const auto [first, last] = part(p);
        at[p + 1] = static_cast<std::size_t>(std::count_if(coverSlot.begin() + static_cast<std::ptrdiff_t>(first),
                                                           coverSlot.begin() + static_cast<std::ptrdiff_t>(last),
                                                           [](std::uint32_t slot) { return slot != kGone; }));
    });
    for (std::size_t p = 0; p < parts; ++p) at[p + 1] += at[p];
    std::vector<ov::ViewportCandidate> left;
    std::vector<std::uint32_t> slots;
    ov::reserveOnWorkers(left, at[parts]);
    ov::reserveOnWorkers(slots, at[parts]);
    left.resize(at[parts]);
    slots.resize(at[parts]);
    parallelFor(parts, ov::bulkWorkers(), [&](std::size_t p) {
        const auto [first, last] = part(p);
        for (std::size_t k = first, out = at[p]; k < last; ++k) {
            if (coverSlot[k] == kGone) continue;
            left[out] = topLevel[k];
            slots[out++] = coverSlot[k];
        }
    });
    queried = std::move(left);
    topLevel = queried;
    coverSlot = std::move(slots);
}

// The candidates [coverNext - count, coverNext) weighed last to first against the cover of the lines
// painted after them, then what shows of each kept. The rows are walked a group of whole tile rows at a
// time, each by one worker that walks the pieces meeting it, so the workers never meet; the groups are a
// few for each worker, taken as they come, since where a chunk's walking lies changes from chunk to chunk.
void ov::app::GeometryPaint::Work::coverChunk(std::size_t count) {
    constexpr int kTile = ov::app::ThinLineCover::kTile;
    const Rect& area = cover.area();
    const int tileRows = (area.height + kTile - 1) / kTile;
    // The longest phase of a large view's picture, and it only reads: all the hardware threads, not the
    // bulk jobs' share.
    const unsigned workers = ov::hardwareWorkers();
    const int groupRows = std::max(1, tileRows / (4 * static_cast<int>(workers)));
    const unsigned groups = static_cast<unsigned>((tileRows + groupRows - 1) / groupRows);
    const std::size_t end = coverNext, begin = end - std::min(end, count), n = end - begin;
    // Candidates a task: the first chunks, under a cover still open, map and place nearly every one, so
    // they are cut finer for the workers to share them evenly.
    const std::size_t kTask = std::clamp<std::size_t>(n / (8 * std::size_t{workers}), 16, 128);
    const std::size_t tasks = (n + kTask - 1) / kTask;
    const auto tileRow = [&](int y) { return std::clamp((y - area.y) / kTile, 0, tileRows - 1); };
    cover.summarize();
    // Lists only grow from chunk to chunk: each entry keeps the memory its lists took, which fresh entries
    // would take (and fault in) anew every chunk. Room for the largest chunk is taken at the first, its
    // pages touched on the workers: growing with the chunks moved every entry each time, on this thread
    // alone.
    if (weighed.capacity() == 0) {
        weighed.reserve(std::min(end, kLargestChunk));
        ov::touchPagesOnWorkers(weighed.data(), weighed.capacity() * sizeof(PreparedEntity));
    }
    if (weighed.size() < n) weighed.resize(n);
    taskSlots.assign(tasks + 1, 0);
    if (pieces.size() < tasks * groups) pieces.resize(tasks * groups);
    parallelFor(tasks, workers, [&](std::size_t task) {
        std::vector<PaintCull::Run> runs;
        std::vector<std::pair<int, int>> pixels;
        StyleResolver resolver;
        resolver.cairo = textsPainted;
        for (unsigned group = 0; group < groups; ++group) pieces[task * groups + group].clear();
        std::uint32_t slots = 0;
        // A piece into the groups of rows it meets. A segment over tiles whole at the chunk's start
        // marks nothing and shows nowhere (every pixel it may touch lies in its box): it is left unshown
        // without a walk, and most segments of a path only partly under earlier ones are such.
        const auto place = [&](const XSegment& g, bool box) {
            const std::uint32_t slot = slots++;
            const int top = std::min(g.y1, g.y2), bottom = std::max(g.y1, g.y2);
            const int left = std::min(g.x1, g.x2), right = std::max(g.x1, g.x2);
            if (bottom < area.y || top >= area.bottom() || right < area.x || left >= area.right()) return;
            if (!box && cover.summarizedCovered(left, top, right, bottom)) return;
            for (int group = tileRow(top) / groupRows, end = tileRow(bottom) / groupRows; group <= end; ++group)
                pieces[task * groups + static_cast<std::size_t>(group)].push_back({g, slot, box});
        };
        const std::size_t first = task * kTask, last = std::min(n, first + kTask);
        lookUpRun(begin + first, last - first, weighed.data() + first);
        for (std::size_t k = first; k < last; ++k) {
            PreparedEntity& e = weighed[k];
            const ov::ViewportCandidate& candidate = topLevel[begin + k];
            e.slot = slots;
            // Told once for both: the layer, selection and style look-ups are the same.
            const std::optional<Stroke> stroke = strokeOf(candidate, e, resolver);
            if (coveredWhole(candidate, e, stroke)) continue;
            mapPath(candidate, e, runs, pixels);
            e.weight = weigh(candidate, e, stroke, resolver);
            e.slot = slots;
            if (e.weight == Weight::Thin) {
                for (const XSegment& line : e.segments) place(line, false);
            } else if (e.weight == Weight::Box) {
                e.whole = cover.summarizedCovered(e.minX, e.minY, e.maxX, e.maxY);
                if (!e.whole) place(boxPiece(e), true);
            }
        }
        taskSlots[task + 1] = slots;
    });
    for (std::size_t t = 0; t < tasks; ++t) taskSlots[t + 1] += taskSlots[t];
    shown.assign(taskSlots[tasks], 0);
    parallelFor(groups, workers, [&](std::size_t group) {
        const int top = area.y + static_cast<int>(group) * groupRows * kTile;
        const int bottom = std::min(area.bottom(), top + groupRows * kTile);
        for (std::size_t t = tasks; t-- > 0;) {
            const std::vector<Piece>& list = pieces[t * groups + group];
            for (std::size_t i = list.size(); i-- > 0;) {
                const Piece& p = list[i];
                const XSegment& g = p.line;
                if (p.box ? cover.shows(g.x1, g.y1, g.x2, g.y2, top, bottom)
                          : cover.paint(g.x1, g.y1, g.x2, g.y2, top, bottom))
                    std::atomic_ref<std::uint8_t>(shown[taskSlots[t] + p.slot]).store(1, std::memory_order_relaxed);
            }
        }
    });
    // What shows of each: all of it (painted as ever), or the rest of its segments, or nothing (then only the
    // reach of the ink it would leave counts); gathered by task, then joined in order.
    if (taskKept.size() < tasks) taskKept.resize(tasks);
    if (taskKeptSegments.size() < tasks) taskKeptSegments.resize(tasks);
    taskReach.assign(tasks, 0);
    taskGone.assign(tasks, 0);
    parallelFor(tasks, workers, [&](std::size_t task) {
        std::vector<std::pair<std::size_t, KeptRun>>& runs = taskKept[task];
        std::vector<XSegment>& segments = taskKeptSegments[task];
        runs.clear();
        segments.clear();
        // Counted here and stored once: the tasks' entries share cache lines.
        int reach = 0;
        std::uint64_t gone = 0;
        for (std::size_t k = task * kTask, last = std::min(n, k + kTask); k < last; ++k) {
            const PreparedEntity& e = weighed[k];
            if (e.weight == Weight::AsEver) continue;
            const auto first = shown.begin() + static_cast<std::ptrdiff_t>(taskSlots[task] + e.slot);
            KeptRun run{static_cast<std::uint32_t>(segments.size()), 0, e.minX, e.minY, e.maxX, e.maxY};
            if (e.weight == Weight::Box) {
                if (!e.whole && *first) continue;
                // A top-level text's reach is its own.
                if (e.kind != ov::EntityType::Text)
                    reach = std::max(reach, inkReach(topLevel[begin + k], e, e.inkWidth));
                coverSlot[begin + k] = kGone;
                ++gone;
                continue;
            } else {
                const std::size_t showing =
                    e.whole ? 0
                            : static_cast<std::size_t>(std::count(
                                  first, first + static_cast<std::ptrdiff_t>(e.segments.size()), std::uint8_t{1}));
                if (showing == e.segments.size() && !e.whole) continue;
                if (showing == 0) {
                    reach = std::max(reach, e.whole && e.reach >= 0 ? e.reach : inkReach(topLevel[begin + k], e, 1));
                    coverSlot[begin + k] = kGone;
                    ++gone;
                    continue;
                } else {
                    run.count = static_cast<std::uint32_t>(showing);
                    for (std::size_t j = 0; j < e.segments.size(); ++j)
                        if (first[static_cast<std::ptrdiff_t>(j)]) segments.push_back(e.segments[j]);
                }
            }
            runs.emplace_back(k, run);
        }
        taskReach[task] = reach;
        taskGone[task] = gone;
    });
    for (std::size_t task = 0; task < tasks; ++task) {
        const std::uint32_t base = static_cast<std::uint32_t>(keptSegments.size());
        keptSegments.insert(keptSegments.end(), taskKeptSegments[task].begin(), taskKeptSegments[task].end());
        goneReach = std::max(goneReach, taskReach[task]);
        hiddenWhole += taskGone[task];
        for (auto [k, run] : taskKept[task]) {
            run.first += base;
            hiddenSegments += weighed[k].segments.size() - run.count;
            kept.push_back(run);
            coverSlot[begin + k] = static_cast<std::uint32_t>(kept.size());
        }
    }
    if (begin == 0) keepShown();
    coverNext = begin;
}
