// The native geometry painter: one document's top-level entities and block leaves drawn with Xlib (fills
// with opacity and raster images with cairo), over the imported content the scene renderer draws first.
// Visible sets come from the App's candidate leases; anything spanning two pixels or less is skipped.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>

#include "util/workers/answer.h"
#include "util/workers/parallel_for.h"

#include "geometry_paint_work.h"

namespace ov::app {
using namespace native_paint;
}  // namespace ov::app

using ov::app::Canvas;
using ov::app::CanvasState;

ov::app::GeometryPaint::GeometryPaint(Canvas& canvas, const ov::Document& doc, const ov::Aabb2& visible, Source source,
                                      const PaintCull* cull, const Rect* clip, std::uint64_t idsBelow)
    : work_(std::make_unique<Work>(canvas, doc, visible, source, cull, clip, idsBelow)) {}

namespace {

// Lists of a painting given up or done, freed on a thread of their own: the tens of thousands of small
// segment lists of a large view cost milliseconds to free, which the next step of a drag would wait for.
template <class... Lists>
void freeAside(Lists&&... lists) {
    auto kept = std::make_shared<std::tuple<std::decay_t<Lists>...>>(std::move(lists)...);
    // With no thread to spare the lists are freed here, as the task goes.
    ov::letGo([kept = std::move(kept)]() mutable { kept.reset(); });
}

}  // namespace

ov::app::GeometryPaint::~GeometryPaint() {
    Work& w = *work_;
    // The look-aheads fill `next` and `rootsNext`: they are done before their lists change hands.
    if (w.ahead.valid()) w.ahead.wait();
    if (w.rootsAhead.valid()) w.rootsAhead.wait();
    constexpr std::size_t kFreedHere = 2048;
    if (w.weighed.size() + w.prepared.size() + w.next.size() + w.pieces.size() + w.rootBatch.leaves.size() +
            w.rootsNext.leaves.size() <
        kFreedHere)
        return;
    freeAside(std::move(w.weighed), std::move(w.prepared), std::move(w.next), std::move(w.pieces),
              std::move(w.rootBatch.tasks), std::move(w.rootsNext.tasks), std::move(w.taskKeptSegments),
              std::move(w.keptSegments));
}

int ov::app::GeometryPaint::reachPixels() const { return std::max(work_->pass.reach, work_->goneReach); }

bool ov::app::GeometryPaint::opaqueInstances() const { return work_->opaqueInstances; }

std::uint64_t ov::app::GeometryPaint::hiddenSegments() const { return work_->hiddenSegments + work_->hiddenWhole; }

bool ov::app::GeometryPaint::paintUntil(std::chrono::steady_clock::time_point deadline) {
    Work& w = *work_;
    Canvas& c = w.canvas;
    // Others painted in between: the graphics context's line state is set anew.
    const int baseWidth = std::max(1, static_cast<int>(std::lroundf(c.paintState.metrics.strokeFactor)));
    XSetLineAttributes(c.host.display, c.host.gc, ov::linux_ui::xLineWidth(baseWidth), LineSolid, CapButt, JoinMiter);
    w.pass.gcPixel = w.pass.pixel = GeometryPass::kNoPixel;
    w.pass.gcWidth = -1;
    // The clock is read every few dozen items; a large block root counts as one. A painting between events
    // also gives way to a key, a button or a drag step as soon as one waits: a wheel notch or a pan does not
    // wait out the slice.
    constexpr std::size_t kClockStride = 64;
    std::size_t sinceClock = 0;
    const bool sliced = deadline != std::chrono::steady_clock::time_point::max();
    w.whole = !sliced;
    // Asking the server for input is a read on its socket: a few times a millisecond is enough for a key to
    // be answered at once, every stride of small items cost an eighth of the painting.
    constexpr auto kInputInterval = std::chrono::microseconds(250);
    auto inputAsked = std::chrono::steady_clock::now() - kInputInterval;
    const auto due = [&](bool now) {
        if (!now && ++sinceClock < kClockStride) return false;
        sinceClock = 0;
        const auto at = std::chrono::steady_clock::now();
        if (at >= deadline) return true;
        if (!sliced || (!now && at - inputAsked < kInputInterval)) return false;
        inputAsked = at;
        return ov::linux_ui::inputWaiting(c.host.display);
    };
    // Weighing comes first, a chunk at a time: between events, chunks of a few milliseconds each, so that
    // input waits for one only.
    constexpr auto kChunkTime = std::chrono::milliseconds(8);
    // Each chunk makes a few pool calls in a row, its helpers kept looking between them.
    std::optional<ov::ParallelBurst> burst;
    if (w.coverNext > 0) burst.emplace();
    bool done = false;
    for (;;) {
        if (w.coverNext > 0) {
            const std::size_t before = w.coverNext;
            const auto started = std::chrono::steady_clock::now();
            w.coverChunk(sliced ? w.slicedChunk : Work::kLargestChunk);
            if (sliced) {
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                const double fits = static_cast<double>(before - w.coverNext) *
                                    std::chrono::duration<double>(kChunkTime).count() / std::max(took, 1e-6);
                w.slicedChunk =
                    static_cast<std::size_t>(std::clamp(fits, 2048.0, static_cast<double>(Work::kLargestChunk)));
            }
            if (w.coverNext == 0) burst.reset();
            if (due(true)) break;
            continue;
        }
        if (w.nextTop < w.topLevel.size()) {
            if (w.nextTop == 0) w.prepareRootsAhead(0);
            w.paintTopLevel(w.nextTop++);
        } else if (w.nextRoot < w.roots.size()) {
            w.paintRoot(w.nextRoot++);
            sinceClock = kClockStride - 1;
        } else {
            done = true;
            break;
        }
        if (due(false)) break;
    }
    w.pass.segments.flush();
    XSetLineAttributes(c.host.display, c.host.gc, 0, LineSolid, CapButt, JoinMiter);
    // The drawing may change before the next slice: nothing reads it once this one has ended. What the
    // look-aheads prepared stays as good as the batch being painted.
    if (w.ahead.valid()) w.ahead.wait();
    if (w.rootsAhead.valid()) w.rootsAhead.wait();
    return done;
}

bool ov::app::paintsOnTop(const Canvas& canvas, const ov::Document& doc, std::uint64_t id) {
    const ov::EntityType kind = doc.geometry.typeOf(id);
    if (kind != ov::EntityType::Line && kind != ov::EntityType::Polyline && kind != ov::EntityType::Curve) return false;
    const ov::EntityStyle* style = doc.geometry.styleView(id);
    if (!style || (style->flags & ov::style_flags::kComponentOnly)) return false;
    // paintTopLevel's rule for a dot; a selected entity is never one.
    const double zoom = paintedState(canvas).zoom;
    const ov::Aabb2 box = doc.geometry.bounds(id);
    return paintedState(canvas).selectionCache.selected(doc).contains(id) || box.empty() || !(zoom > 0.0) ||
           !std::isfinite(zoom) || pixelSpan(box, zoom) > 2.0;
}

void ov::app::paintFittedBounds(Canvas& canvas) {
    const CanvasState& state = paintedState(canvas);
    if (!state.fitActive || state.fittedBounds.empty()) return;
    const auto [x0, y0] = canvas.worldToScreen({state.fittedBounds.minX, state.fittedBounds.maxY});
    const auto [x1, y1] = canvas.worldToScreen({state.fittedBounds.maxX, state.fittedBounds.minY});
    XSetForeground(canvas.host.display, canvas.host.gc, canvas.paintState.accentPixel);
    XDrawRectangle(canvas.host.display, canvas.paintState.drawTarget, canvas.host.gc, std::min(x0, x1),
                   std::min(y0, y1), static_cast<unsigned>(std::abs(x1 - x0)),
                   static_cast<unsigned>(std::abs(y1 - y0)));
}

void Canvas::drawGeometry(const ov::Document* given, const Rect* clip) {
    if (!host.display || !host.gc) return;
    const ov::Document& doc = given ? *given : host.document;
    const bool editStackActive = !doc.blockEditStack.empty() && doc.blockEditStack.back() != 0;

    // 1. Imported content first, under the native geometry.
    if (!editStackActive &&
        (doc.semanticStore || doc.xrefRegistry || !doc.xrefOwnerRegistry.expired() || !doc.mviews.views.empty()))
        drawImportedScene(doc);
    if (given) {
        canvasState.candidateLease = ov::ViewportCandidateLease{};
        canvasState.blockCandidateLease = ov::BlockViewportCandidateLease{};
    }

    // 2-6. The entities and block leaves of the view, then 7. the rectangle of the last fit.
    GeometryPaint geometry(*this, doc, interactionViewport().visible, GeometryPaint::Source::Leases, nullptr, clip);
    geometry.paintUntil(std::chrono::steady_clock::time_point::max());
    if (!given) canvasState.geometryReach = geometry.reachPixels();
    paintFittedBounds(*this);
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}
