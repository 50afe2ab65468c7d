// Hex fields, bounded metadata reads, path and branch name rules, path text and tracked extensions.

#include <sys/stat.h>

#include "versions/store_primitives.h"
#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

TEST(HexFields, DecodeRefusesOddLengthAndAnythingButLowerCaseDigits) {
    EXPECT_EQ(hexDecode(""), std::string());
    EXPECT_FALSE(hexDecode("abc"));
    EXPECT_FALSE(hexDecode("AB"));
    EXPECT_FALSE(hexDecode("0g"));
    // Pairs of digits become bytes: 2d is the dash and 41 is the letter A.
    EXPECT_EQ(hexDecode("2d41"), std::string("-A"));
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // The explicit length matters because the text starts with a zero byte, where a plain C string
    // would end.
    EXPECT_EQ(hexEncode(std::string("\x00\xff", 2)), "00ff");
    EXPECT_EQ(hexDecode(hexEncode(all)), all);

    // A field writes emptiness as a dash so that it never vanishes from its line. A real dash
    // becomes 2d, which keeps the two distinct.
    EXPECT_EQ(decodedField("-"), std::string());
    EXPECT_EQ(decodedField("2d"), std::string("-"));
    EXPECT_EQ(decodedField(""), std::string());
    EXPECT_FALSE(decodedField("--"));
    EXPECT_EQ(encodedField(""), "-");
    EXPECT_EQ(encodedField("-"), "2d");
}

TEST(ReadText, ReadsUpToTheLimitAndRefusesLinksFoldersFifosAndLargerFiles) {
    TempDir dir;
    const fs::path exact = dir.file("exact", std::string(100, 'x'));
    const fs::path over = dir.file("over", std::string(101, 'x'));
    // The limit is inclusive: 100 bytes pass with a limit of 100 and 101 do not.
    EXPECT_EQ(readText(exact, 100), std::string(100, 'x'));
    EXPECT_FALSE(readText(over, 100));
    // An empty file gives an engaged empty string even with a limit of zero, not the nullopt of a
    // failed read.
    EXPECT_EQ(readText(dir.file("empty", ""), 0), std::string());
    fs::create_symlink(exact, dir / "link");
    // The target has 100 bytes and the limit is 1000, so the link is the only ground for refusal.
    EXPECT_FALSE(readText(dir / "link", 1000));
    EXPECT_FALSE(readText(dir.path(), 1000));
    EXPECT_FALSE(readText(dir / "missing", 1000));
    // If the fifo could not be made, the next check would pass merely because the path is missing.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(readText(dir / "fifo", 1000));  // refused at once, never waits for a writer
}

TEST(SafeRelative, AcceptsOnlyNormalRelativePaths) {
    // Repeated separators count as one, and names that merely begin with dots are ordinary
    // components.
    for (const char* good : {"a/b.dwg", "a.dwg", "a//b", "x/.hidden/y.dwg", "..a/b"})
        EXPECT_TRUE(safeRelative(good)) << good;
    // A trailing slash is refused because path iteration yields an empty last component for it.
    for (const char* bad : {"", "/a", "../a", "a/../b", "./a", "a/./b", "a/", "a/..", "..", "."})
        EXPECT_FALSE(safeRelative(bad)) << bad;
}

// The rule on path text is the rule on the path: relative, no ".", ".." or empty component, lexically normal.
// Every text of up to seven characters from "a", "." and "/" is checked against that definition.
TEST(SafeRelative, TheTextRuleIsTheLexicalRuleOnEveryShortPath) {
    const auto lexical = [](const fs::path& p) {
        if (p.empty() || p.has_root_directory() || p.has_root_name()) return false;
        for (const fs::path& part : p)
            if (part.empty() || part == "." || part == "..") return false;
        // compare works on components, so "a//b" equals its normal form "a/b" and passes.
        return p.lexically_normal().compare(p) == 0;
    };
    std::vector<std::string> texts{""};
    for (std::size_t length = 1; length <= 7; ++length) {
        const std::size_t before = texts.size();
        // Indexing up to the earlier size keeps the loop valid while push_back may reallocate.
        // Together with the empty text this builds 3280 texts, the sum of the powers of 3 from 0
        // to 7.
        for (std::size_t i = 0; i < before; ++i)
            if (texts[i].size() == length - 1)
                for (const char c : {'a', '.', '/'}) texts.push_back(texts[i] + c);
    }
    for (const std::string& text : texts) ASSERT_EQ(safeRelativeText(text), lexical(fs::path(text))) << text;
}

TEST(SafeBranch, LettersDigitsDashAndUnderscoreUpToEightyBytes) {
    for (const std::string& good : std::vector<std::string>{"main", "release-2", "a_b", "A", std::string(80, 'b')})
        EXPECT_TRUE(safeBranch(good)) << good;
    // The limit counts bytes, so 81 is the first length refused, and a letter outside ASCII fails
    // as well.
    for (const std::string& bad :
         std::vector<std::string>{"", "feature/x", "rel.1", ".", "..", "a b", "é", std::string(81, 'b')})
        EXPECT_FALSE(safeBranch(bad)) << bad;
}

TEST(PathText, GenericFormCollapsesSeparatorsAndRoundTripsSafePaths) {
    EXPECT_EQ(pathUtf8("a//b///c"), "a/b/c");
    EXPECT_EQ(pathUtf8("a/b/"), "a/b/");
    EXPECT_EQ(pathUtf8("/"), "/");
    EXPECT_EQ(pathUtf8("//"), "/");
    for (const char* p : {"a/b.dwg", "plans/level 2.ovbin", "\xed\x95\x9c/\xea\xb8\x80.dwg", "a//b"}) {
        ASSERT_TRUE(safeRelative(p));
        // Path equality is by component, so "a//b" still matches after its text became "a/b".
        EXPECT_EQ(pathFromUtf8(pathUtf8(p)), fs::path(p)) << p;
    }
}

TEST(TrackedExtension, TheTenDrawingKindsInAnyLetterCase) {
    // The last entry counts because its stem is a single dot, leaving .dwg as the extension.
    for (const char* yes : {"x.DwG", "x.ovbin", "PLAN.DWG", "a/b.dxf", "m.3dm", "p.ctb", "p.STB", "p.ovplot", "t.dwt",
                            "l.lin", "h.pat", "..dwg"})
        EXPECT_TRUE(trackedExtension(yes)) << yes;
    // Only the last extension is looked at, and a leading dot starts a hidden name without an
    // extension, so ".dwg" does not count.
    for (const char* no : {"x.ovbin~", "x.txt", "plan.dwg.bak", "dwg", ".dwg", "a/.DWG", "x."})
        EXPECT_FALSE(trackedExtension(no)) << no;
}

TEST(WorkflowReply, MakersFillHandledAndOk) {
    // A default reply means the words were not recognised; a failure is handled but not ok.
    const WorkflowReply none{};
    EXPECT_FALSE(none.handled);
    const WorkflowReply ok = workflowOk("done");
    EXPECT_TRUE(ok.handled && ok.ok);
    EXPECT_EQ(ok.message, "done");
    const WorkflowReply fail = workflowFail("no");
    EXPECT_TRUE(fail.handled && !fail.ok);
    EXPECT_TRUE(fail.folder.empty());
}

}  // namespace
}  // namespace ov::orvagit::test
