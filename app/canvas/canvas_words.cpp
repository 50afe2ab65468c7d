// The window words of the view and the drafting aids: the world origin, the extents, the snap, object snap
// and ortho switches, the split view, selection and the top view, each one row of the window's word table.
// The ruler and gumball words register beside their tools (canvas_tools.cpp).

#include <string>

#include "app/canvas/canvas.h"

using ov::app::Canvas;
using ov::app::WordCall;
using ov::app::WordTable;

// Registers handlers that turn window words into changes of the view, the drafting switches and
// the working plane. Typed forms are matched against the whole upper-case text, and a handler
// returns false before changing anything when the text is not one it takes. The switches and the
// top view change state first, then commit it under a label and redraw. The handlers capture this,
// so the canvas must outlive their use.
void Canvas::registerViewWords() {
    WordTable& words = host.words;
    // View and drafting aids.
    words.add("ALLEY", {}, true, true, [this](const WordCall& call) {
        if (call.upper != "ALLEY") return false;
        // Only the center moves; the zoom stays as it was.
        canvasState.viewCenter = ov::Vec2{0.0, 0.0};
        host.sceneCacheValid = false;
        host.lineReport("ALLEY -> World Origin 0,0,0");
        return true;
    });
    words.add("ZOOMEXTENTS", {}, true, true, [this](const WordCall& call) {
        if (call.upper != "ZOOMEXTENTS") return false;
        host.words.clearCommandLine();
        zoomExtents();
        return true;
    });
    // A failed commit replaces the status text, so handlers set their own message before calling
    // this. Handlers hold it by copy because this local is gone once registration returns.
    auto commit = [this](const std::string& label) {
        std::string error;
        if (!host.sessions.commitIfChanged(label, &error)) host.statusText = "Revision journal error: " + error;
    };
    auto snap = [this, commit](const WordCall& call) {
        const std::string& upper = call.upper;
        if (upper != "SNAP" && upper != "SNAP ON" && upper != "SNAP OFF" && upper != "$SNAP") return false;
        // The bare word and the $ form flip the current state, while ON and OFF name the target.
        const bool on = upper == "SNAP" || upper == "$SNAP" ? !host.document.snapMaster : upper == "SNAP ON";
        // The call is a toggle, so it runs only when the target differs; otherwise SNAP ON with
        // snap already on would switch it off.
        if (on != host.document.snapMaster) host.interaction.toggleSnapMaster();
        host.statusText = host.document.snapMaster ? "SNAP MASTER ON" : "SNAP MASTER OFF";
        commit(upper == "$SNAP" ? "SNAP" : upper);
        invalidateSnapState();
        if (call.typed) host.words.clearCommandLine();
        host.draw(false);
        return true;
    };
    words.add("SNAP", {"$SNAP"}, true, true, snap, true);
    for (const char* id : {"$OSNAP", "$ORTHO"})
        words.add(id, {}, false, false, [this, commit](const WordCall& call) {
            if (call.upper == "$OSNAP")
                host.interaction.toggleObjectSnap();
            else
                host.interaction.toggleOrtho();
            // Cuts the leading $ from the label: $ORTHO is committed as ORTHO.
            commit(call.upper.substr(1));
            invalidateSnapState();
            host.draw(false);
            return true;
        });
    words.add("$MULTIVIEW", {}, false, false, [this](const WordCall&) {
        using ov::ui_common::MultiViewMode;
        // The same toggle as SPLITVIEW without arguments, but the command line is left as it is.
        changeSplitMode(canvasState.splitMode != MultiViewMode::Single ? MultiViewMode::Single
                                                                       : canvasState.rememberedSplitMode);
        return true;
    });
    words.add("$SELECT", {}, false, false, [this](const WordCall&) {
        enterSelectMode();
        return true;
    });
    words.add("$TOPVIEW", {}, false, false, [this, commit](const WordCall&) {
        // A default-constructed plane state replaces whichever working plane was set.
        host.interaction.setWorkingPlane(ov::WorkingPlaneState{});
        host.statusText = "Top view / world plane";
        commit("TOPVIEW");
        host.sceneCacheValid = false;
        host.draw(false);
        return true;
    });
}
