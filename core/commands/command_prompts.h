#pragma once
// Prompt texts that the command language fixes for several families: FILLET's live-value prompts, the
// option lists of LAYER and DIMSTYLE, and the operand prompt of the BOOLEAN commands. setPrompt uses them
// for a command whose handler has no prompt of its own.

#include <optional>
#include <string>

namespace ov {

class CommandRuntime;

std::string filletPrompt(const CommandRuntime& rt);
std::string layerOptionPrompt(const CommandRuntime& rt);
std::string dimstylePrompt(const CommandRuntime& rt);

// The fixed prompt of the active command when the command language gives one; none otherwise.
std::optional<std::string> builtinPrompt(const CommandRuntime& rt);

}  // namespace ov
