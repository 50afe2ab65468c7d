/*
 * Builds empty chunks with one typed vector per schema field, and supplies the type check,
 * ordering key and refresh limit that are applied to values and commits.
 */
#include "state.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace orvadb::detail {

Chunk::Chunk(const std::vector<Field>& schema) {
    columns.reserve(schema.size());
    for (const Field& f : schema) {
        switch (f.type) {
            case Type::i64: columns.emplace_back(std::in_place_index<0>); break;
            case Type::u64: columns.emplace_back(std::in_place_index<1>); break;
            default: columns.emplace_back(std::in_place_index<2>); break;
        }
    }
    reserve_full();
}

void Chunk::reserve_full() {
    for (ColumnStorage& c : columns) std::visit([](auto& v) { v.reserve(kChunkRows); }, c);
    alive.reserve(kChunkRows);
}

void valid_value(Type t, const Value& value) {
    // The numbers of Type double as the variant's alternative indexes, so both orders must stay in
    // step.
    if (value.index() != static_cast<std::size_t>(t)) throw std::invalid_argument("column type mismatch");
}

std::optional<std::uint64_t> order_key(const Value& value) {
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    switch (value.index()) {
        // Flipping the sign bit sorts negatives first: -1 maps to 2^63 - 1 and 0 to 2^63.
        case 0: return static_cast<std::uint64_t>(std::get<0>(value)) ^ kSign;
        case 1: return std::get<1>(value);
        default: {
            const double d = std::get<2>(value);
            if (std::isnan(d)) return std::nullopt;
            // Gives -0.0 and 0.0 one key, as they compare equal.
            if (d == 0) return kSign;
            const auto bits = std::bit_cast<std::uint64_t>(d);
            // Negative doubles have larger bits the lower they are, so inversion reverses them.
            return (bits & kSign) != 0 ? ~bits : bits ^ kSign;
        }
    }
}

std::uint64_t derived_refresh_limit(std::uint64_t physical_rows) {
    // Below 100 rows the division would give 0; 250 rows give 2.
    if (physical_rows <= 199) return 1;
    if (physical_rows <= 9999999) return physical_rows / 100;
    return 100000;
}

}  // namespace orvadb::detail
