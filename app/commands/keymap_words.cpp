// The user keymap's shell words and bindings: read at first use, KEYLIST, KEYRESET, KEYBIND, KEYUNBIND, and a
// bound key submitted to the runtime.

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/kit/input_rules.h"
#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"

using ov::app::Commands;
namespace input = ov::linux_ui::input;

void Commands::ensureUserKeymap() {
    if (commandLineState.userKeymapLoaded) return;
    // A refused file leaves every slot unbound; the built-in keys keep working, so the error is not shown.
    commandLineState.userKeymapRefused = !commandLineState.userKeymap.load(ov::ui_common::userKeymapPath(), nullptr);
    commandLineState.userKeymapLoaded = true;
}

bool Commands::runUserKeyBinding(std::uint64_t sym, unsigned state) {
    const input::Modifiers mods = input::modifiersOf(state);
    std::string name;
    const int f = input::functionNumber(sym);
    if ((f == 4 || f == 7 || f == 12) && !mods.shift && !mods.control && !mods.alt)
        name = "F" + std::to_string(f);
    else if (mods.control && mods.alt && !mods.shift && sym >= '0' && sym <= '9')
        name = "CTRL+ALT+" + std::string(1, static_cast<char>(sym));
    if (name.empty() || !commandLineState.commandText.empty() || !host.runtime.activeCommand.empty() ||
        flowsState.pendingFileAction != 0)
        return false;
    const std::string line = commandLineState.userKeymap.command(name);
    if (line.empty()) return false;
    const ov::CommandReply reply = runCommandMutation([this, &line] { return host.runtime.submit(line); });
    apply(reply);
    return true;
}

bool Commands::keymapCommand(const std::string& upper) {
    const std::vector<std::string> tokens = ov::CommandParser::split(upper);
    const std::string first = tokens.empty() ? std::string() : tokens.front();
    const bool keyWord = upper == "KEYLIST" || upper == "KEYRESET" || upper.rfind("KEYBIND ", 0) == 0 ||
                         upper.rfind("KEYUNBIND ", 0) == 0;
    if (!keyWord) return false;
    ensureUserKeymap();
    commandLineState.commandText.clear();
    const std::filesystem::path file = ov::ui_common::userKeymapPath();
    std::string error;
    // The table starts empty after a refused file; keep that file's bindings under another name before the
    // first write replaces it, and write nothing while it cannot be moved.
    auto mayWrite = [&] {
        if (!commandLineState.userKeymapRefused) return true;
        if (!ov::ui_common::setAsideRefusedKeymap(file, &error)) return false;
        commandLineState.userKeymapRefused = false;
        return true;
    };
    if (upper == "KEYLIST") {
        host.showReport(commandLineState.userKeymap.shortcutGuide(), false);
        host.statusText = "Shortcut settings \xC2\xB7 wheel to browse \xC2\xB7 KEYBIND / KEYUNBIND / KEYRESET";
    } else if (upper == "KEYRESET") {
        host.statusText = mayWrite() && commandLineState.userKeymap.resetAndSave(file, &error)
                              ? "Custom keys restored to defaults"
                              : "Keymap reset failed: " + error;
    } else if (first == "KEYBIND" && tokens.size() == 3) {
        if (commandLineState.lispRegistry.findByKeyBinding(tokens[1]))
            host.statusText = "Shortcut is occupied by a LISP script; unbind it in LISPLIB first";
        else {
            // Only a bind that will write sets the file aside; a refused key or command writes nothing.
            const bool writes = ov::ui_common::isCustomKeySlot(tokens[1]) && ov::isRuntimeCommand(tokens[2]);
            host.statusText =
                (!writes || mayWrite()) && commandLineState.userKeymap.bindAndSave(file, tokens[1], tokens[2], &error)
                    ? "Key binding saved"
                    : "Key binding failed: " + error;
        }
    } else if (first == "KEYUNBIND" && tokens.size() == 2) {
        host.statusText = commandLineState.userKeymap.unbindAndSave(file, tokens[1], &error) ? "Key binding removed"
                                                                                             : "Key is not bound";
    } else {
        host.statusText = "KEYBIND <F4/F7/F12/CTRL+ALT+0..9> <RUNTIME_COMMAND> | KEYUNBIND <KEY> | KEYLIST | KEYRESET";
    }
    host.draw(true);
    return true;
}
