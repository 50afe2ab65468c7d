#pragma once
// The SVG import after the file has been read: the same transaction as SvgIO::importFile over a text held in
// memory (the fuzz target drives this).

#include <filesystem>
#include <string>

#include "exchange/svg_io.h"

namespace ov {
struct Document;
}

namespace ov::svg {

// source names the file: its stem names the layer, its file name the curve labels.
bool importSvgText(Document& document, std::string text, const std::filesystem::path& source, SvgImportReport* report,
                   std::string* error);

// base, else base + " (n)" for n = 2..9999, the first the layer table does not hold; else base + " imported".
std::string uniqueLayerName(const Document& document, const std::string& base);

}  // namespace ov::svg
