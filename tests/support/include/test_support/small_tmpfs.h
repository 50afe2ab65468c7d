#pragma once
// A small tmpfs for tests of a full disk: mounted in a mount namespace of the calling process's own (call it
// in a child process), by privilege or else through a user namespace of its own.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ov::testing {

// Mounts a tmpfs of `size` (a mount option such as "64k") at `at`; false where that cannot be. uid and gid are
// the caller's from before any namespace (getuid and getgid of the parent).
inline bool mountSmallTmpfs(const std::filesystem::path& at, const std::string& size, uid_t uid, gid_t gid) {
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        const auto put = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            return static_cast<bool>(out.flush());
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

}  // namespace ov::testing
