#pragma once
// The nested block fixture shared by the resolution and listing tests:
//
//   LEAF  entities: line L1 (0,0)-(1,1), text L2 tagged "TITLE"
//   MID   entities: text M tagged "TITLE"; c4 = LEAF at (10,0) with an active component clip;
//         c5 = LEAF at (20,0) carrying attribute values ("title" and "TITLE")
//   TOP   entity: line T (0,0)-(2,0); c7 = MID (its clip rejected, state 2); c8 = MID at (0,100);
//         c9 = TOP itself (a cycle, added as imported data)
//   *U7   a dynamic variant of MID; TB a title block; neither placed
//   I1    TOP at (1000,0) with an active instance clip
//     O1  MID standing for c8 at (0,200) with its own clip and an attribute that has a transform
//       O2  LEAF standing for c5 at (30,0), without attribute values
//   I2    MID mirrored, locked, with a disabled clip (state 0)

#include <cstdint>
#include <vector>

#include "block_test_support.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"

namespace ov::testing {

struct NestedBlocks {
    GeometryStore store;
    BlockManager m;
    std::uint64_t eL1 = 0, eL2 = 0, eM = 0, eT = 0;
    std::uint32_t leaf = 0, mid = 0, top = 0, variant = 0, titleBlock = 0;
    std::uint64_t c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0, c8 = 0, c9 = 0;
    std::uint64_t i1 = 0, o1 = 0, o2 = 0, i2 = 0;

    NestedBlocks() {
        eL1 = store.addLine({0, 0}, {1, 1}, {});
        eL2 = store.addText({0, 0}, "L2", 0.5, 0, {});
        eM = store.addText({0, 0}, "M", 0.5, 0, {});
        eT = store.addLine({0, 0}, {2, 0}, {});

        leaf = m.defineEmpty("LEAF", "", {});
        c1 = m.addEntityComponent(leaf, eL1, "LINE", "");
        c2 = m.addEntityComponent(leaf, eL2, "TEXT", "");
        m.setComponentAttributeTag(c2, "TITLE");

        mid = m.defineEmpty("MID", "2A", {0.5, 0});
        c3 = m.addEntityComponent(mid, eM, "TEXT", "");
        m.setComponentAttributeTag(c3, "TITLE");
        c4 = m.addBlockComponent(mid, leaf, translation(10, 0), "");
        m.setComponentClip(c4, true, false, rect(-1, -1, 2, 2));
        c5 = m.addBlockComponent(mid, leaf, translation(20, 0), "");
        const std::vector<BlockAttributeValue> compAttrs{{"title", "lower", false, {}},
                                                         {"TITLE", "comp-attr", false, {}}};
        m.setComponentAttributes(c5, compAttrs);

        top = m.defineEmpty("TOP", "", {});
        c6 = m.addEntityComponent(top, eT, "LINE", "");
        c7 = m.addBlockComponent(top, mid, {}, "");
        m.setComponentClip(c7, true, false, std::vector<Vec2>{{0, 0}, {1, 0}});
        c8 = m.addBlockComponent(top, mid, translation(0, 100), "");
        c9 = m.addImportedBlockComponent(top, top, {}, "");

        variant = m.defineEmpty("*U7", "7F", {});
        m.setDefinitionDynamicSource(variant, mid);
        const std::vector<std::uint64_t> none;
        titleBlock = m.defineTitleBlock("TB", none);

        i1 = m.instantiate(top, translation(1000, 0), 0, 0, "");
        m.setInstanceClip(i1, true, false, rect(8, -5, 40, 250));
        o1 = m.instantiate(mid, translation(0, 200), i1, c8, "");
        m.setInstanceClip(o1, true, false, rect(-5, -5, 40, 5));
        const std::vector<BlockAttributeValue> o1Attrs{{"TITLE", "O1-attr", true, translation(0, 1)}};
        m.setInstanceAttributes(o1, o1Attrs);
        o2 = m.instantiate(leaf, translation(30, 0), o1, c5, "");
        i2 = m.instantiate(mid, scaling(-1, 1), 0, 0, "A1");
        m.setInstanceClip(i2, false, false, rect(0, 0, 1, 1));
        m.setInstanceLocked(i2, true);
    }
};

}  // namespace ov::testing
