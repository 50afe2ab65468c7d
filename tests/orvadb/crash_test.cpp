// Crash safety: a child process commits without pause and is killed with SIGKILL at a random moment;
// the reopened database must hold exactly the last commit that returned, or the one in flight.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "orvadb/database.h"
#include "orvadb_test_util.h"

namespace orvadb::test {
namespace {

// Forks a child that commits generation after generation, kills it and compares the reopened file
// cell by cell with an in-memory model. The changes of a generation follow from its number and the
// model before it, so parent and child compute the same ones without exchanging them. The child
// reports over a pipe before each commit and after it returns, which tells the parent what the
// file may hold. What is found on reopening becomes the starting point of the next round.
constexpr std::uint64_t kCache = 2097152;
const std::vector<Field> kSchema{{"a", Type::i64}, {"b", Type::u64}, {"c", Type::f64}};

// The splitmix64 mixing function: neighbouring inputs give unrelated words, and the same input
// gives the same word in both processes.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

Value to_value(std::size_t column, std::uint64_t word) {
    if (column == 0) return static_cast<std::int64_t>(word);
    if (column == 1) return word;
    return std::bit_cast<double>(word);
}

// What the database must hold at one generation; cells as raw words.
struct Model {
    std::vector<std::array<std::uint64_t, 3>> cells;
    std::vector<std::uint8_t> alive;
    std::uint64_t live = 0;
    std::uint64_t generation = 0;

    // Starts at h modulo the row count and walks forward, wrapping at the end, to a living row.
    // With alive {1, 0, 0} and h = 4 it starts at row 1 and returns row 0. With no living row the
    // loop would not end, hence the early return.
    std::optional<std::uint64_t> pick_live(std::uint64_t h) const {
        if (live == 0) return std::nullopt;
        std::uint64_t r = h % alive.size();
        while (alive[r] == 0) r = (r + 1) % alive.size();
        return r;
    }
};

// The changes of generation g, applied to the model and, when given, to a transaction.
void step(Model& m, std::uint64_t g, Transaction* t) {
    const std::uint64_t h = mix(g);
    for (std::uint64_t i = 0; i < 1 + h % 3; ++i) {
        // The shift leaves 53 bits, which a double holds exactly, so the third word is a finite
        // number and not a NaN pattern.
        const std::array<std::uint64_t, 3> words{
            g * 10 + i, mix(h + i), std::bit_cast<std::uint64_t>(static_cast<double>(mix(h - i) >> 11) * 0.5)};
        if (t != nullptr) {
            const std::array<Value, 3> values{to_value(0, words[0]), to_value(1, words[1]), to_value(2, words[2])};
            t->append(values);
        }
        m.cells.push_back(words);
        m.alive.push_back(1);
        ++m.live;
    }
    if (g % 3 == 0) {
        // The pick cannot be empty, since the loop above has just appended at least one row. It
        // may land on such a new row, so a transaction can also update what it appended itself.
        const std::uint64_t r = *m.pick_live(mix(h ^ 1));
        const std::size_t column = h % 2;  // the integer columns take any word
        const std::uint64_t word = mix(h ^ 2);
        if (t != nullptr) t->update(r, column, to_value(column, word));
        m.cells[r][column] = word;
    }
    if (g % 4 == 1) {
        const std::uint64_t r = *m.pick_live(mix(h ^ 3));
        if (t != nullptr) t->erase(r);
        m.alive[r] = 0;
        --m.live;
    }
    if (g % 23 == 0) {
        // Enough changes to stop journaling: this commit writes a checkpoint.
        const std::uint64_t r = *m.pick_live(mix(h ^ 4));
        if (t != nullptr) {
            // The last of these 100001 updates is the one that counts: for g = 23 it writes
            // 100023, the value the model stores below.
            for (std::int64_t k = 0; k <= 100000; ++k) t->update(r, 0, Value{k + static_cast<std::int64_t>(g)});
        }
        m.cells[r][0] = 100000 + g;
    }
    m.generation = g;
}

// Returns an empty string on a match, else the first difference found. Row counts are compared
// before the cells so that the loop indexes rows both sides have. Cells are compared as bits,
// erased rows included, because those keep their values in storage.
std::string mismatch(const Snapshot& s, const Model& m) {
    if (s.generation() != m.generation) return "generation " + std::to_string(s.generation());
    if (s.physical_rows() != m.cells.size() || s.size() != m.live) return "row counts";
    for (std::uint64_t r = 0; r < m.cells.size(); ++r) {
        if (s.alive(r) != (m.alive[r] != 0)) return "alive byte of row " + std::to_string(r);
        for (std::size_t c = 0; c < 3; ++c) {
            const ColumnStorage& storage = s.column_storage(r >> kChunkShift, c);
            const std::size_t slot = r & (kChunkRows - 1);
            const std::uint64_t word =
                std::visit([&](const auto& v) { return std::bit_cast<std::uint64_t>(v[slot]); }, storage);
            if (word != m.cells[r][c]) return "cell " + std::to_string(r) + "," + std::to_string(c);
        }
    }
    return "";
}

struct Message {
    char kind;  // 'R' opened at generation, 'B' committing generation, 'D' committed generation
    std::uint64_t generation;
};

// Leaves through _exit or the kill, so it does not return into the test runner. The exit code
// tells failures apart: 95 for an unexpected generation after the open, 96 for a failed pipe
// write, 97 for an exception.
[[noreturn]] void child_commits(const std::filesystem::path& path, Model model, int out) {
    auto send = [&](char kind, std::uint64_t g) {
        // Nine bytes are far below the size up to which a pipe write is atomic, so the kill cannot
        // leave half a message.
        char buf[9];
        buf[0] = kind;
        std::memcpy(buf + 1, &g, 8);
        if (::write(out, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) ::_exit(96);
    };
    try {
        Database db(path, {}, kCache);
        send('R', db.snapshot().generation());
        if (db.snapshot().generation() != model.generation) ::_exit(95);
        for (std::uint64_t g = model.generation + 1;; ++g) {
            Transaction t = db.transaction();
            step(model, g, &t);
            // Must precede the commit: otherwise a kill could leave a generation in the file that
            // the parent had not heard of.
            send('B', g);
            t.commit();
            send('D', g);
        }
    } catch (...) {
        ::_exit(97);
    }
}

TEST(OrvadbCrash, KilledCommitsLeaveTheLastReturnedOrTheInFlightGeneration) {
    TempDir dir;
    const auto path = dir / "crash.ovdb";
    { Database db(path, kSchema, kCache); }
    Model model;
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delay_us(0, 6000);
    int in_flight = 0;
    int in_flight_kept = 0;
    int during_open = 0;
    int during_checkpoint = 0;
    const int kKillPoints = 300;
    for (int i = 0; i < kKillPoints; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            child_commits(path, model, fds[1]);
        }
        ::close(fds[1]);

        bool ready = false;
        // Both start at the generation of the last reopen; a child killed before its first commit
        // must leave exactly that one.
        std::uint64_t done = model.generation;
        std::uint64_t begun = model.generation;
        auto next_message = [&] {
            char buf[9];
            if (::read(fds[0], buf, sizeof buf) != 9) return false;
            std::uint64_t g;
            std::memcpy(&g, buf + 1, 8);
            if (buf[0] == 'R') ready = true;
            if (buf[0] == 'B') begun = g;
            if (buf[0] == 'D') done = g;
            return true;
        };
        // Kill points: while the child opens (every fifth), inside a checkpointing commit (every fifth),
        // and at a random moment of the ordinary commits that follow the open.
        const int mode = i % 5;
        if (mode == 1 || mode == 2 || mode == 3) {
            while (!ready) ASSERT_TRUE(next_message()) << "child did not open, kill point " << i;
        } else if (mode == 4) {
            while (begun == done || begun % 23 != 0) ASSERT_TRUE(next_message()) << "kill point " << i;
        }
        const int delay = delay_us(rng);
        std::this_thread::sleep_for(std::chrono::microseconds(mode == 0 ? delay / 4 : mode == 4 ? delay / 2 : delay));
        ::kill(pid, SIGKILL);
        // Reaping the child first ensures that its lock on the database is gone before the parent
        // opens the file.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "child ended by itself with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << " at kill point "
            << i;
        // Messages still in the pipe are read before done and begun are judged. The loop ends at
        // end of file, which comes because the parent closed its own write end after the fork.
        while (next_message()) {
        }
        ::close(fds[0]);
        if (!ready) ++during_open;
        if (begun == done + 1 && begun % 23 == 0) ++during_checkpoint;

        // This open does the recovery under test. It closes at the end of the round, which frees
        // the lock for the next child.
        Database db(path, {}, kCache);
        const Snapshot s = db.snapshot();
        const bool flight = begun == done + 1;
        // With done = 41 and begun = 42 both 41 and 42 pass; with both at 42 only 42 does.
        ASSERT_TRUE(s.generation() == done || (flight && s.generation() == begun))
            << "kill point " << i << ": reopened at generation " << s.generation() << ", last returned " << done
            << ", in flight " << (flight ? std::to_string(begun) : "none");
        while (model.generation < s.generation()) step(model, model.generation + 1, nullptr);
        ASSERT_EQ(mismatch(s, model), "") << "kill point " << i;
        in_flight += flight ? 1 : 0;
        in_flight_kept += flight && s.generation() == begun ? 1 : 0;
    }
    std::printf(
        "kill points %d: %d during a commit (%d of those persisted, %d checkpoints), %d during the open; "
        "%llu generations\n",
        kKillPoints, in_flight, in_flight_kept, during_checkpoint, during_open,
        static_cast<unsigned long long>(model.generation));
    // The kills must really have landed inside commits (how many does depend on the machine's speed: about a
    // third on an idle one, a quarter under a sanitizer on a loaded one).
    EXPECT_GE(in_flight, kKillPoints / 6);
    EXPECT_GE(during_checkpoint, kKillPoints / 30);
}

}  // namespace
}  // namespace orvadb::test
