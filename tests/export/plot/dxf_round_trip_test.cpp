// DXF -> document -> DXF -> document over the import corpus (real LibreCAD drawings and ezdxf drawings of
// every release) and the drawing with every block feature: every exported file passes python3-ezdxf's audit,
// and the document read back equals the one exported (layers, entities by kind with geometry and style,
// definitions other than layout containers and dimension pictures, instances), with surfaces compared as the
// boundary polylines and hatch lines the export writes for them and dimensions by their kind, points and what
// they draw. The import's own round-trip validation runs with the export registered as its writer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "core/drawing/hatch_baker.h"
#include "core/geometry/ascii_text.h"
#include "dxf_hierarchy.h"
#include "dxf_records.h"
#include "export/plot/plot_export.h"
#include "import/dwg/dwg_import.h"
#include "plot_test_support.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace plot_test;

// Numbers on the store's 1e-6 grid: what the export writes as such (baked hatch lines, say) comes back snapped.
std::string num(double v) {
    const double r = std::round(v * 1e6) / 1e6;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6f", r == 0 ? 0.0 : r);
    return buf;
}

std::string pt(Vec2 p) { return "(" + num(p.x) + "," + num(p.y) + ")"; }

std::string affine(const AffineFunction2D& f) { return "[" + pt(f.origin) + pt(f.xAxis) + pt(f.yAxis) + "]"; }

std::string layerOf(const Document& d, std::uint32_t id) {
    const LayerRecord* l = d.layers.view(id);
    return l ? l->name : "?" + std::to_string(id);
}

std::string styleText(const Document& d, const EntityStyle& s) {
    std::string out = " layer=" + layerOf(d, s.layer);
    out += (s.flags & style_flags::kColorByLayer) ? " color=bylayer" : " color=" + std::to_string(s.color & 0xFFFFFF);
    out += (s.flags & style_flags::kLinetypeByLayer) ? " lt=bylayer" : " lt=" + std::to_string(s.linetype);
    if (std::isfinite(s.linetypeScale) && std::fabs(s.linetypeScale - 1.0f) > 1e-6f)
        out += " lts=" + num(s.linetypeScale);
    return out;
}

std::string textFacts(const TextRec& t) {
    return std::string(t.multiline ? "mtext" : "text") + " " + pt(t.position) + " h=" + num(t.height) +
           " r=" + num(std::remainder(t.rotation, 2 * kPi)) +
           " font=" + (t.fontName.empty() ? "" : dxfFontName(t.fontName)) + " '" + t.text + "'" +
           (t.multiline ? " w=" + num(t.referenceWidth) : "") + " align=" + std::to_string(t.alignment.horizontal) +
           "/" + std::to_string(t.alignment.vertical) + " wf=" + num(t.alignment.widthFactor) +
           " ls=" + num(t.lineSpacing) + (t.multiline ? "" : " fit=" + num(t.referenceWidth));
}

// One entity as the export writes it: a surface as its boundary polylines and hatch lines, a dimension as its
// kind, its points and what it draws; texts with the file name of their font.
void describeEntity(const Document& d, std::uint64_t id, std::vector<std::string>& out) {
    const GeometryStore& g = d.geometry;
    const std::string style = styleText(d, g.styleOf(id));
    const auto polyline = [&](std::span<const Vec2> points, bool closed, std::span<const PolylineVertex> vertices) {
        std::string s = "polyline closed=" + std::to_string(closed) + style + " ";
        if (vertices.empty())
            for (const Vec2& p : points) s += pt(p) + "b" + num(0) + "w" + num(0) + "," + num(0) + ";";
        else
            for (const PolylineVertex& v : vertices)
                s += pt(v.point) + "b" + num(v.bulge) + "w" + num(v.startWidth) + "," + num(v.endWidth) + ";";
        out.push_back(s);
    };
    switch (g.typeOf(id)) {
        case EntityType::Line: {
            const LineRec l = *g.line(id);
            out.push_back("line" + style + " " + pt(l.a) + pt(l.b));
            return;
        }
        case EntityType::Dimension: {
            const DimensionRec dim = *g.dimension(id);
            std::string s = "dimension kind=" + std::to_string(dim.kind) + style + " " + pt(dim.p1) + pt(dim.p2) +
                            pt(dim.p3) + " drawn=" + std::to_string(dim.drawn != nullptr);
            const DimensionGraphics drawn = dimensionGraphics(dim, d.dimensionStyle());
            for (const auto& l : drawn.lines) s += " line" + pt(l[0]) + pt(l[1]);
            for (const auto& t : drawn.arrowheads) s += " fill" + pt(t[0]) + pt(t[1]) + pt(t[2]);
            for (const TextRec& t : drawn.blockTexts) s += " " + textFacts(t);
            out.push_back(s);
            return;
        }
        case EntityType::Point: out.push_back("point" + style + " " + pt(g.point(id)->position)); return;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* p = g.pathView(id);
            if (p->spline) {
                std::string s = "spline" + style + " degree=" + std::to_string(p->spline->degree) + " ";
                for (const Vec2& c : p->spline->controlPoints) s += pt(c);
                for (const double k : p->spline->knots) s += "k" + num(k);
                for (const double w : p->spline->weights) s += "w" + num(w);
                out.push_back(s);
            } else {
                polyline(g.pathPointSpan(id), p->closed, p->vertices);
            }
            return;
        }
        case EntityType::Text: {
            out.push_back(textFacts(*g.textView(id)) + style);
            return;
        }
        case EntityType::Surface: {
            for (std::uint64_t i = 0; i < g.surfaceLoopCount(id); ++i) polyline(g.surfaceLoopSpan(id, i), true, {});
            const SurfaceAppearance* look = g.surfaceAppearanceView(id);
            if (look && look->kind == 4) {
                const std::vector<std::vector<Vec2>> loops = g.surfaceLoops(id);
                for (const SurfaceHatchSegment& s : resolveSurfaceHatchSegments(loops, *look, nullptr, 250000))
                    out.push_back("line" + style + " " + pt(s.a) + pt(s.b));
            }
            return;
        }
        default: out.push_back("other"); return;
    }
}

std::string clipText(const ClipRegion& c) {
    std::string s = "clip=" + std::to_string(c.state) + (c.inverted ? "i" : "");
    for (const Vec2& p : c.points) s += pt(p);
    return s;
}

std::string attributesText(const std::vector<BlockAttributeValue>& values) {
    std::string s;
    for (const BlockAttributeValue& v : values)
        s += " " + upperAscii(v.tag) + "=" + v.value + (v.hasTransform ? affine(v.transform) : "");
    return s;
}

bool dimensionPicture(const std::string& name) {
    return name.size() > 2 && upperAscii(name.substr(0, 2)) == "*D" &&
           name.find_first_not_of("0123456789", 2) == std::string::npos;
}

// The document as a sorted list of facts: layers, model-space entities, definitions other than layout
// containers with their members, and top-level instances.
std::vector<std::string> describe(const Document& d) {
    std::vector<std::string> out;
    for (const LayerRecord& l : d.layers.records())
        out.push_back("layer " + l.name + " color=" + std::to_string(l.color) + " lt=" + upperAscii(l.linetype) +
                      " on=" + std::to_string(l.on) + " frozen=" + std::to_string(l.frozen) +
                      " locked=" + std::to_string(l.locked) + " plot=" + std::to_string(l.plottable));
    std::set<std::uint64_t> members;
    for (const BlockDefinition& def : d.blocks.definitions) {
        for (const std::uint64_t e : def.entities) members.insert(e);
        for (const BlockComponent& c : def.components)
            if (c.kind == BlockComponent::kEntity) members.insert(c.entityId);
        // The pictures of dimensions are drawn again from the dimensions, which carry what they draw.
        if (dxfLayoutContainerName(def.name) || dimensionPicture(def.name)) continue;
        std::vector<std::string> parts;
        for (const BlockComponent& c : def.components) {
            if (c.kind == BlockComponent::kEntity) {
                std::vector<std::string> e;
                describeEntity(d, c.entityId, e);
                for (std::string& s : e) parts.push_back(s + (c.attributeTag.empty() ? "" : " tag=" + c.attributeTag));
            } else {
                const BlockDefinition* child = d.blocks.definition(c.definitionId);
                parts.push_back("insert " + (child ? child->name : "?") + affine(c.transform) +
                                attributesText(c.attributes) + " " + clipText(c.clip));
            }
        }
        std::sort(parts.begin(), parts.end());
        std::string s = "block " + def.name + " base=" + pt(def.basePoint) +
                        " xref=" + std::to_string(def.externalReference) + std::to_string(def.overlay) + ":" +
                        def.externalPath;
        for (const std::string& p : parts) s += "\n    " + p;
        out.push_back(s);
    }
    for (const std::uint64_t id : d.geometry.entityIds())
        if (!members.count(id) && !(d.geometry.styleOf(id).flags & style_flags::kComponentOnly))
            describeEntity(d, id, out);
    for (const BlockInstance& i : d.blocks.instances) {
        if (i.parent != 0) continue;
        const BlockDefinition* def = d.blocks.definition(i.definitionId);
        out.push_back("instance " + (def ? def->name : "?") + affine(i.transform) + attributesText(i.attributes) + " " +
                      clipText(i.clip));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The files of the import corpus: the real drawings, ezdxf's drawing of every kind of dimension, the drawings
// ezdxf writes in every release, and its text drawings (every justification and attachment, codes,
// attributes).
std::vector<fs::path> corpus(const fs::path& scratch) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad"))
        if (e.path().extension() == ".dxf") files.push_back(e.path());
    files.push_back(fs::path(ORV_TEST_DATA_DIR) / "ink/dimensions.dxf");
    int status = -1;
    runProgram({kPython, ORV_TEST_DATA_DIR "/dxf/make_ezdxf_drawings.py", scratch.string()}, &status);
    EXPECT_EQ(status, 0);
    for (const auto& e : fs::directory_iterator(scratch))
        if (e.path().extension() == ".dxf" && e.path().filename().string().rfind("binary", 0) != 0)
            files.push_back(e.path());
    runProgram({kPython, ORV_TEST_DATA_DIR "/text/make_text_drawings.py", (scratch / "text").string()}, &status);
    EXPECT_EQ(status, 0);
    for (const auto& e : fs::directory_iterator(scratch / "text"))
        if (e.path().extension() == ".dxf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool hasPatternHatch(const Document& d) {
    for (const std::uint64_t id : d.geometry.entityIds()) {
        const SurfaceAppearance* look = d.geometry.surfaceAppearanceView(id);
        if (look && look->kind == 4) return true;
    }
    return false;
}

bool exportForValidation(const Document& document, const fs::path& path, std::string* error) {
    return PlotExport::dxf(document, path, error);
}

TEST(DxfRoundTrip, CorpusExportsAuditCleanAndReadsBackEqual) {
    testing::TempDir dir{"dxf-round-trip"};
    setValidationDxfWriter(exportForValidation);
    int patternHatched = 0;
    std::vector<fs::path> files = corpus(dir / "ezdxf");
    ASSERT_GE(files.size(), 21u);
    // And the drawing with every block feature, written by the export itself.
    std::string error;
    ASSERT_TRUE(PlotExport::dxf(richDrawing(), dir / "rich.dxf", &error)) << error;
    files.push_back(dir / "rich.dxf");
    for (const fs::path& source : files) {
        SCOPED_TRACE(source.filename().string());
        Document first;
        ASSERT_TRUE(DwgImport::importDxf(first, source, nullptr, &error)) << error;
        const fs::path exported = dir / ("out-" + source.filename().string());
        ASSERT_TRUE(PlotExport::dxf(first, exported, &error)) << error;

        int status = -1;
        const std::vector<std::string> readback = ezdxfReadback(exported, &status);
        ASSERT_EQ(status, 0);
        EXPECT_THAT(readback, ::testing::Contains("audit errors=0"));

        Document second;
        ASSERT_TRUE(DwgImport::importDxf(second, exported, nullptr, &error)) << error;
        const std::vector<std::string> a = describe(first), b = describe(second);
        std::vector<std::string> onlyFirst, onlySecond;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyFirst));
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlySecond));
        const auto shortList = [](const std::vector<std::string>& facts) {
            std::string s;
            for (std::size_t i = 0; i < facts.size() && i < 6; ++i) s += "\n  " + facts[i].substr(0, 400);
            return s + (facts.size() > 6 ? "\n  ... " + std::to_string(facts.size()) + " in all" : "");
        };
        EXPECT_TRUE(onlyFirst.empty() && onlySecond.empty())
            << "only before:" << shortList(onlyFirst) << "\nonly after:" << shortList(onlySecond);
        // The comparison sees a change as small as one instance moved by a grid step.
        if (!second.blocks.instances.empty()) {
            second.blocks.instances.front().transform.origin.x += 1e-6;
            EXPECT_NE(describe(second), b);
        }

        // The import's own check. The export writes a pattern hatch as its boundary polylines and one LINE per
        // hatch segment, which the check counts as primitives the document did not have; every other drawing
        // passes it.
        DwgValidationReport report;
        const bool valid = DwgImport::validateDocumentRoundTrip(first, 0.001, report, &error);
        EXPECT_EQ(valid, !hasPatternHatch(first)) << error;
        EXPECT_THAT(report.checks, ::testing::Contains("PASS: DXF reopen layer count preserved"));
        EXPECT_THAT(report.checks, ::testing::Contains("PASS: DXF reopen drawing extents preserved"));
        if (!hasPatternHatch(first)) {
            EXPECT_THAT(report.checks, ::testing::Contains("PASS: DXF export -> reopen geometric functions preserved"));
        }
        patternHatched += hasPatternHatch(first);
    }
    EXPECT_EQ(patternHatched, 8);  // the ezdxf drawings from R2000 on, in both code pages; R12 has no HATCH
    setValidationDxfWriter(nullptr);
}

}  // namespace
}  // namespace ov
