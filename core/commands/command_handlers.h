#pragma once
// How the runtime reaches each command's own behaviour: a table from canonical name to handler. A command
// family lives in its own files and adds its handlers with one registration call in command_handlers.cpp.
// A runtime command without a handler is recognised by start but answers that it is not available.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command_reply.h"

namespace ov {

class CommandRuntime;

struct CommandHandler {
    // Runs when start opens the command, after the guards and the common bookkeeping: a reply ends the
    // command at once (immediate and host-action forms); nothing opens it interactively at step 0.
    std::optional<CommandReply> (*begin)(CommandRuntime&) = nullptr;
    // One token (possibly empty: Enter) for the current step.
    CommandReply (*step)(CommandRuntime&, const std::string& token) = nullptr;
    // The current step's prompt text; setPrompt appends the numeric default. Null: the built-in prompt.
    std::string (*prompt)(const CommandRuntime&) = nullptr;
    // Whether the current step takes the rest of a line as one free-text answer. Null: free text exactly
    // while inputRole() is 2.
    bool (*freeText)(const CommandRuntime&) = nullptr;
    // The whole-line form of this word, run by submit while idle with the tokens as split and the line as
    // typed. Only the words LAYERMETA, RUDEZAV (with arguments), PATLIST, PATLOAD, HATCHINFO, HATCHEDIT,
    // HATCHSCALE, HATCHROTATE, HATCHMATCH, HATCH (with arguments), SOLAR, MAKE2D (with arguments) and
    // SOLARHEIGHT have one; submit records repeat and the solar revision for them.
    CommandReply (*wholeLine)(CommandRuntime&, const std::vector<std::string>& tokens,
                              const std::string& line) = nullptr;
};

class CommandHandlerTable {
public:
    // A later registration of the same name replaces the earlier one.
    void add(std::string name, const CommandHandler& handler);
    const CommandHandler* find(std::string_view name) const;

private:
    std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// The handlers of this build.
const CommandHandlerTable& builtinCommandHandlers();

// Registration of the command families, one function per family file.
void addHostActionCommands(CommandHandlerTable& table);
void addChainDrawingCommands(CommandHandlerTable& table);
void addShapeCommands(CommandHandlerTable& table);
void addAnnotationCommands(CommandHandlerTable& table);
void addDrawingSettingsCommands(CommandHandlerTable& table);
void addLayerCommands(CommandHandlerTable& table);
void addInquiryCommands(CommandHandlerTable& table);
void addTransformCommands(CommandHandlerTable& table);
void addDeleteMatchCommands(CommandHandlerTable& table);
void addArraySplitCommands(CommandHandlerTable& table);
void addReshapeCommands(CommandHandlerTable& table);
void addSelColorCommand(CommandHandlerTable& table);
void addHatchCommands(CommandHandlerTable& table);
void addSolarHeightCommands(CommandHandlerTable& table);
void addSurfaceCommands(CommandHandlerTable& table);
void addBlockCommands(CommandHandlerTable& table);
void addReferenceEditCommands(CommandHandlerTable& table);
void addXclipCommand(CommandHandlerTable& table);
void addMviewCommand(CommandHandlerTable& table);
void addSearchCommands(CommandHandlerTable& table);
void addLeakScreenCommands(CommandHandlerTable& table);

}  // namespace ov
