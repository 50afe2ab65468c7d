// LOCK, UNLOCK, ISOLATE and SUCH on block instances and on the components of the block under edit, through
// the runtime with picks as the canvas sends them; FIND and SUCH on an imported drawing, then MOVE.
#include <gtest/gtest.h>

#include "import/dwg/semantic_store.h"

#include <algorithm>
#include <cmath>

#include "core/document/semantic_promotion.h"
#include "core/geometry/text_index.h"
#include "core/interaction/picking.h"
#include "core/interaction/similar_index.h"
#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

class SearchCommandsTest : public EditFixture {};

TEST_F(SearchCommandsTest, LockCountsInstancesAndComponentsThatChange) {
    const std::uint64_t component = addLine({0, 0}, {10, 0});
    const std::uint64_t first = addInstance({component}, {});
    const std::uint64_t second = addInstance({addLine({0, 5}, {10, 5})}, {{50, 0}, {1, 0}, {0, 1}});
    const std::uint64_t loose = addLine({0, 20}, {10, 20});
    ASSERT_TRUE(doc.blocks.setInstanceLocked(second, true));
    runTranscript(rt, {
                          line("LOCK").accepted().prompts("Select objects [CURRENT]:").active("LOCK"),
                          blockPick(first),
                          blockPick(second),
                          line("").accepted().changed().says("LOCK: 1 logical object(s) locked.").idle(),
                      });
    EXPECT_TRUE(doc.blocks.instance(first)->locked);
    EXPECT_EQ(doc.selectedBlockInstances, (std::vector<std::uint64_t>{first, second}));
    // The document's selection runs the command at once; the loose line was not locked and is not counted.
    doc.selectedEntities = {loose};
    runTranscript(rt, {line("UNLOCK").accepted().says("UNLOCK: 2 logical object(s) unlocked.").idle()});
    EXPECT_FALSE(doc.blocks.instance(second)->locked);

    // Inside a block edit the component's own flag is set, not its style.
    doc.selectedEntities.clear();
    doc.selectedBlockInstances.clear();
    doc.blockEditStack = {first};
    runTranscript(rt, {
                          line("LOCK").accepted(),
                          line(std::to_string(component)).accepted().says("LOCK: 1 logical object(s) locked."),
                      });
    const auto componentId = [&] {
        for (const BlockComponent& c : doc.blocks.definition(definitionOf(first))->components)
            if (c.entityId == component) return c.id;
        return std::uint64_t{0};
    }();
    EXPECT_TRUE(doc.blocks.component(componentId)->locked);
    EXPECT_EQ(doc.geometry.styleOf(component).flags & style_flags::kLocked, 0);
    runTranscript(rt, {line("UNLOCK").accepted().says("UNLOCK: 1 logical object(s) unlocked.")});
    EXPECT_FALSE(doc.blocks.component(componentId)->locked);
}

TEST_F(SearchCommandsTest, IsolateHidesEverythingElseUntilUnisolate) {
    const std::uint64_t a = addLine({0, 0}, {10, 0});
    const std::uint64_t b = addLine({0, 5}, {10, 5});
    const std::uint64_t instance = addInstance({addLine({0, 9}, {1, 9})}, {});
    runTranscript(
        rt, {
                line("ISOLATE").accepted(),
                line("").refused().says("ISOLATE requires selected object(s).").active("ISOLATE"),
                blockPick(instance),
                line("").accepted().changed().says("ISOLATE: showing 1 logical object(s).").idle(),
                line("UNISOLATE").accepted().says("UNISOLATE restored drawing visibility (1 isolated object(s))."),
            });
    doc.selectedEntities = {a};
    doc.selectedBlockInstances = {instance};
    runTranscript(rt, {line("IS").accepted().changed().says("ISOLATE: showing 2 logical object(s).").idle()});
    EXPECT_TRUE(doc.isolationActive);
    EXPECT_EQ(doc.isolatedEntities, (std::vector<std::uint64_t>{a}));
    EXPECT_EQ(doc.isolatedBlockInstances, (std::vector<std::uint64_t>{instance}));
    EXPECT_TRUE(doc.entitySelectable(a));
    EXPECT_FALSE(doc.entitySelectable(b));
    // b is hidden: SUCH on a finds only a, FIND and SELCRV see one line.
    doc.selectedEntities = {a};
    doc.selectedBlockInstances.clear();
    runTranscript(
        rt, {
                line("SUCH").accepted().says("SUCH: 1 match(es) [geometry-rmse] RMSE<=0.050 worst=0.000"),
                line("SELCRV").accepted().says("1 object(s) selected"),
                line("UNISOLATE").accepted().says("UNISOLATE restored drawing visibility (2 isolated object(s))."),
                line("SUCH").accepted().says("SUCH: 2 match(es) [geometry-rmse] RMSE<=0.050 worst=0.000"),
            });
    EXPECT_FALSE(doc.isolationActive);
    EXPECT_TRUE(doc.isolatedEntities.empty());
}

TEST_F(SearchCommandsTest, SuchOnABlockSelectsEveryInstanceOfItsDefinition) {
    const std::uint64_t first = addInstance({addLine({0, 0}, {10, 0})}, {});
    const std::uint32_t def = definitionOf(first);
    const std::uint64_t second = doc.blocks.instantiate(def, {{40, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    addInstance({addLine({0, 0}, {3, 0})}, {});
    doc.selectedBlockInstances = {second};
    runTranscript(rt, {line("SUCH").accepted().changed().says("SUCH: 2 match(es) [block-definition]").idle()});
    EXPECT_EQ(doc.selectedBlockInstances, (std::vector<std::uint64_t>{first, second}));
    doc.selectedBlockInstances = {9999};
    runTranscript(rt, {line("SUCH").refused().says("SUCH found no similar geometry/block.").idle()});
    // The index is kept by the document and built again only after a change.
    ASSERT_TRUE(doc.similarIndex);
    const std::uint64_t builds = doc.similarIndex->builds;
    doc.selectedBlockInstances = {first};
    runTranscript(rt, {line("SUCH").accepted()});
    EXPECT_EQ(doc.similarIndex->builds, builds);
}

TEST_F(SearchCommandsTest, FindUsesTheDocumentsTextIndex) {
    const std::uint64_t t = doc.geometry.addText({0, 0}, "Pump P-101", 2.5, 0, styleOn(0));
    runTranscript(rt, {line("FIND p-1").accepted().unchanged().says("FIND: 1 object(s)").selects(1)});
    ASSERT_TRUE(doc.textIndex);
    EXPECT_EQ(doc.textIndex->stats().records, 1u);
    ASSERT_TRUE(doc.geometry.setTextContent(t, "Valve"));
    runTranscript(rt, {line("FIND p-1").accepted().says("FIND: 0 object(s)").selects(0),
                       line("FIND VALV").accepted().says("FIND: 1 object(s)")});
    EXPECT_EQ(doc.textIndex->stats().sourceRevision, doc.geometry.revision);
}

// Texts are found by what they read, not by the codes they were written with.
TEST_F(SearchCommandsTest, FindMatchesTheDecodedText) {
    doc.geometry.addText({0, 0}, "%%uTITLE%%u 45%%d", 2.5, 0, styleOn(0));
    doc.geometry.addText({0, 10}, "{\\C1;red} text\nline2 \\fArial|b1;bold\\S1^2;", 2.5, 0, styleOn(0), "", true);
    runTranscript(rt, {line("FIND title 45\xC2\xB0").accepted().says("FIND: 1 object(s)"),
                       line("FIND red text").accepted().says("FIND: 1 object(s)"),
                       line("FIND bold1/2").accepted().says("FIND: 1 object(s)"),
                       line("FIND %%u").accepted().says("FIND: 0 object(s)"),
                       line("FIND \\C1").accepted().says("FIND: 0 object(s)")});
}

// An imported drawing whose objects meet at their box centres: two concentric circles, and two texts at one
// point, the shorter drawn first.
class ImportedSearchMoveTest : public SearchCommandsTest {
protected:
    void SetUp() override {
        DwgStagingDocument stage;
        stage.sourceId = 0x66;
        stage.layers.emplace_back();
        auto add = [&](std::uint8_t type, Vec2 at) -> DwgStagedEntity& {
            DwgStagedEntity& e = stage.entities.emplace_back();
            e.type = type;
            e.point = at;
            return e;
        };
        add(dwg_staged::kCircle, {0, 0}).radius = 10;
        add(dwg_staged::kCircle, {0, 0}).radius = 0.5;
        for (const char* words : {"DOOR", "DOORWAY"}) {
            DwgStagedEntity& text = add(dwg_staged::kText, {0, 30});
            text.text = words;
            text.height = 1;
        }
        std::string error;
        doc.semanticStore = DwgStagedSemanticStore::create(std::move(stage), {doc.layers.currentId()}, &error);
        ASSERT_TRUE(doc.semanticStore) << error;
    }

    // Each native entity as its kind, point count and first point, sorted.
    std::vector<std::string> shapes() const {
        std::vector<std::string> out;
        for (const std::uint64_t id : doc.geometry.entityIds()) {
            const std::vector<Vec2> path = doc.geometry.pathPoints(id);
            Vec2 p = path.empty() ? Vec2{} : path.front();
            std::string kind = "path" + std::to_string(path.size());
            if (const auto t = doc.geometry.text(id)) p = t->position, kind = "text " + t->text;
            out.push_back(kind + " @" + std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ImportedSearchMoveTest, FindThenMoveMovesTheTextFound) {
    runTranscript(rt, {line("FIND way").accepted().says("FIND: 1 object(s)"), line("MOVE").accepted(),
                       line("0,0").accepted(), line("100,0").accepted().changed().says("MOVE complete").idle()});
    EXPECT_FALSE(doc.semanticStore);
    EXPECT_EQ(shapes(),
              (std::vector<std::string>{"path65 @1,0", "path65 @10,0", "text DOOR @0,30", "text DOORWAY @100,30"}));
}

TEST_F(ImportedSearchMoveTest, SuchThenMoveMovesTheCircleSelected) {
    const std::optional<DwgSemanticSelectionRef> big = nearestSemanticSelectable(doc, {10, 0}, 0.25);
    ASSERT_TRUE(big);
    doc.selectedImported = {*big};
    runTranscript(rt, {line("SUCH").accepted().says("SUCH: 1 match(es) [dwg-semantic-prototype]"),
                       line("MOVE 0,0 0,100").accepted().changed().says("MOVE complete").idle()});
    EXPECT_EQ(shapes(),
              (std::vector<std::string>{"path65 @1,0", "path65 @10,100", "text DOOR @0,30", "text DOORWAY @0,30"}));
}

}  // namespace
}  // namespace ov
