// HATCH, HATCHEDIT, HATCHSCALE, HATCHROTATE, HATCHMATCH, HATCHINFO, PATLIST and PATLOAD: hatches are the
// pattern appearance of surfaces. The edits build every new appearance before the first is written and put
// the old ones back when one is refused, so a selection is updated whole or not at all.
#include <cmath>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/drawing/hatch_pattern_catalog.h"
#include "core/drawing/hatch_pattern_edit.h"
#include "core/geometry/ascii_text.h"
#include "core/interaction/picking.h"
#include "edit_context.h"
#include "hatch_apply.h"
#include "object_selection.h"
#include "ops_surface.h"

namespace ov {

namespace {

constexpr std::size_t kInfoLines = 16;

// Editable here and now: not locked, and not a definition component outside its own block edit.
bool editableObject(const Document& doc, std::uint64_t id) {
    return reachableEntity(doc, id) && doc.entityEditable(id);
}

// Unlike blockEditOpen this also covers an XREF edit. The one-line forms of HATCH, the hatch edits
// and HATCHINFO refuse in both; interactive HATCH and the PAT commands do not test it.
bool editContextOpen(const Document& doc) { return blockEditOpen(doc) || doc.xrefEditInstance != 0; }

std::string numberText(double v) {
    std::ostringstream out;
    // The classic locale keeps the decimal point and adds no digit grouping, whatever locale the
    // program runs under. The stream's default precision gives six significant digits, so
    // 0.1234567 prints as 0.123457.
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// A selection that holds imported objects made editable first, with the drawing kept so that a refusal (or an
// exception) after the promotion gives the imported objects back instead of leaving them promoted.
class Promotion {
public:
    explicit Promotion(Document& doc) : doc_(doc) {}
    // Two guards holding the same kept drawing would put it back twice.
    Promotion(const Promotion&) = delete;
    Promotion& operator=(const Promotion&) = delete;
    // Runs on early returns and exceptions alike and restores unless keep() was called. The whole
    // drawing is replaced then, so pointers and views taken from it after run() must not be used
    // past this point.
    ~Promotion() {
        if (unpromoted_) doc_ = std::move(*unpromoted_);
    }

    bool run() {
        // Without selected imported objects there is nothing to promote. The costly copy of the
        // drawing is not made, and the destructor has nothing to restore.
        if (!doc_.semanticStore || doc_.selectedImported.empty()) return true;
        // Must come before the promotion, which changes doc_ itself.
        unpromoted_.emplace(doc_);
        if (promoteSemanticSelectionForEditing(doc_, &error, false)) return true;
        unpromoted_.reset();
        return false;
    }
    // The edit went through: the promoted objects stay.
    void keep() { unpromoted_.reset(); }

    std::string error;

private:
    Document& doc_;
    std::optional<Document> unpromoted_;
};

// --- HATCH ---

constexpr const char* kHatchStartRefusal =
    "HATCH requires an editable Surface or one or more closed POLYLINE/CURVE loops.";
constexpr const char* kHatchTokenRefusal = "HATCH requires an editable Surface or closed POLYLINE/CURVE loops.";

CommandReply hatchApplied(CommandRuntime& rt, std::uint64_t surface, const std::string& key) {
    // The hatched surface becomes the sole selection, so selected curves give way to the surface
    // made from them, and a following HATCHSCALE or HATCHROTATE acts on that surface.
    rt.document.selectedEntities.assign(1, surface);
    return rt.finish("HATCH " + key + " applied to Surface #" + std::to_string(surface), true);
}

std::optional<CommandReply> beginHatch(CommandRuntime& rt) {
    // No reply leaves the command open for hatchStep. With a selection the command is decided
    // right here, applied or refused.
    if (rt.document.selectedEntities.empty()) return std::nullopt;
    rt.selectedIds = rt.document.selectedEntities;
    const std::vector<std::uint64_t> ids = rt.selectedIds;
    if (const auto surface = applyDefaultHatch(rt.document, ids)) return hatchApplied(rt, *surface, "ANSI31");
    return rt.failImmediate(kHatchStartRefusal);
}

CommandReply hatchStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    // Kept because taking a selection can replace the document's own, which refuse then puts back.
    const std::vector<std::uint64_t> before = doc.selectedEntities;
    // A refused answer drops what it selected, so the next answer selects anew.
    auto refuse = [&](const char* message) {
        rt.selectedIds.clear();
        doc.selectedEntities = before;
        return rt.fail(message);
    };
    if (!takeSelection(rt, token) || rt.selectedIds.empty())
        return refuse("Select Surface or closed curves (CURRENT recommended):");
    const std::vector<std::uint64_t> ids = rt.selectedIds;
    if (const auto surface = applyDefaultHatch(doc, ids)) return hatchApplied(rt, *surface, "ANSI31");
    return refuse(kHatchTokenRefusal);
}

std::string hatchPrompt(const CommandRuntime&) { return "Select Surface or closed curves [CURRENT]:"; }

// "HATCH name [scale] [rotation]".
CommandReply hatchLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    Document& doc = rt.document;
    if (tokens.size() > 4) return rt.fail("HATCH <PAT name> [scale] [rotation degrees]");
    if (editContextOpen(doc)) return rt.fail("HATCH: exit BLOCKEDIT/XREFEDIT first");
    // Missing arguments default to scale 1 and rotation 0. An argument that is given but is not a
    // number leaves the optional empty and is refused, not defaulted.
    const auto scale = tokens.size() > 2 ? CommandParser::number(tokens[2]) : std::optional<double>(1.0);
    const auto rotation = tokens.size() > 3 ? CommandParser::number(tokens[3]) : std::optional<double>(0.0);
    if (!scale || !std::isfinite(*scale) || !(*scale > 0) || !rotation || !std::isfinite(*rotation))
        return rt.fail("HATCH: positive scale and finite rotation required");
    const std::string& name = tokens[1];
    // Looked up before the promotion, so a mistyped name costs no copy of the drawing.
    // applyNamedHatch builds the lines again for its own use.
    if (pat::patternLines(name, *scale, *rotation).empty())
        return rt.fail("HATCH: unknown/invalid PAT pattern: " + name);
    Promotion promotion(doc);
    if (!promotion.run()) return rt.fail("Imported DWG edit: " + promotion.error);
    // Read after the promotion, since selected imported objects have no native ids before it.
    const std::vector<std::uint64_t> ids = doc.selectedEntities;
    const auto surface = applyNamedHatch(doc, ids, name, *scale, *rotation);
    if (!surface) return rt.fail("HATCH: select an editable Surface or closed paths first");
    // From here on the promoted objects stay. The refusal just above returns without this call,
    // and so gives the imported objects back.
    promotion.keep();
    doc.selectedEntities.assign(1, *surface);
    return replyOk("HATCH " + pat::key(name) + " applied to Surface #" + std::to_string(*surface), true);
}

// --- HATCHEDIT, HATCHSCALE, HATCHROTATE, HATCHMATCH ---

enum class Edit { Pattern, Scale, Rotate, Match };

const char* editName(Edit e) {
    switch (e) {
        case Edit::Pattern: return "HATCHEDIT";
        case Edit::Scale: return "HATCHSCALE";
        case Edit::Rotate: return "HATCHROTATE";
        case Edit::Match: return "HATCHMATCH";
    }
    return "";
}

const char* editUsage(Edit e) {
    switch (e) {
        case Edit::Pattern: return "HATCHEDIT <PAT name> [scale] [rotation degrees]";
        case Edit::Scale: return "HATCHSCALE <multiplier>";
        case Edit::Rotate: return "HATCHROTATE <delta degrees>";
        case Edit::Match: return "HATCHMATCH (legacy) <source Surface ID>; use MATCHPROPERTIES instead";
    }
    return "";
}

// What every target gets: the new pattern, a factor, a delta or the source's hatch.
struct EditArguments {
    // Pattern fills key, scale, rotation and lines; Scale and Rotate fill value, as a factor or as
    // degrees to add; Match fills source. The other fields keep their defaults and are not read.
    std::string key;
    double scale = 1.0;
    double rotation = 0.0;
    std::vector<HatchPatternLineDef> lines;
    double value = 0.0;
    SurfaceAppearance source;
};

// Computes the new look without touching the store, so hatchEditLine learns of a refusal on any
// target before it writes the first. An empty result means that hatch_edit refused this surface.
std::optional<SurfaceAppearance> edited(Edit e, const SurfaceAppearance& old, const EditArguments& a) {
    switch (e) {
        case Edit::Pattern: {
            // Starts from the old look, so settings outside the pattern are kept. The stored
            // segments belong to the old pattern and have to go with it. applyNamedHatch sets the
            // same fields, so keep the two in step.
            SurfaceAppearance next = old;
            next.kind = 4;
            next.patternName = a.key;
            next.patternScale = a.scale;
            next.patternRotation = a.rotation;
            next.patternLines = a.lines;
            next.hatchSegments.clear();
            return next;
        }
        case Edit::Scale: return hatch_edit::scale(old, a.value);
        case Edit::Rotate: return hatch_edit::rotate(old, a.value);
        case Edit::Match: return hatch_edit::match(old, a.source);
    }
    return std::nullopt;
}

// The arguments read, or the failed reply.
std::optional<CommandReply> readEditArguments(CommandRuntime& rt, Edit e, const std::vector<std::string>& tokens,
                                              EditArguments& a) {
    if (e == Edit::Pattern) {
        const auto scale = tokens.size() > 2 ? CommandParser::number(tokens[2]) : std::optional<double>(1.0);
        const auto rotation = tokens.size() > 3 ? CommandParser::number(tokens[3]) : std::optional<double>(0.0);
        // The limit of 1e9 on scale and rotation holds for HATCHEDIT; the HATCH line only asks for
        // finite values and a positive scale.
        if (!scale || !std::isfinite(*scale) || !(*scale > 0) || *scale > 1e9 || !rotation ||
            !std::isfinite(*rotation) || std::fabs(*rotation) > 1e9)
            return rt.fail(editUsage(e));
        a.lines = pat::patternLines(tokens[1], *scale, *rotation);
        if (!hatch_edit::validLines(a.lines)) return rt.fail("HATCHEDIT: unknown or invalid PAT pattern: " + tokens[1]);
        a.key = pat::key(tokens[1]);
        a.scale = *scale;
        a.rotation = *rotation;
        return std::nullopt;
    }
    if (e == Edit::Match) {
        const GeometryStore& store = rt.document.geometry;
        const auto id = CommandParser::entityId(tokens[1]);
        if (!id || store.typeOf(*id) != EntityType::Surface) return rt.fail("HATCHMATCH: source must be a Surface ID");
        const SurfaceAppearance* look = store.surfaceAppearanceView(*id);
        if (!look || !hatch_edit::isProcedural(*look))
            return rt.fail("HATCHMATCH: source has no editable procedural hatch");
        // Copied by value: the source may itself be among the targets, and the promotion and the
        // writes are still to come, so a pointer into the store could go stale.
        a.source = *look;
        return std::nullopt;
    }
    // Only tested for being a finite number. Whether it suits a particular hatch is left to the
    // hatch_edit calls in edited(), which can refuse it per surface.
    const auto value = CommandRuntime::finiteNumber(tokens[1]);
    if (!value) return rt.fail(editUsage(e));
    a.value = *value;
    return std::nullopt;
}

// Works in stages: checks that change nothing, then the promotion and the building of all new
// looks, then the writes. An early return is possible in each: the Promotion guard takes back the
// promotion, and the loop at the end takes back the writes.
CommandReply hatchEditLine(CommandRuntime& rt, Edit e, const std::vector<std::string>& tokens) {
    Document& doc = rt.document;
    const std::string command = editName(e);
    if (editContextOpen(doc)) return rt.fail(command + ": exit BLOCKEDIT/XREFEDIT first");
    // The first token is the command word. beginAsLine passes that word alone, so args is 0 and
    // the reply is the usage text.
    const std::size_t args = tokens.size() - 1;
    if (e == Edit::Pattern ? (args < 1 || args > 3) : args != 1) return rt.fail(editUsage(e));
    const std::string selectTargets = command + ": select one or more target Surfaces";
    if (!doc.selectedBlockInstances.empty()) return rt.fail(selectTargets);
    EditArguments a;
    if (auto refused = readEditArguments(rt, e, tokens, a)) return *refused;
    Promotion promotion(doc);
    if (!promotion.run()) return rt.fail("Imported DWG edit: " + promotion.error);
    // Tested after the promotion, because a selection of imported objects alone holds no native
    // entities until then.
    if (doc.selectedEntities.empty()) return rt.fail(selectTargets);

    const std::vector<std::uint64_t> ids = doc.selectedEntities;
    std::vector<SurfaceAppearance> before, after;
    before.reserve(ids.size());
    after.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        // One unsuitable object refuses the whole selection. No appearance has been written yet,
        // so returning needs no rollback of the store.
        if (doc.geometry.typeOf(id) != EntityType::Surface || !editableObject(doc, id))
            return rt.fail(command + ": selection includes a locked/non-Surface entity #" + std::to_string(id));
        const SurfaceAppearance* old = doc.geometry.surfaceAppearanceView(id);
        if (!old) return rt.fail(command + ": missing Surface appearance");
        auto next = edited(e, *old, a);
        if (!next) return rt.fail(command + ": invalid hatch or transform on Surface #" + std::to_string(id));
        before.push_back(*old);
        after.push_back(std::move(*next));
    }
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (doc.geometry.setSurfaceAppearance(ids[k], after[k])) continue;
        // Puts the old looks back in reverse. With a refusal at k = 2, j takes 1 and then 0. The
        // comparison uses the value before the decrement, so k = 0 runs no pass and the wrapped j
        // is not used as an index.
        for (std::size_t j = k; j-- > 0;) doc.geometry.setSurfaceAppearance(ids[j], before[j]);
        return rt.fail(command + ": update failed; reverted all targets");
    }
    promotion.keep();
    return replyOk(command + ": updated " + std::to_string(ids.size()) + " Surface(s)", true);
}

// This and the next three adapters give the shared function its Edit value; the third argument is
// not used.
CommandReply hatchEditPattern(CommandRuntime& rt, const std::vector<std::string>& t, const std::string&) {
    return hatchEditLine(rt, Edit::Pattern, t);
}
CommandReply hatchEditScale(CommandRuntime& rt, const std::vector<std::string>& t, const std::string&) {
    return hatchEditLine(rt, Edit::Scale, t);
}
CommandReply hatchEditRotate(CommandRuntime& rt, const std::vector<std::string>& t, const std::string&) {
    return hatchEditLine(rt, Edit::Rotate, t);
}
CommandReply hatchEditMatch(CommandRuntime& rt, const std::vector<std::string>& t, const std::string&) {
    return hatchEditLine(rt, Edit::Match, t);
}

// --- HATCHINFO, PATLIST, PATLOAD ---

CommandReply reportReply(std::string message, std::string report) {
    CommandReply reply = replyOk(std::move(message));
    reply.action = CommandAction::ShowReport;
    reply.extra = std::move(report);
    return reply;
}

CommandReply hatchInfoLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    const Document& doc = rt.document;
    if (editContextOpen(doc)) return rt.fail("HATCHINFO: exit BLOCKEDIT/XREFEDIT first");
    if (tokens.size() > 1) return rt.fail("HATCHINFO takes no arguments");
    const std::vector<std::uint64_t>& ids = doc.selectedEntities;
    if (ids.empty()) return rt.fail("HATCHINFO: select a Surface first");
    std::string report = "HATCHINFO / " + std::to_string(ids.size()) + " selected";
    std::size_t count = 0;
    for (const std::uint64_t id : ids) {
        // Objects past kInfoLines are still checked, so a non-Surface in twentieth place fails the
        // whole report although its line would not be printed.
        ++count;
        if (doc.geometry.typeOf(id) != EntityType::Surface)
            return rt.fail("HATCHINFO: selected entity is not a Surface #" + std::to_string(id));
        const SurfaceAppearance* look = doc.geometry.surfaceAppearanceView(id);
        if (!look) return rt.fail("HATCHINFO: missing Surface appearance");
        if (count > kInfoLines) continue;
        report += "\n#" + std::to_string(id) + " ";
        if (hatch_edit::isProcedural(*look)) {
            report += (look->patternName.empty() ? std::string("IMPORTED") : look->patternName) +
                      " scale=" + numberText(look->patternScale) + " rotation=" + numberText(look->patternRotation) +
                      " deg families=" + std::to_string(look->patternLines.size());
        } else {
            report += "no editable procedural hatch";
        }
    }
    // With 20 surfaces selected, 16 are listed and the last line reads 4 more.
    if (count > kInfoLines) report += "\n... " + std::to_string(count - kInfoLines) + " more";
    return reportReply("HATCHINFO \u00B7 wheel to inspect selected hatches", std::move(report));
}

CommandReply patListLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    if (tokens.size() > 1) return rt.fail("PATLIST takes no arguments");
    const std::vector<std::string> names = pat::Catalog::instance().names();
    std::string report = "PATTERN LIBRARY / " + std::to_string(names.size()) + " definitions";
    for (const std::string& name : names) report += "\n" + name;
    return reportReply("PATLIST / hatch patterns (" + std::to_string(names.size()) + ")", std::move(report));
}

std::string trimmed(const std::string& text) {
    const auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    // Both positions are inclusive, hence the + 1: with one blank on either side of .pat, b is 1
    // and the last kept index is 4, which gives 4 characters. Text made of blanks alone has
    // already returned.
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

CommandReply patLoadLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    if (tokens.size() != 2) return rt.fail("PATLOAD \"file.pat\"");
    const std::filesystem::path path(tokens[1]);
    if (upperAscii(trimmed(path.extension().string())) != ".PAT") return rt.fail("PATLOAD expects a .pat file");
    pat::Report report;
    std::string error;
    // Adds to the process-wide catalogue and not to the document, so no edit context is tested and
    // other drawings see the patterns too.
    if (!pat::Catalog::instance().loadFile(path, &report, &error)) return rt.fail("PATLOAD: " + error);
    return replyOk("PATLOAD: " + std::to_string(report.accepted) + " pattern(s), " + std::to_string(report.rejected) +
                   " rejected");
}

// Started through start (the Space key, a repeat, an alias the host did not expand): the one-line form of
// the word alone, from idle, so no step is left open that could only refuse.
std::optional<CommandReply> beginAsLine(CommandRuntime& rt) {
    // Copied first, because failImmediate ends the active command and the name is still needed for
    // the dispatch below.
    const std::string name = rt.activeCommand;
    rt.failImmediate(std::string());
    const std::vector<std::string> tokens{name};
    if (name == "HATCHEDIT") return hatchEditLine(rt, Edit::Pattern, tokens);
    if (name == "HATCHSCALE") return hatchEditLine(rt, Edit::Scale, tokens);
    if (name == "HATCHROTATE") return hatchEditLine(rt, Edit::Rotate, tokens);
    if (name == "HATCHMATCH") return hatchEditLine(rt, Edit::Match, tokens);
    if (name == "HATCHINFO") return hatchInfoLine(rt, tokens, name);
    if (name == "PATLIST") return patListLine(rt, tokens, name);
    // PATLOAD is reached by elimination. A further command registered with beginAsLine needs its
    // own branch above, or it would run as PATLOAD.
    return patLoadLine(rt, tokens, name);
}

}  // namespace

std::optional<std::uint64_t> applyNamedHatch(Document& document, std::span<const std::uint64_t> ids,
                                             std::string_view name, double scale, double angle) {
    if (ids.empty()) return std::nullopt;
    // An unknown name gives no lines, so the function returns before a surface is created.
    std::vector<HatchPatternLineDef> lines = pat::patternLines(name, scale, angle);
    if (lines.empty()) return std::nullopt;
    GeometryStore& store = document.geometry;
    std::uint64_t target = 0;
    bool created = false;
    // A single surface is hatched in place. Other selections, several surfaces included, are
    // handed to planarSurface, and the hatch goes on the new surface if it can make one.
    if (ids.size() == 1 && store.typeOf(ids[0]) == EntityType::Surface) {
        if (!editableObject(document, ids[0])) return std::nullopt;
        target = ids[0];
    } else {
        for (const std::uint64_t id : ids)
            if (!editableObject(document, id)) return std::nullopt;
        const auto surface = ops::planarSurface(store, ids);
        if (!surface) return std::nullopt;
        target = *surface;
        created = true;
        store.setStyle(target, document.layers.currentStyle());
    }
    // An existing surface has not been written to when this runs, so returning is enough for it;
    // one made above must be erased.
    auto dropCreated = [&] {
        if (created) store.erase(target);
        return std::nullopt;
    };
    if (store.surfaceLoops(target).empty()) return dropCreated();
    const SurfaceAppearance* old = store.surfaceAppearanceView(target);
    // An existing look keeps its settings outside the pattern, and a surface without one starts
    // from the defaults.
    SurfaceAppearance look = old ? *old : SurfaceAppearance{};
    look.kind = 4;
    look.patternName = pat::key(std::string(name));
    look.patternScale = scale;
    look.patternRotation = angle;
    look.patternLines = std::move(lines);
    look.hatchSegments.clear();
    if (!store.setSurfaceAppearance(target, look)) return dropCreated();
    return target;
}

std::optional<std::uint64_t> applyDefaultHatch(Document& document, std::span<const std::uint64_t> ids) {
    return applyNamedHatch(document, ids, "ANSI31", 1.0, 0.0);
}

void addHatchCommands(CommandHandlerTable& table) {
    // Designated initializers must follow the order in which the members are declared. The
    // commands after HATCH need no step or prompt, since beginAsLine replies at once and leaves
    // nothing open.
    table.add("HATCH", {.begin = beginHatch, .step = hatchStep, .prompt = hatchPrompt, .wholeLine = hatchLine});
    table.add("HATCHEDIT", {.begin = beginAsLine, .wholeLine = hatchEditPattern});
    table.add("HATCHSCALE", {.begin = beginAsLine, .wholeLine = hatchEditScale});
    table.add("HATCHROTATE", {.begin = beginAsLine, .wholeLine = hatchEditRotate});
    table.add("HATCHMATCH", {.begin = beginAsLine, .wholeLine = hatchEditMatch});
    table.add("HATCHINFO", {.begin = beginAsLine, .wholeLine = hatchInfoLine});
    table.add("PATLIST", {.begin = beginAsLine, .wholeLine = patListLine});
    table.add("PATLOAD", {.begin = beginAsLine, .wholeLine = patLoadLine});
}

}  // namespace ov
