// Patches of the scene pixmap: the window tiles an edit changed, painted again with what crosses them or, for the
// drawing's newest entities, with those alone over what lay below them; what lay under each patch kept, so that
// taking the edit back puts those pixels back instead of painting anything.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <span>
#include <vector>

#include "app/canvas/canvas.h"
#include "geometry_paint.h"
#include "scene_pass.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

#include "app/kit/scene_viewport_clip.h"

namespace {

Rect intersect(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

}  // namespace

void ov::app::scene::freePatchUndo(Display* display, const CanvasState::PatchUndo& u) {
    if (!display) return;
    if (u.pixels) XFreePixmap(display, u.pixels);
    if (u.base && u.base != u.pixels) XFreePixmap(display, u.base);
}

// One of a patch's pixmaps laid out as its tiles (`pixels` or `base`), copied back to the tiles in `to`.
void ov::app::scene::putBack(Canvas& c, const CanvasState::PatchUndo& u, Pixmap from, Drawable to) {
    for (std::size_t t = 0; t < u.tiles.size(); ++t) {
        const Rect& r = u.tiles[t];
        XCopyArea(c.host.display, from, to, c.host.gc, u.places[t].first, u.places[t].second,
                  static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), r.x, r.y);
    }
}

void ov::app::scene::dropPatches(Display* display, std::vector<CanvasState::PatchUndo>& patches) {
    for (const CanvasState::PatchUndo& u : patches) freePatchUndo(display, u);
    patches.clear();
}

void Canvas::dropPatchUndo() {
    dropPatches(host.display, canvasState.patchUndo);
    dropPatches(host.display, canvasState.previewPatches);
}

// Window tiles no larger than this along a changed line: a long line's box is most of the view, the band
// along it is not.
constexpr int kTileSpan = 24;

constexpr std::size_t kMaxTiles = 512;

// Up to this many tiles the cull keeps to the tiles themselves; past it, to the bands along the changes, which
// are cheaper to test against.
constexpr std::size_t kCullTiles = 16;

// The parts of the current view the changes paint differently: window tiles to repaint (each within the
// pad of a change) and the cull that keeps every entity whose ink may reach them. False when a change reaches
// beyond what the store tells (a block's entity) or the tiles are too many.
static bool changedTiles(const Canvas& c, std::span<const ov::GeometryStore::BoxChange> changes, int pad,
                         ov::app::PaintCull& cull, std::vector<Rect>& tiles) {
    const ov::Document& doc = c.host.document;
    const ov::ui_common::ScreenMap map = c.screenMap();
    const Rect area = c.host.layout().canvas;
    const double zoom = paintedState(c).zoom;
    tiles.clear();
    cull = {};
    // A tile lies within pad + span / 2 of its piece of line; what may reach it, within pad of the tile.
    cull.radius = (2.0 * pad + kTileSpan / 2.0 + 2.0) / zoom;
    const auto addTile = [&](ov::Vec2 a, ov::Vec2 b) {
        const auto [x0, y0] = map(a);
        const auto [x1, y1] = map(b);
        const Rect r = intersect(Rect{std::min(x0, x1) - pad, std::min(y0, y1) - pad, std::abs(x1 - x0) + 2 * pad + 1,
                                      std::abs(y1 - y0) + 2 * pad + 1},
                                 area);
        if (!r.empty()) tiles.push_back(r);
    };
    const auto addSegment = [&](ov::Vec2 a, ov::Vec2 b) {
        cull.addSegment(a, b);
        const double pixels = std::hypot(b.x - a.x, b.y - a.y) * zoom;
        const int pieces = std::isfinite(pixels) ? std::max(1, static_cast<int>(std::ceil(pixels / kTileSpan))) : 1;
        if (pieces > static_cast<int>(kMaxTiles)) return false;
        for (int i = 0; i < pieces; ++i) {
            const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
            addTile(a + (b - a) * t0, a + (b - a) * t1);
        }
        return true;
    };
    const auto addBox = [&](const ov::Aabb2& box) {
        cull.addBox(box);
        addTile({box.minX, box.minY}, {box.maxX, box.maxY});
    };
    for (const ov::GeometryStore::BoxChange& change : changes) {
        const ov::EntityStyle* style = doc.geometry.styleView(change.id);
        if (style && (style->flags & ov::style_flags::kComponentOnly)) return false;
        if (!style)
            for (const ov::BlockDefinition& def : doc.blocks.definitions)
                if (std::find(def.entities.begin(), def.entities.end(), change.id) != def.entities.end()) return false;
        // Where it was, then where it is. A text's glyphs reach past its box: by its own length at most.
        if (change.kind == ov::EntityType::Line) {
            if (!addSegment(change.from, change.to)) return false;
        } else if (change.kind == ov::EntityType::Text && !change.before.empty()) {
            const ov::Aabb2& b = change.before;
            const double grow = 3.0 * std::max(b.maxX - b.minX, b.maxY - b.minY);
            addBox({b.minX - grow, b.minY - grow, b.maxX + grow, b.maxY + grow});
        } else if (!change.before.empty()) {
            addBox(change.before);
        }
        if (const ov::LineRec* line = doc.geometry.lineView(change.id)) {
            if (!addSegment(line->a, line->b)) return false;
        } else if (const ov::TextRec* text = doc.geometry.textView(change.id)) {
            addBox(ov::app::textInkBox(*text));
        } else if (style) {
            addBox(doc.geometry.bounds(change.id));
        }
        if (tiles.size() > kMaxTiles) return false;
    }
    // A few tiles: what may reach them comes within the pad of one, a narrower region than the band along the
    // changes (long entities that cross the band but miss the tiles are left out).
    if (tiles.size() <= kCullTiles) {
        cull = {};
        cull.radius = (pad + 2.0) / zoom;
        for (const Rect& r : tiles) {
            ov::Aabb2 box;
            box.expand(c.screenToWorld(r.x, r.y));
            box.expand(c.screenToWorld(r.right(), r.bottom()));
            cull.addBox(box);
        }
    }
    return true;
}

// The box of the tiles: painting is clipped to it, not to every tile, since the server clips each segment
// against every rectangle of a clip and a long line has hundreds of tiles. Only the tiles are copied out, so
// what is painted between them does not matter.
static Rect tilesBox(const std::vector<Rect>& tiles) {
    Rect box = tiles.front();
    for (const Rect& r : tiles) {
        const int right = std::max(box.right(), r.right()), bottom = std::max(box.bottom(), r.bottom());
        box.x = std::min(box.x, r.x);
        box.y = std::min(box.y, r.y);
        box.width = right - box.x;
        box.height = bottom - box.y;
    }
    return box;
}

// The tiles painted again into the back buffer (a frame's scratch) over the current view; the farthest reach
// of the ink painted.
static int paintTiles(Canvas& c, const std::vector<Rect>& tiles, const ov::app::PaintCull& cull) {
    PaintState& p = c.paintState;
    const ov::Document& doc = c.host.document;
    const Rect area = c.host.layout().canvas;
    for (const Rect& r : tiles) c.fillRect(p.canvasPixel, r);
    c.painter.vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{c.host.display, c.host.gc, p.xftDraw, p.chromeContext};
    // The grid and the block-edit frame go over the whole canvas of the scratch: only the tiles are kept.
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        c.drawGrid();
    }
    int reach = 0;
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(tilesBox(tiles)));
        if (importedContent(doc)) c.drawImportedScene(doc);
        ov::app::GeometryPaint geometry(c, doc, cull.bounds, ov::app::GeometryPaint::Source::Query, &cull);
        geometry.paintUntil(Clock::time_point::max());
        reach = geometry.reachPixels();
        ov::app::paintFittedBounds(c);
    }
    paintEditFrame(c, area);
    return reach;
}

// What a drawable shows in the tiles, packed in rows into a pixmap of its own as wide as the window (a long
// line's tiles keep to a thin band across most of it); `places` says where each tile went.
static Pixmap packTiles(Canvas& c, Drawable from, const std::vector<Rect>& tiles,
                        std::vector<std::pair<int, int>>& places, std::uint64_t& bytes) {
    places.clear();
    bytes = 0;
    int width = c.host.windowWidth, x = 0, y = 0, row = 0;
    for (const Rect& r : tiles) width = std::max(width, r.width);
    for (const Rect& r : tiles) {
        if (x + r.width > width) {
            x = 0;
            y += row;
            row = 0;
        }
        places.emplace_back(x, y);
        x += r.width;
        row = std::max(row, r.height);
    }
    const int height = y + row;
    if (height <= 0) return 0;
    Display* display = c.host.display;
    const unsigned depth = static_cast<unsigned>(DefaultDepth(display, c.host.screen));
    const Pixmap pixels = XCreatePixmap(display, c.paintState.scenePixmap, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), depth);
    bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Rect& r = tiles[i];
        XCopyArea(display, from, pixels, c.host.gc, r.x, r.y, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height), places[i].first, places[i].second);
    }
    return pixels;
}

// What the scene pixmap shows in the tiles, copied into `keep`.
static void keepUnder(Canvas& c, const std::vector<Rect>& tiles, CanvasState::PatchUndo& keep) {
    keep.tiles = tiles;
    keep.pixels = packTiles(c, c.paintState.scenePixmap, tiles, keep.places, keep.bytes);
}

// Entities painted alone over the kept scene instead of with everything that crosses their tiles (a line
// across a million entities crosses hundreds of thousands). They are the drawing's newest, ids from
// ids.front() on, all of them changed or added: a whole painting paints top-level entities in ascending ids,
// so over everything else but block instances. What lies below them is the scene itself where they were added
// since it; where some were in it already, it is the base of the latest patch, which painted those and the
// `under` ones between, from its baseFrom on, alone over it (a LINE's segment, then that segment deselected as
// the next is drawn).
struct OnTopPlan {
    std::vector<std::uint64_t> ids;
    std::vector<std::uint64_t> under;
    const CanvasState::PatchUndo* below = nullptr;
};

static bool planOnTop(const Canvas& c, std::span<const ov::GeometryStore::BoxChange> changes,
                      const CanvasState::SceneRecord& shown, const std::vector<CanvasState::PatchUndo>& patches,
                      OnTopPlan& plan) {
    const ov::Document& doc = c.host.document;
    plan = {};
    if (changes.empty() || (!doc.blockEditStack.empty() && doc.blockEditStack.back() != 0)) return false;
    // Additions and changes of selection only: nothing moved away from under what the scene shows.
    for (const ov::GeometryStore::BoxChange& change : changes) {
        if (!change.before.empty()) return false;
        plan.ids.push_back(change.id);
    }
    std::sort(plan.ids.begin(), plan.ids.end());
    plan.ids.erase(std::unique(plan.ids.begin(), plan.ids.end()), plan.ids.end());
    const std::span<const std::uint64_t> live = c.host.document.geometry.entityIds();
    if (live.size() < plan.ids.size() ||
        !std::equal(plan.ids.begin(), plan.ids.end(), live.end() - static_cast<std::ptrdiff_t>(plan.ids.size())))
        return false;
    const auto onTop = [&](std::uint64_t id) { return ov::app::paintsOnTop(c, doc, id); };
    if (!std::all_of(plan.ids.begin(), plan.ids.end(), onTop)) return false;
    const std::uint64_t from = plan.ids.front();
    if (from >= shown.nextId) return true;
    if (patches.empty()) return false;
    const CanvasState::PatchUndo& k = patches.back();
    // A patch of no tiles painted its entities nowhere in the view: below them lies the scene itself.
    if ((!k.base && !k.tiles.empty()) || k.baseFrom == 0 || k.baseFrom > from || k.stampAfter != shown.geometryStamp ||
        !k.before.key.sameView(shown.key) || k.before.key.content != shown.key.content)
        return false;
    // Only additions and changes of selection since that patch: the ones between are as it painted them.
    plan.under.assign(std::lower_bound(live.begin(), live.end(), k.baseFrom),
                      std::lower_bound(live.begin(), live.end(), from));
    if (!std::all_of(plan.under.begin(), plan.under.end(), onTop)) return false;
    plan.below = &k;
    return true;
}

// The plan's entities painted into the back buffer over what lies below them in the tiles, then (with
// `instances`) the block instances near them and the fit rectangle over them, as a whole painting paints those
// last; the farthest reach of their ink. With a patch below, what lies below them in the tiles is copied into
// `base` (else it is what the scene shows there). The instances are in the scene already and painted again over
// themselves: false in `exact` when one of them drew what does not give the same pixels so.
static int paintOnTop(Canvas& c, const std::vector<Rect>& tiles, ov::app::PaintCull& cull, const OnTopPlan& plan,
                      bool instances, Pixmap& base, bool& exact) {
    PaintState& p = c.paintState;
    Display* display = c.host.display;
    const Rect box = tilesBox(tiles);
    XCopyArea(display, p.scenePixmap, p.backBuffer, c.host.gc, box.x, box.y, static_cast<unsigned>(box.width),
              static_cast<unsigned>(box.height), box.x, box.y);
    c.painter.vectorChrome();
    int reach = 0;
    // Under a clip of the box; the copies between are not (a clip holds for their targets too).
    const auto paint = [&](const std::vector<std::uint64_t>& ids, bool last) {
        ov::linux_ui::SceneViewportClip clip({display, c.host.gc, p.xftDraw, p.chromeContext},
                                             ov::linux_ui::workspaceOf(box));
        cull.only = ids;
        cull.withInstances = last && instances;
        ov::app::GeometryPaint geometry(c, c.host.document, cull.bounds, ov::app::GeometryPaint::Source::Query, &cull);
        geometry.paintUntil(Clock::time_point::max());
        reach = std::max(reach, geometry.reachPixels());
        exact = geometry.opaqueInstances();
        // An outline of opaque one-pixel lines: painted again where it already lies, it changes nothing.
        if (last) ov::app::paintFittedBounds(c);
    };
    base = 0;
    if (const CanvasState::PatchUndo* below = plan.below) {
        // Their ink in the scene keeps to that patch's tiles; elsewhere the scene shows what lies below them.
        putBack(c, *below, below->base, p.backBuffer);
        if (!plan.under.empty()) paint(plan.under, false);
        std::vector<std::pair<int, int>> places;
        std::uint64_t bytes = 0;
        base = packTiles(c, p.backBuffer, tiles, places, bytes);
    }
    paint(plan.ids, true);
    cull.only.clear();
    cull.withInstances = false;
    return reach;
}

// The tiles of the current view that the store and the selection changed since `shown`, the scene the scene
// pixmap shows (with `patches` over it), painted again into the scene pixmap; false when the changes cannot be
// told. Tiles are painted with the pad the scene's ink needed; when the changed entities reach farther, once
// more with theirs. With `keep`, what the scene showed in them is kept there first.
bool ov::app::scene::patchChanges(Canvas& c, const CanvasState::SceneRecord& shown,
                                  const std::vector<CanvasState::PatchUndo>& patches, bool exact, int pad, int& reach,
                                  CanvasState::PatchUndo* keep) {
    PaintState& p = c.paintState;
    const auto stored = c.host.document.geometry.boxChangesSince(shown.geometryStamp);
    std::vector<std::uint64_t> reselected;
    if (!stored || !selectionChanges(c, shown, reselected)) return false;
    // A change of selection repaints the entity where it lies.
    std::vector<ov::GeometryStore::BoxChange> changes(stored->begin(), stored->end());
    for (const std::uint64_t id : reselected) changes.push_back({id, ov::Aabb2{}, ov::EntityType{}, {}, {}});
    // So do the newest entities the scene left out, changed or not.
    const std::span<const std::uint64_t> live = c.host.document.geometry.entityIds();
    std::vector<std::uint64_t> leftOut;
    std::set_difference(std::lower_bound(live.begin(), live.end(), shown.nextId), live.end(), reselected.begin(),
                        reselected.end(), std::back_inserter(leftOut));
    for (const std::uint64_t id : leftOut) changes.push_back({id, ov::Aabb2{}, ov::EntityType{}, {}, {}});
    // Additions go alone over the scene: the exact one of this view, whose tiles then look as a whole painting,
    // or the kept one shown moved, whose tiles keep its picture under them until the exact scene follows (a
    // point typed while it is painted costs the segment, not the hundreds of thousands crossing its tiles).
    OnTopPlan plan;
    bool onTop = planOnTop(c, changes, shown, patches, plan);
    std::vector<Rect> tiles;
    ov::app::PaintCull cull;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!changedTiles(c, changes, pad, cull, tiles)) return false;
        Pixmap base = 0;
        if (onTop && !tiles.empty()) {
            bool same = true;
            reach = paintOnTop(c, tiles, cull, plan, exact, base, same);
            if (!same) {
                if (base) XFreePixmap(c.host.display, base);
                base = 0;
                onTop = false;
            }
        }
        if (!onTop || tiles.empty()) reach = tiles.empty() ? 0 : paintTiles(c, tiles, cull);
        if (reach + 2 > pad) {
            if (base) XFreePixmap(c.host.display, base);
            pad = reach + 2;
            continue;
        }
        if (keep) {
            keepUnder(c, tiles, *keep);
            if (onTop) {
                keep->baseFrom = plan.ids.front();
                keep->base = base ? base : keep->pixels;
                if (base) keep->bytes *= 2;
            }
        }
        for (const Rect& r : tiles)
            XCopyArea(c.host.display, p.backBuffer, p.scenePixmap, c.host.gc, r.x, r.y, static_cast<unsigned>(r.width),
                      static_cast<unsigned>(r.height), r.x, r.y);
        if (!tiles.empty()) {
            ++paintedState(c).sceneDamages;
            if (onTop) ++paintedState(c).sceneAdditions;
        }
        return true;
    }
    return false;
}

// Whether the store holds again what it held at the stamp because every entity changed since was added after
// it and is gone again (a drawn line taken back): only then is the scene of that state known to be exact.
static bool onlyAdditionsTakenBack(const ov::GeometryStore& g, std::uint64_t stamp) {
    const auto changes = g.boxChangesSince(stamp);
    if (!changes) return false;
    // The first change of each entity tells what it was at the stamp.
    std::vector<std::pair<std::uint64_t, ov::EntityType>> first;
    first.reserve(changes->size());
    for (const ov::GeometryStore::BoxChange& change : *changes) first.emplace_back(change.id, change.kind);
    std::stable_sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (i > 0 && first[i].first == first[i - 1].first) continue;
        // EntityType{} is none (X11's None is a macro here).
        if (first[i].second != ov::EntityType{} || g.typeOf(first[i].first) != ov::EntityType{}) return false;
    }
    return true;
}

// The scene `shown` as it was before its latest `kept` patches, put back when the drawing and the selection
// show again what they showed then; false when no kept patch leads there.
static bool restoreUndone(Canvas& c, CanvasState::SceneRecord& shown, std::vector<CanvasState::PatchUndo>& kept) {
    CanvasState& s = paintedState(c);
    if (kept.empty() || kept.back().stampAfter != shown.geometryStamp) return false;
    const ov::GeometryStore& g = c.host.document.geometry;
    for (std::size_t k = kept.size(); k-- > 0;) {
        const CanvasState::SceneRecord& before = kept[k].before;
        // Each patch patched the scene the one before it left.
        if (k + 1 < kept.size() && kept[k].stampAfter != kept[k + 1].before.geometryStamp) return false;
        if (!before.key.sameView(shown.key) || before.key.content != shown.key.content) return false;
        // It left out entities that still stand.
        const std::span<const std::uint64_t> live = g.entityIds();
        if (!live.empty() && live.back() >= before.nextId) continue;
        std::vector<std::uint64_t> reselected;
        if (!onlyAdditionsTakenBack(g, before.geometryStamp) || !selectionChanges(c, before, reselected)) continue;
        // The store holds what it held then: an entity it does not hold paints in no selection.
        if (std::any_of(reselected.begin(), reselected.end(),
                        [&](std::uint64_t id) { return g.typeOf(id) != ov::EntityType{}; }))
            continue;
        // Newest first: each patch's tiles get back what lay under them.
        const PaintState& p = c.paintState;
        for (std::size_t i = kept.size(); i-- > k;) putBack(c, kept[i], kept[i].pixels, p.scenePixmap);
        shown.reach = before.reach;
        for (std::size_t i = k; i < kept.size(); ++i) freePatchUndo(c.host.display, kept[i]);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k), kept.end());
        // The scene is the one the patch before them left, showing the drawing as it is now.
        if (!kept.empty()) kept.back().stampAfter = g.mutationStamp;
        ++s.sceneDamages;
        ++s.sceneRestores;
        return true;
    }
    return false;
}

// The patches kept to be taken back hold at most this much of the X server's memory.
constexpr std::uint64_t kPatchUndoBytes = 64ull << 20;

// The regions an edit changed painted again over `shown`, the scene the scene pixmap shows, or put back as they
// were before the edit's undone `patches`; false when that cannot be told.
bool ov::app::scene::repaintOver(Canvas& c, CanvasState::SceneRecord& shown,
                                 std::vector<CanvasState::PatchUndo>& patches) {
    if (!restoreUndone(c, shown, patches)) {
        CanvasState::PatchUndo undo;
        undo.before = shown;
        int reach = 0;
        if (!patchChanges(c, shown, patches, shown.exact, shown.reach + 2, reach, &undo)) return false;
        const std::uint64_t stamp = c.host.document.geometry.mutationStamp;
        if (!patches.empty() && patches.back().stampAfter != undo.before.geometryStamp)
            dropPatches(c.host.display, patches);
        if (undo.tiles.empty() && undo.baseFrom == 0) {
            // No pixel changed: the latest kept patch leads to this state as well.
            if (!patches.empty()) patches.back().stampAfter = stamp;
        } else {
            undo.stampAfter = stamp;
            patches.push_back(std::move(undo));
            // The oldest go first: taking back many steps at once is rare.
            std::uint64_t bytes = 0;
            for (const CanvasState::PatchUndo& u : patches) bytes += u.bytes;
            std::size_t drop = 0;
            for (; drop < patches.size() && bytes > kPatchUndoBytes; ++drop) {
                bytes -= patches[drop].bytes;
                freePatchUndo(c.host.display, patches[drop]);
            }
            patches.erase(patches.begin(), patches.begin() + static_cast<std::ptrdiff_t>(drop));
        }
        shown.reach = std::max(shown.reach, reach);
    }
    copyWhole(c, c.paintState.scenePixmap, c.paintState.backBuffer);
    shown.geometryStamp = c.host.document.geometry.mutationStamp;
    shown.nextId = c.host.document.geometry.nextId;
    recordSelection(c, shown);
    c.host.sceneCacheValid = true;
    return true;
}

// The regions an edit changed painted again over the kept scene; false when that cannot be told (the scene is
// then painted whole).
bool ov::app::scene::repaintChanged(Canvas& c) {
    CanvasState& s = paintedState(c);
    s.importCut = false;
    if (!repaintOver(c, s.scene, s.patchUndo)) return false;
    followCutScene(c);
    return true;
}
