#pragma once
// Linetype definition files (.lin, the common CAD text format): finding them where this system and other
// CAD programs keep them, and importing their simple definitions into the custom linetype registry.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

enum class LinUnitMode : std::uint8_t {
    Auto = 0,  // inches for files named acad.lin / acadlt.lin, millimetres otherwise
    Millimeters = 1,
    Inches = 2,
};

struct LinImportReport {
    std::filesystem::path source;
    std::uint64_t definitions = 0;     // header lines seen
    std::uint64_t imported = 0;        // definitions registered
    std::uint64_t replaced = 0;        // registrations that replaced a custom linetype of the same name
    std::uint64_t complexSkipped = 0;  // bracketed text/shape elements left out
    std::uint64_t skipped = 0;         // pattern lines that produced no linetype
    double unitScale = 1.0;
    std::vector<std::string> warnings;
};

// The canonical paths of up to maxFiles .lin files, best first. Each hint is empty, a folder, or a file
// standing for its folder. Reads "ORVALINE_LIN_PATH" and "HOME" at each call.
std::vector<std::filesystem::path> discoverCommonLinFiles(const std::filesystem::path& preferredFolder,
                                                          const std::filesystem::path& searchRoot,
                                                          std::uint64_t maxFiles);
// Folder of the best file found, else the folder of the first non-empty hint (possibly empty).
std::filesystem::path preferredLinDirectory(const std::filesystem::path& preferredFolder,
                                            const std::filesystem::path& searchRoot);

// Registers every simple definition of the file (replacing custom linetypes of the same name). True when
// the whole file was read and at least one linetype was registered; otherwise false with the message in
// *error. The report, when given, receives what was gathered either way. Never throws.
bool importLinFile(const std::filesystem::path& file, LinImportReport* report, std::string* error,
                   LinUnitMode mode = LinUnitMode::Auto);
// The same over the content of a file already read (for callers that read it once, bounded, and also hash
// or copy those bytes); source names the file in the report and, in Auto mode, picks the unit by its name.
bool importLinText(std::string_view text, const std::filesystem::path& source, LinImportReport* report,
                   std::string* error, LinUnitMode mode = LinUnitMode::Auto);

}  // namespace ov
