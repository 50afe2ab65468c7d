// The GUI's second block of shell words: UI sizes, the realtime theme, the grid display, the split view,
// custom line types, snap statistics and saving. They change the GUI's own state, never an entity, and
// record no undo step.

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/commands/commands.h"
#include "core/commands/command_parser.h"
#include "core/drawing/linetype_catalog.h"
#include "core/drawing/linetype_file.h"
#include "core/geometry/ascii_text.h"

using ov::app::Commands;
using ov::app::printfF;

namespace {

std::optional<double> finiteNumber(const std::string& token) {
    const std::optional<double> v = ov::CommandParser::number(token);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

}  // namespace

std::string ov::app::printfF(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

void Commands::realtimeCommand(const std::vector<std::string>& arguments) {
    bool on = !paintState.realtimeThemeEnabled;
    if (arguments.size() > 1) {
        host.statusText = "REALTIME [ON|OFF]";
        host.draw(true);
        return;
    }
    if (arguments.size() == 1) {
        const std::string& word = arguments.front();
        if (word == "ON" || word == "1") {
            on = true;
        } else if (word == "OFF" || word == "0") {
            on = false;
        } else {
            host.statusText = "REALTIME [ON|OFF]";
            host.draw(true);
            return;
        }
    }
    paintState.realtimeThemeEnabled = on;
    painter.updateRealtimeTheme();
    const bool saved = ov::linux_ui::saveRealtimeThemeEnabled(on);
    char elevation[64];
    std::snprintf(elevation, sizeof elevation, "%.1f", on ? paintState.realtimeSunAltitude : 0.0);
    host.statusText = std::string("REALTIME ") + (on ? "ON" : "OFF") + " | solar elevation " + elevation +
                      " deg | lavender/coral twilight chrome" + (saved ? "" : " | settings not saved");
    host.draw(true);
}

bool Commands::handleParityShellCommand(const std::string& line) {
    std::vector<std::string> tokens = ov::CommandParser::split(line);
    if (tokens.empty()) return false;
    const std::string word = ov::upperAscii(tokens.front());
    std::vector<std::string> args(tokens.begin() + 1, tokens.end());
    std::vector<std::string> upperArgs;
    for (const std::string& a : args) upperArgs.push_back(ov::upperAscii(a));
    auto report = [this](std::string text) {
        host.statusText = std::move(text);
        host.draw(false);
    };

    if (word == "REALTIME") {
        realtimeCommand(upperArgs);
        return true;
    }
    if (word == "SAVE" || word == "QSAVE") {
        host.commandText.clear();
        if (args.empty())
            flows.save();
        else
            report(word + " takes no arguments");
        return true;
    }
    if (word == "GRID") {
        std::optional<bool> on;
        if (upperArgs.empty())
            on = !canvasState.gridVisible;
        else if (upperArgs.size() == 1 && (upperArgs[0] == "ON" || upperArgs[0] == "1"))
            on = true;
        else if (upperArgs.size() == 1 && (upperArgs[0] == "OFF" || upperArgs[0] == "0"))
            on = false;
        if (!on) {
            report("GRID [ON|OFF]");
            return true;
        }
        canvasState.gridVisible = *on;
        host.sceneCacheValid = false;
        report(canvasState.gridVisible ? "GRID ON" : "GRID OFF");
        return true;
    }
    if (word == "UIBUTTON" || word == "UIBUTTONSCALE" || word == "UISPACING" || word == "UIPADDING") {
        const bool button = word == "UIBUTTON" || word == "UIBUTTONSCALE";
        if (args.empty()) {
            report(button ? "UIBUTTON value (0.70..1.60)" : "UISPACING value (0.65..1.75)");
            return true;
        }
        if (args.size() > 1) {
            report("Expected one UI scale value");
            return true;
        }
        const std::optional<double> v = finiteNumber(args[0]);
        if (!v) {
            report("Invalid UI scale value");
            return true;
        }
        float value = static_cast<float>(*v);
        value = button ? std::clamp(value, 0.70f, 1.60f) : std::clamp(value, 0.65f, 1.75f);
        (button ? paintState.displaySettings.buttonScale : paintState.displaySettings.uiSpacing) = value;
        std::string error;
        const bool saved = ov::linux_ui::saveUiSettings(paintState.displaySettings, &error);
        host.rebuildLayout();
        report(saved ? (button ? "Button scale: " : "UI spacing: ") + printfF(value)
                     : "UI settings save failed: " + error);
        return true;
    }
    if (word == "UITRACKING" || word == "UICHARSPACE") {
        if (args.size() > 1) {
            report("UITRACKING <DIP -1.0..4.0>");
            return true;
        }
        if (args.size() == 1) {
            const std::optional<double> v = finiteNumber(args[0]);
            if (!v) {
                report("Invalid UI text tracking");
                return true;
            }
            float value = static_cast<float>(*v);
            if (!std::isfinite(value)) value = 0.15f;
            paintState.displaySettings.textTracking = std::clamp(value, -1.0f, 4.0f);
            std::string error;
            if (!ov::linux_ui::saveUiSettings(paintState.displaySettings, &error)) {
                report("UI tracking save failed: " + error);
                return true;
            }
        }
        report("UI text tracking: " + printfF(paintState.displaySettings.textTracking) + " DIP");
        return true;
    }
    if (word == "SPLITVIEW" || word == "MULTIVIEW") {
        canvas.splitViewCommand(upperArgs);
        return true;
    }
    if (word == "GRIDSPACING" || word == "SNAPSPACING") {
        if (args.size() != 1) {
            report(word + " requires a positive numerical spacing");
            return true;
        }
        const std::optional<double> v = finiteNumber(args[0]);
        if (!v || *v <= 0.0) {
            report("Invalid grid/snap spacing");
            return true;
        }
        host.interaction.setSnapSpacing(*v);
        canvas.invalidateSnapState();
        host.sceneCacheValid = false;
        report("Local grid/snap spacing: " + printfF(*v));
        return true;
    }
    if (word == "SNAPSTATS" || word == "OSNAPSTATS") {
        if (upperArgs.size() == 1 && upperArgs[0] == "RESET") {
            host.interaction.snap.resetStats();
            report("OSNAP telemetry reset");
        } else if (args.empty()) {
            const ov::SnapCoordinatorStats s = host.interaction.snap.stats();
            char speed[64];
            std::snprintf(speed, sizeof speed, "%.0f", s.pointerSpeed);
            report(std::string("OSNAP ") + speed + " DIP/s | hot " + std::to_string(s.cachedCandidates) +
                   " | rebuild " + std::to_string(s.rebuilds) + " | cap " + std::to_string(s.cappedBuilds) +
                   " | INT jobs/hits " + std::to_string(s.precisionJobs) + "/" + std::to_string(s.intersectionHits));
        } else {
            report("SNAPSTATS [RESET]");
        }
        return true;
    }
    if (word == "LINETYPE" || word == "LINLOAD") {
        if (word == "LINETYPE" && (args.empty() || (upperArgs.size() == 1 && upperArgs[0] == "LIST"))) {
            report("LINETYPE: " + std::to_string(ov::customLinetypeNames().size()) +
                   " loaded custom definitions | LINLOAD <file.lin> | LINLOAD BUNDLED");
            return true;
        }
        if ((word == "LINLOAD" && args.empty()) || (upperArgs.size() == 1 && upperArgs[0] == "BUNDLED")) {
            report("Bundled LIN definitions refreshed: " + std::to_string(flows.loadBundledLineTypes()));
            return true;
        }
        // The path is the rest of the line as typed, one pair of surrounding quotes removed.
        std::string path = line.size() > word.size() ? line.substr(word.size()) : std::string();
        path.erase(0, path.find_first_not_of(" \t"));
        if (path.size() > 1 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
        if (path.empty()) {
            report("Usage: LINLOAD <file.lin> or LINLOAD BUNDLED");
            return true;
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            report("LINLOAD rejected symbolic link");
            return true;
        }
        ov::LinImportReport result;
        std::string error;
        if (ov::importLinFile(path, &result, &error))
            report("LINLOAD: " + std::to_string(result.imported) + " definition(s), " + std::to_string(result.skipped) +
                   " skipped");
        else
            report("LINLOAD failed: " + error);
        return true;
    }
    if (host.plotWord(word, args, upperArgs)) return true;
    if (word == "LISPPACK") {
        std::size_t ready = 0, active = 0;
        for (const ov::LispScriptInfo& script : commandLineState.lispRegistry.records()) {
            if (!script.validSource || script.isProtected) continue;
            ++ready;
            if (script.loaded) ++active;
        }
        const std::size_t total = commandLineState.lispRegistry.records().size();
        report("LISP: " + std::to_string(total) + " bundled/approved; " + std::to_string(ready) + " parse-ready, " +
               std::to_string(active) + " active, " + std::to_string(total - ready) + " unsupported");
        return true;
    }
    return false;
}
