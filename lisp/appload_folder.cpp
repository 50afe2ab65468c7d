// The per-user resource import folder.

#include "lisp/appload_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/geometry/file_entries.h"

namespace ov::appload {

std::filesystem::path userResourceRoot() {
    namespace fs = std::filesystem;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "orvaline" / "appload";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "orvaline" / "appload";
    // The shared temporary folder: a folder of this user's own, which nobody else can plant files in.
    const fs::path root = fs::temp_directory_path() / ("orvaline-appload-" + std::to_string(::geteuid()));
    if (!privateFolder(root)) throw std::runtime_error("no private resource folder");
    return root;
}

}  // namespace ov::appload
