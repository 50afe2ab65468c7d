/*
 * Checks how a mode and a set of machine resources become a plan of threads, memory budget, chunk
 * size, accelerator threshold and quality. Figures are injected as plain numbers, so expected
 * plans are exact; one test reads the real machine and checks only bounds. Observations feed a
 * pressure that shrinks the AUTO plan, while available memory can be updated in other modes too.
 * The remaining tests cover the filling in of missing resources and the parsing of mode names.
 */
#include "core/compute/performance_governor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace ov::compute {
namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024ull;
constexpr std::uint64_t kGiB = 1024ull * kMiB;

// One row of the plan table. A pressure other than 0 must be 1, because the loop can only saturate
// it and then compares it with this value.
struct PlanCase {
    const char* label;
    PerformanceMode mode;
    SystemResources resources;
    double pressure;  // reached through observe() in AUTO
    ResourcePlan expected;
};

// The expected plans are written as bare braces in the order of these checks: three thread counts,
// budget, chunk, threshold, quality.
void expectPlan(const ResourcePlan& got, const ResourcePlan& want, const char* label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(got.reservedThreads, want.reservedThreads);
    EXPECT_EQ(got.workerThreads, want.workerThreads);
    EXPECT_EQ(got.secondaryThreads, want.secondaryThreads);
    EXPECT_EQ(got.memoryBudgetBytes, want.memoryBudgetBytes);
    EXPECT_EQ(got.chunkBytes, want.chunkBytes);
    EXPECT_EQ(got.acceleratorThreshold, want.acceleratorThreshold);
    EXPECT_DOUBLE_EQ(got.qualityScale, want.qualityScale);
}

// Raises the pressure of an AUTO governor to 1: every observation of r = 3 adds 0.3.
void saturatePressure(PerformanceGovernor& g) {
    // Four steps of 0.3 would sum to 1.2; the pressure is held at 1, which the table test then
    // compares with its row.
    for (int i = 0; i < 4; ++i) g.observe({3.0, 1.0, 0});
}

TEST(PerformanceGovernor, PlansFromInjectedResources) {
    // With 8 GiB available, AUTO takes 0.3 of it, 2,576,980,377 bytes after dropping the fraction.
    // Divided by 4 chunks for each of 10 workers this gives 64,424,509 bytes. Full pressure halves
    // the share to 0.15 and cuts the workers to 4; the chunk would then be about 80 million bytes
    // and is capped at 64 MiB.
    const SystemResources sixteen{16, 16 * kGiB, 8 * kGiB};
    // The small machines show the order of the limits. 0.3 of 100 MiB is 30 MiB and is raised to
    // the 64 MiB floor, but with 40 MiB available the floor yields to what exists. With 62
    // workers, 64 MiB over 248 chunks is far below 4 MiB, so the chunk floor applies.
    const PlanCase cases[] = {
        {"16 threads AUTO", PerformanceMode::AUTO, sixteen, 0.0, {2, 10, 5, 2576980377, 64424509, 96, 1.0}},
        {"16 threads AUTO under full pressure",
         PerformanceMode::AUTO,
         sixteen,
         1.0,
         {2, 4, 3, 1288490188, 64 * kMiB, 288, 0.75}},
        {"4 threads ECO",
         PerformanceMode::ECO,
         {4, 4 * kGiB, 2 * kGiB},
         0.0,
         {1, 1, 1, 322122547, 64 * kMiB, 256, 0.7}},
        {"1 thread MAX, memory not reported",
         PerformanceMode::MAX,
         {1, 0, 0},
         0.0,
         {0, 1, 1, 256 * kMiB, 64 * kMiB, 32, 1.2}},
        {"2 threads AUTO, 100 MiB",
         PerformanceMode::AUTO,
         {2, 200 * kMiB, 100 * kMiB},
         0.0,
         {1, 1, 1, 64 * kMiB, 16 * kMiB, 96, 1.0}},
        {"40 MiB available: the whole of it, below the floor",
         PerformanceMode::BALANCED,
         {4, 0, 40 * kMiB},
         0.0,
         {1, 2, 1, 40 * kMiB, 5 * kMiB, 128, 0.9}},
        {"tiny budget: the chunk floor",
         PerformanceMode::MAX,
         {64, 0, 64 * kMiB},
         0.0,
         {2, 62, 28, 64 * kMiB, 4 * kMiB, 32, 1.2}},
        {"a mode code outside the table plans like AUTO",
         static_cast<PerformanceMode>(9),
         sixteen,
         0.0,
         {2, 10, 5, 2576980377, 64424509, 96, 1.0}},
    };
    for (const PlanCase& c : cases) {
        PerformanceGovernor g(c.mode, c.resources);
        if (c.pressure > 0) saturatePressure(g);
        EXPECT_DOUBLE_EQ(g.pressure(), c.pressure) << c.label;
        expectPlan(g.plan(), c.expected, c.label);
    }
}

// This development machine: 32 hardware threads, 25,267,507,200 bytes of RAM of which 19,543,617,536 free
// or in buffers, given as numbers so the test runs the same anywhere.
TEST(PerformanceGovernor, PlansOfEveryModeOnThisMachine) {
    const SystemResources machine{32, 25267507200ull, 19543617536ull};
    // BALANCED shows the cap: a quarter of the available memory is 4,885,904,384 bytes, and over 4
    // * 18 = 72 chunks that is 67,859,783, just above 64 MiB (67,108,864). AUTO's 66,625,968 stays
    // just below.
    const struct {
        const char* name;
        ResourcePlan expected;
    } cases[] = {
        // 30 threads after reserving 2; 0.3 of the available memory; 88 chunks fit under 64 MiB.
        {"AUTO", {2, 22, 10, 5863085260ull, 66625968ull, 96, 1.0}},
        {"ECO", {2, 11, 6, 2931542630ull, 66625968ull, 256, 0.7}},
        {"BALANCED", {2, 18, 8, 4885904384ull, 64 * kMiB, 128, 0.9}},
        {"MAX", {2, 30, 14, 9771808768ull, 64 * kMiB, 32, 1.2}},
    };
    for (const auto& c : cases) {
        PerformanceMode mode = PerformanceMode::AUTO;
        ASSERT_TRUE(PerformanceGovernor::parseMode(c.name, mode));
        EXPECT_STREQ(PerformanceGovernor::modeName(mode), c.name);
        expectPlan(PerformanceGovernor(mode, machine).plan(), c.expected, c.name);
    }
}

// Zero stands for not reported. Threads become 1; available memory becomes half of the total (8
// GiB gives 4 GiB), or 512 MiB when the total is missing too.
TEST(PerformanceGovernor, MissingResourcesAreFilledIn) {
    const PerformanceGovernor zeroThreads(PerformanceMode::AUTO, {0, 8 * kGiB, 0});
    EXPECT_EQ(zeroThreads.resources().logicalThreads, 1u);
    EXPECT_EQ(zeroThreads.resources().availableMemoryBytes, 4 * kGiB);
    const PerformanceGovernor nothing(PerformanceMode::AUTO, {4, 0, 0});
    EXPECT_EQ(nothing.resources().availableMemoryBytes, 512 * kMiB);
}

TEST(PerformanceGovernor, DetectionRuleOnGivenPlatformFigures) {
    // sysinfo counts in units of memUnit bytes; free plus buffer memory is what is available.
    SystemResources r = PerformanceGovernor::resourcesFrom(12, KernelMemoryStats{4000, 1000, 24, 4096});
    EXPECT_EQ(r.logicalThreads, 12u);
    EXPECT_EQ(r.totalMemoryBytes, 4000ull * 4096);
    EXPECT_EQ(r.availableMemoryBytes, 1024ull * 4096);

    r = PerformanceGovernor::resourcesFrom(0, std::nullopt);  // no concurrency reported, sysinfo failed
    EXPECT_EQ(r.logicalThreads, 1u);
    EXPECT_EQ(r.totalMemoryBytes, 0u);
    EXPECT_EQ(r.availableMemoryBytes, 512 * kMiB);

    // Nothing free and nothing in buffers counts as not reported, so half of the total is used:
    // 1000 / 2 = 500. With a total of 0 as well, the 512 MiB default applies.
    r = PerformanceGovernor::resourcesFrom(2, KernelMemoryStats{1000, 0, 0, 1});
    EXPECT_EQ(r.availableMemoryBytes, 500u);
    r = PerformanceGovernor::resourcesFrom(2, KernelMemoryStats{0, 0, 0, 1});
    EXPECT_EQ(r.availableMemoryBytes, 512 * kMiB);

    // Absurd figures saturate instead of wrapping round to a small number.
    r = PerformanceGovernor::resourcesFrom(2, KernelMemoryStats{UINT64_MAX, UINT64_MAX, 5, 8});
    // The total overflows when multiplied by the unit of 8; the available figure already overflows
    // in the sum of free and buffer memory. Both must stop at the maximum.
    EXPECT_EQ(r.totalMemoryBytes, UINT64_MAX);
    EXPECT_EQ(r.availableMemoryBytes, UINT64_MAX);
}

TEST(PerformanceGovernor, RealMachineIsPlausible) {
    const SystemResources r = PerformanceGovernor::detectSystemResources();
    EXPECT_GE(r.logicalThreads, 1u);
    EXPECT_GT(r.availableMemoryBytes, 0u);
    // A total of 0 means that the platform did not report it, and there is then nothing to compare
    // the default with.
    if (r.totalMemoryBytes != 0) {
        EXPECT_LE(r.availableMemoryBytes, r.totalMemoryBytes);
    }

    PerformanceGovernor g(PerformanceMode::BALANCED);
    g.refreshSystemResources();
    const ResourcePlan p = g.plan();
    // The lower bound of 2 leaves room for one reserved and one working thread, however few
    // threads the machine reports.
    EXPECT_LE(p.workerThreads + p.reservedThreads, std::max(2u, g.resources().logicalThreads));
    EXPECT_LE(p.memoryBudgetBytes, g.resources().availableMemoryBytes);
    EXPECT_GE(p.chunkBytes, 4 * kMiB);
    EXPECT_LE(p.chunkBytes, 64 * kMiB);
}

TEST(PerformanceGovernor, ObservationMovesPressureOnlyInAuto) {
    PerformanceGovernor g(PerformanceMode::AUTO, {16, 0, 8 * kGiB});
    // The first two numbers act as a ratio: 3 / 2 = 1.5 lies above the 1.25 limit and adds 0.18.
    // Later, 1 / 2 = 0.5 lies below 0.8 and takes off 0.05.
    g.observe({3.0, 2.0, 0});
    EXPECT_DOUBLE_EQ(g.pressure(), 0.18);
    g.observe({1.0, 1.0, 0});  // within 0.8..1.25
    EXPECT_DOUBLE_EQ(g.pressure(), 0.18);
    g.observe({1.0, 2.0, 0});
    EXPECT_DOUBLE_EQ(g.pressure(), 0.13);
    // Five steps of 0.05 would take 0.25 from a pressure of 0.13, so the lower limit is really
    // reached.
    for (int i = 0; i < 5; ++i) g.observe({1.0, 2.0, 0});
    EXPECT_EQ(g.pressure(), 0.0);  // never below 0
    g.observe({100.0, 1.0, 0});    // one step adds at most 0.3
    EXPECT_DOUBLE_EQ(g.pressure(), 0.3);
    g.observe({0.0, 1.0, 0});  // unusable measurements change nothing
    g.observe({1.0, 0.0, 0});
    g.observe({std::nan(""), 1.0, 0});
    EXPECT_DOUBLE_EQ(g.pressure(), 0.3);

    // Leaving AUTO clears the 0.3 built up so far, and further observations do not raise it again.
    g.setMode(PerformanceMode::ECO);
    EXPECT_EQ(g.pressure(), 0.0);
    g.observe({3.0, 2.0, 123 * kMiB});
    EXPECT_EQ(g.pressure(), 0.0);
    EXPECT_EQ(g.resources().availableMemoryBytes, 123 * kMiB);  // memory is taken in every mode
    g.observe({3.0, 2.0, 0});
    EXPECT_EQ(g.resources().availableMemoryBytes, 123 * kMiB);  // 0 means not measured
}

TEST(PerformanceGovernor, ModeNames) {
    // An empty mode marks text that parseMode must refuse. Case is ignored, but blanks, longer
    // words and non-ASCII letters are not accepted.
    struct Case {
        const char* text;
        std::optional<PerformanceMode> mode;
    };
    const Case cases[] = {
        {"AUTO", PerformanceMode::AUTO},
        {"eco", PerformanceMode::ECO},
        {"BaLaNcEd", PerformanceMode::BALANCED},
        {"max", PerformanceMode::MAX},
        {" MAX", std::nullopt},
        {"MAX ", std::nullopt},
        {"MAXIMUM", std::nullopt},
        {"", std::nullopt},
        {"AUTOAUTOAUTOAUTO", std::nullopt},
        {"ÉCO", std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts from MAX so that a refused text can be seen to leave the caller's value alone,
        // which is why the expected value falls back to MAX.
        PerformanceMode mode = PerformanceMode::MAX;
        const bool ok = PerformanceGovernor::parseMode(c.text, mode);
        EXPECT_EQ(ok, c.mode.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(mode, c.mode.value_or(PerformanceMode::MAX)) << '"' << c.text << '"';
    }
    // A code outside the table is named AUTO, matching the plan that such a code gets.
    EXPECT_STREQ(PerformanceGovernor::modeName(static_cast<PerformanceMode>(200)), "AUTO");
}

}  // namespace
}  // namespace ov::compute
