#pragma once
// MAKE2D FROM3DM reads a 3DM model, which the exchange library above the runtime does. The programs install
// that reader at start; without it the form says the projection is not available.

#include <filesystem>
#include <string>

#include "core/document/make2d.h"

namespace ov {

using Make2DFrom3dm = bool (*)(Document& doc, const std::filesystem::path& path, const Make2DOptions& options,
                               Make2DReport* report, std::string* error);

void installMake2DFrom3dm(Make2DFrom3dm reader);

}  // namespace ov
