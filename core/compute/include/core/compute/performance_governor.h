#pragma once
// Turns a performance mode and the machine's threads and memory into a resource plan for compute work.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ov::compute {

enum class PerformanceMode : std::uint8_t { AUTO = 0, ECO = 1, BALANCED = 2, MAX = 3 };

struct SystemResources {
    std::uint32_t logicalThreads = 1;
    std::uint64_t totalMemoryBytes = 0;      // 0 when the platform does not report it
    std::uint64_t availableMemoryBytes = 0;  // never 0 once detected
};

struct RuntimeTelemetry {
    double measured = 0.0;                   // cost of recent work, any unit
    double budget = 0.0;                     // the cost that work was allowed, same unit
    std::uint64_t availableMemoryBytes = 0;  // 0 when not measured
};

struct ResourcePlan {
    std::uint32_t reservedThreads = 0;
    std::uint32_t workerThreads = 1;
    std::uint32_t secondaryThreads = 1;
    std::uint64_t memoryBudgetBytes = 0;
    std::uint64_t chunkBytes = 0;
    std::uint64_t acceleratorThreshold = 0;
    double qualityScale = 1.0;
};

// The kernel's memory figures as sysinfo reports them (counts of memUnit bytes).
struct KernelMemoryStats {
    std::uint64_t totalRam = 0;
    std::uint64_t freeRam = 0;
    std::uint64_t bufferRam = 0;
    std::uint32_t memUnit = 1;
};

class PerformanceGovernor {
public:
    // Detects the machine's resources.
    explicit PerformanceGovernor(PerformanceMode mode);
    // Uses the given resources: 0 threads become 1; no available memory becomes half the total, or 512 MiB.
    PerformanceGovernor(PerformanceMode mode, SystemResources resources);

    static SystemResources detectSystemResources();
    // The detection rule on given platform figures (hardware concurrency, and the memory statistics or none
    // when the query failed), so it can be checked without the machine it runs on.
    static SystemResources resourcesFrom(unsigned hardwareConcurrency, const std::optional<KernelMemoryStats>& memory);

    void setMode(PerformanceMode mode);
    void refreshSystemResources();
    void observe(const RuntimeTelemetry& telemetry);
    ResourcePlan plan() const;

    PerformanceMode mode() const { return mode_; }
    const SystemResources& resources() const { return resources_; }
    double pressure() const { return pressure_; }

    static const char* modeName(PerformanceMode mode);
    static bool parseMode(std::string_view text, PerformanceMode& mode);

private:
    PerformanceMode mode_;
    SystemResources resources_;
    double pressure_ = 0.0;
};

}  // namespace ov::compute
