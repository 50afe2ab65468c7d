// The drawing-wide data of a stage: linetype scales, layers with every property, paper-space viewports.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/document/layout_viewport_document.h"
#include "drawing_settings.h"
#include "import/dwg/dwg_staging.h"

namespace ov {

namespace {

// NaN, infinite, zero and negative scales, and those up to 1e-12, become 1.0, so what is stored is
// finite and positive.
double positiveScale(double v) { return std::isfinite(v) && v > 1e-12 ? v : 1.0; }

LayoutViewport viewportOf(const DwgStagedEntity& e) {
    LayoutViewport v;
    v.handle = e.handle;
    v.id = e.viewportId;
    // The staged status is unsigned; capping it at 0x7FFFFFFF keeps the cast from turning a large
    // value negative.
    v.status = static_cast<std::int32_t>(std::min<std::uint32_t>(e.viewportStatus, 0x7FFFFFFF));
    v.paperCenter = e.point;
    v.paperSize = {e.widthFactor, e.height};  // the stage keeps the paper width in widthFactor
    v.viewCenter = e.viewCenter;
    v.viewHeight = e.viewHeight;
    v.viewTarget = {e.viewTarget.x, e.viewTarget.y, e.viewTargetZ};
    v.viewDirection = {e.viewDirection[0], e.viewDirection[1], e.viewDirection[2]};
    v.twist = e.twistAngle;
    v.snapBase = e.snapBase;
    v.snapSpacing = e.snapSpacing;
    v.gridSpacing = e.gridSpacing;
    v.flags = e.statusFlags;
    v.frozenLayers = e.frozenLayers;
    v.renderMode = e.renderMode;
    v.boundaryHandle = e.clipBoundaryHandle;
    // Comes last, so the plain copies above cannot overwrite what it sets.
    if (!e.viewportOn) setLayoutViewportOn(v, false);
    return v;
}

}  // namespace

// Replaces the document's layers, viewports, scales and linetypes with those of the stage. The
// work is done in place: on a false return the layer table is already reset and the old viewports
// are gone, while layerIds is left untouched.
bool DwgStaging::applyDocumentMetadata(const DwgStagingDocument& stage, Document& document,
                                       std::vector<std::uint32_t>* layerIds, std::vector<std::string>* notes,
                                       std::string* error) {
    LayerTable& layers = document.layers;
    layers.reset();
    document.layoutViewports.clear();
    document.ltscale = positiveScale(stage.ltScale);
    document.celtscale = positiveScale(stage.celtScale);
    // As the DXF import takes them; the stage has its lengths in millimetres already.
    document.linetypes = stage.linetypes;
    const DwgStagedDimensionHeader& d = stage.dimensions;
    adoptDimensionHeader(
        document,
        {d.textHeight, d.arrowSize, d.extOffset, d.extOverrun, d.tickSize, d.scale, d.decimals, {}, {}, {}, {}}, 1.0);

    // Parallel to stage.layers: ids[i] is the document's id for staged layer i, the mapping handed
    // back through layerIds.
    std::vector<std::uint32_t> ids;
    ids.reserve(stage.layers.size());
    for (const DwgStagedLayer& l : stage.layers) {
        // Layer "0" takes id 0 without a lookup, so it is neither searched for nor created.
        std::uint32_t id = 0;
        if (l.name != "0") {
            // Looking before creating lets a repeated name share one id; the properties of the
            // later staged layer then overwrite those of the earlier one.
            std::optional<std::uint32_t> found = layers.find(l.name);
            if (!found) found = layers.create(l.name);
            if (!found) {
                if (error) *error = "failed creating DWG layer: " + l.name;
                return false;
            }
            id = *found;
        }
        ids.push_back(id);
        // The table keeps its current layer on and thawed whatever is asked.
        layers.setColor(id, l.color & 0xFFFFFFu);
        layers.setOn(id, l.on);
        layers.setFrozen(id, l.frozen);
        layers.setLocked(id, l.locked);
        layers.setPlottable(id, l.plottable);
        layers.setLinetype(id, l.linetype);
    }
    // The source properties go into a copy of the records, which is handed back whole. The copy is
    // taken after the setters have run, so it carries their results too.
    std::vector<LayerRecord> records = layers.records();
    std::unordered_map<std::uint32_t, std::size_t> recordOf;
    recordOf.reserve(records.size());
    // Maps a layer id to its position in the copy, since ids need not equal positions.
    for (std::size_t k = 0; k < records.size(); ++k) recordOf.emplace(records[k].id, k);
    for (std::size_t i = 0; i < stage.layers.size(); ++i) {
        const auto found = recordOf.find(ids[i]);
        if (found == recordOf.end()) continue;
        LayerRecord* rec = &records[found->second];
        const DwgStagedLayer& l = stage.layers[i];
        rec->sourceAci = l.aci;
        rec->sourceTrueColor = l.hasTrueColor;
        rec->sourceLineweight = l.lineweight;
        rec->sourceTransparency = l.transparency;
        rec->sourcePlotStyleHandle = l.plotStyleHandle;
    }
    if (!layers.replace(std::move(records), layers.currentId())) {
        if (error) *error = "Invalid DWG layer metadata";
        return false;
    }

    for (const DwgStagedEntity& e : stage.entities) {
        // A negative ownerBlock means the entity belongs to no block; viewports inside block
        // definitions are passed over.
        if (e.type != dwg_staged::kViewport || e.ownerBlock >= 0) continue;
        LayoutViewport v = viewportOf(e);
        // Accepted viewports are appended before the next one is numbered, so the document asked
        // here already holds them.
        if (v.id == 0) v.id = nextLayoutViewportId(document);
        std::string reason;
        // A rejected viewport does not fail the import: it is left out, with a note if the caller
        // wants notes.
        if (validateLayoutViewport(v, &reason)) {
            document.layoutViewports.push_back(std::move(v));
        } else if (notes) {
            notes->push_back("VIEWPORT " + e.handle + " rejected: " + reason);
        }
    }
    if (layerIds) *layerIds = std::move(ids);
    return true;
}

}  // namespace ov
