#pragma once
// The recent drawings file "recent_paths.v1" in the GUI state folder: at most ten absolute drawing paths,
// newest first, one a line as the lower-case hexadecimal form of the path's bytes. Reading never fails (a
// damaged line is dropped, the rest still count); writing replaces the file in one rename or not at all.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace ov::linux_ui {

inline constexpr std::size_t kRecentPathLimit = 10;
// Longest hexadecimal line that still counts.
inline constexpr std::size_t kRecentLineLimit = 16384;
// Most of the file that is read.
inline constexpr std::size_t kRecentFileLimit = 1 << 20;

// Not empty, absolute, and its extension in lower case one of .ovbin .dwg .dxf .3dm .svg .pdf .ai.
bool isRecentDrawingPath(const std::filesystem::path& path);
// Puts the path, made absolute and lexically normal, in front of the list (once) when it is a drawing path,
// and keeps the first ten; any other path leaves the list alone.
void recordRecentPath(std::vector<std::filesystem::path>& paths, const std::filesystem::path& path);
// The list the file's text holds, in file order.
std::vector<std::filesystem::path> parseRecentPaths(std::string_view text);
// The list in the file; empty when the file is missing or cannot be read.
std::vector<std::filesystem::path> loadRecentPaths(const std::filesystem::path& file);
// Writes the list (its first ten accepted drawing paths, no duplicates) over the file; false, with the file
// left as it was, when that cannot be done or when the file is anything but a regular file.
bool saveRecentPaths(const std::filesystem::path& file, const std::vector<std::filesystem::path>& paths);
// "recent_paths.v1" beside the UI settings file.
std::filesystem::path recentPathsFile();

}  // namespace ov::linux_ui
