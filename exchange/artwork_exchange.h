#pragma once
// Inside the artwork import: the exchange file's coordinate read and the conversion run with a chosen time
// limit, for the import itself and its tests.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace ov {

struct Document;
struct ArtworkImportReport;

namespace bin {
struct Reader;
}

namespace artwork {

inline constexpr std::string_view kMagic = "OVART001";

// One Coordinate: finite and at most 1e12 in magnitude, else "Invalid artwork coordinate".
double number(bin::Reader& in);

// ArtworkImport::importFile with the script's running time bounded by `limit`.
bool importFileWithin(Document& doc, const std::filesystem::path& source, ArtworkImportReport* report,
                      std::string* error, std::chrono::seconds limit);

}  // namespace artwork
}  // namespace ov
