// The document operations that keys reach directly: redo, the CAD clipboard, select all and the
// select mode.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/canvas/canvas.h"

using ov::app::Canvas;

namespace {

// Keeps the order in which ids first arrive and drops repeats. The search is linear, so the cost
// grows with the square of the selection size.
void appendUnique(std::vector<std::uint64_t>& list, std::uint64_t id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

}  // namespace

// The command and the selection go first, and the scene cache is marked invalid, so that the frame
// drawn at the end does not reuse a picture with the old selection colours.
void Canvas::enterSelectMode() {
    host.runtime.cancel();
    host.document.clearSelection();
    host.sceneCacheValid = false;
    host.statusText = "Select mode";
    host.draw(false);
}

// Steps the journal forward once, then drops what could still refer to the earlier drawing: the
// active command, the selection and the block edit stack. A refused or failed redo returns early
// and leaves these three alone.
void Canvas::redo() {
    cancelPointerGestures();
    if (host.runtime.activeCommand == "LINE" || host.runtime.activeCommand == "POLYLINE") {
        host.statusText = "Finish or cancel the drawing command before Redo";
        host.draw(true);
        return;
    }
    std::string detail, error;
    if (!host.sessions.redo(&detail, &error)) {
        // The journal's text is matched exactly: "nothing to redo" becomes a plain notice, any
        // other text an error. Rewording it at its source would turn the harmless case into an
        // error message.
        host.statusText = error == "nothing to redo" ? "Nothing to redo" : "REDO compiler error: " + error;
        host.draw(true);
        return;
    }
    host.runtime.cancel();
    host.document.clearSelection();
    host.document.blockEditStack.clear();
    // The whole edit stack is emptied at once, so the view goes back to the front entry, not to
    // the last one. A scale of zero or less is ignored and the present zoom kept.
    if (!canvasState.blockEditViews.empty()) {
        canvasState.viewCenter = canvasState.blockEditViews.front().center;
        if (canvasState.blockEditViews.front().scale > 0.0) canvasState.zoom = canvasState.blockEditViews.front().scale;
        canvasState.blockEditViews.clear();
    }
    canvasState.fitActive = false;
    // The journal's step is an edit of the drawing: the next frame repaints what it changed, and snapping
    // offers again only the entities it restored.
    host.interaction.drawingChanged();
    canvasState.sceneChange = CanvasState::SceneChange::Edit;
    std::uint64_t revision = 0;
    if (const ov::TransactionJournal* journal = host.sessions.journal(host.activeTabId()))
        revision = journal->currentSequence();
    host.statusText = "REDO compiled revision #" + std::to_string(revision) + (detail.empty() ? "" : " | " + detail);
    host.draw(false);
}

namespace {

// True when the top of the stack is a nonzero id; an empty stack or a 0 on top counts as working
// on the drawing itself.
bool editingBlock(const ov::Document& doc) { return !doc.blockEditStack.empty() && doc.blockEditStack.back() != 0; }

}  // namespace

void Canvas::copyCadSelection() {
    // Members of a block definition are edited in place; copying them would paste hidden orphans.
    if (editingBlock(host.document)) {
        host.statusText = "CAD clipboard is not available while editing a block; use COPY";
        host.draw(false);
        return;
    }
    // A fresh clipboard also resets pasteCount, so pastes of the new copy start again at the first
    // offset. This happens even with nothing selected, which leaves the clipboard empty.
    canvasState.cadClipboard = CanvasState::CadClipboard{};
    canvasState.cadClipboard.sourceTab = host.activeTabId();
    // Just ids are kept, not geometry: pasteCadSelection clones the objects as they are at paste
    // time, so edits made after the copy show up in the result and deleted objects are left out.
    for (std::uint64_t id : host.document.selectedEntities)
        if (host.document.geometry.exists(id)) appendUnique(canvasState.cadClipboard.entities, id);
    for (std::uint64_t id : host.document.selectedBlockInstances)
        if (host.document.blocks.instance(id)) appendUnique(canvasState.cadClipboard.blockInstances, id);
    const std::size_t n = canvasState.cadClipboard.entities.size() + canvasState.cadClipboard.blockInstances.size();
    host.statusText =
        host.document.selectedImported.empty()
            ? "Copied " + std::to_string(n) + " CAD object(s)"
            : "Copied " + std::to_string(n) + " native CAD object(s); lazy DWG selections require conversion";
    host.draw(false);
}

void Canvas::pasteCadSelection() {
    if (editingBlock(host.document)) {
        host.statusText = "CAD clipboard is not available while editing a block; use COPY";
        host.draw(false);
        return;
    }
    // A measured area waiting in lastArea goes before the clipboard. It is cleared once its text
    // is placed, so the next paste reaches the copied objects; a failed placement keeps it for
    // another try.
    if (host.document.lastArea) {
        char number[64];
        // An area of 12,345,678 square drawing units is divided by 1,000,000 and written as
        // 12.346.
        std::snprintf(number, sizeof number, "%.3f", *host.document.lastArea / 1000000.0);
        const std::string label = std::string(number) + " m\xC2\xB2";
        ov::EntityStyle style = host.document.layers.currentStyle();
        const double lts = style.linetypeScale;
        // A scale that is not finite, or is 1e-12 or less, is replaced by 1 so that the new text
        // does not inherit an unusable value.
        style.linetypeScale = std::isfinite(lts) && lts > 1e-12 ? style.linetypeScale : 1.0f;
        const ov::Vec2 at = screenToWorld(host.lastPointerX, host.lastPointerY);
        const std::uint64_t id =
            host.document.geometry.addText(at, label, host.document.textHeight, 0.0, style, "", false, 0.0, 1.2);
        if (id == 0) {
            host.statusText = "Could not place area text";
            host.draw(false);
            return;
        }
        host.document.selectedEntities = {id};
        host.document.selectedBlockInstances.clear();
        host.document.selectedImported.clear();
        host.document.lastArea.reset();
        invalidateSnapState();
        host.sceneCacheValid = false;
        std::string error;
        host.statusText = host.sessions.commitIfChanged("PASTE area text", &error) ? "Area text placed: " + label
                                                                                   : "Revision journal error: " + error;
        host.draw(false);
        return;
    }
    const bool holds = !canvasState.cadClipboard.entities.empty() || !canvasState.cadClipboard.blockInstances.empty();
    if (holds && canvasState.cadClipboard.sourceTab == host.activeTabId()) {
        // The number of this paste, stored only when something was pasted. Each paste shifts
        // further, so copies do not pile up: the first moves by (10, -10), the third by (30, -30).
        const std::uint64_t k = canvasState.cadClipboard.pasteCount + 1;
        const double d = 10.0 * static_cast<double>(k);
        ov::Mat3 m;
        m.m = {{{1.0, 0.0, d}, {0.0, 1.0, -d}, {0.0, 0.0, 1.0}}};
        std::vector<std::uint64_t> entities, instances;
        for (std::uint64_t id : canvasState.cadClipboard.entities) {
            if (!host.document.geometry.exists(id)) continue;
            // An entity that belongs to a block definition is never cloned to the top level.
            const ov::EntityStyle* style = host.document.geometry.styleView(id);
            if (!style || (style->flags & ov::style_flags::kComponentOnly)) continue;
            if (const std::uint64_t copy = host.document.geometry.clone(id, m)) entities.push_back(copy);
        }
        // The same shift as m, in the form cloneBranch takes; the two must stay equal or entities
        // and block instances pasted together would drift apart.
        ov::AffineFunction2D f;
        f.origin = ov::Vec2{d, -d};
        f.xAxis = ov::Vec2{1.0, 0.0};
        f.yAxis = ov::Vec2{0.0, 1.0};
        for (std::uint64_t id : canvasState.cadClipboard.blockInstances) {
            if (!host.document.blocks.instance(id)) continue;
            if (const std::uint64_t copy = host.document.blocks.cloneBranch(id, host.document.geometry, 0, f))
                instances.push_back(copy);
        }
        // When no id could be cloned, the selection, pasteCount and the journal stay as they are,
        // and the messages at the end tell why.
        if (!entities.empty() || !instances.empty()) {
            const std::size_t n = entities.size() + instances.size();
            host.document.selectedEntities = std::move(entities);
            host.document.selectedBlockInstances = std::move(instances);
            host.document.selectedImported.clear();
            canvasState.cadClipboard.pasteCount = k;
            invalidateSnapState();
            canvasState.fitActive = false;
            host.sceneCacheValid = false;
            std::string error;
            host.statusText = host.sessions.commitIfChanged("PASTE CAD selection", &error)
                                  ? "Pasted " + std::to_string(n) + " CAD object(s)"
                                  : "Revision journal error: " + error;
            host.draw(false);
            return;
        }
    }
    host.statusText = !holds ? "CAD clipboard is empty"
                      : canvasState.cadClipboard.sourceTab == host.activeTabId()
                          ? "Copied CAD objects no longer exist"
                          : "CAD clipboard belongs to another drawing; copy objects in this tab";
    host.draw(false);
}

void Canvas::selectAllCad() {
    if (editingBlock(host.document)) {
        host.statusText = "CAD clipboard is not available while editing a block; use COPY";
        host.draw(false);
        return;
    }
    host.document.clearSelection();
    for (std::uint64_t id : host.document.geometry.allIds())
        if (host.document.entitySelectable(id)) host.document.selectedEntities.push_back(id);
    // Walks the children of 0 alone, so a nested instance is not added beside the one that holds
    // it.
    for (std::uint64_t id : host.document.blocks.children(0)) {
        if (host.document.blocks.instanceEffectivelyLocked(id)) continue;
        if (host.document.isolationActive) {
            bool isolated = false;
            // Climbs from the instance through its parents until one is in the isolated list. A
            // missing record gives 0 and ends the climb, which counts as not isolated.
            for (std::uint64_t walk = id; walk != 0 && !isolated;) {
                isolated =
                    std::find(host.document.isolatedBlockInstances.begin(), host.document.isolatedBlockInstances.end(),
                              walk) != host.document.isolatedBlockInstances.end();
                const ov::BlockInstance* inst = host.document.blocks.instance(walk);
                walk = inst ? inst->parent : 0;
            }
            if (!isolated) continue;
        }
        host.document.selectedBlockInstances.push_back(id);
    }
    host.statusText =
        "Selected " +
        std::to_string(host.document.selectedEntities.size() + host.document.selectedBlockInstances.size()) +
        " CAD object(s)";
    host.sceneCacheValid = false;
    host.draw(false);
}
