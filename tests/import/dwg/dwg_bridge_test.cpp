// The DWG bridge on real drawings: each file of the shared DWG folder is staged by the bridge, read back by
// the staging reader and compared with python3-ezdxf's reading of the DXF that the dwg2dxf launcher writes
// for the same file. Hostile inputs must end in one clear error in bounded time.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "export/plot/plot_export.h"
#include "import/dwg/decoder_backends.h"
#include "import/dwg/dwg_import.h"
#include "import/dwg/dwg_staging.h"
#include "import/dxf/dxf_records.h"
#include "import/dxf/record_classification.h"
#include "test_support/child_process.h"
#include "test_support/dwg_samples.h"
#include "test_support/env_override.h"
#include "test_support/ezdxf_dwg_facts.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace ov::dwgtest;

struct Staged {
    testing::TempDir dir{"orv-bridge"};
    DwgStagingDocument doc;
    std::string error;
    bool ok = false;
};

void stage(const fs::path& dwg, Staged& s, std::uint32_t workers = 1) {
    const fs::path out = s.dir / "document.ovdwg";
    s.ok = bridgeToStaging(ORV_DWG_BRIDGE, dwg, out, 4242, workers, false, 8192, nullptr, &s.error) &&
           DwgStaging::read(out, s.doc, &s.error);
}

TEST(DwgBridgeSamples, SharedFolderHoldsDrawings) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ASSERT_TRUE(fs::is_directory(kSamples)) << kSamples << " is missing";
    EXPECT_GE(sampleNames().size(), 20u);
}

// The DXF tests' tolerances: 0.005 mm, and 0.25 mm where curves are compared as polylines (the materialized
// stage draws circles with 64 segments and arcs in pi/32 steps; the functional check evaluates them finer).
constexpr double kTolerance = 0.005;
constexpr double kCurves = 0.25;
struct Validated {
    double functionTolerance;  // 0: the roads carry some kind differently (see the closing note)
    bool roundTrip;
};
// Left out: drawings without model-space geometry (the DXF import refuses to reopen them), LEADER (the
// functional check does not evaluate it), SOLID, TRACE, TABLE and paper-space content (not evaluated
// either), and pattern hatches (the DXF export writes their lines, which reopen as lines).
const std::map<std::string, Validated> kValidated = {
    {"2000_Arc", {kCurves, true}},
    {"2000_circle", {kCurves, true}},
    {"2000_Donut", {kCurves, true}},
    {"2000_Ellipse", {kCurves, true}},
    {"2000_Constraints", {kCurves, true}},
    {"2000_Line", {kTolerance, true}},
    {"2000_Multiline", {kTolerance, true}},
    {"2000_PolyLine3D", {kTolerance, true}},
    {"2000_Polygon", {kTolerance, true}},
    {"2000_Polyline", {kTolerance, true}},
    {"2000_Spline", {kTolerance, true}},
    {"2000_Text", {kTolerance, true}},
    {"2018_Line", {kTolerance, true}},
    {"2018_Text", {kTolerance, true}},
    {"2000_Point", {0, true}},
    {"2000_Leader", {0, true}},
    {"2000_entities-2d", {0, true}},
    {"2000_entities-3d", {0, true}},
};

bool topLevelBlock(const std::string& name) {
    const std::string u = upperAscii(name);
    return u == "*MODEL_SPACE" || u == "*PAPER_SPACE";
}

bool nearMm(double mine, double theirs) { return std::fabs(mine - theirs) <= 1e-6 * std::max(1.0, std::fabs(theirs)); }

// The stage made editable equals ezdxf's reading: layers with their properties and the linetype scales,
// block definitions holding the entities of their blocks (by handle), model-space entities per kind,
// top-level INSERTs with their attribute texts at ezdxf's ATTRIB points, heights and rotations, dynamic
// variants mapped to the roots of their INSERTs' AcDbRepData, and the paper-space viewports.
void expectMaterializedStage(const std::string& sample, const DwgStagingDocument& stage, const EzdxfFacts& ez,
                             const WriterAdditions& adds, double mm, const fs::path& dxf) {
    Document doc;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(DwgStaging::materialize(stage, doc, &notes, &error)) << error;
    // The linetype scale as the DXF import takes it: the header's, times the size of the drawing's linetypes
    // against the catalogue's.
    Document viaDxf;
    EXPECT_DOUBLE_EQ(doc.ltscale,
                     DwgImport::importDxf(viaDxf, dxf, nullptr, &error) ? viaDxf.ltscale : ez.header.at("LTSCALE"));
    EXPECT_EQ(doc.celtscale, ez.header.at("CELTSCALE"));
    for (const std::string& note : notes) EXPECT_EQ(note.rfind("store_refused", 0), std::string::npos) << note;

    std::set<std::string> layerNames;
    for (const LayerRecord& r : doc.layers.records()) layerNames.insert(upperAscii(r.name));
    std::set<std::string> ezLayerNames;
    for (const std::string& name : ez.layerRecords) {
        ezLayerNames.insert(upperAscii(name));
        const std::optional<std::uint32_t> id = doc.layers.find(name);
        ASSERT_TRUE(id) << name;
        const LayerRecord* r = doc.layers.view(*id);
        const std::vector<std::string>& f = ez.layers.at(name);
        const int aci = std::abs(std::stoi(f[2]));
        EXPECT_EQ(r->color, std::stoi(f[3]) >= 0 ? static_cast<std::uint32_t>(std::stoi(f[3])) : aciRgb(aci)) << name;
        EXPECT_EQ(std::abs(r->sourceAci), aci) << name;
        // The table keeps its current layer (0) thawed.
        if (*id != 0) {
            EXPECT_EQ(r->frozen, f[5] == "1") << name;
        }
        EXPECT_EQ(r->locked, f[6] == "1") << name;
        EXPECT_EQ(r->plottable, f[7] == "1" || adds.unplottedLayers.count(name)) << name;
        EXPECT_EQ(upperAscii(r->linetype), upperAscii(f[8])) << name;
        EXPECT_EQ(r->sourceLineweight, std::stoi(f[9])) << name;
    }
    EXPECT_EQ(layerNames, ezLayerNames);

    // Definitions and their components by source handle.
    std::set<std::string> definitionNames;
    std::map<std::string, std::set<std::string>> componentHandles;
    std::map<std::string, std::size_t> entityComponents;
    std::map<std::uint32_t, const BlockDefinition*> byId;
    for (const BlockDefinition& d : doc.blocks.definitions) {
        definitionNames.insert(d.name);
        byId[d.id] = &d;
        for (const BlockComponent& c : d.components) {
            componentHandles[d.name].insert(c.sourceName);
            if (c.kind == BlockComponent::kEntity) ++entityComponents[d.name];
        }
    }
    EXPECT_EQ(definitionNames, ez.blocks);
    std::map<std::string, std::set<std::string>> ezHandles;
    std::map<std::string, std::size_t> ezEntityComponents;
    std::map<std::string, int> ezModelKinds;
    std::multiset<std::string> ezTopInserts;
    for (const auto& [handle, kind] : ez.documentKind) {
        const std::string& owner = ez.blockOf.at(handle);
        if (adds.blocks.count(owner) || adds.leftOutHandles.count(handle) || kind.first == "viewport") continue;
        if (topLevelBlock(owner)) {
            if (kind.first == "insert") {
                ezTopInserts.insert(handle);
            } else {
                ezModelKinds[kind.first] += kind.second;
            }
            continue;
        }
        if (kind.second == 0) continue;
        ezHandles[owner].insert(handle);
        if (kind.first != "insert") ezEntityComponents[owner] += static_cast<std::size_t>(kind.second);
    }
    for (const std::string& name : ez.blocks) {
        EXPECT_EQ(componentHandles[name], ezHandles[name]) << name;
        EXPECT_EQ(entityComponents[name], ezEntityComponents[name]) << name;
    }

    std::map<std::string, int> modelKinds;
    for (const std::uint64_t id : doc.geometry.entityIds())
        if ((doc.geometry.styleOf(id).flags & 0x2000) == 0) ++modelKinds[documentKindOf(doc.geometry.typeOf(id))];
    std::erase_if(ezModelKinds, [](const auto& kv) { return kv.second == 0; });
    EXPECT_EQ(modelKinds, ezModelKinds);

    // Top-level instances, once per array cell, and their attributes.
    std::multiset<std::string> topInserts;
    std::map<std::string, const BlockInstance*> instanceByHandle;
    for (const BlockInstance& i : doc.blocks.instances) {
        if (i.parent != 0 || adds.leftOutHandles.count(i.handle)) continue;
        instanceByHandle[i.handle] = &i;
        topInserts.insert(i.handle);
    }
    std::set<std::string> cellHandles(topInserts.begin(), topInserts.end());
    EXPECT_EQ(cellHandles, std::set<std::string>(ezTopInserts.begin(), ezTopInserts.end()));
    std::size_t placedAttributes = 0;
    if (ez.lines.count("attrib")) {
        for (const std::vector<std::string>& a : ez.lines.at("attrib")) {
            const auto found = instanceByHandle.find(a[1]);
            if (found == instanceByHandle.end()) continue;  // an INSERT inside a block: a component
            const BlockInstance& inst = *found->second;
            const auto value = std::find_if(inst.attributes.begin(), inst.attributes.end(),
                                            [&](const BlockAttributeValue& v) { return v.tag == a[2]; });
            ASSERT_NE(value, inst.attributes.end()) << a[1] << " " << a[2];
            EXPECT_EQ(value->value, a.size() > 7 ? a[7] : std::string()) << a[1];
            ASSERT_TRUE(value->hasTransform) << a[1] << " " << a[2];
            const BlockDefinition& def = *byId.at(inst.definitionId);
            const auto text = std::find_if(def.components.begin(), def.components.end(),
                                           [&](const BlockComponent& c) { return c.attributeTag == a[2]; });
            ASSERT_NE(text, def.components.end()) << a[2];
            const TextRec* t = doc.geometry.textView(text->entityId);
            ASSERT_NE(t, nullptr);
            const AffineFunction2D world = compose(inst.transform, value->transform);
            const Vec2 at = world.apply(t->position);
            const Vec2 dir = world.applyLinear({std::cos(t->rotation), std::sin(t->rotation)});
            // The height is measured across the text: along it the attribute's own width factor stretches it.
            const Vec2 up = world.applyLinear({-std::sin(t->rotation), std::cos(t->rotation)});
            EXPECT_TRUE(nearMm(at.x, std::stod(a[3]) * mm) && nearMm(at.y, std::stod(a[4]) * mm))
                << a[1] << " " << a[2] << ": " << at.x << "," << at.y;
            EXPECT_NEAR(t->height * length(up), std::stod(a[5]) * mm, 1e-6 * std::max(1.0, std::stod(a[5]) * mm));
            const double turn = std::remainder(std::atan2(dir.y, dir.x) - std::stod(a[6]) * M_PI / 180.0, 2 * M_PI);
            EXPECT_NEAR(turn, 0.0, 1e-9) << a[1] << " " << a[2];
            ++placedAttributes;
        }
    }

    // Each variant's definition names the root its INSERTs' representation data names.
    const DwgDynamicGraph graph = inspectDwgDynamicGraph(stage);
    if (ez.lines.count("dynroot")) {
        for (const std::vector<std::string>& d : ez.lines.at("dynroot")) {
            const BlockDefinition* variant = doc.blocks.definitionByName(d[2]);
            const BlockDefinition* root = doc.blocks.definitionByName(d[3]);
            ASSERT_TRUE(variant && root) << d[2] << " -> " << d[3];
            EXPECT_EQ(variant->dynamicSource, root->id) << d[2] << " -> " << d[3];
            const auto index = [&](const std::string& name) {
                for (std::size_t i = 0; i < stage.blocks.size(); ++i)
                    if (stage.blocks[i].name == name) return static_cast<std::int32_t>(i);
                return -1;
            };
            EXPECT_EQ(graph.dynamicRoot[static_cast<std::size_t>(index(d[2]))], index(d[3]));
        }
    }

    // Paper-space viewports with a paper window and a view become layout viewports.
    std::set<std::string> viewports, ezViewports;
    for (const LayoutViewport& v : doc.layoutViewports) viewports.insert(v.handle);
    if (ez.lines.count("viewport")) {
        for (const std::vector<std::string>& v : ez.lines.at("viewport")) {
            if (!topLevelBlock(v[2]) || !(std::stod(v[5]) > 0 && std::stod(v[6]) > 0)) continue;
            if (v[9] == "-") {
                // No view in the file's VIEWPORT record: a viewport without a view is refused, and said so.
                EXPECT_NE(std::find(notes.begin(), notes.end(),
                                    "VIEWPORT " + v[1] + " rejected: layout viewport has invalid model view"),
                          notes.end())
                    << v[1];
                continue;
            }
            if (!(std::stod(v[9]) > 0)) continue;
            ezViewports.insert(v[1]);
            const auto found = std::find_if(doc.layoutViewports.begin(), doc.layoutViewports.end(),
                                            [&](const LayoutViewport& l) { return l.handle == v[1]; });
            ASSERT_NE(found, doc.layoutViewports.end()) << v[1];
            const LayoutViewport* mine = &*found;
            EXPECT_TRUE(nearMm(mine->paperCenter.x, std::stod(v[3]) * mm) &&
                        nearMm(mine->paperCenter.y, std::stod(v[4]) * mm));
            EXPECT_TRUE(nearMm(mine->paperSize.x, std::stod(v[5]) * mm) &&
                        nearMm(mine->paperSize.y, std::stod(v[6]) * mm));
            EXPECT_TRUE(nearMm(mine->viewCenter.x, std::stod(v[7]) * mm) &&
                        nearMm(mine->viewCenter.y, std::stod(v[8]) * mm));
            EXPECT_TRUE(nearMm(mine->viewHeight, std::stod(v[9]) * mm));
            if (std::stoul(v[10]) != 0) {
                EXPECT_EQ(mine->id, std::stoul(v[10]));
            }
        }
    }
    EXPECT_EQ(viewports, ezViewports);
    // Where both roads carry the drawing's kinds alike, the materialized stage reproduces LibreDWG's DXF as
    // the DXF import's functional check evaluates it, and survives a DXF export and reopen.
    if (const auto v = kValidated.find(sample); v != kValidated.end()) {
        DwgValidationReport report;
        if (v->second.functionTolerance > 0) {
            EXPECT_TRUE(DwgImport::validateFunctionalEquivalence(dxf, doc, v->second.functionTolerance, report, &error))
                << error << " max " << report.functionMaxErrorMm << " mm over " << report.functionPrimitives;
        }
        if (v->second.roundTrip) {
            setValidationDxfWriter(
                [](const Document& d, const fs::path& p, std::string* e) { return PlotExport::dxf(d, p, e); });
            EXPECT_TRUE(DwgImport::validateDocumentRoundTrip(doc, kTolerance, report, &error)) << error;
            setValidationDxfWriter(nullptr);
        }
    }
    ::testing::Test::RecordProperty("materialized", std::to_string(doc.geometry.liveCount()) + " entities, " +
                                                        std::to_string(doc.blocks.instances.size()) + " instances, " +
                                                        std::to_string(placedAttributes) + " attributes placed");
}

class DwgBridgeSample : public ::testing::TestWithParam<std::string> {};

TEST_P(DwgBridgeSample, StagedDrawingMatchesEzdxf) {
    const fs::path dwg = kSamples / (GetParam() + ".dwg");
    Staged s;
    stage(dwg, s);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.doc.requestId, 4242u);

    // The same drawing through the dwg2dxf launcher and ezdxf.
    const fs::path copy = s.dir / dwg.filename();
    fs::copy_file(dwg, copy);
    int status = -1;
    testing::runTool({ORV_DWG2DXF, "-y", copy.string()}, testing::programEnvironment(s.dir.path()), &status);
    ASSERT_EQ(status, 0);
    EzdxfFacts ez = ezdxfFacts(s.dir / (GetParam() + ".dxf"));
    const double mm = insUnitsScale(ez.units);
    const auto addsFound = kWriterAdds.find(GetParam());
    const WriterAdditions adds = addsFound != kWriterAdds.end() ? addsFound->second : WriterAdditions{};
    for (const std::string& name : adds.blocks) EXPECT_EQ(ez.blocks.erase(name), 1u) << name;
    for (auto& [kind, handles] : ez.handlesByKind)
        std::erase_if(handles, [&](const std::string& h) { return adds.blocks.count(ez.blockOf.at(h)) != 0; });

    // Layers: the file's LAYER records, with their properties, the on state included (the launcher signs each
    // colour number by it where LibreDWG's DXF writer marks layers off that the drawing has on).
    std::set<std::string> stagedLayers;
    for (const DwgStagedLayer& l : s.doc.layers) {
        stagedLayers.insert(l.name);
        const auto found = ez.layers.find(l.name);
        ASSERT_NE(found, ez.layers.end()) << l.name;
        const std::vector<std::string>& f = found->second;
        const int aci = std::abs(std::stoi(f[2]));
        EXPECT_EQ(std::abs(l.aci), aci) << l.name;
        EXPECT_EQ(l.on, f[4] == "1") << l.name;
        EXPECT_EQ(l.color, std::stoi(f[3]) >= 0 ? static_cast<std::uint32_t>(std::stoi(f[3])) : aciRgb(aci)) << l.name;
        EXPECT_EQ(l.frozen, f[5] == "1") << l.name;
        EXPECT_EQ(l.locked, f[6] == "1") << l.name;
        EXPECT_EQ(l.plottable, f[7] == "1" || adds.unplottedLayers.count(l.name)) << l.name;
        EXPECT_EQ(upperAscii(l.linetype), upperAscii(f[8])) << l.name;
        EXPECT_EQ(l.lineweight, std::stoi(f[9])) << l.name;
        EXPECT_EQ(l.plotStyleHandle.empty() ? adds.plotStyleHandle : l.plotStyleHandle, f.size() > 10 ? f[10] : "")
            << l.name;
    }
    EXPECT_EQ(stagedLayers, ez.layerRecords);

    // Blocks.
    std::set<std::string> stagedBlocks;
    for (const DwgStagedBlock& b : s.doc.blocks) stagedBlocks.insert(b.name);
    EXPECT_EQ(stagedBlocks, ez.blocks);
    EXPECT_EQ(s.doc.blocks.size(), ez.blocks.size());

    // Entities by kind, the same handles on both sides.
    std::map<int, std::set<std::string>> stagedKinds;
    std::size_t stagedAttributes = 0, ezAttributes = 0;
    std::set<std::string> stagedInserts;
    for (const DwgStagedEntity& e : s.doc.entities) {
        if (!adds.leftOutHandles.count(e.handle)) stagedKinds[e.type].insert(e.handle);
        if (const auto closed = ez.closed.find(e.handle); closed != ez.closed.end()) {
            EXPECT_EQ(e.closed, closed->second) << e.handle;
        }
        // Geometry in millimetres, in the world plane.
        if (const auto g = ez.geometry.find(e.handle); g != ez.geometry.end()) {
            std::array<double, 4> mine{e.point.x, e.point.y, e.endPoint.x, e.endPoint.y};
            if (e.type == dwg_staged::kPoint) mine = {e.point.x, e.point.y, 0, 0};
            if (e.type == dwg_staged::kCircle || e.type == dwg_staged::kArc) mine = {e.point.x, e.point.y, e.radius, 0};
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(mine[i], g->second[i] * mm, 1e-6 * std::max(1.0, std::fabs(g->second[i] * mm))) << e.handle;
        }
        if (e.type != dwg_staged::kInsert || !ez.inserts.count(e.handle)) continue;
        stagedInserts.insert(e.handle);
        stagedAttributes += e.attributes.size();
        const auto listed = ez.attributes.find(e.handle);
        const std::vector<std::tuple<std::string, double, double>> none;
        const auto& expected = listed == ez.attributes.end() ? none : listed->second;
        ASSERT_EQ(e.attributes.size(), expected.size()) << e.handle;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& [tag, x, y] = expected[i];
            EXPECT_EQ(e.attributes[i].tag, tag);
            EXPECT_NEAR(e.attributes[i].position.x, x * mm, 1e-6 * std::max(1.0, std::fabs(x * mm)));
            EXPECT_NEAR(e.attributes[i].position.y, y * mm, 1e-6 * std::max(1.0, std::fabs(y * mm)));
        }
    }
    for (const auto& [insert, list] : ez.attributes) ezAttributes += list.size();
    for (int kind = 1; kind <= 11; ++kind) {
        const std::set<std::string>& mine = stagedKinds[kind];
        const std::set<std::string>& theirs =
            ez.handlesByKind.count(kind) ? ez.handlesByKind.at(kind) : std::set<std::string>{};
        std::vector<std::string> onlyMine, onlyTheirs;
        std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyMine));
        std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(), std::back_inserter(onlyTheirs));
        EXPECT_TRUE(onlyMine.empty() && onlyTheirs.empty())
            << "kind " << kind << ": " << mine.size() << " staged, " << theirs.size() << " in ezdxf; first only staged "
            << (onlyMine.empty() ? "-" : onlyMine[0]) << ", first only in ezdxf "
            << (onlyTheirs.empty() ? "-" : onlyTheirs[0] + " " + ez.typeByHandle.at(onlyTheirs[0]));
    }
    EXPECT_EQ(stagedInserts, ez.inserts);
    EXPECT_EQ(stagedAttributes, ezAttributes);
    expectMaterializedStage(GetParam(), s.doc, ez, adds, mm, s.dir / (GetParam() + ".dxf"));
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The arguments of one bridge run of `dwg` with its files in `dir`.
std::vector<std::string> bridgeRun(const fs::path& dwg, const fs::path& dir) {
    return {ORV_DWG_BRIDGE,
            "--input",
            dwg.string(),
            "--output",
            (dir / "s.ovdwg").string(),
            "--request",
            "1",
            "--heartbeat",
            (dir / "hb").string(),
            "--error-log",
            (dir / "log").string()};
}

// Damaged and hostile inputs: one clear error (or a drawing the reader accepts) in bounded time, and nothing
// left behind but the bridge's own files.
TEST(DwgBridgeHostile, OneClearErrorInBoundedTime) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    testing::TempDir inputs("orv-hostile");
    std::mt19937 random(7);
    std::string noise = "AC1015";
    while (noise.size() < 65536) noise.push_back(static_cast<char>(random()));
    std::string flipped = bytesOf(kSamples / "example_2000.dwg");
    for (int i = 0; i < 200; ++i) flipped[128 + random() % (flipped.size() - 128)] ^= static_cast<char>(1 << (i % 8));
    const fs::path fifo = inputs / "fifo.dwg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(inputs / "folder.dwg");
    struct Case {
        fs::path input;
        std::string reason;  // "" when a damaged drawing may still stage
    } cases[] = {
        {inputs.file("noise.dwg", noise), "damaged DWG header: the section list lies beyond the file's 65536 bytes"},
        // Its header places a section past the end.
        {inputs.file("truncated.dwg", bytesOf(kSamples / "2000_TS1.dwg").substr(0, 200000)),
         "damaged DWG header: section 2 lies beyond the file's 200000 bytes"},
        {inputs.file("flipped.dwg", flipped), ""},
        {fifo, "DWG input is not a regular file"},
        {inputs / "folder.dwg", "DWG input is not a regular file"},
        {inputs.file("empty.dwg", ""), "DWG input is empty"},
        {inputs.file("text.dwg", "not a drawing at all"),
         "not a DWG file (no version signature of the releases read, 1.1 to 2018)"},
    };
    testing::EnvOverride limit("ORVALINE_DWG_TIMEOUT_S", "120");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.filename().string());
        Staged s;
        const auto start = std::chrono::steady_clock::now();
        stage(c.input, s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        if (c.reason.empty() && s.ok) continue;
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.error.rfind("Linux DWG decoder failed (exit=1); " + c.reason, 0), 0u) << s.error;
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(s.dir.path())) left.insert(e.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>{"document.ovdwg.bridge-error.txt"});
    }
}

// A header whose places do not fit the file's bytes (a release 2000 drawing labelled as one of the first
// releases, a section list reaching past the end) is refused from the header alone: read as labelled,
// LibreDWG ran past the end of the bytes and grew its memory to 2 GB before it failed. The peak is that of
// one run of the bridge of its own, with the limit in KiB.
TEST(DwgBridgeHostile, AHeaderThatDoesNotFitTheFileIsRefusedBeforeReading) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    testing::TempDir inputs("orv-false-label");
    const std::string drawing = bytesOf(kSamples / "example_2000.dwg");
    const auto relabelled = [&](const char* label) { return std::string(label) + drawing.substr(6); };
    std::string farSection = drawing;
    farSection.replace(0x19 + 2 * 9 + 5, 4, "\xff\xff\xff\x7f");  // the third section's size
    struct Case {
        const char* name;
        std::string bytes;
        const char* what;
    } cases[] = {
        {"AC1.40", relabelled("AC1.40"), "the drawing's end"},
        {"AC1.50", relabelled("AC1.50"), "the entities section"},
        {"AC2.10", relabelled("AC2.10"), "the entities section"},
        {"far-section", farSection, "section 2"},
    };
    constexpr long kPeakLimitKiB = 512 * 1024;
    const char* peakOfRun =
        "import resource, subprocess, sys\n"
        "subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dwg = inputs.file(std::string(c.name) + ".dwg", c.bytes);
        Staged s;
        stage(dwg, s);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.error, std::string("Linux DWG decoder failed (exit=1); damaged DWG header: ") + c.what +
                               " lies beyond the file's " + std::to_string(c.bytes.size()) + " bytes");
        std::vector<std::string> args{"python3", "-c", peakOfRun};
        for (const std::string& a : bridgeRun(dwg, s.dir.path())) args.push_back(a);
        int status = -1;
        const std::string peak = testing::runTool(args, testing::programEnvironment(inputs.path()), &status);
        ASSERT_EQ(status, 0);
        EXPECT_LT(std::stol(peak), kPeakLimitKiB);
    }
}

// Under an address-space limit such as shared servers set (ulimit -v 6000000) a drawing is read: the bridge's
// WebAssembly memory no longer reserves address space it never uses. Under one too small for it, the error
// names the limit it needs.
TEST(DwgBridgeProgram, ReadsUnderAnAddressSpaceLimitOrNamesTheLimitItNeeds) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    testing::TempDir dir("orv-ulimit");
    const fs::path dwg = dir / "plan.dwg";
    fs::copy_file(kSamples / "2000_Line.dwg", dwg);
    const auto runUnder = [&](const char* kib) {
        std::vector<std::string> args{"/bin/sh", "-c", std::string("ulimit -v ") + kib + " && exec \"$0\" \"$@\""};
        for (const std::string& a : bridgeRun(dwg, dir.path())) args.push_back(a);
        int status = -1;
        testing::runTool(args, testing::programEnvironment(dir.path()), &status);
        return status;
    };
    EXPECT_EQ(runUnder("6000000"), 0) << bytesOf(dir / "log");
    DwgStagingDocument doc;
    std::string error;
    ASSERT_TRUE(DwgStaging::read(dir / "s.ovdwg", doc, &error)) << error;
    EXPECT_FALSE(doc.entities.empty());

    EXPECT_EQ(runUnder("1500000"), 1);
    EXPECT_EQ(bytesOf(dir / "log"),
              "the DWG reader needs an address-space limit (ulimit -v) of at least 3145728 KiB to start; this one is "
              "1500000 KiB\n");
}

// The bridge turns colour numbers into RGB by the same palette as the DXF import.
TEST(DwgBridgeProgram, PaletteMatchesTheDxfImport) {
    testing::TempDir dir("orv-palette");
    const fs::path probe = dir.file("palette.mjs", "import { aciRgb } from '" ORV_TEST_SOURCE_DIR
                                                   "/../../../tools/dwgbridge/lib/palette.mjs';\n"
                                                   "for (let i = 0; i <= 256; ++i) console.log(aciRgb(i));\n");
    int status = -1;
    const std::string text =
        testing::runTool({"node", probe.string()}, testing::programEnvironment(dir.path()), &status);
    ASSERT_EQ(status, 0);
    std::stringstream in(text);
    for (int i = 0; i <= 256; ++i) {
        std::uint32_t rgb = 0;
        ASSERT_TRUE(in >> rgb) << i;
        EXPECT_EQ(rgb, aciRgb(i)) << i;
    }
}

// A drawing before release 13 names neither the block of an entity nor the polyline of a vertex or the insert
// of an attribute: each follows its owner in the file (see pre_r13_drawing.mjs). Staged, every entity is where
// the file puts it, once: the polyline keeps its vertices, the block's lines and attribute definition are the
// block's only, the insert carries its attribute's value, an erased entity and the records that steer the
// reading are left out, a 3D line is a line, and a linetype named by its place in the table is the drawing's
// own definition of that name, as the DXF import takes the table; the definitions it refuses are named.
TEST(DwgBridgeProgram, DrawingsBeforeRelease13FollowTheirFileOrder) {
    testing::TempDir dir("orv-pre-r13");
    const fs::path staging = dir / "document.ovdwg";
    int status = -1;
    const std::string coverage =
        testing::runTool({"node", ORV_TEST_SOURCE_DIR "/pre_r13_drawing.mjs", staging.string()},
                         testing::programEnvironment(dir.path()), &status);
    ASSERT_EQ(status, 0) << coverage;
    EXPECT_EQ(coverage,
              "8 8\n17 LTYPE more than 256 dash elements, drawn continuous\n"
              "18 LTYPE dash element not finite or out of range, drawn continuous\n");
    DwgStagingDocument doc;
    std::string error;
    ASSERT_TRUE(DwgStaging::read(staging, doc, &error)) << error;
    ASSERT_EQ(doc.blocks.size(), 3u);
    EXPECT_EQ(doc.blocks[1].name, "DOOR");
    EXPECT_EQ(doc.blocks[2].name, "LOOSE");  // a block only its BLOCK entity names
    std::map<std::int32_t, std::vector<std::uint8_t>> kinds;
    for (const DwgStagedEntity& e : doc.entities) kinds[e.ownerBlock].push_back(e.type);
    namespace k = dwg_staged;
    EXPECT_EQ(kinds[-1], (std::vector<std::uint8_t>{k::kLine, k::kPolyline, k::kInsert, k::kLine}));
    EXPECT_EQ(kinds[1], (std::vector<std::uint8_t>{k::kLine, k::kLine, k::kText}));
    EXPECT_EQ(kinds[2], (std::vector<std::uint8_t>{k::kCircle}));
    ASSERT_EQ(doc.entities.size(), 8u);
    const DwgStagedEntity& polyline = doc.entities[1];
    EXPECT_EQ(polyline.vertices, (std::vector<Vec2>{{0, 10}, {20, 10}, {20, 30}}));
    EXPECT_EQ(polyline.bulges, (std::vector<double>{0, 0.5, 0}));
    EXPECT_TRUE(polyline.closed);
    EXPECT_EQ(doc.layers[polyline.layer].name, "WALLS");
    const DwgStagedEntity& insert = doc.entities[2];
    EXPECT_EQ(insert.block, 1);
    EXPECT_EQ(insert.scaleX, 1.0);
    ASSERT_EQ(insert.attributes.size(), 1u);
    EXPECT_EQ(insert.attributes[0].tag, "NUMBER");
    EXPECT_EQ(insert.attributes[0].value, "A-101");
    EXPECT_EQ(insert.attributes[0].widthFactor, 0.8);
    const DwgStagedEntity& line3d = doc.entities[3];
    EXPECT_EQ(line3d.handle, "35");
    EXPECT_FALSE(line3d.linetypeByLayer);
    EXPECT_EQ(line3d.linetype, doc.linetypes.codeOf("CENTER2"));
    ASSERT_NE(doc.linetypes.own("CENTER2"), nullptr);
    EXPECT_EQ(doc.linetypes.own("CENTER2")->description, "Center (.5x)");
    const std::span<const double> dashes = doc.linetypes.own("CENTER2")->pattern;
    EXPECT_EQ(std::vector<double>(dashes.begin(), dashes.end()), (std::vector<double>{0.75, -0.125, 0.125, -0.125}));
    EXPECT_FALSE(doc.linetypes.own("CONTINUOUS"));  // never a definition of its own
    const DwgStagedEntity& definition = doc.entities[6];
    EXPECT_TRUE(definition.isAttributeDefinition);
    EXPECT_EQ(definition.fontName, "TXT.SHX");

    // Made editable, model space shows the value, never the tag, and the door's lines once, in the door.
    Document editable;
    std::vector<std::string> notes;
    ASSERT_TRUE(DwgStaging::materialize(doc, editable, &notes, &error)) << error;
    std::multiset<std::string> modelKinds;
    for (const std::uint64_t id : editable.geometry.entityIds())
        if ((editable.geometry.styleOf(id).flags & 0x2000) == 0)
            modelKinds.insert(documentKindOf(editable.geometry.typeOf(id)));
    EXPECT_EQ(modelKinds, (std::multiset<std::string>{"line", "line", "polyline"}));
    ASSERT_EQ(editable.blocks.instances.size(), 1u);
    ASSERT_EQ(editable.blocks.instances[0].attributes.size(), 1u);
    EXPECT_EQ(editable.blocks.instances[0].attributes[0].value, "A-101");
}

// A serving bridge writes, drawing after drawing, the bytes a run of its own writes for each: the drawings with
// text of every kind (aligned, attributes, paragraphs attached at several points) read one after another in
// one process.
TEST(DwgBridgeProgram, ServingWritesTheStagingOfARunOfItsOwn) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    testing::TempDir dir("orv-warm");
    const std::vector<std::string> names{"2000_entities-2d", "2000_TS1", "example_2000"};
    std::string requests;
    for (const std::string& name : names) {
        const fs::path dwg = kSamples / (name + ".dwg");
        const auto args = [&](const std::string& out) {
            return std::vector<std::string>{"--input",     dwg.string(),
                                            "--output",    (dir / out).string(),
                                            "--request",   "77",
                                            "--heartbeat", (dir / (out + ".hb")).string(),
                                            "--error-log", (dir / (out + ".err")).string()};
        };
        std::vector<std::string> once{ORV_DWG_BRIDGE};
        for (std::string& a : args(name + ".once")) once.push_back(std::move(a));
        int status = -1;
        testing::runTool(once, testing::programEnvironment(dir.path()), &status);
        ASSERT_EQ(status, 0) << name;
        std::string line = "[";
        for (const std::string& a : args(name + ".warm")) line += (line.size() > 1 ? ",\"" : "\"") + a + "\"";
        requests += line + "]\n";
    }
    testing::Child served({ORV_DWG_BRIDGE, "--serve"}, testing::programEnvironment(dir.path()),
                          dir.file("requests.txt", requests));
    ASSERT_EQ(served.wait(std::chrono::seconds(300)), 0);
    EXPECT_EQ(served.out(), "ready\n0\n0\n0\n");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string once = testing::readWhole(dir / (name + ".once"));
        EXPECT_GT(once.size(), 56u);
        EXPECT_TRUE(once == testing::readWhole(dir / (name + ".warm")));
    }
}

// Nothing in this build writes DWG: the bridge refuses the export road with the text export shows.
TEST(DwgBridgeProgram, RefusesDxfToDwgConversion) {
    testing::TempDir dir("orv-export");
    const fs::path log = dir / "export-error.txt";
    int status = -1;
    testing::runTool({ORV_DWG_BRIDGE, "--convert-dxf", "--input", dir.file("drawing.dxf", "0\nEOF\n").string(),
                      "--output", (dir / "drawing.dwg").string(), "--error-log", log.string()},
                     testing::programEnvironment(dir.path()), &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(testing::readWhole(log), "DWG export is not available in this build.\n");
    EXPECT_FALSE(fs::exists(dir / "drawing.dwg"));
}

// Without the shared drawings the list is empty and the suite has no case; DwgBridgeSamples.SharedFolderHoldsDrawings
// says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DwgBridgeSample);
INSTANTIATE_TEST_SUITE_P(Shared, DwgBridgeSample, ::testing::ValuesIn(sampleNames()), sampleTestName);

}  // namespace
}  // namespace ov
