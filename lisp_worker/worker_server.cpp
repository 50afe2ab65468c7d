/*
 * Runs the worker's request loop: serve reads a header and its payload, checks them, passes the
 * request to handle and writes the reply before reading the next frame. Scripts run on a copy of
 * the persistent evaluator, so only a successful run changes it. A script that needs the host is
 * suspended as a session, and each resume runs its source again from the start with the answers
 * gathered so far. Contexts must be registered before the requests that name them. The descriptor
 * stream at the end turns partial reads and writes into whole ones.
 */
#include "lisp_worker/worker_server.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ov {

namespace {

// Evaluators hold a pointer to this bridge, so it has static lifetime and outlasts each server.
const LispTopologyBridge kBridge;

constexpr const char* kTooManySessions = "too many suspended LISP sessions";
constexpr const char* kMemoryMessage = "LISP evaluation memory limit exceeded";

LispWorkerServer::Reply status(LispWorkerStatus s) { return {s, {}}; }

template <class T>
LispWorkerServer::Reply answer(LispWorkerStatus s, const T& record) {
    const auto image = toBytes(record);
    return {s, std::vector<std::uint8_t>(image.begin(), image.end())};
}

// Identity of values down to the bits of numbers, so a run that left a global alone is told from one that
// set it (EQUAL would take 0 for -0 and never match a NaN).
bool sameValue(const LispValue& a, const LispValue& b) {
    // Comparing kinds first makes the accesses below valid, as both values then hold the same
    // alternative.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case LispValueKind::Nil: return true;
        case LispValueKind::Number: {
            const double x = std::get<double>(a.data), y = std::get<double>(b.data);
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case LispValueKind::String:
        case LispValueKind::Symbol: return *a.text() == *b.text();
        case LispValueKind::List: {
            const std::vector<LispValue>& l = *a.listValue();
            const std::vector<LispValue>& r = *b.listValue();
            if (l.size() != r.size()) return false;
            for (std::size_t i = 0; i < l.size(); ++i)
                if (!sameValue(l[i], r[i])) return false;
            return true;
        }
    }
    return false;
}

// What a resumed run changed against the snapshot it began from goes into the persistent state; what other
// runs completed meanwhile stays. Definitions are shared immutably, so a redefinition is a new pointer.
void applyRunChanges(LispEvaluator& persistent, const LispEvaluator& snapshot, LispEvaluator& run) {
    // Walks the run's names only. If the snapshot had a = 1, b = 2, the run set b to 3 and another
    // run meanwhile set a to 5, the result is a = 5, b = 3. When both set the same name, the
    // resumed run wins. Values are moved out, so run's globals must not be read afterwards.
    for (auto& [name, value] : run.globals) {
        const auto before = snapshot.globals.find(name);
        if (before == snapshot.globals.end() || !sameValue(before->second, value))
            persistent.globals[name] = std::move(value);
    }
    for (auto& [name, function] : run.functions) {
        const auto before = snapshot.functions.find(name);
        if (before == snapshot.functions.end() || before->second != function) persistent.functions[name] = function;
    }
}

}  // namespace

LispWorkerServer::LispWorkerServer() {
    // Each run starts as a copy of persistent_, so the bridge and limits set here reach all of
    // them.
    persistent_.bridge = &kBridge;
    persistent_.maxSteps = kLispWorkerEvalOptions.maxSteps;
    persistent_.maxDepth = kLispWorkerEvalOptions.maxDepth;
    persistent_.maxMemoryBytes = kLispWorkerEvalOptions.maxMemoryBytes;
}

// The pointer leads into the fixed slot array, so it stays valid for the server's life, but
// registering the same id again changes the context behind it.
const LispTransformContext* LispWorkerServer::context(std::uint64_t id) const {
    for (const ContextSlot& slot : contexts_)
        if (slot.used && slot.context.id == id) return &slot.context;
    return nullptr;
}

LispWorkerExit LispWorkerServer::serve(LispWorkerStream& stream) {
    for (;;) {
        std::array<std::uint8_t, kLispWorkerHeaderSize> image;
        // A header cut short ends the loop just like a clean end of input.
        if (!stream.readExact(image.data(), image.size())) return LispWorkerExit::Done;
        const LispWorkerFrameHeader request = *fromBytes<LispWorkerFrameHeader>(image);
        // The reply echoes op, sequence and context id of the header as it was read, even a broken one.
        LispWorkerFrameHeader reply;
        reply.op = request.op;
        reply.sequence = request.sequence;
        reply.contextId = request.contextId;
        // The result of the write is ignored on purpose of control flow: the loop ends with the
        // given code whether or not the host still reads.
        auto refuse = [&](LispWorkerStatus s, LispWorkerExit code) {
            reply.status = static_cast<std::uint32_t>(s);
            const auto out = toBytes(reply);
            stream.writeExact(out.data(), out.size());
            return code;
        };
        // Magic, version and size are checked in this order before the payload is allocated, so a
        // stray header cannot ask for an arbitrary amount of memory.
        if (request.magic != kLispWorkerMagic) return refuse(LispWorkerStatus::BadMagic, LispWorkerExit::BadMagic);
        if (request.version != kLispWorkerVersion)
            return refuse(LispWorkerStatus::BadVersion, LispWorkerExit::BadVersion);
        if (request.payloadSize > kLispWorkerMaxPayload)
            return refuse(LispWorkerStatus::BadRequest, LispWorkerExit::PayloadTooLarge);
        std::vector<std::uint8_t> payload(request.payloadSize);
        // A cut payload gets no reply. It is read before the Shutdown test, so a Shutdown with a
        // cut payload also exits with PayloadCut.
        if (!payload.empty() && !stream.readExact(payload.data(), payload.size())) return LispWorkerExit::PayloadCut;
        if (request.op == static_cast<std::uint16_t>(LispWorkerOp::Shutdown))
            return refuse(LispWorkerStatus::Ok, LispWorkerExit::Done);
        Reply result = handle(request, payload);
        payload = {};
        reply.status = static_cast<std::uint32_t>(result.status);
        reply.payloadSize = static_cast<std::uint32_t>(result.payload.size());
        const auto out = toBytes(reply);
        // Header and payload are written separately, and each failure has its own exit code. An
        // error status from handle doesn't end the loop; only frame and stream failures or
        // Shutdown do.
        if (!stream.writeExact(out.data(), out.size())) return LispWorkerExit::HeaderWriteFailed;
        if (!stream.writeExact(result.payload.data(), result.payload.size())) return LispWorkerExit::PayloadWriteFailed;
    }
}

LispWorkerServer::Reply LispWorkerServer::handle(const LispWorkerFrameHeader& request,
                                                 const std::vector<std::uint8_t>& payload) {
    switch (static_cast<LispWorkerOp>(request.op)) {
        case LispWorkerOp::Ping: return status(LispWorkerStatus::Ok);
        case LispWorkerOp::RegisterContext: return registerContext(request, payload);
        case LispWorkerOp::Project:
        case LispWorkerOp::Unproject:
        case LispWorkerOp::Transform: return pointRequest(request, payload);
        case LispWorkerOp::Arithmetic: return arithmetic(payload);
        case LispWorkerOp::Evaluate: return evaluate(request, payload);
        case LispWorkerOp::Resume: return resume(request, payload);
        case LispWorkerOp::Cancel:
            // Cancelling an unknown or already finished session changes nothing and still answers
            // Ok, so the host may repeat it.
            if (request.sessionId != 0) sessions_.erase(request.sessionId);
            return status(LispWorkerStatus::Ok);
        case LispWorkerOp::Shutdown: return status(LispWorkerStatus::Ok);
    }
    // Reached by an op number that matches no enumerator.
    return status(LispWorkerStatus::Unsupported);
}

LispWorkerServer::Reply LispWorkerServer::registerContext(const LispWorkerFrameHeader& request,
                                                          const std::vector<std::uint8_t>& payload) {
    const std::optional<LispWorkerContextWire> wire = fromBytes<LispWorkerContextWire>(payload);
    // The id appears in both header and payload, and the two must agree.
    if (!wire || wire->id != request.contextId) return status(LispWorkerStatus::BadRequest);
    ContextSlot* target = nullptr;
    // Looks for the id before taking a free slot, so registering it again replaces the context and
    // no id occupies two slots.
    for (ContextSlot& slot : contexts_) {
        if (slot.used && slot.context.id == wire->id) {
            target = &slot;
            break;
        }
    }
    if (!target) {
        const auto free =
            std::find_if(contexts_.begin(), contexts_.end(), [](const ContextSlot& s) { return !s.used; });
        // No request frees a slot, so once all 32 are in use a new id is refused, while existing
        // ones can still be replaced.
        if (free == contexts_.end()) return status(LispWorkerStatus::BadRequest);
        target = &*free;
        target->used = true;
    }
    target->context = fromWire(*wire);
    return status(LispWorkerStatus::Ok);
}

LispWorkerServer::Reply LispWorkerServer::pointRequest(const LispWorkerFrameHeader& request,
                                                       const std::vector<std::uint8_t>& payload) {
    const LispTransformContext* ctx = context(request.contextId);
    const std::optional<LispWorkerPointRequest> point = fromBytes<LispWorkerPointRequest>(payload);
    // An unreadable payload takes precedence: UnknownContext is reported only when the request
    // itself could be read.
    if (!ctx) return status(point ? LispWorkerStatus::UnknownContext : LispWorkerStatus::BadRequest);
    // Both codes are checked for all three operations, even where one is not used: Unproject with
    // a frame of 5 is refused.
    if (!point || point->frame > 4 || point->target > 4) return status(LispWorkerStatus::BadRequest);
    const LispCadPoint source{point->x, point->y, point->z, point->frame};
    switch (static_cast<LispWorkerOp>(request.op)) {
        case LispWorkerOp::Project: {
            const std::optional<LispTopologyPointRef> ref = kBridge.project(source, *ctx);
            if (!ref) return status(LispWorkerStatus::BridgeFailed);
            LispWorkerGridAnswer grid;
            grid.x = ref->local.x;
            grid.y = ref->local.y;
            grid.z = ref->local.z;
            grid.cellX = ref->cellX;
            grid.cellY = ref->cellY;
            grid.key = ref->key;
            grid.contextTag = ref->contextTag;
            return answer(LispWorkerStatus::Ok, grid);
        }
        case LispWorkerOp::Unproject: {
            LispTopologyPointRef ref;
            ref.local = {point->x, point->y, point->z};
            // The request carries only coordinates, so the reference takes its tag from the
            // context named in the header.
            ref.contextTag = ctx->contextTag;
            const std::optional<LispCadPoint> p = kBridge.unproject(ref, point->target, *ctx);
            if (!p) return status(LispWorkerStatus::BridgeFailed);
            LispWorkerPointAnswer out;
            out.x = p->x;
            out.y = p->y;
            out.z = p->z;
            return answer(LispWorkerStatus::Ok, out);
        }
        // handle sends just three operations here, so this is Transform.
        default: {
            const std::optional<LispCadPoint> p = kBridge.transform(source, point->target, *ctx);
            if (!p) return status(LispWorkerStatus::BridgeFailed);
            LispWorkerPointAnswer out;
            out.x = p->x;
            out.y = p->y;
            out.z = p->z;
            return answer(LispWorkerStatus::Ok, out);
        }
    }
}

LispWorkerServer::Reply LispWorkerServer::arithmetic(const std::vector<std::uint8_t>& payload) {
    const std::optional<LispArithmeticRequest> request = fromBytes<LispArithmeticRequest>(payload);
    if (!request) return status(LispWorkerStatus::BadRequest);
    LispWorkerStatus s = LispWorkerStatus::Ok;
    const LispArithmeticAnswer result = evaluateLispArithmetic(*request, s);
    // The record is sent even when the status is not Ok; it then holds zeros or the result that
    // overflowed.
    return answer(s, result);
}

LispWorkerServer::Reply LispWorkerServer::evalReply(const LispEvalResult& result, std::uint64_t sessionId) {
    Reply reply;
    reply.payload = encodeEval(result, sessionId, reply.status);
    // An empty payload is encodeEval's sign that the text was too long. Callers pass 0 when no
    // session is kept, and must not touch the session after this call.
    if (reply.payload.empty() && sessionId != 0) sessions_.erase(sessionId);
    return reply;
}

LispWorkerServer::Reply LispWorkerServer::evaluate(const LispWorkerFrameHeader& request,
                                                   const std::vector<std::uint8_t>& payload) {
    const LispTransformContext* ctx = nullptr;
    // Context id 0 means a run without a context and is not looked up.
    if (request.contextId != 0) {
        ctx = context(request.contextId);
        if (!ctx) return status(LispWorkerStatus::UnknownContext);
    }
    const std::string_view source(reinterpret_cast<const char*>(payload.data()), payload.size());
    // Working on a copy keeps failed and suspended runs out of the persistent state: a script that
    // sets a global and then fails leaves no trace of it.
    LispEvaluator run = persistent_;
    run.context = ctx;
    LispEvalResult result = run.evaluate(source, kLispWorkerEvalOptions);
    if (result.status == LispEvalStatus::Ok) {
        persistent_ = std::move(run);
        return evalReply(result, 0);
    }
    if (result.status != LispEvalStatus::WaitingForHost || !result.hostCall) return evalReply(result, 0);
    // Checked after the run, since only then is it known that a session is needed. At 64 sessions
    // the suspension becomes an error that still reports the steps spent.
    if (sessions_.size() >= kMaxSessions) {
        LispEvalResult refused;
        refused.status = LispEvalStatus::Error;
        refused.message = kTooManySessions;
        refused.steps = result.steps;
        return evalReply(refused, 0);
    }
    // Id 0 stands for no session, so it is skipped when the counter wraps.
    std::uint64_t id = nextEvalSessionId_ == 0 ? 1 : nextEvalSessionId_;
    // After a wrap-around, ids still in use are stepped over rather than overwritten.
    while (sessions_.count(id) != 0) id = id + 1 == 0 ? 1 : id + 1;
    nextEvalSessionId_ = id + 1;
    EvalSession& session = sessions_[id];
    session.id = id;
    session.contextId = request.contextId;
    // Copies the text, because source only views the request payload, which doesn't outlive the
    // request.
    session.source.assign(source);
    // Takes the state from before the run, not the half-finished run, because resume evaluates the
    // source from its first expression.
    session.snapshot = persistent_;
    session.pending = *result.hostCall;
    return evalReply(result, id);
}

LispWorkerServer::Reply LispWorkerServer::resume(const LispWorkerFrameHeader& request,
                                                 const std::vector<std::uint8_t>& payload) {
    const auto found = request.sessionId == 0 ? sessions_.end() : sessions_.find(request.sessionId);
    if (found == sessions_.end()) return status(LispWorkerStatus::BadRequest);
    EvalSession& session = found->second;
    const LispTransformContext* ctx = nullptr;
    if (session.contextId != 0) {
        // Looked up again by id, so a context registered anew since the suspension is used in its
        // current form.
        ctx = context(session.contextId);
        if (!ctx) {
            sessions_.erase(found);
            return status(LispWorkerStatus::UnknownContext);
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    std::string parseError;
    std::optional<LispValue> value = LispEvaluator::parseOne(text, &parseError);
    if (!value) {
        // An unreadable answer ends the session; the host cannot send a corrected one under the
        // same id.
        sessions_.erase(found);
        LispEvalResult unreadable;
        unreadable.status = LispEvalStatus::ParseError;
        unreadable.message = "host response parse error: " + parseError;
        return evalReply(unreadable, 0);
    }
    // Pairs the answer with the call it belongs to. Order matters, since the answers are replayed
    // in the sequence they were given.
    session.answers.push_back(LispHostAnswer{session.pending, std::move(*value)});
    // Starts from the snapshot rather than persistent_, so globals changed by other runs meanwhile
    // cannot alter the path that led to the recorded calls.
    LispEvaluator run = session.snapshot;
    run.context = ctx;
    // Points into the session, which therefore has to stay in the map until the run is over.
    run.replay = &session.answers;
    LispEvalResult result = run.evaluate(session.source, kLispWorkerEvalOptions);
    const std::uint64_t id = session.id;
    if (result.status == LispEvalStatus::WaitingForHost && result.hostCall) {
        // Suspended again: the snapshot, source and earlier answers stay, and only the awaited
        // call changes. At its third suspension a run has two answers stored.
        session.pending = *result.hostCall;
        return evalReply(result, id);
    }
    if (result.status == LispEvalStatus::Ok) {
        // Merged with what other runs completed meanwhile, the kept state must still fit one run's budget;
        // otherwise no later run could even start.
        LispEvaluator merged = persistent_;
        // Merges into a copy, so going over the budget leaves persistent_ as it was. Taking over
        // run itself, as evaluate does, would discard what other runs stored since the snapshot.
        applyRunChanges(merged, session.snapshot, run);
        if (merged.environmentBytes() <= kLispWorkerEvalOptions.maxMemoryBytes) {
            persistent_ = std::move(merged);
        } else {
            const std::uint64_t steps = result.steps;
            // The script succeeded but its changes are dropped, so the host gets an error with the
            // step count instead of the value.
            result = LispEvalResult{};
            result.status = LispEvalStatus::Error;
            result.message = kMemoryMessage;
            result.steps = steps;
        }
    }
    // The run is finished, successfully or not. Erasing waits until here because the merge reads
    // the session's snapshot; session and found are invalid from now on.
    sessions_.erase(found);
    return evalReply(result, 0);
}

bool LispWorkerFdStream::readExact(void* buffer, std::size_t n) {
    char* bytes = static_cast<char*>(buffer);
    while (n > 0) {
        // A pipe may deliver less than asked: of 10 bytes, 4 may come first, and the next turn
        // asks for the other 6.
        const ssize_t got = ::read(in_, bytes, n);
        if (got > 0) {
            bytes += got;
            n -= static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool LispWorkerFdStream::writeExact(const void* data, std::size_t n) {
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = ::write(out_, bytes, n);
        if (put > 0) {
            bytes += put;
            n -= static_cast<std::size_t>(put);
        } else if (put == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace ov
