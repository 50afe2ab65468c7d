// The host's worker client against the real orvaline_lisp_worker and against broken stand-ins for it. The
// test process is the host: it holds a loaded drawing, and after every scenario the drawing's checkpoint is
// byte for byte what it was, no descriptor is left open and no child process (running or zombie) remains.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/document/binary_format.h"
#include "core/document/document_compiler.h"
#include "lisp/lisp_worker_process.h"
#include "test_support/eventually.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

const std::string kWorker = ORVALINE_LISP_WORKER_PATH;
constexpr std::uint32_t kMiB = 1u << 20;

std::size_t openDescriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

// Reaps one child if any is left; true when the process has no child at all.
bool noChildren() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

class LispWorkerHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(
            BinaryFormat::load(drawing, std::filesystem::path(ORV_TEST_DATA_DIR) / "ovbin" / "rich.ovbin", &error))
            << error;
        ASSERT_TRUE(DocumentCompiler::capture(drawing, before, &error)) << error;
        descriptors = openDescriptors();
    }
    void TearDown() override {
        RevisionCheckpoint after;
        std::string error;
        ASSERT_TRUE(DocumentCompiler::capture(drawing, after, &error)) << error;
        EXPECT_EQ(after.nativeBytes, before.nativeBytes);
        EXPECT_EQ(after.stateBytes, before.stateBytes);
        EXPECT_EQ(openDescriptors(), descriptors) << "a descriptor leaked";
        EXPECT_TRUE(noChildren()) << "a worker was left behind";
    }

    // A stand-in worker: a Python program that answers the start ping and then behaves as `mode` says.
    std::string fakeWorker(const std::string& mode) {
        const std::filesystem::path path = dir / ("fake_" + mode);
        std::ofstream(path) << R"PY(#!/usr/bin/env python3
import os, signal, struct, sys, time
MODE = ")PY" << mode << R"PY("
H = struct.Struct("<4sHHIIQQQ24x")
def read(n):
    data = b""
    while len(data) < n:
        chunk = os.read(0, n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data
def reply(op, size, status, seq):
    os.write(1, H.pack(b"OLSP", 3, op, size, status, seq, 0, 0))
if MODE == "deaf":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if MODE in ("polite", "plain"):
    signal.signal(signal.SIGTERM, lambda *a: (open(sys.argv[0] + ".term", "w").close(), sys.exit(1)))
magic, version, op, size, status, seq, ctx, session = H.unpack(read(64))
read(size)
reply(op, 0, 0, seq)
if MODE == "closes_input":
    os.close(0)
    sys.exit(4)
while True:
    magic, version, op, size, status, seq, ctx, session = H.unpack(read(64))
    read(size)
    if op == 255 and MODE not in ("deaf", "polite"):
        sys.exit(0)
    if op == 255:
        continue
    if MODE == "garbage":
        os.write(1, os.urandom(64))
    elif MODE == "crash":
        os.kill(os.getpid(), signal.SIGSEGV)
    elif MODE == "exits":
        sys.exit(3)
    elif MODE == "huge":
        reply(op, 0xFFFFFFFF, 0, seq)
    elif MODE == "huge_status":
        reply(op, 0xFFFFFFF0, 4, seq)
    elif MODE == "stale":
        reply(op, 0, 0, seq - 1)
    elif MODE == "short_result":
        reply(op, 64, 0, seq)
        os.write(1, struct.pack("<BxHIQ32sQ8x", 0, 0, 5, 1, b"", 0))
    elif MODE == "status_nine":
        text = b"(1 2)"
        reply(op, 64 + len(text), 9, seq)
        os.write(1, struct.pack("<BxHIQ32sQ8x", 0, 0, len(text), 3, b"", 0) + text)
    elif MODE == "silent":
        time.sleep(600)
    else:
        reply(op, 0, 0, seq)
)PY";
        ::chmod(path.c_str(), 0700);
        return path.string();
    }

    Document drawing;
    RevisionCheckpoint before;
    std::size_t descriptors = 0;
    testing::TempDir dir{"orv-lisp-worker"};
};

LispWorkerOptions quick() {
    LispWorkerOptions options;
    options.replyTimeout = std::chrono::seconds(3);  // a Python stand-in starts slowly on a loaded machine
    return options;
}

TEST_F(LispWorkerHost, NoWorker) {
    {
        LispWorkerProcess client;
        EXPECT_FALSE(client.running());
        std::string error;
        EXPECT_FALSE(client.ping(&error));
        EXPECT_EQ(error, "LISP worker not running");
        EXPECT_EQ(client.evaluate("1", 0, &error).message, "LISP worker not running");
        EXPECT_EQ(error, "LISP worker not running");
        client.stop();
        client.stop();
        EXPECT_EQ(client.sequence(), 1u);

        // A path that is no program: the child ends with 127 and the client is left without a worker.
        EXPECT_FALSE(client.start((dir / "missing").string(), &error));
        EXPECT_TRUE(error == "LISP worker read failed; worker exited with status 127" ||
                    error == "LISP worker write failed; worker exited with status 127")
            << error;
        EXPECT_FALSE(client.running());
        EXPECT_EQ(client.pid(), -1);
        EXPECT_EQ(client.requestFd(), -1);
        EXPECT_EQ(client.replyFd(), -1);
    }
}

TEST_F(LispWorkerHost, RequestsWithTheirSequenceNumbers) {
    LispWorkerProcess client;
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    EXPECT_EQ(client.sequence(), 2u);  // the start's ping was frame 1

    LispTransformContext context = LispTransformContext::identity(5);
    context.contextTag = 77;
    context.cellSize = 2.0;
    context.frames[1].origin = {10, 20};
    ASSERT_TRUE(client.registerContext(context, &error)) << error;
    EXPECT_EQ(client.sequence(), 3u);

    std::optional<LispWorkerReplyBlock> block = client.project({3, 5, 1, 0}, 5, &error);
    ASSERT_TRUE(block) << error;
    const LispWorkerGridAnswer grid = *fromBytes<LispWorkerGridAnswer>(*block);
    EXPECT_EQ((std::array<double, 3>{grid.x, grid.y, grid.z}), (std::array<double, 3>{3, 5, 1}));
    EXPECT_EQ(grid.cellX, 1);
    EXPECT_EQ(grid.cellY, 2);
    EXPECT_EQ(grid.key, LispTopologyBridge::topologyKey(5, 1, 2));
    EXPECT_EQ(grid.contextTag, 77u);
    EXPECT_EQ(client.sequence(), 4u);

    block = client.transform({3, 5, 0, 0}, 1, 5, &error);
    ASSERT_TRUE(block) << error;
    const LispWorkerPointAnswer point = *fromBytes<LispWorkerPointAnswer>(*block);
    EXPECT_EQ((std::array<double, 3>{point.x, point.y, point.z}), (std::array<double, 3>{-7, -15, 0}));
    EXPECT_EQ(client.sequence(), 5u);

    LispArithmeticRequest polar;
    polar.operation = 7;
    polar.operandCount = 4;
    polar.operands = {1, 2, 0, 3};
    block = client.arithmetic(polar, &error);
    ASSERT_TRUE(block) << error;
    const LispArithmeticAnswer sum = *fromBytes<LispArithmeticAnswer>(*block);
    EXPECT_EQ(sum.x, 4.0);
    EXPECT_EQ(sum.y, 2.0);
    EXPECT_EQ(client.sequence(), 6u);

    // Cancel of 0 sends nothing; of an unknown session succeeds.
    EXPECT_FALSE(client.cancelEvaluation(0, &error));
    EXPECT_EQ(error, "LISP cancel requires a non-zero session id");
    EXPECT_EQ(client.sequence(), 6u);
    error.clear();
    EXPECT_TRUE(client.cancelEvaluation(99, &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(client.sequence(), 7u);

    // Refusals keep the worker: an unknown context, a failing conversion, an arithmetic status.
    EXPECT_FALSE(client.project({1, 2, 0, 0}, 6, &error));
    EXPECT_EQ(error, "LISP worker status 4");
    EXPECT_FALSE(client.transform({1, 2, 0, 0}, 5, 5, &error));
    EXPECT_EQ(error, "LISP worker status 3");
    polar.operation = 4;
    polar.operandCount = 2;
    polar.operands = {1, 0};
    EXPECT_FALSE(client.arithmetic(polar, &error));
    EXPECT_EQ(error, "LISP worker status 7");
    EXPECT_EQ(client.sequence(), 10u);
    EXPECT_TRUE(client.running());

    // A reply of another size than expected is read to its end: the next exchange is in step.
    LispWorkerReplyBlock into{};
    const auto request = toBytes(LispWorkerPointRequest{});
    EXPECT_FALSE(client.transact(LispWorkerOp::Project, 5, request.data(), 32, into.data(), 16, &error));
    EXPECT_EQ(error, "LISP worker response size mismatch");
    EXPECT_TRUE(client.ping(&error)) << error;

    // start, register, stop: the next frame would be the fourth.
    LispWorkerProcess other;
    ASSERT_TRUE(other.start(kWorker, &error)) << error;
    ASSERT_TRUE(other.registerContext(context, &error)) << error;
    other.stop();
    EXPECT_EQ(other.sequence(), 4u);
    EXPECT_FALSE(other.running());
}

TEST_F(LispWorkerHost, ThirtyThirdContext) {
    LispWorkerProcess client;
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    for (std::uint64_t id = 100; id < 132; ++id)
        ASSERT_TRUE(client.registerContext(LispTransformContext::identity(id)));
    EXPECT_FALSE(client.registerContext(LispTransformContext::identity(132), &error));
    EXPECT_EQ(error, "LISP worker status 3");
    // The 32 stay, and each can be replaced.
    LispTransformContext moved = LispTransformContext::identity(100);
    moved.frames[0].origin = {1, 1};
    EXPECT_TRUE(client.registerContext(moved, &error)) << error;
    const std::optional<LispWorkerReplyBlock> block = client.project({0, 0, 0, 0}, 100, &error);
    ASSERT_TRUE(block) << error;
    EXPECT_EQ(fromBytes<LispWorkerGridAnswer>(*block)->x, 1.0);
    EXPECT_TRUE(client.project({0, 0, 0, 0}, 131, &error)) << error;
    EXPECT_FALSE(client.project({0, 0, 0, 0}, 132, &error));
    EXPECT_EQ(error, "LISP worker status 4");
}

TEST_F(LispWorkerHost, GetpointThroughEvaluateResumeResume) {
    LispWorkerProcess client;
    std::string error = "stale";
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    const char* script =
        "(SETQ A (GETPOINT \"Base point\"))\n"
        "(SETQ B (GETPOINT A \"Say \\\"where\\\" \\\\ then\"))\n"
        "(LIST (DISTANCE A B) (CAR (CDR (CDR (CDR B)))))";
    LispEvalResult r = client.evaluate(script, 0, &error);
    ASSERT_EQ(r.status, LispEvalStatus::WaitingForHost) << r.message;
    EXPECT_EQ(error, "");
    ASSERT_TRUE(r.hostCall);
    EXPECT_EQ(r.hostCall->function, "GETPOINT");
    EXPECT_EQ(LispEvaluator::print(LispValue::list(r.hostCall->arguments)), "(\"Base point\")");
    EXPECT_EQ(r.message, "CAD host call required: GETPOINT");
    const std::uint64_t session = r.sessionId;
    EXPECT_NE(session, 0u);

    r = client.resumeEvaluation(session, *LispEvaluator::parseOne("(1 1 0)"), &error);
    ASSERT_EQ(r.status, LispEvalStatus::WaitingForHost) << r.message;
    EXPECT_EQ(r.sessionId, session);
    ASSERT_TRUE(r.hostCall);
    ASSERT_EQ(r.hostCall->arguments.size(), 2u);
    EXPECT_EQ(*r.hostCall->arguments[1].text(), "Say \"where\" \\ then");

    // The answer holds a quote and a backslash; it travels as LISP text and comes back intact.
    LispValue picked = *LispEvaluator::parseOne("(4 5 0)");
    std::get<std::vector<LispValue>>(picked.data).push_back(LispValue::string("a \"quoted\" \\ note"));
    r = client.resumeEvaluation(session, picked, &error);
    ASSERT_EQ(r.status, LispEvalStatus::Ok) << r.message;
    EXPECT_EQ(error, "");
    EXPECT_EQ(r.sessionId, 0u);
    EXPECT_GT(r.steps, 10u);
    EXPECT_EQ(LispEvaluator::print(r.value), "(5 \"a \\\"quoted\\\" \\\\ note\")");

    // The completed run's globals persist; the session is gone.
    EXPECT_EQ(LispEvaluator::print(client.evaluate("A", 0, &error).value), "(1 1 0)");
    r = client.resumeEvaluation(session, LispValue::nil(), &error);
    EXPECT_EQ(r.status, LispEvalStatus::Error);
    EXPECT_EQ(r.message, "LISP worker eval protocol mismatch");
    EXPECT_EQ(error, r.message);
    EXPECT_TRUE(client.running());  // a refusal in step with the stream keeps the worker

    // Failures of the script itself: the error text holds the message.
    r = client.evaluate("(FOO)", 0, &error);
    EXPECT_EQ(r.status, LispEvalStatus::Error);
    EXPECT_EQ(error, "unsupported LISP function: FOO");
    r = client.evaluate("(+ 1", 0, &error);
    EXPECT_EQ(r.status, LispEvalStatus::ParseError);
    EXPECT_EQ(error, r.message);
    r = client.evaluate("", 0, &error);
    EXPECT_EQ(r.status, LispEvalStatus::Ok);
    EXPECT_TRUE(r.value.isNil());
}

TEST_F(LispWorkerHost, UnknownSessionsAndContexts) {
    LispWorkerProcess client;
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    const std::uint64_t sequence = client.sequence();
    LispEvalResult r = client.resumeEvaluation(0, LispValue::number(1), &error);
    EXPECT_EQ(r.message, "LISP resume requires a non-zero session id");
    EXPECT_EQ(error, r.message);
    EXPECT_EQ(client.sequence(), sequence);

    r = client.resumeEvaluation(4242, LispValue::number(1), &error);
    EXPECT_EQ(r.status, LispEvalStatus::Error);
    EXPECT_EQ(r.message, "LISP worker eval protocol mismatch");
    EXPECT_EQ(r.sessionId, 0u);
    r = client.evaluate("1", 31, &error);
    EXPECT_EQ(r.message, "LISP worker eval protocol mismatch");
    EXPECT_TRUE(client.running());
    EXPECT_EQ(LispEvaluator::print(client.evaluate("(+ 1 2)", 0, &error).value), "3");

    // A cancelled session is gone.
    r = client.evaluate("(GETDIST)", 0, &error);
    ASSERT_EQ(r.status, LispEvalStatus::WaitingForHost);
    EXPECT_TRUE(client.cancelEvaluation(r.sessionId, &error)) << error;
    EXPECT_EQ(client.resumeEvaluation(r.sessionId, LispValue::number(2), &error).message,
              "LISP worker eval protocol mismatch");
}

TEST_F(LispWorkerHost, OneMebibyteAndOneMore) {
    LispWorkerProcess client;
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    const std::string tail = "\n(+ 1 2)";
    std::string source = ";" + std::string(kMiB - 1 - tail.size(), 'c') + tail;
    ASSERT_EQ(source.size(), kMiB);
    std::uint64_t sequence = client.sequence();
    LispEvalResult r = client.evaluate(source, 0, &error);
    EXPECT_EQ(r.status, LispEvalStatus::Ok) << r.message;
    EXPECT_EQ(LispEvaluator::print(r.value), "3");
    EXPECT_EQ(client.sequence(), sequence + 1);

    source.push_back(' ');
    r = client.evaluate(source, 0, &error);
    EXPECT_EQ(r.status, LispEvalStatus::Error);
    EXPECT_EQ(r.message, "LISP payload too large for worker");
    EXPECT_EQ(error, r.message);
    EXPECT_EQ(client.sequence(), sequence + 1);  // nothing was sent

    const std::vector<char> payload(kMiB + 1, 'p');
    EXPECT_TRUE(client.transact(LispWorkerOp::Ping, 0, payload.data(), kMiB, nullptr, 0, &error)) << error;
    sequence = client.sequence();
    EXPECT_FALSE(client.transact(LispWorkerOp::Ping, 0, payload.data(), kMiB + 1, nullptr, 0, &error));
    EXPECT_EQ(error, "LISP worker payload too large");
    EXPECT_EQ(client.sequence(), sequence);

    // A result that would not fit a reply is refused in step with the stream.
    r = client.evaluate("(SETQ S \"" + std::string(kMiB - 62, 's') + "\")", 0, &error);
    EXPECT_EQ(r.message, "LISP worker eval protocol mismatch");
    EXPECT_TRUE(client.ping(&error)) << error;
}

TEST_F(LispWorkerHost, RunawayScriptsEndWithTheirMessages) {
    // The limits, not the reply deadline, must end these runs, even in a sanitizer build on a loaded machine.
    LispWorkerOptions patient;
    patient.replyTimeout = std::chrono::seconds(120);
    LispWorkerProcess client(patient);
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    const pid_t pid = client.pid();
    struct Row {
        const char* source;
        LispEvalStatus status;
        const char* message;
    };
    const Row rows[] = {
        {"(WHILE T)", LispEvalStatus::StepLimit, "LISP evaluation step limit exceeded"},
        {"(SETQ L (LIST 1)) (WHILE T (SETQ L (LIST L L)))", LispEvalStatus::Error,
         "LISP evaluation memory limit exceeded"},
        {"(DEFUN F (N) (F (+ N 1))) (F 0)", LispEvalStatus::Error, "LISP evaluation depth exceeded"},
    };
    for (const Row& row : rows) {
        const LispEvalResult r = client.evaluate(row.source, 0, &error);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitizer build evaluates so slowly that the CPU-time limit may come before the step limit.
        if (r.message == "LISP evaluation time limit exceeded" && row.status == LispEvalStatus::StepLimit) continue;
#endif
        EXPECT_EQ(r.status, row.status) << row.source;
        EXPECT_EQ(r.message, row.message);
    }
    // The same worker serves on; nothing of the failed runs stayed.
    EXPECT_EQ(client.pid(), pid);
    EXPECT_TRUE(client.evaluate("L", 0, &error).value.isNil());
}

// A short script whose every step is costly stays within the step budget far longer than the host waits; the
// CPU-time limit ends it first, with its message, and the worker serves on with its other sessions.
TEST_F(LispWorkerHost, CostlyStepsEndAtTheTimeLimitBeforeTheHostsDeadline) {
    // The worker's CPU-time limit lies well inside the host's deadline of wall time...
    EXPECT_LE(std::chrono::milliseconds(kLispDefaultCpuMillis) * 2, LispWorkerOptions{}.replyTimeout);
    // ...but a loaded machine may give the worker a third of a core: the run waits past the host's deadline.
    LispWorkerOptions patient;
    patient.replyTimeout = std::chrono::seconds(120);
    LispWorkerProcess client(patient);
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    const pid_t pid = client.pid();
    const LispEvalResult waiting = client.evaluate("(LIST (GETPOINT) 2)", 0, &error);
    ASSERT_EQ(waiting.status, LispEvalStatus::WaitingForHost) << waiting.message;

    // A tree of 2^16 leaves, then one comparison of it with itself per loop turn.
    const LispEvalResult r = client.evaluate(
        "(SETQ L 1 N 0) (WHILE (< N 16) (SETQ L (LIST L L) N (+ N 1))) (WHILE T (EQUAL L L))", 0, &error);
    EXPECT_EQ(r.status, LispEvalStatus::StepLimit) << r.message;
    EXPECT_EQ(r.message, "LISP evaluation time limit exceeded");
    EXPECT_LT(r.steps, kLispWorkerEvalOptions.maxSteps);

    EXPECT_EQ(client.pid(), pid);
    const LispEvalResult resumed = client.resumeEvaluation(waiting.sessionId, LispValue::number(1), &error);
    EXPECT_EQ(LispEvaluator::print(resumed.value), "(1 2)") << resumed.message;
    EXPECT_EQ(LispEvaluator::print(client.evaluate("(+ 1 2)", 0, &error).value), "3");
}

TEST_F(LispWorkerHost, AddressSpaceCapEndsOnlyTheWorker) {
    if (kLispWorkerDefaultAddressSpace == 0) GTEST_SKIP() << "no address-space cap under sanitizers";
    LispWorkerOptions options = quick();
    options.addressSpaceBytes = 32ull << 20;
    LispWorkerProcess client(options);
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    std::ifstream limits("/proc/" + std::to_string(client.pid()) + "/limits");
    const std::string table{std::istreambuf_iterator<char>(limits), std::istreambuf_iterator<char>()};
    EXPECT_NE(table.find("Max address space         33554432             33554432"), std::string::npos) << table;

    // A run that needs more than the cap, though not more than its budget, fails alone.
    const char* big = "(SETQ V 1 N 0) (WHILE (< N 17) (SETQ V (LIST V V) N (+ N 1))) N";
    LispEvalResult r = client.evaluate(big, 0, &error);
    EXPECT_EQ(r.message, "LISP evaluation memory limit exceeded");
    EXPECT_TRUE(client.running());

    // Every suspended run keeps a copy of the worker's state: piling them up runs the worker itself out of
    // memory, and it ends without taking the host along.
    r = client.evaluate("(SETQ V 1 N 0) (WHILE (< N 12) (SETQ V (LIST V V) N (+ N 1))) N", 0, &error);
    ASSERT_EQ(r.status, LispEvalStatus::Ok) << r.message;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(client.evaluate("(SETQ W" + std::to_string(i) + " V)", 0, &error).status, LispEvalStatus::Ok);
    std::string message;
    for (int i = 0; i < 64 && client.running(); ++i) message = client.evaluate("(GETPOINT)", 0, &error).message;
    EXPECT_EQ(message, "LISP worker eval read failed; worker ended by signal " + std::to_string(SIGABRT));
    EXPECT_FALSE(client.running());

    // The same run works without the cap, and the next worker starts clean.
    LispWorkerOptions uncapped = quick();
    uncapped.addressSpaceBytes = 0;
    LispWorkerProcess roomy(uncapped);
    ASSERT_TRUE(roomy.start(kWorker, &error)) << error;
    EXPECT_EQ(LispEvaluator::print(roomy.evaluate(big, 0, &error).value), "17");
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    EXPECT_TRUE(client.evaluate("V", 0, &error).value.isNil());
}

TEST_F(LispWorkerHost, StoppedWorkerTimesOut) {
    LispWorkerProcess client(quick());
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    ASSERT_TRUE(client.registerContext(LispTransformContext::identity(3), &error));
    ::kill(client.pid(), SIGSTOP);
    LispEvalResult r = client.evaluate("(+ 1 2)", 3, &error);
    EXPECT_EQ(r.status, LispEvalStatus::Error);
    EXPECT_EQ(r.message, "LISP worker did not answer within 3 s and was stopped");
    EXPECT_EQ(error, r.message);
    EXPECT_FALSE(client.running());
    EXPECT_EQ(client.pid(), -1);
    // A request larger than the pipe holds waits in the write, under the same deadline.
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    ::kill(client.pid(), SIGSTOP);
    r = client.evaluate(std::string(kMiB, ' '), 0, &error);
    EXPECT_EQ(r.message, "LISP worker did not answer within 3 s and was stopped");

    // The next evaluation runs in a new worker; the old one's state is gone with it.
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    r = client.evaluate("(+ 1 2)", 3, &error);
    EXPECT_EQ(r.message, "LISP worker eval protocol mismatch");  // context 3 must be registered again
    ASSERT_TRUE(client.registerContext(LispTransformContext::identity(3), &error));
    EXPECT_EQ(LispEvaluator::print(client.evaluate("(+ 1 2)", 3, &error).value), "3");

    // A fraction of a second in the message; long enough that a sanitizer build's worker starts within it on
    // a loaded machine.
    LispWorkerOptions fraction;
    fraction.replyTimeout = std::chrono::milliseconds(1500);
    LispWorkerProcess other(fraction);
    ASSERT_TRUE(other.start(kWorker, &error)) << error;
    ::kill(other.pid(), SIGSTOP);
    EXPECT_FALSE(other.ping(&error));
    EXPECT_EQ(error, "LISP worker did not answer within 1.5 s and was stopped");
}

TEST_F(LispWorkerHost, KilledMidRequest) {
    LispWorkerProcess client;
    std::string error;
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    const pid_t pid = client.pid();
    ::kill(pid, SIGSTOP);  // holds the request in flight until the kill
    // The kill comes once the request waits unread in the stopped worker's input, never before it is sent.
    std::thread killer([pid] {
        const int input = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int unread = 0;
        EXPECT_GE(input, 0);
        EXPECT_TRUE(ov::testing::eventually([&] { return ::ioctl(input, FIONREAD, &unread) == 0 && unread > 0; },
                                            std::chrono::milliseconds(2)));
        if (input >= 0) ::close(input);
        ::kill(pid, SIGKILL);
    });
    const LispEvalResult r = client.evaluate("(SETQ X 1)", 0, &error);
    killer.join();
    EXPECT_EQ(r.status, LispEvalStatus::Error);
    EXPECT_EQ(r.message, "LISP worker eval read failed; worker ended by signal 9");
    EXPECT_FALSE(client.running());
    ASSERT_TRUE(client.start(kWorker, &error)) << error;
    EXPECT_EQ(LispEvaluator::print(client.evaluate("(SETQ X 2)", 0, &error).value), "2");
}

TEST_F(LispWorkerHost, BrokenWorkers) {
    struct Row {
        const char* mode;
        bool eval;  // evaluate, else ping
        std::string message;
        bool keeps;  // the worker stays
    };
    const Row rows[] = {
        {"garbage", true, "LISP worker eval protocol mismatch", false},
        {"garbage", false, "LISP worker protocol mismatch", false},
        {"stale", true, "LISP worker eval protocol mismatch", false},
        {"huge", true, "LISP worker eval protocol mismatch", false},
        {"huge_status", false, "LISP worker protocol mismatch", false},
        {"crash", true, "LISP worker eval read failed; worker ended by signal 11", false},
        {"exits", false, "LISP worker read failed; worker exited with status 3", false},
        {"short_result", true, "LISP worker eval payload size mismatch", false},
        {"silent", true, "LISP worker did not answer within 3 s and was stopped", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        LispWorkerProcess client(quick());
        std::string error;
        ASSERT_TRUE(client.start(fakeWorker(row.mode), &error)) << error;
        std::string message;
        if (row.eval) {
            message = client.evaluate("(+ 1 2)", 0, &error).message;
            EXPECT_EQ(error, message);
        } else {
            EXPECT_FALSE(client.ping(&error));
            message = error;
        }
        EXPECT_EQ(message, row.message);
        EXPECT_EQ(client.running(), row.keeps);
        EXPECT_EQ(client.requestFd(), -1);
    }

    // A reply whose status word says failure while its payload says completed is taken as completed.
    LispWorkerProcess client(quick());
    std::string error = "stale";
    ASSERT_TRUE(client.start(fakeWorker("status_nine"), &error)) << error;
    const LispEvalResult r = client.evaluate("x", 0, &error);
    EXPECT_EQ(r.status, LispEvalStatus::Ok);
    EXPECT_EQ(LispEvaluator::print(r.value), "(1 2)");
    EXPECT_EQ(error, "");
}

TEST_F(LispWorkerHost, ClosedPipeNeverEndsTheHost) {
    // The stand-in closes its input and exits: the host's write meets a broken pipe.
    LispWorkerProcess client(quick());
    std::string error;
    ASSERT_TRUE(client.start(fakeWorker("closes_input"), &error)) << error;
    const LispEvalResult r = client.evaluate(std::string(kMiB, ' '), 0, &error);
    EXPECT_EQ(r.message, "LISP worker eval write failed; worker exited with status 4");
    EXPECT_FALSE(client.running());
    // Nothing of the broken pipe is left pending for the host.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(LispWorkerHost, StopEndsWhatDoesNotLeave) {
    using Clock = std::chrono::steady_clock;
    // A worker that leaves at once is reaped without a signal.
    LispWorkerProcess client;
    std::string error;
    const std::string polite = fakeWorker("polite"), plain = fakeWorker("plain");
    ASSERT_TRUE(client.start(plain, &error)) << error;
    client.stop();
    EXPECT_FALSE(client.running());
    EXPECT_FALSE(std::filesystem::exists(plain + ".term"));

    // One that ignores the shutdown frame is sent SIGTERM after about a second.
    ASSERT_TRUE(client.start(polite, &error)) << error;
    const auto begin = Clock::now();
    client.stop();
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(900));
    EXPECT_TRUE(std::filesystem::exists(polite + ".term"));

    // One that ignores SIGTERM as well is killed, never left behind.
    ASSERT_TRUE(client.start(fakeWorker("deaf"), &error)) << error;
    const pid_t pid = client.pid();
    client.stop();
    EXPECT_FALSE(client.running());
    EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace ov
