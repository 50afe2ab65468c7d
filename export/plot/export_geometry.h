#pragma once
// The flat, plottable geometry of a document: every block instance expanded into world-placed copies of its
// leaf entities, the hidden sources of block content left out, entities on layers that do not plot dropped,
// and ByLayer colour and linetype replaced by the layer's. The PDF plot draws from it.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/drawing/block_manager.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/geometry_store.h"

namespace ov {

struct Document;
class LayerTable;

// The most block leaves one expansion may reach; deeper or wider block graphs are refused.
inline constexpr std::uint64_t kMaxExportLeaves = 100000000;

// Copies one resolved leaf inside `target` (the store that holds the leaf entity) with the leaf's world
// transform, gives a text copy the leaf's attribute text and clears the block-content flag of the copy; with
// `layers`, a copy of a leaf on layer 0 goes on its reference's layer when the table holds it.
// Returns the copy's id, 0 when nothing was copied.
std::uint64_t materializeResolvedLeaf(GeometryStore& target, const BlockManager::ResolvedLeaf& leaf,
                                      const LayerTable* layers = nullptr);

// A new store with fresh ids (from 1), dimensions replaced by what they draw. The document is only read. Throws
// std::runtime_error "export geometry exceeds 100,000,000 block leaves" before anything is copied when the block
// instances reach more leaves.
GeometryStore makeExportGeometry(const Document& document);

// The clips that block leaves were reached through, by the id of their copy in the export geometry: the
// geometry itself is not clipped, who draws it clips it. The regions are the document's own.
using ExportClips = std::unordered_map<std::uint64_t, std::vector<ClipStackEntry>>;

// What a plot draws: a copy of the document whose own entities and blocks are its export geometry, made in
// place in the copy's store (its own entities keep their ids; dimensions stay whole, for the renderer draws them
// as the canvas does), and whose references, placed views, imported drawing and settings are the document's. `clips`
// receives the clips of the flattened leaves; they point into the document, which must outlive them.
Document exportDocument(const Document& document, ExportClips& clips);

}  // namespace ov
