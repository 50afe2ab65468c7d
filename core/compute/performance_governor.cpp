/*
 * Keeps a mode, the machine's resources and a pressure figure between 0 and 1, and derives a
 * resource plan from them on demand. Measurements given to observe move the pressure, which
 * affects the plan only in AUTO, by way of constantsFor. Computing a plan changes no state, so the
 * same mode, resources and pressure give the same plan.
 */
#include "core/compute/performance_governor.h"
#include "core/geometry/ascii_text.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace ov::compute {

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024ull;
constexpr std::uint64_t kGiB = 1024ull * kMiB;
constexpr std::uint64_t kFallbackMemory = 512 * kMiB;
constexpr std::uint64_t kMinimumBudget = 64 * kMiB;
constexpr std::uint64_t kMinimumChunk = 4 * kMiB;
constexpr std::uint64_t kMaximumChunk = 64 * kMiB;

// Sticks at the largest 64-bit value instead of wrapping, so a huge memory figure cannot turn into
// a tiny one.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

void fillMissingMemory(SystemResources& r) {
    if (r.logicalThreads == 0) r.logicalThreads = 1;
    if (r.availableMemoryBytes == 0)
        r.availableMemoryBytes = r.totalMemoryBytes ? r.totalMemoryBytes / 2 : kFallbackMemory;
}

// base * fraction to the nearest integer (halves away from zero), kept within 1..base.
std::uint32_t threadShare(std::uint32_t base, double fraction) {
    // For example, a base of 14 and a fraction of 0.35 give 4.9, which rounds to 5 threads.
    const double rounded = std::round(static_cast<double>(base) * fraction);
    // The negated test also catches NaN before it could reach the integer cast.
    if (!(rounded >= 1.0)) return 1;
    if (rounded >= static_cast<double>(base)) return base;
    return static_cast<std::uint32_t>(rounded);
}

struct ModeConstants {
    double workerFraction;
    double memoryFraction;
    std::uint64_t memoryCap;
    std::uint64_t threshold;
    double qualityScale;
};

// In AUTO, rising pressure p lowers the worker, memory and quality figures and raises the
// threshold. At p = 0.5 the worker fraction is 0.4968, the memory fraction 0.225, the threshold
// 192 and the quality 0.875.
ModeConstants constantsFor(PerformanceMode mode, double p) {
    switch (mode) {
        case PerformanceMode::ECO: return {0.35, 0.15, 4 * kGiB, 256, 0.7};
        case PerformanceMode::BALANCED: return {0.6, 0.25, 8 * kGiB, 128, 0.9};
        case PerformanceMode::MAX: return {1.0, 0.5, 64 * kGiB, 32, 1.2};
        case PerformanceMode::AUTO:
            return {0.72 * (1.0 - 0.62 * p), 0.3 * (1.0 - 0.5 * p), 16 * kGiB,
                    static_cast<std::uint64_t>(96.0 + 192.0 * p), 1.0 - 0.25 * p};
    }
    // Reached only for a value outside the enumeration; the figures equal those of AUTO at zero
    // pressure.
    return {0.72, 0.3, 16 * kGiB, 96, 1.0};
}

}  // namespace

PerformanceGovernor::PerformanceGovernor(PerformanceMode mode) : mode_(mode), resources_(detectSystemResources()) {}

PerformanceGovernor::PerformanceGovernor(PerformanceMode mode, SystemResources resources)
    : mode_(mode), resources_(resources) {
    fillMissingMemory(resources_);
}

SystemResources PerformanceGovernor::resourcesFrom(unsigned hardwareConcurrency,
                                                   const std::optional<KernelMemoryStats>& memory) {
    SystemResources r;
    r.logicalThreads = hardwareConcurrency == 0 ? 1u : hardwareConcurrency;
    if (memory) {
        r.totalMemoryBytes = saturatingProduct(memory->totalRam, memory->memUnit);
        // The room left is tested before adding, because the unsigned sum would wrap.
        const std::uint64_t freeAndBuffers =
            memory->freeRam > UINT64_MAX - memory->bufferRam ? UINT64_MAX : memory->freeRam + memory->bufferRam;
        r.availableMemoryBytes = saturatingProduct(freeAndBuffers, memory->memUnit);
    } else {
        r.totalMemoryBytes = 0;
        r.availableMemoryBytes = kFallbackMemory;
    }
    fillMissingMemory(r);
    return r;
}

SystemResources PerformanceGovernor::detectSystemResources() {
    std::optional<KernelMemoryStats> memory;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) memory = KernelMemoryStats{info.totalram, info.freeram, info.bufferram, info.mem_unit};
    return resourcesFrom(std::thread::hardware_concurrency(), memory);
}

void PerformanceGovernor::setMode(PerformanceMode mode) {
    mode_ = mode;
    // A fixed mode drops the pressure, so a later return to AUTO starts from zero.
    if (mode != PerformanceMode::AUTO) pressure_ = 0.0;
}

void PerformanceGovernor::refreshSystemResources() { resources_ = detectSystemResources(); }

void PerformanceGovernor::observe(const RuntimeTelemetry& telemetry) {
    // Measured memory is taken over in every mode; the pressure below moves only in AUTO.
    if (telemetry.availableMemoryBytes != 0) resources_.availableMemoryBytes = telemetry.availableMemoryBytes;
    if (mode_ != PerformanceMode::AUTO) return;
    if (!(telemetry.measured > 0.0) || !(telemetry.budget > 0.0)) return;
    const double r = telemetry.measured / telemetry.budget;
    if (r > 1.25) {
        // The step grows with the overrun up to a cap: a ratio of 1.5 adds 0.18, and 2.5 or more
        // adds 0.3. Recovery is a flat 0.05 per call, so pressure rises faster than it falls, and
        // ratios from 0.8 to 1.25 leave it alone.
        pressure_ = std::min(1.0, pressure_ + std::min(0.12 * r, 0.3));
    } else if (r < 0.8) {
        const double lowered = pressure_ - 0.05;
        pressure_ = lowered > 0.0 ? lowered : 0.0;
    }
}

ResourcePlan PerformanceGovernor::plan() const {
    ResourcePlan plan;
    const std::uint32_t threads = resources_.logicalThreads;
    std::uint32_t base = 1;
    // Sixteen threads leave a base of 14 and two leave 1; a single thread is used with none
    // reserved.
    if (threads >= 8) {
        plan.reservedThreads = 2;
        base = threads - 2;
    } else if (threads >= 2) {
        plan.reservedThreads = 1;
        base = threads - 1;
    }

    const ModeConstants k = constantsFor(mode_, pressure_);
    std::uint64_t divisor = 4;
    if (base == 1) {
        plan.workerThreads = 1;
        plan.secondaryThreads = 1;
    } else {
        plan.workerThreads = threadShare(base, k.workerFraction);
        // The floor of 0.2 matters in ECO, where 0.45 * 0.35 would give only 0.1575.
        plan.secondaryThreads = threadShare(base, std::max(0.45 * k.workerFraction, 0.2));
        divisor = 4ull * plan.workerThreads;
    }

    // Halving a total of one byte still gives zero, so the fallback is applied here once more.
    const std::uint64_t available = resources_.availableMemoryBytes ? resources_.availableMemoryBytes : kFallbackMemory;
    const auto share = static_cast<std::uint64_t>(k.memoryFraction * static_cast<double>(available));
    // The ceiling wins over the 64 MiB floor: with 40 MiB available the budget is 40 MiB.
    plan.memoryBudgetBytes = std::min(std::max(share, kMinimumBudget), std::min(available, k.memoryCap));
    // This aims at four chunks per worker: 4 GiB over 8 workers gives 128 MiB, which is then
    // clamped to 64 MiB.
    plan.chunkBytes = std::clamp(plan.memoryBudgetBytes / divisor, kMinimumChunk, kMaximumChunk);
    plan.acceleratorThreshold = k.threshold;
    plan.qualityScale = k.qualityScale;
    return plan;
}

const char* PerformanceGovernor::modeName(PerformanceMode mode) {
    switch (mode) {
        case PerformanceMode::BALANCED: return "BALANCED";
        case PerformanceMode::MAX: return "MAX";
        case PerformanceMode::ECO: return "ECO";
        case PerformanceMode::AUTO: break;
    }
    return "AUTO";
}

bool PerformanceGovernor::parseMode(std::string_view text, PerformanceMode& mode) {
    if (text.empty() || text.size() > 15) return false;
    const std::string folded = upperAscii(std::string(text));
    const std::string_view word(folded);
    static constexpr struct {
        std::string_view name;
        PerformanceMode mode;
    } kModes[] = {{"AUTO", PerformanceMode::AUTO},
                  {"ECO", PerformanceMode::ECO},
                  {"BALANCED", PerformanceMode::BALANCED},
                  {"MAX", PerformanceMode::MAX}};
    for (const auto& m : kModes) {
        if (word == m.name) {
            // The output is written only on a match, so the caller's value survives a failed
            // parse.
            mode = m.mode;
            return true;
        }
    }
    return false;
}

}  // namespace ov::compute
