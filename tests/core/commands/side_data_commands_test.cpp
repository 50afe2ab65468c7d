// Per-entity side data (the solar heights) through every command that replaces, copies or erases objects:
// each case draws sources with heights, runs the command through the runtime, then checks every new entity's
// height, that no erased id keeps one, that SAVE and LOAD keep them, and that undo and redo bring back the
// maps exactly. The shadow of a trimmed wall is the shadow of the wall cut by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_runtime.h"
#include "core/compute/shadow_projection.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/transaction_journal.h"
#include "side_data.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using Heights = std::map<std::uint64_t, double>;

// Copies the map into id order, so a failed comparison prints in a stable order. Being a copy, it
// also keeps the state from before a command while the document's own map goes on changing.
Heights sorted(const std::unordered_map<std::uint64_t, double>& m) { return {m.begin(), m.end()}; }

// A drawing of sources: lines, polylines, native arcs and block instances, with the ids in the order made.
struct Scene {
    // The runtime in each test works on this document by reference, so the scene has to outlive
    // it.
    Document doc;
    // The position in this list is the number that inputs use, as "{k}" in a line or as the index
    // of a pick. The order of the calls that build a scene therefore matters.
    std::vector<std::uint64_t> ids;
    std::vector<bool> instance;  // parallel to ids: entity and instance ids are counted apart

    // Each builder must register its result here, so that both lists grow together. An entity and
    // an instance can have the same number, and the flag tells them apart.
    std::uint64_t keep(std::uint64_t id, bool isInstance = false) {
        ids.push_back(id);
        instance.push_back(isInstance);
        return id;
    }
    bool gone(std::size_t k) const {
        // The lookup has to go to the store that issued the id. Asking the geometry about an
        // instance id could find an unrelated entity with the same number.
        return instance[k] ? doc.blocks.instance(ids[k]) == nullptr : !doc.geometry.exists(ids[k]);
    }
    // Builders return the scene itself so that calls can be chained. A case that returns such a
    // chain by value copies the scene before the temporary is destroyed.
    Scene& line(Vec2 a, Vec2 b, std::optional<double> h = std::nullopt) {
        const std::uint64_t id = keep(doc.geometry.addLine(a, b, doc.currentEntityStyle()));
        // With no height given there is no map entry at all. That is different from a height of
        // zero, and the cases rely on the difference.
        if (h) doc.entitySolarHeights[id] = *h;
        return *this;
    }
    Scene& polyline(const std::vector<Vec2>& points, std::optional<double> h = std::nullopt) {
        std::vector<PolylineVertex> v;
        for (const Vec2 p : points) v.push_back({p, 0, 0, 0});
        const std::uint64_t id = keep(doc.geometry.addPolyline(v, false, doc.currentEntityStyle()));
        if (h) doc.entitySolarHeights[id] = *h;
        return *this;
    }
    // A native arc: an open two-vertex polyline whose first vertex carries the bulge.
    Scene& arc(Vec2 centre, double radius, double a0, double sweep, std::optional<double> h = std::nullopt) {
        const Vec2 p0 = centre + Vec2{std::cos(a0), std::sin(a0)} * radius;
        const Vec2 p1 = centre + Vec2{std::cos(a0 + sweep), std::sin(a0 + sweep)} * radius;
        // The bulge is the tangent of a quarter of the sweep. A half circle has a sweep of pi and
        // so a bulge of tan(pi / 4) = 1; a negative sweep gives a negative bulge.
        const std::vector<PolylineVertex> v = {{p0, std::tan(sweep / 4.0), 0, 0}, {p1, 0, 0, 0}};
        const std::uint64_t id = keep(doc.geometry.addPolyline(v, false, doc.currentEntityStyle()));
        if (h) doc.entitySolarHeights[id] = *h;
        return *this;
    }
    // A block of one square, placed at the point; a child instance of a second block inside it when asked.
    Scene& block(Vec2 at, std::optional<double> h, std::optional<double> childHeight = std::nullopt) {
        // Builds one definition and returns what the block table gives for it. It serves both the
        // top block and the child block.
        const auto define = [&](const std::string& name, Vec2 origin) {
            EntityStyle s = doc.currentEntityStyle();
            // Marks the outline as part of a definition. The checks in the main test use this flag
            // to recognise geometry that must have no height of its own.
            s.flags |= style_flags::kComponentOnly;
            std::vector<PolylineVertex> v;
            for (const Vec2 p : {origin, origin + Vec2{2, 0}, origin + Vec2{2, 2}}) v.push_back({p, 0, 0, 0});
            const std::uint64_t square = doc.geometry.addPolyline(v, true, s);
            return doc.blocks.define(name, std::vector<std::uint64_t>{square}, doc.geometry, -1.0f);
        };
        const AffineFunction2D place{at, {1, 0}, {0, 1}};
        // The number of ids so far goes into the name, so blocks in one scene get different names.
        // In an empty scene the top block is "B0", and by the time the child is named one id has
        // been kept, giving "C1".
        const std::uint64_t top =
            keep(doc.blocks.instantiate(define("B" + std::to_string(ids.size()), {0, 0}), place, 0, 0, ""), true);
        if (h) doc.instanceSolarHeights[top] = *h;
        if (childHeight) {
            // The offset is relative to the parent. With the parent at (20, 0) the child lands at
            // x = 25, which the EXPLODE case uses to tell the two apart.
            const AffineFunction2D offset{{5, 0}, {1, 0}, {0, 1}};
            const std::uint64_t child = keep(
                doc.blocks.instantiate(define("C" + std::to_string(ids.size()), {0, 0}), offset, top, 0, ""), true);
            doc.instanceSolarHeights[child] = *childHeight;
        }
        return *this;
    }
    // Every entity and top-level instance made.
    Scene& selectAll() {
        // A child instance is left out because it goes along with its parent.
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (!instance[k]) {
                doc.selectedEntities.push_back(ids[k]);
            } else if (doc.blocks.instance(ids[k])->parent == 0) {
                doc.selectedBlockInstances.push_back(ids[k]);
            }
        }
        return *this;
    }
};

// One input: a typed line, or a canvas pick of a source at a point. "{k}" in a line stands for ids[k].
struct Input {
    // A pick of -1 means that the text is submitted as a line. Zero or more means a pick of that
    // source, and the text is then unused.
    std::string text;
    int pick = -1;
    Vec2 at;
};
Input typed(std::string text) { return {std::move(text), -1, {}}; }
// Picks are for commands where the place touched matters, such as which leg of a polyline or which
// side of a crossing is meant.
Input picked(int k, Vec2 at) { return {"", k, at}; }

using Expect = std::function<std::optional<double>(const Document&, std::uint64_t)>;

struct Case {
    const char* name;
    // A function and not a finished scene, so each test starts from a fresh drawing and listing
    // the cases builds none.
    std::function<Scene()> scene;
    std::vector<Input> inputs;
    // The height every entity made by the command must have (none: no entry).
    Expect entity;
    // The same for new block instances.
    Expect instance = [](const Document&, std::uint64_t) { return std::nullopt; };
};

// With ids 1 and 2, "ARRAYCURVE {0} {1} 4" becomes "ARRAYCURVE 1 2 4". A "{" with no "}" after it
// is copied as it stands, and an index outside the scene throws through at().
std::string expand(const std::string& text, const std::vector<std::uint64_t>& ids) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t close = text.find('}', i);
        if (text[i] == '{' && close != std::string::npos) {
            out += std::to_string(ids.at(std::stoul(text.substr(i + 1, close - i - 1))));
            // Moves to the closing brace; the loop's own step then goes past it.
            i = close;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Shapes that tell which source a new entity came from.
std::optional<LineRec> lineOf(const Document& d, std::uint64_t id) { return d.geometry.line(id); }
// Compares exactly, which works because the scenes use whole coordinates that the commands leave
// unchanged along this axis. An entity that is not a line gives false, so joints such as bevels
// and rounds fall to the other source.
bool horizontalAt(const Document& d, std::uint64_t id, double y) {
    const auto l = lineOf(d, id);
    return l && l->a.y == y && l->b.y == y;
}
bool verticalAt(const Document& d, std::uint64_t id, double x) {
    const auto l = lineOf(d, id);
    return l && l->a.x == x && l->b.x == x;
}
// For cases where one height fits each new entity, or where none may have an entry.
Expect always(std::optional<double> h) {
    return [h](const Document&, std::uint64_t) { return h; };
}

const std::vector<Case>& cases() {
    // A static inside a function is built at the first call. The suite is registered during static
    // initialisation and asks for the size then, so a plain global table could depend on the order
    // of initialisation.
    static const std::vector<Case> table = {
        {"COPY of lines and a block with a nested child",
         [] {
             // The second line has no height on purpose: its copy at y = 51 must have no entry
             // either. The one at y = 0 is copied to y = 50 and keeps 3.
             return Scene().line({0, 0}, {10, 0}, 3).line({0, 1}, {10, 1}).block({20, 0}, 7, 9).selectAll();
         },
         {typed("COPY"), typed("0,0"), typed("0,50"), typed("")},
         [](const Document& d, std::uint64_t id) -> std::optional<double> {
             if (horizontalAt(d, id, 50)) return 3.0;
             return std::nullopt;
         },
         [](const Document& d, std::uint64_t id) -> std::optional<double> {
             // Copying the top instance makes a new child as well. Each must take the height of
             // its own source, 7 or 9, and not share the parent's.
             return d.blocks.instance(id)->parent == 0 ? 7.0 : 9.0;
         }},
        {"ARRAY",
         [] {
             return Scene().line({0, 0}, {10, 0}, 3).line({0, 1}, {10, 1}).selectAll();
         },
         {typed("ARRAY 3 2 20,10")},
         [](const Document& d, std::uint64_t id) -> std::optional<double> {
             const auto l = lineOf(d, id);
             // Rows are 10 apart, so copies of the first line lie at multiples of 10 and copies of
             // the second lie 1 above them. The remainder tells the sources apart.
             if (std::fmod(l->a.y, 10.0) == 0) return 3.0;
             return std::nullopt;
         }},
        {"ARRAYCURVE",
         [] {
             // The curve to follow has no height, and its missing value must not replace the 3 of
             // the object being arrayed.
             return Scene().line({0, 0}, {1, 0}, 3).line({0, -5}, {30, -5});
         },
         {typed("ARRAYCURVE {0} {1} 4")},
         always(3.0)},
        {"OFFSET",
         [] {
             return Scene().polyline({{0, 0}, {10, 0}, {10, 10}}, 3);
         },
         {typed("OFFSET {0} 2 5,5")},
         always(3.0)},
        {"TRIM",
         [] {
             // The cutting line has height 5, which may not appear in any result. Two lines are
             // trimmed in one run, so each remainder must go back to its own source.
             return Scene().line({0, 0}, {10, 0}, 3).line({6, -5}, {6, 5}, 5).line({0, 2}, {10, 2}, 4);
         },
         {typed("TRIM {1} {0} 8,0"), typed("{2}"), typed("1,2"), typed("")},
         [](const Document& d, std::uint64_t id) -> std::optional<double> {
             return horizontalAt(d, id, 0) ? 3.0 : 4.0;
         }},
        {"TRIM of a polyline",
         [] {
             return Scene().polyline({{0, 0}, {10, 0}, {10, 10}}, 3).line({5, -5}, {5, 5});
         },
         {typed("TRIM {1} {0} 2,0"), typed("")},
         always(3.0)},
        {"EXTEND",
         [] {
             // The line ends at x = 4 and is extended to the boundary at x = 6. The boundary has
             // no height, so the 3 can come only from the line.
             return Scene().line({0, 0}, {4, 0}, 3).line({6, -5}, {6, 5});
         },
         {typed("EXTEND {1} {0} 3,0"), typed("")},
         always(3.0)},
        {"SPLIT",
         [] {
             return Scene().polyline({{0, 0}, {10, 0}, {10, 10}}, 3);
         },
         {typed("SPLIT {0} 4,0")},
         always(3.0)},
        {"JOIN takes the first source that has a height",
         [] {
             // The first source has no height and is skipped. The next one in order has 5 and wins
             // over the later 3.
             return Scene().line({0, 0}, {5, 0}).line({5, 0}, {5, 5}, 5).line({5, 5}, {0, 5}, 3).selectAll();
         },
         {typed("JOIN")},
         always(5.0)},
        {"CHAMFER of two lines",
         [] {
             // The two lines would meet at (12, 0). The shortened vertical one keeps 5, and
             // whatever else is made, the bevel included, follows the first line's 3.
             return Scene().line({0, 0}, {10, 0}, 3).line({12, 2}, {12, 10}, 5);
         },
         {typed("CHAMFER {0} {1} 1 1")},
         [](const Document& d, std::uint64_t id) -> std::optional<double> {
             return verticalAt(d, id, 12) ? 5.0 : 3.0;
         }},
        {"CHAMFER of an arc and a line",
         [] {
             // The arc and the line cross at (3, 4). The picks say which side of the crossing to
             // keep: the right part of the arc and the upper part of the line.
             return Scene().arc({0, 0}, 5, 0, 3.141592653589793, 3).line({3, 0}, {3, 10}, 5);
         },
         {typed("CHAMFER"), picked(0, {4.5, 2}), picked(1, {3, 9}), typed("0.5 1")},
         [](const Document& d, std::uint64_t id) -> std::optional<double> { return verticalAt(d, id, 3) ? 5.0 : 3.0; }},
        {"CHAMFER of a polyline corner",
         [] {
             // Both picks hit the same polyline, one on each leg of the corner at (10, 0), so one
             // source has to serve as both sides.
             return Scene().polyline({{0, 0}, {10, 0}, {10, 10}}, 3);
         },
         {typed("CHAMFER"), picked(0, {10.1, 5}), picked(0, {5, 0.1}), typed("1 3")},
         always(3.0)},
        {"FILLET of two lines",
         [] {
             return Scene().line({0, 0}, {5, 0}, 3).line({0, 0}, {0, 5}, 5);
         },
         {typed("FILLET {0} {1}")},
         [](const Document& d, std::uint64_t id) -> std::optional<double> { return verticalAt(d, id, 0) ? 5.0 : 3.0; }},
        {"FILLET with JOIN",
         [] {
             // The joined result has two sources and the first has no height, so it must take the
             // second one's 5.
             return Scene().line({0, 0}, {5, 0}).line({0, 0}, {0, 5}, 5);
         },
         {typed("FILLET JOIN=YES {0} {1}")},
         always(5.0)},
        {"FILLET of an arc and a line",
         [] {
             // The circle and the line y = 53 cross at (4, 53). Everything that is not a
             // horizontal line at y = 53, the rounding arc included, follows the first pick and
             // expects 3.
             return Scene().arc({0, 50}, 5, 0, 3.141592653589793, 3).line({-1, 53}, {8, 53}, 5);
         },
         {typed("FILLET R=0.5"), picked(0, {4.9, 50.5}), picked(1, {0, 53})},
         [](const Document& d, std::uint64_t id) -> std::optional<double> {
             return horizontalAt(d, id, 53) ? 5.0 : 3.0;
         }},
        {"FILLET of a polyline corner",
         [] {
             return Scene().polyline({{0, 0}, {10, 0}, {10, 10}}, 3);
         },
         {typed("FILLET R=2"), picked(0, {5, 0.1}), picked(0, {10.1, 5})},
         always(3.0)},
        {"EXPLODE of a polyline",
         [] {
             return Scene().polyline({{0, 0}, {10, 0}, {10, 10}}, 3).selectAll();
         },
         {typed("EXPLODE")},
         always(3.0)},
        {"EXPLODE of a block: leaves take the nearest instance's height",
         [] {
             return Scene().block({20, 0}, 7, 9).selectAll();
         },
         {typed("EXPLODE")},
         [](const Document& d, std::uint64_t id) -> std::optional<double> {
             // The child's square sits 5 to the right of the top square.
             return d.geometry.bounds(id).minX >= 25 - 1e-9 ? 9.0 : 7.0;
         }},
        {"DELETE",
         [] {
             // Nothing new is made here, so the weight is on the checks for old ids: the entry of
             // the erased line must go, and the other line and the block must keep theirs.
             return Scene().line({0, 0}, {10, 0}, 3).line({0, 1}, {10, 1}, 4).block({20, 0}, 7);
         },
         {typed("DELETE {0}")},
         always(std::nullopt)},
        {"DELETE of a block",
         [] {
             // Erases everything, a nested child included, so both maps have to end without
             // entries.
             return Scene().line({0, 0}, {10, 0}, 3).block({20, 0}, 7, 9);
         },
         {typed("DELETE"), typed("ALL")},
         always(std::nullopt)},
    };
    return table;
}

// The parameter is an index into the case table, which stays printable and leaves the functions in
// a case where they are.
class SideDataCommandsTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SideDataCommandsTest, ResultsCarryTheirSourcesData) {
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    Scene scene = c.scene();
    Document& doc = scene.doc;
    CommandRuntime rt{doc};
    TransactionJournal journal;
    std::string error;
    // The journal needs its starting state before the first input. Undo returns to exactly this
    // point.
    ASSERT_TRUE(journal.reset(doc, "start", &error)) << error;
    const Heights entitiesBefore = sorted(doc.entitySolarHeights);
    const Heights instancesBefore = sorted(doc.instanceSolarHeights);
    // New ids start here. Taking both counters before the command runs is what lets the later
    // loops separate new objects from old ones.
    const std::uint64_t firstNewEntity = doc.geometry.nextId;
    const std::uint64_t firstNewInstance = doc.blocks.nextInstanceId;

    for (const Input& in : c.inputs) {
        const CommandReply r =
            in.pick >= 0 ? rt.entity(scene.ids.at(in.pick), in.at) : rt.submit(expand(in.text, scene.ids));
        ASSERT_TRUE(r.ok) << (in.pick >= 0 ? "pick" : in.text) << ": " << r.message;
    }
    // The inputs must also finish the command. That is why several cases end with an empty line,
    // and a command still waiting would fail here.
    EXPECT_EQ(rt.activeCommand, "");
    // The whole command is recorded as one step, so one undo has to restore both maps.
    ASSERT_TRUE(journal.commitIfChanged(doc, c.name, &error)) << error;

    // No entry is left for an id that is gone; entities the command left alone keep theirs.
    for (const auto& [id, h] : doc.entitySolarHeights) EXPECT_TRUE(doc.geometry.exists(id)) << id;
    for (const auto& [id, h] : doc.instanceSolarHeights) EXPECT_TRUE(doc.blocks.instance(id)) << id;
    for (const auto& [id, h] : entitiesBefore) {
        if (doc.geometry.exists(id)) {
            // Uses at(), so a lost entry throws and fails the test, where operator[] would quietly
            // add a zero.
            EXPECT_EQ(doc.entitySolarHeights.at(id), h) << id;
        }
    }
    for (const auto& [id, h] : instancesBefore) {
        if (doc.blocks.instance(id)) {
            EXPECT_EQ(doc.instanceSolarHeights.at(id), h) << id;
        }
    }

    // Every new entity and instance has exactly the expected height.
    std::size_t made = 0, erased = 0;
    for (const std::uint64_t id : doc.geometry.allIds()) {
        if (id < firstNewEntity) continue;
        ++made;
        const auto it = doc.entitySolarHeights.find(id);
        // Turns the lookup into an optional, so that a missing entry and a height of zero compare
        // as different.
        const std::optional<double> got = it == doc.entitySolarHeights.end() ? std::nullopt : std::optional(it->second);
        // Definition geometry is part of a block and must have no entry. The instance carries the
        // height, so the case's expectation is not asked.
        if ((doc.geometry.styleOf(id).flags & style_flags::kComponentOnly) != 0) {
            EXPECT_EQ(got, std::nullopt) << "component " << id;
            continue;
        }
        EXPECT_EQ(got, c.entity(doc, id)) << "entity " << id;
    }
    for (const BlockInstance& i : doc.blocks.instances) {
        if (i.id < firstNewInstance) continue;
        // New instances go into the same count as new entities, because a command may make only
        // one of the two.
        ++made;
        const auto it = doc.instanceSolarHeights.find(i.id);
        const std::optional<double> got =
            it == doc.instanceSolarHeights.end() ? std::nullopt : std::optional(it->second);
        EXPECT_EQ(got, c.instance(doc, i.id)) << "instance " << i.id;
    }
    // Adds 1 for each source that no longer exists.
    for (std::size_t k = 0; k < scene.ids.size(); ++k) erased += scene.gone(k);
    // The loops above pass when there is nothing to visit. This guards against a case whose
    // command was accepted but did nothing.
    EXPECT_GT(made + erased, 0u) << "the command changed nothing";
    // Taken before saving, as the reference for both the loaded file and the state after redo.
    const Heights entitiesAfter = sorted(doc.entitySolarHeights);
    const Heights instancesAfter = sorted(doc.instanceSolarHeights);

    // SAVE and LOAD keep them.
    testing::TempDir dir{"side-data"};
    ASSERT_TRUE(BinaryFormat::save(doc, dir / "drawing.ovbin", &error)) << error;
    // Loading into an empty document means that the heights can come only from the file.
    Document loaded;
    ASSERT_TRUE(BinaryFormat::load(loaded, dir / "drawing.ovbin", &error)) << error;
    EXPECT_EQ(sorted(loaded.entitySolarHeights), entitiesAfter);
    EXPECT_EQ(sorted(loaded.instanceSolarHeights), instancesAfter);

    // Undo gives the old maps back exactly, redo the new ones.
    ASSERT_TRUE(journal.undo(doc, nullptr, &error)) << error;
    // Heights of erased sources must return and those of the results must go, so the maps are
    // compared whole and not entry by entry.
    EXPECT_EQ(sorted(doc.entitySolarHeights), entitiesBefore);
    EXPECT_EQ(sorted(doc.instanceSolarHeights), instancesBefore);
    ASSERT_TRUE(journal.redo(doc, nullptr, &error)) << error;
    EXPECT_EQ(sorted(doc.entitySolarHeights), entitiesAfter);
    EXPECT_EQ(sorted(doc.instanceSolarHeights), instancesAfter);
}

INSTANTIATE_TEST_SUITE_P(Commands, SideDataCommandsTest, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // Test names may contain only letters, digits and underscores, so the
                             // case name is converted: "FILLET with JOIN" becomes
                             // "FILLET_with_JOIN". Two cases must not end up with the same name.
                             std::string name = cases()[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Ids that were never in the drawing or went without a command (a host that erased them itself) are
// dropped by PURGE, and by the next command that erases anything.
TEST(SideDataCommands, PurgeDropsEntriesOfGoneIds) {
    Scene scene = Scene().line({0, 0}, {10, 0}, 3).line({0, 1}, {10, 1}, 4).block({20, 0}, 7);
    Document& doc = scene.doc;
    // 999 is far above the ids in this small scene, so these entries belong to nothing, one in
    // each map.
    doc.entitySolarHeights[999] = 2;
    doc.instanceSolarHeights[999] = 2;
    CommandRuntime rt{doc};
    // The count in the reply is of dead records and not of dropped heights. It is 0 here, although
    // two entries go.
    ASSERT_EQ(rt.submit("PURGE").message, "PURGE removed 0 dead record(s).");
    EXPECT_EQ(sorted(doc.entitySolarHeights), (Heights{{scene.ids[0], 3.0}, {scene.ids[1], 4.0}}));
    EXPECT_EQ(sorted(doc.instanceSolarHeights), (Heights{{scene.ids[2], 7.0}}));
    // Erases through the store and not through a command, so the entry for this id stays behind
    // until PURGE runs.
    doc.geometry.erase(scene.ids[1]);
    ASSERT_TRUE(rt.submit("PURGE").ok);
    EXPECT_EQ(sorted(doc.entitySolarHeights), (Heights{{scene.ids[0], 3.0}}));
}

// A command that fails part way loses what it made, heights included, and keeps the sources' heights.
TEST(SideDataCommands, RefusedCommandsKeepTheMaps) {
    // The two lines are parallel, so they have no corner to chamfer, and the second does not cross
    // the first, so it cannot trim it. Both commands fail for reasons of geometry, with ids that
    // are valid.
    Scene scene = Scene().line({0, 0}, {10, 0}, 3).line({20, 20}, {30, 20}, 5);
    Document& doc = scene.doc;
    CommandRuntime rt{doc};
    const Heights before = sorted(doc.entitySolarHeights);
    EXPECT_FALSE(rt.submit("CHAMFER " + std::to_string(scene.ids[0]) + " " + std::to_string(scene.ids[1]) + " 1 1").ok);
    EXPECT_FALSE(rt.submit("TRIM " + std::to_string(scene.ids[1]) + " " + std::to_string(scene.ids[0]) + " 8,0").ok);
    // Ends whatever the refused commands left open, so the comparison also covers the cancel.
    rt.cancel();
    EXPECT_EQ(sorted(doc.entitySolarHeights), before);
}

// A command that throws after its copy took the source's height: the copy goes, and its height with it.
TEST(SideDataCommands, ExceptionAfterACopyLeavesNoHeightBehind) {
    // A table of its own lets the test put a handler that throws under the name COPY, so the
    // runtime's recovery is tested apart from the real command.
    CommandHandlerTable table;
    CommandHandler h;
    h.step = [](CommandRuntime& rt, const std::string&) -> CommandReply {
        Document& doc = rt.document;
        const std::uint64_t source = doc.selectedEntities.front();
        // The clone and its height are both in the document before the throw, so there is
        // something in each to take back.
        inheritEntitySideData(doc, doc.geometry.clone(source, Mat3::identity()), {source});
        throw std::length_error("too many line records");
    };
    table.add("COPY", h);
    Scene scene = Scene().line({0, 0}, {10, 0}, 3).selectAll();
    CommandRuntime rt{scene.doc, table};
    // The first submit only starts the command. The handler's step, and with it the exception,
    // runs on the next line.
    ASSERT_TRUE(rt.submit("COPY").ok);
    // The exception must arrive as a refused reply and not leave submit.
    EXPECT_FALSE(rt.submit("go").ok);
    // One live entity means that the clone was removed. The map check after it shows that its
    // height went too, while the source kept its own.
    EXPECT_EQ(scene.doc.geometry.liveCount(), 1u);
    EXPECT_EQ(sorted(scene.doc.entitySolarHeights), (Heights{{scene.ids[0], 3.0}}));
}

std::vector<std::array<Vec2, 4>> shadows(const Document& doc) {
    std::vector<std::array<Vec2, 4>> out;
    for (const auto& q : compute::solar25d::project(doc, 135, 30, nullptr, 1000)) out.push_back(q.corners);
    // Sorts by corner, x before y, so the order in which the walls are projected does not matter.
    // The corners inside each shadow are not reordered and must match as they are.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](Vec2 p, Vec2 q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    });
    return out;
}

TEST(SideDataCommands, TrimmedWallCastsTheShadowOfTheWallCutByHand) {
    // The cutting line has no height and so adds no shadow. All the shadows come from the wall.
    Scene trimmed = Scene().polyline({{0, 0}, {10, 0}, {10, 10}}, 3000).line({6, -5}, {6, 5});
    CommandRuntime rt{trimmed.doc};
    // The pick at (2, 0) removes the part from x = 0 to the cut at x = 6.
    ASSERT_TRUE(rt.submit("TRIM " + std::to_string(trimmed.ids[1]) + " " + std::to_string(trimmed.ids[0]) + " 2,0").ok);
    ASSERT_TRUE(rt.submit("").ok);
    const Scene byHand = Scene().polyline({{6, 0}, {10, 0}, {10, 10}}, 3000).line({6, -5}, {6, 5});
    const auto expected = shadows(byHand.doc);
    // Two segments are left, (6, 0) to (10, 0) and (10, 0) to (10, 10), with one shadow each. The
    // count also stops two empty lists from comparing as equal.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(shadows(trimmed.doc), expected);
}

}  // namespace
}  // namespace ov
