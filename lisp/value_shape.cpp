/*
 * Converts between LISP values and the points, frame codes and nesting depths the builtins work
 * with; a value of the wrong shape gives an empty optional instead of an error.
 */
#include "value_shape.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ov::lisp_detail {

std::size_t valueNesting(const LispValue& value) {
    const std::vector<LispValue>* items = value.listValue();
    if (!items) return 0;
    std::size_t deepest = 0;
    // Recurses into each item, so (1 (2 3)) gives 2 and an empty list gives 1.
    for (const LispValue& item : *items) deepest = std::max(deepest, valueNesting(item));
    return deepest + 1;
}

std::optional<Vec3> pointFromValue(const LispValue& value) {
    const std::vector<LispValue>* items = value.listValue();
    if (!items || items->size() < 2) return std::nullopt;
    const LispValue& x = (*items)[0];
    const LispValue& y = (*items)[1];
    if (x.kind != LispValueKind::Number || y.kind != LispValueKind::Number) return std::nullopt;
    // A third item that isn't a number falls back to 0 instead of refusing the point; further
    // items are ignored.
    const double z = items->size() > 2 ? (*items)[2].numberOr(0.0) : 0.0;
    return Vec3{x.numberOr(0.0), y.numberOr(0.0), z};
}

LispValue pointToValue(Vec3 point) {
    std::vector<LispValue> items;
    items.reserve(3);
    items.push_back(LispValue::number(point.x));
    items.push_back(LispValue::number(point.y));
    items.push_back(LispValue::number(point.z));
    return LispValue::list(std::move(items));
}

std::optional<LispCoordFrame> acadFrame(const LispValue& value) {
    if (value.kind != LispValueKind::Number) return std::nullopt;
    const double whole = std::trunc(value.numberOr(0.0));
    // Truncation comes first, so 4.9 is frame 4 and -0.5 is frame 0, while 5 is refused.
    if (!(whole >= 0.0 && whole <= 4.0)) return std::nullopt;  // NaN fails here too
    return static_cast<LispCoordFrame>(whole);
}

}  // namespace ov::lisp_detail
