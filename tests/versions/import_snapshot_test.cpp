// Import source snapshots: the nearest store the user owns receives the drawing; planted or exposed stores are
// neither used nor written.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "versions/import_snapshot.h"
#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

// Stands for a user other than the one running the tests. Handing files to another user needs
// root, so the chown calls are asserted: without that right the test fails at the setup instead of
// checking the wrong thing.
constexpr uid_t kOtherUser = 65534;
const std::string kSkipped = "Source snapshot skipped: folder not owned by you or writable by others";

// Names and bytes of every file under a folder, to show that nothing was written there.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[e.path().lexically_relative(folder).native()] = e.is_regular_file() ? readFile(e.path()) : "<dir>";
    return out;
}

TEST(ImportSnapshot, NewStoreInTheDrawingsFolderAndNoDuplicateCommits) {
    TempDir dir;
    const fs::path drawing = dir.file("site/plan.dwg", "dwg bytes");
    // The leftover text shows that a successful snapshot clears the caller's error string.
    std::string error = "stale";
    const std::shared_ptr<SourceLink> link = snapshotImportSource(drawing, error);
    ASSERT_TRUE(link) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(link->root, dir / "site");
    EXPECT_EQ(link->source, drawing);
    EXPECT_EQ(link->relative, "plan.dwg");
    EXPECT_EQ(link->sha256, sha256("dwg bytes"));
    EXPECT_EQ(readFile(link->blob), "dwg bytes");
    Repository repo(dir / "site");
    const std::optional<Commit> first = repo.readCommit(link->commit);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message, "Import source plan.dwg");
    EXPECT_EQ(first->files.size(), 1u);

    // Unchanged: the same commit and blob, no new record.
    const std::shared_ptr<SourceLink> again = snapshotImportSource(drawing, error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->commit, link->commit);
    EXPECT_EQ(again->blob, link->blob);
    // Importing an unchanged drawing again returns the existing commit, so repeated imports do not
    // lengthen the history.
    EXPECT_EQ(repo.history(10).size(), 1u);

    // Changed: a new commit that differs only in this drawing.
    dir.file("site/other.dwg", "not committed by an import");
    dir.file("site/plan.dwg", "new bytes!");
    const std::shared_ptr<SourceLink> changed = snapshotImportSource(drawing, error);
    ASSERT_TRUE(changed);
    const std::optional<Commit> second = repo.readCommit(changed->commit);
    EXPECT_EQ(second->parent, first->id);
    ASSERT_EQ(second->files.size(), 1u);
    EXPECT_EQ(second->files[0].size, 10u);

    // A relative path is taken against the working folder.
    const fs::path cwd = fs::current_path();
    // The working folder belongs to the whole process, so it is put back afterwards. Otherwise
    // later tests would run inside a temporary folder that may be gone.
    fs::current_path(dir / "site");
    EXPECT_TRUE(snapshotImportSource("plan.dwg", error)) << error;
    fs::current_path(cwd);
}

TEST(ImportSnapshot, EnclosingProjectStoreReceivesNestedDrawings) {
    Project p;
    p.file("notes.dwg", "kept");
    p.commit("base");
    const fs::path drawing = p.file("a/b/plan.DWG", "nested");
    std::string error;
    const std::shared_ptr<SourceLink> link = snapshotImportSource(drawing, error);
    ASSERT_TRUE(link) << error;
    EXPECT_EQ(link->root, p.root());
    EXPECT_EQ(link->relative, "a/b/plan.DWG");
    const std::optional<Commit> c = p.repository.readCommit(link->commit);
    EXPECT_EQ(c->message, "Import source a/b/plan.DWG");
    // The import commit keeps the files of the commit before it and adds the drawing, so notes.dwg
    // must still be there. No second store may appear beside the nested drawing.
    EXPECT_TRUE(commitContains(*c, "notes.dwg"));
    EXPECT_FALSE(fs::exists(p.root() / "a/b/.orvagit"));
}

TEST(ImportSnapshot, Refusals) {
    TempDir dir;
    std::string error;
    // A folder with a drawing's name exists but is not a file, so it gets the same answer as a
    // missing path. Both refusals come before any store is created.
    fs::create_directories(dir / "folder.dwg");
    EXPECT_FALSE(snapshotImportSource(dir / "folder.dwg", error));
    EXPECT_EQ(error, "Original drawing is unavailable");
    EXPECT_FALSE(snapshotImportSource(dir / "missing.dwg", error));
    EXPECT_EQ(error, "Original drawing is unavailable");
    EXPECT_FALSE(fs::exists(dir / ".orvagit"));

    // A stored copy that no longer matches its name.
    Project p;
    const fs::path drawing = p.file("plan.dwg", "v1");
    ASSERT_TRUE(snapshotImportSource(drawing, error)) << error;
    // "v2" is as long as "v1", so only the hash shows that the stored copy is wrong. The drawing
    // itself is unchanged, so this import would otherwise reuse the existing commit and its blob.
    writeFile(p.repository.objectPath(sha256("v1")), "v2");
    EXPECT_FALSE(snapshotImportSource(drawing, error));
    EXPECT_EQ(error, "Source snapshot blob is corrupt");
    p.file("plan.dwg", "v3");
    // A different drawing with the content "v1" maps to the damaged object. It is not in the
    // newest commit, so its content has to be stored, and the wrong bytes already under that name
    // must be noticed, not taken as a match.
    p.file("extra.dwg", "v1");
    EXPECT_FALSE(snapshotImportSource(p.root() / "extra.dwg", error));
    EXPECT_EQ(error, "Content store corruption detected");
}

// Stores that another user could have planted or can write into: never used, never written.
TEST(ImportSnapshot, PlantedAndExposedStoresAreNeitherUsedNorWritten) {
    struct Case {
        const char* name;
        std::function<void(Project&)> plant;
        bool refused;  // else the drawing gets a store of its own folder
    };
    // In the first two rows only the project folder is too open, so its store is passed over and
    // the drawing's own folder gets a new one. In the others the store or its marker is at fault,
    // and the import is refused without falling back to a new store.
    const Case cases[] = {
        {"project folder writable by all", [](Project& p) { fs::permissions(p.root(), fs::perms::all); }, false},
        {"project folder writable by its group",
         [](Project& p) { fs::permissions(p.root(), fs::perms::group_write, fs::perm_options::add); }, false},
        {"store of another user",
         [](Project& p) { ASSERT_EQ(::chown(p.repository.data().c_str(), kOtherUser, kOtherUser), 0); }, true},
        {"marker of another user",
         [](Project& p) { ASSERT_EQ(::lchown((p.repository.data() / "ORVAGIT").c_str(), kOtherUser, 0), 0); }, true},
        {"store writable by all", [](Project& p) { fs::permissions(p.repository.data(), fs::perms::all); }, true},
        {"marker writable by all",
         [](Project& p) {
             fs::permissions(p.repository.data() / "ORVAGIT", fs::perms::others_write, fs::perm_options::add);
         },
         true},
        {"marker is a link",
         [](Project& p) {
             // The link leads to the genuine marker in the same folder, so its content is right
             // and being a link is the only thing wrong with it.
             fs::rename(p.repository.data() / "ORVAGIT", p.repository.data() / "real");
             fs::create_symlink("real", p.repository.data() / "ORVAGIT");
         },
         true},
        {"store is a link",
         [](Project& p) {
             // The whole store is moved and linked back, so everything in it can still be reached
             // through the usual path.
             fs::rename(p.repository.data(), p.root() / "hidden");
             fs::create_directory_symlink(p.root() / "hidden", p.repository.data());
         },
         true},
    };
    for (const Case& c : cases) {
        // Each case gets its own project, because the planted changes would otherwise add up from
        // row to row.
        Project p;
        p.file("base.dwg", "base");
        p.commit("base");
        const fs::path drawing = p.file("sub/plan.dwg", "import me");
        c.plant(p);
        const fs::path store = fs::canonical(p.repository.data());  // where the planted link leads, if one
        // Taken after the planting, so the comparison at the end of the loop sees only what the
        // import itself wrote.
        const auto before = contents(store);
        std::string error;
        const std::shared_ptr<SourceLink> link = snapshotImportSource(drawing, error);
        if (c.refused) {
            EXPECT_FALSE(link) << c.name;
            EXPECT_EQ(error, kSkipped) << c.name;
            EXPECT_FALSE(fs::exists(p.root() / "sub/.orvagit")) << c.name;
        } else {
            ASSERT_TRUE(link) << c.name << ": " << error;
            EXPECT_EQ(link->root, p.root() / "sub") << c.name;
        }
        EXPECT_EQ(contents(store), before) << c.name;
    }
}

TEST(ImportSnapshot, ADrawingInAFolderOthersMayWriteIsNotSnapshotted) {
    TempDir dir;
    const fs::path drawing = dir.file("shared/plan.dwg", "x");
    fs::permissions(dir / "shared", fs::perms::all);
    std::string error;
    EXPECT_FALSE(snapshotImportSource(drawing, error));
    EXPECT_EQ(error, kSkipped);
    EXPECT_FALSE(fs::exists(dir / "shared/.orvagit"));
    // Nor one in a folder of another user.
    fs::permissions(dir / "shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    // The mode was first set back to one that only the owner can write, so the refusal that
    // follows can come only from the change of owner.
    ASSERT_EQ(::chown((dir / "shared").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_FALSE(snapshotImportSource(drawing, error));
    EXPECT_EQ(error, kSkipped);
    EXPECT_FALSE(fs::exists(dir / "shared/.orvagit"));
}

// An unprivileged user below another user's project: the walk stops at the first folder that is not theirs.
TEST(ImportSnapshot, AnotherUsersStoreAboveIsNotUsed) {
    TempDir dir;
    // Lets other users enter the temporary folder. The child process below gives up its rights and
    // could not reach its drawing otherwise.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "project");
    Repository rootsStore(dir / "project");
    ASSERT_TRUE(rootsStore.initialize().ok);
    const fs::path mine = dir / "project/mine";
    fs::create_directories(mine);
    writeFile(mine / "plan.dwg", "user drawing");
    // Only the inner folder and its drawing change hands. The project above and its store stay
    // with the user running the test, which makes them foreign to the child.
    ASSERT_EQ(::chown(mine.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chown((mine / "plan.dwg").c_str(), kOtherUser, kOtherUser), 0);
    const auto before = contents(rootsStore.data());

    // Giving up all three user ids cannot be undone and affects the whole process, so it happens
    // in a child and the test runner keeps its rights.
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: groups go first and the user id last, because a process that is no
        // longer root may not change its groups. Exit code 3 is kept for a failure here, so that
        // the parent can skip the test instead of failing it.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(3);
        std::string error;
        // The child reports only through its exit code, 0 when the store was made in its own
        // folder and 1 otherwise. It leaves with _exit, which runs no destructors or exit
        // handlers, so the test objects copied by fork are cleaned up only in the parent.
        const std::shared_ptr<SourceLink> link = snapshotImportSource(mine / "plan.dwg", error);
        ::_exit(link && link->root == mine && link->relative == "plan.dwg" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a child killed by a signal fails
    // here before its code is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(rootsStore.data()), before);
    struct stat st {};
    // The new marker belongs to the other user, which shows that the store was really created
    // under the reduced rights.
    ASSERT_EQ(::stat((mine / ".orvagit/ORVAGIT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
}

}  // namespace
}  // namespace ov::orvagit::test
