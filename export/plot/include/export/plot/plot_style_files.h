#pragma once
// The files of a plot style table: the CTB table that other CAD programs read and write, the native plot
// table "OVPLOT1" (.ovplot) and a CSV report of the pens with their raw and effective colours. Only pens
// 1..255 are stored. Each operation returns false on failure and then, when `error` is not null, puts the
// message there.
//
// A load reads into a new table and replaces the caller's only when the whole file was read, so a failed
// load leaves pens, name and `loaded` as they were. Only regular files are read, at most 64 MiB of them. A
// save writes a complete file beside the target and renames it over the target.

#include <filesystem>
#include <string>

#include "core/drawing/plot_style_table.h"

namespace ov {

bool loadCtb(PlotStyleTable& table, const std::filesystem::path& path, std::string* error = nullptr);
bool saveCtb(const PlotStyleTable& table, const std::filesystem::path& path, std::string* error = nullptr);
bool loadBinary(PlotStyleTable& table, const std::filesystem::path& path, std::string* error = nullptr);
bool saveBinary(const PlotStyleTable& table, const std::filesystem::path& path, std::string* error = nullptr);
bool saveHexCsv(const PlotStyleTable& table, const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace ov
