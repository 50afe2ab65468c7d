/*
 * Runs the LIN importer on small files and on two support files, then checks the return value and
 * message, the report, and what the linetype registry holds afterwards. Most checks go through
 * import, which collects the outcome in a Result, and then through findLinetype or
 * expectPatternNear, which read the registry. That registry belongs to the process and is not
 * cleared between tests, so each test uses names of its own, and replaced counts rest on names
 * counted beforehand or freshly made. Generated files live in a temporary directory per test. The
 * last test feeds the same bytes to importLinText and expects the same outcome.
 */
#include "core/drawing/linetype_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

#include "core/drawing/linetype_catalog.h"
#include "lin_test_support.h"

namespace ov {
namespace {

using TempDir = ov::testing::LinTempDir;
using ov::testing::writeFile;

const std::filesystem::path kData = std::filesystem::path(ORV_TEST_DATA_DIR) / "lin";
// The importer puts the count straight before this text, hence the leading space. A file gets one
// such warning with the total, not one per skipped element.
const std::string kComplexNote = " complex text/shape element(s) skipped; numeric dash pattern remains active";

// Keeps the return value, message and report of one import together, so that two imports can be
// compared field by field.
struct Result {
    bool ok = false;
    std::string error;
    LinImportReport report;
};

// The error and report start with junk on purpose. An importer that only appended warnings or
// added to old counts would then fail the checks for an empty error, exact counts and exact
// warnings.
Result import(const std::filesystem::path& file, LinUnitMode mode = LinUnitMode::Auto) {
    Result r;
    r.error = "stale";
    r.report.imported = 77;
    r.report.warnings = {"stale"};
    r.ok = importLinFile(file, &r.report, &r.error, mode);
    return r;
}

// An unknown name gives one length that no test expects. Returning an empty vector instead would
// make a missing linetype look like one with an empty pattern.
std::vector<double> patternOf(std::string_view name) {
    const LinetypeDefinition* d = findLinetype(name);
    if (!d) return {999999};
    return {d->pattern.begin(), d->pattern.end()};
}

// The size check ends only this helper, not the calling test, and it keeps the loop from indexing
// past the shorter list. The tolerance absorbs the rounding of the inch conversion.
void expectPatternNear(std::string_view name, const std::vector<double>& expected) {
    const std::vector<double> got = patternOf(name);
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << name << " #" << i;
}

// How many of names the registry already holds, so replaced counts stay exact whatever ran before.
std::uint64_t alreadyRegistered(const std::vector<std::string>& names) {
    // Names are compared without regard to ASCII case, in line with the lookups here, where
    // "borderx2" finds BORDERX2. Each name counts once at most.
    const auto have = customLinetypeNames();
    std::uint64_t n = 0;
    for (const std::string& name : names)
        n +=
            std::any_of(have.begin(), have.end(), [&](const std::string& h) { return equalsIgnoreAsciiCase(h, name); });
    return n;
}

TEST(LinImportTest, StandardAndIsoSupportFiles) {
    const std::vector<std::string> imperial{"BORDER", "BORDER2", "BORDERX2", "CENTER", "DASHDOT",
                                            "DASHED", "DIVIDE",  "DOT",      "HIDDEN", "PHANTOM"};
    // Must be taken before the import, which registers these very names. Counted afterwards it
    // would be 10 whatever was there before.
    const std::uint64_t before = alreadyRegistered(imperial);
    const Result acad = import(kData / "acad.lin");
    ASSERT_TRUE(acad.ok) << acad.error;
    EXPECT_EQ(acad.error, "");
    EXPECT_EQ(acad.report.source, kData / "acad.lin");
    EXPECT_EQ(acad.report.unitScale, 25.4);  // acad.lin is read in inches
    EXPECT_EQ(acad.report.definitions, 10u);
    EXPECT_EQ(acad.report.imported, 10u);
    EXPECT_EQ(acad.report.replaced, before);
    EXPECT_EQ(acad.report.skipped, 0u);
    EXPECT_EQ(acad.report.complexSkipped, 0u);
    EXPECT_TRUE(acad.report.warnings.empty());
    // Inches times 25.4 give the millimetre patterns of the standard catalogue.
    for (const char* name : {"BORDER", "CENTER", "DASHDOT", "DASHED", "DIVIDE", "DOT", "HIDDEN", "PHANTOM"}) {
        const LinetypeDefinition* row = findStandardLinetype(name);
        expectPatternNear(name, {row->pattern.begin(), row->pattern.end()});
    }
    // At 25.4 mm to the inch these are file lengths of 1, -0.5 and 0. A zero length is a dot and
    // must survive the scaling as an entry of its own.
    expectPatternNear("borderx2", {25.4, -12.7, 25.4, -12.7, 0, -12.7});
    EXPECT_EQ(findLinetype("border2")->description, "Border (.5x) __.__.__.__.__.__.__.__.__.__.__.");

    // The list has to name every definition of acadiso.lin. A name left out that is already
    // registered would make the expected replaced count too small.
    std::vector<std::string> metric{"BORDER",     "BORDER2", "CENTER",  "CENTER2",  "DASHDOT",          "DASHED",
                                    "DASHED2",    "DIVIDE",  "DOT",     "HIDDEN",   "PHANTOM",          "FENCELINE1",
                                    "FENCELINE2", "TRACKS",  "BATTING", "GAS_LINE", "HOT_WATER_SUPPLY", "ZIGZAG"};
    for (const auto& row : standardLinetypeCatalog().subspan(21)) metric.emplace_back(row.name);
    const std::uint64_t metricBefore = alreadyRegistered(metric);
    // This is a lower bound, not an exact value, because a repeated run in the same process finds
    // the other names registered too.
    EXPECT_GE(metricBefore, 9u);  // the nine names acadiso.lin shares with acad.lin
    const Result iso = import(kData / "acadiso.lin");
    ASSERT_TRUE(iso.ok) << iso.error;
    EXPECT_EQ(iso.report.unitScale, 1.0);
    EXPECT_EQ(iso.report.definitions, 32u);
    EXPECT_EQ(iso.report.imported, 32u);
    EXPECT_EQ(iso.report.replaced, metricBefore);
    EXPECT_EQ(iso.report.skipped, 0u);
    EXPECT_EQ(iso.report.complexSkipped, 9u);
    ASSERT_EQ(iso.report.warnings.size(), 1u);
    EXPECT_EQ(iso.report.warnings[0], "9" + kComplexNote);
    for (int n = 2; n <= 15; ++n) {
        // Numbers below 10 get a leading zero: 2 gives ACAD_ISO02W100 and 15 gives ACAD_ISO15W100.
        const std::string name = "ACAD_ISO" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "W100";
        const LinetypeDefinition* row = findStandardLinetype(name);
        expectPatternNear(name, {row->pattern.begin(), row->pattern.end()});
        // Only the beginning has to match the catalogue, since the description in the file may go
        // on after it.
        EXPECT_EQ(findLinetype(name)->description.substr(0, row->description.size()), row->description);
    }
    expectPatternNear("DASHED2", {6.35, -3.175});
    // Shape and text elements are left out; the dashes around them stay.
    expectPatternNear("fenceline1", {6.35, -2.54, -2.54, 25.4});
    // Neighbours of the same sign stay separate entries: 3.81, 3.81 does not become one dash of
    // 7.62.
    expectPatternNear("TRACKS", {3.81, 3.81});
    expectPatternNear("batting", {0.0001, -2.54, -5.08, -2.54});
    expectPatternNear("GAS_LINE", {12.7, -5.08, -6.35});
    // Each doubled backslash is one character, so the literal has 12 characters, the length given
    // to substr.
    EXPECT_EQ(findLinetype("zigzag")->description.substr(0, 12), "Zig zag /\\/\\");
}

TEST(LinImportTest, ByteOrderMarkCrlfCommentsAndQuotedText) {
    const Result r = import(kData / "edge_cases.lin");
    ASSERT_TRUE(r.ok) << r.error;
    // Imported and skipped need not add up to definitions. Here 6 + 3 leaves 2 of the 11 in
    // neither count, as also happens to the header with an empty name in PatternLineRules.
    EXPECT_EQ(r.report.definitions, 11u);
    EXPECT_EQ(r.report.imported, 6u);
    EXPECT_EQ(r.report.skipped, 3u);
    EXPECT_EQ(r.report.complexSkipped, 1u);
    // Warnings come in file order and give the line of the pattern, not of its header. The note on
    // complex elements follows at the end.
    EXPECT_EQ(r.report.warnings, (std::vector<std::string>{
                                     "line 7: malformed or oversized numeric pattern",
                                     "line 9: unsupported LIN alignment; expected A",
                                     "line 11: malformed or oversized numeric pattern",
                                     "1" + kComplexNote,
                                 }));
    expectPatternNear("EDGE_DASH", {1, -1});
    expectPatternNear("edge_quoted", {2, -2});  // the comma inside quotes did not split the text element
    expectPatternNear("EDGE_EMPTY_FIELD", {1, -1});
    expectPatternNear("EDGE_SECOND", {3, -3});
    EXPECT_EQ(findLinetype("EDGE_SECOND")->name, "EDGE_SECOND");
    EXPECT_EQ(findLinetype("EDGE_SECOND")->description, "Takes the pattern");
    EXPECT_EQ(findLinetype("EDGE_DESC")->description, "Dashed, long");
    expectPatternNear("EDGE_DESC", {4, -4});  // the last line has no line feed
    // A continuous linetype is still an entry in the registry, so the lookup must return a
    // definition and not null.
    EXPECT_TRUE(isContinuousLinetype("EDGE_CONT"));
    ASSERT_NE(findLinetype("EDGE_CONT"), nullptr);
    for (const char* refused : {"EDGE_FIRST", "EDGE_QUOTE_OUTSIDE", "EDGE_BAD_ALIGN", "EDGE_NOTE"})
        EXPECT_EQ(findLinetype(refused), nullptr) << refused;

    // The same text with bare line feeds imports exactly alike; the second import replaces every linetype.
    std::ifstream in(kData / "edge_cases.lin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure the test data still has CRLF line ends. If they had been converted, the
    // comparison below would import the same bytes twice and prove nothing.
    ASSERT_NE(bytes.find("\r\n"), std::string::npos);
    std::erase(bytes, '\r');
    TempDir dir;
    writeFile(dir / "edge_lf.lin", bytes);
    const Result lf = import(dir / "edge_lf.lin");
    ASSERT_TRUE(lf.ok) << lf.error;
    EXPECT_EQ(lf.report.definitions, r.report.definitions);
    EXPECT_EQ(lf.report.imported, r.report.imported);
    // The first import registered all of these names, so each one imported now replaces an entry.
    EXPECT_EQ(lf.report.replaced, r.report.imported);
    EXPECT_EQ(lf.report.skipped, r.report.skipped);
    EXPECT_EQ(lf.report.complexSkipped, r.report.complexSkipped);
    EXPECT_EQ(lf.report.warnings, r.report.warnings);
}

// In Auto mode the file name alone picks the scale: acad.lin and acadlt.lin count as inches in
// upper or lower case and in any folder, while acad.lin.txt does not match. Millimeters and Inches
// override the name, so x/ACAD.lin can be read at 1.0 and custom.lin at 25.4.
TEST(LinImportTest, UnitModes) {
    TempDir dir;
    struct Case {
        const char* file;
        LinUnitMode mode;
        double scale;
    };
    const std::vector<Case> cases{
        {"ACAD.LIN", LinUnitMode::Auto, 25.4},
        {"sub/acadlt.lin", LinUnitMode::Auto, 25.4},
        {"acadiso.lin", LinUnitMode::Auto, 1.0},
        {"acad.lin.txt", LinUnitMode::Auto, 1.0},
        {"x/ACAD.lin", LinUnitMode::Millimeters, 1.0},
        {"custom.lin", LinUnitMode::Inches, 25.4},
        {"y/acad.lin", static_cast<LinUnitMode>(7), 25.4},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name per case makes the pattern check read what this case registered, not what an
        // earlier one left behind.
        const std::string name = "UNIT_CASE_" + std::to_string(n++);
        writeFile(dir / c.file, "*" + name + ",unit test\nA,12.7,-6.35\n");
        const Result r = import(dir / c.file, c.mode);
        ASSERT_TRUE(r.ok) << c.file << ": " << r.error;
        EXPECT_EQ(r.report.unitScale, c.scale) << c.file;
        expectPatternNear(name, {12.7 * c.scale, -6.35 * c.scale});
    }
    // Case 0 is ACAD.LIN in inches: 12.7 * 25.4 = 322.58 and 6.35 * 25.4 = 161.29. The written-out
    // numbers do not depend on the multiplication used in the loop.
    expectPatternNear("UNIT_CASE_0", {322.58, -161.29});
}

// One row of the table below: a file text and the complete outcome expected from it.
struct TextCase {
    const char* what;
    std::string text;
    bool ok;
    std::string error;
    // The rows fill these four counts by position. Two of them swapped in a row would still
    // compile, so keep this order when adding cases.
    std::uint64_t definitions, imported, skipped, complexSkipped;
    std::vector<std::string> warnings;
};

// A bad pattern line costs only its own definition: it is skipped with a warning and reading goes
// on with the next header. The import fails only if nothing at all was loaded, and then the report
// still holds the counts and line warnings.
TEST(LinImportTest, PatternLineRules) {
    // Builds "A,1,-1,1,-1,..." with exactly 256 lengths, the most a pattern may have. One case
    // uses it as it is and another adds ",1" to go one past the limit.
    const std::string l256 = "A" + [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += i % 2 ? ",-1" : ",1";
        return s;
    }();
    const std::string noLoadable = "LIN file contained no loadable linetype definitions";
    // Bracketed elements are dropped before the numbers are read, while quotes only keep a comma
    // from splitting a field: "1,5" in quotes is one field and not a number. Infinity, nan and
    // 1e-400, which is too small for a double, are refused like a length above 1e9.
    const std::vector<TextCase> cases{
        {"shape element",
         "*PL_SHAPE\nA,.5,-.25,[BOX,shapes.shx,x=-.1,s=.1],-.25\n",
         true,
         "",
         1,
         1,
         0,
         1,
         {"1" + kComplexNote}},
        {"unclosed bracket", "*PL_UNCLOSED\nA,1,[BOX,x=1,-2,-3\n", true, "", 1, 1, 0, 1, {"1" + kComplexNote}},
        {"bracket at depth zero",
         "*PL_CLOSE\nA,1,]2\n*PL_OK1\nA,1\n",
         true,
         "",
         2,
         1,
         1,
         0,
         {"line 2: malformed or oversized numeric pattern"}},
        {"256 lengths", "*PL_256\n" + l256 + "\n", true, "", 1, 1, 0, 0, {}},
        {"257 lengths",
         "*PL_257\n" + l256 + ",1\n*PL_OK2\nA,1\n",
         true,
         "",
         2,
         1,
         1,
         0,
         {"line 2: malformed or oversized numeric pattern"}},
        {"limits of a length",
         "*PL_1E9\nA,1e9,-1e9\n*PL_BIG\nA,1.0000001e9\n*PL_INF\nA,inf\n*PL_NAN\nA,1,nan\n"
         "*PL_TINY\nA,1e-400\n",
         true,
         "",
         5,
         1,
         4,
         0,
         {"line 4: malformed or oversized numeric pattern", "line 6: malformed or oversized numeric pattern",
          "line 8: malformed or oversized numeric pattern", "line 10: malformed or oversized numeric pattern"}},
        {"number forms", "*PL_FORMS\nA,+2,0x10,-.5e1,1.,3E0\n", true, "", 1, 1, 0, 0, {}},
        {"not numbers",
         "*PL_WORD\nA,1,two\n*PL_SPACE\nA,1 2\n*PL_SPLIT\nA,1,5\n*PL_QUOTED\nA,\"1,5\"\n",
         true,
         "",
         4,
         1,
         3,
         0,
         {"line 2: malformed or oversized numeric pattern", "line 4: malformed or oversized numeric pattern",
          "line 8: malformed or oversized numeric pattern"}},
        {"alignment",
         "*PL_LOWER\na,1,-1\n*PL_B\nB,1,-1\n*PL_NONE\n1,-1\n*PL_AA\nAA,1\n",
         true,
         "",
         4,
         1,
         3,
         0,
         {"line 4: unsupported LIN alignment; expected A", "line 6: unsupported LIN alignment; expected A",
          "line 8: unsupported LIN alignment; expected A"}},
        {"BOM only on the first line",
         "\xEF\xBB\xBF*PL_BOM1\nA,1\n\xEF\xBB\xBF*PL_BOM2\nA,2\n",
         true,
         "",
         1,
         1,
         0,
         0,
         {}},
        {"pattern before any header", "A,1,-1\n*PL_AFTER\nA,1\nA,2\n", true, "", 1, 1, 0, 0, {}},
        {"empty name", "*,something\nA,1\n*PL_NAMED\nA,1\n", true, "", 2, 1, 0, 0, {}},
        {"comments and blanks only", ";; nothing\n\n   \n;*NOT_A_HEADER\n", false, noLoadable, 0, 0, 0, 0, {}},
        {"empty file", "", false, noLoadable, 0, 0, 0, 0, {}},
        {"every definition bad",
         "*PL_BAD1\nX,1\n*PL_BAD2\nA,x\n",
         false,
         noLoadable,
         2,
         0,
         2,
         0,
         {"line 2: unsupported LIN alignment; expected A", "line 4: malformed or oversized numeric pattern"}},
        // The complex-element note is added only on success.
        {"failure keeps no note",
         "*PL_BADC\nA,[X],y\n",
         false,
         noLoadable,
         1,
         0,
         1,
         1,
         {"line 2: malformed or oversized numeric pattern"}},
    };
    TempDir dir;
    int n = 0;
    for (const TextCase& c : cases) {
        // None of these names is acad.lin or acadlt.lin, so Auto reads them at scale 1.0 and the
        // patterns below equal the numbers in the text.
        const auto file = dir / ("case" + std::to_string(n++) + ".lin");
        writeFile(file, c.text);
        const Result r = import(file);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.report.definitions, c.definitions) << c.what;
        EXPECT_EQ(r.report.imported, c.imported) << c.what;
        EXPECT_EQ(r.report.skipped, c.skipped) << c.what;
        EXPECT_EQ(r.report.complexSkipped, c.complexSkipped) << c.what;
        EXPECT_EQ(r.report.warnings, c.warnings) << c.what;
        // The source is set for failed imports as well.
        EXPECT_EQ(r.report.source, file) << c.what;
    }
    expectPatternNear("PL_SHAPE", {0.5, -0.25, -0.25});
    // An unclosed bracket swallows the rest of its line: from "A,1,[BOX,x=1,-2,-3" only the 1 is
    // left, and the definition still loads.
    expectPatternNear("PL_UNCLOSED", {1});
    EXPECT_EQ(findLinetype("PL_256")->pattern.size(), 256u);
    // A pattern that is too long is refused as a whole, not cut to its first 256 lengths.
    EXPECT_EQ(findLinetype("PL_257"), nullptr);
    // The limit is inclusive and applies to the magnitude, so both signs of 1e9 pass while
    // 1.0000001e9 does not.
    expectPatternNear("PL_1E9", {1e9, -1e9});
    // Hexadecimal, a leading plus, a bare decimal point and exponents are all read: 0x10 is 16,
    // -.5e1 is -5 and 3E0 is 3.
    expectPatternNear("PL_FORMS", {2, 16, -5, 1, 3});
    expectPatternNear("PL_LOWER", {1, -1});
    // A byte order mark is dropped at the start of the file only. Later on it hides the asterisk,
    // so the line is no header, and the "A,2" after it belongs to no definition.
    EXPECT_EQ(findLinetype("PL_BOM2"), nullptr);
    // A header takes one pattern line. The "A,1,-1" before it and the "A,2" after the first
    // pattern are ignored without a warning.
    expectPatternNear("PL_AFTER", {1});
}

// Overlong header fields are cut, not refused: the name to 255 characters and the description to
// 1024. The number of definitions is a hard limit and ends the import with an error.
TEST(LinImportTest, HeaderLimits) {
    TempDir dir;
    const std::string longName = "N" + std::string(299, 'x');
    const std::string longDescription(1500, 'd');
    writeFile(dir / "long.lin", "*" + longName + "," + longDescription + "\nA,1\n");
    const Result r = import(dir / "long.lin");
    ASSERT_TRUE(r.ok) << r.error;
    // The 300-character name is stored cut, so it has to be looked up by its first 255 characters.
    const LinetypeDefinition* d = findLinetype(longName.substr(0, 255));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, longName.substr(0, 255));
    EXPECT_EQ(d->description.size(), 1024u);

    std::string many;
    // Numbering from 0 makes CAP_4095 the 4096th definition, the last one allowed, and CAP_4096
    // the first one refused. These headers also show that a description is optional.
    for (int i = 0; i < 4097; ++i) many += "*CAP_" + std::to_string(i) + "\nA,1\n";
    writeFile(dir / "many.lin", many);
    const Result capped = import(dir / "many.lin");
    EXPECT_FALSE(capped.ok);
    EXPECT_EQ(capped.error, "LIN definition count exceeds safety limit");
    // The definition that breaks the limit is not counted itself.
    EXPECT_EQ(capped.report.definitions, 4096u);
    EXPECT_EQ(capped.report.imported, 4096u);
    // What was registered before the failure stays registered.
    EXPECT_NE(findLinetype("CAP_4095"), nullptr);
    EXPECT_EQ(findLinetype("CAP_4096"), nullptr);
}

TEST(LinImportTest, InchScaleCanPushALengthPastTheRegistryLimit) {
    TempDir dir;
    // The name acad.lin selects inches. 5e8 is within the limit of 1e9 when parsed, but 5e8 * 25.4
    // = 1.27e10 is not when it reaches the registry.
    writeFile(dir / "acad.lin", "*INCH_HUGE\nA,5e8\n*INCH_OK\nA,1\n");
    const Result r = import(dir / "acad.lin");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.imported, 1u);
    EXPECT_EQ(r.report.skipped, 1u);
    // A refusal by the registry shows only in the skipped count. Line warnings come from parsing,
    // which accepted this length.
    EXPECT_TRUE(r.report.warnings.empty());
    EXPECT_EQ(findLinetype("INCH_HUGE"), nullptr);
}

TEST(LinImportTest, ImportingTwiceReplacesEverything) {
    static int run = 0;  // fresh names on every run: the registry lives as long as the process
    const std::string n = std::to_string(run++);
    TempDir dir;
    writeFile(dir / "twice.lin", "*TWICE_A" + n + "\nA,1\n*TWICE_B" + n + "\nA,2\n");
    const Result first = import(dir / "twice.lin");
    const Result second = import(dir / "twice.lin");
    ASSERT_TRUE(first.ok && second.ok);
    // Holds only because the names are new in this process; with fixed names a repeated run would
    // already find them registered.
    EXPECT_EQ(first.report.replaced, 0u);
    EXPECT_EQ(second.report.imported, 2u);
    EXPECT_EQ(second.report.replaced, 2u);
    // Null report and error pointers are allowed.
    EXPECT_TRUE(importLinFile(dir / "twice.lin", nullptr, nullptr, LinUnitMode::Auto));
    // The failing path has a message to report, so the null error pointer is tried there as well
    // as on success.
    EXPECT_FALSE(importLinFile(dir / "missing.lin", nullptr, nullptr, LinUnitMode::Auto));
}

TEST(LinImportTest, FileSizeLimit) {
    TempDir dir;
    const std::string head = "*SIZE_EXACT\nA,1\n";
    std::string exact = head;
    // Pads with comment lines, short enough to stay clear of the line limit. Each takes at most
    // 999 semicolons and always leaves room for its line feed: after the 16 bytes of head, 4194
    // lines of 1000 bytes leave 288, so the last one has 287 semicolons.
    while (exact.size() < (4u << 20))
        exact += std::string(std::min<std::size_t>(999, (4u << 20) - exact.size() - 1), ';') + "\n";
    ASSERT_EQ(exact.size(), 4u << 20);
    writeFile(dir / "exact.lin", exact);
    const Result ok = import(dir / "exact.lin");
    EXPECT_TRUE(ok.ok) << ok.error;

    // A single byte past 4 MiB is enough to be refused.
    writeFile(dir / "over.lin", exact + ";");
    const Result over = import(dir / "over.lin");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, "LIN file exceeds 4 MiB safety limit");
    EXPECT_EQ(over.report.definitions, 0u);  // refused before anything was read
    EXPECT_EQ(over.report.source, dir / "over.lin");
}

TEST(LinImportTest, LineLengthLimit) {
    TempDir dir;
    // The overlong line is a comment, yet it still ends the import. The definition before it stays
    // registered and the one after it is never reached.
    writeFile(dir / "longline.lin",
              "*LONG_LINE_BEFORE\nA,1\n;" + std::string(70000, 'x') + "\n*LONG_LINE_AFTER\nA,1\n");
    const Result r = import(dir / "longline.lin");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "LIN line exceeds 64 KiB safety limit");
    EXPECT_EQ(r.report.imported, 1u);
    EXPECT_EQ(findLinetype("LONG_LINE_AFTER"), nullptr);

    // A line of exactly 64 KiB is still read.
    writeFile(dir / "edge.lin", "*LONG_LINE_EDGE\nA,1\n;" + std::string((64u << 10) - 1, 'x') + "\n");
    // The semicolon and 65535 more characters make 65536; the line feed does not count towards the
    // limit.
    EXPECT_TRUE(import(dir / "edge.lin").ok);
}

TEST(LinImportTest, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    EXPECT_EQ(import(dir / "missing.lin").error, "cannot stat LIN file");
    std::filesystem::create_directories(dir / "folder.lin");
    // A folder gives the same message as a missing path, not the one for devices and pipes below.
    EXPECT_EQ(import(dir / "folder.lin").error, "cannot stat LIN file");
    EXPECT_EQ(import("/dev/zero").error, "LIN file is not a regular file");
    EXPECT_EQ(import("/dev/null").error, "LIN file is not a regular file");

    // A FIFO with no writer must be refused at once, not block the caller.
    const auto fifo = dir / "pipe.lin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Runs on another thread so that a blocked import can be noticed after ten seconds instead of
    // hanging the whole test program.
    auto pending = std::async(std::launch::async, [&] { return import(fifo); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the write end releases a reader stuck in open. Without it, leaving the test
        // through FAIL would hang, because the destructor of a future from std::async waits for
        // its task.
        const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) ::close(unblock);
        FAIL() << "import blocked on a FIFO";
    }
    const Result r = pending.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "LIN file is not a regular file");

    // A link to a regular file is followed.
    writeFile(dir / "real.lin", "*LINKED_TARGET\nA,1\n");
    std::filesystem::create_symlink(dir / "real.lin", dir / "link.lin");
    EXPECT_TRUE(import(dir / "link.lin").ok);
}

// /proc files report a size of 0 whatever they hold: the bytes actually read are bounded.
TEST(LinImportTest, BoundsTheBytesReadFromFilesWithoutATrueSize) {
    const char* proc = "/proc/kallsyms";
    std::ifstream probe(proc, std::ios::binary);
    std::uint64_t available = 0;
    char buf[1 << 16];
    // Stops as soon as the limit is passed. The byte count comes from gcount, since the last read
    // may fill only part of the buffer.
    while (probe && available <= (4u << 20)) {
        probe.read(buf, sizeof buf);
        available += static_cast<std::uint64_t>(probe.gcount());
    }
    if (available <= (4u << 20)) GTEST_SKIP() << proc << " is not readable or not larger than 4 MiB here";
    struct stat st {};
    ASSERT_EQ(::stat(proc, &st), 0);
    // If this were not a regular file, the import would refuse it for that reason and never get as
    // far as the size limit.
    ASSERT_TRUE(S_ISREG(st.st_mode));
    // With a reported size of 0, a check of the size alone would let the file through, so the
    // error below can come only from counting the bytes read.
    EXPECT_EQ(st.st_size, 0);
    const Result r = import(proc);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "LIN file exceeds 4 MiB safety limit");
}

// Bytes already read give what the file gives: the same report, the same message, the same unit choice.
TEST(LinImportText, AgreesWithTheFileImport) {
    TempDir dir;
    const std::string bigLine = "*TXTLONG,x\nA," + std::string(70000, '1') + "\n";
    // The file name is part of each case because it decides the unit scale. The first text ends
    // without a line feed, and the others reach the line limit, the size limit and the two ways of
    // holding no linetype.
    const std::pair<const char*, std::string> cases[] = {
        {"a.lin", "*TXTA,a\r\nA,.5,-.25\r\n*TXTB,b\nA,1,[\"T\",STANDARD],-1"},
        {"acad.lin", "*TXTINCH,i\nA,1,-1\n"},
        {"none.lin", ";; nothing\n"},
        {"long.lin", bigLine},
        {"big.lin", std::string((4u << 20) + 1, '\n')},
        {"empty.lin", ""},
    };
    for (const auto& [name, text] : cases) {
        const std::filesystem::path file = dir.path() / name;
        writeFile(file, text);
        const Result fromFile = import(file);
        Result fromText;
        // The path is passed along with the text: it names the source and selects inches for
        // acad.lin.
        fromText.ok = importLinText(text, file, &fromText.report, &fromText.error);
        // The replaced count is left out of the comparison, since the text import runs second and
        // finds the names already registered by the file import.
        EXPECT_EQ(fromText.ok, fromFile.ok) << name;
        EXPECT_EQ(fromText.error, fromFile.error) << name;
        EXPECT_EQ(fromText.report.imported, fromFile.report.imported) << name;
        EXPECT_EQ(fromText.report.complexSkipped, fromFile.report.complexSkipped) << name;
        EXPECT_EQ(fromText.report.unitScale, fromFile.report.unitScale) << name;
        EXPECT_EQ(fromText.report.warnings, fromFile.report.warnings) << name;
        EXPECT_EQ(fromText.report.source, file) << name;
    }
}

}  // namespace
}  // namespace ov
