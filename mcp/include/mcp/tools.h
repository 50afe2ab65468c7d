#pragma once
// The tool table of the MCP tool server: every tool that acts on the drawing, by name, with the contract
// flags that route it (read now, or preview first) and the runtime command word behind each command
// preview. "commit_preview" and "discard_preview" manage previews and are not rows of it.

#include <array>
#include <cstdint>
#include <string_view>

namespace ov::mcp {

struct ToolSpec {
    std::uint8_t kind = 0;  // the row's position; picks description, schema and handler
    std::string_view name;
    bool writes = false;           // never acts on the live document directly: a detached preview
    bool deterministic = false;    // the result depends only on the document and the arguments
    bool detachedPreview = false;  // the write runs on a private copy until committed
    std::uint8_t effect = 0;       // 0 not a write, 1 the runtime command `command`, 2 a new selection
    std::string_view command;
};

// Rows 0 to 6 read, row 7 replaces the selection, rows 8 to 16 drive a runtime command.
// clang-format off
inline constexpr std::array<ToolSpec, 17> kTools{{
    {0, "get_document_info", false, true, false, 0, ""},
    {1, "get_selection", false, true, false, 0, ""},
    {2, "get_layers", false, true, false, 0, ""},
    {3, "get_entity", false, true, false, 0, ""},
    {4, "query_xrefs", false, true, false, 0, ""},
    {5, "measure_distance", false, true, false, 0, ""},
    {6, "measure_area", false, true, false, 0, ""},
    {7, "select_entities", true, true, true, 2, ""},
    {8, "set_current_layer", true, true, true, 1, "LAYER"},
    {9, "create_layer", true, true, true, 1, "LAYERADD"},
    {10, "move", true, true, true, 1, "MOVE"},
    {11, "rotate", true, true, true, 1, "ROTATE"},
    {12, "mirror", true, true, true, 1, "MIRROR"},
    {13, "offset", true, true, true, 1, "OFFSET"},
    {14, "join", true, true, true, 1, "JOIN"},
    {15, "arraycurve", true, true, true, 1, "ARRAYCURVE"},
    {16, "planarsrf", true, true, true, 1, "PLANARSRF"},
}};
// clang-format on

// The first row whose name equals `name` byte for byte, or null.
constexpr const ToolSpec* findTool(std::string_view name) {
    for (const ToolSpec& tool : kTools)
        if (tool.name == name) return &tool;
    return nullptr;
}

}  // namespace ov::mcp
