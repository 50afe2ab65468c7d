#pragma once
// The SHA-256 block compression behind ov::orvagit::Sha256: the processor's SHA extensions where present,
// the portable form otherwise. Both are reachable here so tests can hold one against the other.

#include <cstddef>
#include <cstdint>

namespace ov::orvagit::detail {

// True when this processor has the SHA extensions (with SSSE3 and SSE4.1); decided once.
bool sha256Accelerated();
// Compresses whole 64-byte blocks into the eight chaining words; accelerated false forces the portable form.
void sha256Compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks, bool accelerated);
// The same for two messages of as many blocks each, compressed side by side.
void sha256CompressTwo(std::uint32_t* stateA, const std::uint8_t* dataA, std::uint32_t* stateB,
                       const std::uint8_t* dataB, std::size_t blocks, bool accelerated);

}  // namespace ov::orvagit::detail
