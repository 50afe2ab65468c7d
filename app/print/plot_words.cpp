// The plot words of the shell: PRINT and PLOT start the print flow; the print box's auto fit and boundary
// preview, and the plot status line. The print setup words of the command line: paper, orientation, scale,
// margin, printer, sides, copies and named presets.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/print/print.h"
#include "core/commands/command_parser.h"
#include "core/geometry/ascii_text.h"

using ov::app::Print;
using ov::app::printfF;
using ov::app::WordCall;
namespace ui = ov::ui_common;
namespace presets = ov::ui_common::print_presets;

namespace {

// A text shorter than the prefix is simply unequal, because substr cuts the count at the end of
// the text and position 0 never throws.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A number that takes every character of the text: plain decimal, no blanks, no sign other than '-'.
template <class Number>
std::optional<Number> wholeText(std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so "12x" leaves end before the x and
    // is refused. A number too large for the type is refused through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The toggle rule's one argument: ON, YES, 1 or OFF, NO, 0.
std::optional<bool> plotToggleWord(const std::string& upper) {
    if (upper == "ON" || upper == "YES" || upper == "1") return true;
    if (upper == "OFF" || upper == "NO" || upper == "0") return false;
    return std::nullopt;
}

}  // namespace

// Builds the text from the state without changing it. The fixed denominator shows even while auto
// fit is on, as it is the value a return to fixed scale would use; the effective and fit scales
// need a placed box as their extent.
std::string Print::plotStatusText() const {
    std::string text = "Plot " + ui::paperLabel(printState.printSetup.paper) + " " +
                       (printState.printSetup.landscape ? "LANDSCAPE" : "PORTRAIT") +
                       (printState.printSetup.fixedScale ? " · FIXED" : " · AUTO FIT") +
                       " · fixed 1:" + printfF(ui::sanitizedPlotDenominator(printState.printSetup.scaleDenominator)) +
                       " · boundary preview " + (printState.printBoundaryPreview ? "ON" : "OFF");
    if (printState.printRegion.present()) {
        const ui::PrintSetupAnalysis a = ui::analyzePrintSetup(printState.printRegion.bounds, printState.printSetup);
        text += " · effective 1:" + printfF(a.scaleDenominator) + " · fit minimum 1:" + printfF(a.fitDenominator);
    } else {
        text += " · no selected print boundary";
    }
    return text;
}

// Runs from the constructor, and the handlers stored in the host's word table capture this object.
// They therefore rely on the Print staying at its address for as long as the table can call them.
void Print::registerWords() {
    // The plot-style editor opens on a fresh table or on the drawing's.
    for (const char* word : {"CTBCREATE", "CTBEDIT"})
        host.words.add({word, {}, true, false, [this](const WordCall& call) {
                            if (call.upper != "CTBCREATE" && call.upper != "CTBEDIT") return false;
                            // A call that was not typed leaves the text on the command line as it
                            // is.
                            if (call.typed) commands.clearCommandText();
                            ctbEditor.openCtbEditor(call.upper == "CTBCREATE");
                            return true;
                        }});
    struct Word {
        const char* word;
        bool indexed;
        bool takesArguments;
    };
    // The plot words may only set the status line; a control runs them at once.
    const ov::app::WordHandler plot =
        host.statusWord([this](const WordCall& call) { return plotWord(call.first(), call.args(), call.upperArgs()); });
    // PRINT, PLOT and PLOTSTATUS are entered as taking no arguments, in step with plotWord, which
    // starts the flow only for a bare PRINT or PLOT and answers PLOTSTATUS with arguments by a
    // refusal.
    for (const Word w : {Word{"PRINT", false, false}, Word{"PLOT", false, false}, Word{"PLOTAUTOREDUCE", true, true},
                         Word{"PLOTBOUNDARY", true, true}, Word{"PLOTSTATUS", true, false}})
        host.words.add({w.word, {}, w.indexed, false, plot, w.takesArguments});
    for (const Word w :
         {Word{"PLOTPRESET", true, true}, Word{"PLOTMARGIN", true, true}, Word{"PLOTDEVICES", false, false},
          Word{"PLOTDEVICE", false, true}, Word{"PLOTDUPLEX", false, true}, Word{"PLOTCOPIES", false, true},
          Word{"PLOTSETUP", false, false}, Word{"PLOTPAPER", false, true}, Word{"PLOTORIENTATION", false, true},
          Word{"PLOTFIT", false, true}, Word{"PLOTSCALE", true, true}}) {
        std::vector<std::string> aliases;
        if (std::string_view(w.word) == "PLOTPRESET") aliases.emplace_back("PLOTPRESETS");
        // The handler passes on the line as typed, since printSetupWord makes its own upper-case
        // copy for matching and still needs the original spelling of queue and preset names.
        host.words.add({w.word, std::move(aliases), w.indexed, true,
                        [this](const WordCall& call) { return printSetupWord(call.line); }, w.takesArguments});
    }
}

// True means the word was dealt with, even when the answer is only a usage text. False is left for
// words that are not handled here and for PRINT or PLOT with arguments.
bool Print::plotWord(const std::string& word, const std::vector<std::string>& args,
                     const std::vector<std::string>& upperArgs) {
    if ((word == "PRINT" || word == "PLOT") && args.empty()) {
        commands.clearCommandText();
        startPrintBoundary();
        return true;
    }
    if (word == "PLOTAUTOREDUCE" || word == "PLOTBOUNDARY") {
        const bool autoFit = word == "PLOTAUTOREDUCE";
        // Stays empty for an unknown argument or for more than one, which leads to the usage text.
        // Without an argument the switch is flipped. Auto fit is stored inverted as fixedScale, so
        // its current value is already the new state: fixedScale true gives on = true, and
        // fixedScale then becomes false.
        std::optional<bool> on;
        if (upperArgs.empty())
            on = autoFit ? printState.printSetup.fixedScale : !printState.printBoundaryPreview;
        else if (upperArgs.size() == 1)
            on = plotToggleWord(upperArgs[0]);
        if (!on) {
            host.statusText = word + " [ON|OFF]";
            return true;
        }
        if (autoFit) {
            printState.printSetup.fixedScale = !*on;
            // The size of a placed box depends on the denominator in force, so the box has to be
            // placed again once the mode has changed.
            syncPrintSheet();
            host.statusText = std::string("Plot auto fit ") + (*on ? "ON" : "OFF");
        } else {
            printState.printBoundaryPreview = *on;
            // The preview switch affects painting only, so the box and its preflight stay as they
            // are and just the cached scene is dropped.
            host.sceneCacheValid = false;
            host.statusText = std::string("Print boundary preview ") + (*on ? "ON" : "OFF");
        }
        return true;
    }
    if (word == "PLOTSTATUS") {
        host.statusText = args.empty() ? plotStatusText() : "PLOTSTATUS takes no arguments";
        return true;
    }
    return false;
}

presets::Preset Print::currentPreset() const {
    const ui::PrintSetupModel& setup = printState.printSetup;
    presets::Preset p;
    p.paper = setup.paper;
    p.landscape = setup.landscape ? 1 : 0;
    p.fixedScale = setup.fixedScale ? 1 : 0;
    // Stores a usable denominator whatever the setup holds: a value that is not finite becomes
    // 100, for example. The other fields are copied unchanged.
    p.scaleDenominator = ui::sanitizedPlotDenominator(setup.scaleDenominator);
    p.marginMm = setup.marginMm;
    p.queue = printState.cupsSettings.queue;
    p.sides = printState.cupsSettings.sides;
    p.copies = printState.cupsSettings.copies;
    return p;
}

// Reports through the status line alone; the caller clears the command text and redraws. The
// sub-command is read in any letter case, while the preset name is used exactly as typed.
void Print::plotPresetWord(const std::string& typed) {
    const std::vector<std::string> tokens = ov::CommandParser::split(typed);
    const std::string sub = tokens.size() > 1 ? ov::upperAscii(tokens[1]) : "LIST";
    const std::filesystem::path file = presets::defaultPath();
    presets::PresetSet set;
    std::string error;
    // The file is read before the sub-command is looked at, so a file that is refused stops SAVE
    // and DELETE as well as LIST and LOAD.
    if (!presets::load(file, set, &error)) {
        host.statusText = "PLOTPRESET: " + error;
        return;
    }
    if (sub == "LIST" && tokens.size() <= 2) {
        std::string text = "PLOTPRESET (" + std::to_string(set.size()) + "): ";
        for (const auto& entry : set) text += entry.first + "  ";
        host.statusText = text;
        return;
    }
    // LIST followed by a name also ends here, since the branch above takes it only with two tokens
    // at most.
    if (tokens.size() != 3 || (sub != "SAVE" && sub != "LOAD" && sub != "DELETE")) {
        host.statusText = "PLOTPRESET SAVE/LOAD/DELETE <name> | LIST";
        return;
    }
    const std::string& name = tokens[2];
    if (sub == "SAVE") {
        if (!presets::saveOne(file, name, currentPreset(), &error)) {
            host.statusText = "Print preset error: " + error;
            return;
        }
        // The popup's name list is read again only after the write succeeded, with the saved
        // preset selected.
        refreshPrintPresets(name);
        host.statusText = "Print preset saved: " + name;
    } else if (sub == "LOAD") {
        const auto found = set.find(name);
        if (found == set.end()) {
            host.statusText = "Print preset not found: " + name;
            return;
        }
        applyPrintPreset(found->second);
        host.statusText = "Print preset loaded: " + name;
    } else {
        if (!presets::removeOne(file, name, &error)) {
            host.statusText = "Print preset error: " + error;
            return;
        }
        // The removed name can't be selected any more, and the empty name passed instead can't
        // match a preset, since names have at least one byte.
        refreshPrintPresets(std::string());
        host.statusText = "Print preset removed: " + name;
    }
}

// Tests the line against one form after another and writes accepted values straight into the setup
// or the job settings. Refused values leave both unchanged but still return true, because the line
// was recognised.
bool Print::printSetupWord(const std::string& typed) {
    const std::string upper = ov::upperAscii(typed);
    ui::PrintSetupModel& setup = printState.printSetup;
    ov::linux_ui::cups::Settings& job = printState.cupsSettings;
    // Every word reports on the status line; values are kept for the print popup and presets, not saved.
    auto done = [this](std::optional<std::string> text = std::nullopt) {
        commands.clearCommandText();
        if (text) host.statusText = std::move(*text);
        host.draw(false);
        return true;
    };
    // A change of the sheet moves a placed print box with it and asks for a fresh preflight.
    auto changed = [this, &done](std::string text) {
        syncPrintSheet();
        return done(std::move(text));
    };

    if (upper == "PLOTPRESET" || upper == "PLOTPRESETS" || startsWith(upper, "PLOTPRESET ")) {
        plotPresetWord(typed);
        return done();
    }
    if (startsWith(upper, "PLOTMARGIN ")) {
        const std::optional<double> mm = wholeText<double>(std::string_view(upper).substr(11));
        // The range test is written as a negation so that NaN, for which both comparisons are
        // false, is refused too.
        if (!mm || !(*mm >= 0.0 && *mm <= 100.0)) return done("PLOTMARGIN <millimetres 0..100>");
        setup.marginMm = *mm + 0.0;  // -0 reads as 0
        return changed("Print margin: " + printfF(setup.marginMm) + " mm");
    }
    if (upper == "PLOTDEVICES") {
        refreshPrintDestinations();
        const ov::linux_ui::cups::Destinations& found = printState.cupsDestinations;
        std::string text = "CUPS queues:";
        if (!found.error.empty())
            text += " " + found.error;
        else
            for (const std::string& queue : found.queues) text += " " + queue;
        return done(std::move(text));
    }
    // The value starts at offset 11, after "PLOTDEVICE ". The bare word has only 10 characters, so
    // the length is tested first; substr(11) would throw on it.
    if (upper == "PLOTDEVICE" || startsWith(upper, "PLOTDEVICE ")) {
        // The queue name keeps its letter case.
        const std::string queue = typed.size() > 11 ? typed.substr(11) : std::string();
        // An empty name is let through before the check, which would refuse it, because it selects
        // the CUPS default queue. The name is not compared with the discovered queues.
        if (!queue.empty() && !ov::linux_ui::cups::validQueue(queue)) return done("Invalid CUPS queue name");
        job.queue = queue;
        return done(queue.empty() ? "Print device: system default" : "Print device: " + queue);
    }
    if (upper == "PLOTDUPLEX SIMPLEX" || upper == "PLOTDUPLEX LONG" || upper == "PLOTDUPLEX SHORT") {
        static constexpr const char* kSides[] = {"SIMPLEX", "LONG EDGE", "SHORT EDGE"};
        // The numbers are those of Settings::sides and also index kSides.
        job.sides = upper == "PLOTDUPLEX SIMPLEX" ? 0 : upper == "PLOTDUPLEX LONG" ? 1 : 2;
        return done(std::string("Duplex: ") + kSides[job.sides]);
    }
    if (startsWith(upper, "PLOTCOPIES ")) {
        const std::optional<int> copies = wholeText<int>(std::string_view(upper).substr(11));
        // The range is tested on the signed value, so -5 is refused here and the cast below can't
        // wrap.
        if (!copies || *copies < 1 || *copies > 999) return done("PLOTCOPIES 1..999");
        job.copies = static_cast<std::uint32_t>(*copies);
        return done("Print copies: " + std::to_string(job.copies));
    }
    if (upper == "PLOTSETUP")
        return done(
            "PLOTSETUP: PLOTPAPER / PLOTORIENTATION / PLOTSCALE / PLOTMARGIN / PLOTDEVICES / PLOTDEVICE / "
            "PLOTDUPLEX / PLOTCOPIES");
    if (startsWith(upper, "PLOTPAPER ")) {
        const std::string size = upper.substr(10);
        // The length is tested first, which keeps both index reads in range. The digit is then the
        // enum value: "A3" gives '3' - '0' = 3.
        if (size.size() != 2 || size[0] != 'A' || size[1] < '0' || size[1] > '4')
            return done("Usage: PLOTPAPER A0/A1/A2/A3/A4");
        setup.paper = static_cast<ui::PrintPaperSize>(size[1] - '0');
        return changed("Plot paper: " + size);
    }
    if (upper == "PLOTORIENTATION LANDSCAPE" || upper == "PLOTORIENTATION PORTRAIT") {
        setup.landscape = upper == "PLOTORIENTATION LANDSCAPE";
        return changed("Plot orientation updated");
    }
    if (upper == "PLOTFIT ON" || upper == "PLOTFIT OFF") {
        // The denominator is kept in both modes, so PLOTFIT OFF returns to the last fixed scale.
        setup.fixedScale = upper == "PLOTFIT OFF";
        return changed("Plot fit mode updated");
    }
    if (upper == "PLOTSCALE") return done("PLOTSCALE denominator (example: PLOTSCALE 100 or PLOTSCALE 1:100)");
    if (startsWith(upper, "PLOTSCALE ")) {
        double denominator = 0.0;
        if (!ui::parsePlotScaleDenominator(std::string_view(upper).substr(10), denominator))
            return done("Usage: PLOTSCALE 100 or PLOTSCALE 1:100");
        // The parser accepts only 1e-6 to 1e9, so an accepted scale is stored unchanged: "1:100"
        // gives 100.
        if (std::isfinite(denominator) && denominator > 1e-9)
            setup.scaleDenominator = std::clamp(denominator, 1e-6, 1e9);
        // Typing a scale also ends auto fit. This has to precede the call below, which places the
        // box with the mode in force.
        setup.fixedScale = true;
        return changed("Plot fixed scale: 1:" + printfF(denominator));
    }
    // Reached as well by known words whose argument fits no form above, such as "PLOTFIT MAYBE" or
    // a bare "PLOTPAPER"; nothing has been changed by then.
    return false;
}
