// The window words of the view and the drafting aids: the world origin, the extents, the snap, object snap
// and ortho switches, the split view, selection and the top view, each one row of the window's word table.
// The ruler and gumball words register beside their tools (canvas_tools.cpp).

#include <string>

#include "app/canvas/canvas.h"

using ov::app::Canvas;
using ov::app::WordCall;

void Canvas::registerViewWords() {
    auto row = [this](std::string word, std::vector<std::string> aliases, bool indexed, bool needsIdle,
                      ov::app::WordHandler handler) {
        host.words.add({std::move(word), std::move(aliases), indexed, needsIdle, std::move(handler)});
    };
    // View and drafting aids.
    row("ALLEY", {}, true, true, [this](const WordCall& call) {
        if (call.upper != "ALLEY") return false;
        canvasState.viewCenter = ov::Vec2{0.0, 0.0};
        host.sceneCacheValid = false;
        host.lineReport("ALLEY -> World Origin 0,0,0");
        return true;
    });
    row("ZOOMEXTENTS", {}, true, true, [this](const WordCall& call) {
        if (call.upper != "ZOOMEXTENTS") return false;
        host.commandText.clear();
        zoomExtents();
        return true;
    });
    auto commit = [this](const std::string& label) {
        std::string error;
        if (!host.sessions.commitIfChanged(label, &error)) host.statusText = "Revision journal error: " + error;
    };
    row("SNAP", {"$SNAP"}, true, true, [this, commit](const WordCall& call) {
        const std::string& upper = call.upper;
        if (upper != "SNAP" && upper != "SNAP ON" && upper != "SNAP OFF" && upper != "$SNAP") return false;
        const bool on = upper == "SNAP" || upper == "$SNAP" ? !host.document.snapMaster : upper == "SNAP ON";
        if (on != host.document.snapMaster) host.interaction.toggleSnapMaster();
        host.statusText = host.document.snapMaster ? "SNAP MASTER ON" : "SNAP MASTER OFF";
        commit(upper == "$SNAP" ? "SNAP" : upper);
        invalidateSnapState();
        if (call.typed) host.commandText.clear();
        host.draw(false);
        return true;
    });
    for (const char* id : {"$OSNAP", "$ORTHO"})
        row(id, {}, false, false, [this, commit](const WordCall& call) {
            if (call.upper == "$OSNAP")
                host.interaction.toggleObjectSnap();
            else
                host.interaction.toggleOrtho();
            commit(call.upper.substr(1));
            invalidateSnapState();
            host.draw(false);
            return true;
        });
    row("$MULTIVIEW", {}, false, false, [this](const WordCall&) {
        using ov::ui_common::MultiViewMode;
        changeSplitMode(canvasState.splitMode != MultiViewMode::Single ? MultiViewMode::Single
                                                                       : canvasState.rememberedSplitMode);
        return true;
    });
    row("$SELECT", {}, false, false, [this](const WordCall&) {
        enterSelectMode();
        return true;
    });
    row("$TOPVIEW", {}, false, false, [this, commit](const WordCall&) {
        host.interaction.setWorkingPlane(ov::WorkingPlaneState{});
        host.statusText = "Top view / world plane";
        commit("TOPVIEW");
        host.sceneCacheValid = false;
        host.draw(false);
        return true;
    });
}
