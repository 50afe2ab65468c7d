// The user keymap's shell words and bindings: read at first use, KEYLIST, KEYRESET, KEYBIND, KEYUNBIND, and a
// bound key submitted to the runtime.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/commands.h"
#include "app/kit/input_rules.h"
#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"

using ov::app::Commands;
namespace input = ov::linux_ui::input;

namespace {

// KEYBIND and KEYUNBIND with the wrong number of words.
constexpr const char* kKeymapUsage =
    "KEYBIND <F4/F7/F12/CTRL+ALT+0..9> <RUNTIME_COMMAND> | KEYUNBIND <KEY> | KEYLIST | KEYRESET";

}  // namespace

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

void Commands::beginKeymapWord() {
    ensureUserKeymap();
    commandLineState.commandText.clear();
}

bool Commands::endKeymapWord(std::string status) {
    host.statusText = std::move(status);
    host.draw(true);
    return true;
}

bool Commands::mayWriteKeymap(const std::filesystem::path& file, std::string& error) {
    // The table starts empty after a refused file; keep that file's bindings under another name before the
    // first write replaces it, and write nothing while it cannot be moved.
    if (!commandLineState.userKeymapRefused) return true;
    if (!ov::ui_common::setAsideRefusedKeymap(file, &error)) return false;
    commandLineState.userKeymapRefused = false;
    return true;
}

bool Commands::keyListWord(const WordCall& call) {
    if (call.upper != "KEYLIST") return false;
    beginKeymapWord();
    links.showReport(commandLineState.userKeymap.shortcutGuide(), false);
    return endKeymapWord("Shortcut settings \xC2\xB7 wheel to browse \xC2\xB7 KEYBIND / KEYUNBIND / KEYRESET");
}

bool Commands::keyResetWord(const WordCall& call) {
    if (call.upper != "KEYRESET") return false;
    beginKeymapWord();
    const std::filesystem::path file = ov::ui_common::userKeymapPath();
    std::string error;
    return endKeymapWord(mayWriteKeymap(file, error) && commandLineState.userKeymap.resetAndSave(file, &error)
                             ? "Custom keys restored to defaults"
                             : "Keymap reset failed: " + error);
}

bool Commands::keyBindWord(const WordCall& call) {
    if (!call.upper.starts_with("KEYBIND ")) return false;
    beginKeymapWord();
    const std::vector<std::string> tokens = ov::CommandParser::split(call.upper);
    if (tokens.size() != 3 || tokens.front() != "KEYBIND") return endKeymapWord(kKeymapUsage);
    if (commandLineState.lispRegistry.findByKeyBinding(tokens[1]))
        return endKeymapWord("Shortcut is occupied by a LISP script; unbind it in LISPLIB first");
    // Only a bind that will write sets the file aside; a refused key or command writes nothing.
    const std::filesystem::path file = ov::ui_common::userKeymapPath();
    std::string error;
    const bool writes = ov::ui_common::isCustomKeySlot(tokens[1]) && ov::isRuntimeCommand(tokens[2]);
    return endKeymapWord((!writes || mayWriteKeymap(file, error)) &&
                                 commandLineState.userKeymap.bindAndSave(file, tokens[1], tokens[2], &error)
                             ? "Key binding saved"
                             : "Key binding failed: " + error);
}

bool Commands::keyUnbindWord(const WordCall& call) {
    if (!call.upper.starts_with("KEYUNBIND ")) return false;
    beginKeymapWord();
    const std::vector<std::string> tokens = ov::CommandParser::split(call.upper);
    if (tokens.size() != 2 || tokens.front() != "KEYUNBIND") return endKeymapWord(kKeymapUsage);
    const std::filesystem::path file = ov::ui_common::userKeymapPath();
    std::string error;
    return endKeymapWord(commandLineState.userKeymap.unbindAndSave(file, tokens[1], &error) ? "Key binding removed"
                                                                                            : "Key is not bound");
}
