/*
 * Builds the text that the user sees while a command waits for input. setPrompt asks the active
 * command's handler first, then the fixed prompts, then falls back to the command's name, and adds
 * the remembered number last. The texts are made from the runtime's state at that moment, so
 * setPrompt must run again after a step or option changes.
 */
#include "command_prompts.h"

#include <cstdio>

#include "command_handlers.h"
#include "core/commands/command_runtime.h"

namespace ov {

namespace {

std::string yesNo(bool v) { return v ? "Yes" : "No"; }

std::string filletRadiusText(const CommandRuntime& rt) {
    const auto it = rt.numericMemory.find("FILLET.radius");
    const double r = it == rt.numericMemory.end() ? 1.0 : it->second;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", r);
    return buffer;
}

// Once the first word is in, it replaces the option list: after Rename the prompt is Rename:.
std::string firstWordPrompt(const CommandRuntime& rt, const char* options) {
    return rt.words.empty() ? std::string(options) : rt.words.front() + ":";
}

}  // namespace

// An open option question takes over the prompt. With none open, step 0 asks for the first curve
// and a later step for the second.
std::string filletPrompt(const CommandRuntime& rt) {
    const std::string r = filletRadiusText(rt);
    if (rt.pendingOption == "RADIUS") return "Fillet radius <" + r + ">:";
    if (rt.pendingOption == "TRIM") return "Trim input curves [Yes/No] <" + yesNo(rt.filletTrim) + ">:";
    if (rt.pendingOption == "JOIN") return "Join fillet result [Yes/No] <" + yesNo(rt.filletJoin) + ">:";
    const char* pick =
        rt.step == 0 ? "Select first LINE/ARC near retained end" : "Select second LINE/ARC near retained end";
    return std::string(pick) + " [Radius=" + r + " Trim=" + yesNo(rt.filletTrim) + " Join=" + yesNo(rt.filletJoin) +
           "]:";
}

std::string layerOptionPrompt(const CommandRuntime& rt) {
    return firstWordPrompt(
        rt, "Layer option [?/New/Make/Set/Rename/ON/OFF/Freeze/Thaw/Lock/Unlock/Color/Ltype/Plot/NoPlot/Delete]:");
}

std::string dimstylePrompt(const CommandRuntime& rt) {
    return firstWordPrompt(rt, "DIMSTYLE [Show/Text/Arrow/Type/Tick/TickAngle/Precision/Color/ExtOffset/ExtOver]:");
}

std::optional<std::string> builtinPrompt(const CommandRuntime& rt) {
    const std::string& c = rt.activeCommand;
    if (c == "FILLET") return filletPrompt(rt);
    if (c == "LAYER") return layerOptionPrompt(rt);
    if (c == "DIMSTYLE") return dimstylePrompt(rt);
    // rfind limited to position 0 is a prefix test.
    if (c.rfind("BOOLEAN", 0) == 0) return std::string("Select operands:");
    return std::nullopt;
}

void CommandRuntime::setPrompt() {
    if (!active) {
        prompt = "Command:";
        return;
    }
    std::string text;
    const CommandHandler* handler = handlers_->find(activeCommand);
    if (handler && handler->prompt) {
        text = handler->prompt(*this);
    } else if (auto fixed = builtinPrompt(*this)) {
        text = std::move(*fixed);
    } else {
        text = activeCommand + ":";
    }
    // Text that already contains Space= is left alone, so the default is not shown twice.
    if (previousNumeric() && text.find("Space=") == std::string::npos) text += " <Space=" + previousNumericText() + ">";
    prompt = std::move(text);
}

}  // namespace ov
