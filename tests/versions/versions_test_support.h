#pragma once
// Helpers of the version-store tests: whole-file reads and writes, a project folder with a store, and
// outside programs (orvaline_cli, sha256sum, cmp) run by argument vector.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "versions/binder.h"
#include "versions/repository.h"
#include "versions/workflow.h"

extern char** environ;

namespace ov::orvagit::test {

namespace fs = std::filesystem;
using ov::testing::TempDir;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Run {
    std::string out;
    int status = -1;  // exit status, or 128 + signal
};

// Runs a program found on PATH (or by its path) with the arguments, standard input from a text, in a folder.
inline Run runProgram(const std::vector<std::string>& argv, const std::string& input = {},
                      const fs::path& workDir = {}) {
    TempDir io{"orv-versions-io"};
    writeFile(io / "stdin", input);
    const int in = ::open((io / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
    int out[2];
    if (in < 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in);
    ::close(out[1]);
    Run run;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (rc != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Command lines typed into orvaline_cli in the folder; the drawing it saves is a real native file.
inline void cliSession(const fs::path& folder, const std::string& lines) {
    const Run run = runProgram({ORVALINE_CLI_PATH}, lines + "QUIT\n", folder);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(run.out.find("Error"), std::string::npos) << run.out;
}

inline std::string systemSha256(const fs::path& file) {
    const Run run = runProgram({"sha256sum", file.string()});
    return run.out.substr(0, run.out.find(' '));
}

// A project folder with an initialised store.
struct Project {
    TempDir dir{"orv-project"};
    Repository repository{dir.path()};

    Project() { EXPECT_TRUE(repository.initialize().ok); }
    fs::path root() const { return dir.path(); }
    fs::path file(const std::string& relative, const std::string& content) const { return dir.file(relative, content); }
    // Commits the whole tree; fails the test when the commit is refused.
    Commit commit(const std::string& message = "edit") {
        Commit out;
        const Outcome outcome = repository.commit(message, true, &out, {});
        EXPECT_TRUE(outcome.ok) << outcome.message;
        return out;
    }
    fs::path record(const std::string& id) const { return repository.data() / "commits" / (id + ".og"); }
};

}  // namespace ov::orvagit::test
