// The read-only drawing compare of one native drawing of 100,000 lines at two commits, beside what a user
// would do by hand on the same snapshots: cp -r of each commit's exported snapshot and BinaryFormat::load of
// its drawing, in the same run. The compare verifies every blob before and after its copy, so the extra over
// the peer is mostly hashing. Files go to a fresh folder under TMPDIR, removed at exit.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "test_support/temp_dir.h"
#include "versions/compare.h"
#include "versions/repository.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ov::orvagit;

constexpr int kLines = 100000;

void saveLines(const fs::path& file, double shift) {
    ov::Document doc;
    for (int i = 0; i < kLines; ++i) {
        const double x = (i % 1000) * 3.0 + shift;
        const double y = (i / 1000) * 3.0;
        doc.geometry.addLine({x, y}, {x + 2.0, y + 1.5}, ov::EntityStyle{});
    }
    std::string error;
    if (!ov::BinaryFormat::save(doc, file, &error)) throw std::runtime_error("save: " + error);
}

void run(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0)
        throw std::runtime_error(argv[0] + " cannot be started");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

class Project {
public:
    Project() {
        fs::create_directories(root() / "plans");
        fs::create_directories(dir_ / "tmp");
        Repository repo(root());
        if (!repo.initialize().ok) throw std::runtime_error("store not created");
        for (int c = 0; c < 2; ++c) {
            saveLines(root() / "plans" / "site.ovbin", c * 0.5);
            Commit out;
            const Outcome o = repo.commit("rev " + std::to_string(c), true, &out);
            if (!o.ok) throw std::runtime_error(o.message);
            // The peer's source: the same snapshot as a plain folder.
            const Outcome e = repo.exportSnapshot(out.id, dir_ / ("snapshot" + std::to_string(c)), {});
            if (!e.ok) throw std::runtime_error(e.message);
        }
        // The compare's extraction folders go beside the project, on the same disk.
        ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    }
    fs::path root() const { return dir_ / "project"; }
    fs::path snapshot(int c) const { return dir_ / ("snapshot" + std::to_string(c)); }
    fs::path scratch() const { return dir_ / "scratch"; }

private:
    ov::testing::TempDir dir_{"orv-compare-bench"};
};

Project& project() {
    static Project p;
    return p;
}

void BM_PrepareCompare(benchmark::State& state) {
    Repository repo(project().root());
    for (auto _ : state) {
        std::unique_ptr<CompareSession> session;
        const WorkflowReply reply = prepareCompare(repo, {"GITCOMPARE"}, "", 1200, 800, session, {}, {});
        if (!reply.ok || !session->sides[0].present || !session->sides[1].present)
            throw std::runtime_error(reply.message);
        state.PauseTiming();
        session.reset();  // removes the extraction folders
        state.ResumeTiming();
    }
}

void BM_CopyAndLoadPeer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(project().scratch());
        fs::create_directories(project().scratch());
        state.ResumeTiming();
        for (int c = 0; c < 2; ++c) {
            const fs::path copy = project().scratch() / ("side" + std::to_string(c));
            run({"cp", "-r", project().snapshot(c).string(), copy.string()});
            ov::Document doc;
            std::string error;
            if (!ov::BinaryFormat::load(doc, copy / "plans" / "site.ovbin", &error))
                throw std::runtime_error("load: " + error);
            benchmark::DoNotOptimize(doc.geometry.liveCount());
        }
    }
}

}  // namespace

BENCHMARK(BM_PrepareCompare)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CopyAndLoadPeer)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK_MAIN();
