/*
 * Turns LISP contexts and evaluation results into the records exchanged between host and worker,
 * and back. Contexts travel as fixed records through toWire and fromWire, which must agree on the
 * layout of eight doubles per frame. An evaluation result travels as a header followed by text:
 * encodeEval prints the value, host-call arguments or message, and decodeEval parses that text
 * again. Arithmetic requests are computed here directly, with a status beside the answer. The
 * functions keep no state between calls and report bad input through a status or a false return.
 */
#include "lisp/lisp_worker_wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ov {

namespace {

// A NaN makes the comparison false and an infinity exceeds max(), so both count as not finite.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The order of these eight slots is the wire layout; frameFromDoubles reads the same positions, so
// a change here has to be made there too.
void frameToDoubles(const LispFrameTransform& f, double* out) {
    out[0] = f.origin.x;
    out[1] = f.origin.y;
    out[2] = f.xAxis.x;
    out[3] = f.xAxis.y;
    out[4] = f.yAxis.x;
    out[5] = f.yAxis.y;
    out[6] = f.zScale;
    out[7] = f.zOffset;
}

LispFrameTransform frameFromDoubles(const double* in) {
    LispFrameTransform f;
    f.origin = {in[0], in[1]};
    f.xAxis = {in[2], in[3]};
    f.yAxis = {in[4], in[5]};
    f.zScale = in[6];
    f.zOffset = in[7];
    return f;
}

}  // namespace

LispWorkerContextWire toWire(const LispTransformContext& context) {
    LispWorkerContextWire wire{};  // the padding word stays zero, so equal contexts give equal bytes
    wire.id = context.id;
    wire.topologySeed = context.topologySeed;
    wire.contextTag = context.contextTag;
    wire.zero = 0;
    wire.cellSize = context.cellSize;
    // Frames are packed back to back, eight doubles each: frame 2 fills slots 16 to 23.
    for (std::size_t i = 0; i < context.frames.size(); ++i) frameToDoubles(context.frames[i], &wire.frames[8 * i]);
    return wire;
}

LispTransformContext fromWire(const LispWorkerContextWire& wire) {
    // identity() supplies a complete context under the wire's id; the tag, seed, cell size and
    // frames are then overwritten from the record.
    LispTransformContext context = LispTransformContext::identity(wire.id);
    context.topologySeed = wire.topologySeed;
    context.contextTag = wire.contextTag;
    context.cellSize = wire.cellSize;
    for (std::size_t i = 0; i < context.frames.size(); ++i) context.frames[i] = frameFromDoubles(&wire.frames[8 * i]);
    return context;
}

// Status is set on each path. A refused request gives a zero answer, so callers must read the
// status to tell a refusal from a true result of 0.
LispArithmeticAnswer evaluateLispArithmetic(const LispArithmeticRequest& request, LispWorkerStatus& status) {
    status = LispWorkerStatus::Ok;
    const LispArithmeticAnswer zero{};
    const unsigned n = request.operandCount;
    const unsigned op = request.operation;
    const bool known = op >= 1 && op <= 7;
    // Checked before the operands are read, since the loop below indexes an array of seven.
    if (n > 7) {
        status = LispWorkerStatus::BadRequest;
        return zero;
    }
    if (n == 0) {
        // With no operands, a known operation is a malformed request, while an unknown one is
        // reported as unsupported.
        status = known ? LispWorkerStatus::BadRequest : LispWorkerStatus::Unsupported;
        return zero;
    }
    const std::array<double, 7>& o = request.operands;
    for (unsigned i = 0; i < n; ++i) {
        if (!finite(o[i])) {
            status = LispWorkerStatus::BadRequest;
            return zero;
        }
    }
    // Tested after the operands, so an unknown operation with a NaN operand is a BadRequest, not
    // Unsupported.
    if (!known) {
        status = LispWorkerStatus::Unsupported;
        return zero;
    }
    double x = 0.0;
    double y = 0.0;
    switch (op) {
        case 1:
            for (unsigned i = 0; i < n; ++i) x += o[i];
            break;
        case 2:
            // Folds from the left: 10, 3, 2 gives 10 - 3 - 2 = 5.
            x = o[0];
            for (unsigned i = 1; i < n; ++i) x -= o[i];
            break;
        case 3:
            x = o[0];
            for (unsigned i = 1; i < n; ++i) x *= o[i];
            break;
        case 4:
            if (n < 2) {
                status = LispWorkerStatus::BadRequest;
                return zero;
            }
            x = o[0];
            for (unsigned i = 1; i < n; ++i) {
                // Divisors this close to zero, and zero itself, end the request before the
                // division; 24, 3, 2 passes and gives 4.
                if (std::fabs(o[i]) <= 1e-300) {
                    status = LispWorkerStatus::NotFinite;
                    return zero;
                }
                x /= o[i];
            }
            break;
        default:  // 5 distance, 6 angle, 7 polar: two points, or a point, an angle and a distance
            if (n != 4) {
                status = LispWorkerStatus::BadRequest;
                return zero;
            }
            // From (0, 0) to (3, 4) the distance is 5. For polar, the point (1, 2) with angle 0
            // and distance 5 gives x = 6, y = 2; only polar sets y.
            if (op == 5) {
                x = std::hypot(o[2] - o[0], o[3] - o[1]);
            } else if (op == 6) {
                x = std::atan2(o[3] - o[1], o[2] - o[0]);
            } else {
                x = o[0] + o[3] * std::cos(o[2]);
                y = o[1] + o[3] * std::sin(o[2]);
            }
            break;
    }
    LispArithmeticAnswer answer;
    answer.x = x;
    answer.y = y;
    // Finite operands can still overflow, as 1e308 * 10 does. The answer then keeps the infinite
    // value and only the status marks it.
    if (!finite(x) || !finite(y)) status = LispWorkerStatus::NotFinite;
    return answer;
}

LispWorkerStatus lispEvalReplyStatus(LispEvalStatus status) {
    switch (status) {
        case LispEvalStatus::Ok: return LispWorkerStatus::Ok;
        case LispEvalStatus::ParseError: return LispWorkerStatus::EvalParseError;
        case LispEvalStatus::StepLimit: return LispWorkerStatus::EvalLimit;
        case LispEvalStatus::WaitingForHost: return LispWorkerStatus::EvalSuspended;
        // Leaves the switch for the EvalFailed return, which also catches a value outside the
        // enumeration.
        case LispEvalStatus::Error: break;
    }
    return LispWorkerStatus::EvalFailed;
}

std::vector<std::uint8_t> encodeEval(const LispEvalResult& result, std::uint64_t sessionId, LispWorkerStatus& status) {
    // A suspension counts as pending only if it carries a call; without one the message branch
    // below is taken.
    const bool pending = result.status == LispEvalStatus::WaitingForHost && result.hostCall.has_value();
    LispEvalReplyHeader head;
    head.status = static_cast<std::uint8_t>(result.status);
    head.steps = result.steps;
    head.sessionId = sessionId;
    std::string text;
    if (result.status == LispEvalStatus::Ok) {
        text = LispEvaluator::print(result.value);
    } else if (pending) {
        const std::vector<LispValue>& args = result.hostCall->arguments;
        head.hostArgumentCount = static_cast<std::uint16_t>(std::min<std::size_t>(args.size(), 65535));
        const std::string& name = result.hostCall->function;
        // At most 31 bytes of the name are copied, so a longer name arrives cut. decodeEval takes
        // the name up to the first zero byte.
        std::memcpy(head.hostFunction.data(), name.data(), std::min<std::size_t>(name.size(), 31));
        // Printed as one list; the worker's own run built it, so only its size can be a problem.
        text.push_back('(');
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) text.push_back(' ');
            text += LispEvaluator::print(args[i]);
            // Stops printing the remaining arguments once the text is past any acceptable size;
            // the check below then refuses it.
            if (text.size() > kLispWorkerMaxPayload) break;
        }
        text.push_back(')');
    } else {
        text = result.message;
    }
    // The header shares the payload limit with the text. The empty vector marks the failure, as a
    // successful payload holds at least the header; evalReply relies on this to drop the session.
    if (text.size() > kLispWorkerMaxPayload - sizeof(LispEvalReplyHeader)) {
        status = LispWorkerStatus::BadRequest;
        return {};
    }
    head.textLength = static_cast<std::uint32_t>(text.size());
    std::vector<std::uint8_t> payload(sizeof head + text.size());
    const auto image = toBytes(head);
    std::copy(image.begin(), image.end(), payload.begin());
    std::memcpy(payload.data() + sizeof head, text.data(), text.size());
    status = lispEvalReplyStatus(result.status);
    return payload;
}

// Identity comes first because the size field means nothing in a header that isn't the awaited
// reply. Waiting for sequence 7 and reading 6 is a Mismatch whatever the size says.
LispReplyCheck checkLispReplyHeader(const LispWorkerFrameHeader& reply, std::uint64_t sequence) {
    if (reply.magic != kLispWorkerMagic || reply.version != kLispWorkerVersion || reply.sequence != sequence)
        return LispReplyCheck::Mismatch;
    if (reply.payloadSize > kLispWorkerMaxPayload) return LispReplyCheck::TooLarge;
    return LispReplyCheck::Ok;
}

// True means the payload was well formed, not that the script succeeded: a reply carrying an
// evaluation error also returns true, with its status and message in result.
bool decodeEval(std::span<const std::uint8_t> payload, LispEvalResult& result, std::string* error) {
    result = LispEvalResult{};
    auto failWith = [&](const char* message) {
        result = LispEvalResult{};
        result.status = LispEvalStatus::Error;
        result.message = message;
        if (error) *error = message;
        return false;
    };
    if (payload.size() < sizeof(LispEvalReplyHeader) || payload.size() > kLispWorkerMaxPayload)
        return failWith("LISP worker eval protocol mismatch");
    const LispEvalReplyHeader head = *fromBytes<LispEvalReplyHeader>(payload.first(sizeof(LispEvalReplyHeader)));
    // Added in 64 bits so that a huge textLength cannot wrap. The sum must match exactly, so both
    // missing and trailing bytes are refused.
    if (std::uint64_t{head.textLength} + sizeof head != payload.size())
        return failWith("LISP worker eval payload size mismatch");
    const std::string_view text(reinterpret_cast<const char*>(payload.data()) + sizeof head, head.textLength);
    // The byte is not range-checked; a value that is neither Ok nor WaitingForHost goes to the
    // message branch.
    result.status = static_cast<LispEvalStatus>(head.status);
    result.steps = head.steps;
    result.sessionId = head.sessionId;
    if (result.status == LispEvalStatus::Ok) {
        if (std::optional<LispValue> value = LispEvaluator::parseOne(text)) {
            result.value = std::move(*value);
        } else {
            // Printed text that doesn't parse back is kept as a string rather than failing the
            // reply.
            result.value = LispValue::string(std::string(text));
        }
    } else if (result.status == LispEvalStatus::WaitingForHost) {
        const auto nameEnd = std::find(head.hostFunction.begin(), head.hostFunction.end(), '\0');
        LispHostCall call;
        call.function.assign(head.hostFunction.begin(), nameEnd);
        if (std::optional<LispValue> args = LispEvaluator::parseOne(text)) {
            // Anything but a list leaves the arguments empty, and the call is still handed on with
            // its name.
            if (std::vector<LispValue>* items = std::get_if<std::vector<LispValue>>(&args->data);
                items && args->kind == LispValueKind::List)
                call.arguments = std::move(*items);
        }
        result.message = "CAD host call required: " + call.function;
        result.hostCall = std::move(call);
    } else {
        result.message.assign(text);
    }
    return true;
}

}  // namespace ov
