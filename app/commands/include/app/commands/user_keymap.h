#pragma once
// The user keymap: a few fixed key slots bound to commands of the command runtime, kept in the text file
// "custom_keys.tsv" beside the UI settings file. The window reads the file at the first key or keymap word
// that needs it; afterwards the table in memory is the truth and every change rewrites the whole file.

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ov::ui_common {

// The bindable slots, in the order the guide lists them. Compared exactly: "f4" is no slot.
inline constexpr std::array<std::string_view, 13> kCustomKeySlots{
    "F4",         "F7",         "F12",        "CTRL+ALT+0", "CTRL+ALT+1", "CTRL+ALT+2", "CTRL+ALT+3",
    "CTRL+ALT+4", "CTRL+ALT+5", "CTRL+ALT+6", "CTRL+ALT+7", "CTRL+ALT+8", "CTRL+ALT+9"};

// The file's first line.
inline constexpr std::string_view kKeymapHeader = "ORVALINE_KEYMAP_V1";

class UserKeymap {
public:
    // Reads the file; the bindings are replaced only when the whole file passes. A missing file is no error.
    // False with the error set when the file was refused.
    bool load(const std::filesystem::path& file, std::string* error);
    // Writes the bindings (header line, then one "slot TAB command" line each, in slot byte order).
    bool save(const std::filesystem::path& file, std::string* error) const;
    bool bindAndSave(const std::filesystem::path& file, std::string key, std::string command, std::string* error);
    bool unbindAndSave(const std::filesystem::path& file, std::string_view key, std::string* error);
    bool resetAndSave(const std::filesystem::path& file, std::string* error);
    // The bound command, empty when the key has none.
    std::string command(std::string_view key) const;
    // The 16 lines KEYLIST shows.
    std::vector<std::string> shortcutGuide() const;
    const std::map<std::string, std::string>& bindings() const { return bindings_; }

private:
    std::map<std::string, std::string> bindings_;
};

// The keymap file: "custom_keys.tsv" in the folder of the UI settings file.
std::filesystem::path userKeymapPath();

// True for one of the bindable slot texts.
bool isCustomKeySlot(std::string_view key);

// Moves a keymap file that load refused to the same name with ".refused" appended (replacing an older one),
// so that the next write does not lose the bindings it held. True when nothing is left in the way: moved,
// or gone already. False with "Cannot set aside the refused keymap" when the move failed; the file then
// stays as it was and must not be overwritten.
bool setAsideRefusedKeymap(const std::filesystem::path& file, std::string* error);

}  // namespace ov::ui_common
