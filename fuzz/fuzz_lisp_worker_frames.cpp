// The worker's main loop over arbitrary bytes as its input stream: it ends with one of its exit codes, and
// everything it wrote is a sequence of well-formed reply frames within the payload bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lisp_worker/worker_server.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

class Stream final : public ov::LispWorkerStream {
public:
    Stream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool readExact(void* buffer, std::size_t n) override {
        check(n > 0);
        if (size_ - at_ < n) {
            at_ = size_;
            return false;
        }
        std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return true;
    }
    bool writeExact(const void* data, std::size_t n) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), bytes, bytes + n);
        return true;
    }
    std::vector<std::uint8_t> out;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Stream stream(data, size);
    ov::LispWorkerServer server;
    const ov::LispWorkerExit exit = server.serve(stream);
    const int code = static_cast<int>(exit);
    check(code == 0 || (code >= 2 && code <= 5));  // the output here never refuses
    check(server.sessions().size() <= ov::LispWorkerServer::kMaxSessions);
    std::size_t at = 0;
    while (at < stream.out.size()) {
        check(stream.out.size() - at >= 64);
        const ov::LispWorkerFrameHeader h =
            *ov::fromBytes<ov::LispWorkerFrameHeader>(std::span(stream.out).subspan(at, 64));
        check(h.magic == ov::kLispWorkerMagic && h.version == ov::kLispWorkerVersion && h.sessionId == 0);
        check(h.payloadSize <= ov::kLispWorkerMaxPayload && stream.out.size() - at - 64 >= h.payloadSize);
        check(h.status <= 11);
        if (h.status >= 8) {
            // Evaluation statuses always carry a result payload that the host can read.
            ov::LispEvalResult result;
            check(ov::decodeEval(std::span(stream.out).subspan(at + 64, h.payloadSize), result, nullptr));
            check(ov::lispEvalReplyStatus(result.status) == static_cast<ov::LispWorkerStatus>(h.status));
        }
        at += 64 + h.payloadSize;
    }
    return 0;
}
