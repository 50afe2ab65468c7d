/*
 * Covers the linetype catalogue, the registry of custom linetypes and the routine that cuts a
 * segment into dashes and dots. Name lookups through findLinetype see custom entries before
 * catalogue rows, while findStandardLinetype, entity codes and plot numbers reach the catalogue
 * alone. The registry is shared by the whole process and nothing here empties it, so the tests
 * pick names that do not collide and mostly register with replacement allowed, which lets them run
 * repeatedly. Pointers from a lookup must stay readable after the name is replaced, and both the
 * replacement test and the threaded test rely on that. The stroke tests compare against positions
 * worked out by hand.
 */
#include "core/drawing/linetype_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace ov {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies the pattern into a vector so that it can be compared with a literal list. The definition
// is dereferenced unchecked, so pass only a lookup that succeeded.
std::vector<double> patternOf(const LinetypeDefinition* def) { return {def->pattern.begin(), def->pattern.end()}; }
// std::to_string prints six decimals, so 0.5 gives "v0.500000". Writer and readers build the text
// the same way, which lets a description be checked against a pattern value.
std::string versionText(double v) { return "v" + std::to_string(v); }

TEST(LinetypeCatalogTest, CatalogueRowsAndNameLookups) {
    const auto cat = standardLinetypeCatalog();
    ASSERT_EQ(cat.size(), 35u);
    EXPECT_EQ(cat[0].name, "CONTINUOUS");
    EXPECT_TRUE(cat[0].pattern.empty());
    EXPECT_EQ(cat[20].name, "CTB_SPARSE_DOT");
    EXPECT_EQ(cat[34].name, "ACAD_ISO15W100");
    EXPECT_EQ(cat[34].description, "ISO double-dash triple-dot");
    // Positive elements are dashes, negative ones gaps and zeros dots, all in drawing order.
    EXPECT_EQ(patternOf(&cat[19]), (std::vector<double>{12.7, -3.175, 0, -3.175, 6.35, -3.175, 0, -6.35}));

    // CTB_ rows never come from .lin files, so no custom linetype shadows them here.
    EXPECT_EQ(findLinetype("ctb_long_dash"), &cat[10]);
    EXPECT_EQ(findStandardLinetype("Dashed"), &cat[4]);
    // The empty name and the two By... names resolve to the CONTINUOUS row instead of null, in any
    // letter case.
    for (const char* name : {"", "BYLAYER", "bylayer", "ByBlock"}) {
        EXPECT_EQ(findLinetype(name), &cat[0]) << name;
        EXPECT_EQ(findStandardLinetype(name), &cat[0]) << name;
    }
    EXPECT_EQ(findLinetype("NO_SUCH_LINETYPE"), nullptr);
    // One letter short and one letter long: a name has to match in full, not by prefix.
    EXPECT_EQ(findStandardLinetype("DASHE"), nullptr);
    EXPECT_EQ(findStandardLinetype("DASHEDX"), nullptr);

    // An unknown name also counts as continuous here, although findLinetype returns null for it.
    for (const char* name : {"", "BYLAYER", "byblock", "Continuous", "NO_SUCH_LINETYPE"})
        EXPECT_TRUE(isContinuousLinetype(name)) << name;
    EXPECT_FALSE(isContinuousLinetype("dashed"));
    EXPECT_FALSE(isContinuousLinetype("ctb_sparse_dot"));
}

TEST(LinetypeCatalogTest, EntityCodesAndPlotNumbers) {
    // The position in this list is the entity code, 0 to 22.
    const std::vector<std::string> codeNames{"CONTINUOUS",     "DASHED",         "DASHDOT",        "CENTER",
                                             "HIDDEN",         "BORDER",         "DIVIDE",         "DOT",
                                             "PHANTOM",        "ACAD_ISO02W100", "ACAD_ISO03W100", "ACAD_ISO04W100",
                                             "ACAD_ISO05W100", "ACAD_ISO06W100", "ACAD_ISO07W100", "ACAD_ISO08W100",
                                             "ACAD_ISO09W100", "ACAD_ISO10W100", "ACAD_ISO11W100", "ACAD_ISO12W100",
                                             "ACAD_ISO13W100", "ACAD_ISO14W100", "ACAD_ISO15W100"};
    for (std::size_t code = 0; code < codeNames.size(); ++code) {
        const auto c = static_cast<EntityLinetype>(code);
        // Checks both directions, code to row and name to code, so the two mappings cannot drift
        // apart.
        EXPECT_EQ(standardLinetypeFor(c), findStandardLinetype(codeNames[code])) << code;
        EXPECT_EQ(entityLinetypeFromName(codeNames[code]), c) << code;
    }
    // An entity code outside the table falls back to CONTINUOUS. Plot numbers behave differently:
    // outside 0 to 30 they give null.
    EXPECT_EQ(standardLinetypeFor(23)->name, "CONTINUOUS");
    EXPECT_EQ(standardLinetypeFor(0xFFFF)->name, "CONTINUOUS");
    EXPECT_EQ(entityLinetypeFromName("acad_iso10w100"), EntityLinetype{17});
    // Being in the catalogue is not enough: CTB_LONG_DASH has a row but no entity code, so the
    // result is empty.
    for (const char* name : {"CTB_LONG_DASH", "BYLAYER", "BYBLOCK", "", "DASHED2"})
        EXPECT_FALSE(entityLinetypeFromName(name)) << name;

    // Plot-style numbers 0..16; 17..30 are ACAD_ISO02W100..ACAD_ISO15W100 in order.
    std::vector<std::string> plotNames{"CONTINUOUS",
                                       "DASHED",
                                       "DOT",
                                       "DASHDOT",
                                       "CTB_SHORT_DASH",
                                       "DASHED",
                                       "CTB_LONG_DASH",
                                       "CTB_SHORT_DASH_X2",
                                       "CTB_MEDIUM_DASH_X2",
                                       "CTB_LONG_DASH_X2",
                                       "CTB_MEDIUM_LONG_DASH",
                                       "CTB_MEDIUM_SHORT_SHORT",
                                       "CTB_LONG_SHORT",
                                       "CTB_LONG_DOT_DOT",
                                       "CTB_LONG_DOT",
                                       "CTB_MEDIUM_DOT_SHORT_DOT",
                                       "CTB_SPARSE_DOT"};
    // Index 9 is ACAD_ISO02W100. The 14 names from there on follow the 17 above, making 31 in
    // total.
    plotNames.insert(plotNames.end(), codeNames.begin() + 9, codeNames.end());
    ASSERT_EQ(plotNames.size(), 31u);
    for (std::int32_t n = 0; n < 31; ++n) EXPECT_EQ(plotLinetypeFor(n), findStandardLinetype(plotNames[n])) << n;
    EXPECT_EQ(plotLinetypeFor(1), plotLinetypeFor(5));
    // Null lets a caller tell "keep the entity's linetype" from a real CONTINUOUS row.
    for (std::int32_t n : {31, -1, 32, std::numeric_limits<std::int32_t>::min()})
        EXPECT_EQ(plotLinetypeFor(n), nullptr) << n;
}

TEST(LinetypeRegistryTest, CustomLinetypeShadowsTheCatalogueOnlyForNameLookups) {
    const LinetypeDefinition* row = findStandardLinetype("CTB_SPARSE_DOT");
    // Replacement is allowed so that a second run in the same process, when the name is already
    // registered, still succeeds.
    ASSERT_TRUE(registerCustomLinetype("Ctb_Sparse_Dot", "custom", {1, -1}, "test", true));
    const LinetypeDefinition* custom = findLinetype("CTB_SPARSE_DOT");
    ASSERT_NE(custom, row);
    EXPECT_EQ(custom->name, "Ctb_Sparse_Dot");
    EXPECT_EQ(patternOf(custom), (std::vector<double>{1, -1}));
    // The catalogue row stays reachable by standard name and by plot number, with its pattern
    // unchanged, so a custom entry cannot alter what a plot number draws.
    EXPECT_EQ(findStandardLinetype("ctb_sparse_dot"), row);
    EXPECT_EQ(plotLinetypeFor(16), row);
    EXPECT_EQ(patternOf(row), (std::vector<double>{0, -12.7}));
}

TEST(LinetypeRegistryTest, ReplaceKeepsEarlierDefinitionsAlive) {
    // A fresh name on every run, since the registry lives as long as the process (--gtest_repeat).
    static int run = 0;
    const std::string suffix = std::to_string(run++);
    const std::string lower = "Fence" + suffix, upper = "FENCE" + suffix;
    // Starts as true to prove that registering a new name writes false into it.
    bool replaced = true;
    ASSERT_TRUE(registerCustomLinetype(lower, "first", {2, -1}, "a.lin", false, &replaced));
    EXPECT_FALSE(replaced);
    const LinetypeDefinition* first = findLinetype("fence" + suffix);
    ASSERT_NE(first, nullptr);

    // The names differ only in letter case, so this is a clash. Without permission to replace, the
    // call fails and the first entry stays in place, at the same address.
    EXPECT_FALSE(registerCustomLinetype(upper, "second", {5, -5}, "b.lin", false, &replaced));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(findLinetype(lower), first);

    ASSERT_TRUE(registerCustomLinetype(upper, "second", {5, -5}, "b.lin", true, &replaced));
    EXPECT_TRUE(replaced);
    const LinetypeDefinition* second = findLinetype("fence" + suffix);
    EXPECT_EQ(second->name, upper);
    EXPECT_EQ(patternOf(second), (std::vector<double>{5, -5}));
    // The pointer handed out before the second registration still reads the first entry.
    EXPECT_EQ(first->name, lower);
    EXPECT_EQ(first->description, "first");
    EXPECT_EQ(patternOf(first), (std::vector<double>{2, -1}));

    // Replacing also swaps the listed spelling: one entry remains under the new name and the old
    // spelling is gone.
    const auto names = customLinetypeNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), upper), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), lower), 0);
}

TEST(LinetypeRegistryTest, RefusalsRegisterNothing) {
    struct Case {
        const char* what;
        std::string name;
        std::vector<double> pattern;
    };
    // Each case lies just past a limit or holds a value that is not finite: names stop at 255
    // bytes, patterns at 256 elements, and elements at a magnitude of 1e9, with the sign ignored.
    const std::vector<Case> cases{
        {"empty name", "", {1}},
        {"256-byte name", std::string(256, 'N'), {1}},
        {"257 elements", "REFUSED_LONG", std::vector<double>(257, 1.0)},
        {"element above 1e9", "REFUSED_BIG", {1, -1.5e9}},
        {"infinite element", "REFUSED_INF", {kInf}},
        {"NaN element", "REFUSED_NAN", {1, kNaN}},
    };
    for (const Case& c : cases) {
        bool replaced = true;
        // Replacement is allowed, so a refusal can only be due to the name or the pattern, not to
        // an existing entry.
        EXPECT_FALSE(registerCustomLinetype(c.name, "x", c.pattern, "t", true, &replaced)) << c.what;
        EXPECT_FALSE(replaced) << c.what;
        // The empty name is skipped because looking it up gives CONTINUOUS, never null.
        if (!c.name.empty()) {
            EXPECT_EQ(findLinetype(c.name), nullptr) << c.what;
        }
    }
    // The limits themselves are accepted, and so is an empty (continuous) pattern.
    EXPECT_TRUE(registerCustomLinetype(std::string(255, 'M'), "", std::vector<double>(256, 1e9), "t", true));
    ASSERT_TRUE(registerCustomLinetype("EMPTY_PATTERN", "", {}, "t", true));
    EXPECT_TRUE(isContinuousLinetype("empty_pattern"));
}

// Byte order puts capitals first: 'Z' is 0x5A and 'a' is 0x61, so ZetaOrder precedes alphaOrder.
// An order that ignored case would reverse them.
TEST(LinetypeRegistryTest, NamesAreListedInByteOrder) {
    ASSERT_TRUE(registerCustomLinetype("alphaOrder", "", {1}, "t", true));
    ASSERT_TRUE(registerCustomLinetype("ZetaOrder", "", {1}, "t", true));
    const auto names = customLinetypeNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const auto zeta = std::find(names.begin(), names.end(), "ZetaOrder");
    const auto alpha = std::find(names.begin(), names.end(), "alphaOrder");
    ASSERT_NE(zeta, names.end());
    ASSERT_NE(alpha, names.end());
    EXPECT_LT(zeta, alpha);
}

// Readers look names up and read whole entries while one writer re-registers a name and adds new ones
// (forcing the map to grow). Run under ThreadSanitizer as well.
TEST(LinetypeRegistryTest, ConcurrentReadersAndOneWriter) {
    // Each version of this entry describes itself: the pattern is {x, -x} and the description is
    // the text of x. A reader that saw parts of two versions would find them in disagreement.
    ASSERT_TRUE(registerCustomLinetype("TSAN_FENCE", versionText(0.5), {0.5, -0.5}, "t", true));
    // Kept through all the replacements below and read again at the end, to show that the first
    // entry outlives them.
    const LinetypeDefinition* original = findLinetype("tsan_fence");
    ASSERT_NE(original, nullptr);

    constexpr int kVersions = 1500;
    // The writer stores true with release order after its last registration and readers load it
    // with acquire order, so the flag also ends their loops.
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done.load(std::memory_order_acquire)) {
                const LinetypeDefinition* d = findLinetype("Tsan_Fence");
                // The null and size tests come first, since the later ones index the pattern.
                // Comparing doubles with == is exact here because x is 0.5 or a whole number and
                // both sides are built from the same value.
                if (!d || d->pattern.size() != 2 || d->pattern[0] != -d->pattern[1] ||
                    d->description != versionText(d->pattern[0]))
                    torn.fetch_add(1);
                if (findLinetype("TSAN_NEW_0") && isContinuousLinetype("TSAN_NEW_0")) torn.fetch_add(1);
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::thread writer([&] {
        for (int v = 1; v <= kVersions; ++v) {
            const double x = v;
            registerCustomLinetype("TSAN_FENCE", versionText(x), {x, -x}, "t", true);
            // A new name on each pass makes the registry grow while readers are searching it. On a
            // repeated run the names already exist and the refusal is ignored.
            registerCustomLinetype("TSAN_NEW_" + std::to_string(v), "", {1, -1}, "t", false);
            if (v % 100 == 0) (void)customLinetypeNames();
        }
        done.store(true, std::memory_order_release);
    });
    // The writer has to finish first, because the readers loop until it sets the flag. With all
    // threads joined, the checks below run without competition.
    writer.join();
    for (auto& t : readers) t.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(findLinetype("tsan_fence")->pattern[0], kVersions);
    EXPECT_EQ(original->description, versionText(0.5));
    EXPECT_EQ(patternOf(original), (std::vector<double>{0.5, -0.5}));
}

// One segment from a to b with its pattern, and the strokes it should produce in order along the
// segment.
struct StrokeCase {
    const char* what;
    Vec2 a, b;
    std::vector<double> pattern;
    // Distance already travelled into the pattern at the start point. Whole periods drop out:
    // 31.75 with a period of 19.05 acts like 12.7. Negative and NaN values act as 0.
    double phase;
    // Multiplies each pattern element. Only its size matters, so -1 gives the same strokes as 1.
    double scale;
    std::vector<LinetypeStroke> expected;
};

LinetypeStroke dash(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y1}, false}; }
// A dot is a stroke with equal ends and the flag set, so the flag and not the length tells it from
// a dash.
LinetypeStroke dot(double x, double y) { return {{x, y}, {x, y}, true}; }

TEST(LinetypeStrokesTest, HandComputedStrokes) {
    const std::vector<double> dashed{12.7, -6.35};
    const std::vector<double> dashdot{12.7, -6.35, 0, -6.35};
    // In the first row the period is 19.05: one dash covers 0 to 12.7, the next starts at 19.05
    // and is cut at 30 instead of running to 31.75. The diagonal is 5 long with direction (0.6,
    // 0.8), so its dash from 0 to 2 ends at (2.2, 2.6) and the one from 3 to 5 starts at (2.8,
    // 3.4). A scale or pattern that cannot be used gives one solid stroke, while a segment of
    // almost no length, an infinite phase or an infinite end point gives none.
    const std::vector<StrokeCase> cases{
        {"dashed", {0, 0}, {30, 0}, dashed, 0, 1, {dash(0, 0, 12.7, 0), dash(19.05, 0, 30, 0)}},
        // The first period starts at -12.7: its dash ends at 0 and is dropped.
        {"dashed, phase 12.7", {0, 0}, {30, 0}, dashed, 12.7, 1, {dash(6.35, 0, 19.05, 0), dash(25.4, 0, 30, 0)}},
        {"phase beyond a period",
         {0, 0},
         {30, 0},
         dashed,
         19.05 + 12.7,
         1,
         {dash(6.35, 0, 19.05, 0), dash(25.4, 0, 30, 0)}},
        {"negative phase is 0", {0, 0}, {30, 0}, dashed, -5, 1, {dash(0, 0, 12.7, 0), dash(19.05, 0, 30, 0)}},
        {"NaN phase is 0", {0, 0}, {30, 0}, dashed, kNaN, 1, {dash(0, 0, 12.7, 0), dash(19.05, 0, 30, 0)}},
        {"negative scale", {0, 0}, {30, 0}, dashed, 0, -1, {dash(0, 0, 12.7, 0), dash(19.05, 0, 30, 0)}},
        {"scale 2", {0, 0}, {30, 0}, dashed, 0, 2, {dash(0, 0, 25.4, 0)}},
        {"ISO dot includes the end", {0, 0}, {6, 0}, {0, -3}, 0, 1, {dot(0, 0), dot(3, 0), dot(6, 0)}},
        {"dash dot", {0, 0}, {30, 0}, dashdot, 0, 1, {dash(0, 0, 12.7, 0), dot(19.05, 0), dash(25.4, 0, 30, 0)}},
        // Start at -20: dash dropped, dot at -0.95 outside; next period at 5.4.
        {"dash dot, phase 20", {0, 0}, {30, 0}, dashdot, 20, 1, {dash(5.4, 0, 18.1, 0), dot(24.45, 0)}},
        {"diagonal", {1, 1}, {4, 5}, {2, -1}, 0, 1, {dash(1, 1, 2.2, 2.6), dash(2.8, 3.4, 4, 5)}},
        {"reverse direction", {10, 0}, {0, 0}, {4, -2}, 0, 1, {dash(10, 0, 6, 0), dash(4, 0, 0, 0)}},
        {"scale 0", {0, 0}, {30, 0}, dashed, 0, 0, {dash(0, 0, 30, 0)}},
        {"NaN scale", {0, 0}, {30, 0}, dashed, 0, kNaN, {dash(0, 0, 30, 0)}},
        {"empty pattern", {0, 0}, {30, 0}, {}, 0, 1, {dash(0, 0, 30, 0)}},
        {"pattern of zeros", {0, 0}, {30, 0}, {0, 0}, 0, 1, {dash(0, 0, 30, 0)}},
        {"tiny segment", {0, 0}, {5e-13, 0}, dashed, 0, 1, {}},
        {"infinite phase", {0, 0}, {30, 0}, dashed, kInf, 1, {}},
        {"infinite end point", {0, 0}, {kInf, 0}, dashed, 0, 1, {}},
    };
    for (const StrokeCase& c : cases) {
        std::vector<LinetypeStroke> out;
        appendLinetypeStrokes(out, c.a, c.b, c.pattern, c.phase, c.scale, 2048);
        // Stops the test on a wrong count, since the loop indexes both lists together.
        ASSERT_EQ(out.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].dot, c.expected[i].dot) << c.what << " #" << i;
            EXPECT_NEAR(out[i].start.x, c.expected[i].start.x, 1e-9) << c.what << " #" << i;
            EXPECT_NEAR(out[i].start.y, c.expected[i].start.y, 1e-9) << c.what << " #" << i;
            EXPECT_NEAR(out[i].end.x, c.expected[i].end.x, 1e-9) << c.what << " #" << i;
            EXPECT_NEAR(out[i].end.y, c.expected[i].end.y, 1e-9) << c.what << " #" << i;
        }
    }
}

TEST(LinetypeStrokesTest, StrokeLimitCountsEveryStrokeInTheOutput) {
    const auto hidden = findStandardLinetype("HIDDEN")->pattern;
    std::vector<LinetypeStroke> out;
    // The segment has room for about 105 million dashes, so the limit is what ends the walk.
    appendLinetypeStrokes(out, {0, 0}, {1e6, 0}, hidden, 0, 0.001, 2048);
    ASSERT_EQ(out.size(), 2048u);
    // Each HIDDEN period at scale 0.001 is 0.009525 long and holds one dash.
    EXPECT_NEAR(out[2047].start.x, 2047 * 0.009525, 1e-9);
    EXPECT_NEAR(out[2047].end.x, 2047 * 0.009525 + 0.00635, 1e-9);

    // The limit applies to the total in the vector, not to what one call adds, so a full vector
    // gains nothing.
    appendLinetypeStrokes(out, {0, 0}, {30, 0}, hidden, 0, 1, 2048);
    EXPECT_EQ(out.size(), 2048u);
    // Leaves room for two strokes. The segment below would yield four, at 0, 9.525, 19.05 and
    // 28.575, so the last one stored starts at 9.525.
    out.resize(2046);
    appendLinetypeStrokes(out, {0, 0}, {30, 0}, hidden, 0, 1, 2048);
    ASSERT_EQ(out.size(), 2048u);
    EXPECT_NEAR(out[2047].start.x, 9.525, 1e-12);

    // A pattern that never draws is walked for at most as many periods as the limit, not 1e12 of them.
    std::vector<LinetypeStroke> none;
    const std::vector<double> gapsOnly{-1};
    appendLinetypeStrokes(none, {0, 0}, {1e12, 0}, gapsOnly, 0, 1, 2048);
    EXPECT_TRUE(none.empty());
}

TEST(LinetypeStrokesTest, PhaseCarriesThePatternAcrossVertices) {
    // Two collinear segments drawn with the running length as phase give the strokes of one segment,
    // except that a dash crossing the vertex is split there.
    const auto dashed = findStandardLinetype("DASHED")->pattern;
    std::vector<LinetypeStroke> whole, first, second;
    appendLinetypeStrokes(whole, {0, 0}, {50, 0}, dashed, 0, 1, 2048);
    appendLinetypeStrokes(first, {0, 0}, {25, 0}, dashed, 0, 1, 2048);
    // Phase 25 is one period of 19.05 plus 5.95, which leaves 6.75 of the 12.7 dash: the first
    // stroke runs from 25 to 31.75.
    appendLinetypeStrokes(second, {25, 0}, {50, 0}, dashed, 25, 1, 2048);
    ASSERT_EQ(whole.size(), 3u);  // 0..12.7, 19.05..31.75, 38.1..50
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NEAR(first[1].start.x, 19.05, 1e-9);
    // Compared exactly: a dash cut by the segment's end takes the end point itself, so it meets
    // the next segment's first dash without a gap from rounding.
    EXPECT_EQ(first[1].end.x, 25.0);  // ends exactly at the vertex
    EXPECT_EQ(second[0].start.x, 25.0);
    EXPECT_NEAR(second[0].end.x, 31.75, 1e-9);
    EXPECT_NEAR(second[1].start.x, 38.1, 1e-9);
    EXPECT_EQ(second[1].end.x, 50.0);
}

}  // namespace
}  // namespace ov
