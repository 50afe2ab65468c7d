// The desktop's default viewer, started without a shell and collected in the background.

#include "app/kit/desktop_open.h"

#include "util/workers/answer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace ov::linux_ui {

bool openWithDesktop(const std::string& target, DesktopOpenStatus* status) {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // Its own session keeps it out of the window's terminal signals; no signal the window blocks stays blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int rc = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return false;
    DesktopOpenStatus end = std::make_shared<std::atomic<int>>(kStillRunning);
    if (status) *status = end;
    // With no thread for the wait the viewer still runs; it is collected when the program ends.
    letGo([child, end] {
        int wstatus = 0;
        while (::waitpid(child, &wstatus, 0) < 0) {
            if (errno == EINTR) continue;
            end->store(0);  // not ours to collect after all: nothing to tell
            return;
        }
        end->store(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
    });
    return true;
}

}  // namespace ov::linux_ui
