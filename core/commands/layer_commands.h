#pragma once
// Layer helpers that the layer commands share with other command families: a typed layer reference, the
// emptiness test, the typed list of layers and the one-line listing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class BlockManager;
class GeometryStore;
class LayerTable;

// A layer id when the token is the decimal id of a layer, else the layer of that name (any case). A layer
// named like a number therefore loses to the layer whose id is that number.
std::optional<std::uint32_t> layerId(const LayerTable& layers, const std::string& token);

// Some entity of the store, block components included, or, when blocks are given, a block reference is on the
// layer.
bool layerHasGeometry(const GeometryStore& store, std::uint32_t layer, const BlockManager* blocks = nullptr);

// The token split at ",", ";" and "|", each piece trimmed of blanks and tabs, empty pieces dropped; order
// and duplicates kept.
std::vector<std::string> splitLayerList(const std::string& token);

// "Current layer: Walls | 0, Walls*, Old[OFF][LOCKED]": every layer in table order with its marks.
std::string layerSummary(const LayerTable& layers);

}  // namespace ov
