// TEXT, MTEXT, DIM, ANGLE, DIMANGLE and DIMSTYLE through the runtime: the worked examples with their exact
// replies, distances and angles against the test's own arithmetic, the refusals that give their objects or
// option word back, and refusals that leave the drawing and its settings as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/geometry/ascii_text.h"
#include "core/geometry/number_text.h"
#include "settings_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

constexpr double kPi = 3.141592653589793;
constexpr const char* kNoAngle = "ANGLE requires two non-zero LINE entities.";
constexpr const char* kDimstylePrompt =
    "DIMSTYLE [Show/Text/Arrow/Type/Tick/TickAngle/Precision/Color/ExtOffset/ExtOver]:";
constexpr const char* kDimstyleOptions =
    "DIMSTYLE option [SHOW/Text/Arrow/Type/Tick/TickAngle/Precision/Color/ExtOffset/ExtOver]";

class AnnotationTest : public SettingsFixture {
protected:
    TextRec newestText() const { return *doc.geometry.text(newest()); }
    // The number in "Angle: <n> deg".
    static double angleIn(const std::string& message) {
        double v = NAN;
        EXPECT_EQ(std::sscanf(message.c_str(), "Angle: %lf deg", &v), 1) << message;
        return v;
    }
};

// --- TEXT, MTEXT ---

TEST_F(AnnotationTest, MtextParagraphsAreCapitalPOnly) {
    doc.textRotation = 90;
    doc.mtextWidth = 900;
    doc.textLineSpacing = 1.5;
    const auto layer = *doc.layers.create("Notes");
    doc.layers.setCurrent(layer);
    runTranscript(rt, {
                          line("MTEXT").accepted().unchanged().prompts("Specify MTEXT insertion point:"),
                          line("here").refused().says("Specify MTEXT insertion point:"),
                          line("10,20").accepted().prompts("Enter multiline text (\\P = paragraph):"),
                          line("A\\PB\\Pc").accepted().changed().adds(1).selects(1).idle(),
                      });
    const TextRec t = newestText();
    EXPECT_EQ(t.text, "A\nB\nc");
    EXPECT_EQ(t.position, (Vec2{10, 20}));
    EXPECT_TRUE(t.multiline);
    EXPECT_NEAR(t.rotation, kPi / 2, 1e-6);  // stored in single precision
    EXPECT_EQ(t.height, 250.0);
    EXPECT_EQ(t.referenceWidth, 900.0);
    EXPECT_EQ(t.lineSpacing, 1.5);
    EXPECT_EQ(t.fontName, doc.textFont);
    EXPECT_EQ(t.style, doc.currentEntityStyle());
    EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{t.id});
    // Lower case \p is not a paragraph; a trailing backslash stays as typed.
    runTranscript(rt, {line("MTEXT 0,0 A\\pB \\").accepted().says("MTEXT created #" + id(newest() + 1))});
    EXPECT_EQ(newestText().text, "A\\pB \\");
    // An escaped backslash before P is no paragraph break; the codes typed are kept, and read where shown.
    runTranscript(rt, {line("MTEXT 0,0 C:\\\\Plans\\P45%%d").accepted()});
    EXPECT_EQ(newestText().text, "C:\\\\Plans\n45%%d");
}

TEST_F(AnnotationTest, TextIsOneLineWithoutABoxAndRefusesEmptyContent) {
    runTranscript(rt, {line("TEXT 5,5").accepted().prompts("Enter text:")});
    expectRefused("", "Text cannot be empty.", "Enter text:");
    runTranscript(rt, {line("  Room 12 \\P  ").accepted().changed().says("TEXT created #1").idle()});
    const TextRec t = newestText();
    EXPECT_EQ(t.text, "Room 12 \\P");
    EXPECT_FALSE(t.multiline);
    EXPECT_EQ(t.referenceWidth, 0.0);
    EXPECT_EQ(t.lineSpacing, 1.2);
    EXPECT_EQ(t.rotation, 0.0);
    // An empty line starts TEXT anew; the text is not placed again.
    runTranscript(rt, {line("").accepted().adds(0).active("TEXT")});
}

// --- DIM ---

TEST_F(AnnotationTest, DimMeasuresStartToEndInTheMeasuredEntitysStyle) {
    std::mt19937 random(4301);
    std::uniform_real_distribution<double> coordinate(-5000, 5000);
    const auto p = [&] { return Vec2{std::round(coordinate(random)), std::round(coordinate(random))}; };
    const auto walls = *doc.layers.create("Walls");
    for (int k = 0; k < 20; ++k) {
        const std::vector<Vec2> points{p(), p(), p()};
        const bool useLine = k % 2 == 0;
        const std::uint64_t measured = useLine ? doc.geometry.addLine(points[0], points[2], styleOn(walls, 0xFF0000))
                                               : addPolyline(points, false, walls);
        const Vec2 a = points[0], b = points[2];
        char distance[64];
        doc.selectedEntities.clear();  // the last dimension would be taken at start
        std::snprintf(distance, sizeof distance, "%.2f mm", std::hypot(b.x - a.x, b.y - a.y));
        runTranscript(rt, {
                              line("DIM").accepted().prompts("Select entity:"),
                              line(id(measured)).accepted().prompts("Specify dimension placement point:"),
                              line("1,2").accepted().changed().adds(1).selects(1).idle().says(
                                  "DIM created #" + id(measured + 1) + " (" + distance + ")"),
                          });
        const DimensionRec d = *doc.geometry.dimension(newest());
        EXPECT_EQ(d.p1, a);
        EXPECT_EQ(d.p2, b);
        EXPECT_EQ(d.p3, (Vec2{1, 2}));
        EXPECT_EQ(d.style, doc.geometry.styleOf(measured));
        EXPECT_NE(d.style, doc.currentEntityStyle());
        EXPECT_EQ(rt.repeatLine, "DIM " + id(measured) + " 1,2");
    }
}

TEST_F(AnnotationTest, DimOfTheWorkedPolylineAndOfTheSelection) {
    const auto poly = addPolyline({{0, 0}, {10, 0}, {10, 10}}, false);
    const auto block = addInstance({addLine({0, 0}, {1, 0})}, AffineFunction2D{});
    // The selection, an instance among it, is taken at start: the placement point is asked at once.
    doc.selectedEntities = {poly};
    doc.selectedBlockInstances = {block};
    runTranscript(rt, {
                          line("DIM").accepted().prompts("Specify dimension placement point:"),
                          line("ALL").refused().says("Specify dimension placement point:"),
                          line("5,-5").accepted().says("DIM created #" + id(poly + 2) + " (14.14 mm)"),
                      });
    EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{poly + 2});
}

TEST_F(AnnotationTest, DimGivesBackWhatItCannotMeasureAndRefusesDefinitionComponents) {
    const auto text = doc.geometry.addText({0, 0}, "t", 10, 0, doc.currentEntityStyle());
    const auto component = addLine({0, 0}, {5, 0});
    addInstance({component}, AffineFunction2D{});
    const auto good = addLine({0, 0}, {3, 4});
    runTranscript(rt, {line("DIM").accepted()});
    expectRefused(id(component), "Select LINE/POLYLINE/CURVE:", "Select entity:");
    expectRefused("999", "Select LINE/POLYLINE/CURVE:", "Select entity:");
    runTranscript(rt, {line(id(text)).accepted().prompts("Specify dimension placement point:")});
    // The text has no path: it is given back and the next answer is a new selection.
    expectRefused("0,9", "Invalid curve.", "Select entity:");
    EXPECT_TRUE(rt.selectedIds.empty());
    runTranscript(rt, {line(id(good) + " 0,9").accepted().says("DIM created #" + id(good + 1) + " (5.00 mm)")});
}

// --- ANGLE, DIMANGLE ---

TEST_F(AnnotationTest, AngleIsFoldedIntoZeroToNinetyDegrees) {
    doc.dimPrecision = 8;
    std::mt19937 random(8103);
    std::uniform_real_distribution<double> turn(-kPi, kPi), reach(0.5, 400);
    for (int k = 0; k < 40; ++k) {
        const double t1 = turn(random), t2 = turn(random);
        const Vec2 o{reach(random), -reach(random)};
        const auto a = addLine(o, o + Vec2{std::cos(t1), std::sin(t1)} * reach(random));
        const auto b = addLine(Vec2{0, 0}, Vec2{std::cos(t2), std::sin(t2)} * reach(random));
        // The test's own folding: the difference of the directions from atan2 (of the stored, snapped ends).
        const LineRec la = *doc.geometry.line(a), lb = *doc.geometry.line(b);
        double d =
            std::fabs(std::atan2(la.b.y - la.a.y, la.b.x - la.a.x) - std::atan2(lb.b.y - lb.a.y, lb.b.x - lb.a.x));
        d = std::fmod(d * 180 / kPi, 180.0);
        const double expected = std::min(d, 180.0 - d);
        const auto replies = runTranscript(rt, {
                                                   line("ANGLE " + id(a)).accepted().prompts("Select second line:"),
                                                   line(id(b)).accepted().prompts("Press Enter:"),
                                                   line("").accepted().unchanged().adds(0).idle(),
                                               });
        EXPECT_NEAR(angleIn(replies.back().message), expected, 1e-7) << k;
    }
}

TEST_F(AnnotationTest, AngleWorkedExamples) {
    const auto a = addLine({0, 0}, {1, 0});
    const auto b = addLine({0, 0}, {-1, 1});
    runTranscript(rt, {
                          line("ANGLE " + id(a) + " " + id(b)).accepted(),
                          line("").accepted().unchanged().says("Angle: 45.00 deg").idle(),
                          line("ANGLE " + id(a) + " " + id(a)).accepted(),
                          line("").says("Angle: 0.00 deg"),
                      });
    doc.dimPrecision = 0;
    runTranscript(rt, {line("ANGLE " + id(b) + " " + id(a)).accepted(), line("").says("Angle: 45 deg")});
}

TEST_F(AnnotationTest, AngleRefusesWhatIsNotALineAndGivesBackTwoThatHaveNoAngle) {
    const auto a = addLine({0, 0}, {1, 0});
    const auto zero = addLine({2, 2}, {2, 2});
    const auto pt = doc.geometry.addPoint({5, 5}, doc.currentEntityStyle());
    const auto component = addLine({0, 0}, {0, 7});
    addInstance({component}, AffineFunction2D{});
    runTranscript(rt, {line("ANGLE").accepted().prompts("Select first line:")});
    EXPECT_TRUE(rt.expectsEntitySelection());  // a pick on the canvas answers too
    expectRefused(id(pt), "Select first line:", "Select first line:");
    expectRefused(id(component), "Select first line:", "Select first line:");
    runTranscript(rt, {line(id(a)).accepted().prompts("Select second line:")});
    EXPECT_TRUE(rt.expectsEntitySelection());
    expectRefused("ALL", "Select second line:", "Select second line:");
    runTranscript(rt, {line(id(zero)).accepted().prompts("Press Enter:")});
    EXPECT_FALSE(rt.expectsEntitySelection());
    // A zero-length line has no direction: both ids are given back, so two others can be typed.
    expectRefused("", kNoAngle, "Select first line:");
    EXPECT_TRUE(rt.selectedIds.empty());
    runTranscript(rt, {line(id(a) + " " + id(a)).accepted(), line("").says("Angle: 0.00 deg")});

    // Two selected objects, one of them a point, are taken at start without a test.
    doc.selectedEntities = {a, pt};
    runTranscript(rt, {line("DIMANGLE").accepted().prompts("Specify angular dimension text point:")});
    expectRefused("nowhere", "Specify angular dimension text point:", "Specify angular dimension text point:");
    expectRefused("3,3", kNoAngle, "Select first line:");
}

// DIMANGLE adds an angular dimension: its arc through the text point, an arrowhead at each end and the
// angle of the sector that holds the point; what the preview draws at that point is what is added.
TEST_F(AnnotationTest, DimangleDrawsTheArcArrowsAndAngleOfTheSectorOfItsPoint) {
    doc.dimTextHeight = 1;
    doc.dimArrowSize = 1;
    const auto a = addLine({0, 0}, {10, 0});
    const auto b = addLine({0, 0}, {8, 6});  // 36.87 degrees up from a
    struct Case {
        Vec2 at;
        const char* text;
    };
    // Inside the lines' corner, on the far side of b, and behind the corner (the lines extended).
    const Case cases[] = {{{5, 1}, "36.87\xC2\xB0"}, {{-5, 1}, "143.13\xC2\xB0"}, {{-5, -1}, "36.87\xC2\xB0"}};
    for (const Case& c : cases) {
        runTranscript(rt, {line("DIMANGLE").accepted().prompts("Select first line:"),
                           line(id(a)).accepted().prompts("Select second line:"),
                           line(id(b)).accepted().prompts("Specify angular dimension text point:")});
        EXPECT_FALSE(rt.expectsEntitySelection());
        const std::optional<DimensionGraphics> preview = rt.previewDimension(c.at);
        ASSERT_TRUE(preview);
        const std::string at = formatText("%g,%g", c.at.x, c.at.y);
        runTranscript(rt, {line(at).accepted().changed().adds(1).selects(1).idle().says("DIMANGLE created #" +
                                                                                        id(newest() + 1))});
        const DimensionRec d = *doc.geometry.dimension(newest());
        EXPECT_EQ(d.kind, 2);
        const DimensionGraphics g = dimensionGraphics(d, doc.dimensionStyle());
        EXPECT_EQ(g.text.text, c.text) << at;
        // Both lines are kept from the corner, so that the angle follows from them as a file reader takes it.
        ASSERT_TRUE(d.notes && d.notes->hasLineStarts) << at;
        EXPECT_EQ(d.notes->firstLineStart, (Vec2{0, 0}));
        EXPECT_EQ(d.notes->secondLineStart, (Vec2{0, 0}));
        DimensionRec fromLines = d;
        fromLines.drawn = nullptr;
        EXPECT_EQ(dimensionGraphics(fromLines, doc.dimensionStyle()).text.text, c.text) << at;
        EXPECT_EQ(g.arrowheads.size(), 2u);
        EXPECT_EQ(g.lines, preview->lines);
        // The arc passes through the text point, at its distance from the corner.
        const double radius = length(c.at);
        double far = 0;
        for (const auto& l : g.lines) far = std::max(far, length(l[1]));
        EXPECT_NEAR(far, radius, 1e-6) << at;
        doc.selectedEntities.clear();
    }
    // Parallel lines meet nowhere: refused, and both are given back.
    const auto c = addLine({0, 5}, {10, 5});
    runTranscript(rt, {line("DIMANGLE " + id(a) + " " + id(c)).accepted()});
    EXPECT_FALSE(rt.previewDimension({5, 2}));
    expectRefused("5,2", "DIMANGLE needs two lines that meet and a text point off their corner.", "Select first line:");
}

// DIM on a circle dimensions its diameter and on an arc its radius, along the direction of the placement
// point (on an arc, no further than its ends); a polygon of few sides is measured as any path.
TEST_F(AnnotationTest, DimOnACircleGivesItsDiameterAndOnAnArcItsRadius) {
    doc.dimTextHeight = 10;
    runTranscript(rt, {line("CIRCLE 0,0 400").accepted(), line("ARC 1000,0 853.5534,353.5534 500,500").accepted()});
    const auto circle = newest() - 1, arc = newest();
    struct Case {
        std::uint64_t measured;
        Vec2 at;
        const char* message;
        std::uint8_t kind;
        Vec2 p1, p2;
        const char* text;
    };
    const Case cases[] = {
        {circle,
         {600, 0},
         "(diameter 800.00 mm)",
         3,
         {400, 0},
         {-400, 0},
         "\xE2\x8C\x80"
         "800.00"},
        {circle,
         {0, -50},
         "(diameter 800.00 mm)",
         3,
         {0, -400},
         {0, 400},
         "\xE2\x8C\x80"
         "800.00"},
        {arc, {500, 900}, "(radius 500.00 mm)", 4, {500, 0}, {500, 500}, "R500.00"},
        // Beyond the arc's lower end: the radius goes to that end.
        {arc, {1200, -900}, "(radius 500.00 mm)", 4, {500, 0}, {1000, 0}, "R500.00"},
    };
    for (const Case& c : cases) {
        doc.selectedEntities.clear();
        runTranscript(rt, {line("DIM " + id(c.measured)).accepted()});
        const std::optional<DimensionGraphics> preview = rt.previewDimension(c.at);
        ASSERT_TRUE(preview);
        EXPECT_TRUE(rt.previewPath(c.at, std::nullopt).empty());  // no straight band
        runTranscript(rt, {line(formatText("%g,%g", c.at.x, c.at.y))
                               .accepted()
                               .changed()
                               .adds(1)
                               .says("DIM created #" + id(newest() + 1) + " " + c.message)});
        const DimensionRec d = *doc.geometry.dimension(newest());
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_NEAR(length(d.p1 - c.p1), 0, 1e-4) << c.message;  // the arc was typed to 4 decimals
        EXPECT_NEAR(length(d.p2 - c.p2), 0, 1e-4) << c.message;
        const DimensionGraphics g = dimensionGraphics(d, doc.dimensionStyle());
        EXPECT_EQ(g.text.text, c.text);
        EXPECT_EQ(g.lines, preview->lines);
    }
    // Twelve sides are a polygon, not a circle: first to last point, as any path.
    std::vector<Vec2> polygon;
    for (int k = 0; k < 12; ++k) polygon.push_back(Vec2{std::cos(k * kPi / 6), std::sin(k * kPi / 6)} * 100.0);
    const auto twelve = doc.geometry.addPath(polygon, true, EntityType::Curve, doc.currentEntityStyle());
    doc.selectedEntities.clear();
    runTranscript(rt, {line("DIM " + id(twelve) + " 0,200").says("DIM created #" + id(twelve + 1) + " (51.76 mm)")});
    EXPECT_EQ(doc.geometry.dimension(newest())->kind, 0);
}

// --- DIMSTYLE ---

TEST_F(AnnotationTest, DimstyleShowsTheNewDocumentsStyle) {
    runTranscript(rt, {
                          line("DIMSTYLE").accepted().unchanged().prompts(kDimstylePrompt),
                          line("").accepted().unchanged().idle().says(
                              "DIMSTYLE Standard | text=250 | terminator=ARROW | size=120 | precision=2 | "
                              "color=#FFFFFF"),
                      });
    doc.dimTextHeight = 2.5;
    doc.dimArrowSize = 1234567;
    runTranscript(rt, {line("DIMSTYLE show")
                           .says("DIMSTYLE Standard | text=2.5 | terminator=ARROW | size=1.23457e+06 | precision=2 | "
                                 "color=#FFFFFF")});
}

TEST_F(AnnotationTest, DimstyleSetsOneSettingARun) {
    struct Case {
        const char* word;
        const char* value;
        const char* message;
        std::function<bool(const Document&)> holds;
    };
    const std::vector<Case> cases{
        {"text", "90", "DIMSTYLE updated", [](const Document& d) { return d.dimTextHeight == 90; }},
        {"TEXTHEIGHT", "1e-9", "DIMSTYLE updated", [](const Document& d) { return d.dimTextHeight == 1e-9; }},
        {"Arrow", "3", "DIMSTYLE updated", [](const Document& d) { return d.dimArrowSize == 3; }},
        {"ARROWSIZE", "4", "DIMSTYLE updated", [](const Document& d) { return d.dimArrowSize == 4; }},
        {"tick", "6", "DIMSTYLE updated", [](const Document& d) { return d.dimTickSize == 6; }},
        {"TICKSIZE", "7", "DIMSTYLE updated", [](const Document& d) { return d.dimTickSize == 7; }},
        {"TICKANGLE", "179.5", "DIMSTYLE updated", [](const Document& d) { return d.dimTickAngle == 179.5; }},
        {"PRECISION", "3.6", "DIMSTYLE updated", [](const Document& d) { return d.dimPrecision == 4; }},
        {"PRECISION", "0", "DIMSTYLE updated", [](const Document& d) { return d.dimPrecision == 0; }},
        {"PRECISION", "8", "DIMSTYLE updated", [](const Document& d) { return d.dimPrecision == 8; }},
        {"EXTOFFSET", "0", "DIMSTYLE updated", [](const Document& d) { return d.dimExtOffset == 0; }},
        {"EXTOVER", "12.5", "DIMSTYLE updated", [](const Document& d) { return d.dimExtOverrun == 12.5; }},
        {"color", "ff8000", "DIMSTYLE color updated", [](const Document& d) { return d.dimColor == 0xFF8000; }},
        {"COLOR", "#00a0FF", "DIMSTYLE color updated", [](const Document& d) { return d.dimColor == 0x00A0FF; }},
        {"TYPE", "tick", "DIMSTYLE terminator updated", [](const Document& d) { return d.dimArchTick; }},
        {"terminator", "Arrow", "DIMSTYLE terminator updated", [](const Document& d) { return !d.dimArchTick; }},
        {"TYPE", "ArchitecturalTick", "DIMSTYLE terminator updated", [](const Document& d) { return d.dimArchTick; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.value);
        const std::string upper = upperAscii(c.word);
        runTranscript(rt, {
                              line("DIMSTYLE").accepted(),
                              line(c.word).accepted().unchanged().prompts(upper + ":"),
                              line(c.value).accepted().changed().says(c.message).idle(),
                          });
        EXPECT_TRUE(c.holds(doc));
    }
}

TEST_F(AnnotationTest, DimstyleRefusalsKeepTheWordAndTheSettings) {
    struct Case {
        const char* word;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"TICKANGLE", "180", "Tick angle must be between 0 and 180 degrees."},
        {"TICKANGLE", "0", "Tick angle must be between 0 and 180 degrees."},
        {"TEXT", "0", "Text height must be positive."},
        {"TEXT", "-1", "Text height must be positive."},
        {"TEXT", "inf", "DIMSTYLE value required."},
        {"TEXT", "nan", "DIMSTYLE value required."},
        {"TEXT", "tall", "DIMSTYLE value required."},
        {"ARROW", "0", "Arrow size must be positive."},
        {"TICK", "-3", "Architectural tick size must be positive."},
        {"PRECISION", "8.2", "Precision 0..8"},
        {"PRECISION", "-0.1", "Precision 0..8"},
        {"EXTOFFSET", "-1", "Extension offset >= 0"},
        {"EXTOVER", "-1e-9", "Extension overrun >= 0"},
        {"COLOR", "#12345", "DIMSTYLE COLOR #RRGGBB"},
        {"COLOR", "red", "DIMSTYLE COLOR #RRGGBB"},
        {"TYPE", "dot", "DIMSTYLE TYPE [Arrow/ArchitecturalTick]"},
    };
    for (const Case& c : cases) {
        runTranscript(rt, {line(std::string("DIMSTYLE ") + c.word).accepted()});
        expectRefused(c.value, c.message, std::string(c.word) + ":");
        // The word is kept: the next value answers the same option.
        EXPECT_EQ(rt.words.size(), 1u);
        rt.cancel();
    }
}

TEST_F(AnnotationTest, DimstyleRefusesAnUnknownWordAtOnce) {
    runTranscript(rt, {line("DIMSTYLE").accepted()});
    expectRefused("COLOUR", kDimstyleOptions, kDimstylePrompt);
    EXPECT_TRUE(rt.words.empty());
    // The option step answers again; on one line the refused word drops the rest.
    expectRefused("LENGTH 5", kDimstyleOptions, kDimstylePrompt);
    runTranscript(rt, {
                          line("type tick").accepted().says("DIMSTYLE terminator updated"),
                          line("DS SHOW").says("DIMSTYLE Standard | text=250 | terminator=ARCHTICK | size=120 | "
                                               "precision=2 | color=#FFFFFF"),
                      });
    doc.dimTickSize = 90;
    runTranscript(rt, {line("D").accepted(), line("SHOW").saysPart("terminator=ARCHTICK | size=90 |")});
}

}  // namespace
}  // namespace ov
