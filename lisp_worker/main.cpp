// orvaline_lisp_worker: runs the user's LISP scripts apart from the host, serving the host-worker protocol on
// standard input and output. Takes no arguments; exit codes 0 and 2 to 7 (see LispWorkerExit).
#include <csignal>
#include <cstdlib>

#include "lisp_worker/worker_server.h"

int main() {
    // A reply pipe the host closed is exit code 6 or 7, not death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        ov::LispWorkerServer server;
        ov::LispWorkerFdStream stream(0, 1);
        return static_cast<int>(server.serve(stream));
    } catch (...) {
        // Memory ran out under the host's address-space cap: end at once, silently; the host reports the
        // signal.
        std::abort();
    }
}
