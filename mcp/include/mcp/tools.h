#pragma once
// The tool table of the MCP tool server: every tool, one row each, in the order "tools/list" gives them. A
// row holds all there is to a tool: its name, how it presents itself to a client, its input schema, how
// its arguments are read, and what answers it: a read of the live document, a detached preview (of a new
// selection, or of a runtime command), or the commit or discard of a pending preview. Adding a tool is
// adding a row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/service.h"
#include "util/json/json.h"

namespace ov::mcp {

struct ToolSpec;

// What answers a call of the tool.
enum class ToolRoute : std::uint8_t {
    Read,           // read at once from the live document
    Selection,      // a preview of a new selection
    Command,        // a preview of the runtime command `command`
    CommitPreview,  // listed only when the host allows commits
    DiscardPreview,
};

// Which leading inputs of a command tool name the objects its command starts with.
enum class CommandObjects : std::uint8_t {
    None,
    EntitiesAndBlocks,  // block instances too
    One,                // exactly one entity
    TwoOrMore,          // two entities or more
    EntitiesThenPath,   // the last entity of the run is the path, not one of the objects
    Entities,
};

// How a client may treat a tool: its title, and whether it leaves the drawing alone, would (once committed)
// take back or overwrite what the drawing holds, and gives the same outcome when called again. Every tool
// acts on the one served drawing only.
struct ToolPresentation {
    const char* title = "";
    bool readOnly = false;
    bool destructive = false;
    bool idempotent = false;
};

struct ToolSpec {
    std::string_view name{};
    ToolPresentation presentation{};
    const char* description = "";
    json::Value (*inputSchema)(const ToolSpec&) = nullptr;
    ToolRoute route = ToolRoute::Read;
    bool deterministic = false;    // the result depends only on the document and the arguments
    bool detachedPreview = false;  // a write runs on a private copy until committed

    // Read tools: the arguments, then the answer.
    bool (*readArguments)(const json::Value& arguments, ReadArguments& out, std::string* error) = nullptr;
    ReadResult (*read)(const Gateway& gateway, const ReadArguments& arguments) = nullptr;

    // Preview tools: the typed inputs, read from the arguments.
    bool (*readInputs)(const json::Value& arguments, std::vector<InvocationInput>& out, std::string* error) = nullptr;
    // Command tools: the runtime command word, the objects its leading inputs name, what the catalogue says
    // of the inputs, and the plan of answers made of them over the live document (false with the reason).
    std::string_view command{};
    CommandObjects objects = CommandObjects::None;
    const char* inputsDescription = "";
    bool (*plan)(const ToolSpec& row, std::span<const InvocationInput> inputs, const Document& live, CommandPlan& plan,
                 std::string* error) = nullptr;

    // Never acts on the live document directly: a detached preview.
    bool writes() const { return route == ToolRoute::Selection || route == ToolRoute::Command; }
    // Commits or discards a preview, rather than acting on the drawing.
    bool managesPreviews() const { return route == ToolRoute::CommitPreview || route == ToolRoute::DiscardPreview; }
};

extern const std::span<const ToolSpec> kTools;

// The row whose name equals `name` byte for byte, or null.
const ToolSpec* findTool(std::string_view name);

}  // namespace ov::mcp
