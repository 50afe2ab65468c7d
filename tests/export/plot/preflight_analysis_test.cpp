// Plot preflight checks on hand-computed strokes and outlines: every finding kind with its texts, the
// budgets and their notes, the clip window, refused settings and strokes, and the pair sweep against a
// brute-force check of all stroke pairs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "export/plot/plot_preflight.h"

namespace ov {
namespace {

// Every entity gets its own layer id, cast down from the entity number, even when several entities
// share a layer name such as "0". Strokes given the same entity therefore also share a layer id.
PlotPreflightSegment seg(Vec2 a, Vec2 b, std::uint64_t entity, const std::string& layer, double weight,
                         bool continuous = true) {
    PlotPreflightSegment s;
    s.start = a;
    s.end = b;
    s.entityId = entity;
    s.layerId = static_cast<std::uint32_t>(entity);
    s.layerName = layer;
    s.weightMm = weight;
    s.continuous = continuous;
    return s;
}

// The square's own strokes give the outline entity its weight.
void addSquare(std::vector<PlotPreflightSegment>& strokes, std::vector<PlotPreflightContour>& outlines,
               std::uint64_t entity, double lo, double hi, double weight) {
    // Four corners counterclockwise, without repeating the first one. The modulo makes the fourth
    // stroke run back to corner 0, while the outline leaves its closing edge implied. Both vectors
    // are appended to, so calling this twice builds two outlines over one stroke list.
    const std::vector<Vec2> pts = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    for (std::size_t i = 0; i < 4; ++i) strokes.push_back(seg(pts[i], pts[(i + 1) % 4], entity, "0", weight));
    outlines.push_back({entity, pts});
}

// Sets all four switches, so a test that isolates one check does not depend on their defaults.
// Budgets, scale and tolerances keep the defaults of the settings type.
PlotPreflightSettings only(bool layers, bool ink, bool duplicates, bool hierarchy) {
    PlotPreflightSettings s;
    s.checkLayerRules = layers;
    s.checkInkDensity = ink;
    s.checkDuplicateWeights = duplicates;
    s.checkHierarchy = hierarchy;
    return s;
}

// The argument order differs from runPlotPreflight: settings come before outlines, because most
// tests vary the settings alone. Leaving out the rules means the built-in ones; passing {} for
// them means no rules at all.
PlotPreflightReport run(const std::vector<PlotPreflightSegment>& strokes, const PlotPreflightSettings& settings = {},
                        const std::vector<PlotPreflightContour>& outlines = {},
                        const std::vector<PlotPreflightRule>& rules = defaultPlotPreflightRules()) {
    return runPlotPreflight(strokes, outlines, settings, rules);
}

// Uses EXPECT rather than ASSERT, so one wrong finding shows all of its differing fields at once.
// Points are in drawing units and get a looser tolerance than the millimetre values; the two texts
// must match to the character.
void expectFinding(const PlotPreflightFinding& f, PlotPreflightKind kind, std::uint64_t entity, std::uint64_t other,
                   Vec2 from, Vec2 to, double value, double limit, const std::string& message,
                   const std::string& advice) {
    EXPECT_EQ(f.kind, kind);
    EXPECT_EQ(f.entityId, entity);
    EXPECT_EQ(f.otherEntityId, other);
    EXPECT_NEAR(f.from.x, from.x, 1e-9);
    EXPECT_NEAR(f.from.y, from.y, 1e-9);
    EXPECT_NEAR(f.to.x, to.x, 1e-9);
    EXPECT_NEAR(f.to.y, to.y, 1e-9);
    EXPECT_NEAR(f.valueMm, value, 1e-12);
    EXPECT_NEAR(f.limitMm, limit, 1e-12);
    EXPECT_EQ(f.message, message);
    EXPECT_EQ(f.advice, advice);
}

// Spelled out in full because expectFinding compares advice exactly: a change of wording in the
// checks has to be repeated here.
constexpr const char* kInkAdvice = "Reduce CTB weights, adjust hatch spacing, or increase plot scale";
constexpr const char* kHierarchyAdvice =
    "Verify boundary vs inner object/hatch; adjust CTB or layer only after inspection";
constexpr const char* kDuplicateAdvice = "OVERKILL review: preserve intended boundary, remove/resolve duplicate";

TEST(PreflightLayerRules, BuiltInRulesOnHandFixtures) {
    // Strokes 100 units apart: nothing pairs.
    const auto at = [](double row) { return std::pair<Vec2, Vec2>{{0, row * 100}, {10, row * 100}}; };
    std::vector<PlotPreflightSegment> strokes;
    // Each stroke sits in a row of its own, so every expected point can be read off the row
    // number: row 13 gives y = 1300.
    const auto add = [&](double row, std::uint64_t entity, const char* layer, double weight, bool continuous = true) {
        strokes.push_back(seg(at(row).first, at(row).second, entity, layer, weight, continuous));
    };
    add(0, 1, "Walls-Ext", 0.25);
    add(1, 2, "Walls-Ext", 0.3);                                   // at the minimum: fine
    // The name contains both WALL and PATTERN. At 0.1 mm it falls below the 0.3 minimum of the
    // SECTION rule, and the expected message names SECTION, which pins down the order of the
    // built-in rules.
    add(2, 3, "PATTERN_WALL", 0.1);                                // SECTION precedes PATTERN
    for (int i = 0; i < 10; ++i) add(3 + i, 4, "A-CENTER", 0.25);  // one entity: one finding of each kind
    add(13, 5, "A-DIM", 0.2);             // above ANNOTATION's maximum; the limit shown is its minimum
    // The lower-case name still has to match the CENTER rule. It passes because 0.05 is below the
    // 0.09 limit and the stroke is not continuous, so neither of the two findings of entity 4
    // applies.
    add(14, 6, "a-center", 0.05, false);  // broken and thin: fine
    add(15, 7, "NOTES", 5.0);             // no rule
    const PlotPreflightReport r = run(strokes);
    EXPECT_FALSE(r.incomplete);
    EXPECT_EQ(r.segmentsScanned, strokes.size());
    // Findings follow the stroke order, and for a single stroke the lineweight finding comes
    // before the linetype finding. Entity 4 has ten strokes but adds two findings, both marking
    // its first stroke at y = 300.
    ASSERT_EQ(r.findings.size(), 5u);
    expectFinding(r.findings[0], PlotPreflightKind::LayerLineweight, 1, 0, {0, 0}, {10, 0}, 0.25, 0.3,
                  "Layer Walls-Ext (SECTION): CTB 0.250 mm", "Review CTB for approx. 0.350 mm");
    expectFinding(r.findings[1], PlotPreflightKind::LayerLineweight, 3, 0, {0, 200}, {10, 200}, 0.1, 0.3,
                  "Layer PATTERN_WALL (SECTION): CTB 0.100 mm", "Review CTB for approx. 0.350 mm");
    expectFinding(r.findings[2], PlotPreflightKind::LayerLineweight, 4, 0, {0, 300}, {10, 300}, 0.25, 0.09,
                  "Layer A-CENTER (CENTER): CTB 0.250 mm", "Review CTB for approx. 0.090 mm");
    // A linetype finding has no width to compare against, so its limit is 0 while the value still
    // carries the stroke's weight.
    expectFinding(r.findings[3], PlotPreflightKind::CenterLinetype, 4, 0, {0, 300}, {10, 300}, 0.25, 0.0,
                  "Layer A-CENTER appears center/axis but plots Continuous",
                  "Use a CENTER linetype after checking drawing intent");
    expectFinding(r.findings[4], PlotPreflightKind::LayerLineweight, 5, 0, {0, 1300}, {10, 1300}, 0.2, 0.09,
                  "Layer A-DIM (ANNOTATION): CTB 0.200 mm", "Review CTB for approx. 0.130 mm");

    EXPECT_TRUE(run(strokes, {}, {}, {}).findings.empty());  // no rules, no layer findings
}

TEST(PreflightLayerRules, OwnRulesMatchCaseInsensitiveSubstringsInOrder) {
    // Each rule holds its name, its substrings, an optional minimum, an optional maximum, a flag
    // and a recommended weight. With the recommendation at 0.0 the advice has no width to suggest
    // and becomes the general sentence checked below.
    const std::vector<PlotPreflightRule> rules = {
        {"Heavy", {"cut"}, 0.5, std::nullopt, false, 0.0},
        {"Light", {"Cut", "x"}, std::nullopt, 0.1, false, 0.0},
    };
    // For Plan-CUT-1 both rules would object to 0.35, Heavy as under 0.5 and Light as over 0.1, so
    // the message shows which one was chosen. The third name starts with bytes outside ASCII, must
    // still match "cut", and passes Heavy with 0.6. Its literal is split because B and E are hex
    // digits and would otherwise be read as part of the escape before them.
    const std::vector<PlotPreflightSegment> strokes = {
        seg({0, 0}, {1, 0}, 1, "Plan-CUT-1", 0.35),  // Heavy, not Light: the first matching rule decides
        seg({0, 50}, {1, 50}, 2, "BOX", 0.35),       // Light through "x"
        seg({0, 90}, {1, 90}, 3,
            "\xC3\x9C"
            "BERcut",
            0.6)};
    const PlotPreflightReport r = run(strokes, {}, {}, rules);
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[0].message, "Layer Plan-CUT-1 (Heavy): CTB 0.350 mm");
    EXPECT_EQ(r.findings[0].advice, "Review office CTB rules");
    EXPECT_EQ(r.findings[0].limitMm, 0.5);
    EXPECT_EQ(r.findings[1].message, "Layer BOX (Light): CTB 0.350 mm");
    EXPECT_EQ(r.findings[1].limitMm, 0.1);
}

TEST(PreflightInkDensity, ParallelStrokesMergeOnPaper) {
    // Coordinates grow with the scale while weights and gaps stay in paper millimetres, so both
    // rounds must give the same texts and values. A missing conversion would show only in the
    // round with 100 units per millimetre.
    for (const double scale : {1.0, 100.0}) {
        SCOPED_TRACE(scale);
        PlotPreflightSettings s;
        s.unitsPerPaperMm = scale;
        // 10 mm of overlap on paper, 0.05 mm apart.
        const std::vector<PlotPreflightSegment> close = {
            seg({0, 0}, {10 * scale, 0}, 1, "0", 0.25),
            seg({2 * scale, 0.05 * scale}, {15 * scale, 0.05 * scale}, 2, "0", 0.25)};
        const PlotPreflightReport r = run(close, s);
        ASSERT_EQ(r.findings.size(), 1u);
        // Stroke 1 covers x from 0 to 10 and stroke 2 from 2 to 15, so the marked stretch runs
        // from 2 to 10. It lies on stroke 1, which starts further left and is therefore the side
        // the pair is measured from. The limit is (0.25 + 0.25) / 2 = 0.25, and the gap of 0.05 is
        // below it.
        expectFinding(r.findings[0], PlotPreflightKind::InkDensity, 1, 2, {2 * scale, 0}, {10 * scale, 0}, 0.05, 0.25,
                      "Printed parallel strokes merge: gap 0.050 mm, ink half-width sum 0.250 mm", kInkAdvice);
        EXPECT_EQ(r.pairChecks, 1u);

        // At 0.3 mm apart the gap exceeds the half-width sum of 0.25, so the ink no longer
        // touches. With a clearance of 0.1 the limit becomes 0.35 and the same two strokes are
        // reported again.
        std::vector<PlotPreflightSegment> apart = close;
        apart[1].start.y = apart[1].end.y = 0.3 * scale;
        EXPECT_TRUE(run(apart, s).findings.empty());
        // The clearance widens the limit, not the half-width sum shown.
        s.inkGapMm = 0.1;
        const PlotPreflightReport gapped = run(apart, s);
        ASSERT_EQ(gapped.findings.size(), 1u);
        EXPECT_NEAR(gapped.findings[0].limitMm, 0.35, 1e-12);
        EXPECT_EQ(gapped.findings[0].message,
                  "Printed parallel strokes merge: gap 0.300 mm, ink half-width sum 0.250 mm");
    }
}

TEST(PreflightInkDensity, NeverPairsOneEntityPerpendicularOrShortOverlap) {
    // Strokes of one entity are dropped before the pair counter, so they use up none of the pair
    // budget. The perpendicular pair below is counted first and rejected afterwards by its
    // direction, hence its count of 1.
    const PlotPreflightReport same =
        run({seg({0, 0}, {10, 0}, 1, "0", 0.25), seg({0, 0.05}, {10, 0.05}, 1, "0", 0.25)});
    EXPECT_TRUE(same.findings.empty());
    EXPECT_EQ(same.pairChecks, 0u);
    const PlotPreflightReport perpendicular =
        run({seg({0, 0}, {10, 0}, 1, "0", 0.25), seg({5, -5}, {5, 5}, 2, "0", 0.25)});
    EXPECT_TRUE(perpendicular.findings.empty());
    EXPECT_EQ(perpendicular.pairChecks, 1u);
    // 0.1 mm of overlap is under the least overlap of 0.12 mm.
    EXPECT_TRUE(run({seg({0, 0}, {10, 0}, 1, "0", 0.25), seg({9.9, 0.05}, {20, 0.05}, 2, "0", 0.25)}).findings.empty());
}

TEST(PreflightDuplicateWeight, CoincidentStrokesOfDifferentWidths) {
    // Two entities sharing two coincident stretches: one finding for the pair.
    const std::vector<PlotPreflightSegment> strokes = {
        seg({0, 0}, {10, 0}, 1, "0", 0.25), seg({10, 0}, {20, 0}, 1, "0", 0.25), seg({0, 0}, {10, 0}, 2, "0", 0.5),
        seg({10, 0}, {20, 0}, 2, "0", 0.5)};
    // The first strokes of both entities coincide and give the finding. The second strokes
    // coincide as well, but entities 1 and 2 are already recorded as a pair. Value and limit hold
    // the two conflicting widths, 0.25 and 0.5, rather than a gap and a threshold.
    const PlotPreflightReport r = run(strokes);
    ASSERT_EQ(r.findings.size(), 1u);
    expectFinding(r.findings[0], PlotPreflightKind::DuplicateWeight, 1, 2, {0, 0}, {10, 0}, 0.25, 0.5,
                  "Coincident strokes have conflicting CTB widths", kDuplicateAdvice);
    // Such a pair gets no ink test either, with the duplicate check on but the finding already made.
    EXPECT_TRUE(std::none_of(r.findings.begin(), r.findings.end(),
                             [](const auto& f) { return f.kind == PlotPreflightKind::InkDensity; }));

    // Within 0.01 mm the widths agree: the pair merges ink instead.
    const PlotPreflightReport near = run({seg({0, 0}, {10, 0}, 1, "0", 0.25), seg({0, 0}, {10, 0}, 2, "0", 0.255)});
    ASSERT_EQ(near.findings.size(), 1u);
    EXPECT_EQ(near.findings[0].kind, PlotPreflightKind::InkDensity);
    EXPECT_EQ(near.findings[0].valueMm, 0.0);
    // A result of 0 from rfind with start position 0 means the message begins with this text. The
    // half-width sum is (0.25 + 0.255) / 2 = 0.2525, whose third printed digit depends on
    // rounding, so the comparison stops after 0.25.
    EXPECT_EQ(
        near.findings[0].message.rfind("Printed parallel strokes merge: gap 0.000 mm, ink half-width sum 0.25", 0), 0u);

    // With the duplicate check off, coincident strokes are an ink finding.
    const PlotPreflightReport off = run(strokes, only(false, true, false, false));
    ASSERT_EQ(off.findings.size(), 2u);  // the two coincident stretches; end-to-end strokes do not overlap
    EXPECT_EQ(off.findings[1].kind, PlotPreflightKind::InkDensity);
}

TEST(PreflightHierarchy, InnerStrokeAgainstOutline) {
    std::vector<PlotPreflightSegment> strokes;
    std::vector<PlotPreflightContour> outlines;
    addSquare(strokes, outlines, 10, 0, 100, 0.25);
    strokes.push_back(seg({40, 50}, {60, 50}, 20, "0", 0.35));
    const PlotPreflightReport r = run(strokes, {}, outlines);
    ASSERT_EQ(r.findings.size(), 1u);
    // The finding belongs to the inner stroke and names the outline's entity as the other one. Its
    // value is the stroke's weight and its limit the outline's weight of 0.25, taken from the
    // square's strokes.
    expectFinding(r.findings[0], PlotPreflightKind::HierarchyInversion, 20, 10, {40, 50}, {60, 50}, 0.35, 0.25,
                  "Inner stroke 0.350 mm >= contour 0.250 mm", kHierarchyAdvice);

    // The inner stroke was added last, so back() changes it and leaves the square's weights alone.
    // At 0.18 it is clearly lighter than the outline; at 0.2495 it is lighter by less than the
    // tolerance and still counts as an inversion.
    strokes.back().weightMm = 0.18;
    EXPECT_TRUE(run(strokes, {}, outlines).findings.empty());
    strokes.back().weightMm = 0.25 - 0.0005;  // within the tolerance of 0.001
    EXPECT_EQ(run(strokes, {}, outlines).findings.size(), 1u);
}

TEST(PreflightHierarchy, EndpointOnOutlineNestedOutlinesAndRepeatedClosingPoint) {
    // A diamond, so that a stroke can touch the outline while its box lies strictly inside the outline's box.
    const std::vector<Vec2> diamond = {{50, 0}, {100, 50}, {50, 100}, {0, 50}};
    std::vector<PlotPreflightSegment> strokes;
    // These strokes carry the same entity as the outline passed below, which is what gives the
    // diamond its weight of 0.25.
    for (std::size_t i = 0; i < 4; ++i) strokes.push_back(seg(diamond[i], diamond[(i + 1) % 4], 10, "0", 0.25));
    // The edge from (0, 50) to (50, 0) is the line x + y = 50, so (25, 25) is exactly on it. The
    // stroke's box spans 25 to 50 and fits well inside the box from 0 to 100, so only a test
    // against the edges themselves can reject it.
    strokes.push_back(seg({25, 25}, {50, 50}, 20, "0", 0.35));  // (25, 25) lies on the edge
    EXPECT_TRUE(run(strokes, {}, {{10, diamond}}).findings.empty());
    // With x + y = 60 the start is now properly inside, and the stroke of 0.35 mm against an
    // outline of 0.25 mm is reported.
    strokes.back().start = {30, 30};
    EXPECT_EQ(run(strokes, {}, {{10, diamond}}).findings.size(), 1u);

    // Of two nested outlines the smaller one is compared: the outer one alone would be heavier than the stroke.
    std::vector<PlotPreflightSegment> nested;
    std::vector<PlotPreflightContour> outlines;
    addSquare(nested, outlines, 10, 0, 100, 0.5);
    addSquare(nested, outlines, 11, 20, 80, 0.25);
    nested.push_back(seg({40, 50}, {60, 50}, 20, "0", 0.35));
    // The stroke of 0.35 is lighter than the outer outline of 0.5 and heavier than the inner one
    // of 0.25, so a finding appears only if the inner one is chosen. The inner square's own
    // strokes also lie inside the outer outline, but 0.25 against 0.5 is no inversion.
    const PlotPreflightReport r = run(nested, only(false, false, false, true), outlines);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].otherEntityId, 11u);
    EXPECT_EQ(r.findings[0].limitMm, 0.25);
    // Swapping the outlines must not change the choice, so it cannot rest on input order. Using
    // at(0) throws if the list is empty, where an index operator would read past its end.
    std::reverse(outlines.begin(), outlines.end());
    EXPECT_EQ(run(nested, only(false, false, false, true), outlines).findings.at(0).otherEntityId, 11u);

    // The repeated closing point is a zero-length closing edge: the outline contains nothing.
    std::vector<PlotPreflightSegment> closedTwice;
    std::vector<PlotPreflightContour> square;
    addSquare(closedTwice, square, 10, 0, 100, 0.25);
    // The stroke, the outline's weight and the square are those of the inner stroke test, which
    // expects a finding. The extra fifth point is the one difference, so it alone accounts for the
    // empty result.
    square[0].points.push_back(square[0].points.front());
    closedTwice.push_back(seg({40, 50}, {60, 50}, 20, "0", 0.35));
    EXPECT_TRUE(run(closedTwice, {}, square).findings.empty());

    // Outlines without an accepted stroke of their own, or crossing themselves, are passed over.
    std::vector<PlotPreflightSegment> lone = {seg({40, 50}, {60, 50}, 20, "0", 0.35)};
    EXPECT_TRUE(run(lone, {}, {{10, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}}}).findings.empty());
    std::vector<PlotPreflightSegment> bow;
    std::vector<PlotPreflightContour> bowOutline;
    addSquare(bow, bowOutline, 10, 0, 100, 0.25);
    // Only the outline's points are replaced; the square's strokes stay and still supply the
    // weight. The new points form two triangles meeting at (50, 50). The stroke at y = 45 from x =
    // 10 to 20 lies within the left one, so it is the crossing of the edges that must rule the
    // outline out.
    bowOutline[0].points = {{0, 0}, {100, 100}, {100, 0}, {0, 100}};
    bow.push_back(seg({10, 45}, {20, 45}, 20, "0", 0.35));
    EXPECT_TRUE(run(bow, {}, bowOutline).findings.empty());
}

TEST(PreflightBudgets, PairChecksFindingsCandidatesAndContourSize) {
    // Three mutually overlapping strokes of different entities: the second pair check exceeds a budget of 1.
    PlotPreflightSettings pairs;
    pairs.maxPairChecks = 1;
    const std::vector<PlotPreflightSegment> three = {seg({0, 0}, {10, 0}, 1, "0", 0.25),
                                                     seg({0, 0.05}, {10, 0.05}, 2, "0", 0.25),
                                                     seg({0, 0.1}, {10, 0.1}, 3, "0", 0.25)};
    // Strokes 1 and 2 use the one allowed check and give the finding. Strokes 1 and 3 then go over
    // the budget. That refused check is included in the count, which is why pairChecks is 2 with a
    // budget of 1. The note stays empty, so callers have to look at the incomplete flag.
    const PlotPreflightReport cut = run(three, pairs);
    EXPECT_TRUE(cut.incomplete);
    EXPECT_EQ(cut.pairChecks, 2u);
    EXPECT_EQ(cut.findings.size(), 1u);
    EXPECT_EQ(cut.note, "");

    PlotPreflightSettings findings;
    // Both strokes are below the 0.3 minimum for walls and would each give a finding. The second
    // one does not fit, and dropping it marks the report incomplete.
    findings.maxFindings = 1;
    const PlotPreflightReport full =
        run({seg({0, 0}, {10, 0}, 1, "Walls", 0.1), seg({0, 100}, {10, 100}, 2, "Walls", 0.1)}, findings);
    EXPECT_EQ(full.findings.size(), 1u);
    EXPECT_TRUE(full.incomplete);
    EXPECT_EQ(full.note, "");
    EXPECT_EQ(full.pairChecks, 0u);  // the sweep does not start once the report is incomplete

    std::vector<PlotPreflightSegment> strokes;
    std::vector<PlotPreflightContour> outlines;
    addSquare(strokes, outlines, 10, 0, 100, 0.25);
    strokes.push_back(seg({40, 50}, {60, 50}, 20, "0", 0.35));
    PlotPreflightSettings candidates;
    candidates.maxHierarchyCandidates = 0;
    const PlotPreflightReport budget = run(strokes, candidates, outlines);
    EXPECT_TRUE(budget.incomplete);
    EXPECT_EQ(budget.note, "Topology candidate budget reached");
    EXPECT_TRUE(budget.findings.empty());
    // One candidate is enough here, as a single outline surrounds the inner stroke.
    candidates.maxHierarchyCandidates = 1;
    EXPECT_EQ(run(strokes, candidates, outlines).findings.size(), 1u);

    // One outline of 5000 points beside an ordinary inversion: nothing of the hierarchy is reported. The
    // inner stroke comes first, so that it is the stroke looked at before the check ends.
    std::vector<PlotPreflightSegment> big = {strokes.back()};
    // The inner stroke is already at the front of big, so the copy stops before the last element
    // and does not add it twice.
    big.insert(big.end(), strokes.begin(), strokes.end() - 1);
    std::vector<PlotPreflightContour> bigOutlines = outlines;
    PlotPreflightContour circle{30, {}};
    for (int i = 0; i < 5000; ++i) {
        // The circle has radius 100 around (500, 500), far from the square, and does not contain
        // the inner stroke. It matters through its number of points alone.
        const double t = 2 * 3.141592653589793 * i / 5000;
        circle.points.push_back({500 + 100 * std::cos(t), 500 + 100 * std::sin(t)});
    }
    // Gives entity 30 an accepted stroke. Without one the outline would have no weight and could
    // be passed over for that reason rather than for its size.
    big.push_back(seg(circle.points[0], circle.points[1], 30, "0", 0.25));
    bigOutlines.insert(bigOutlines.begin(), circle);
    const PlotPreflightReport limited = run(big, {}, bigOutlines);
    EXPECT_TRUE(limited.incomplete);
    EXPECT_EQ(limited.note, "Some contours exceeded topology scan limit");
    EXPECT_TRUE(limited.findings.empty());
    PlotPreflightSettings roomy;
    // A limit equal to the number of points admits the outline, so the bound is inclusive, and the
    // inversion in the square is reported again.
    roomy.maxContourPoints = 5000;
    const PlotPreflightReport scanned = run(big, roomy, bigOutlines);
    EXPECT_FALSE(scanned.incomplete);
    EXPECT_EQ(scanned.findings.size(), 1u);
    // The candidate budget replaces the contour note.
    roomy.maxContourPoints = 4096;
    roomy.maxHierarchyCandidates = 0;
    EXPECT_EQ(run(big, roomy, bigOutlines).note, "Topology candidate budget reached");
}

TEST(PreflightSettings, RefusedSettingsGiveAnEmptyIncompleteReport) {
    // With accepted settings the first stroke would give a layer finding and the zero-length
    // second one would be counted as skipped. Counts of zero therefore show that the settings are
    // refused before any stroke is looked at.
    const std::vector<PlotPreflightSegment> strokes = {seg({0, 0}, {10, 0}, 1, "Walls", 0.1),
                                                       seg({0, 0}, {0, 0}, 2, "Walls", 0.1)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each element starts from the defaults and changes one field, so every refusal has one cause.
    // NaN is listed separately because it makes every ordered comparison false: a test for values
    // of 0 or less would let it through.
    std::vector<PlotPreflightSettings> bad(8);
    bad[0].unitsPerPaperMm = 0;
    bad[1].unitsPerPaperMm = nan;
    bad[2].parallelCosine = 1.5;
    bad[3].parallelCosine = -0.1;
    bad[4].maxFindings = 0;
    bad[5].maxPairChecks = 0;
    bad[6].inkGapMm = -0.01;
    bad[7].inkGapMm = std::numeric_limits<double>::infinity();
    for (const PlotPreflightSettings& s : bad) {
        const PlotPreflightReport r = run(strokes, s);
        EXPECT_TRUE(r.incomplete);
        EXPECT_TRUE(r.findings.empty());
        EXPECT_EQ(r.segmentsScanned + r.pairChecks + r.skippedSegments, 0u);
        EXPECT_EQ(r.note, "");
    }
}

TEST(PreflightStrokes, InvalidStrokesAreCountedAndIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Entities 1 and 7 are accepted, the other five skipped. They fix the bounds from both sides:
    // a weight of 10.0 passes while 10.5 does not, and a length of 1e-11 passes while 1e-13 does
    // not. A NaN coordinate, a negative weight and a NaN weight make up the rest.
    const std::vector<PlotPreflightSegment> strokes = {
        seg({0, 0}, {10, 0}, 1, "0", 10.0),     seg({0, 10}, {10, 10}, 2, "0", 10.5),
        seg({nan, 20}, {10, 20}, 3, "0", 0.25), seg({0, 30}, {1e-13, 30}, 4, "0", 0.25),
        seg({0, 40}, {10, 40}, 5, "0", -0.1),   seg({0, 50}, {10, 50}, 6, "0", nan),
        seg({0, 60}, {1e-11, 60}, 7, "0", 0.25)};
    const PlotPreflightReport r = run(strokes);
    EXPECT_EQ(r.skippedSegments, 5u);
    EXPECT_EQ(r.segmentsScanned, 2u);
}

TEST(PreflightClipWindow, OnlyTheInsidePartIsExaminedAndMarked) {
    PlotPreflightSettings s;
    // The window is given in drawing units, as minimum x and y followed by maximum x and y.
    s.clipWindow = Aabb2{0, 0, 20, 20};
    // Wholly outside: neither scanned nor skipped.
    const PlotPreflightReport outside = run({seg({30, 5}, {40, 5}, 1, "Walls", 0.1)}, s);
    EXPECT_EQ(outside.segmentsScanned + outside.skippedSegments, 0u);
    EXPECT_TRUE(outside.findings.empty());
    // Crossing the edge: the finding marks the inside part only, in the stroke's own direction.
    const PlotPreflightReport crossing = run({seg({25, 5}, {-10, 5}, 1, "Walls", 0.1)}, s);
    ASSERT_EQ(crossing.findings.size(), 1u);
    EXPECT_NEAR(crossing.findings[0].from.x, 20, 1e-12);
    EXPECT_NEAR(crossing.findings[0].to.x, 0, 1e-12);
    EXPECT_EQ(crossing.findings[0].from.y, 5);
    // Diagonal through a corner region, and an ink pair whose overlap is cut by the window.
    const PlotPreflightReport diagonal = run({seg({-10, -5}, {30, 15}, 1, "Walls", 0.1)}, s);
    ASSERT_EQ(diagonal.findings.size(), 1u);
    EXPECT_NEAR(diagonal.findings[0].from.x, 0, 1e-12);
    EXPECT_NEAR(diagonal.findings[0].from.y, 0, 1e-12);
    EXPECT_NEAR(diagonal.findings[0].to.x, 20, 1e-12);
    EXPECT_NEAR(diagonal.findings[0].to.y, 10, 1e-12);
    // Both strokes are 100 units long, but after clipping each runs from x = 0 to 20, so the
    // overlap marked is that of the clipped parts.
    const PlotPreflightReport ink =
        run({seg({-50, 10}, {50, 10}, 1, "0", 0.25), seg({-50, 10.05}, {50, 10.05}, 2, "0", 0.25)}, s);
    ASSERT_EQ(ink.findings.size(), 1u);
    EXPECT_NEAR(ink.findings[0].from.x, 0, 1e-12);
    EXPECT_NEAR(ink.findings[0].to.x, 20, 1e-12);
    // Vertical and horizontal strokes on and beside the window's edges (bounds included).
    const PlotPreflightReport axes =
        run({seg({20, -5}, {20, 25}, 1, "0", 0.25), seg({20.5, -5}, {20.5, 25}, 2, "0", 0.25),
             seg({-5, 0}, {5, 0}, 3, "0", 0.25), seg({5, -1e-9}, {9, -1e-9}, 4, "0", 0.25)},
            s);
    // The stroke along x = 20 and the one along y = 0 lie on the window's edges and are kept. The
    // ones at x = 20.5 and y = -1e-9 are dropped, so the edge has no tolerance to the outside.
    EXPECT_EQ(axes.segmentsScanned, 2u);
    // A stroke that only touches the window in one point has nothing left.
    EXPECT_EQ(run({seg({20, 20}, {30, 30}, 1, "0", 0.25)}, s).segmentsScanned, 0u);
    // A window whose minimum exceeds its maximum drops everything.
    s.clipWindow = Aabb2{20, 0, 0, 20};
    const PlotPreflightReport inverted = run({seg({5, 5}, {10, 5}, 1, "Walls", 0.1)}, s);
    EXPECT_EQ(inverted.segmentsScanned + inverted.skippedSegments, 0u);
    EXPECT_TRUE(inverted.findings.empty());
}

// Every pair of strokes, without the sweep's pruning, in the sweep's order (by smaller x, then input order),
// so each pair is looked at from the same side.
std::vector<PlotPreflightFinding> allPairs(const std::vector<PlotPreflightSegment>& strokes,
                                           const PlotPreflightSettings& s) {
    // This check does not look at the ink and duplicate switches or the budgets in the settings,
    // so it is a valid reference only for runs with both checks on and budgets too large to be
    // reached.
    std::vector<std::size_t> order(strokes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto minX = [&](std::size_t i) { return std::min(strokes[i].start.x, strokes[i].end.x); };
    // The sort must be stable: strokes with equal smallest x keep their input order. That decides
    // which stroke of a pair is A, and with it the entity order, the marked points and which width
    // is the value.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return minX(a) < minX(b); });
    std::vector<PlotPreflightFinding> out;
    std::set<std::pair<std::uint64_t, std::uint64_t>> done;
    for (std::size_t ia = 0; ia < order.size(); ++ia)
        for (std::size_t ib = ia + 1; ib < order.size(); ++ib) {
            const PlotPreflightSegment& A = strokes[order[ia]];
            const PlotPreflightSegment& B = strokes[order[ib]];
            if (A.entityId == B.entityId) continue;
            const double la = length(A.end - A.start), lb = length(B.end - B.start);
            const Vec2 u = (A.end - A.start) * (1 / la), v = (B.end - B.start) * (1 / lb);
            // The absolute value lets strokes drawn in opposite directions count as parallel.
            if (std::fabs(dot(u, v)) < s.parallelCosine) continue;
            // Positions of B's ends along A, measured from A's start. B may run backwards, so they
            // are sorted before being cut to A's length. For A from 0 to 10 and B from 15 to 2, t1
            // = 15 and t2 = 2, which gives an overlap from 2 to 10.
            const double t1 = dot(B.start - A.start, u), t2 = dot(B.end - A.start, u);
            const double lo = std::max(0.0, std::min(t1, t2)), hi = std::min(la, std::max(t1, t2));
            // The first condition also rejects strokes that merely meet end to end when the least
            // overlap is set to 0. Lengths here are in drawing units, so the least overlap in
            // millimetres is scaled up to match.
            if (!(hi - lo > 0) || hi - lo < s.minOverlapMm * s.unitsPerPaperMm) continue;
            // The larger distance of B's two ends from A's line, in paper millimetres. A slightly
            // tilted B is thus judged by its far end, not by where it comes closest.
            const double gap = std::max(std::fabs(cross(u, B.start - A.start)), std::fabs(cross(u, B.end - A.start))) /
                               s.unitsPerPaperMm;
            PlotPreflightFinding f;
            f.entityId = A.entityId;
            f.otherEntityId = B.entityId;
            f.from = A.start + u * lo;
            f.to = A.start + u * hi;
            // Coincident means sharing at least 95% of the shorter stroke and lying within 1e-7
            // drawing units; the gap is in paper millimetres, hence the division. Widths must
            // differ by more than 0.01 mm.
            if (hi - lo >= 0.95 * std::min(la, lb) && gap <= 1e-7 / s.unitsPerPaperMm &&
                std::fabs(A.weightMm - B.weightMm) > 0.01) {
                // minmax gives the same key whichever entity is A. For a pair already recorded,
                // continue also skips the ink branch, so further coincident stretches add nothing.
                if (!done.insert(std::minmax(A.entityId, B.entityId)).second) continue;
                f.kind = PlotPreflightKind::DuplicateWeight;
                f.valueMm = A.weightMm;
                f.limitMm = B.weightMm;
            } else if (gap < (A.weightMm + B.weightMm) * 0.5 + s.inkGapMm) {
                f.kind = PlotPreflightKind::InkDensity;
                f.valueMm = gap;
                f.limitMm = (A.weightMm + B.weightMm) * 0.5 + s.inkGapMm;
            } else {
                continue;
            }
            out.push_back(f);
        }
    return out;
}

// The pair sweep as a plain loop over the x order with its y test (the checks' own description, without the
// bands that find the candidates): the findings in order, the pair checks and where a budget cuts.
PlotPreflightReport plainSweep(const std::vector<PlotPreflightSegment>& strokes, const PlotPreflightSettings& s) {
    // The findings built here carry just the kind and the two entities. Points and values stay
    // unset, so they must be compared with the values flag off.
    PlotPreflightReport r;
    if (!s.checkInkDensity && !s.checkDuplicateWeights) return r;
    std::vector<std::size_t> order(strokes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto minX = [&](std::size_t i) { return std::min(strokes[i].start.x, strokes[i].end.x); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return minX(a) < minX(b); });
    double maxWeight = 0;
    for (const auto& x : strokes) maxWeight = std::max(maxWeight, x.weightMm);
    // No pair can have a limit above this: half the sum of two weights is at most the largest
    // weight, and the clearance is added once. Strokes further apart than the margin therefore
    // cannot merge, and skipping them loses nothing.
    const double margin = (s.inkGapMm + maxWeight) * s.unitsPerPaperMm;
    std::set<std::pair<std::uint64_t, std::uint64_t>> done;
    // Written as ia + 1 < size, because size() - 1 would wrap around to a huge number for an empty
    // stroke list.
    for (std::size_t ia = 0; ia + 1 < order.size() && !r.incomplete; ++ia) {
        const PlotPreflightSegment& A = strokes[order[ia]];
        for (std::size_t ib = ia + 1; ib < order.size(); ++ib) {
            const PlotPreflightSegment& B = strokes[order[ib]];
            // The order is by smallest x, so once one stroke starts beyond A's reach every later
            // one does too, and the inner loop can end.
            if (minX(order[ib]) > std::max(A.start.x, A.end.x) + margin) break;
            // Height is not sorted, so a stroke too far above or below is skipped without ending
            // the loop. This and the entity test stand before the counter; moving them behind it
            // would change pairChecks and the point where the budget cuts.
            if (std::min(B.start.y, B.end.y) > std::max(A.start.y, A.end.y) + margin ||
                std::min(A.start.y, A.end.y) > std::max(B.start.y, B.end.y) + margin || A.entityId == B.entityId)
                continue;
            // The old count is compared and then raised, so the check that goes over the budget is
            // still counted. With a budget of 1 the first check sees 0 and passes, the second sees
            // 1 and stops, leaving a count of 2.
            if (r.pairChecks++ >= s.maxPairChecks) {
                r.incomplete = true;
                return r;
            }
            const double la = length(A.end - A.start), lb = length(B.end - B.start);
            const Vec2 u = (A.end - A.start) * (1 / la);
            if (std::fabs(dot(u, (B.end - B.start) * (1 / lb))) < s.parallelCosine) continue;
            const double t1 = dot(B.start - A.start, u), t2 = dot(B.end - A.start, u);
            const double lo = std::max(0.0, std::min(t1, t2)), hi = std::min(la, std::max(t1, t2));
            if (!(hi - lo > 0) || hi - lo < s.minOverlapMm * s.unitsPerPaperMm) continue;
            const double gap = std::max(std::fabs(cross(u, B.start - A.start)), std::fabs(cross(u, B.end - A.start))) /
                               s.unitsPerPaperMm;
            PlotPreflightFinding f;
            f.entityId = A.entityId;
            f.otherEntityId = B.entityId;
            // Unlike in allPairs, the switches matter here: with the duplicate check off, a
            // coincident pair goes on to the ink test, where its gap of about 0 is nearly sure to
            // be under the limit.
            if (s.checkDuplicateWeights && hi - lo >= 0.95 * std::min(la, lb) && gap <= 1e-7 / s.unitsPerPaperMm &&
                std::fabs(A.weightMm - B.weightMm) > 0.01) {
                if (!done.insert(std::minmax(A.entityId, B.entityId)).second) continue;
                f.kind = PlotPreflightKind::DuplicateWeight;
            } else if (s.checkInkDensity && gap < (A.weightMm + B.weightMm) * 0.5 + s.inkGapMm) {
                f.kind = PlotPreflightKind::InkDensity;
            } else {
                continue;
            }
            // Tested before adding, so a run with exactly maxFindings findings is still complete.
            // Only a further finding that does not fit marks the report as cut.
            if (r.findings.size() >= s.maxFindings) {
                r.incomplete = true;
                return r;
            }
            r.findings.push_back(f);
        }
    }
    return r;
}

// Dense random strokes: coincident and offset copies, horizontals, verticals, long lines across the set.
std::vector<PlotPreflightSegment> randomStrokes(std::mt19937_64& rng, double scale, int count) {
    const double weights[] = {0.09, 0.13, 0.18, 0.25, 0.35, 0.5, 0.7};
    // Positions and lengths are multiplied by the scale, so the picture on paper is equally dense
    // at every scale. The generator's sequence is fixed by the standard but the distributions'
    // algorithms are not, so another standard library may produce other strokes from the same
    // seed.
    std::uniform_real_distribution<double> pos(0, 40 * scale), len(0.2 * scale, 15 * scale), jitter(-0.4, 0.4);
    // With 40 entities and several hundred strokes, entities repeat often. That exercises both the
    // exclusion of an entity's own strokes and the single duplicate finding for each entity pair.
    std::uniform_int_distribution<int> pick(0, 6), entityOf(1, 40), shape(0, 11);
    std::vector<PlotPreflightSegment> strokes;
    for (int i = 0; i < count; ++i) {
        const double w = weights[pick(rng)];
        const std::uint64_t e = static_cast<std::uint64_t>(entityOf(rng));
        const int kind = shape(rng);
        // Kinds 0 to 2 copy an earlier stroke: unchanged, shifted, or shifted and reversed. The
        // very first stroke has nothing to copy and falls through to the last branch, where such a
        // kind gives a horizontal.
        if (kind < 3 && !strokes.empty()) {
            PlotPreflightSegment s = strokes[std::uniform_int_distribution<std::size_t>(0, strokes.size() - 1)(rng)];
            // The shift reaches 0.4 mm on paper, while half-width sums range from 0.09 to 0.7, so
            // copies land on both sides of the ink limit. It acts on y alone: a vertical stroke
            // slides along its own line and stays coincident over a shorter stretch.
            const double off = kind == 0 ? 0.0 : jitter(rng) * scale;
            s.start.y += off;
            s.end.y += off;
            if (kind == 2) std::swap(s.start, s.end);
            s.entityId = e;
            s.weightMm = w;
            strokes.push_back(s);
        } else if (kind == 11) {
            // Both ends are drawn from the whole area, which gives lines that may be longer than
            // the 15 mm allowed below and reach across many other strokes. Braces fix the order of
            // the draws from left to right.
            const Vec2 a{pos(rng), pos(rng)}, b{pos(rng), pos(rng)};
            strokes.push_back(seg(a, b, e, "0", w));
        } else {
            // Kinds 3 to 6 are horizontal, 7 and 8 vertical, 9 and 10 run at any angle up to 3.2
            // radians, slightly more than a half turn.
            const double angle =
                kind < 7 ? 0.0 : (kind < 9 ? 1.5707963267948966 : std::uniform_real_distribution<double>(0, 3.2)(rng));
            const Vec2 a{pos(rng), pos(rng)};
            const double l = len(rng);
            strokes.push_back(seg(a, a + Vec2{std::cos(angle) * l, std::sin(angle) * l}, e, "0", w));
        }
    }
    return strokes;
}

void expectSameFindings(const std::vector<PlotPreflightFinding>& got, const std::vector<PlotPreflightFinding>& want,
                        bool values) {
    // ASSERT leaves this helper at the first difference, though not the calling test. Comparing
    // the sizes first keeps the indexing below within both lists.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].kind, want[i].kind) << "finding " << i;
        ASSERT_EQ(got[i].entityId, want[i].entityId) << "finding " << i;
        ASSERT_EQ(got[i].otherEntityId, want[i].otherEntityId) << "finding " << i;
        // Points and values are compared bit for bit. That holds only while the reference does the
        // same arithmetic from the same stroke of the pair; rearranging a formula on one side can
        // change the last digit and fail here.
        if (!values) continue;
        ASSERT_EQ(got[i].from, want[i].from);
        ASSERT_EQ(got[i].to, want[i].to);
        ASSERT_EQ(got[i].valueMm, want[i].valueMm);
        ASSERT_EQ(got[i].limitMm, want[i].limitMm);
    }
}

TEST(PreflightPairSweep, SameChecksAndCutsAsThePlainSweep) {
    std::mt19937_64 rng(99);
    for (int round = 0; round < 80; ++round) {
        const double scale = round % 2 ? 1.0 : 20.0;
        const std::vector<PlotPreflightSegment> strokes = randomStrokes(rng, scale, 400);
        // The switches go off in different rounds: ink in every fifth, duplicates in every
        // seventh. In rounds 0, 35 and 70 both are off, and both sides must then return an empty,
        // complete report.
        PlotPreflightSettings s = only(false, round % 5 != 0, round % 7 != 0, false);
        s.unitsPerPaperMm = scale;
        s.inkGapMm = round % 3 ? 0.0 : 0.2;
        s.maxFindings = 1000000;
        s.maxPairChecks = 100000000;
        // A first run with budgets far out of reach measures the full work, from which the cuts
        // below are derived.
        const PlotPreflightReport whole = plainSweep(strokes, s);
        // With 900 checks in full the budget becomes 301, and both sweeps must stop at check 302.
        // Adding 1 keeps the budgets above 0, which would be refused as a setting. Rounds that
        // match neither condition run uncut.
        if (round % 4 == 1) s.maxPairChecks = 1 + whole.pairChecks / 3;
        if (round % 4 == 2) s.maxFindings = 1 + whole.findings.size() / 2;
        const PlotPreflightReport want = plainSweep(strokes, s);
        // Without outlines and rules, whatever is reported comes from the pair sweep alone.
        const PlotPreflightReport got = runPlotPreflight(strokes, {}, s, {});
        SCOPED_TRACE(round);
        EXPECT_EQ(got.pairChecks, want.pairChecks);
        EXPECT_EQ(got.incomplete, want.incomplete);
        expectSameFindings(got.findings, want.findings, false);
    }
}

TEST(PreflightPairSweep, SameFindingsAsAllPairsOnRandomStrokeSets) {
    std::mt19937_64 rng(20240611);
    std::uint64_t totalFindings = 0, totalDuplicates = 0;
    for (int round = 0; round < 60; ++round) {
        const double scale = round % 3 == 0 ? 1.0 : 50.0;
        const std::vector<PlotPreflightSegment> strokes = randomStrokes(rng, scale, 300);
        PlotPreflightSettings s = only(false, true, true, false);
        s.unitsPerPaperMm = scale;
        s.inkGapMm = round % 2 ? 0.05 : 0.0;
        s.maxFindings = 1000000;
        s.maxPairChecks = 100000000;
        const PlotPreflightReport r = runPlotPreflight(strokes, {}, s, {});
        const std::vector<PlotPreflightFinding> expected = allPairs(strokes, s);
        // A cut report could not match the full reference list, so the test ends here instead of
        // listing differences that follow from the cut.
        ASSERT_FALSE(r.incomplete);
        // For 300 strokes all pairs would be 300 * 299 / 2 = 44850. Staying below that shows that
        // strokes were really ruled out before being counted.
        EXPECT_LT(r.pairChecks, strokes.size() * (strokes.size() - 1) / 2);
        expectSameFindings(r.findings, expected, true);
        for (const auto& f : expected) totalDuplicates += f.kind == PlotPreflightKind::DuplicateWeight;
        totalFindings += expected.size();
    }
    EXPECT_GT(totalFindings, 500u);  // the sets are dense enough to exercise both kinds
    EXPECT_GT(totalDuplicates, 50u);
}

}  // namespace
}  // namespace ov
