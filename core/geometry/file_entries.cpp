#include "core/geometry/file_entries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace ov {

namespace fs = std::filesystem;

bool isLink(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

bool entryExists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool privateFolder(const fs::path& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<fs::path> userPrivateFolder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
        const fs::path dir = fs::path(run) / "Orvaline";
        if (privateFolder(run) && privateFolder(dir)) return dir;
    }
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    const fs::path dir = tmp / ("Orvaline-" + std::to_string(::geteuid()));
    if (privateFolder(dir)) return dir;
    return std::nullopt;
}

}  // namespace ov
