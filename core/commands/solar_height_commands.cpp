// SOLAR, SOLARHEIGHT and MAKE2D: the runtime's Solar 2.5D switch, the extrusion heights of selected objects,
// and the hidden-line projection forms. SOLARHEIGHT checks every selected object before it writes one
// height; every MAKE2D form makes its own checks before the projection, which adds all or nothing.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/commands/make2d_from_3dm.h"
#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "edit_context.h"

namespace ov {

namespace {

constexpr const char* kNoProjection = "MAKE2D: 2D projection is not available in this build.";

// Null until a reader is installed, and null is what makes the FROM3DM form answer with
// kNoProjection. Being atomic, it can be installed from one thread while another loads it.
std::atomic<Make2DFrom3dm> g_from3dm{nullptr};

CommandReply solarLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    // The word stays empty unless exactly one argument follows the command name, so a single test
    // refuses a bare SOLAR, extra arguments and unknown words alike. Case does not matter: "solar
    // on" works.
    const std::string word = tokens.size() == 2 ? upperAscii(tokens[1]) : std::string();
    if (word != "ON" && word != "OFF") return rt.fail("SOLAR ON | OFF");
    rt.solarMode = word == "ON";
    return replyOk("Solar 2.5D " + word, true);
}

// The types listed here are also spelled out in two messages of solarHeightLine, so a change to
// one needs the others.
bool heightCarrier(EntityType kind) {
    return kind == EntityType::Line || kind == EntityType::Polyline || kind == EntityType::Curve ||
           kind == EntityType::Surface;
}

// Sets or clears one height for the whole selection. The argument is checked first, then the
// entities, then the block instances, and the two writing loops come last. The entries land in the
// maps that the side-data functions later copy to new ids or drop.
CommandReply solarHeightLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    Document& doc = rt.document;
    if (tokens.size() != 2)
        return rt.fail("Select Line/Polyline/Curve/Surface/BLOCK first; SOLARHEIGHT <height> | CLEAR");
    const std::string word = upperAscii(tokens[1]);
    const bool clearing = word == "CLEAR" || word == "OFF";
    double height = 0.0;
    if (!clearing) {
        const auto h = CommandRuntime::finiteNumber(tokens[1]);
        // Written as !(h > 0) so that zero and negatives fail together; exactly 1e12 still passes.
        if (!h || !(*h > 0) || *h > 1e12)
            return rt.fail("SOLARHEIGHT requires a positive drawing-unit height (<=1e12)");
        height = *h;
    }
    for (const std::uint64_t id : doc.selectedEntities) {
        // A null style marks an id that the store cannot resolve, so this test must come before
        // the flags are read through the pointer.
        const EntityStyle* style = doc.geometry.styleView(id);
        if (!style) return rt.fail("Invalid selected entity");
        if (!heightCarrier(doc.geometry.typeOf(id)))
            return rt.fail("SOLARHEIGHT supports Line/Polyline/Curve/Surface and Block only");
        // A component-only entity is shared by the instances of its block, so a height belongs to
        // the instance, whose id keys a separate map.
        if (style->flags & style_flags::kComponentOnly)
            return rt.fail("Edit the BLOCK instance, not its shared prototype");
    }
    for (const std::uint64_t id : doc.selectedBlockInstances)
        if (!doc.blocks.instance(id)) return rt.fail("Invalid selected BLOCK");
    // The loops above do nothing on empty lists, so an empty selection reaches this test instead
    // of being reported as a success for 0 objects.
    if (doc.selectedEntities.empty() && doc.selectedBlockInstances.empty())
        return rt.fail("SOLARHEIGHT: select entities or BLOCK instances first");
    for (const std::uint64_t id : doc.selectedEntities) {
        // Erasing an id without an entry is harmless, and setting a height replaces an earlier
        // one, so the command can be repeated.
        if (clearing)
            doc.entitySolarHeights.erase(id);
        else
            doc.entitySolarHeights[id] = height;
    }
    for (const std::uint64_t id : doc.selectedBlockInstances) {
        if (clearing)
            doc.instanceSolarHeights.erase(id);
        else
            doc.instanceSolarHeights[id] = height;
    }
    // Counts selected objects, not changed entries: clearing two entities and one block reports 3
    // even if none had a height.
    const std::size_t count = doc.selectedEntities.size() + doc.selectedBlockInstances.size();
    return replyOk(std::string("Solar height ") + (clearing ? "cleared" : "set") + " for " + std::to_string(count) +
                       " selected object(s)",
                   true);
}

// View codes 0 ISO (also ISOMETRIC), 1 TOP, 2 FRONT, 3 RIGHT, 4 LEFT, 5 BACK, 6 BOTTOM.
std::optional<int> viewCode(const std::string& word) {
    // The position in this list is the view code, and make2dLine casts that code straight to
    // Make2DView, so the order must match the enum and the loop bound must match the length.
    // "front" gives 2.
    static const char* const kViews[] = {"ISO", "TOP", "FRONT", "RIGHT", "LEFT", "BACK", "BOTTOM"};
    const std::string w = upperAscii(word);
    if (w == "ISOMETRIC") return 0;
    for (int k = 0; k < 7; ++k)
        if (w == kViews[k]) return k;
    return std::nullopt;
}

bool editContextOpen(const Document& doc) { return blockEditOpen(doc) || doc.xrefEditInstance != 0; }

std::string count(std::uint64_t n) { return std::to_string(n); }

CommandReply make2dLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    // Relies on tokens holding at least the command name; with an empty list the unsigned
    // subtraction would wrap to a huge count.
    const std::size_t args = tokens.size() - 1;
    Make2DReport report;
    std::string error;
    // This branch returns on every path, so the code after it deals only with projecting the
    // current selection.
    if (args >= 1 && upperAscii(tokens[1]) == "FROM3DM") {
        if (args != 2 && args != 3)
            return rt.fail("MAKE2D FROM3DM \"file.3dm\" [ISO|TOP|FRONT|RIGHT|LEFT|BACK|BOTTOM]");
        // Without a view word the code is 0, the ISO view; an unknown word leaves the optional
        // empty and is refused below.
        const auto view = args == 3 ? viewCode(tokens[3]) : std::optional<int>(0);
        if (!view) return rt.fail("MAKE2D FROM3DM: unsupported view.");
        if (editContextOpen(rt.document)) return rt.fail("MAKE2D: exit BLOCKEDIT/XREFEDIT first.");
        // Loaded once into a local, so the pointer tested is the one called even if another reader
        // is installed in between.
        const Make2DFrom3dm reader = g_from3dm.load();
        if (!reader) return rt.fail(kNoProjection);
        const Make2DOptions options{static_cast<Make2DView>(*view), true, 0.0};
        if (!reader(rt.document, tokens[2], options, &report, &error)) return rt.fail(error);
        return replyOk("MAKE2D FROM3DM: " + count(report.visibleLines) + " visible / " + count(report.hiddenLines) +
                           " hidden native LINE objects",
                       true);
    }
    // A bare MAKE2D has its own begin handler, so this form insists on exactly one view word.
    if (args != 1) return rt.fail("MAKE2D [ISO|TOP|FRONT|RIGHT|LEFT|BACK|BOTTOM]");
    const auto view = viewCode(tokens[1]);
    if (!view) return rt.fail("MAKE2D: unsupported view. Use ISO/TOP/FRONT/RIGHT/LEFT/BACK/BOTTOM.");
    if (editContextOpen(rt.document)) return rt.fail("MAKE2D: exit BLOCKEDIT/XREFEDIT first.");
    const Make2DOptions options{static_cast<Make2DView>(*view), true, 0.0};
    // A copy of the selection, so the list of sources stays fixed even if the projection changes
    // the document's selection while it runs.
    const std::vector<std::uint64_t> ids = rt.document.selectedEntities;
    if (!appendMake2DProjection(rt.document, ids, options, &report, &error)) return rt.fail(error);
    return replyOk("MAKE2D " + upperAscii(tokens[1]) + ": " + count(report.visibleLines) + " visible / " +
                       count(report.hiddenLines) + " hidden native edges",
                   true);
}

// MAKE2D typed alone: the ISO projection of the selection, which ends idle either way.
std::optional<CommandReply> beginMake2d(CommandRuntime& rt) {
    Make2DReport report;
    std::string error;
    const std::vector<std::uint64_t> ids = rt.document.selectedEntities;
    // Uses the default options and the same projection call as the form with a view word; here the
    // reply also reports how many contours were used as sources.
    if (!appendMake2DProjection(rt.document, ids, Make2DOptions{}, &report, &error)) return rt.failImmediate(error);
    return rt.finish("MAKE2D created " + count(report.visibleLines) + " visible and " + count(report.hiddenLines) +
                         " hidden native 2D edges from " + count(report.sources) + " extruded closed contour(s).",
                     true);
}

}  // namespace

void addSolarHeightCommands(CommandHandlerTable& table) {
    table.add("SOLAR", {.wholeLine = solarLine});
    table.add("SOLARHEIGHT", {.wholeLine = solarHeightLine});
    // MAKE2D is the one command here with two entries: begin for the word typed alone, wholeLine
    // for the forms with arguments.
    table.add("MAKE2D", {.begin = beginMake2d, .wholeLine = make2dLine});
}

// The latest call wins, and passing null switches the FROM3DM form off again.
void installMake2DFrom3dm(Make2DFrom3dm reader) { g_from3dm.store(reader); }

}  // namespace ov
