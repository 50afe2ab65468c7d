// A staged drawing turned into a document: its drawing-wide data alone, and the whole drawing as editable
// block definitions, instances and entities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/document/dwg_semantic_store.h"
#include "core/drawing/linetype_catalog.h"
#include "core/geometry/geometry_store.h"
#include "import/dwg/dwg_staging.h"
#include "import/dwg/semantic_store.h"
#include "staged_geometry.h"

namespace ov {
namespace {

namespace k = dwg_staged;
constexpr double kPi = 3.14159265358979323846;

// Defaults to white and leaves the other properties at the stage's defaults, so a test sets just
// what it checks. Layers have no id of their own here: an entity names its layer by its position
// in the stage's layer list.
DwgStagedLayer layer(std::string name, std::uint32_t color = 0xFFFFFF) {
    DwgStagedLayer l;
    l.name = std::move(name);
    l.color = color;
    return l;
}

// The position in the stage's block list identifies a block, for an INSERT's target as for an
// entity's owner. The base point is the point in block coordinates that an INSERT puts on its
// insertion point.
DwgStagedBlock block(std::string name, std::string handle = {}, Vec2 base = {}) {
    DwgStagedBlock b;
    b.name = std::move(name);
    b.handle = std::move(handle);
    b.basePoint = base;
    return b;
}

// The type is not set, because a default staged entity is already a line;
// ReportsWhatEachModelSpaceObjectBecame reads one back as such. An owner of -1 means model space,
// any other value here is an index into the stage's blocks.
DwgStagedEntity line(Vec2 a, Vec2 b, std::int32_t owner = -1, std::string handle = {}) {
    DwgStagedEntity e;
    e.point = a;
    e.endPoint = b;
    e.ownerBlock = owner;
    e.handle = std::move(handle);
    return e;
}

// The first index is the block being placed, the owner is the block that holds the INSERT:
// insert(6, {0, 0}, 0) puts block 6 inside block 0. Swapping the two still compiles.
DwgStagedEntity insert(std::int32_t block, Vec2 at, std::int32_t owner = -1, std::string handle = "I") {
    DwgStagedEntity e;
    e.type = k::kInsert;
    e.block = block;
    e.point = at;
    e.ownerBlock = owner;
    e.handle = std::move(handle);
    return e;
}

// The default height is positive because the store refuses a text of height 0, which
// StoreRefusalsAreSkippedAndCounted shows by passing 0.0. With an empty string the entity is
// skipped unless it is marked as an attribute definition.
DwgStagedEntity text(std::string s, std::int32_t owner = -1, double height = 2.5) {
    DwgStagedEntity e;
    e.type = k::kText;
    e.text = std::move(s);
    e.height = height;
    e.ownerBlock = owner;
    return e;
}

// The order of both lists matters to the callers: owners and INSERT targets are indices into the
// blocks, and the semantic ids in later tests are built from an entity's position. Layer "0" is
// supplied so that entities with the default layer have one to refer to.
DwgStagingDocument stageOf(std::vector<DwgStagedBlock> blocks, std::vector<DwgStagedEntity> entities) {
    DwgStagingDocument s;
    s.layers = {layer("0")};
    s.blocks = std::move(blocks);
    s.entities = std::move(entities);
    return s;
}

struct Materialized {
    Document doc;
    std::vector<std::string> notes;
    std::string error;
    bool ok = false;
};

// Failure is returned in ok and error and not asserted here, so callers check ok before reading
// the document. Tests that need the id report, the progress callback or a document with earlier
// content call DwgStaging::materialize themselves.
Materialized materialize(const DwgStagingDocument& stage) {
    Materialized m;
    m.ok = DwgStaging::materialize(stage, m.doc, &m.notes, &m.error);
    return m;
}

// The span is a view into the geometry store; copying it gives the test points that do not depend
// on the store's storage.
std::vector<Vec2> pathOf(const Document& d, std::uint64_t id) {
    const std::span<const Vec2> s = d.geometry.pathPointSpan(id);
    return {s.begin(), s.end()};
}

// ASSERT macros need a function returning void, so a wrong count is recorded with EXPECT and
// execution goes on. The empty case therefore needs its own answer, 0, instead of front() on an
// empty list.
std::uint64_t onlyEntity(const Document& d) {
    EXPECT_EQ(d.geometry.liveCount(), 1u);
    return d.geometry.entityIds().empty() ? 0 : d.geometry.entityIds().front();
}

// The tolerance is absolute and applies to each axis, which suits the small coordinates used here.
// A NaN coordinate compares as not near.
bool near(Vec2 a, Vec2 b) { return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6; }

// Expected as the last entry wherever a test compares the whole note list, after the notes about
// the particular drawing. A change to the text in the importer has to be made here too.
const char* kDesignNote = "true_instancing=1; nested_block_instances=lazy; block_bounds=memoized; binding_layer=absent";

// Exercises applyDocumentMetadata by itself: layers, scales and layout viewports are set without
// any block or geometry being made.
TEST(DwgStagedMetadata, LayersScalesAndViewports) {
    DwgStagingDocument s;
    DwgStagedLayer walls = layer("Walls", 0xFF0000);
    // Same name as walls but for case, so the two staged layers fold into one record. The colour
    // has bits above the low 24 on purpose: 0x12345678 is expected back as 0x345678.
    DwgStagedLayer upper = layer("WALLS", 0x12345678);
    upper.locked = true;
    upper.linetype = "DASHED";
    upper.aci = -3;
    upper.hasTrueColor = true;
    upper.lineweight = 35;
    upper.transparency = 7;
    upper.plotStyleHandle = "F0";
    DwgStagedLayer off = layer("Off");
    off.on = false;
    off.plottable = false;
    s.layers = {layer("0", 0x00FF00), walls, upper, off};
    // A linetype scale of 0 is replaced by 1, while the 2.5 below is taken over unchanged.
    s.ltScale = 0.0;
    s.celtScale = 2.5;
    // A staged viewport carries its paper width in widthFactor and its paper height in height, so
    // width 120 comes out as a paper size of 120 x 80. An id of 0 means the drawing gave no
    // number.
    const auto viewport = [](std::string handle, std::uint32_t id, double width, std::int32_t owner = -1) {
        DwgStagedEntity e;
        e.type = k::kViewport;
        e.handle = std::move(handle);
        e.viewportId = id;
        e.point = {100, 50};
        e.widthFactor = width;
        e.height = 80;
        e.viewCenter = {5, 6};
        e.viewHeight = 40;
        e.ownerBlock = owner;
        return e;
    };
    // Unnumbered and switched off: it has to get a free id, and its being off has to show in both
    // status and flags.
    DwgStagedEntity hidden = viewport("B0", 0, 120);
    hidden.viewportOn = false;
    // Five viewports, three of which survive: A0 has no width and BLK belongs to block 0. The
    // numbered ones come first, so the number given to B0 must avoid 3 as well as 1.
    s.entities = {viewport("A1", 1, 120), viewport("A3", 3, 120), hidden, viewport("A0", 0, 0),
                  viewport("BLK", 0, 120, 0)};
    s.blocks = {block("B")};

    Document d;
    d.layoutViewports.resize(2);  // what the document held before goes
    std::vector<std::uint32_t> ids;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(DwgStaging::applyDocumentMetadata(s, d, &ids, &notes, &error)) << error;
    // One id per staged layer, in staged order, although the four layers make three records.
    // Entities can thus go on using their staged layer index after two names have been folded
    // together.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], ids[2]);  // layer names match without regard to case; the later one's properties stay
    EXPECT_EQ(d.layers.records().size(), 3u);
    const LayerRecord* w = d.layers.view(ids[1]);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->color, 0x345678u);
    EXPECT_TRUE(w->locked);
    EXPECT_EQ(w->linetype, "DASHED");
    EXPECT_EQ(w->sourceAci, -3);
    EXPECT_TRUE(w->sourceTrueColor);
    EXPECT_EQ(w->sourceLineweight, 35);
    EXPECT_EQ(w->sourceTransparency, 7);
    EXPECT_EQ(w->sourcePlotStyleHandle, "F0");
    EXPECT_EQ(d.layers.view(0)->color, 0x00FF00u);
    EXPECT_FALSE(d.layers.view(ids[3])->on);
    EXPECT_FALSE(d.layers.view(ids[3])->plottable);
    EXPECT_EQ(d.ltscale, 1.0);
    EXPECT_EQ(d.celtscale, 2.5);

    // Ids 1 and 3 as staged, the unnumbered one after them gets 4; the zero-width one and the one inside a
    // block never become viewports.
    ASSERT_EQ(d.layoutViewports.size(), 3u);
    EXPECT_EQ(d.layoutViewports[0].handle, "A1");
    EXPECT_EQ(d.layoutViewports[1].id, 3u);
    const LayoutViewport& v = d.layoutViewports[2];
    EXPECT_EQ(v.id, 4u);
    EXPECT_EQ(v.status, 0);
    // The viewport staged as off is expected with status 0 and with this flag bit set.
    EXPECT_NE(v.flags & 0x20000u, 0u);
    EXPECT_EQ(v.paperSize.x, 120);
    EXPECT_EQ(v.paperSize.y, 80);
    EXPECT_EQ(v.viewCenter.x, 5);
    // The viewport inside the block is left out without a note; the one with the bad paper window
    // is the one reported.
    EXPECT_EQ(notes, std::vector<std::string>{"VIEWPORT A0 rejected: layout viewport has invalid paper window"});

    // Only layer "0": the id list [0]; without notes a rejected viewport is dropped silently.
    DwgStagingDocument zero;
    zero.layers = {layer("0", 0x0000FF)};
    zero.entities = {viewport("A0", 0, 0), viewport("A5", 0, 10)};
    Document z;
    ASSERT_TRUE(DwgStaging::applyDocumentMetadata(zero, z, &ids, nullptr, &error));
    // The vector still holds the four ids of the call above, so this also checks that the list is
    // replaced and not appended to.
    EXPECT_EQ(ids, std::vector<std::uint32_t>{0});
    EXPECT_EQ(z.layers.records().size(), 1u);
    ASSERT_EQ(z.layoutViewports.size(), 1u);
    // With no numbered viewport in the stage, numbering starts at 1.
    EXPECT_EQ(z.layoutViewports[0].id, 1u);
}

// The drawing's own linetypes become the document's table, and its dimension settings grow by the dimension
// scale, as the DXF import takes them.
TEST(DwgStagedMetadata, LinetypesAndDimensionSettingsAsTheDxfImportTakesThem) {
    DwgStagingDocument s;
    s.layers = {layer("0", 0xFFFFFF)};
    s.ltScale = 1.5;
    // Name, description and pattern; the pattern has to arrive with its signs and its zero intact,
    // since in a linetype a negative length is a gap and a zero is a dot.
    s.linetypes.define("STAGED_FENCE_95", "fence", {8, -4, 0});
    s.dimensions.textHeight = 2.5;
    s.dimensions.tickSize = 1.0;
    s.dimensions.scale = 10;
    s.dimensions.decimals = 3;
    Document d;
    std::vector<std::uint32_t> ids;
    std::string error;
    ASSERT_TRUE(DwgStaging::applyDocumentMetadata(s, d, &ids, nullptr, &error)) << error;
    EXPECT_DOUBLE_EQ(d.ltscale, 1.5);
    const LinetypeDefinition* fence = d.linetypes.own("STAGED_FENCE_95");
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(std::vector<double>(fence->pattern.begin(), fence->pattern.end()), (std::vector<double>{8, -4, 0}));
    EXPECT_EQ(findLinetype("STAGED_FENCE_95"), nullptr);  // the drawing's, not the process's
    // Lengths are multiplied by the dimension scale: text height 2.5 x 10 = 25 and tick size 1 x
    // 10 = 10. The number of decimals is a count and stays 3. The staged tick size of 1 also turns
    // on architectural ticks.
    EXPECT_DOUBLE_EQ(d.dimTextHeight, 25.0);
    EXPECT_TRUE(d.dimArchTick);
    EXPECT_DOUBLE_EQ(d.dimTickSize, 10.0);
    EXPECT_EQ(d.dimPrecision, 3);
    EXPECT_EQ(d.dimArrowSize, Document{}.dimArrowSize);  // not in the stage: left as it was
}

TEST(DwgStagedMaterialize, BlockNamesInstancesAndComponents) {
    // The first block of a name keeps it and later ones get a suffix. Block 1 adds its handle,
    // DOOR__H_2B; block 5 has the same name and handle, finds that taken and adds its index,
    // DOOR__H_2B_5. Block 4 has no handle and uses its index, Unnamed__H_4. Door differs in case
    // and counts as another name.
    DwgStagingDocument s = stageOf({block("DOOR", "1A", {1, 1}), block("DOOR", "2B"), block("Door"), block(""),
                                    block(""), block("DOOR", "2B"), block("LEAF"), block("*U8", "3C")},
                                   {});
    // A stage refers to the source block by index, a definition by id, so the value has to be
    // translated; the check below compares with the id of definition 0.
    s.blocks[7].dynamicSource = 0;
    // Block 0 holds a line and a nested 1 x 2 array of block 6; model space places block 0 as 2 rows x 3
    // columns, rotated a quarter turn and scaled 2, and once more with no rows.
    DwgStagedEntity nested = insert(6, {0, 0}, 0, "N");
    nested.columns = 2;
    nested.columnSpacing = 5;
    DwgStagedEntity grid = insert(0, {100, 0});
    grid.rows = 2;
    grid.columns = 3;
    grid.columnSpacing = 10;
    grid.rowSpacing = 20;
    grid.rotation = kPi / 2;
    grid.scaleX = grid.scaleY = 2;
    // An array without rows has no cells and must add nothing to the six instances of the grid.
    DwgStagedEntity empty = insert(0, {0, 0});
    empty.rows = 0;
    s.entities = {line({0, 0}, {1, 0}, 0, "L"), nested, line({0, 0}, {0, 1}, 6), grid, empty};

    const Materialized m = materialize(s);
    ASSERT_TRUE(m.ok) << m.error;
    const std::vector<BlockDefinition>& defs = m.doc.blocks.definitions;
    ASSERT_EQ(defs.size(), 8u);
    const std::vector<std::string> names = {"DOOR",         "DOOR__H_2B",   "Door", "Unnamed",
                                            "Unnamed__H_4", "DOOR__H_2B_5", "LEAF", "*U8"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(defs[i].name, names[i]);
    EXPECT_EQ(m.notes, (std::vector<std::string>{
                           "Duplicate BLOCK name preserved by source handle: DOOR -> DOOR__H_2B",
                           "Duplicate BLOCK name preserved by source handle: Unnamed -> Unnamed__H_4",
                           "Duplicate BLOCK name preserved by source handle: DOOR -> DOOR__H_2B_5", kDesignNote}));
    EXPECT_EQ(defs[7].dynamicSource, defs[0].id);
    EXPECT_EQ(defs[0].handle, "1A");

    // The line is a component of DOOR in block coordinates; the nested array is two components.
    ASSERT_EQ(defs[0].components.size(), 3u);
    const BlockComponent& lineComponent = defs[0].components[0];
    EXPECT_EQ(lineComponent.kind, BlockComponent::kEntity);
    EXPECT_EQ(lineComponent.sourceType, "DWG");
    EXPECT_EQ(lineComponent.sourceName, "L");
    // The bit marks geometry that belongs to a block definition. A model-space line in
    // StylesHatchesAndProgress has flags 0, without it.
    EXPECT_NE(m.doc.geometry.styleOf(lineComponent.entityId).flags & 0x2000, 0);
    EXPECT_EQ(defs[0].components[2].kind, BlockComponent::kBlock);
    EXPECT_EQ(defs[0].components[2].definitionId, defs[6].id);
    EXPECT_TRUE(near(defs[0].components[2].transform.origin, {5, 0}));

    // Six top-level instances, row by row; the offset is rotated with the INSERT but not scaled.
    const std::vector<BlockInstance>& instances = m.doc.blocks.instances;
    ASSERT_EQ(instances.size(), 6u);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Columns run fastest, so row 1, column 2 is instance 1 * 3 + 2 = 5.
            const BlockInstance& i = instances[static_cast<std::size_t>(row * 3 + column)];
            EXPECT_EQ(i.parent, 0u);
            EXPECT_EQ(i.definitionId, defs[0].id);
            // The base point (1, 1) maps onto the insertion point plus the rotated offset.
            const Vec2 offset{-20.0 * row, 10.0 * column};
            // For row 1, column 2 the unrotated offset is (20, 20); a quarter turn makes it (-20,
            // 20), so the base point lands on (80, 20). Were the offset scaled by 2 as well, it
            // would land on (60, 40).
            EXPECT_TRUE(near(i.transform.apply({1, 1}), Vec2{100, 0} + offset)) << row << "," << column;
            // The block's x direction after the quarter turn, with the scale of 2 as its length.
            EXPECT_TRUE(near(i.transform.xAxis, {0, 2}));
        }
    }
}

TEST(DwgStagedMaterialize, ClipsAttributesTextsAndLeaks) {
    DwgStagingDocument s = stageOf({block("TAG", "T"), block("PART")}, {});
    // An empty text that must survive: as an attribute definition it carries a tag that inserts
    // refer to, so the rule that drops empty texts does not apply to it.
    DwgStagedEntity attdef = text("", 0);
    attdef.isAttributeDefinition = true;
    attdef.attributeTag = "NO";
    attdef.point = {1, 0};
    DwgStagedEntity tagged = insert(0, {10, 10}, -1, "A");
    DwgStagedAttribute value;
    value.tag = "NO";
    value.value = "42";
    value.hasPlacement = true;
    value.position = {11, 10};
    value.height = 2.5;
    tagged.attributes = {value};
    tagged.clip.state = 1;
    tagged.clip.points = {{0, 0}, {5, 0}, {5, 5}};
    DwgStagedEntity twoPoint = insert(0, {0, 0}, -1, "B");
    twoPoint.clip.state = 1;
    // Fewer than three points enclose no area. The clip is dropped, and no note is expected for
    // INSERT B, unlike the unresolved clip of INSERT C.
    twoPoint.clip.points = {{0, 0}, {5, 0}};
    DwgStagedEntity invalid = insert(0, {0, 0}, -1, "C");
    // State 2 stands for a clip the stage could not resolve. The instance is kept, unclipped, and
    // a note names it by its handle.
    invalid.clip.state = 2;
    // The same unresolved clip on an INSERT held by PART; it too loses its clip, but the expected
    // notes name C alone.
    DwgStagedEntity nestedInvalid = insert(0, {0, 0}, 1, "D");
    nestedInvalid.clip.state = 2;
    // Two empty texts, one in PART and one in model space, give the count of 2. The two lines
    // share handle 77, one inside PART and one in model space; the model-space one is the
    // definition leak that is held back and counted once.
    s.entities = {attdef,  text("", 1),  line({0, 0}, {1, 1}, 1, "77"),  nestedInvalid, tagged, twoPoint,
                  invalid, text("", -1), line({0, 0}, {2, 2}, -1, "77"), text("ok", -1)};

    Materialized m = materialize(s);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.notes,
              (std::vector<std::string>{"XCLIP metadata unresolved for INSERT C; source instance preserved unclipped",
                                        "empty_text_entities_skipped=2",
                                        "quarantined_definition_leaks=1; root_source=*Model_Space", kDesignNote}));
    // The attribute definition with an empty default is still a component carrying its tag.
    const BlockDefinition& tag = m.doc.blocks.definitions[0];
    ASSERT_EQ(tag.components.size(), 1u);
    EXPECT_EQ(tag.components[0].attributeTag, "NO");
    EXPECT_EQ(m.doc.geometry.textView(tag.components[0].entityId)->text, "");
    // A nested INSERT with an invalid clip is an unclipped component.
    const BlockDefinition& part = m.doc.blocks.definitions[1];
    // The line and the nested INSERT; the empty text that PART owned is gone.
    ASSERT_EQ(part.components.size(), 2u);
    EXPECT_EQ(part.components[1].clip.state, 0);

    ASSERT_EQ(m.doc.blocks.instances.size(), 3u);
    const BlockInstance& a = m.doc.blocks.instances[0];
    EXPECT_EQ(a.clip.state, 1);
    EXPECT_EQ(a.clip.points.size(), 3u);
    ASSERT_EQ(a.attributes.size(), 1u);
    EXPECT_EQ(a.attributes[0].value, "42");
    // Resolved on a copy: the definition's point (1, 0) lands on the attribute's position.
    ASSERT_TRUE(a.attributes[0].hasTransform);
    // The attribute's transform works inside the block and the instance's outside it. With the
    // INSERT at (10, 10) the first leaves (1, 0) where it is, and the second carries it to (11,
    // 10).
    EXPECT_TRUE(near(a.transform.apply(a.attributes[0].transform.apply({1, 0})), {11, 10}));
    // Entity 4 is the tagged INSERT, so reordering the staged list means changing this index.
    EXPECT_FALSE(s.entities[4].attributes[0].hasLocalTransform);
    EXPECT_EQ(m.doc.blocks.instances[1].clip.state, 0);  // two points are no clip
    EXPECT_EQ(m.doc.blocks.instances[2].clip.state, 0);

    // Without a note list the document is the same and nothing is noted.
    Document quiet;
    std::string error;
    ASSERT_TRUE(DwgStaging::materialize(s, quiet, nullptr, &error));
    EXPECT_EQ(quiet.geometry.liveCount(), m.doc.geometry.liveCount());
    EXPECT_EQ(quiet.blocks.instances.size(), 3u);
}

// An attribute definition outside any block shows its tag, as the DXF import shows it (an empty default does
// not hide it); inside a definition it keeps its default for the inserts to replace.
TEST(DwgStagedMaterialize, ModelSpaceAttributeDefinitionShowsItsTag) {
    DwgStagingDocument s = stageOf({block("TAG", "T")}, {});
    // Three cases: a default in model space, an empty default in model space, and a default inside
    // block 0. The first two are shown as the tag, the third keeps its "3".
    for (const auto& [value, owner] : {std::pair<const char*, int>{"3", -1}, {"", -1}, {"3", 0}}) {
        DwgStagedEntity attdef = text(value, owner);
        attdef.isAttributeDefinition = true;
        attdef.attributeTag = "ATTR1";
        s.entities.push_back(attdef);
    }
    Materialized m = materialize(s);
    ASSERT_TRUE(m.ok) << m.error;
    std::vector<std::string> shown;
    for (const std::uint64_t id : m.doc.geometry.idsByType(EntityType::Text))
        shown.push_back(m.doc.geometry.textView(id)->text);
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "ATTR1", "ATTR1"}));  // the definition's member comes first
}

// The point counts follow one rule: 64 pieces to a full turn, rounded up, with at least 8, and one
// more point than pieces. A quarter turn gives 16 pieces and 17 points. From 3 pi / 2 to 0.1 the
// sweep is about 1.671 radians, 17.02 pieces, so 18 and 19 points. Equal start and end angles mean
// a full turn, yet the path stays open.
TEST(DwgStagedMaterialize, OutlinesOfCirclesArcsAndPolylines) {
    struct Case {
        const char* what;
        DwgStagedEntity entity;
        std::size_t points;
        bool closed;
        EntityType kind;
    };
    const auto curve = [](std::uint8_t type, double start, double end) {
        DwgStagedEntity e;
        e.type = type;
        e.point = {3, 4};
        e.radius = 2;
        e.startAngle = start;
        e.endAngle = end;
        return e;
    };
    // The bulges may be shorter than the vertices; a segment without one is straight. A bulge is
    // the tangent of a quarter of the arc's angle, so 1 is a half circle: 32 pieces and 33 points.
    const auto polyline = [](std::vector<Vec2> v, std::vector<double> b, bool closed) {
        DwgStagedEntity e;
        e.type = k::kPolyline;
        e.vertices = std::move(v);
        e.bulges = std::move(b);
        e.closed = closed;
        return e;
    };
    const Case cases[] = {
        {"circle", curve(k::kCircle, 0, 0), 65, true, EntityType::Curve},
        {"quarter arc", curve(k::kArc, 0, kPi / 2), 17, false, EntityType::Curve},
        {"arc whose start equals its end", curve(k::kArc, 1, 1), 65, false, EntityType::Curve},
        {"arc across zero", curve(k::kArc, 3 * kPi / 2, 0.1), 19, false, EntityType::Curve},
        {"tiny arc takes 8 pieces", curve(k::kArc, 0, 0.01), 9, false, EntityType::Curve},
        {"closed square", polyline({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 0, 0, 0}, true), 4, true,
         EntityType::Polyline},
        {"half circle", polyline({{0, 0}, {2, 0}}, {1}, false), 33, false, EntityType::Polyline},
        {"missing bulges are straight", polyline({{0, 0}, {2, 0}, {2, 2}}, {}, false), 3, false, EntityType::Polyline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Materialized m = materialize(stageOf({}, {c.entity}));
        ASSERT_TRUE(m.ok) << m.error;
        const std::uint64_t id = onlyEntity(m.doc);
        const std::vector<Vec2> p = pathOf(m.doc, id);
        EXPECT_EQ(p.size(), c.points);
        EXPECT_EQ(m.doc.geometry.typeOf(id), c.kind);
        // A closed polyline does not repeat its first vertex, so the square has 4 points, while a
        // circle is flagged closed and repeats its first point as well.
        EXPECT_EQ(m.doc.geometry.pathView(id)->closed, c.closed);
    }
    // The circle repeats its first point; the half circle passes (1, -1) on its way from (0, 0) to (2, 0).
    const Materialized circle = materialize(stageOf({}, {curve(k::kCircle, 0, 0)}));
    const std::vector<Vec2> ring = pathOf(circle.doc, onlyEntity(circle.doc));
    EXPECT_TRUE(near(ring.front(), ring.back()));
    EXPECT_TRUE(near(ring.front(), {5, 4}));
    std::vector<Vec2> half;
    tessellateBulgePolyline(polyline({{0, 0}, {2, 0}}, {1}, false), half);
    // Index 16 is the middle of the 33 points. A positive bulge turns counter-clockwise, which
    // takes the arc from (0, 0) to (2, 0) below the chord.
    EXPECT_TRUE(near(half[16], {1, -1}));
    EXPECT_TRUE(near(half.back(), {2, 0}));
    // The vector still holds the half circle, so an empty result shows that the output is cleared
    // even when there are too few vertices to draw.
    tessellateBulgePolyline(polyline({{0, 0}}, {}, false), half);
    EXPECT_TRUE(half.empty());
}

// A DIMENSION whose picture block places a block of 2000 lines 10^4 times through four levels: few
// placements, 2 x 10^7 lines in the picture.
DwgStagingDocument fanningPicture() {
    std::vector<DwgStagedEntity> entities;
    // All of these belong to block 0, LEAF. They are staged once; the cost lies in how often the
    // levels above repeat them.
    for (int i = 0; i < 2000; ++i) entities.push_back(line({0, 0.1 * i}, {1, 0.1 * i}, 0));
    std::vector<DwgStagedBlock> blocks{block("LEAF")};
    // Block number level places block level - 1 ten times, so the index in the list and the level
    // have to agree. Four levels give 10 x 10 x 10 x 10 = 10000 copies of LEAF, from just 40
    // staged INSERTs.
    for (std::int32_t level = 1; level <= 4; ++level) {
        blocks.push_back(block(level == 4 ? "*D1" : "L" + std::to_string(level)));
        for (int k = 0; k < 10; ++k) entities.push_back(insert(level - 1, {2.0 * k, 0}, level));
    }
    // Block 4 is *D1, the last one made by the loop. Counting placements alone would let this
    // picture through; the budget has to count the lines it draws.
    DwgStagedEntity dimension = insert(4, {0, 0}, -1, "D");
    dimension.dimension = DwgStagedDimension{0, {0, 0}, {40, 0}, {0, 10}};
    entities.push_back(dimension);
    return stageOf(std::move(blocks), std::move(entities));
}

TEST(DwgStagedMaterialize, RefusalsLeaveTheDocumentUntouched) {
    DwgStagedEntity lone;
    lone.type = k::kPolyline;
    lone.vertices = {{0, 0}};
    DwgStagedEntity self = insert(0, {0, 0}, 0, "S");
    // Block 5 does not exist. Inside a definition this refuses the drawing, whereas a model-space
    // INSERT of a missing block is left out and the import succeeds, as
    // ReportsWhatEachModelSpaceObjectBecame shows.
    DwgStagedEntity dangling = insert(5, {0, 0}, 0, "D9");
    DwgStagedEntity bomb = insert(0, {0, 0});
    // 100000 x 100000 cells is 10^10, more than 32 bits can count, and each cell would place block
    // 0 with its line.
    bomb.rows = bomb.columns = 100000;
    struct Case {
        const char* what;
        DwgStagingDocument stage;
        std::string message;
    };
    const Case cases[] = {
        {"a model-space polyline of one vertex", stageOf({}, {lone}), "failed to materialize root DWG entity"},
        {"a block polyline of one vertex", stageOf({block("B")}, {[&] {
                                                       DwgStagedEntity e = lone;
                                                       e.ownerBlock = 0;
                                                       return e;
                                                   }()}),
         "failed to materialize/attach DWG block prototype entity"},
        {"a block inserting itself", stageOf({block("B")}, {self}),
         "DWG block definition graph contains a cycle or invalid edge"},
        {"a nested INSERT of a block the stage does not hold", stageOf({block("B")}, {dangling}),
         "invalid nested block INSERT reference: D9"},
        {"an INSERT array of 10^10 cells", stageOf({block("B")}, {line({0, 0}, {1, 0}, 0), bomb}),
         "DWG block expansion exceeds the import budget"},
        {"a dimension picture of 2 x 10^7 lines", fanningPicture(), "DWG block expansion exceeds the import budget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document d;
        // The document and the id report start with something in them, so a refusal that cleared
        // or half filled either would show in the counts below.
        d.geometry.addLine({0, 0}, {9, 9}, EntityStyle{});
        std::string error;
        DwgMaterializedIds ids;
        ids.entities = {{7, 7}};
        EXPECT_FALSE(DwgStaging::materialize(c.stage, d, nullptr, &error, {}, &ids));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(d.geometry.liveCount(), 1u);
        EXPECT_TRUE(d.blocks.definitions.empty());
        EXPECT_EQ(ids.entities.size(), 1u);
    }
}

// Each model-space entity reports the native entities made of it (an MLINE one per outline) and each cell
// of a model-space INSERT its instance, under the keys the semantic store gives them; block content, a
// skipped empty text and an INSERT of a missing block report nothing.
TEST(DwgStagedMaterialize, ReportsWhatEachModelSpaceObjectBecame) {
    // One staged entity with two open loops, which become two paths under the same semantic id.
    DwgStagedEntity outlines;
    outlines.type = k::kOutlineLoops;
    outlines.loops = {{{0, 5}, {4, 5}}, {{0, 6}, {4, 6}}};
    DwgStagedEntity grid = insert(0, {100, 0});
    grid.rows = 2;
    grid.columns = 3;
    grid.columnSpacing = 10;
    grid.rowSpacing = 20;
    // The semantic ids below are positions in this list: 0 the line, 1 the block's line, 2 the
    // outlines, 3 the empty text, 4 the grid, 5 the INSERT of a missing block.
    const DwgStagingDocument s = stageOf(
        {block("B")}, {line({0, 0}, {1, 0}), line({0, 0}, {0, 1}, 0), outlines, text(""), grid, insert(9, {0, 0})});
    Document d;
    std::string error;
    DwgMaterializedIds ids;
    ASSERT_TRUE(DwgStaging::materialize(s, d, nullptr, &error, {}, &ids)) << error;
    // One for the line and two for the outlines; the instances are reported in a list of their
    // own.
    ASSERT_EQ(ids.entities.size(), 3u);
    // The name hides the helper line() for the rest of the test, so the stage has to be built
    // above this point.
    const std::vector<std::uint64_t> line = ids.entitiesOf(dwgSemanticId(0));
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(d.geometry.line(line[0])->b, (Vec2{1, 0}));
    const std::vector<std::uint64_t> mline = ids.entitiesOf(dwgSemanticId(2));
    ASSERT_EQ(mline.size(), 2u);
    EXPECT_EQ(d.geometry.pathPoints(mline[1]).front(), (Vec2{0, 6}));
    EXPECT_TRUE(ids.entitiesOf(dwgSemanticId(1)).empty());
    EXPECT_TRUE(ids.entitiesOf(dwgSemanticId(3)).empty());
    ASSERT_EQ(ids.instances.size(), 6u);
    for (std::uint64_t row = 0; row < 2; ++row)
        for (std::uint64_t column = 0; column < 3; ++column) {
            // The key takes the column before the row, the reverse of the loops. The 4 is the
            // grid's position in the staged list.
            const std::uint64_t instance = ids.instanceOf(dwgInstanceKey(0, 4, column, row));
            // An id of 0 means that nothing was made under the key, which the last check of this
            // test relies on.
            ASSERT_NE(instance, 0u) << row << "," << column;
            EXPECT_TRUE(near(d.blocks.worldTransform(instance).origin, Vec2{100.0 + 10.0 * column, 20.0 * row}));
        }
    EXPECT_EQ(ids.instanceOf(dwgInstanceKey(0, 5, 0, 0)), 0u);
}

// A DIMENSION, staged as the insert of its picture block, becomes the dimension entity its points define, in
// model space and inside a block, of its kind and drawn by its picture block where the insert puts it; the
// picture block stays a definition that nothing places.
TEST(DwgStagedMaterialize, DimensionsBecomeDimensionEntities) {
    DwgStagedEntity top = insert(0, {5, 0}, -1, "D1");
    // The kind comes first, then the three defining points, which arrive as p1, p2 and p3. The
    // kind is 0 here and 1 in the nested one, so both are seen to pass through.
    top.dimension = DwgStagedDimension{0, {0, 0}, {40, 0}, {0, 10}};
    DwgStagedEntity nested = insert(0, {0, 0}, 1, "D2");
    nested.dimension = DwgStagedDimension{1, {1, 1}, {2, 2}, {3, 3}};
    const DwgStagingDocument s =
        stageOf({block("*D1"), block("FRAME")}, {line({0, 0}, {40, 0}, 0), top, nested, insert(1, {100, 0}, -1, "F")});
    Document d;
    std::string error;
    DwgMaterializedIds ids;
    ASSERT_TRUE(DwgStaging::materialize(s, d, nullptr, &error, {}, &ids)) << error;
    const std::vector<std::uint64_t> made = ids.entitiesOf(dwgSemanticId(1));
    ASSERT_EQ(made.size(), 1u);
    const auto dim = d.geometry.dimension(made[0]);
    ASSERT_TRUE(dim);
    // The defining points are taken as staged; the INSERT's offset of (5, 0) moves the drawn
    // picture and not these.
    EXPECT_EQ(dim->p1, (Vec2{0, 0}));
    EXPECT_EQ(dim->p2, (Vec2{40, 0}));
    EXPECT_EQ(dim->p3, (Vec2{0, 10}));
    EXPECT_EQ(dim->kind, 0u);
    ASSERT_TRUE(dim->drawn);
    ASSERT_EQ(dim->drawn->lines.size(), 1u);
    // The picture's line from (0, 0) to (40, 0) is shifted by the insertion point (5, 0), giving
    // (5, 0) to (45, 0).
    EXPECT_TRUE(near(dim->drawn->lines[0][0], Vec2{5, 0}) && near(dim->drawn->lines[0][1], Vec2{45, 0}));
    ASSERT_EQ(d.blocks.instances.size(), 1u);  // FRAME alone
    const BlockDefinition* frame = d.blocks.definitionByName("FRAME");
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->components.size(), 1u);
    // The nested dimension is an entity component of FRAME and not a placement of *D1.
    EXPECT_EQ(d.geometry.typeOf(frame->components[0].entityId), EntityType::Dimension);
    EXPECT_EQ(frame->components[0].sourceName, "D2");
    EXPECT_EQ(d.geometry.dimension(frame->components[0].entityId)->kind, 1u);
    EXPECT_TRUE(d.blocks.definitionByName("*D1"));
}

// The DWG road as the DXF one: a dimension's picture keeps the colours its members have of their own, and its
// ByBlock and ByLayer members (made by layer) follow the dimension.
TEST(DwgStagedMaterialize, DimensionPictureMembersKeepTheirOwnColours) {
    DwgStagedEntity dimension = insert(0, {0, 0}, -1, "D1");
    dimension.dimension = DwgStagedDimension{0, {0, 0}, {40, 0}, {0, 10}};
    DwgStagedEntity blue = line({0, 0}, {0, 10}, 0);
    blue.color = 0x0000FF;
    // A staged line follows its layer by default, so without this the blue would not count as the
    // member's own colour.
    blue.colorByLayer = false;
    const DwgStagingDocument s = stageOf({block("*D1")}, {blue, line({0, 10}, {40, 10}, 0), dimension});
    Document d;
    std::string error;
    DwgMaterializedIds ids;
    ASSERT_TRUE(DwgStaging::materialize(s, d, nullptr, &error, {}, &ids)) << error;
    const std::vector<std::uint64_t> made = ids.entitiesOf(dwgSemanticId(2));
    ASSERT_EQ(made.size(), 1u);
    const auto dim = d.geometry.dimension(made[0]);
    ASSERT_TRUE(dim && dim->drawn);
    ASSERT_EQ(dim->drawn->lines.size(), 2u);
    EXPECT_EQ(dim->drawn->lineColor(0), 0x0000FFu);
    // The member stores no colour of its own but this marker, which leaves the choice to the
    // dimension.
    EXPECT_EQ(dim->drawn->lineColor(1), kDimensionColorByOwner);
}

// Values the geometry store refuses (a text without height, a hatch of two points) used to throw out of the
// whole materialization; they are left out and counted, and the rest of the drawing comes in.
TEST(DwgStagedMaterialize, StoreRefusalsAreSkippedAndCounted) {
    DwgStagedEntity flat = text("flat", -1, 0.0);
    flat.handle = "F1";
    DwgStagedEntity sliver;
    sliver.type = k::kHatch;
    sliver.hatchSolid = true;
    sliver.loops = {{{0, 0}, {1, 0}}};
    sliver.ownerBlock = 0;
    sliver.handle = "H2";
    const Materialized m =
        materialize(stageOf({block("B")}, {flat, sliver, line({0, 0}, {1, 0}, 0), line({0, 0}, {3, 0})}));
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.doc.geometry.liveCount(), 2u);
    EXPECT_EQ(m.doc.blocks.definitions[0].components.size(), 1u);
    ASSERT_EQ(m.notes.size(), 2u);
    // The sliver is named first although flat precedes it in the list, because block content is
    // built before model space. The count covers both passes. The two lines are what remains in
    // the store.
    EXPECT_EQ(m.notes[0], "store_refused_entities_skipped=2; first=H2 surface requires an outer loop with >=3 points");
}

TEST(DwgStagedMaterialize, StylesHatchesAndProgress) {
    DwgStagingDocument s = stageOf({block("B")}, {});
    // Replaces the single layer of stageOf; the entities below use index 1, Red.
    s.layers = {layer("0"), layer("Red", 0xFF0000)};
    DwgStagedEntity own = line({0, 0}, {1, 0});
    own.layer = 1;
    own.colorByLayer = false;
    own.color = 0x00FF00;
    own.linetypeByLayer = false;
    own.linetype = 3;
    // A linetype scale of 0 is taken as 1, as with the drawing-wide scale; the 0.25 of the next
    // line is kept.
    own.linetypeScale = 0.0;
    DwgStagedEntity byLayer = line({0, 0}, {2, 0});
    byLayer.layer = 1;
    // This switch accounts for the 0x1000 in the flags expected below, which the hatch, without
    // it, does not have.
    byLayer.styleFlag = true;
    byLayer.linetypeScale = 0.25;
    DwgStagedEntity hatch;
    hatch.type = k::kHatch;
    hatch.ownerBlock = 0;
    hatch.layer = 1;
    hatch.point = {10, 0};
    hatch.hatchPattern = "ANSI31";
    // Staged in radians but kept in the surface's appearance in degrees, so pi / 4 is expected as
    // 45.
    hatch.hatchAngle = kPi / 4;
    hatch.hatchScale = 2;
    hatch.loops = {{{0, 0}, {4, 0}, {4, 4}}};
    hatch.hatchLines = {DwgStagedHatchLine{kPi / 4, {0, 0}, {0, 3}, {}}};
    s.entities = {own, byLayer, hatch};
    const Materialized m = materialize(s);
    ASSERT_TRUE(m.ok) << m.error;
    const GeometryStore& g = m.doc.geometry;
    const std::span<const std::uint64_t> ids = g.entityIds();
    ASSERT_EQ(ids.size(), 3u);
    const std::uint32_t red = *m.doc.layers.find("Red");
    // Sorted by id: the hatch (created in the definition pass) comes first.
    const EntityStyle hs = g.styleOf(ids[0]);
    // 0x2000 is the block-member bit. The low two bits are set where colour and linetype both
    // follow the layer; the line that turns both off has flags 0.
    EXPECT_EQ(hs.flags, 0x6003);
    const SurfaceAppearance* a = g.surfaceAppearanceView(ids[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, 4);
    // The hatch has no colour of its own, so it takes the red of its layer.
    EXPECT_EQ(a->baseColor, 0xFF0000u);
    EXPECT_EQ(a->patternName, "ANSI31");
    EXPECT_DOUBLE_EQ(a->patternRotation, 45.0);
    EXPECT_EQ(a->patternLines.size(), 1u);
    // The loop's second point (4, 0) is relative to the hatch's point (10, 0), which gives x = 14.
    EXPECT_EQ(g.surfaceLoopSpan(ids[0], 0)[1].x, 14);  // loops sit in the hatch's frame
    const EntityStyle os = g.styleOf(ids[1]);
    EXPECT_EQ(os.color, 0x00FF00u);
    EXPECT_EQ(os.layer, red);
    EXPECT_EQ(os.flags, 0);
    EXPECT_EQ(os.linetype, 3);
    EXPECT_EQ(os.linetypeScale, 1.0f);
    const EntityStyle ls = g.styleOf(ids[2]);
    EXPECT_EQ(ls.color, 0xFF0000u);
    EXPECT_EQ(ls.flags, 0x1003);
    EXPECT_EQ(ls.linetypeScale, 0.25f);

    // Progress once per 8192 entities and at the last one of each pass.
    DwgStagingDocument many = stageOf({}, std::vector<DwgStagedEntity>(20000, line({0, 0}, {1, 0})));
    std::vector<std::pair<std::size_t, std::string>> calls;
    Document d;
    std::string error;
    ASSERT_TRUE(DwgStaging::materialize(many, d, nullptr, &error,
                                        [&](std::size_t done, std::size_t total, std::string_view phase) {
                                            EXPECT_EQ(total, 20000u);
                                            calls.emplace_back(done, std::string(phase));
                                        }));
    // The order of the phases is part of the check: the index call at 0 comes first, and the
    // finishing phases follow the last entity with the full count.
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::string>>{{0, "native-index"},
                                                                       {8192, "native-root"},
                                                                       {16384, "native-root"},
                                                                       {20000, "native-root"},
                                                                       {20000, "native-finalize-index"},
                                                                       {20000, "native-block-bounds"},
                                                                       {20000, "native-complete"}}));
}

}  // namespace
}  // namespace ov
