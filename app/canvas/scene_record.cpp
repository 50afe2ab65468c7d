// What a kept scene shows besides the store's geometry: a digest of everything else the scene pass paints, the
// view, and the selection it shows, so that a frame can tell whether the scene pixmap may be reused and which
// entities a change of selection repaints.
#include <algorithm>
#include <iterator>
#include <type_traits>
#include <vector>

#include "app/canvas/canvas.h"
#include "core/document/viewport_selection.h"
#include "core/drawing/linetype_catalog.h"
#include "geometry_paint.h"
#include "scene_pass.h"

#include "app/kit/scene_viewport_clip.h"

namespace {

// FNV-1a over the bytes of plain values and texts.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void operator()(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&value, sizeof value);
    }
    void text(const std::string& s) {
        (*this)(s.size());
        bytes(s.data(), s.size());
    }
    template <class T>
    void list(const std::vector<T>& v) {
        (*this)(v.size());
        if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
    }
};

void digestRect(Digest& d, const Rect& r) {
    d(r.x);
    d(r.y);
    d(r.width);
    d(r.height);
}

}  // namespace

// Everything the scene pass paints besides the view and the store's geometry, as one digest; 0 when the scene
// may not be kept at all (the sun study's shadows follow the sun's clock).
static std::uint64_t sceneContent(const Canvas& c) {
    const Host& host = c.host;
    const ov::Document& d = host.document;
    if (host.runtime.solarMode && host.runtime.shadowsEnabled) return 0;
    Digest h;
    const PaintState& p = c.paintState;
    for (const unsigned long pixel :
         {p.windowPixel, p.panelPixel, p.controlPixel, p.canvasPixel, p.textPixel, p.mutedPixel, p.accentPixel})
        h(pixel);
    h(p.metrics.scale);
    h(p.metrics.strokeFactor);
    for (const Rect& r : {host.layout().topDock, host.layout().topRuler, host.layout().sideRuler}) digestRect(h, r);
    const CanvasState& s = paintedState(c);
    h(s.gridVisible);
    h(s.rulerGuides.enabled);
    h(s.rulerUnit);
    h(s.fitActive);
    h(s.fittedBounds);
    h(s.registeredCadFonts.size());
    // The document, its geometry aside: whatever of it the painters read.
    h(&d);
    h(d.blocks.serial);
    h(d.blocks.mutationStamp);
    for (const ov::LayerRecord& layer : d.layers.records()) {
        h(layer.id);
        h.text(layer.name);
        h(layer.color);
        h.text(layer.linetype);
        h(layer.on);
        h(layer.frozen);
        h(layer.locked);
        h(layer.plottable);
        h(layer.sourceLineweight);
    }
    // Field by field: a pen's padding bytes are not part of its value.
    for (int aci = 0; aci < 256; ++aci) {
        const ov::PlotStyleEntry& pen = d.plotStyles.at(static_cast<std::uint8_t>(aci));
        h(pen.useObjectColor);
        h(pen.color);
        h(pen.lineweightMm);
        h(pen.screening);
        h(pen.grayscale);
        h(pen.dithering);
        h(pen.linetype);
        h(pen.endStyle);
        h(pen.joinStyle);
        h(pen.fillStyle);
    }
    h(d.plotStylesEnabled);
    h(d.ltscale);
    // Selected entities are told apart by the changes they make (selectionChanges); while a block is edited in
    // place they colour its leaves too.
    if (!d.blockEditStack.empty()) h.list(d.selectedEntities);
    h.list(d.selectedBlockInstances);
    h(d.selectedImported.size());
    for (const ov::DwgSemanticSelectionRef& r : d.selectedImported) {
        h(r.semanticId);
        h(r.instanceKey);
        h(r.selectionKey);
    }
    h.list(d.blockEditStack);
    h(d.xrefEditInstance);
    h(d.isolationActive);
    h.list(d.isolatedEntities);
    h.list(d.isolatedBlockInstances);
    h(d.clippingPlaneEnabled);
    h(d.clippingPlaneOrigin);
    h(d.clippingPlaneNormal);
    h.text(d.textFont);
    h(d.workingPlane.origin);
    h(d.workingPlane.rotation);
    h(d.polar);
    h(d.snapSpacing);
    h(d.polarIncrement);
    h(d.semanticStore.get());
    h(d.xrefRegistry.get());
    h(d.xrefOwnerRegistry.lock().get());
    h(d.mviews.views.size());
    h(d.packedScene.get());
    h(ov::customLinetypeNames().size());
    h.text(c.links.activeDocumentPath().string());
    return h.h | 1;  // never 0
}

CanvasState::SceneKey ov::app::scene::currentSceneKey(const Canvas& c) {
    CanvasState::SceneKey key;
    key.canvas = c.host.layout().canvas;
    key.windowWidth = c.host.windowWidth;
    key.windowHeight = c.host.windowHeight;
    key.zoom = paintedState(c).zoom;
    key.center = paintedState(c).viewCenter;
    key.content = sceneContent(c);
    return key;
}

// The scene may be kept and reused: one view, no compare workspace, all the images it needs.
static std::vector<std::uint64_t> sortedSelection(const ov::Document& d) {
    std::vector<std::uint64_t> ids = d.selectedEntities;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// What the scene shows of the selection, as the kept scene's record holds it.
void ov::app::scene::recordSelection(const Canvas& c, CanvasState::SceneRecord& record) {
    record.selected = sortedSelection(c.host.document);
    record.anchor = c.host.document.lineContinuationPoint;
}

// The entities whose selection (or, for selected lines, hot grip) changed since the record; false when they
// are too many to repaint one by one.
bool ov::app::scene::selectionChanges(const Canvas& c, const CanvasState::SceneRecord& record,
                                      std::vector<std::uint64_t>& out) {
    const ov::Document& d = c.host.document;
    const std::vector<std::uint64_t> now = sortedSelection(d);
    out.clear();
    const auto& a = d.lineContinuationPoint;
    const auto& b = record.anchor;
    const bool anchorMoved = a.has_value() != b.has_value() || (a && (a->x != b->x || a->y != b->y));
    if (anchorMoved) {
        std::set_union(now.begin(), now.end(), record.selected.begin(), record.selected.end(), std::back_inserter(out));
    } else {
        std::set_symmetric_difference(now.begin(), now.end(), record.selected.begin(), record.selected.end(),
                                      std::back_inserter(out));
    }
    return out.size() <= ov::GeometryStore::kBoxChangeLimit;
}
