/*
 * Keeps the user's key bindings in memory and in a text file made of a header line and one "key,
 * tab, command" line per binding. Loading fills a local table and replaces the bindings only once
 * the whole file has passed. The calls that change a binding work the other way round: they write
 * a changed copy first and adopt it only if the write succeeded, so a failure leaves memory as it
 * was. Binding applies the same slot and command checks as loading.
 */
#include "app/commands/user_keymap.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/kit/ui_settings.h"
#include "core/commands/command_aliases.h"
#include "core/document/orvagit_files.h"

namespace ov::ui_common {

bool isCustomKeySlot(std::string_view key) {
    return std::find(kCustomKeySlots.begin(), kCustomKeySlots.end(), key) != kCustomKeySlots.end();
}

namespace {

constexpr std::size_t kLineLimit = 120;

// Returns false so that a caller can report and leave in one statement; a null error pointer drops
// the text.
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// One line without its line feed; stores at most limit + 1 bytes so an endless line costs no memory, and
// reports whether it was longer. False at the end of the stream with nothing read.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        any = true;
        if (c == '\n') return true;
        // The limit + 1 bytes let a caller see the excess by size: a line of 121 bytes is stored
        // whole with tooLong still false, and only from the 122nd byte is the flag set. Callers
        // must therefore test both.
        if (line.size() <= kLineLimit)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    // A last line without a line feed still counts as a line.
    return any;
}

// The map iterates in key order, so equal tables give equal bytes. An empty table gives the header
// alone, which loads as no bindings.
std::string serialise(const std::map<std::string, std::string>& table) {
    std::string text(kKeymapHeader);
    text += '\n';
    for (const auto& [key, command] : table) text += key + '\t' + command + '\n';
    return text;
}

bool writeTable(const std::filesystem::path& file, const std::map<std::string, std::string>& table,
                std::string* error) {
    std::error_code ec;
    const std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent, and there is no folder to create for it.
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec)) return fail(error, "Cannot create keymap directory");
    }
    // Published through a synced sibling and one rename: the old file stays whole until the new one is.
    const ov::orvagit::Outcome out = ov::orvagit::atomicText(file, serialise(table), true);
    if (!out.ok) return fail(error, "Cannot write keymap");
    return true;
}

}  // namespace

bool UserKeymap::load(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A missing file is no error and leaves the bindings untouched. symlink_status looks at
        // the link itself, so a dangling link counts as present and is reported.
        if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
            return fail(error, "Could not open keymap");
        return true;
    }
    std::string line;
    bool tooLong = false;
    // An empty file fails here too, as does one with CRLF line ends, whose header keeps its '\r'.
    if (!readLine(in, line, tooLong) || tooLong || line != kKeymapHeader) return fail(error, "Invalid keymap version");
    std::map<std::string, std::string> table;
    while (readLine(in, line, tooLong)) {
        if (line.empty() && !tooLong) continue;
        if (tooLong || line.size() > kLineLimit || line.find('\r') != std::string::npos)
            return fail(error, "Invalid keymap entry");
        const std::size_t tab = line.find('\t');
        // Exactly one tab: neither a key nor a command can contain one.
        if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos)
            return fail(error, "Malformed keymap entry");
        std::string key = line.substr(0, tab);
        std::string command = line.substr(tab + 1);
        // A repeated key refuses the whole file instead of letting the later line win.
        if (!isCustomKeySlot(key) || !ov::isRuntimeCommand(command) || table.count(key))
            return fail(error, "Unsupported or duplicate key binding");
        table.emplace(std::move(key), std::move(command));
        if (table.size() > kCustomKeySlots.size()) return fail(error, "Too many bindings");
    }
    // The loop ends the same way on end of file and on a read error; without this test a half-read
    // table would be adopted.
    if (in.bad()) return fail(error, "Keymap read failed");
    bindings_ = std::move(table);
    return true;
}

bool UserKeymap::save(const std::filesystem::path& file, std::string* error) const {
    return writeTable(file, bindings_, error);
}

bool UserKeymap::bindAndSave(const std::filesystem::path& file, std::string key, std::string command,
                             std::string* error) {
    if (!isCustomKeySlot(key)) return fail(error, "Key is reserved or unavailable");
    if (!ov::isRuntimeCommand(command)) return fail(error, "Only registered CAD runtime commands may be bound");
    std::map<std::string, std::string> copy = bindings_;
    // A key that is already bound gets the new command in place of the old one.
    copy[std::move(key)] = std::move(command);
    if (!writeTable(file, copy, error)) return false;
    bindings_ = std::move(copy);
    return true;
}

bool UserKeymap::unbindAndSave(const std::filesystem::path& file, std::string_view key, std::string* error) {
    std::map<std::string, std::string> copy = bindings_;
    // An unbound key fails before anything is written.
    if (copy.erase(std::string(key)) == 0) return fail(error, "Key is not bound");
    if (!writeTable(file, copy, error)) return false;
    bindings_ = std::move(copy);
    return true;
}

bool UserKeymap::resetAndSave(const std::filesystem::path& file, std::string* error) {
    // Reset leaves a file holding just the header; it does not delete the file.
    if (!writeTable(file, {}, error)) return false;
    bindings_.clear();
    return true;
}

// An empty string means unbound.
std::string UserKeymap::command(std::string_view key) const {
    const auto it = bindings_.find(std::string(key));
    return it == bindings_.end() ? std::string() : it->second;
}

std::vector<std::string> UserKeymap::shortcutGuide() const {
    std::vector<std::string> lines{"Custom shortcuts | unassigned slots do not override system keys",
                                   "KEYBIND <KEY> <COMMAND>    KEYUNBIND <KEY>",
                                   "KEYLIST    KEYRESET (restore defaults)"};
    // Walks the slot list, not the bindings, so free slots show up and the order stays that of the
    // list.
    for (const std::string_view slot : kCustomKeySlots) {
        const std::string bound = command(slot);
        lines.push_back(std::string(slot) + "    " + (bound.empty() ? std::string("(unassigned)") : bound));
    }
    return lines;
}

bool setAsideRefusedKeymap(const std::filesystem::path& file, std::string* error) {
    std::error_code ec;
    std::filesystem::path aside = file;
    aside += ".refused";
    // The new name is the old one plus ".refused"; a file already there from an earlier refusal is
    // replaced.
    std::filesystem::rename(file, aside, ec);
    if (!ec) return true;
    // Nothing left to lose when the file went away since it was read.
    std::error_code statusError;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, statusError)) && !statusError) return true;
    return fail(error, "Cannot set aside the refused keymap");
}

std::filesystem::path userKeymapPath() { return ov::linux_ui::uiSettingsPath().parent_path() / "custom_keys.tsv"; }

}  // namespace ov::ui_common
