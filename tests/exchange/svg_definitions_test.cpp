// The definitions pass: the expanded text written exactly, the structure refusals, and the bounds on <use>
// expansion, element count and nesting depth that keep hostile files small and the stack shallow.

#include "svg_definitions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

// POSIX leaves it to the program to declare this variable. It stands outside the namespaces so
// that it names the one in the C library.
extern char** environ;

namespace ov::svg {
namespace {

std::string expand(const std::string& text, SvgImportReport& report, const SvgExpansionLimits& limits = {}) {
    return expandSvgDefinitions(text, report, limits);
}

// Returns "no error" on success, so that one string comparison covers both outcomes and a failure
// prints the actual message. Exceptions not derived from std::runtime_error pass through and fail
// the test.
std::string errorOf(const std::string& text, const SvgExpansionLimits& limits = {}) {
    SvgImportReport report;
    try {
        expand(text, report, limits);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(SvgDefinitions, UseBecomesAGroupHoldingTheTargetWithoutItsId) {
    SvgImportReport report;
    // The prolog and the comment are dropped, and attributes come out in double quotes. The
    // original circle stays in place with its id, so the copy has to lose its own or the id would
    // occur twice.
    EXPECT_EQ(
        expand("<?xml version='1.0'?><!-- c --><svg><defs><circle id='c' r='1'/></defs>"
               "<use href='#c' x='5'/></svg>",
               report),
        "<svg><defs><circle id=\"c\" r=\"1\"/></defs><g transform=\"translate(5 0)\"><circle r=\"1\"/></g></svg>");
    EXPECT_EQ(report.definitions, 1u);
    EXPECT_EQ(report.expandedUses, 1u);
    EXPECT_EQ(report.skippedElements, 0u);
}

TEST(SvgDefinitions, UseAttributesStayOnTheGroupAndSymbolsBecomeGroups) {
    SvgImportReport report;
    // Names are written in small letters and attributes in alphabetical order, so viewBox becomes
    // viewbox. The use's own transform comes before the translate: SVG applies x and y inside it,
    // and the other order would move the drawing elsewhere. The width of the use isn't copied to
    // the group.
    EXPECT_EQ(expand("<svg><symbol id='s' viewBox='0 0 1 1'><rect width='1' height='1'/></symbol>"
                     "<use xlink:href='#s' transform='rotate(10)' x='2' y='3' width='9' fill='red'/></svg>",
                     report),
              "<svg><symbol id=\"s\" viewbox=\"0 0 1 1\"><rect height=\"1\" width=\"1\"/></symbol>"
              "<g fill=\"red\" transform=\"rotate(10) translate(2 3)\"><g viewbox=\"0 0 1 1\">"
              "<rect height=\"1\" width=\"1\"/></g></g></svg>");
}

TEST(SvgDefinitions, TranslateIsWrittenWithSeventeenDigitsAndDroppedWhenNegligible) {
    SvgImportReport report;
    // Seventeen significant digits are enough to read any double back unchanged, which is why 0.1
    // gets its long form. The shift of 1e-16 leaves no transform at all, the blank transform adds
    // nothing to the translate, and 1mm becomes 96 / 25.4 user units.
    EXPECT_EQ(expand("<svg><g id='a'/><use href='#a' x='0.1'/><use href='#a' x='1e-16' y='1e-16'/>"
                     "<use href='#a' y='1e20' transform=' '/><use href='#a' x='1mm'/></svg>",
                     report),
              "<svg><g id=\"a\"/><g transform=\"translate(0.10000000000000001 0)\"><g/></g><g><g/></g>"
              "<g transform=\"translate(0 1e+20)\"><g/></g><g transform=\"translate(3.7795275590551181 0)\"><g/></g>"
              "</svg>");
    EXPECT_EQ(errorOf("<svg><g id='a'/><use href='#a' x='left'/></svg>"), "Invalid SVG <use> x/y placement");
}

TEST(SvgDefinitions, UnusableUsesAreSkippedWithAWarning) {
    SvgImportReport report;
    // In the first use the plain href wins over xlink:href, even though "#" names nothing and "#a"
    // exists.
    EXPECT_EQ(expand("<svg><g id='a'/><use href='#' xlink:href='#a'/><use xlink:href='#missing'/><use/></svg>", report),
              "<svg><g id=\"a\"/></svg>");
    EXPECT_EQ(report.skippedElements, 3u);
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"SVG <use> without a local #id reference was skipped.",
                                                         "SVG <use> target not found and was skipped: #missing",
                                                         "SVG <use> without a local #id reference was skipped."}));
    // An empty href never gets this far: the safety check refuses it as external.
    EXPECT_EQ(errorOf("<svg><g id='a'/><use href='' xlink:href='#a'/></svg>"), "Rejected external SVG reference");
    // An element whose only child is a skipped <use> still has a child.
    EXPECT_EQ(expand("<svg><g><use href='#none'/></g></svg>", report), "<svg><g></g></svg>");
}

TEST(SvgDefinitions, CyclesAreCutWhereTheyCloseAndDefsContentIsExpandedInPlace) {
    SvgImportReport report;
    // The use inside g1 first expands to a group with a copy of g1. The use inside that copy
    // points to g1 again while g1 is still being expanded, so it is dropped. That makes one
    // expansion and one cycle, and the cycle counts as a skipped element as well.
    EXPECT_EQ(expand("<svg><defs><g id='g1'><use href='#g1'/></g></defs></svg>", report),
              "<svg><defs><g id=\"g1\"><g><g></g></g></g></defs></svg>");
    EXPECT_EQ(report.expandedUses, 1u);
    EXPECT_EQ(report.useCycles, 1u);
    EXPECT_EQ(report.skippedElements, 1u);
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"SVG <use> cycle skipped: #g1"}));
}

TEST(SvgDefinitions, TextAndAttributesAreEscapedSortedAndTheUsesOwnContentDropped) {
    SvgImportReport report;
    // The use stands before its target, so ids must be known before expansion starts. Quotes are
    // escaped in text as well as in attributes, the apostrophe is left alone, and the text after
    // the root is dropped.
    EXPECT_EQ(expand("<svg>\n <text>a &lt; b &amp; c's \"q\"</text><rect y='1' x='2' height='3'/>"
                     "<use href='#t'><title>gone</title></use><g id='t' a='&quot;&gt;'/></svg>tail",
                     report),
              "<svg>\n <text>a &lt; b &amp; c's &quot;q&quot;</text><rect height=\"3\" x=\"2\" y=\"1\"/>"
              "<g><g a=\"&quot;&gt;\"/></g><g a=\"&quot;&gt;\" id=\"t\"/></svg>");
}

TEST(SvgDefinitions, StructureFaultsAreRefused) {
    struct Case {
        const char* text;
        const char* message;
    };
    // In the row with two repeated ids, y repeats before x does, and the message names y: the
    // first repeat in file order counts, not the first id that was seen.
    const Case cases[] = {
        {"<svg/><svg/>", "Multiple SVG root elements are not allowed"},
        {"<svg><g></svg>", "Mismatched SVG closing tag while indexing definitions: svg"},
        {"</svg>", "Mismatched SVG closing tag while indexing definitions: svg"},
        {"<svg><g>", "Unclosed SVG element while indexing definitions: <g>"},
        {"<g/>", "SVG root element is required"},
        {"text only", "SVG root element is required"},
        {"<svg><a id='x'/><b id='x'/></svg>", "Duplicate SVG id is rejected: x"},
        {"<svg><a id='x'/><b id='y'/><c id='y'/><d id='x'/></svg>", "Duplicate SVG id is rejected: y"},
        {"<svg><script/></svg>", "Rejected unsafe SVG element: <script>"},
        {"<svg><use href='other.svg#a'/></svg>", "Rejected external SVG reference"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
    SvgImportReport report;
    // Ids differ by letter case, so x and X are two definitions.
    EXPECT_NO_THROW(expand("<svg><a id='x'/><b id='X'/></svg>", report));
    EXPECT_EQ(report.definitions, 2u);
}

// xmllint on a file: exit status and standard output; -1 when it cannot be started.
std::pair<int, std::string> xmllint(const std::vector<std::string>& args, const std::filesystem::path& file) {
    // Holds the captured output and must outlive the read in the return statement, as the
    // directory belongs to this object.
    const ov::testing::TempDir io{"svg-xmllint"};
    std::vector<std::string> argv{"xmllint"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(file.string());
    // posix_spawnp wants an array of char pointers that ends in null. The pointers lead into the
    // strings of argv, so argv must not change from here on.
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to a file and not a pipe, so the child can't block on a full pipe while
    // the parent waits for it to end.
    posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, "xmllint", &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number directly, and there is no child to wait for then.
    if (started != 0) return {-1, {}};
    int status = 0;
    // A signal can interrupt waitpid, which then returns -1 although the child still runs, so the
    // call is repeated.
    while (waitpid(pid, &status, 0) < 0) {
    }
    std::ifstream in(io / "out", std::ios::binary);
    // A child ended by a signal has no exit status and gives -1 as well.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, {std::istreambuf_iterator<char>(in), {}}};
}

// An independent XML parser reads the expanded text back: well-formed, and every escaped text and value decodes
// to what the file meant.
TEST(SvgDefinitions, ExpandedTextIsWellFormedXmlThatDecodesToTheSameValues) {
    const ov::testing::TempDir dir{"svg-expanded"};
    SvgImportReport report;
    const std::string expanded = expand(
        "<svg><defs><g id='t' data-v='a&quot;b&lt;c&gt;d&amp;e&apos;f' data-w=\"it's\">"
        "<text>x &lt; y &amp;&amp; \"q\" &gt; z's</text></g></defs><use href='#t' x='2'/></svg>",
        report);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(dir / "expanded.svg", std::ios::binary) << expanded;
    if (xmllint({"--noout"}, dir / "expanded.svg").first == -1) GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(xmllint({"--noout"}, dir / "expanded.svg").first, 0) << expanded;
    // The path /svg/g/g leads to the copy: the outer group comes from the use, the inner one is
    // the target. The original lies under defs and isn't matched, so the value has been read,
    // escaped and written by the expansion. xmllint ends its answer with a line break.
    EXPECT_EQ(xmllint({"--xpath", "string(/svg/g/g/@data-v)"}, dir / "expanded.svg").second, "a\"b<c>d&e'f\n");
    EXPECT_EQ(xmllint({"--xpath", "string(/svg/g/g/@data-w)"}, dir / "expanded.svg").second, "it's\n");
    EXPECT_EQ(xmllint({"--xpath", "string(/svg/g/g/text)"}, dir / "expanded.svg").second, "x < y && \"q\" > z's\n");
    EXPECT_EQ(xmllint({"--xpath", "count(//g[@transform='translate(2 0)'])"}, dir / "expanded.svg").second, "1\n");
}

// Ten levels of ten uses each: 10^10 copies of the innermost element if nothing stopped it.
std::string billionLaughs(int levels, int fanout) {
    std::string s = "<svg><defs><path id='l0' d='M0 0 L1 1'/>";
    for (int level = 1; level <= levels; ++level) {
        s += "<g id='l" + std::to_string(level) + "'>";
        // Each level refers to the one below it, so the copies multiply by fanout at every level
        // while the file grows by just one group.
        for (int i = 0; i < fanout; ++i) s += "<use href='#l" + std::to_string(level - 1) + "'/>";
        s += "</g>";
    }
    return s + "</defs><use href='#l" + std::to_string(levels) + "'/></svg>";
}

TEST(SvgDefinitionsLimits, UseExpansionStopsAtTheOutputBound) {
    // Uses the default limits, so this also checks that they stop the expansion in reasonable time
    // and memory.
    EXPECT_EQ(errorOf(billionLaughs(10, 10)), "SVG <use> expansion exceeds safe size limit");
    // A small bound shows the same refusal, and a file that fits passes.
    SvgExpansionLimits small;
    small.maxOutputBytes = 4096;
    // Three levels of ten make 1,000 copies of a 21-byte path for the last use alone, far over
    // 4,096 bytes.
    EXPECT_EQ(errorOf(billionLaughs(3, 10), small), "SVG <use> expansion exceeds safe size limit");
    // Two levels of three give 9 copies for the last use, plus 3 and 9 inside defs, which is
    // expanded too. These 21 short paths with their groups stay within the bound.
    EXPECT_EQ(errorOf(billionLaughs(2, 3), small), "no error");
}

TEST(SvgDefinitionsLimits, ElementsVisitedWhileExpandingAreBoundedEvenWhenTheyWriteNothing) {
    // Each copy of #a holds many <use> elements of a missing target: no output, but a warning each.
    std::string text = "<svg><defs><g id='a'>";
    for (int i = 0; i < 1000; ++i) text += "<use href='#none'/>";
    text += "</g></defs>";
    for (int i = 0; i < 2000; ++i) text += "<use href='#a'/>";
    text += "</svg>";
    SvgExpansionLimits limits;
    // The file itself has about 3,000 elements and passes the plain count. Expansion would visit
    // 2,000 * 1,000 inner uses, so the refusal has to come from counting visits, and it carries
    // the message for expansion.
    limits.maxElements = 100000;
    EXPECT_EQ(errorOf(text, limits), "SVG <use> expansion exceeds safe size limit");
}

TEST(SvgDefinitionsLimits, RereadingTargetsIsBounded) {
    // A target that is mostly comment writes almost nothing, but each copy reads the comment again.
    const std::string text = "<svg><g id='a'><!--" + std::string(100000, 'x') + "--></g>" + std::string(1000, ' ') +
                             [] {
                                 std::string uses;
                                 for (int i = 0; i < 2000; ++i) uses += "<use href='#a'/>";
                                 return uses;
                             }() +
                             "</svg>";
    SvgExpansionLimits limits;
    // 8 << 20 is 8,388,608 bytes, used up after some 84 of the 2,000 copies.
    limits.maxScanBytes = 8 << 20;
    EXPECT_EQ(errorOf(text, limits), "SVG <use> expansion exceeds safe size limit");
}

TEST(SvgDefinitionsLimits, NestingDepthIsBoundedInTheFileAndInTheOutput) {
    // The tags are balanced, so depth is the one fault. The refusal must come without recursing
    // 100,000 levels, which could exhaust the stack.
    const std::string deep = "<svg>" + [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "<g>";
        for (int i = 0; i < 100000; ++i) s += "</g>";
        return s;
    }() + "</svg>";
    EXPECT_EQ(errorOf(deep), "SVG nesting depth exceeds safe limit");

    std::string ok = "<svg>";
    // 255 groups plus the root make a depth of 256, the deepest that is accepted.
    for (int i = 1; i < 256; ++i) ok += "<g>";
    for (int i = 1; i < 256; ++i) ok += "</g>";
    EXPECT_EQ(errorOf(ok + "</svg>"), "no error");
    // substr(5) cuts off the opening "<svg>" so that the same groups can be wrapped in one more,
    // which makes the depth 257.
    EXPECT_EQ(errorOf("<svg><g>" + ok.substr(5) + "</g></svg>"), "SVG nesting depth exceeds safe limit");

    // Each link of a chain of uses nests one group deeper in the output than in the file.
    std::string chain = "<svg><defs><g id='u0'/>";
    for (int i = 1; i <= 300; ++i)
        chain += "<g id='u" + std::to_string(i) + "'><use href='#u" + std::to_string(i - 1) + "'/></g>";
    chain += "</defs><use href='#u300'/></svg>";
    EXPECT_EQ(errorOf(chain), "SVG nesting depth exceeds safe limit");
}

TEST(SvgDefinitionsLimits, ElementCountIsBounded) {
    SvgExpansionLimits limits;
    limits.maxElements = 1000;
    std::string text = "<svg>";
    // With the root these make exactly 1,000 elements, which is accepted; the one added below is
    // the 1,001st. No use is involved, so the message is the one for the element count and not for
    // expansion.
    for (int i = 0; i < 999; ++i) text += "<g/>";
    EXPECT_EQ(errorOf(text + "</svg>", limits), "no error");
    EXPECT_EQ(errorOf(text + "<g/></svg>", limits), "SVG element count exceeds safe limit");
}

}  // namespace
}  // namespace ov::svg
