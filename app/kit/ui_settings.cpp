/*
 * Keeps the display settings in an INI-style file and three one-word preferences in small text
 * files of the same folder. Loading parses the file into a copy, which replaces the caller's
 * settings at the end. Saving renders a normalized copy as text and hands it to publish, which the
 * one-word savers share. Both directions pass through normalize, so out-of-range numbers neither
 * reach the caller from the file nor get written to it.
 */
#include "app/kit/ui_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <system_error>

#include "core/document/orvagit_files.h"

namespace ov::linux_ui {
namespace {

using ui_common::DisplayUiSettings;

std::string trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// NaN fails both comparisons and would slip through the range check, so non-finite input is
// swapped for the fallback first. Infinity takes the fallback too, not the nearer bound. For
// uiSize, 9 becomes 1.55 and NaN becomes 1.
float clampFloat(float value, float fallback, float low, float high) {
    if (!std::isfinite(value)) value = fallback;
    return value < low ? low : (value > high ? high : value);
}

std::int32_t clampInt(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Brings the numeric fields into range in place. renderScale is pinned to 1, so whatever a caller
// put there is not saved.
void normalize(DisplayUiSettings& s) {
    s.monitor = clampInt(s.monitor, 0, 63);
    s.resolutionWidth = clampInt(s.resolutionWidth, 0, 32768);
    s.resolutionHeight = clampInt(s.resolutionHeight, 0, 32768);
    s.renderScale = 1.0f;
    s.uiSize = clampFloat(s.uiSize, 1.0f, 0.70f, 1.55f);
    s.buttonScale = clampFloat(s.buttonScale, 1.0f, 0.70f, 1.60f);
    s.uiSpacing = clampFloat(s.uiSpacing, 1.0f, 0.65f, 1.75f);
    s.fontSize = clampFloat(s.fontSize, 1.0f, 0.75f, 1.60f);
    s.textTracking = clampFloat(s.textTracking, 0.15f, -1.0f, 4.0f);
}

// A base-10 integer that fills the whole value and fits 32 bits; an empty value reads as 0.
void takeInt(const std::string& value, std::int32_t& field) {
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(value.c_str(), &end, 10);
    // Parsing must stop at the very end of the value, so "12x" leaves the field as it was.
    if (end != value.c_str() + value.size() || errno == ERANGE) return;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return;
    field = static_cast<std::int32_t>(v);
}

// A floating-point number that fills the whole value and is finite; an empty value reads as 0.
void takeFloat(const std::string& value, float& field) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // strtod accepts "inf" and "nan" as complete numbers; the finite test keeps them out of the
    // field.
    if (end != value.c_str() + value.size() || !std::isfinite(v)) return;
    field = static_cast<float>(v);
}

void takeBool(const std::string& value, bool& field) {
    std::string lower = value;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Any other word, or an empty value, matches neither list and leaves the field unchanged.
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") field = true;
    if (lower == "0" || lower == "false" || lower == "no" || lower == "off") field = false;
}

std::string formatFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::filesystem::path stateFile(const char* name) { return uiSettingsPath().parent_path() / name; }

// The first word of a file: leading white space skipped, up to the next white space; empty when none.
std::string firstWord(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string word;
    if (in) in >> word;
    return word;
}

// Publishes the text as the file: the folder is made first (its error's own text on failure), then the
// text goes to an exclusively created sibling that is renamed over the target once. A failed rename keeps
// the old file: removing it for a second try would lose both when that one fails too.
enum class Publish { Done, Write, Flush, Commit, Folder };

Publish publish(const std::filesystem::path& target, std::string_view text, std::string* folderError) {
    std::error_code ec;
    // A bare file name has no parent to create, and ec then stays clear. uiSettingsPath yields one
    // when the current folder cannot be read.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        if (folderError) *folderError = ec.message();
        return Publish::Folder;
    }
    const orvagit::Outcome out = orvagit::atomicText(target, text, true);
    if (out.ok) return Publish::Done;
    // The failing stage is known only from the wording of the outcome, so these strings must match
    // those that atomicText reports. Any unmatched message counts as Write.
    if (out.message == "Cannot atomically publish metadata") return Publish::Commit;
    return out.message == "Metadata staging failed" ? Publish::Flush : Publish::Write;
}

bool saveWord(const char* file, std::string_view word) {
    std::string text(word);
    text += '\n';
    return publish(stateFile(file), text, nullptr) == Publish::Done;
}

}  // namespace

// An empty variable counts as unset, so the search goes on from XDG_CONFIG_HOME to HOME and then
// to the current folder. stateFile takes the parent of this path, so the one-word files move with
// it.
std::filesystem::path uiSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::filesystem::path(config) / "orvaline" / "ui_settings.ini";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".config" / "orvaline" / "ui_settings.ini";
    std::error_code ec;
    return std::filesystem::current_path(ec) / "ui_settings.ini";
}

// Keys that are missing or hold unreadable values keep what s held on entry, and a repeated key is
// settled by its last readable line. Section headers are skipped without being tracked, so a key
// counts under any heading.
void applyUiSettingsText(std::string_view text, DisplayUiSettings& s) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string line = trim(text.substr(0, end));
        // The last line may lack a newline: find then gives npos, substr has taken the rest, and
        // the empty view ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(std::string_view(line).substr(0, eq));
        const std::string value = trim(std::string_view(line).substr(eq + 1));
        if (key == "monitor")
            takeInt(value, s.monitor);
        else if (key == "resolution_width")
            takeInt(value, s.resolutionWidth);
        else if (key == "resolution_height")
            takeInt(value, s.resolutionHeight);
        else if (key == "ui_size")
            takeFloat(value, s.uiSize);
        else if (key == "button_scale")
            takeFloat(value, s.buttonScale);
        else if (key == "ui_spacing")
            takeFloat(value, s.uiSpacing);
        else if (key == "font_size")
            takeFloat(value, s.fontSize);
        else if (key == "text_tracking")
            takeFloat(value, s.textTracking);
        else if (key == "auto_detect")
            takeBool(value, s.autoDetect);
        // "render_scale" is recognised and ignored, like every unknown key.
    }
    // Clamping waits until the lines are read: "monitor=99" is stored as 99 by takeInt and ends as
    // 63.
    normalize(s);
}

bool loadUiSettings(DisplayUiSettings& settings, std::string* error) {
    try {
        const std::filesystem::path path = uiSettingsPath();
        // A missing file counts as success and leaves the caller's settings untouched.
        if (!std::filesystem::exists(path)) return true;
        std::ifstream in(path, std::ios::binary);
        // On Linux a directory can be opened as a stream and fails only when read, so it is tested
        // for separately.
        if (!in || std::filesystem::is_directory(path)) {
            if (error) *error = "Cannot open UI settings";
            return false;
        }
        // The file is small by nature; a huge one is read only up to a bound, so a stray file cannot take the
        // memory of the GUI at start-up.
        constexpr std::size_t kLimit = 1 << 20;
        std::string text;
        text.resize(kLimit);
        in.read(text.data(), static_cast<std::streamsize>(kLimit));
        // A file shorter than the limit puts the stream in a failed state, so gcount tells how
        // much arrived; the unused tail is cut off before parsing.
        text.resize(static_cast<std::size_t>(in.gcount()));
        DisplayUiSettings next = settings;
        applyUiSettingsText(text, next);
        settings = next;
        return true;
    } catch (const std::filesystem::filesystem_error& e) {
        if (error) *error = e.code().message();
        return false;
    }
}

std::string uiSettingsText(const DisplayUiSettings& settings) {
    DisplayUiSettings s = settings;
    normalize(s);
    std::string text = "[display_ui]\n";
    text += "monitor=" + std::to_string(s.monitor) + "\n";
    text += "resolution_width=" + std::to_string(s.resolutionWidth) + "\n";
    text += "resolution_height=" + std::to_string(s.resolutionHeight) + "\n";
    text += "render_scale=" + formatFloat(s.renderScale) + "\n";
    text += "ui_size=" + formatFloat(s.uiSize) + "\n";
    text += "button_scale=" + formatFloat(s.buttonScale) + "\n";
    text += "ui_spacing=" + formatFloat(s.uiSpacing) + "\n";
    text += "font_size=" + formatFloat(s.fontSize) + "\n";
    text += "text_tracking=" + formatFloat(s.textTracking) + "\n";
    text += std::string("auto_detect=") + (s.autoDetect ? "1" : "0") + "\n";
    return text;
}

bool saveUiSettings(const DisplayUiSettings& settings, std::string* error) {
    std::string folderError;
    const char* message = nullptr;
    switch (publish(uiSettingsPath(), uiSettingsText(settings), &folderError)) {
        case Publish::Done: return true;
        case Publish::Write: message = "Cannot write UI settings"; break;
        case Publish::Flush: message = "Cannot flush UI settings"; break;
        case Publish::Commit: message = "Cannot commit UI settings"; break;
        case Publish::Folder:
            if (error) *error = folderError;
            return false;
    }
    if (error) *error = message;
    return false;
}

// Averages the axes that give a plausible density and holds the result to 72..240. An axis is left
// out when its pixel count is not positive, its length is 20 mm or less, or its density is 30 dpi
// or less. For 3840 px over 508 mm, 3840 * 25.4 / 508 = 192; if the height is 0 mm, 192 is
// returned. With no usable axis the result is 96.
float detectX11Dpi(std::int32_t widthPx, std::int32_t heightPx, std::int32_t widthMm, std::int32_t heightMm) {
    float sum = 0.0f;
    int axes = 0;
    if (widthPx > 0 && widthMm > 20) {
        const float dpi = static_cast<float>(widthPx) * 25.4f / static_cast<float>(widthMm);
        if (dpi > 30.0f) sum += dpi, ++axes;
    }
    if (heightPx > 0 && heightMm > 20) {
        const float dpi = static_cast<float>(heightPx) * 25.4f / static_cast<float>(heightMm);
        if (dpi > 30.0f) sum += dpi, ++axes;
    }
    const float dpi = axes == 0 ? 96.0f : sum / static_cast<float>(axes);
    return dpi < 72.0f ? 72.0f : (dpi > 240.0f ? 240.0f : dpi);
}

// Names are matched exactly, so "dark" is refused and the stored file stays as it was.
bool saveThemeName(std::string_view name) {
    if (name != "LIGHT" && name != "DARK" && name != "LAVENDER" && name != "CORAL") return false;
    return saveWord("theme.txt", name);
}

// Lower-case ASCII letters are raised, so "dark" in the file loads as "DARK", and a missing or
// blank file gives "LIGHT". Other words are returned without a check against the names
// saveThemeName accepts.
std::string loadThemeName() {
    std::string word = firstWord(stateFile("theme.txt"));
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return word.empty() ? "LIGHT" : word;
}

bool saveRealtimeThemeEnabled(bool enabled) { return saveWord("realtime_theme.txt", enabled ? "1" : "0"); }

// The saver writes "1" or "0"; "ON" is accepted as well, in capitals only. A missing file reads as
// off.
bool loadRealtimeThemeEnabled() {
    const std::string word = firstWord(stateFile("realtime_theme.txt"));
    return word == "1" || word == "ON";
}

bool saveRulerUnitName(std::string_view name) {
    if (name != "mm" && name != "cm" && name != "m" && name != "in" && name != "ft") return false;
    return saveWord("ruler_unit.txt", name);
}

std::string loadRulerUnitName() {
    const std::string word = firstWord(stateFile("ruler_unit.txt"));
    return word.empty() ? "mm" : word;
}

}  // namespace ov::linux_ui
