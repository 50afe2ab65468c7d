// The read-only drawing compare: commit and drawing choice, its refusals, the extraction folders (always in a
// private TMPDIR), the loader table, and the background loader's hand-over, cancel and shutdown.

#include "versions/compare.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/document/binary_format.h"
#include "core/document/view_fitting.h"
#include "import/dwg/dwg_import.h"
#include "test_support/blocked_thread.h"
#include "versions/store_commands.h"
#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

using Words = std::vector<std::string>;

// TMPDIR pointed at a fresh folder for the life of the object, so extraction folders can be counted.
class PrivateTmp {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change of the environment.
    PrivateTmp() {
        if (const char* old = ::getenv("TMPDIR")) old_ = old;
        point(dir_.path());
    }
    // The destructor body runs before the members are destroyed, so TMPDIR is switched back before
    // the folder it named goes away.
    ~PrivateTmp() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Changes the environment of the whole process, worker threads included. Tests also use it to
    // set a bad folder; the destructor restores the outer value whatever was set last.
    void point(const fs::path& folder) const { ::setenv("TMPDIR", folder.c_str(), 1); }
    const fs::path& path() const { return dir_.path(); }
    // Every entry whose name starts with the extraction prefix, stage folders included.
    std::set<std::string> extractions() const {
        std::set<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 can match only at the start of the name, which makes it a
            // prefix test.
            if (name.rfind("orvaline-mview-", 0) == 0) out.insert(name);
        }
        return out;
    }

private:
    TempDir dir_{"orv-compare-tmp"};
    // Empty when TMPDIR was not set at all, which differs from being set to an empty string.
    std::optional<std::string> old_;
};

// Draws vertical lines one unit apart, starting at x0. Tests tell committed versions apart by the
// number of lines. A failed save ends only this function, so the calling test runs on with the
// failure recorded.
void saveDrawing(const fs::path& file, int lines, double x0 = 0.0) {
    Document doc;
    for (int i = 0; i < lines; ++i) doc.geometry.addLine({x0 + i, 0.0}, {x0 + i, 10.0}, EntityStyle{});
    fs::create_directories(file.parent_path());
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(doc, file, &error)) << error;
}

// A project; the private TMPDIR is set after the project folder is made, so it lies outside it.
struct Fixture : Project {
    PrivateTmp tmp;
    // Handed to prepareCompare on each call, so a test may add or replace loaders between two
    // compares. It starts without entries of its own; native .ovbin drawings load even so.
    CompareLoaders loaders;

    void drawing(const std::string& relative, int lines, double x0 = 0.0) { saveDrawing(root() / relative, lines, x0); }
    // Runs the compare on the calling thread for a view of 800 by 600. On success out holds the
    // session, and with it the extraction folders, so a test must reset it before it expects those
    // to be gone.
    WorkflowReply compare(const Words& words, std::unique_ptr<CompareSession>& out, std::string_view active = {},
                          const std::function<bool()>& cancelled = {}) {
        return prepareCompare(repository, words, active, 800, 600, out, cancelled, loaders);
    }
    // For tests that need only the reply: the session dies on return, and its folders with it.
    WorkflowReply compare(const Words& words, std::string_view active = {}) {
        std::unique_ptr<CompareSession> out;
        return compare(words, out, active);
    }
};

// Two commits: c1 holds plans/a.ovbin and styles/pen.ctb; c2 changes a.ovbin and adds plans/b.ovbin.
struct TwoCommits : Fixture {
    Commit c1, c2;
    // From c1 to c2 two files differ: a.ovbin is modified and b.ovbin is added. pen.ctb stays the
    // same, so it is part of both snapshots but of no difference.
    TwoCommits() {
        drawing("plans/a.ovbin", 2);
        file("styles/pen.ctb", "pen");
        c1 = commit("first");
        drawing("plans/a.ovbin", 3);
        drawing("plans/b.ovbin", 1, 100);
        c2 = commit("second");
    }
    // Builds the success message, with ids cut to 9 digits. The count covers changed files of
    // every type, not just drawings.
    std::string ready(const std::string& path, const Commit& a, const Commit& b, int changed) const {
        return "MVIEW Compare ready (read-only): " + path + " | " + a.id.substr(0, 9) + " vs " + b.id.substr(0, 9) +
               " | " + std::to_string(changed) + " changed files";
    }
};

// A loader stand-in that can hold the worker inside a load until the test opens it.
struct Gate {
    // Guards the four members below, which the worker and the test thread share.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    // Counts loads begun since the gate was made and is never reset, so one complete compare of a
    // drawing held by both commits adds 2.
    int entered = 0;
    std::set<std::thread::id> threads;

    // The returned function keeps a pointer to this gate, so the gate must outlive every worker
    // that may still call it.
    CompareLoadFn loader() {
        return [this](Document& document, const fs::path& file, std::string* error) {
            std::unique_lock<std::mutex> lock(mutex);
            // Counted and announced before the wait, so that waitEntered can return while this
            // load is still held.
            ++entered;
            threads.insert(std::this_thread::get_id());
            cv.notify_all();
            // Waiting gives up the mutex, which lets the test thread call release() in the
            // meantime.
            cv.wait(lock, [&] { return open; });
            // Looked up only after the gate opens, so a load that was held also notices if its
            // extraction folder vanished while it waited.
            if (!fs::is_regular_file(file)) {
                *error = "no file";
                return false;
            }
            document.geometry.addLine({0, 0}, {5, 5}, EntityStyle{});
            return true;
        };
    }
    // Does not wait for anything: loads that reach the gate from now on stop there until
    // release().
    void close() {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    void waitEntered(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        // The time limit turns a worker that never arrives into a failure instead of a hang. The
        // assertion leaves only this function, not the test that called it.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return entered >= n; }));
    }
};

// Two commits of plans/a.dxf, read by the gate's loader.
struct DxfCommits : Fixture {
    Gate gate;
    Commit c1, c2;
    // The contents need only differ so that the second commit records a change; the gate's loader
    // checks that the file exists but does not read it.
    DxfCommits() {
        file("plans/a.dxf", "one");
        file("notes.ctb", "n");
        c1 = commit("first");
        file("plans/a.dxf", "two");
        c2 = commit("second");
        loaders.byExtension[".dxf"] = gate.loader();
    }
};

// Waits for the worker to end before taking, so an empty return means that no result was kept, not
// that it is still on its way. busy() must be false by then even though a result may be waiting.
std::optional<AsyncCompareLoader::Result> finish(AsyncCompareLoader& loader) {
    loader.waitIdle();
    EXPECT_FALSE(loader.busy());
    return loader.take();
}

TEST(CompareExtension, FourDrawingTypesInAnyCase) {
    // Only the last path component counts, so "a.dwg/b" is refused. ".dwg" is a name that starts
    // with a dot and has no extension, and "plans/" has no file name at all.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.dwg", true},  {"plans/A.DWG", true}, {"a.Ovbin", true}, {"a.dxf", true},   {"x/y/a.3DM", true},
        {"a.ctb", false}, {"a.dwt", false},      {"a", false},      {".dwg", false},   {"a.dwg.bak", false},
        {"a.", false},    {"a.dwg/b", false},    {"", false},       {"plans/", false}, {"a.dwgx", false}};
    for (const auto& [path, expected] : cases) EXPECT_EQ(compareDrawingExtension(path), expected) << path;
}

TEST(CompareRef, ParentOfHeadAndSnapshotForms) {
    Fixture f;
    std::vector<Commit> c;
    f.drawing("a.ovbin", 1);
    c.push_back(f.commit("one"));
    EXPECT_FALSE(resolveCompareRef(f.repository, "HEAD~1"));  // one commit has no parent
    for (int i = 2; i <= 3; ++i) {
        f.drawing("a.ovbin", i);
        c.push_back(f.commit("more"));
    }
    std::string upper = c[0].id;
    // toupper is undefined for negative values, hence the detour through unsigned char.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // c[2] is the head. Only the spellings HEAD and head are known, with "~1" as the one step
    // back; branch names do not count. An id prefix needs at least 7 digits, so the same id cut to
    // 6 gives nothing.
    std::vector<std::pair<std::string, std::optional<std::string>>> cases = {{"HEAD", c[2].id},
                                                                             {"head", c[2].id},
                                                                             {"HEAD~1", c[1].id},
                                                                             {"head~1", c[1].id},
                                                                             {c[0].id.substr(0, 7), c[0].id},
                                                                             {c[1].id, c[1].id},
                                                                             {"Head~1", std::nullopt},
                                                                             {"HEAD~2", std::nullopt},
                                                                             {"HEAD~0", std::nullopt},
                                                                             {"HEAD~", std::nullopt},
                                                                             {"HEAD^", std::nullopt},
                                                                             {"Head", std::nullopt},
                                                                             {"main", std::nullopt},
                                                                             {c[0].id.substr(0, 6), std::nullopt},
                                                                             {std::string(64, 'a'), std::nullopt},
                                                                             {"", std::nullopt}};
    // An id in capitals is refused; a prefix of digits only has no capitals and names its commit.
    cases.emplace_back(upper, std::nullopt);
    const std::string upperPrefix = upper.substr(0, 7);
    // About one prefix in 27 consists of decimal digits alone, (10/16)^7, and is then unchanged by
    // the upper-casing. The expectation has to follow the id at hand or the test would fail now
    // and then.
    cases.emplace_back(upperPrefix, upperPrefix == c[0].id.substr(0, 7) ? std::optional(c[0].id) : std::nullopt);
    for (const auto& [ref, expected] : cases) EXPECT_EQ(resolveCompareRef(f.repository, ref), expected) << ref;
}

// Commit records written by hand along one chain until two ids share their first 7 digits; only the stretch
// from the older twin to the head is kept, so the history has exactly that ambiguity.
TEST(CompareRef, AmbiguousPrefixResolvesToNothing) {
    Fixture f;
    std::vector<Commit> chain;
    // Maps the first 7 digits of an id to its index in chain.
    std::map<std::string, std::size_t> seen;
    Commit next;
    next.parent = std::string(64, '0');
    next.branch = "main";
    next.message = "chain";
    std::size_t older = 0;
    // Seven hex digits allow 16^7, about 268 million, prefixes, so two ids can be expected to
    // collide after roughly 20 thousand records. The loop has no other end.
    for (std::uint64_t n = 0;; ++n) {
        // Nonce and time depend on n alone, so each run builds the same chain and finds the same
        // twins.
        next.nonce = sha256(std::to_string(n));
        next.when = 1000 + n;
        next.id = std::string(64, '0');
        next.id = commitId(next);
        chain.push_back(next);
        // emplace leaves an existing entry untouched, so on a repeated prefix the iterator still
        // points to the older twin's index.
        const auto [it, fresh] = seen.emplace(next.id.substr(0, 7), chain.size() - 1);
        if (!fresh) {
            older = it->second;
            break;
        }
        next.parent = next.id;
    }
    ASSERT_EQ(serialize(chain[0]).rfind("ORVGIT2", 0), 0u);
    // Records before the older twin are not written, so the oldest one on disk names a parent that
    // the store does not have.
    for (std::size_t i = older; i < chain.size(); ++i)
        writeFile(f.repository.data() / "commits" / (chain[i].id + ".og"), serialize(chain[i]));
    ASSERT_TRUE(atomicText(f.repository.branchPath("main"), Repository::encodeHead(chain.back().id), true).ok);
    // Confirms that history follows the handmade records from the head and ends at that absent
    // parent, with both twins included.
    ASSERT_EQ(f.repository.history(1000000).size(), chain.size() - older);

    const std::string twin = chain.back().id.substr(0, 7);
    ASSERT_EQ(chain[older].id.substr(0, 7), twin);
    EXPECT_FALSE(resolveCompareRef(f.repository, twin));
    // Twenty digits are enough to tell the twins apart, so the longer prefix resolves although the
    // short one does not.
    EXPECT_EQ(resolveCompareRef(f.repository, chain.back().id.substr(0, 20)), chain.back().id);
    EXPECT_EQ(f.compare({"GITCOMPARE", twin, "HEAD"}).message, "Cannot resolve requested Commit IDs");
}

TEST(Compare, CommitAndDrawingChoice) {
    TwoCommits t;
    struct Case {
        Words words;
        std::string active;
        const Commit* first;
        const Commit* second;
        std::string path;
        bool firstPresent;
    };
    // Without a usable active drawing the first changed drawing in path order is taken, here
    // plans/a.ovbin. An active path that neither commit holds, or that is no drawing, is passed
    // over without an error.
    const std::vector<Case> cases = {
        {{"GITCOMPARE"}, "", &t.c1, &t.c2, "plans/a.ovbin", true},
        {{"GITCOMPARE", "HEAD~1", "HEAD"}, "", &t.c1, &t.c2, "plans/a.ovbin", true},
        {{"GITCOMPARE", "head~1", "head"}, "", &t.c1, &t.c2, "plans/a.ovbin", true},
        {{"GITCOMPARE", "HEAD", "HEAD~1"}, "", &t.c2, &t.c1, "plans/a.ovbin", true},
        {{"GITCOMPARE", t.c1.id.substr(0, 7), t.c2.id}, "", &t.c1, &t.c2, "plans/a.ovbin", true},
        // The active drawing wins when one of the commits holds it; a drawing only in the second is still ok.
        {{"GITCOMPARE"}, "plans/b.ovbin", &t.c1, &t.c2, "plans/b.ovbin", false},
        {{"GITCOMPARE"}, "plans/gone.ovbin", &t.c1, &t.c2, "plans/a.ovbin", true},
        {{"GITCOMPARE"}, "styles/pen.ctb", &t.c1, &t.c2, "plans/a.ovbin", true},
        // A named drawing beats the active one.
        {{"GITCOMPARE", "HEAD~1", "HEAD", "plans/b.ovbin"}, "plans/a.ovbin", &t.c1, &t.c2, "plans/b.ovbin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] + " " + c.active : c.active);
        std::unique_ptr<CompareSession> s;
        const WorkflowReply r = t.compare(c.words, s, c.active);
        ASSERT_TRUE(r.handled && r.ok) << r.message;
        EXPECT_TRUE(r.folder.empty());
        EXPECT_EQ(r.message, t.ready(c.path, *c.first, *c.second, 2));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->drawingPath, c.path);
        EXPECT_EQ(s->sides[0].commit, c.first->id);
        EXPECT_EQ(s->sides[1].commit, c.second->id);
        EXPECT_EQ(s->changes.size(), 2u);
        // A commit that lacks the drawing leaves its side empty: no document and no extraction
        // folder. That is why the folder count below is 1 for such a case and 2 otherwise.
        EXPECT_EQ(s->sides[0].present, c.firstPresent);
        EXPECT_EQ(static_cast<bool>(s->sides[0].document), c.firstPresent);
        EXPECT_EQ(s->sides[0].tempFolder.empty(), !c.firstPresent);
        ASSERT_TRUE(s->sides[1].present && s->sides[1].document);
        // Each side's folder holds that commit's complete snapshot.
        const auto checkSnapshot = [](const CompareSide& side, const Commit& commit) {
            if (side.tempFolder.empty()) return;
            EXPECT_EQ(side.tempFolder.parent_path(), fs::path(::getenv("TMPDIR")));
            // Hashes each tracked file, not just the compared drawing, so an incomplete extraction
            // would show.
            for (const TrackedFile& f : commit.files) EXPECT_EQ(sha256(readFile(side.tempFolder / f.path)), f.sha256);
        };
        checkSnapshot(s->sides[0], *c.first);
        checkSnapshot(s->sides[1], *c.second);
        EXPECT_EQ(t.tmp.extractions().size(), c.firstPresent ? 2u : 1u);
        // The session owns its extraction folders; destroying it is what removes them.
        s.reset();
        EXPECT_TRUE(t.tmp.extractions().empty());
    }

    // The loaded documents are the committed drawings, not the working tree's.
    std::unique_ptr<CompareSession> s;
    ASSERT_TRUE(t.compare({"GITCOMPARE"}, s).ok);
    // a.ovbin was committed with 2 lines and then with 3, so the counts show that each side read
    // its own commit.
    EXPECT_EQ(s->sides[0].document->geometry.liveCount(), 2u);
    EXPECT_EQ(s->sides[1].document->geometry.liveCount(), 3u);

    // Same commit twice: nothing changed. No drawing changed: the second commit's first drawing.
    EXPECT_EQ(t.compare({"GITCOMPARE", "HEAD", "HEAD"}).message, t.ready("plans/a.ovbin", t.c2, t.c2, 0));
    t.file("styles/pen.ctb", "pen 2");
    const Commit c3 = t.commit("pens");
    // With no refs given the pair is again the parent of the head and the head, which the new
    // commit has moved on to c2 and c3. Its one changed file is no drawing but still counts.
    EXPECT_EQ(t.compare({"GITCOMPARE"}).message, t.ready("plans/a.ovbin", t.c2, c3, 1));
}

TEST(Compare, RefusalsLeaveTheOutputAndTheTemporaryFolderAlone) {
    TwoCommits t;
    const std::string usage = "GITCOMPARE [<old> <new> [drawing path]]; e.g. GITCOMPARE HEAD~1 HEAD plans/floor.dwg";
    const std::string unresolved = "Cannot resolve requested Commit IDs";
    const std::string badPath = "MVIEW Compare requires a relative .dwg/.dxf/.ovbin/.3dm drawing path";
    // One ref alone or a fourth argument gives the usage text. Paths are judged as written: an
    // absolute path is refused even if it lies in the project, and so is "plans/../plans/a.ovbin",
    // although it would lead to a committed drawing.
    const std::vector<std::pair<Words, std::string>> cases = {
        {{"GITCOMPARE", "HEAD"}, usage},
        {{"GITCOMPARE", "HEAD~1", "HEAD", "plans/a.ovbin", "more"}, usage},
        {{"GITCOMPARE", "Head~1", "HEAD"}, unresolved},
        {{"GITCOMPARE", "HEAD~2", "HEAD"}, unresolved},
        {{"GITCOMPARE", "HEAD", "deadbeef"}, unresolved},
        {{"GITCOMPARE", "HEAD~1", "HEAD", "/plans/a.ovbin"}, badPath},
        {{"GITCOMPARE", "HEAD~1", "HEAD", (t.root() / "plans/a.ovbin").string()}, badPath},
        {{"GITCOMPARE", "HEAD~1", "HEAD", "plans/../plans/a.ovbin"}, badPath},
        {{"GITCOMPARE", "HEAD~1", "HEAD", "./plans/a.ovbin"}, badPath},
        {{"GITCOMPARE", "HEAD~1", "HEAD", "styles/pen.ctb"}, badPath},
        {{"GITCOMPARE", "HEAD~1", "HEAD", ""}, badPath},
        {{"GITCOMPARE", "HEAD~1", "HEAD", "plans/c.ovbin"}, "Drawing is not present in either Commit"},
        // Upper case passes the type test but must match the committed path byte for byte.
        {{"GITCOMPARE", "HEAD~1", "HEAD", "PLANS/A.OVBIN"}, "Drawing is not present in either Commit"},
    };
    for (const auto& [words, message] : cases) {
        // Starts with a session already in place, so the pointer comparison below proves that a
        // refusal neither replaces nor clears what the caller holds.
        auto kept = std::make_unique<CompareSession>();
        CompareSession* const before = kept.get();
        const WorkflowReply r = t.compare(words, kept);
        EXPECT_TRUE(r.handled && !r.ok) << message;
        EXPECT_EQ(r.message, message) << words.back();
        EXPECT_EQ(kept.get(), before);
    }
    EXPECT_TRUE(t.tmp.extractions().empty());

    // Not this command: neither handled nor ok.
    for (const Words& w : {Words{}, Words{"gitcompare"}, Words{"GITCOMPARE2"}, Words{"GITSTATUS"}}) {
        // The command word must match exactly, case included. With handled false and no message
        // the caller can tell a foreign command from a refused one.
        const WorkflowReply r = t.compare(w);
        EXPECT_FALSE(r.handled || r.ok);
        EXPECT_TRUE(r.message.empty());
    }

    Fixture one;
    // An empty project and one with a single commit get the same answer, since both lack a pair to
    // compare.
    EXPECT_EQ(one.compare({"GITCOMPARE"}).message, "Create at least two Commits before MVIEW Compare");
    one.drawing("a.ovbin", 1);
    one.commit("only");
    EXPECT_EQ(one.compare({"GITCOMPARE"}).message, "Create at least two Commits before MVIEW Compare");

    // Two commits without any drawing of the four types.
    Fixture plain;
    plain.file("pen.ctb", "1");
    plain.commit("a");
    plain.file("pen.ctb", "2");
    plain.commit("b");
    EXPECT_EQ(plain.compare({"GITCOMPARE"}).message, badPath);
}

TEST(Compare, BrokenBlobsTemporaryFolderAndLoadFailures) {
    TwoCommits t;
    // A wrong temporary folder: inside the project, or missing.
    fs::create_directories(t.root() / "tmp");
    t.tmp.point(t.root() / "tmp");
    EXPECT_EQ(t.compare({"GITCOMPARE"}).message,
              "MVIEW snapshot extraction refused: Output folder overlaps live repository");
    // The refusal has to come before anything is written, or the extraction would leave files in
    // the live project.
    EXPECT_TRUE(fs::is_empty(t.root() / "tmp"));
    fs::remove(t.root() / "tmp");
    t.tmp.point(t.tmp.path() / "missing");
    EXPECT_EQ(t.compare({"GITCOMPARE"}).message, "MVIEW cannot locate temporary snapshot storage");
    // Back to the good folder, or each compare below would fail for this reason instead of its
    // own.
    t.tmp.point(t.tmp.path());

    // A broken blob of another tracked file stops the extraction of the commits that hold it.
    const std::string pen = t.c1.files[1].sha256;
    // Files are listed in path order, so index 1 is the pen table. The assertion guards that index
    // before the test damages the blob.
    ASSERT_EQ(t.c1.files[1].path, "styles/pen.ctb");
    const std::string penBytes = readFile(t.repository.objectPath(pen));
    writeFile(t.repository.objectPath(pen), "PEN");  // same size, other bytes
    // Refused although the compared drawing is intact, because a side extracts its commit's whole
    // snapshot. With the size unchanged, only the hash can reveal the damage.
    EXPECT_EQ(t.compare({"GITCOMPARE"}).message,
              "MVIEW snapshot extraction refused: Corrupted snapshot blob: styles/pen.ctb");
    writeFile(t.repository.objectPath(pen), penBytes);

    // The compared drawing's own blob: the second commit's copy of plans/a.ovbin.
    const fs::path blob = t.repository.objectPath(t.c2.files[0].sha256);
    ASSERT_EQ(t.c2.files[0].path, "plans/a.ovbin");
    const std::string bytes = readFile(blob);
    writeFile(blob, bytes.substr(0, bytes.size() / 2));
    // Damage to the compared drawing itself gets a message of its own, and the same one whether
    // the blob is cut short or gone.
    EXPECT_EQ(t.compare({"GITCOMPARE"}).message, "Missing or corrupted compared drawing: plans/a.ovbin");
    fs::remove(blob);
    EXPECT_EQ(t.compare({"GITCOMPARE"}).message, "Missing or corrupted compared drawing: plans/a.ovbin");
    writeFile(blob, bytes);
    EXPECT_TRUE(t.compare({"GITCOMPARE"}).ok);
    EXPECT_TRUE(t.tmp.extractions().empty());

    // A drawing the native reader refuses, in the second commit only, and drawing types without a loader.
    t.file("plans/c.ovbin", "not a drawing");
    // These contents never reach an importer: without an entry in the loader table such a type is
    // refused.
    t.file("d.dwg", "dwg");
    t.file("d.dxf", "dxf");
    t.file("d.3dm", "3dm");
    t.commit("third");
    // HEAD~1 does not hold c.ovbin, so the first side is empty and the failure carries the number
    // 2.
    const WorkflowReply bad = t.compare({"GITCOMPARE", "HEAD~1", "HEAD", "plans/c.ovbin"});
    const std::string prefix = "Read-only MVIEW import failed (2): ";
    ASSERT_EQ(bad.message.substr(0, prefix.size()), prefix);
    // The reader's own wording is left open; there only has to be some reason after the prefix.
    EXPECT_GT(bad.message.size(), prefix.size());
    for (const auto& [path, kind] :
         std::vector<std::pair<std::string, std::string>>{{"d.dwg", "DWG"}, {"d.dxf", "DXF"}, {"d.3dm", "3DM"}})
        EXPECT_EQ(t.compare({"GITCOMPARE", "HEAD", "HEAD", path}).message,
                  "Read-only MVIEW import failed (1): " + kind + " import is not available in this build.");
    EXPECT_TRUE(t.tmp.extractions().empty());
}

TEST(Compare, LoaderTableSnapSwitchesAndView) {
    Fixture f;
    std::vector<std::pair<std::string, fs::path>> calls;  // extension, file
    const auto loaderFor = [&](const std::string& ext, bool ok) -> CompareLoadFn {
        // ext is copied because the loader outlives this call and its parameter, while calls is
        // shared so that all loaders append to one list.
        return [&calls, ext, ok](Document& document, const fs::path& file, std::string* error) {
            calls.emplace_back(ext, file);
            if (!ok) {
                *error = "cannot read " + file.filename().string();
                return false;
            }
            // The drawing's content decides its extent: "<minX> <maxX>".
            std::istringstream in(readFile(file));
            double a = 0, b = 0;
            in >> a >> b;
            document.geometry.addLine({a, 0.0}, {b, 10.0}, EntityStyle{});
            return true;
        };
    };
    // The keys are lower case with the dot, and "A.DWG" below must still find its loader.
    f.loaders.byExtension[".dwg"] = loaderFor(".dwg", true);
    f.loaders.byExtension[".dxf"] = loaderFor(".dxf", true);
    f.loaders.byExtension[".3dm"] = loaderFor(".3dm", true);
    f.file("A.DWG", "0 10");
    f.file("b.dxf", "0 10");
    f.file("c.3dm", "0 10");
    f.file("e.dxf", "0 10");
    const Commit c1 = f.commit("one");
    f.file("A.DWG", "40 100");
    f.file("b.dxf", "40 100");
    f.file("c.3dm", "40 100");
    f.file("e.dxf", "1 2");
    const Commit c2 = f.commit("two");

    for (const std::string path : {"A.DWG", "b.dxf", "c.3dm"}) {
        calls.clear();
        std::unique_ptr<CompareSession> s;
        const WorkflowReply r = f.compare({"GITCOMPARE", "HEAD~1", "HEAD", path}, s);
        ASSERT_TRUE(r.ok) << r.message;
        const std::string ext = path == "A.DWG" ? ".dwg" : path.substr(path.size() - 4);
        ASSERT_EQ(calls.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(calls[i].first, ext);
            // The loader is given the extracted copy, first side first, and not the file in the
            // project.
            EXPECT_EQ(calls[i].second, s->sides[i].tempFolder / path);
            const Document& d = *s->sides[i].document;
            // An imported DWG or DXF drawing opens with its drafting aids off; other types keep theirs.
            const bool aids = ext == ".3dm";
            EXPECT_EQ(d.snapMaster, aids);
            EXPECT_EQ(d.gridSnap, aids);
            EXPECT_EQ(d.objectSnap, aids);
        }
        // One view around both drawings: x 0 .. 100, y 0 .. 10.
        Aabb2 both;
        // Side one spans x 0 to 10 and side two 40 to 100, so a fit around just one of them would
        // give another centre and scale.
        both.expand(Vec2{0, 0});
        both.expand(Vec2{100, 10});
        const ViewFit fit = fitView(both, 800, 600, 0.82);
        EXPECT_DOUBLE_EQ(s->view.center.x, fit.center.x);
        EXPECT_DOUBLE_EQ(s->view.center.y, fit.center.y);
        EXPECT_DOUBLE_EQ(s->view.scale, fit.scale);
        // 800 / 100 is 8 and 600 / 10 is 60; the smaller one limits the fit, and the margin factor
        // 0.82 brings it to 6.56.
        EXPECT_DOUBLE_EQ(s->view.scale, 8.0 * 0.82);
    }

    // The loader's error passes through with the side number; the first side's work is discarded.
    f.loaders.byExtension[".dxf"] = loaderFor(".dxf", false);
    EXPECT_EQ(f.compare({"GITCOMPARE", "HEAD~1", "HEAD", "e.dxf"}).message,
              "Read-only MVIEW import failed (1): cannot read e.dxf");
    // The first call succeeds and the second fails, so the error must carry side number 2 and the
    // folder of the side already loaded must go too.
    int seen = 0;
    f.loaders.byExtension[".dxf"] = [&](Document&, const fs::path&, std::string* error) {
        if (++seen == 1) return true;
        *error = "second";
        return false;
    };
    EXPECT_EQ(f.compare({"GITCOMPARE", "HEAD~1", "HEAD", "e.dxf"}).message,
              "Read-only MVIEW import failed (2): second");
    EXPECT_TRUE(f.tmp.extractions().empty());

    // Nothing visible on either side: the default view.
    f.loaders.byExtension[".dxf"] = [](Document&, const fs::path&, std::string*) { return true; };
    std::unique_ptr<CompareSession> s;
    ASSERT_TRUE(f.compare({"GITCOMPARE", "HEAD~1", "HEAD", "e.dxf"}, s).ok);
    // Empty documents have no extent to fit, so the view falls back to the origin at scale 1.
    EXPECT_EQ(s->view.center.x, 0.0);
    EXPECT_EQ(s->view.center.y, 0.0);
    EXPECT_EQ(s->view.scale, 1.0);
    (void)c1;
    (void)c2;
}

TEST(Compare, CancelAtEachStepRemovesEveryFolder) {
    TwoCommits t;
    // A name with ".stage-" marks an extraction still being written; a finished folder does not
    // carry it.
    const auto stage = [&] {
        for (const std::string& name : t.tmp.extractions())
            if (name.find(".stage-") != std::string::npos) return true;
        return false;
    };
    // During the second side's extraction: one finished folder beside a stage folder.
    std::size_t published = 0;
    // Serves as the cancel callback and is called from inside the compare, so it decides by what
    // lies on disk at that moment.
    const auto secondExtraction = [&] {
        if (!stage()) return false;
        // Reset on each call because the callback is polled many times and would otherwise add up
        // earlier counts.
        published = 0;
        for (const std::string& name : t.tmp.extractions()) published += name.find(".stage-") == std::string::npos;
        return published == 1;
    };
    std::unique_ptr<CompareSession> out;
    WorkflowReply r = t.compare({"GITCOMPARE"}, out, {}, secondExtraction);
    EXPECT_EQ(r.message, "MVIEW snapshot extraction refused: Snapshot export cancelled");
    // Both extractions share one cancel message, so this count is the proof that the stop came
    // during the second.
    EXPECT_EQ(published, 1u);
    EXPECT_FALSE(out);
    EXPECT_TRUE(t.tmp.extractions().empty());

    // At entry, and once the first side is loaded.
    EXPECT_EQ(t.compare({"GITCOMPARE"}, out, {}, [] { return true; }).message, "MVIEW Compare cancelled");
    int loads = 0;
    // Always succeeds, as the counter is already above 0 when compared. The counter then triggers
    // the cancel, so the second side must not be loaded and loads stays at 1.
    t.loaders.byExtension[".dxf"] = [&](Document&, const fs::path&, std::string*) { return ++loads > 0; };
    t.file("x.dxf", "1");
    t.commit("x");
    t.file("x.dxf", "2");
    t.commit("y");
    r = t.compare({"GITCOMPARE"}, out, {}, [&] { return loads > 0; });
    EXPECT_EQ(r.message, "MVIEW Compare cancelled");
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(t.tmp.extractions().empty());
}

// Nothing the compare does, finished, failed or cancelled, changes a byte of the project or its store, and the
// store still verifies. The DXF side goes through the real importer with the options the program uses.
TEST(Compare, ProjectAndStoreStayByteIdentical) {
    Fixture f;
    f.loaders.byExtension[".dxf"] = [](Document& document, const fs::path& file, std::string* error) {
        DwgImportOptions options;
        // The check of the extraction folders further down depends on the importer adding nothing
        // beside the drawing.
        options.snapshotSource = false;
        return DwgImport::importDxf(document, file, options, nullptr, error);
    };
    fs::create_directories(f.root() / "site");
    fs::copy_file(fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad/wt16.dxf", f.root() / "site/wt16.dxf");
    f.drawing("plans/a.ovbin", 4);
    f.commit("one");
    // Another drawing's content goes under the same name, so the second commit records
    // site/wt16.dxf as modified.
    fs::copy_file(fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad/ve14.dxf", f.root() / "site/wt16.dxf",
                  fs::copy_options::overwrite_existing);
    f.drawing("plans/a.ovbin", 5);
    f.commit("two");

    // Maps each relative path to its full content. Folders and other entries get a marker, so even
    // a new empty folder would make the maps differ.
    const auto tree = [&] {
        std::map<std::string, std::string> out;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(f.root()))
            out[fs::relative(e.path(), f.root()).string()] =
                e.is_regular_file() ? readFile(e.path()) : std::string(e.is_directory() ? "<dir>" : "<other>");
        return out;
    };
    std::unique_ptr<Repository> attached = std::make_unique<Repository>(f.root());
    const std::string verified = maintenanceCommand(attached.get(), {"GITVERIFY"}).message;
    ASSERT_EQ(verified.rfind("OrvaGit integrity OK", 0), 0u) << verified;
    // Read after the first GITVERIFY, so the comparison at the end covers what the compares do and
    // not that first check.
    const auto before = tree();

    std::unique_ptr<CompareSession> s;
    const WorkflowReply dxf = f.compare({"GITCOMPARE", "HEAD~1", "HEAD", "site/wt16.dxf"}, s);
    ASSERT_TRUE(dxf.ok) << dxf.message;
    EXPECT_GT(s->sides[0].document->geometry.liveCount(), 0u);
    EXPECT_GT(s->sides[1].document->geometry.liveCount(), 0u);
    // The extraction folder holds exactly the snapshot: the import added no store or file there.
    for (const CompareSide& side : s->sides) {
        std::set<std::string> inside;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(side.tempFolder))
            if (e.is_regular_file()) inside.insert(fs::relative(e.path(), side.tempFolder).string());
        EXPECT_EQ(inside, (std::set<std::string>{"plans/a.ovbin", "site/wt16.dxf"}));
    }
    s.reset();
    EXPECT_TRUE(f.compare({"GITCOMPARE", "HEAD~1", "HEAD", "plans/a.ovbin"}, s, {}).ok);
    s.reset();
    int checks = 0;
    // The callback says yes from its fifth call on, which stops the compare somewhere in the
    // middle.
    EXPECT_FALSE(f.compare({"GITCOMPARE"}, s, {}, [&] { return ++checks > 4; }).ok);
    {
        AsyncCompareLoader loader(f.loaders);
        // Rounds 1, 3 and 5 are cancelled at once, and the requests of rounds 0, 2 and 4 are
        // replaced by the next start, so abandoned work piles up as it would under an impatient
        // user.
        for (int i = 0; i < 6; ++i) {
            loader.start(f.root(), {"GITCOMPARE"}, "site/wt16.dxf", 400, 300);
            if (i % 2) loader.cancel();
        }
        loader.cancel();
        loader.waitIdle();
        // After all the abandoned requests a new one must still complete. Its result is destroyed
        // at the end of this block, before the folders are counted.
        loader.start(f.root(), {"GITCOMPARE", "HEAD", "HEAD~1"}, "", 400, 300);
        const auto result = finish(loader);
        ASSERT_TRUE(result && result->reply.ok) << (result ? result->reply.message : "none");
    }
    EXPECT_TRUE(f.tmp.extractions().empty());
    // Compares the maps inside EXPECT_TRUE, so a mismatch does not print the whole project's
    // bytes.
    EXPECT_TRUE(before == tree());
    EXPECT_EQ(maintenanceCommand(attached.get(), {"GITVERIFY"}).message, verified);
}

TEST(CompareLoader, OneLoadHandsOverOnce) {
    TwoCommits t;
    AsyncCompareLoader loader(t.loaders);
    EXPECT_FALSE(loader.busy());
    EXPECT_FALSE(loader.take());
    // The root is spelled with a detour through "..", which must lead to the same repository and
    // the same reply.
    loader.start(t.root() / "plans" / "..", {"GITCOMPARE"}, "plans/b.ovbin", 800, 600);
    auto result = finish(loader);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->reply.message, t.ready("plans/b.ovbin", t.c1, t.c2, 2));
    ASSERT_TRUE(result->session);
    EXPECT_TRUE(result->session->sides[1].present);
    EXPECT_FALSE(loader.take());
    // b.ovbin exists only in the second commit, so there is a single folder. It outlives take(),
    // because the result now owns it.
    EXPECT_EQ(t.tmp.extractions().size(), 1u);
    result.reset();
    EXPECT_TRUE(t.tmp.extractions().empty());

    // A failure is a result too, without a session.
    loader.start(t.root(), {"GITCOMPARE", "HEAD"}, "", 800, 600);
    result = finish(loader);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->reply.ok);
    EXPECT_FALSE(result->session);
}

TEST(CompareLoader, TwoQuickStartsGiveOneResultFromOneWorker) {
    DxfCommits d;
    AsyncCompareLoader loader(d.loaders);
    // Closing the gate first holds the worker at a known point, so the second start is sure to
    // arrive during a load.
    d.gate.close();
    loader.start(d.root(), {"GITCOMPARE"}, "", 800, 600);
    d.gate.waitEntered(1);
    loader.start(d.root(), {"GITCOMPARE", "HEAD", "HEAD~1"}, "", 800, 600);
    EXPECT_TRUE(loader.busy());
    d.gate.release();
    auto result = finish(loader);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->reply.ok);
    EXPECT_EQ(result->session->sides[0].commit, d.c2.id);  // the second request's order
    EXPECT_FALSE(loader.take());
    // Reading the gate without its mutex is possible here because finish() has waited for the
    // worker to end.
    EXPECT_EQ(d.gate.threads.size(), 1u);
    // One load for the first request plus two sides for the second make 3; a full first compare
    // would have made 4.
    EXPECT_EQ(d.gate.entered, 3);  // the first load stopped after its first side
    // Only the result's two folders remain.
    EXPECT_EQ(d.tmp.extractions(), (std::set<std::string>{result->session->sides[0].tempFolder.filename().string(),
                                                          result->session->sides[1].tempFolder.filename().string()}));
    result.reset();
    EXPECT_TRUE(d.tmp.extractions().empty());
}

TEST(CompareLoader, StartDropsAWaitingResultUnseen) {
    TwoCommits t;
    AsyncCompareLoader loader(t.loaders);
    loader.start(t.root(), {"GITCOMPARE"}, "", 800, 600);
    loader.waitIdle();
    // The names are kept because a count alone could not tell the first result's folders from the
    // new ones: both requests leave two.
    const std::set<std::string> first = t.tmp.extractions();
    EXPECT_EQ(first.size(), 2u);
    loader.start(t.root(), {"GITCOMPARE", "HEAD", "HEAD", "plans/b.ovbin"}, "", 800, 600);
    auto result = finish(loader);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->reply.message, t.ready("plans/b.ovbin", t.c2, t.c2, 0));
    const std::set<std::string> now = t.tmp.extractions();
    EXPECT_EQ(now.size(), 2u);
    // No old name may be left, so the waiting result was destroyed together with its folders.
    for (const std::string& name : first) EXPECT_EQ(now.count(name), 0u);
}

TEST(CompareLoader, CancelDuringALoadAndTakeAfterCancelGiveNothing) {
    DxfCommits d;
    AsyncCompareLoader loader(d.loaders);
    d.gate.close();
    loader.start(d.root(), {"GITCOMPARE"}, "", 800, 600);
    d.gate.waitEntered(1);
    loader.cancel();
    // busy() tells whether a result is still to come, not whether the thread runs: the worker sits
    // at the closed gate at this moment.
    EXPECT_FALSE(loader.busy());  // draining
    d.gate.release();
    // Waits until the worker has left the load; only then can the folder check below be relied on.
    EXPECT_FALSE(finish(loader));
    EXPECT_TRUE(d.tmp.extractions().empty());

    // A finished result that a cancel drops.
    loader.start(d.root(), {"GITCOMPARE"}, "", 800, 600);
    loader.waitIdle();
    // waitIdle() leaves a finished result in place, and its two folders show that there is
    // something for cancel() to drop.
    EXPECT_EQ(d.tmp.extractions().size(), 2u);
    loader.cancel();
    EXPECT_FALSE(loader.take());
    EXPECT_TRUE(d.tmp.extractions().empty());
}

TEST(CompareLoader, WaitIdleReturnsOnlyOnceTheWorkerHasEnded) {
    DxfCommits d;
    AsyncCompareLoader loader(d.loaders);
    loader.waitIdle();  // no worker: at once
    d.gate.close();
    loader.start(d.root(), {"GITCOMPARE"}, "", 800, 600);
    d.gate.waitEntered(1);
    loader.cancel();
    std::atomic<bool> returned{false};
    // 0 means that the waiter has not started yet.
    std::atomic<pid_t> waiting{0};
    std::thread waiter([&] {
        waiting = ov::testing::threadId();
        // Published before the call that blocks, since the test thread needs this id to observe
        // the waiter.
        loader.waitIdle();
        returned = true;
    });
    EXPECT_TRUE(ov::testing::blockedThread(waiting));
    EXPECT_FALSE(returned.load());  // the cancelled import is still running
    d.gate.release();
    // Must precede the end of the test: the thread uses local variables, and destroying a joinable
    // std::thread terminates the program.
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(d.tmp.extractions().empty());
    EXPECT_FALSE(loader.take());
}

TEST(CompareLoader, DestroyedWhileItsWorkerLoads) {
    DxfCommits d;
    // Every copy of the loader table shares this pointer, so the weak pointer expires exactly when
    // the last copy is gone.
    auto probe = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = probe;
    CompareLoaders loaders;
    loaders.byExtension[".dxf"] = [inner = d.gate.loader(), probe](Document& doc, const fs::path& file,
                                                                   std::string* error) {
        return inner(doc, file, error);
    };
    // Drops the test's own reference, which would otherwise keep the probe alive for good.
    probe.reset();
    d.gate.close();
    {
        AsyncCompareLoader loader(loaders);
        // Clears the test's table as well. What remains is the loader's own copy, which also shows
        // that the loader does not refer back to this object.
        loaders.byExtension.clear();
        loader.start(d.root(), {"GITCOMPARE"}, "", 800, 600);
        // The block ends with the gate still closed. A destructor that waited for the worker would
        // hang here, as release() comes only afterwards.
        d.gate.waitEntered(1);
    }
    EXPECT_FALSE(watch.expired());  // the worker holds the shared state
    d.gate.release();
    // The loader table dies with the shared state, which the worker releases last.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls up to a deadline because the loader is gone and offers nothing to wait on. The wait
    // also keeps d, and the gate in it, alive until the worker is done.
    while (!watch.expired() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(watch.expired());
    EXPECT_TRUE(d.tmp.extractions().empty());
}

TEST(CompareLoader, WorkerExceptionsBecomeReplies) {
    DxfCommits d;
    for (const bool standard : {true, false}) {
        CompareLoaders loaders;
        // One pass throws a standard exception, whose text ends up in the reply, the other an int
        // without any text. An exception that escaped the worker thread would end the program.
        loaders.byExtension[".dxf"] = [standard](Document&, const fs::path&, std::string*) -> bool {
            if (standard) throw std::runtime_error("disk on fire");
            throw 42;
        };
        AsyncCompareLoader loader(loaders);
        loader.start(d.root(), {"GITCOMPARE"}, "", 800, 600);
        const auto result = finish(loader);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->reply.ok);
        EXPECT_EQ(result->reply.message,
                  standard ? "MVIEW worker error: disk on fire" : "MVIEW worker error: unknown exception");
        EXPECT_FALSE(result->session);
        EXPECT_TRUE(d.tmp.extractions().empty());
    }
}

// Starts, cancels, takes and polls in a random order from the GUI thread while the worker loads; run under
// the thread sanitizer in CI. A take right after a cancel never sees a result.
TEST(CompareLoader, StartCancelTakeStorm) {
    TwoCommits t;
    // The seed fixes the sequence of draws, but how the calls interleave with the worker still
    // varies from run to run.
    std::mt19937 random(11);
    {
        AsyncCompareLoader loader(t.loaders);
        for (int i = 0; i < 300; ++i) {
            switch (random() % 5) {
                case 0:
                // Two of five draws start a load, and the changing width makes each request differ
                // from the one before.
                case 1: loader.start(t.root(), {"GITCOMPARE"}, "", 100 + i, 100); break;
                case 2:
                    loader.cancel();
                    EXPECT_FALSE(loader.busy());
                    EXPECT_FALSE(loader.take());
                    break;
                case 3:
                    if (auto r = loader.take()) {
                        // The requests are valid, so a failed reply here could only be a cancelled
                        // request leaking out as a result.
                        EXPECT_TRUE(r->reply.ok) << r->reply.message;
                        EXPECT_EQ(static_cast<bool>(r->session), r->reply.ok);
                    }
                    break;
                default: (void)loader.busy(); break;
            }
            // About one round in 16 sleeps for less than 3 milliseconds, which lets some loads
            // advance or finish while others are interrupted at once.
            if (random() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
        // Whatever state the storm left behind, one more request must run to completion and
        // deliver a session.
        loader.start(t.root(), {"GITCOMPARE"}, "", 100, 100);
        auto last = finish(loader);
        ASSERT_TRUE(last && last->reply.ok);
        loader.cancel();
        loader.waitIdle();
        EXPECT_FALSE(loader.take());
    }
    // Checked after the block, when the last result and the loader are both gone, so any folder
    // still here was lost by the storm.
    EXPECT_TRUE(t.tmp.extractions().empty());
}

}  // namespace
}  // namespace ov::orvagit::test
