/*
 * Compares two Lisp values by content: the kinds must agree, then numbers compare as doubles,
 * strings and symbols by exact text, and lists item by item through recursion.
 */
#include "lisp/lisp_value.h"

namespace ov {

bool eqValue(const LispValue& a, const LispValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case LispValueKind::Nil: return true;
        // NaN is unequal even to itself, while 0.0 equals -0.0.
        case LispValueKind::Number: return std::get<double>(a.data) == std::get<double>(b.data);
        case LispValueKind::String:
        case LispValueKind::Symbol: return *a.text() == *b.text();
        case LispValueKind::List: {
            const std::vector<LispValue>& x = *a.listValue();
            const std::vector<LispValue>& y = *b.listValue();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!eqValue(x[i], y[i])) return false;
            return true;
        }
    }
    return false;
}

}  // namespace ov
