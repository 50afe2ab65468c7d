#pragma once
// What every program a test starts does between fork and exec: it dies with the test process, whatever ends
// that (a failed assertion, an exception, a CTest time-out that kills the test outright), and it leads a
// process group of its own, so that the test can end it together with everything it started.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ov::testing {

// In the forked child, before exec; false when the test process has gone already (the child then exits).
inline bool ownedByTest(pid_t testProcess) {
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    return ::getppid() == testProcess;
}

}  // namespace ov::testing
