// Every shared DWG drawing against its DXF twin, the DXF the dwg2dxf launcher writes of it: the drawing the
// bridge road imports, made editable, and the DXF import of the twin hold the same entities (kinds and counts
// per block, text records, layer, colour and linetype of each), the same block instances and attribute values,
// and our SVG exports of the two put the same ink on the page (F1 of at least 0.98 within 2 pixels).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/document/resolved_geometry.h"
#include "core/geometry/geometry_store.h"
#include "exchange/svg_io.h"
#include "import/dwg/dwg_import.h"
#include "test_support/env_override.h"
#include "test_support/ezdxf_dwg_facts.h"
#include "test_support/ink_compare.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace ov::dwgtest;

std::string number(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return text;
}

std::string textFields(const std::string& text, double height, double width, const TextAlignment& a, bool paragraph) {
    return " text=\"" + text + "\" h=" + number(height) + " w=" + number(width) +
           " align=" + std::to_string(a.horizontal) + "," + std::to_string(a.vertical) +
           (paragraph ? " paragraph" : "");
}

std::string styleFields(const Document& doc, const EntityStyle& s) {
    const LayerRecord* layer = doc.layers.view(s.layer);
    return " layer=" + (layer ? upperAscii(layer->name) : std::string("?")) +
           " colour=" + ((s.flags & 0x1) ? std::string("bylayer") : std::to_string(s.color & 0xFFFFFF)) +
           " linetype=" + ((s.flags & 0x2) ? std::string("bylayer") : std::to_string(s.linetype)) + "x" +
           number(s.linetypeScale);
}

// One line per entity: where it lives (model space or the block it is a component of, by upper-case name, as
// names of blocks are compared), its kind, layer, colour and linetype, and for a text its string, height,
// width factor and justification. An attribute definition in a block draws nothing of its own; each
// attribute value of an instance is the text it draws, where the instance lies.
std::multiset<std::string> entityLines(const Document& doc, const std::set<std::string>& skippedBlocks) {
    std::map<std::uint64_t, std::string> owner;
    std::map<std::uint32_t, std::map<std::string, std::uint64_t>> definitionTexts;
    for (const BlockDefinition& d : doc.blocks.definitions)
        for (const BlockComponent& c : d.components) {
            if (c.kind != BlockComponent::kEntity || c.entityId == 0) continue;
            owner[c.entityId] = upperAscii(d.name);
            if (!c.attributeTag.empty()) definitionTexts[d.id].emplace(c.attributeTag, c.entityId);
        }
    std::set<std::uint64_t> definitionIds;
    for (const auto& [definition, byTag] : definitionTexts)
        for (const auto& [tag, id] : byTag) definitionIds.insert(id);
    std::multiset<std::string> lines;
    for (const std::uint64_t id : doc.geometry.entityIds()) {
        const auto o = owner.find(id);
        const std::string where = o == owner.end() ? "*MODEL" : o->second;
        if (skippedBlocks.count(where) || definitionIds.count(id)) continue;
        std::string line =
            where + " " + documentKindOf(doc.geometry.typeOf(id)) + styleFields(doc, doc.geometry.styleOf(id));
        if (const TextRec* t = doc.geometry.textView(id))
            line += textFields(t->text, t->height, t->alignment.widthFactor, t->alignment, t->multiline);
        lines.insert(line);
    }
    std::map<std::uint64_t, const BlockInstance*> instances;
    for (const BlockInstance& i : doc.blocks.instances) instances[i.id] = &i;
    for (const BlockInstance& i : doc.blocks.instances) {
        const BlockDefinition* d = doc.blocks.definition(i.definitionId);
        if (!d || skippedBlocks.count(upperAscii(d->name))) continue;
        AffineFunction2D world = i.transform;
        for (const BlockInstance* p = instances.count(i.parent) ? instances[i.parent] : nullptr; p;
             p = instances.count(p->parent) ? instances[p->parent] : nullptr)
            world = compose(p->transform, world);
        for (const BlockAttributeValue& a : i.attributes) {
            const auto found = definitionTexts[i.definitionId].find(a.tag);
            if (found == definitionTexts[i.definitionId].end()) continue;
            const TextRec* t = doc.geometry.textView(found->second);
            if (!t) continue;
            const AffineFunction2D f = a.hasTransform ? compose(world, a.transform) : world;
            const double c = std::cos(t->rotation), n = std::sin(t->rotation);
            const double along = length(f.applyLinear({c, n})), across = length(f.applyLinear({-n, c}));
            lines.insert(std::string(i.parent == 0 ? "*MODEL" : "nested") + " text" +
                         styleFields(doc, doc.geometry.styleOf(found->second)) +
                         textFields(a.value, t->height * across, t->alignment.widthFactor * along / across,
                                    t->alignment, t->multiline));
        }
    }
    return lines;
}

// One line per placement of a block: each instance in model space, and each block that a definition places
// in itself, by upper-case names.
std::multiset<std::string> placementLines(const Document& doc, const std::set<std::string>& skippedBlocks,
                                          const std::set<std::string>& skippedHandles) {
    std::multiset<std::string> lines;
    for (const BlockInstance& i : doc.blocks.instances) {
        const BlockDefinition* d = doc.blocks.definition(i.definitionId);
        if (i.parent != 0 || !d || skippedBlocks.count(upperAscii(d->name)) || skippedHandles.count(i.handle)) continue;
        lines.insert("*MODEL places " + upperAscii(d->name));
    }
    for (const BlockDefinition& d : doc.blocks.definitions) {
        if (skippedBlocks.count(upperAscii(d.name))) continue;
        for (const BlockComponent& c : d.components) {
            const BlockDefinition* child =
                c.kind == BlockComponent::kBlock ? doc.blocks.definition(c.definitionId) : nullptr;
            if (child) lines.insert(upperAscii(d.name) + " places " + upperAscii(child->name));
        }
    }
    return lines;
}

// What one side holds that the other does not, a few lines of each.
std::string difference(const std::multiset<std::string>& dwg, const std::multiset<std::string>& dxf) {
    std::vector<std::string> onlyDwg, onlyDxf;
    std::set_difference(dwg.begin(), dwg.end(), dxf.begin(), dxf.end(), std::back_inserter(onlyDwg));
    std::set_difference(dxf.begin(), dxf.end(), dwg.begin(), dwg.end(), std::back_inserter(onlyDxf));
    std::string out =
        std::to_string(onlyDwg.size()) + " only from the DWG, " + std::to_string(onlyDxf.size()) + " only from the DXF";
    for (std::size_t i = 0; i < std::min<std::size_t>(onlyDwg.size(), 6); ++i) out += "\n  DWG: " + onlyDwg[i];
    for (std::size_t i = 0; i < std::min<std::size_t>(onlyDxf.size(), 6); ++i) out += "\n  DXF: " + onlyDxf[i];
    return out;
}

// The SVG export of a document, or the reason it was refused.
std::string exportSvg(const Document& doc, const fs::path& svg) {
    std::string error;
    return SvgIO::exportFile(doc, svg, SvgExportOptions{true, true}, &error) ? std::string() : error;
}

// The pictures of a comparison that failed, kept beside the test's own temporary folder for a person to see.
std::string keepPictures(const fs::path& from, const std::string& name) {
    const fs::path to = fs::temp_directory_path() / ("orv-dwg-twin-" + name);
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const char* picture : {"dwg.png", "dxf.png", "diff.png"})
        fs::copy_file(from / picture, to / picture, fs::copy_options::overwrite_existing, ec);
    return to.string();
}

class DwgTwin : public ::testing::TestWithParam<std::string> {};

TEST_P(DwgTwin, DrawsAsItsDxfTwin) {
    testing::TempDir dir("orv-dwg-twin");
    const fs::path dxf = dxfTwin(GetParam(), dir.path());
    const fs::path dwg = dir / (GetParam() + ".dwg");
    const auto addsFound = kWriterAdds.find(GetParam());
    const WriterAdditions adds = addsFound != kWriterAdds.end() ? addsFound->second : WriterAdditions{};

    Document fromDwg;
    {
        const testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
        DwgValidationReport report;
        std::string error;
        ASSERT_TRUE(DwgImport::importFile(fromDwg, dwg, DwgImportOptions{}, &report, &error)) << error;
    }
    ASSERT_TRUE(fromDwg.semanticStore);
    Document editable;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(fromDwg.semanticStore->materializeEditable(editable, &warnings, &error, {})) << error;

    // The DXF import refuses a drawing with nothing in model space (only paper-space content, or kinds neither
    // road imports); the DWG road opens one, and must find as little there.
    Document fromDxf;
    if (!DwgImport::importDxf(fromDxf, dxf, nullptr, &error)) {
        ASSERT_EQ(error, "DXF parsed but no supported model-space geometry or Xref dependency was imported");
        for (const std::string& line : entityLines(editable, {})) EXPECT_NE(line.rfind("*MODEL", 0), 0u) << line;
        for (const std::string& line : placementLines(editable, {}, {})) EXPECT_NE(line.rfind("*MODEL", 0), 0u) << line;
        return;
    }

    // The drawing-wide settings both roads take from the file.
    EXPECT_DOUBLE_EQ(fromDwg.ltscale, fromDxf.ltscale);
    EXPECT_DOUBLE_EQ(fromDwg.celtscale, fromDxf.celtscale);
    EXPECT_DOUBLE_EQ(fromDwg.dimTextHeight, fromDxf.dimTextHeight);
    EXPECT_DOUBLE_EQ(fromDwg.dimArrowSize, fromDxf.dimArrowSize);
    EXPECT_DOUBLE_EQ(fromDwg.dimExtOffset, fromDxf.dimExtOffset);
    EXPECT_DOUBLE_EQ(fromDwg.dimExtOverrun, fromDxf.dimExtOverrun);
    EXPECT_EQ(fromDwg.dimPrecision, fromDxf.dimPrecision);

    // What LibreDWG's DXF writer adds to an R14 drawing (its arrowhead blocks) and leaves out of it (a table).
    EXPECT_EQ(entityLines(editable, {}), entityLines(fromDxf, adds.blocks))
        << difference(entityLines(editable, {}), entityLines(fromDxf, adds.blocks));
    EXPECT_EQ(placementLines(editable, {}, adds.leftOutHandles), placementLines(fromDxf, adds.blocks, {}))
        << difference(placementLines(editable, {}, adds.leftOutHandles), placementLines(fromDxf, adds.blocks, {}));
    if (!adds.leftOutHandles.empty()) return;

    // Both pictures at the window of everything either draws.
    const std::string dwgRefusal = exportSvg(fromDwg, dir / "dwg.svg");
    const std::string dxfRefusal = exportSvg(fromDxf, dir / "dxf.svg");
    ASSERT_EQ(dwgRefusal, dxfRefusal);
    if (!dxfRefusal.empty()) return;  // neither has anything to draw
    Aabb2 box = fromDwg.semanticStore->worldBounds();
    const GeometryStore resolved = materializeResolvedGeometry(fromDxf);
    for (const std::uint64_t id : resolved.entityIds()) box.expand(resolved.bounds(id));
    ASSERT_FALSE(box.empty());
    const double pad = 0.02 * std::max({box.maxX - box.minX, box.maxY - box.minY, 1e-3});
    const double w = box.maxX - box.minX + 2 * pad, h = box.maxY - box.minY + 2 * pad;
    const int longSide = 800;
    const testing::InkWindow window{box.minX - pad,
                                    box.minY - pad,
                                    box.maxX + pad,
                                    box.maxY + pad,
                                    std::max(16, static_cast<int>(std::lround(longSide * std::min(1.0, w / h)))),
                                    std::max(16, static_cast<int>(std::lround(longSide * std::min(1.0, h / w))))};
    ASSERT_TRUE(testing::rasteriseSvg(dir / "dxf.svg", window, dir / "dxf.png"));
    ASSERT_TRUE(testing::rasteriseSvg(dir / "dwg.svg", window, dir / "dwg.png"));
    const testing::InkScore score = testing::compareInk(dir / "dxf.png", dir / "dwg.png", 2, 0, dir / "diff.png");
    ASSERT_TRUE(score.ok) << score.output;
    if (score.refInk == 0 && score.ourInk == 0) return;
    EXPECT_GE(score.f1, 0.98) << score.output << " (pictures in " << keepPictures(dir.path(), GetParam()) << ")";
}

// Without the shared drawings the list is empty and the suite has no case; DwgBridgeSamples.SharedFolderHoldsDrawings
// says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DwgTwin);
INSTANTIATE_TEST_SUITE_P(Shared, DwgTwin, ::testing::ValuesIn(sampleNames()), sampleTestName);

}  // namespace
}  // namespace ov
