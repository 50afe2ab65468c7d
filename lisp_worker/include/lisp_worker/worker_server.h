#pragma once
// The server of `orvaline_lisp_worker`: reads request frames, answers each in order and keeps, for the life
// of the process, up to 32 coordinate contexts, one persistent evaluator and the runs suspended at a host
// call. The frame stream is abstract, so the same loop serves the pipes of the program and memory in tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "lisp/lisp_evaluator.h"
#include "lisp/lisp_topology.h"
#include "lisp/lisp_worker_wire.h"

namespace ov {

// The two ends of the worker's frame stream.
class LispWorkerStream {
public:
    virtual ~LispWorkerStream() = default;
    // Exactly n bytes (n > 0); false at end of input or on an error.
    virtual bool readExact(void* buffer, std::size_t n) = 0;
    // Exactly n bytes; true at once for 0; false when the output refuses them.
    virtual bool writeExact(const void* data, std::size_t n) = 0;
};

// Exit codes of the program.
enum class LispWorkerExit : int {
    Done = 0,  // shutdown, or end of input before a header
    BadMagic = 2,
    BadVersion = 3,
    PayloadTooLarge = 4,
    PayloadCut = 5,
    HeaderWriteFailed = 6,
    PayloadWriteFailed = 7,
};

class LispWorkerServer {
public:
    static constexpr std::size_t kContextSlots = 32;
    // Suspended runs kept at once; a further suspension fails instead of growing the table.
    static constexpr std::size_t kMaxSessions = 64;

    struct Reply {
        LispWorkerStatus status = LispWorkerStatus::Ok;
        std::vector<std::uint8_t> payload;
    };

    // One suspended run: its source, the persistent state it began from and the host's answers so far.
    struct EvalSession {
        std::uint64_t id = 0;
        std::uint64_t contextId = 0;
        std::string source;
        LispEvaluator snapshot;
        std::vector<LispHostAnswer> answers;
        LispHostCall pending;
    };

    LispWorkerServer();

    // Serves frames until an exit; gives the exit code.
    LispWorkerExit serve(LispWorkerStream& stream);
    // One request that passed the frame checks (Shutdown is the loop's own).
    Reply handle(const LispWorkerFrameHeader& request, const std::vector<std::uint8_t>& payload);

    const LispEvaluator& persistent() const { return persistent_; }
    const std::unordered_map<std::uint64_t, EvalSession>& sessions() const { return sessions_; }
    // The context registered under the id, or null.
    const LispTransformContext* context(std::uint64_t id) const;

private:
    struct ContextSlot {
        bool used = false;
        LispTransformContext context = LispTransformContext::identity(0);
    };

    Reply registerContext(const LispWorkerFrameHeader& request, const std::vector<std::uint8_t>& payload);
    Reply pointRequest(const LispWorkerFrameHeader& request, const std::vector<std::uint8_t>& payload);
    Reply arithmetic(const std::vector<std::uint8_t>& payload);
    Reply evaluate(const LispWorkerFrameHeader& request, const std::vector<std::uint8_t>& payload);
    Reply resume(const LispWorkerFrameHeader& request, const std::vector<std::uint8_t>& payload);
    // The reply of a run, dropping the session when its reply cannot be sent (nobody could name it).
    Reply evalReply(const LispEvalResult& result, std::uint64_t sessionId);

    std::array<ContextSlot, kContextSlots> contexts_{};
    LispEvaluator persistent_;
    std::uint64_t nextEvalSessionId_ = 1;
    std::unordered_map<std::uint64_t, EvalSession> sessions_;
};

// The stream of the program: standard input and output.
class LispWorkerFdStream final : public LispWorkerStream {
public:
    LispWorkerFdStream(int in, int out) : in_(in), out_(out) {}
    bool readExact(void* buffer, std::size_t n) override;
    bool writeExact(const void* data, std::size_t n) override;

private:
    int in_;
    int out_;
};

}  // namespace ov
