#pragma once
// The plot-style (CTB) editor: a modal popup over the canvas in which the 255 pens of a working copy of a plot
// style table are shaped (presets, colour, lineweight, screening, grayscale, dithering, the style codes, one
// pen copied to many). Nothing in it touches the drawing: SAVE CTB hands a copy of the table to the save file
// action, OPEN CTB asks for a file to load into the editor.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/flows/flows.h"
#include "app/kit/painter.h"
#include "app/print/ctb_session.h"

namespace ov::app {

struct CtbEditorState {
    bool ctbEditorVisible = false;
    // Kept while hidden after SAVE CTB or OPEN CTB; a hidden session is never shown again.
    std::optional<ov::ui_common::CtbEditSession> ctbSession;
    // The table SAVE CTB hands to the save file action, which clears it after a successful save.
    std::optional<ov::PlotStyleTable> ctbSaveTable;
    std::int32_t ctbTextField = 0;      // 0 none, else the field being typed (ctb_session.h)
    std::string ctbTextBuffer;          // at most 64 bytes
    std::int32_t ctbCompactScroll = 0;  // the compact layout's first field row, 0..7
    bool compactLayout = false;         // the last paint used the compact layout

    // Hit rectangles as the last paint laid them out; the compact layout leaves the parts it does not show
    // empty.
    Rect popup;
    std::array<Rect, 16> aciRows{};
    std::array<Rect, 10> swatches{};
    std::array<Rect, 8> fieldValues{};
    std::array<Rect, 4> presets{};
    Rect pageDown, pageUp, objectColor, gray, dither, open, save, cancel;
};

// Which layout of the popup fits a canvas at a UI scale, and the popup's rectangle.
enum class CtbLayout { Full, Compact, TooSmall };
struct CtbPopupFit {
    CtbLayout layout = CtbLayout::TooSmall;
    Rect popup;
};
CtbPopupFit ctbPopupFit(const Rect& canvas, float scale);

// The swatch colours, in order.
inline constexpr std::array<std::uint32_t, 10> kCtbSwatchColors{0x000000, 0xFFFFFF, 0x808080, 0xC0C0C0, 0xFF0000,
                                                                0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};

class CtbEditor {
public:
    CtbEditor(Host& host, Painter& painter, Flows& flows, CtbEditorState& ctbState)
        : host(host), painter(painter), paintState(painter.paintState), flows(flows), ctbState(ctbState) {
        registerSurfaces();
    }
    CtbEditor(const CtbEditor&) = delete;
    CtbEditor& operator=(const CtbEditor&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Flows& flows;
    CtbEditorState& ctbState;

    // A new session (fresh: the COLOR preset, else a copy of the drawing's table) replaces any other; shown.
    void openCtbEditor(bool fresh);
    bool shown() const { return ctbState.ctbEditorVisible && ctbState.ctbSession.has_value(); }
    // Before the chrome is painted: a window too small for the popup says so in the status line.
    void noteWindowFit();
    void drawCtbCreatePopup();
    // The editor's surface of the window (print_surfaces.cpp).
    void registerSurfaces();
    // A left click while the popup is shown (window pixels).
    void ctbEditorClick(int x, int y);
    // Buttons 4 and 5 scroll the compact layout's field rows.
    void ctbEditorWheel(unsigned button);
    // A key while the popup is shown: the X keysym, the input method's text, Control and Alt held.
    void ctbEditorKey(std::uint64_t sym, const std::string& text, bool control, bool alt);
    // Typing into field 1..8 starts with its edit text.
    void beginCtbText(int field);
    // The editor's file actions. A .ctb or .ovplot file becomes the working table of a new session, shown; the
    // drawing's table stays. The table SAVE CTB handed over is written to a file (.ctb added to a bare name)
    // through a temporary sibling and then becomes the drawing's table, recorded as a revision.
    void openPlotStyleIntoEditor(const std::filesystem::path& path);
    void saveEditedPlotStyle(std::filesystem::path path);

private:
    void endText();
    void saveCtb();
    void cancel();
    void moveAci(int delta);
    void applyText();
};

}  // namespace ov::app
