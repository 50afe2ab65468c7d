// The document operations that keys reach directly: undo and redo, the CAD clipboard, select all and the
// select mode.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/canvas/canvas.h"

using ov::app::Canvas;

namespace {

void appendUnique(std::vector<std::uint64_t>& list, std::uint64_t id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

}  // namespace

void Canvas::enterSelectMode() {
    runtime.cancel();
    document.clearSelection();
    sceneCacheValid = false;
    statusText = "Select mode";
    draw(false);
}

void Canvas::undo() {
    cancelPointerGestures();
    std::string label, error;
    if (!sessions.undo(&label, &error)) {
        statusText = error == "nothing to undo" ? "Nothing to undo" : "UNDO failed: " + error;
        draw(true);
        return;
    }
    runtime.cancel();
    document.clearSelection();
    fitActive = false;
    viewChanged(true);
    statusText = label.empty() ? "Undo" : "Undo: " + label;
    draw(false);
}

void Canvas::redo() {
    cancelPointerGestures();
    if (runtime.activeCommand == "LINE" || runtime.activeCommand == "POLYLINE") {
        statusText = "Finish or cancel the drawing command before Redo";
        draw(true);
        return;
    }
    std::string detail, error;
    if (!sessions.redo(&detail, &error)) {
        statusText = error == "nothing to redo" ? "Nothing to redo" : "REDO compiler error: " + error;
        draw(true);
        return;
    }
    runtime.cancel();
    document.clearSelection();
    document.blockEditStack.clear();
    if (!blockEditViews.empty()) {
        viewCenter = blockEditViews.front().center;
        if (blockEditViews.front().scale > 0.0) zoom = blockEditViews.front().scale;
        blockEditViews.clear();
    }
    fitActive = false;
    viewChanged(true);
    std::uint64_t revision = 0;
    if (const ov::TransactionJournal* journal = sessions.journal(activeTabId())) revision = journal->currentSequence();
    statusText = "REDO compiled revision #" + std::to_string(revision) + (detail.empty() ? "" : " | " + detail);
    draw(false);
}

namespace {

bool editingBlock(const ov::Document& doc) { return !doc.blockEditStack.empty() && doc.blockEditStack.back() != 0; }

}  // namespace

void Canvas::copyCadSelection() {
    // Members of a block definition are edited in place; copying them would paste hidden orphans.
    if (editingBlock(document)) {
        statusText = "CAD clipboard is not available while editing a block; use COPY";
        draw(false);
        return;
    }
    cadClipboard = CadClipboard{};
    cadClipboard.sourceTab = activeTabId();
    for (std::uint64_t id : document.selectedEntities)
        if (document.geometry.exists(id)) appendUnique(cadClipboard.entities, id);
    for (std::uint64_t id : document.selectedBlockInstances)
        if (document.blocks.instance(id)) appendUnique(cadClipboard.blockInstances, id);
    const std::size_t n = cadClipboard.entities.size() + cadClipboard.blockInstances.size();
    statusText = document.selectedImported.empty()
                     ? "Copied " + std::to_string(n) + " CAD object(s)"
                     : "Copied " + std::to_string(n) + " native CAD object(s); lazy DWG selections require conversion";
    draw(false);
}

void Canvas::pasteCadSelection() {
    if (editingBlock(document)) {
        statusText = "CAD clipboard is not available while editing a block; use COPY";
        draw(false);
        return;
    }
    if (document.lastArea) {
        char number[64];
        std::snprintf(number, sizeof number, "%.3f", *document.lastArea / 1000000.0);
        const std::string label = std::string(number) + " m\xC2\xB2";
        ov::EntityStyle style = document.layers.currentStyle();
        const double lts = style.linetypeScale;
        style.linetypeScale = std::isfinite(lts) && lts > 1e-12 ? style.linetypeScale : 1.0f;
        const ov::Vec2 at = screenToWorld(lastPointerX, lastPointerY);
        const std::uint64_t id =
            document.geometry.addText(at, label, document.textHeight, 0.0, style, "", false, 0.0, 1.2);
        if (id == 0) {
            statusText = "Could not place area text";
            draw(false);
            return;
        }
        document.selectedEntities = {id};
        document.selectedBlockInstances.clear();
        document.selectedImported.clear();
        document.lastArea.reset();
        invalidateSnapState();
        sceneCacheValid = false;
        std::string error;
        statusText = sessions.commitIfChanged("PASTE area text", &error) ? "Area text placed: " + label
                                                                         : "Revision journal error: " + error;
        draw(false);
        return;
    }
    const bool holds = !cadClipboard.entities.empty() || !cadClipboard.blockInstances.empty();
    if (holds && cadClipboard.sourceTab == activeTabId()) {
        const std::uint64_t k = cadClipboard.pasteCount + 1;
        const double d = 10.0 * static_cast<double>(k);
        ov::Mat3 m;
        m.m = {{{1.0, 0.0, d}, {0.0, 1.0, -d}, {0.0, 0.0, 1.0}}};
        std::vector<std::uint64_t> entities, instances;
        for (std::uint64_t id : cadClipboard.entities) {
            if (!document.geometry.exists(id)) continue;
            // An entity that belongs to a block definition is never cloned to the top level.
            const ov::EntityStyle* style = document.geometry.styleView(id);
            if (!style || (style->flags & ov::style_flags::kComponentOnly)) continue;
            if (const std::uint64_t copy = document.geometry.clone(id, m)) entities.push_back(copy);
        }
        ov::AffineFunction2D f;
        f.origin = ov::Vec2{d, -d};
        f.xAxis = ov::Vec2{1.0, 0.0};
        f.yAxis = ov::Vec2{0.0, 1.0};
        for (std::uint64_t id : cadClipboard.blockInstances) {
            if (!document.blocks.instance(id)) continue;
            if (const std::uint64_t copy = document.blocks.cloneBranch(id, document.geometry, 0, f))
                instances.push_back(copy);
        }
        if (!entities.empty() || !instances.empty()) {
            const std::size_t n = entities.size() + instances.size();
            document.selectedEntities = std::move(entities);
            document.selectedBlockInstances = std::move(instances);
            document.selectedImported.clear();
            cadClipboard.pasteCount = k;
            invalidateSnapState();
            fitActive = false;
            sceneCacheValid = false;
            std::string error;
            statusText = sessions.commitIfChanged("PASTE CAD selection", &error)
                             ? "Pasted " + std::to_string(n) + " CAD object(s)"
                             : "Revision journal error: " + error;
            draw(false);
            return;
        }
    }
    statusText = !holds ? "CAD clipboard is empty"
                 : cadClipboard.sourceTab == activeTabId()
                     ? "Copied CAD objects no longer exist"
                     : "CAD clipboard belongs to another drawing; copy objects in this tab";
    draw(false);
}

void Canvas::selectAllCad() {
    if (editingBlock(document)) {
        statusText = "CAD clipboard is not available while editing a block; use COPY";
        draw(false);
        return;
    }
    document.clearSelection();
    for (std::uint64_t id : document.geometry.allIds())
        if (document.entitySelectable(id)) document.selectedEntities.push_back(id);
    for (std::uint64_t id : document.blocks.children(0)) {
        if (document.blocks.instanceEffectivelyLocked(id)) continue;
        if (document.isolationActive) {
            bool isolated = false;
            for (std::uint64_t walk = id; walk != 0 && !isolated;) {
                isolated = std::find(document.isolatedBlockInstances.begin(), document.isolatedBlockInstances.end(),
                                     walk) != document.isolatedBlockInstances.end();
                const ov::BlockInstance* inst = document.blocks.instance(walk);
                walk = inst ? inst->parent : 0;
            }
            if (!isolated) continue;
        }
        document.selectedBlockInstances.push_back(id);
    }
    statusText = "Selected " +
                 std::to_string(document.selectedEntities.size() + document.selectedBlockInstances.size()) +
                 " CAD object(s)";
    sceneCacheValid = false;
    draw(false);
}
