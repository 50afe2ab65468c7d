/*
 * Checks the layer table by driving its public calls and comparing the results with worked-out
 * values. Tests of refused calls first copy the table, make the calls, and hand the copy and the
 * table to expectSameTable, so a call that returns failure after changing something is caught. Ids
 * from earlier creates feed later calls, which makes the order of calls within a test part of what
 * it proves. The numbers expected for new ids rest on every test starting from its own fresh
 * table.
 */
#include "core/drawing/layer_table.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// A refused call must leave every observable part of the table as it was.
void expectSameTable(const LayerTable& a, const LayerTable& b) {
    // Lookups by name and by id are compared besides the records, because the records could match
    // while a lookup gives another answer. Pass the expected table first: its records supply the
    // names and ids that are looked up in the second.
    EXPECT_EQ(a.records(), b.records());
    EXPECT_EQ(a.currentId(), b.currentId());
    EXPECT_EQ(a.nextId(), b.nextId());
    for (const LayerRecord& r : a.records()) {
        EXPECT_EQ(b.find(r.name), r.id);
        // The assertion guards the dereference below. It leaves only this helper, so the calling
        // test still runs on after a failure here.
        ASSERT_NE(b.view(r.id), nullptr);
        EXPECT_EQ(b.view(r.id)->name, r.name);
    }
}

// Fields other than id and name keep their defaults, so the replace tests vary nothing else.
LayerRecord layer(std::uint32_t id, std::string name) {
    LayerRecord r;
    r.id = id;
    r.name = std::move(name);
    return r;
}

TEST(LayerTableTest, NewTableHoldsOnlyLayerZeroWithDefaults) {
    const LayerTable t;
    ASSERT_EQ(t.records().size(), 1u);
    const LayerRecord& z = t.records()[0];
    EXPECT_EQ(z.id, 0u);
    EXPECT_EQ(z.name, "0");
    EXPECT_EQ(z.color, 0xFFFFFFu);
    EXPECT_EQ(z.linetype, "Continuous");
    EXPECT_TRUE(z.on && !z.frozen && !z.locked && z.plottable);
    EXPECT_EQ(z.sourceAci, -32768);
    EXPECT_FALSE(z.sourceTrueColor);
    EXPECT_EQ(z.sourceLineweight, -3);
    EXPECT_EQ(z.sourceTransparency, 0);
    EXPECT_TRUE(z.sourcePlotStyleHandle.empty());
    EXPECT_EQ(t.currentId(), 0u);
    EXPECT_EQ(t.current().id, 0u);

    LayerTable u;
    // Id 0 belongs to layer "0", so the first created layer gets 1.
    EXPECT_EQ(u.create("A"), 1u);
}

TEST(LayerTableTest, NamesCompareWithoutAsciiCaseAndKeepTheirCase) {
    LayerTable t;
    const auto walls = t.create("Walls");
    ASSERT_TRUE(walls);
    const LayerTable before = t;
    EXPECT_FALSE(t.create("WALLS"));
    EXPECT_FALSE(t.create(""));
    expectSameTable(before, t);
    EXPECT_EQ(t.find("walls"), walls);
    EXPECT_EQ(t.view(*walls)->name, "Walls");
    // Only ASCII letters fold: bytes above 0x7F are compared exactly.
    ASSERT_TRUE(t.create("\xC3\xA9t\xC3\xA9"));
    // The T folds but the accented letters differ in their second byte, 0xA9 against 0x89, so this
    // is a new name and not a clash. The mixed spelling below matches the first name only at its
    // start and the second only at its end, so it finds neither.
    EXPECT_TRUE(t.create("\xC3\x89T\xC3\x89"));
    EXPECT_FALSE(t.find("\xC3\xA9T\xC3\x89"));
}

TEST(LayerTableTest, IdsAreNeverReusedAndTheIdSpaceEnds) {
    LayerTable t;
    ASSERT_EQ(t.create("a"), 1u);
    ASSERT_EQ(t.create("b"), 2u);
    ASSERT_TRUE(t.erase(2));
    // The erased id 2 was the highest, yet the next one is 3: the counter does not fall back when
    // records go.
    EXPECT_EQ(t.create("c"), 3u);

    LayerTable full;
    // 0xFFFFFFFE is the highest id a layer can have. The counter then stands at 0xFFFFFFFF, which
    // is never handed out, so both ways of creating must refuse.
    ASSERT_TRUE(full.replace({layer(0, "0"), layer(0xFFFFFFFEu, "last")}, 0));
    ASSERT_EQ(full.nextId(), 0xFFFFFFFFu);
    const LayerTable before = full;
    EXPECT_FALSE(full.create("x"));
    EXPECT_TRUE(full.createMany({"x"}).empty());
    expectSameTable(before, full);

    LayerTable nearly;
    // Two ids remain here, 0xFFFFFFFD and 0xFFFFFFFE. Three names must fail as a whole instead of
    // creating the first two, while two names fit exactly and use up the space.
    ASSERT_TRUE(nearly.replace({layer(0, "0"), layer(0xFFFFFFFCu, "z")}, 0));
    LayerTable three = nearly;
    EXPECT_TRUE(three.createMany({"p", "q", "r"}).empty());
    expectSameTable(nearly, three);
    EXPECT_EQ(nearly.createMany({"p", "q"}), (std::vector<std::uint32_t>{0xFFFFFFFDu, 0xFFFFFFFEu}));
    EXPECT_FALSE(nearly.create("s"));
}

TEST(LayerTableTest, CreateManyIsAllOrNothing) {
    LayerTable t;
    ASSERT_TRUE(t.create("Existing"));
    const LayerTable before = t;
    // The lists hold a clash inside the batch, an empty name after a good one, a clash with a
    // stored name, and no names at all. The good name in front must not stay behind.
    for (const std::vector<std::string>& names :
         std::vector<std::vector<std::string>>{{"A", "a"}, {"A", ""}, {"B", "EXISTING"}, {}}) {
        EXPECT_TRUE(t.createMany(names).empty());
        expectSameTable(before, t);
    }
    const auto ids = t.createMany({"X", "Y"});
    // "Existing" has id 1, and the refused batches consumed no ids, so these start at 2.
    ASSERT_EQ(ids, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(t.records().back().name, "Y");
    EXPECT_EQ(t.find("x"), 2u);
}

TEST(LayerTableTest, RenameRules) {
    LayerTable t;
    const auto walls = *t.create("Walls");
    const auto doors = *t.create("Doors");
    const LayerTable before = t;
    EXPECT_FALSE(t.rename(0, "Zero"));
    EXPECT_FALSE(t.rename(walls, "DOORS"));
    EXPECT_FALSE(t.rename(walls, ""));
    EXPECT_FALSE(t.rename(99, "Other"));
    expectSameTable(before, t);

    // The layer's own old name must not count as a clash here.
    EXPECT_TRUE(t.rename(walls, "walls"));  // a change of case only
    EXPECT_EQ(t.view(walls)->name, "walls");
    EXPECT_EQ(t.find("WALLS"), walls);
    EXPECT_TRUE(t.rename(doors, "Openings"));
    EXPECT_FALSE(t.find("Doors"));
    EXPECT_EQ(t.find("openings"), doors);
    EXPECT_TRUE(t.create("Doors"));  // the old name is free again
}

TEST(LayerTableTest, EraseRefusesLayerZeroAndTheCurrentLayer) {
    LayerTable t;
    const auto a = *t.create("A");
    const auto b = *t.create("B");
    const auto c = *t.create("C");
    ASSERT_TRUE(t.setCurrent(b));
    const LayerTable before = t;
    EXPECT_FALSE(t.erase(0));
    EXPECT_FALSE(t.erase(b));
    EXPECT_FALSE(t.erase(42));
    // Layer a could be erased alone; one refused id in the list has to keep it in place.
    EXPECT_FALSE(t.eraseMany({a, 0}));
    EXPECT_FALSE(t.eraseMany({a, b}));
    EXPECT_FALSE(t.eraseMany({a, 42}));
    EXPECT_FALSE(t.eraseMany({}));
    expectSameTable(before, t);

    EXPECT_TRUE(t.eraseMany({a, c, a}));  // repeats are allowed
    // Layer b moves from index 2 to index 1, so the lookups below also show that they follow the
    // shift.
    ASSERT_EQ(t.records().size(), 2u);
    EXPECT_EQ(t.records()[1].id, b);
    EXPECT_EQ(t.find("B"), b);
    EXPECT_FALSE(t.find("A"));
    EXPECT_FALSE(t.view(c));
}

TEST(LayerTableTest, MoveToBottomKeepsTheOthersInOrder) {
    LayerTable t;
    const auto a = *t.create("A");
    const auto b = *t.create("B");
    EXPECT_FALSE(t.moveToBottom(9));
    const LayerTable before = t;
    EXPECT_TRUE(t.moveToBottom(b));
    expectSameTable(before, t);
    // Layer 0 can be moved like the others, so code must find it by id and not assume it is the
    // first record.
    EXPECT_TRUE(t.moveToBottom(0));
    ASSERT_EQ(t.records().size(), 3u);
    EXPECT_EQ(t.records()[0].id, a);
    EXPECT_EQ(t.records()[1].id, b);
    EXPECT_EQ(t.records()[2].id, 0u);
    EXPECT_EQ(t.view(0)->name, "0");
    EXPECT_EQ(t.find("0"), 0u);
}

TEST(LayerTableTest, CurrentLayerFlagsAndQueries) {
    LayerTable t;
    const auto a = *t.create("A");
    const auto f = *t.create("F");
    ASSERT_TRUE(t.setCurrent(a));
    // The current layer must stay on and thawed; setCurrent below enforces the same rule from the
    // other side. Locking is allowed.
    EXPECT_FALSE(t.setOn(a, false));
    EXPECT_FALSE(t.setFrozen(a, true));
    EXPECT_TRUE(t.setLocked(a, true));
    EXPECT_TRUE(t.view(a)->on);
    EXPECT_FALSE(t.view(a)->frozen);

    ASSERT_TRUE(t.setFrozen(f, true));
    EXPECT_FALSE(t.setCurrent(f));
    ASSERT_TRUE(t.setFrozen(f, false));
    // Thawed first, so that being off is the only reason for the next refusal.
    ASSERT_TRUE(t.setOn(f, false));
    EXPECT_FALSE(t.setCurrent(f));
    EXPECT_EQ(t.currentId(), a);
    EXPECT_FALSE(t.setCurrent(77));

    ASSERT_TRUE(t.setOn(f, true));
    ASSERT_TRUE(t.setFrozen(f, true));
    // A frozen layer that is on still counts as visible; freezing shows in editable and plottable
    // only.
    EXPECT_TRUE(t.visible(f));
    EXPECT_FALSE(t.editable(f));
    EXPECT_FALSE(t.plottable(f));
    EXPECT_FALSE(t.editable(a));  // locked
    EXPECT_TRUE(t.plottable(a));
    ASSERT_TRUE(t.setPlottable(a, false));
    EXPECT_FALSE(t.plottable(a));
    EXPECT_FALSE(t.visible(77));
    EXPECT_FALSE(t.setLocked(77, true));
    EXPECT_FALSE(t.setPlottable(77, true));
}

TEST(LayerTableTest, ColorLinetypeAndCurrentStyle) {
    LayerTable t;
    const auto a = *t.create("A");
    EXPECT_TRUE(t.setColor(a, 0x12345678));
    // Only the low 24 bits are kept: 0x12345678 loses its top byte 0x12.
    EXPECT_EQ(t.view(a)->color, 0x345678u);
    EXPECT_FALSE(t.setLinetype(a, ""));
    EXPECT_TRUE(t.setLinetype(a, "NoSuchLinetype"));
    EXPECT_EQ(t.view(a)->linetype, "NoSuchLinetype");
    EXPECT_FALSE(t.setColor(9, 0));

    ASSERT_TRUE(t.setCurrent(a));
    const EntityStyle s = t.currentStyle();
    EXPECT_EQ(s.color, 0x345678u);
    EXPECT_EQ(s.layer, a);
    EXPECT_EQ(s.flags, 0x0003);
    // Stays 0 although the layer names a linetype of its own.
    EXPECT_EQ(s.linetype, 0);
    EXPECT_EQ(s.linetypeScale, 1.0f);
    EXPECT_EQ(t.get(a)->name, "A");
    EXPECT_FALSE(t.get(9));
}

TEST(LayerTableTest, ReplaceValidatesBeforeItSwaps) {
    LayerTable t;
    ASSERT_TRUE(t.create("Keep"));
    const LayerTable before = t;
    // Each set breaks one rule. An id of 0xFFFFFFFF is refused because no next id would be left
    // above it.
    const std::vector<std::vector<LayerRecord>> bad{
        {},
        {layer(3, "x")},                                // no layer 0
        {layer(0, "0"), layer(2, "a"), layer(3, "A")},  // names clash without case
        {layer(0, "0"), layer(0xFFFFFFFFu, "top")},
        {layer(0, "0"), layer(2, "")},
        {layer(0, "0"), layer(2, "a"), layer(2, "b")},
    };
    for (const auto& records : bad) {
        EXPECT_FALSE(t.replace(records, 0));
        expectSameTable(before, t);
    }
    EXPECT_FALSE(t.replace({layer(0, "0"), layer(2, "a")}, 5));  // current layer missing
    expectSameTable(before, t);

    ASSERT_TRUE(t.replace({layer(0, "0"), layer(7, "Seven"), layer(4, "Four")}, 4));
    EXPECT_EQ(t.currentId(), 4u);
    EXPECT_EQ(t.find("seven"), 7u);
    EXPECT_EQ(t.records()[1].id, 7u);
    // The next id follows the highest one, 7, not the last record's 4.
    EXPECT_EQ(t.create("Next"), 8u);

    t.reset();
    expectSameTable(LayerTable(), t);
}

TEST(LayerTableTest, CopiesAreIndependent) {
    LayerTable t;
    const auto a = *t.create("A");
    LayerTable copy = t;
    ASSERT_TRUE(copy.rename(a, "B"));
    ASSERT_TRUE(copy.setColor(a, 0x010203));
    EXPECT_EQ(t.find("A"), a);
    EXPECT_FALSE(t.find("B"));
    EXPECT_EQ(t.view(a)->color, 0xFFFFFFu);
    EXPECT_EQ(copy.find("b"), a);
}

}  // namespace
}  // namespace ov
