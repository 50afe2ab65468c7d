#pragma once
// Stateless helpers of the panels: the layer panel's rows copied from a layer table, the property rows of
// the Prop page, and the shortened block tree listing of the report sheet, where runs of like leaf lines
// under one parent show once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/layer_table.h"

namespace ov {
struct Document;
}

namespace ov::ui_common {

struct LayerPanelRow {
    std::uint32_t layerId = 0;
    std::string name;
    std::uint32_t color = 0;  // 0xRRGGBB
    std::string linetype;
    bool current = false;
    bool on = true;
    bool frozen = false;
    bool locked = false;
    bool plottable = true;
};

// One row per layer in the table's own order.
std::vector<LayerPanelRow> makeLayerPanelRows(const ov::LayerTable& table);

// The Prop page's first three rows (label and value): the selected entities' layer, colour and linetype,
// "*VARIES*" where they differ, "ByLayer" ones with what the layer gives; with nothing selected, the current
// layer's ("Current", its colour, its linetype), which new objects take.
struct PropertyRow {
    std::string label;
    std::string value;
};
std::vector<PropertyRow> propertyRows(const ov::Document& document);

namespace blocktree {

// What a line lists, for grouping like siblings: "DEF:<name>", "INSERT:<name>",
// "INSTANCE:<column of #>:<label>[:MIRRORED]"; empty when the line has no recognisable shape.
std::string groupKey(std::string_view line);
// The lines to show: with collapse, each run of leaf siblings sharing a key under one parent shows its first
// line with a count of the hidden rest; without, a copy.
std::vector<std::string> visible(const std::vector<std::string>& lines, bool collapse);

}  // namespace blocktree

}  // namespace ov::ui_common
