#pragma once
// The scene pass's parts, private to the canvas: the frame's decisions (scene_pass.cpp), what a kept scene shows
// (scene_record.cpp), the exact scene painted between events (scene_job.cpp) and the patches an edit paints
// over a kept scene (scene_patch.cpp).

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/canvas/canvas.h"
#include "geometry_paint.h"

// A scene of one view painted into the spare pixmap a slice at a time.
struct ov::app::SceneJob {
    CanvasState::SceneKey key;
    std::uint64_t geometryStamp = 0;
    // Entities of ids from it on are not painted: those added after the geometry's lists were taken and the
    // drawing's newest selected ones (newestOnTop), so a change of those leaves the scene going and they are
    // painted over it once it is done.
    std::uint64_t nextId = 0;
    // Background and grid, imported content, the native geometry, then the sun-study shadows, the block-edit
    // frame and the rulers.
    int stage = 0;
    // No kept scene lies under the preview: the scene's canvas is shown as it goes, until an edit is patched
    // over the preview; last when.
    bool reveal = false;
    std::chrono::steady_clock::time_point revealed;
    std::unique_ptr<GeometryPaint> geometry;
    // The lease lists the geometry walks: any other use of the leases in between starts the scene over.
    std::uint64_t leaseRefills = 0;
    std::uint64_t leaseRebuilds = 0;
    // The selection it paints (only its entity lists are used).
    CanvasState::SceneRecord selection;
};

namespace ov::app::scene {

// Paints into another pixmap of the window's size for as long as it lives: the X target, the Xft draw and
// (through vectorChrome, which follows the target) cairo.
class TargetScope {
public:
    TargetScope(PaintState& state, Drawable target);
    ~TargetScope();
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;

private:
    PaintState& state_;
    Drawable saved_;
};

// The frame's scene pass.
// 3: the window's background and the canvas's under the scene.
void paintSceneBackground(Canvas& c);
// The block-edit frame over the canvas, clipped to it.
void paintEditFrame(Canvas& c, const Rect& area);
// Whether the drawing shows imported content, painted under the native geometry.
bool importedContent(const ov::Document& doc);
// The scene may be kept and reused: one view, no compare workspace, all the pixmaps it needs.
bool sceneKeepable(const Canvas& c);
void copyWhole(Canvas& c, Drawable from, Drawable to);
// A scene that waiting input cut short stays shown while the exact one is painted between events.
void followCutScene(Canvas& c);

// What a kept scene shows.
CanvasState::SceneKey currentSceneKey(const Canvas& c);
// What the scene shows of the selection, as the kept scene's record holds it.
void recordSelection(const Canvas& c, CanvasState::SceneRecord& record);
// The entities whose selection (or, for selected lines, hot grip) changed since the record; false when they
// are too many to repaint one by one.
bool selectionChanges(const Canvas& c, const CanvasState::SceneRecord& record, std::vector<std::uint64_t>& out);

// The exact scene painted between events.
// The exact scene of the view, painted between events from now on.
void startSceneJob(Canvas& c, const CanvasState::SceneKey& key);
// Whether the drawing and the selection are as the job paints them: unchanged (`held`), or changed only where it
// paints nothing.
bool jobHolds(const Canvas& c, const ov::app::SceneJob& job, bool& held);

// Patches over a kept scene.
void freePatchUndo(Display* display, const CanvasState::PatchUndo& u);
// One of a patch's pixmaps laid out as its tiles (`pixels` or `base`), copied back to the tiles in `to`.
void putBack(Canvas& c, const CanvasState::PatchUndo& u, Pixmap from, Drawable to);
void dropPatches(Display* display, std::vector<CanvasState::PatchUndo>& patches);
// The tiles of the current view that the store and the selection changed since `shown`, the scene the scene
// pixmap shows (with `patches` over it), painted again into the scene pixmap; false when the changes cannot be
// told. With `keep`, what the scene showed in them is kept there first. Unless the scene pixmap is to show the
// exact scene (`exact`), the block instances near entities painted on top are not painted again over them: a
// preview stands until the exact scene, which paints them, is done, and a point typed meanwhile costs its
// segment, not the instances around it.
bool patchChanges(Canvas& c, const CanvasState::SceneRecord& shown, const std::vector<CanvasState::PatchUndo>& patches,
                  bool exact, int pad, int& reach, CanvasState::PatchUndo* keep = nullptr);
// The regions an edit changed painted again over `shown`, the scene the scene pixmap shows, or put back as they
// were before the edit's undone `patches`; false when that cannot be told.
bool repaintOver(Canvas& c, CanvasState::SceneRecord& shown, std::vector<CanvasState::PatchUndo>& patches);
// The regions an edit changed painted again over the kept scene; false when that cannot be told.
bool repaintChanged(Canvas& c);

}  // namespace ov::app::scene

// The parts' short names, in their files only.
using ov::app::Canvas;
using ov::app::CanvasState;
using ov::app::Host;
using ov::app::PaintState;
using Clock = std::chrono::steady_clock;
using namespace ov::app::scene;
