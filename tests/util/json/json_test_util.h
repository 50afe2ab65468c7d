/*
 * Gives the JSON tests generous parse limits and a recursive comparison that is stricter about
 * numbers than ==.
 */
#pragma once
// Helpers shared by the JSON tests.

#include "util/json/json.h"

#include <bit>
#include <cstdint>

namespace ov::mcp::json::testing {

// One MiB of text, depth 64 and 2^20 nodes, in that order.
inline constexpr ParseLimits kRoomy{1u << 20, 64, 1u << 20};

// Deep equality with numbers compared bit for bit (so -0 differs from 0).
inline bool sameValue(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    if (const double* x = a.as<double>())
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.as<double>());
    if (const Array* x = a.as<Array>()) {
        const Array& y = *b.as<Array>();
        if (x->size() != y.size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!sameValue((*x)[i], y[i])) return false;
        return true;
    }
    if (const Object* x = a.as<Object>()) {
        const Object& y = *b.as<Object>();
        if (x->size() != y.size()) return false;
        // Testing i alone is enough because the sizes are equal; keys are compared pairwise in
        // iteration order.
        for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !sameValue(i->second, j->second)) return false;
        return true;
    }
    // Leaves booleans, strings and null, already known to be of one kind.
    return a == b;
}

}  // namespace ov::mcp::json::testing
