// Commands that end as soon as they start: host actions (a dialog or window the host opens), the timing
// report, the plot-style display switches, FU and PURGE.
#include <cmath>
#include <cstdio>

#include "command_handlers.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/number_text.h"
#include "core/geometry/orvaround.h"
#include "side_data.h"

namespace ov {

namespace {

// One row per command that only asks the host to do something. The views point at string literals,
// so the table can be constexpr and nothing has to own the text.
struct HostAction {
    std::string_view command;
    CommandAction action;
    std::string_view message;
};

// Several names may share one action, as IMPORTPDF and PDFIMPORT do; each name still needs its own
// row, because rows are both registered and looked up by name.
constexpr HostAction kHostActions[] = {
    {"AREACSV", CommandAction::ExportAreasCsv, "Export areas of selected/all selectable closed polylines to CSV"},
    {"EXPORTPDF", CommandAction::ExportPdf, "Export PDF"},
    {"EXPORTDWG", CommandAction::ExportDwg, "Export DWG"},
    {"IMPORTDWG", CommandAction::ImportDwg, "Import DWG (validated)"},
    {"LAYERIMPORT", CommandAction::ImportDwgLayersKeep, "Import DWG layer properties (keep existing names)"},
    {"LAYERIMPORTREPLACE", CommandAction::ImportDwgLayersReplace,
     "Import DWG layer properties (replace matching names)"},
    {"LAYERIMPORTRENAME", CommandAction::ImportDwgLayersRename, "Import DWG layer properties (rename conflicts)"},
    {"IMPORTPDF", CommandAction::ImportPdf, "Import PDF"},
    {"PDFIMPORT", CommandAction::ImportPdf, "Import PDF"},
    {"IMPORTAI", CommandAction::ImportAi, "Import Illustrator AI"},
    {"AIIMPORT", CommandAction::ImportAi, "Import Illustrator AI"},
    {"PLOT", CommandAction::Plot, "Plot"},
    {"CTBIMPORT", CommandAction::ImportCtb, "Import CTB"},
    {"IMPORT3DM", CommandAction::Import3dm, "Import 3DM"},
    {"EXPORT3DM", CommandAction::Export3dm, "Export 3DM"},
    {"ORTHO5", CommandAction::OrthoViewsFrom3dm, "Create five orthographic views from Rhino 3DM"},
    {"IMPORTSVG", CommandAction::ImportSvg, "Import SVG"},
    {"EXPORTSVG", CommandAction::ExportSvg, "Export SVG"},
    {"IMPORTIMAGE", CommandAction::MapImageToBoundary, "Map image to selected closed boundary"},
    {"REVIEWARCHIVE", CommandAction::OpenReviewArchive, "Open Review Archive"},
};

// Upper limit for the rows of the timing report, taken from the front of the ranking.
constexpr std::size_t kReportedCommands = 30;
// Serves both as the text placed in the drawing and as the command's reply.
constexpr const char* kFuText = "Checked";

// One function serves the whole table: it finds its row by the active command, so the names
// registered below and the names in the table must be the same.
std::optional<CommandReply> beginHostAction(CommandRuntime& rt) {
    for (const HostAction& a : kHostActions)
        if (a.command == rt.activeCommand) return rt.actionReply(a.action, std::string(a.message));
    return std::nullopt;
}

// Lists number, name, calls and mean in the order that ranked() gives. With 45 timed commands only
// rows 1 to 30 appear; with none, a sentence stands in for the rows.
std::string commandStatsReport(const CommandStats& stats) {
    std::string report = "Command runtime statistics (token calls, EWMA microseconds)\n";
    report += "No.  COMMAND  CALLS  EWMA(us)\n";
    const auto ranked = stats.ranked();
    if (ranked.empty()) return report + "No timed command tokens in this document yet.\n";
    for (std::size_t i = 0; i < ranked.size() && i < kReportedCommands; ++i) {
        const std::string mean = formatText("%.1f", ranked[i].second.ewmaMicros);
        report += std::to_string(i + 1) + "  " + ranked[i].first + "  " + std::to_string(ranked[i].second.calls) +
                  "  " + mean + "\n";
    }
    return report;
}

// The report travels in the reply's extra field, while the message is only its title.
std::optional<CommandReply> beginCmdStats(CommandRuntime& rt) {
    std::string report = commandStatsReport(rt.document.commandStats);
    CommandReply reply = rt.actionReply(CommandAction::ShowReport, "CMDSTATS: local command timing report");
    reply.extra = std::move(report);
    return reply;
}

// The switch belongs to the document, so it outlives the command that sets it.
std::optional<CommandReply> beginCtbOn(CommandRuntime& rt) {
    rt.document.plotStylesEnabled = true;
    return rt.finish("CTB ON: display/plot color and lineweight are resolved from the active plot style.", true);
}

std::optional<CommandReply> beginCtbOff(CommandRuntime& rt) {
    rt.document.plotStylesEnabled = false;
    return rt.finish("CTB OFF: geometry is displayed/exported as hairline using object colors.", true);
}

// Flips first and then reads the new value, so the reply names the state now in force.
std::optional<CommandReply> beginCtbToggle(CommandRuntime& rt) {
    rt.document.plotStylesEnabled = !rt.document.plotStylesEnabled;
    return rt.finish(rt.document.plotStylesEnabled ? "CTB ON" : "CTB OFF", true);
}

// Places a fixed text at the mouse pointer without asking anything. The checks come before
// addText, so a refusal adds nothing to the drawing, and failImmediate closes the command as well.
std::optional<CommandReply> beginFu(CommandRuntime& rt) {
    Document& doc = rt.document;
    const std::optional<Vec2> cursor = rt.cursorNow();
    if (!cursor || !isFinite(*cursor)) return rt.failImmediate("FU requires the mouse pointer to be over the canvas.");
    // The text settings are written by other commands and the revision state; none may put a non-finite or
    // non-positive size into the drawing.
    if (!std::isfinite(doc.textHeight) || !(doc.textHeight > 0))
        return rt.failImmediate("FU: the current text height must be a positive number.");
    if (!std::isfinite(doc.textRotation))
        return rt.failImmediate("FU: the current text rotation must be a finite angle.");
    const Vec2 at = orvaround::point(*cursor);
    // The setting is in degrees and addText gets radians: 90 becomes about 1.5708.
    const double rotation = doc.textRotation * 3.141592653589793 / 180.0;
    const std::uint64_t id = doc.geometry.addText(at, kFuText, doc.textHeight, rotation, doc.currentEntityStyle(),
                                                  doc.textFont, false, 0.0, 1.2);
    // Replaces the entity selection only; selected block instances are not touched. When none of
    // those is selected, the runtime counts this selection as the command's own, because the id
    // was made during the call.
    doc.selectedEntities.assign(1, id);
    return rt.finish(kFuText, true);
}

std::optional<CommandReply> beginPurge(CommandRuntime& rt) {
    const std::uint64_t removed = rt.document.geometry.purge();
    // Side data of ids that are gone goes too, also when no record was dead.
    dropOrphanSideData(rt.document);
    // Reported as a change even for a count of 0, because side data may have been dropped although
    // no record was.
    return rt.finish("PURGE removed " + std::to_string(removed) + " dead record(s).", true);
}

}  // namespace

// Registers one shared handler for the table's rows and a separate one for each remaining command.
// Only begin is set: for these names it returns a reply at once, so the command ends before a step
// or a prompt of its own is needed.
void addHostActionCommands(CommandHandlerTable& table) {
    CommandHandler hostAction;
    hostAction.begin = beginHostAction;
    for (const HostAction& a : kHostActions) table.add(std::string(a.command), hostAction);
    const auto immediate = [](std::optional<CommandReply> (*begin)(CommandRuntime&)) {
        CommandHandler h;
        h.begin = begin;
        return h;
    };
    table.add("CMDSTATS", immediate(beginCmdStats));
    table.add("CTBON", immediate(beginCtbOn));
    table.add("CTBOFF", immediate(beginCtbOff));
    table.add("CTBTOGGLE", immediate(beginCtbToggle));
    table.add("FU", immediate(beginFu));
    table.add("PURGE", immediate(beginPurge));
}

}  // namespace ov
