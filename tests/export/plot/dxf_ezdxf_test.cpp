// Exported drawings read back by an independent reader, python3-ezdxf: its audit finds no error, and the
// layers, blocks, insert transforms, attributes and clip objects it reads are those of the document.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/plot/plot_export.h"
#include "import/dwg/dwg_import.h"
#include "plot_test_support.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using namespace plot_test;
using ::testing::Contains;
using ::testing::IsSupersetOf;

// How ezdxf_readback.py prints a stored text: Python's repr of the DXF value.
std::string reprOfDxfText(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\n' ? std::string("\\\\P") : std::string(1, c);
    return out + "'";
}

TEST(DxfEzdxf, RichDrawingReadsBackWhole) {
    testing::TempDir dir{"dxf-ezdxf"};
    Document doc = richDrawing();
    // The first Door placed in model space lies on Walls, the Door nested in Window on Ebene-Grün.
    const std::uint32_t door = doc.blocks.definitionByName("Door")->id;
    for (BlockInstance& i : doc.blocks.instances)
        if (i.parent == 0 && i.definitionId == door) {
            i.layer = doc.layers.find("Walls").value();
            break;
        }
    for (BlockComponent& c : doc.blocks.mutableDefinition(doc.blocks.definitionByName("Window")->id)->components)
        if (c.kind == BlockComponent::kBlock) c.layer = doc.layers.find("Ebene-Gr\xC3\xBCn").value();
    std::string error;
    ASSERT_TRUE(PlotExport::dxf(doc, dir / "rich.dxf", &error)) << error;
    int status = -1;
    const std::vector<std::string> lines = ezdxfReadback(dir / "rich.dxf", &status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(lines, Contains("audit errors=0"));
    const std::vector<std::string> expected{
        "version AC1032",
        "header LTSCALE=2 CELTSCALE=0.5 INSUNITS=4 MEASUREMENT=1",  // millimetres, metric
        // Layers with colour (a colour of the index palette by its index, any other as a true colour),
        // linetype, on, frozen, locked and plot.
        "layer 0 color=7 rgb=- linetype=Continuous on=1 frozen=0 locked=0 plot=1",
        "layer Walls color=1 rgb=- linetype=DASHED on=1 frozen=0 locked=0 plot=1",
        "layer Hidden color=3 rgb=- linetype=Continuous on=0 frozen=0 locked=0 plot=1",
        "layer Frozen color=7 rgb=- linetype=Continuous on=1 frozen=1 locked=0 plot=1",
        "layer Locked color=7 rgb=- linetype=Continuous on=1 frozen=0 locked=1 plot=1",
        "layer NoPlot color=7 rgb=- linetype=Continuous on=1 frozen=0 locked=0 plot=0",
        "layer Ebene-Gr\xC3\xBCn color=7 rgb=123456 linetype=Continuous on=1 frozen=0 locked=0 plot=1",
        "ltype DASHED elements=[12.7;-6.35]",
        "ltype CENTER elements=[31.75;-6.35;6.35;-6.35]",
        "style OV_FONT_726F6D616E732E736878 font=romans.shx",
        // Blocks with their base points, members, attribute definitions and nested inserts.
        "block Door base=(10,5) flags=0 xref= content=LINE,LINE,ATTDEF,ATTDEF",
        "in Door LINE layer=Walls color=256 linetype=BYLAYER (10,0)-(10,10)",
        "in Door ATTDEF layer=0 color=256 linetype=BYLAYER text='-' at=(1,1) h=2.5 rot=0 "
        "style=Standard tag=Room",
        "in Door ATTDEF layer=0 color=256 linetype=BYLAYER text='0' at=(2,4) h=1.5 rot=0 "
        "style=Standard tag=Number",
        "block Window base=(0,0) flags=0 xref= content=LINE,INSERT",
        "in Window INSERT layer=Ebene-Gr\xC3\xBCn color=256 linetype=BYLAYER name=Door at=(0.5,8) scale=(0.5,0.5) "
        "rot=90 attribs=[Room=Bath@(2.5,3.5)/h1.25/w1/r90]",
        "block Frame base=(1,1) flags=0 xref= content=INSERT",
        "in Frame INSERT layer=0 color=256 linetype=BYLAYER name=Window at=(5,5) scale=(1,-1) rot=0 "
        "attribs=[]",
        "block RefPlan base=(0,0) flags=4 xref=refs/plan.dxf content=",
        // Placed instances: rotated and scaled with attributes, mirrored, scaled and clipped,
        // rotated, and the external reference with its placement's style and clip.
        "model INSERT layer=Walls color=256 linetype=BYLAYER name=Door at=(10,50) scale=(2,2) rot=90 "
        "attribs=[Room=Kitchen@(18,32)/h5/w1/r90;Number=12@(18,34)/h3/w1/r90]",
        "model INSERT layer=0 color=256 linetype=BYLAYER name=Door at=(60,-5) scale=(1,-1) rot=0 "
        "attribs=[]",
        "model INSERT layer=0 color=256 linetype=BYLAYER name=Window at=(0,100) scale=(2,3) rot=0 "
        "attribs=[] clip=SPATIAL_FILTER:1[(0,0);(4,0);(4,4);(0,4)]",
        "model INSERT layer=0 color=256 linetype=BYLAYER name=Frame at=(200,1.41421) scale=(1,1) "
        "rot=45 attribs=[]",
        "model INSERT layer=Walls color=5 linetype=BYLAYER name=RefPlan at=(300,0) "
        "scale=(1,1) rot=0 attribs=[] clip=SPATIAL_FILTER:1[(-1,-1);(5,-1);(5,5);(-1,5)]",
        // Every entity kind in model space.
        "model LINE layer=Walls color=256 linetype=BYLAYER (0,0)-(100,50)",
        "model LINE layer=0 color=3 linetype=CENTER ltscale=2.5 (1,2)-(3,4)",
        "model LWPOLYLINE layer=Ebene-Gr\xC3\xBCn color=256 linetype=BYLAYER closed=1 "
        "[0,0,1,2,0.5;10,0,0,0,0;10,10,0,0,-1;0,10,0,0,0]",
        "model SPLINE layer=Walls color=256 linetype=BYLAYER degree=3 flags=12 "
        "ctrl=[(0,0);(10,20);(30,-5);(45,15);(60,0)] knots=[0;0;0;0;0.4;1;1;1;1] "
        "weights=[1;2;0.5;1.5;1]",
        "model POINT layer=0 color=256 linetype=BYLAYER (7,8)",
        // The dimension with the block that draws it, by block, in the dimension style it names.
        "model DIMENSION layer=0 color=256 linetype=BYLAYER block=*D1 type=33 style=Standard def=(10,3) "
        "text=(5,190.5) p13=(0,0) p14=(10,0) measurement=10",
        "block *D1 base=(0,0) flags=1 xref= content=LINE,LINE,LINE,LINE,LINE,SOLID,SOLID,TEXT",
        "in *D1 LINE layer=0 color=0 linetype=BYBLOCK (0,3)-(10,3)",
        "in *D1 SOLID layer=0 color=0 linetype=BYBLOCK [(0,3);(-120,-17);(-120,23);(-120,23)]",
        "in *D1 TEXT layer=0 color=0 linetype=BYBLOCK text='10.00' at=(-432.5,65.5) h=250 rot=0 "
        "style=OV_FONT_48616C64656E20476F74686963",
        "dimstyle Standard dimtxt=250 dimasz=120 dimexo=40 dimexe=80 dimdec=2 "
        "dimtxsty=OV_FONT_48616C64656E20476F74686963",
        "model TEXT layer=0 color=256 linetype=BYLAYER text='Line one\\\\Pline two' at=(1,1) h=2.5 "
        "rot=30 style=OV_FONT_726F6D616E732E736878",
        // Standing on its first baseline at (5, 60), turned up the y axis: written top-attached one capital's
        // height further along its up direction.
        "model MTEXT layer=0 color=256 linetype=BYLAYER text=" + reprOfDxfText(longMText()) +
            " at=(1.5,60) h=3.5 width=50 dir=(0,1) style=Standard",
        "model LWPOLYLINE layer=Walls color=256 linetype=BYLAYER closed=1 "
        "[10,0,0,0,0;14,0,0,0,0;14,3,0,0,0;10,3,0,0,0]",
        "model LINE layer=Walls color=256 linetype=BYLAYER (10,1.5)-(14,1.5)",
    };
    EXPECT_THAT(lines, IsSupersetOf(expected));
    // Only model-space content is in model space; the layout container is written nowhere.
    std::size_t model = 0;
    for (const std::string& l : lines) {
        model += l.rfind("model ", 0) == 0;
        EXPECT_EQ(l.find("*Paper_Space0"), std::string::npos) << l;
    }
    EXPECT_EQ(model, 19u);
}

// A solid hatch goes out as a SOLID HATCH with its loops as boundary paths, and comes back a solid hatch; other
// surfaces stay outlines.
TEST(DxfEzdxf, ASolidHatchGoesOutAndComesBackFilled) {
    testing::TempDir dir{"dxf-ezdxf"};
    Document d;
    const std::uint32_t glass = *d.layers.create("Glass");
    SurfaceAppearance solid;
    solid.kind = 1;
    EntityStyle hatch = styleOn(glass);
    hatch.flags |= style_flags::kHatch;
    const std::vector<std::vector<Vec2>> loops{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {2, 1}, {2, 2}}};
    d.geometry.addSurface(loops, hatch, solid);
    SurfaceAppearance material;
    material.kind = 3;
    d.geometry.addSurface({{{10, 0}, {12, 0}, {12, 2}}}, styleOn(glass), material);
    std::string error;
    ASSERT_TRUE(PlotExport::dxf(d, dir / "hatch.dxf", &error)) << error;
    int status = -1;
    const std::vector<std::string> lines = ezdxfReadback(dir / "hatch.dxf", &status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(lines, IsSupersetOf({"audit errors=0",
                                     "model HATCH layer=Glass color=256 linetype=BYLAYER pattern=SOLID solid=1 "
                                     "paths=[(0,0),(4,0),(4,4),(0,4)];[(1,1),(2,1),(2,2)]",
                                     "model LWPOLYLINE layer=Glass color=256 linetype=BYLAYER closed=1 "
                                     "[10,0,0,0,0;12,0,0,0,0;12,2,0,0,0]"}));
    Document back;
    ASSERT_TRUE(DwgImport::importDxf(back, dir / "hatch.dxf", nullptr, &error)) << error;
    std::size_t solids = 0;
    for (const std::uint64_t id : back.geometry.entityIds())
        if (const SurfaceAppearance* look = back.geometry.surfaceAppearanceView(id);
            look && isSolidHatch(*look, back.geometry.styleOf(id))) {
            ++solids;
            EXPECT_EQ(back.geometry.surfaceLoops(id), loops);
        }
    EXPECT_EQ(solids, 1u);
}

// The drawing's own linetypes go out in its LTYPE table with their own dashes, also a catalogue name it defined
// otherwise, and an entity that names one carries its name.
TEST(DxfEzdxf, TheDrawingsOwnLinetypesGoOutWithTheEntitiesThatNameThem) {
    testing::TempDir dir{"dxf-ezdxf"};
    Document d;
    ASSERT_TRUE(d.linetypes.define("DASHED", "own dashes", {10, -5}));
    const EntityLinetype zig = *d.linetypes.define("Zig", "Zig zag", {1, -0.5, 0, -0.5});
    ASSERT_TRUE(d.linetypes.define("Unused", "", {3, -3}));
    const std::uint32_t fence = *d.layers.create("Fence");
    d.layers.setLinetype(fence, "zig");
    d.geometry.addLine({0, 0}, {10, 0}, {0xFF0000, 0, 0, zig, 1.0f});
    d.geometry.addLine({0, 5}, {10, 5}, {0xFF0000, 0, 0, 1, 1.0f});
    d.geometry.addLine({0, 9}, {10, 9}, styleOn(fence));
    std::string error;
    ASSERT_TRUE(PlotExport::dxf(d, dir / "own.dxf", &error)) << error;
    int status = -1;
    const std::vector<std::string> lines = ezdxfReadback(dir / "own.dxf", &status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(lines, IsSupersetOf({"audit errors=0", "ltype DASHED elements=[10;-5]",
                                     "ltype ZIG elements=[1;-0.5;0;-0.5]", "ltype UNUSED elements=[3;-3]"}));
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr("layer Fence "), HasSubstr(" linetype=zig "))));
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr("model LINE layer=0 "), HasSubstr(" linetype=ZIG "),
                                      HasSubstr(" (0,0)-(10,0)"))));
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr("model LINE layer=0 "), HasSubstr(" linetype=DASHED "),
                                      HasSubstr(" (0,5)-(10,5)"))));
    EXPECT_THAT(lines, Contains("model LINE layer=Fence color=256 linetype=BYLAYER (0,9)-(10,9)"));
}

}  // namespace
}  // namespace ov
