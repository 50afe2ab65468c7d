// The LISP script registry over fixture trees made here: the bounded walk, the record of each file, the
// header comment and command readers, the ids and the key bindings.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lisp/lisp_registry.h"
#include "lisp_registry_internal.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ov::LispRegistry;
using ov::LispScriptInfo;

// Names are kept in registry order, so comparing this list checks the sorting as well as the
// selection.
std::vector<std::string> names(const LispRegistry& r) {
    std::vector<std::string> out;
    for (const LispScriptInfo& s : r.records()) out.push_back(s.displayName);
    return out;
}

// Returns the first match, though display names can repeat across folders. The pointer leads into
// the registry's own list, so copy the id before scanning again.
const LispScriptInfo* byName(const LispRegistry& r, const std::string& name) {
    for (const LispScriptInfo& s : r.records())
        if (s.displayName == name) return &s;
    return nullptr;
}

TEST(LispRegistryText, DescriptionCases) {
    struct Case {
        const char* text;
        const char* description;
    };
    // Comment marks and surrounding blanks are stripped, lines of pure ornament and repeated lines
    // are dropped, and the first code ends the header. In the third row the semicolon rule leaves
    // nothing, the second "Name" is a repeat, and "late" comes after "(code)". Text behind a
    // closing "|;" on the same line is ignored, and a block that never closes runs to the end of
    // the text.
    const Case cases[] = {
        {";;; Box tool\n;;; draws boxes\n(defun c:box ()", "Box tool\ndraws boxes"},
        {";| Title\n   second line |; trailing\n(setq a 1)", "Title\nsecond line"},
        {";;;;;;;;;;\n; Name\n; Name\n\n; Other\n(code)\n; late", "Name\nOther"},
        {";| one line |;\n; after\n(x)", "one line\nafter"},
        {"  \t; indented\r\n;\t tabbed ;;\r\n", "indented\ntabbed ;;"},
        {";| open\n\n   inside\n", "open\ninside"},
        {"; ***** \n; ----\n; ü\n", "ü"},
        {"(code)\n; not a header", ""},
        {"", ""},
        {"AutoCAD PROTECTED LISP file\n; hidden", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LispRegistry::extractDescription(c.text), c.description) << c.text;

    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += "; line " + std::to_string(i) + "\n";
    const std::string kept = LispRegistry::extractDescription(twenty);
    // Sixteen of the twenty lines are kept, joined by fifteen line feeds with none at the end.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 15);
    EXPECT_TRUE(kept.ends_with("line 16"));

    // 2048 bytes in all, a line feed counted after each kept line.
    const std::string long1(1000, 'a'), long2(1046, 'b'), long3(1047, 'c');
    // 1000 + 1 + 1046 + 1 = 2048, which just fits.
    EXPECT_EQ(LispRegistry::extractDescription(";" + long1 + "\n;" + long2 + "\n"), long1 + "\n" + long2);
    // With 1047 the sum is 2049, so that line is dropped whole rather than cut. Reading goes on,
    // and the short "x" still fits: 1001 + 1 + 1 = 1003.
    EXPECT_EQ(LispRegistry::extractDescription(";" + long1 + "\n;" + long3 + "\n; x\n"), long1 + "\nx");
}

TEST(LispRegistryText, CommandCases) {
    struct Case {
        const char* text;
        std::vector<std::string> commands;
    };
    // Names are upper-cased, listed once and kept in order of first appearance. Blanks may precede
    // "defun" and must follow it, which rules out "defun-q" and "defund". A name ends at a blank,
    // a parenthesis or the end of the text, so the slash stays in "BOX/" and "c:(" gives no name.
    // The search runs over raw text, so matches in comments and strings count too.
    const Case cases[] = {
        {"(defun c:foo () 1) (DEFUN C:Foo( ) 2)", {"FOO"}},
        {"(defun-q c:x ()) (defun bar ())", {}},
        {"(defun\tc:box/ (", {"BOX/"}},
        {"( defun  C:Zed)(defun c:ab(x) (defun c:zed", {"ZED", "AB"}},
        {"(defun c:(", {}},
        {"(defun", {}},
        {"(defun c:", {}},
        {"(defun c:end", {"END"}},
        {"; (defun c:incomment ()) \"(defun c:instring \"", {"INCOMMENT", "INSTRING"}},
        {"(defund c:no) (defun x:no)", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(LispRegistry::extractCommands(c.text), c.commands) << c.text;
}

TEST(LispRegistryText, IdIsFnv1aFromTheRegistryStartValue) {
    // Saved state is keyed by these ids, so a change to the hash would leave existing state files
    // matching no script.
    EXPECT_EQ(ov::lisp_registry::scriptId("abc"), 0xE16801510DB89EFDull);
    // Empty text goes through no hashing round and returns the start value itself. It is not the
    // customary FNV-1a offset basis, so a stock implementation gives different ids.
    EXPECT_EQ(ov::lisp_registry::scriptId(""), 0x14650FB0739D0383ull);
}

TEST(LispRegistryScan, FilesTakenAndPassedOver) {
    ov::testing::TempDir dir("lispreg");
    // The extension is matched without regard to case, while the display name and the id keep the
    // spelling on disk.
    dir.file("lib/Box.LSP", ";;; Box\n(defun c:box () (princ))");
    dir.file("lib/b.Lsp", "(setq a 1)");
    dir.file("lib/box.lsp.bak", "(x)");
    // A name that is only a dot and letters has no extension in std::filesystem terms, so this is
    // not a script.
    dir.file("lib/.lsp", "(x)");
    dir.file("lib/tool.fas", "(x)");
    dir.file("lib/tool.vlx", "(x)");
    dir.file("outside/linked.lsp", "(x)");
    dir.file("outside/folder/in.lsp", "(x)");
    // Links are passed over whether they lead to a file or to a folder, so nothing under "outside"
    // may appear.
    fs::create_symlink(dir / "outside/linked.lsp", dir / "lib/link.lsp");
    fs::create_symlink(dir / "outside/folder", dir / "lib/linkedfolder");
    // The name fits, but this is not a regular file, and opening it for reading could block.
    ASSERT_EQ(::mkfifo((dir / "lib/pipe.lsp").c_str(), 0600), 0);
    // Builds one nested chain, lib/d1/d2 and so on, with a script at each level. The seventh lies
    // one folder too deep.
    std::string levels = "lib";
    for (int i = 1; i <= 7; ++i) {
        levels += "/d" + std::to_string(i);
        dir.file(levels + "/level" + std::to_string(i) + ".lsp", "(x)");
    }
    // Exactly 4 MiB is still taken and one byte more is passed over. A file holding only blanks is
    // listed like any other.
    dir.file("lib/max.lsp", std::string(4194304, ' '));
    dir.file("lib/over.lsp", std::string(4194305, ' '));

    LispRegistry reg;
    std::string error = "stale";
    ASSERT_TRUE(reg.scan(dir / "lib", &error));
    EXPECT_EQ(error, "");
    // Level 6 is the deepest taken: "d6" sits six folders below the root.
    EXPECT_EQ(names(reg), (std::vector<std::string>{"Box.LSP", "b.Lsp", "level1.lsp", "level2.lsp", "level3.lsp",
                                                    "level4.lsp", "level5.lsp", "level6.lsp", "max.lsp"}));

    const LispScriptInfo* box = byName(reg, "Box.LSP");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->id, ov::lisp_registry::scriptId("Box.LSP"));
    EXPECT_EQ(box->path, dir / "lib" / "Box.LSP");
    EXPECT_EQ(box->description, "Box");
    EXPECT_EQ(box->commands, std::vector<std::string>{"BOX"});
    EXPECT_TRUE(box->validSource);
    // Only top-level forms count; the nested (princ) does not add one.
    EXPECT_EQ(box->formCount, 1u);
    EXPECT_EQ(box->errorText, "");
    // The id hashes the whole relative path with forward slashes, so equal file names in different
    // folders get different ids.
    EXPECT_EQ(byName(reg, "level3.lsp")->id, ov::lisp_registry::scriptId("d1/d2/d3/level3.lsp"));
    EXPECT_EQ(byName(reg, "max.lsp")->sourceBytes, 4194304u);
}

TEST(LispRegistryScan, ProtectedAndUnreadableSources) {
    ov::testing::TempDir dir("lispreg");
    dir.file("lib/prot.lsp", "AutoCAD PROTECTED LISP file\x1a (defun c:hidden ()) \x01\x02");
    // The first form spans both lines and is complete; the second never closes. The count
    // therefore stays at 1 although the source as a whole is invalid.
    dir.file("lib/broken.lsp", "(defun c:half () (foo)\n(setq b 2)) (setq c 3");
    LispRegistry reg;
    ASSERT_TRUE(reg.scan(dir / "lib", nullptr));

    const LispScriptInfo* prot = byName(reg, "prot.lsp");
    ASSERT_NE(prot, nullptr);
    EXPECT_TRUE(prot->isProtected);
    EXPECT_FALSE(prot->validSource);
    EXPECT_EQ(prot->formCount, 0u);
    EXPECT_EQ(prot->description, "");
    EXPECT_EQ(prot->errorText, "AutoCAD protected LISP binary; requires an unprotected source");
    // Commands are found in the raw text, so they are listed even though the source itself cannot
    // be read.
    EXPECT_EQ(prot->commands, std::vector<std::string>{"HIDDEN"});

    const LispScriptInfo* broken = byName(reg, "broken.lsp");
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->validSource);
    EXPECT_FALSE(broken->isProtected);
    EXPECT_EQ(broken->formCount, 1u);
    EXPECT_FALSE(broken->errorText.empty());
}

TEST(LispRegistryScan, RootsAndTheirFailures) {
    ov::testing::TempDir dir("lispreg");
    dir.file("first/a.lsp", "(x)");
    dir.file("second/a.lsp", "(y)");
    dir.file("second/deep/b.lsp", "(y)");
    fs::create_directory_symlink(dir / "first", dir / "linkroot");

    LispRegistry reg;
    // Only the first root has to exist; a missing later one is skipped without an error.
    ASSERT_TRUE(reg.scanRoots({dir / "first", dir / "second", dir / "missing"}, nullptr));
    ASSERT_EQ(reg.records().size(), 3u);
    std::vector<std::uint64_t> ids;
    for (const LispScriptInfo& s : reg.records()) ids.push_back(s.id);
    // Paths from later roots are hashed with a prefix, which keeps the two "a.lsp" files apart.
    const std::vector<std::uint64_t> wanted{ov::lisp_registry::scriptId("a.lsp"),
                                            ov::lisp_registry::scriptId("approved-appload:a.lsp"),
                                            ov::lisp_registry::scriptId("approved-appload:deep/b.lsp")};
    // Equal display names have no defined order between them.
    EXPECT_TRUE(std::is_permutation(ids.begin(), ids.begin() + 2, wanted.begin()));
    EXPECT_EQ(ids[2], wanted[2]);

    std::string error;
    // In turn: no roots at all, a missing first root that the existing second one does not make up
    // for, and a first root that is a file.
    for (const std::vector<fs::path>& bad :
         std::vector<std::vector<fs::path>>{{}, {dir / "missing", dir / "first"}, {dir / "first/a.lsp"}}) {
        EXPECT_FALSE(reg.scanRoots(bad, &error));
        EXPECT_EQ(error, "LISP directory does not exist");
        EXPECT_EQ(reg.records().size(), 3u);  // the previous list stays
    }
    // A first root that is a link to a folder passes the check but is not walked.
    EXPECT_TRUE(reg.scanRoots({dir / "linkroot", dir / "second"}, &error));
    EXPECT_EQ(names(reg), (std::vector<std::string>{"a.lsp", "b.lsp"}));
    // The prefix depends on the position in the list: the second root keeps it even though the
    // first contributed nothing.
    EXPECT_EQ(reg.records()[0].id, ov::lisp_registry::scriptId("approved-appload:a.lsp"));
}

TEST(LispRegistryScan, EntryCapEndsEveryLaterRoot) {
    ov::testing::TempDir dir("lispreg");
    const fs::path first = dir / "first";
    fs::create_directories(first);
    // These are not scripts, yet each one uses up an entry. The count runs on across roots, so
    // 20000 of them leave nothing for the second root.
    for (int i = 0; i < 20000; ++i) dir.file("first/f" + std::to_string(i) + ".txt", "");
    dir.file("second/late.lsp", "(x)");
    LispRegistry reg;
    ASSERT_TRUE(reg.scanRoots({first, dir / "second"}, nullptr));
    EXPECT_TRUE(reg.records().empty());

    // One entry fewer in the first root leaves room for exactly one more: the second root's file.
    fs::remove(first / "f0.txt");
    ASSERT_TRUE(reg.scanRoots({first, dir / "second"}, nullptr));
    EXPECT_EQ(names(reg), std::vector<std::string>{"late.lsp"});
}

TEST(LispRegistryScan, OrderIsByteWise) {
    ov::testing::TempDir dir("lispreg");
    for (const char* n : {"boxes.lsp", "box.lsp", "Box.lsp", "\xc3\xa9.lsp", "Z.lsp"})
        dir.file(std::string("l/") + n, "(x)");
    LispRegistry reg;
    ASSERT_TRUE(reg.scan(dir / "l", nullptr));
    // Bytes compare as unsigned: B (0x42), Z (0x5A), b (0x62), then 0xC3. As signed values the
    // last name would come first. "box.lsp" precedes "boxes.lsp" because the dot (0x2E) is below
    // "e" (0x65).
    EXPECT_EQ(names(reg), (std::vector<std::string>{"Box.lsp", "Z.lsp", "box.lsp", "boxes.lsp", "\xc3\xa9.lsp"}));
}

TEST(LispRegistryUserState, CarriedOverByIdAndKeyBindings) {
    ov::testing::TempDir dir("lispreg");
    dir.file("l/a.lsp", "(setq a 1)");
    dir.file("l/b.lsp", "(setq b 1)");
    LispRegistry reg;
    ASSERT_TRUE(reg.scan(dir / "l", nullptr));
    // Ids are copied because they outlive the rescans below, which pointers into the list may not.
    const std::uint64_t a = byName(reg, "a.lsp")->id, b = byName(reg, "b.lsp")->id;

    EXPECT_TRUE(reg.setLoaded(a, true));
    EXPECT_FALSE(reg.setLoaded(12345, true));
    EXPECT_TRUE(reg.setKeyBinding(a, "F5"));
    EXPECT_EQ(reg.findByKeyBinding("F5"), reg.find(a));
    EXPECT_EQ(reg.findByKeyBinding(""), nullptr);
    EXPECT_EQ(reg.findByKeyBinding("f5"), nullptr);

    // B takes F5 from A; B is not loaded, so nothing answers to F5.
    EXPECT_TRUE(reg.setKeyBinding(b, "F5"));
    EXPECT_EQ(reg.find(a)->keyBinding, "");
    EXPECT_EQ(reg.find(b)->keyBinding, "F5");
    EXPECT_EQ(reg.findByKeyBinding("F5"), nullptr);
    EXPECT_TRUE(reg.setKeyBinding(a, "F6"));
    // Clearing a binding affects only the script named, so A keeps F6.
    EXPECT_TRUE(reg.setKeyBinding(b, ""));
    EXPECT_EQ(reg.find(a)->keyBinding, "F6");
    EXPECT_EQ(reg.find(b)->keyBinding, "");
    EXPECT_FALSE(reg.setKeyBinding(999, "F7"));

    // A loaded script whose file no longer reads keeps its flag and binding over a rescan; a removed file's
    // state goes with it.
    dir.file("l/a.lsp", "(unbalanced");
    fs::remove(dir / "l/b.lsp");
    ASSERT_TRUE(reg.scan(dir / "l", nullptr));
    ASSERT_EQ(reg.records().size(), 1u);
    // A rescan is more lenient here than loading a state file, which does not set the flag for a
    // source that does not read.
    EXPECT_TRUE(reg.find(a)->loaded);
    EXPECT_FALSE(reg.find(a)->validSource);
    EXPECT_EQ(reg.find(a)->keyBinding, "F6");
    // The same relative path gives the same id again, so the old value of b finds the new record.
    dir.file("l/b.lsp", "(setq b 1)");
    ASSERT_TRUE(reg.scan(dir / "l", nullptr));
    EXPECT_FALSE(reg.find(b)->loaded);
}

}  // namespace
