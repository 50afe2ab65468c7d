// The drawing version store beside Debian's git on the same generated project of 10,000 drawings (random
// bytes of 0.5 to 8 KiB each, about 43 MB, in 100 folders), each on its own copy on the same disk:
// a first commit of the whole tree (git add -A && git commit), a commit after 10 drawings changed, and a
// status of an unchanged tree (git status). Git runs as its own process per command, as a user runs it, with
// its default settings (loose objects not synced) and again with core.fsync=committed, since a store commit
// puts its blobs, record and branch on disk before the branch names them.
// Files go to a fresh folder under the system temporary folder (TMPDIR), removed at exit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "versions/repository.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

void writeTree(const fs::path& root, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = root / ("level" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::string bytes(512 + random() % 7681, '\0');
            for (char& b : bytes) b = static_cast<char>(random());
            std::ofstream(folder / ("sheet" + std::to_string(i) + ".dwg"), std::ios::binary) << bytes;
        }
    }
}

// Ten drawings rewritten with content never written before, different ones each call.
void editTen(const fs::path& root) {
    static int round = 0;
    ++round;
    for (int k = 0; k < 10; ++k) {
        const int n = (round * 10 + k) % (kFolders * kFilesPerFolder);
        std::ofstream(root / ("level" + std::to_string(n / kFilesPerFolder)) /
                          ("sheet" + std::to_string(n % kFilesPerFolder) + ".dwg"),
                      std::ios::binary | std::ios::trunc)
            << "edited " << round << " " << n << std::string(4000, 'x');
    }
}

// Every drawing dated an hour back, as a tree a user commits was written before: git then sees no entry
// that may have changed within the second its index was written, which it would hash again on each status.
void dateBack(const fs::path& root) {
    const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) fs::last_write_time(e.path(), past);
}

class Projects {
public:
    Projects() {
        writeTree(orvagit(), 7);
        fs::copy(orvagit(), git(), fs::copy_options::recursive);
        dateBack(orvagit());
        dateBack(git());
        fs::create_directories(dir_ / "home");
    }
    fs::path orvagit() const { return dir_ / "orvagit-copy"; }
    fs::path git() const { return dir_ / "git-copy"; }
    fs::path home() const { return dir_ / "home"; }

private:
    ov::testing::TempDir dir_{"orvagit-bench"};
};

Projects& projects() {
    static Projects p;
    return p;
}

// git with the given arguments in the git copy, its own configuration only; output discarded.
void git(const std::vector<std::string>& args, bool syncCommitted = false) {
    std::vector<std::string> argv{"git", "-c",       "user.name=Bench", "-c", "user.email=bench@example.invalid",
                                  "-c",  "gc.auto=0"};
    if (syncCommitted) argv.insert(argv.end(), {"-c", "core.fsync=committed"});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::vector<std::string> env{"HOME=" + projects().home().string(), "GIT_CONFIG_NOSYSTEM=1",
                                 "GIT_CONFIG_GLOBAL=/dev/null", std::string("PATH=") + std::getenv("PATH")};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, projects().git().c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "git", &actions, nullptr, raw.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("git cannot be started");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("git failed: " + args[0]);
}

ov::orvagit::Repository freshStore() {
    fs::remove_all(projects().orvagit() / ".orvagit");
    ov::orvagit::Repository repo(projects().orvagit());
    if (!repo.initialize().ok) throw std::runtime_error("store not created");
    return repo;
}

void commitOrThrow(ov::orvagit::Repository& repo, const std::string& message) {
    const ov::orvagit::Outcome o = repo.commit(message, true, nullptr);
    if (!o.ok) throw std::runtime_error(o.message);
}

void BM_OrvaGitFirstCommit(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ov::orvagit::Repository repo = freshStore();
        state.ResumeTiming();
        commitOrThrow(repo, "first");
    }
}

void BM_GitFirstCommit(benchmark::State& state) {
    const bool sync = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(projects().git() / ".git");
        git({"init", "-q"});
        state.ResumeTiming();
        git({"add", "-A"}, sync);
        git({"commit", "-q", "-m", "first"}, sync);
    }
}

void BM_OrvaGitCommitTenChanged(benchmark::State& state) {
    ov::orvagit::Repository repo = freshStore();
    commitOrThrow(repo, "base");
    for (auto _ : state) {
        state.PauseTiming();
        editTen(projects().orvagit());
        state.ResumeTiming();
        commitOrThrow(repo, "ten");
    }
}

void BM_GitCommitTenChanged(benchmark::State& state) {
    const bool sync = state.range(0) != 0;
    fs::remove_all(projects().git() / ".git");
    git({"init", "-q"});
    git({"add", "-A"});
    git({"commit", "-q", "-m", "base"});
    for (auto _ : state) {
        state.PauseTiming();
        editTen(projects().git());
        state.ResumeTiming();
        git({"add", "-A"}, sync);
        git({"commit", "-q", "-m", "ten"}, sync);
    }
}

void BM_OrvaGitStatus(benchmark::State& state) {
    ov::orvagit::Repository repo = freshStore();
    commitOrThrow(repo, "base");
    for (auto _ : state) {
        ov::orvagit::WorktreeStatus status;
        if (!repo.status(status).ok || !status.changes.empty()) throw std::runtime_error("status");
        benchmark::DoNotOptimize(status);
    }
}

void BM_GitStatus(benchmark::State& state) {
    fs::remove_all(projects().git() / ".git");
    git({"init", "-q"});
    git({"add", "-A"});
    git({"commit", "-q", "-m", "base"});
    git({"status", "--porcelain"});  // refreshes the index, as any earlier status of the user's would have
    for (auto _ : state) git({"status", "--porcelain"});
}

}  // namespace

BENCHMARK(BM_OrvaGitFirstCommit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GitFirstCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OrvaGitCommitTenChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_GitCommitTenChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OrvaGitStatus)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_GitStatus)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
