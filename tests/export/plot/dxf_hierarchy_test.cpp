// The hierarchical writer: file layout and handles, everything it refuses before the file exists, insert
// decomposition, nested instances, attributes and clips.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sstream>

#include "dxf_hierarchy.h"
#include "export/plot/plot_export.h"
#include "plot_test_support.h"
#include "test_support/staged_store.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using namespace plot_test;
using ::testing::HasSubstr;
using ::testing::Not;

// The whole file as text, or "error: " and the message.
std::string exportText(const Document& doc) {
    // A drawing starts with "0\nSECTION", so the "error: " prefix cannot be mistaken for one; the
    // tests below tell success from refusal by looking at the start of the result.
    std::stringbuf sink;
    std::string error;
    if (!writeDxfHierarchical(doc, sink, &error)) return "error: " + error;
    return sink.str();
}

// The search resumes one character after each hit, so overlapping matches are counted too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A definition "name" holding one line, and the line's id.
std::uint32_t lineBlock(Document& d, const std::string& name, Vec2 base = {}) {
    // The returned id is the definition's. The line itself is reached through
    // definition(id)->components[0].entityId, as the missing-prototype case does.
    const std::uint32_t id = d.blocks.defineEmpty(name, "", base);
    d.blocks.addEntityComponent(id, d.geometry.addLine({0, 0}, {1, 0}, blockContent()), "LINE", "");
    return id;
}

// A definition with a tagged single-line text "Room" (height 2.5 at 1,1).
std::uint32_t tagBlock(Document& d, const std::string& name = "Tag") {
    // The component takes its tag after it is added, because the tag is set by component id. It is
    // the tag that makes the writer treat a component as an attribute definition: tagging the
    // "LINE" component of lineBlock is refused as an ATTDEF that is not TEXT.
    const std::uint32_t id = d.blocks.defineEmpty(name, "", {});
    const std::uint64_t text = d.geometry.addText({1, 1}, "-", 2.5, 0, blockContent());
    d.blocks.setComponentAttributeTag(d.blocks.addEntityComponent(id, text, "ATTDEF", ""), "Room");
    return id;
}

// The values carry no transform of their own, so their place follows from the prototype text and
// the insert. A test that needs an individual placement sets hasTransform and transform
// afterwards.
std::vector<BlockAttributeValue> values(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    std::vector<BlockAttributeValue> out;
    for (const auto& [tag, value] : pairs) out.push_back({tag, value, false, {}});
    return out;
}

// Transforms are listed as origin, image of the x unit vector, image of the y unit vector. {{0,
// 0}, {0, 2}, {-3, 0}} therefore turns x upwards at twice its length and y to the left at three
// times its length.
const AffineFunction2D kIdentity{};

// Pins the handle numbering as well as the section order. Handles are hexadecimal and the block
// records come first in the count: model space is 100, paper space 101, and with no definitions
// the LAYER table gets 102 although it is written before the records.
TEST(DxfHierarchy, EmptyDocumentLayout) {
    const std::string text = exportText(Document{});
    // rfind with position 0 can match at the start of the text alone, which makes this a prefix
    // comparison.
    ASSERT_EQ(
        text.rfind("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1032\n9\n$INSUNITS\n70\n4\n9\n$MEASUREMENT\n70\n1\n9\n"
                   "$LTSCALE\n40\n1\n9\n$CELTSCALE\n40\n1\n"
                   // The current dimension style and its settings, in drawing units; parts follow the dimension.
                   "9\n$DIMSTYLE\n2\nStandard\n9\n$DIMSCALE\n40\n1\n9\n$DIMASZ\n40\n120\n9\n$DIMEXO\n40\n40\n"
                   "9\n$DIMEXE\n40\n80\n9\n$DIMTAD\n70\n1\n9\n$DIMTXT\n40\n250\n9\n$DIMTSZ\n40\n0\n"
                   "9\n$DIMGAP\n40\n62.5\n9\n$DIMCLRD\n70\n0\n9\n$DIMCLRE\n70\n0\n9\n$DIMCLRT\n70\n0\n"
                   "9\n$DIMDEC\n70\n2\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n5\n102\n2\nLAYER\n",
                   0),
        0u);
    // The 70 before AcDbBlockTable is the number of records, here the two layouts.
    EXPECT_THAT(text,
                HasSubstr("2\nBLOCK_RECORD\n100\nAcDbSymbolTable\n70\n2\n100\nAcDbBlockTable\n0\nBLOCK_RECORD\n5\n"
                          "100\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n2\n*Model_Space\n70\n0\n"
                          "0\nBLOCK_RECORD\n5\n101\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n2\n"
                          "*Paper_Space\n70\n0\n0\nENDTAB\n0\nENDSEC\n"));
    // The block's begin and end have handles 10B and 10C and name record 100 as their owner. The
    // empty line after group 1 is an empty external path; it must be there, since each group takes
    // exactly two lines.
    EXPECT_THAT(text,
                HasSubstr("0\nBLOCK\n5\n10B\n330\n100\n100\nAcDbEntity\n8\n0\n100\nAcDbBlockBegin\n2\n*Model_Space\n"
                          "70\n0\n10\n0\n20\n0\n30\n0\n3\n*Model_Space\n1\n\n0\nENDBLK\n5\n10C\n330\n100\n"));
    // Without clips there is nothing to put into an OBJECTS section, so the file ends right after
    // the empty ENTITIES section.
    EXPECT_TRUE(text.ends_with("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n"));
    EXPECT_THAT(text, Not(HasSubstr("OBJECTS")));
    EXPECT_EQ(count(text, "\n2\nSTYLE\n"), 1u);
    EXPECT_EQ(count(text, "\n2\nLTYPE\n"), 1u);
}

// Every handle may be given out once, and every reference must lead to a handle that exists in the
// same file.
TEST(DxfHierarchy, HandlesAreUniqueAndOwnersExist) {
    const std::string text = exportText(richDrawing());
    ASSERT_EQ(text.rfind("0\nSECTION", 0), 0u) << text;
    const std::vector<std::string> lines = splitLines(text);
    std::set<std::string> handles;
    std::vector<std::string> owners;
    // Group codes stand on even lines and values on odd ones. Stepping by two keeps a value that
    // happens to read "5" or "330" from being taken for a code.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        if (lines[i] == "5") {
            EXPECT_TRUE(handles.insert(lines[i + 1]).second) << "duplicate handle " << lines[i + 1];
        }
        // References are collected first and checked after the walk, because one may point to an
        // object written further down.
        if (lines[i] == "330" || lines[i] == "360" || lines[i] == "350") owners.push_back(lines[i + 1]);
    }
    // Handle 0 means no owner, so it is the one reference that needs no counterpart.
    for (const std::string& o : owners)
        if (o != "0") {
            EXPECT_TRUE(handles.count(o)) << "dangling reference " << o;
        }
    // Block records first: model space, paper space, then one per written definition in document order.
    EXPECT_THAT(text,
                HasSubstr("0\nBLOCK_RECORD\n5\n102\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n2\nDoor\n"));
    // Door has 102, and 105 is three further on: RefPlan is the fourth definition written, and an
    // external reference is numbered in the same run as the ordinary blocks.
    EXPECT_THAT(text, HasSubstr("0\nBLOCK_RECORD\n5\n105\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n2\n"
                                "RefPlan\n"));
}

// Membership is decided by the block-content flag in the entity's style, so a flagged entity stays
// out of model space even when no definition lists it.
TEST(DxfHierarchy, BlockMembersAndPrototypesStayOutOfModelSpace) {
    RichIds ids;
    Document d = richDrawing(&ids);
    const std::uint64_t orphan = d.geometry.addPoint({9, 9}, blockContent());  // flagged, in no definition
    const std::string text = exportText(d);
    const std::string entities = text.substr(text.find("2\nENTITIES\n"));
    // The orphan at (9, 9) would appear as group 10 with 9 followed by group 20 with 9.
    EXPECT_THAT(entities, Not(HasSubstr("10\n9\n20\n9\n")));
    EXPECT_EQ(count(entities, "0\nINSERT\n"), 5u);
    // Handle 100 is the model space record, so this counts what model space owns. The sum of 19 is
    // the same number of model entries that the ezdxf readback of this drawing expects.
    EXPECT_EQ(count(entities, "\n330\n100\n"), 11u + 3u + 5u);  // entities, hatch lines, inserts
    (void)orphan;
}

TEST(DxfHierarchy, BlockNamesAreCheckedBeforeAnythingIsWritten) {
    // The error column has three meanings: a text is the exact message, an empty text means the
    // export succeeds, and nullptr means that only the start of the message is compared.
    const struct {
        std::vector<std::string> names;
        const char* error;
    } cases[] = {
        {{"Door", "DOOR"}, "BLOCK name missing, invalid or duplicated: DOOR"},
        {{std::string(256, 'a')}, nullptr},  // message names the block; checked below by prefix
        {{"a/b"}, "BLOCK name missing, invalid or duplicated: a/b"},
        {{"a;b"}, "BLOCK name missing, invalid or duplicated: a;b"},
        {{"tab\there"}, "BLOCK name missing, invalid or duplicated: tab\there"},
        {{""}, "BLOCK has no name; refusing to change its identity implicitly"},
        {{"with spaces", "*star", "Gr\xC3\xBCn", std::string(255, 'b')}, ""},
    };
    // The names of a row go into one document, which is how the first row gets its duplicate:
    // "Door" and "DOOR" differ in case alone, and the later one is reported. The length limit lies
    // between 255 bytes, accepted, and 256, refused.
    for (const auto& c : cases) {
        Document d;
        for (const std::string& n : c.names) lineBlock(d, n);
        const std::string text = exportText(d);
        // The null test has to stay ahead of the branch that dereferences c.error.
        if (c.error == nullptr)
            EXPECT_EQ(text.rfind("error: BLOCK name missing, invalid or duplicated: aaa", 0), 0u);
        else if (*c.error)
            EXPECT_EQ(text, std::string("error: ") + c.error);
        else
            EXPECT_EQ(text.rfind("0\nSECTION", 0), 0u) << text;
    }
}

TEST(DxfHierarchy, InsertDecomposition) {
    const struct {
        // Mirroring ends up in the y scale. In the first row the axes (0,2) and (-3,0) have
        // determinant 0*0 - 2*(-3) = 6, giving scales 2 and 3 at 90 degrees; with (3,0) it is -6
        // and the y scale becomes -3. Two negative axes have determinant 1 and are a turn by 180,
        // not a mirror. (0,2) and (1,3) have dot product 6, so they are sheared; a zero axis or
        // parallel axes are singular.
        AffineFunction2D f;
        bool ok;
        double sx, sy, rot;
    } cases[] = {
        {{{0, 0}, {0, 2}, {-3, 0}}, true, 2, 3, 90},
        {{{0, 0}, {0, 2}, {3, 0}}, true, 2, -3, 90},
        {{{0, 0}, {1, 0}, {0, -1}}, true, 1, -1, 0},
        {{{0, 0}, {-1, 0}, {0, -1}}, true, 1, 1, 180},
        {{{0, 0}, {0, 2}, {1, 3}}, false, 0, 0, 0},
        {{{0, 0}, {0, 0}, {0, 1}}, false, 0, 0, 0},
        {{{0, 0}, {1, 0}, {2, 0}}, false, 0, 0, 0},
        {{{0, 0}, {std::numeric_limits<double>::infinity(), 0}, {0, 1}}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        DxfInsertParams p;
        ASSERT_EQ(decomposeDxfInsert(c.f, {}, p), c.ok);
        // After a refusal the contents of p are not part of what is promised here.
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(p.xScale, c.sx);
        EXPECT_DOUBLE_EQ(p.yScale, c.sy);
        // The angle gets an absolute tolerance, while the scales must agree to within a few units
        // in the last place.
        EXPECT_NEAR(p.rotationDegrees, c.rot, 1e-12);
    }
    DxfInsertParams p;
    // The insertion point is where the block's base point lands, not the origin of the transform:
    // (20,30) + 10*(0,2) + 5*(-2,0) = (10,50).
    ASSERT_TRUE(decomposeDxfInsert({{20, 30}, {0, 2}, {-2, 0}}, {10, 5}, p));
    EXPECT_EQ(p.insertionPoint, (Vec2{10, 50}));

    // The same refusals seen through the writer, which names the block inserted for a placed
    // instance, and the block that contains the insert for a nested one.
    Document sheared;
    const std::uint32_t a = lineBlock(sheared, "A");
    sheared.blocks.instantiate(a, {{0, 0}, {0, 2}, {1, 3}}, 0, 0, "");
    EXPECT_EQ(exportText(sheared), "error: BLOCK A has a singular or sheared INSERT");
    Document nested;
    const std::uint32_t inner = lineBlock(nested, "Inner");
    const std::uint32_t outer = lineBlock(nested, "Outer");
    nested.blocks.addBlockComponent(outer, inner, {{0, 0}, {0, 0}, {0, 0}}, "Inner");
    EXPECT_EQ(exportText(nested), "error: BLOCK Outer has a singular or sheared nested INSERT");
}

// A nested insert is written once, inside the shared block definition. A child instance that
// differs from its component therefore has no place in the file and must be refused rather than
// silently flattened to the component.
TEST(DxfHierarchy, NestedInstancesMustBeWhatTheirComponentSays) {
    // Builds a parent and child that agree with the component in transform and attributes, then
    // lets the case alter the child. The first expectation below runs it unaltered, so each later
    // refusal comes from its one change.
    const auto build = [](auto&& change) {
        Document d;
        const std::uint32_t inner = tagBlock(d, "Inner");
        const std::uint32_t outer = lineBlock(d, "Outer");
        const AffineFunction2D t{{1, 2}, {1, 0}, {0, 1}};
        const std::uint64_t comp = d.blocks.addBlockComponent(outer, inner, t, "Inner");
        d.blocks.setComponentAttributes(comp, values({{"Room", "A"}}));
        const std::uint64_t parent = d.blocks.instantiate(outer, kIdentity, 0, 0, "");
        const std::uint64_t child = d.blocks.instantiate(inner, t, parent, comp, "");
        d.blocks.setInstanceAttributes(child, values({{"Room", "A"}}));
        change(d, *d.blocks.mutableInstance(child));
        return exportText(d);
    };
    EXPECT_EQ(build([](Document&, BlockInstance&) {}).rfind("0\nSECTION", 0), 0u);
    // Rounding noise is tolerated: a shift of 5e-10 passes, and one of 2e-9 is already a different
    // placement.
    EXPECT_EQ(build([](Document&, BlockInstance& i) { i.transform.origin.x += 5e-10; }).rfind("0\nSECTION", 0), 0u);
    EXPECT_EQ(build([](Document&, BlockInstance& i) { i.transform.origin.x += 2e-9; }),
              "error: Per-instance nested INSERT transform requires block specialization");
    EXPECT_EQ(build([](Document&, BlockInstance& i) { i.attributes[0].value = "B"; }),
              "error: Per-instance nested ATTRIB/XCLIP overrides require BLOCK specialization");
    // The component has no clip, so a clip on the child alone is an override.
    EXPECT_EQ(build([](Document&, BlockInstance& i) {
                  i.clip = normalizeClipRegion(true, false, std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}}, 1);
              }),
              "error: Per-instance nested ATTRIB/XCLIP overrides require BLOCK specialization");
    // An id beyond nextComponentId belongs to no component, which leaves the child without a
    // counterpart in the definition of Outer.
    EXPECT_EQ(build([](Document& d, BlockInstance& i) { i.parentComponent = d.blocks.nextComponentId + 10; }),
              "error: Ad-hoc nested INSERT cannot be represented in shared DXF BLOCK definition");
}

TEST(DxfHierarchy, StructuralRefusals) {
    const auto refusal = [](auto&& build) {
        Document d;
        build(d);
        return exportText(d);
    };
    // A contains B and B contains A, so no order exists in which each block follows the ones it
    // uses.
    EXPECT_EQ(refusal([](Document& d) {
                  const std::uint32_t a = lineBlock(d, "A");
                  const std::uint32_t b = lineBlock(d, "B");
                  d.blocks.addImportedBlockComponent(a, b, kIdentity, "B");
                  d.blocks.addImportedBlockComponent(b, a, kIdentity, "A");
              }),
              "error: Cannot export cyclic/invalid BLOCK definition graph");
    // Erasing the geometry leaves the component behind, now pointing to an entity that is gone.
    EXPECT_EQ(refusal([](Document& d) {
                  const std::uint32_t a = lineBlock(d, "A");
                  d.geometry.erase(d.blocks.definition(a)->components[0].entityId);
              }),
              "error: BLOCK A has missing prototype");
    EXPECT_EQ(refusal([](Document& d) {
                  const std::uint32_t a = lineBlock(d, "A");
                  d.blocks.setComponentAttributeTag(d.blocks.definition(a)->components[0].id, "T");
              }),
              "error: ATTDEF prototype is not TEXT in BLOCK A");
    EXPECT_EQ(refusal([](Document& d) {
                  const std::uint32_t a = lineBlock(d, "A");
                  const std::uint32_t b = lineBlock(d, "B");
                  d.blocks.mutableComponent(d.blocks.addBlockComponent(a, b, kIdentity, "B"))->definitionId = 999;
              }),
              "error: Cannot export cyclic/invalid BLOCK definition graph");  // the graph check sees it first
    // The graph check covers definitions and their components; a placed instance with an unknown
    // definition gets past it and is caught when the insert itself is checked.
    EXPECT_EQ(refusal([](Document& d) {
                  const std::uint32_t a = lineBlock(d, "A");
                  d.blocks.mutableInstance(d.blocks.instantiate(a, kIdentity, 0, 0, ""))->definitionId = 999;
              }),
              "error: INSERT has missing definition");
    EXPECT_EQ(refusal([](Document& d) {
                  const std::uint32_t x = d.blocks.defineEmpty("X", "", {});
                  d.blocks.setDefinitionExternalReference(x, true, false, "");
              }),
              "error: XREF X has no explicit source path");
    // A line break in the path would split the value over two lines and shift every group after
    // it, so it is refused with the same message as an empty path.
    EXPECT_EQ(refusal([](Document& d) {
                  const std::uint32_t x = d.blocks.defineEmpty("X", "", {});
                  d.blocks.setDefinitionExternalReference(x, true, false, "a\nb.dxf");
              }),
              "error: XREF X has no explicit source path");
    // Members can also be listed directly in entities, without a component. These ids are checked
    // as well and have their own message.
    EXPECT_EQ(refusal([](Document& d) {
                  const std::uint32_t a = d.blocks.defineEmpty("A", "", {});
                  d.blocks.mutableDefinition(a)->entities = {12345};
              }),
              "error: BLOCK member is missing");
}

TEST(DxfHierarchy, ExternalReferencesAndSettings) {
    Document d;
    const std::uint32_t x = d.blocks.defineEmpty("Site", "", {2, 3});
    // Group 70 below is 8 for an overlay; the attached reference RefPlan in the ezdxf test reads
    // back as 4.
    d.blocks.setDefinitionExternalReference(x, true, true, "../site plan.dxf");
    // The content of an external reference belongs to the other file, so this line must not be
    // written: ENDBLK follows the path directly.
    d.blocks.addEntityComponent(x, d.geometry.addLine({0, 0}, {1, 1}, blockContent()), "LINE", "");
    // A linetype scale of zero or NaN cannot be used by a reader, and the header gets 1 in its
    // place.
    d.ltscale = 0;
    d.celtscale = std::numeric_limits<double>::quiet_NaN();
    const std::string text = exportText(d);
    EXPECT_THAT(text, HasSubstr("9\n$LTSCALE\n40\n1\n9\n$CELTSCALE\n40\n1\n"));
    EXPECT_THAT(text,
                HasSubstr("100\nAcDbBlockBegin\n2\nSite\n70\n8\n10\n2\n20\n3\n30\n0\n3\nSite\n1\n../site plan.dxf\n"
                          "0\nENDBLK\n"));
    EXPECT_EQ(count(text, "0\nLINE\n"), 0u);
}

// The checks must come before the target is opened or replaced, since a refused export may not
// cost the user the previous drawing.
TEST(DxfHierarchy, RefusalLeavesAnExistingFileUntouched) {
    testing::TempDir dir{"dxf-refuse"};
    const std::filesystem::path target = dir.file("plan.dxf", "old drawing");
    Document d;
    lineBlock(d, "Door");
    lineBlock(d, "DOOR");
    std::string error;
    EXPECT_FALSE(PlotExport::dxf(d, target, &error));
    EXPECT_EQ(error, "BLOCK name missing, invalid or duplicated: DOOR");
    EXPECT_EQ(readFile(target), "old drawing");

    Document broken;
    broken.layers.create("Line\nbreak");
    EXPECT_FALSE(PlotExport::dxf(broken, target, &error));
    EXPECT_EQ(error, "DXF layer or linetype name contains a line break");
    Document brokenLinetype;
    // Layer 0 exists in a new document. A lone carriage return counts as a line break too.
    brokenLinetype.layers.setLinetype(0, "DASHED\r");
    EXPECT_FALSE(PlotExport::dxf(brokenLinetype, target, &error));
    EXPECT_EQ(error, "DXF layer or linetype name contains a line break");
    EXPECT_EQ(readFile(target), "old drawing");
    // No temporary file may be left beside the target either.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"plan.dxf"});

    // The exporter does not create missing folders; the system's reason is passed on in the
    // message.
    EXPECT_FALSE(PlotExport::dxf(Document{}, dir / "missing" / "plan.dxf", &error));
    EXPECT_EQ(error, "cannot create hierarchy-preserving DXF: No such file or directory");
}

TEST(DxfHierarchy, LayoutContainersAreNeitherWrittenNorInserted) {
    Document d;
    // Layout containers are recognised regardless of case and, for paper space, with a number
    // after the name.
    const std::uint32_t model = lineBlock(d, "*MODEL_SPACE");
    lineBlock(d, "*Paper_Space7");
    const std::uint32_t door = lineBlock(d, "Door");
    std::string text = exportText(d);
    EXPECT_EQ(count(text, "0\nBLOCK\n"), 3u);  // the two layout blocks and Door
    // The search is case-sensitive, so the writer's own *Model_Space block does not match these
    // names.
    EXPECT_EQ(count(text, "\n*MODEL_SPACE\n") + count(text, "\n*Paper_Space7\n"), 0u);
    EXPECT_EQ(count(text, "0\nLINE\n"), 1u);  // Door's; the containers' members are shown nowhere

    // Both refusals start from a copy of the document that was just exported successfully, so the
    // added insert is their sole cause.
    Document inserted = d;
    inserted.blocks.instantiate(model, kIdentity, 0, 0, "");
    EXPECT_EQ(exportText(inserted), "error: INSERT of the layout block *MODEL_SPACE cannot be represented in DXF");
    Document nested = d;
    nested.blocks.addImportedBlockComponent(door, model, kIdentity, "*MODEL_SPACE");
    EXPECT_EQ(exportText(nested), "error: BLOCK Door inserts the layout block *MODEL_SPACE, which DXF cannot nest");
}

TEST(DxfAttributes, PrototypesAndValuesAreChecked) {
    // shape changes the definition before it is instantiated and the values are set, so the
    // instance meets the finished set of prototypes.
    const auto withValues = [](auto&& shape, std::vector<BlockAttributeValue> v, AffineFunction2D t = {}) {
        Document d;
        const std::uint32_t def = tagBlock(d);
        shape(d, def);
        d.blocks.setInstanceAttributes(d.blocks.instantiate(def, t, 0, 0, ""), v);
        return exportText(d);
    };
    const auto none = [](Document&, std::uint32_t) {};
    // "Room" and "ROOM" are the same tag, because tags are compared without regard to case.
    EXPECT_EQ(withValues(
                  [](Document& d, std::uint32_t def) {
                      const std::uint64_t t = d.geometry.addText({0, 0}, "x", 1, 0, blockContent());
                      d.blocks.setComponentAttributeTag(d.blocks.addEntityComponent(def, t, "ATTDEF", ""), "ROOM");
                  },
                  values({{"Room", "A"}})),
              "error: BLOCK Tag: invalid or duplicate ATTDEF tag");
    EXPECT_EQ(withValues(
                  [](Document& d, std::uint32_t def) {
                      const std::uint64_t t = d.geometry.addText({0, 0}, "x\ny", 1, 0, blockContent(), "", true);
                      d.blocks.setComponentAttributeTag(d.blocks.addEntityComponent(def, t, "ATTDEF", ""), "Note");
                  },
                  values({{"Room", "A"}})),
              "error: BLOCK Tag: ATTDEF requires a single-line TEXT prototype");
    EXPECT_EQ(withValues(none, values({{"Room", "two\nlines"}})),
              "error: BLOCK Tag: invalid, multiline or duplicate ATTRIB value");
    EXPECT_EQ(withValues(none, values({{"Room", "A"}, {"room", "B"}})),
              "error: BLOCK Tag: invalid, multiline or duplicate ATTRIB value");
    EXPECT_EQ(withValues(none, values({{"", "A"}})), "error: BLOCK Tag: invalid, multiline or duplicate ATTRIB value");
    // A value whose tag the block does not define is refused, not dropped.
    EXPECT_EQ(withValues(none, values({{"Floor", "A"}})), "error: BLOCK Tag: ATTRIB has no matching ATTDEF: Floor");
    std::vector<BlockAttributeValue> placed = values({{"Room", "A"}});
    placed[0].hasTransform = true;
    placed[0].transform.origin.x = std::numeric_limits<double>::infinity();
    EXPECT_EQ(withValues(none, placed), "error: BLOCK Tag: non-finite ATTRIB transform");
    // The y axis (0,-1) mirrors the block. The insert alone could be written with a y scale of -1,
    // as the ezdxf test shows for a mirrored Door with no values; it is the attribute text that
    // cannot follow.
    EXPECT_EQ(withValues(none, values({{"Room", "A"}}), {{0, 0}, {1, 0}, {0, -1}}),
              "error: BLOCK Tag: sheared or mirrored ATTRIB requires an exact text-frame encoder");
}

TEST(DxfAttributes, AttribFrameFollowsTheInsert) {
    const auto attrib = [](AffineFunction2D t) {
        Document d;
        const std::uint32_t def = tagBlock(d);
        // The value is given for "room" and matched to the prototype "Room"; the file carries the
        // prototype's spelling.
        d.blocks.setInstanceAttributes(d.blocks.instantiate(def, t, 0, 0, ""), values({{"room", "Kitchen"}}));
        const std::string text = exportText(d);
        // Without an ATTRIB the whole result is returned, so a failing expectation prints the
        // refusal message.
        const std::size_t at = text.find("0\nATTRIB\n");
        return at == std::string::npos ? text : text.substr(at);
    };
    // The prototype stands at (1,1) with height 2.5. Doubling x moves it to (2,1); the height
    // follows the unscaled y axis and stays 2.5, and the width factor in group 41 is 2 / 1 = 2.
    EXPECT_THAT(attrib({{0, 0}, {2, 0}, {0, 1}}),
                HasSubstr("100\nAcDbText\n10\n2\n20\n1\n30\n0\n40\n2.5\n41\n2\n1\nKitchen\n50\n0\n100\nAcDbAttribute\n"
                          "2\nRoom\n70\n0\n0\nSEQEND\n"));
    EXPECT_THAT(attrib({{0, 0}, {0, 2}, {-1, 0}}), HasSubstr("\n50\n90\n"));
    // The ATTRIB belongs to its INSERT; the SEQEND closes the list.
    const std::string text = attrib(kIdentity);
    EXPECT_THAT(text, HasSubstr("0\nSEQEND\n5\n"));
    EXPECT_THAT(text, HasSubstr("100\nAcDbEntity\n8\n0\n0\nENDSEC\n"));
}

TEST(DxfClips, WhichClipsAreWrittenAndHow) {
    const auto clipped = [](ClipRegion clip) {
        Document d;
        const std::uint32_t def = lineBlock(d, "A");
        d.blocks.mutableInstance(d.blocks.instantiate(def, kIdentity, 0, 0, ""))->clip = std::move(clip);
        return exportText(d);
    };
    // The points lie evenly on the unit circle, so a boundary of a given size can be made without
    // further data. With zero points the loop body, and with it the division, is not reached.
    const auto region = [](std::uint8_t state, std::size_t points, bool inverted = false) {
        ClipRegion r;
        r.state = state;
        r.inverted = inverted;
        for (std::size_t i = 0; i < points; ++i)
            r.points.push_back({std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(points)),
                                std::sin(2 * kPi * static_cast<double>(i) / static_cast<double>(points))});
        return r;
    };
    // State 0 without points is no clip at all, and the insert gets neither an extension
    // dictionary nor a filter.
    const std::string off = clipped(region(0, 0));
    EXPECT_THAT(off, Not(HasSubstr("ACAD_XDICTIONARY")));
    EXPECT_THAT(off, Not(HasSubstr("OBJECTS")));
    EXPECT_THAT(clipped(region(1, 4096)), HasSubstr("AcDbSpatialFilter\n70\n4096\n"));
    // A boundary that is switched off but has points is still written, with 0 in group 71, so that
    // it is not lost.
    EXPECT_THAT(clipped(region(0, 3)), HasSubstr("\n71\n0\n72\n0\n73\n0\n"));
    EXPECT_EQ(clipped(region(1, 4097)), "error: INSERT: unsupported or inverted XCLIP boundary");
    EXPECT_EQ(clipped(region(1, 4, true)), "error: INSERT: unsupported or inverted XCLIP boundary");
    EXPECT_EQ(clipped(region(1, 2)), "error: INSERT: unsupported or inverted XCLIP boundary");
    // An active clip needs at least three points; having none is acceptable only in state 0.
    EXPECT_EQ(clipped(region(1, 0)), "error: INSERT: unsupported or inverted XCLIP boundary");
    EXPECT_EQ(clipped(region(2, 4)), "error: INSERT: unresolved XCLIP cannot be exported safely");
    ClipRegion nan = region(1, 4);
    nan.points[2].y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(clipped(nan), "error: INSERT: non-finite XCLIP vertex");

    Document d;
    const std::uint32_t inner = lineBlock(d, "Inner");
    const std::uint32_t outer = lineBlock(d, "Outer");
    const std::uint64_t comp = d.blocks.addBlockComponent(outer, inner, kIdentity, "Inner");
    // A clip on a component is checked like one on a placed insert, but the message names the
    // enclosing block.
    d.blocks.mutableComponent(comp)->clip = region(2, 3);
    EXPECT_EQ(exportText(d), "error: BLOCK Outer: unresolved XCLIP cannot be exported safely");
}

TEST(DxfClips, EachClippedInsertGetsItsObjectsInWritingOrder) {
    Document d;
    const std::uint32_t def = lineBlock(d, "A");
    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    d.blocks.setInstanceClip(d.blocks.instantiate(def, kIdentity, 0, 0, ""), true, false, square);
    // The unclipped insert in the middle shows that objects are assigned by insert and not by
    // position.
    d.blocks.instantiate(def, {{5, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    d.blocks.setInstanceClip(d.blocks.instantiate(def, {{9, 0}, {1, 0}, {0, 1}}, 0, 0, ""), true, false, square);
    const std::string text = exportText(d);
    // This text begins with "2\nOBJECTS\n", ten characters with the first line break at index 1,
    // so 1 + 9 is the place right after the section name.
    const std::string objects = text.substr(text.find("2\nOBJECTS\n"));
    // A root dictionary first, then per clipped INSERT its extension dictionary, filter dictionary and filter.
    EXPECT_EQ(objects.find("0\nDICTIONARY\n"), objects.find("\n") + 9);
    // One root dictionary plus two for each of the two clipped inserts: 1 + 2 * 2 = 5.
    EXPECT_EQ(count(objects, "0\nDICTIONARY\n"), 5u);
    EXPECT_EQ(count(objects, "0\nSPATIAL_FILTER\n"), 2u);
    const std::vector<std::string> lines = splitLines(text);
    std::vector<std::string> insertHandles, xdicts;
    for (std::size_t i = 0; i + 5 < lines.size(); i += 2) {
        // An insert's handle value is at i + 3. Group 102 right after it opens the extension
        // dictionary group, whose reference is at i + 7; an unclipped insert has no such group
        // there and is skipped.
        if (lines[i] == "0" && lines[i + 1] == "INSERT" && lines[i + 4] == "102") {
            insertHandles.push_back(lines[i + 3]);
            xdicts.push_back(lines[i + 7]);
        }
    }
    ASSERT_EQ(insertHandles.size(), 2u);
    // Each extension dictionary must name its own insert as owner, and the two must appear in the
    // order of their inserts.
    const std::size_t first = objects.find("0\nDICTIONARY\n5\n" + xdicts[0] + "\n330\n" + insertHandles[0] + "\n");
    const std::size_t second = objects.find("0\nDICTIONARY\n5\n" + xdicts[1] + "\n330\n" + insertHandles[1] + "\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(second, std::string::npos);
}

// A drawing imported from DWG is exported from an editable copy; the document keeps its imported drawing.
TEST(DxfPromotion, ImportedDrawingsAreExportedFromAPromotedCopy) {
    testing::TempDir dir{"dxf-promote"};
    const std::shared_ptr<DwgSemanticStore> store = testing::stagedLineStore({{{0, 0}, {42, 0}}});
    Document d;
    d.semanticStore = store;
    std::string error;
    ASSERT_TRUE(PlotExport::dxf(d, dir / "a.dxf", &error)) << error;
    const std::string text = readFile(dir / "a.dxf");
    EXPECT_EQ(count(text, "0\nLINE\n"), 1u);
    EXPECT_THAT(text, HasSubstr("11\n42\n"));
    // Promotion worked on a copy: the document still has no geometry of its own and holds the same
    // store.
    EXPECT_EQ(d.geometry.liveCount(), 0u);
    EXPECT_EQ(d.semanticStore, store);

    // Once native geometry stands beside the imported store, promotion is refused, and the export
    // fails without creating a file.
    d.geometry.addPoint({0, 0}, EntityStyle{});
    EXPECT_FALSE(PlotExport::dxf(d, dir / "b.dxf", &error));
    EXPECT_EQ(error, "DWG edit promotion refused: native geometry/block edits already coexist with the semantic graph");
    EXPECT_FALSE(std::filesystem::exists(dir / "b.dxf"));
}

}  // namespace
}  // namespace ov
