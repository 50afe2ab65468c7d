// The exact scene of a view painted into the spare pixmap a slice at a time between events, and shown once
// done: an edit meanwhile lets it go on where it changed only what the scene does not paint (the drawing's newest
// entities, painted over it at the end), else starts it over.
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/canvas/canvas.h"
#include "geometry_paint.h"
#include "scene_pass.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

#include "app/kit/scene_viewport_clip.h"

namespace {

// The least painting time of a scene slice; the server's part of it is waited for after it.
constexpr auto kSliceBudget = std::chrono::milliseconds(8);
// A scene shown as it goes is shown again this often: each showing is a frame of the whole window.
constexpr auto kRevealEvery = std::chrono::milliseconds(100);

}  // namespace

// The newest entities a scene leaves out, at most: the segments a line command just drew.
constexpr std::size_t kOnTopRun = 64;

// The first of the drawing's newest entities that are selected and paint on top (the segment a LINE just drew,
// which the next point deselects), else the store's next id.
static std::uint64_t newestOnTop(const Canvas& c, const std::vector<std::uint64_t>& selected) {
    const ov::Document& doc = c.host.document;
    std::uint64_t from = doc.geometry.nextId;
    if (!doc.blockEditStack.empty() && doc.blockEditStack.back() != 0) return from;
    const std::span<const std::uint64_t> live = doc.geometry.entityIds();
    for (std::size_t k = live.size(), n = 0; k-- > 0 && n < kOnTopRun; ++n) {
        if (!std::binary_search(selected.begin(), selected.end(), live[k]) || !ov::app::paintsOnTop(c, doc, live[k]))
            break;
        from = live[k];
    }
    return from;
}

// The job's view and the drawing it paints: the store as it is now, its newest selected entities aside.
static void aimJob(const Canvas& c, ov::app::SceneJob& job, const CanvasState::SceneKey& key) {
    job.key = key;
    job.geometryStamp = c.host.document.geometry.mutationStamp;
    recordSelection(c, job.selection);
    job.nextId = newestOnTop(c, job.selection.selected);
}

// The exact scene of the view, painted between events from now on.
void ov::app::scene::startSceneJob(Canvas& c, const CanvasState::SceneKey& key) {
    auto job = std::make_shared<ov::app::SceneJob>();
    aimJob(c, *job, key);
    paintedState(c).sceneJob = std::move(job);
}

bool Canvas::scenePending() const { return canvasState.sceneJob != nullptr; }

// Paints the job's scene on until the deadline; true when it is complete.
static bool paintJob(Canvas& c, ov::app::SceneJob& job, Clock::time_point deadline) {
    PaintState& p = c.paintState;
    const ov::Document& doc = c.host.document;
    const Rect area = c.host.layout().canvas;
    TargetScope into(p, p.sparePixmap);
    c.painter.vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{c.host.display, c.host.gc, p.xftDraw, p.chromeContext};
    const auto clipped = [&](auto&& paint) {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        paint();
    };
    while (Clock::now() < deadline || job.stage == 0) {
        switch (job.stage) {
            case 0:
                paintSceneBackground(c);
                c.fillRect(p.canvasPixel, area);
                clipped([&] { c.drawGrid(); });
                break;
            case 1:
                // Nothing of the drawing is painted yet: the scene paints the drawing as it is now.
                aimJob(c, job, job.key);
                paintedState(c).importCut = false;
                if (importedContent(doc)) clipped([&] { c.drawImportedScene(doc); });
                if (paintedState(c).importCut) {
                    job.stage = 0;  // taken from the start, over a fresh background, once the input is
                    return false;
                }
                job.geometry = std::make_unique<ov::app::GeometryPaint>(c, doc, c.interactionViewport().visible,
                                                                        ov::app::GeometryPaint::Source::Leases, nullptr,
                                                                        &area, job.nextId);
                job.leaseRefills = paintedState(c).candidateLease.refills;
                job.leaseRebuilds =
                    paintedState(c).candidateLease.visibleRebuilds + paintedState(c).candidateLease.reuses;
                break;
            case 2: {
                bool done = false;
                clipped([&] { done = job.geometry->paintUntil(deadline); });
                if (!done) return false;
                paintedState(c).geometryReach = job.geometry->reachPixels();
                job.geometry.reset();
                // The painters after it start from thin lines, as after a whole painting.
                XSetLineAttributes(c.host.display, c.host.gc, 0, LineSolid, CapButt, JoinMiter);
                break;
            }
            case 3:
                clipped([&] { ov::app::paintFittedBounds(c); });
                clipped([&] { c.drawSolarProjection(); });
                paintEditFrame(c, area);
                c.drawRulers();
                break;
            default: return true;
        }
        ++job.stage;
    }
    return job.stage > 3;
}

// Whether every entity the store or the selection changed since the job's stamp is one it does not paint, added
// after its lists were taken: the scene it paints stays the drawing as it was then.
static bool onlyNewSince(const Canvas& c, const ov::app::SceneJob& job, const std::vector<std::uint64_t>& reselected) {
    const auto changes = c.host.document.geometry.boxChangesSince(job.geometryStamp);
    if (!changes) return false;
    const auto isNew = [&](std::uint64_t id) { return id >= job.nextId; };
    return std::all_of(changes->begin(), changes->end(),
                       [&](const ov::GeometryStore::BoxChange& change) { return isNew(change.id); }) &&
           std::all_of(reselected.begin(), reselected.end(), isNew);
}

// Whether the drawing and the selection are as the job paints them: unchanged (`held`), or changed only where it
// paints nothing. Before its lists are taken (stage 1) it has painted nothing of the drawing.
bool ov::app::scene::jobHolds(const Canvas& c, const ov::app::SceneJob& job, bool& held) {
    std::vector<std::uint64_t> reselected;
    const bool selectionTold = selectionChanges(c, job.selection, reselected);
    held = c.host.document.geometry.mutationStamp == job.geometryStamp && selectionTold && reselected.empty();
    return held || job.stage < 2 || (selectionTold && onlyNewSince(c, job, reselected));
}

static bool continueJob(Canvas& c, Clock::time_point deadline) {
    CanvasState& s = paintedState(c);
    if (!s.sceneJob) return false;
    ov::app::SceneJob& job = *s.sceneJob;
    const CanvasState::SceneKey now = currentSceneKey(c);
    const auto& lease = paintedState(c).candidateLease;
    const bool leaseKept = job.stage != 2 || (lease.refills == job.leaseRefills &&
                                              lease.visibleRebuilds + lease.reuses == job.leaseRebuilds);
    const ov::GeometryStore& g = c.host.document.geometry;
    bool held = false;
    if (!sceneKeepable(c) || !s.previewShown || now.content != job.key.content || !jobHolds(c, job, held)) {
        // The drawing changed under it: the next frame paints what is there now.
        s.sceneJob.reset();
        c.host.sceneCacheValid = false;
        return true;
    }
    if (!job.key.sameView(now) || !leaseKept) {
        // The view moved on (or the lists it walked were used for another painting): start over for it.
        const bool reveal = job.reveal;
        job = ov::app::SceneJob{};
        aimJob(c, job, now);
        job.reveal = reveal;
        job.revealed = Clock::now();
    }
    const bool complete = paintJob(c, job, deadline);
    // The server's share of the slice is drawn before the next event is taken.
    XSync(c.host.display, False);
    ++s.sceneSlices;
    PaintState& p = c.paintState;
    if (!complete) {
        // With no kept scene under the preview, the canvas shows what is painted so far.
        const Clock::time_point at = Clock::now();
        if (!job.reveal || job.stage < 2 || at - job.revealed < kRevealEvery) return false;
        job.revealed = at;
        const Rect& r = s.preview.key.canvas;
        XCopyArea(c.host.display, p.sparePixmap, p.scenePixmap, c.host.gc, r.x, r.y, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height), r.x, r.y);
        return true;
    }
    c.dropPatchUndo();
    std::swap(p.scenePixmap, p.sparePixmap);
    s.scene.exact = true;
    s.scene.key = job.key;
    s.scene.geometryStamp = job.geometryStamp;
    s.scene.nextId = job.nextId;
    s.scene.reach = s.geometryReach;
    s.scene.selected = std::move(job.selection.selected);
    s.scene.anchor = job.selection.anchor;
    s.previewShown = false;
    s.sceneJob.reset();
    c.host.sceneCacheValid = true;
    // What changed meanwhile and the entities it left out, painted over it: the newest alone on top, and their
    // pixels below kept, so the next change of them paints them alone again.
    const std::span<const std::uint64_t> live = g.entityIds();
    const bool leftOut = std::lower_bound(live.begin(), live.end(), s.scene.nextId) != live.end();
    if ((!held || leftOut) && !repaintChanged(c)) {
        // The next frame paints what is there now.
        s.scene.exact = false;
        c.host.sceneCacheValid = false;
    }
    return true;
}

bool Canvas::continueScene() {
    // The slice runs on to the next showing of the picture so far: the painter gives way as soon as input
    // waits, and each slice pays its own start and a wait for the server.
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline = now + kRevealEvery;
    if (const ov::app::SceneJob* job = canvasState.sceneJob.get(); job && job->reveal && job->stage >= 2)
        deadline = job->revealed + kRevealEvery;
    return continueJob(*this, std::max(deadline, now + kSliceBudget));
}

void Canvas::finishScene() {
    while (scenePending())
        if (continueJob(*this, Clock::time_point::max())) break;
}
