// LAYER, LAYERADD, LAYERDELETE, LAYERADDMULTI, LAYERDELETEMULTI and LAYERMETA through the runtime, and the
// shared helpers: references by id before name, the typed list, the summary, all-or-nothing lists, and
// refusals that leave the layer table as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_commands.h"
#include "settings_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Runs the layer commands against the fixture's document and checks reply, prompt and layer table
// together. Tests set up layers through the layer helper, type an option with its arguments in one
// line or step by step, and then read the table back. A refused argument keeps the command waiting
// at the same prompt, so several bad answers can follow one start, and rt.cancel ends a run left
// open that way. Ids are handed out in order of creation from 0 for layer "0", and some tests
// count on those numbers.
constexpr const char* kOptionPrompt =
    "Layer option [?/New/Make/Set/Rename/ON/OFF/Freeze/Thaw/Lock/Unlock/Color/Ltype/Plot/NoPlot/Delete]:";
// The reply to an unknown option word, as opposed to the prompt above, which is shown while
// waiting for one.
constexpr const char* kOptionList =
    "Layer option: NEW MAKE SET RENAME ON OFF FREEZE THAW LOCK UNLOCK COLOR LTYPE PLOT NOPLOT DELETE";

// Adds two shortcuts to the shared fixture: one that makes sure a layer exists, and one that reads
// the table back as plain names.
class LayerTest : public SettingsFixture {
protected:
    // Returns the id of the layer with this name and creates it first if need be, so calling it
    // twice is harmless. The search is by name only: layer("3") does not find the layer whose id
    // is 3. The result of create is dereferenced unchecked, so pass a name the table takes.
    std::uint32_t layer(const std::string& name) {
        if (const auto id = doc.layers.find(name)) return *id;
        return *doc.layers.create(name);
    }
    // Names in table order, which in these tests is the order of creation, so an expected list
    // also proves that no extra layer slipped in.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const LayerRecord& r : doc.layers.records()) out.push_back(r.name);
        return out;
    }
};

// Comma, semicolon and bar all separate. Blanks and tabs are cut at the ends of a piece but kept
// inside it, as in "B b".
TEST(LayerHelpers, SplitLayerListTrimsAndDropsEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitLayerList("A;B|C,,"), (V{"A", "B", "C"}));
    EXPECT_EQ(splitLayerList(" A ,\tB b\t; ,|"), (V{"A", "B b"}));
    // Repeats stay in the list, so each command decides for itself: LAA refuses them, while LAD
    // deletes such a layer once.
    EXPECT_EQ(splitLayerList("a,a,A"), (V{"a", "a", "A"}));
    EXPECT_EQ(splitLayerList(""), V{});
    // Separators and blanks alone give an empty list, which LAA and LAD answer by asking again.
    EXPECT_EQ(splitLayerList(" ,;| \t"), V{});
}

// A star marks the current layer, and a layer in its normal state has no marks at all.
TEST_F(LayerTest, SummaryListsEveryLayerWithItsMarks) {
    const auto walls = layer("Walls");
    const auto old = layer("Old");
    const auto ice = layer("Ice");
    doc.layers.setCurrent(walls);
    doc.layers.setOn(old, false);
    doc.layers.setLocked(old, true);
    runTranscript(rt, {line("LAYER ?").accepted().unchanged().idle().says(
                          "Current layer: Walls | 0, Walls*, Old[OFF][LOCKED], Ice")});
    // The states are set in another order than they are printed, which shows that the order of the
    // marks is fixed.
    doc.layers.setFrozen(ice, true);
    doc.layers.setPlottable(ice, false);
    doc.layers.setOn(ice, false);
    doc.layers.setLocked(ice, true);
    // Enter at the option prompt gives the same summary as the question mark.
    runTranscript(rt, {
                          line("-LAYER").accepted().unchanged().prompts(kOptionPrompt),
                          line("").says("Current layer: Walls | 0, Walls*, Old[OFF][LOCKED], "
                                        "Ice[OFF][FROZEN][LOCKED][NOPLOT]"),
                      });
}

TEST_F(LayerTest, NewMakeAndSetByIdBeforeName) {
    const auto walls = layer("Walls");
    // Walls exists already and names match without regard to case, so NEW adds nothing. The reply
    // repeats the name as typed, while the table keeps its own spelling, as the list of names
    // shows.
    runTranscript(rt, {
                          line("LAYER new").accepted().unchanged().prompts("NEW:"),
                          line("WALLS").accepted().changed().idle().says("Layer created: WALLS"),
                      });
    EXPECT_EQ(names(), (std::vector<std::string>{"0", "Walls"}));
    // MAKE creates the layer and makes it current in one go.
    runTranscript(rt, {line("LA MAKE Doors").accepted().changed().says("Current layer: Doors")});
    EXPECT_EQ(doc.layers.current().name, "Doors");
    // A layer named 3 loses to the layer whose id is 3.
    ASSERT_EQ(layer("Three"), 3u);
    // Ids 0 to 2 belong to "0", Walls and Doors, so Three has id 3 and this layer gets 4. Both
    // assertions must hold, or SET 3 below would not test a clash.
    ASSERT_EQ(layer("3"), 4u);
    runTranscript(rt, {line("LAYER SET 3").accepted().changed().says("Current layer: Three")});
    EXPECT_EQ(doc.layers.currentId(), 3u);
    runTranscript(rt, {line("LAYER SET walls").says("Current layer: Walls")});
    EXPECT_EQ(doc.layers.currentId(), walls);

    runTranscript(rt, {line("LAYER NEW").accepted()});
    expectRefused("", "Layer name required.", "NEW:");
    rt.cancel();
    runTranscript(rt, {line("LAYER SET").accepted()});
    // Unlike MAKE, SET does not create a missing layer. 99 is neither an id nor a name here, so it
    // fails in the same way.
    expectRefused("Nowhere", "Cannot set current layer.", "SET:");
    expectRefused("99", "Cannot set current layer.", "SET:");
}

TEST_F(LayerTest, StateOptionsAnswerWithTheTokenAsTyped) {
    const auto walls = layer("Walls");
    // One option word, the reply it must give and a test of the layer's state afterwards. The
    // lambdas capture nothing, so they convert to the plain function pointer.
    struct Case {
        const char* word;
        const char* message;
        bool (*holds)(const LayerRecord&);
    };
    // A new layer is on, thawed, unlocked and plottable. Each pair therefore starts with the
    // opposite state and then undoes it, so an option that did nothing would fail its check. The
    // reply shows the option in capitals but the layer as typed.
    const Case cases[] = {
        {"OFF", "Layer OFF: walls", [](const LayerRecord& r) { return !r.on; }},
        {"on", "Layer ON: walls", [](const LayerRecord& r) { return r.on; }},
        {"Freeze", "Layer FREEZE: walls", [](const LayerRecord& r) { return r.frozen; }},
        {"THAW", "Layer THAW: walls", [](const LayerRecord& r) { return !r.frozen; }},
        {"LOCK", "Layer LOCK: walls", [](const LayerRecord& r) { return r.locked; }},
        {"unlock", "Layer UNLOCK: walls", [](const LayerRecord& r) { return !r.locked; }},
        {"NOPLOT", "Layer NOPLOT: walls", [](const LayerRecord& r) { return !r.plottable; }},
        {"PLOT", "Layer PLOT: walls", [](const LayerRecord& r) { return r.plottable; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        runTranscript(rt,
                      {line(std::string("LAYER ") + c.word + " walls").accepted().changed().idle().says(c.message)});
        EXPECT_TRUE(c.holds(*doc.layers.view(walls)));
    }
    runTranscript(rt, {line("LAYER OFF").accepted()});
    expectRefused("Roof", "Layer not found.", "OFF:");
}

// These options need two answers, a layer and then a value, and both are asked for under the same
// prompt.
TEST_F(LayerTest, RenameColorAndLinetypeTakeTheLayerThenTheValue) {
    const auto walls = layer("Walls");
    layer("Doors");
    runTranscript(rt, {
                          line("LAYER RENAME").accepted().prompts("RENAME:"),
                          line("walls").accepted().unchanged().prompts("RENAME:"),
                      });
    // The layer is kept as its id and not as the typed word, so the second step knows it without
    // another search by name.
    EXPECT_EQ(rt.words, (std::vector<std::string>{"RENAME", std::to_string(walls)}));
    // Doors exists, and the comparison ignores case. The chosen layer stays chosen after the
    // refusal, so only the new name has to be typed again.
    expectRefused("DOORS", "Cannot rename layer.", "RENAME:");
    // The quotes keep a name with a blank together as one token.
    runTranscript(rt, {line("\"Outer Walls\"").accepted().changed().idle().says("Layer renamed: Outer Walls")});
    EXPECT_EQ(doc.layers.view(walls)->name, "Outer Walls");

    runTranscript(rt, {line("LAYER COLOR").accepted()});
    expectRefused("Roof", "Layer not found.", "COLOR:");
    runTranscript(rt, {line(std::to_string(walls)).accepted().prompts("COLOR:")});
    // Five digits are one short, and colour names are not taken either. The # itself may be left
    // out, as the accepted a0b0C0 shows.
    expectRefused("#12345", "Color must be #RRGGBB.", "COLOR:");
    expectRefused("red", "Color must be #RRGGBB.", "COLOR:");
    runTranscript(rt, {line("a0b0C0").accepted().changed().says("Layer COLOR updated")});
    EXPECT_EQ(doc.layers.view(walls)->color, 0xA0B0C0u);

    runTranscript(rt, {line("LAYER LTYPE \"Outer Walls\" DASHED").accepted().changed().says("Layer LTYPE updated")});
    EXPECT_EQ(doc.layers.view(walls)->linetype, "DASHED");
    // The layer is already given here, so Enter stands for an empty linetype and not for a missing
    // layer.
    runTranscript(rt, {line("LAYER LTYPE 0").accepted()});
    expectRefused("", "Invalid linetype.", "LTYPE:");
}

TEST_F(LayerTest, AnUnknownOptionWordIsRefusedAndDropped) {
    runTranscript(rt, {line("LAYER").accepted()});
    expectRefused("PURGE", kOptionList, kOptionPrompt);
    // Had the bad word stayed in the list, the NEW typed next would be read as its argument and
    // not as an option.
    EXPECT_TRUE(rt.words.empty());
    runTranscript(rt, {line("NEW Roof").accepted().says("Layer created: Roof")});
}

// Sets up one layer for each reason to refuse, plus one that may go.
TEST_F(LayerTest, DeleteOnlyEmptyLayersOtherThanZeroAndCurrent) {
    const auto full = layer("Full");
    const auto empty = layer("Empty");
    const auto current = layer("Current");
    const auto defs = layer("Defs");
    const auto placed = layer("Placed");
    addLine({0, 0}, {1, 0}, full);
    // A definition component still counts, and so does a block reference placed on the layer.
    addInstance({addLine({0, 0}, {0, 1}, defs)}, AffineFunction2D{});
    // The line inside the block lies on Defs and only the reference is moved to Placed, so Placed
    // holds no entity of its own.
    doc.blocks.mutableInstance(addInstance({addLine({0, 0}, {0, 1}, defs)}, AffineFunction2D{}))->layer = placed;
    doc.layers.setCurrent(current);
    EXPECT_TRUE(layerHasGeometry(doc.geometry, full));
    EXPECT_TRUE(layerHasGeometry(doc.geometry, defs));
    EXPECT_FALSE(layerHasGeometry(doc.geometry, empty));
    // Without the block table the helper sees entities only, so a layer used by nothing but a
    // reference looks empty. A caller about to delete a layer has to pass the table, as the next
    // call does.
    EXPECT_FALSE(layerHasGeometry(doc.geometry, placed));
    EXPECT_TRUE(layerHasGeometry(doc.geometry, placed, &doc.blocks));

    runTranscript(rt, {line("LAYER DELETE").accepted().prompts("DELETE:")});
    expectRefused("Roof", "Layer not found.", "DELETE:");
    expectRefused("full", "Layer is not empty.", "DELETE:");
    expectRefused("Defs", "Layer is not empty.", "DELETE:");
    expectRefused("Placed", "Layer is not empty.", "DELETE:");
    expectRefused("0", "Cannot delete layer 0/current layer.", "DELETE:");
    // This layer is empty, so only its being current stands in the way.
    expectRefused("current", "Cannot delete layer 0/current layer.", "DELETE:");
    // The accepted answer is the id as text, so DELETE takes either form.
    runTranscript(rt, {line(std::to_string(empty)).accepted().changed().idle().says("Layer deleted")});
    EXPECT_FALSE(doc.layers.find("Empty"));
}

TEST_F(LayerTest, LayerAddTakesTheFirstFreeNumber) {
    layer("Layer 1");
    // Written in small letters on purpose: it must still block "Layer 3".
    layer("layer 3");
    // The number in the name and the id are separate. Two layers were made before, so "Layer 2"
    // gets id 3.
    runTranscript(rt, {line("LAYERADD").accepted().changed().idle().says("Layer added/current: Layer 2 (#3)")});
    EXPECT_EQ(doc.layers.current().name, "Layer 2");
    // 1, 2 and 3 are now taken, the last by "layer 3", so the name moves on to 4.
    runTranscript(rt, {line("LAYERADD").says("Layer added/current: Layer 4 (#4)")});
}

TEST_F(LayerTest, LayerDeleteOfTheCurrentLayer) {
    // Layer 0 is current in a fresh document, so the first refusal needs no setup.
    expectStartRefused("LAYERDELETE", "Layer 0 cannot be deleted.");
    const auto full = layer("Full");
    addLine({0, 0}, {1, 0}, full);
    doc.layers.setCurrent(full);
    expectStartRefused("LAYERDELETE", "Current layer is not empty.");
    const auto spare = layer("Spare");
    // An empty current layer may go here, although LAYER DELETE refuses the current one. Layer 0
    // takes over, so the document is never without a current layer.
    doc.layers.setCurrent(spare);
    runTranscript(rt,
                  {line("LAYERDELETE").accepted().changed().idle().says("Layer deleted: Spare; current layer = 0")});
    EXPECT_EQ(doc.layers.currentId(), 0u);
    EXPECT_FALSE(doc.layers.find("Spare"));
}

// A new name is one a DXF file can carry and DXF readers take: a layer named with a line break would make every
// later DXF save fail. An existing layer keeps whatever name it came with.
TEST_F(LayerTest, ANewNameIsOneADxfFileCanCarry) {
    const std::string reserved = "Layer name contains one of < > / \\ \" : ; ? * | = `.";
    const std::string control = "Layer name contains a control character.";
    // The name is a std::string so that one with a zero byte inside keeps its full length of
    // three; a plain C string would end at "a" and pass as a good name.
    const struct {
        std::string name, refusal;
    } cases[] = {
        {"x\ny", "Layer name contains a line break."},
        {"x\ry", "Layer name contains a line break."},
        {std::string("a\0b", 3), control},
        {"a\tb", control},
        {"a\x7f", control},
        {std::string(100000, 'w'), "Layer name is longer than 255 bytes."},
        {std::string(256, 'w'), "Layer name is longer than 255 bytes."},
        {"a<b", reserved},
        {"a>b", reserved},
        {"a/b", reserved},
        {"a\\b", reserved},
        {"a\"b", reserved},
        {"a:b", reserved},
        {"a;b", reserved},
        {"a?b", reserved},
        {"a*b", reserved},
        {"a|b", reserved},
        {"a=b", reserved},
        {"a`b", reserved},
    };
    const auto walls = layer("Walls");
    // A copy of the whole table, so the comparison after each name covers all fields and not just
    // the names.
    const LayerTable before = doc.layers;
    for (const auto& c : cases) {
        // Cut to 20 characters, since one of the names is 100000 long and would flood a failure
        // message.
        SCOPED_TRACE(c.name.substr(0, 20));
        EXPECT_EQ(layerNameRefusal(c.name), c.refusal);
        // The three options that take a new name must all apply the same check.
        for (const char* option : {"NEW", "MAKE", "RENAME"}) {
            ASSERT_TRUE(rt.submit("LAYER").ok);
            ASSERT_TRUE(rt.token(option).ok);
            // RENAME asks for the layer first; the bad name is then its second answer.
            if (std::string(option) == "RENAME") {
                ASSERT_TRUE(rt.token("Walls").ok);
            }
            // Handed over as a single token, so blanks, quotes or line breaks in the name are not
            // taken apart as they would be in a typed line.
            const CommandReply r = rt.token(c.name);
            EXPECT_FALSE(r.ok) << option;
            EXPECT_EQ(r.message, c.refusal) << option;
            // The refused step is still waiting, so the run has to be ended before the next option
            // starts.
            rt.cancel();
        }
        EXPECT_EQ(doc.layers.records(), before.records());
    }
    EXPECT_EQ(layerNameRefusal(""), std::string("Layer name required."));
    // What DXF names may hold: blanks, other punctuation, UTF-8, 255 bytes.
    for (const std::string& ok : {std::string("Walls, doors & windows"), std::string("Ébène-2"), std::string(255, 'w'),
                                  std::string("$0$ #1 [a] {b} ~!@%^()+'.")}) {
        // A null result means the name is fine. The limit counts bytes, not letters: 255 pass and
        // 256 do not, and an accented letter in UTF-8 uses two.
        EXPECT_EQ(layerNameRefusal(ok), nullptr) << ok;
        runTranscript(rt, {line("LAYER NEW").accepted()});
        EXPECT_TRUE(rt.token(ok).ok) << ok;
    }
    runTranscript(rt, {line("LAA").accepted()});
    // The reply names the piece at fault. One bad name refuses the whole list, although Q alone
    // would be fine.
    expectRefused("Q,a:b", "LAA: a:b: " + reserved, "Layer names separated by comma/semicolon:");
    // A layer another drawing named so, as an external reference's are, is still found and made current.
    ASSERT_TRUE(doc.layers.rename(walls, "PLAN|Walls"));
    // LAA is still waiting after its refusal and has to be ended first.
    rt.cancel();
    // The name contains a reserved bar, yet MAKE accepts it because the layer exists: the check
    // applies to names about to be created.
    runTranscript(rt, {line("LAYER MAKE PLAN|Walls").accepted().changed().says("Current layer: PLAN|Walls")});
}

TEST_F(LayerTest, AddManyIsAllOrNothing) {
    runTranscript(rt, {line("LAA").accepted().prompts("Layer names separated by comma/semicolon:")});
    expectRefused(",;|",
                  "Enter layer names separated by comma/semicolon:", "Layer names separated by comma/semicolon:");
    // X and x are the same name without regard to case, so the list clashes with itself although
    // none of the layers exist yet.
    expectRefused("X,y,x", "LAA failed: empty, duplicate, or existing layer name.",
                  "Layer names separated by comma/semicolon:");
    // The last name of the list becomes current, and the empty pieces at the end are not counted.
    runTranscript(rt, {line("A;B|C,,").accepted().changed().idle().says("LAA added 3 layer(s); current: C")});
    EXPECT_EQ(names(), (std::vector<std::string>{"0", "A", "B", "C"}));
    EXPECT_EQ(doc.layers.current().name, "C");
    // The quotes make one token of a list with blanks and a tab, and the splitting then trims each
    // name.
    runTranscript(rt, {line("LAA \" D ;\tE \"").says("LAA added 2 layer(s); current: E")});
    EXPECT_EQ(names(), (std::vector<std::string>{"0", "A", "B", "C", "D", "E"}));
    runTranscript(rt, {line("LAA").accepted()});
    expectRefused("A,a", "LAA failed: empty, duplicate, or existing layer name.",
                  "Layer names separated by comma/semicolon:");
    // F is new but B exists, so neither may be added. The expected message is the same for a
    // repeat and for an existing name.
    expectRefused("F,b", "LAA failed: empty, duplicate, or existing layer name.",
                  "Layer names separated by comma/semicolon:");
}

TEST_F(LayerTest, DeleteManyIsAllOrNothing) {
    const auto a = layer("A");
    layer("B");
    const auto full = layer("Full");
    addLine({0, 0}, {1, 0}, full);
    const auto placed = layer("Placed");
    // The line inside the block lies on layer 0, so only the reference makes Placed count as used.
    doc.blocks.mutableInstance(addInstance({addLine({0, 0}, {0, 1}, 0)}, AffineFunction2D{}))->layer = placed;
    doc.layers.setCurrent(a);
    const std::string prompt = "Empty layer names/ids separated by comma/semicolon:";
    runTranscript(rt, {line("LAD").accepted().prompts(prompt)});
    expectRefused(" ; ", "Enter layer names/ids separated by comma/semicolon:", prompt);
    // A could be deleted, but the unknown name after it stops the whole list. The reply quotes the
    // piece as typed.
    expectRefused("A,Roof", "LAD: layer not found: Roof", prompt);
    expectRefused("A,0", "Layer 0 cannot be deleted.", prompt);
    expectRefused("a;full;B", "LAD: layer is not empty: full", prompt);
    expectRefused("a;placed", "LAD: layer is not empty: placed", prompt);
    // The current layer among them: layer 0 becomes current. A repeated layer is deleted once.
    runTranscript(rt,
                  {line("a;B;" + std::to_string(a)).accepted().changed().idle().says("LAD deleted 2 empty layer(s).")});
    // Three pieces named two layers, a once by name and once by id. The layers refused earlier are
    // still there.
    EXPECT_EQ(names(), (std::vector<std::string>{"0", "Full", "Placed"}));
    EXPECT_EQ(doc.layers.currentId(), 0u);
}

TEST_F(LayerTest, LayerMetaReportsTheSourceProperties) {
    const auto walls = layer("Walls");
    // Written straight into the record, since these source values are properties the commands
    // tested here do not set.
    LayerRecord& r = *doc.layers.mutableLayer(walls);
    r.color = 0xff8000;
    r.sourceAci = 30;
    r.sourceTrueColor = true;
    r.sourceLineweight = 35;
    r.sourceTransparency = 200;
    r.sourcePlotStyleHandle = "1F";
    r.linetype = "DASHED";
    r.locked = true;
    // Spelled out in full because the report is compared character by character, line breaks
    // included.
    const std::string wallsReport =
        "LAYER SOURCE PROPERTIES / Walls\nRGB #FF8000 / source ACI: 30\nSource TrueColor: yes\n"
        "Source lineweight (DXF 370, 1/100 mm): 35\nSource transparency (DXF 440 alpha): 200\n"
        "Source plot style handle (DXF 390): 1F\nLinetype: DASHED\n"
        "Visibility: on / frozen: no / locked: yes / plottable: yes\n"
        "NOTE: source metadata is informative; CTB remains authoritative for plot weight.";
    // A layer without source data reports "unknown" for the colour index and the plot style
    // handle, while lineweight and transparency still show their stored numbers.
    const std::string zeroReport =
        "LAYER SOURCE PROPERTIES / 0\nRGB #FFFFFF / source ACI: unknown\nSource TrueColor: no\n"
        "Source lineweight (DXF 370, 1/100 mm): -3\nSource transparency (DXF 440 alpha): 0\n"
        "Source plot style handle (DXF 390): unknown\nLinetype: Continuous\n"
        "Visibility: on / frozen: no / locked: no / plottable: yes\n"
        "NOTE: source metadata is informative; CTB remains authoritative for plot weight.";
    // The short line goes into the message and the full report into extra, with an action that
    // asks for it to be shown. Without a name the current layer is reported, at this point layer
    // 0.
    runTranscript(rt, {
                          line("LAYERMETA walls")
                              .accepted()
                              .unchanged()
                              .idle()
                              .action(CommandAction::ShowReport)
                              .says("LAYERMETA: Walls")
                              .extra(wallsReport),
                          line("LAYERMETA").accepted().says("LAYERMETA: 0").extra(zeroReport),
                      });
    expectStartRefused("LAYERMETA Roof", "LAYERMETA: layer not found");
    // Two words are too many, so the reply shows the usage instead of looking for a layer.
    expectStartRefused("LAYERMETA a b", "LAYERMETA [layer name]");
    // Reached through start (Space after a start by name): the one-line form for the current layer, not a
    // command without steps.
    doc.layers.setCurrent(walls);
    // Set by hand so that Space has a command to repeat without typing it first.
    rt.lastStartedCommand = "LAYERMETA";
    runTranscript(
        rt, {space().accepted().idle().action(CommandAction::ShowReport).says("LAYERMETA: Walls").extra(wallsReport)});
}

}  // namespace
}  // namespace ov
