// Block commands, block and reference editing, XCLIP and MVIEW through the runtime: nested and external
// reference instances built in code, clips checked against the test's own transform, explode geometry
// checked against the bulge's circle, and refusals that must leave every piece of edit state as it was.
#include <gtest/gtest.h>

#include "import/dwg/semantic_store.h"

#include <cmath>
#include <memory>

#include "core/document/layout_viewport_document.h"
#include "core/drawing/xref_domain.h"
#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// A real imported drawing: one definition DOOR placed once, beside a line. Its graph database file is named
// by sourceId: a test that shows whether the file was reused gives a fingerprint of its own.
std::shared_ptr<DwgSemanticStore> importedStore(std::uint64_t sourceId = 0x77) {
    DwgStagingDocument stage;
    stage.sourceId = sourceId;
    stage.layers.emplace_back();
    DwgStagedBlock door;
    door.name = "DOOR";
    door.handle = "1A";
    // Copied into the stage as block 0, the index that the leaf's ownerBlock and the insert's
    // block refer to, so name and handle must be set before this line.
    stage.blocks.push_back(door);
    DwgStagedEntity leaf;
    leaf.endPoint = {1, 0};
    // Puts the leaf inside DOOR. The other two entities leave this field at its default and so
    // belong to the drawing itself.
    leaf.ownerBlock = 0;
    DwgStagedEntity line;
    line.endPoint = {0, 5};
    DwgStagedEntity place;
    place.type = dwg_staged::kInsert;
    place.block = 0;
    place.point = {10, 0};
    place.handle = "2B";
    // The order is part of the fixture: the position in this list is the number that
    // dwgSemanticId() gets in the tests and that the tree report prints, 1 for the plain line and
    // @2 for the insert.
    stage.entities = {leaf, line, place};
    return DwgStagedSemanticStore::create(std::move(stage), {0});
}

// Everything a refusal must leave alone: the drawing as saved, the edit contexts, the three selections,
// the grid and snap settings and the layout viewports.
struct ClipState {
    std::uint8_t state = 0;
    bool inverted = false;
    std::vector<Vec2> points;
    friend bool operator==(const ClipState&, const ClipState&) = default;
};

// A copy by value of what refuse() compares. The defaulted == takes in each member, so a field
// added here is checked by the refusals as soon as state() fills it.
struct EditState {
    std::vector<unsigned char> drawing;
    std::vector<std::uint64_t> editStack, entities, instances;
    std::size_t imported = 0;
    std::uint64_t xrefEdit = 0;
    bool extraGrid = false, snapMaster = false, gridSnap = false;
    double spacing = 0.0;
    std::vector<std::pair<std::int32_t, std::uint32_t>> viewports;
    std::vector<std::pair<std::string, std::size_t>> definitions;
    std::vector<ClipState> clips;
    friend bool operator==(const EditState&, const EditState&) = default;
};

class BlockCommandsTest : public EditFixture {
protected:
    // Reads the document only, so taking it before and after a command cannot cause a difference
    // of its own. Definitions are kept as name and component count, viewports as status and flags.
    EditState state() const {
        EditState s;
        s.drawing = bytes();
        s.editStack = doc.blockEditStack;
        s.entities = doc.selectedEntities;
        s.instances = doc.selectedBlockInstances;
        s.imported = doc.selectedImported.size();
        s.xrefEdit = doc.xrefEditInstance;
        s.extraGrid = doc.extraGridPrecisionActive;
        s.snapMaster = doc.snapMaster;
        s.gridSnap = doc.gridSnap;
        s.spacing = doc.snapSpacing;
        for (const LayoutViewport& v : doc.layoutViewports) s.viewports.push_back({v.status, v.flags});
        for (const BlockDefinition& d : doc.blocks.definitions) s.definitions.push_back({d.name, d.components.size()});
        for (const BlockInstance& i : doc.blocks.instances)
            s.clips.push_back({i.clip.state, i.clip.inverted, i.clip.points});
        return s;
    }
    // A refused line: the message, and nothing of the edit state changed.
    void refuse(const std::string& text, const std::string& message) {
        SCOPED_TRACE(text);
        // The snapshot must be taken before submit(). The runtime's own step is not in it: after a
        // refusal the command may still wait, and the test has to answer or cancel it.
        const EditState before = state();
        const CommandReply r = rt.submit(text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, message);
        EXPECT_TRUE(state() == before) << "a refusal changed the edit state";
    }
    // Builds an ordinary instance of two 10-unit lines along the axes and then marks its
    // definition as external, because the definition id exists only once the instance does. The
    // bounds are recomputed last.
    std::uint64_t xref(const AffineFunction2D& placement) {
        const auto inst = addInstance({addLine({0, 0}, {10, 0}), addLine({0, 0}, {0, 10})}, placement);
        doc.blocks.setDefinitionExternalReference(definitionOf(inst), true, false, "site.ovbin");
        doc.blocks.refreshAllBounds(doc.geometry);
        return inst;
    }
    // The id must name an existing instance: the clip pointer is dereferenced unchecked.
    const ClipRegion& clipOf(std::uint64_t instance) const { return *doc.blocks.instanceClip(instance); }
};

// --- BLOCK, BLOCKRENAME, BLOCKBASE, BLOCKTREE ---

TEST_F(BlockCommandsTest, BlockDefinesFromTheSelectionAndRefusesWhatMayNotBeEdited) {
    refuse("BLOCK DOOR", "Select objects before BLOCK.");
    // Ends a BLOCK that may still wait, so that the next BLOCK line is read as a command and not
    // as a name.
    rt.cancel();
    const auto a = addLine({0, 0}, {1, 0});
    const auto locked = addLockedLine({0, 1}, {1, 1});
    doc.selectedEntities = {a, locked};
    runTranscript(rt, {line("BLOCK").accepted().prompts("Block name:")});
    refuse("", "Block name required:");
    refuse("DOOR", "Selection contains locked/off/frozen objects or layers.");
    // The lock is found before anything is built: no definition exists and the unlocked line a has
    // not been flagged as a component.
    EXPECT_TRUE(doc.blocks.definitions.empty());
    EXPECT_FALSE(hasComponentFlag(a));
    rt.cancel();

    doc.selectedEntities = {a};
    runTranscript(
        rt, {line("BLOCK DOOR").accepted().changed().idle().says("BLOCK created: DOOR (definition #1, branch #1)")});
    // The line becomes a component and leaves the entity selection, and the new instance is
    // selected in its place. The identity placement keeps it where it was drawn.
    EXPECT_TRUE(hasComponentFlag(a));
    EXPECT_TRUE(doc.selectedEntities.empty());
    EXPECT_EQ(doc.selectedBlockInstances, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(doc.blocks.instance(1)->transform, AffineFunction2D{});
    // A component is out of reach: the document selection naming it gives BLOCK nothing.
    doc.selectedEntities = {a};
    runTranscript(rt, {line("BLOCK").accepted().prompts("Select objects before BLOCK:")});
    refuse("DOOR", "Select objects before BLOCK.");
    rt.cancel();
    // A second definition of the same name.
    const auto b = addLine({5, 0}, {6, 0});
    doc.selectedEntities = {b};
    runTranscript(rt, {line("BLOCK DOOR").accepted().says("BLOCK created: DOOR (definition #2, branch #2)")});
    // BLOCK accepts a name that is already used and tells the two apart by number; BLOCKRENAME in
    // the next test refuses a duplicate.
    EXPECT_EQ(doc.blocks.definitions[1].name, "DOOR");
}

TEST_F(BlockCommandsTest, RenameAndBaseActOnTheOneTargetInstance) {
    const auto i1 = addInstance({addLine({0, 0}, {1, 0})}, {});
    const auto i2 = addInstance({addLine({0, 0}, {2, 0})}, {{5, 5}, {1, 0}, {0, 1}});
    // Two selected instances leave no single target. Both commands still start and refuse only
    // when the answer arrives, so each is cancelled afterwards.
    doc.selectedBlockInstances = {i1, i2};
    rt.submit("BLOCKRENAME");
    refuse("X", "BLOCKRENAME requires one selected/edited block instance.");
    rt.cancel();
    rt.submit("BLOCKBASE");
    refuse("1,1", "BLOCKBASE requires one selected/edited block instance.");
    rt.cancel();
    // Inside an edit the edited instance is the target whatever is selected.
    doc.blockEditStack = {i2};
    // The second rename gives the definition the name it already has, which is not counted as a
    // duplicate.
    runTranscript(rt, {line("BLOCKRENAME WALL").accepted().changed().says("Block definition renamed: WALL"),
                       line("BRENAME WALL").accepted().says("Block definition renamed: WALL"),
                       line("BBASE").accepted().prompts("Specify definition base point x,y:")});
    refuse("north", "Specify definition base point x,y:");
    runTranscript(rt, {line("2,3").accepted().changed().idle().says("Block definition base point updated")});
    EXPECT_EQ(doc.blocks.definition(definitionOf(i2))->name, "WALL");
    // The base point is stored as typed, although the edited instance is placed at (5, 5).
    EXPECT_EQ(doc.blocks.definition(definitionOf(i2))->basePoint, (Vec2{2, 3}));
    doc.blockEditStack.clear();
    doc.selectedBlockInstances = {i1};
    // With the edit closed the target is the selected i1 again, and WALL now belongs to the
    // definition of i2.
    rt.submit("BLOCKRENAME");
    refuse("WALL", "Block name is empty, duplicate, or definition is invalid.");
}

TEST_F(BlockCommandsTest, BlockTreeReportsTheManagersLines) {
    addInstance({addLine({0, 0}, {1, 0})}, {});
    // The expected text comes from the manager itself, so this part checks that the report hands
    // its lines over unaltered, joined by line breaks with none at the end; the layout of the tree
    // is not fixed here.
    const auto lines = doc.blocks.treeLines();
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
    runTranscript(rt, {line("BT")
                           .accepted()
                           .unchanged()
                           .idle()
                           .action(CommandAction::ShowReport)
                           .extra(text)
                           .says("BLOCKTREE: " + std::to_string(lines.size()) + " row(s)")});
    Document imported;
    imported.semanticStore = importedStore(0x7701);
    CommandRuntime importedRt(imported);
    // For the imported drawing the text is written out. 1A and 2B are the handles staged in
    // importedStore(), and the seven lines are the seven rows of the message.
    const std::string importedTree =
        "SEMANTIC DWG \xC2\xB7 definitions=1 root-inserts=1 dynamic=0/0 unresolved=0 conflicts=0 db=OrvaDB\n"
        "DEFINITIONS\n  DEF #0 DOOR handle=1A\nDEFINITION TREE (source identities preserved)\n  DEF #0 DOOR\n"
        "ROOT INSERTS\n  INSERT @2 -> DEF #0 DOOR handle=2B";
    runTranscript(importedRt, {line("BLOCKTREE")
                                   .accepted()
                                   .unchanged()
                                   .idle()
                                   .action(CommandAction::ShowReport)
                                   .extra(importedTree)
                                   .says("BLOCKTREE: 7 row(s)")});
}

// --- EXPLODE ---

TEST_F(BlockCommandsTest, ExplodeOfPolylinesMakesLinesAndArcCurves) {
    const EntityStyle style = styleOn(0, 0x00FF00);
    // A bulge belongs to the edge that leaves its vertex, so the 0.5 bends the edge from (10, 0)
    // to (10, 10). Closed, the polyline has three edges: line, arc, line.
    const std::vector<PolylineVertex> v = {{{0, 0}, 0.0}, {{10, 0}, 0.5}, {{10, 10}, 0.0}};
    const auto poly = doc.geometry.addPolyline(v, true, style);
    const Vec2 two[] = {{0, 20}, {5, 20}};
    const auto pair = doc.geometry.addPath(two, true, EntityType::Polyline, style);
    doc.selectedEntities = {poly, pair};
    // Three edges and one line from the pair make four new entities; the two polylines go, so the
    // count grows by 4 - 2 = 2.
    runTranscript(rt, {line("EXPLODE").accepted().changed().idle().says("EXPLODE polyline segments: 4").adds(2)});
    EXPECT_FALSE(doc.geometry.exists(poly));
    ASSERT_EQ(doc.selectedEntities.size(), 4u);
    const auto& made = doc.selectedEntities;
    EXPECT_EQ(doc.geometry.typeOf(made[0]), EntityType::Line);
    EXPECT_EQ(doc.geometry.typeOf(made[1]), EntityType::Curve);
    EXPECT_EQ(doc.geometry.typeOf(made[2]), EntityType::Line);
    EXPECT_EQ(doc.geometry.typeOf(made[3]), EntityType::Line);  // the two-point closed path: one line
    EXPECT_EQ(doc.geometry.line(made[3])->b, (Vec2{5, 20}));
    EXPECT_EQ(doc.geometry.styleOf(made[1]).color, 0x00FF00u);
    // The arc from (10,0) to (10,10) with bulge 0.5: chord 10, sagitta 2.5, radius 6.25, centre (6.25,5).
    const std::vector<Vec2> samples = doc.geometry.pathPoints(made[1]);
    // The two ends lie on the circle as well, so without inner samples a straight chord would pass
    // the checks below.
    ASSERT_GT(samples.size(), 3u);
    EXPECT_EQ(samples.front(), (Vec2{10, 0}));
    EXPECT_EQ(samples.back(), (Vec2{10, 10}));
    for (const Vec2 p : samples) EXPECT_NEAR(length(p - Vec2{6.25, 5}), 6.25, 2e-6);
    for (const Vec2 p : samples) EXPECT_GE(p.x, 10 - 1e-9);  // counter-clockwise from (10,0): the bulge is to the right

    const auto locked = doc.geometry.addPolyline(v, false, styleOn(lockedLayer()));
    const auto plain = addLine({0, 0}, {1, 1});
    for (const auto bad : {locked, plain}) {
        doc.selectedEntities = {made[1], bad};
        refuse("EXPLODE", "EXPLODE: select editable polylines only.");
        EXPECT_FALSE(rt.active);
    }
    doc.selectedEntities.clear();
    // No command is active, so X is read as a command name and not as an answer.
    refuse("X", "EXPLODE requires selected blocks or polylines.");
}

TEST_F(BlockCommandsTest, ExplodeOfBlocksIsAllOrNothing) {
    const auto top = addInstance({addLine({0, 0}, {1, 0})}, {{10, 0}, {1, 0}, {0, 1}});
    const auto other = addInstance({addLine({0, 0}, {0, 1})}, {});
    // Placed under top, which makes it part of top's branch and not a block of the drawing's top
    // level.
    const auto nested = addInstance({addLine({0, 0}, {2, 0})}, {}, top);
    // top alone could be exploded; the nested one beside it is enough to refuse the pair.
    doc.selectedBlockInstances = {top, nested};
    refuse("EXPLODE", "EXPLODE aborted: every selected block must be unlocked and top-level. No blocks were changed.");
    doc.selectedBlockInstances = {top, other};
    // The two primitives are the lines of top and other. The line of nested is not among them,
    // although its instance disappears with top.
    runTranscript(rt, {line("EXP").accepted().changed().says("EXPLODE: 2 block(s) -> 2 primitive(s)").adds(2)});
    EXPECT_TRUE(doc.selectedBlockInstances.empty());
    ASSERT_EQ(doc.selectedEntities.size(), 2u);
    EXPECT_EQ(doc.geometry.line(doc.selectedEntities[0])->a, (Vec2{10, 0}));  // placed by its instance
    // The nested instance went with the branch of its parent.
    EXPECT_FALSE(doc.blocks.instance(top));
    EXPECT_FALSE(doc.blocks.instance(nested));
}

// --- BLOCKEDIT, BCLOSE, XREFEDIT, XRCLOSE, EXG ---

TEST_F(BlockCommandsTest, NestedBlockEditsOpenOnlyInsideTheEditedInstance) {
    const auto outer = addInstance({addLine({0, 0}, {1, 0})}, {});
    const auto child = addInstance({addLine({0, 0}, {1, 1})}, {}, outer);
    const auto grandchild = addInstance({addLine({0, 0}, {2, 1})}, {}, child);
    const auto stranger = addInstance({addLine({0, 0}, {3, 1})}, {});
    // None and two selected give the same refusal; a single id that names no instance gives
    // another.
    refuse("BLOCKEDIT", "BLOCKEDIT requires exactly one selected block instance.");
    doc.selectedBlockInstances = {outer, stranger};
    refuse("BE", "BLOCKEDIT requires exactly one selected block instance.");
    doc.selectedBlockInstances = {999};
    refuse("BEDIT", "BLOCKEDIT target no longer exists.");
    refuse("BCLOSE", "BCLOSE: no active block edit context.");
    doc.selectedBlockInstances = {outer};
    runTranscript(rt, {line("BLOCKEDIT").accepted().changed().idle().says("BLOCKEDIT entered block #" + id(outer))});
    EXPECT_TRUE(doc.selectedBlockInstances.empty());
    doc.selectedBlockInstances = {stranger};
    refuse("BLOCKEDIT", "BLOCKEDIT target must be inside the current block edit context.");
    // grandchild lies two levels below outer and opens without child being opened first; the stack
    // then holds the two opened instances and skips child.
    doc.selectedBlockInstances = {grandchild};
    runTranscript(rt, {line("BLOCKEDIT").accepted().says("BLOCKEDIT entered block #" + id(grandchild))});
    EXPECT_EQ(doc.blockEditStack, (std::vector<std::uint64_t>{outer, grandchild}));
    // Refused by the guard: not coordinate-safe.
    for (const char* name : {"OFFSET", "EXPLODE", "BLOCK", "XREFEDIT", "XCLIP", "MVIEW"})
        refuse(name, std::string("BLOCKEDIT: ") + name +
                         " is disabled until its definition/world coordinate adapter is transactional.");
    // MOVE starts inside the edit, unlike the names above. Each close takes the last opened
    // instance off the stack, so grandchild goes before outer.
    runTranscript(rt, {line("MOVE").accepted().active("MOVE"), escape(),
                       line("BC").accepted().says("BCLOSE left block #" + id(grandchild)),
                       line("BCLOSE").accepted().says("BCLOSE left block #" + id(outer))});
    EXPECT_TRUE(doc.blockEditStack.empty());
}

TEST_F(BlockCommandsTest, XrefInstancesOpenAnXrefEdit) {
    const auto ref = xref({{100, 0}, {1, 0}, {0, 1}});
    const auto plain = addInstance({addLine({0, 0}, {1, 0})}, {});
    doc.selectedBlockInstances = {plain};
    refuse("XRE", "XREFEDIT target is not an external-reference block.");
    doc.selectedBlockInstances = {ref, plain};
    refuse("XREFEDIT", "XREFEDIT requires exactly one selected XREF block instance.");
    refuse("XRCLOSE", "XRCLOSE: no active XREF edit context.");
    doc.selectedBlockInstances = {ref};
    // BLOCKEDIT on a reference runs XREFEDIT instead: the reference goes into xrefEditInstance,
    // the block stack stays empty, and the line to repeat is XREFEDIT.
    runTranscript(rt,
                  {line("BLOCKEDIT").accepted().changed().says("BLOCKEDIT routed to XREFEDIT for XREF #" + id(ref))});
    EXPECT_EQ(doc.xrefEditInstance, ref);
    EXPECT_TRUE(doc.blockEditStack.empty());
    EXPECT_EQ(rt.repeatLine, "XREFEDIT");
    refuse("LINE", "XREFEDIT: LINE is disabled until referenced-file writeback is transactional.");
    refuse("REFEDIT", "XREFEDIT is already active; use XRCLOSE first.");
    // XCLIP takes the edited reference without a selection.
    runTranscript(rt, {line("XC").accepted().prompts("Enter clipping option [ON/OFF/Delete/New/Invert] <New>:"),
                       line("0,0 50,50").accepted().changed().idle().says("XCLIP rectangular boundary updated"),
                       line("XRCLOSE").accepted().changed().says("XRCLOSE left XREF #" + id(ref))});
    EXPECT_EQ(doc.xrefEditInstance, 0u);
    doc.selectedBlockInstances = {ref};
    // The longer message appears because of the boundary stored just before; without a clip the
    // message ends after the number, as the next test shows.
    runTranscript(rt, {line("XREFEDIT").accepted().says("XREFEDIT entered XREF #" + id(ref) + " with persistent XCLIP"),
                       line("XRCLOSE").accepted()});
    // Inside a block edit, an XREF instance is not opened.
    const auto host = addInstance({addLine({0, 0}, {1, 0})}, {});
    doc.blockEditStack = {host};
    doc.selectedBlockInstances = {ref};
    refuse("BLOCKEDIT", "BLOCKEDIT/XREFEDIT is unavailable inside BLOCKEDIT.");
}

TEST_F(BlockCommandsTest, XrefEditOfARegisteredReferenceAsksForItsSourceTab) {
    const auto ref = xref({});
    const auto plain = addInstance({addLine({0, 0}, {1, 0})}, {});
    // A registry the drawing owns or is registered in asks the window for the source tab; once the registry
    // is gone the reference is edited in place as in a drawing without one.
    struct Case {
        const char* how;
        bool owned, alive, tab;
    } cases[] = {{"owned", true, true, true}, {"registered", false, true, true}, {"expired", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto registry = std::make_shared<XrefRegistry>();
        // Assigned before the reset below. In the third case the document gets no owning pointer
        // here, so dropping the local one destroys the registry and leaves xrefOwnerRegistry
        // expired.
        doc.xrefRegistry = c.owned ? registry : nullptr;
        doc.xrefOwnerRegistry = registry;
        if (!c.alive) registry.reset();
        // The refusals of the in-place edit come first and ask for nothing.
        doc.selectedBlockInstances = {plain};
        refuse("XREFEDIT", "XREFEDIT target is not an external-reference block.");
        EXPECT_EQ(doc.pendingXrefSource, 0u);
        doc.selectedBlockInstances = {ref};
        const CommandReply r = rt.submit("XRE");
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.changed);
        if (c.tab) {
            EXPECT_EQ(r.message, "XREFEDIT opening the source drawing of XREF #" + id(ref));
            // The edit is handed over by leaving the id in pendingXrefSource; xrefEditInstance
            // stays 0, so LINE still starts in this drawing.
            EXPECT_EQ(doc.pendingXrefSource, ref);
            EXPECT_EQ(doc.xrefEditInstance, 0u);
            // No edit context opened in the host: its commands stay available.
            runTranscript(rt, {line("LINE").accepted().active("LINE"), escape()});
        } else {
            EXPECT_EQ(r.message, "XREFEDIT entered XREF #" + id(ref));
            EXPECT_EQ(doc.pendingXrefSource, 0u);
            EXPECT_EQ(doc.xrefEditInstance, ref);
            runTranscript(rt, {line("XRCLOSE").accepted()});
        }
        // The next round expects 0 here after its first refusal, so the request must be cleared.
        doc.pendingXrefSource = 0;
    }
}

TEST_F(BlockCommandsTest, SingularEditedInstanceRefusesNewGeometry) {
    // The y axis of this placement is the zero vector, so the determinant is 1 * 0 - 0 * 0 = 0 and
    // a drawn point cannot be mapped back into the definition.
    const auto flat = addInstance({addLine({0, 0}, {1, 0})}, {{0, 0}, {1, 0}, {0, 0}});
    doc.blockEditStack = {flat};
    for (const char* name : {"LINE", "POLYLINE"})
        refuse(name, "BLOCKEDIT: current instance transform is singular; cannot create definition geometry.");
}

TEST_F(BlockCommandsTest, ExtraGridPrecisionSavesAndRestoresTheGrid) {
    refuse("EXG", "EXG is available only inside BLOCKEDIT block context.");
    const auto inst = addInstance({addLine({0, 0}, {1, 0})}, {});
    // Both switches are off and the spacing is uncommon, so that each of the three values EXG sets
    // differs from what it finds.
    doc.snapSpacing = 0.5;
    doc.snapMaster = false;
    doc.gridSnap = false;
    doc.selectedBlockInstances = {inst};
    runTranscript(rt, {line("BLOCKEDIT").accepted(),
                       line("EXG").accepted().changed().says("EXG ON: block grid precision 0.0001")});
    EXPECT_EQ(doc.snapSpacing, 0.0001);
    EXPECT_TRUE(doc.snapMaster && doc.gridSnap);
    runTranscript(rt, {line("EXG").accepted().says("EXG OFF: previous grid/snap state restored")});
    EXPECT_EQ(doc.snapSpacing, 1.0);  // a saved spacing below 1 comes back as 1
    EXPECT_FALSE(doc.snapMaster || doc.gridSnap);
    doc.snapSpacing = 250.0;
    // BCLOSE with EXG still on must restore the grid as switching EXG off does. 250 is above the
    // lower limit of 1 and returns unchanged.
    runTranscript(rt, {line("EXG").accepted(), line("BCLOSE").accepted()});
    EXPECT_FALSE(doc.extraGridPrecisionActive);
    EXPECT_EQ(doc.snapSpacing, 250.0);
    EXPECT_FALSE(doc.snapMaster || doc.gridSnap);
}

// --- XCLIP ---

TEST_F(BlockCommandsTest, XclipTargetsAndOptions) {
    const auto ref = xref({});
    const auto plain = addInstance({addLine({0, 0}, {1, 0})}, {});
    const std::string option = "Enter clipping option [ON/OFF/Delete/New/Invert] <New>:";
    doc.selectedBlockInstances = {ref, plain};
    refuse("XCLIP", "XCLIP: select one XREF instance.");
    doc.selectedBlockInstances = {plain};
    refuse("XCLIP", "XCLIP: selected object is not an external-reference block.");
    doc.selectedBlockInstances.clear();
    runTranscript(rt, {line("XCLIP").accepted().unchanged().prompts("Select XREF to clip (click or instance ID):")});
    refuse(id(plain), "XCLIP: select one XREF block by click or enter its instance ID:");
    // Naming the target by id also selects it, which counts as a change though no boundary exists
    // yet.
    runTranscript(rt, {line(id(ref)).accepted().changed().prompts(option)});
    EXPECT_EQ(doc.selectedBlockInstances, (std::vector<std::uint64_t>{ref}));
    refuse("ON", "XCLIP has no stored boundary.");
    refuse("I", "XCLIP has no stored boundary.");
    runTranscript(rt, {line("").accepted().unchanged().prompts(
                           "Specify clipping boundary [Select polyline/Polygonal/Rectangular/Invert] <Rectangular>:"),
                       line("").accepted().prompts("Specify first rectangular corner:")});
    refuse("corner", "XCLIP: specify first rectangular corner:");
    runTranscript(rt, {line("1,1").accepted().prompts("Specify opposite rectangular corner:")});
    // The same corner twice spans no area, so it is refused like a flat polygon; the first corner
    // is kept for the next answer.
    refuse("1,1", "XCLIP: boundary requires at least three non-collinear points.");
    runTranscript(rt, {line("4,5").accepted().changed().idle().says("XCLIP rectangular boundary updated")});
    // A new boundary is switched on at once, as state 1, and not inverted.
    EXPECT_EQ(clipOf(ref).state, 1);
    EXPECT_FALSE(clipOf(ref).inverted);
    doc.selectedBlockInstances = {ref};
    runTranscript(rt, {line("XCLIP INVERT").accepted().says("XCLIP inverse ON"),
                       line("XCLIP I").accepted().says("XCLIP inverse OFF"),
                       line("XCLIP OFF").accepted().says("XCLIP OFF"), line("XCLIP ON").accepted().says("XCLIP ON"),
                       line("XCLIP RESET").accepted().says("XCLIP extents boundary updated"),
                       line("XCLIP D").accepted().says("XCLIP boundary deleted")});
    EXPECT_NE(clipOf(ref).state, 1);
    runTranscript(rt, {line("XCLIP").accepted().prompts(option)});
    refuse("WHAT?", "XCLIP: choose New/ON/OFF/Delete/Invert, or Rectangular/Polygonal/Select polyline:");
    // A point at the option step starts a rectangle.
    runTranscript(rt, {line("0,0").accepted().prompts("Specify opposite rectangular corner:"),
                       line("3,3").accepted().says("XCLIP rectangular boundary updated")});
    // A stored target that disappears.
    runTranscript(rt, {line("XCLIP").accepted()});
    // The command holds its target while it waits, so the instance must be looked up again when an
    // answer comes; here it is erased between two lines.
    doc.blocks.eraseBranch(ref, doc.geometry);
    refuse("ON", "XCLIP target no longer exists.");
}

TEST_F(BlockCommandsTest, XclipPolygonAndPolylineBoundaries) {
    const auto ref = xref({});
    doc.selectedBlockInstances = {ref};
    // The three vertices lie on the line y = x: enough in number, but without area, so C is
    // refused and the command keeps waiting.
    runTranscript(rt, {line("XCLIP P").accepted().prompts("Specify next polygon vertex or [Close] <Close>:"),
                       line("0,0 5,5 10,10").accepted()});
    refuse("C", "XCLIP: boundary requires at least three non-collinear points.");
    refuse("x", "XCLIP: specify polygon vertex or [Close]:");
    rt.cancel();
    runTranscript(rt, {line("XCLIP POLYGON 0,0").accepted()});
    // An empty answer closes the polygon, the default of this step, and one vertex is too few.
    refuse("", "XCLIP polygon needs at least three vertices.");
    rt.cancel();
    // The vertex cap: 4096 held, the next refused, the held ones kept.
    runTranscript(rt, {line("XCLIP P").accepted()});
    // The angle ends at 4.095 rad, less than a full turn of the unit circle, so no vertex repeats
    // among the 4096.
    for (int i = 0; i < 4096; ++i) rt.point({std::cos(i * 0.001), std::sin(i * 0.001)});
    refuse("5,5", "XCLIP polygon vertex limit reached.");
    EXPECT_EQ(rt.points.size(), 4096u);
    runTranscript(rt, {line("CLOSE").accepted().says("XCLIP polygonal boundary updated")});
    EXPECT_GT(clipOf(ref).points.size(), 3u);

    const Vec2 square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const auto open = doc.geometry.addPath(square, false, EntityType::Polyline, styleOn(0));
    const auto closed = doc.geometry.addPath(square, true, EntityType::Polyline, styleOn(0));
    const auto component = addInstance({doc.geometry.addPath(square, true, EntityType::Polyline, styleOn(0))}, {});
    const auto componentId = doc.blocks.definition(definitionOf(component))->entities.front();
    runTranscript(rt, {line("XCLIP S").accepted().prompts("Select a closed polyline boundary:")});
    // A closed path inside a definition is refused with the message for an unknown id, since it
    // does not stand in the drawing itself; the open path is found but fails as a boundary.
    refuse(id(componentId), "XCLIP: select a closed polyline by click or ID:");
    refuse("999", "XCLIP: select a closed polyline by click or ID:");
    refuse(id(open), "XCLIP: boundary object must be a closed polyline.");
    runTranscript(rt, {line(id(closed)).accepted().says("XCLIP selected polyline boundary updated")});
}

TEST_F(BlockCommandsTest, XclipStoresTheBoundaryInInstanceCoordinates) {
    const double a = 0.7, s = 2.5;
    // A turn by 0.7 rad, a uniform scale of 2.5 and a shift. The axes are perpendicular and 2.5
    // long, so the determinant is 6.25 and the placement can be inverted.
    const AffineFunction2D placement{
        {30, -12}, {s * std::cos(a), s * std::sin(a)}, {-s * std::sin(a), s * std::cos(a)}};
    const auto ref = xref(placement);
    doc.selectedBlockInstances = {ref};
    runTranscript(rt, {line("XCLIP N P 10,10 60,5 55,40 12,33 C").accepted().says("XCLIP polygonal boundary updated")});
    const std::vector<Vec2> drawn = {{10, 10}, {60, 5}, {55, 40}, {12, 33}};
    const ClipRegion& clip = clipOf(ref);
    ASSERT_EQ(clip.points.size(), 4u);
    // Each stored point mapped back by the placement is one of the drawn points.
    for (const Vec2 local : clip.points) {
        const Vec2 world = placement.apply(local);
        // The nearest drawn point is searched for, so the test does not depend on the vertex order
        // in which the clip is stored.
        double nearest = 1e300;
        for (const Vec2 d : drawn) nearest = std::min(nearest, length(world - d));
        EXPECT_LT(nearest, 1e-9);
    }
    // A singular placement leaves the old clip alone.
    doc.blocks.mutableInstance(ref)->transform = {{0, 0}, {1, 0}, {2, 0}};
    // The first corner is accepted: the inverse is needed only when the boundary is complete. The
    // axes (1, 0) and (2, 0) are parallel, so there is none.
    runTranscript(rt, {line("XCLIP R 0,0").accepted()});
    refuse("5,5", "XCLIP: failed to transform boundary into XREF coordinates.");
}

// --- MVIEW ---

TEST_F(BlockCommandsTest, MviewMakesAndSwitchesViewports) {
    addLine({0, 0}, {1000, 500});
    runTranscript(rt, {line("MVIEW").accepted().prompts("MVIEW first corner or [Fit/On/Off/Lock/Polygonal/Object]:"),
                       line("FIT").accepted().changed().says("MVIEW Fit viewport #1"),
                       line("MV 10,20").accepted().changed().prompts("MVIEW opposite corner:")});
    // The opposite corner equals the first, so width and height are zero. Both refusals keep the
    // first corner, and 110,90 then completes the window from (10, 20).
    refuse("10,20", "MVIEW rectangle requires non-zero width and height.");
    refuse("far", "MVIEW: specify opposite corner.");
    runTranscript(rt, {line("110,90").accepted().says("MVIEW Rectangular viewport #2")});
    const Aabb2 window = layoutViewportPaperBounds(doc.layoutViewports[1]);
    EXPECT_NEAR(window.minX, 10, 1e-9);
    EXPECT_NEAR(window.minY, 20, 1e-9);
    EXPECT_NEAR(window.maxX, 110, 1e-9);
    EXPECT_NEAR(window.maxY, 90, 1e-9);

    // Four points are typed and three stored, as the repeated 50,0 is dropped.
    runTranscript(rt, {line("MVIEW P 0,0 50,0 50,0 50,40").accepted().prompts("MVIEW Polygonal next point [Close]:"),
                       line("C").accepted().says("MVIEW Polygonal viewport #3")});
    EXPECT_EQ(doc.layoutViewports[2].clipPolygon.size(), 3u);
    runTranscript(rt, {line("MVIEW P 0,0 5,5").accepted()});
    refuse("C", "MVIEW Polygonal requires at least three points.");
    refuse("nowhere", "MVIEW Polygonal: specify point or Close.");
    rt.cancel();

    runTranscript(rt, {line("MVIEW OFF").accepted().prompts("MVIEW OFF viewport id/handle [ALL]:")});
    refuse("77", "MVIEW: viewport not found: 77");
    // A number addresses one viewport and ALL the three made so far: the Fit one, the rectangle
    // and the triangle.
    runTranscript(rt, {line("2").accepted().says("MVIEW OFF 1 viewport(s)"),
                       line("MVIEW ON all").accepted().says("MVIEW ON 3 viewport(s)"),
                       line("MVIEW LOCK").accepted().prompts("MVIEW LOCK [On/Off]:")});
    refuse("maybe", "MVIEW LOCK [On/Off]:");
    runTranscript(rt, {line("YES").accepted().prompts("MVIEW LOCK viewport id/handle [ALL]:"),
                       line("1").accepted().says("MVIEW LOCK ON 1 viewport(s)"),
                       line("MVIEW LOCK OFF ALL").accepted().says("MVIEW LOCK OFF 3 viewport(s)")});
    EXPECT_EQ(doc.layoutViewports[0].flags & layout_viewport_flags::kLocked, 0u);

    const Vec2 square[] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    const auto closed = doc.geometry.addPath(square, true, EntityType::Polyline, styleOn(0));
    const auto open = doc.geometry.addPath(square, false, EntityType::Polyline, styleOn(0));
    const auto inst = addInstance({doc.geometry.addPath(square, true, EntityType::Polyline, styleOn(0))}, {});
    const auto component = doc.blocks.definition(definitionOf(inst))->entities.front();
    runTranscript(rt, {line("MVIEW O").accepted().prompts("MVIEW Object boundary entity id:")});
    refuse(id(component), "MVIEW Object requires a valid closed boundary entity id.");
    refuse("x", "MVIEW Object requires a valid closed boundary entity id.");
    // Checked by hand because only the start of the message is fixed: rfind(..., 0) == 0 holds
    // exactly when the text begins with the prefix. The command still waits after it and takes the
    // closed path next.
    const CommandReply r = rt.submit(id(open));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind("MVIEW Object: ", 0), 0u) << r.message;
    runTranscript(rt, {line(id(closed)).accepted().says("MVIEW Object viewport #4")});
}

// A fresh document has no viewports; ALL over an empty list is a success with zero, not a refusal
// like the unknown number 77.
TEST(BlockCommandsEmpty, MviewSwitchOfNoViewportsCountsZero) {
    Document doc;
    CommandRuntime rt(doc);
    runTranscript(rt, {line("MVIEW ON ALL").accepted().says("MVIEW ON 0 viewport(s)")});
}

// --- The single-object promotion of an imported drawing ---

DwgSemanticSelectionRef importedAt(Vec2 p, std::uint64_t id) {
    DwgSemanticSelectionRef r;
    r.semanticId = id;
    // The box is simply 2 by 2 around the pick, not the extent of the object, so a test chooses
    // the hit through p and the reference through id.
    r.worldBox = {p.x - 1, p.y - 1, p.x + 1, p.y + 1};
    r.pickPoint = p;
    r.pickTolerance = 0.1;
    return r;
}

// The imported drawing of importedStore: DOOR's line from (10,0) to (11,0) placed by the one INSERT, and a
// plain line from (0,0) to (0,5).
class PromotionTest : public BlockCommandsTest {
protected:
    // The native geometry starts empty, so a live count above zero in these tests means that the
    // imported drawing was adopted.
    void SetUp() override { doc.semanticStore = importedStore(); }
};

TEST_F(PromotionTest, SingleObjectPathRefusesWithoutChangingTheDocument) {
    // Two picks that each hit something, the middle of DOOR's placed line and of the plain line,
    // so their number is the sole reason to refuse.
    doc.selectedImported = {importedAt({10.5, 0}, dwgSemanticId(2)), importedAt({0, 2.5}, dwgSemanticId(1))};
    refuse("BLOCKEDIT", "BLOCKEDIT: exactly one imported DWG object must be selected");
    // A pick on nothing, and a pick on the plain line: nothing is adopted, the imported drawing stays.
    doc.selectedImported = {importedAt({5, 0}, dwgSemanticId(2))};
    refuse("XREFEDIT", "XREFEDIT: selected imported DWG object is not a BLOCK/INSERT");
    doc.selectedImported = {importedAt({0, 2.5}, dwgSemanticId(1))};
    refuse("EXPLODE", "EXPLODE: selected imported DWG object is not a BLOCK/INSERT");
    EXPECT_TRUE(doc.semanticStore);
    EXPECT_EQ(doc.geometry.liveCount(), 0u);
}

TEST_F(PromotionTest, SingleObjectPathSelectsTheInstanceUnderThePick) {
    // (10.5, 0) is the middle of the placed line, which runs from (10, 0) to (11, 0). Success
    // replaces the imported store by native entities and blocks, and the pick is dropped with it.
    doc.selectedImported = {importedAt({10.5, 0}, dwgSemanticId(2))};
    const CommandReply r = rt.submit("BLOCKEDIT");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "BLOCKEDIT entered block #1");
    EXPECT_FALSE(doc.semanticStore);
    EXPECT_EQ(doc.blockEditStack, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(doc.blocks.instances.size(), 1u);
    EXPECT_EQ(doc.blocks.definition(doc.blocks.instances[0].definitionId)->name, "DOOR");
    EXPECT_TRUE(doc.selectedImported.empty());
    // The plain line came along as a native entity.
    EXPECT_EQ(doc.geometry.liveCount(), 2u);
}

// DOOR is a quarter arc of radius 1 about its origin; reference A2 is placed so that its arc runs through the
// middle of the box of reference B3's arc, where B3's own arc is not near: a pick at B3's object finds A2.
std::shared_ptr<DwgSemanticStore> overlappingReferences() {
    DwgStagingDocument stage;
    stage.sourceId = 0x78;
    stage.layers.emplace_back();
    DwgStagedBlock door;
    door.name = "DOOR";
    stage.blocks.push_back(door);
    DwgStagedEntity arc;
    arc.type = dwg_staged::kArc;
    arc.radius = 1;
    arc.startAngle = 0;
    arc.endAngle = M_PI / 2;
    arc.ownerBlock = 0;
    DwgStagedEntity a;
    a.type = dwg_staged::kInsert;
    a.block = 0;
    // The middle of the arc is at 45 degrees, (sqrt(0.5), sqrt(0.5)) from its centre. This origin
    // therefore brings it to (10.5, 0.5), the centre of B3's box from (10, 0) to (11, 1); B3's own
    // arc passes about 0.29 away from there.
    a.point = {10.5 - std::sqrt(0.5), 0.5 - std::sqrt(0.5)};
    a.handle = "A2";
    DwgStagedEntity b = a;
    b.point = {10, 0};
    b.handle = "B3";
    stage.entities = {arc, a, b};
    return DwgStagedSemanticStore::create(std::move(stage), {0});
}

TEST(SingleObjectPromotion, TakesTheInstanceTheObjectsReferenceBecame) {
    // Each command gets a fresh document, since a successful run consumes the imported store.
    for (const char* command : {"BLOCKEDIT", "EXPLODE"}) {
        SCOPED_TRACE(command);
        Document document;
        document.semanticStore = overlappingReferences();
        // Every placement of the arc, as the similar search finds them: A2's, then B3's.
        DwgSemanticSelectionRef seed;
        seed.semanticId = dwgSemanticId(0);
        seed.worldBox = {0, 0, 1, 1};
        const std::vector<DwgSemanticSelectionRef> arcs = document.semanticStore->similarOccurrences(seed, 8);
        ASSERT_EQ(arcs.size(), 2u);
        // Confirms that index 1 is B3's arc before it is picked: its box is centred at x = 10.5,
        // while A2's is centred near 10.29.
        ASSERT_NEAR(arcs[1].pickPoint.x, 10.5, 1e-9);
        document.selectedImported = {arcs[1]};
        CommandRuntime runtime(document);
        const CommandReply r = runtime.submit(command);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_FALSE(document.semanticStore);
        // BLOCKEDIT edits B3; EXPLODE leaves A2 as the only reference.
        const std::uint64_t kept =
            std::string(command) == "BLOCKEDIT" ? document.blockEditStack.at(0) : document.blocks.instances.at(0).id;
        // B3's object was picked in both runs: BLOCKEDIT opens it and leaves both references,
        // EXPLODE dissolves it, and A2 must be what remains. A search by position alone would take
        // A2 instead.
        EXPECT_EQ(document.blocks.instance(kept)->handle, std::string(command) == "BLOCKEDIT" ? "B3" : "A2");
        EXPECT_EQ(document.blocks.instances.size(), std::string(command) == "BLOCKEDIT" ? 2u : 1u);
    }
}

}  // namespace
}  // namespace ov
