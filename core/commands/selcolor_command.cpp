// SELCOLOR: everything that shows the display colour of one reference object, native or imported. The
// reference is the first selected imported object, else the one selected entity, else a typed or picked id.
#include <string>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/color_hex.h"
#include "core/interaction/selection_hits.h"

namespace ov {

namespace {

constexpr const char* kSelectOne = "Select one reference object:";
constexpr const char* kNoColor = "Could not resolve the selected object's display color.";

// Both routes find the matching objects first and replace the selection only when a colour was
// resolved, so a refusal leaves the selection as it was.
CommandReply selColorStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    std::optional<std::uint64_t> seed;
    const std::string word = upperAscii(token);
    if (word == "CURRENT" || token.empty()) {
        // An imported selection wins over native entities. Only its first object serves as
        // reference, however many are selected.
        if (!doc.selectedImported.empty()) {
            const std::optional<ResolvedColorSelection> found =
                selectSemanticByResolvedColor(doc, doc.selectedImported.front());
            if (!found) return rt.fail(kNoColor);
            combineLogicalSelection(doc, found->hits, SelectionCombine::Replace);
            // The count is read after the replacement, so it gives the new selection, not the old
            // one.
            return rt.finish(std::to_string(doc.selectedImported.size()) + " imported object(s) selected for " +
                                 colorToHex(found->color),
                             false);
        }
        // Exactly one entity is required: none gives no reference, and two could show different
        // colours.
        if (doc.selectedEntities.size() != 1) return rt.fail(kSelectOne);
        seed = doc.selectedEntities.front();
    } else {
        seed = CommandParser::entityId(token);
        // A number that parses but names no entity is refused like unreadable input, with the same
        // prompt for another try.
        if (!seed || !doc.geometry.exists(*seed)) return rt.fail(kSelectOne);
    }
    const std::optional<ResolvedColorSelection> found = selectLogicalByResolvedColor(doc, *seed);
    if (!found) return rt.fail(kNoColor);
    combineLogicalSelection(doc, found->hits, SelectionCombine::Replace);
    return rt.finish(
        std::to_string(doc.selectedEntities.size()) + " object(s) selected for " + colorToHex(found->color), false);
}

std::string selColorPrompt(const CommandRuntime&) { return "Select reference object:"; }

}  // namespace

// There is no begin handler, so even an existing selection is taken up through selColorStep, by an
// empty token or CURRENT.
void addSelColorCommand(CommandHandlerTable& table) {
    table.add("SELCOLOR", {.step = selColorStep, .prompt = selColorPrompt});
}

}  // namespace ov
