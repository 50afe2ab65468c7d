// RUDEZAV, the preliminary 2D leak-pathway screen: walls chosen interactively (or the current selection, or
// the whole drawing), a source point, a cell size and an iteration count; the flood runs on a private copy of
// the document and only the new result layer, its cells, exits and the cleared selection reach the drawing.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/commands/dud_leak.h"
#include "core/document/document.h"
#include "core/document/semantic_promotion.h"
#include "core/geometry/ascii_text.h"

namespace ov {

namespace {

// An empty answer, or an argument left off the whole line, takes these values. leakPrompt spells
// both out as text, so a change here needs the same change there.
constexpr double kDefaultCell = 100.0;
constexpr double kDefaultIterations = 400.0;
constexpr int kMaxLayerNumber = 9999;
constexpr std::uint32_t kCellColor = 0x00CFEA;
constexpr std::uint32_t kExitColor = 0xE85936;
// Half the side as a share of the cell size: a cell of 100 reaches 48 each way from its centre and
// draws as a square of 96.
constexpr double kCellHalfSide = 0.48;
constexpr double kCellOpacity = 0.48;

// Accepts whole numbers from 1 to 2000: 400.0 gives 400, while 0, 0.5, 2001 and NaN give no value.
// The checks come before the cast because converting a double that int cannot hold is undefined.
std::optional<int> iterationCount(double v) {
    if (!std::isfinite(v) || !(v > 0) || v > 2000 || std::floor(v) != v) return std::nullopt;
    return static_cast<int>(v);
}

// Starts from the document's current style, so whatever is not set here follows the user's
// settings. The by-layer flag is cleared because the style would otherwise carry its own colour
// and still be marked as taking the layer's.
EntityStyle resultStyle(const Document& doc, std::uint32_t layer, std::uint32_t color) {
    EntityStyle style = doc.currentEntityStyle();
    style.color = color;
    style.layer = layer;
    style.flags = static_cast<std::uint16_t>(style.flags & ~style_flags::kColorByLayer);
    return style;
}

// Takes the lowest free number, so a run never draws onto an existing layer: with DUD_RUDEZAV_1
// and DUD_RUDEZAV_3 present the next is DUD_RUDEZAV_2. A name that create refuses is passed over
// like a taken one, and nothing is returned once the numbers run out.
std::optional<std::uint32_t> allocateLayer(Document& doc) {
    for (int n = 1; n <= kMaxLayerNumber; ++n) {
        const std::string name = "DUD_RUDEZAV_" + std::to_string(n);
        if (doc.layers.find(name)) continue;
        if (auto id = doc.layers.create(name)) return id;
    }
    return std::nullopt;
}

void drawResult(Document& doc, std::uint32_t layer, const dud_leak::Result& flood) {
    const EntityStyle cellStyle = resultStyle(doc, layer, kCellColor);
    SurfaceAppearance fill;
    fill.kind = 1;
    fill.baseColor = kCellColor;
    fill.materialParams = {kCellOpacity, 0.0, 0.65, 1.0};
    fill.patternScale = 1.0;
    fill.patternRotation = 0.0;
    const double h = kCellHalfSide * flood.cellSize;
    for (const dud_leak::Cell& cell : flood.cells) {
        const Vec2 c = cell.center;
        doc.geometry.addSurface({{{c.x - h, c.y - h}, {c.x + h, c.y - h}, {c.x + h, c.y + h}, {c.x - h, c.y + h}}},
                                cellStyle, fill);
    }
    const EntityStyle exitStyle = resultStyle(doc, layer, kExitColor);
    for (const Vec2 e : flood.exits) {
        doc.geometry.addPoint(e, exitStyle);
        // The label scales with the grid: at a cell of 100 it stands 100 to the right of and 100
        // above the exit, with a height of 160.
        doc.geometry.addText(Vec2{e.x + flood.cellSize, e.y + flood.cellSize}, "POSSIBLE LEAK", 1.6 * flood.cellSize,
                             0.0, exitStyle);
    }
}

std::string fixed3(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    return buffer;
}

// The screen itself: refused input and failures of the walk or the flood change nothing.
CommandReply runScreen(CommandRuntime& rt, Vec2 source, double cell, double iterations, bool useAll,
                       std::string* report) {
    // The cell size is checked here even though the dialogue has done so, because the whole-line
    // path passes it on without testing its sign.
    const auto count = iterationCount(iterations);
    if (!isFinite(source) || !std::isfinite(cell) || !(cell > 0) || !count)
        return rt.fail("RUDEZAV: invalid source, cell size or iterations");
    // The promotion callback takes a mutable document and the selection is rewritten below, so
    // both work on a copy. The copy's selection is cleared when all walls are wanted, replaced by
    // the command's own picks while the dialogue runs, and otherwise left as the document had it.
    Document copy = rt.document;
    if (useAll) {
        copy.clearSelection();
    } else if (rt.active && rt.activeCommand == "RUDEZAV") {
        copy.selectedEntities = rt.selectedIds.toVector();
        copy.selectedBlockInstances = rt.selectedInstances.toVector();
        copy.selectedImported = rt.semanticSelection.toVector();
    }
    const dud_leak::WallCollection walls = dud_leak::collectWalls(
        copy, dud_leak::kWallLimit,
        [](Document& d, std::string* message) { return promoteSemanticDwgToEditable(d, message); });
    if (!walls.error.empty()) return rt.fail(walls.error);
    const dud_leak::Result flood = dud_leak::simulate(walls.walls, source, cell, *count);
    if (!flood.ok) return rt.fail("RUDEZAV: " + flood.message);

    Document& doc = rt.document;
    // This is the first change to the drawing. It waits until the flood has succeeded, so a
    // refused run leaves no empty layer behind.
    const auto layer = allocateLayer(doc);
    if (!layer) return rt.fail("RUDEZAV: unable to allocate independent visualization layer");
    drawResult(doc, *layer, flood);
    doc.clearSelection();
    *report = "RUDEZAV preliminary 2D pathway screen: " + std::to_string(flood.exits.size()) +
              " potential exit(s), exterior fraction=" + fixed3(flood.exteriorFraction) +
              ", closed boundaries=" + std::to_string(flood.closedBoundaries) +
              ", open/branched edges=" + std::to_string(flood.openBranchedEdges) +
              ", BLOCK leaves=" + std::to_string(walls.blockLeaves) +
              ", XREF placements=" + std::to_string(walls.xrefPlacements) +
              ". No pressure/elevation/waterproofing model. Layer #" + std::to_string(*layer);
    return replyOk(*report, true);
}

// The step must rise before setPrompt, since the prompt text is chosen by the step.
CommandReply advance(CommandRuntime& rt, bool changed) {
    ++rt.step;
    rt.setPrompt();
    return replyOk(rt.prompt, changed);
}

// Stays on step 0 while objects are added, one id per token; All, Done or Enter moves on.
CommandReply wallStep(CommandRuntime& rt, const std::string& token) {
    const std::string word = upperAscii(token);
    if (word == "ALL") {
        rt.leakUseAllWalls = true;
        rt.selectedIds.clear();
        rt.selectedInstances.clear();
        rt.semanticSelection.clear();
        return advance(rt, true);
    }
    if (word == "DONE" || word.empty()) {
        // Done with nothing picked means the whole drawing, the same as All.
        rt.leakUseAllWalls = rt.selectedIds.empty() && rt.selectedInstances.empty() && rt.semanticSelection.empty();
        return advance(rt, true);
    }
    const auto id = CommandParser::entityId(token);
    if (!id || !rt.document.geometry.exists(*id)) return rt.fail("RUDEZAV: select a wall object or [All/Done]");
    // Picking an object twice keeps one entry and still succeeds.
    if (std::find(rt.selectedIds.begin(), rt.selectedIds.end(), *id) == rt.selectedIds.end())
        rt.selectedIds.push_back(*id);
    rt.document.selectedEntities = rt.selectedIds.toVector();
    rt.setPrompt();
    return replyOk(rt.prompt, true);
}

// Step 0 gathers walls, 1 the source, 2 the cell size, and 3 takes the iterations and runs the
// screen. A refused token returns before advance, so the step does not move on.
CommandReply leakStep(CommandRuntime& rt, const std::string& token) {
    switch (rt.step) {
        case 0: return wallStep(rt, token);
        case 1: {
            const auto p = rt.finitePoint(token);
            if (!p) return rt.fail("RUDEZAV: specify the source point by click or X,Y");
            rt.points = SnapshotVector<Vec2>{*p};
            return advance(rt, true);
        }
        case 2: {
            double cell = kDefaultCell;
            if (!token.empty()) {
                const auto v = CommandRuntime::finiteNumber(token);
                if (!v || !(*v > 0)) return rt.fail("RUDEZAV: cell size must be positive");
                cell = *v;
            }
            rt.numbers = SnapshotVector<double>{cell};
            return advance(rt, false);
        }
        case 3: {
            double iterations = kDefaultIterations;
            if (!token.empty()) {
                const auto v = CommandRuntime::finiteNumber(token);
                if (!v || !iterationCount(*v)) return rt.fail("RUDEZAV: iterations must be an integer 1..2000");
                iterations = *v;
            }
            // Calling front() on an empty list is undefined, so both earlier answers are checked
            // before use.
            if (rt.points.empty() || rt.numbers.empty()) return rt.fail("RUDEZAV: invalid command state");
            std::string report;
            const CommandReply ran =
                runScreen(rt, rt.points.front(), rt.numbers.front(), iterations, rt.leakUseAllWalls, &report);
            if (!ran.ok) return ran;
            return rt.finish(report, true);
        }
        default: return rt.fail("RUDEZAV: invalid command state");
    }
}

std::string leakPrompt(const CommandRuntime& rt) {
    switch (rt.step) {
        case 0: return "Select wall objects [All/Done] <Enter to continue>:";
        case 1: return "Specify leak source point:";
        case 2: return "Cell size mm <100>:";
        default: return "Iterations <400>:";
    }
}

// The command name counts as a token, so RUDEZAV 1000 2000 50 has four and leaves the iterations
// at 400. Passing false for useAll leaves the choice of walls to the selection; an empty one puts
// the copy in the same state as All.
CommandReply leakWholeLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    if (tokens.size() < 3 || tokens.size() > 5)
        return rt.fail("RUDEZAV [X Y [cell mm] [iterations]] or RUDEZAV for interactive selection");
    const std::string usage = "RUDEZAV expects X Y [positive cell] [integer iterations 1..2000]";
    const auto x = CommandParser::number(tokens[1]);
    const auto y = CommandParser::number(tokens[2]);
    if (!x || !y) return rt.fail(usage);
    double cell = kDefaultCell, iterations = kDefaultIterations;
    if (tokens.size() > 3) {
        const auto v = CommandParser::number(tokens[3]);
        if (!v) return rt.fail(usage);
        cell = *v;
    }
    if (tokens.size() > 4) {
        const auto v = CommandParser::number(tokens[4]);
        if (!v || !iterationCount(*v)) return rt.fail(usage);
        iterations = *v;
    }
    std::string report;
    CommandReply reply = runScreen(rt, Vec2{*x, *y}, cell, iterations, false, &report);
    // This path does not go through finish, so the name is recorded here, and only for a run that
    // succeeded.
    if (reply.ok) rt.lastStartedCommand = "RUDEZAV";
    return reply;
}

}  // namespace

void addLeakScreenCommands(CommandHandlerTable& table) {
    table.add("RUDEZAV", {nullptr, leakStep, leakPrompt, nullptr, leakWholeLine});
}

}  // namespace ov
