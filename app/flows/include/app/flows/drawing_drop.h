#pragma once
// Drawings dropped from a file manager arrive as "text/uri-list" text; these turn it into local drawing
// paths. Pure: no file is opened or examined.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace ov::ui_common::drawing_drop {

// The local absolute paths of the "file:" URIs (empty host or "localhost") whose extension is .dwg, .dxf or
// .ovbin in any case, in text order, each once, at most limit; empty for text over 1 MiB.
std::vector<std::filesystem::path> parseUriList(std::string_view text, std::size_t limit);

// The path's extension, ASCII letters lowered, is ".dwg", ".dxf" or ".ovbin".
bool supported(const std::filesystem::path& path);

}  // namespace ov::ui_common::drawing_drop
