/*
 * Makes the folder if it is absent, then accepts it only if the effective user alone has
 * permissions.
 */
#include "core/geometry/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ov {

bool privateFolder(const std::filesystem::path& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the directory test below.
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace ov
