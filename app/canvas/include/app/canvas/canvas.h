#pragma once
// The drawing canvas: the view and the split panes, the painters of the grid, the drawing, imported content
// and CAD text, the overlays, the rulers, guides and gumball, the inline text edit and the canvas gestures'
// state. It paints through the kit's painter below it.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/canvas/canvas_view.h"
#include "app/canvas/ruler_units.h"
#include "app/kit/painter.h"
#include "core/document/viewport_selection.h"
#include "core/drawing/viewport_candidate_lease.h"
#include "core/interaction/ruler_guides.h"

namespace ov {
struct TextRec;
}

namespace ov::linux_ui::raster {

// Decoded image pixels: premultiplied alpha, 4 bytes a pixel in the order blue, green, red, alpha, rows top to
// bottom without padding (cairo's ARGB32 with stride width * 4 on this byte order). Empty: no image.
struct Pixels {
    static constexpr std::uint32_t kMaxSide = 16384;
    static constexpr std::uint64_t kMaxPixels = 33554432;  // 128 MiB of pixel bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
    bool valid() const {
        return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
               std::uint64_t(width) * height <= kMaxPixels && bytes.size() == std::size_t(width) * height * 4;
    }
};

// Decodes a PNG or JPEG file (chosen by its suffix). On failure `out` is empty and `error`, when given, holds
// the reason.
bool decode(const std::filesystem::path& path, Pixels& out, std::string* error);

// True when the path's suffix is one `decode` reads (.png, .jpg, .jpeg in any case).
bool supported(const std::filesystem::path& path);

}  // namespace ov::linux_ui::raster

namespace ov::app {

struct SceneJob;

// The canvas's own state: raster images, the drafting cursor, the viewport query caches, the view, the split
// panes, the gestures, the CAD clipboard, the CAD fonts, the gumball, rulers and guides and the inline edit.
struct CanvasState {
    // 6. Paint caches: decoded raster images by their normalised path, kept while the file's modification time is
    // unchanged (8 images, 128 MiB at most).
    struct CachedRaster {
        ov::linux_ui::raster::Pixels pixels;
        std::filesystem::file_time_type writeTime;
    };
    std::unordered_map<std::string, CachedRaster> rasterCache;
    // File versions the decoder refused, so a broken image costs one decode, not one per repaint.
    std::unordered_map<std::string, std::filesystem::file_time_type> rasterRefused;
    std::function<bool(const std::filesystem::path&, ov::linux_ui::raster::Pixels&, std::string*)> rasterDecoder =
        ov::linux_ui::raster::decode;
    std::uint64_t rasterDecodes = 0;
    // 7. What the scene pixmap shows, so that a frame repaints only what changed since: the view and a digest of
    // everything else the scene pass paints (the document's geometry aside, which the store's stamp and its
    // kept changes tell), and how far painted ink reached past the entities' boxes.
    struct SceneKey {
        Rect canvas;
        int windowWidth = 0, windowHeight = 0;
        double zoom = 0.0;
        ov::Vec2 center;
        std::uint64_t content = 0;
        bool sameView(const SceneKey& o) const {
            return canvas.x == o.canvas.x && canvas.y == o.canvas.y && canvas.width == o.canvas.width &&
                   canvas.height == o.canvas.height && windowWidth == o.windowWidth && windowHeight == o.windowHeight &&
                   zoom == o.zoom && center.x == o.center.x && center.y == o.center.y;
        }
    };
    struct SceneRecord {
        bool exact = false;  // a whole scene painted under `key` at the store's `geometryStamp`
        SceneKey key;
        std::uint64_t geometryStamp = 0;
        std::uint64_t nextId = UINT64_MAX;  // the store's then: entities of ids from it on were added since
        int reach = 0;                      // window pixels painted ink went past the boxes of the entities
        // The selected entities (ascending) and the line commands' anchor the scene shows: a change of them is
        // repainted where those entities lie.
        std::vector<std::uint64_t> selected;
        std::optional<ov::Vec2> anchor;
    };
    // What the caller of the next scene pass says changed since the last frame: nothing known (it is painted
    // whole), only the view (the kept scene is shown moved at once and the exact one painted between events),
    // or the drawing through an edit (only the changed region is painted again).
    enum class SceneChange : std::uint8_t { Unknown, View, Edit };
    SceneChange sceneChange = SceneChange::Unknown;
    // The scene pixmap's exact scene; while previewShown, the scene pixmap holds that scene moved to the current
    // view and the exact scene itself waits in the base pixmap, and sceneJob paints the current view's.
    SceneRecord scene;
    // What the exact scene showed under the tiles of its latest patches, oldest first: when the drawing goes
    // back to the state before some of them (a line drawn, then Ctrl+Z), those pixels are put back instead of
    // painting the tiles anew. Dropped whenever the scene pixmap is painted otherwise.
    struct PatchUndo {
        std::uint64_t stampAfter = 0;  // the store's stamp the patch left the scene at
        SceneRecord before;            // the scene it patched (its key, stamp, reach and selection)
        std::vector<Rect> tiles;
        std::vector<std::pair<int, int>> places;  // where each tile's pixels lie in the pixmap, in rows
        Pixmap pixels = 0;                        // what the scene showed in the tiles
        std::uint64_t bytes = 0;                  // the pixmaps'
        // A patch that painted the drawing's newest entities, those of ids from baseFrom on, alone over what
        // lay below them: that, in the tiles (laid out as `pixels`; it may be `pixels` itself). 0: none.
        Pixmap base = 0;
        std::uint64_t baseFrom = 0;
    };
    std::vector<PatchUndo> patchUndo;
    bool previewShown = false;
    // While previewShown: what the scene pixmap shows over the moved scene (or over the exact scene's progress,
    // when none was kept), and the pixels under its patches, so that an edit meanwhile paints only what it
    // changed over it.
    SceneRecord preview;
    std::vector<PatchUndo> previewPatches;
    std::shared_ptr<SceneJob> sceneJob;
    bool importCut = false;  // waiting input stopped the imported scene's expansion of references
    // Whether the X server's thin lines touch the pixels ThinLineCover reads them by (asked at the first
    // painting that would leave hidden lines out; a test may set it).
    std::optional<bool> thinLinesAsCovered;
    std::chrono::steady_clock::time_point sceneStarted;  // when the scene pixmap last showed a moved scene first
    int geometryReach = 0;                               // of the last whole painting of the geometry
    std::uint64_t sceneSlices = 0;                       // slices of progressive scenes painted
    std::uint64_t sceneDamages = 0;                      // frames that repainted only changed regions
    std::uint64_t sceneRestores = 0;                     // of them, frames that put back kept pixels
    std::uint64_t sceneAdditions = 0;                    // of them, frames that painted entities alone on top

    // 13. The drafting cursor the overlays resolve, and whether its snap is still to be found for the marker.
    ov::Vec2 resolvedCursor;
    bool snapMarkerDue = false;

    // 14. Canvas query state: viewport candidate leases and the viewport selection cache, kept between frames.
    ov::ViewportCandidateLease candidateLease;
    ov::BlockViewportCandidateLease blockCandidateLease;
    ov::ViewportSelectionCache selectionCache;

    // 36. The view and drafting state the command road uses.
    double zoom = 0.1;  // screen pixels per drawing unit
    ov::Vec2 viewCenter;
    bool gridVisible = false;
    struct SavedView {
        ov::Vec2 center;
        double scale = 1.0;
    };
    std::vector<SavedView> blockEditViews;
    // The split view: mode, remembered orientation, active pane, pane 0's share, the stored pane views and the
    // override the split painter sets for each pane in turn.
    ov::ui_common::MultiViewMode splitMode = ov::ui_common::MultiViewMode::Single;
    ov::ui_common::MultiViewMode rememberedSplitMode = ov::ui_common::MultiViewMode::Vertical;
    std::uint64_t activePane = 0;
    double splitRatio = 0.5;
    struct PaneView {
        double centerX = 0.0, centerY = 0.0, scale = 1.0;
    };
    std::array<PaneView, 2> paneViews{};
    Rect paneOverride;
    bool paneOverrideActive = false;
    bool versionStoreMode = false;  // the version-store workspace replaces the canvas (its owner sets it)
    // The last successful fit; its rectangle is drawn while the flag is set.
    ov::Aabb2 fittedBounds;
    bool fitActive = false;
    // Gestures the canvas handlers read: a pan drag and a window-selection drag.
    bool panDragging = false;
    bool windowSelecting = false;
    int windowSelectStartX = 0, windowSelectStartY = 0;
    int windowSelectCurrentX = 0, windowSelectCurrentY = 0;
    // The right-button and middle-button pans; the canvas's surface keeps the rest of their press memory.
    bool rightPanActive = false;
    bool middlePanActive = false;
    std::optional<ov::Vec2> lastCanvasPoint;
    // The in-application CAD clipboard: ids copied in one tab, pasted only there.
    struct CadClipboard {
        std::uint64_t sourceTab = 0;
        std::uint64_t pasteCount = 0;
        std::vector<std::uint64_t> entities;
        std::vector<std::uint64_t> blockInstances;
    } cadClipboard;
    // CAD font files already added to fontconfig in this run.
    std::unordered_set<std::string> registeredCadFonts;
    bool gumballOn = false;
    std::int32_t gumballStep = 1;  // millimetres
    // A gumball drag: mode 0 none, 1 along the working plane's x axis, 2 along its y axis, 3 free.
    bool gumballDragging = false;
    std::int32_t gumballMode = 0;
    ov::Vec2 gumballStart;
    ov::Vec2 gumballApplied;
    // Rulers and guides: on/off, the guides and a guide drag live in the guide system; the unit is display only.
    ov::RulerGuideSystem rulerGuides;
    ov::ui_common::RulerUnit rulerUnit = ov::ui_common::RulerUnit::Mm;

    // The inline editor of a TEXT or MTEXT entity on the canvas (inlineEdit works on inlineEditText).
    ov::ui_common::Utf8TextEdit inlineEdit;
    std::uint64_t inlineEditEntity = 0;
    std::uint64_t inlineEditTab = 0;
    std::string inlineEditText;
    bool inlineEditMultiline = false;
};

// Paints into panes under views of their own: the window's view comes back, and the pane override goes,
// when the scope ends, whichever way it ends.
class Canvas;
class PaneViewScope {
public:
    explicit PaneViewScope(Canvas& canvas);
    ~PaneViewScope() {
        state_.paneOverrideActive = false;
        state_.paneOverride = Rect{};
        state_.viewCenter = center_;
        state_.zoom = zoom_;
    }
    PaneViewScope(const PaneViewScope&) = delete;
    PaneViewScope& operator=(const PaneViewScope&) = delete;
    void enter(const Rect& pane) {
        state_.paneOverride = pane;
        state_.paneOverrideActive = true;
    }
    // The pane shows a view of its own.
    void enter(const Rect& pane, ov::Vec2 center, double zoom) {
        enter(pane);
        state_.viewCenter = center;
        state_.zoom = zoom;
    }

private:
    CanvasState& state_;
    const Vec2 center_;
    const double zoom_;
};

// The canvas over the host, the painter and its own state; the shell owns them all.
class Canvas {
public:
    Canvas(Host& host, Painter& painter, CanvasState& canvasState)
        : host(host), painter(painter), paintState(painter.paintState), canvasState(canvasState) {
        registerWords();
        registerSurfaces();
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;

    // What the canvas asks of the parts above it; the shell fills it in.
    struct Links {
        // A file action waits for a typed path in the command line.
        std::function<bool()> typedPathPending;
        // Forgets a text paste in progress (its text will not land).
        std::function<void()> cancelTextPaste;
        // The file of the drawing in front, which its images' relative paths start from.
        std::function<const std::filesystem::path&()> activeDocumentPath;
    } links;

    // The canvas's state as the parts above read it; they change it through the methods below.
    const CanvasState& state() const { return canvasState; }

    // The view of the canvas; the tab's saved view has the same three fields.
    ov::DocumentTabViewState currentView() const {
        return {canvasState.zoom, canvasState.viewCenter, canvasState.gridVisible};
    }

    // Canvas view: the panes of the split view, the two maps between world and window pixels over the
    // active canvas, the viewport handed to picking and snapping, split and fit operations, the wheel.
    Rect splitPaneRect(std::uint64_t pane) const;
    Rect activeCanvas() const;
    ov::Vec2 screenToWorld(int x, int y) const;
    ov::InteractionViewport interactionViewport() const;
    void activateSplitPane(int x, int y);
    void changeSplitMode(ov::ui_common::MultiViewMode mode);
    void drawSplitScene();
    void zoomExtents();
    // One wheel notch group at a window pixel: zooms about the world point under it.
    void wheelZoomAt(int x, int y, double steps);
    // The shell's SPLITVIEW word with its argument tokens (upper-cased).
    void splitViewCommand(const std::vector<std::string>& arguments);

    // Canvas painters: the grid, one document's geometry (null: the active document), imported content.
    void drawGrid();
    // With `clip`, the rectangle the target is clipped to (lines wholly under later ones are left out).
    void drawGeometry(const ov::Document* doc, const Rect* clip = nullptr);
    void drawImportedScene(const ov::Document& doc);

    // CAD text: outline fonts of the user's imported font files, and one text record painted with cairo.
    void registerApprovedCadFonts();
    // SHX pen strokes of a single-line text at a world point, each laid-out line on its own origin, and its
    // under-, over- and strike-through lines, handed to `line` in window pixels so the caller batches them with
    // its other strokes; false when the font does not compose the text.
    bool paintShxText(const ov::TextRec& text, ov::Vec2 point, const std::string& font,
                      const std::function<void(int, int, int, int)>& line);
    bool paintCadText(const ov::TextRec& text, ov::Vec2 point, double rotation, double scaleX, double scaleY,
                      unsigned long pixel);

    // The pointer is over the active canvas in plain drawing mode: no surface of the window lies over it there
    // and no typed path waits.
    bool canvasPointerState() const;

    // Canvas overlays: command preview, selection overlay, snap marker, the drafting point, the pointer shape.
    ov::Vec2 resolveDraftPoint(ov::Vec2 raw);
    // The same for a pointer that only hovers: its snap search gives way to a key or a button waiting in the
    // queue (the point then stays unsnapped and the snap due), so typing never waits for a hover's search.
    ov::Vec2 resolveHoverPoint(ov::Vec2 raw);
    // The hover's snap that gave way, found now: for a command that reads the pointer.
    void settleHoverSnap();
    void drawTransientScene();
    void drawDimensionPreview(const ov::DimensionGraphics& drawn);
    void drawSelectionOverlay();
    void drawCadSnapOverlay();
    void updateVantrelixCursor();

    // Rulers and guides.
    void drawRulers();
    void drawRulerUnitDial();
    void drawGuides();
    void selectRulerUnit(ov::ui_common::RulerUnit unit);
    void cycleRulerUnit(int direction);
    bool beginRulerDrag(int x, int y);
    // Where a dragged guide goes for the pointer at (x, y): its world point, moved onto the grid lattice when
    // the grid snap finds a point there and polar tracking (the protractor) is off.
    ov::Vec2 guidePoint(int x, int y) const;
    // Gumball and drafting toggles. DraftToggle values: 0 rulers, 1 snap master, 2 grid snap, 3 grid display,
    // 4 ortho, 5 object snap, 6 polar, 7 plot-style display.
    bool gumballCenter(int& cx, int& cy) const;
    void drawGumball();
    bool beginGumballDrag(int x, int y);
    void updateGumballDrag(int x, int y);
    void endGumballDrag(bool cancel);
    // Ends a gumball drag (moving the selection back) and a guide drag; cancelPointerGestures calls it.
    void cancelChromeTools();
    void toggleDraft(int toggle);
    // Pointer routing of these tools: true when the event was theirs. A press grabs the gumball or starts a
    // guide drag from a ruler; motion and the release follow and end those drags.
    bool chromeToolsPress(int x, int y);
    bool chromeToolsMotion(int x, int y);
    bool chromeToolsRelease(int x, int y);
    // The canvas's surfaces of the window (canvas_surfaces.cpp): the snap marker, the inline text edit, the
    // ruler unit dial, its drags, its tools and the split pane a press lands in.
    void registerSurfaces();
    // The word table's rows of the canvas: RULER (and its control), RULERUNIT, GUIDECLEAR, GUMBALL, GUMBALLSTEP.
    void registerWords();
    void registerViewWords();
    // One ruler word (upper-cased line or control id); true when the line was one of them.
    bool rulerCommand(const WordCall& call);
    // World point to window pixels over the active canvas, each coordinate clamped to ±32760.
    std::pair<int, int> worldToScreen(ov::Vec2 world) const;
    // The same map fixed for one painting pass over the active canvas.
    ov::ui_common::ScreenMap screenMap() const;

    // A double click's inline edit of the text under it; the caller asks only while the command line is empty.
    bool beginInlineTextEdit(int x, int y);
    void closeInlineTextEdit(bool commit);
    void drawInlineTextEdit();
    // The keys of an open inline edit that the text field stage left; true when an edit is open (it takes them).
    bool inlineEditKeys(std::uint64_t sym, const std::string& text, unsigned state);
    // The open inline edit as a text field, which the key path and the clipboard edit in place; no text while
    // no inline edit is open.
    TextField inlineTextField();

    // The plain Xlib fill of the scene pass; the scene's layers and the block-edit frame.
    void fillRect(unsigned long pixel, const Rect& r);
    void paintSceneLayers(const Rect& area);
    // The 2.5D ground shadows of the sun study over the active canvas, while the 2.5D view and the shadow
    // option are both on.
    void drawSolarProjection();
    // The scene of a frame: kept, repainted where an edit changed it, shown moved while the exact scene of a
    // new view is painted a slice at a time, or painted whole (App::draw calls it when it cannot reuse it).
    void paintScene();
    // A scene being painted between events: continueScene paints its next slice and is true when the scene
    // pixmap changed, the scene complete or more of it shown (the caller shows it); finishScene paints all of
    // it now.
    bool scenePending() const;
    bool continueScene();
    // The snap under a resting pointer, once a change (a typed point, an edit) has made it stale, is found
    // after the frame that shows the change: its search can take longer than the frame. True when it was
    // found and the marker is to be shown.
    bool resolveDueSnapMarker();
    void finishScene();
    // The scene of a drawing just put in front: its background, grid and rulers at once, its geometry painted
    // between events and shown as it goes, so the window takes input while a large drawing is still painted.
    void followScene();
    void paintBlockEditFrame();
    // The view moved or the drawing changed: snapping and the cursor are resolved anew.
    void invalidateSnapState();
    // The view moved: snapping is resolved anew, and the scene is painted again when asked.
    void viewChanged(bool markSceneStale);
    // The view was panned or zoomed: snapping is resolved anew, and the next frame shows the kept scene moved
    // while the new view's is painted.
    void viewMoved();

    // Ends every pointer gesture of the canvas (pans, the selection window, the tools' drags).
    void cancelPointerGestures();
    // The gestures the canvas's surface drives: the middle and right pans (a middle press ends the fit) and the
    // selection window, whose corners stay on the canvas.
    void beginMiddlePan();
    void endMiddlePan();
    void beginRightPan();
    void endRightPan();
    // Moves the view with a drag of (dx, dy) window pixels; the fit ends.
    void panBy(int dx, int dy);
    void beginWindowSelection(int x, int y);
    void dragWindowSelection(int x, int y);
    // The selection window's release: a click picks, a drag selects by window or, drawn leftwards, by crossing;
    // merged by combine mode (0 replace, 1 add, 2 remove).
    void endWindowSelection(int x, int y, int combineMode);
    // The drafting cursor at a resolved world point, for the overlays, the status bar and the runtime.
    void trackCursor(ov::Vec2 point);
    void endFit() { canvasState.fitActive = false; }
    // The pick tolerance of canvas clicks, in window pixels.
    static constexpr double kPickPixels = 10.0;
    // The canvas's part of leaving the drawing in front: the inline edit commits, the gestures end.
    void transitionStep();
    // The canvas's part of a refresh: snapping, the fit and the cursor's world point resolved anew.
    void refreshStep();

    // The document operations that keys reach directly (undo is the commands', whose wrapper its drawing step
    // needs).
    void redo();
    void copyCadSelection();
    void pasteCadSelection();
    void selectAllCad();
    void enterSelectMode();  // $SELECT and V: the command ends and nothing stays selected
    // The view in front becomes the active pane's stored view (its zoom only when positive).
    void storeActivePaneView();

    // The view and drafting state that commands and flows set: a tab's saved view in one pane (the split
    // orientation kept unless forgotten), the grid display, the view moved to a centre (the zoom only when
    // positive), the version-store workspace over the canvas, the ruler unit read from the settings.
    void showTabView(const ov::DocumentTabViewState& view);
    void forgetSplitOrientation();
    void setGridVisible(bool visible);
    // Whether the lattice is on the canvas: switched on, or shown because clicks snap to it.
    bool gridShown() const;
    // What the grid display toggle and GRID report: its state, and why the lattice stays while snap holds it.
    std::string gridStatusText() const;
    void showView(ov::Vec2 center, double scale);
    void setVersionStoreMode(bool on);
    void loadRulerUnit(ov::ui_common::RulerUnit unit) { canvasState.rulerUnit = unit; }
    // Block editing: the view before each block edit is kept, and given back when it closes; leaving all of
    // them (an undo) restores the first, in the active pane too.
    void pushBlockEditView();
    void popBlockEditView();
    void forgetBlockEditViews();
    void restoreViewBeforeBlockEdits();
    // The drawing changed through an edit: the next scene pass repaints what changed.
    void markDrawingEdited();
    // The scene pixmaps are gone: nothing painted is kept.
    void forgetScene();
    // Lets go of what the scene showed under its latest patches (CanvasState::patchUndo).
    void dropPatchUndo();

private:
    friend class PaneViewScope;
    // The canvas's own painters (geometry_paint.h) work on its state.
    friend CanvasState& paintedState(const Canvas& canvas);

    CanvasState& canvasState;

    void endPans();
    void loadPaneView(std::uint64_t pane);
};

}  // namespace ov::app
