// Tabs with one undo history each over one live document: opening, switching, closing, undo and redo,
// serials, titles, and a randomized run against a reference model.

#include "core/document/document_session_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "session_test_support.h"

namespace ov {
namespace {

using testing::fingerprint;
using testing::sampleDrawing;
using Ids = std::vector<std::uint64_t>;

// A title is the last path component. The fallback applies when the path is empty or ends in a
// slash, and "Untitled" applies when the fallback is empty too.
TEST(DocumentSessionTitleTest, FileNameFallbackOrUntitled) {
    struct Case {
        const char* path;
        const wchar_t* fallback;
        std::wstring title;
    };
    // How many U+FFFD a bad name gives depends on how far its bytes form a possible sequence. E2
    // 82 is the start of a three-byte character, so the two bytes count as one piece. ED may not
    // be followed by A0, so in ED A0 80 every byte stands alone and gives three. The literal with
    // FF is split because a hex escape takes as many hex digits as follow, and the b would become
    // part of it.
    const Case cases[] = {
        {"/home/u/plans/site.ovbin", L"F", L"site.ovbin"},
        {"/home/u/plans/", L"F", L"F"},
        {"", L"F", L"F"},
        {"", L"", L"Untitled"},
        {"/p/pl\xC3\xA4n \xF0\x9F\x98\x80.ovbin", L"", L"pl\u00E4n \U0001F600.ovbin"},
        // Names that are not valid UTF-8: one replacement character per ill-formed piece.
        {"/p/a\xFF"
         "b.ovbin",
         L"", L"a\uFFFDb.ovbin"},
        {"/p/\xE2\x82", L"", L"\uFFFD"},                            // truncated sequence
        {"/p/\xC0\xAF", L"", L"\uFFFD\uFFFD"},                      // overlong form
        {"/p/\xED\xA0\x80x", L"", L"\uFFFD\uFFFD\uFFFDx"},          // surrogate
        {"/p/\xF4\x90\x80\x80", L"", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentSessionController::titleForPath(c.path, c.fallback), c.title) << c.path;

    // Setting a path and marking as saved build the title by the same conversion, so a badly
    // encoded file name reaches the tab as replacement characters. The fallback "x" stays unused
    // because the path has a name.
    Document live;
    DocumentSessionController s(live);
    ASSERT_TRUE(s.initialize(L"Untitled", {}, {}, nullptr));
    EXPECT_TRUE(s.setPath("/tmp/bad\xFE.ovbin", L"x"));
    EXPECT_EQ(s.tabs.record(1)->title, L"bad\uFFFD.ovbin");
    EXPECT_TRUE(s.markSaved("/tmp/\xC3", L""));
    EXPECT_EQ(s.tabs.record(1)->title, L"\uFFFD");
}

// Before initialization no tab exists, and the calls that need one fail: those on the active tab
// report an incomplete session, those that name a tab report that it was not found.
TEST(DocumentSessionControllerTest, InitializeAndOpen) {
    Document live = sampleDrawing(2);
    const auto first = fingerprint(live);
    DocumentSessionController s(live);
    std::string error;
    EXPECT_FALSE(s.captureActive({}, &error));
    EXPECT_EQ(error, "active document session is incomplete");
    EXPECT_FALSE(s.undo(nullptr, &error));
    EXPECT_EQ(error, "active document session is incomplete");
    // The three calls are joined with ||, so the later ones run only because the earlier ones
    // return false; a single success fails the check.
    EXPECT_FALSE(s.setPath("/a", L"") || s.markSaved("/a", L"") || s.updateActiveSerials());
    EXPECT_FALSE(s.switchTo(1, {}, nullptr, &error));
    EXPECT_EQ(error, "target document tab not found");
    EXPECT_FALSE(s.close(1, {}, nullptr, nullptr, &error));
    EXPECT_EQ(error, "document tab not found");

    // Opening first initializes: the live drawing becomes tab 1.
    const std::uint64_t id =
        s.open(sampleDrawing(4), L"Site", "/d/plan.ovbin", {2, {}, false}, {3, {}, true}, "Open", &error);
    // The implicit initialization took id 1, so the opened drawing gets 2. Its title comes from
    // the path, which wins over the given "Site". Of the two views passed to open, the first
    // belongs to the tab being left (scale 2, checked on tab 1 below) and the second to the new
    // tab.
    ASSERT_EQ(id, 2u);
    EXPECT_EQ(s.tabs.record(1)->title, L"Untitled");
    EXPECT_EQ(s.tabs.record(2)->title, L"plan.ovbin");
    EXPECT_EQ(s.tabs.mruOrder, (Ids{2, 1}));
    EXPECT_EQ(fingerprint(live), fingerprint(sampleDrawing(4)));
    EXPECT_EQ(s.journal(1)->checkpoints[0].label, "Session baseline");
    // The tab left holds its drawing as a cold snapshot; the active one is the live document alone.
    ASSERT_TRUE(s.tabs.record(1)->hasColdSnapshot);
    // The expected bytes come from capturing a second, equal sample drawing, so this also relies
    // on equal drawings encoding to equal bytes.
    RevisionCheckpoint firstState;
    ASSERT_TRUE(DocumentCompiler::capture(sampleDrawing(2), firstState, nullptr));
    EXPECT_TRUE(s.tabs.record(1)->coldSnapshot.nativeBytes == firstState.nativeBytes);
    EXPECT_FALSE(s.tabs.record(2)->hasColdSnapshot);
    EXPECT_EQ(s.activeJournal()->checkpoints[0].label, "Open");
    EXPECT_EQ(s.tabs.record(2)->currentSerial, 1u);
    EXPECT_FALSE(s.tabs.record(2)->modified());
    EXPECT_EQ(s.tabs.record(1)->view.scale, 2.0);
    // Open has already initialized the session, and a second initialization is refused.
    EXPECT_FALSE(s.initialize(L"", {}, {}, &error));
    EXPECT_EQ(error, "document session already initialized");

    // Without a path the given title is used, and without either the tab is "Untitled".
    EXPECT_EQ(s.open(Document(), L"", {}, {}, {}, "New", nullptr), 3u);
    EXPECT_EQ(s.tabs.record(3)->title, L"Untitled");
    EXPECT_EQ(s.open(Document(), L"Given", {}, {}, {}, "New", nullptr), 4u);
    EXPECT_EQ(s.tabs.record(4)->title, L"Given");
    // Tab 1 went cold when tab 2 was opened and two more tabs came after it. Switching back must
    // still rebuild the drawing whose fingerprint was taken before the session existed.
    ASSERT_TRUE(s.switchTo(1, {}, nullptr, nullptr));
    EXPECT_EQ(fingerprint(live), first);

    // Tabs and journals belong to the controller and not to the document: a second controller over
    // the same live document starts again at tab 1. Its baseline checkpoint has serial 1, which
    // counts as current and as saved, so the tab starts unmodified.
    DocumentSessionController fresh(live);
    ASSERT_TRUE(fresh.initialize(L"Mine", {}, {}, nullptr));
    EXPECT_EQ(fresh.tabs.record(1)->title, L"Mine");
    EXPECT_EQ(fresh.tabs.record(1)->currentSerial, 1u);
    EXPECT_EQ(fresh.tabs.record(1)->savedSerial, 1u);
    EXPECT_EQ(fresh.activeJournal()->checkpoints.size(), 1u);
}

// Edits go straight into the live document and become undo steps only through commitIfChanged. The
// test interleaves two tabs to show that drawing, view and history all follow the tab.
TEST(DocumentSessionControllerTest, SwitchKeepsEachTabsDrawingAndHistory) {
    Document live = sampleDrawing(1);
    DocumentSessionController s(live);
    ASSERT_TRUE(s.initialize(L"A", {}, {}, nullptr));
    live.geometry.addLine({0, 0}, {5, 5}, {});
    ASSERT_TRUE(s.commitIfChanged("A line", nullptr));
    const auto aState = fingerprint(live);
    // The view with scale 4 and center (1, 2) is stored on A, the tab being left; B starts with
    // the default view.
    const std::uint64_t b = s.open(sampleDrawing(3), L"B", {}, {4, {1, 2}, true}, {}, "B", nullptr);
    live.textHeight = 7;
    ASSERT_TRUE(s.commitIfChanged("B text", nullptr));

    std::string error;
    EXPECT_FALSE(s.switchTo(0, {}, nullptr, &error));
    EXPECT_EQ(error, "target document tab not found");
    EXPECT_FALSE(s.switchTo(77, {}, nullptr, &error));
    EXPECT_EQ(error, "target document tab not found");

    // Switching to the active tab hands out its stored view and captures nothing.
    DocumentTabViewState view;
    // The offered scale 9 is ignored because no tab is being left. The 1.0 handed back is the
    // default view B was opened with.
    ASSERT_TRUE(s.switchTo(b, {9, {}, false}, &view, nullptr));
    EXPECT_EQ(view.scale, 1.0);

    // This is a real switch: scale 6 is stored on B, and A's scale 4 from the moment B was opened
    // comes back.
    ASSERT_TRUE(s.switchTo(1, {6, {}, false}, &view, nullptr));
    EXPECT_EQ(fingerprint(live), aState);
    EXPECT_EQ(view.scale, 4.0);
    EXPECT_EQ(view.center, (Vec2{1, 2}));
    std::string label;
    // Undo reports the label of the checkpoint it arrives at, not of the step it takes back:
    // undoing "A line" gives "Session baseline".
    ASSERT_TRUE(s.undo(&label, nullptr));
    EXPECT_EQ(label, "Session baseline");
    EXPECT_EQ(fingerprint(live), fingerprint(sampleDrawing(1)));
    EXPECT_FALSE(s.tabs.record(1)->modified());  // back at the baseline the tab was opened with
    EXPECT_EQ(s.tabs.record(1)->currentSerial, 1u);

    ASSERT_TRUE(s.switchTo(b, {}, &view, nullptr));
    EXPECT_EQ(live.textHeight, 7.0);
    EXPECT_EQ(view.scale, 6.0);  // as B was left
    // B's own history is used here, although the last undo ran in A. It returns to the state B was
    // opened with, where the text height is still the default 250.
    ASSERT_TRUE(s.undo(&label, nullptr));
    EXPECT_EQ(label, "B");
    EXPECT_EQ(live.textHeight, 250.0);
}

TEST(DocumentSessionControllerTest, Closing) {
    Document live;
    DocumentSessionController s(live);
    ASSERT_TRUE(s.initialize(L"1", {}, {}, nullptr));
    std::string error;
    std::uint64_t next = 0;
    // The controller needs an active tab to fill the live document, so the only tab cannot be
    // closed.
    EXPECT_FALSE(s.close(1, {}, nullptr, &next, &error));
    EXPECT_EQ(error, "cannot close the last document tab without a replacement");
    s.open(sampleDrawing(2), L"2", {}, {}, {}, "2", nullptr);
    s.open(sampleDrawing(3), L"3", {}, {5, {}, false}, {}, "3", nullptr);  // tab 2 is left at scale 5
    ASSERT_EQ(s.tabs.mruOrder, (Ids{3, 2, 1}));

    // A tab that is not active: the live drawing stays, the active tab is reported.
    const auto three = fingerprint(live);
    // Tab 1 is the least recently used and not active, so closing it rebuilds nothing and only its
    // record and journal go.
    ASSERT_TRUE(s.close(1, {}, nullptr, &next, nullptr));
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(fingerprint(live), three);
    EXPECT_EQ(s.journal(1), nullptr);

    // The active tab: its MRU successor is rebuilt into the live document.
    DocumentTabViewState view;
    // With the MRU order now {3, 2}, closing 3 makes 2 active. Its view is the one stored when tab
    // 3 was opened over it, hence scale 5.
    ASSERT_TRUE(s.close(3, {}, &view, &next, nullptr));
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(view.scale, 5.0);
    EXPECT_EQ(fingerprint(live), fingerprint(sampleDrawing(2)));
    EXPECT_EQ(s.tabs.mruOrder, (Ids{2}));
    EXPECT_EQ(s.journals.size(), 1u);
    EXPECT_FALSE(s.close(9, {}, nullptr, nullptr, &error));
    EXPECT_EQ(error, "document tab not found");
}

// Undo, switch and close each have to decode a stored state before they can replace the live
// drawing. Each is given a state that does not decode, and must then leave the drawing, the MRU
// order, the records and the journals as they were.
TEST(DocumentSessionControllerTest, FailedCompileLeavesTheLiveDrawingAndTheTabsAlone) {
    Document live = sampleDrawing(1);
    DocumentSessionController s(live);
    ASSERT_TRUE(s.initialize(L"A", {}, {}, nullptr));
    const std::uint64_t b = s.open(sampleDrawing(2), L"B", {}, {}, {}, "B", nullptr);
    live.geometry.addLine({0, 0}, {1, 2}, {});
    ASSERT_TRUE(s.commitIfChanged("edit", nullptr));
    const auto liveState = fingerprint(live);
    // Equal fingerprints alone would not notice a live drawing that was replaced by an equal one.
    // A newly constructed document draws new mutation stamps, so an unchanged stamp shows that the
    // geometry was not swapped or touched.
    const std::uint64_t stamp = live.geometry.mutationStamp;
    const Ids mru = s.tabs.mruOrder;
    const auto expectUntouched = [&](const char* what) {
        EXPECT_EQ(fingerprint(live), liveState) << what;
        EXPECT_EQ(live.geometry.mutationStamp, stamp) << what;
        EXPECT_EQ(s.tabs.mruOrder, mru) << what;
        EXPECT_EQ(s.tabs.records.size(), 2u) << what;
        EXPECT_EQ(s.journals.size(), 2u) << what;
    };

    // Undo: the state before is damaged.
    auto damaged = std::make_shared<CarriedState>(*s.activeJournal()->checkpoints[0].carried);
    // The carried state is held through a shared pointer, so a copy is damaged and put in its
    // place. Four bytes are too few to decode. Checkpoint 0 is the one undo needs, as the cursor
    // stands at 1 after "edit".
    damaged->stateBytes = std::make_shared<const std::vector<unsigned char>>(4);
    s.activeJournal()->checkpoints[0].carried = damaged;
    live.blockEditStack = {1};
    std::string error;
    EXPECT_FALSE(s.undo(nullptr, &error));
    EXPECT_EQ(error, "revision state bytecode is too small");
    // The block edit stack is trimmed only when an undo succeeds; a failed one keeps it.
    EXPECT_EQ(live.blockEditStack, (Ids{1}));
    EXPECT_EQ(s.activeJournal()->cursor, 1u);
    expectUntouched("undo");
    live.blockEditStack.clear();

    // Switch and close: the other tab's snapshot is damaged.
    s.tabs.record(1)->coldSnapshot.stateBytes.resize(11);
    // Both calls need the snapshot of tab 1: the switch because it is the target, the close
    // because tab 1 follows B in the MRU order.
    EXPECT_FALSE(s.switchTo(1, {}, nullptr, &error));
    EXPECT_EQ(error, "revision state bytecode is too small");
    expectUntouched("switch");
    EXPECT_FALSE(s.close(b, {}, nullptr, nullptr, &error));
    EXPECT_EQ(error, "revision state bytecode is too small");
    expectUntouched("close");

    // A drawing that cannot be captured cannot be left either.
    testing::makeUncapturable(live);
    // The snapshot of tab 1 is still damaged, yet the error is about the live drawing: the tab
    // being left is captured before the target is compiled. Only the MRU order is compared, since
    // the live drawing was itself altered just above.
    EXPECT_FALSE(s.switchTo(1, {}, nullptr, &error));
    EXPECT_EQ(error, "invalid layout viewport: layout viewport has invalid paper window");
    EXPECT_EQ(s.tabs.mruOrder, mru);
}

// A tab is modified when its current serial differs from its saved one. Current follows the
// journal's cursor, while saved moves only when the tab is marked as saved.
TEST(DocumentSessionControllerTest, SerialsFollowSavesUndoAndRedo) {
    Document live;
    // The second argument bounds the history, here to three checkpoints.
    DocumentSessionController s(live, 3);
    ASSERT_TRUE(s.initialize(L"", {}, {}, nullptr));
    // The front of the MRU order is the active tab. The record is looked up again on each call, so
    // no pointer is held across controller calls.
    const auto record = [&] { return s.tabs.record(s.tabs.mruOrder.front()); };
    ASSERT_TRUE(s.markSaved("/d/a.ovbin", L""));
    EXPECT_EQ(record()->title, L"a.ovbin");
    EXPECT_FALSE(record()->modified());

    live.textHeight = 1;
    ASSERT_TRUE(s.commitIfChanged("one", nullptr));
    EXPECT_TRUE(record()->modified());
    const std::uint64_t serial = record()->currentSerial;
    // Committing without a change succeeds but adds no checkpoint, so the serial stays.
    ASSERT_TRUE(s.commitIfChanged("same", nullptr));
    EXPECT_EQ(record()->currentSerial, serial);
    // Undo lands on the checkpoint that was current at the save, so the tab counts as unmodified
    // again without being saved.
    ASSERT_TRUE(s.undo(nullptr, nullptr));
    EXPECT_FALSE(record()->modified());
    ASSERT_TRUE(s.redo(nullptr, nullptr));
    EXPECT_TRUE(record()->modified());
    std::string error;
    EXPECT_FALSE(s.redo(nullptr, &error));
    EXPECT_EQ(error, "nothing to redo");

    // Saved, then the saved checkpoint drops out of the bounded history: no undo gets back to it.
    ASSERT_TRUE(s.markSaved({}, L""));
    // Marking as saved with an empty path keeps the path the tab already has.
    EXPECT_EQ(record()->path, "/d/a.ovbin");
    // The save was made at text height 1. The steps to 2 and 3 leave the history at heights 1, 2,
    // 3; the step to 4 pushes out the saved checkpoint, and after 5 the history holds 3, 4, 5.
    // Undo can then go back twice, and neither stop is the saved state.
    for (int i = 2; i < 6; ++i) {
        live.textHeight = i;
        ASSERT_TRUE(s.commitIfChanged("step", nullptr));
    }
    while (s.undo(nullptr, nullptr)) EXPECT_TRUE(record()->modified());
    ASSERT_TRUE(s.markSaved({}, L""));
    EXPECT_FALSE(record()->modified());
    // The serial is overwritten by hand to show that updateActiveSerials reads it back from the
    // checkpoint at the cursor. It then equals the saved serial again.
    record()->currentSerial = 0;
    ASSERT_TRUE(s.updateActiveSerials());
    EXPECT_FALSE(record()->modified());
}

// The block edit stack is not rewound by undo. Entries are kept from the bottom up as long as each
// one still exists and fits the one below it.
TEST(DocumentSessionControllerTest, BlockEditStackKeepsWhatStillExists) {
    Document live;
    const std::uint64_t line[] = {live.geometry.addLine({0, 0}, {1, 1}, {})};
    const std::uint32_t inner = live.blocks.define("IN", line);
    const std::uint32_t outer = live.blocks.defineEmpty("OUT", "", {});
    // OUT contains IN through this component. That makes mid, an instance of IN created under top
    // through comp, a nested instance, while other is an instance of IN with no parent.
    const std::uint64_t comp = live.blocks.addBlockComponent(outer, inner, {}, "");
    const std::uint64_t top = live.blocks.instantiate(outer, {}, 0, 0, "");
    const std::uint64_t mid = live.blocks.instantiate(inner, {}, top, comp, "");
    const std::uint64_t other = live.blocks.instantiate(inner, {}, 0, 0, "");
    DocumentSessionController s(live);
    ASSERT_TRUE(s.initialize(L"", {}, {}, nullptr));
    // Created after the baseline, so one undo removes this instance, while the three above survive
    // it.
    const std::uint64_t extra = live.blocks.instantiate(inner, {}, 0, 0, "");
    ASSERT_TRUE(s.commitIfChanged("extra", nullptr));

    // All four entries survive the undo, so what drops the last one is nesting alone. A repeated
    // entry such as the second mid is accepted.
    live.blockEditStack = {top, mid, mid, other};  // other is not nested in mid: dropped
    ASSERT_TRUE(s.undo(nullptr, nullptr));
    EXPECT_EQ(live.blockEditStack, (Ids{top, mid, mid}));

    ASSERT_TRUE(s.redo(nullptr, nullptr));
    // Once the bottom entry is gone, what lies above it goes too, even though top itself still
    // exists.
    live.blockEditStack = {extra, top};
    ASSERT_TRUE(s.undo(nullptr, nullptr));  // extra is gone again
    EXPECT_TRUE(live.blockEditStack.empty());

    // The cursor is at the baseline, so undo fails and must not trim the stack.
    live.blockEditStack = {top};
    std::string error;
    EXPECT_FALSE(s.undo(nullptr, &error));
    EXPECT_EQ(error, "nothing to undo");
    EXPECT_EQ(live.blockEditStack, (Ids{top}));
}

// Undo removes entities but does not hand their ids back. The id counters therefore have to travel
// with the tab, because a snapshot's contents alone would not show which ids were used.
TEST(DocumentSessionControllerTest, IdsOfUndoneStepsStayUsedAcrossSwitchAndClose) {
    Document live;
    DocumentSessionController s(live);
    ASSERT_TRUE(s.initialize(L"A", {}, {}, nullptr));
    const std::uint64_t used = live.geometry.addLine({0, 0}, {1, 1}, {});
    const std::uint32_t def = live.blocks.defineEmpty("D", "", {});
    ASSERT_TRUE(s.commitIfChanged("add", nullptr));
    ASSERT_TRUE(s.undo(nullptr, nullptr));
    const std::uint64_t b = s.open(Document(), L"B", {}, {}, {}, "B", nullptr);

    // Back to A: its snapshot holds no entity, yet the undone id stays used.
    ASSERT_TRUE(s.switchTo(1, {}, nullptr, nullptr));
    // With counters rebuilt from the empty snapshot, the first new line could get the undone
    // line's id again.
    EXPECT_GT(live.geometry.addLine({0, 0}, {2, 2}, {}), used);
    EXPECT_GT(live.blocks.defineEmpty("E", "", {}), def);

    // The same through closing the active tab onto A.
    ASSERT_TRUE(s.switchTo(b, {}, nullptr, nullptr));
    ASSERT_TRUE(s.close(b, {}, nullptr, nullptr, nullptr));
    // The line added after the first switch took at least used + 1, so a larger id shows that
    // closing a tab carries the counters too.
    EXPECT_GT(live.geometry.addLine({0, 0}, {3, 3}, {}), used + 1);
}

// One tab of the reference model: the encoded states its history holds, the cursor, and every id its
// drawing ever handed out.
struct ReferenceTab {
    // The live drawing must equal states[cursor] after each step. The id sets below only grow:
    // neither undo nor erasing takes an id out of them.
    std::vector<std::vector<unsigned char>> states;
    std::size_t cursor = 0;
    std::set<std::uint64_t> entities, definitions, components, instances;

    // Ids that came with the sample drawing count as used too, so a new id that collides with one
    // of them is caught.
    void noteExisting(const Document& d) {
        for (const std::uint64_t id : d.geometry.entityIds()) entities.insert(id);
        for (const BlockDefinition& def : d.blocks.definitions) {
            definitions.insert(def.id);
            for (const BlockComponent& c : def.components) components.insert(c.id);
        }
        for (const BlockInstance& i : d.blocks.instances) instances.insert(i.id);
    }
};

// Records the id as it checks it, so asking twice about the same id fails the second time. Zero
// stands for no object and is refused.
bool fresh(std::set<std::uint64_t>& used, std::uint64_t id) { return id != 0 && used.insert(id).second; }

// Runs random operations on the controller and on a simple model side by side and compares them
// after each step. A failed ASSERT leaves only this function, so the caller has to look for the
// failure itself.
void randomRun(unsigned seed) {
    // A short history makes the random edits run into the limit and drop old checkpoints.
    constexpr std::uint64_t kMax = 6;
    std::mt19937 rng(seed);
    // Gives an index from 0 to n - 1. n must not be 0, because n - 1 would wrap around; the
    // callers below check for that first.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };

    Document live = sampleDrawing(2);
    DocumentSessionController s(live, kMax);
    ASSERT_TRUE(s.initialize(L"", {}, {}, nullptr));
    std::map<std::uint64_t, ReferenceTab> ref;
    std::vector<std::uint64_t> mru{1};
    ref[1].states = {fingerprint(live)};
    ref[1].noteExisting(live);
    std::uint64_t nextTab = 2;

    for (int step = 0; step < 250; ++step) {
        const std::uint64_t active = mru.front();
        // The tab active before the operation. Closing may erase this entry from the map, so
        // branches that switch, open or close turn the commit off and the reference is not used
        // again.
        ReferenceTab& tab = ref[active];
        // An operation whose condition does not hold, such as opening with four tabs already open,
        // falls through without an edit. The commit below then runs on an unchanged drawing and
        // must add nothing.
        const std::size_t op = pick(10);
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " + std::to_string(op));
        bool commit = true;
        if (op == 0 || op == 1) {
            const double x = static_cast<double>(pick(1000));
            ASSERT_TRUE(fresh(tab.entities, live.geometry.addLine({x, 0}, {x, 1}, {}))) << "entity id reused";
        } else if (op == 2) {
            // Only entities that no block uses may go.
            std::set<std::uint64_t> inBlocks;
            for (const BlockDefinition& d : live.blocks.definitions)
                for (const BlockComponent& c : d.components) inBlocks.insert(c.entityId);
            std::vector<std::uint64_t> free;
            for (const std::uint64_t id : live.geometry.entityIds())
                if (!inBlocks.count(id)) free.push_back(id);
            if (!free.empty()) live.geometry.erase(free[pick(free.size())]);
        } else if (op == 3) {
            const std::uint64_t e = live.geometry.addLine({0, 0}, {1, 0}, {});
            ASSERT_TRUE(fresh(tab.entities, e)) << "entity id reused";
            const std::uint32_t def = live.blocks.defineEmpty("D", "", {});
            ASSERT_TRUE(fresh(tab.definitions, def)) << "definition id reused";
            ASSERT_TRUE(fresh(tab.components, live.blocks.addEntityComponent(def, e, "LINE", "")))
                << "component reused";
            const std::uint64_t inst = live.blocks.instantiate(def, {{1, 1}, {1, 0}, {0, 1}}, 0, 0, "");
            ASSERT_TRUE(fresh(tab.instances, inst)) << "instance id reused";
        } else if (op == 4) {
            // With only three possible values the spacing is often set to what it already was,
            // which tests the commit without a change.
            live.snapSpacing = static_cast<double>(1 + pick(3));
        } else if (op == 5 || op == 6) {
            commit = false;
            const bool back = op == 5;
            // With three states and the cursor at 2, undo is possible and redo is not. At either
            // end the controller must refuse and the model's cursor stays.
            const bool possible = back ? tab.cursor > 0 : tab.cursor + 1 < tab.states.size();
            std::string error;
            ASSERT_EQ(back ? s.undo(nullptr, &error) : s.redo(nullptr, &error), possible) << error;
            if (possible) tab.cursor = back ? tab.cursor - 1 : tab.cursor + 1;
        } else if (op == 7 && mru.size() > 1) {
            commit = false;
            // Skips the front of the order, so the target is not the active tab.
            const std::uint64_t target = mru[1 + pick(mru.size() - 1)];
            ASSERT_TRUE(s.switchTo(target, {}, nullptr, nullptr));
            mru.erase(std::find(mru.begin(), mru.end(), target));
            mru.insert(mru.begin(), target);
        } else if (op == 8 && ref.size() < 4) {
            commit = false;
            Document opened = sampleDrawing(1 + pick(3));
            ReferenceTab added;
            // The fingerprint and the ids must be taken before the drawing is moved into the
            // controller.
            added.states = {fingerprint(opened)};
            added.noteExisting(opened);
            ASSERT_EQ(s.open(std::move(opened), L"", {}, {}, {}, "open", nullptr), nextTab);
            ref[nextTab] = std::move(added);
            mru.insert(mru.begin(), nextTab++);
        } else if (op == 9 && mru.size() > 1) {
            commit = false;
            // May pick the active tab or another one. In both cases the front of the remaining
            // order is the tab to be active next: closing 3 in {3, 2, 1} gives 2, closing 2 gives
            // 3.
            const std::uint64_t closing = mru[pick(mru.size())];
            std::uint64_t next = 0;
            ASSERT_TRUE(s.close(closing, {}, nullptr, &next, nullptr));
            mru.erase(std::find(mru.begin(), mru.end(), closing));
            ref.erase(closing);
            ASSERT_EQ(next, mru.front());
        }
        if (commit) {
            ASSERT_TRUE(s.commitIfChanged("edit", nullptr));
            std::vector<unsigned char> now = fingerprint(live);
            if (now != tab.states[tab.cursor]) {
                // A new state discards the states that could be redone. With five states and the
                // cursor at 2, three are kept, the new one becomes the fourth and the cursor moves
                // to 3. Past the limit the oldest state goes.
                tab.states.resize(tab.cursor + 1);
                tab.states.push_back(std::move(now));
                if (tab.states.size() > kMax) tab.states.erase(tab.states.begin());
                tab.cursor = tab.states.size() - 1;
            }
        }

        // Looked up afresh, because the step may have made another tab active.
        const ReferenceTab& current = ref.at(mru.front());
        ASSERT_EQ(s.tabs.mruOrder, mru);
        ASSERT_EQ(fingerprint(live), current.states[current.cursor]);
        const TransactionJournal* j = s.activeJournal();
        ASSERT_EQ(j->checkpoints.size(), current.states.size());
        ASSERT_EQ(j->cursor, current.cursor);
        ASSERT_EQ(s.tabs.record(mru.front())->currentSerial, j->checkpoints[j->cursor].sequence);
    }
}

TEST(DocumentSessionControllerTest, RandomizedAgainstAReferenceModel) {
    // The same seed can give a different run with another standard library, since the results of
    // uniform_int_distribution are not fixed by the C++ standard.
    for (const unsigned seed : {1u, 2u, 3u, 20260915u}) {
        randomRun(seed);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace ov
