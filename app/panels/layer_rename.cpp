// Renaming a layer in place from the layer page: F2 over a row's name starts it, the command line is its field, Return
// commits and Escape cancels.

#include <string_view>

#include "app/kit/input_rules.h"
#include "app/panels/panels.h"
#include "core/drawing/layer_table.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::Panels;

// A rename lives in three places: the layer id and tab id in the panels' state, and the command
// line's text as the edit buffer. startLayerRename fills them, layerRenameKey edits the text or
// passes control to commit or cancel, and both finish through endLayerRename. A refused name
// leaves all three in place, so the user can correct it and press Return again.
void Panels::layerRenameKey(std::uint64_t sym, const std::string& text, unsigned state) {
    namespace input = ov::linux_ui::input;
    const input::Modifiers mods = input::modifiersOf(state);
    if (sym == XK_Escape) return cancelLayerRename();
    if (input::isEnter(sym)) return commitLayerRename();
    if (sym == XK_BackSpace) {
        commands.eraseTypedChar();
    } else if (!mods.control && !mods.alt && !text.empty()) {
        commands.appendTypedText(text);
    } else {
        // Control or Alt chords and keys without text change nothing, so no redraw is requested.
        return;
    }
    host.draw(true);
}

bool Panels::startLayerRename() {
    // The command line must be idle and empty because the layer's name is about to replace its
    // text.
    if (panelsState.rightPanelPage != 2 || !host.pointerInside || !host.runtime.activeCommand.empty() ||
        !commandLineState.commandText.empty() || canvasState.versionStoreMode)
        return false;
    rebuildLayerHits();
    for (const PanelsState::LayerHitRow& row : panelsState.layerHits) {
        const Rect& r = row.name;
        if (r.width <= 0 || host.lastPointerX < r.x || host.lastPointerX > r.right() || host.lastPointerY < r.y ||
            host.lastPointerY > r.bottom())
            continue;
        // Layer 0 still returns true: F2 counts as handled although no rename begins.
        if (row.layerId == 0) {
            host.statusText = "Layer 0 cannot be renamed";
        } else if (const std::optional<ov::LayerRecord> layer = host.document.layers.get(row.layerId)) {
            panelsState.layerRenameId = row.layerId;
            panelsState.layerRenameTab = host.activeTabId();
            commands.setCommandText(layer->name);
            host.statusText = "Rename layer · Enter to save / Esc to cancel";
        } else {
            return false;
        }
        host.draw(true);
        return true;
    }
    return false;
}

void Panels::endLayerRename() {
    panelsState.layerRenameId = 0;
    panelsState.layerRenameTab = 0;
    links.dropPasteTarget();  // a paste asked for during the rename has no field any more
    commands.resetCommandLine();
}

void Panels::cancelLayerRename() {
    endLayerRename();
    host.statusText = "Layer rename cancelled";
    host.draw(false);
}

void Panels::commitLayerRename() {
    if (panelsState.layerRenameId == 0) return;
    // A rename begun in another drawing never lands in this one.
    if (host.activeTabId() == 0 || host.activeTabId() != panelsState.layerRenameTab) return cancelLayerRename();
    // Copied because endLayerRename resets the command line before the status message uses the
    // name.
    const std::string name = commandLineState.commandText;
    if (layerNameRefusal(name)) {
        host.statusText = "Invalid layer name";
        return host.draw(true);
    }
    if (!host.document.layers.rename(panelsState.layerRenameId, name)) {
        host.statusText = "Layer name already in use";
        return host.draw(true);
    }
    endLayerRename();
    host.statusText = "Layer renamed: " + name;
    std::string error;
    // The table already holds the new name here; a journal failure only replaces the success
    // message.
    if (!host.sessions.commitIfChanged("LAYER rename", &error))
        host.statusText = "Layer rename journal failed: " + error;
    rebuildLayerHits();
    host.draw(false);
}

// True means a rename was open, not that the name was stored: a refused name also gives true.
bool Panels::commitLayerRenameIfOpen() {
    if (panelsState.layerRenameId == 0) return false;
    commitLayerRename();
    return true;
}

void Panels::cancelStep() {
    panelsState.layerPickerOpen = false;
    panelsState.displaySliderDrag = 0;
}

void Panels::transitionStep() {
    // The guard matters: cancelling resets the command line and overwrites the status even when no
    // rename is open.
    if (panelsState.layerRenameId != 0) cancelLayerRename();
    cancelStep();
}
