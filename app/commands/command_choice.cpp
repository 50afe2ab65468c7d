// What a click on a control or a chosen command identifier runs: the window's own word of that id, else the
// command entered in the command line as if typed.

#include <algorithm>
#include <string_view>

#include "app/commands/command_alias_expansion.h"
#include "app/commands/command_index.h"
#include "app/commands/commands.h"
#include "core/commands/command_parser.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Commands;
using ov::app::WordCall;
using ov::app::WordRow;

void Commands::invoke(const std::string& rawId) {
    const std::string id = ov::expandCommandAlias(rawId);
    // The LISP words and the command words of switched-on scripts, as typed.
    if (handleLispCommand(id)) return host.draw(false);
    // A control's own id ("$...", exactly) and a word that needs no idle command line run at once; a command
    // word is entered as chosen.
    const WordCall call = WordCall::of(id, false);
    const bool ownId = !id.empty() && id.front() == '$';
    if (const WordRow* row = host.words.find(call.first()); row && (ownId ? id == call.first() : !row->needsIdle))
        if (row->handler(call)) return;
    chooseCommandEntry(id);
}

void Commands::chooseCommandEntry(const std::string& command) {
    if (!host.runtime.activeCommand.empty() || host.runtime.inputRole() != 0 || flowsState.pendingFileAction != 0) {
        host.statusText = "Finish or cancel the current input before choosing another command";
        host.draw(true);
        return;
    }
    const std::vector<std::string> known = ov::ui_common::compiledIndexedCommands();
    if (command.empty() || command.find_first_of(" \t\n\r") != std::string::npos ||
        std::find(known.begin(), known.end(), ov::CommandParser::canonicalCommand(command)) == known.end()) {
        host.statusText = "This command is unavailable";
        host.draw(true);
        return;
    }
    commandLineState.lastChosenCommand = command;
    commandLineState.commandText = command;
    if (host.display && host.window) XSetInputFocus(host.display, host.window, RevertToParent, CurrentTime);
    submitInput();
}
