// The window words the command line part answers itself: resource imports, the refresh, the product pages,
// the controls' own ids it serves, the keymap and the shell words, each one row of the window's word table.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "app/commands/commands.h"
#include "app/flows/program_resources.h"
#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"
#include "core/drawing/linetype_catalog.h"
#include "core/drawing/linetype_file.h"
#include "core/geometry/ascii_text.h"

using ov::app::Commands;
using ov::app::printfF;
using ov::app::WordCall;
using ov::app::WordTable;

namespace {

// The product page ABOUT opens; a setting of the build.
constexpr const char* kProductPage = "https://www.orvaline.com/";

// The page where users report problems: ORVALINE_REPORT_URL when set (a site of one's own), else the product's.
std::string problemReportPage() {
    // Read at each call; an empty value counts as not set.
    const char* url = std::getenv("ORVALINE_REPORT_URL");
    return url && *url ? std::string(url) : std::string("https://www.orvaline.com/support/report");
}

// Infinity and NaN are refused here because the callers' range checks would not stop a NaN:
// std::clamp returns it unchanged and a test for <= 0 is false for it.
std::optional<double> finiteNumber(const std::string& token) {
    const std::optional<double> v = ov::CommandParser::number(token);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

}  // namespace

// The text replaces the previous status and is drawn at once, so a handler reports after its
// changes are made and once on each path.
void Commands::shellReport(std::string text) {
    host.statusText = std::move(text);
    host.draw(false);
}

// Each row pairs a word with a handler that returns true when it has dealt with the call and false
// when the wording is not its own. In submitInput a line the table does not take goes on to the
// runtime as a new command. The handlers capture this, so the Commands object must live as long as
// the table can call them.
void Commands::registerWords() {
    WordTable& words = host.words;

    // Resource imports.
    auto appLoad = [this](const WordCall&) {
        // appLoadCommand expects the word itself at index 0 and SCAN or IMPORT at index 1. The
        // split makes a copy, so the command text can be cleared inside that call.
        appLoadCommand(ov::CommandParser::split(commandLineState.commandText));
        return true;
    };
    words.add("APPLOAD", {}, true, true, appLoad, true);
    auto shxScan = [this](const WordCall& call) {
        // The blank belongs to the test, so a longer word that merely starts with these letters is
        // left alone. The folder is not passed on: shxScanCommand splits the command text itself,
        // which must still be intact here.
        if (call.upper != "SHXSCAN" && !call.upper.starts_with("SHXSCAN ")) return false;
        shxScanCommand();
        return true;
    };
    words.add("SHXSCAN", {}, true, true, shxScan, true);
    words.add("SHXIMPORT", {}, true, true, [this](const WordCall& call) {
        // The whole line has to be the word; with anything after it the handler declines.
        if (call.upper != "SHXIMPORT") return false;
        shxImportCommand();
        return true;
    });
    words.add("REFRESH", {"REGEN", "$REFRESH"}, true, true, [this](const WordCall& call) {
        // A typed line must be exactly one of the two words. A control's call skips this test,
        // since it may come under the $ id.
        if (call.typed && call.upper != "REFRESH" && call.upper != "REGEN") return false;
        // A control may be used while something is half typed, so only a typed call empties the
        // command line.
        if (call.typed) commandLineState.commandText.clear();
        host.refreshDerivedState();
        return true;
    });

    // The product's pages.
    words.add("ABOUT", {}, true, true, [this](const WordCall& call) {
        if (call.upper != "ABOUT") return false;
        // The result is not looked at; the line report below follows whether or not the page
        // opened.
        openExternal(kProductPage);
        host.lineReport(
            "Orvaline Vantrelix 1.5.46r Linux Native by Orvaline: native .ovbin drawing processing with a DWG/DXF/XREF "
            "workflow; development notes in docs/legal/DEVELOPMENT_STORY_KO.md");
        return true;
    });
    auto legal = [this](const WordCall& call) {
        // Both rows below share this handler, so the document is looked up from the call instead
        // of being captured.
        const ov::ui_common::LegalDocument* doc = ov::ui_common::legalDocument(call.upper);
        if (!doc) return false;
        openExternal(std::string(doc->defaultPage));
        host.lineReport("Opening official Orvaline legal document");
        return true;
    };
    words.add(std::string(ov::ui_common::kOrvalineEula.code), {}, false, true, legal);
    words.add(std::string(ov::ui_common::kOrvalinePrivacy.code), {"PRIVACYPOLICY"}, false, true, legal);
    // submitInput does not dispatch a typed word that starts with $, so this row and the other $
    // ids are for the window's controls.
    words.add("$REPORT", {}, false, false, [this](const WordCall&) {
        shellReport(openExternal(problemReportPage()) ? "Opened Orvaline report page"
                                                      : "Could not open Orvaline report page");
        return true;
    });
    words.add("$FILELOCATION", {}, false, false, [this](const WordCall&) {
        auto show = [this](std::string message) {
            host.statusText = std::move(message);
            // Passes on the present state of the scene cache, where shellReport passes false:
            // these messages change nothing in the drawing.
            host.draw(host.sceneCacheValid);
        };
        // A drawing without a path has no folder to open, so the request ends with a hint.
        if (flows.activeDocumentPath().empty()) {
            show("Save the drawing before opening its folder");
            return true;
        }
        const std::filesystem::path folder = flows.activeDocumentPath().parent_path();
        // A bare file name has an empty parent path and opens the working directory as ".";
        // /work/plan.ovbin opens /work.
        show(openExternal(folder.empty() ? std::string(".") : folder.string()) ? "Opening saved drawing folder"
                                                                               : "Could not launch file manager");
        return true;
    });
    for (const char* id : {"$RFA_IMPORT_PLANNED", "$RFA_EXPORT_PLANNED"})
        words.add(id, {}, false, false, [this](const WordCall&) {
            host.statusText =
                "Revit Family (.rfa/.rvt) import/export: planned, not implemented. No file conversion performed.";
            host.draw(host.sceneCacheValid);
            return true;
        });
    // The print popup's fields ask for their word as a chosen command.
    for (const char* id : {"$PLOTSCALE", "$PLOTBOUNDARY"})
        words.add(id, {}, false, false, [this](const WordCall& call) {
            // Dropping the $ turns the control's id into the command word: $PLOTSCALE becomes
            // PLOTSCALE.
            chooseCommandEntry(call.upper.substr(1));
            return true;
        });

    // The keymap.
    words.add("KEYLIST", {}, true, true, [this](const WordCall& call) { return keyListWord(call); });
    words.add("KEYRESET", {}, true, true, [this](const WordCall& call) { return keyResetWord(call); });
    words.add(
        "KEYBIND", {}, true, true, [this](const WordCall& call) { return keyBindWord(call); }, true);
    words.add(
        "KEYUNBIND", {}, true, true, [this](const WordCall& call) { return keyUnbindWord(call); }, true);

    // The LISP library: a control runs these at once, as typed.
    auto lisp = [this](std::function<void(const WordCall&)> body) {
        // The body is moved into the returned handler, because the parameter is gone by the time
        // the word is called.
        return [this, body = std::move(body)](const WordCall& call) {
            body(call);
            if (call.typed) commandLineState.commandText.clear();
            host.draw(false);
            return true;
        };
    };
    words.add("LISPLIB", {}, false, false,
              lisp([this](const WordCall&) { commandLineState.lispPanelOpen = !commandLineState.lispPanelOpen; }));
    words.add("LISPRESCAN", {}, false, false, lisp([this](const WordCall&) {
                  // A failed scan keeps its reason on the status line rather than a count of the old list.
                  if (scanLispLibrary())
                      host.statusText =
                          "LISP library: " + std::to_string(commandLineState.lispRegistry.records().size()) +
                          " scripts";
              }));
    // The three words share one body, which tells them apart by the call's first word.
    for (const char* word : {"LISPRUN", "LISPLOAD", "LISPUNLOAD"})
        words.add(word, {}, false, false,
                  lisp([this](const WordCall& call) { lispIndexCommand(call.first(), call.words); }), true);

    // The sun study's command lines; a control enters them as chosen commands.
    auto solar = [this](const WordCall& call) {
        // solarCommand draws before it returns, so the line is emptied first; otherwise that draw
        // would still show the typed text. The command itself travels in call.line.
        if (call.typed) commandLineState.commandText.clear();
        solarCommand(call.line);
        return true;
    };
    for (const char* word : {"SUNLOCATION", "SUNTIME", "SETNORTH", "SHADOW"})
        words.add(word, {}, true, true, solar, true);
    words.add("SHADOWS", {}, false, true, solar, true);
    words.add("SUNSTATUS", {}, true, true, solar);

    registerShellWords();
}

// The shell words: they change the window's own state, never an entity, and record no undo step.
void Commands::registerShellWords() {
    WordTable& words = host.words;
    auto realtime = [this](const WordCall& call) {
        realtimeCommand(call.upperArgs());
        return true;
    };
    words.add("REALTIME", {}, true, false, host.statusWord(realtime), true);
    auto grid = [this](const WordCall& call) {
        const std::vector<std::string> upperArgs = call.upperArgs();
        // Stays without a value when the arguments are not understood, which leads to the usage
        // text. GRID alone toggles, GRID off and GRID 0 hide the grid, and GRID ON 1 has one
        // argument too many.
        std::optional<bool> on;
        if (upperArgs.empty())
            on = !canvasState.gridVisible;
        else if (upperArgs.size() == 1 && (upperArgs[0] == "ON" || upperArgs[0] == "1"))
            on = true;
        else if (upperArgs.size() == 1 && (upperArgs[0] == "OFF" || upperArgs[0] == "0"))
            on = false;
        if (!on) {
            shellReport("GRID [ON|OFF]");
            return true;
        }
        canvas.setGridVisible(*on);
        // The cached scene was made with the former grid setting, so it is marked stale before
        // shellReport draws.
        host.sceneCacheValid = false;
        shellReport(canvas.gridStatusText());
        return true;
    };
    words.add("GRID", {}, false, false, host.statusWord(grid), true);
    // Serves both scales under all four of their names and changes nothing unless exactly one
    // finite number is given.
    auto scale = [this](const WordCall& call) {
        const std::string& word = call.first();
        const std::vector<std::string> args = call.args();
        // Every word other than these two is taken as the spacing, so a further name for the
        // button scale has to be added here as well as to its row.
        const bool button = word == "UIBUTTON" || word == "UIBUTTONSCALE";
        if (args.empty()) {
            shellReport(button ? "UIBUTTON value (0.70..1.60)" : "UISPACING value (0.65..1.75)");
            return true;
        }
        if (args.size() > 1) {
            shellReport("Expected one UI scale value");
            return true;
        }
        const std::optional<double> v = finiteNumber(args[0]);
        if (!v) {
            shellReport("Invalid UI scale value");
            return true;
        }
        float value = static_cast<float>(*v);
        // A value out of range is moved to the nearest bound without an error: UIBUTTON 3 becomes
        // 1.60 and UISPACING 0.1 becomes 0.65. The report shows the value after this step.
        value = button ? std::clamp(value, 0.70f, 1.60f) : std::clamp(value, 0.65f, 1.75f);
        (button ? paintState.displaySettings.buttonScale : paintState.displaySettings.uiSpacing) = value;
        std::string error;
        // The setting is already changed in memory, so after a failed save the new scale still
        // applies to the running window and the message carries the reason.
        const bool saved = ov::linux_ui::saveUiSettings(paintState.displaySettings, &error);
        // The layout depends on the new scale and must be rebuilt before the report below draws
        // the window.
        host.rebuildLayout();
        shellReport(saved ? (button ? "Button scale: " : "UI spacing: ") + printfF(value)
                          : "UI settings save failed: " + error);
        return true;
    };
    words.add("UIBUTTON", {"UIBUTTONSCALE"}, true, false, host.statusWord(scale), true);
    words.add("UISPACING", {"UIPADDING"}, true, false, host.statusWord(scale), true);
    // Without an argument the present value is reported and nothing is saved; with one it is
    // checked, limited and stored first.
    auto tracking = [this](const WordCall& call) {
        const std::vector<std::string> args = call.args();
        if (args.size() > 1) {
            shellReport("UITRACKING <DIP -1.0..4.0>");
            return true;
        }
        if (args.size() == 1) {
            const std::optional<double> v = finiteNumber(args[0]);
            if (!v) {
                shellReport("Invalid UI text tracking");
                return true;
            }
            float value = static_cast<float>(*v);
            // A finite double can still be too large for a float: 1e300 ends up as infinity. Such
            // a value is replaced by 0.15, not by the upper bound the clamp would give it.
            if (!std::isfinite(value)) value = 0.15f;
            paintState.displaySettings.textTracking = std::clamp(value, -1.0f, 4.0f);
            std::string error;
            if (!ov::linux_ui::saveUiSettings(paintState.displaySettings, &error)) {
                shellReport("UI tracking save failed: " + error);
                return true;
            }
        }
        // Reached by a plain query and by a successful change. It prints the stored value, so
        // UITRACKING 9 reports the bound of 4.
        shellReport("UI text tracking: " + printfF(paintState.displaySettings.textTracking) + " DIP");
        return true;
    };
    words.add("UITRACKING", {}, true, false, host.statusWord(tracking), true);
    words.add("UICHARSPACE", {}, true, false, host.statusWord(tracking), true);
    auto splitView = [this](const WordCall& call) {
        canvas.splitViewCommand(call.upperArgs());
        return true;
    };
    words.add("SPLITVIEW", {"MULTIVIEW"}, false, false, host.statusWord(splitView), true);
    // Both spacing words end here and set the same single value; the word typed matters only for
    // the usage text.
    auto spacing = [this](const WordCall& call) {
        const std::vector<std::string> args = call.args();
        if (args.size() != 1) {
            shellReport(call.first() + " requires a positive numerical spacing");
            return true;
        }
        const std::optional<double> v = finiteNumber(args[0]);
        // Zero and negative spacings are refused, so the snap spacing set below is always a
        // positive finite number.
        if (!v || *v <= 0.0) {
            shellReport("Invalid grid/snap spacing");
            return true;
        }
        host.interaction.setSnapSpacing(*v);
        // Snap state and cached scene both rest on the old spacing and are dropped before the
        // report draws.
        canvas.invalidateSnapState();
        host.sceneCacheValid = false;
        shellReport("Local grid/snap spacing: " + printfF(*v));
        return true;
    };
    words.add("GRIDSPACING", {}, true, false, host.statusWord(spacing), true);
    words.add("SNAPSPACING", {}, true, false, host.statusWord(spacing), true);
    auto snapStats = [this](const WordCall& call) {
        const std::vector<std::string> upperArgs = call.upperArgs();
        if (upperArgs.size() == 1 && upperArgs[0] == "RESET") {
            host.interaction.snap.resetStats();
            shellReport("OSNAP telemetry reset");
        } else if (upperArgs.empty()) {
            // A copy of the figures, so the whole report is made from one reading.
            const ov::SnapCoordinatorStats s = host.interaction.snap.stats();
            char speed[64];
            // Printed without decimals. snprintf stops at the buffer's size, so an extremely large
            // speed is cut short instead of running past the end.
            std::snprintf(speed, sizeof speed, "%.0f", s.pointerSpeed);
            shellReport(std::string("OSNAP ") + speed + " DIP/s | hot " + std::to_string(s.cachedCandidates) +
                        " | rebuild " + std::to_string(s.rebuilds) + " | cap " + std::to_string(s.cappedBuilds) +
                        " | INT jobs/hits " + std::to_string(s.precisionJobs) + "/" +
                        std::to_string(s.intersectionHits));
        } else {
            shellReport("SNAPSTATS [RESET]");
        }
        return true;
    };
    words.add("SNAPSTATS", {"OSNAPSTATS"}, true, false, host.statusWord(snapStats), true);
    // LINETYPE and LINLOAD share this handler. The listing and the bundled set are dealt with
    // first; whatever remains is a path, so LINETYPE a.lin loads a file just as LINLOAD a.lin
    // does.
    auto linetype = [this](const WordCall& call) {
        const std::string& word = call.first();
        const std::vector<std::string> args = call.args();
        const std::vector<std::string> upperArgs = call.upperArgs();
        if (word == "LINETYPE" && (args.empty() || (upperArgs.size() == 1 && upperArgs[0] == "LIST"))) {
            shellReport("LINETYPE: " + std::to_string(ov::customLinetypeNames().size()) +
                        " loaded custom definitions | LINLOAD <file.lin> | LINLOAD BUNDLED");
            return true;
        }
        // The argument is compared in upper case, so a file actually called bundled must be given
        // with a folder, as in ./bundled.
        if ((word == "LINLOAD" && args.empty()) || (upperArgs.size() == 1 && upperArgs[0] == "BUNDLED")) {
            shellReport("Bundled LIN definitions refreshed: " + std::to_string(flows.loadBundledLineTypes()));
            return true;
        }
        // The path is the rest of the line as typed, one pair of surrounding quotes removed.
        const std::string& line = call.line;
        // Cut from the line instead of the split words, which keeps blanks and letter case in the
        // path. This relies on the line starting with the word: LINLOAD "/tmp/my lines.lin" leaves
        // the quoted part with its leading blank, and the next two steps reduce it to /tmp/my
        // lines.lin.
        std::string path = line.size() > word.size() ? line.substr(word.size()) : std::string();
        // If only blanks remain, the search finds nothing and the erase empties the path, which
        // then gets the usage text.
        path.erase(0, path.find_first_not_of(" \t"));
        // The size test keeps a lone quote from counting as both ends of a pair. A pair with
        // nothing inside leaves an empty path.
        if (path.size() > 1 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
        if (path.empty()) {
            shellReport("Usage: LINLOAD <file.lin> or LINLOAD BUNDLED");
            return true;
        }
        struct stat info {};
        // lstat describes the link itself, where stat would follow it to its target. When the call
        // fails, for example because the file does not exist, the path goes on to importLinFile,
        // whose error is then reported.
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            shellReport("LINLOAD rejected symbolic link");
            return true;
        }
        ov::LinImportReport result;
        std::string error;
        if (ov::importLinFile(path, &result, &error))
            shellReport("LINLOAD: " + std::to_string(result.imported) + " definition(s), " +
                        std::to_string(result.skipped) + " skipped");
        else
            shellReport("LINLOAD failed: " + error);
        return true;
    };
    words.add("LINETYPE", {}, true, false, host.statusWord(linetype), true);
    words.add("LINLOAD", {}, false, false, host.statusWord(linetype), true);
    words.add("LISPPACK", {}, true, false, host.statusWord([this](const WordCall&) {
        std::size_t ready = 0, active = 0;
        for (const ov::LispScriptInfo& script : commandLineState.lispRegistry.records()) {
            // Protected scripts and those without valid source count toward the total alone; a
            // loaded script is active only if it passes this test.
            if (!script.validSource || script.isProtected) continue;
            ++ready;
            if (script.loaded) ++active;
        }
        const std::size_t total = commandLineState.lispRegistry.records().size();
        // ready counts a subset of the same list, so total - ready cannot wrap below zero. With 10
        // records, 2 of them protected and 1 other invalid, the report says 7 parse-ready and 3
        // unsupported.
        shellReport("LISP: " + std::to_string(total) + " bundled/approved; " + std::to_string(ready) +
                    " parse-ready, " + std::to_string(active) + " active, " + std::to_string(total - ready) +
                    " unsupported");
        return true;
    }));
}
