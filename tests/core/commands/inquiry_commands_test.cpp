// AREA, SECTIONMOMENT and LENGTH through the runtime, and their text formatters: areas against the test's own
// shoelace sum, section properties of a rectangle and an L-section against b*h^3/12 and parallel axes, the
// pointer-dependent steps, instances in the selection, and refusals that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "measure_text.h"
#include "settings_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Feeds typed lines and clicks to the runtime rt and compares replies, prompts and remembered
// results with values worked out in the tests. The steps of one test share the running command, so
// a refused answer leaves its prompt open and the next step carries on from there. Selections are
// written straight into doc, either before a command starts or between two of its steps. For
// SECTIONMOMENT the reply is parsed back into numbers by readSection and held against the figures
// composite builds from plain rectangles.
constexpr double kPi = 3.141592653589793;
constexpr const char* kAreaFirst = "Select closed object or specify first point:";
constexpr const char* kAreaNext = "Specify next point <Enter to calculate>:";
constexpr const char* kAreaRefused = "AREA requires a closed POLYLINE/CURVE or Surface.";
constexpr const char* kSectionSelect = "Select one closed section [CURRENT]:";
constexpr const char* kSectionPlace = "Specify section-properties text insertion point:";
constexpr const char* kSectionNotOne = "SECTIONMOMENT requires exactly one closed POLYLINE/CURVE or Surface.";
constexpr const char* kSectionDegenerate =
    "SECTIONMOMENT requires one non-degenerate closed POLYLINE/CURVE or Surface.";

class InquiryTest : public SettingsFixture {};

// Pins the exact strings, because the transcripts below and readSection depend on this wording and
// these digits.
TEST(MeasureText, Formatters) {
    // Areas come in as mm^2 and are divided by 1e6: 1234567.8 becomes 1.2345678 and prints as
    // 1.235.
    EXPECT_EQ(areaText(1234567.8), "1.235 m^2");
    EXPECT_EQ(areaText(0), "0.000 m^2");
    EXPECT_EQ(mmText(12.3456), "12.35 mm");
    // A small negative value rounds to zero but keeps its minus sign, as printf formatting does.
    EXPECT_EQ(mmText(-0.004), "-0.00 mm");
    const std::vector<std::uint64_t> ids{4, 9, 12};
    EXPECT_EQ(idsText(ids), "3 object(s) selected");
    EXPECT_EQ(idsText({}), "0 object(s) selected");

    ops::SectionProperties2D s;
    // These are the figures of a rectangle 40 wide and 100 high: 40 * 100^3 / 12 = 3333333.333 and
    // 100 * 40^3 / 12 = 533333.3333. Ixy, Imax, Imin and theta do not belong to that shape; they
    // are there to exercise signs and rounding.
    s.area = 4000;
    s.centroid = {30, 70};
    s.ix = 3333333.333;
    s.iy = 533333.3333;
    s.ixy = -123456.7;
    s.iMax = 3338755.5;
    s.iMin = 527911.2;
    // The struct holds radians while the text shows degrees, so -pi/4 must print as -45.000.
    s.theta = -kPi / 4;
    const std::string one =
        "SECTIONMOMENT A=4000.000 mm^2 / C=(30.000,70.000) mm / Ix=3.333333e+06 mm^4 / Iy=5.333333e+05 mm^4 / "
        "Ixy=-1.234567e+05 mm^4 / Imax=3.338756e+06 mm^4 / Imin=5.279112e+05 mm^4 / theta=-45.000 deg";
    EXPECT_EQ(sectionMomentText(s), one);
    std::string placed = one;
    // The placed text is the one-line text with each separator turned into a line break. Eight
    // fields have seven separators, and the loop ends because a replacement never brings a new " /
    // " in.
    for (std::size_t at; (at = placed.find(" / ")) != std::string::npos;) placed.replace(at, 3, "\n");
    EXPECT_EQ(sectionMomentPlacementText(s), placed);
}

// --- AREA ---

TEST_F(InquiryTest, AreaOfTheSelectionAnswersAtOnce) {
    // 1000 mm by 1000 mm gives 1000000 mm^2. lastArea keeps that raw figure, while the message
    // shows it as 1.000 m^2.
    const auto square = addPolyline({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, true);
    doc.selectedEntities = {square};
    runTranscript(rt, {line("AREA").accepted().unchanged().idle().says("Area: 1.000 m^2 (Ctrl+V to place text)")});
    EXPECT_EQ(doc.lastArea, 1000000.0);

    // An open polyline selected: refused at once, nothing remembered.
    doc.lastArea.reset();
    // lastArea was cleared just before, so a value found after the refusal could only come from
    // the refused command and not from the square.
    doc.selectedEntities = {addPolyline({{0, 0}, {10, 0}, {10, 10}}, false)};
    expectStartRefused("AA", kAreaRefused);
    EXPECT_FALSE(doc.lastArea);

    // Only a block instance selected: AREA asks.
    doc.selectedEntities.clear();
    // An instance is not something AREA can measure, but it does not cause a refusal either: the
    // command starts as if nothing were selected.
    doc.selectedBlockInstances = {addInstance({addLine({0, 0}, {1, 1})}, AffineFunction2D{})};
    runTranscript(rt, {line("AREA").accepted().active("AREA").prompts(kAreaFirst)});
}

TEST_F(InquiryTest, AreaOfTypedPointsIsTheShoelaceSum) {
    // A fixed seed repeats the same polygons on each run with the same standard library. The
    // distribution's algorithm is left to the implementation, so another library may draw other
    // points.
    std::mt19937 random(8121);
    std::uniform_real_distribution<double> coordinate(-20000, 20000);
    for (int k = 0; k < 10; ++k) {
        std::vector<Vec2> points;
        std::vector<TranscriptStep> steps{line("AREA").accepted().prompts(kAreaFirst)};
        // The ten rounds use 3 to 12 points. Random points often give a polygon that crosses
        // itself, which is fine here because both sides are the absolute value of one signed sum.
        for (int n = 0; n < 3 + k; ++n) {
            // Whole coordinates of at most 20000 keep the products and their sum exact in a
            // double, so the expected area carries no rounding error of its own.
            const Vec2 p{std::round(coordinate(random)), std::round(coordinate(random))};
            points.push_back(p);
            steps.push_back(click(p.x, p.y).accepted().changed().prompts(kAreaNext));
        }
        double twice = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The modulo joins the last point back to the first. Without that closing edge the sum
            // would depend on where the origin lies.
            const Vec2 a = points[i], b = points[(i + 1) % points.size()];
            twice += a.x * b.y - b.x * a.y;
        }
        // The sum is negative for clockwise points, hence the absolute value, and it counts the
        // area twice, hence the half.
        const double expected = std::fabs(twice) / 2;
        char text[96];
        std::snprintf(text, sizeof text, "Area: %.3f m^2 (Ctrl+V to place text)", expected / 1e6);
        // An empty line is Enter, which closes the polygon and ends the command without adding an
        // object.
        steps.push_back(line("").accepted().unchanged().idle().adds(0).says(text));
        runTranscript(rt, steps);
        ASSERT_TRUE(doc.lastArea);
        // The relative part follows areas of up to hundreds of millions of mm^2; the small
        // constant keeps the tolerance above zero should the area be zero.
        EXPECT_NEAR(*doc.lastArea, expected, 1e-6 * expected + 1e-9) << k;
    }
}

// One command run is kept alive through a chain of refusals and then finished, which shows that no
// refused answer leaves anything behind to spoil the next one.
TEST_F(InquiryTest, AreaStepsAnswerAgainAfterARefusal) {
    const auto open = addPolyline({{0, 0}, {10, 0}, {10, 10}}, false);
    // A right triangle of 2000 by 500 has 500000 mm^2, the 0.500 m^2 expected in the messages
    // below.
    const auto closed = addPolyline({{0, 0}, {2000, 0}, {2000, 500}}, true);
    const auto component = addPolyline({{0, 0}, {5, 0}, {5, 5}}, true);
    addInstance({component}, AffineFunction2D{});
    runTranscript(rt, {line("AREA").accepted()});
    // CURRENT with nothing selected and no points typed falls through to the point count, so its
    // refusal differs from the one Enter gets.
    expectRefused("CURRENT", "AREA needs at least three points.", kAreaFirst);
    expectRefused("", "Select closed object, or specify polygon points:", kAreaFirst);
    expectRefused("lots", "Select closed object, or specify polygon points:", kAreaFirst);
    // A definition component is no object of the drawing.
    expectRefused(id(component), "Select closed object, or specify polygon points:", kAreaFirst);
    // An open polyline is refused and dropped: another object or points may follow.
    expectRefused(id(open), kAreaRefused, kAreaFirst);
    // Had the open polyline stayed among the picked ids, the closed one picked next would not be
    // alone.
    EXPECT_TRUE(rt.selectedIds.empty());
    runTranscript(rt, {line(id(closed)).accepted().idle().says("Area: 0.500 m^2 (Ctrl+V to place text)")});

    // The document's selection through Enter and CURRENT.
    doc.selectedEntities = {open};
    doc.selectedBlockInstances.clear();
    runTranscript(rt, {line("AREA").accepted().idle().says(kAreaRefused).refused()});
    doc.selectedEntities.clear();
    runTranscript(rt, {line("AREA").accepted().prompts(kAreaFirst)});
    // The selection is filled only after AREA has started, so Enter has to read it at that moment
    // and not from a copy taken at the start.
    doc.selectedEntities = {closed};
    runTranscript(rt, {line("").accepted().says("Area: 0.500 m^2 (Ctrl+V to place text)")});
    doc.selectedEntities.clear();
    // One point has already been typed when CURRENT comes. The selected object is measured all the
    // same, and the lone point does not get in the way.
    runTranscript(rt, {line("AREA 0,0").accepted().prompts(kAreaNext)});
    doc.selectedEntities = {closed};
    runTranscript(rt, {line("CURRENT").accepted().idle().says("Area: 0.500 m^2 (Ctrl+V to place text)")});
}

TEST_F(InquiryTest, AreaEnterWithTwoPointsIsRefusedWhereverThePointerIs) {
    runTranscript(rt, {line("AREA 0,0 100,0").accepted().prompts(kAreaNext)});
    expectRefused("", "Select closed object, or specify polygon points:", kAreaNext);
    // Both typed points survive the refusal, so the user goes on from them instead of starting
    // over.
    EXPECT_EQ(rt.points.size(), 2u);
    // The pointer away from the last point changes nothing: Enter is no point the user did not give.
    rt.cursorPoint = Vec2{50, 80};
    expectRefused("", "Select closed object, or specify polygon points:", kAreaNext);
    EXPECT_EQ(rt.points.size(), 2u);
    // The third point makes a right triangle with legs of 100: 5000 mm^2, shown as 0.005 m^2.
    runTranscript(rt, {line("100,100").accepted().changed().prompts(kAreaNext),
                       line("").accepted().idle().says("Area: 0.005 m^2 (Ctrl+V to place text)")});
}

// --- SECTIONMOMENT ---

struct Section {
    // Holds one set of section figures, either parsed from a reply or computed by composite, in
    // the order the message prints them. Lengths are in mm and the angle is in degrees, not
    // radians as in SectionProperties2D.
    double a, cx, cy, ix, iy, ixy, iMax, iMin, thetaDeg;
};

// Matches the whole message as one pattern, so a changed label or unit stops the scan early and
// shows as a count below 9. Fields not reached stay zero from the initializer. Text after "deg" is
// not looked at, which lets the reply carry its hint about placing.
Section readSection(const std::string& message) {
    Section s{};
    const int n = std::sscanf(message.c_str(),
                              "SECTIONMOMENT A=%lf mm^2 / C=(%lf,%lf) mm / Ix=%lf mm^4 / Iy=%lf mm^4 / Ixy=%lf mm^4 / "
                              "Imax=%lf mm^4 / Imin=%lf mm^4 / theta=%lf deg",
                              &s.a, &s.cx, &s.cy, &s.ix, &s.iy, &s.ixy, &s.iMax, &s.iMin, &s.thetaDeg);
    EXPECT_EQ(n, 9) << message;
    return s;
}

// Rectangles x0..x1 by y0..y1 combined by the parallel-axis rule.
Section composite(const std::vector<std::array<double, 4>>& parts) {
    double a = 0, sx = 0, sy = 0;
    for (const auto& p : parts) {
        const double ar = (p[1] - p[0]) * (p[3] - p[2]);
        a += ar;
        sx += ar * (p[0] + p[1]) / 2;
        sy += ar * (p[2] + p[3]) / 2;
    }
    Section s{a, sx / a, sy / a, 0, 0, 0, 0, 0, 0};
    for (const auto& p : parts) {
        const double b = p[1] - p[0], h = p[3] - p[2], ar = b * h;
        const double dx = (p[0] + p[1]) / 2 - s.cx, dy = (p[2] + p[3]) / 2 - s.cy;
        s.ix += b * h * h * h / 12 + ar * dy * dy;
        s.iy += h * b * b * b / 12 + ar * dx * dx;
        // A rectangle has no product of inertia about its own axes, so only the shift counts. In
        // the L-section that is 1000 * -10 * 15 + 500 * 20 * -30 = -450000.
        s.ixy += ar * dx * dy;
    }
    // Centre and radius of Mohr's circle; the principal moments lie one radius to either side of
    // the centre. For the L-section Ix = 1512500 and Iy = 412500, so the centre is 962500 and the
    // radius about 710634.
    const double mid = (s.ix + s.iy) / 2, r = std::hypot((s.ix - s.iy) / 2, s.ixy);
    s.iMax = mid + r;
    s.iMin = mid - r;
    // atan2 copes with Ix equal to Iy, where a plain quotient would divide by zero. The L-section
    // gives atan2(900000, 1100000) / 2, about 19.64 degrees.
    s.thetaDeg = std::atan2(-2 * s.ixy, s.ix - s.iy) / 2 * 180 / kPi;
    return s;
}

void expectSection(const Section& got, const Section& want) {
    // The constant 1e-3 covers values printed with three decimals, which may be off by 0.0005, and
    // keeps the tolerance above zero when the wanted value is 0.
    const auto close = [](double g, double w, double digits) { EXPECT_NEAR(g, w, std::fabs(w) * digits + 1e-3); };
    close(got.a, want.a, 1e-9);
    close(got.cx, want.cx, 1e-9);
    close(got.cy, want.cy, 1e-9);
    // Six significant digits in scientific notation.
    close(got.ix, want.ix, 1e-6);
    close(got.iy, want.iy, 1e-6);
    // Ixy is 0 for an upright rectangle, so a tolerance relative to itself would be far too tight.
    // It is scaled by the larger moment instead.
    EXPECT_NEAR(got.ixy, want.ixy, std::max(want.ix, want.iy) * 1e-6);
    close(got.iMax, want.iMax, 1e-6);
    close(got.iMin, want.iMin, 1e-6);
    EXPECT_NEAR(got.thetaDeg, want.thetaDeg, 1e-3);
}

TEST_F(InquiryTest, SectionMomentOfARectangleAndAnLSection) {
    const auto rect = addPolyline({{10, 20}, {50, 20}, {50, 120}, {10, 120}}, true);
    const auto ell = addPolyline({{0, 0}, {60, 0}, {60, 10}, {10, 10}, {10, 100}, {0, 100}}, true);
    runTranscript(rt, {line("SECTIONMOMENT").accepted().unchanged().prompts(kSectionSelect)});
    const auto measured = runTranscript(rt, {line(id(rect)).accepted().changed().adds(0).prompts(kSectionPlace)});
    const std::string& message = measured.back().message;
    // The size is unsigned, so subtracting 22 from a shorter message would wrap round. The
    // assertion stops the test before that.
    ASSERT_GT(message.size(), 22u);
    EXPECT_EQ(message.substr(message.size() - 22), " / click to place text");
    expectSection(readSection(message), composite({{10, 50, 20, 120}}));
    EXPECT_EQ(measured.back().extra, rt.pendingText);
    // Cancelling at the placement prompt must leave just the two polylines, so the measured text
    // was pending and not yet an object.
    rt.cancel();
    EXPECT_EQ(doc.geometry.liveCount(), 2u);

    doc.selectedEntities = {ell};
    // With one suitable object selected beforehand, the command skips the selection prompt and
    // goes straight to placement.
    const auto lreply =
        runTranscript(rt, {line("I").accepted().changed().prompts(kSectionPlace).active("SECTIONMOMENT")});
    // The L is cut into the upright 10 by 100 and the rest of the foot, 50 by 10, so the corner is
    // not counted twice.
    expectSection(readSection(lreply.back().message), composite({{0, 10, 0, 100}, {10, 60, 0, 10}}));
}

TEST_F(InquiryTest, SectionMomentPlacesItsEightLineText) {
    // Four different values, so that a setting written into the wrong field of the text would
    // show.
    doc.textHeight = 40;
    doc.textRotation = 90;
    doc.mtextWidth = 700;
    doc.textLineSpacing = 1.4;
    const auto rect = addPolyline({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true);
    runTranscript(rt, {line("SECMOMENT " + id(rect)).accepted()});
    // Copied now, because the comparison comes after the command has ended.
    const std::string pending = rt.pendingText;
    // No pointer position is set yet, so Enter has no place to offer and is refused; the end of
    // this test shows the other case.
    expectRefused("", kSectionPlace, kSectionPlace);
    expectRefused("left", kSectionPlace, kSectionPlace);
    // Nothing is created between the rectangle and the text, so the text takes the very next id.
    runTranscript(rt, {line("200,300").accepted().changed().adds(1).selects(1).idle().says(
                          "SECTIONMOMENT text placed #" + id(rect + 1))});
    const TextRec t = *doc.geometry.text(newest());
    EXPECT_EQ(t.text, pending);
    std::vector<std::string> lines;
    // Running while b is less than or equal to the size makes a trailing line break count as one
    // more, empty line, which the check for eight lines would catch.
    for (std::size_t b = 0, e; b <= t.text.size(); b = e + 1) {
        e = t.text.find('\n', b);
        if (e == std::string::npos) e = t.text.size();
        lines.push_back(t.text.substr(b, e - b));
    }
    const char* starts[] = {"SECTIONMOMENT A=", "C=(", "Ix=", "Iy=", "Ixy=", "Imax=", "Imin=", "theta="};
    ASSERT_EQ(lines.size(), 8u);
    // rfind with position 0 can only match at the start, so it tests for a prefix.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(lines[k].rfind(starts[k], 0), 0u) << lines[k];
    EXPECT_EQ(lines[0], "SECTIONMOMENT A=5000.000 mm^2");
    EXPECT_EQ(t.position, (Vec2{200, 300}));
    EXPECT_TRUE(t.multiline);
    EXPECT_EQ(t.height, 40.0);
    // The setting is given in degrees and the record stores radians: 90 becomes pi/2.
    EXPECT_NEAR(t.rotation, kPi / 2, 1e-6);
    EXPECT_EQ(t.referenceWidth, 700.0);
    EXPECT_EQ(t.lineSpacing, 1.4);
    EXPECT_EQ(t.style, doc.currentEntityStyle());

    // Enter with a pointer position places at the pointer.
    rt.cursorPoint = Vec2{-5, 7};
    doc.selectedEntities.clear();
    runTranscript(rt, {line("SECTIONMOMENT " + id(rect)).accepted(), line("").accepted().changed().adds(1)});
    EXPECT_EQ(doc.geometry.text(newest())->position, (Vec2{-5, 7}));
}

TEST_F(InquiryTest, SectionMomentRefusals) {
    const auto rect = addPolyline({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true);
    const auto other = addPolyline({{0, 0}, {10, 0}, {10, 5}}, true);
    const auto open = addPolyline({{0, 0}, {10, 0}, {10, 5}}, false);
    // Three points on one line: the polyline is closed but has no area, so there is no centroid to
    // divide out.
    const auto flat = addPolyline({{0, 0}, {10, 0}, {20, 0}}, true);
    const auto block = addInstance({addLine({0, 0}, {1, 1})}, AffineFunction2D{});
    // An entity and an instance selected.
    doc.selectedEntities = {rect};
    doc.selectedBlockInstances = {block};
    // The rectangle alone would do, but the instance counts as a second object.
    expectStartRefused("SECTIONMOMENT", kSectionNotOne);
    doc.selectedBlockInstances.clear();
    doc.selectedEntities = {rect, other};
    expectStartRefused("SECTIONMOMENT", kSectionNotOne);
    doc.selectedEntities = {flat};
    expectStartRefused("SECTIONMOMENT", kSectionDegenerate);
    doc.selectedEntities.clear();

    runTranscript(rt, {line("SECTIONMOMENT").accepted()});
    expectRefused("nothing", "Select one closed POLYLINE/CURVE or Surface:", kSectionSelect);
    expectRefused("CURRENT", "Select one closed POLYLINE/CURVE or Surface:", kSectionSelect);
    expectRefused(id(open), kSectionDegenerate, kSectionSelect);
    // ALL takes in several entities, so it fails on the count before any shape is judged.
    expectRefused("ALL", kSectionNotOne, kSectionSelect);
    EXPECT_TRUE(rt.selectedIds.empty());
    // After four refusals the same run still accepts a proper section, here a triangle.
    runTranscript(rt, {line(id(other)).accepted().prompts(kSectionPlace)});
}

// --- LENGTH ---

TEST_F(InquiryTest, LengthOfOneEntity) {
    const auto l = addLine({0, 0}, {12.3456, 0});
    // Being closed, the triangle counts its return edge too: 30 + 40 + 50 = 120.
    const auto poly = addPolyline({{0, 0}, {30, 0}, {30, 40}}, true);
    runTranscript(rt, {
                          line("LENGTH").accepted().unchanged().prompts("Select entity:"),
                          line(id(l)).accepted().unchanged().idle().says("Length: 12.35 mm"),
                          line("LEN " + id(poly)).says("Length: 120.00 mm"),
                      });
    const auto block = addInstance({addLine({0, 0}, {1, 1})}, AffineFunction2D{});
    // Only an instance selected: LENGTH measures entities, so nothing is taken.
    doc.selectedEntities.clear();
    doc.selectedBlockInstances = {block};
    runTranscript(rt, {line("LENGTH").accepted()});
    // 999 is a well-formed id that no entity here has. CURRENT fails with the same message,
    // because the selection holds only the instance.
    expectRefused("999", "Select curve/entity:", "Select entity:");
    expectRefused("CURRENT", "Select curve/entity:", "Select entity:");
}

}  // namespace
}  // namespace ov
