// SOLAR, SOLARHEIGHT and the MAKE2D forms through the runtime: exact replies, checks made before any height
// is written, heights that survive the native file, and the projection forms around the hidden-line drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "edit_fixture.h"
#include "transcript.h"

namespace ov::test {
namespace {

using SolarHeightCommands = EditFixture;

// Drives the height, mode and projection commands through a shared fixture, comparing exact
// replies and then reading the document and runtime state directly. Refusals go through
// expectRefused, while accepted lines run as transcripts. The tests share no state with each
// other, but inside a test the order matters, because later steps build on the heights, selection
// and revision left by earlier ones. Selection is assigned straight to the document, so a case
// depends on the command under test and not on a selection command.
constexpr const char* kHeightRange = "SOLARHEIGHT requires a positive drawing-unit height (<=1e12)";

TEST_F(SolarHeightCommands, HeightsAreCheckedThenSetClearedAndSaved) {
    const std::uint64_t a = addLine({0, 0}, {1, 0});
    const std::uint64_t b = addLine({0, 1}, {1, 1});
    const std::uint64_t instance = addInstance({addLine({5, 5}, {6, 6})}, AffineFunction2D{});
    doc.selectedEntities = {a, b};
    doc.selectedBlockInstances = {instance};
    // Taken before the refused lines, so the later comparison shows that none of them bumped the
    // counter.
    const auto revision = rt.solarRevision;
    // Zero, negative, too large, not-a-number and plain text share one reply. The limit is
    // inclusive: 2e12 fails here, while 1e12 is accepted below.
    for (const char* bad :
         {"SOLARHEIGHT 0", "SOLARHEIGHT -5", "SOLARHEIGHT 2e12", "SOLARHEIGHT nan", "SOLARHEIGHT tall"})
        expectRefused(bad, kHeightRange, "Command:");
    // A wrong number of words gets the usage reply instead of the range reply, whether the height
    // is absent or followed by an extra word.
    expectRefused("SOLARHEIGHT", "Select Line/Polyline/Curve/Surface/BLOCK first; SOLARHEIGHT <height> | CLEAR",
                  "Command:");
    expectRefused("SOLARHEIGHT 1 2", "Select Line/Polyline/Curve/Surface/BLOCK first; SOLARHEIGHT <height> | CLEAR",
                  "Command:");
    EXPECT_EQ(rt.solarRevision, revision);

    runTranscript(rt,
                  {line("solarheight 1e12").accepted().changed().says("Solar height set for 3 selected object(s)")});
    // One command bumps the revision once, even though it wrote three heights.
    EXPECT_EQ(rt.solarRevision, revision + 1);
    EXPECT_EQ(rt.lastStartedCommand, "SOLARHEIGHT");
    // The repeat line keeps the text as typed, while the started command is recorded in upper
    // case.
    EXPECT_EQ(rt.repeatLine, "solarheight 1e12");
    EXPECT_EQ(doc.entitySolarHeights.at(a), 1e12);
    EXPECT_EQ(doc.instanceSolarHeights.at(instance), 1e12);

    // Only a stays selected, so 2.5 must replace its height alone. The reload can then tell three
    // stored values apart: 2.5 for a, and 1e12 for b and the instance.
    doc.selectedBlockInstances.clear();
    doc.selectedEntities = {a};
    runTranscript(rt, {line("SOLARHEIGHT 2.5").accepted().says("Solar height set for 1 selected object(s)")});
    std::vector<unsigned char> saved;
    ASSERT_TRUE(BinaryFormat::encode(doc, saved));
    Document reloaded;
    std::string error;
    ASSERT_TRUE(BinaryFormat::decode(reloaded, saved, &error)) << error;
    EXPECT_EQ(reloaded.entitySolarHeights.at(a), 2.5);
    EXPECT_EQ(reloaded.entitySolarHeights.at(b), 1e12);
    EXPECT_EQ(reloaded.instanceSolarHeights.at(instance), 1e12);

    // Clearing counts objects that had no height as well.
    const std::uint64_t bare = addLine({0, 9}, {1, 9});
    // The first clear meets one height and one object without any; OFF then meets two without any.
    // Both replies say 2 because they count the selection, not the heights removed.
    doc.selectedEntities = {a, bare};
    runTranscript(rt, {line("SOLARHEIGHT clear").accepted().says("Solar height cleared for 2 selected object(s)"),
                       line("SOLARHEIGHT OFF").accepted().says("Solar height cleared for 2 selected object(s)")});
    EXPECT_FALSE(doc.entitySolarHeights.contains(a));
    EXPECT_TRUE(doc.entitySolarHeights.contains(b));
}

TEST_F(SolarHeightCommands, OneUnfitObjectChangesNoHeight) {
    const std::uint64_t a = addLine({0, 0}, {1, 0});
    // A known height on the first object of the mixed selections. If heights were written while
    // the list was still being checked, this 3 would become 7 or vanish before the bad object was
    // reached.
    doc.entitySolarHeights[a] = 3;
    const std::uint64_t text = doc.geometry.addText({0, 0}, "note", 2.5, 0, styleOn(0));
    const std::uint64_t component = addLine({4, 4}, {5, 5});
    // Placing the line in a block instance turns it into a shared prototype; without this step it
    // would be an ordinary line that accepts a height.
    addInstance({component}, AffineFunction2D{});
    const struct {
        std::vector<std::uint64_t> entities;
        std::vector<std::uint64_t> instances;
        const char* message;
    } cases[] = {
        {{a, text}, {}, "SOLARHEIGHT supports Line/Polyline/Curve/Surface and Block only"},
        {{a, 999}, {}, "Invalid selected entity"},
        {{a, component}, {}, "Edit the BLOCK instance, not its shared prototype"},
        {{a}, {12345}, "Invalid selected BLOCK"},
        {{}, {}, "SOLARHEIGHT: select entities or BLOCK instances first"},
    };
    for (const auto& c : cases) {
        doc.selectedEntities = c.entities;
        doc.selectedBlockInstances = c.instances;
        expectRefused("SOLARHEIGHT 7", c.message, "Command:");
        // Clearing has to pass the same selection checks as setting, with the same messages.
        expectRefused("SOLARHEIGHT CLEAR", c.message, "Command:");
        EXPECT_EQ(doc.entitySolarHeights.at(a), 3.0);
    }
}

TEST_F(SolarHeightCommands, SolarSwitchesTheModeAndBumpsTheRevision) {
    const auto revision = rt.solarRevision;
    runTranscript(rt, {
                          line("SOLAR on").accepted().changed().says("Solar 2.5D ON"),
                          line("SOLAR").refused().says("SOLAR ON | OFF"),
                          line("SOLAR maybe").refused().says("SOLAR ON | OFF"),
                          line("SOLAR ON OFF").refused().says("SOLAR ON | OFF"),
                      });
    EXPECT_TRUE(rt.solarMode);
    // Three refused lines follow the accepted one, so a difference of exactly one shows that
    // refusals do not count.
    EXPECT_EQ(rt.solarRevision, revision + 1);
    EXPECT_EQ(rt.repeatLine, "");
    runTranscript(rt, {line("solar Off").accepted().says("Solar 2.5D OFF")});
    EXPECT_FALSE(rt.solarMode);
    // Only line submission knows these words.
    runTranscript(rt, {line("").accepted().says("Command:")});
    // Calling start directly bypasses line submission, so the word is unknown here although the
    // same word works when typed.
    EXPECT_EQ(rt.start("SOLAR").message, "Unknown command: SOLAR");
    EXPECT_EQ(rt.start("SOLARHEIGHT").message, "Unknown command: SOLARHEIGHT");
}

TEST_F(SolarHeightCommands, Make2dFormsCheckTheirWordsThenProject) {
    const std::uint64_t a = addLine({0, 0}, {1, 0});
    doc.selectedEntities = {a};
    // The line already has a valid height, so the refusals below come from the words and not from
    // the selection.
    doc.entitySolarHeights[a] = 10;
    const std::string missing = "MAKE2D: 2D projection is not available in this build.";
    const std::string usage = "MAKE2D [ISO|TOP|FRONT|RIGHT|LEFT|BACK|BOTTOM]";
    const std::string usage3dm = "MAKE2D FROM3DM \"file.3dm\" [ISO|TOP|FRONT|RIGHT|LEFT|BACK|BOTTOM]";
    // The rows also fix the order of checks: a bad view in the file form is reported as such,
    // before the absent reader is.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"MAKE2D SIDE", "MAKE2D: unsupported view. Use ISO/TOP/FRONT/RIGHT/LEFT/BACK/BOTTOM."},
             {"MAKE2D TOP FRONT", usage},
             {"MAKE2D FROM3DM", usage3dm},
             {"MAKE2D FROM3DM a.3dm TOP x", usage3dm},
             {"MAKE2D from3dm a.3dm SIDE", "MAKE2D FROM3DM: unsupported view."},
             // Without the 3DM reader the programs install, the file form stays refused.
             {"MAKE2D FROM3DM a.3dm", missing},
         })
        expectRefused(text, message, "Command:");
    EXPECT_EQ(rt.repeatLine, "");
    EXPECT_EQ(rt.active, 0);

    // An extruded line: two walls seen in ISO, its four edges in front of nothing.
    runTranscript(
        rt,
        {line("MAKE2D isometric").accepted().changed().says("MAKE2D ISOMETRIC: 4 visible / 0 hidden native edges")});
    EXPECT_EQ(rt.lastStartedCommand, "MAKE2D");
    EXPECT_EQ(rt.repeatLine, "MAKE2D isometric");
    // The four drawn edges replace the source line in the selection, which is why the next MAKE2D
    // finds objects without a height.
    ASSERT_EQ(doc.selectedEntities.size(), 4u);
    EXPECT_NE(doc.selectedEntities[0], a);
    // The new lines carry no height: the command form fails and ends idle.
    expectRefused("MAKE2D", "MAKE2D: every selected object must have positive SOLARHEIGHT.", "Command:");
    EXPECT_EQ(rt.active, 0);
    doc.selectedEntities = {a};
    runTranscript(rt, {line("MAKE2D").accepted().changed().says(
                          "MAKE2D created 4 visible and 0 hidden native 2D edges from 1 extruded closed contour(s).")});

    const std::uint64_t instance = addInstance({addLine({5, 5}, {6, 6})}, AffineFunction2D{});
    // Filling the stack by hand puts the document in block editing without running the edit
    // command.
    doc.blockEditStack = {instance};
    expectRefused("MAKE2D ISO", "MAKE2D: exit BLOCKEDIT/XREFEDIT first.", "Command:");
    expectRefused("MAKE2D FROM3DM a.3dm", "MAKE2D: exit BLOCKEDIT/XREFEDIT first.", "Command:");
    // The view word is checked before the edit context.
    expectRefused("MAKE2D SIDE", "MAKE2D: unsupported view. Use ISO/TOP/FRONT/RIGHT/LEFT/BACK/BOTTOM.", "Command:");
}

}  // namespace
}  // namespace ov::test
