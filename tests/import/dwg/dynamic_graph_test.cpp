// Variant links of anonymous blocks to their dynamic roots, and the dependency order of definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/dwg/dwg_staging.h"

namespace ov {
namespace {

// A staged definition; source is the index of the definition it is a variant of, and -1 means no
// link.
DwgStagedBlock block(std::string name, std::int32_t source = -1, std::string handle = {}) {
    DwgStagedBlock b;
    b.name = std::move(name);
    b.dynamicSource = source;
    b.handle = std::move(handle);
    return b;
}

// An insert of definition `block`. The owner is the index of the definition that contains it, and
// root names the dynamic root of the inserted block; -1 leaves either unset.
DwgStagedEntity insertOf(std::int32_t block, std::int32_t owner = -1, std::int32_t root = -1) {
    DwgStagedEntity e;
    e.type = dwg_staged::kInsert;
    e.block = block;
    e.ownerBlock = owner;
    e.dynamicRootBlock = root;
    return e;
}

// Two of the six names count as anonymous: "*U12", and "*u7" behind its prefix, so the letter's
// case does not matter. A bare "*", a prefix with nothing after it, "*D3" and a plain name do not
// count. Neither of the two has a link, hence two unresolved variants.
TEST(DwgDynamicGraph, AnonymousNamesAfterXrefPrefixes) {
    DwgStagingDocument d;
    d.blocks = {block("*U12"), block("XR$0123456789ABCDEF$*u7"),
                block("*"),    block("XR$0123456789ABCDEF$"),
                block("*D3"),  block("DOOR")};
    const DwgDynamicGraph g = inspectDwgDynamicGraph(d);
    EXPECT_EQ(g.anonymousDefinitions, 2u);
    EXPECT_EQ(g.unresolvedVariants, 2u);
    EXPECT_EQ(g.resolvedVariants, 0u);

    const DwgDynamicGraph none = inspectDwgDynamicGraph(DwgStagingDocument{});
    EXPECT_TRUE(none.order.empty() && none.dynamicRoot.empty());
    EXPECT_EQ(none.anonymousDefinitions + none.sourceMappings + none.cycleMembers, 0u);
}

TEST(DwgDynamicGraph, ChainsCyclesConflictsAndSelfLinks) {
    // roots[i] is the root expected for block i, with -1 for none. The numbers after it follow the
    // field order: mappings, resolved, unresolved, conflicts, cycle members.
    struct Case {
        const char* what;
        std::vector<DwgStagedBlock> blocks;
        std::vector<DwgStagedEntity> entities;
        std::vector<std::int32_t> roots;
        std::uint64_t mappings, resolved, unresolved, conflicts, cycleMembers;
    };
    // In the first chain *U2 points to *U1 and that to DOOR, so both get root 0. A chain must end
    // at a named block: if it ends at *U1, its link still counts as a mapping but both variants
    // stay unresolved. In the conflict case *U3 is given roots 0 and 1; both mappings count, yet
    // it gets no root. In the last case root 5 and block -3 lie outside the two blocks and are
    // ignored, which leaves one mapping.
    const Case cases[] = {
        {"a chain to a named block maps every variant on it",
         {block("DOOR"), block("*U1", 0), block("*U2", 1)},
         {},
         {-1, 0, 0},
         2,
         2,
         0,
         0,
         0},
        {"a chain ending at an anonymous block without a source",
         {block("*U1"), block("*U2", 0)},
         {},
         {-1, -1},
         1,
         0,
         2,
         0,
         0},
        {"a self link adds nothing", {block("*U1", 0)}, {}, {-1}, 0, 0, 1, 0, 0},
        {"two definitions naming each other", {block("*U1", 1), block("*U2", 0)}, {}, {-1, -1}, 2, 0, 2, 0, 2},
        {"a block link and a different insert link conflict",
         {block("DOOR"), block("WINDOW"), block("*U3", 0)},
         {insertOf(2, -1, 1)},
         {-1, -1, -1},
         2,
         0,
         1,
         1,
         0},
        {"the same link twice is no conflict",
         {block("DOOR"), block("*U3", 0)},
         {insertOf(1, -1, 0)},
         {-1, 0},
         2,
         1,
         0,
         0,
         0},
        {"an insert link alone maps the inserted variant",
         {block("DOOR"), block("*U9")},
         {insertOf(1, -1, 0), insertOf(1, -1, 5), insertOf(-3, -1, 0)},
         {-1, 0},
         1,
         1,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DwgStagingDocument d;
        d.blocks = c.blocks;
        d.entities = c.entities;
        const DwgDynamicGraph g = inspectDwgDynamicGraph(d);
        EXPECT_EQ(g.dynamicRoot, c.roots);
        EXPECT_EQ(g.sourceMappings, c.mappings);
        EXPECT_EQ(g.resolvedVariants, c.resolved);
        EXPECT_EQ(g.unresolvedVariants, c.unresolved);
        EXPECT_EQ(g.conflicts, c.conflicts);
        EXPECT_EQ(g.cycleMembers, c.cycleMembers);
    }
}

// order[i] is the rank of block i, not the i-th block to process. Handles compare as text: "1A"
// and "1B" come before "2", although 2 is the smallest as a number.
TEST(DwgDynamicGraph, RanksByHandleThenNameWithHostsAndRootsFirst) {
    DwgStagingDocument d;
    d.blocks = {block("C", -1, "2"), block("B", -1, "1B"), block("A", -1, "1A")};
    EXPECT_EQ(inspectDwgDynamicGraph(d).order, (std::vector<std::uint32_t>{2, 1, 0}));

    // Equal handles fall back to the name, compared as bytes ("Z" before "a", "a" before "ab").
    d.blocks = {block("ab", -1, "5"), block("a", -1, "5"), block("Z", -1, "5")};
    EXPECT_EQ(inspectDwgDynamicGraph(d).order, (std::vector<std::uint32_t>{2, 1, 0}));

    // Block 0 inserts block 1, and the variant 3 of root 2 comes after it, whatever their handles.
    d.blocks = {block("HOST", -1, "F0"), block("PART", -1, "01"), block("DOOR", -1, "E0"), block("*U4", 2, "00")};
    d.entities = {insertOf(1, 0)};
    const DwgDynamicGraph g = inspectDwgDynamicGraph(d);
    // HOST and DOOR wait for nothing, and DOOR goes first because E0 is below F0. That frees *U4,
    // whose 00 beats F0; then come HOST and PART. The ranks by index are therefore HOST 2, PART 3,
    // DOOR 0, *U4 1.
    EXPECT_EQ(g.order, (std::vector<std::uint32_t>{2, 3, 0, 1}));
    EXPECT_EQ(g.cycleMembers, 0u);

    // Blocks inserting each other cannot be ordered: they rank last, in index order, counted as cycle members.
    d.blocks = {block("A", -1, "1"), block("B", -1, "2"), block("C", -1, "3")};
    d.entities = {insertOf(1, 0), insertOf(0, 1)};
    const DwgDynamicGraph cyclic = inspectDwgDynamicGraph(d);
    // C takes rank 0 despite the highest handle, then A and B follow with 1 and 2.
    EXPECT_EQ(cyclic.order, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(cyclic.cycleMembers, 2u);
}

}  // namespace
}  // namespace ov
