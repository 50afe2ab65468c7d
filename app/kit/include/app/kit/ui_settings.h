#pragma once
// The GUI's display and interface preferences: four small text files in one per-user folder (the GUI state
// folder): "ui_settings.ini", "theme.txt", "realtime_theme.txt" and "ruler_unit.txt"; and the DPI of the X
// screen from its sizes in pixels and millimetres. UI thread only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ov::ui_common {

struct DisplayUiSettings {
    std::int32_t monitor = 0;
    std::int32_t resolutionWidth = 0;  // pixels; 0: none stored
    std::int32_t resolutionHeight = 0;
    float renderScale = 1.0f;  // written, but always 1
    float uiSize = 1.0f;
    float buttonScale = 1.0f;
    float uiSpacing = 1.0f;
    float fontSize = 1.0f;
    float textTracking = 0.15f;  // extra letter spacing in device-independent pixels
    bool autoDetect = true;      // take the screen's native resolution at start-up
};

}  // namespace ov::ui_common

namespace ov::linux_ui {

// The full path of "ui_settings.ini"; its parent is the GUI state folder. Creates nothing.
std::filesystem::path uiSettingsPath();

// Reads the settings file into `settings`, fields whose value does not parse left as they were, then clamps
// the record. No file: true and the record untouched. An unusable file: false with the reason.
bool loadUiSettings(ui_common::DisplayUiSettings& settings, std::string* error = nullptr);
// The file's text applied to `settings` as loadUiSettings applies it, normalize included.
void applyUiSettingsText(std::string_view text, ui_common::DisplayUiSettings& settings);
// The whole record, clamped, written over the file.
bool saveUiSettings(const ui_common::DisplayUiSettings& settings, std::string* error = nullptr);
// The exact text that saveUiSettings writes.
std::string uiSettingsText(const ui_common::DisplayUiSettings& settings);

// Screen width and height in pixels, then in millimetres; 72..240, 96 when neither axis is usable.
float detectX11Dpi(std::int32_t widthPx, std::int32_t heightPx, std::int32_t widthMm, std::int32_t heightMm);

// The single-word files. Savers refuse words outside their set and report only success; loaders never fail.
bool saveThemeName(std::string_view name);
std::string loadThemeName();
bool saveRealtimeThemeEnabled(bool enabled);
bool loadRealtimeThemeEnabled();
bool saveRulerUnitName(std::string_view name);
std::string loadRulerUnitName();

}  // namespace ov::linux_ui
