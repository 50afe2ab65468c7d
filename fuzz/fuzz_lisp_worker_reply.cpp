// The host's reading of worker replies from arbitrary bytes: a 64-byte reply header checked against the
// request's sequence, then an evaluation-result payload. Reading never fails but by a message, every result
// has a status and a fitting message, and a result read back from the worker's own encoding is the same.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "lisp/lisp_worker_wire.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 64) return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    const ov::LispWorkerFrameHeader header = *ov::fromBytes<ov::LispWorkerFrameHeader>(bytes.first(64));
    const ov::LispReplyCheck verdict = ov::checkLispReplyHeader(header, header.sequence ^ (size & 1));
    if (verdict == ov::LispReplyCheck::TooLarge) check(header.payloadSize > ov::kLispWorkerMaxPayload);

    ov::LispEvalResult result;
    std::string error;
    if (!ov::decodeEval(bytes.subspan(64), result, &error)) {
        check(!error.empty() && error == result.message && result.status == ov::LispEvalStatus::Error);
        return 0;
    }
    check(result.hostCall.has_value() == (result.status == ov::LispEvalStatus::WaitingForHost));
    if (result.hostCall) {
        check(result.hostCall->function.size() <= 32);
        check(result.message == "CAD host call required: " + result.hostCall->function);
    }
    // What the worker would write for this result reads back as the same result.
    ov::LispWorkerStatus status = ov::LispWorkerStatus::Ok;
    if (result.hostCall && result.hostCall->function.size() > 31) result.hostCall->function.resize(31);
    const std::vector<std::uint8_t> again = ov::encodeEval(result, result.sessionId, status);
    if (again.empty()) return 0;
    ov::LispEvalResult back;
    check(ov::decodeEval(again, back, nullptr));
    check(back.status == result.status && back.steps == result.steps && back.sessionId == result.sessionId);
    if (result.status == ov::LispEvalStatus::Ok) {
        check(ov::LispEvaluator::print(back.value) == ov::LispEvaluator::print(result.value));
    } else if (result.hostCall) {
        check(back.hostCall && back.hostCall->function == result.hostCall->function);
        check(back.hostCall->arguments.size() == result.hostCall->arguments.size());
    } else {
        check(back.message == result.message);
    }
    return 0;
}
