#include <algorithm>
#include <cmath>

#include "lisp/lisp_evaluator.h"
#include "lisp/lisp_selection.h"
#include "value_shape.h"

namespace ov {

namespace {

constexpr const char* kHostFunctions[] = {"GETPOINT", "GETCORNER", "GETDIST", "SSGET",     "ENTGET", "ENTMOD",
                                          "ENTMAKE",  "ENTMAKEX",  "COMMAND", "COMMAND-S", "OSNAP"};

bool isHostFunction(std::string_view name) {
    return std::find(std::begin(kHostFunctions), std::end(kHostFunctions), name) != std::end(kHostFunctions);
}

bool allNumbers(const std::vector<LispValue>& args) {
    return std::all_of(args.begin(), args.end(), [](const LispValue& v) { return v.kind == LispValueKind::Number; });
}

double numberAt(const std::vector<LispValue>& args, std::size_t i) { return std::get<double>(args[i].data); }

}  // namespace

LispEvalResult LispEvaluator::evalBuiltin(std::string_view name, const std::vector<LispValue>& items, LispScope& scope,
                                          std::uint32_t depth) {
    if (isHostFunction(name)) return hostCall(std::string(name), items, scope, depth);
    std::vector<LispValue> args;
    args.reserve(items.size() - 1);
    for (std::size_t i = 1; i < items.size(); ++i) {
        LispEvalResult r = eval(items[i], scope, depth);
        if (r.status != LispEvalStatus::Ok) return r;
        args.push_back(std::move(r.value));
    }
    return applyBuiltin(name, args);
}

LispEvalResult LispEvaluator::applyBuiltin(std::string_view name, std::vector<LispValue>& args) {
    const std::size_t n = args.size();
    const std::string named(name);
    auto error = [&](std::string message) { return fail(LispEvalStatus::Error, std::move(message)); };
    auto number = [&](double v) {
        if (!charge(kLispValueItemBytes)) return memoryExceeded();
        return ok(LispValue::number(v));
    };
    auto truth = [&](bool v) {
        if (!v) return ok(LispValue::nil());
        if (!charge(kLispValueItemBytes + 1)) return memoryExceeded();
        return ok(LispValue::symbol("T"));
    };
    auto point = [&](Vec3 p) {
        if (!charge(4 * kLispValueItemBytes)) return memoryExceeded();
        return ok(lisp_detail::pointToValue(p));
    };
    // A new list around items the run already paid for: one more item, one more level.
    auto newList = [&](std::vector<LispValue> items, std::size_t nesting) {
        if (nesting > kLispMaxValueNesting) return nestingExceeded();
        if (!charge(kLispValueItemBytes)) return memoryExceeded();
        return ok(LispValue::list(std::move(items)));
    };

    if (name == "+" || name == "*") {
        if (!allNumbers(args)) return error(named + " expects numbers");
        double acc = name == "+" ? 0.0 : 1.0;
        for (std::size_t i = 0; i < n; ++i) acc = name == "+" ? acc + numberAt(args, i) : acc * numberAt(args, i);
        return number(acc);
    }
    if (name == "-") {
        if (n == 0 || !allNumbers(args)) return error("- expects numbers");
        if (n == 1) return number(-numberAt(args, 0));
        double acc = numberAt(args, 0);
        for (std::size_t i = 1; i < n; ++i) acc -= numberAt(args, i);
        return number(acc);
    }
    if (name == "/") {
        if (n == 0 || !allNumbers(args)) return error("/ expects numbers");
        double acc = numberAt(args, 0);
        for (std::size_t i = 1; i < n; ++i) {
            const double divisor = numberAt(args, i);
            if (std::fabs(divisor) <= 1e-300) return error("division by zero");
            acc /= divisor;
        }
        return number(acc);
    }
    if (name == "1+" || name == "1-") {
        if (n != 1 || !allNumbers(args)) return error(named + " expects one number");
        return number(numberAt(args, 0) + (name == "1+" ? 1.0 : -1.0));
    }
    if (name == "LIST") {
        std::size_t deepest = 0;
        for (const LispValue& arg : args) deepest = std::max(deepest, lisp_detail::valueNesting(arg));
        return newList(std::move(args), deepest + 1);
    }
    if (name == "CAR" || name == "CDR") {
        const std::vector<LispValue>* items = n == 1 ? args[0].listValue() : nullptr;
        if (!items || items->empty()) return ok(LispValue::nil());
        std::vector<LispValue>& owned = std::get<std::vector<LispValue>>(args[0].data);
        if (name == "CAR") return ok(std::move(owned.front()));
        owned.erase(owned.begin());
        return ok(std::move(args[0]));
    }
    if (name == "CONS") {
        if (n != 2) return error("cons expects two arguments");
        std::vector<LispValue> items;
        std::size_t nesting = lisp_detail::valueNesting(args[0]) + 1;
        if (std::vector<LispValue>* rest =
                args[1].kind == LispValueKind::List ? &std::get<std::vector<LispValue>>(args[1].data) : nullptr) {
            nesting = std::max(nesting, lisp_detail::valueNesting(args[1]));
            items.reserve(rest->size() + 1);
            items.push_back(std::move(args[0]));
            std::move(rest->begin(), rest->end(), std::back_inserter(items));
        } else {
            items.push_back(std::move(args[0]));
            if (!args[1].isNil()) items.push_back(std::move(args[1]));
        }
        return newList(std::move(items), nesting);
    }
    if (name == "LENGTH") {
        if (n != 1 || !args[0].listValue()) return error("length expects list");
        return number(static_cast<double>(args[0].listValue()->size()));
    }
    if (name == "EQ" || name == "EQUAL") {
        if (n != 2) return error(named + " expects two arguments");
        return truth(eqValue(args[0], args[1]));
    }
    if (name == "=" || name == "/=" || name == "<" || name == ">" || name == "<=" || name == ">=") {
        if (n != 2 || !allNumbers(args)) return error(named + " expects two numbers");
        const double a = numberAt(args, 0), b = numberAt(args, 1);
        if (name == "=") return truth(a == b);
        if (name == "/=") return truth(a != b);
        if (name == "<") return truth(a < b);
        if (name == ">") return truth(a > b);
        if (name == "<=") return truth(a <= b);
        return truth(a >= b);
    }
    if (name == "DISTANCE" || name == "ANGLE") {
        if (n != 2) return error(named + " argument count");
        const std::optional<Vec3> a = lisp_detail::pointFromValue(args[0]);
        const std::optional<Vec3> b = lisp_detail::pointFromValue(args[1]);
        if (!a || !b) return error(named + " expects point list");
        if (name == "DISTANCE") return number(std::hypot(b->x - a->x, b->y - a->y));
        return number(std::atan2(b->y - a->y, b->x - a->x));
    }
    if (name == "POLAR") {
        if (n != 3) return error(named + " argument count");
        const std::optional<Vec3> p = lisp_detail::pointFromValue(args[0]);
        if (!p) return error(named + " expects point list");
        if (args[1].kind != LispValueKind::Number || args[2].kind != LispValueKind::Number)
            return error("polar expects point, angle, distance");
        const double angle = numberAt(args, 1), distance = numberAt(args, 2);
        return point({p->x + distance * std::cos(angle), p->y + distance * std::sin(angle), p->z});
    }
    if (name == "TRANS") {
        if ((n != 3 && n != 4) || !bridge || !context)
            return error("trans requires point, source, target and registered context");
        const std::optional<Vec3> p = lisp_detail::pointFromValue(args[0]);
        const std::optional<LispCoordFrame> from = lisp_detail::acadFrame(args[1]);
        const std::optional<LispCoordFrame> to = lisp_detail::acadFrame(args[2]);
        if (!p || !from || !to) return error("trans coordinate arguments invalid");
        const std::optional<LispCadPoint> moved = bridge->transform({p->x, p->y, p->z, *from}, *to, *context);
        if (!moved) return error("trans transform is singular");
        return point({moved->x, moved->y, moved->z});
    }
    if (name == "PRINC" || name == "PRIN1") return ok(n == 0 ? LispValue::nil() : std::move(args.back()));
    if (name == "SSLENGTH") {
        if (n != 1) return error("sslength expects one selection set");
        if (!LispSelectionAdapter::isSelectionSet(args[0])) return error("sslength expects a selection set");
        return number(static_cast<double>(LispSelectionAdapter::selectionLength(args[0])));
    }
    if (name == "SSNAME") {
        if (n != 2 || args[1].kind != LispValueKind::Number) return error("ssname expects selection set and index");
        if (!LispSelectionAdapter::isSelectionSet(args[0])) return error("ssname expects a selection set");
        const double index = numberAt(args, 1);
        const auto count = static_cast<double>(LispSelectionAdapter::selectionLength(args[0]));
        if (!(index >= 0.0) || !(index < count) || std::floor(index) != index) return ok(LispValue::nil());
        return ok(
            std::move((*std::get_if<std::vector<LispValue>>(&args[0].data))[static_cast<std::size_t>(index) + 1]));
    }
    return error("unsupported LISP function: " + named);
}

}  // namespace ov
