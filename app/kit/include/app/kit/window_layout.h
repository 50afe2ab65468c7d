#pragma once
// The GUI has no toolkit: every region of the window is an integer pixel rectangle, all derived in one place
// from the window size, the screen DPI and the Display & UI settings. This is that derivation, free of X11,
// so it can be computed and checked anywhere.

#include <array>
#include <cstdint>
#include <string>

#include "app/kit/ui_settings.h"

// An integer pixel rectangle of the window; a width or height of 0 or less is absent.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    std::int32_t right() const { return x + width; }
    std::int32_t bottom() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// One clickable flyout button: where it is drawn and hit, its text and what a click runs.
struct ButtonRect {
    Rect rect;
    std::string label;
    std::string command;
};

// The UI scale and the chrome lengths derived from it, read by every painter and by the font loader. The
// initial values are those of scale 1.
struct UiMetrics {
    float scale = 1.0f;
    float dpiScale = 1.0f;
    float strokeFactor = 1.0f;  // canvas line widths follow the screen density only, 0.5 to 4
    float windowSizeFactor = 1.0f;
    float topDockHeight = 46.0f;    // 46·s
    float toolCardWidth = 52.0f;    // 52·s
    float sidePanelWidth = 292.0f;  // 292·s
    float rowHeight = 30.0f;        // 30·s·spacing
    float buttonHeight = 42.0f;     // 42·s·button scale
    float gap = 12.0f;              // 12·s·spacing
    float padding = 8.0f;           // 8·s
    float commandHeight = 70.0f;    // 70·s
    float statusHeight = 30.0f;     // 30·s
    float uiFontPixels = 13.0f;     // follows the DPI and the font setting only
    float smallFontPixels = 10.5f;
    float iconSize = 20.0f;  // 20·s
};

namespace ov::ui_common {

struct WorkspaceRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct QuickAction {
    const char* label;
    const char* command;
};

// The quick action buttons of the top dock, in placement order.
inline constexpr std::array<QuickAction, 7> kLinuxTopQuickActions{{
    {"Save", "SAVE"},
    {"DWG IN", "IMPORTDWG"},
    {"DWG OUT", "EXPORTDWG"},
    {"Print", "PLOT"},
    {"MVIEW", "$MULTIVIEW"},
    {"File location", "$FILELOCATION"},
    {"Settings", "$DISPLAYUI"},
}};

}  // namespace ov::ui_common

struct LayoutInputs {
    std::int32_t width = 1500;
    std::int32_t height = 920;
    double dpi = 96.0;
    ov::ui_common::DisplayUiSettings settings;
    bool rulersOn = false;
    bool versionStoreMode = false;
};

struct WindowLayout {
    UiMetrics metrics;
    Rect topDock, statusBar, commandLine, rightPanel, tabStrip, canvas, leftDock;
    Rect topRuler, sideRuler, rulerCorner;
    Rect versionSidebar;
    std::array<Rect, 6> versionNavRows{};
    std::array<Rect, 2> versionActions{};  // bottom button, the one above it
    Rect commandInput;
    std::array<Rect, 9> cardSlots{};
    Rect brandBox;
    std::array<Rect, 3> groupButtons{};
    Rect reportButton, versionButton, noticeButton;
    std::array<ButtonRect, 7> quickActions{};
    Rect noticePopup;
    std::array<Rect, 2> noticePopupButtons{};  // top right, bottom left
    Rect displayPanel;
    bool displayPanelTall = false;
    std::array<Rect, 5> displaySliders{};  // UI size, font size, text tracking, button scale, UI spacing
    std::array<Rect, 2> displayButtons{};
    std::array<Rect, 2> displaySmallButtons{};
    Rect displayField;
    std::array<Rect, 3> displayBottomButtons{};
    Rect displayWideField;
    Rect layerPicker, layerPickerSquare;
};

// k times the UI scale, rounded to the nearest integer with halves away from zero.
std::int32_t scaled(double k, float scale);

WindowLayout computeWindowLayout(const LayoutInputs& in);
