#pragma once
// Where the program's own UI font files are looked for, and the fontconfig pattern of one UI font; free of
// X11 so both can be checked without a display.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ov::linux_ui {

// The own UI font files: the first of twelve candidate folders (nine below the program folder P and its
// parent, then three below the working folder W; a missing folder skips its group) that holds a regular
// file named *haldengothic-*.ttf|.otf|.ttc (any letter case); .otf and .ttc files are dropped when a .ttf is
// among them; sorted, without duplicates.
std::vector<std::filesystem::path> findPrivateUiFontFiles(const std::optional<std::filesystem::path>& programFolder,
                                                          const std::optional<std::filesystem::path>& workingFolder);

// "<family>:style=Regular|Bold:lang=ko,en:antialias=true:hinting=true:pixelsize=<size %f>", the size raised to
// 7 below 7 (or not a number).
std::string uiFontPattern(const std::string& family, bool bold, float size);

}  // namespace ov::linux_ui
