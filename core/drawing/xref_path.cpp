#include "core/drawing/xref_path.h"

#include <algorithm>

namespace ov {

std::filesystem::path xrefPathFromUtf8(std::string_view text) {
    std::string bytes(text);
    std::replace(bytes.begin(), bytes.end(), '\\', '/');
    // On this platform a path's native string is exactly its bytes.
    return std::filesystem::path(std::move(bytes));
}

std::string xrefPathToUtf8(const std::filesystem::path& path) { return path.generic_string(); }

}  // namespace ov
