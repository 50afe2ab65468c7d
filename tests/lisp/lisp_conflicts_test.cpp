// The command-name collision policy: collisions from real registries, the decisions and what they resolve,
// the decisions file read back and written with one rename, and the command index reader of CAD names.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lisp/lisp_conflicts.h"
#include "lisp/lisp_registry.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ov::lisp_conflicts::Conflict;
using ov::lisp_conflicts::Policy;

using ov::testing::readWhole;

std::uint64_t idOf(const ov::LispRegistry& r, const std::string& name) {
    for (const ov::LispScriptInfo& s : r.records())
        if (s.displayName == name) return s.id;
    ADD_FAILURE() << name;
    return 0;
}

Policy withCad() {
    Policy p;
    p.refillCadCommands("/nonexistent/command_index.csv");
    return p;
}

Policy readText(const std::string& text) {
    Policy p;
    std::istringstream in(text);
    p.readChoices(in);
    return p;
}

class LispConflicts : public ::testing::Test {
protected:
    void SetUp() override {
        dir.file("lib/lower.lsp", "(defun c:line () 1)\n");
        dir.file("lib/a.lsp", "(defun c:foo () 1)\n(defun c:foo () 2)\n(defun c:own () 3)\n");
        dir.file("lib/b.lsp", "(defun c:foo () 4)\n");
        dir.file("lib/locked.lsp", "AutoCAD PROTECTED LISP file\r\n\x1a");
        ASSERT_TRUE(registry.scanRoots({dir.path() / "lib"}, nullptr));
        for (const ov::LispScriptInfo& s : registry.records()) registry.setLoaded(s.id, true);
        policy = withCad();
        policy.rebuild(registry);
    }
    ov::testing::TempDir dir{"orv-lisp-conflicts"};
    ov::LispRegistry registry;
    Policy policy;
};

TEST_F(LispConflicts, CollisionsOfCadNamesAndOfSeveralScripts) {
    ASSERT_EQ(policy.cadCommands.size(), 18u);
    const std::uint64_t a = idOf(registry, "a.lsp"), b = idOf(registry, "b.lsp"), lower = idOf(registry, "lower.lsp");
    ASSERT_EQ(policy.conflicts.size(), 2u);
    // Byte order of names; ids ascending and once each, a script defining a name twice counted once.
    EXPECT_EQ(policy.conflicts[0].name, "FOO");
    EXPECT_FALSE(policy.conflicts[0].cadBuiltIn);
    EXPECT_EQ(policy.conflicts[0].scriptIds, (std::vector<std::uint64_t>{std::min(a, b), std::max(a, b)}));
    EXPECT_EQ(policy.conflicts[1].name, "LINE");
    EXPECT_TRUE(policy.conflicts[1].cadBuiltIn);
    EXPECT_EQ(policy.conflicts[1].scriptIds, std::vector<std::uint64_t>{lower});
    // A name one script owns is no collision; that script runs it.
    EXPECT_FALSE(policy.conflict("own"));
    EXPECT_EQ(policy.preferredScript("own"), a);
    EXPECT_FALSE(policy.preferredScript("circle"));
    EXPECT_EQ(policy.unresolved()->name, "FOO");

    policy.choices["LINE"] = "CAD";
    EXPECT_TRUE(policy.resolved(*policy.conflict("line")));
    EXPECT_FALSE(policy.preferredScript("line"));
    // CAD does not settle a name only scripts define.
    policy.choices["FOO"] = "CAD";
    EXPECT_FALSE(policy.resolved(*policy.conflict("foo")));
    EXPECT_FALSE(policy.preferredScript("foo"));
    EXPECT_TRUE(policy.chooseLisp(*policy.conflict("FOO"), b));
    EXPECT_EQ(policy.preferredScript("foo"), b);
    EXPECT_FALSE(policy.unresolved());

    // Switching the chosen script off keeps the decision; the name is then a's alone, and the collision
    // returns resolved when b is back.
    registry.setLoaded(b, false);
    policy.rebuild(registry);
    EXPECT_FALSE(policy.conflict("FOO"));
    EXPECT_EQ(policy.preferredScript("FOO"), a);
    dir.file("lib/c.lsp", "(defun c:foo () 5)\n");
    ASSERT_TRUE(registry.scanRoots({dir.path() / "lib"}, nullptr));
    registry.setLoaded(idOf(registry, "c.lsp"), true);
    policy.rebuild(registry);
    EXPECT_FALSE(policy.resolved(*policy.conflict("FOO")));
    registry.setLoaded(b, true);
    policy.rebuild(registry);
    EXPECT_TRUE(policy.resolved(*policy.conflict("FOO")));
    EXPECT_EQ(policy.choices.at("FOO").rfind("LISP:", 0), 0u);
}

TEST(LispConflictChoices, ResolvingAndReadingIds) {
    Policy p;
    const Conflict foo{"FOO", false, {3, 7}};
    p.conflicts = {foo};
    p.providers["FOO"] = {3, 7};
    EXPECT_FALSE(p.chooseLisp(foo, 5));
    EXPECT_TRUE(p.choices.empty());
    EXPECT_TRUE(p.chooseLisp(foo, 7));
    EXPECT_EQ(p.choices.at("FOO"), "LISP:7");
    EXPECT_EQ(p.preferredScript("foo"), 7u);
    struct Case {
        const char* choice;
        bool resolved;
    };
    // Read as strtoull reads base 16.
    for (const Case& c : {Case{"LISP:7", true}, Case{"LISP:0x7", true}, Case{"LISP: 3", true}, Case{"LISP:3zz", true},
                          Case{"LISP:", false}, Case{"LISP:zz", false}, Case{"LISP:5", false},
                          Case{"LISP:10000000000000003", false}, Case{"CAD", false}, Case{"DISABLED", false}}) {
        p.choices["FOO"] = c.choice;
        EXPECT_EQ(p.resolved(foo), c.resolved) << c.choice;
    }
    EXPECT_EQ(ov::lisp_conflicts::lispChoiceId("LISP:-1"), ~0ull);
    Conflict big{"BIG", false, {255, 0}};
    EXPECT_TRUE(p.chooseLisp(big, 255));
    EXPECT_EQ(p.choices.at("BIG"), "LISP:ff");
    EXPECT_TRUE(p.chooseLisp(big, 0));
    EXPECT_EQ(p.choices.at("BIG"), "LISP:0");
}

TEST(LispConflictChoices, FileReadingRules) {
    const std::string header = "ORVALINE_LISP_CONFLICT_V1\n";
    Policy p = readText(header + "line\tCAD\nfoo\tLISP:7\nbad name\tCAD\nX\tDISABLED\nnotab\n\nfoo\tLISP:9\n");
    EXPECT_EQ(p.choices, (std::map<std::string, std::string>{{"FOO", "LISP:9"}, {"LINE", "CAD"}}));
    // A different first line, even by a carriage return, reads nothing.
    EXPECT_TRUE(readText("ORVALINE_LISP_CONFLICT_V1\r\nLINE\tCAD\n").choices.empty());
    EXPECT_TRUE(readText("ORVALINE_LISP_CONFLICT_V2\nLINE\tCAD\n").choices.empty());
    EXPECT_TRUE(readText("").choices.empty());
    // Name and value lengths.
    const std::string n128(128, 'N'), n129(129, 'N');
    const std::string v64 = "LISP:" + std::string(59, 'a'), v65 = "LISP:" + std::string(60, 'a');
    p = readText(header + n128 + "\tCAD\n" + n129 + "\tCAD\nA\t" + v64 + "\nB\t" + v65 + "\nC_-9\tCAD\n\tCAD\n");
    EXPECT_EQ(p.choices, (std::map<std::string, std::string>{{n128, "CAD"}, {"A", v64}, {"C_-9", "CAD"}}));
    // 8192 lines after the header are read, whatever they hold.
    std::string many = header;
    for (int i = 0; i < 9000; ++i) many += "N" + std::to_string(i) + "\tCAD\n";
    p = readText(many);
    EXPECT_EQ(p.choices.size(), 8192u);
    EXPECT_TRUE(p.choices.count("N8191"));
    EXPECT_FALSE(p.choices.count("N8192"));
    // Reading replaces every earlier decision.
    p.loadChoices("/nonexistent/lisp_conflicts.state");
    EXPECT_TRUE(p.choices.empty());
}

TEST(LispConflictChoices, SaveWritesOnceAndKeepsTheOldFileOnFailure) {
    ov::testing::TempDir dir{"orv-lisp-conflicts-save"};
    Policy p;
    p.choices = {{"LINE", "CAD"}, {"FOO", "LISP:ff"}};
    const fs::path target = dir.path() / "deep/folder/lisp_conflicts.state";
    ASSERT_TRUE(p.save(target));
    EXPECT_EQ(readWhole(target), "ORVALINE_LISP_CONFLICT_V1\nFOO\tLISP:ff\nLINE\tCAD\n");
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    Policy back;
    back.choices["OLD"] = "CAD";
    back.loadChoices(target);
    EXPECT_EQ(back.choices, p.choices);

    // The temporary name cannot be written: the old file stays whole.
    fs::create_directories(target.string() + ".tmp/blocker");
    p.choices["NEW"] = "CAD";
    EXPECT_FALSE(p.save(target));
    EXPECT_EQ(readWhole(target), "ORVALINE_LISP_CONFLICT_V1\nFOO\tLISP:ff\nLINE\tCAD\n");
    fs::remove_all(target.string() + ".tmp");
    // The rename over the target fails (a folder is in its place): nothing is removed, no temporary is left.
    const fs::path folderTarget = dir.path() / "taken";
    fs::create_directories(folderTarget / "inside");
    EXPECT_FALSE(p.save(folderTarget));
    EXPECT_TRUE(fs::exists(folderTarget / "inside"));
    EXPECT_FALSE(fs::exists(folderTarget.string() + ".tmp"));
    // A link in the target's place is refused and left as it is.
    const fs::path link = dir.path() / "link.state";
    fs::create_symlink(target, link);
    EXPECT_FALSE(p.save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readWhole(target), "ORVALINE_LISP_CONFLICT_V1\nFOO\tLISP:ff\nLINE\tCAD\n");
    // A leftover link under the temporary name is replaced, never written through.
    const fs::path victim = dir.path() / "victim";
    dir.file("victim", "keep");
    fs::create_symlink(victim, target.string() + ".tmp");
    EXPECT_TRUE(p.save(target));
    EXPECT_EQ(readWhole(victim), "keep");
    EXPECT_EQ(readWhole(target), "ORVALINE_LISP_CONFLICT_V1\nFOO\tLISP:ff\nLINE\tCAD\nNEW\tCAD\n");
}

TEST(LispConflictCadNames, CommandIndexLines) {
    std::set<std::string> names;
    std::istringstream in(
        "\xEF\xBB\xBF"
        "bom,first\n"
        "command,aliases,category,label,description\n"
        "circle,c;cr|ci,Command,CIRCLE,Orvaline command\r\n"
        "noComma\n"
        "\n"
        ",empty|,x\n"
        "move,m\n");
    ov::lisp_conflicts::readCadCommandNames(in, names);
    EXPECT_EQ(names, (std::set<std::string>{"FIRST", "ALIASES", "CIRCLE", "C", "CR", "CI", "EMPTY", "MOVE", "M"}));

    ov::testing::TempDir dir{"orv-lisp-cad-names"};
    dir.file("command_index.csv", "zap,zz|z\n");
    Policy p;
    p.cadCommands.insert("STALE");
    p.refillCadCommands(dir.path() / "command_index.csv");
    EXPECT_EQ(p.cadCommands.size(), 21u);
    EXPECT_TRUE(p.cadCommands.count("ZAP") && p.cadCommands.count("Z") && p.cadCommands.count("LISPLIB"));
    EXPECT_FALSE(p.cadCommands.count("STALE"));
    p.refillCadCommands(dir.path() / "missing.csv");
    EXPECT_EQ(p.cadCommands, std::set<std::string>(ov::lisp_conflicts::kBuiltInCadCommands.begin(),
                                                   ov::lisp_conflicts::kBuiltInCadCommands.end()));
}

}  // namespace
