// The stacking of the window's surfaces, top first. Each part registers its surfaces beside its painters;
// this list alone says which lies over which: a frame paints it bottom up and every press, release, turn of
// the wheel, motion and key walks it top down, so what is painted on top takes the input. A new popup is a
// surface of its part and a name here.

#include "app/shell/app.h"

void App::stackSurfaces() {
    surfaces.arrange({
        // Drags in progress hold the pointer until their release.
        "right pan",
        "sun dial drag",
        "command browser drag",
        "display slider drag",
        "armed button",
        "canvas tool drag",
        // The snap marker over everything on the canvas (it shows only where nothing lies over the canvas).
        "snap marker",
        // The prompts, whose answer may not wait for a drag to end; then the drags hold the keys back.
        "overwrite prompt",
        "quit prompt",
        "drag keys",
        // The popups and overlay panels.
        "notice popup",
        "file browser",
        "plot-style editor",
        "area table",
        "print popup",
        "LISP panel",
        "recent drawings",
        "command browser",
        "display panel",
        "tab overflow",
        // What lies on the canvas over the chrome.
        "import notice",
        "import progress",
        "inline text edit",
        "print placement",
        "ruler unit dial",
        // The chrome.
        "realtime wash",
        "top flyout",
        "status bar",
        "version store",
        "command line",
        "sun flyout",
        "right panel",
        "tool cards",
        "tabs",
        "top dock",
        // The canvas and what reaches it.
        "LISP point",
        "canvas tools",
        "pane activation",
        "canvas",
    });
}
