/*
 * Checks which backend the scheduler asks for grid, solar and scene work, in what order, and when
 * the CPU's answer is used instead. Fake devices write values the CPU would not produce and add a
 * line to a shared log, so a test can tell both who was asked and whose output was kept. Large
 * jobs go to devices first and small ones to the CPU, and a result that is declined or too short
 * is dropped before the next backend gets its turn. The fixture holds the log and a scheduler that
 * starts with no devices.
 */
#include "core/compute/compute_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ov::compute {
namespace {

// AUTO with no pressure: jobs of 96 and more are large.
constexpr std::uint64_t kAutoThreshold = 96;
// Fixed figures instead of those of the host, so that the plan does not vary with the computer
// running the tests. The ull suffix matters: 16 << 30 does not fit a 32-bit int.
const SystemResources kMachine{8, 16ull << 30, 8ull << 30};

// Decline writes its output and then returns false; OneShort returns true but with one result too
// few. A grid has no short form here, so OneShort succeeds for it.
enum class Behaviour { Succeed, Decline, OneShort };

// Counts its living objects in an int owned by the test, which must outlive every scene that
// refers to it.
struct FakeResidentScene : IDwgResidentScene {
    explicit FakeResidentScene(int& alive) : alive(alive) { ++alive; }
    ~FakeResidentScene() override { --alive; }
    bool accepts(const Aabb2&) override { return true; }
    std::uint64_t deviceBytes() override { return 1; }
    const char* label() override { return "fake"; }
    bool queueCull(const DwgSceneViewportRequest&) override { return true; }
    int& alive;
};

// A device that records every task it is given and answers as told.
class FakeAccelerator : public IComputeAccelerator {
public:
    FakeAccelerator(AcceleratorKind kind, std::string name, Behaviour behaviour, std::vector<std::string>& log)
        : kind_(kind), name_(std::move(name)), behaviour_(behaviour), log_(log) {}

    AcceleratorKind kind() const override { return kind_; }
    const char* name() const override { return name_.c_str(); }
    bool available() const override { return available_; }
    bool supports(TaskKind task) const override { return task != unsupported_; }

    bool localGrid(const GridComputeRequest& request, GridComputeResult& result) override {
        log_.push_back(name_ + " grid");
        // Constant values that an evenly stepped CPU grid would not give.
        result.xs.assign(request.columns, 42.0);
        result.ys.assign(request.rows, 43.0);
        // The scheduler is expected to replace this text with the device's name.
        result.backend = "written by the device";
        // The output above is written even when declining, so a test can catch leftovers of it in
        // the final result.
        return behaviour_ != Behaviour::Decline;
    }
    bool solarBatch(std::span<const SolarComputeSample> samples, std::vector<SolarComputeResult>& results) override {
        log_.push_back(name_ + " solar");
        const std::size_t n = behaviour_ == Behaviour::OneShort ? samples.size() - 1 : samples.size();
        // 1234 is no possible azimuth in degrees, so it marks a result as the device's.
        for (std::size_t i = 0; i < n; ++i) results.push_back({0, 0, 1, 1234.0, 90.0});
        return behaviour_ != Behaviour::Decline;
    }
    bool dwgSceneBuild(const DwgSceneBuildRequest& request, DwgSceneBuildResult& result) override {
        log_.push_back(name_ + " scene");
        const std::size_t n =
            behaviour_ == Behaviour::OneShort ? request.instances.size() - 1 : request.instances.size();
        for (std::size_t i = 0; i < n; ++i) {
            DwgSceneInstanceBounds b;
            b.instance = static_cast<std::uint32_t>(i);
            b.mortonCode = 7;
            result.instanceBounds.push_back(b);
        }
        // Attached whatever the behaviour, so that a test can see whether the scene of a rejected
        // result is let go.
        if (residentAlive_) result.residentScene = std::make_shared<FakeResidentScene>(*residentAlive_);
        return behaviour_ != Behaviour::Decline;
    }

    // Tests change these public fields after registration; the scheduler holds the same object and
    // sees the change.
    bool available_ = true;
    TaskKind unsupported_ = static_cast<TaskKind>(2);
    // Null means that the device attaches no resident scene.
    int* residentAlive_ = nullptr;

private:
    AcceleratorKind kind_;
    std::string name_;
    Behaviour behaviour_;
    std::vector<std::string>& log_;
};

class ComputeSchedulerTest : public ::testing::Test {
protected:
    // Registers the device and hands it back, so the test shares ownership with the scheduler and
    // can still alter it.
    std::shared_ptr<FakeAccelerator> device(AcceleratorKind kind, const char* name, Behaviour behaviour) {
        auto d = std::make_shared<FakeAccelerator>(kind, name, behaviour, log);
        scheduler.registerAccelerator(d);
        return d;
    }
    // Origin 0,0 and step 1, so on the CPU each coordinate equals its index.
    static GridComputeRequest grid(std::uint32_t columns, std::uint32_t rows) { return {0, 0, 1, columns, rows}; }
    static std::vector<SolarComputeSample> samples(std::size_t n) {
        std::vector<SolarComputeSample> s(n);
        // Only the first field varies, and it depends on the index alone, so sample 0 is the same
        // in a batch of any size.
        for (std::size_t i = 0; i < n; ++i) s[i] = {static_cast<double>(i), 10.0, 20.0, 0.0};
        return s;
    }

    // Declared before the scheduler because the devices keep a reference to it: members are
    // destroyed in reverse order, so the scheduler lets go of its devices while the log still
    // exists.
    std::vector<std::string> log;
    ComputeScheduler scheduler{PerformanceMode::AUTO, kMachine};
};

TEST_F(ComputeSchedulerTest, WithoutDevicesEverythingRunsOnTheCpu) {
    EXPECT_EQ(scheduler.backendSummary(), "CPU deterministic fallback");
    // The CPU counts as an accelerator in this list.
    ASSERT_EQ(scheduler.accelerators().size(), 1u);

    // The arguments are origin x and y, step, columns and rows: three columns from 10 in steps of
    // 5 give 10, 15, 20, and two rows from 20 give 20, 25.
    const GridComputeResult g = scheduler.localGrid({10, 20, 5, 3, 2});
    EXPECT_EQ(g.xs, (std::vector<double>{10, 15, 20}));
    EXPECT_EQ(g.ys, (std::vector<double>{20, 25}));
    EXPECT_EQ(g.backendKind, AcceleratorKind::Cpu);
    EXPECT_EQ(g.backend, "CPU deterministic fallback");

    const GridComputeResult empty = scheduler.localGrid({1, 2, 3, 0, 0});
    EXPECT_TRUE(empty.xs.empty());
    EXPECT_TRUE(empty.ys.empty());
    EXPECT_EQ(empty.backend, "CPU deterministic fallback");

    // A negative step runs downwards, and a step of 0 repeats the origin; neither is refused.
    EXPECT_EQ(scheduler.localGrid({1, 1, -0.5, 3, 1}).xs, (std::vector<double>{1, 0.5, 0}));
    EXPECT_EQ(scheduler.localGrid({7, 8, 0, 2, 2}).ys, (std::vector<double>{8, 8}));

    EXPECT_TRUE(scheduler.solarBatch({}).empty());
    const auto s = samples(3);
    const auto r = scheduler.solarBatch(s);
    ASSERT_EQ(r.size(), 3u);
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(r[i].azimuth, solarReference(s[i]).azimuth);
}

// A null pointer is ignored, and a second backend of kind Cpu is turned away, so the built-in one
// stays the only CPU.
TEST_F(ComputeSchedulerTest, NullAndCpuBackendsAreNotRegistered) {
    scheduler.registerAccelerator(nullptr);
    device(AcceleratorKind::Cpu, "Another CPU", Behaviour::Succeed);
    EXPECT_EQ(scheduler.accelerators().size(), 1u);
    EXPECT_EQ(scheduler.backendSummary(), "CPU deterministic fallback");
}

TEST_F(ComputeSchedulerTest, UnavailableDeviceGetsNoWorkUntilItIsBack) {
    auto gpu = device(AcceleratorKind::Gpu, "Fake GPU", Behaviour::Succeed);
    gpu->available_ = false;
    EXPECT_EQ(scheduler.backendSummary(), "CPU deterministic fallback");
    // 100 + 100 is well above the threshold, so only the device's absence sends this grid to the
    // CPU.
    EXPECT_EQ(scheduler.localGrid(grid(100, 100)).backend, "CPU deterministic fallback");
    EXPECT_TRUE(log.empty());

    // Availability is asked again for each task and each summary, so the device needs no new
    // registration.
    gpu->available_ = true;
    EXPECT_EQ(scheduler.backendSummary(), "CPU deterministic fallback, Fake GPU");
    EXPECT_EQ(scheduler.localGrid(grid(100, 100)).backend, "Fake GPU");
}

TEST_F(ComputeSchedulerTest, GridSizeIsColumnsPlusRowsAgainstTheThreshold) {
    device(AcceleratorKind::Gpu, "Fake GPU", Behaviour::Succeed);
    // 86 + 10 is exactly 96, which already counts as large.
    const GridComputeResult large = scheduler.localGrid(grid(kAutoThreshold - 10, 10));
    EXPECT_EQ(large.backendKind, AcceleratorKind::Gpu);
    EXPECT_EQ(large.backend, "Fake GPU");  // stamped over what the device wrote
    EXPECT_EQ(large.xs.front(), 42.0);
    EXPECT_EQ(log.size(), 1u);

    // One short of the threshold: the CPU comes first and always succeeds.
    const GridComputeResult small = scheduler.localGrid(grid(kAutoThreshold - 11, 10));
    EXPECT_EQ(small.backendKind, AcceleratorKind::Cpu);
    EXPECT_EQ(small.xs[1], 1.0);
    // The log has not grown: for a small job the device is not even asked.
    EXPECT_EQ(log.size(), 1u);

    // The plan is read afresh for every task: MAX lowers the threshold to 32.
    scheduler.governor().setMode(PerformanceMode::MAX);
    // 20 + 12 just meets the lower threshold of 32; under AUTO the same grid would stay on the
    // CPU.
    EXPECT_EQ(scheduler.localGrid(grid(20, 12)).backend, "Fake GPU");
}

TEST_F(ComputeSchedulerTest, DecliningDevicesFallThroughToTheCpu) {
    device(AcceleratorKind::Gpu, "Fake GPU", Behaviour::Decline);
    device(AcceleratorKind::Auxiliary, "Fake NPU", Behaviour::Decline);
    // Its name is absent from the log below, because a device that doesn't support the task is
    // passed over without a call.
    auto gridless = device(AcceleratorKind::Gpu, "Gridless GPU", Behaviour::Succeed);
    gridless->unsupported_ = TaskKind::LocalGrid;
    const GridComputeResult r = scheduler.localGrid(grid(200, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"Fake GPU grid", "Fake NPU grid"}));
    EXPECT_EQ(r.backendKind, AcceleratorKind::Cpu);
    EXPECT_EQ(r.backend, "CPU deterministic fallback");
    // The CPU gives 199 * 1 = 199 here, where leftovers of a device would show 42.
    EXPECT_EQ(r.xs[199], 199.0);  // nothing of the declined output survives
}

// The auxiliary device is asked first although it was registered second. It returns 95 results for
// 96 samples, so they are thrown away and the GPU is asked.
TEST_F(ComputeSchedulerTest, LargeSolarBatchPrefersAuxiliaryAndDropsIncompleteResults) {
    device(AcceleratorKind::Gpu, "Fake GPU", Behaviour::Succeed);
    device(AcceleratorKind::Auxiliary, "Fake NPU", Behaviour::OneShort);
    const auto s = samples(kAutoThreshold);
    const auto r = scheduler.solarBatch(s);
    EXPECT_EQ(log, (std::vector<std::string>{"Fake NPU solar", "Fake GPU solar"}));
    // Had the short output been kept and added to, there would be 95 + 96 = 191 results.
    ASSERT_EQ(r.size(), s.size());
    EXPECT_EQ(r.front().azimuth, 1234.0);

    log.clear();
    // 95 samples fall below the threshold, so the CPU answers and the log stays empty.
    EXPECT_EQ(scheduler.solarBatch(samples(kAutoThreshold - 1)).front().azimuth, solarReference(samples(1)[0]).azimuth);
    EXPECT_TRUE(log.empty());
}

// Makes n instances with unit axes that share one origin cell and are numbered by their index.
DwgSceneBuildRequest unitInstances(std::size_t n) {
    DwgSceneBuildRequest request;
    request.latticeFrame = {0.001, 0.001, (std::uint64_t{4194304} << 24) | 8388608, {0, 0}};
    for (std::size_t i = 0; i < n; ++i) {
        DwgSceneInstanceRecord rec{-1, -1, 1, 1};
        // The 64-bit cell is split over two fields: this cast keeps the lower 32 bits, and the
        // shift on the next line fetches the upper ones.
        rec.originCellLow = static_cast<std::uint32_t>(request.latticeFrame.originCell);
        rec.originCellHigh = static_cast<std::uint32_t>(request.latticeFrame.originCell >> 32);
        rec.xAxis = {1, 0};
        rec.yAxis = {0, 1};
        rec.instance = static_cast<std::uint32_t>(i);
        request.instances.push_back(rec);
    }
    return request;
}

TEST_F(ComputeSchedulerTest, SceneBuildOnTheCpu) {
    const DwgSceneBuildResult r = scheduler.dwgSceneBuild(unitInstances(3));
    EXPECT_EQ(r.backend, "CPU deterministic fallback");
    EXPECT_FALSE(r.gpuCompiled);
    EXPECT_EQ(r.residentScene, nullptr);
    ASSERT_EQ(r.instanceBounds.size(), 3u);
    EXPECT_EQ(r.instanceBounds[2].instance, 2u);
}

TEST_F(ComputeSchedulerTest, SceneBuildTakesTheFirstCompleteDeviceResult) {
    // Declared ahead of the devices and the result, so it is still there when the last scene
    // counts itself out.
    int alive = 0;
    auto gpu = device(AcceleratorKind::Gpu, "Fake GPU", Behaviour::OneShort);
    auto npu = device(AcceleratorKind::Auxiliary, "Fake NPU", Behaviour::Succeed);
    gpu->residentAlive_ = &alive;
    npu->residentAlive_ = &alive;
    const DwgSceneBuildResult r = scheduler.dwgSceneBuild(unitInstances(kAutoThreshold));
    // Scene builds go to the GPU before the auxiliary device, the reverse of large solar batches.
    // The GPU's 95 bounds for 96 instances are rejected.
    EXPECT_EQ(log, (std::vector<std::string>{"Fake GPU scene", "Fake NPU scene"}));
    EXPECT_EQ(r.backend, "Fake NPU");
    // The flag stands for a result from a device of kind Gpu, not for one from just any device.
    EXPECT_FALSE(r.gpuCompiled);
    EXPECT_EQ(r.instanceBounds.size(), kAutoThreshold);
    EXPECT_NE(r.residentScene, nullptr);
    EXPECT_EQ(alive, 1);  // the rejected device's resident scene was released

    // Lives outside the block, so the result is read after the scheduler that made it is gone.
    DwgSceneBuildResult g;
    {
        ComputeScheduler other(PerformanceMode::AUTO, kMachine);
        other.registerAccelerator(
            std::make_shared<FakeAccelerator>(AcceleratorKind::Gpu, "Good GPU", Behaviour::Succeed, log));
        g = other.dwgSceneBuild(unitInstances(kAutoThreshold));
    }
    EXPECT_EQ(g.backend, "Good GPU");
    EXPECT_TRUE(g.gpuCompiled);
}

// Three instances make a small job, so the CPU comes first and the GPU is asked only because the
// CPU could not finish. When the GPU declines as well, the caller gets the CPU's partial output
// instead of an empty result.
TEST_F(ComputeSchedulerTest, SceneBuildThatEveryBackendRefusesReturnsTheCpuOutputAsItIs) {
    device(AcceleratorKind::Gpu, "Fake GPU", Behaviour::Decline);
    DwgSceneBuildRequest request = unitInstances(3);
    // A NaN in the second record stops the CPU there, leaving the bounds of record 0 alone.
    request.instances[1].originDx = std::nanf("");
    const DwgSceneBuildResult r = scheduler.dwgSceneBuild(request);
    EXPECT_EQ(log, (std::vector<std::string>{"Fake GPU scene"}));
    EXPECT_EQ(r.backend, "CPU deterministic fallback");
    EXPECT_EQ(r.instanceBounds.size(), 1u);  // the records made before the broken instance
}

}  // namespace
}  // namespace ov::compute
