// print_presets.tsv on arbitrary bytes. A file is taken whole or not at all: an accepted one holds at most 128
// presets, each with a valid name and valid fields, and stored and read back it gives the same set.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/print/print_presets.h"
#include "fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace presets = ov::ui_common::print_presets;
    const std::filesystem::path file = ov::fuzzing::scratchFile("print_presets.tsv", data, size);
    presets::PresetSet set{{"before", presets::Preset{}}};
    std::string error;
    const bool ok = presets::load(file, set, &error);
    if (ok != error.empty()) std::abort();
    if (!ok) {
        // A refused file leaves the caller's set alone.
        if (set.size() != 1 || set.count("before") != 1) std::abort();
        return 0;
    }
    if (set.size() > presets::kMaxPresets) std::abort();
    for (const auto& [name, p] : set)
        if (!presets::validName(name) || !presets::valid(p)) std::abort();
    const std::filesystem::path copy = ov::fuzzing::scratchFolder() / "copy.tsv";
    presets::PresetSet back;
    if (!presets::store(copy, set, &error) || !presets::load(copy, back, &error) || back != set) std::abort();
    return 0;
}
