#pragma once
// The host's client of the LISP worker program: starts `orvaline_lisp_worker` as a child process, owns the two
// pipes to it and exchanges one request frame and its reply at a time. Whatever the worker does (crash, hang,
// garbage, closed pipes) ends as a failed exchange with a message; the host is never ended by it, and a
// worker that broke the frame stream is stopped so that the next start is clean.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lisp/lisp_evaluator.h"
#include "lisp/lisp_topology.h"
#include "lisp/lisp_worker_wire.h"

namespace ov {

// Sanitizer run-times reserve terabytes of address space, so the worker's cap is off by default there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::uint64_t kLispWorkerDefaultAddressSpace = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr std::uint64_t kLispWorkerDefaultAddressSpace = 0;
#else
inline constexpr std::uint64_t kLispWorkerDefaultAddressSpace = 1ull << 30;
#endif
#else
inline constexpr std::uint64_t kLispWorkerDefaultAddressSpace = 1ull << 30;
#endif

struct LispWorkerOptions {
    // The longest one exchange (request written, reply read) may take; past it the worker is killed and
    // reaped. Zero waits without limit.
    std::chrono::milliseconds replyTimeout{10000};
    // The worker's address space (RLIMIT_AS), set in the child before the program starts, so that a runaway
    // script ends only the worker. Zero leaves it unlimited.
    std::uint64_t addressSpaceBytes = kLispWorkerDefaultAddressSpace;
};

class LispWorkerProcess {
public:
    explicit LispWorkerProcess(LispWorkerOptions options = {});
    ~LispWorkerProcess();
    LispWorkerProcess(const LispWorkerProcess&) = delete;
    LispWorkerProcess& operator=(const LispWorkerProcess&) = delete;

    // True while the worker's process id answers a signal-0 probe (an ended but unreaped worker too).
    bool running() const;
    // Stops any worker, starts the program at `path` with no arguments and confirms it with a ping.
    bool start(const std::string& path, std::string* error = nullptr);
    // Asks the worker to shut down, then ends it by signal if it does not; reaps it and closes the pipes.
    void stop();

    // One frame and its reply: true when the worker answered status 0 with exactly `replySize` payload
    // bytes, which are then in `reply`. On failure `error` receives the message; on success it is untouched.
    bool transact(LispWorkerOp op, std::uint64_t contextId, const void* payload, std::uint32_t payloadSize, void* reply,
                  std::uint32_t replySize, std::string* error, std::uint64_t sessionId = 0);
    bool ping(std::string* error = nullptr);
    bool registerContext(const LispTransformContext& context, std::string* error = nullptr);
    std::optional<LispWorkerReplyBlock> project(const LispCadPoint& point, std::uint64_t contextId,
                                                std::string* error = nullptr);
    std::optional<LispWorkerReplyBlock> transform(const LispCadPoint& point, LispCoordFrame target,
                                                  std::uint64_t contextId, std::string* error = nullptr);
    std::optional<LispWorkerReplyBlock> arithmetic(const LispArithmeticRequest& request, std::string* error = nullptr);
    bool cancelEvaluation(std::uint64_t sessionId, std::string* error = nullptr);

    // Runs source in the worker; the result's session id names a run suspended at a host call.
    LispEvalResult evaluate(std::string_view source, std::uint64_t contextId, std::string* error = nullptr);
    // Continues a suspended run with the host's answer to its pending call.
    LispEvalResult resumeEvaluation(std::uint64_t sessionId, const LispValue& answer, std::string* error = nullptr);
    // The exchange of both: a failure is a result with status Error and the message. `error`, when given, is
    // emptied by a completed or suspended run and receives the message of every other outcome.
    LispEvalResult evalExchange(LispWorkerOp op, std::string_view payload, std::uint64_t contextId,
                                std::uint64_t sessionId, std::string* error = nullptr);

    // The sequence number of the next frame sent; it starts at 1 and is never reset.
    std::uint64_t sequence() const { return sequence_; }
    pid_t pid() const { return pid_; }
    int requestFd() const { return requestFd_; }
    int replyFd() const { return replyFd_; }
    const LispWorkerOptions& options() const { return options_; }

private:
    enum class Io : std::uint8_t { Ok, Failed, TimedOut };
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    Deadline deadline() const;
    Io writeAll(const void* data, std::size_t size, Deadline until);
    Io readAll(void* buffer, std::size_t size, Deadline until);
    // Reads and drops `size` bytes.
    Io skip(std::size_t size, Deadline until);
    // Sends header and payload and reads the reply header; on failure the message is set and the worker
    // handled (stopped, or killed on a time-out).
    bool exchange(const LispWorkerFrameHeader& request, const void* payload, std::size_t size,
                  LispWorkerFrameHeader& reply, const char* writeFailed, const char* readFailed, const char* mismatch,
                  Deadline until, std::string& message);
    // Ends a worker that broke the exchange: closes the pipes, waits briefly for it to go, kills it if it
    // does not, reaps it. Gives "; worker exited with status N" or "; worker ended by signal N" (empty when
    // no status could be collected).
    std::string abandon();
    std::string timedOut();
    void closePipes();

    LispWorkerOptions options_;
    std::uint64_t sequence_ = 1;
    pid_t pid_ = -1;
    int requestFd_ = -1;
    int replyFd_ = -1;
};

}  // namespace ov
