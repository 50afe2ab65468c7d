// The editing commands and block definitions: outside a block edit nothing reaches a definition's
// components; inside one, MOVE, COPY, STRETCH, DELETE and MATCHPROPERTIES work on the components of the
// edited definition in its local coordinates.
#include <gtest/gtest.h>

#include <cmath>

#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Two situations share this text: naming a component while no block edit is open, and naming a
// component of another definition while one is. Both must look the same as typing an unknown
// selection.
constexpr const char* kSelectRefusal = "Select objects: CURRENT, ALL, or entity id (STRETCH: Crossing)";

class BlockEditTest : public EditFixture {
protected:
    std::uint64_t component = 0;  // local (0,0)-(10,0)
    // These ids stay 0 until place() or a test's own setup fills them, so bounds() must not be
    // called before that.
    std::uint64_t instance = 0;
    std::uint32_t definition = 0;

    // One definition holding one line, placed by the map; the edit is opened when asked.
    void place(const AffineFunction2D& placement, bool openEdit) {
        // The line has to exist before the instance, and the instance before its definition can be
        // looked up. The line is written in local coordinates; placement affects only where it
        // shows, never the stored points.
        component = addLine({0, 0}, {10, 0});
        instance = addInstance({component}, placement);
        definition = definitionOf(instance);
        // The stack holds the instance id, not the definition id, because the edit also needs the
        // placement to turn typed world points into local ones.
        if (openEdit) doc.blockEditStack = {instance};
    }
    // Order is min x, min y, max x, max y in local coordinates. It is read afresh on each call, so
    // it shows whether a command refreshed the bounds after its change.
    std::array<float, 4> bounds() const { return doc.blocks.definition(definition)->bounds; }
};

TEST_F(BlockEditTest, OutsideAnEditTypedIdsAndPicksDoNotReachComponents) {
    place({}, false);
    const auto plain = addLine({0, 5}, {1, 5});
    const std::string c = std::to_string(component), p = std::to_string(plain);
    for (const char* command : {"MOVE", "COPY", "STRETCH", "ROTATE", "SCALE", "MIRROR"}) {
        SCOPED_TRACE(command);
        // The bare command is accepted first, so the refusals concern the id and the pick alone.
        // The escape ends the pending command before the next one starts.
        runTranscript(rt, {line(command).accepted(), line(c).refused(), pick(component).refused(), escape()});
    }
    runTranscript(rt, {
                          line("MOVE " + c).refused().says(kSelectRefusal),
                          escape(),
                          line("DELETE " + c).refused().says("Select objects: CURRENT, ALL, or entity id"),
                          escape(),
                          line("MATCHPROPERTIES " + c).refused().says("Select source object:"),
                          line(p + " " + c).refused().says("Select target object:"),
                          escape(),
                      });
    // A stale document selection naming the component: the immediate DELETE leaves it to its definition.
    doc.selectedEntities = {component, plain};
    // Two ids are selected but only the plain line goes, hence a count of 1 and a change of -1.
    runTranscript(rt, {line("DELETE").accepted().says("DELETE removed 1 logical object(s).").adds(-1)});
    EXPECT_TRUE(doc.geometry.exists(component));
    EXPECT_TRUE(isComponentOf(definition, component));
    EXPECT_EQ(doc.geometry.line(component)->b, (Vec2{10, 0}));
}

TEST_F(BlockEditTest, InsideAnEditComponentsMoveInLocalCoordinates) {
    // World x is 100 + 2 * local x, so world and local distances differ by a factor of two.
    place({{100, 0}, {2, 0}, {0, 2}}, true);
    const auto other = addInstance({addLine({0, 0}, {1, 0})}, {});
    const auto otherComponent = doc.blocks.definition(definitionOf(other))->components.front().entityId;
    // The refusal leaves MOVE pending, so the second line supplies only the id and the two points.
    // World delta 4 becomes local delta 2, moving the line from 0..10 to 2..12.
    runTranscript(rt, {
                          line("MOVE " + std::to_string(otherComponent)).refused().says(kSelectRefusal),
                          line(std::to_string(component) + " 0,0 4,0").accepted().says("MOVE complete"),
                      });
    EXPECT_EQ(doc.geometry.line(component)->a, (Vec2{2, 0}));
    EXPECT_FLOAT_EQ(bounds()[0], 2.0f);
    EXPECT_FLOAT_EQ(bounds()[2], 12.0f);
}

TEST_F(BlockEditTest, CopyMakesComponentsOfTheEditedDefinition) {
    place({{100, 0}, {2, 0}, {0, 2}}, true);
    runTranscript(rt, {
                          line("COPY ALL 100,0").accepted(),
                          line("110,0").accepted().changed().adds(1).saysPart("COPY placed 1 object(s)."),
                          line("100,20").accepted().changed().adds(1),
                          line("").accepted().says("COPY completed 2 placement(s)"),
                      });
    // Three ids are the original and two copies, so ALL took just the component. Both copies are
    // measured from base 100,0, not from the previous copy: the second has world delta (0,20),
    // which is local (0,10).
    const auto ids = doc.geometry.allIds();
    ASSERT_EQ(ids.size(), 3u);
    const auto first = ids[1], second = ids[2];
    EXPECT_EQ(doc.geometry.line(first)->a, (Vec2{5, 0}));  // world delta 10 is 5 in the definition
    EXPECT_EQ(doc.geometry.line(second)->a, (Vec2{0, 10}));
    for (const auto id : {first, second}) {
        EXPECT_TRUE(isComponentOf(definition, id));
        EXPECT_TRUE(hasComponentFlag(id));
    }
    // The first copy spans x 5 to 15 and the second lies at y 10, so both maxima show that the
    // bounds grew with the copies.
    EXPECT_FLOAT_EQ(bounds()[2], 15.0f);
    EXPECT_FLOAT_EQ(bounds()[3], 10.0f);
}

TEST_F(BlockEditTest, StretchWindowIsTestedInLocalCoordinates) {
    // Quarter turn about the origin, then (100,100): local (x, y) shows at world (100 - y, 100 + x).
    place({{100, 100}, {0, 1}, {-1, 0}}, true);
    // A component whose local coordinates lie in the world window but which shows far away from it.
    const auto decoy = addLine({100, 110}, {120, 110});
    EntityStyle s = doc.geometry.styleOf(decoy);
    // The flag is added to the existing ones, so the rest of the style is kept.
    s.flags |= style_flags::kComponentOnly;
    doc.geometry.setStyle(decoy, s);
    doc.blocks.addEntityComponent(definition, decoy, {}, {});
    doc.blocks.refreshBounds(definition, doc.geometry);
    runTranscript(rt, {
                          line("STRETCH C 95,105 105,115").accepted().changed(),
                          line("0,0 5,0").accepted().says("STRETCH changed 1 object(s), skipped 0"),
                      });
    // The world end (100,110) is local (10,0); world (5,0) is local (0,-5).
    EXPECT_EQ(doc.geometry.line(component)->a, (Vec2{0, 0}));
    EXPECT_EQ(doc.geometry.line(component)->b, (Vec2{10, -5}));
    EXPECT_EQ(doc.geometry.line(decoy)->a, (Vec2{100, 110}));
    EXPECT_FLOAT_EQ(bounds()[1], -5.0f);
}

TEST_F(BlockEditTest, StretchUnderARotatedInstanceMovesOnlyPointsInTheWindow) {
    const double h = std::sqrt(0.5);
    // place() builds only a line, so this test sets up its own polyline, instance and edit.
    component = doc.geometry.addPolyline(
        std::vector<PolylineVertex>{{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{9, 1.3}, 0, 0, 0}}, false, styleOn(0));
    instance = addInstance({component}, {{0, 0}, {h, h}, {-h, h}});
    definition = definitionOf(instance);
    doc.blockEditStack = {instance};
    // Local (10,0) shows at (7.07, 7.07), inside the window; local (9,1.3) at (5.44, 7.28), outside it
    // though inside the box of the window's local image.
    runTranscript(rt, {
                          line("STRETCH C 6,6 8,8").accepted(),
                          line("0,0 0,2").accepted().says("STRETCH changed 1 object(s), skipped 0"),
                      });
    const auto v = doc.geometry.path(component)->vertices;
    EXPECT_EQ(v[0].point, (Vec2{0, 0}));
    // The world delta (0,2) projected on the axes (h,h) and (-h,h) gives local (2h,2h), about
    // (1.41,1.41).
    EXPECT_NEAR(v[1].point.x, 10 + 2 * h, 1e-6);
    EXPECT_NEAR(v[1].point.y, 2 * h, 1e-6);
    // The window's local image is a diamond whose box spans about x 8.49 to 11.31 and y -1.41 to
    // 1.41. That box contains (9,1.3), so testing against it would move this vertex too.
    EXPECT_EQ(v[2].point, (Vec2{9, 1.3}));
}

TEST_F(BlockEditTest, DeleteDetachesAComponentOtherDefinitionsStillUse) {
    place({}, true);
    const auto shared = addLine({0, 1}, {1, 1});
    doc.blocks.addEntityComponent(definition, shared, {}, {});
    // From here two definitions list the same entity, so removing it from one must not erase its
    // geometry.
    const auto otherDef = doc.blocks.define("OTHER", std::vector<std::uint64_t>{shared}, doc.geometry, -1.0f);
    EntityStyle s = doc.geometry.styleOf(shared);
    s.flags |= style_flags::kComponentOnly;
    doc.geometry.setStyle(shared, s);
    // The shared line counts as removed yet changes the entity total by 0, since it is only
    // detached. The other component has no second user, so its geometry goes too.
    runTranscript(
        rt, {
                line("DELETE " + std::to_string(shared)).accepted().says("DELETE removed 1 logical object(s).").adds(0),
                line("DELETE " + std::to_string(component)).accepted().adds(-1),
            });
    EXPECT_FALSE(isComponentOf(definition, shared));
    EXPECT_TRUE(isComponentOf(otherDef, shared));
    EXPECT_FALSE(doc.geometry.exists(component));
}

TEST_F(BlockEditTest, MatchPropertiesNeverMovesTheComponentFlag) {
    place({}, true);
    const auto plain = doc.geometry.addLine({0, 5}, {1, 5}, styleOn(0, 0x00FF00));
    // The first id is the source and the second the target. Colour is copied, but the source's
    // component flag must not be, or the plain line would become a component that no definition
    // lists.
    runTranscript(rt, {line("MATCHPROPERTIES " + std::to_string(component) + " " + std::to_string(plain))
                           .accepted()
                           .says("MATCHPROPERTIES complete")});
    EXPECT_FALSE(hasComponentFlag(plain));
    EXPECT_EQ(doc.geometry.styleOf(plain).color, doc.geometry.styleOf(component).color);
    // The reverse direction: a source without the flag must not clear it on the component.
    runTranscript(rt, {line("MATCHPROPERTIES " + std::to_string(plain) + " " + std::to_string(component)).accepted()});
    EXPECT_TRUE(hasComponentFlag(component));

    // With the edit closed, the command works from the preset selection without typed ids. Two ids
    // are selected but one object is changed, and the plain line still gains no flag.
    doc.blockEditStack.clear();
    doc.selectedEntities = {component, plain};
    runTranscript(rt, {line("MATCHPROPERTIES").accepted().says("MATCHPROPERTIES applied to 1 object(s).")});
    EXPECT_FALSE(hasComponentFlag(plain));
}

}  // namespace
}  // namespace ov
