#pragma once
// The host-worker protocol of user LISP scripts: 64-byte "OLSP" frame headers, the fixed records that cross
// in their payloads, and the evaluation-result payload. Host and worker share this one codec. Every record
// is the little-endian byte image of a plain struct, copied whole with memcpy.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "lisp/lisp_evaluator.h"
#include "lisp/lisp_topology.h"

namespace ov {

static_assert(std::endian::native == std::endian::little, "the worker records are little-endian byte images");

inline constexpr std::array<char, 4> kLispWorkerMagic{'O', 'L', 'S', 'P'};
inline constexpr std::uint16_t kLispWorkerVersion = 3;
// The largest payload of any frame, request or reply.
inline constexpr std::uint32_t kLispWorkerMaxPayload = 1u << 20;
inline constexpr std::size_t kLispWorkerHeaderSize = 64;
// Steps and depth of every worker run.
inline constexpr LispEvalOptions kLispWorkerEvalOptions{250000, 128, kLispDefaultMemoryBudget, kLispDefaultCpuMillis};

enum class LispWorkerOp : std::uint16_t {
    Ping = 1,
    RegisterContext = 2,
    Project = 3,
    Unproject = 4,
    Transform = 5,
    Arithmetic = 6,
    Evaluate = 7,
    Resume = 8,
    Cancel = 9,
    Shutdown = 255,
};

enum class LispWorkerStatus : std::uint32_t {
    Ok = 0,
    BadMagic = 1,
    BadVersion = 2,
    BadRequest = 3,
    UnknownContext = 4,
    BridgeFailed = 5,
    Unsupported = 6,
    NotFinite = 7,
    EvalParseError = 8,
    EvalFailed = 9,
    EvalLimit = 10,
    EvalSuspended = 11,
};

// The header of every frame, both directions.
struct LispWorkerFrameHeader {
    std::array<char, 4> magic = kLispWorkerMagic;
    std::uint16_t version = kLispWorkerVersion;
    std::uint16_t op = 0;
    std::uint32_t payloadSize = 0;
    std::uint32_t status = 0;
    std::uint64_t sequence = 0;
    std::uint64_t contextId = 0;
    std::uint64_t sessionId = 0;
    std::array<std::uint8_t, 24> reserved{};
};

// The wire image of a LispTransformContext: six frames of eight doubles each.
struct LispWorkerContextWire {
    std::uint64_t id = 0;
    std::uint64_t topologySeed = 0;
    std::uint32_t contextTag = 0;
    std::uint32_t zero = 0;
    double cellSize = 1.0;
    std::array<double, 48> frames{};
};

// The point of Project, Unproject and Transform requests.
struct LispWorkerPointRequest {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::uint8_t frame = 0;
    std::uint8_t target = 0;
    std::array<std::uint8_t, 6> zero{};
};

// The answer of Project: the point on the context's grid.
struct LispWorkerGridAnswer {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::int64_t cellX = 0;
    std::int64_t cellY = 0;
    std::uint64_t key = 0;
    std::uint32_t contextTag = 0;
    std::array<std::uint8_t, 12> zero{};
};

// The answer of Unproject and Transform: the point in the target frame.
struct LispWorkerPointAnswer {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::array<std::uint8_t, 40> zero{};
};

// Operation 1 add, 2 subtract, 3 multiply, 4 divide, 5 distance, 6 angle, 7 polar; the first
// `operandCount` operands are read.
struct LispArithmeticRequest {
    std::uint8_t operation = 0;
    std::uint8_t operandCount = 0;
    std::array<std::uint8_t, 6> zero{};
    std::array<double, 7> operands{};
};

struct LispArithmeticAnswer {
    double x = 0.0;
    double y = 0.0;
    std::array<std::uint8_t, 48> zero{};
};

// The head of an evaluation-result payload; the text follows it.
struct LispEvalReplyHeader {
    std::uint8_t status = 0;  // the run's LispEvalStatus
    std::uint8_t reserved = 0;
    std::uint16_t hostArgumentCount = 0;  // 65535 for more
    std::uint32_t textLength = 0;
    std::uint64_t steps = 0;
    std::array<char, 32> hostFunction{};  // at most 31 bytes, zero-padded
    std::uint64_t sessionId = 0;
    std::uint64_t reserved2 = 0;
};

// The 64 reply payload bytes of Project, Transform and Arithmetic, handed to the caller as they came.
using LispWorkerReplyBlock = std::array<std::uint8_t, 64>;

static_assert(sizeof(LispWorkerFrameHeader) == 64 && std::is_trivially_copyable_v<LispWorkerFrameHeader>);
static_assert(sizeof(LispWorkerContextWire) == 416 && std::is_trivially_copyable_v<LispWorkerContextWire>);
static_assert(sizeof(LispWorkerPointRequest) == 32 && std::is_trivially_copyable_v<LispWorkerPointRequest>);
static_assert(sizeof(LispWorkerGridAnswer) == 64 && std::is_trivially_copyable_v<LispWorkerGridAnswer>);
static_assert(sizeof(LispWorkerPointAnswer) == 64 && std::is_trivially_copyable_v<LispWorkerPointAnswer>);
static_assert(sizeof(LispArithmeticRequest) == 64 && std::is_trivially_copyable_v<LispArithmeticRequest>);
static_assert(sizeof(LispArithmeticAnswer) == 64 && std::is_trivially_copyable_v<LispArithmeticAnswer>);
static_assert(sizeof(LispEvalReplyHeader) == 64 && std::is_trivially_copyable_v<LispEvalReplyHeader>);

// The byte image of a record, and a record from exactly sizeof(T) bytes.
template <class T>
requires std::is_trivially_copyable_v<T> std::array<std::uint8_t, sizeof(T)> toBytes(const T& record) {
    return std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(record);
}
template <class T>
requires std::is_trivially_copyable_v<T> std::optional<T> fromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != sizeof(T)) return std::nullopt;
    std::array<std::uint8_t, sizeof(T)> image;
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return std::bit_cast<T>(image);
}

LispWorkerContextWire toWire(const LispTransformContext& context);
LispTransformContext fromWire(const LispWorkerContextWire& wire);
// The arithmetic request of the protocol; the answer is meant to be used only when the status is Ok.
LispArithmeticAnswer evaluateLispArithmetic(const LispArithmeticRequest& request, LispWorkerStatus& status);

// The reply status of a run's evaluation status: 0, 8, 9, 10, 11; 9 for anything unknown.
LispWorkerStatus lispEvalReplyStatus(LispEvalStatus status);
// The evaluation-result payload of a run (session id 0 unless it suspended into a session), with the reply
// status. A payload that would exceed the frame bound comes back empty with BadRequest.
std::vector<std::uint8_t> encodeEval(const LispEvalResult& result, std::uint64_t sessionId, LispWorkerStatus& status);

// How a reply header stands against the request it answers.
enum class LispReplyCheck : std::uint8_t {
    Ok,
    Mismatch,  // wrong magic or version, or another sequence: the stream is out of step
    TooLarge,  // announces more than the frame bound
};
LispReplyCheck checkLispReplyHeader(const LispWorkerFrameHeader& reply, std::uint64_t sequence);

// Reads an evaluation-result payload into a result the way a run of the in-process evaluator reports it.
// False with the message ("LISP worker eval protocol mismatch" for a payload below 64 bytes, "LISP worker
// eval payload size mismatch" when the text length disagrees) when the payload is malformed.
bool decodeEval(std::span<const std::uint8_t> payload, LispEvalResult& result, std::string* error);

}  // namespace ov
