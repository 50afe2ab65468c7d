// The LISP panel, centred over the window: the script list with its switch, run, rescan and folder buttons,
// or, while a command word's collision waits for the user, the collision view that records who owns it.

#include <algorithm>

#include "app/commands/commands.h"

using ov::app::Commands;

namespace {

// Both edges count, as everywhere in the panel.
bool hit(const Rect& r, int x, int y) { return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height; }

// Protection is tested first, so a script that is both protected and invalid reads PROTECTED.
// READY is the one state loadLispSource goes on to open; it refuses the other two.
std::string scriptState(const ov::LispScriptInfo& s) {
    return s.isProtected ? "PROTECTED" : s.validSource ? "READY" : "INVALID";
}

}  // namespace

// Painting is also the layout pass: the rectangles stored here are the ones lispPanelClick and
// lispCollisionClick test, so a click is judged against the last painted frame. The frame and
// bottom buttons are common to both views; after them a pending collision paints its own view and
// returns before the script list.
void Commands::drawLispPanel() {
    CommandLineState& st = commandLineState;
    const float scale = paintState.metrics.scale;
    auto L = [scale](double n) { return scaled(n, scale); };
    const WindowLayout& layout = host.layout();
    const int W = host.windowWidth;
    const int H = host.windowHeight;
    const int topDock = layout.topDock.height;
    // The size is capped by the window, and the height by the space between top dock and status
    // bar, so later offsets must use width and height rather than L(750) and L(570).
    const int width = std::min(L(750), W);
    const int height = std::min(L(570), H - topDock - layout.statusBar.height);
    // Centred while there is room: with L(750) = 750 and W = 1280, x is 265. In a window of 700, x
    // is 0 and the panel is 700 wide. The top edge never rises above the top dock.
    const int x = W - L(750) > 1 ? (W - L(750)) / 2 : 0;
    const int y = std::max((H - L(570)) / 2, topDock);
    st.lispPanelRect = Rect{x, y, width, height};
    const unsigned long border = painter.borderColor();
    painter.fill(st.lispPanelRect, paintState.panelPixel);
    painter.stroke(st.lispPanelRect, border);
    painter.text(x + L(22), y + L(34), "LISP / Library & Worker", paintState.textPixel, false, true);
    painter.text(x + L(22), y + L(59), "Isolated process / unprotected .LSP only", paintState.mutedPixel, true);

    // Measured up from the capped height, so the button row moves up with the bottom edge in a
    // short window and the list above loses rows instead.
    const int buttonTop = y + height - L(60);
    st.lispRescanRect = Rect{x + L(22), buttonTop, L(112), L(34)};
    st.lispOpenFolderRect = Rect{x + L(144), buttonTop, L(145), L(34)};
    st.lispLoadRect = Rect{x + L(302), buttonTop, L(125), L(34)};
    st.lispRunRect = Rect{x + L(438), buttonTop, L(105), L(34)};
    st.lispCloseRect = Rect{x + width - L(118), buttonTop, L(96), L(34)};
    auto button = [&](const Rect& r, const char* label) {
        if (r.width <= 0 || r.height <= 0) return;
        painter.drawControlSurface(r, paintState.controlPixel, false, false, border);
        painter.textRect(r, label, paintState.textPixel, true, 1, 2.0f);
    };
    button(st.lispRescanRect, "RESCAN");
    button(st.lispOpenFolderRect, "OPEN FOLDER");
    button(st.lispLoadRect, "LOAD/UNLOAD");
    button(st.lispRunRect, "RUN");
    button(st.lispCloseRect, "CLOSE");

    const std::vector<ov::LispScriptInfo>& scripts = st.lispRegistry.records();
    if (st.lispPendingConflict) {
        const ov::lisp_conflicts::Conflict& c = *st.lispPendingConflict;
        std::string provider = "<none>";
        if (!c.scriptIds.empty()) {
            // The index may be past this collision's list, so it is wrapped where it is read:
            // index 3 with two providers shows provider 1. The empty check also keeps the modulo
            // from dividing by zero. lispCollisionClick wraps the same way, so the provider named
            // here is the one its buttons act on.
            const ov::LispScriptInfo* script =
                st.lispRegistry.find(c.scriptIds[st.lispProviderIndex % c.scriptIds.size()]);
            provider = script ? script->displayName : "<missing>";
        }
        // Each line from its top down, cut to the panel.
        const int left = x + L(25);
        const int C = y + L(102);
        auto line = [&](int top, const std::string& text, unsigned long pixel, bool small) {
            painter.textRect(Rect{left, top, x + width - L(25) - left, L(28)}, text, pixel, small, 0, 0.0f, !small);
        };
        line(C, "COMMAND COLLISION: " + c.name, paintState.textPixel, false);
        line(C + L(34), std::string("CAD built-in: ") + (c.cadBuiltIn ? "yes" : "no"), paintState.mutedPixel, true);
        line(C + L(67), "LISP: " + provider, paintState.mutedPixel, true);
        line(C + L(104), "Choose command authority, then enter command again.", paintState.mutedPixel, true);
        // All four rectangles are stored even when a button is not painted. lispCollisionClick
        // therefore repeats the cadBuiltIn and provider count conditions; change them in both
        // places.
        st.lispKeepCadRect = Rect{left, C + L(145), L(210), L(40)};
        st.lispUseLispRect = Rect{left, C + L(197), L(210), L(40)};
        st.lispDisableRect = Rect{left, C + L(249), L(210), L(40)};
        st.lispNextProviderRect = Rect{left, C + L(301), L(210), L(40)};
        if (c.cadBuiltIn) button(st.lispKeepCadRect, "KEEP CAD");
        button(st.lispUseLispRect, "USE LISP");
        button(st.lispDisableRect, "DISABLE LISP");
        if (c.scriptIds.size() > 1) button(st.lispNextProviderRect, "NEXT PROVIDER");
        return;
    }

    // Rebuilt on each list paint so that a rectangle's position in this vector plus the scroll
    // offset gives the script's index.
    st.lispRowRects.clear();
    const int listTop = y + L(83);
    // At least one pixel, because the next line divides by it.
    const int pitch = std::max(L(32), 1);
    // At full height with unscaled sizes this is (510 - 83 - 8) / 32 = 13 whole rows. A window too
    // short for the list gives a negative value, which becomes 0.
    const int rows = std::max(0, (buttonTop - listTop - L(8)) / pitch);
    if (scripts.empty())
        painter.text(x + L(23), listTop + L(22), "No .LSP scripts / place files in lisp_library and rescan",
                     paintState.mutedPixel, true);
    for (int i = 0; i < rows && st.lispPanelScroll + static_cast<std::uint64_t>(i) < scripts.size(); ++i) {
        const std::uint64_t n = st.lispPanelScroll + static_cast<std::uint64_t>(i);
        const ov::LispScriptInfo& script = scripts[n];
        // The row is shorter than the pitch, and the gap keeps neighbours from sharing an edge,
        // which matters because hit counts both edges.
        const Rect row{x + L(19), listTop + i * pitch, width - L(38), pitch - L(2)};
        st.lispRowRects.push_back(row);
        const bool selected = n == st.lispPanelSelected;
        painter.fill(row, selected ? paintState.accentPixel : paintState.controlPixel);
        const std::string label = std::to_string(n + 1) + "  " + (script.loaded ? "[ON] " : "[--] ") +
                                  script.displayName + "  /  " + scriptState(script);
        painter.textRect(Rect{row.x + L(8), row.y, row.width - L(16), row.height}, label,
                         selected ? paintState.windowPixel : paintState.textPixel, true, 0, 0.0f);
    }
}

// A pending collision takes the click before any list button is considered. Every handled click
// ends in a redraw, which shows the new status text or selection.
void Commands::lispPanelClick(int x, int y) {
    CommandLineState& st = commandLineState;
    if (!st.lispPanelOpen) return;
    if (st.lispPendingConflict) return lispCollisionClick(x, y);
    const std::vector<ov::LispScriptInfo>& scripts = st.lispRegistry.records();
    // One-based, matching the number painted in front of each row, and taken from the selection as
    // it stood before this click.
    const std::string index = std::to_string(st.lispPanelSelected + 1);
    if (hit(st.lispCloseRect, x, y)) {
        st.lispPanelOpen = false;
    } else if (hit(st.lispRescanRect, x, y)) {
        // The result can be ignored because a failed scan has already set the status text. A
        // successful one resets the scroll, clamps the selection and may raise a collision, which
        // the redraw then shows.
        scanLispLibrary();
    } else if (hit(st.lispOpenFolderRect, x, y)) {
        host.statusText =
            openExternal(st.lispLibraryRoot.string()) ? "Opening LISP library folder" : "Unable to launch file manager";
    } else if (hit(st.lispLoadRect, x, y)) {
        // The bounds check covers an empty list, where the selection is 0 but there is no record
        // to read; the word is then LISPLOAD.
        const bool on = st.lispPanelSelected < scripts.size() && scripts[st.lispPanelSelected].loaded;
        const std::string word = on ? "LISPUNLOAD" : "LISPLOAD";
        lispIndexCommand(word, {word, index});
    } else if (hit(st.lispRunRect, x, y)) {
        lispIndexCommand("LISPRUN", {"LISPRUN", index});
    } else {
        const auto row =
            std::find_if(st.lispRowRects.begin(), st.lispRowRects.end(), [&](const Rect& r) { return hit(r, x, y); });
        if (row == st.lispRowRects.end()) return;
        // With a scroll of 5, a click on the third visible row selects index 5 + 2 = 7, painted as
        // number 8.
        st.lispPanelSelected = st.lispPanelScroll + static_cast<std::uint64_t>(row - st.lispRowRects.begin());
    }
    host.draw(false);
}

void Commands::lispCollisionClick(int x, int y) {
    CommandLineState& st = commandLineState;
    // A copy, because rebuildLispLibrary and the end of this function both assign
    // lispPendingConflict while c is still in scope.
    const ov::lisp_conflicts::Conflict c = *st.lispPendingConflict;
    const std::size_t n = c.scriptIds.size();
    const std::uint64_t k = st.lispProviderIndex;
    bool decided = false;
    if (c.cadBuiltIn && hit(st.lispKeepCadRect, x, y)) {
        st.lispConflicts.choices[c.name] = "CAD";
        decided = true;
    } else if (n > 0 && hit(st.lispUseLispRect, x, y)) {
        // Counts as decided only when chooseLisp accepts the provider; otherwise the same
        // collision stays up.
        decided = st.lispConflicts.chooseLisp(c, c.scriptIds[k % n]);
    } else if (n > 0 && hit(st.lispDisableRect, x, y)) {
        // No entry is added to choices here: the script is switched off, and the rebuild restarts
        // the worker without it and saves the registry state.
        if (st.lispRegistry.setLoaded(c.scriptIds[k % n], false)) rebuildLispLibrary();
        decided = true;
    } else if (n > 1 && hit(st.lispNextProviderRect, x, y)) {
        // Wraps to the first provider: with three, index 2 goes to 0. This only changes what is
        // shown, so nothing is saved.
        st.lispProviderIndex = (k + 1) % n;
    }
    // The collisions are rebuilt from the new choice before the next unresolved one is fetched. If
    // one remains, the panel stays in the collision view, starting at its first provider;
    // otherwise the script list returns. The file is the one scanLispLibrary reads, found through
    // lispStatePath, which that scan must have set.
    if (decided) {
        st.lispProviderIndex = 0;
        st.lispConflicts.rebuild(st.lispRegistry);
        const bool saved = st.lispConflicts.save(st.lispStatePath.parent_path() / "lisp_conflicts.state");
        host.statusText = saved ? "LISP decision saved; enter command again" : "Unable to save LISP conflict decision";
        st.lispPendingConflict = st.lispConflicts.unresolved();
    }
    host.draw(false);
}

// The callbacks capture this and read the state when called, so this object must outlive the
// surfaces registered with the host.
void Commands::registerSurfaces() {
    // The LISP panel takes every left press while open, and Escape, Up and Down (a script it runs that waits
    // for host input takes Escape first).
    host.surfaces.add({.name = "LISP panel",
                       .open = [this] { return commandLineState.lispPanelOpen; },
                       .paint = [this] { drawLispPanel(); },
                       .press =
                           [this](const PointerEvent& e) {
                               if (!e.left()) return false;
                               lispPanelClick(e.x, e.y);
                               return true;
                           },
                       .key = [this](const KeyEvent& k) { return lispKey(k.sym); }});
    // A script waiting for a point takes a left click that reaches the active canvas, snapped as a drawing
    // point.
    host.surfaces.add({.name = "LISP point",
                       .open = [this] { return lispPointPending(); },
                       .press =
                           [this](const PointerEvent& e) {
                               // A press outside the active canvas is declined and leaves the
                               // script still waiting for its point.
                               if (!e.left() || !rectContains(canvas.activeCanvas(), e.x, e.y)) return false;
                               completeLispPoint(canvas.resolveDraftPoint(canvas.screenToWorld(e.x, e.y)));
                               host.draw(false);
                               return true;
                           }});
}
