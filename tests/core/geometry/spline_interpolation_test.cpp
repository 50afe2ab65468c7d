// Fit-point splines against python3-ezdxf's construction of the same spline (fit_points_to_cad_cv, the
// BSpline its SPLINE entities are drawn with), and the properties every result must have: it passes through
// every fit point and leaves its ends along the given tangents.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/geometry/nurbs.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::nurbs {
namespace {

// start and end are set together or not at all: ezdxfSplines reads end whenever start is present.
struct FitCase {
    const char* name;
    std::vector<Vec2> fit;
    std::optional<Vec2> start, end;
};

// Both ezdxfSplines and the test walk this list in order and pair their results by index, so it
// must yield the same sequence on each call.
const std::vector<FitCase>& cases() {
    static const std::vector<FitCase> c = {
        {"s_curve_with_tangents", {{0, 0}, {10, 5}, {20, -5}, {30, 0}}, Vec2{1, 1}, Vec2{1, -1}},
        {"estimated_tangents", {{0, 0}, {3, 4}, {7, 2}, {12, 9}, {15, 3}, {20, 0}}, std::nullopt, std::nullopt},
        {"three_points", {{0, 0}, {50, 80}, {100, 0}}, std::nullopt, std::nullopt},
        {"two_points_with_tangents", {{0, 0}, {100, 0}}, Vec2{0, 1}, Vec2{0, -1}},
        {"unequal_spacing", {{0, 0}, {1, 0.5}, {40, 30}, {41, 31}, {90, -20}}, Vec2{2, 0}, Vec2{0, -3}},
        {"closed_loop", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, Vec2{1, -1}, Vec2{-1, -1}},
        {"large_coordinates",
         {{1e6, 2e6}, {1.0005e6, 2.0003e6}, {1.001e6, 1.9999e6}, {1.002e6, 2e6}},
         std::nullopt,
         std::nullopt},
    };
    return c;
}

// ezdxf's control points and knots for every case, one "case" line, then "cp x y" and "knot t" lines.
std::vector<SplineData> ezdxfSplines() {
    // Each input line holds the fit points, a semicolon, then the two tangents, if given. With
    // nothing after the semicolon the tangent list is empty and "or None" turns it into no
    // tangents at all. The 17 significant digits let each double survive the trip through text
    // unchanged.
    std::string script =
        "import sys\nfrom ezdxf.math import fit_points_to_cad_cv\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    f = line.split(';')\n"
        "    pts = [tuple(map(float, p.split(','))) for p in f[0].split()]\n"
        "    tan = [tuple(map(float, p.split(','))) for p in f[1].split()] or None\n"
        "    s = fit_points_to_cad_cv(pts, tangents=tan)\n"
        "    print('case')\n"
        "    for c in s.control_points: print('cp %.17g %.17g' % (c.x, c.y))\n"
        "    for k in s.knots(): print('knot %.17g' % k)\n";
    std::string input;
    for (const FitCase& c : cases()) {
        // to_string writes six decimals, so a case coordinate with more than six would reach
        // Python rounded and the two sides would fit different points.
        for (const Vec2 p : c.fit) input += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
        input += ";";
        if (c.start)
            input += std::to_string(c.start->x) + "," + std::to_string(c.start->y) + " " + std::to_string(c.end->x) +
                     "," + std::to_string(c.end->y);
        input += "\n";
    }
    testing::TempDir dir("orv-fit");
    const std::filesystem::path in = dir.file("cases.txt", input);
    const std::filesystem::path py = dir.file("fit.py", script);
    // Starts as a failure, so a run that leaves it unset cannot pass for a success.
    int status = -1;
    // The shell is needed for the input redirection; the quotes keep paths with spaces in one
    // piece.
    const std::string out =
        testing::runTool({"/bin/sh", "-c", "/usr/bin/python3 '" + py.string() + "' < '" + in.string() + "'"},
                         testing::programEnvironment(dir.path()), &status);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one. The caller's size check stops the test after a failed run.
    EXPECT_EQ(status, 0) << out;
    std::vector<SplineData> splines;
    std::stringstream lines(out);
    for (std::string word; lines >> word;) {
        // A "case" word opens a new spline, and the "cp" and "knot" words after it fill the last
        // one opened.
        if (word == "case") splines.emplace_back();
        if (word == "cp") {
            Vec2 p;
            lines >> p.x >> p.y;
            splines.back().controlPoints.push_back(p);
        }
        // emplace_back returns a reference to the new element, which the stream then reads into.
        if (word == "knot") lines >> splines.back().knots.emplace_back();
    }
    return splines;
}

// Largest absolute coordinate, but at least 1, so that tolerances grow with the rounding error of
// big coordinates and never shrink to zero. For three_points it gives 100 and a tolerance of 1e-7;
// for large_coordinates 2.0003e6 and about 0.002.
double scaleOf(const std::vector<Vec2>& points) {
    double s = 1.0;
    for (const Vec2 p : points) s = std::max({s, std::fabs(p.x), std::fabs(p.y)});
    return s;
}

TEST(SplineInterpolation, MatchesEzdxfAndPassesThroughEveryFitPoint) {
    const std::vector<SplineData> ez = ezdxfSplines();
    // Has to stop here on a mismatch, since the loop indexes ez by case number.
    ASSERT_EQ(ez.size(), cases().size());
    for (std::size_t i = 0; i < cases().size(); ++i) {
        const FitCase& c = cases()[i];
        SCOPED_TRACE(c.name);
        const std::optional<SplineData> s = interpolateFitPoints(c.fit, c.start, c.end);
        ASSERT_TRUE(s);
        EXPECT_TRUE(valid(*s));
        EXPECT_EQ(s->degree, 3);
        const double tol = 1e-9 * scaleOf(c.fit);
        ASSERT_EQ(s->controlPoints.size(), ez[i].controlPoints.size());
        for (std::size_t k = 0; k < s->controlPoints.size(); ++k) {
            EXPECT_NEAR(s->controlPoints[k].x, ez[i].controlPoints[k].x, tol) << k;
            EXPECT_NEAR(s->controlPoints[k].y, ez[i].controlPoints[k].y, tol) << k;
        }
        ASSERT_EQ(s->knots.size(), ez[i].knots.size());
        // Knots get a fixed tolerance because the parameter runs from 0 to 1 however large the
        // coordinates are.
        for (std::size_t k = 0; k < s->knots.size(); ++k) EXPECT_NEAR(s->knots[k], ez[i].knots[k], 1e-12) << k;

        // Through every fit point, at its chord-length parameter.
        double total = 0.0;
        for (std::size_t k = 1; k < c.fit.size(); ++k) total += length(c.fit[k] - c.fit[k - 1]);
        double run = 0.0;
        for (std::size_t k = 0; k < c.fit.size(); ++k) {
            if (k > 0) run += length(c.fit[k] - c.fit[k - 1]);
            // A point's parameter is its share of the summed chord lengths. In three_points both
            // chords are about 94.34 long, so the middle point lies at 0.5. The last point is
            // asked for at exactly 1.0, the end of the range.
            const Vec2 p = evaluate(*s, k + 1 == c.fit.size() ? 1.0 : run / total);
            EXPECT_NEAR(p.x, c.fit[k].x, tol) << k;
            EXPECT_NEAR(p.y, c.fit[k].y, tol) << k;
        }
        // Leaving along the given tangents.
        if (c.start) {
            // The first and last legs of the control polygon give the end directions, both taken
            // in the direction of travel.
            const Vec2 d0 = s->controlPoints[1] - s->controlPoints[0];
            const Vec2 d1 = s->controlPoints.back() - s->controlPoints[s->controlPoints.size() - 2];
            // A cross product of zero means parallel, which also holds for a reversed leg; the
            // positive dot product below rules that out. The bound grows with the leg because the
            // cross product does.
            EXPECT_NEAR(d0.x * c.start->y - d0.y * c.start->x, 0.0, tol * length(d0));
            EXPECT_GT(d0.x * c.start->x + d0.y * c.start->y, 0.0);
            EXPECT_NEAR(d1.x * c.end->y - d1.y * c.end->x, 0.0, tol * length(d1));
            EXPECT_GT(d1.x * c.end->x + d1.y * c.end->y, 0.0);
        }
    }
}

// Straight runs (where the five-point estimate divides nothing by nothing), repeated points and unusable input.
TEST(SplineInterpolation, DegenerateInput) {
    const std::vector<Vec2> straight{{0, 0}, {1, 0}, {2, 0}, {5, 0}};
    const std::optional<SplineData> line = interpolateFitPoints(straight, std::nullopt, std::nullopt);
    ASSERT_TRUE(line);
    for (const Vec2 c : line->controlPoints) EXPECT_NEAR(c.y, 0.0, 1e-12);
    // The chords add up to 5, so parameter 0.4 is length 2, the third fit point.
    EXPECT_NEAR(evaluate(*line, 0.4).x, 2.0, 1e-9);

    const std::vector<Vec2> repeated{{0, 0}, {0, 0}, {10, 10}, {10, 10}, {20, 0}};
    const std::optional<SplineData> once = interpolateFitPoints(repeated, std::nullopt, std::nullopt);
    ASSERT_TRUE(once);
    // Neighbouring repeats collapse, leaving three distinct points, and the spline has two more
    // control points than that.
    EXPECT_EQ(once->controlPoints.size(), 5u);
    EXPECT_NEAR(evaluate(*once, 0.5).y, 10.0, 1e-9);

    // A zero tangent is no tangent: both ends are estimated.
    const std::vector<Vec2> bend{{0, 0}, {10, 10}, {20, 0}};
    // The usable end tangent is dropped along with the zero one: tangents count only as a pair.
    EXPECT_EQ(interpolateFitPoints(bend, Vec2{0, 0}, Vec2{1, 0}),
              interpolateFitPoints(bend, std::nullopt, std::nullopt));

    const double nan = std::nan("");
    EXPECT_FALSE(interpolateFitPoints(std::vector<Vec2>{{1, 1}}, std::nullopt, std::nullopt));
    // Two equal points collapse to one, which is too few, as in the case above.
    EXPECT_FALSE(interpolateFitPoints(std::vector<Vec2>{{1, 1}, {1, 1}}, std::nullopt, std::nullopt));
    EXPECT_FALSE(interpolateFitPoints(std::vector<Vec2>{{0, 0}, {nan, 1}, {2, 2}}, std::nullopt, std::nullopt));
    // 1e13 is finite but still refused for its size, while the coordinates near 2e6 in
    // large_coordinates are accepted.
    EXPECT_FALSE(interpolateFitPoints(std::vector<Vec2>{{0, 0}, {1e13, 1}}, std::nullopt, std::nullopt));
}

// Ten thousand points: the band solve stays linear and exact.
TEST(SplineInterpolation, LongRuns) {
    std::vector<Vec2> fit;
    // The slope reaches 0.5, so chords vary between 1 and about 1.12 and the parameters are
    // unevenly spaced.
    for (int i = 0; i < 10000; ++i) fit.push_back({i * 1.0, std::sin(i * 0.01) * 50.0});
    const std::optional<SplineData> s = interpolateFitPoints(fit, std::nullopt, std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->controlPoints.size(), fit.size() + 2);
    double total = 0.0;
    std::vector<double> t{0.0};
    // The assignment inside the call appends the running sum, so t[k] is the chord length from the
    // start to point k and total ends as the whole length.
    for (std::size_t k = 1; k < fit.size(); ++k) t.push_back(total += length(fit[k] - fit[k - 1]));
    // Samples eleven points, 0 to 9970, spread over the run.
    for (std::size_t k = 0; k < fit.size(); k += 997) {
        const Vec2 p = evaluate(*s, t[k] / total);
        EXPECT_NEAR(p.y, fit[k].y, 1e-7) << k;
    }
}

}  // namespace
}  // namespace ov::nurbs
