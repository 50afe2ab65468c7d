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

#include "import/dwg/decoder_backends.h"
#include "import/dwg/dwg_staging.h"
#include "import/dxf/dxf_records.h"
#include "import/dxf/record_classification.h"
#include "test_support/child_process.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = ORV_DWG_SAMPLES_DIR;

std::vector<std::string> sampleNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kSamples, ec))
        if (e.path().extension() == ".dwg") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
    return out;
}

// What ezdxf reads (ezdxf_dwg_facts.py).
struct EzdxfFacts {
    int units = 0;
    std::set<std::string> layerRecords;
    std::map<std::string, std::vector<std::string>> layers;  // by name: the line's fields
    std::set<std::string> blocks;
    std::map<int, std::set<std::string>> handlesByKind;
    std::map<std::string, std::string> typeByHandle;
    std::map<std::string, std::string> blockOf;
    std::map<std::string, bool> closed;                     // polylines
    std::map<std::string, std::array<double, 4>> geometry;  // lines, points, circles and arcs
    std::set<std::string> inserts;
    std::map<std::string, std::vector<std::tuple<std::string, double, double>>> attributes;
};

EzdxfFacts ezdxfFacts(const fs::path& dxf) {
    int status = -1;
    const std::string text =
        testing::runTool({"/usr/bin/python3", ORV_TEST_SOURCE_DIR "/ezdxf_dwg_facts.py", dxf.string()},
                         testing::programEnvironment(dxf.parent_path()), &status);
    EXPECT_EQ(status, 0) << "ezdxf could not read " << dxf;
    EzdxfFacts f;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> v = split(line);
        if (v.empty()) continue;
        if (v[0] == "units") f.units = std::stoi(v[1]);
        if (v[0] == "layer-record") f.layerRecords.insert(v[1]);
        if (v[0] == "layer") f.layers[v[1]] = v;
        if (v[0] == "block") f.blocks.insert(v[1]);
        if (v[0] == "entity") {
            f.blockOf[v[2]] = v[4];
            if (v[5] != "-") f.closed[v[2]] = v[5] == "1";
            f.handlesByKind[std::stoi(v[1])].insert(v[2]);
            f.typeByHandle[v[2]] = v[3];
        }
        if (v[0] == "insert") f.inserts.insert(v[1]);
        if (v[0] == "geom") f.geometry[v[1]] = {std::stod(v[2]), std::stod(v[3]), std::stod(v[4]), std::stod(v[5])};
        if (v[0] == "attrib") f.attributes[v[1]].emplace_back(v[2], std::stod(v[3]), std::stod(v[4]));
    }
    return f;
}

// What LibreDWG's DXF writer adds to a drawing on its own. For R13/R14 drawings it writes the dimension
// arrowhead blocks (with their entities), gives every layer a plot style handle and marks DEFPOINTS not
// plotted, none of which the DWG holds; and it leaves out the entities an R14 DXF has no record for (the
// table ACAD_TABLE).
struct WriterAdditions {
    std::set<std::string> blocks;
    std::string plotStyleHandle;
    std::set<std::string> unplottedLayers;
    std::set<std::string> leftOutHandles;
};
const std::map<std::string, WriterAdditions> kWriterAdds = {
    {"example_r14",
     {{"_ARCHTICK",    "_BOXBLANK", "_BOXFILLED", "_CLOSED",   "_CLOSEDBLANK", "_CLOSEDFILLED", "_DATUMBLANK",
       "_DATUMFILLED", "_DOT",      "_DOTBLANK",  "_DOTSMALL", "_INTEGRAL",    "_NONE",         "_OBLIQUE",
       "_OPEN",        "_OPEN30",   "_OPEN90",    "_ORIGIN",   "_ORIGIN2",     "_SMALL"},
      "EA0",
      {"DEFPOINTS"},
      {"4F2"}}},
};

std::string upperAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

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
    ASSERT_TRUE(fs::is_directory(kSamples)) << kSamples << " is missing";
    EXPECT_GE(sampleNames().size(), 20u);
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

    // Layers: the file's LAYER records, with their properties. LibreDWG's DXF writer marks every layer off
    // (negative colour number) whatever the drawing says, so the on state is compared by colour number only.
    std::set<std::string> stagedLayers;
    for (const DwgStagedLayer& l : s.doc.layers) {
        stagedLayers.insert(l.name);
        const auto found = ez.layers.find(l.name);
        ASSERT_NE(found, ez.layers.end()) << l.name;
        const std::vector<std::string>& f = found->second;
        const int aci = std::abs(std::stoi(f[2]));
        EXPECT_EQ(std::abs(l.aci), aci) << l.name;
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
}

// Damaged and hostile inputs: one clear error (or a drawing the reader accepts) in bounded time, and nothing
// left behind but the bridge's own files.
TEST(DwgBridgeHostile, OneClearErrorInBoundedTime) {
    testing::TempDir inputs("orv-hostile");
    const auto bytesOf = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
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
        {inputs.file("noise.dwg", noise), "LibreDWG could not read the DWG (error "},
        {inputs.file("truncated.dwg", bytesOf(kSamples / "2000_TS1.dwg").substr(0, 200000)),
         "LibreDWG could not read the DWG (error "},
        {inputs.file("flipped.dwg", flipped), ""},
        {fifo, "DWG input is not a regular file"},
        {inputs / "folder.dwg", "DWG input is not a regular file"},
        {inputs.file("empty.dwg", ""), "DWG input is empty"},
        {inputs.file("text.dwg", "not a drawing at all"), "not a DWG file (no AC10xx version signature)"},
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

INSTANTIATE_TEST_SUITE_P(Shared, DwgBridgeSample, ::testing::ValuesIn(sampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace ov
