#pragma once
// Allocation-free record lookups for the readers of this library.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/dxf/dxf_records.h"

namespace ov {

// The value of the record's first pair with that code, or null.
inline const std::string_view* firstValue(const EntityRecord& record, std::int32_t code) {
    for (const Pair& p : record.pairs)
        if (p.code == code) return &p.value;
    return nullptr;
}

// The first value of the group read with toDouble, `absent` standing in for a missing group.
inline double groupDouble(const EntityRecord& record, std::int32_t code, std::string_view absent, double fallback) {
    const std::string_view* v = firstValue(record, code);
    return toDouble(v ? *v : absent, fallback);
}

inline std::int32_t groupInt(const EntityRecord& record, std::int32_t code, std::string_view absent,
                             std::int32_t fallback) {
    const std::string_view* v = firstValue(record, code);
    return toInt(v ? *v : absent, fallback);
}

}  // namespace ov
