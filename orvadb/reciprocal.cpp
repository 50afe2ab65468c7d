/*
 * Prepares the constants with which the header divides by a shift or a multiply-high.
 */
#include "reciprocal.h"

#include <bit>
#include <stdexcept>

namespace orvadb::detail {

namespace {

std::uint64_t nonzero(std::uint64_t d) {
    if (d == 0) throw std::invalid_argument("reciprocal divider divisor must be non-zero");
    return d;
}

}  // namespace

ReciprocalDivider::ReciprocalDivider(std::uint64_t d) : divisor_(nonzero(d)) {
    if (std::has_single_bit(d)) {
        power_of_two_ = true;
        shift_ = static_cast<std::uint32_t>(std::countr_zero(d));
    } else {
        reciprocal_ = static_cast<std::uint64_t>((static_cast<unsigned __int128>(1) << 64) / d);
    }
}

// base_ must be initialized before remainder_, which uses it. For 10 rows in 4 parts both are 2,
// giving boundaries 0, 2, 5, 7, 10.
ReciprocalPartition::ReciprocalPartition(std::uint64_t total, std::uint64_t parts)
    : total_(total),
      parts_(parts),
      base_(ReciprocalDivider(parts).divide(total)),
      remainder_(total - parts * base_),
      divider_(parts) {}

}  // namespace orvadb::detail
