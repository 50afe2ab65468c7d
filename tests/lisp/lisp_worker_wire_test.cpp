// The records of the host-worker protocol: context images both ways, the arithmetic request, and the
// evaluation-result payload as the worker writes it and the host reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "lisp/lisp_worker_wire.h"

namespace ov {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kMax = std::numeric_limits<double>::max();
using S = LispWorkerStatus;

LispTransformContext randomContext(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    LispTransformContext c = LispTransformContext::identity(rng());
    c.topologySeed = rng();
    c.contextTag = static_cast<std::uint32_t>(rng());
    c.cellSize = d(rng);
    for (LispFrameTransform& f : c.frames) f = {{d(rng), d(rng)}, {d(rng), d(rng)}, {d(rng), d(rng)}, d(rng), d(rng)};
    return c;
}

bool sameContext(const LispTransformContext& a, const LispTransformContext& b) {
    return toBytes(toWire(a)) == toBytes(toWire(b)) && a.id == b.id && a.topologySeed == b.topologySeed;
}

TEST(LispWorkerWire, ContextImageByteForByte) {
    LispTransformContext c = LispTransformContext::identity(0x0102030405060708ull);
    c.topologySeed = 9;
    c.contextTag = 0xAABBCCDD;
    c.cellSize = 2.5;
    c.frames[5].zOffset = -3.0;
    const auto image = toBytes(toWire(c));
    std::uint64_t id = 0, seed = 0;
    std::uint32_t tag = 0, zero = 1;
    double cell = 0, frame5zOffset = 0, frame0xAxisX = 0;
    std::memcpy(&id, &image[0], 8);
    std::memcpy(&seed, &image[8], 8);
    std::memcpy(&tag, &image[16], 4);
    std::memcpy(&zero, &image[20], 4);
    std::memcpy(&cell, &image[24], 8);
    std::memcpy(&frame0xAxisX, &image[32 + 16], 8);
    std::memcpy(&frame5zOffset, &image[32 + 64 * 5 + 56], 8);
    EXPECT_EQ(image[0], 0x08);  // little-endian
    EXPECT_EQ(id, 0x0102030405060708ull);
    EXPECT_EQ(seed, 9u);
    EXPECT_EQ(tag, 0xAABBCCDDu);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(cell, 2.5);
    EXPECT_EQ(frame0xAxisX, 1.0);
    EXPECT_EQ(frame5zOffset, -3.0);

    // Any context, faulty values included, comes back unchanged; equal contexts give equal bytes.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 200; ++i) {
        LispTransformContext r = randomContext(rng);
        if (i % 3 == 0) r.cellSize = i % 2 ? kInf : -0.0;
        const LispTransformContext back = fromWire(toWire(r));
        EXPECT_TRUE(sameContext(back, r));
        EXPECT_EQ(toBytes(toWire(back)), toBytes(toWire(r)));
    }
    // The reverse starts from the neutral context of the image's id: a record keeps its own seed.
    LispWorkerContextWire wire = toWire(LispTransformContext::identity(4));
    wire.topologySeed = 77;
    EXPECT_EQ(fromWire(wire).topologySeed, 77u);
    EXPECT_EQ(fromWire(wire).id, 4u);
}

TEST(LispWorkerWire, Arithmetic) {
    struct Row {
        std::uint8_t op, count;
        std::array<double, 7> operands;
        S status;
        double x, y;
    };
    const Row rows[] = {
        {0, 8, {}, S::BadRequest, 0, 0},  // count checked before the operation
        {0, 0, {}, S::Unsupported, 0, 0},
        {3, 0, {}, S::BadRequest, 0, 0},
        {0, 2, {1, 2}, S::Unsupported, 0, 0},
        {0, 2, {kInf, 2}, S::BadRequest, 0, 0},  // operands checked before the operation
        {8, 1, {1}, S::Unsupported, 0, 0},
        {2, 1, {5}, S::Ok, 5, 0},
        {2, 3, {10, 3, 2}, S::Ok, 5, 0},
        {1, 1, {-0.0}, S::Ok, 0.0, 0},
        {1, 7, {1, 2, 3, 4, 5, 6, 7}, S::Ok, 28, 0},
        {3, 3, {2, 3, 4}, S::Ok, 24, 0},
        {4, 1, {8}, S::BadRequest, 0, 0},
        {4, 3, {8, 2, 2}, S::Ok, 2, 0},
        {4, 2, {1, 1e-300}, S::NotFinite, 0, 0},
        {4, 3, {1, 2, -1e-300}, S::NotFinite, 0, 0},
        {4, 2, {1, 2e-300}, S::Ok, 1 / 2e-300, 0},
        {1, 2, {kMax, kMax}, S::NotFinite, kInf, 0},
        {5, 3, {0, 0, 3}, S::BadRequest, 0, 0},
        {5, 4, {0, 0, 3, 4}, S::Ok, 5, 0},
        {6, 4, {1, 1, 1, 2}, S::Ok, std::atan2(1.0, 0.0), 0},
        {7, 4, {1, 2, 0, 3}, S::Ok, 4, 2},
        {7, 5, {1, 2, 0, 3, 0}, S::BadRequest, 0, 0},
        {1, 2, {1, kNaN}, S::BadRequest, 0, 0},
        {1, 2, {1, 2, kNaN}, S::Ok, 3, 0},  // operands past the count are not read
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "op " << int(row.op) << " count " << int(row.count));
        LispArithmeticRequest request;
        request.operation = row.op;
        request.operandCount = row.count;
        request.operands = row.operands;
        S status = S::Ok;
        const LispArithmeticAnswer answer = evaluateLispArithmetic(request, status);
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(answer.x, row.x);
        EXPECT_EQ(std::signbit(answer.x), std::signbit(row.x));
        EXPECT_EQ(answer.y, row.y);
        EXPECT_EQ(answer.zero, (std::array<std::uint8_t, 48>{}));
    }
}

LispEvalResult decoded(const std::vector<std::uint8_t>& payload) {
    LispEvalResult r;
    std::string error;
    EXPECT_TRUE(decodeEval(payload, r, &error)) << error;
    return r;
}

LispValue read(const char* text) { return *LispEvaluator::parseOne(text); }

TEST(LispWorkerWire, EvaluationResultPayload) {
    // A completed run: the printed value, read back.
    LispEvalResult done;
    done.value = read("(1 \"a\\\"b\\\\c\" SYM (2.5))");
    done.steps = 12;
    S status = S::BadRequest;
    std::vector<std::uint8_t> payload = encodeEval(done, 0, status);
    EXPECT_EQ(status, S::Ok);
    const LispEvalReplyHeader head = *fromBytes<LispEvalReplyHeader>(std::span(payload).first(64));
    EXPECT_EQ(head.textLength + 64, payload.size());
    EXPECT_EQ(head.steps, 12u);
    LispEvalResult back = decoded(payload);
    EXPECT_EQ(back.status, LispEvalStatus::Ok);
    EXPECT_TRUE(eqValue(back.value, done.value));
    EXPECT_EQ(back.steps, 12u);

    // A suspended run: name (cut to 31 bytes), argument count, arguments as one list, session id.
    LispEvalResult waiting;
    waiting.status = LispEvalStatus::WaitingForHost;
    waiting.hostCall = LispHostCall{std::string(40, 'F'), {read("\"x\""), read("(1 2)")}};
    payload = encodeEval(waiting, 5, status);
    EXPECT_EQ(status, S::EvalSuspended);
    EXPECT_EQ(fromBytes<LispEvalReplyHeader>(std::span(payload).first(64))->hostArgumentCount, 2);
    back = decoded(payload);
    ASSERT_TRUE(back.hostCall);
    EXPECT_EQ(back.hostCall->function, std::string(31, 'F'));
    EXPECT_EQ(LispEvaluator::print(LispValue::list(back.hostCall->arguments)), "(\"x\" (1 2))");
    EXPECT_EQ(back.message, "CAD host call required: " + std::string(31, 'F'));
    EXPECT_EQ(back.sessionId, 5u);

    // Failures carry their message; each evaluation status has its reply status.
    const std::pair<LispEvalStatus, S> statuses[] = {{LispEvalStatus::ParseError, S::EvalParseError},
                                                     {LispEvalStatus::Error, S::EvalFailed},
                                                     {LispEvalStatus::StepLimit, S::EvalLimit},
                                                     {LispEvalStatus::WaitingForHost, S::EvalSuspended},
                                                     {static_cast<LispEvalStatus>(7), S::EvalFailed}};
    for (const auto& [evalStatus, replyStatus] : statuses) {
        LispEvalResult failed;
        failed.status = evalStatus;
        failed.message = "why";
        payload = encodeEval(failed, 0, status);
        EXPECT_EQ(status, replyStatus);
        back = decoded(payload);
        EXPECT_EQ(back.status, evalStatus);
        EXPECT_EQ(back.message, evalStatus == LispEvalStatus::WaitingForHost ? "CAD host call required: " : "why");
    }

    // A result whose payload would pass 1 MiB is refused; exactly 1 MiB is sent.
    LispEvalResult big;
    big.value = LispValue::string(std::string(kLispWorkerMaxPayload - 64 - 2, 'x'));
    EXPECT_EQ(encodeEval(big, 0, status).size(), kLispWorkerMaxPayload);
    EXPECT_EQ(status, S::Ok);
    big.value = LispValue::string(std::string(kLispWorkerMaxPayload - 64 - 1, 'x'));
    EXPECT_TRUE(encodeEval(big, 0, status).empty());
    EXPECT_EQ(status, S::BadRequest);
}

std::vector<std::uint8_t> rawPayload(std::uint8_t evalStatus, std::string_view text, const char* name = "",
                                     std::size_t nameBytes = 0) {
    LispEvalReplyHeader head;
    head.status = evalStatus;
    head.textLength = static_cast<std::uint32_t>(text.size());
    std::memcpy(head.hostFunction.data(), name, nameBytes);
    std::vector<std::uint8_t> out(64 + text.size());
    std::memcpy(out.data(), &head, 64);
    std::memcpy(out.data() + 64, text.data(), text.size());
    return out;
}

TEST(LispWorkerWire, HostReadsWhatever) {
    // A completed value that does not read back as one form stays its text.
    LispEvalResult r = decoded(rawPayload(0, "1 2"));
    EXPECT_EQ(r.value.kind, LispValueKind::String);
    EXPECT_EQ(*r.value.text(), "1 2");
    // Arguments that are not a list: a call without arguments; a name filling all 32 bytes.
    r = decoded(rawPayload(4, "7", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32));
    ASSERT_TRUE(r.hostCall);
    EXPECT_TRUE(r.hostCall->arguments.empty());
    EXPECT_EQ(r.hostCall->function, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");

    // Malformed payloads.
    std::string error;
    std::vector<std::uint8_t> bad = rawPayload(0, "12");
    bad.pop_back();
    EXPECT_FALSE(decodeEval(bad, r, &error));
    EXPECT_EQ(error, "LISP worker eval payload size mismatch");
    EXPECT_EQ(r.status, LispEvalStatus::Error);
    EXPECT_FALSE(decodeEval(std::vector<std::uint8_t>(63), r, &error));
    EXPECT_EQ(error, "LISP worker eval protocol mismatch");

    // Reply headers: magic, version and sequence must match; the size is bounded.
    LispWorkerFrameHeader reply;
    reply.sequence = 9;
    EXPECT_EQ(checkLispReplyHeader(reply, 9), LispReplyCheck::Ok);
    EXPECT_EQ(checkLispReplyHeader(reply, 8), LispReplyCheck::Mismatch);
    reply.payloadSize = kLispWorkerMaxPayload + 1;
    EXPECT_EQ(checkLispReplyHeader(reply, 9), LispReplyCheck::TooLarge);
    reply.payloadSize = 0;
    reply.version = 2;
    EXPECT_EQ(checkLispReplyHeader(reply, 9), LispReplyCheck::Mismatch);
    reply.version = 3;
    reply.magic[3] = 'Q';
    EXPECT_EQ(checkLispReplyHeader(reply, 9), LispReplyCheck::Mismatch);
}

}  // namespace
}  // namespace ov
