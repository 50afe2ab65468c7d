#pragma once
// The codes that name compute tasks and the kinds of back end that run them.

#include <cstdint>

namespace ov::compute {

enum class TaskKind : std::uint8_t { LocalGrid = 0, SolarBatch = 1, DwgSceneBuild = 3 };

// A back end may report a code outside these three; it is ranked last.
enum class AcceleratorKind : std::uint8_t { Cpu = 0, Gpu = 1, Auxiliary = 2 };

inline constexpr const char* kCpuAcceleratorName = "CPU deterministic fallback";

}  // namespace ov::compute
