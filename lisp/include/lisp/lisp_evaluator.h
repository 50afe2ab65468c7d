#pragma once
// Reader, printer and evaluator of the LISP subset of user scripts. Every run ends within its step, depth,
// memory and CPU-time limits and never throws into its host: each outcome, host calls included, is a
// LispEvalResult.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lisp/lisp_topology.h"
#include "lisp/lisp_value.h"

namespace ov {

inline constexpr std::uint64_t kLispDefaultMaxSteps = 250000;
inline constexpr std::uint32_t kLispDefaultMaxDepth = 128;
// Bytes of value items and string bytes one run may hold: the globals and functions it starts with, and what
// it creates or copies.
inline constexpr std::uint64_t kLispDefaultMemoryBudget = 64ull << 20;
// CPU time one run may take. Steps differ widely in cost (comparing two large lists is one step), so the
// step budget alone does not bound time; a host waits 10 s for a reply, and a run ends well before.
inline constexpr std::uint64_t kLispDefaultCpuMillis = 3000;
// The deepest list a run may build (an atom 0, a flat list 1). The reader takes 513 levels, so a host
// call's argument list, wrapped once more for the wire, still reads back.
inline constexpr std::uint32_t kLispMaxValueNesting = 500;

// Each item of a value (list, atom or list member) counts this much against the memory budget, plus the
// bytes of its text.
inline constexpr std::uint64_t kLispValueItemBytes = sizeof(LispValue);

struct LispEvalOptions {
    std::uint64_t maxSteps = kLispDefaultMaxSteps;
    std::uint32_t maxDepth = kLispDefaultMaxDepth;
    std::uint64_t maxMemoryBytes = kLispDefaultMemoryBudget;
    std::uint64_t maxCpuMillis = kLispDefaultCpuMillis;
};

enum class LispEvalStatus : std::uint8_t {
    Ok = 0,
    ParseError = 1,
    Error = 2,
    StepLimit = 3,  // the step budget or the CPU-time budget was spent
    WaitingForHost = 4,
};

// The request of a run suspended at a host function, with its evaluated arguments.
struct LispHostCall {
    std::string function;
    std::vector<LispValue> arguments;
};

// One replay transcript entry: an answered call and its answer.
struct LispHostAnswer {
    LispHostCall call;
    LispValue answer;
};

struct LispEvalResult {
    LispEvalStatus status = LispEvalStatus::Ok;
    LispValue value;
    std::optional<LispHostCall> hostCall;
    std::string message;
    std::uint64_t steps = 0;
    std::uint64_t sessionId = 0;  // 0 from the evaluator; the worker client stores its session id here
};

// Local variables of a run or a user-function call.
using LispScope = std::unordered_map<std::string, LispValue>;

class LispEvaluator {
public:
    // One DEFUN definition. Definitions are immutable once stored, so copies of an evaluator share them and a
    // running call keeps its own alive while the script redefines the name.
    struct Function {
        std::vector<std::string> params;
        std::vector<std::string> locals;  // names after "/"
        std::vector<LispValue> body;      // never empty
    };

    const LispTopologyBridge* bridge = nullptr;
    const LispTransformContext* context = nullptr;
    std::unordered_map<std::string, LispValue> globals;
    std::unordered_map<std::string, std::shared_ptr<const Function>> functions;
    std::uint64_t maxSteps = kLispDefaultMaxSteps;
    std::uint32_t maxDepth = kLispDefaultMaxDepth;
    std::uint64_t steps = 0;
    const std::vector<LispHostAnswer>* replay = nullptr;
    std::uint64_t replayCursor = 0;
    std::uint64_t maxMemoryBytes = kLispDefaultMemoryBudget;
    std::uint64_t memoryBytes = 0;  // charged in the current run
    std::uint64_t maxCpuMillis = kLispDefaultCpuMillis;
    std::uint64_t cpuStartNanos = 0;  // the thread's CPU clock when the current run began

    LispEvaluator() = default;
    // A copy is a full snapshot of globals and functions with the same bridge and limits; its context and
    // replay are null and its counters 0.
    LispEvaluator(const LispEvaluator& other);
    LispEvaluator& operator=(const LispEvaluator& other);
    // The same, with the tables moved; the source keeps empty tables, null context and replay, zero counters.
    LispEvaluator(LispEvaluator&& other) noexcept;
    LispEvaluator& operator=(LispEvaluator&& other) noexcept;
    ~LispEvaluator() = default;

    // Reads every top-level datum without evaluating. True when the whole source reads (an empty one too);
    // the count receives the data read (before the failure, on a failure).
    static bool parseOnly(std::string_view source, std::string* error = nullptr, std::size_t* formCount = nullptr);
    // Exactly one datum, else nothing with the reader's message or "expected exactly one form".
    static std::optional<LispValue> parseOne(std::string_view source, std::string* error = nullptr);
    // Text that parseOne reads back as an equal value (non-finite numbers come back as symbols).
    static std::string print(const LispValue& value);

    // Runs a whole source under the options' limits.
    LispEvalResult evaluate(std::string_view source, const LispEvalOptions& options);

    LispEvalResult eval(const LispValue& value, LispScope& scope, std::uint32_t depth);
    LispEvalResult evalList(const std::vector<LispValue>& items, LispScope& scope, std::uint32_t depth);
    LispEvalResult evalBuiltin(std::string_view name, const std::vector<LispValue>& items, LispScope& scope,
                               std::uint32_t depth);
    LispEvalResult hostCall(const std::string& name, const std::vector<LispValue>& items, LispScope& scope,
                            std::uint32_t depth);

    const LispValue* lookup(const std::string& name, const LispScope& scope) const;
    bool tick();
    // True when the current run has spent its CPU time; the clock is read on every 16th step only.
    bool outOfTime() const;
    LispEvalResult fail(LispEvalStatus status, std::string message) const;
    // The budget bytes the globals and functions hold, counted as the run that made them was charged.
    std::uint64_t environmentBytes() const;
    // Empties globals and functions and the run state; bridge, context and limits stay.
    void reset();

private:
    struct BuiltinArgs;

    LispEvalResult ok(LispValue value) const;
    LispEvalResult memoryExceeded() const;
    LispEvalResult nestingExceeded() const;
    // Counts bytes against the run's budget; false once the budget is exceeded.
    bool charge(std::uint64_t bytes);
    // Whether `items` more value items could still be charged; false also marks the budget exceeded, so a
    // caller can refuse before it allocates their slots.
    bool roomForItems(std::uint64_t items);
    // A copy of the value charged item by item, or nothing when the budget ran out part-way.
    std::optional<LispValue> chargedCopy(const LispValue& value);
    bool chargedCopyInto(const LispValue& from, LispValue& to);

    LispEvalResult evalSetq(const std::vector<LispValue>& items, LispScope& scope, std::uint32_t depth);
    LispEvalResult evalDefun(const std::vector<LispValue>& items);
    LispEvalResult callFunction(const std::string& name, const Function& function, const std::vector<LispValue>& items,
                                LispScope& scope, std::uint32_t depth);
    // Evaluates a form whose value is only read before anything else runs: a variable is looked up in place
    // (with the step, depth and binding checks of eval) instead of copied; any other form is evaluated into
    // `holder`. `value` points at the result.
    LispEvalResult evalForRead(const LispValue& form, LispScope& scope, std::uint32_t depth, LispValue& holder,
                               const LispValue*& value);
    LispEvalResult applyBuiltin(std::string_view name, BuiltinArgs& args);
};

}  // namespace ov
