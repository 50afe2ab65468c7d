// Texts, dimensions, drawing settings, layers and measurements through the built orvaline_cli: the worked
// examples with their exact replies, refused answers that can be answered again (the shell has no cancel),
// and the saved drawing read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_transcript.h"

namespace ov::cli::test {
namespace {

// Runs scripted sessions through the command shell, checking the exact reply to a typed line and,
// in three of the four tests, the contents of the drawing saved at the end. A step gives the
// prompt expected, the line typed there and the full reply. State carries over between steps, so
// entity ids, the selection, the current layer and the dimension style all depend on step order.
// Those three tests build a drawing in memory and save it for the shell to load, while the layer
// test starts without one. After a refusal, the next step's prompt shows whether the command is
// still waiting.
const std::string kDimstyle = "DIMSTYLE [Show/Text/Arrow/Type/Tick/TickAngle/Precision/Color/ExtOffset/ExtOver]:";
// Met when LAYER has dropped an unknown option word, as after PURGE in the Layers test. The
// refusal itself lists the options in a different format, so a new option has to be added in both
// texts.
const std::string kLayerOption =
    "Layer option [?/New/Make/Set/Rename/ON/OFF/Freeze/Thaw/Lock/Unlock/Color/Ltype/Plot/NoPlot/Delete]:";
// The first-line prompt turns up once, after ANGLE has refused a dimension and given both ids
// back. Before that, a typed id or the selected entity has already filled the first place, so
// ANGLE goes straight to the second line or to Enter.
const std::string kFirstLine = "Select first line:", kSecondLine = "Select second line:";
const std::string kPlace = "Specify dimension placement point:";

// A drawing the shell loads first, so that no selection is left over from drawing it.
void writeDrawing(const fs::path& file, const Document& doc) { ASSERT_TRUE(BinaryFormat::save(doc, file)); }

TEST(CliAnnotationCommands, TextDimensionAngleAndDimensionStyle) {
    TempDir dir;
    Document start;
    // Ids follow the order of adding: the polyline is 1 and the two lines are 2 and 3. The
    // transcript types these numbers, and what the shell creates continues at 4, so another entity
    // added here would shift all later ids.
    start.geometry.addPath(std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}}, false, EntityType::Polyline,
                           start.currentEntityStyle());
    start.geometry.addLine({0, 0}, {1, 0}, start.currentEntityStyle());
    start.geometry.addLine({0, 0}, {-1, 1}, start.currentEntityStyle());
    writeDrawing(dir / "start.ovbin", start);
    // The style of a drawing that never set one. Its precision of 2 is why the first angle reads
    // 45.00, and after PRECISION 0 the same angle reads 45. The DIM reply still prints 14.14 at
    // precision 0, so that reply does not follow the style.
    const std::string newStyle =
        "DIMSTYLE Standard | text=250 | terminator=ARROW | size=120 | precision=2 | color=#FFFFFF\n";
    // Relative file names in LOAD and SAVE resolve in the directory passed after the steps, which
    // is how the test finds out.ovbin afterwards. The last argument is the prompt expected once
    // all steps have run. Among the edge cases, a tick angle of 180 is refused, so the upper bound
    // is exclusive, and a precision of 3.6 is rounded to 4, not cut to 3.
    expectTranscript(
        {
            {"Command:", "LOAD start.ovbin", "Loaded 3 model-space entities.\n"},
            {"Command:", "DIMSTYLE", kDimstyle + "\n"},
            {kDimstyle, "", newStyle},
            {"Command:", "ANGLE 2 3", "Press Enter:\n"},
            {"Press Enter:", "", "Angle: 45.00 deg\n"},
            {"Command:", "ANGLE 2 2", "Press Enter:\n"},
            {"Press Enter:", "", "Angle: 0.00 deg\n"},
            {"Command:", "DIMSTYLE PRECISION 0", "DIMSTYLE updated\n"},
            {"Command:", "ANGLE 3 2", "Press Enter:\n"},
            {"Press Enter:", "", "Angle: 45 deg\n"},
            // The polyline measured from its first to its last point; the dimension is then the selection.
            {"Command:", "DIM", "Select entity:\n"},
            {"Select entity:", "1", kPlace + "\n"},
            {kPlace, "5,-5", "DIM created #4 (14.14 mm)\n"},
            // ANGLE takes the selected dimension; with no angle both ids are given back.
            {"Command:", "ANGLE", kSecondLine + "\n"},
            {kSecondLine, "2", "Press Enter:\n"},
            {"Press Enter:", "", "Error: ANGLE requires two non-zero LINE entities.\n"},
            {kFirstLine, "2 3", "Press Enter:\n"},
            {"Press Enter:", "", "Angle: 45 deg\n"},
            {"Command:", "MTEXT 20,20", "Enter multiline text (\\P = paragraph):\n"},
            {"Enter multiline text (\\P = paragraph):", "A\\PB\\Pc", "MTEXT created #5\n"},
            {"Command:", "MTEXT 0,0 A\\pB", "MTEXT created #6\n"},
            {"Command:", "TEXT 1,1", "Enter text:\n"},
            {"Enter text:", "", "Error: Text cannot be empty.\n"},
            {"Enter text:", "Room 12", "TEXT created #7\n"},
            {"Command:", "DIMSTYLE TICKANGLE", "TICKANGLE:\n"},
            {"TICKANGLE:", "180", "Error: Tick angle must be between 0 and 180 degrees.\n"},
            {"TICKANGLE:", "30", "DIMSTYLE updated\n"},
            {"Command:", "DIMSTYLE PRECISION 3.6", "DIMSTYLE updated\n"},
            {"Command:", "DIMSTYLE TYPE tick", "DIMSTYLE terminator updated\n"},
            // An unknown option word is refused and dropped: the option step answers again.
            {"Command:", "DIMSTYLE COLOUR",
             "Error: DIMSTYLE option [SHOW/Text/Arrow/Type/Tick/TickAngle/Precision/Color/ExtOffset/ExtOver]\n"},
            {kDimstyle, "SHOW",
             "DIMSTYLE Standard | text=250 | terminator=ARCHTICK | size=120 | precision=4 | color=#FFFFFF\n"},
            {"Command:", "SAVE out.ovbin", "Saved.\n"},
        },
        dir.path(), "Command:");
    const Document doc = loaded(dir / "out.ovbin");
    // The typed text holds a backslash and a capital P, doubled in the source by C++ escaping. Two
    // such marks give two line breaks and three lines.
    EXPECT_EQ(doc.geometry.text(5)->text, "A\nB\nc");
    // A lowercase p is no paragraph mark, so the backslash and the letter stay in the text as
    // typed.
    EXPECT_EQ(doc.geometry.text(6)->text, "A\\pB");
    EXPECT_EQ(doc.geometry.text(7)->text, "Room 12");
    const DimensionRec dim = *doc.geometry.dimension(4);
    // The dimension runs straight from the first vertex to the last, skipping the corner at
    // (10,0): the square root of 10² + 10² is the 14.14 in the reply.
    EXPECT_EQ(dim.p1, (Vec2{0, 0}));
    EXPECT_EQ(dim.p2, (Vec2{10, 10}));
}

TEST(CliAnnotationCommands, DrawingSettings) {
    TempDir dir;
    Document start;
    // A vertical line makes the alignment by PLANE visible: with a horizontal one, the sheet's
    // first edge would lie along x, just as it would without any alignment.
    start.geometry.addLine({0, 0}, {0, 10}, start.currentEntityStyle());
    // The lowercase name is there before PAPER runs, so the command has to find an existing layer
    // whose name differs in case.
    start.layers.create("paper");
    writeDrawing(dir / "start.ovbin", start);
    const std::string background = "Background [Dark/Black/White/Paper/#RRGGBB]:";
    const std::string ltscale = "Enter global linetype scale:";
    // BGCOLOR takes six hex digits with or without the hash, hence DEFACE is a colour while the
    // five digits of #12345 are refused. It also takes the word warm, which its prompt does not
    // list. LTSCALE refuses zero as well as negative numbers and keeps asking until a positive one
    // comes.
    expectTranscript(
        {
            {"Command:", "LOAD start.ovbin", "Loaded 1 model-space entities.\n"},
            {"Command:", "BGCOLOR #00ff7f", "Viewport background: #00FF7F\n"},
            {"Command:", "BGCOLOR warm", "Viewport background: #F4F1E9\n"},
            {"Command:", "BGCOLOR", background + "\n"},
            {background, "#12345", "Error: BGCOLOR [Dark/Black/White/Paper/#RRGGBB]:\n"},
            {background, "DEFACE", "Viewport background: #DEFACE\n"},
            {"Command:", "LTSCALE 0", "Error: LTSCALE must be a positive number:\n"},
            {ltscale, "-1", "Error: LTSCALE must be a positive number:\n"},
            {ltscale, "0.5", "LTSCALE = 0.50 mm\n"},
            {"Command:", "CELTSCALE 2", "CELTSCALE = 2.00 mm\n"},
            {"Command:", "GRIDCENTER 10,-5.5", "Grid center updated to 10.00 mm, -5.50 mm\n"},
            {"Command:", "PLANE 1", "PLANE aligned to line #1\n"},
            {"Command:", "PAPER",
             "PAPER created A3 Landscape 420 x 297 at 96.00 DPI (x1.00, world 420.00 x 297.00) on locked bottom "
             "PAPER layer (#2)\n"},
            {"Command:", "LAYER ?", "Current layer: 0 | 0*, paper[LOCKED]\n"},
            {"Command:", "SAVE out.ovbin", "Saved.\n"},
        },
        dir.path(), "Command:");
    const Document doc = loaded(dir / "out.ovbin");
    // Exact comparison is fine here, since 0.5 and 2.0 have exact binary forms.
    EXPECT_EQ(doc.ltscale, 0.5);
    EXPECT_EQ(doc.celtscale, 2.0);
    const auto paper = doc.layers.find("PAPER");
    // Must stop the test on failure, because the value is dereferenced below.
    ASSERT_TRUE(paper);
    // Layer 0 and the existing paper layer. A third record would mean that PAPER had made a layer
    // of its own instead of reusing and locking the one it found.
    EXPECT_EQ(doc.layers.records().size(), 2u);
    EXPECT_TRUE(doc.layers.view(*paper)->locked);
    EXPECT_EQ(doc.geometry.styleOf(2).layer, *paper);
    // The sheet lies on the plane of the vertical line: its first edge runs up the y axis.
    const auto loops = doc.geometry.surfaceLoops(2);
    // The size checks come first and end the test on failure, as the lines below index into the
    // loop.
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(loops[0].size(), 4u);
    EXPECT_NEAR(loops[0][1].x, 0, 1e-9);
    EXPECT_NEAR(loops[0][1].y, 420, 1e-9);
    // The far corner (420, 297) of the sheet lands at (-297, 420): its width runs along +y and its
    // height along -x, a quarter turn counterclockwise.
    EXPECT_NEAR(loops[0][2].x, -297, 1e-9);
}

// LAYERDELETE acts on the current layer, which is why it fails at the start and later removes
// Three, falling back to layer 0. Names match without regard to case: LOCK old reaches Old, and
// NEW WALLS adds nothing although it replies as if it had. The final list shows one Walls, and
// Layer 2 gets id 7, which leaves no id for a second one.
TEST(CliAnnotationCommands, Layers) {
    TempDir dir;
    // LAA splits at comma, semicolon and also the bar, and skips empty pieces, so "A;B|C,," gives
    // three layers. The last one added becomes current.
    const std::string laa = "Layer names separated by comma/semicolon:";
    // LAD deletes all the named layers or none. B stands before the occupied A in "B;A;C", yet it
    // survives the refusal, as the following "B;C" still deletes two.
    const std::string lad = "Empty layer names/ids separated by comma/semicolon:";
    const std::string next = "Specify next point [Undo] <Enter/Space to finish>:";
    // SET 3 picks the layer with id 3, Three, over the layer named 3, so an id wins over a name.
    // LAYERADD takes the lowest free number: with Layer 1 and Layer 3 present it makes Layer 2.
    // Unlike LAA and LAD, LAYERMETA does not ask again after a refusal, and the shell is back at
    // the command prompt.
    expectTranscript(
        {
            {"Command:", "LAYERDELETE", "Error: Layer 0 cannot be deleted.\n"},
            {"Command:", "LAYER MAKE Walls", "Current layer: Walls\n"},
            {"Command:", "LA NEW Old", "Layer created: Old\n"},
            {"Command:", "-LAYER OFF Old", "Layer OFF: Old\n"},
            {"Command:", "LAYER LOCK old", "Layer LOCK: old\n"},
            {"Command:", "LAYER ?", "Current layer: Walls | 0, Walls*, Old[OFF][LOCKED]\n"},
            {"Command:", "LAYER NEW WALLS", "Layer created: WALLS\n"},
            {"Command:", "LAYER NEW Three", "Layer created: Three\n"},
            {"Command:", "LAYER NEW 3", "Layer created: 3\n"},
            {"Command:", "LAYER SET 3", "Current layer: Three\n"},
            // An unknown option word is refused and dropped.
            {"Command:", "LAYER PURGE",
             "Error: Layer option: NEW MAKE SET RENAME ON OFF FREEZE THAW LOCK UNLOCK COLOR LTYPE PLOT NOPLOT "
             "DELETE\n"},
            {kLayerOption, "SET 0", "Current layer: 0\n"},
            {"Command:", "LAA \"Layer 1;Layer 3\"", "LAA added 2 layer(s); current: Layer 3\n"},
            {"Command:", "LAYERADD", "Layer added/current: Layer 2 (#7)\n"},
            {"Command:", "LAA A;B|C,,", "LAA added 3 layer(s); current: C\n"},
            {"Command:", "LAA A,a", "Error: LAA failed: empty, duplicate, or existing layer name.\n"},
            {laa, "D", "LAA added 1 layer(s); current: D\n"},
            {"Command:", "LAD D", "LAD deleted 1 empty layer(s).\n"},
            {"Command:", "LAYER SET A", "Current layer: A\n"},
            {"Command:", "LINE 0,0 1,0", "LINE created #1; " + next + "\n"},
            {next, "", "LINE finished\n"},
            {"Command:", "LAYER SET Three", "Current layer: Three\n"},
            {"Command:", "LAD B;A;C", "Error: LAD: layer is not empty: A\n"},
            {lad, "B;C", "LAD deleted 2 empty layer(s).\n"},
            {"Command:", "LAYERDELETE", "Layer deleted: Three; current layer = 0\n"},
            {"Command:", "LAYERMETA nope", "Error: LAYERMETA: layer not found\n"},
            {"Command:", "LAYERMETA",
             "LAYERMETA: 0\nLAYER SOURCE PROPERTIES / 0\nRGB #FFFFFF / source ACI: unknown\nSource TrueColor: no\n"
             "Source lineweight (DXF 370, 1/100 mm): -3\nSource transparency (DXF 440 alpha): 0\n"
             "Source plot style handle (DXF 390): unknown\nLinetype: Continuous\n"
             "Visibility: on / frozen: no / locked: no / plottable: yes\n"
             "NOTE: source metadata is informative; CTB remains authoritative for plot weight.\n"},
            {"Command:", "LAYER ?",
             "Current layer: 0 | 0*, Walls, Old[OFF][LOCKED], 3, Layer 1, Layer 3, Layer 2, A\n"},
        },
        dir.path(), "Command:");
}

TEST(CliAnnotationCommands, Measurements) {
    TempDir dir;
    Document start;
    const EntityStyle style = start.currentEntityStyle();
    // Lengths are in millimetres and AREA answers in square metres: 1000 x 1000 mm is 1,000,000
    // mm², shown as 1.000 m^2.
    start.geometry.addPath(std::vector<Vec2>{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, true, EntityType::Polyline,
                           style);
    // The extra digits show that LENGTH rounds to two decimals, 12.3456 to 12.35. Being open, this
    // line also serves as the entity that AREA refuses.
    start.geometry.addLine({0, 0}, {12.3456, 0}, style);
    start.geometry.addPath(std::vector<Vec2>{{0, 0}, {30, 0}, {30, 60}, {0, 60}}, true, EntityType::Polyline, style);
    writeDrawing(dir / "start.ovbin", start);
    const std::string first = "Select closed object or specify first point:";
    const std::string next = "Specify next point <Enter to calculate>:";
    const std::string place = "Specify section-properties text insertion point:";
    // 30 x 60: Ix = 30 * 60^3 / 12, Iy = 60 * 30^3 / 12; the principal axis is x.
    const std::string section =
        "SECTIONMOMENT A=1800.000 mm^2 / C=(15.000,30.000) mm / Ix=5.400000e+05 mm^4 / Iy=1.350000e+05 mm^4 / "
        "Ixy=0.000000e+00 mm^4 / Imax=5.400000e+05 mm^4 / Imin=1.350000e+05 mm^4 / theta=0.000 deg";
    // The three typed points form a triangle with legs of 2000 and 500 mm, so half their product
    // is 500,000 mm², or 0.500 m^2. The placing prompt of SECTIONMOMENT refuses a word and keeps
    // the computed result for the next answer.
    expectTranscript(
        {
            {"Command:", "LOAD start.ovbin", "Loaded 3 model-space entities.\n"},
            {"Command:", "AREA", first + "\n"},
            {first, "1", "Area: 1.000 m^2 (Ctrl+V to place text)\n"},
            {"Command:", "AREA CURRENT", "Error: AREA needs at least three points.\n"},
            {first, "2", "Error: AREA requires a closed POLYLINE/CURVE or Surface.\n"},
            {first, "0,0 2000,0 2000,500", next + "\n"},
            {next, "", "Area: 0.500 m^2 (Ctrl+V to place text)\n"},
            {"Command:", "SECTIONMOMENT", "Select one closed section [CURRENT]:\n"},
            {"Select one closed section [CURRENT]:", "3", section + " / click to place text\n"},
            {place, "here", "Error: " + place + "\n"},
            {place, "100,0", "SECTIONMOMENT text placed #4\n"},
            {"Command:", "LENGTH", "Select entity:\n"},
            {"Select entity:", "2", "Length: 12.35 mm\n"},
            {"Command:", "SAVE out.ovbin", "Saved.\n"},
        },
        dir.path(), "Command:");
    const Document doc = loaded(dir / "out.ovbin");
    std::string placed = section;
    // The placed text has line breaks where the reply has " / ". Searching again from the start
    // ends after the seven separators, since a newline cannot form a new one. The trailing hint
    // about clicking belongs to the reply and is not part of the text.
    for (std::size_t at; (at = placed.find(" / ")) != std::string::npos;) placed.replace(at, 3, "\n");
    EXPECT_EQ(doc.geometry.text(4)->text, placed);
    EXPECT_TRUE(doc.geometry.text(4)->multiline);
}

}  // namespace
}  // namespace ov::cli::test
