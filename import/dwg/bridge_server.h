#pragma once
// The DWG bridge kept running for the whole program (its --serve mode), so that every drawing after the
// first costs no process start and no WebAssembly compile: the XREFs of a drawing, a compare view, repeated
// imports. A request is the command line of one bridge run; the bridge writes exactly the files that run
// writes and answers with its exit status. One request at a time; a caller that finds the bridge busy, a
// bridge that does not serve, or one that dies, is told so and runs the bridge once instead.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov::bridge_server {

enum class Outcome {
    Ran,          // status holds the run's exit status
    TimedOut,     // no answer within the time given; the bridge was killed
    Cancelled,    // the cancel flag was set while waiting; the bridge was killed
    Unavailable,  // nothing ran: run the program once instead
};

// Runs `arguments` (the run's argument vector, without the program) on the warm bridge `program`, starting it
// when none runs for that program. timeoutSeconds bounds the wait for the answer; `cancel`, when not null,
// ends it once set.
Outcome run(const std::filesystem::path& program, const std::vector<std::string>& arguments, long timeoutSeconds,
            int& status, const std::atomic<bool>* cancel = nullptr);

}  // namespace ov::bridge_server
