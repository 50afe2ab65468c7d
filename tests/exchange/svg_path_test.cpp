// Numbers, path data, transforms and the checked mapping of the SVG import, against values the tests compute
// on their own: strtod itself, Bezier and arc formulas, 3x3 matrix products.

#include "svg_path.h"

#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "svg_number.h"
#include "test_support/temp_dir.h"

namespace ov::svg {
namespace {

// Only std::runtime_error is turned into text. Any other exception type leaves this function and
// fails the test, and a call that throws nothing yields "no error", so a missing refusal shows up
// as a message mismatch.
std::string errorOf(auto&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// strtod of the C locale on a terminated copy: what the reader must match.
NumberPrefix reference(const std::string& text) {
    // Created once on the first call and kept for the whole run, since the random test calls this
    // up to 200000 times. The explicit C locale makes strtod_l ignore what setlocale has set,
    // which the decimal comma test relies on.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double v = strtod_l(text.c_str(), &end, c);
    // strtod leaves end at the start of the text when nothing converts, so consumed is 0 then. For
    // "1e+" the dangling exponent is not taken: consumed is 1 and the value 1.
    return NumberPrefix{static_cast<std::size_t>(end - text.c_str()), v};
}

void expectSameAsStrtod(const std::string& text) {
    const NumberPrefix want = reference(text);
    const NumberPrefix got = readNumberPrefix(text);
    // An ASSERT in a helper returns from the helper only, so a caller that loops has to check for
    // failure itself.
    ASSERT_EQ(got.valid(), want.valid()) << '"' << text << '"';
    if (!want.valid()) return;
    EXPECT_EQ(got.consumed, want.consumed) << '"' << text << '"';
    // -0.0 == 0.0 holds, so the value comparison below would not notice a lost sign on "-0".
    EXPECT_EQ(std::signbit(got.value), std::signbit(want.value)) << '"' << text << '"';
    // Compared exactly, not within a tolerance, because the reader must round just as strtod does.
    // A NaN would fail here even against itself, so a text such as "nan(x)" has to leave by the
    // return above.
    EXPECT_EQ(got.value, want.value) << '"' << text << '"';
}

TEST(SvgNumber, PrefixMatchesStrtodOnChosenForms) {
    // Many of these forms stop early, and the consumed length matters as much as the value: "0x"
    // and "0xg" read just the "0", "10-5" stops after 2 characters and "0.5.5" after 3. Others sit
    // at the edges of double: 1e309 overflows, 1e-400 underflows to zero and 4.9e-324 is the
    // smallest subnormal.
    for (const char* text : {"0",
                             "-0",
                             "+5",
                             "5.",
                             ".5",
                             "-.5e3",
                             "1e",
                             "1e+",
                             "1e-2x",
                             "1.e5",
                             "0x1p3",
                             "0x.8",
                             "0x",
                             "0xg",
                             "-0x1.8p-1",
                             "1e309",
                             "-1e309",
                             "1e-400",
                             "4.9e-324",
                             "inf",
                             "-Infinity",
                             "nan(x)",
                             "..5",
                             "--5",
                             "+-5",
                             " \v\f7",
                             "\t-3",
                             "10-5",
                             "0.5.5",
                             "1,2",
                             "e5",
                             "+",
                             "123456789012345678901234567890",
                             "0.000000000000000000000000000000000001e-290"})
        expectSameAsStrtod(text);
}

TEST(SvgNumber, PrefixMatchesStrtodOnRandomTexts) {
    // A fixed seed, and plain remainders instead of a library distribution, give the same texts on
    // each run, so a failure can be repeated.
    std::mt19937 rng(35);
    // Limited to characters that mean something in a number (digits, signs, exponents, hex, the
    // letters of inf and nan) plus separators, so that random texts often come close to valid
    // forms.
    const std::string alphabet = "0123456789+-.eExXpPaAfFiInN ,\t";
    for (int i = 0; i < 200000; ++i) {
        // Lengths run from 0 to 11, so the empty text is covered too.
        std::string text(rng() % 12, ' ');
        for (char& c : text) c = alphabet[rng() % alphabet.size()];
        expectSameAsStrtod(text);
        // Stops at the first bad text; otherwise one fault in the reader could print thousands of
        // failures.
        if (HasFailure()) return;
    }
}

// Returns a copy that owns its points, so a test can pass the temporary result of compilePath and
// keep the points after that path is gone. A subpath index out of range throws in at().
std::vector<Vec2> pointsOf(const CompiledPath& p, std::size_t sub) {
    const auto s = p.pointsOf(p.subpaths.at(sub));
    return {s.begin(), s.end()};
}

// A locale whose decimal separator is a comma: an installed one, else one compiled for the test by localedef.
bool useCommaLocale(const ov::testing::TempDir& dir) {
    // On success LC_NUMERIC stays changed for the whole process, and the caller has to restore it.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
    // The output directory must bear the locale's own name, because setlocale looks for a
    // directory of that name under LOCPATH.
    const std::string out = (dir / "de_DE.UTF-8").string();
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid = 0;
    // A missing localedef can show up either as an error returned here or as a child that exits
    // with a non-zero status, so both are checked. The cast is needed only because the POSIX
    // signature takes non-const strings.
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // Set just around the one setlocale call, so that later locale lookups and child processes do
    // not see the temporary directory.
    setenv("LOCPATH", dir.path().c_str(), 1);
    const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(SvgNumber, DecimalPointIsAlwaysADotWhateverTheProcessLocale) {
    const ov::testing::TempDir dir{"svg-locale"};
    // Copied into a string at once, because a later setlocale call may overwrite the buffer that
    // the returned pointer refers to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!useCommaLocale(dir)) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    // Proves that the comma is really in force. Under a locale with a dot the checks below would
    // pass without testing anything.
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
    // A reader that followed the process locale would stop at the dot and take 1 from "1.5".
    EXPECT_EQ(numberList("1.5,2.25"), (std::vector<double>{1.5, 2.25}));
    EXPECT_EQ(pointsOf(compilePath("M0.5 0.25"), 0), (std::vector<Vec2>{{0.5, 0.25}}));
    expectSameAsStrtod("0x1.8p1");
    expectSameAsStrtod("1e-400");
    // The locale belongs to the process, so leaving the comma in place would reach the tests that
    // run after this one.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SvgNumber, NumberLists) {
    // A sign starts a new number without a separator: "3-4" is 3 and -4. In the same way the
    // second dot of "0.5.5" below starts .5 as a number of its own.
    EXPECT_EQ(numberList("1,2 3-4"), (std::vector<double>{1, 2, 3, -4}));
    // Separators alone give an empty list, not an error.
    EXPECT_EQ(numberList(" \t,, "), std::vector<double>{});
    EXPECT_EQ(numberList("0.5.5"), (std::vector<double>{0.5, 0.5}));
    for (const char* bad : {"1 2 x", "1e309", "5%", "(1)", "inf"})
        EXPECT_EQ(errorOf([&] { numberList(bad); }), "Invalid SVG numeric list") << bad;
    std::vector<double> out;
    // The last argument caps the count. Three numbers fit a cap of 3, while a fourth is reported
    // by false and not by an exception.
    EXPECT_TRUE(numberListInto("1 2 3", out, 3));
    EXPECT_FALSE(numberListInto("1 2 3 4", out, 3));
}

TEST(SvgPath, LinesMovesAndClosing) {
    // The pair 10 10 has no letter of its own and repeats the L. Closing sets the flag without
    // adding the start point again, so three points remain.
    CompiledPath p = compilePath("M0 0 L10 0 10 10 Z");
    ASSERT_EQ(p.subpaths.size(), 1u);
    EXPECT_TRUE(p.subpaths[0].closed);
    EXPECT_EQ(pointsOf(p, 0), (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}}));

    EXPECT_EQ(pointsOf(compilePath("m 5 5 l 1 0"), 0), (std::vector<Vec2>{{5, 5}, {6, 5}}));
    // A move directly after a move still opens a second subpath, and the first keeps its single
    // point. The relative offset counts from the current point (0,0).
    p = compilePath("M0 0 m 5 5");
    ASSERT_EQ(p.subpaths.size(), 2u);
    EXPECT_EQ(pointsOf(p, 1), (std::vector<Vec2>{{5, 5}}));
    // Further pairs after a move are lines, absolute after M and relative after m. In the next
    // check (3,4) is therefore added to (1,2) and gives (4,6).
    EXPECT_EQ(pointsOf(compilePath("M1 2 3 4"), 0), (std::vector<Vec2>{{1, 2}, {3, 4}}));
    EXPECT_EQ(pointsOf(compilePath("m1 2 3 4"), 0), (std::vector<Vec2>{{1, 2}, {4, 6}}));
    EXPECT_EQ(pointsOf(compilePath("M0 0 L0 0 L0 0"), 0), (std::vector<Vec2>{{0, 0}}));
    // Drawing on after Z without a new move continues the same subpath from its start point, and
    // the subpath stays marked as closed.
    p = compilePath("M0 0 Z L5 5");
    ASSERT_EQ(p.subpaths.size(), 1u);
    EXPECT_TRUE(p.subpaths[0].closed);
    EXPECT_EQ(pointsOf(p, 0), (std::vector<Vec2>{{0, 0}, {5, 5}}));
    // Lowercase h and v are offsets, uppercase H and V are positions: (1,1) goes to x 3, then y 4,
    // then back to x 0 and on to y -1, with the other coordinate carried over each time.
    EXPECT_EQ(pointsOf(compilePath("M1 1 h 2 v 3 H 0 V -1"), 0),
              (std::vector<Vec2>{{1, 1}, {3, 1}, {3, 4}, {0, 4}, {0, -1}}));
    EXPECT_TRUE(compilePath(" \n").subpaths.empty());
}

TEST(SvgPath, FaultsAreRefusedWithTheirMessages) {
    struct Case {
        const char* d;
        const char* message;
    };
    // Which message wins depends on the state. An unknown letter before the first move is reported
    // as a missing M, and after it as unsupported, in uppercase. A command with no numbers at all
    // names itself, while one that runs out partway gives the general parameter message. Z takes
    // no numbers, so a number after it finds no command to repeat.
    const Case cases[] = {
        {"M0 0 Z 5 5", "SVG path missing command"},
        {"10 10", "SVG path missing command"},
        {"L1 1", "SVG path must begin with M/m"},
        {"X1 1", "SVG path must begin with M/m"},
        {"Z", "SVG close without subpath"},
        {"M0 0 X1 1", "Unsupported SVG path command: X"},
        {"M0 0 b1 1", "Unsupported SVG path command: B"},
        {"M0 0 L", "Missing L parameters"},
        {"M0 0 H", "Missing H parameter"},
        {"M0 0 V", "Missing V parameter"},
        {"M0 0 C", "Missing C parameters"},
        {"M0 0 S", "Missing S parameters"},
        {"M0 0 Q", "Missing Q parameters"},
        {"M0 0 T", "Missing T parameters"},
        {"M0 0 A", "Missing A parameters"},
        {"M0 0 L1", "Missing SVG path parameter"},
        {"M0", "Missing SVG path parameter"},
        {"M0 0 C 1 2 3 4 5", "Missing SVG path parameter"},
        {"M0 0 L1 #", "Invalid SVG path number"},
        {"M0 0 L1 1e309", "Invalid SVG path number"},
        {"M0 0 A 5 5 0 2 1 10 0", "SVG arc flags must be 0 or 1"},
        {"M0 0 A 5 5 0 0 0.5 10 0", "SVG arc flags must be 0 or 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { compilePath(c.d); }), c.message) << c.d;
}

Vec2 bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
    // De Casteljau, independent of the power form the kernel evaluates.
    auto lerp = [](Vec2 a, Vec2 b, double s) { return a + (b - a) * s; };
    // Each round interpolates between neighbours, from four points to three, two and one. For
    // (0,0) (0,10) (10,10) (10,0) at t = 0.5 the rounds give (0,5) (5,10) (10,5), then (2.5,7.5)
    // (7.5,7.5), then (5,7.5).
    const Vec2 a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
    const Vec2 d = lerp(a, b, t), e = lerp(b, c, t);
    return lerp(d, e, t);
}

TEST(SvgPath, CubicsAreSixteenSamplesOfTheBezierAndSmoothOnesReflect) {
    const CompiledPath p = compilePath("M0 0 C 0 10 10 10 10 0 s 10 -10 10 0");
    const std::vector<Vec2> pts = pointsOf(p, 0);
    // One start point plus 16 samples for each of the two cubics; the joint at index 16 is stored
    // once.
    ASSERT_EQ(pts.size(), 33u);
    for (int k = 1; k <= 16; ++k) {
        const Vec2 want = bezier({0, 0}, {0, 10}, {10, 10}, {10, 0}, k / 16.0);
        EXPECT_NEAR(pts[k].x, want.x, 1e-12);
        EXPECT_NEAR(pts[k].y, want.y, 1e-12);
        // The smooth segment's first control point is (10,0)*2 - (10,10) = (10,-10).
        const Vec2 smooth = bezier({10, 0}, {10, -10}, {20, -10}, {20, 0}, k / 16.0);
        EXPECT_NEAR(pts[16 + k].x, smooth.x, 1e-12);
        EXPECT_NEAR(pts[16 + k].y, smooth.y, 1e-12);
    }
    // Segment ends are compared exactly, without the tolerance used for the samples between them,
    // so that consecutive segments meet without a gap.
    EXPECT_EQ(pts[16], (Vec2{10, 0}));
    EXPECT_EQ(pts[32], (Vec2{20, 0}));
}

TEST(SvgPath, QuadraticsAreTwelveSamplesAndSmoothOnesReflect) {
    const std::vector<Vec2> pts = pointsOf(compilePath("M0 0 Q 5 10 10 0 T 20 0"), 0);
    // One start point plus twice 12 samples.
    ASSERT_EQ(pts.size(), 25u);
    for (int j = 1; j <= 12; ++j) {
        const double t = j / 12.0, u = 1 - t;
        // Both end points have y = 0, so only the middle Bezier term is left, which peaks at 5 for
        // t = 0.5. The reflected control point is (10,0)*2 - (5,10) = (15,-10), hence the negative
        // sign in the second half.
        EXPECT_NEAR(pts[j].y, 2 * t * u * 10, 1e-12);
        EXPECT_NEAR(pts[12 + j].y, 2 * t * u * -10, 1e-12);  // control (15,-10)
        EXPECT_NEAR(pts[12 + j].x, u * u * 10 + 2 * t * u * 15 + t * t * 20, 1e-12);
    }
}

// The arc's ellipse found on our own: endpoints taken into the unit-circle frame of the ellipse, the two centre
// candidates on the chord's bisector, the one whose sweep in the flag's direction is large or small as asked.
struct ArcReference {
    // In path coordinates, already scaled and turned back out of the unit-circle frame.
    Vec2 centre;
    // The radii after any scaling up, so they can be larger than those written in the path; phi is
    // in radians.
    double rx, ry, phi;
    double sweepAngle;  // signed, positive in the direction of increasing angle
};

ArcReference arcReference(Vec2 p1, Vec2 p2, double rx, double ry, double degrees, bool large, bool sweep) {
    const double phi = degrees * std::numbers::pi / 180;
    // Turns by -phi and divides by the radii, which makes the ellipse a unit circle. It captures
    // rx and ry by reference, so calling it again after they are scaled uses the new radii.
    auto toUnit = [&](Vec2 p) {
        const double x = std::cos(phi) * p.x + std::sin(phi) * p.y, y = -std::sin(phi) * p.x + std::cos(phi) * p.y;
        return Vec2{x / rx, y / ry};
    };
    Vec2 a = toUnit(p1), b = toUnit(p2);
    // No chord of a unit circle is longer than 2. With radius 1 and end points 10 apart half is 5,
    // so both radii become 5 and half becomes 1.
    double half = length(b - a) / 2;
    if (half > 1) {  // radii too small: scale them up until the chord is a diameter
        rx *= half;
        ry *= half;
        a = toUnit(p1);
        b = toUnit(p2);
        // Rounding could leave half slightly above 1 even after the scaling.
        half = std::min(1.0, length(b - a) / 2);
    }
    const Vec2 mid = (a + b) * 0.5, chord = b - a;
    // The chord turned by 90 degrees and divided by its own length 2 * half. The end points must
    // differ, or this divides by zero.
    const Vec2 normal{-chord.y / (2 * half), chord.x / (2 * half)};
    // Distance from the chord's middle to the centre, by Pythagoras on radius 1. For radius 8 and
    // a chord of 10, half is 0.625 and h about 0.781.
    const double h = std::sqrt(std::max(0.0, 1 - half * half));
    for (const double side : {1.0, -1.0}) {
        const Vec2 c = mid + normal * (h * side);
        const double t1 = std::atan2(a.y - c.y, a.x - c.x), t2 = std::atan2(b.y - c.y, b.x - c.x);
        double span = t2 - t1;
        // The difference of two atan2 results can have either sign. The loops bring it into (0, 2
        // pi] for a positive sweep and [-2 pi, 0) for a negative one.
        if (sweep) {
            while (span <= 0) span += 2 * std::numbers::pi;
        } else {
            while (span >= 0) span -= 2 * std::numbers::pi;
        }
        // The sweeps around the two candidate centres add up to a full turn, so just one of them
        // is the large one. For a half circle both centres coincide and rounding could put the
        // span on either side of pi, so h == 0 accepts the first.
        if ((std::fabs(span) > std::numbers::pi) == large || h == 0) {
            const Vec2 s{c.x * rx, c.y * ry};
            return {{std::cos(phi) * s.x - std::sin(phi) * s.y, std::sin(phi) * s.x + std::cos(phi) * s.y},
                    rx,
                    ry,
                    phi,
                    span};
        }
    }
    throw std::logic_error("no centre");
}

TEST(SvgPath, ArcsLieOnTheEllipseOfTheEndpointToCentreConversion) {
    struct Case {
        const char* d;
        // The path's end points written out in absolute coordinates, to be kept in step with d by
        // hand. The relative arc from (3,1) by (6,5) ends at (9,6).
        Vec2 p1, p2;
        double rx, ry, degrees;
        bool large, sweep;
    };
    // The first two rows differ only in the sweep flag, the third and fourth only in the large
    // flag; together the table covers all four flag pairs.
    const Case cases[] = {
        {"M0 0 A 5 5 0 0 1 10 0", {0, 0}, {10, 0}, 5, 5, 0, false, true},
        {"M0 0 A 5 5 0 0 0 10 0", {0, 0}, {10, 0}, 5, 5, 0, false, false},
        {"M0 0 A 8 8 0 1 1 10 0", {0, 0}, {10, 0}, 8, 8, 0, true, true},
        {"M0 0 A 8 8 0 0 1 10 0", {0, 0}, {10, 0}, 8, 8, 0, false, true},
        {"M3 1 a 10 4 30 1 0 6 5", {3, 1}, {9, 6}, 10, 4, 30, true, false},
        {"M0 0 A 1 1 0 0 1 10 0", {0, 0}, {10, 0}, 1, 1, 0, false, true},  // radii scaled up
        {"M-2 7 A 6 3 -50 0 1 4 2", {-2, 7}, {4, 2}, 6, 3, -50, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        const std::vector<Vec2> pts = pointsOf(compilePath(c.d), 0);
        const ArcReference ref = arcReference(c.p1, c.p2, c.rx, c.ry, c.degrees, c.large, c.sweep);
        // Steps are at most 10 degrees. Taking off 1e-9 keeps a half circle that rounds to just
        // over 18 steps from becoming 19. The fourth case sweeps about 77.4 degrees, which gives 8
        // steps and 9 points.
        const int n =
            std::clamp(static_cast<int>(std::ceil(std::fabs(ref.sweepAngle) / (std::numbers::pi / 18) - 1e-9)), 4, 96);
        // Has to stop the test on a mismatch, since the loop below indexes pts up to n.
        ASSERT_EQ(pts.size(), static_cast<std::size_t>(n + 1));
        EXPECT_NEAR(pts.back().x, c.p2.x, 1e-9);
        EXPECT_NEAR(pts.back().y, c.p2.y, 1e-9);
        double previous = 0;
        for (int j = 1; j <= n; ++j) {
            // Into the ellipse's own frame: the point is at angle theta on the unit circle.
            const Vec2 d = pts[j] - ref.centre;
            const double x = std::cos(ref.phi) * d.x + std::sin(ref.phi) * d.y;
            const double y = -std::sin(ref.phi) * d.x + std::cos(ref.phi) * d.y;
            EXPECT_NEAR(std::hypot(x / ref.rx, y / ref.ry), 1.0, 1e-9);
            const Vec2 d0 = pts[0] - ref.centre;
            const double x0 = std::cos(ref.phi) * d0.x + std::sin(ref.phi) * d0.y;
            const double y0 = -std::sin(ref.phi) * d0.x + std::cos(ref.phi) * d0.y;
            double turned = std::atan2(y / ref.ry, x / ref.rx) - std::atan2(y0 / ref.ry, x0 / ref.rx);
            // Equal steps of the parameter angle in the sweep's direction.
            const double want = ref.sweepAngle * j / n;
            // atan2 jumps by a full turn at pi, so the multiple of 2 pi nearest to the wanted
            // angle is chosen. If 160 degrees is measured where -200 is wanted, the difference of
            // 360 leaves remainder 0 and turned becomes -200.
            turned = want + std::remainder(turned - want, 2 * std::numbers::pi);
            EXPECT_NEAR(turned, want, 1e-9);
            // The angle must grow strictly, so a repeated point or a step backwards fails.
            EXPECT_GT(std::fabs(turned), std::fabs(previous));
            previous = turned;
        }
    }
    // A half circle is 18 segments of 10 degrees.
    EXPECT_EQ(pointsOf(compilePath("M0 0 A 5 5 0 0 1 10 0"), 0).size(), 19u);
    // The chord is almost exactly a diameter, so the centre nearly falls on it; a curve must still
    // come out, not just its two ends.
    EXPECT_GT(pointsOf(compilePath("M0 0 A 5 5 0 1 1 10 0.0000000000001"), 0).size(), 2u);
    // A zero radius turns the arc into a straight line to its end point, and equal end points,
    // checked next, add nothing to the start.
    EXPECT_EQ(pointsOf(compilePath("M0 0 A 0 5 0 0 1 10 0"), 0), (std::vector<Vec2>{{0, 0}, {10, 0}}));
    EXPECT_EQ(pointsOf(compilePath("M0 0 A 5 5 0 0 1 0 0"), 0), (std::vector<Vec2>{{0, 0}}));
    // Degenerate magnitudes reach no undefined conversion; the huge end point is appended or dropped, never NaN.
    for (const Vec2 p : pointsOf(compilePath("M0 0 A 1e300 1e300 0 0 1 1e308 -1e308"), 0)) EXPECT_TRUE(isFinite(p));
}

TEST(SvgPath, PointBudgetRefusesAsSoonAsItIsPassed) {
    // The budget is inclusive: three points pass a limit of 3.
    EXPECT_EQ(compilePath("M0 0 1 1 2 2", 3).points.size(), 3u);
    // The trailing x is a fault of its own. Getting the budget message shows that the fourth point
    // is refused before the rest of the text is read.
    EXPECT_EQ(errorOf([] { compilePath("M0 0 1 1 2 2 3 3 x", 3); }), "SVG point budget exceeded");
    // A single cubic already needs 17 points with its start.
    EXPECT_EQ(errorOf([] { compilePath("M0 0 C 1 1 2 2 3 3", 10); }), "SVG point budget exceeded");
}

TEST(SvgPath, AddUniqueDropsRepeatsWithinTheTolerance) {
    std::vector<Vec2> pts;
    addUnique(pts, {0, 0});
    // Dropped as a repeat of the origin, while 2e-12 below is kept, so the tolerance lies between
    // the two distances.
    addUnique(pts, {1e-13, 0});
    addUnique(pts, {2e-12, 0});
    // Points that are not finite are dropped silently; the infinite one below goes the same way.
    addUnique(pts, {NAN, 0});
    addUnique(pts, {1e200, 1e200});  // the square overflows; the root decides
    addUnique(pts, {INFINITY, 0});
    EXPECT_EQ(pts, (std::vector<Vec2>{{0, 0}, {2e-12, 0}, {1e200, 1e200}}));
}

// A 3x3 row-major product, for checking transform lists against matrices built by hand.
using M3 = std::array<double, 9>;
M3 operator*(const M3& a, const M3& b) {
    // Must start at zero, because the loops add into it.
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}
M3 translateM(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }
M3 scaleM(double x, double y) { return {x, 0, 0, 0, y, 0, 0, 0, 1}; }
// Positive angles turn the x axis towards the y axis: 90 degrees takes (1,0) to (0,1).
M3 rotateM(double degrees) {
    const double r = degrees * std::numbers::pi / 180;
    return {std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1};
}

// Affine names its values by column, with a and b first, while the matrix is stored by row, hence
// the order a, c, e against the first row. Translations get a looser tolerance than the other
// entries.
void expectAffine(const Affine& got, const M3& want) {
    EXPECT_NEAR(got.a, want[0], 1e-12);
    EXPECT_NEAR(got.c, want[1], 1e-12);
    EXPECT_NEAR(got.e, want[2], 1e-9);
    EXPECT_NEAR(got.b, want[3], 1e-12);
    EXPECT_NEAR(got.d, want[4], 1e-12);
    EXPECT_NEAR(got.f, want[5], 1e-9);
}

TEST(SvgTransform, ListsAreMatrixProductsLeftmostAppliedLast) {
    // Points are column vectors, so the rightmost transform acts first: (1,0) is scaled to (2,0)
    // and then moved to (12,0). A lone translate value leaves y at 0, and a lone scale value
    // serves both axes.
    expectAffine(parseTransform("translate(10) scale(2)"), translateM(10, 0) * scaleM(2, 2));
    // Function names ignore case, and transforms may follow each other directly or after a space
    // or comma. The six matrix values come column by column, so 1 2 3 4 5 6 forms the rows 1 3 5
    // and 2 4 6.
    expectAffine(parseTransform("Translate(5,6)ROTATE(30) scale(2 -3),matrix(1 2 3 4 5 6)"),
                 translateM(5, 6) * rotateM(30) * scaleM(2, -3) * M3{1, 3, 5, 2, 4, 6, 0, 0, 1});
    expectAffine(parseTransform("rotate(90 10 10)"), translateM(10, 10) * rotateM(90) * translateM(-10, -10));
    // The point (20,10) lies 10 to the right of the centre (10,10), so a quarter turn takes it to
    // (10,20).
    const Affine r = parseTransform("rotate(90 10 10)");
    EXPECT_NEAR(r.a * 20 + r.c * 10 + r.e, 10, 1e-12);
    EXPECT_NEAR(r.b * 20 + r.d * 10 + r.f, 20, 1e-12);
    expectAffine(parseTransform("  "), translateM(0, 0));
    // mul follows the same order as a list: its second argument is applied first.
    expectAffine(mul(parseTransform("scale(3)"), parseTransform("translate(1 2)")), scaleM(3, 3) * translateM(1, 2));
}

TEST(SvgTransform, FaultsAreRefusedWithTheirMessages) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The function name is reported in lowercase, and an empty name leaves the message ending in a
    // space. Wrong argument counts are refused per function: rotate takes one value or three, but
    // not two.
    const Case cases[] = {
        {"skewX(30)", "Unsupported SVG transform: skewx"},
        {"(1)", "Unsupported SVG transform: "},
        {"scale 2", "Malformed SVG transform"},
        {"scale", "Malformed SVG transform"},
        {"2", "Malformed SVG transform"},
        {")", "Malformed SVG transform"},
        {"scale(2", "Unclosed SVG transform"},
        {"scale()", "Invalid scale"},
        {"translate(1 2 3)", "Invalid translate"},
        {"rotate(1 2)", "Invalid rotate"},
        {"matrix(1 0 0 1 0)", "Invalid matrix"},
        {"scale((2))", "Invalid SVG numeric list"},
        {"scale(1e309)", "Invalid SVG numeric list"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { parseTransform(c.text); }), c.message) << c.text;
}

TEST(SvgTransform, CheckedApplyAllowsUpToOneTrillion) {
    const Affine big{1e9, 0, 0, 1e9, 0, 0};
    // The limit itself is still allowed, since 1e9 * 1000 is exactly 1e12. Below, 2e12 in x and
    // -1.001e12 in y are refused, so the magnitude counts on both axes.
    EXPECT_EQ(checkedApply(big, {1000, 0}).x, 1e12);
    const char* message = "SVG transformed coordinate exceeds safe CAD range";
    EXPECT_EQ(errorOf([&] { checkedApply(big, {2000, 0}); }), message);
    EXPECT_EQ(errorOf([&] { checkedApply(big, {0, -1001}); }), message);
    // NaN makes ordinary comparisons false, so a simple "greater than the limit" test would let it
    // through. The next check covers a product that overflows to infinity.
    EXPECT_EQ(errorOf([&] { checkedApply(Affine{}, {NAN, 0}); }), message);
    EXPECT_EQ(errorOf([&] { checkedApply(Affine{1e300, 0, 0, 1, 0, 0}, {1e300, 0}); }), message);
}

}  // namespace
}  // namespace ov::svg
