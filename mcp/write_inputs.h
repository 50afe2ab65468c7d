#pragma once
// How each command-preview tool reads its typed inputs. A tool that acts on objects takes them first: the
// entities (and, where the command takes them, block instances) named by the leading inputs become the
// selection the command starts with, as a user selects before typing a command; without them the committed
// selection is used. The layer tools take a layer name as their one input. Everything else is answered in
// order, as typed at the command's prompts. Each tool's row names its plan (tool_parts.h) and describes
// these same rules to clients.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mcp/service.h"
#include "mcp/tools.h"

namespace ov::mcp {

// One answer to the runtime, in order.
struct CommandStep {
    InvocationInput input;
    std::size_t origin = 0;       // 1-based position among the client's inputs; 0 for a word the tool adds
    bool whole = false;           // a token given to the step as one answer, blanks included
    bool startsCommand = false;   // a command word given once the previous command has finished
    bool currentLayerId = false;  // the id of the current layer, as it is when this step is reached
};

struct CommandPlan {
    // The objects the command starts with; without them the committed selection is kept, unless the first
    // answer is ALL, which the command's object prompt takes, when the command starts with none.
    bool objectsGiven = false;
    // The command moves, turns or mirrors its objects in place: its preview holds each of them.
    bool editsInPlace = false;
    bool noSelection = false;
    std::vector<std::uint64_t> entities;
    std::vector<std::uint64_t> blocks;
    std::vector<CommandStep> steps;
    // create_layer with a name: the layer LAYERADD adds is renamed to it.
    std::string newLayerName;
};

// An input as a client wrote it, for messages: token "10", point (1, 2), entity 5, block 3.
std::string describeInput(const InvocationInput& input);

}  // namespace ov::mcp
