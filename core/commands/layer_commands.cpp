// LAYER, LAYERADD, LAYERDELETE, LAYERADDMULTI, LAYERDELETEMULTI and LAYERMETA: the document's layer table by
// command. Changes that touch more than one record are made on a copy of the table, so a refusal leaves the
// table exactly as it was.
#include "layer_commands.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "command_handlers.h"
#include "command_prompts.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/color_hex.h"
#include "name_lists.h"

namespace ov {

// An id wins over a name, but only when the table holds a layer with that id. With layers of ids 0
// and 7, where layer 7 is named "12", the token 12 matches no id and falls through to the name
// search, which finds layer 7. Callers get none when both lookups fail.
std::optional<std::uint32_t> layerId(const LayerTable& layers, const std::string& token) {
    // The range test must come before the cast: 4294967296 would narrow to 0 and pick layer 0.
    if (const auto id = CommandParser::entityId(token); id && *id <= 0xFFFFFFFFu) {
        const auto layer = static_cast<std::uint32_t>(*id);
        if (layers.view(layer)) return layer;
    }
    return layers.find(token);
}

namespace {

// The layers other than 0 that block references are placed on, nested ones included. Every reference lies on
// layer 0 unless it says otherwise, and layer 0 is never erased, so it is not counted.
template <class F>
void forEachReferenceLayer(const BlockManager& blocks, F&& f) {
    // The callback may get the same layer many times, so it must tolerate repeats; the two callers
    // OR a flag and insert into a set.
    for (const BlockInstance& i : blocks.instances)
        if (i.layer != 0) f(i.layer);
    // Definitions are walked whether or not an instance places them, so a layer used only inside
    // an unplaced block still counts as used.
    for (const BlockDefinition& d : blocks.definitions)
        for (const BlockComponent& c : d.components)
            if (c.kind == BlockComponent::kBlock && c.layer != 0) f(c.layer);
}

}  // namespace

// Entities are checked first with an early return, then the block references. With a null blocks
// pointer the answer covers entities alone. For layer 0 the references never count, so a true
// there comes from an entity.
bool layerHasGeometry(const GeometryStore& store, std::uint32_t layer, const BlockManager* blocks) {
    for (const std::uint64_t id : store.entityIds()) {
        const EntityStyle* style = store.styleView(id);
        if (style && style->layer == layer) return true;
    }
    bool placed = false;
    // The walk has no early exit, so the flag is ORed: a later reference on another layer must not
    // reset a match.
    if (blocks) forEachReferenceLayer(*blocks, [&](std::uint32_t l) { placed = placed || l == layer; });
    return placed;
}

// Splits at comma, semicolon or bar and trims spaces and tabs from the ends of each piece, keeping
// inner ones. " A , ;Wall 2|" gives "A" and "Wall 2"; the blank piece between the separators and
// the empty one after the bar are dropped. Order and duplicates are kept for the caller to judge.
std::vector<std::string> splitLayerList(const std::string& token) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // The loop runs one step past the last character: i == size acts as a closing separator, so
    // the last piece is stored by the same code as the others. The size test in the next line
    // keeps token[i] from being read there.
    for (std::size_t i = 0; i <= token.size(); ++i) {
        if (i < token.size() && token[i] != ',' && token[i] != ';' && token[i] != '|') continue;
        std::size_t b = begin, e = i;
        while (b < e && blank(token[b])) ++b;
        while (e > b && blank(token[e - 1])) --e;
        if (e > b) pieces.push_back(token.substr(b, e - b));
        begin = i + 1;
    }
    return pieces;
}

// With layer 0 and a current, locked layer Wall the text is "Current layer: Wall | 0,
// Wall*[LOCKED]". Flags are shown only where they differ from on, thawed, unlocked and plottable.
std::string layerSummary(const LayerTable& layers) {
    const std::uint32_t current = layers.currentId();
    std::string text = "Current layer: " + layers.current().name + " | ";
    bool first = true;
    for (const LayerRecord& r : layers.records()) {
        if (!first) text += ", ";
        first = false;
        text += r.name;
        if (r.id == current) text += '*';
        if (!r.on) text += "[OFF]";
        if (r.frozen) text += "[FROZEN]";
        if (r.locked) text += "[LOCKED]";
        if (!r.plottable) text += "[NOPLOT]";
    }
    return text;
}

namespace {

// Keep these words in step with knownLayerOption and the branches of layerStep. A word known there
// but without a branch of its own ends in layerState, which rejects what it does not handle.
constexpr const char* kLayerOptions =
    "Layer option: NEW MAKE SET RENAME ON OFF FREEZE THAW LOCK UNLOCK COLOR LTYPE PLOT NOPLOT DELETE";

bool knownLayerOption(const std::string& word) {
    return nameIn(word, {"NEW", "MAKE", "SET", "RENAME", "ON", "OFF", "FREEZE", "THAW", "LOCK", "UNLOCK", "COLOR",
                         "LTYPE", "PLOT", "NOPLOT", "DELETE"});
}

// Every layer id that some entity (block components included) or block reference is on: one walk for many
// questions.
std::unordered_set<std::uint32_t> layersInUse(const GeometryStore& store, const BlockManager& blocks) {
    // Layer 0 may be absent from the set although references lie on it, since the reference walk
    // skips it. Its one user, deleteManyStep, refuses id 0 before it looks here.
    std::unordered_set<std::uint32_t> used;
    for (const std::uint64_t id : store.entityIds())
        if (const EntityStyle* style = store.styleView(id)) used.insert(style->layer);
    forEachReferenceLayer(blocks, [&](std::uint32_t l) { used.insert(l); });
    return used;
}

// --- LAYER ---

// NEW and MAKE: a layer of that name (any case) is reused; MAKE's create and switch stand or fall together.
CommandReply layerCreate(CommandRuntime& rt, const std::string& word, const std::string& token) {
    LayerTable staged = rt.document.layers;
    // The search comes before the name check, so the naming rules apply only to a name about to be
    // created; an existing layer can be picked whatever its name.
    std::optional<std::uint32_t> id = staged.find(token);
    if (!id)
        if (const char* refused = layerNameRefusal(token)) return rt.fail(refused);
    if (!id) id = staged.create(token);
    if (!id) return rt.fail("Cannot create layer.");
    if (word == "MAKE" && !staged.setCurrent(*id)) return rt.fail("Cannot make layer current.");
    // The only write to the document; each refusal above returns with just the copy changed.
    rt.document.layers = std::move(staged);
    return rt.finish((word == "NEW" ? "Layer created: " : "Current layer: ") + token, true);
}

// Works on the live table, as the erase is the single change. The use test comes first, so a
// current layer that still holds something is refused as not empty rather than as current.
CommandReply layerDelete(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    const auto id = layerId(doc.layers, token);
    if (!id) return rt.fail("Layer not found.");
    if (layerHasGeometry(doc.geometry, *id, &doc.blocks)) return rt.fail("Layer is not empty.");
    if (!doc.layers.erase(*id)) return rt.fail("Cannot delete layer 0/current layer.");
    return rt.finish("Layer deleted", true);
}

// Each pair of opposite words shares one setter, and the word itself supplies the flag: THAW
// passes the second test and calls setFrozen with false. The pairs do not overlap, so at most one
// setter runs; a word outside them leaves ok false and is rejected.
CommandReply layerState(CommandRuntime& rt, const std::string& word, const std::string& token) {
    LayerTable& layers = rt.document.layers;
    const auto id = layerId(layers, token);
    if (!id) return rt.fail("Layer not found.");
    bool ok = false;
    if (word == "ON" || word == "OFF") ok = layers.setOn(*id, word == "ON");
    if (word == "FREEZE" || word == "THAW") ok = layers.setFrozen(*id, word == "FREEZE");
    if (word == "LOCK" || word == "UNLOCK") ok = layers.setLocked(*id, word == "LOCK");
    if (word == "PLOT" || word == "NOPLOT") ok = layers.setPlottable(*id, word == "PLOT");
    if (!ok) return rt.fail("Layer state change rejected.");
    return rt.finish("Layer " + word + ": " + token, true);
}

// RENAME, COLOR and LTYPE: the layer first, kept as its decimal id, then the value.
CommandReply layerValue(CommandRuntime& rt, const std::string& word, const std::string& token) {
    LayerTable& layers = rt.document.layers;
    // words[0] is the option and words[1] the layer, so fewer than two words means this token
    // names the layer. For COLOR on a layer Walls with id 4, this pass leaves {"COLOR", "4"} and
    // the next token is read as the color.
    if (rt.words.size() < 2) {
        const auto id = layerId(layers, token);
        if (!id) return rt.fail("Layer not found.");
        rt.words.push_back(std::to_string(*id));
        rt.setPrompt();
        return replyOk(rt.prompt);
    }
    // The text is what the pass above made with std::to_string from a 32-bit id, so stoul can
    // parse it and the cast loses nothing. A refusal below does not drop either word.
    const auto id = static_cast<std::uint32_t>(std::stoul(rt.words[1]));
    if (word == "RENAME") {
        if (const char* refused = layerNameRefusal(token)) return rt.fail(refused);
        if (!layers.rename(id, token)) return rt.fail("Cannot rename layer.");
        return rt.finish("Layer renamed: " + token, true);
    }
    if (word == "COLOR") {
        // An unreadable color and a refusal by the table share one message; the parse is tested
        // first because the setter needs its value.
        const auto color = colorFromHex(token);
        if (!color || !layers.setColor(id, *color)) return rt.fail("Color must be #RRGGBB.");
    } else if (!layers.setLinetype(id, token)) {
        return rt.fail("Invalid linetype.");
    }
    return rt.finish("Layer " + word + " updated", true);
}

// The number of held words is the state. None: the token is an option, or empty or "?" for the
// summary. One: it is the layer or name the option works on. RENAME, COLOR and LTYPE hold a second
// word and take one more token.
CommandReply layerStep(CommandRuntime& rt, const std::string& token) {
    if (rt.words.empty()) {
        if (token.empty() || token == "?") return rt.finish(layerSummary(rt.document.layers), false);
        // Held in upper case, so the later comparisons can be exact while the user may type any
        // case.
        const std::string word = upperAscii(token);
        // An unknown word is refused here rather than held: held, every later value would fail with it.
        if (!knownLayerOption(word)) return rt.fail(kLayerOptions);
        rt.words.push_back(word);
        rt.setPrompt();
        return replyOk(rt.prompt);
    }
    const std::string word = rt.words.front();
    if (word == "NEW" || word == "MAKE") return layerCreate(rt, word, token);
    if (word == "SET") {
        LayerTable& layers = rt.document.layers;
        const auto id = layerId(layers, token);
        if (!id || !layers.setCurrent(*id)) return rt.fail("Cannot set current layer.");
        // Reports the stored name, since the token may have been an id.
        return rt.finish("Current layer: " + layers.current().name, true);
    }
    if (word == "DELETE") return layerDelete(rt, token);
    if (word == "RENAME" || word == "COLOR" || word == "LTYPE") return layerValue(rt, word, token);
    // Only the eight on/off style words are left here; the others returned above.
    if (knownLayerOption(word)) return layerState(rt, word, token);
    // Not a word the option step keeps; drop it so the option can be given again.
    rt.words.clear();
    // The prompt is renewed after the words are cleared, so that it is built from the emptied
    // state.
    rt.setPrompt();
    return rt.fail(kLayerOptions);
}

// --- LAYERADD, LAYERDELETE ---

std::string nextAutoLayerName(const LayerTable& layers) {
    // Takes the lowest free number, so gaps are filled: with "Layer 1" and "Layer 3" present it
    // gives "Layer 2".
    for (int n = 1; n <= 999999; ++n) {
        std::string candidate = "Layer " + std::to_string(n);
        if (!layers.find(candidate)) return candidate;
    }
    // Not checked against the table; if the name is taken, it is left to the create call in
    // beginLayerAdd to refuse it.
    return "Layer New";
}

// Completes within begin. Create and switch run on a copy, so a failed switch does not leave a
// stray new layer behind.
std::optional<CommandReply> beginLayerAdd(CommandRuntime& rt) {
    LayerTable& layers = rt.document.layers;
    const std::string name = nextAutoLayerName(layers);
    LayerTable staged = layers;
    const auto id = staged.create(name);
    if (!id || !staged.setCurrent(*id)) return rt.failImmediate("LAYERADD failed.");
    layers = std::move(staged);
    return rt.finish("Layer added/current: " + name + " (#" + std::to_string(*id) + ")", true);
}

std::optional<CommandReply> beginLayerDelete(CommandRuntime& rt) {
    Document& doc = rt.document;
    const LayerRecord& current = doc.layers.current();
    if (current.id == 0) return rt.failImmediate("Layer 0 cannot be deleted.");
    if (layerHasGeometry(doc.geometry, current.id, &doc.blocks)) return rt.failImmediate("Current layer is not empty.");
    // Name and id are copied because current refers into the live table, which is replaced below
    // before the reply uses the name.
    const std::string name = current.name;
    const std::uint32_t id = current.id;
    // The switch to layer 0 and the erase stand or fall together.
    LayerTable staged = doc.layers;
    // The order matters: the layer being erased is the current one, and the table does not erase
    // its current layer.
    if (!staged.setCurrent(0) || !staged.erase(id)) return rt.failImmediate("LAYERDELETE failed.");
    doc.layers = std::move(staged);
    return rt.finish("Layer deleted: " + name + "; current layer = 0", true);
}

// --- LAYERADDMULTI, LAYERDELETEMULTI ---

std::string addManyPrompt(const CommandRuntime&) { return "Layer names separated by comma/semicolon:"; }

CommandReply addManyStep(CommandRuntime& rt, const std::string& token) {
    const std::vector<std::string> names = splitLayerList(token);
    if (names.empty()) return rt.fail("Enter layer names separated by comma/semicolon:");
    // Every name is checked before anything is created, so the refusal can say which one is at
    // fault.
    for (const std::string& name : names)
        if (const char* refused = layerNameRefusal(name)) return rt.fail("LAA: " + name + ": " + refused);
    LayerTable staged = rt.document.layers;
    const std::vector<std::uint32_t> ids = staged.createMany(names);
    // One name not created refuses the whole list. The size test must stay first: names is not
    // empty here, so past it ids.back() exists.
    if (ids.size() < names.size() || !staged.setCurrent(ids.back()))
        return rt.fail("LAA failed: empty, duplicate, or existing layer name.");
    rt.document.layers = std::move(staged);
    return rt.finish("LAA added " + std::to_string(ids.size()) + " layer(s); current: " + names.back(), true);
}

std::string deleteManyPrompt(const CommandRuntime&) { return "Empty layer names/ids separated by comma/semicolon:"; }

CommandReply deleteManyStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    const std::vector<std::string> pieces = splitLayerList(token);
    if (pieces.empty()) return rt.fail("Enter layer names/ids separated by comma/semicolon:");
    // Gathered once before the loop, so a long list of layers does not walk all entities again for
    // each piece.
    const std::unordered_set<std::uint32_t> used = layersInUse(doc.geometry, doc.blocks);
    std::vector<std::uint32_t> ids;
    std::unordered_set<std::uint32_t> taken;
    for (const std::string& piece : pieces) {
        const auto id = layerId(doc.layers, piece);
        if (!id) return rt.fail("LAD: layer not found: " + piece);
        if (*id == 0) return rt.fail("Layer 0 cannot be deleted.");
        if (used.count(*id)) return rt.fail("LAD: layer is not empty: " + piece);
        // A layer given twice, say by name and by id, is kept once. With Walls as layer 4, "Walls,
        // 4" erases one layer and the reply counts one.
        if (taken.insert(*id).second) ids.push_back(*id);
    }
    LayerTable staged = doc.layers;
    // If the current layer is on the list, layer 0 takes over before the erase. Layer 0 cannot be
    // on the list itself, as the loop refuses it.
    if (taken.count(staged.currentId()) && !staged.setCurrent(0))
        return rt.fail("LAD could not stage current layer switch to 0.");
    if (!staged.eraseMany(ids)) return rt.fail("LAD failed.");
    doc.layers = std::move(staged);
    return rt.finish("LAD deleted " + std::to_string(ids.size()) + " empty layer(s).", true);
}

// --- LAYERMETA ---

std::string yesNo(bool v) { return v ? "yes" : "no"; }

std::string layerMetaReport(const LayerRecord& r) {
    std::string text = "LAYER SOURCE PROPERTIES / " + r.name + "\n";
    // A source ACI of -32768 is shown as unknown; any other number is printed as it is.
    text += "RGB " + colorToHex(r.color) +
            " / source ACI: " + (r.sourceAci == -32768 ? std::string("unknown") : std::to_string(r.sourceAci)) + "\n";
    text += "Source TrueColor: " + yesNo(r.sourceTrueColor) + "\n";
    text += "Source lineweight (DXF 370, 1/100 mm): " + std::to_string(r.sourceLineweight) + "\n";
    text += "Source transparency (DXF 440 alpha): " + std::to_string(unsigned{r.sourceTransparency}) + "\n";
    text += "Source plot style handle (DXF 390): " +
            (r.sourcePlotStyleHandle.empty() ? std::string("unknown") : r.sourcePlotStyleHandle) + "\n";
    text += "Linetype: " + r.linetype + "\n";
    text += "Visibility: " + std::string(r.on ? "on" : "off") + " / frozen: " + yesNo(r.frozen) +
            " / locked: " + yesNo(r.locked) + " / plottable: " + yesNo(r.plottable) + "\n";
    text += "NOTE: source metadata is informative; CTB remains authoritative for plot weight.";
    return text;
}

// Built without the runtime, so the one-line form reports and leaves a command's held words and
// step alone.
CommandReply layerMetaReply(const LayerRecord& layer) {
    CommandReply reply = replyOk("LAYERMETA: " + layer.name);
    reply.action = CommandAction::ShowReport;
    reply.extra = layerMetaReport(layer);
    return reply;
}

// One token means the command word alone and reports the current layer. The second token is looked
// up by name only, not through layerId, so a number here is taken as a name.
CommandReply layerMetaLine(CommandRuntime& rt, const std::vector<std::string>& tokens, const std::string&) {
    const LayerTable& layers = rt.document.layers;
    if (tokens.size() > 2) return rt.fail("LAYERMETA [layer name]");
    if (tokens.size() == 1) return layerMetaReply(layers.current());
    const auto id = layers.find(tokens[1]);
    if (!id) return rt.fail("LAYERMETA: layer not found");
    // The view can be dereferenced because the id was just found in this same table.
    return layerMetaReply(*layers.view(*id));
}

// Reached through start (the Space key, a repeat): the one-line form for the current layer.
std::optional<CommandReply> beginLayerMeta(CommandRuntime& rt) {
    // A copy rather than a reference, so the report does not depend on what actionReply does to
    // the runtime.
    const LayerRecord layer = rt.document.layers.current();
    CommandReply reply = rt.actionReply(CommandAction::ShowReport, "LAYERMETA: " + layer.name);
    reply.extra = layerMetaReport(layer);
    return reply;
}

}  // namespace

// LAYERADD and LAYERDELETE have only a begin: each of its paths returns a reply, so no step or
// prompt is needed. LAYER and the two MULTI commands have no begin and do their work in step.
// LAYERMETA can be reached both ways, and both build the same report.
void addLayerCommands(CommandHandlerTable& table) {
    table.add("LAYER", {.step = layerStep, .prompt = layerOptionPrompt});
    table.add("LAYERADD", {.begin = beginLayerAdd});
    table.add("LAYERDELETE", {.begin = beginLayerDelete});
    table.add("LAYERADDMULTI", {.step = addManyStep, .prompt = addManyPrompt});
    table.add("LAYERDELETEMULTI", {.step = deleteManyStep, .prompt = deleteManyPrompt});
    table.add("LAYERMETA", {.begin = beginLayerMeta, .wholeLine = layerMetaLine});
}

}  // namespace ov
