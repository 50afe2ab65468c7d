// Working-tree scan, status, commit (its refusals, races and lock) and the verified read of a committed file.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "commit_lock.h"
#include "commit_probe.h"
#include "store_files.h"
#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

std::size_t blobCount(const Repository& repo) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(repo.data() / "objects"))
        if (e.is_regular_file()) ++n;
    return n;
}

std::vector<std::string> paths(const std::vector<TrackedFile>& files) {
    std::vector<std::string> out;
    for (const TrackedFile& f : files) out.push_back(f.path);
    return out;
}

// Clears the probe whatever the test does.
struct Probe {
    explicit Probe(std::function<void(detail::CommitStep, const std::string&)> f) {
        detail::commitProbe = std::move(f);
    }
    ~Probe() { detail::commitProbe = nullptr; }
};

TEST(Scan, ListsTrackedRegularFilesSortedAndSkipsTheStoreAndLinks) {
    Project p;
    p.file("b.dwg", "b");
    p.file("a/b.dwg", "ab");
    p.file("a.dwg", "a");
    p.file("A.DXF", "A");
    p.file("notes.txt", "n");
    p.file("deep/.orvagit/kept.ovbin", "k");  // only the top-level store folder is skipped
    p.file(".orvagit/objects/planted.dwg", "x");
    p.file("outside/real.dwg", "r");
    p.file("x/y/z/deeper.dwg", "d");  // listed through a folder of the project folder, on a worker of its own
    fs::create_symlink(p.root() / "a.dwg", p.root() / "link.dwg");
    fs::create_directory_symlink(p.root() / "outside", p.root() / "x/y/linked");
    fs::create_directory_symlink(p.root() / "outside", p.root() / "linked-folder");
    std::vector<TrackedFile> files;
    ASSERT_TRUE(p.repository.scan(files).ok);
    EXPECT_EQ(paths(files), (std::vector<std::string>{"A.DXF", "a.dwg", "a/b.dwg", "b.dwg", "deep/.orvagit/kept.ovbin",
                                                      "outside/real.dwg", "x/y/z/deeper.dwg"}));
    EXPECT_EQ(files[1].sha256, sha256("a"));
    EXPECT_EQ(files[2].size, 2u);

    TempDir bare;
    EXPECT_EQ(Repository(bare.path()).scan(files).message, "No initialized OrvaGit repository");
}

// Names that begin one another, in folders and out, at the top and deeper: the listing comes in the byte
// order of whole paths, where "/" falls between "-" or "." and the digits, and bytes above 0x7F come last.
TEST(Scan, ListsInTheByteOrderOfWholePaths) {
    Project p;
    const std::vector<std::string> names = {"a.dwg",          "a-b.dwg",  "a0.dwg",      "a/b.dwg",     "a/b/c.dwg",
                                            "a/b-c.dwg",      "a/b0.dwg", "a/b.c/d.dwg", "a.b/c.dwg",   "a-/x.dwg",
                                            "a0/x.dwg",       "ab/x.dwg", "B.dwg",       "Z/b/a.dwg",   "\xc3\xa9.dwg",
                                            "\xc3\xa9/x.dwg", "z.dwg",    "z/a.dwg",     "z/a/a/a.dwg", "z/a-a.dwg"};
    for (const std::string& name : names) p.file(name, name);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<TrackedFile> files;
    ASSERT_TRUE(p.repository.scan(files).ok);
    EXPECT_EQ(paths(files), sorted);
    for (const TrackedFile& f : files) EXPECT_EQ(f.sha256, sha256(f.path)) << f.path;
}

// Drawings hashed two at a time give what each gives alone, whatever its partner is: longer or shorter, read in
// more pieces, or refused.
TEST(Scan, DrawingsHashedInPairsAgreeWithEachAlone) {
    TempDir dir;
    std::mt19937 random(99);
    std::vector<std::string> names;
    for (const std::size_t size : {0u, 64u, 4000u, 65536u, 65537u, 200000u}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        names.push_back("d" + std::to_string(size) + ".dwg");
        dir.file(names.back(), bytes);
    }
    fs::create_symlink(dir.path() / names[1], dir.path() / "link.dwg");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.dwg").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder.dwg");
    names.insert(names.end(), {"link.dwg", "pipe.dwg", "folder.dwg", "missing.dwg"});
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<detail::DigestFailure> alone(names.size());
    std::vector<detail::FileDigest> aloneDigests(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) alone[i] = detail::digestAt(fd, names[i].c_str(), aloneDigests[i]);
    EXPECT_EQ(aloneDigests[5].size, 200000u);
    EXPECT_EQ(alone[6], detail::DigestFailure::Link);
    EXPECT_EQ(alone[7], detail::DigestFailure::NotRegular);
    EXPECT_EQ(alone[9], detail::DigestFailure::Missing);
    // Every rotation of the list puts each name beside another partner.
    for (std::size_t shift = 0; shift < names.size(); ++shift) {
        std::vector<std::size_t> seen;
        detail::digestEachAt(
            fd, names.size(), [&](std::size_t j) { return names[(j + shift) % names.size()].c_str(); },
            [&](std::size_t j, detail::DigestFailure why, const detail::FileDigest& digest) {
                const std::size_t i = (j + shift) % names.size();
                seen.push_back(i);
                EXPECT_EQ(why, alone[i]) << names[i] << " shift " << shift;
                if (why == detail::DigestFailure::None) {
                    EXPECT_EQ(digest.sha256, aloneDigests[i].sha256) << names[i] << " shift " << shift;
                    EXPECT_EQ(digest.size, aloneDigests[i].size) << names[i];
                }
            });
        EXPECT_EQ(seen.size(), names.size());
    }
    ::close(fd);
}

TEST(Status, ComparesTheTreeWithTheNewestCommit) {
    Project p;
    WorktreeStatus st;
    ASSERT_TRUE(p.repository.status(st).ok);
    EXPECT_EQ(st.branch, "main");
    EXPECT_EQ(st.head, "");
    EXPECT_TRUE(st.changes.empty());

    const Commit empty = p.commit("nothing yet");
    EXPECT_TRUE(empty.files.empty());
    ASSERT_TRUE(p.repository.status(st).ok);
    EXPECT_TRUE(st.changes.empty());

    p.file("a.dwg", "1");
    p.file("b.dwg", "1");
    const Commit c = p.commit("two drawings");
    p.file("a.dwg", "2");
    fs::remove(p.root() / "b.dwg");
    p.file("c.dwg", "3");
    ASSERT_TRUE(p.repository.status(st).ok);
    EXPECT_EQ(st.head, c.id);
    ASSERT_EQ(st.changes.size(), 3u);
    EXPECT_EQ(st.changes[0].path, "a.dwg");
    EXPECT_EQ(st.changes[0].kind, FileDelta::Kind::Modified);
    EXPECT_EQ(st.changes[1].kind, FileDelta::Kind::Removed);
    EXPECT_EQ(st.changes[2].kind, FileDelta::Kind::Added);

    writeFile(p.repository.branchPath("main"), "bad\n");
    EXPECT_EQ(p.repository.status(st).message, "Branch head is invalid");
    writeFile(p.repository.branchPath("main"), std::string(64, 'a') + "\n");
    EXPECT_EQ(p.repository.status(st).message, "Head commit missing or tampered");
    writeFile(p.repository.data() / "HEAD", "x/y\n");
    EXPECT_EQ(p.repository.status(st).message, "Repository HEAD is invalid");
}

TEST(Commit, RefusalsBeforeTheLock) {
    Project p;
    Repository& repo = p.repository;
    EXPECT_EQ(repo.commit("m", false, nullptr).message, "Save all modified drawings before committing the drawing set");
    EXPECT_EQ(repo.commit("", false, nullptr).message, "Save all modified drawings before committing the drawing set");
    const std::string required = "Commit message required (up to 4096 bytes)";
    EXPECT_EQ(repo.commit("", true, nullptr).message, required);
    EXPECT_EQ(repo.commit(std::string(4097, 'm'), true, nullptr).message, required);
    EXPECT_EQ(repo.commit(std::string("a\0b", 3), true, nullptr).message, required);
    Commit out;
    ASSERT_TRUE(repo.commit(std::string(4096, 'm'), true, &out).ok);
    EXPECT_EQ(repo.readCommit(out.id)->message, std::string(4096, 'm'));
    writeFile(repo.branchPath("main"), "??\n");
    EXPECT_EQ(repo.commit("m", true, nullptr).message, "Branch unavailable");
    writeFile(repo.data() / "HEAD", "..\n");
    EXPECT_EQ(repo.commit("m", true, nullptr).message, "Repository unavailable");
}

// The parent's record is held against its canonical bytes while its blobs are checked: one that parses but is
// not the record that was written (other white space, another message) or is gone stops the commit.
TEST(Commit, AParentRecordThatIsNotCanonicalStopsTheCommit) {
    Project p;
    p.file("a.dwg", "1");
    const Commit parent = p.commit("one");
    p.file("a.dwg", "2");
    const std::string text = readFile(p.record(parent.id));
    std::string retabbed = text, remessaged = text;
    retabbed[retabbed.find("branch ") + 6] = '\t';
    const std::size_t m = remessaged.find("message ") + 8;
    remessaged[m] = remessaged[m] == '6' ? '7' : '6';
    for (const std::string& damaged : {retabbed, remessaged, std::string()}) {
        if (damaged.empty())
            fs::remove(p.record(parent.id));
        else
            writeFile(p.record(parent.id), damaged);
        EXPECT_EQ(p.repository.commit("two", true, nullptr).message, "Parent commit cannot be verified");
        EXPECT_EQ(p.repository.head("main"), parent.id);
    }
    writeFile(p.record(parent.id), text);
    EXPECT_NE(p.commit("two").parent, "");
}

TEST(Commit, UnchangedTreeCommitsAgainReusingEveryBlob) {
    Project p;
    p.file("a.dwg", "alpha");
    p.file("sub/b.ovbin", "beta");
    p.file("sub/same.dxf", "alpha");  // one blob for two paths
    const Commit first = p.commit("first");
    EXPECT_EQ(blobCount(p.repository), 2u);
    EXPECT_EQ(readFile(p.repository.objectPath(sha256("alpha"))), "alpha");
    const Commit second = p.commit("second");
    EXPECT_EQ(blobCount(p.repository), 2u);
    EXPECT_EQ(second.parent, first.id);
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(serialize(Commit{{}, {}, {}, {}, {}, 0, second.files}),
              serialize(Commit{{}, {}, {}, {}, {}, 0, first.files}));
    EXPECT_EQ(p.repository.head("main"), second.id);
    EXPECT_EQ(readFile(p.record(second.id)), serialize(second));
    EXPECT_FALSE(fs::exists(p.repository.data() / "commit.lock"));

    // A blob altered by hand stops every commit that refers to that content.
    writeFile(p.repository.objectPath(sha256("beta")), "betA");
    EXPECT_EQ(p.repository.commit("third", true, nullptr).message, "Content store corruption detected");
    EXPECT_EQ(p.repository.head("main"), second.id);
    // Only the blobs the new record names count: once that drawing changes, the altered blob is not named.
    p.file("sub/b.ovbin", "beta2");
    const Commit fourth = p.commit("fourth");
    EXPECT_EQ(fourth.parent, second.id);
    // The same once the drawing set changed too, when the drawings pair with the parent's by path.
    p.file("added.dwg", "gamma");
    writeFile(p.repository.objectPath(sha256("beta2")), "betA2");
    EXPECT_EQ(p.repository.commit("grown", true, nullptr).message, "Content store corruption detected");
    writeFile(p.repository.objectPath(sha256("beta2")), "beta2");

    // A shard folder turned into a link is refused, though the content it holds was recorded by the parent.
    const fs::path shard = p.repository.objectPath(sha256("alpha")).parent_path();
    fs::rename(shard, p.repository.data() / "elsewhere");
    fs::create_directory_symlink(p.repository.data() / "elsewhere", shard);
    EXPECT_EQ(p.repository.commit("fifth", true, nullptr).message, "Symlinked snapshot shard not permitted");
    EXPECT_EQ(p.repository.head("main"), fourth.id);
}

TEST(Commit, DrawingsChangingWhileACommitRunsPublishNothing) {
    struct Case {
        const char* name;
        detail::CommitStep step;
        const char* atPath;  // for BlobStaged: the drawing whose blob was just placed
        std::function<void(Project&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"modified before its copy", detail::CommitStep::Collected, "", [](Project& p) { p.file("b.dwg", "changed"); },
         "Drawing modified while committing; nothing published"},
        {"new content deleted before its copy", detail::CommitStep::Collected, "",
         [](Project& p) { fs::remove(p.root() / "b.dwg"); }, "Failed to stage drawing blob"},
        {"created while staging", detail::CommitStep::Staged, "", [](Project& p) { p.file("c.dwg", "new"); },
         "Drawing-set membership changed during Commit"},
        {"deleted after its copy", detail::CommitStep::BlobStaged, "b.dwg",
         [](Project& p) { fs::remove(p.root() / "b.dwg"); }, "Drawing-set membership changed during Commit"},
        {"rewritten after its copy", detail::CommitStep::BlobStaged, "b.dwg",
         [](Project& p) { p.file("b.dwg", "other"); }, "Drawing changed during Commit; snapshot not published"},
    };
    for (const Case& c : cases) {
        Project p;
        p.file("a.dwg", "a");
        const Commit base = p.commit("base");
        p.file("b.dwg", "b");
        bool fired = false;
        {
            Probe probe([&](detail::CommitStep step, const std::string& path) {
                if (fired || step != c.step || (step == detail::CommitStep::BlobStaged && path != c.atPath)) return;
                fired = true;
                c.change(p);
            });
            EXPECT_EQ(p.repository.commit("racing", true, nullptr).message, c.message) << c.name;
        }
        EXPECT_TRUE(fired) << c.name;
        EXPECT_EQ(p.repository.head("main"), base.id) << c.name;
        EXPECT_FALSE(fs::exists(p.repository.data() / "commit.lock")) << c.name;
        // The record and branch texts written while the drawings were collected again are gone too.
        const auto names = [](const fs::path& folder) {
            std::vector<std::string> out;
            for (const fs::directory_entry& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
            return out;
        };
        EXPECT_EQ(names(p.repository.data() / "commits"), std::vector<std::string>{base.id + ".og"}) << c.name;
        EXPECT_EQ(names(p.repository.data() / "branches"), std::vector<std::string>{"main"}) << c.name;
        p.commit("next one works");
    }
}

TEST(Commit, ExplicitSourcesUpdateOnlyTheirEntry) {
    Project p;
    p.file("a.dwg", "a");
    p.file("plans/b.dwg", "b");
    const Commit base = p.commit("base");
    fs::remove(p.root() / "a.dwg");  // not a source: stays recorded as it was

    Commit out;
    ASSERT_TRUE(p.repository.commit("Import source plans/b.dwg", true, &out, {"plans/b.dwg"}).ok);
    EXPECT_EQ(out.id, base.id);  // content already recorded: nothing written
    EXPECT_EQ(p.repository.head("main"), base.id);

    p.file("plans/b.dwg", "b2");
    ASSERT_TRUE(p.repository.commit("Import source plans/b.dwg", true, &out, {"plans//b.dwg"}).ok);
    EXPECT_EQ(out.parent, base.id);
    ASSERT_EQ(out.files.size(), 2u);
    EXPECT_EQ(out.files[0].path, "a.dwg");
    EXPECT_EQ(out.files[0].sha256, sha256("a"));
    EXPECT_EQ(out.files[1].sha256, sha256("b2"));

    p.file("real/c.dwg", "c");
    fs::create_symlink(p.root() / "real/c.dwg", p.root() / "c.dwg");
    fs::create_directory_symlink(p.root() / "real", p.root() / "via");
    p.file("notes.txt", "t");
    const std::pair<const char*, const char*> refused[] = {
        {"c.dwg", "Symlinked drawing is not permitted"},
        {"via/c.dwg", "Symlinked drawing is not permitted"},
        {"missing.dwg", "Symlinked drawing is not permitted"},
        {"notes.txt", "Unsupported source snapshot extension"},
        {"../x.dwg", "Unsafe drawing path"},
        {"real", "Unsupported source snapshot extension"},
    };
    for (const auto& [source, message] : refused)
        EXPECT_EQ(p.repository.commit("m", true, nullptr, {source}).message, message) << source;
    fs::create_directory(p.root() / "folder.dwg");
    EXPECT_EQ(p.repository.commit("m", true, nullptr, {"folder.dwg"}).message, "Drawing missing or not a regular file");

    // The symbolic link is not in a whole-tree commit either.
    const Commit all = p.commit("all");
    EXPECT_FALSE(commitContains(all, "c.dwg"));
    EXPECT_TRUE(commitContains(all, "real/c.dwg"));

    // The parent's copy of an unchanged source must still verify.
    writeFile(p.repository.objectPath(sha256("c")), "tampered");
    EXPECT_EQ(p.repository.commit("m", true, nullptr, {"real/c.dwg"}).message, "Source snapshot blob is corrupt");
}

TEST(SnapshotFile, GivesTheVerifiedBlobOfOneCommittedPath) {
    Project p;
    p.file("Plan.dwg", "plan");
    const Commit c = p.commit("c");
    const std::optional<std::string> blob = p.repository.snapshotFile(c.id, "Plan.dwg");
    ASSERT_TRUE(blob);
    EXPECT_EQ(readFile(*blob), "plan");
    EXPECT_FALSE(p.repository.snapshotFile(c.id, "plan.dwg"));
    EXPECT_FALSE(p.repository.snapshotFile(c.id, "./Plan.dwg"));
    EXPECT_FALSE(p.repository.snapshotFile(std::string(64, 'a'), "Plan.dwg"));
    fs::remove(*blob);
    EXPECT_FALSE(p.repository.snapshotFile(c.id, "Plan.dwg"));
    fs::create_symlink(p.root() / "Plan.dwg", *blob);
    EXPECT_FALSE(p.repository.snapshotFile(c.id, "Plan.dwg"));
}

// An existing lock is never taken over. One whose owner may be running answers that a commit is active; one
// that no running commit can hold is named, with the way out, and stays until someone removes it.
TEST(CommitLock, LeftOverLocksAreNamedAndNeverTakenOver) {
    Project p;
    p.file("a.dwg", "a");
    const fs::path lock = p.repository.data() / "commit.lock";
    const std::string busy = "Another OrvaGit commit is active; retry after it finishes";
    const auto leftOver = [&](const std::string& why) {
        return "OrvaGit commit lock " + lock.string() + " " + why + "; it can be removed when no commit runs";
    };

    // A child that has exited (and been reaped) left its lock behind.
    const pid_t child = ::fork();
    if (child == 0) {
        detail::CommitLock held(p.repository.data());
        ::_exit(held.acquire() ? 0 : 1);  // _exit: no destructor removes the lock
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string dead = readFile(lock / "owner");
    fs::remove_all(lock);

    const std::string self = detail::CommitLock::ownerText();
    std::string reused = self;  // this process id, started at another time: another process
    reused.replace(reused.find("start ") + 6, std::string::npos, "1\n");
    const std::string pid = std::to_string(::getpid());
    const std::string initProgram = readFile("/proc/1/comm");
    struct Case {
        const char* name;
        std::optional<std::string> owner;  // nothing: an empty file in place of the folder
        std::string message;
    };
    std::vector<Case> cases = {
        {"an empty file", std::nullopt, leftOver("has no owner record")},
        {"a folder without owner", "", leftOver("has no owner record")},
        {"an owner without process id", "boot x\nstart 1\n", leftOver("has no owner record")},
        {"another boot", "pid 1\nboot 00000000-0000-0000-0000-000000000000\nstart 1\n",
         leftOver("was taken before the system last started")},
        {"an ended process", dead, leftOver("belongs to process " + std::to_string(child) + ", which has ended")},
        {"a reused process id", reused, leftOver("belongs to process " + pid + ", which has ended")},
        {"a commit of this process", self, busy},
    };
    if (initProgram.rfind("orvaline", 0) != 0 && initProgram.rfind("versions_tests", 0) != 0)
        cases.push_back({"a process of another program", "pid 1\n",
                         leftOver("belongs to process 1, which is not an Orvaline program")});
    for (const Case& c : cases) {
        if (c.owner) {
            fs::create_directory(lock);
            if (!c.owner->empty()) writeFile(lock / "owner", *c.owner);
        } else {
            writeFile(lock, "");
        }
        EXPECT_EQ(p.repository.commit("m", true, nullptr).message, c.message) << c.name;
        EXPECT_EQ(c.owner ? readFile(lock / "owner") : readFile(lock), c.owner.value_or("")) << c.name;
        fs::remove_all(lock);
    }
    p.commit("once the lock is removed");

    // No stray folders of locks remain in the store.
    for (const auto& e : fs::directory_iterator(p.repository.data()))
        EXPECT_EQ(e.path().filename().native().find("commit.lock"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace ov::orvagit::test
