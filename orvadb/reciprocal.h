#pragma once
// Division of row counts by a fixed divisor with one multiply-high instead of a hardware division per use.

#include <cstdint>

namespace orvadb::detail {

class ReciprocalDivider {
public:
    // Throws std::invalid_argument for d = 0.
    explicit ReciprocalDivider(std::uint64_t d);

    // floor(x / d).
    std::uint64_t divide(std::uint64_t x) const {
        if (power_of_two_) return x >> shift_;
        const auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) * reciprocal_) >> 64);
        // The reciprocal is rounded down, so q is short by at most one.
        return x - divisor_ * q >= divisor_ ? q + 1 : q;
    }
    std::uint64_t divisor() const { return divisor_; }

private:
    std::uint64_t divisor_;
    std::uint64_t reciprocal_ = 0;  // floor(2^64 / d) unless d is a power of two
    std::uint32_t shift_ = 0;       // log2 d when d is a power of two
    bool power_of_two_ = false;
};

// Splits [0, total) into parts ranges whose sizes differ by at most one: range i is
// [boundary(i), boundary(i + 1)). parts must stay below 2^32.
class ReciprocalPartition {
public:
    // Throws std::invalid_argument for parts = 0.
    ReciprocalPartition(std::uint64_t total, std::uint64_t parts);

    // floor(i * total / parts); total for i at or beyond parts.
    std::uint64_t boundary(std::uint64_t i) const {
        if (i >= parts_) return total_;
        return i * base_ + divider_.divide(i * remainder_);
    }

private:
    std::uint64_t total_;
    std::uint64_t parts_;
    std::uint64_t base_;
    std::uint64_t remainder_;
    ReciprocalDivider divider_;
};

}  // namespace orvadb::detail
