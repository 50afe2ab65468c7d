// Store layout, validation before reads, initialisation, HEAD and branch files, commit reads and history.

#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

// On a root without a store the readers answer with an empty optional or an empty list instead of
// failing the caller, so the reason for the emptiness is available only through checkRoot.
TEST(Repository, FolderWithoutStoreHasNothingToRead) {
    TempDir dir;
    Repository repo(dir.path());
    EXPECT_EQ(repo.checkRoot().message, "No initialized OrvaGit repository");
    EXPECT_FALSE(repo.activeBranch());
    EXPECT_FALSE(repo.head("main"));
    EXPECT_TRUE(repo.branches().empty());
    EXPECT_TRUE(repo.history(10).empty());
    // A missing folder and an empty path are rejected before the store is looked for, hence a
    // different message from the one for an existing folder without a store.
    EXPECT_EQ(Repository(dir / "missing").checkRoot().message, "Invalid repository root");
    EXPECT_EQ(Repository("").checkRoot().message, "Invalid repository root");
    // A branch without commits is written as a dash, so its file still has a line to parse.
    EXPECT_EQ(Repository::encodeHead(""), "-\n");
    // The path is plain text arithmetic and needs no store on disk: the first two characters name
    // the folder and the full id names the file. An id of one character serves as both.
    EXPECT_EQ(repo.objectPath("abcdef"), dir.path() / ".orvagit/objects/ab/abcdef");
    EXPECT_EQ(repo.objectPath("a"), dir.path() / ".orvagit/objects/a/a");
}

TEST(Repository, FreshStoreLayoutAndIdempotentInitialize) {
    Project p;
    const Repository& repo = p.repository;
    EXPECT_TRUE(repo.checkRoot().ok);
    EXPECT_EQ(readFile(repo.data() / "ORVAGIT"), "ORVAGIT1\n");
    EXPECT_EQ(readFile(repo.data() / "HEAD"), "main\n");
    EXPECT_EQ(readFile(repo.branchPath("main")), "-\n");
    for (const char* folder : {"objects", "commits", "branches", "deliveries"})
        EXPECT_TRUE(fs::is_directory(repo.data() / folder)) << folder;
    EXPECT_EQ(repo.activeBranch(), "main");
    // An engaged optional holding "" means the branch exists without a commit, while nullopt means
    // it could not be read. Callers must keep the two apart.
    EXPECT_EQ(repo.head("main"), "");
    EXPECT_EQ(repo.branches(), std::vector<std::string>{"main"});
    EXPECT_TRUE(repo.history(5).empty());

    // Comparing bytes alone would miss a rewrite with identical content, so the timestamp shows
    // that a second initialize leaves HEAD alone.
    const auto stamp = fs::last_write_time(repo.data() / "HEAD");
    EXPECT_TRUE(p.repository.initialize().ok);
    EXPECT_EQ(fs::last_write_time(repo.data() / "HEAD"), stamp);
    EXPECT_EQ(readFile(repo.data() / "ORVAGIT"), "ORVAGIT1\n");

    // Lost pieces are restored, nothing else touched; an existing HEAD is not read.
    fs::remove(repo.branchPath("main"));
    fs::remove_all(repo.data() / "deliveries");
    writeFile(repo.data() / "HEAD", "other\n");
    EXPECT_TRUE(p.repository.initialize().ok);
    EXPECT_EQ(readFile(repo.branchPath("main")), "-\n");
    EXPECT_TRUE(fs::is_directory(repo.data() / "deliveries"));
    EXPECT_EQ(readFile(repo.data() / "HEAD"), "other\n");
}

TEST(Repository, InitializeRefusals) {
    TempDir dir;
    EXPECT_EQ(Repository(dir / "missing").initialize().message, "Choose an existing project folder");
    // The links below point at this existing folder, so each is refused for being a link and not
    // for a dangling target.
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    EXPECT_EQ(Repository(dir / "linked").initialize().message, "Choose an existing project folder");

    fs::create_directories(dir / "p1");
    fs::create_directory_symlink(dir / "real", dir / "p1/.orvagit");
    EXPECT_EQ(Repository(dir / "p1").initialize().message, "Symlinked OrvaGit storage is forbidden");

    // The store folder is a real directory this time, which lets initialize get past the first
    // link check and reach the one on the subfolders.
    fs::create_directories(dir / "p2/.orvagit");
    fs::create_directory_symlink(dir / "real", dir / "p2/.orvagit/commits");
    EXPECT_EQ(Repository(dir / "p2").initialize().message, "Symlinked OrvaGit storage directory is forbidden");

    // The marker has to match byte for byte: a missing newline, a CRLF ending and another digit
    // are each refused.
    for (const char* marker : {"ORVAGIT1", "ORVAGIT1\r\n", "ORVAGIT2\n"}) {
        TempDir p;
        writeFile(p / ".orvagit/ORVAGIT", marker);
        Repository repo(p.path());
        EXPECT_EQ(repo.initialize().message, "Existing repository marker is invalid") << marker;
        // Only the marker was written by hand, and checkRoot fails when a store folder is missing,
        // so initialize had already created the folders by the time it refused.
        EXPECT_TRUE(repo.checkRoot().ok);  // the marker's content is not read there
    }
    // A regular file passes the link checks but occupies the folder's name, so the failure comes
    // from creating the directory.
    TempDir blocked;
    writeFile(blocked / ".orvagit/objects", "a file");
    EXPECT_EQ(Repository(blocked.path()).initialize().message, "Cannot create object store");
}

TEST(Repository, UnsafeStoreFoldersFailTheCheck) {
    Project p;
    fs::remove_all(p.repository.data() / "commits");
    EXPECT_EQ(p.repository.checkRoot().message, "Unsafe OrvaGit directory");
    // The link leads to a real folder inside the same store and is still refused, with the message
    // given for a missing folder.
    fs::create_directory_symlink(p.repository.data() / "objects", p.repository.data() / "commits");
    EXPECT_EQ(p.repository.checkRoot().message, "Unsafe OrvaGit directory");
    // HEAD itself is intact and names main; the reader returns nothing because the store's layout
    // is checked first.
    EXPECT_FALSE(p.repository.activeBranch());

    Project q;
    fs::remove(q.repository.data() / "ORVAGIT");
    // A linked marker counts as no marker, even though its target is a regular file.
    fs::create_symlink(q.repository.data() / "HEAD", q.repository.data() / "ORVAGIT");
    EXPECT_EQ(q.repository.checkRoot().message, "No initialized OrvaGit repository");
}

TEST(Repository, HeadAndBranchFileForms) {
    Project p;
    const Repository& repo = p.repository;
    struct Case {
        const char* head;
        std::optional<std::string> branch;
    };
    // LF, CRLF, no line ending and an extra blank line after the name are accepted. A name that
    // breaks the branch rules, or an empty file, yields nullopt.
    const Case cases[] = {{"main\r\n", "main"},    {"main\n\n", "main"}, {"main", "main"},
                          {"a/b\n", std::nullopt}, {"", std::nullopt},   {"x y\n", std::nullopt}};
    for (const Case& c : cases) {
        writeFile(repo.data() / "HEAD", c.head);
        EXPECT_EQ(repo.activeBranch(), c.branch) << c.head;
    }
    // One byte more than the 80 a branch name may have.
    writeFile(repo.data() / "HEAD", std::string(81, 'a') + "\n");
    EXPECT_FALSE(repo.activeBranch());
    writeFile(repo.data() / "HEAD", "main\n");

    const std::string id(64, 'c');
    // A head is either 64 lower-case hex digits or a single dash, with an optional line ending.
    // Upper case, 63 digits, an empty file and a double dash give nullopt, never "".
    const std::pair<std::string, std::optional<std::string>> heads[] = {{id + "\n", id},
                                                                        {id + "\r\n", id},
                                                                        {"-\n", ""},
                                                                        {"-", ""},
                                                                        {std::string(64, 'C') + "\n", std::nullopt},
                                                                        {std::string(63, 'c') + "\n", std::nullopt},
                                                                        {"", std::nullopt},
                                                                        {"--\n", std::nullopt}};
    for (const auto& [text, value] : heads) {
        writeFile(repo.branchPath("b"), text);
        EXPECT_EQ(repo.head("b"), value) << text;
    }
    // The name rule allows neither dots nor slashes, so a name cannot lead out of the branches
    // folder to HEAD.
    EXPECT_FALSE(repo.head("../HEAD"));
}

TEST(Repository, BranchesAreListedInByteOrderAndMalformedOnesLeftOut) {
    Project p;
    Repository& repo = p.repository;
    for (const char* name : {"zeta", "Zeta", "ab", "a", "A-1"}) EXPECT_TRUE(repo.branch(name).ok) << name;
    // Three entries are left out for three reasons: a head that does not parse, a name with a dot
    // despite valid content, and a directory in place of a file.
    writeFile(repo.branchPath("broken"), std::string(64, 'F') + "\n");
    writeFile(repo.branchPath("bad.name"), "-\n");
    fs::create_directory(repo.branchPath("folder"));
    // In byte order upper case sorts before lower case, so Zeta comes ahead of a.
    EXPECT_EQ(repo.branches(), (std::vector<std::string>{"A-1", "Zeta", "a", "ab", "main", "zeta"}));
}

TEST(Repository, BranchCreation) {
    Project p;
    Repository& repo = p.repository;
    EXPECT_EQ(repo.branch("main").message, "Branch already exists");
    EXPECT_TRUE(repo.branch("option-b").ok);
    // A new branch copies the head of the active one, which is still the dash because nothing has
    // been committed.
    EXPECT_EQ(readFile(repo.branchPath("option-b")), "-\n");
    // Creating a branch does not switch to it; HEAD stays as it was.
    EXPECT_EQ(repo.activeBranch(), "main");
    for (const char* bad : {"", "a/b", "..", "x.y"}) EXPECT_EQ(repo.branch(bad).message, "Invalid branch name") << bad;

    p.file("a.dwg", "one");
    const Commit first = p.commit("first");
    EXPECT_TRUE(repo.branch("after").ok);
    EXPECT_EQ(readFile(repo.branchPath("after")), first.id + "\n");

    // HEAD still names main, but the starting commit can no longer be taken from its file, so no
    // branch is created.
    writeFile(repo.branchPath("main"), "garbage\n");
    EXPECT_EQ(repo.branch("later").message, "Current branch is unreadable");
    // Here the refused name is the one in HEAD, not "later", although the message is the same as
    // for a bad argument.
    writeFile(repo.data() / "HEAD", "no/branch\n");
    EXPECT_EQ(repo.branch("later").message, "Invalid branch name");
}

TEST(Repository, ReadCommitAcceptsOnlyTheExactRecordUnderItsOwnId) {
    Project p;
    p.file("a.dwg", "one");
    const Commit c = p.commit("first");
    const std::string text = readFile(p.record(c.id));
    ASSERT_TRUE(p.repository.readCommit(c.id));
    EXPECT_FALSE(p.repository.readCommit(std::string(64, 'F')));
    std::string upper = c.id;
    // The cast is needed because toupper is undefined for negative char values other than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(p.repository.readCommit(upper));

    // Copied under another id's name.
    const std::string other(64, 'd');
    // The text is intact, but the id it yields is not the one in the file name, and that alone
    // makes it unreadable.
    writeFile(p.record(other), text);
    EXPECT_FALSE(p.repository.readCommit(other));

    // Altered message, and the same fields with other white space: neither is the record that was written.
    const std::string variants[] = {
        [&] {
            std::string t = text;
            const std::size_t m = t.find("message ") + 8;
            // Swapping between 6 and 7 guarantees a changed character whatever stood there, while
            // the record keeps its length.
            t[m] = t[m] == '6' ? '7' : '6';
            return t;
        }(),
        [&] {
            std::string t = text;
            // Offset 6 is the space after the six letters of "branch", so only the separator
            // changes and the field's value does not.
            t[t.find("branch ") + 6] = '\t';
            return t;
        }(),
        [&] {
            std::string t = text;
            t.insert(t.find("\nwhen"), "\r");
            return t;
        }(),
        [&] {
            std::string t = text;
            t.insert(t.find("\nwhen"), " extra");
            return t;
        }(),
        text.substr(0, text.size() - 1),
        text + "\n",
    };
    // Each variant overwrites the record under its true id. The last two drop the final byte and
    // add a newline, so the end of the text counts as well.
    for (const std::string& v : variants) {
        writeFile(p.record(c.id), v);
        EXPECT_FALSE(p.repository.readCommit(c.id)) << v;
    }
    // With the original bytes back the commit reads again, so the refusals came from the content
    // and left no lasting state.
    writeFile(p.record(c.id), text);
    EXPECT_TRUE(p.repository.readCommit(c.id));
}

TEST(Repository, HistoryWalksParentsNewestFirstAndStopsAtCyclesAndDamage) {
    Project p;
    p.file("a.dwg", "1");
    const Commit c1 = p.commit("one");
    p.file("a.dwg", "2");
    const Commit c2 = p.commit("two");
    p.file("a.dwg", "3");
    const Commit c3 = p.commit("three");
    // Collects messages, not ids, because the expected lists can then be written out in advance.
    const auto ids = [](const std::vector<Commit>& h) {
        std::vector<std::string> out;
        for (const Commit& c : h) out.push_back(c.message);
        return out;
    };
    EXPECT_EQ(ids(p.repository.history(100)), (std::vector<std::string>{"three", "two", "one"}));
    // The limit counts from the newest commit, and zero gives an empty list.
    EXPECT_EQ(ids(p.repository.history(1)), std::vector<std::string>{"three"});
    EXPECT_TRUE(p.repository.history(0).empty());
    EXPECT_EQ(c3.parent, c2.id);
    EXPECT_EQ(c1.parent, "");

    // A damaged ancestor silently ends the list before it.
    fs::remove(p.record(c1.id));
    EXPECT_EQ(ids(p.repository.history(100)), (std::vector<std::string>{"three", "two"}));

    // A record naming a parent that was never written ends the walk after itself. (A true cycle cannot be
    // built: ids are content digests.)
    Commit orphan;
    orphan.branch = "main";
    orphan.message = "orphan";
    orphan.nonce = randomId();
    orphan.parent = std::string(64, 'b');
    // The id is computed last because it is a digest of the other fields; changing one afterwards
    // would make the record unreadable under this id.
    orphan.id = commitId(orphan);
    writeFile(p.record(orphan.id), serialize(orphan));
    // The record is written by hand, so the branch file must be pointed at it too, otherwise
    // history would still start from "three".
    writeFile(p.repository.branchPath("main"), orphan.id + "\n");
    EXPECT_EQ(ids(p.repository.history(100)), std::vector<std::string>{"orphan"});
}

}  // namespace
}  // namespace ov::orvagit::test
