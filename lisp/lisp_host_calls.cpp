#include <string>

#include "lisp/lisp_evaluator.h"
#include "value_shape.h"

namespace ov {

LispEvalResult LispEvaluator::hostCall(const std::string& name, const std::vector<LispValue>& items, LispScope& scope,
                                       std::uint32_t depth) {
    std::vector<LispValue> args;
    args.reserve(items.size() - 1);
    for (std::size_t i = 1; i < items.size(); ++i) {
        LispEvalResult r = eval(items[i], scope, depth);
        if (r.status != LispEvalStatus::Ok) return r;
        // The arguments travel to the host as one more list level.
        if (lisp_detail::valueNesting(r.value) > kLispMaxValueNesting) return nestingExceeded();
        args.push_back(std::move(r.value));
    }
    if (replay && replayCursor < replay->size()) {
        const LispHostAnswer& entry = (*replay)[replayCursor];
        bool same = entry.call.function == name && entry.call.arguments.size() == args.size();
        for (std::size_t i = 0; same && i < args.size(); ++i) same = eqValue(entry.call.arguments[i], args[i]);
        if (!same)
            return fail(LispEvalStatus::Error,
                        "LISP host replay divergence at call " + std::to_string(replayCursor + 1) + ": " + name);
        ++replayCursor;
        std::optional<LispValue> answer = chargedCopy(entry.answer);
        if (!answer) return memoryExceeded();
        return ok(std::move(*answer));
    }
    LispEvalResult suspended = fail(LispEvalStatus::WaitingForHost, "CAD host call required: " + name);
    suspended.hostCall = LispHostCall{name, std::move(args)};
    return suspended;
}

}  // namespace ov
