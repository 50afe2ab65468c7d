#pragma once
// The system's 64-bit FNV-1a variant over the bytes of a name or path: the prime 0x100000001b3 from the
// offset basis 0x14650fb0739d0383 (not the published FNV basis). Names, paths, texts and clip regions are
// keyed by it, so the one definition lives here.

#include <cstdint>
#include <string_view>

namespace ov {

inline constexpr std::uint64_t kNameHashBasis = 0x14650fb0739d0383ull;
inline constexpr std::uint64_t kNameHashPrime = 0x100000001b3ull;

constexpr std::uint64_t nameHash(std::string_view bytes) {
    std::uint64_t h = kNameHashBasis;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= kNameHashPrime;
    }
    return h;
}

}  // namespace ov
