// Starting commands: names, the edit-context guards in their order, the bookkeeping of a start, the
// host-action codes and the immediate commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <set>

#include "core/commands/command_aliases.h"
#include "core/document/semantic_promotion.h"
#include "core/interaction/picking.h"
#include "probe_commands.h"
#include "test_support/staged_store.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Names that must run to completion from a bare start: given a pointer position and a drawing of
// one point, each has to answer ok, leave no command active and show the idle prompt. The names
// are canonical, since they are compared with the entries of kRuntimeCommands as they stand.
const std::set<std::string> kBuiltHere = {
    "AREACSV",   "EXPORTPDF", "EXPORTDWG", "IMPORTDWG", "LAYERIMPORT", "LAYERIMPORTREPLACE", "LAYERIMPORTRENAME",
    "IMPORTPDF", "PDFIMPORT", "IMPORTAI",  "AIIMPORT",  "PLOT",        "CTBIMPORT",          "IMPORT3DM",
    "EXPORT3DM", "ORTHO5",    "IMPORTSVG", "EXPORTSVG", "IMPORTIMAGE", "REVIEWARCHIVE",      "CMDSTATS",
    "CTBON",     "CTBOFF",    "CTBTOGGLE", "FU",        "PURGE"};

// An imported drawing of one line from (0,0) to (1,1).
std::shared_ptr<DwgSemanticStore> attachedStore() { return testing::stagedLineStore({{{0, 0}, {1, 1}}}); }

// The imported line picked at its middle, or a pick at the point given.
DwgSemanticSelectionRef importedPick(Vec2 at = {0.5, 0.5}) {
    // The reference names the first record of the staged drawing, and its box is the one around
    // the line from (0,0) to (1,1). The default pick (0.5, 0.5) lies on that diagonal. A pick at
    // (0.5, 0.8) is about 0.21 away from it, far beyond the tolerance of 0.01.
    DwgSemanticSelectionRef r;
    r.semanticId = dwgSemanticId(0);
    r.worldBox = {0, 0, 1, 1};
    r.pickPoint = at;
    r.pickTolerance = 0.01;
    return r;
}

class StartTest : public ::testing::Test {
protected:
    // The declaration order matters: members are initialised from top to bottom, and rt is built
    // from doc and handlers, so both must stand above it. They also outlive it on destruction.
    Document doc;
    // Handlers exist here just for the names the tests start successfully or want to see stopped
    // by a guard. Names left out, such as POLYLINE or BLOCKTREE, show whether a guard or the lack
    // of a handler answers first.
    CommandHandlerTable handlers = probeHandlers({"LINE", "MOVE", "XCLIP", "OFFSET", "RUDEZAV", "CIRCLE"});
    CommandRuntime rt{doc, handlers};

    // A block instance under edit whose transform is given.
    std::uint64_t openBlockEdit(const AffineFunction2D& placement) {
        // The definition needs geometry before it can be made, so a line is drawn first, turned
        // into a definition and then placed. Putting the instance on the edit stack is what opens
        // the block edit; no command is run for it.
        const auto e = doc.geometry.addLine({0, 0}, {1, 0}, doc.currentEntityStyle());
        const std::uint64_t ids[] = {e};
        const auto def = doc.blocks.define("EDITED", ids, doc.geometry, -1.0f);
        const auto inst = doc.blocks.instantiate(def, placement, 0, 0, "");
        doc.blockEditStack = {inst};
        return inst;
    }
};

TEST_F(StartTest, NamesAliasesAndUnknownWords) {
    // Lower case, alias and canonical spelling all have to end up as LINE. Each round cancels,
    // because a word typed while LINE is active would be read as its input and not as a start.
    for (const char* word : {"line", "L", "LINE"}) {
        runTranscript(rt, {line(word).accepted().unchanged().active("LINE").prompts("LINE:")});
        rt.cancel();
    }
    // The two refusals differ on purpose: FOO is no known word, while "-layer" is recognised as
    // LAYER, with the dash dropped, and fails just for want of a handler.
    runTranscript(rt, {
                          line("FOO").refused().says("Unknown command: FOO").idle(),
                          line("-layer").refused().says("LAYER is not available in this build."),
                      });
    // This calls start directly, because an empty line given to the runtime as input repeats the
    // last command instead of naming one.
    EXPECT_EQ(rt.start("").message, "Unknown command: ");
    // None of the refused starts above has replaced the last command that did start.
    EXPECT_EQ(rt.lastStartedCommand, "LINE");
}

// Every runtime command is recognised by this build: a command without a handler says plainly that it is not
// available and changes nothing; the immediate and host-action commands of the runtime itself run at once.
TEST(StartBuiltin, EveryRuntimeCommandIsRecognisedAndNoneIsFaked) {
    const CommandHandlerTable& built = builtinCommandHandlers();
    // Each name gets a fresh document and runtime, so that no command sees the drawing, selection
    // or history left by the one before it.
    for (const std::string_view name : kRuntimeCommands) {
        Document doc;
        doc.geometry.addPoint({1, 1}, doc.currentEntityStyle());
        CommandRuntime rt(doc);
        // FU refuses to run without a pointer position, so one is given to all commands alike.
        rt.cursorPoint = Vec2{1, 1};
        const std::string n(name);
        const CommandReply r = rt.start(n);
        EXPECT_NE(r.message, "Unknown command: " + n);
        // Without a handler the start must leave no trace: the reply is a refusal, the last
        // started name stays empty, no command is active and the single point is still the whole
        // drawing.
        if (!built.find(n)) {
            EXPECT_FALSE(r.ok) << n;
            EXPECT_EQ(r.message, n + " is not available in this build.");
            EXPECT_EQ(rt.lastStartedCommand, "");
            EXPECT_EQ(rt.active, 0);
            EXPECT_EQ(doc.geometry.liveCount(), 1u) << n;
        } else if (kBuiltHere.count(n)) {
            EXPECT_TRUE(r.ok) << n << ": " << r.message;
            EXPECT_EQ(rt.lastStartedCommand, n);
            EXPECT_EQ(rt.active, 0) << n;
            EXPECT_EQ(rt.prompt, "Command:") << n;
        } else {
            // These commands have a handler but may ask for input or refuse for lack of a
            // selection, so neither ok nor the prompt is fixed here. They just must not claim to
            // be unavailable.
            EXPECT_NE(r.message, n + " is not available in this build.");
        }
    }
    // The reverse check catches a name in the list that has lost its handler; in the loop above
    // such a name would pass as an unavailable command.
    for (const std::string& n : kBuiltHere) EXPECT_TRUE(built.find(n)) << n;
}

TEST(StartBuiltin, HostActionsAnswerTheirCodeAndRepeat) {
    // The words mix aliases, lower case and canonical names. The codes are written as plain
    // integers, so renumbering the actions fails this test even if the code still compiles.
    const struct {
        const char* word;
        int code;
        const char* message;
    } cases[] = {
        {"AREACSV", 1, "Export areas of selected/all selectable closed polylines to CSV"},
        {"pdf", 2, "Export PDF"},
        {"DWO", 3, "Export DWG"},
        {"dwgin", 4, "Import DWG (validated)"},
        {"LIM", 5, "Import DWG layer properties (keep existing names)"},
        {"LIR", 6, "Import DWG layer properties (replace matching names)"},
        {"LIRN", 7, "Import DWG layer properties (rename conflicts)"},
        {"PDFIMPORT", 8, "Import PDF"},
        {"IMPORTAI", 9, "Import Illustrator AI"},
        {"print", 10, "Plot"},
        {"CTB", 11, "Import CTB"},
        {"3DMIMPORT", 12, "Import 3DM"},
        {"3dm", 13, "Export 3DM"},
        {"5VIEW", 14, "Create five orthographic views from Rhino 3DM"},
        {"SVGIMPORT", 15, "Import SVG"},
        {"svg", 16, "Export SVG"},
        {"IMG", 17, "Map image to selected closed boundary"},
        {"RVS", 19, "Open Review Archive"},
    };
    for (const auto& c : cases) {
        Document doc;
        CommandRuntime rt(doc);
        // The runtime is expected to remember the canonical name and not the word typed, so the
        // alias is resolved here for the comparison further down.
        const std::string canonical = CommandParser::canonicalCommand(c.word);
        // The empty second line must repeat the action and give the same message. The first line
        // also shows that a host action leaves the document unchanged and the runtime idle, with
        // nothing in extra.
        runTranscript(rt, {
                              line(c.word).accepted().unchanged().says(c.message).idle().prompts("Command:").extra(""),
                              line("").accepted().says(c.message),
                          });
        // This is the third run, again through an empty line, so the code is checked on a repeated
        // reply and not on the first one.
        EXPECT_EQ(static_cast<int>(rt.submit("").action), c.code) << c.word;
        EXPECT_EQ(rt.repeatLine, canonical);
        EXPECT_EQ(rt.lastStartedCommand, canonical);
    }
}

TEST_F(StartTest, BlockEditGuardAllowsOnlyCoordinateSafeCommands) {
    // The placement doubles and shifts, so it can be inverted. That keeps the separate check for
    // singular instances out of this test.
    openBlockEdit(AffineFunction2D{{5, 5}, {2, 0}, {0, 2}});
    // OFFSET has a handler in this fixture, so its refusal can come from the guard alone. MOVE
    // shows that the guard lets some commands through.
    runTranscript(rt, {
                          line("OFFSET").refused().idle().says(
                              "BLOCKEDIT: OFFSET is disabled until its definition/world coordinate adapter is "
                              "transactional."),
                          line("MOVE").accepted().active("MOVE"),
                      });
    rt.cancel();
    // Commands that would finish at once or hand an action to the host are held back too, which
    // means the guard is asked before they run. The message carries the canonical name.
    for (const char* refused : {"PLOT", "CMDSTATS", "CTBON", "FU", "PURGE", "EXPORTPDF"})
        EXPECT_EQ(rt.submit(refused).message, "BLOCKEDIT: " + CommandParser::canonicalCommand(refused) +
                                                  " is disabled until its definition/world coordinate adapter is "
                                                  "transactional.");
    // The guard judges the resolved name: the alias L passes because LINE is allowed.
    runTranscript(rt, {line("L").accepted().active("LINE")});
    EXPECT_EQ(rt.lastStartedCommand, "LINE");
}

TEST_F(StartTest, LineInsideABlockEditNeedsAnInvertibleInstance) {
    // The second axis is zero, so the determinant is 1*0 - 0*0 = 0 and world points cannot be
    // mapped back into the definition.
    openBlockEdit(AffineFunction2D{{5, 5}, {1, 0}, {0, 0}});
    // LINE and POLYLINE create geometry in definition coordinates and therefore need the inverse,
    // while MOVE is let through. POLYLINE has no handler in this fixture, so its answer shows that
    // this guard comes before the handler lookup.
    runTranscript(rt, {
                          line("LINE").refused().idle().says(
                              "BLOCKEDIT: current instance transform is singular; cannot create definition geometry."),
                          line("POLYLINE").refused().saysPart("singular"),
                          line("MOVE").accepted(),
                      });
}

TEST_F(StartTest, XrefEditGuardAndBothGuardsTogether) {
    // Setting the id is enough to turn the guard on; no referenced drawing has to be loaded for
    // it.
    doc.xrefEditInstance = 42;
    // BLOCKTREE passes the guard and is then refused for having no handler, which tells the two
    // refusals apart. The escape ends XCLIP, so that the next line is read as a start.
    runTranscript(
        rt,
        {
            line("XCLIP").accepted().active("XCLIP"),
            escape(),
            line("BLOCKTREE").refused().says("BLOCKTREE is not available in this build."),
            line("LINE").refused().says("XREFEDIT: LINE is disabled until referenced-file writeback is transactional."),
        });
    // With both edits open a command must pass both guards. MOVE is allowed in a block edit but
    // stopped by the reference guard, and XCLIP is the other way round. An unknown word is still
    // reported as unknown, ahead of either guard.
    openBlockEdit(AffineFunction2D{});
    runTranscript(
        rt,
        {
            line("MOVE").refused().says("XREFEDIT: MOVE is disabled until referenced-file writeback is transactional."),
            line("XCLIP").refused().saysPart("BLOCKEDIT: XCLIP"),
            line("BLOCKTREE").refused().says("BLOCKTREE is not available in this build."),
            line("nosuch").refused().says("Unknown command: NOSUCH"),
        });
}

TEST_F(StartTest, ImportedSelectionIsPromotedBeforeAnEditingCommand) {
    // The pointer is kept so that later checks can ask for the very same store, not just for one
    // with equal content.
    const auto store = attachedStore();
    doc.semanticStore = store;
    // A record the expansion does not know, picked beside the line, matches nothing: refused, the imported
    // drawing kept.
    DwgSemanticSelectionRef unknown = importedPick({0.5, 0.8});
    unknown.semanticId = dwgSemanticId(99);
    doc.selectedImported = {unknown};
    // Promotion is all or nothing here: a failed match refuses MOVE before it starts, adds no
    // geometry and leaves store and selection in place. EXPLODE answers that it has no handler
    // instead of reporting the failed match.
    runTranscript(rt, {
                          line("MOVE").refused().idle().adds(0).says(
                              "Imported DWG edit: Imported object could not be matched to editable native geometry"),
                          line("EXPLODE").refused().says("EXPLODE is not available in this build."),
                      });
    EXPECT_EQ(doc.semanticStore, store);
    EXPECT_EQ(doc.selectedImported.size(), 1u);
    EXPECT_EQ(rt.lastStartedCommand, "");

    // The promoted line is what MOVE starts on.
    doc.selectedImported = {importedPick()};
    // Promotion turns the one imported line into a native entity and selects it, hence one added
    // and one selected before MOVE has received any point.
    runTranscript(rt, {line("MOVE").accepted().active("MOVE").adds(1).selects(1)});
    // Once its content is native the store is let go; keeping it would leave the same line in the
    // document twice.
    EXPECT_FALSE(doc.semanticStore);
    EXPECT_TRUE(doc.selectedImported.empty());
    ASSERT_EQ(doc.selectedEntities.size(), 1u);
    EXPECT_EQ(doc.geometry.typeOf(doc.selectedEntities[0]), EntityType::Line);

    // A drawing command ignores the imported selection and clears it at its start.
    doc.semanticStore = attachedStore();
    doc.selectedImported = {importedPick()};
    // MOVE is still active from above and has to end, or LINE would be taken as its input.
    rt.cancel();
    // The document now holds native geometry beside a store, a mix for which promotion is refused,
    // so the accepted start also shows that none was attempted for LINE.
    runTranscript(rt, {line("LINE").accepted().selects(0)});
    EXPECT_TRUE(doc.selectedImported.empty());
}

// A command that fails with an exception right after the promotion gives the imported drawing back.
TEST(StartImported, FailureAfterPromotionRestoresTheImportedDrawing) {
    Document doc;
    const auto store = attachedStore();
    doc.semanticStore = store;
    doc.selectedImported = {importedPick()};
    // The table starts without names, and MOVE is added with a handler that throws as soon as it
    // begins. By then the promotion has already changed the document, which is the moment this
    // test is after.
    CommandHandlerTable table = probeHandlers({});
    CommandHandler failing;
    // The return type has to be written out: a lambda whose body just throws would be deduced as
    // returning void and would not match the handler's signature.
    failing.begin = [](CommandRuntime&) -> std::optional<CommandReply> { throw std::bad_alloc(); };
    table.add("MOVE", failing);
    CommandRuntime rt(doc, table);
    // Zero added means that the native line made by the promotion is gone again when the reply is
    // given. The exception is turned into an ordinary refusal and does not reach the caller.
    runTranscript(rt, {line("MOVE").refused().idle().adds(0).says(
                          "MOVE: the command could not be completed (out of memory); nothing was changed.")});
    EXPECT_EQ(doc.semanticStore, store);
    EXPECT_EQ(doc.selectedImported.size(), 1u);
    // The bookkeeping of the start must not survive either, or the failed MOVE would count as the
    // last started command.
    EXPECT_EQ(rt.lastStartedCommand, "");
}

TEST(SemanticPromotion, AnswersWithoutAnImportedDrawing) {
    Document doc;
    // The marker text shows whether a call writes to error at all; an empty string could not tell
    // "not written" from "cleared".
    std::string error = "untouched";
    // With neither store nor selection there is nothing to promote, and the first two calls count
    // that as success. With true as the last argument the same document answers false, still
    // without a message.
    EXPECT_TRUE(promoteSemanticDwgToEditable(doc, &error));
    EXPECT_TRUE(promoteSemanticSelectionForEditing(doc, &error, false));
    EXPECT_FALSE(promoteSemanticSelectionForEditing(doc, &error, true));
    EXPECT_EQ(error, "untouched");
    // A selection whose store is gone is a real failure and does get a message, even with false as
    // the last argument.
    doc.selectedImported = {importedPick()};
    EXPECT_FALSE(promoteSemanticSelectionForEditing(doc, &error, false));
    EXPECT_EQ(error, "Imported DWG semantic selection no longer has a source");
    const auto store = attachedStore();
    doc.semanticStore = store;
    // One native point is enough to count as coexisting edits, and then the whole drawing is not
    // promoted.
    const auto point = doc.geometry.addPoint({0, 0}, doc.currentEntityStyle());
    doc.selectedImported = {importedPick()};
    EXPECT_FALSE(promoteSemanticDwgToEditable(doc, &error));
    EXPECT_EQ(error, "DWG edit promotion refused: native geometry/block edits already coexist with the semantic graph");
    // The selection's promotion must not drop the native point for the expansion either.
    error.clear();
    // The message is cleared beforehand, so the equal text below must come from this call and not
    // from the previous one.
    EXPECT_FALSE(promoteSemanticSelectionForEditing(doc, &error, false));
    EXPECT_EQ(error, "DWG edit promotion refused: native geometry/block edits already coexist with the semantic graph");
    EXPECT_EQ(doc.semanticStore, store);
    // The drawing must hold exactly the native point: neither has the point been lost nor has an
    // imported line been added.
    const auto ids = doc.geometry.entityIds();
    EXPECT_EQ(std::vector<std::uint64_t>(ids.begin(), ids.end()), std::vector<std::uint64_t>{point});
    EXPECT_EQ(doc.selectedImported.size(), 1u);
}

TEST_F(StartTest, StartRecordsItselfAndPreparesTheDocument) {
    const auto a = doc.geometry.addPoint({0, 0}, doc.currentEntityStyle());
    doc.selectedEntities = {a};
    doc.selectedBlockInstances = {77};
    doc.lineContinuationPoint = Vec2{1, 1};
    // A start copies the selected entities and instances into the runtime for the handler to work
    // on. The instance id 77 belongs to nothing drawn here, so this checks the handover alone. The
    // continuation anchor is dropped.
    runTranscript(rt, {line("RUDEZAV").accepted()});
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{a}));
    EXPECT_EQ(rt.selectedInstances, (std::vector<std::uint64_t>{77}));
    EXPECT_FALSE(doc.lineContinuationPoint);
    rt.cancel();

    doc.lineContinuationPoint = Vec2{1, 1};
    // LINE differs in two ways: it empties the selection, instances included, and it keeps the
    // anchor.
    runTranscript(rt, {line("LINE").accepted().selects(0)});
    EXPECT_TRUE(doc.selectedBlockInstances.empty());
    EXPECT_TRUE(doc.lineContinuationPoint);  // LINE keeps the anchor
    // The cancel in between does not break the chain: the previous command is still RUDEZAV, and
    // the pair is counted once as a transition in the document's statistics.
    EXPECT_EQ(rt.previousStartedCommand, "RUDEZAV");
    EXPECT_EQ(rt.lastStartedCommand, "LINE");
    EXPECT_EQ(doc.commandStats.transitions.at("RUDEZAV").at("LINE"), 1u);
    EXPECT_EQ(rt.detailedLine, "LINE");
    rt.cancel();

    doc.selectedEntities = {a};
    // MOVE takes the selection over instead of clearing it, and it drops the anchor that LINE had
    // kept.
    runTranscript(rt, {line("MOVE").accepted().selects(1)});
    EXPECT_FALSE(doc.lineContinuationPoint);
}

TEST(StartImmediate, CtbSwitches) {
    Document doc;
    CommandRuntime rt(doc);
    // The first toggle answers OFF, so a new document starts with plot styles on. The empty line
    // repeats CTB0 while the switch is already off and still reports a change: these replies do
    // not compare the old state with the new one.
    runTranscript(rt, {
                          line("CTBTOGGLE").accepted().changed().says("CTB OFF").idle(),
                          line("ctbt").accepted().changed().says("CTB ON"),
                          line("CTB0").accepted().changed().says(
                              "CTB OFF: geometry is displayed/exported as hairline using object colors."),
                          line("").accepted().changed(),
                          line("CTBON").accepted().changed().says(
                              "CTB ON: display/plot color and lineweight are resolved from the active plot style."),
                      });
    EXPECT_TRUE(doc.plotStylesEnabled);
    EXPECT_EQ(rt.repeatLine, "CTBON");
}

TEST(StartImmediate, PurgeReportsRemovedRecords) {
    Document doc;
    CommandRuntime rt(doc);
    // With nothing to remove PURGE still succeeds and reports a change.
    runTranscript(rt, {line("PURGE").accepted().changed().says("PURGE removed 0 dead record(s).")});
    const auto a = doc.geometry.addLine({0, 0}, {1, 0}, doc.currentEntityStyle());
    doc.geometry.addLine({0, 0}, {2, 0}, doc.currentEntityStyle());
    // Erasing leaves a dead record behind, and that is what PURGE counts. The live count does not
    // move, hence zero added for one record removed.
    doc.geometry.erase(a);
    runTranscript(rt, {line("gc").accepted().changed().says("PURGE removed 1 dead record(s).").adds(0)});
}

TEST(StartImmediate, FuPlacesItsTextAtThePointer) {
    Document doc;
    CommandRuntime rt(doc);
    // The marker shows below that a refused FU does not become the line to repeat, although it is
    // recorded as the last started command. The two are updated at different moments.
    rt.repeatLine = "EARLIER";
    runTranscript(
        rt, {line("FU").refused().unchanged().says("FU requires the mouse pointer to be over the canvas.").idle()});
    EXPECT_EQ(rt.lastStartedCommand, "FU");
    EXPECT_EQ(rt.repeatLine, "EARLIER");

    // The pointer is slightly off a round value to show that the position is rounded before it is
    // stored: 10.0000004 has to come out as 10.
    rt.cursorPoint = Vec2{10.0000004, 5};
    doc.textRotation = 90.0;
    const auto replies = runTranscript(rt, {line("FU").accepted().changed().adds(1).selects(1).idle()});
    const auto text = doc.geometry.text(doc.selectedEntities.front());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->position, (Vec2{10, 5}));
    // The reply message is the text that was placed, so the wording is compared with the reply and
    // not with a fixed string.
    EXPECT_EQ(text->text, replies.front().message);
    EXPECT_FALSE(text->text.empty());
    // The setting is in degrees and the entity stores radians: 90 becomes pi/2.
    EXPECT_NEAR(text->rotation, 3.141592653589793 / 2, 1e-11);
    EXPECT_EQ(text->height, 250.0);
    EXPECT_EQ(text->fontName, doc.textFont);
    EXPECT_EQ(rt.repeatLine, "FU");

    // Settings that would put a broken text into the drawing are refused.
    doc.textHeight = 0.0;
    // Each refusal must leave the drawing as it was. A zero height and an infinite one are tried
    // in turn, then a rotation that is not a number.
    runTranscript(rt, {line("FU").refused().adds(0).idle()});
    doc.textHeight = std::numeric_limits<double>::infinity();
    runTranscript(rt, {line("FU").refused().adds(0)});
    // The height goes back to a valid value first, so that the next refusal can be due to the
    // rotation alone.
    doc.textHeight = 250.0;
    doc.textRotation = std::nan("");
    runTranscript(rt, {line("FU").refused().adds(0)});
}

}  // namespace
}  // namespace ov
