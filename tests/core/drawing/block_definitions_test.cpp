// Block definitions: identity, serial, names and labels, clearances, marks and the definition graph.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_test_support.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

using testing::dumpState;
using testing::translation;

// Checks block definitions on their own, without any instance: how ids and the serial advance, how
// names are compared, qualified and labelled, and which edits are refused. Setters return whether
// the request holds afterwards, so repeating a value succeeds without raising the serial, while a
// refusal must leave the dumped state as it was. The later tests treat definitions as a graph
// whose edges are block components, covering the depth limit of the dependency search, cycles and
// missing children.
const std::string kSeg = "XR$0123456789ABCDEF$";  // one qualification segment

TEST(BlockDefinitionsTest, IdsSerialAndStampAdvanceFromOne) {
    BlockManager m;
    EXPECT_EQ(m.serial, 1u);
    // Draws a stamp just before the change, so the manager's stamp must come out larger than it.
    const std::uint64_t stampBefore = nextMutationStamp();
    const std::uint32_t a = m.defineEmpty("A", "1F", {2, 3});
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(m.serial, 2u);
    EXPECT_GT(m.mutationStamp, stampBefore);
    EXPECT_EQ(m.defineEmpty("B", "", {}), 2u);
    const BlockDefinition* d = m.definition(a);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->handle, "1F");
    EXPECT_EQ(d->basePoint, (Vec2{2, 3}));
    EXPECT_EQ(d->clearance.sides, (std::array<float, 4>{100, 100, 100, 100}));
    EXPECT_EQ(d->clearance.defaultClearance, 50.0f);
    EXPECT_FALSE(d->boundsValid || d->titleBlock || d->externalReference || d->overlay);
    EXPECT_EQ(m.definition(0), nullptr);
    EXPECT_EQ(m.definition(99), nullptr);

    // The serial never returns to 0.
    m.serial = UINT64_MAX;
    m.touch();
    EXPECT_EQ(m.serial, 1u);
}

TEST(BlockDefinitionsTest, DefineAddsOneEntityComponentPerIdInOrder) {
    BlockManager m;
    // Entity 7 appears twice, to show that ids are neither merged nor sorted: three ids give three
    // components.
    const std::vector<std::uint64_t> ids{7, 5, 7};
    const std::uint32_t d = m.define("W", ids);
    const BlockDefinition* def = m.definition(d);
    EXPECT_EQ(def->entities, ids);
    ASSERT_EQ(def->components.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Component ids start at 1 and follow the order of the list.
        EXPECT_EQ(def->components[i].id, i + 1);
        EXPECT_EQ(def->components[i].kind, BlockComponent::kEntity);
        EXPECT_EQ(def->components[i].entityId, ids[i]);
        EXPECT_EQ(def->components[i].clip.revision, 1u);
        EXPECT_EQ(def->components[i].clip.state, 0u);
    }
    const std::uint32_t t = m.defineTitleBlock("TB", ids);
    EXPECT_TRUE(m.definition(t)->titleBlock);

    // The store overload sets the clearance and computes bounds.
    GeometryStore store;
    const std::uint64_t line = store.addLine({0, 0}, {4, 2}, {});
    const std::vector<std::uint64_t> one{line};
    const std::uint32_t s = m.define("S", one, store, 25.0f);
    EXPECT_EQ(m.definition(s)->clearance.sides, (std::array<float, 4>{25, 25, 25, 25}));
    EXPECT_EQ(m.definition(s)->clearance.defaultClearance, 25.0f);
    EXPECT_TRUE(m.definition(s)->boundsValid);
    // The order is minimum x, minimum y, maximum x, maximum y, taken from the line between (0, 0)
    // and (4, 2).
    EXPECT_EQ(m.definition(s)->bounds, (std::array<float, 4>{0, 0, 4, 2}));
    // A negative clearance is ignored and the default of 50 stays, whereas 25 above was written to
    // all four sides.
    EXPECT_EQ(m.definition(m.define("N", one, store, -1.0f))->clearance.defaultClearance, 50.0f);
}

TEST(BlockDefinitionsTest, NameLookupFoldsAsciiCaseOnlyAndFindsTheFirst) {
    BlockManager m;
    const std::uint32_t door = m.defineEmpty("DOOR", "", {});
    // Two names that differ only in case may coexist, so a lookup that ignores case can match both
    // and has to settle on the first.
    const std::uint32_t door2 = m.defineEmpty("door", "", {});
    m.defineEmpty(kSeg + "WALL", "", {});
    EXPECT_NE(door, door2);
    ASSERT_NE(m.definitionByName("Door"), nullptr);
    EXPECT_EQ(m.definitionByName("Door")->id, door);
    // The qualification is part of the name: the bare form does not find the definition, the full
    // form with another case does.
    EXPECT_EQ(m.definitionByName("wall"), nullptr);
    ASSERT_NE(m.definitionByName(kSeg + "wall"), nullptr);
    EXPECT_EQ(m.definitionByName("\xC3\xA9"), nullptr);
    m.defineEmpty("\xC3\xA9", "", {});
    // The capital form of the same letter differs in its second byte, 89 against A9. Only ASCII
    // letters are folded, so it is not found.
    EXPECT_EQ(m.definitionByName("\xC3\x89"), nullptr);
}

TEST(BlockDefinitionsTest, QualifiedNamesAndDisplayLabels) {
    struct Case {
        std::string name;
        std::string unqualified;
        bool anonymous;
    };
    // A segment is XR$, sixteen characters and a closing $, 3 + 16 + 1 = 20 in all. Leading
    // segments are removed repeatedly, and what remains is anonymous if it is empty or starts with
    // an asterisk.
    const std::vector<Case> names{
        {kSeg + kSeg + "WALL", "WALL", false},
        {kSeg, "", true},
        {"*U3", "*U3", true},
        {"", "", true},
        {kSeg + "*D1", "*D1", true},
        {"XR$0123456789ABCDE$", "XR$0123456789ABCDE$", false},    // 19 characters: not a segment
        {"XR$0123456789ABCDEFG", "XR$0123456789ABCDEFG", false},  // 20th character is not "$"
    };
    for (const Case& c : names) {
        EXPECT_EQ(blockUnqualifiedName(c.name), c.unqualified) << c.name;
        EXPECT_EQ(blockNameIsAnonymous(c.name), c.anonymous) << c.name;
    }
    // With no handle the numeric id 7 goes into the brackets, and with no source name the word
    // Anonymous takes its place.
    EXPECT_EQ(blockDisplayLabel("", "", 7, ""), "Anonymous / <unnamed> [7]");
    EXPECT_EQ(blockDisplayLabel("*U3", "1A", 4, "Door"), "Door / *U3 [1A]");
    // A named block is labelled with its full name, qualification included; handle, id and source
    // are ignored.
    EXPECT_EQ(blockDisplayLabel(kSeg + "WALL", "9", 2, "X"), kSeg + "WALL");

    BlockManager m;
    const std::uint32_t door = m.defineEmpty("Door", "", {});
    const std::uint32_t u = m.defineEmpty("*U12", "2B", {});
    ASSERT_TRUE(m.setDefinitionDynamicSource(u, door));
    // The manager looks up the source's name itself, so the label follows from the link set above.
    EXPECT_EQ(m.definitionLabel(u), "Door / *U12 [2B]");
    EXPECT_EQ(m.definitionLabel(door), "Door");
    EXPECT_EQ(m.definitionLabel(42), "<missing-definition>");
}

TEST(BlockDefinitionsTest, RenameRefusesEmptyAndExactCollisionsAndKeepsDynamicSourcesNamed) {
    BlockManager m;
    const std::uint32_t a = m.defineEmpty("Door", "", {});
    const std::uint32_t b = m.defineEmpty("Window", "", {});
    const std::uint32_t v = m.defineEmpty("*U1", "", {});
    ASSERT_TRUE(m.setDefinitionDynamicSource(v, a));
    const std::uint64_t serial = m.serial;
    // Renaming to the present name succeeds, but is no change and leaves the serial alone.
    EXPECT_TRUE(m.renameDefinition(a, "Door"));
    EXPECT_EQ(m.serial, serial);

    const std::string before = dumpState(m);
    EXPECT_FALSE(m.renameDefinition(a, ""));
    EXPECT_FALSE(m.renameDefinition(b, "Door"));
    EXPECT_FALSE(m.renameDefinition(a, "*X"));  // a variant names it as its source
    EXPECT_FALSE(m.renameDefinition(99, "Z"));
    EXPECT_EQ(dumpState(m), before);

    // Door and DOOR count as different here, although a lookup by name would treat them as equal
    // and return the first.
    EXPECT_TRUE(m.renameDefinition(b, "DOOR"));  // the collision test is case-sensitive
    EXPECT_EQ(m.definition(b)->name, "DOOR");
    EXPECT_GT(m.serial, serial);
    EXPECT_FALSE(m.renameDefinition(b, "*U1"));  // anonymous names collide too
    EXPECT_TRUE(m.renameDefinition(b, "*U2"));
}

TEST(BlockDefinitionsTest, ClearancesPresetsAndExternalReferenceMarks) {
    BlockManager m;
    const std::uint32_t d = m.defineEmpty("A", "", {});
    const std::uint64_t serial = m.serial;
    // A negative value is refused here, while 0 is valid and sets the four sides as well as the
    // default.
    EXPECT_FALSE(m.setDefaultClearance(d, -1.0f));
    EXPECT_EQ(m.serial, serial);
    EXPECT_TRUE(m.setDefaultClearance(d, 0.0f));
    EXPECT_EQ(m.definition(d)->clearance.sides, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(m.definition(d)->clearance.defaultClearance, 0.0f);

    struct Preset {
        std::uint8_t value;
        std::array<float, 4> sides;
        float def;
    };
    for (const Preset& p :
         {Preset{0, {100, 100, 100, 100}, 50}, Preset{1, {100, 100, 50, 700}, 50}, Preset{2, {0, 0, 0, 6000}, 0},
          Preset{3, {0, 0, 0, 0}, 0}, Preset{9, {100, 100, 100, 100}, 50}}) {
        // The presets run one after another on the same definition, so each must overwrite all
        // five values. The unknown value 9 gives the same result as 0.
        ASSERT_TRUE(m.applyClearancePreset(d, static_cast<ClearancePreset>(p.value)));
        EXPECT_EQ(m.definition(d)->clearance.sides, p.sides) << int(p.value);
        EXPECT_EQ(m.definition(d)->clearance.defaultClearance, p.def) << int(p.value);
    }
    // Setting the whole clearance stores the numbers as given, negative ones included, unlike the
    // call for the default alone.
    EXPECT_TRUE(m.setClearance(d, BlockClearance{{-5, 1, 2, 3}, -7}));
    EXPECT_EQ(m.definition(d)->clearance.defaultClearance, -7.0f);
    EXPECT_FALSE(m.setClearance(77, {}));

    // Overlay and path only have meaning on an external reference, so with the first flag off both
    // are dropped even though they were passed.
    EXPECT_TRUE(m.setDefinitionExternalReference(d, false, true, "x.dwg"));
    EXPECT_FALSE(m.definition(d)->overlay);
    EXPECT_TRUE(m.definition(d)->externalPath.empty());
    EXPECT_TRUE(m.setDefinitionExternalReference(d, true, true, "plans/x.dwg"));
    EXPECT_TRUE(m.definition(d)->externalReference && m.definition(d)->overlay);
    EXPECT_EQ(m.definition(d)->externalPath, "plans/x.dwg");
    const std::uint64_t s2 = m.serial;
    EXPECT_TRUE(m.setDefinitionExternalReference(d, true, true, "plans/x.dwg"));
    EXPECT_EQ(m.serial, s2);
    EXPECT_TRUE(m.setDefinitionBasePoint(d, {1, 2}));
    EXPECT_FALSE(m.setDefinitionBasePoint(5, {1, 2}));
}

TEST(BlockDefinitionsTest, OnlyAnonymousDefinitionsBecomeVariantsOfNamedSources) {
    BlockManager m;
    const std::uint32_t door = m.defineEmpty("DOOR", "", {});
    const std::uint32_t named = m.defineEmpty("WINDOW", "", {});
    const std::uint32_t u12 = m.defineEmpty("*U12", "", {});
    // Anonymous once its leading segment is removed, so it may become a variant just like the
    // plain *U12.
    const std::uint32_t u13 = m.defineEmpty(kSeg + "*U13", "", {});
    const std::uint32_t anonSource = m.defineEmpty("*U14", "", {});
    const std::string before = dumpState(m);
    EXPECT_FALSE(m.setDefinitionDynamicSource(named, door));      // a named definition is no variant
    EXPECT_FALSE(m.setDefinitionDynamicSource(u12, u12));         // itself
    EXPECT_FALSE(m.setDefinitionDynamicSource(u12, 99));          // unknown source
    EXPECT_FALSE(m.setDefinitionDynamicSource(u12, anonSource));  // anonymous source
    EXPECT_FALSE(m.setDefinitionDynamicSource(99, door));
    EXPECT_EQ(dumpState(m), before);
    EXPECT_TRUE(m.setDefinitionDynamicSource(u12, door));
    EXPECT_TRUE(m.setDefinitionDynamicSource(u13, door));
    EXPECT_FALSE(m.setDefinitionDynamicSource(anonSource, u12));  // a variant is no source
    const std::uint64_t serial = m.serial;
    // Setting the same source again succeeds without raising the serial.
    EXPECT_TRUE(m.setDefinitionDynamicSource(u12, door));
    EXPECT_EQ(m.serial, serial);
    // Door is a named definition and could not be given a source, yet clearing is accepted because
    // 0 asks for no link.
    EXPECT_TRUE(m.setDefinitionDynamicSource(door, 0));  // clearing always succeeds
    EXPECT_TRUE(m.setDefinitionDynamicSource(u12, 0));
    EXPECT_EQ(m.definition(u12)->dynamicSource, 0u);
}

TEST(BlockDefinitionsTest, DependencySearchStopsBelowSixtyFiveLevels) {
    BlockManager m;
    std::vector<std::uint32_t> chain;
    for (int i = 0; i < 70; ++i) chain.push_back(m.defineEmpty("L" + std::to_string(i), "", {}));
    // Seventy definitions joined by 69 placements, so the distance between two of them is simply
    // the difference of their indexes.
    for (int i = 0; i + 1 < 70; ++i) ASSERT_NE(m.addBlockComponent(chain[i], chain[i + 1], {}, ""), 0u);
    EXPECT_TRUE(m.definitionDependsOn(chain[0], chain[0], 0));
    EXPECT_TRUE(m.definitionDependsOn(chain[0], chain[1], 0));
    // Index 65 lies 65 levels down and is still found; 66 is one too deep. Starting at index 3,
    // the same target is only 63 levels away.
    EXPECT_TRUE(m.definitionDependsOn(chain[0], chain[65], 0));
    EXPECT_FALSE(m.definitionDependsOn(chain[0], chain[66], 0));
    EXPECT_TRUE(m.definitionDependsOn(chain[3], chain[66], 0));
    // The last argument is the depth already used: starting at 65 leaves no level to descend, so
    // even a direct child is missed.
    EXPECT_FALSE(m.definitionDependsOn(chain[0], chain[1], 65));
    EXPECT_FALSE(m.definitionDependsOn(chain[5], chain[0], 0));
    EXPECT_FALSE(m.definitionDependsOn(0, chain[0], 0));
    // The cycle check is not bound by that limit and accepts the full chain of 70.
    EXPECT_TRUE(m.validateDefinitionGraphAcyclic());

    // A ladder where every level places the next twice: 2^60 paths, answered at once.
    BlockManager wide;
    std::vector<std::uint32_t> ladder;
    for (int i = 0; i < 61; ++i) ladder.push_back(wide.defineEmpty("W" + std::to_string(i), "", {}));
    for (int i = 0; i + 1 < 61; ++i) {
        wide.addBlockComponent(ladder[i], ladder[i + 1], translation(0, 0), "");
        wide.addBlockComponent(ladder[i], ladder[i + 1], translation(1, 0), "");
    }
    const std::uint32_t stranger = wide.defineEmpty("Z", "", {});
    // The target is not in the ladder, so the search must exhaust it. It can finish only if
    // definitions already visited are not searched again.
    EXPECT_FALSE(wide.definitionDependsOn(ladder[0], stranger, 0));
    // Placing the top inside the bottom would close a loop. The top reaches the bottom in 60
    // levels, within the search limit, so the loop is found and refused with 0.
    EXPECT_EQ(wide.addBlockComponent(ladder[60], ladder[0], {}, ""), 0u);
}

TEST(BlockDefinitionsTest, AcyclicityCheckFindsCyclesAndMissingChildren) {
    BlockManager m;
    EXPECT_TRUE(m.validateDefinitionGraphAcyclic());
    const std::uint32_t a = m.defineEmpty("A", "", {});
    const std::uint32_t b = m.defineEmpty("B", "", {});
    const std::uint32_t c = m.defineEmpty("C", "", {});
    ASSERT_NE(m.addBlockComponent(a, b, {}, ""), 0u);
    ASSERT_NE(m.addBlockComponent(a, c, {}, ""), 0u);
    ASSERT_NE(m.addBlockComponent(b, c, {}, ""), 0u);  // shared, not a cycle
    EXPECT_TRUE(m.validateDefinitionGraphAcyclic());

    BlockManager cyclic = m;
    EXPECT_EQ(cyclic.addBlockComponent(c, a, {}, ""), 0u);
    // The import variant accepts the very placement refused above, so imported data can contain
    // cycles and needs the separate check.
    ASSERT_NE(cyclic.addImportedBlockComponent(c, a, {}, ""), 0u);
    EXPECT_FALSE(cyclic.validateDefinitionGraphAcyclic());

    BlockManager missing = m;
    // Component 1 is the first one added, the placement of B in A. Writing to it directly bypasses
    // the checks of the add call.
    missing.mutableComponent(1)->definitionId = 77;
    EXPECT_FALSE(missing.validateDefinitionGraphAcyclic());
}

}  // namespace
}  // namespace ov
