// custom_keys.tsv on arbitrary bytes. A file is taken whole or not at all: an accepted one holds only slot keys
// bound to runtime commands, and saved and read back it gives the same table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/commands/user_keymap.h"
#include "core/commands/command_aliases.h"
#include "fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = ov::fuzzing::scratchFile("custom_keys.tsv", data, size);
    ov::ui_common::UserKeymap map;
    std::string error;
    const bool ok = map.load(file, &error);
    if (ok != error.empty()) std::abort();
    if (!ok && !map.bindings().empty()) std::abort();
    if (map.bindings().size() > ov::ui_common::kCustomKeySlots.size()) std::abort();
    for (const auto& [key, command] : map.bindings())
        if (map.command(key) != command || !ov::isRuntimeCommand(command)) std::abort();
    if (!ok) return 0;
    const std::filesystem::path copy = ov::fuzzing::scratchFolder() / "copy.tsv";
    ov::ui_common::UserKeymap back;
    if (!map.save(copy, &error) || !back.load(copy, &error) || back.bindings() != map.bindings()) std::abort();
    return 0;
}
