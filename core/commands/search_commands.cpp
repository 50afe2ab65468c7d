// FIND, SUCH, the SEL… family, LOCK, UNLOCK, ISOLATE and UNISOLATE: commands that change what is selected,
// locked or shown, never the geometry itself.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "command_handlers.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/document/xref_instance_clips.h"
#include "core/geometry/cad_text_content.h"
#include "core/geometry/number_text.h"
#include "core/geometry/text_index.h"
#include "core/interaction/similar_index.h"
#include "edit_context.h"
#include "measure_text.h"
#include "object_selection.h"

namespace ov {

namespace {

// Gives the type word that FIND matches against. The words stay in capitals because findStep
// searches them with the folded query. A kind not listed yields an empty view, in which a
// non-empty query is never found, so such objects can still match by layer name or id only.
std::string_view findTypeName(EntityType kind) {
    switch (kind) {
        case EntityType::Line: return "LINE";
        case EntityType::Polyline: return "POLYLINE";
        case EntityType::Curve: return "CURVE";
        case EntityType::Surface: return "SURFACE";
        case EntityType::Point: return "POINT";
        case EntityType::Dimension: return "DIMENSION";
        case EntityType::Text: return "TEXT";
        default: return {};
    }
}

void clearSelection(Document& doc) { doc.clearSelection(); }

// --- FIND ---

constexpr const char* kFindPrompt = "Find object/layer/block/text:";
constexpr std::uint64_t kFindImportedLimit = 200000;

// Tests each reachable entity against its layer name, type word, exact id and, for text, its
// content; one match is enough. The matches replace the entity selection, and imported occurrences
// are looked up separately and added to the reported count. Matching is by substring, so "line"
// finds both LINE and POLYLINE objects.
CommandReply findStep(CommandRuntime& rt, const std::string& token) {
    if (token.empty()) return rt.fail(kFindPrompt);
    Document& doc = rt.document;
    const std::string upper = foldAscii(token);
    // The index is created on the first search and kept on the document, so later searches reuse
    // it.
    if (!doc.textIndex) doc.textIndex = std::make_shared<Wendrell64TextIndex>();
    std::vector<std::uint64_t> candidates;
    // The candidates count only if both calls succeed. Otherwise the loop reads the text of each
    // entity itself, which is slower but still gives an answer.
    const bool indexed = doc.textIndex->ensureGeometry(doc.geometry) && doc.textIndex->tryQuery(token, candidates);
    const GeometryStore& store = doc.geometry;
    const bool editing = blockEditOpen(doc);
    std::vector<std::uint64_t> matches;
    for (const std::uint64_t id : store.entityIds()) {
        // While a block is open for editing, its directly editable components are searched too,
        // even where entitySelectable refuses them.
        if (!doc.entitySelectable(id) && !(editing && directEditComponent(doc, id))) continue;
        const EntityType kind = store.typeOf(id);
        const EntityStyle* style = store.styleView(id);
        const LayerRecord* layer = style ? doc.layers.view(style->layer) : nullptr;
        bool hit = layer && foldAscii(layer->name).find(upper) != std::string::npos;
        hit = hit || findTypeName(kind).find(upper) != std::string_view::npos;
        // The id must match in full: "12" finds object 12, but not 120 or 312.
        hit = hit || token == std::to_string(id);
        if (!hit && kind == EntityType::Text) {
            if (indexed) {
                // The binary search relies on the candidates being in ascending order. With a
                // working index its answer is final, and the text itself is not read again.
                hit = std::binary_search(candidates.begin(), candidates.end(), id);
            } else if (const TextRec* text = store.textView(id)) {
                hit = foldAscii(cadTextContent(text->text, text->multiline)).find(upper) != std::string::npos;
            }
        }
        if (hit) matches.push_back(id);
    }
    doc.selectedEntities = matches;
    // Without imported data the old imported selection must be emptied, or its size would be
    // counted in the result below.
    if (doc.semanticStore)
        doc.selectedImported = doc.semanticStore->findTextOccurrences(token, kFindImportedLimit);
    else
        doc.selectedImported.clear();
    return rt.finish("FIND: " + std::to_string(matches.size() + doc.selectedImported.size()) + " object(s)", false);
}

std::string findPrompt(const CommandRuntime&) { return kFindPrompt; }

// --- SUCH ---

std::optional<CommandReply> beginSuch(CommandRuntime& rt) {
    // The search works on the document's current selection, so there is nothing to prompt for. The
    // reason string it returns decides the outcome: some values are refusals with their own
    // message, and the others are quoted in the success text.
    Document& doc = rt.document;
    if (!doc.similarIndex) doc.similarIndex = std::make_shared<SuchObjectIndex>();
    const SuchSearchResult result = doc.similarIndex->selectSimilar(doc);
    const std::string& reason = result.reason;
    if (reason == "ambiguous" || reason == "requires-single-selection")
        return rt.failImmediate("SUCH requires exactly one selected geometry object or block.");
    if (reason == "unsupported-text")
        return rt.failImmediate("SUCH compares geometry shapes. Use FIND for text search.");
    if (reason == "unsupported-geometry") return rt.failImmediate("SUCH does not support this geometry type.");
    // Entities, block instances and imported matches are summed, so 3, 2 and 4 give "9 match(es)".
    // The zero test has to use this sum, since a search may fill only one of the three.
    const std::uint64_t total = result.entityIds.size() + result.blockInstanceIds.size() + result.semanticMatchCount;
    if (total == 0) return rt.failImmediate("SUCH found no similar geometry/block.");
    std::string message = "SUCH: " + std::to_string(total) + " match(es) [" + reason + "]";
    if (reason == "geometry-rmse")
        message += " RMSE<=" + formatText("%.3f", double(result.rmseLimit)) +
                   " worst=" + formatText("%.3f", double(result.worstError));
    return rt.finish(message, true);
}

// --- SEL… ---

bool hatchLike(const GeometryStore& store, std::uint64_t id) {
    // A surface counts as a hatch if any one sign is present: the kind value, a pattern name,
    // pattern lines or hatch segments. A surface with none of them, or with no appearance record,
    // is left out.
    if (store.typeOf(id) != EntityType::Surface) return false;
    const SurfaceAppearance* look = store.surfaceAppearanceView(id);
    return look && (look->kind == 4 || !look->patternName.empty() || !look->patternLines.empty() ||
                    !look->hatchSegments.empty());
}

// Collects the ids that pass the caller's test and that the document allows to be selected, in the
// store's own order. It only reads the document; the caller assigns the result.
template <class Fits>
std::vector<std::uint64_t> selectableWhere(const Document& doc, Fits fits) {
    std::vector<std::uint64_t> ids;
    for (const std::uint64_t id : doc.geometry.entityIds())
        if (fits(id) && doc.entitySelectable(id)) ids.push_back(id);
    return ids;
}

std::optional<CommandReply> beginSelCrv(CommandRuntime& rt) {
    Document& doc = rt.document;
    doc.selectedEntities = selectableWhere(doc, [&](std::uint64_t id) {
        const EntityType k = doc.geometry.typeOf(id);
        return k == EntityType::Line || k == EntityType::Polyline || k == EntityType::Curve;
    });
    return rt.finish(idsText(doc.selectedEntities), true);
}

// Surfaces on hidden layers too: SELSRF is how a user reaches fills that are switched off.
std::optional<CommandReply> beginSelSrf(CommandRuntime& rt) {
    Document& doc = rt.document;
    // Taken straight from the type list, without the entitySelectable test that selectableWhere
    // applies.
    doc.selectedEntities = doc.geometry.idsByType(EntityType::Surface);
    return rt.finish(idsText(doc.selectedEntities), false);
}

// Shared body of SELTXT and SELHATCH. The test is a plain function pointer, so a lambda passed
// here must not capture anything; the store it needs comes in as an argument.
std::optional<CommandReply> selectKind(CommandRuntime& rt, const std::string& name,
                                       bool (*fits)(const GeometryStore&, std::uint64_t)) {
    Document& doc = rt.document;
    clearSelection(doc);
    doc.selectedEntities = selectableWhere(doc, [&](std::uint64_t id) { return fits(doc.geometry, id); });
    return rt.finish(name + ": " + idsText(doc.selectedEntities), true);
}

std::optional<CommandReply> beginSelTxt(CommandRuntime& rt) {
    return selectKind(rt, "SELTXT",
                      [](const GeometryStore& s, std::uint64_t id) { return s.typeOf(id) == EntityType::Text; });
}

// The dimensions of an imported drawing are selected beside the native ones.
std::optional<CommandReply> beginSelDim(CommandRuntime& rt) {
    Document& doc = rt.document;
    // Clearing has to come first: without a semantic store nothing below assigns selectedImported,
    // yet its size is still added to the count.
    clearSelection(doc);
    doc.selectedEntities =
        selectableWhere(doc, [&](std::uint64_t id) { return doc.geometry.typeOf(id) == EntityType::Dimension; });
    if (doc.semanticStore) {
        doc.selectedImported = doc.semanticStore->dimensionOccurrences(
            [&](std::uint32_t layer) {
                // An imported dimension is taken only if its layer exists, is on and is not
                // frozen. A layer that is on but frozen is therefore skipped, as is an index the
                // layer table does not know.
                const LayerRecord* l = doc.layers.view(layer);
                return l && l->on && !l->frozen;
            },
            kFindImportedLimit);
    }
    const std::size_t count = doc.selectedEntities.size() + doc.selectedImported.size();
    return rt.finish("SELDIM: " + std::to_string(count) + " object(s) selected", true);
}

std::optional<CommandReply> beginSelHatch(CommandRuntime& rt) { return selectKind(rt, "SELHATCH", hatchLike); }

// The selecting and counting are both done by selectAllXrefPlacements; only the message is built
// here.
std::optional<CommandReply> beginSelXref(CommandRuntime& rt) {
    const std::uint64_t count = selectAllXrefPlacements(rt.document);
    return rt.finish("SELXREF: " + std::to_string(count) + " XREF placement(s) selected", true);
}

// --- LOCK, UNLOCK, ISOLATE ---

std::uint64_t setLogicalLock(CommandRuntime& rt, bool lock) {
    Document& doc = rt.document;
    std::uint64_t changed = 0;
    for (const std::uint64_t id : rt.selectedInstances) {
        const BlockInstance* instance = doc.blocks.instance(id);
        if (instance && instance->locked != lock && doc.blocks.setInstanceLocked(id, lock)) ++changed;
    }
    for (const std::uint64_t id : rt.selectedIds) {
        // An id that is a component of the block being edited carries its lock on the component
        // record. The loop then moves on even if nothing changed, so the entity style is never
        // touched for it.
        if (const auto component = directEditComponent(doc, id)) {
            const BlockComponent* c = doc.blocks.component(*component);
            if (c && c->locked != lock && doc.blocks.setComponentLocked(*component, lock)) ++changed;
            continue;
        }
        const EntityStyle* style = doc.geometry.styleView(id);
        // The flag is turned into a bool before the comparison, so objects already in the wanted
        // state are skipped and not counted.
        if (!style || ((style->flags & style_flags::kLocked) != 0) == lock) continue;
        // The view is read-only, so the flag is changed in a copy and written back through
        // setStyle. Colour, layer and linetype go back unchanged.
        EntityStyle next = *style;
        next.flags =
            static_cast<std::uint16_t>(lock ? next.flags | style_flags::kLocked : next.flags & ~style_flags::kLocked);
        if (doc.geometry.setStyle(id, next)) ++changed;
    }
    return changed;
}

// Common end of LOCK, UNLOCK and ISOLATE, reached from both the begin and the step handler. The
// active command's name is the only thing that tells the three apart.
CommandReply completeSelectionCommand(CommandRuntime& rt) {
    const std::string name = rt.activeCommand;
    if (name == "ISOLATE") {
        Document& doc = rt.document;
        // Assigning replaces an earlier isolation: isolating A and then B leaves only B in the
        // lists.
        doc.isolatedEntities.assign(rt.selectedIds.begin(), rt.selectedIds.end());
        doc.isolatedBlockInstances.assign(rt.selectedInstances.begin(), rt.selectedInstances.end());
        doc.isolationActive = true;
        const std::size_t count = doc.isolatedEntities.size() + doc.isolatedBlockInstances.size();
        return rt.finish("ISOLATE: showing " + std::to_string(count) + " logical object(s).", true);
    }
    // Any name other than LOCK unlocks here. That holds because only LOCK, UNLOCK and ISOLATE are
    // registered with these handlers, and ISOLATE has already returned; a fourth name would need
    // its own branch.
    const bool lock = name == "LOCK";
    const std::uint64_t count = setLogicalLock(rt, lock);
    return rt.finish(name + ": " + std::to_string(count) + " logical object(s) " + (lock ? "locked." : "unlocked."),
                     true);
}

// Acts at once on what is already selected. An empty optional means there was nothing to take, and
// selectionCommandStep then handles the typed or picked selection.
std::optional<CommandReply> beginSelectionCommand(CommandRuntime& rt) {
    if (!takeDocumentSelection(rt)) return std::nullopt;
    return completeSelectionCommand(rt);
}

// A selection made during the command is copied to the document before the command completes, so
// the objects acted on are also the ones left selected.
CommandReply selectionCommandStep(CommandRuntime& rt, const std::string& token) {
    if (!takeSelection(rt, token)) return rt.fail(rt.activeCommand + " requires selected object(s).");
    rt.document.selectedEntities.assign(rt.selectedIds.begin(), rt.selectedIds.end());
    rt.document.selectedBlockInstances.assign(rt.selectedInstances.begin(), rt.selectedInstances.end());
    return completeSelectionCommand(rt);
}

std::string selectionCommandPrompt(const CommandRuntime&) { return "Select objects [CURRENT]:"; }

std::optional<CommandReply> beginUnisolate(CommandRuntime& rt) {
    Document& doc = rt.document;
    // The count is taken before the lists are emptied, since the message reports it. With no
    // isolation active the command still finishes, with a count of 0.
    const std::size_t count = doc.isolatedEntities.size() + doc.isolatedBlockInstances.size();
    doc.isolationActive = false;
    doc.isolatedEntities.clear();
    doc.isolatedBlockInstances.clear();
    return rt.finish("UNISOLATE restored drawing visibility (" + std::to_string(count) + " isolated object(s)).", true);
}

}  // namespace

// A command with only a begin handler runs without input. FIND has only a step and a prompt
// because it needs a search text, and the lock and isolate commands have both routes.
void addSearchCommands(CommandHandlerTable& table) {
    table.add("FIND", {.step = findStep, .prompt = findPrompt});
    table.add("SUCH", {.begin = beginSuch});
    table.add("SELCRV", {.begin = beginSelCrv});
    table.add("SELSRF", {.begin = beginSelSrf});
    table.add("SELTXT", {.begin = beginSelTxt});
    table.add("SELDIM", {.begin = beginSelDim});
    table.add("SELHATCH", {.begin = beginSelHatch});
    table.add("SELXREF", {.begin = beginSelXref});
    for (const char* name : {"LOCK", "UNLOCK", "ISOLATE"})
        table.add(name,
                  {.begin = beginSelectionCommand, .step = selectionCommandStep, .prompt = selectionCommandPrompt});
    table.add("UNISOLATE", {.begin = beginUnisolate});
}

}  // namespace ov
