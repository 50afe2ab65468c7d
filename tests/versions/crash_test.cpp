// Commits killed at random moments and commits racing each other, each in its own process: the history stays
// verifiable, a branch names its old or its new commit, earlier commits export unchanged, and the next commit
// works after a killed one (once its left-over lock, which the refusal names, is removed).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

using Clock = std::chrono::steady_clock;

// path -> content digest, as the test itself computes it from what it wrote.
using Expected = std::map<std::string, std::string>;

Expected expectedOf(const Commit& c) {
    Expected e;
    for (const TrackedFile& f : c.files) e[f.path] = f.sha256;
    return e;
}

// The tree of drawings the test writes, with its own record of their digests.
struct Tree {
    explicit Tree(Project& p) : project(p) {}
    Project& project;
    Expected files;
    std::mt19937 random{20240611};

    void write(const std::string& path) {
        std::string bytes(1024 + random() % 16384, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        project.file(path, bytes);
        files[path] = sha256(bytes);
    }
    void edit(int count) {
        for (int i = 0; i < count; ++i)
            write("d" + std::to_string(random() % 40) + "/f" + std::to_string(random() % 12) + ".dwg");
    }
};

void expectExportEquals(const Repository& repo, const std::string& id, const Expected& expected, const fs::path& out) {
    ASSERT_TRUE(repo.exportSnapshot(id, out, {}).ok) << id;
    Expected got;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) got[e.path().lexically_relative(out).generic_string()] = sha256(readFile(e.path()));
    EXPECT_EQ(got, expected) << id;
    fs::remove_all(out);
}

TEST(CrashSafety, CommitsKilledAtRandomMomentsLoseNothingCommitted) {
    Project p;
    Tree tree{p};
    tree.edit(60);
    const Commit base = p.commit("base");
    std::vector<std::pair<std::string, Expected>> committed{{base.id, tree.files}};
    // Kill moments spread over about three times one commit of a round, measured here.
    tree.edit(8);
    const auto started = Clock::now();
    const Commit warm = p.commit("warm-up");
    const long commitTime =
        std::max<long>(1000, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
    committed.emplace_back(warm.id, tree.files);
    TempDir out;
    std::uniform_int_distribution<long> delay(0, commitTime * 3);
    int interrupted = 0, completed = 0;

    for (int round = 0; round < 30; ++round) {
        tree.edit(8);
        const std::string before = *p.repository.head("main");
        const pid_t child = ::fork();
        if (child == 0) {
            const Outcome o = p.repository.commit("round " + std::to_string(round), true, nullptr);
            ::_exit(o.ok ? 0 : 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(tree.random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
        }
        // A lock left by the killed commit is named as such, never taken over; it goes when a person removes it.
        const fs::path lock = p.repository.data() / "commit.lock";
        if (fs::exists(lock)) {
            ++interrupted;
            EXPECT_EQ(p.repository.commit("blocked", true, nullptr).message,
                      "OrvaGit commit lock " + lock.string() + " belongs to process " + std::to_string(child) +
                          ", which has ended; it can be removed when no commit runs");
            fs::remove_all(lock);
        }

        HistoryAudit audit;
        const Outcome verified = p.repository.verifyHistory(audit, 100000);
        ASSERT_TRUE(verified.ok) << "round " << round << ": " << verified.message;
        const std::string after = *p.repository.head("main");
        if (after != before) {
            const std::optional<Commit> c = p.repository.readCommit(after);
            ASSERT_TRUE(c);
            EXPECT_EQ(c->parent, before);
            EXPECT_EQ(expectedOf(*c), tree.files) << "round " << round;
            committed.emplace_back(after, tree.files);
            ++completed;
        }
        // The newest commit exports exactly as it was committed; all of them again at the end.
        expectExportEquals(p.repository, committed.back().first, committed.back().second, out / "x");
    }
    for (const auto& [id, expected] : committed) expectExportEquals(p.repository, id, expected, out / "x");
    // The next commit works, whatever the last kill left behind.
    tree.edit(3);
    const Commit last = p.commit("after the kills");
    EXPECT_EQ(expectedOf(last), tree.files);
    EXPECT_FALSE(fs::exists(p.repository.data() / "commit.lock"));
    HistoryAudit audit;
    ASSERT_TRUE(p.repository.verifyHistory(audit, 100000).ok);
    EXPECT_EQ(audit.commits, committed.size() + 1);
    std::cout << "[ killed ] " << interrupted << " of 30 commits killed while holding the lock, " << completed
              << " completed before the kill\n";
    EXPECT_GT(interrupted, 0);
}

TEST(CrashSafety, OfTwoConcurrentCommitsOneMeetsTheLock) {
    Project p;
    Tree tree{p};
    tree.edit(300);
    p.commit("base");
    const std::string busy = "Another OrvaGit commit is active; retry after it finishes";
    int okCount = 0, lockMessages = 0;
    for (int round = 0; round < 30 && lockMessages < 3; ++round) {
        tree.edit(20);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<std::pair<pid_t, int>> children;
        for (int k = 0; k < 2; ++k) {
            int report[2];
            ASSERT_EQ(::pipe(report), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                ::close(report[0]);
                char c;
                (void)::read(go[0], &c, 1);  // both start when the parent closes the pipe
                const Outcome o = p.repository.commit("racer " + std::to_string(k), true, nullptr);
                const std::string text = o.ok ? "ok" : o.message;
                (void)::write(report[1], text.data(), text.size());
                ::_exit(0);
            }
            ::close(report[1]);
            children.emplace_back(child, report[0]);
        }
        ::close(go[0]);
        ::close(go[1]);
        std::vector<std::string> results;
        for (const auto& [pid, fd] : children) {
            std::string text;
            char buf[256];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
            ::close(fd);
            int status = 0;
            ::waitpid(pid, &status, 0);
            results.push_back(text);
        }
        std::sort(results.begin(), results.end());
        if (results[0] == busy) {
            EXPECT_EQ(results[1], "ok");
            ++lockMessages;
            ++okCount;
        } else {
            EXPECT_EQ(results, (std::vector<std::string>{"ok", "ok"}));
            okCount += 2;
        }
    }
    EXPECT_GT(lockMessages, 0);
    HistoryAudit audit;
    ASSERT_TRUE(p.repository.verifyHistory(audit, 100000).ok);
    EXPECT_EQ(audit.commits, static_cast<std::uint64_t>(okCount + 1));
    EXPECT_FALSE(fs::exists(p.repository.data() / "commit.lock"));
}

}  // namespace
}  // namespace ov::orvagit::test
