#pragma once
// The DWG bridge's binary staging file, checked field by field and read into a staged drawing; the placement
// of INSERT attributes that every read ends with; the dynamic-block graph of a stage; and turning a stage into
// a document: its drawing-wide data alone, or the whole drawing as editable geometry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/types.h"
#include "import/dwg/staged_model.h"

namespace ov {

struct DwgMaterializedIds;

// Placements of staged block content: the components of every definition and the instances a full expansion
// of the drawing's INSERTs makes (every array cell at every level of nesting), the DXF import's budget.
inline constexpr std::uint64_t kDwgBlockExpansionBudget = 10000000;
inline constexpr const char* kDwgBlockExpansionBudgetMessage = "DWG block expansion exceeds the import budget";

// Those placements of a stage, counted over its block graph without expanding it, saturated at cap + 1.
std::uint64_t dwgStagedPlacements(const DwgStagingDocument& stage, std::uint64_t cap);

// Model space's blocks are drawn down to this many levels of blocks (the block a model-space INSERT places
// is level 1).
inline constexpr std::uint32_t kDwgDrawnBlockLevels = 64;
// The most levels of blocks below model space: 0 without a model-space INSERT.
std::uint32_t dwgStagedNesting(const DwgStagingDocument& stage);

class DwgStaging {
public:
    // Overwrites `document` with the staging file at `path`; true only when every rule of the format holds
    // and its placements (dwgStagedPlacements) keep to kDwgBlockExpansionBudget. On false, *error (when given)
    // holds the first failure; the document holds what was read so far.
    static bool read(const std::filesystem::path& path, DwgStagingDocument& document, std::string* error);

    // LTSCALE, CELTSCALE, the layer table (reset first) and the layout viewports of the model-space VIEWPORT
    // entities. `layerIds`, when given, receives one document layer id per staged layer. Rejected viewports
    // become notes. False with "failed creating DWG layer: " + name or "Invalid DWG layer metadata"; the
    // document then holds part of the layers, so callers apply this to a fresh document.
    static bool applyDocumentMetadata(const DwgStagingDocument& stage, Document& document,
                                      std::vector<std::uint32_t>* layerIds, std::vector<std::string>* notes,
                                      std::string* error);

    using MaterializeProgress = std::function<void(std::size_t, std::size_t, std::string_view)>;

    // The whole stage as an editable document: one block definition per staged block holding its entities as
    // components (nested INSERTs as nested components, never expanded), model-space entities as entities and
    // model-space INSERTs as top-level instances with their attributes and clips. `document` is replaced only
    // on success. Entities the geometry store refuses (a text of zero height, a hatch loop of two points) are
    // left out and counted in a note; exceptions of the store's capacity limits leave the call. `ids`, when
    // given, receives on success the native entities of each model-space entity and the native instance of
    // each model-space INSERT cell, keyed by dwgSemanticId and dwgInstanceKey (semantic_store.h).
    static bool materialize(const DwgStagingDocument& stage, Document& document, std::vector<std::string>* notes,
                            std::string* error, const MaterializeProgress& progress = {},
                            DwgMaterializedIds* ids = nullptr);
};

// The placement of a staged INSERT (or of the array cell at arrayOffset) for a definition based at base.
AffineFunction2D insertFunction(const DwgStagedEntity& insert, Vec2 base, Vec2 arrayOffset);

// Fills the attribute's block-local transform that puts the definition's text where the attribute stands;
// clears hasLocalTransform when the placement cannot be undone (no placement, zero height or scale).
void resolveAttributeLocalTransform(const DwgStagedEntity& insert, Vec2 base, const DwgStagedEntity& definition,
                                    DwgStagedAttribute& attribute);

// Resolves every INSERT attribute against the attribute definition of the same tag in the inserted block.
void resolveDwgDynamicBlockAttributes(DwgStagingDocument& document);

// Variant links of anonymous block definitions ("*U...") to the named dynamic definitions they come from,
// and a dependency order of all definitions.
struct DwgDynamicGraph {
    std::vector<std::uint32_t> order;       // rank per definition, 0 first: hosts before the blocks they insert
    std::vector<std::int32_t> dynamicRoot;  // the named definition a variant ultimately comes from, or -1
    std::uint64_t anonymousDefinitions = 0;
    std::uint64_t sourceMappings = 0;  // valid variant links, every time one is seen
    std::uint64_t resolvedVariants = 0;
    std::uint64_t unresolvedVariants = 0;
    std::uint64_t conflicts = 0;     // definitions given two different direct sources
    std::uint64_t cycleMembers = 0;  // definitions on a cycle of variant links or of the order
};

DwgDynamicGraph inspectDwgDynamicGraph(const DwgStagingDocument& document);

}  // namespace ov
