// The window words of the display and the theme: the UI metrics and font, and the theme switch, each one row
// of the window's word table.

#include <algorithm>
#include <cstdio>

#include "app/chrome/chrome.h"

using ov::app::Chrome;
using ov::app::WordCall;
using ov::app::WordTable;

namespace {

// Fills the host's word table with handlers that read or change the paint state and answer through
// the host's report line. A handler compares call.upper with the exact words it knows and returns
// false for other text, so a word with an unknown tail is not consumed. The handlers capture this,
// so the Chrome must outlive their use. Registration runs from the Chrome constructor's body, once
// the references they need are bound.
std::string fixed2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

void Chrome::registerWords() {
    WordTable& words = host.words;
    words.add("UISTATUS", {}, true, false, [this](const WordCall& call) {
        if (call.upper != "UISTATUS") return false;
        const ov::ui_common::DisplayUiSettings& s = paintState.displaySettings;
        host.lineReport("UI size " + fixed2(s.uiSize) + " | button " + fixed2(s.buttonScale) + " | spacing " +
                        fixed2(s.uiSpacing) + " | font " + fixed2(s.fontSize) + " | tracking " +
                        fixed2(s.textTracking) + " DIP");
        return true;
    });
    words.add("UIRESET", {}, true, false, [this](const WordCall& call) {
        if (call.upper != "UIRESET") return false;
        // Starts from default settings and takes only the resolution from the screen, held to
        // 0..65536 per side.
        ov::ui_common::DisplayUiSettings s;
        s.resolutionWidth = std::clamp(host.screenWidth, 0, 65536);
        s.resolutionHeight = std::clamp(host.screenHeight, 0, 65536);
        paintState.displaySettings = s;
        std::string error;
        // The reset is already live here: a failed save only changes the report, and layout and
        // fonts are still rebuilt from the defaults.
        const bool saved = ov::linux_ui::saveUiSettings(paintState.displaySettings, &error);
        host.rebuildLayout();
        painter.reloadFonts();
        host.lineReport(saved ? "UI metrics reset (native DPI)" : "UIRESET failed: " + error);
        return true;
    });
    words.add("UIFONT", {}, true, true, [this](const WordCall& call) {
        if (call.upper != "UIFONT") return false;
        host.lineReport("UI font: " + paintState.uiFontFamily +
                        (paintState.uiFontIsHalden ? " [Halden Gothic]" : " [Fontconfig fallback]"));
        return true;
    });
    // One handler serves four table rows and tells them apart by the text: "THEME CORAL" picks
    // Coral, bare "THEME" steps to the next theme, "THEME BLUE" leaves the optional empty and is
    // declined.
    auto theme = [this](const WordCall& call) {
        using ov::ui_common::ThemeMode;
        const std::string& upper = call.upper;
        std::optional<ThemeMode> theme;
        if (upper == "DARKMODE" || upper == "THEME DARK")
            theme = ThemeMode::Dark;
        else if (upper == "LIGHTMODE" || upper == "THEME LIGHT")
            theme = ThemeMode::Light;
        else if (upper == "THEME LAVENDER" || upper == "THEME LILAC")
            theme = ThemeMode::Lavender;
        else if (upper == "THEME CORAL")
            theme = ThemeMode::Coral;
        else if (upper == "THEME" || upper == "MODE" || upper == "$THEME")
            theme = ov::ui_common::nextThemeInPickerOrder(paintState.themeMode);
        if (!theme) return false;
        // setTheme reports and repaints a change; choosing the current theme changes nothing to report.
        if (call.typed) commands.clearCommandText();
        // Compared before setTheme, which may change themeMode. When the theme stays the same, the
        // draw below still shows the emptied command line.
        const bool same = *theme == paintState.themeMode;
        painter.setTheme(*theme);
        if (same) host.draw(true);
        return true;
    };
    words.add("THEME", {"$THEME"}, true, true, theme, true);
    // MODE alone steps the theme and takes nothing after it.
    words.add("MODE", {}, false, true, theme);
    words.add("DARKMODE", {}, true, true, theme);
    words.add("LIGHTMODE", {}, true, true, theme);
}
