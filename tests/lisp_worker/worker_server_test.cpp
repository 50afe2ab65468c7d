// The worker's server in process: contexts, the persistent evaluator, suspended sessions with their bounds,
// replies too large to send, and the frame-level exits of its loop over an in-memory stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "lisp_worker/worker_server.h"

namespace ov {
namespace {

using Op = LispWorkerOp;
using S = LispWorkerStatus;

// Magic and version keep the struct's defaults, which the loop accepts; tests that need a bad
// value overwrite the field afterwards. The size is whatever the caller claims and is not compared
// with a real payload.
LispWorkerFrameHeader header(Op op, std::uint32_t size = 0, std::uint64_t context = 0, std::uint64_t session = 0) {
    LispWorkerFrameHeader h;
    h.op = static_cast<std::uint16_t>(op);
    h.payloadSize = size;
    h.contextId = context;
    h.sessionId = session;
    return h;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Copies the record's byte image into a vector, the payload type `send` and the server take.
template <class T>
std::vector<std::uint8_t> recordBytes(const T& record) {
    const auto image = toBytes(record);
    return {image.begin(), image.end()};
}

// The server driven request by request, as the loop would after the frame checks.
struct Worker {
    LispWorkerServer server;

    // The header's size is taken from the payload, so the two agree here. Tests of a wrong size
    // therefore pass a payload of the wrong length, and disagreement between header and payload is
    // left to the loop tests.
    LispWorkerServer::Reply send(Op op, const std::vector<std::uint8_t>& payload, std::uint64_t context = 0,
                                 std::uint64_t session = 0) {
        return server.handle(header(op, static_cast<std::uint32_t>(payload.size()), context, session), payload);
    }
    // The header's context id comes from the record itself, so the two match. A mismatch has to be
    // sent through `send` directly.
    S registerContext(const LispTransformContext& c) {
        return send(Op::RegisterContext, recordBytes(toWire(c)), c.id).status;
    }
    // An evaluation reply; `status` receives the reply status.
    LispEvalResult run(Op op, std::string_view text, std::uint64_t context, std::uint64_t session, S* status) {
        // A reply without payload leaves the default result, whose status is Ok. A refused request
        // therefore looks like a successful evaluation unless the caller also reads `status`.
        const LispWorkerServer::Reply reply = send(op, bytesOf(text), context, session);
        if (status) *status = reply.status;
        LispEvalResult result;
        std::string error;
        if (!reply.payload.empty()) {
            EXPECT_TRUE(decodeEval(reply.payload, result, &error)) << error;
        }
        return result;
    }
    LispEvalResult eval(std::string_view source, std::uint64_t context = 0, S* status = nullptr) {
        return run(Op::Evaluate, source, context, 0, status);
    }
    // Only the session id is sent, with context 0: a suspended session remembers which context it
    // was started with.
    LispEvalResult resume(std::uint64_t session, std::string_view answer, S* status = nullptr) {
        return run(Op::Resume, answer, 0, session, status);
    }
    // Reads the persistent evaluator directly instead of running a script, so looking at a global
    // cannot change the state under test. A stored string prints with its quotes, so it cannot be
    // mistaken for the "<unset>" marker.
    std::string global(const char* name) const {
        const auto it = server.persistent().globals.find(name);
        return it == server.persistent().globals.end() ? "<unset>" : LispEvaluator::print(it->second);
    }
};

TEST(LispWorkerContexts, SlotsReplaceAndRunOut) {
    Worker w;
    LispTransformContext c = LispTransformContext::identity(7);
    EXPECT_EQ(w.registerContext(c), S::Ok);
    // Registering id 7 again must overwrite its slot; the new cell size read back shows that the
    // second record won.
    c.cellSize = 3;
    EXPECT_EQ(w.registerContext(c), S::Ok);
    EXPECT_EQ(w.server.context(7)->cellSize, 3.0);
    // A record whose id is not the header's, or of the wrong size.
    EXPECT_EQ(w.send(Op::RegisterContext, recordBytes(toWire(c)), 8).status, S::BadRequest);
    EXPECT_EQ(w.send(Op::RegisterContext, std::vector<std::uint8_t>(415), 7).status, S::BadRequest);
    // Id 0 is an ordinary context for the point requests.
    EXPECT_EQ(w.registerContext(LispTransformContext::identity(0)), S::Ok);
    LispWorkerPointRequest point;
    point.x = 2.5;
    const LispWorkerServer::Reply projected = w.send(Op::Project, recordBytes(point), 0);
    EXPECT_EQ(projected.status, S::Ok);
    EXPECT_EQ(fromBytes<LispWorkerGridAnswer>(projected.payload)->x, 2.5);
    // ... but an evaluation with context 0 runs without one.
    S status = S::Ok;
    EXPECT_EQ(w.eval("(TRANS (LIST 1 2) 0 1)", 0, &status).message,
              "trans requires point, source, target and registered context");
    EXPECT_EQ(LispEvaluator::print(w.eval("(TRANS (LIST 1 2) 0 1)", 7).value), "(1 2 0)");

    // Ids 7 and 0 already hold two slots, so these thirty bring the table to 32. Id 130 would be
    // the 33rd and is refused, while replacing id 7 needs no new slot.
    for (std::uint64_t id = 100; id < 130; ++id)
        ASSERT_EQ(w.registerContext(LispTransformContext::identity(id)), S::Ok);
    EXPECT_EQ(w.registerContext(LispTransformContext::identity(130)), S::BadRequest);
    EXPECT_EQ(w.registerContext(LispTransformContext::identity(7)), S::Ok);  // replacing still works
    // The refused registration must not have evicted a context or left a partial entry behind.
    for (std::uint64_t id = 100; id < 130; ++id) EXPECT_NE(w.server.context(id), nullptr);
    EXPECT_EQ(w.server.context(130), nullptr);

    // Point requests: size and frame bytes checked, unknown contexts told apart.
    EXPECT_EQ(w.send(Op::Unproject, std::vector<std::uint8_t>(31), 99).status, S::BadRequest);
    // Context 99 is unknown in both Unproject requests. The 31-byte one above gets BadRequest
    // because the size is checked before the context is looked up; only a well-sized record gets
    // as far as UnknownContext.
    EXPECT_EQ(w.send(Op::Unproject, recordBytes(point), 99).status, S::UnknownContext);
    // Context 7 is registered and the size is right, so the refusal below can only come from the
    // frame number.
    point.target = 5;
    EXPECT_EQ(w.send(Op::Project, recordBytes(point), 7).status, S::BadRequest);
    EXPECT_EQ(w.send(Op::Arithmetic, std::vector<std::uint8_t>(65)).status, S::BadRequest);
    EXPECT_EQ(w.send(static_cast<Op>(0), {}).status, S::Unsupported);
    EXPECT_EQ(w.send(static_cast<Op>(256), {}).status, S::Unsupported);
}

TEST(LispWorkerSessions, PersistentStateOnlyFromCompletedRuns) {
    Worker w;
    EXPECT_EQ(LispEvaluator::print(w.eval("(SETQ A 1) (DEFUN F (X) (* X 2)) (F 21)").value), "42");
    EXPECT_EQ(LispEvaluator::print(w.eval("(F A)").value), "2");
    S status = S::Ok;
    // The failing run sets A to 5 and makes F return its argument before it reaches the undefined
    // FOO. Any leak would show in the next (F A): 5 if both changes stayed, 10 if only A did, 1 if
    // only F did. The expected 2 needs both old values.
    EXPECT_EQ(w.eval("(SETQ A 5) (DEFUN F (X) X) (FOO)", 0, &status).status, LispEvalStatus::Error);
    EXPECT_EQ(status, S::EvalFailed);
    EXPECT_EQ(LispEvaluator::print(w.eval("(F A)").value), "2");
    EXPECT_EQ(w.eval("1", 9, &status).status, LispEvalStatus::Ok);  // no payload: refused before running
    EXPECT_EQ(status, S::UnknownContext);
    EXPECT_TRUE(w.server.sessions().empty());
}

TEST(LispWorkerSessions, SuspendResumeCancel) {
    Worker w;
    // The second call passes the first answer as its argument, so the test can see that the answer
    // was really bound to P before the run suspended again.
    const char* twoCalls = "(SETQ P (GETPOINT \"a\")) (SETQ Q (GETPOINT P)) (LIST P Q)";
    S status = S::Ok;
    LispEvalResult r = w.eval(twoCalls, 0, &status);
    EXPECT_EQ(status, S::EvalSuspended);
    EXPECT_EQ(r.sessionId, 1u);
    EXPECT_EQ(w.eval("(GETDIST)").sessionId, 2u);
    EXPECT_EQ(w.send(Op::Cancel, {}, 0, 2).status, S::Ok);
    // Session ids count up and are not reused: the cancelled 2 stays retired and the next
    // suspension gets 3. A late answer to a cancelled session thus cannot reach a newer one.
    EXPECT_EQ(w.eval("(GETDIST)").sessionId, 3u);

    r = w.resume(1, "(1 2 0)", &status);
    EXPECT_EQ(status, S::EvalSuspended);
    // Suspending again keeps the same id, so the client goes on naming session 1 until the run
    // ends. Id 0 in a result means that no session is left.
    EXPECT_EQ(r.sessionId, 1u);
    ASSERT_TRUE(r.hostCall);
    EXPECT_EQ(LispEvaluator::print(LispValue::list(r.hostCall->arguments)), "((1 2 0))");
    EXPECT_EQ(w.global("P"), "<unset>");  // a suspended run changes nothing yet
    r = w.resume(1, "(3 4 0)", &status);
    EXPECT_EQ(status, S::Ok);
    EXPECT_EQ(r.sessionId, 0u);
    EXPECT_EQ(LispEvaluator::print(r.value), "((1 2 0) (3 4 0))");
    // The steps are those of the whole last run, replayed from the start.
    const std::vector<LispHostAnswer> transcript{
        {{"GETPOINT", {LispValue::string("a")}}, *LispEvaluator::parseOne("(1 2 0)")},
        {{"GETPOINT", {*LispEvaluator::parseOne("(1 2 0)")}}, *LispEvaluator::parseOne("(3 4 0)")}};
    // Runs the same script in a fresh evaluator with both answers supplied in advance. Equal step
    // counts show that a resume charges the script from its first form, not just the part after
    // the last answer. `replay` is a plain pointer, so the transcript has to outlive the
    // evaluation.
    LispEvaluator replayed;
    replayed.replay = &transcript;
    EXPECT_EQ(r.steps, replayed.evaluate(twoCalls, kLispWorkerEvalOptions).steps);
    EXPECT_EQ(w.global("Q"), "(3 4 0)");

    // An answer that is not one form ends the session.
    r = w.resume(3, "(1 2", &status);
    EXPECT_EQ(status, S::EvalParseError);
    EXPECT_EQ(r.status, LispEvalStatus::ParseError);
    EXPECT_EQ(r.message.rfind("host response parse error: ", 0), 0u) << r.message;
    EXPECT_EQ(r.sessionId, 0u);
    // The parse error has already ended session 3, so even a well-formed answer now finds nothing.
    // Id 0 names no session either.
    EXPECT_EQ(w.send(Op::Resume, bytesOf("1"), 0, 3).status, S::BadRequest);
    EXPECT_EQ(w.send(Op::Resume, bytesOf("1"), 0, 0).status, S::BadRequest);
    // A resumed run that fails ends its session and leaves no trace.
    r = w.eval("(SETQ Z 1) (GETDIST) (FOO)");
    // Z was assigned before the suspension and the failure comes after it. Neither half of the run
    // may reach the persistent globals.
    r = w.resume(r.sessionId, "2", &status);
    EXPECT_EQ(status, S::EvalFailed);
    EXPECT_EQ(w.global("Z"), "<unset>");
    EXPECT_TRUE(w.server.sessions().empty());
}

TEST(LispWorkerSessions, ResumedRunMergesOnlyWhatItChanged) {
    Worker w;
    // The common starting point. Both scripts begin from these values, which makes it possible to
    // tell what each one changed.
    w.eval("(SETQ KEPT 1 SHARED \"old\") (DEFUN G () \"old\")");
    // Suspends at GETPOINT, before SHARED, MINE and FA are set. Those changes happen only once the
    // answer arrives, by which time the other script has finished.
    const LispEvalResult a = w.eval("(SETQ P (GETPOINT)) (SETQ SHARED \"A\" MINE P) (DEFUN FA () 1) P");
    ASSERT_NE(a.sessionId, 0u);
    // Meanwhile another script completes.
    w.eval("(SETQ KEPT 2 SHARED \"B\" OTHER 3) (DEFUN FB () 2) (DEFUN G () \"B\")");
    S status = S::Ok;
    EXPECT_EQ(LispEvaluator::print(w.resume(a.sessionId, "(1 1)", &status).value), "(1 1)");
    EXPECT_EQ(status, S::Ok);
    // The resumed run's own changes land; what it left alone keeps the other script's values.
    EXPECT_EQ(w.global("SHARED"), "\"A\"");
    EXPECT_EQ(w.global("MINE"), "(1 1)");
    EXPECT_EQ(w.global("P"), "(1 1)");
    EXPECT_EQ(w.global("KEPT"), "2");
    EXPECT_EQ(w.global("OTHER"), "3");
    // Functions follow the same rule as globals: FA comes from the resumed run, FB and the new G
    // from the other script. Putting back the resumed run's whole environment would lose FB and
    // return G to "old".
    EXPECT_EQ(LispEvaluator::print(w.eval("(LIST (FA) (FB) (G))").value), "(1 2 \"B\")");
}

// What the worker keeps stays within one run's memory budget, also when a resumed run's changes meet those of
// runs that completed meanwhile: a merge that would not fit fails like the run itself, and later runs start.
TEST(LispWorkerSessions, KeptStateStaysWithinOneBudget) {
    Worker w;
    // V holds 2^16 leaves; each W copies it.
    ASSERT_EQ(w.eval("(SETQ V 1 N 0) (WHILE (< N 16) (SETQ V (LIST V V) N (+ N 1))) N").status, LispEvalStatus::Ok);
    // The suspended run holds three more copies of V that are not yet in the persistent state.
    // They count against it only when the run completes and is merged.
    const LispEvalResult a = w.eval("(SETQ A1 V A2 V A3 V) (GETPOINT)");
    ASSERT_NE(a.sessionId, 0u);
    // Stores one more copy per run until a run fails. The scripts return nil so that the large
    // value is not also printed into each reply. The limit of 20 stops the loop if the budget
    // never takes effect.
    int kept = 0;
    while (kept < 20 && w.eval("(SETQ W" + std::to_string(kept) + " V) nil").status == LispEvalStatus::Ok) ++kept;
    EXPECT_LT(kept, 20);  // the budget ends the growth
    EXPECT_LE(w.server.persistent().environmentBytes(), kLispWorkerEvalOptions.maxMemoryBytes);

    S status = S::Ok;
    const LispEvalResult merged = w.resume(a.sessionId, "(1 1)", &status);
    EXPECT_EQ(status, S::EvalFailed);
    // The answer itself is fine; it is the merge that fails, because the kept copies leave no room
    // for A1 to A3. The client sees the same message as for a run that exceeds its own budget, and
    // none of the three globals is stored.
    EXPECT_EQ(merged.message, "LISP evaluation memory limit exceeded");
    EXPECT_EQ(w.global("A1"), "<unset>");
    EXPECT_TRUE(w.server.sessions().empty());
    // Globals a run dropped are room for the next one.
    EXPECT_EQ(w.eval("(SETQ X V) 1").status, LispEvalStatus::Error);
    EXPECT_EQ(w.eval("(SETQ W0 nil W1 nil) 1").status, LispEvalStatus::Ok);
    EXPECT_EQ(w.eval("(SETQ X V) 1").status, LispEvalStatus::Ok);
}

TEST(LispWorkerSessions, AtMostSixtyFourSuspended) {
    Worker w;
    // Uses up ids 1 to 64, one per suspended run, and fills the session table.
    for (int i = 0; i < 64; ++i) ASSERT_NE(w.eval("(GETPOINT)").sessionId, 0u);
    S status = S::Ok;
    const LispEvalResult r = w.eval("(SETQ X 1) (GETPOINT)", 0, &status);
    EXPECT_EQ(status, S::EvalFailed);
    EXPECT_EQ(r.status, LispEvalStatus::Error);
    EXPECT_EQ(r.message, "too many suspended LISP sessions");
    EXPECT_EQ(r.sessionId, 0u);
    EXPECT_EQ(w.server.sessions().size(), 64u);
    // The refused run had already executed its SETQ when it tried to suspend. Being turned away
    // counts as a failure, so X must not be kept.
    EXPECT_EQ(w.global("X"), "<unset>");
    // A session that suspends again keeps its place; a cancelled one frees it.
    EXPECT_EQ(w.resume(64, "1", &status).sessionId, 0u);
    // The id is 65, so the refused suspension above did not use one up. Completing session 64 made
    // room for it, and the table is full again.
    EXPECT_EQ(w.eval("(GETPOINT) (GETPOINT)").sessionId, 65u);
    // The table is full at this point, yet session 65 may suspend a second time because it already
    // owns an entry. Counting it as a new session would refuse it here.
    EXPECT_EQ(w.resume(65, "1", &status).sessionId, 65u);
    EXPECT_EQ(status, S::EvalSuspended);
    EXPECT_EQ(w.eval("(GETPOINT)").sessionId, 0u);
    w.send(Op::Cancel, {}, 0, 1);
    EXPECT_EQ(w.eval("(GETPOINT)").sessionId, 66u);
}

TEST(LispWorkerSessions, RepliesTooLargeToSend) {
    Worker w;
    // 1024 strings of 1,100 bytes: a printed value above 1 MiB.
    const std::string grow =
        "(SETQ V \"" + std::string(1100, 'v') + "\" N 0) (WHILE (< N 10) (SETQ V (LIST V V) N (+ N 1)))";
    S status = S::Ok;
    LispWorkerServer::Reply reply = w.send(Op::Evaluate, bytesOf(grow + " V"));
    EXPECT_EQ(reply.status, S::BadRequest);
    EXPECT_TRUE(reply.payload.empty());
    EXPECT_NE(w.global("V"), "<unset>");  // the run completed, only its report was lost

    // A suspension whose reply cannot be sent leaves no session nobody could name.
    reply = w.send(Op::Evaluate, bytesOf(grow + " (GETPOINT V)"));
    EXPECT_EQ(reply.status, S::BadRequest);
    EXPECT_TRUE(w.server.sessions().empty());
    // V is still in the persistent globals from the first run. The first call has no arguments, so
    // its report fits; the second carries V, so the resume is what produces the oversized reply.
    // Id 1 went to the suspension dropped above, hence 2.
    const LispEvalResult r = w.eval("(SETQ P (GETPOINT)) (GETPOINT V)");
    ASSERT_EQ(r.sessionId, 2u);
    reply = w.send(Op::Resume, bytesOf("(1 2)"), 0, 2);
    EXPECT_EQ(reply.status, S::BadRequest);
    EXPECT_TRUE(reply.payload.empty());
    EXPECT_TRUE(w.server.sessions().empty());
    // The session is gone, so the reply is BadRequest without payload. The Ok compared here is
    // only the default result's status; the next line checks the real outcome.
    EXPECT_EQ(w.resume(2, "1", &status).status, LispEvalStatus::Ok);
    EXPECT_EQ(status, S::BadRequest);
}

TEST(LispWorkerSessions, ResumeSeesTheContextRegisteredNow) {
    Worker w;
    LispTransformContext c = LispTransformContext::identity(4);
    ASSERT_EQ(w.registerContext(c), S::Ok);
    const LispEvalResult r = w.eval("(GETDIST) (TRANS (LIST 0 0) 1 0)", 4);
    ASSERT_NE(r.sessionId, 0u);
    // Moves the origin of frame 1 while the run is suspended. The point (0 0) then maps to (5 6
    // 0); a context copied at suspension would still give (0 0 0).
    c.frames[1].origin = {5, 6};
    ASSERT_EQ(w.registerContext(c), S::Ok);
    EXPECT_EQ(LispEvaluator::print(w.resume(r.sessionId, "1").value), "(5 6 0)");
}

// A stream over memory; output refuses bytes past its budget.
class MemoryStream final : public LispWorkerStream {
public:
    // The default budget never runs out in practice, so only tests of failing writes need to pass
    // one.
    explicit MemoryStream(std::vector<std::uint8_t> input, std::size_t writeBudget = SIZE_MAX)
        : in_(std::move(input)), budget_(writeBudget) {}
    bool readExact(void* buffer, std::size_t n) override {
        // A short read uses up what is left and fails, as a stream that ends in the middle of a
        // frame would. `pos_` never passes the size, so the subtraction cannot wrap.
        if (in_.size() - pos_ < n) {
            pos_ = in_.size();
            return false;
        }
        std::memcpy(buffer, in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool writeExact(const void* data, std::size_t n) override {
        // A write over budget still stores the part that fits before it fails, like a pipe closed
        // halfway. With a budget of 70, a 64-byte header passes whole and only 6 payload bytes
        // follow.
        const std::size_t take = std::min(n, budget_);
        out.insert(out.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + take);
        budget_ -= take;
        return take == n;
    }
    std::vector<std::uint8_t> out;

private:
    std::vector<std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::size_t budget_;
};

// Lays out the 64 header bytes and then the payload. `payloadSize` is left as the header has it,
// so a test can announce more bytes than it supplies.
std::vector<std::uint8_t> frame(LispWorkerFrameHeader h, std::string_view payload = {}) {
    std::vector<std::uint8_t> out(64 + payload.size());
    std::memcpy(out.data(), &h, 64);
    std::copy(payload.begin(), payload.end(), out.begin() + 64);
    return out;
}

TEST(LispWorkerLoop, FrameLevelExits) {
    LispWorkerFrameHeader badMagic = header(Op::Ping);
    badMagic.magic = {'O', 'L', 'S', 'Q'};
    // The version is wrong as well. The expected BadMagic exit therefore also fixes the order of
    // the checks: magic first, then version.
    badMagic.version = 9;
    LispWorkerFrameHeader badVersion = header(Op::Ping);
    badVersion.version = 2;
    const std::vector<std::uint8_t> ping = frame(header(Op::Ping));
    struct Row {
        const char* name;
        std::vector<std::uint8_t> input;
        std::size_t writeBudget;
        LispWorkerExit exit;
        std::size_t replies;  // whole reply headers written
        std::uint32_t lastStatus;
    };
    std::vector<std::uint8_t> two = ping;
    two.insert(two.end(), ping.begin(), ping.end());
    // A stream that ends inside a header counts as a normal end, but one that ends inside a
    // payload does not: "cut payload" announces 10 bytes and supplies 4. "too large" supplies
    // none, so it must be refused on the header alone. In the last row not a single reply byte can
    // be written, and the exit still names the bad magic rather than the failed write.
    const Row rows[] = {
        {"empty", {}, SIZE_MAX, LispWorkerExit::Done, 0, 0},
        {"cut header", std::vector<std::uint8_t>(ping.begin(), ping.begin() + 63), SIZE_MAX, LispWorkerExit::Done, 0,
         0},
        {"pings then end", two, SIZE_MAX, LispWorkerExit::Done, 2, 0},
        {"shutdown", frame(header(Op::Shutdown)), SIZE_MAX, LispWorkerExit::Done, 1, 0},
        {"bad magic", frame(badMagic), SIZE_MAX, LispWorkerExit::BadMagic, 1, 1},
        {"bad version", frame(badVersion), SIZE_MAX, LispWorkerExit::BadVersion, 1, 2},
        {"too large", frame(header(Op::Ping, kLispWorkerMaxPayload + 1)), SIZE_MAX, LispWorkerExit::PayloadTooLarge, 1,
         3},
        {"cut payload", frame(header(Op::Evaluate, 10), "(+ 1"), SIZE_MAX, LispWorkerExit::PayloadCut, 0, 0},
        {"header refused", ping, 10, LispWorkerExit::HeaderWriteFailed, 0, 0},
        {"payload refused", frame(header(Op::Evaluate, 1), "7"), 70, LispWorkerExit::PayloadWriteFailed, 1, 0},
        {"error replies ignore write failures", frame(badMagic), 0, LispWorkerExit::BadMagic, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LispWorkerServer server;
        MemoryStream stream(row.input, row.writeBudget);
        EXPECT_EQ(server.serve(stream), row.exit);
        std::size_t replies = 0;
        std::uint32_t lastStatus = 0;
        // Steps from header to header by the payload size each one announces. Trailing bytes
        // shorter than a header are not counted, so the 10 bytes of "header refused" give no reply
        // and the 70 of "payload refused" give one.
        for (std::size_t at = 0; at + 64 <= stream.out.size(); ++replies) {
            const LispWorkerFrameHeader h = *fromBytes<LispWorkerFrameHeader>(std::span(stream.out).subspan(at, 64));
            // Holds for the bad magic and bad version rows too: a reply carries the worker's own
            // values, not those of the request.
            EXPECT_EQ(h.magic, kLispWorkerMagic);
            EXPECT_EQ(h.version, kLispWorkerVersion);
            lastStatus = h.status;
            at += 64 + h.payloadSize;
        }
        EXPECT_EQ(replies, row.replies);
        EXPECT_EQ(lastStatus, row.lastStatus);
    }
}

TEST(LispWorkerLoop, RepliesEchoTheirRequest) {
    LispWorkerFrameHeader request = header(Op::Resume, 1, 0x1111, 5);
    // The value needs all 64 bits, so a sequence number cut or converted on its way through the
    // server would not compare equal.
    request.sequence = 0xABCDEF0123456789ull;
    // Status and reserved bytes mean nothing in a request. They are filled with junk to show that
    // the reply is built afresh and does not copy them.
    request.status = 77;
    request.reserved.fill(0xEE);
    LispWorkerFrameHeader unknown = header(static_cast<Op>(4000), 3, 2);
    unknown.sequence = 3;
    std::vector<std::uint8_t> input = frame(request, "1");
    const std::vector<std::uint8_t> second = frame(unknown, "xyz");
    input.insert(input.end(), second.begin(), second.end());
    LispWorkerServer server;
    MemoryStream stream(input);
    EXPECT_EQ(server.serve(stream), LispWorkerExit::Done);
    // Two bare headers of 64 bytes: neither refusal has a payload. Both requests are answered
    // before the loop ends with Done, so a bad session or an unknown operation does not stop the
    // worker.
    ASSERT_EQ(stream.out.size(), 128u);
    const LispWorkerFrameHeader first = *fromBytes<LispWorkerFrameHeader>(std::span(stream.out).first(64));
    EXPECT_EQ(first.op, static_cast<std::uint16_t>(Op::Resume));
    EXPECT_EQ(first.status, static_cast<std::uint32_t>(S::BadRequest));
    EXPECT_EQ(first.sequence, request.sequence);
    EXPECT_EQ(first.contextId, 0x1111u);
    // The request named session 5, which does not exist. Operation, sequence and context are
    // echoed, but the session id is not.
    EXPECT_EQ(first.sessionId, 0u);
    EXPECT_EQ(first.reserved, (std::array<std::uint8_t, 24>{}));
    const LispWorkerFrameHeader next = *fromBytes<LispWorkerFrameHeader>(std::span(stream.out).subspan(64, 64));
    EXPECT_EQ(next.op, 4000);
    EXPECT_EQ(next.status, static_cast<std::uint32_t>(S::Unsupported));
    EXPECT_EQ(next.sequence, 3u);
}

}  // namespace
}  // namespace ov
