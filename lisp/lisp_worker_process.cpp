/*
 * Runs the Lisp worker as a child process and talks to it over two pipes, one request frame and
 * one reply frame per call. Fixed-size replies go through transact and evaluations through
 * evalExchange; both use exchange to send the request and read the reply header. One deadline
 * covers a whole call. After a timeout, a broken pipe or a malformed reply the worker is ended and
 * its pid and descriptors are reset, so calls fail until start is used again. Calls share the
 * pipes and the sequence counter without a lock, so they must not overlap.
 */
#include "lisp/lisp_worker_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "lisp/sigpipe_guard.h"

namespace ov {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline (at least 0), or -1 to wait without limit.
int pollTimeout(const std::optional<Clock::time_point>& until) {
    if (!until) return -1;
    // Rounded up: with 0.3 ms left, rounding down would give 0 and report a timeout too early. The
    // cap of 2^30 ms, about 12 days, keeps the value within an int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for the descriptor to become ready; false when the deadline passed first.
bool waitReady(int fd, short events, const std::optional<Clock::time_point>& until) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int timeout = pollTimeout(until);
        const int n = ::poll(&p, 1, timeout);
        // Error events count as ready too: on a hang-up poll returns 1, and the read or write that
        // follows finds out what happened.
        if (n > 0) return true;
        if (n == 0) {
            // A wait shortened by the cap in pollTimeout can end before the deadline, so the clock
            // is read again before giving up.
            if (timeout == 0 || (until && Clock::now() >= *until)) return false;
            continue;
        }
        if (errno != EINTR) return true;  // let the read or write report the error
    }
}

// Collects the child's status within the time given, polling; nothing when it is still running (or cannot
// be waited for).
std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done == -1 && errno != EINTR) return std::nullopt;
        // The clock is read after the attempt, so the status is asked for at least once even with
        // a limit of 0.
        if (Clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Has no time limit of its own, so it is called after SIGKILL has been sent.
std::optional<int> reapBlocking(pid_t pid) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, 0);
        if (done == pid) return status;
        if (done == -1 && errno != EINTR) return std::nullopt;
    }
}

// Makes a suffix for an error message, as in "LISP worker read failed; worker ended by signal 9".
// An unknown status gives an empty suffix.
std::string describeExit(const std::optional<int>& status) {
    if (!status) return {};
    if (WIFEXITED(*status)) return "; worker exited with status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "; worker ended by signal " + std::to_string(WTERMSIG(*status));
    return {};
}

// "10", "0.5", "2.25": seconds as a person writes them.
std::string secondsText(std::chrono::milliseconds ms) {
    const long long whole = ms.count() / 1000;
    long long fraction = ms.count() % 1000;
    std::string text = std::to_string(whole);
    if (fraction == 0) return text;
    // Adding 1000 keeps the leading zeros: 50 ms gives "1050", then "050", and without the
    // trailing zero the result is "0.05".
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return text + "." + digits;
}

LispWorkerFrameHeader requestHeader(LispWorkerOp op, std::uint32_t payloadSize, std::uint64_t sequence,
                                    std::uint64_t contextId, std::uint64_t sessionId) {
    LispWorkerFrameHeader header;
    header.op = static_cast<std::uint16_t>(op);
    header.payloadSize = payloadSize;
    header.sequence = sequence;
    header.contextId = contextId;
    header.sessionId = sessionId;
    return header;
}

LispWorkerPointRequest pointRequest(const LispCadPoint& point, LispCoordFrame target) {
    LispWorkerPointRequest request;
    request.x = point.x;
    request.y = point.y;
    request.z = point.z;
    request.frame = point.frame;
    request.target = target;
    return request;
}

// Puts the message in the result as well as in error, so a caller that passes no error string
// still learns the reason.
LispEvalResult failedExchange(const std::string& message, std::string* error) {
    LispEvalResult result;
    result.status = LispEvalStatus::Error;
    result.message = message;
    if (error) *error = message;
    return result;
}

}  // namespace

LispWorkerProcess::LispWorkerProcess(LispWorkerOptions options) : options_(options) {}

LispWorkerProcess::~LispWorkerProcess() { stop(); }

// Signal 0 delivers nothing and only asks whether the pid exists. A worker that has exited but was
// not yet reaped still counts as running; the next exchange then fails on its pipes.
bool LispWorkerProcess::running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

bool LispWorkerProcess::start(const std::string& path, std::string* error) {
    // Ends an earlier worker first; otherwise its pid and descriptors would be overwritten and it
    // could no longer be reaped.
    stop();
    int request[2] = {-1, -1};
    int reply[2] = {-1, -1};
    // Close-on-exec, so no other child of the host holds the worker's pipes open.
    if (::pipe2(request, O_CLOEXEC) != 0 || ::pipe2(reply, O_CLOEXEC) != 0) {
        // When the second pipe2 fails, the first pair is already open and the second is still -1,
        // so all four are tested.
        for (const int fd : {request[0], request[1], reply[0], reply[1]})
            if (fd >= 0) ::close(fd);
        if (error) *error = "pipe failed";
        return false;
    }
    // Everything the child needs is made before fork: between fork and exec it only calls async-signal-safe
    // functions.
    std::string program = path;
    // The worker gets no arguments beyond its own path; it finds the pipes on descriptors 0 and 1.
    char* argv[] = {program.data(), nullptr};
    rlimit addressSpace{};
    addressSpace.rlim_cur = addressSpace.rlim_max =
        options_.addressSpaceBytes ? static_cast<rlim_t>(options_.addressSpaceBytes) : RLIM_INFINITY;
    // 0 means no cap: the child then leaves the limits it inherited as they are.
    const bool capAddressSpace = options_.addressSpaceBytes != 0;
    const pid_t child = ::fork();
    if (child < 0) {
        for (const int fd : {request[0], request[1], reply[0], reply[1]}) ::close(fd);
        if (error) *error = "fork failed";
        return false;
    }
    if (child == 0) {
        // Above the standard descriptors first, so dup2 never meets its own source and always clears
        // close-on-exec on 0 and 1; every other descriptor of the host closes at exec.
        const int in = ::fcntl(request[0], F_DUPFD_CLOEXEC, 3);
        const int out = ::fcntl(reply[1], F_DUPFD_CLOEXEC, 3);
        // _exit skips the exit handlers and stream buffers copied from the host, which must not
        // run a second time in the child.
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
        // A blocked signal stays blocked across exec. Without this reset the worker could inherit
        // a blocked SIGTERM, which stop() relies on.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Its own process group: the terminal's job-control signals and the kernel's hang-up of an orphaned
        // group with a stopped member never reach the worker; the host alone ends it.
        ::setpgid(0, 0);
        if (capAddressSpace) {
            // A capped worker that runs out ends by SIGABRT; it leaves no core file of that size behind.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_AS, &addressSpace);
        }
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(request[0]);
    ::close(reply[1]);
    // Non-blocking ends: every wait on the worker goes through poll with the exchange's deadline.
    ::fcntl(request[1], F_SETFL, ::fcntl(request[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(reply[0], F_SETFL, ::fcntl(reply[0], F_GETFL) | O_NONBLOCK);
    // Set before the ping, which goes through running() and both descriptors.
    pid_ = child;
    requestFd_ = request[1];
    replyFd_ = reply[0];
    std::string message;
    // fork says nothing about exec, so a first round trip shows whether the program came up. With
    // a path that cannot be executed the child exits with 127, the ping fails on the pipes, and
    // the status is added to the message if the child is reaped in time.
    if (!ping(&message)) {
        stop();
        if (error) *error = message;
        return false;
    }
    return true;
}

// The reset to -1 makes a second call do nothing. Otherwise it could close a descriptor that has
// since been given the same number.
void LispWorkerProcess::closePipes() {
    if (requestFd_ >= 0) ::close(requestFd_);
    if (replyFd_ >= 0) ::close(replyFd_);
    requestFd_ = -1;
    replyFd_ = -1;
}

void LispWorkerProcess::stop() {
    if (pid_ > 0 && ::kill(pid_, 0) == 0) {
        if (requestFd_ >= 0) {
            const auto image = toBytes(requestHeader(LispWorkerOp::Shutdown, 0, sequence_, 0, 0));
            // Best effort and without blocking: a worker that does not read is ended by signal below.
            writeAll(image.data(), image.size(), Clock::now());
        }
        // Advanced here because the shutdown frame bypasses transact, and no reply to it is read.
        // The counter runs on into the next worker, as start does not reset it.
        ++sequence_;
        std::optional<int> status;
        for (int i = 0; i < 50 && !status; ++i) {
            int raw = 0;
            // The exit shows through waitpid, not through signal 0, which an exited child still
            // answers until it is reaped.
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                status = raw;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!status && ::kill(pid_, SIGTERM) == 0) {
            // A worker that ignores SIGTERM, or is stopped, is killed: a worker is never left behind unreaped.
            status = reapWithin(pid_, std::chrono::milliseconds(500));
            if (!status && ::kill(pid_, SIGKILL) == 0) status = reapBlocking(pid_);
        }
        // The pipes stay open through the waits above, so the worker can still read the shutdown
        // frame. abandon() does the opposite and closes them first.
        closePipes();
        pid_ = -1;
        return;
    }
    // No process answered the probe, so there is nothing to signal; the descriptors and the pid
    // are still cleared.
    closePipes();
    if (pid_ > 0) {
        int raw = 0;
        ::waitpid(pid_, &raw, WNOHANG);
    }
    pid_ = -1;
}

// Ends a worker whose stream has failed or lost step, and returns how it exited as a suffix for
// the caller's message. Afterwards running() is false; a second call finds no pid and returns an
// empty text.
std::string LispWorkerProcess::abandon() {
    closePipes();
    if (pid_ <= 0) return {};
    // A worker whose input closes ends by itself; one that does not within the moment is killed.
    std::optional<int> status = reapWithin(pid_, std::chrono::milliseconds(500));
    if (!status && ::kill(pid_, SIGKILL) == 0) status = reapBlocking(pid_);
    pid_ = -1;
    return describeExit(status);
}

// Kills at once, without the grace period of abandon(), because the caller's time is already used
// up. If the worker were kept, its late reply would be read as the answer to the next request.
std::string LispWorkerProcess::timedOut() {
    closePipes();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reapBlocking(pid_);
    }
    pid_ = -1;
    return "LISP worker did not answer within " + secondsText(options_.replyTimeout) + " s and was stopped";
}

LispWorkerProcess::Deadline LispWorkerProcess::deadline() const {
    // A timeout of 0 or less switches the limit off: the empty deadline becomes -1 in pollTimeout,
    // and poll waits for as long as it takes.
    if (options_.replyTimeout.count() <= 0) return std::nullopt;
    return Clock::now() + options_.replyTimeout;
}

LispWorkerProcess::Io LispWorkerProcess::writeAll(const void* data, std::size_t size, Deadline until) {
    const char* bytes = static_cast<const char*>(data);
    // Writing to a pipe without a reader raises SIGPIPE, whose default action would end the host.
    // The guard spans the whole loop and is told below when EPIPE came back.
    SigpipeGuard guard;
    while (size > 0) {
        const ssize_t n = ::write(requestFd_, bytes, size);
        // A pipe may accept only part of the data, so the position moves on by n and the loop
        // sends the rest.
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Reached only when the pipe is full. The write is tried before the clock is read, so
            // even an expired deadline lets through what fits, which is how stop() sends its
            // shutdown frame.
            if (!waitReady(requestFd_, POLLOUT, until)) return Io::TimedOut;
            continue;
        }
        if (n < 0 && errno == EPIPE) guard.brokenPipe();
        return Io::Failed;
    }
    return Io::Ok;
}

LispWorkerProcess::Io LispWorkerProcess::readAll(void* buffer, std::size_t size, Deadline until) {
    char* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(replyFd_, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        // End of file before all bytes came: the write end is closed, and a partly filled buffer
        // counts as a failure.
        if (n == 0) return Io::Failed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitReady(replyFd_, POLLIN, until)) return Io::TimedOut;
            continue;
        }
        return Io::Failed;
    }
    return Io::Ok;
}

// Reads bytes and drops them so that the next read starts at a frame header. The fixed buffer
// keeps memory use constant: 40000 bytes go in pieces of 16384, 16384 and 7232.
LispWorkerProcess::Io LispWorkerProcess::skip(std::size_t size, Deadline until) {
    std::array<char, 16384> scratch;
    while (size > 0) {
        const std::size_t chunk = std::min(size, scratch.size());
        if (const Io io = readAll(scratch.data(), chunk, until); io != Io::Ok) return io;
        size -= chunk;
    }
    return Io::Ok;
}

// Reads only the header of the reply. After true, the caller must read or skip exactly
// reply.payloadSize bytes, or the next call will take payload for a header. After false, the
// worker has already been ended and message says why.
bool LispWorkerProcess::exchange(const LispWorkerFrameHeader& request, const void* payload, std::size_t size,
                                 LispWorkerFrameHeader& reply, const char* writeFailed, const char* readFailed,
                                 const char* mismatch, Deadline until, std::string& message) {
    const auto image = toBytes(request);
    Io io = writeAll(image.data(), image.size(), until);
    if (io == Io::Ok && size > 0) io = writeAll(payload, size, until);
    if (io == Io::TimedOut) {
        message = timedOut();
        return false;
    }
    if (io == Io::Failed) {
        message = writeFailed + abandon();
        return false;
    }
    std::array<std::uint8_t, kLispWorkerHeaderSize> replyImage;
    io = readAll(replyImage.data(), replyImage.size(), until);
    if (io == Io::TimedOut) {
        message = timedOut();
        return false;
    }
    if (io == Io::Failed) {
        message = readFailed + abandon();
        return false;
    }
    reply = *fromBytes<LispWorkerFrameHeader>(replyImage);
    if (checkLispReplyHeader(reply, request.sequence) != LispReplyCheck::Ok) {
        // Out of step, or a payload no frame may carry: nothing later on this stream can be trusted.
        abandon();
        message = mismatch;
        return false;
    }
    return true;
}

// Serves calls whose reply size is known beforehand. A failure before sending uses up no sequence
// number and leaves the worker alone; an error status or an unexpected size also keeps it; a
// failed or late transfer ends it.
bool LispWorkerProcess::transact(LispWorkerOp op, std::uint64_t contextId, const void* payload,
                                 std::uint32_t payloadSize, void* reply, std::uint32_t replySize, std::string* error,
                                 std::uint64_t sessionId) {
    auto failWith = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (!running()) return failWith("LISP worker not running");
    if (payloadSize > kLispWorkerMaxPayload) return failWith("LISP worker payload too large");
    const LispWorkerFrameHeader request = requestHeader(op, payloadSize, sequence_++, contextId, sessionId);
    // Taken once for the request, the reply header and the payload together: with a limit of 10 s,
    // a header that arrives after 9 s leaves 1 s for the payload.
    const Deadline until = deadline();
    LispWorkerFrameHeader answer;
    std::string message;
    if (!exchange(request, payload, payloadSize, answer, "LISP worker write failed", "LISP worker read failed",
                  "LISP worker protocol mismatch", until, message))
        return failWith(std::move(message));
    // A null target drops the payload instead of storing it. Either way all its bytes are
    // consumed, or the worker is ended and message is set.
    auto readPayload = [&](void* into) -> bool {
        const Io io = into ? readAll(into, answer.payloadSize, until) : skip(answer.payloadSize, until);
        if (io == Io::Ok) return true;
        message = io == Io::TimedOut ? timedOut() : "LISP worker response payload read failed" + abandon();
        return false;
    };
    // The worker reported an error but the stream is in step, so its payload is drained and the
    // worker stays usable.
    if (answer.status != 0) {
        if (!readPayload(nullptr)) return failWith(std::move(message));
        return failWith("LISP worker status " + std::to_string(answer.status));
    }
    // Compared before anything is stored: a longer payload read into reply would run past the
    // caller's buffer.
    if (answer.payloadSize != replySize) {
        if (!readPayload(nullptr)) return failWith(std::move(message));
        return failWith("LISP worker response size mismatch");
    }
    if (replySize > 0 && !readPayload(reply)) return failWith(std::move(message));
    return true;
}

bool LispWorkerProcess::ping(std::string* error) {
    return transact(LispWorkerOp::Ping, 0, nullptr, 0, nullptr, 0, error);
}

// Sends the whole context, whereas project and transform pass only an id, so the worker has to be
// given the context before they refer to it.
bool LispWorkerProcess::registerContext(const LispTransformContext& context, std::string* error) {
    const auto image = toBytes(toWire(context));
    return transact(LispWorkerOp::RegisterContext, context.id, image.data(), image.size(), nullptr, 0, error);
}

std::optional<LispWorkerReplyBlock> LispWorkerProcess::project(const LispCadPoint& point, std::uint64_t contextId,
                                                               std::string* error) {
    // Uses the same request layout as transform; the target is set to 0 because the caller names
    // none. The reply block is returned undecoded.
    const auto image = toBytes(pointRequest(point, 0));
    LispWorkerReplyBlock block{};
    if (!transact(LispWorkerOp::Project, contextId, image.data(), image.size(), block.data(), block.size(), error))
        return std::nullopt;
    return block;
}

std::optional<LispWorkerReplyBlock> LispWorkerProcess::transform(const LispCadPoint& point, LispCoordFrame target,
                                                                 std::uint64_t contextId, std::string* error) {
    const auto image = toBytes(pointRequest(point, target));
    LispWorkerReplyBlock block{};
    if (!transact(LispWorkerOp::Transform, contextId, image.data(), image.size(), block.data(), block.size(), error))
        return std::nullopt;
    return block;
}

std::optional<LispWorkerReplyBlock> LispWorkerProcess::arithmetic(const LispArithmeticRequest& request,
                                                                  std::string* error) {
    const auto image = toBytes(request);
    LispWorkerReplyBlock block{};
    if (!transact(LispWorkerOp::Arithmetic, 0, image.data(), image.size(), block.data(), block.size(), error))
        return std::nullopt;
    return block;
}

bool LispWorkerProcess::cancelEvaluation(std::uint64_t sessionId, std::string* error) {
    // evaluate sends 0 as the session id, so 0 cannot name an evaluation to cancel.
    if (sessionId == 0) {
        if (error) *error = "LISP cancel requires a non-zero session id";
        return false;
    }
    return transact(LispWorkerOp::Cancel, 0, nullptr, 0, nullptr, 0, error, sessionId);
}

LispEvalResult LispWorkerProcess::evaluate(std::string_view source, std::uint64_t contextId, std::string* error) {
    return evalExchange(LispWorkerOp::Evaluate, source, contextId, 0, error);
}

LispEvalResult LispWorkerProcess::resumeEvaluation(std::uint64_t sessionId, const LispValue& answer,
                                                   std::string* error) {
    if (sessionId == 0) return failedExchange("LISP resume requires a non-zero session id", error);
    // The answer travels as printed text, and the session id, not a context id, says which
    // evaluation goes on.
    return evalExchange(LispWorkerOp::Resume, LispEvaluator::print(answer), 0, sessionId, error);
}

// The counterpart of transact for replies of varying length: the buffer takes its size from the
// reply header. A payload too short to hold an evaluation header is skipped and reported.
LispEvalResult LispWorkerProcess::evalExchange(LispWorkerOp op, std::string_view payload, std::uint64_t contextId,
                                               std::uint64_t sessionId, std::string* error) {
    if (!running()) return failedExchange("LISP worker not running", error);
    // Tested at full width, before the cast to 32 bits below; after the cast a 4 GiB payload would
    // look like 0 bytes and pass.
    if (payload.size() > kLispWorkerMaxPayload) return failedExchange("LISP payload too large for worker", error);
    const LispWorkerFrameHeader request =
        requestHeader(op, static_cast<std::uint32_t>(payload.size()), sequence_++, contextId, sessionId);
    const Deadline until = deadline();
    LispWorkerFrameHeader answer;
    std::string message;
    if (!exchange(request, payload.data(), payload.size(), answer, "LISP worker eval write failed",
                  "LISP worker eval read failed", "LISP worker eval protocol mismatch", until, message))
        return failedExchange(message, error);
    // A reply without an evaluation result (an unknown session or context, a result too large to send)
    // still ends on a frame boundary: the worker stays.
    const bool resultPayload = answer.payloadSize >= sizeof(LispEvalReplyHeader);
    std::vector<std::uint8_t> bytes(resultPayload ? answer.payloadSize : 0);
    const Io io = resultPayload ? readAll(bytes.data(), bytes.size(), until) : skip(answer.payloadSize, until);
    if (io == Io::TimedOut) return failedExchange(timedOut(), error);
    if (io == Io::Failed) return failedExchange("LISP worker eval payload read failed" + abandon(), error);
    // Comes after the skip, so the error is returned with the stream at the start of the next
    // frame.
    if (!resultPayload) return failedExchange("LISP worker eval protocol mismatch", error);
    LispEvalResult result;
    if (!decodeEval(bytes, result, &message)) {
        abandon();  // the worker wrote a payload it cannot have meant
        return failedExchange(message, error);
    }
    // WaitingForHost is an evaluation paused for an answer, not a failure, so it clears the error
    // as Ok does. For other statuses the message is copied, and the result is returned all the
    // same.
    if (error) {
        if (result.status == LispEvalStatus::Ok || result.status == LispEvalStatus::WaitingForHost) {
            error->clear();
        } else {
            *error = result.message;
        }
    }
    return result;
}

}  // namespace ov
