#include "core/document/semantic_promotion.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"

namespace ov {

namespace {

bool refuse(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// The user's colour, visibility, lock, plot and linetype choices survive the expansion for every layer the
// expansion has under the same name; the current layer stays current when it exists there.
void keepLayerStates(const LayerTable& from, LayerTable& to) {
    for (const LayerRecord& layer : from.records()) {
        const std::optional<std::uint32_t> id = to.find(layer.name);
        if (!id) continue;
        LayerRecord* target = to.mutableLayer(*id);
        if (!target) continue;
        target->color = layer.color;
        target->on = layer.on;
        target->frozen = layer.frozen;
        target->locked = layer.locked;
        target->plottable = layer.plottable;
        target->linetype = layer.linetype;
    }
    if (const std::optional<std::uint32_t> current = to.find(from.current().name)) to.setCurrent(*current);
}

}  // namespace

bool promoteSemanticDwgToEditable(Document& document, std::string* error, PromotionProgress progress,
                                  DwgMaterializedIds* ids) {
    if (!document.semanticStore) return true;
    if (document.geometry.liveCount() > 0 || !document.blocks.definitions.empty() || !document.blocks.instances.empty())
        return refuse(
            error, "DWG edit promotion refused: native geometry/block edits already coexist with the semantic graph");
    Document scratch;
    std::vector<std::string> warnings;
    std::string message;
    if (!document.semanticStore->materializeEditable(scratch, &warnings, &message, std::move(progress), ids)) {
        if (error) *error = message.empty() ? "DWG edit promotion failed" : message;
        return false;
    }
    keepLayerStates(document.layers, scratch.layers);
    // Everything else of the document (settings, plot styles, references, views) stays; the imported drawing,
    // its derived scene and index, the selections and the edit contexts go with the graph they pointed into.
    Document copy = document;
    copy.geometry = std::move(scratch.geometry);
    copy.blocks = std::move(scratch.blocks);
    copy.layers = std::move(scratch.layers);
    copy.semanticStore.reset();
    copy.packedScene.reset();
    copy.similarIndex.reset();
    copy.selectedEntities.clear();
    copy.selectedBlockInstances.clear();
    copy.selectedImported.clear();
    copy.blockEditStack.clear();
    copy.xrefEditInstance = 0;
    document = std::move(copy);
    return true;
}

}  // namespace ov
