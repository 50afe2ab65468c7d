#pragma once
// The two conversions between stored path text (UTF-8, forward slashes) and file-system paths. Every stored, compared
// or keyed reference path goes through these, so all such texts share one form.

#include <filesystem>
#include <string>
#include <string_view>

namespace ov {

// Backslashes become forward slashes; no other byte changes (no case folding, no normalisation).
std::filesystem::path xrefPathFromUtf8(std::string_view text);
// Generic form: elements joined by one "/", a trailing separator kept; an empty path gives "".
std::string xrefPathToUtf8(const std::filesystem::path& path);

}  // namespace ov
