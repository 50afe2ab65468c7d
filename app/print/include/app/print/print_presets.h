#pragma once
// Named print presets: the whole print setup with the CUPS job settings under a name, in one small text file
// per user ("print_presets.tsv"), read whole and rewritten whole on every change. A file that breaks any rule
// is refused whole; the file on disk is only ever replaced by renaming a complete, synced sibling over it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/print/print_setup.h"

namespace ov::ui_common::print_presets {

inline constexpr std::string_view kHeaderV1 = "ORVALINE_PRINT_PRESETS_V1";  // without sides and copies
inline constexpr std::string_view kHeaderV2 = "ORVALINE_PRINT_PRESETS_V2";
inline constexpr std::uint64_t kMaxFileBytes = 131072;
inline constexpr std::size_t kMaxPresets = 128;
inline constexpr std::size_t kMaxNameBytes = 96;
inline constexpr std::size_t kMaxQueueBytes = 1024;

struct Preset {
    PrintPaperSize paper = PrintPaperSize::A3;
    std::uint8_t landscape = 1;
    std::uint8_t fixedScale = 0;
    double scaleDenominator = 100.0;
    double marginMm = 10.0;
    std::string queue;  // empty: the CUPS default queue
    std::uint32_t sides = 0;
    std::uint32_t copies = 1;

    friend bool operator==(const Preset&, const Preset&) = default;
};

// Byte order of the names.
using PresetSet = std::map<std::string, Preset>;

// $XDG_CONFIG_HOME/orvaline/print_presets.tsv, else $HOME/.config/orvaline/print_presets.tsv, else
// "orvaline-print-presets.tsv" in the working folder.
std::filesystem::path defaultPath();
// Upper-case hexadecimal text of the bytes.
std::string hex(std::string_view bytes);
// The bytes of a hexadecimal text (either case); empty optional for an odd length or a non-digit.
std::optional<std::string> unhex(std::string_view text);
// 1 to 96 bytes, none below 32, none 127, no slash, no backslash.
bool validName(std::string_view name);
// Every field within its range.
bool valid(const Preset& preset);

// The presets of the file (an empty set when it does not exist); false with the reason, presets unchanged.
bool load(const std::filesystem::path& path, PresetSet& presets, std::string* error = nullptr);
// Writes the whole set as a version-2 file.
bool store(const std::filesystem::path& path, const PresetSet& presets, std::string* error = nullptr);
// Adds or overwrites one preset, then writes the file. A file of zero bytes (what a save cut short by a power
// loss on an older build left) holds nothing to lose and is replaced.
bool saveOne(const std::filesystem::path& path, const std::string& name, const Preset& preset,
             std::string* error = nullptr);
// Removes one preset, then writes the file; the file is not rewritten when the name is not in it.
bool removeOne(const std::filesystem::path& path, std::string_view name, std::string* error = nullptr);

}  // namespace ov::ui_common::print_presets
