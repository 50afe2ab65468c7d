#pragma once
// How much memory this process can still take, for imports that refuse work the machine cannot hold before
// they allocate it.

#include <cstdint>

namespace ov {

// The kernel's estimate of memory available without swapping (free memory plus the caches it can drop),
// lowered to what an address-space limit of the process leaves. Read anew on every call.
std::uint64_t memoryAtHand();

}  // namespace ov
