// Renaming a layer in place from the layer page: F2 over a row starts it, the command line is its field, Return
// commits and Escape cancels.

#include <string_view>

#include "app/panels/panels.h"

using ov::app::Panels;

bool Panels::startLayerRename() {
    if (rightPanelPage != 2 || !pointerInside || !runtime.activeCommand.empty() || !commandText.empty() ||
        versionStoreMode)
        return false;
    rebuildLayerHits();
    for (const LayerHitRow& row : layerHits) {
        const Rect& r = row.row;
        if (r.width <= 0 || lastPointerX < r.x || lastPointerX > r.right() || lastPointerY < r.y ||
            lastPointerY > r.bottom())
            continue;
        if (row.layerId == 0) {
            statusText = "Layer 0 cannot be renamed";
        } else if (const std::optional<ov::LayerRecord> layer = document.layers.get(row.layerId)) {
            layerRenameId = row.layerId;
            layerRenameTab = activeTabId();
            commandText = layer->name;
            commandEdit.sync(commandText);
            statusText = "Rename layer · Enter to save / Esc to cancel";
        } else {
            return false;
        }
        draw(true);
        return true;
    }
    return false;
}

void Panels::endLayerRename() {
    layerRenameId = 0;
    layerRenameTab = 0;
    dropPasteTarget();  // a paste asked for during the rename has no field any more
    commandText.clear();
    commandEdit = {};
}

void Panels::cancelLayerRename() {
    endLayerRename();
    statusText = "Layer rename cancelled";
    draw(false);
}

void Panels::commitLayerRename() {
    if (layerRenameId == 0) return;
    // A rename begun in another drawing never lands in this one.
    if (activeTabId() == 0 || activeTabId() != layerRenameTab) return cancelLayerRename();
    const std::string name = commandText;
    if (name.empty() || name.find_first_of("<>/\\\":;?*|=") != std::string::npos) {
        statusText = "Invalid layer name";
        return draw(true);
    }
    if (!document.layers.rename(layerRenameId, name)) {
        statusText = "Layer name already in use";
        return draw(true);
    }
    endLayerRename();
    statusText = "Layer renamed: " + name;
    std::string error;
    if (!sessions.commitIfChanged("LAYER rename", &error)) statusText = "Layer rename journal failed: " + error;
    rebuildLayerHits();
    draw(false);
}

bool Panels::commitLayerRenameIfOpen() {
    if (layerRenameId == 0) return false;
    commitLayerRename();
    return true;
}

void Panels::cancelStep() { layerPickerOpen = false; }

void Panels::transitionStep() {
    if (layerRenameId != 0) cancelLayerRename();
    cancelStep();
}
