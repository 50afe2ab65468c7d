// The per-user resource import folder.

#include "lisp/appload_folder.h"

#include <cstdlib>

namespace ov::appload {

std::filesystem::path userResourceRoot() {
    namespace fs = std::filesystem;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "orvaline" / "appload";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "orvaline" / "appload";
    return fs::temp_directory_path() / "orvaline-appload";
}

}  // namespace ov::appload
