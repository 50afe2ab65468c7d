// The commit record: its text form, id rule, strict parser and file differences.

#include <map>
#include <random>

#include "versions/commit_record.h"
#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

// Builds commits by hand and checks how they are written as text, parsed back, refused when
// malformed and compared file by file. sample() supplies one complete commit; the parser tests
// serialize it, edit the text and hand it to parseCommit, while the difference tests fill file
// lists directly and skip the text form. No test here touches a repository on disk. These five
// strings of 64 digits serve as content hashes and are compared only as text, so no stored content
// has to match them.
const std::string kH1(64, '1'), kH2(64, '2'), kH3(64, '3'), kH4(64, '4'), kH5(64, '5');

Commit sample() {
    Commit c;
    c.parent = std::string(64, 'a');
    c.branch = "main";
    // A line feed, quotes and a three-byte UTF-8 character would upset a record made of lines and
    // words, so the round trip shows that the message survives its encoding.
    c.message = "Ground floor\nrev \"B\" \xed\x95\x9c";
    c.nonce = std::string(64, 'e');
    c.when = 1700000000123;
    // The paths rise in byte order, which the parser demands: 'A' comes before 'a', and in the
    // last two '.' (0x2e) comes before '/' (0x2f). The sizes cover both ends of an unsigned 64-bit
    // number.
    c.files = {{"A.dwg", kH1, 10}, {"a.dwg", kH2, 0}, {"a/b.dwg", kH3, 18446744073709551615u}};
    // Must come last: a field set after this would leave the commit with an id that no longer
    // matches it.
    c.id = commitId(c);
    return c;
}

bool sameCommit(const Commit& a, const Commit& b) { return serialize(a) == serialize(b); }

TEST(CommitRecord, SerializeParseRoundTripAndTheIdCoversEveryField) {
    const Commit c = sample();
    const std::string text = serialize(c);
    EXPECT_EQ(text.substr(0, 8), "ORVGIT2\n");
    EXPECT_NE(text.find("\nparent " + std::string(64, 'a') + "\nbranch main\nwhen 1700000000123\nmessage "),
              std::string::npos);
    EXPECT_NE(text.find("\nfile " + hexEncode("a/b.dwg") + " " + kH3 + " 18446744073709551615\n"), std::string::npos);
    const std::optional<Commit> parsed = parseCommit(text);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(sameCommit(*parsed, c));
    EXPECT_EQ(commitId(*parsed), c.id);

    // Every single-byte change outside the id line changes the id, breaks the parse, or leaves bytes that are
    // not the serialized form (a line feed turned into a vertical tab parses alike; readers refuse it).
    const std::size_t idLineEnd = text.find('\n', 8);
    // Flipping the lowest bit gives both kinds of damage: 'a' (0x61) becomes 0x60, which is no hex
    // digit, while '2' becomes '3', a valid digit that only the id can expose.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The magic line fills bytes 0 to 7, so the id line starts at 8 and is skipped with its
        // line feed. The id cannot cover its own text.
        if (i >= 8 && i <= idLineEnd) continue;
        std::string bad = text;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        const std::optional<Commit> p = parseCommit(bad);
        if (p) {
            EXPECT_TRUE(commitId(*p) != c.id || serialize(*p) != bad) << "byte " << i;
        }
    }
}

TEST(CommitRecord, ParserRefusals) {
    Commit c = sample();
    // Without files the text ends right after the message line, so the cases below can append file
    // lines of their own.
    c.files.clear();
    const std::string base = serialize(c);
    // Replaces only the first match. The searched text must occur in base: otherwise find returns
    // npos and replace throws, so a case cannot pass unnoticed with unchanged text.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = base;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string afterWhen = base.substr(0, base.find("message "));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case refused[] = {
        {"carriage return after magic", replaced("ORVGIT2\n", "ORVGIT2\r\n")},
        {"ends after when", afterWhen},
        {"parent of 63 digits", replaced("parent " + std::string(64, 'a'), "parent " + std::string(63, 'a'))},
        {"parent of 65 digits", replaced("parent " + std::string(64, 'a'), "parent " + std::string(65, 'a'))},
        {"upper-case parent", replaced("parent " + std::string(64, 'a'), "parent " + std::string(64, 'A'))},
        {"unknown key", replaced("branch main\n", "branch main\nauthor x\n")},
        {"key repeated", replaced("branch main\n", "branch main\nbranch main\n")},
        {"key skipped", replaced("branch main\n", "")},
        {"bad branch", replaced("branch main", "branch a/b")},
        {"when not a number", replaced("when 1700000000123", "when x1")},
        {"when overflows", replaced("when 1700000000123", "when 18446744073709551616")},
        {"message not hex", replaced("message ", "message Z")},
        {"empty line", base + "\n"},
        {"file before message", replaced("message ", "file 61 " + kH1 + " 1\nmessage ")},
        {"file path unsafe", base + "file " + hexEncode("../x.dwg") + " " + kH1 + " 1\n"},
        {"file path absolute", base + "file " + hexEncode("/x.dwg") + " " + kH1 + " 1\n"},
        {"file without size", base + "file 61 " + kH1 + "\n"},
        {"file size not numeric", base + "file 61 " + kH1 + " 1x\n"},
        {"duplicate file", base + "file 61 " + kH1 + " 1\nfile 61 " + kH1 + " 1\n"},
        {"files decreasing", base + "file 62 " + kH1 + " 1\nfile 61 " + kH1 + " 1\n"},
        {"control byte is no blank", replaced("when 1700000000123",
                                              "when\x1f"
                                              "1700000000123")},
        {"control byte inside a hash", base + "file 61 " + kH1.substr(0, 40) + "\x01" + kH1.substr(41) + " 1\n"},
    };
    for (const Case& t : refused) EXPECT_FALSE(parseCommit(t.text)) << t.name;

    // Accepted forms the parser allows: a parent of "-", no files, no final line feed, surplus words.
    EXPECT_EQ(parseCommit(replaced("parent " + std::string(64, 'a'), "parent -"))->parent, "");
    EXPECT_TRUE(parseCommit(base)->files.empty());
    EXPECT_TRUE(parseCommit(base.substr(0, base.size() - 1)));
    EXPECT_TRUE(parseCommit(replaced("branch main", "branch\tmain extra")));
    // Every blank splits words wherever it falls in a line, runs of blanks included.
    for (const char blank : {' ', '\t', '\r', '\v', '\f'}) {
        const std::string path = "folder/level-07/sheet.dwg";
        const std::optional<Commit> p =
            parseCommit(base + "file" + blank + hexEncode(path) + std::string(3, blank) + kH1 + blank + "42\n");
        // Printed as a number, since most of these blanks would be invisible in a failure message.
        ASSERT_TRUE(p) << int(blank);
        ASSERT_EQ(p->files.size(), 1u);
        EXPECT_EQ(p->files[0].path, path);
        EXPECT_EQ(p->files[0].sha256, kH1);
        EXPECT_EQ(p->files[0].size, 42u);
    }

    Commit big = sample();
    // The limit counts message bytes, not hex digits: 4096 are accepted and one more is refused.
    big.message = std::string(4096, 'm');
    EXPECT_TRUE(parseCommit(serialize(big)));
    big.message.push_back('m');
    EXPECT_FALSE(parseCommit(serialize(big)));
}

TEST(FileDifferences, RemovedAndModifiedInPathOrderThenAdded) {
    Commit empty, ab, first, second;
    ab.files = {{"A", kH1, 1}, {"B", kH2, 1}};
    first.files = {{"A", kH1, 1}, {"B", kH2, 1}, {"C", kH3, 1}};
    // B changes only its size, from 1 to 7, and keeps its hash. It must not show up as modified,
    // because the hash alone decides.
    second.files = {{"B", kH2, 7}, {"C", kH4, 1}, {"D", kH5, 1}};
    EXPECT_TRUE(diffFiles(first, first).empty());
    const auto show = [](const std::vector<FileDelta>& d) {
        std::string s;
        // The numeric value of kind picks the sign: 0 is added, 1 removed, 2 modified. Reordering
        // that enum would break the expected strings below.
        for (const FileDelta& x : d) s += "+-~"[static_cast<int>(x.kind)] + x.path + " ";
        return s;
    };
    EXPECT_EQ(show(diffFiles(empty, ab)), "+A +B ");
    EXPECT_EQ(show(diffFiles(first, second)), "-A ~C +D ");
    // With the sides swapped, D is removed and A is added. A still comes last although its path
    // sorts first, because additions follow all other deltas.
    EXPECT_EQ(show(diffFiles(second, first)), "~C -D +A ");
}

// Lists in path order take a side-by-side walk, any other list a map by path; both answer alike.
TEST(FileDifferences, ListsInAnyOrderGiveTheSameDeltas) {
    std::mt19937 random(9);
    const std::string hashes[] = {kH1, kH2, kH3};
    for (int round = 0; round < 200; ++round) {
        Commit a, b;
        for (int i = 0; i < 30; ++i) {
            // One or two copies of one of six letters give just 12 possible paths, so 30 rounds
            // produce many repeats within a list and many matches between the lists.
            const std::string path = std::string(1 + random() % 2, static_cast<char>('a' + random() % 6)) + ".dwg";
            if (random() % 2) a.files.push_back({path, hashes[random() % 3], 1});
            if (random() % 2) b.files.push_back({path, hashes[random() % 3], 1});
        }
        // In order without repeats (the last entry of a path counts in the map as well)...
        Commit sortedA, sortedB;
        for (Commit* c : {&a, &b}) {
            std::map<std::string, std::string> last;
            for (const TrackedFile& f : c->files) last[f.path] = f.sha256;
            Commit& sorted = c == &a ? sortedA : sortedB;
            for (const auto& [path, hash] : last) sorted.files.push_back({path, hash, 1});
        }
        // The sizes are compared first and a mismatch leaves the lambda, so the loop cannot index
        // past the shorter list. Order counts as well, since entries are compared by position.
        const auto same = [&](const std::vector<FileDelta>& walked, const std::vector<FileDelta>& mapped) {
            ASSERT_EQ(walked.size(), mapped.size()) << round;
            for (std::size_t i = 0; i < walked.size(); ++i) {
                EXPECT_EQ(walked[i].path, mapped[i].path) << round;
                EXPECT_EQ(walked[i].kind, mapped[i].kind) << round;
            }
        };
        // ...and shuffled, with repeats.
        same(diffFiles(sortedA, sortedB), diffFiles(a, b));
        // ...and in order but for a repeat of the last path, met only at the end of the walk, in one list or
        // in both.
        if (sortedA.files.empty() || sortedB.files.empty()) continue;
        for (const bool both : {false, true}) {
            // back() needs a non-empty list, hence the skip above. The last... copies hold the
            // expected meaning of a repeat: its final entry wins.
            Commit repeatedA = sortedA, repeatedB = sortedB, lastA = sortedA, lastB = sortedB;
            // kH4 is not among the random hashes, so ignoring the repeated entry would give a
            // different delta whenever this path is in both lists.
            repeatedB.files.push_back({sortedB.files.back().path, kH4, 1});
            lastB.files.back().sha256 = kH4;
            if (both) {
                repeatedA.files.push_back({sortedA.files.back().path, kH5, 1});
                lastA.files.back().sha256 = kH5;
            }
            same(diffFiles(repeatedA, repeatedB), diffFiles(lastA, lastB));
        }
    }
}

// A lookup neither folds case nor normalizes the path, so "./a/b.dwg" is a different name from
// "a/b.dwg".
TEST(FileDifferences, MembershipIsExactBytes) {
    const Commit c = sample();
    EXPECT_TRUE(commitContains(c, "a/b.dwg"));
    EXPECT_FALSE(commitContains(c, "A/B.dwg"));
    EXPECT_FALSE(commitContains(c, "./a/b.dwg"));
}

}  // namespace
}  // namespace ov::orvagit::test
