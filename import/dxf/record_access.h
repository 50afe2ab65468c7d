#pragma once
// Allocation-free record lookups for the readers of this library.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/dxf/dxf_records.h"

namespace ov {

// collectRecords for a pair list that is dropped afterwards: the values move into the records.
std::vector<EntityRecord> collectRecordsByMove(std::vector<Pair>& pairs, std::uint64_t begin, std::uint64_t end);

// The value of the record's first pair with that code, or null.
inline const std::string* firstValue(const EntityRecord& record, std::int32_t code) {
    for (const Pair& p : record.pairs)
        if (p.code == code) return &p.value;
    return nullptr;
}

// The first value of the group read with toDouble, `absent` standing in for a missing group.
inline double groupDouble(const EntityRecord& record, std::int32_t code, std::string_view absent, double fallback) {
    const std::string* v = firstValue(record, code);
    return toDouble(v ? std::string_view(*v) : absent, fallback);
}

inline std::int32_t groupInt(const EntityRecord& record, std::int32_t code, std::string_view absent,
                             std::int32_t fallback) {
    const std::string* v = firstValue(record, code);
    return toInt(v ? std::string_view(*v) : absent, fallback);
}

}  // namespace ov
