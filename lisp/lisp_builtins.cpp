/*
 * Evaluates calls that are neither special forms nor script-defined functions: arithmetic, lists,
 * comparisons, geometry, frame changes and selection sets. evalBuiltin hands host functions to
 * hostCall with their arguments unevaluated; for other names it evaluates the arguments left to
 * right into a BuiltinArgs and lets applyBuiltin compute the result. An argument is either owned,
 * and may be moved into the result, or points at a variable and has to be copied through the
 * memory budget. A failed charge or a wrong argument comes back as an error result.
 */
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
    // The string_view on the right makes this a comparison of text, not of pointers. Case is not
    // folded, so a name has to arrive in upper case.
    return std::find(std::begin(kHostFunctions), std::end(kHostFunctions), name) != std::end(kHostFunctions);
}

// The names applyBuiltin answers.
constexpr const char* kBuiltinFunctions[] = {
    "+",  "-", "*",  "/", "1+", "1-",       "LIST",  "CAR",   "CDR",   "CONS",  "LENGTH", "EQ",       "EQUAL", "=",
    "/=", "<", "<=", ">", ">=", "DISTANCE", "ANGLE", "POLAR", "TRANS", "PRINC", "PRIN1",  "SSLENGTH", "SSNAME"};

// Decides just the wording of one error in evalBuiltin, not the dispatch. A branch added to
// applyBuiltin without its name in the list would make an unbound argument be reported as an
// unsupported function.
bool isBuiltinFunction(std::string_view name) {
    return std::find(std::begin(kBuiltinFunctions), std::end(kBuiltinFunctions), name) != std::end(kBuiltinFunctions);
}

}  // namespace

// Argument values of a builtin: owned results, or variables read in place when nothing evaluated after them
// can change them.
struct LispEvaluator::BuiltinArgs {
    // Has one slot per argument. It must not grow once refs are set, since refs may point at its
    // elements; evalBuiltin sizes both vectors before the first evaluation.
    std::vector<LispValue> owned;
    // Points to the matching slot in owned, or straight at a variable's stored value, which must
    // not be moved from.
    std::vector<const LispValue*> refs;

    std::size_t size() const { return refs.size(); }
    const LispValue& operator[](std::size_t i) const { return *refs[i]; }
    bool isOwned(std::size_t i) const { return refs[i] == &owned[i]; }
    bool allNumbers() const {
        return std::all_of(refs.begin(), refs.end(),
                           [](const LispValue* v) { return v->kind == LispValueKind::Number; });
    }
    // std::get throws when the argument is not a number, so callers check the kind or allNumbers
    // first.
    double number(std::size_t i) const { return std::get<double>(refs[i]->data); }
};

LispEvalResult LispEvaluator::evalBuiltin(std::string_view name, const std::vector<LispValue>& items, LispScope& scope,
                                          std::uint32_t depth) {
    if (isHostFunction(name)) return hostCall(std::string(name), items, scope, depth);
    // Only list forms run code; a variable after the last of them cannot change before the builtin reads it.
    std::size_t lastForm = 0;
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i].kind == LispValueKind::List) lastForm = i;
    BuiltinArgs args;
    args.owned.resize(items.size() - 1);
    args.refs.resize(items.size() - 1);
    for (std::size_t i = 1; i < items.size(); ++i) {
        // With x at 1, (+ x (SETQ x 5)) has its last form at item 2, so x at item 1 is copied by
        // eval and the sum is 6; read in place it would show the new value and give 10. In (+
        // (SETQ x 5) x) the variable comes last and needs no copy.
        LispEvalResult r = i > lastForm ? evalForRead(items[i], scope, depth, args.owned[i - 1], args.refs[i - 1])
                                        : eval(items[i], scope, depth);
        // A form this subset lacks often binds a name for its body (FOREACH): the
        // missing form is the fault to name, not the name it would have bound.
        if (r.status == LispEvalStatus::Error && r.message.rfind("unbound symbol: ", 0) == 0 &&
            !isBuiltinFunction(name))
            return fail(LispEvalStatus::Error, "unsupported LISP function: " + std::string(name));
        if (r.status != LispEvalStatus::Ok) return r;
        if (i <= lastForm) {
            args.owned[i - 1] = std::move(r.value);
            args.refs[i - 1] = &args.owned[i - 1];
        }
    }
    return applyBuiltin(name, args);
}

LispEvalResult LispEvaluator::applyBuiltin(std::string_view name, BuiltinArgs& args) {
    const std::size_t n = args.size();
    const std::string named(name);
    auto error = [&](std::string message) { return fail(LispEvalStatus::Error, std::move(message)); };
    auto number = [&](double v) {
        if (!charge(kLispValueItemBytes)) return memoryExceeded();
        return ok(LispValue::number(v));
    };
    // T costs a slot plus the one byte of its name, as a copy of it would; nil is returned without
    // a charge.
    auto truth = [&](bool v) {
        if (!v) return ok(LispValue::nil());
        if (!charge(kLispValueItemBytes + 1)) return memoryExceeded();
        return ok(LispValue::symbol("T"));
    };
    auto point = [&](Vec3 p) {
        if (!charge(4 * kLispValueItemBytes)) return memoryExceeded();
        return ok(lisp_detail::pointToValue(p));
    };
    // An argument, or one of its items, as a value of its own: moved when owned, else a charged copy.
    auto take = [&](std::size_t i) -> std::optional<LispValue> {
        // Leaves the owned argument moved from, so an index can be taken once, and its kind or
        // nesting must be read beforehand.
        if (args.isOwned(i)) return std::move(args.owned[i]);
        return chargedCopy(args[i]);
    };
    auto takeItem = [&](std::size_t i, std::size_t item) -> std::optional<LispValue> {
        // Empties one item but keeps the list's length, so the other items stay at their indexes
        // and a size read through listValue still holds.
        if (args.isOwned(i)) return std::move(std::get<std::vector<LispValue>>(args.owned[i].data)[item]);
        return chargedCopy((*args[i].listValue())[item]);
    };
    // A new list around items the run already paid for: one more item, one more level.
    auto newList = [&](std::vector<LispValue> items, std::size_t nesting) {
        if (nesting > kLispMaxValueNesting) return nestingExceeded();
        if (!charge(kLispValueItemBytes)) return memoryExceeded();
        return ok(LispValue::list(std::move(items)));
    };

    if (name == "+" || name == "*") {
        if (!args.allNumbers()) return error(named + " expects numbers");
        // Starts from the neutral element, so (+) gives 0 and (*) gives 1.
        double acc = name == "+" ? 0.0 : 1.0;
        for (std::size_t i = 0; i < n; ++i) acc = name == "+" ? acc + args.number(i) : acc * args.number(i);
        return number(acc);
    }
    if (name == "-") {
        if (n == 0 || !args.allNumbers()) return error("- expects numbers");
        // A single argument is negated, (- 5) giving -5; more are subtracted from the first in
        // turn, (- 10 3 2) giving 5.
        if (n == 1) return number(-args.number(0));
        double acc = args.number(0);
        for (std::size_t i = 1; i < n; ++i) acc -= args.number(i);
        return number(acc);
    }
    if (name == "/") {
        if (n == 0 || !args.allNumbers()) return error("/ expects numbers");
        double acc = args.number(0);
        for (std::size_t i = 1; i < n; ++i) {
            const double divisor = args.number(i);
            // Divisors of a magnitude up to 1e-300 count as zero, not just 0 itself. A single
            // argument skips the loop, so (/ 4) gives 4, and as numbers are doubles (/ 7 2) gives
            // 3.5.
            if (std::fabs(divisor) <= 1e-300) return error("division by zero");
            acc /= divisor;
        }
        return number(acc);
    }
    if (name == "1+" || name == "1-") {
        if (n != 1 || !args.allNumbers()) return error(named + " expects one number");
        return number(args.number(0) + (name == "1+" ? 1.0 : -1.0));
    }
    if (name == "LIST") {
        // Measured before any argument is taken, since a moved-from list no longer shows its
        // depth, and refused before anything is copied.
        std::size_t deepest = 0;
        for (std::size_t i = 0; i < n; ++i) deepest = std::max(deepest, lisp_detail::valueNesting(args[i]));
        if (deepest + 1 > kLispMaxValueNesting) return nestingExceeded();
        std::vector<LispValue> items(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::optional<LispValue> item = take(i);
            if (!item) return memoryExceeded();
            items[i] = std::move(*item);
        }
        return newList(std::move(items), deepest + 1);
    }
    if (name == "CAR" || name == "CDR") {
        const std::vector<LispValue>* items = n == 1 ? args[0].listValue() : nullptr;
        // A wrong argument count, a non-list and an empty list all give nil here, not an error.
        // Past this point size() - 1 cannot wrap.
        if (!items || items->empty()) return ok(LispValue::nil());
        std::vector<LispValue> rest;
        // For a variable the slots are checked before resize allocates them, and takeItem then
        // charges the items one by one. An owned list skips the test, as its items are moved and
        // not copied.
        if (!args.isOwned(0) && !roomForItems(name == "CAR" ? 1 : items->size() - 1)) return memoryExceeded();
        rest.resize(name == "CAR" ? 1 : items->size() - 1);
        for (std::size_t i = 0; i < rest.size(); ++i) {
            std::optional<LispValue> item = takeItem(0, name == "CAR" ? 0 : i + 1);
            if (!item) return memoryExceeded();
            rest[i] = std::move(*item);
        }
        if (name == "CAR") return ok(std::move(rest.front()));
        if (!charge(kLispValueItemBytes)) return memoryExceeded();
        return ok(LispValue::list(std::move(rest)));
    }
    if (name == "CONS") {
        if (n != 2) return error("cons expects two arguments");
        const std::vector<LispValue>* rest = args[1].listValue();
        // The first argument lands one level down in the new list, while the items of the second
        // stay at the level they had, hence the plus one on this side alone.
        std::size_t nesting = lisp_detail::valueNesting(args[0]) + 1;
        if (rest) nesting = std::max(nesting, lisp_detail::valueNesting(args[1]));
        if (nesting > kLispMaxValueNesting) return nestingExceeded();
        if (rest && !args.isOwned(1) && !roomForItems(rest->size())) return memoryExceeded();
        std::vector<LispValue> items;
        items.reserve(rest ? rest->size() + 1 : 2);
        std::optional<LispValue> first = take(0);
        if (!first) return memoryExceeded();
        items.push_back(std::move(*first));
        for (std::size_t i = 0; rest && i < rest->size(); ++i) {
            std::optional<LispValue> item = takeItem(1, i);
            if (!item) return memoryExceeded();
            items.push_back(std::move(*item));
        }
        // A second argument that is neither a list nor nil becomes the second item, so (CONS 1 2)
        // builds a two-item list; with nil the result holds the first item alone.
        if (!rest && !args[1].isNil()) {
            std::optional<LispValue> second = take(1);
            if (!second) return memoryExceeded();
            items.push_back(std::move(*second));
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
        if (n != 2 || !args.allNumbers()) return error(named + " expects two numbers");
        const double a = args.number(0), b = args.number(1);
        // Exact comparison of doubles, with no tolerance: (= (+ 0.1 0.2) 0.3) gives nil.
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
        const double angle = args.number(1), distance = args.number(2);
        // The angle is in radians and the start's z is kept: point (1 2 7), angle 0 and distance 5
        // give (6 2 7).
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
    if (name == "PRINC" || name == "PRIN1") {
        if (n == 0) return ok(LispValue::nil());
        std::optional<LispValue> last = take(n - 1);
        if (!last) return memoryExceeded();
        return ok(std::move(*last));
    }
    if (name == "SSLENGTH") {
        if (n != 1) return error("sslength expects one selection set");
        if (!LispSelectionAdapter::isSelectionSet(args[0])) return error("sslength expects a selection set");
        return number(static_cast<double>(LispSelectionAdapter::selectionLength(args[0])));
    }
    if (name == "SSNAME") {
        if (n != 2 || args[1].kind != LispValueKind::Number) return error("ssname expects selection set and index");
        if (!LispSelectionAdapter::isSelectionSet(args[0])) return error("ssname expects a selection set");
        const double index = args.number(1);
        const auto count = static_cast<double>(LispSelectionAdapter::selectionLength(args[0]));
        // The negated comparisons let NaN, which fails both ordering tests, give nil too. For a
        // set of three, 0, 1 and 2 pass while -1, 3 and 1.5 give nil; this keeps the cast below in
        // range.
        if (!(index >= 0.0) || !(index < count) || std::floor(index) != index) return ok(LispValue::nil());
        // The entries follow the list's first item, so index 0 reads item 1.
        std::optional<LispValue> item = takeItem(0, static_cast<std::size_t>(index) + 1);
        if (!item) return memoryExceeded();
        return ok(std::move(*item));
    }
    return error("unsupported LISP function: " + named);
}

}  // namespace ov
