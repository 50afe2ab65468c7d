// IMPORTDWG of DWG files through the built orvaline_cli. Every shared drawing goes the LibreDWG road (the
// bridge named as missing, the dwg2dxf launcher as converter) and comes in as python3-ezdxf reads the
// launcher's DXF; every refusal of the DWG import prints its one error line, leaves the drawing byte for
// byte as it was and leaves no private folder behind.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/resolved_geometry.h"
#include "import/dwg/decoder_backends.h"
#include "import/dxf/dxf_records.h"
#include "test_support/dwg_samples.h"
#include "test_support/dwg_staging_writer.h"
#include "test_support/env_override.h"
#include "test_support/ezdxf_dwg_facts.h"

namespace ov::cli::test {
namespace {

using ov::testing::EnvOverride;
using namespace ov::dwgtest;

const std::string kConverterRoad = "Linux LibreDWG / DXF compatibility import";

// The import's own folders in a private temporary folder, which must be empty of them afterwards.
struct PrivateTmp {
    explicit PrivateTmp(const TempDir& dir) : tmp(dir / "tmp"), env("TMPDIR", (dir / "tmp").string()) {
        fs::create_directories(tmp);
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("OrvalineDwg-", 0) == 0 || name.rfind("orvaline-dwg-", 0) == 0) out.push_back(name);
        }
        return out;
    }
    fs::path tmp;
    EnvOverride env;
};

class CliDwgSample : public ::testing::TestWithParam<std::string> {};

TEST_P(CliDwgSample, ConverterRoadMatchesEzdxf) {
    TempDir dir;
    const PrivateTmp tmp(dir);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", (dir / "no-bridge").string());
    EnvOverride dwgread("ORVALINE_DWGREAD", (dir / "no-dwgread").string());
    EnvOverride converter("ORVALINE_DWG2DXF", std::string(ORV_DWG2DXF));
    const std::string file = GetParam() + ".dwg";
    fs::copy_file(kSamples / file, dir / file);
    fs::permissions(dir / file, fs::perms::owner_read | fs::perms::owner_write);

    const CliRun run = runCli("IMPORTDWG \"" + file + "\"\nSAVE out.ovbin\n", dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(tmp.leftovers().empty());
    Document doc;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(doc, dir / "out.ovbin", &error)) << error;

    // The launcher's DXF of the same drawing, read by ezdxf.
    fs::create_directories(dir / "ezdxf");
    fs::copy_file(kSamples / file, dir / "ezdxf" / file);
    int status = -1;
    ov::testing::runTool({ORV_DWG2DXF, "-y", (dir / "ezdxf" / file).string()},
                         ov::testing::programEnvironment(dir.path()), &status);
    ASSERT_EQ(status, 0);
    const EzdxfFacts ez = ezdxfFacts(dir / "ezdxf" / (GetParam() + ".dxf"));
    if (ez.resolvedKinds.empty()) {
        // Nothing the DXF import carries (a solid, a ray, a helix): refused, the drawing left as it was.
        EXPECT_EQ(run.out, banner() +
                               "Command: Error: Converted DXF import failed: DXF parsed but no supported model-space "
                               "geometry or Xref dependency was imported\nCommand: Saved.\nCommand: ");
        EXPECT_EQ(doc.geometry.liveCount(), 0u);
        return;
    }
    const std::string imported = "Command: Imported " + file + " (" + kConverterRoad + ")\n";
    ASSERT_EQ(run.out.rfind(banner() + imported, 0), 0u) << run.out.substr(0, 2000);
    EXPECT_NE(run.out.find("\nCommand: Saved.\nCommand: "), std::string::npos);

    std::set<std::string> layers, ezLayers, blocks, ezBlocks;
    for (const LayerRecord& r : doc.layers.records()) layers.insert(upperAscii(r.name));
    for (const std::string& name : ez.layerRecords) ezLayers.insert(upperAscii(name));
    EXPECT_EQ(layers, ezLayers);
    for (const BlockDefinition& d : doc.blocks.definitions) blocks.insert(upperAscii(d.name));
    const auto adds = kWriterAdds.find(GetParam());
    for (const std::string& name : ez.blocks)
        if (adds == kWriterAdds.end() || !adds->second.blocks.count(name)) ezBlocks.insert(upperAscii(name));
    EXPECT_EQ(blocks, ezBlocks);

    // Top-level INSERTs by handle; their attributes draw as texts at ezdxf's ATTRIB points.
    std::set<std::string> inserts, ezInserts;
    for (const BlockInstance& i : doc.blocks.instances)
        if (i.parent == 0) inserts.insert(i.handle);
    for (const std::string& handle : ez.inserts) {
        const std::string owner = upperAscii(ez.blockOf.at(handle));
        if (owner == "*MODEL_SPACE" || owner == "*PAPER_SPACE") ezInserts.insert(handle);
    }
    EXPECT_EQ(inserts, ezInserts);
    const double mm = insUnitsScale(ez.units);
    const GeometryStore resolved = materializeResolvedGeometry(doc);
    std::vector<const TextRec*> texts;
    for (const std::uint64_t id : resolved.entityIds())
        if (const TextRec* t = resolved.textView(id)) texts.push_back(t);
    if (ez.lines.count("attrib")) {
        for (const std::vector<std::string>& a : ez.lines.at("attrib")) {
            if (!ezInserts.count(a[1])) continue;
            const Vec2 at{std::stod(a[3]) * mm, std::stod(a[4]) * mm};
            const bool found = std::any_of(texts.begin(), texts.end(), [&](const TextRec* t) {
                const double near = 1e-6 * std::max({1.0, std::fabs(at.x), std::fabs(at.y)});
                return t->text == (a.size() > 7 ? a[7] : "") && std::fabs(t->position.x - at.x) < near &&
                       std::fabs(t->position.y - at.y) < near &&
                       std::fabs(t->height - std::stod(a[5]) * mm) < 1e-6 * std::max(1.0, t->height);
            });
            EXPECT_TRUE(found) << a[1] << " " << a[2];
        }
    }
    EXPECT_EQ(storeKinds(resolved), ez.resolvedKinds);
}

TEST(CliDwgImport, RefusalsPrintOneErrorAndLeaveTheDrawingAsItWas) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    const PrivateTmp tmp(dir);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_TEST_DIR "/fake_dwg_bridge.py"));
    EnvOverride mode("ORV_FAKE_BRIDGE_MODE", std::nullopt);
    EnvOverride stage("ORV_FAKE_STAGE", std::nullopt);
    // Real drawings (the probe reads them) whose names tell the bridge what to do, and the staging file the
    // real bridge writes for them.
    for (const char* name : {"fail.dwg", "mismatch.dwg", "hostile.dwg", "good.dwg"}) {
        fs::copy_file(kSamples / "2018_Line.dwg", dir / name);
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }
    std::string error;
    ASSERT_TRUE(
        ov::bridgeToStaging(ORV_DWG_BRIDGE, dir / "good.dwg", dir / "good.ovdwg", 7, 1, false, 8192, nullptr, &error))
        << error;
    std::string bytes = readFile(dir / "good.ovdwg");
    writeFile(dir / "mismatch.ovdwg", bytes);
    bytes.back() ^= 0x40;
    writeFile(dir / "hostile.ovdwg", bytes);
    writeFile(dir / "notes.txt", "AC1032");
    ASSERT_EQ(::mkfifo((dir / "pipe.dwg").c_str(), 0600), 0);

    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"IMPORTDWG notes.txt", "DwgImport::importFile requires a .dwg source"},
        {"DWGIN pipe.dwg", "DWG source is not a regular file"},
        {"IMPORTDWG fail.dwg", "Linux DWG decoder failed (exit=1); LibreDWG could not read the DWG (error 3)"},
        {"IMPORTDWG mismatch.dwg", "DWG staging request ID mismatch"},
        {"IMPORTDWG hostile.dwg", "DWG staging CRC mismatch"},
    };
    std::string input =
        "IMPORTDXF \"" + (fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad/ve14.dxf").string() + "\"\nSAVE before.ovbin\n";
    for (const auto& c : cases) input += std::string(c.line) + "\n";
    input += "SAVE after.ovbin\n";
    CliRun run = runCli(input, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(countOf(run.out, "Error: "), std::size(cases)) << run.out;
    for (const auto& c : cases) EXPECT_EQ(countOf(run.out, "Command: Error: " + std::string(c.error)), 1u) << c.line;
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
    EXPECT_TRUE(tmp.leftovers().empty());

    // With no decoder at all.
    EnvOverride noBridge("ORVALINE_DWG_BRIDGE", (dir / "no-bridge").string());
    EnvOverride noDwgread("ORVALINE_DWGREAD", (dir / "no-dwgread").string());
    EnvOverride noConverter("ORVALINE_DWG2DXF", (dir / "no-dwg2dxf").string());
    run = runCli("IMPORTDWG good.dwg\n", dir.path());
    EXPECT_EQ(run.out, banner() +
                           "Command: Error: Linux DWG decoder missing. Install the Orvaline.DwgBridge (LibreDWG in "
                           "node; scripts/install-deps.sh) or LibreDWG dwgread\nCommand: ");
}

// The shell's environment with a serving bridge that never answers and writes its process id to `pidFile`.
std::map<std::string, std::string> stuckBridgeEnvironment(const TempDir& dir, const PrivateTmp& tmp,
                                                          const fs::path& pidFile) {
    std::map<std::string, std::string> env = ov::testing::programEnvironment(dir.path());
    env["TMPDIR"] = tmp.tmp.string();
    env["ORVALINE_DWG_BRIDGE"] = ORV_DWG_TEST_DIR "/fake_serving_bridge.py";
    env["ORV_FAKE_PID_FILE"] = pidFile.string();
    env["ORV_FAKE_SERVE_MODE"] = "hang";
    return env;
}

// A shell ended by a signal in the middle of an import takes its bridge with it, however stuck that is; the
// private folder it could not remove goes with the next one an import makes.
TEST(CliDwgImport, AKilledShellTakesItsBridgeAndItsFolderGoesNextTime) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    const PrivateTmp tmp(dir);
    fs::copy_file(kSamples / "2018_Line.dwg", dir / "plan.dwg");
    const fs::path pidFile = dir / "bridge.pid";
    const std::map<std::string, std::string> env = stuckBridgeEnvironment(dir, tmp, pidFile);
    ov::testing::Child shell({ORVALINE_CLI_PATH}, env, dir.file("input", "IMPORTDWG plan.dwg\n"), dir.path());
    pid_t bridge = 0;
    ASSERT_TRUE(ov::testing::eventually([&] {
        const std::string text = readFile(pidFile);
        return !text.empty() && (bridge = static_cast<pid_t>(std::stol(text))) > 0;
    }));
    // However the test ends, no bridge of it is left running.
    const std::unique_ptr<void, std::function<void(void*)>> reap(&bridge, [&](void*) {
        if (readFile("/proc/" + std::to_string(bridge) + "/cmdline").find("fake_serving_bridge") != std::string::npos)
            ::kill(bridge, SIGKILL);
    });
    ASSERT_EQ(tmp.leftovers().size(), 1u);
    ASSERT_EQ(::kill(shell.pid(), SIGKILL), 0);
    // The shell is gone once its files are closed, its folder's lock with them: a large process (under a
    // sanitizer) takes a while to tear its memory down first.
    EXPECT_EQ(shell.wait(), 128 + SIGKILL);
    // The bridge's new parent reaps it, or it waits for that as a zombie.
    EXPECT_TRUE(ov::testing::eventually([&] {
        return ::kill(bridge, 0) != 0 ||
               readFile("/proc/" + std::to_string(bridge) + "/stat").find(") Z ") != std::string::npos;
    }));
    EXPECT_EQ(tmp.leftovers().size(), 1u);
    const fs::path next = uniqueImportDir();
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{next.filename().string()});
    fs::remove(next);
}

// A bridge stuck in a drawing, as one is in a damaged file: the drawing of a few kilobytes is given up in
// seconds by its size, not after the ten minutes of a large one, and an interrupt (Ctrl-C) ends it at once as
// the window's Escape does, the shell reading on with the drawing as it was.
TEST(CliDwgImport, AStuckBridgeIsEndedByTheDrawingsSizeOrByAnInterrupt) {
    TempDir dir;
    const PrivateTmp tmp(dir);
    dir.file("plan.dwg", "AC1032" + std::string(4090, '\0'));
    const fs::path pidFile = dir / "bridge.pid";
    const std::map<std::string, std::string> env = stuckBridgeEnvironment(dir, tmp, pidFile);
    const auto bridgeGone = [&] {
        const std::string text = readFile(pidFile);
        const pid_t bridge = text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
        return bridge > 0 && ov::testing::eventually([&] {
                   return ::kill(bridge, 0) != 0 ||
                          readFile("/proc/" + std::to_string(bridge) + "/stat").find(") Z ") != std::string::npos;
               });
    };
    {
        ov::testing::Child shell({ORVALINE_CLI_PATH}, env, dir.file("timed.txt", "IMPORTDWG plan.dwg\nQUIT\n"),
                                 dir.path());
        ASSERT_EQ(shell.wait(std::chrono::seconds(120)), 0) << shell.out();
        EXPECT_NE(shell.out().find("Command: Error: Linux DWG decoder timed out\n"), std::string::npos) << shell.out();
        EXPECT_TRUE(bridgeGone());
    }
    fs::remove(pidFile);
    ov::testing::Child shell({ORVALINE_CLI_PATH}, env,
                             dir.file("interrupted.txt", "IMPORTDWG plan.dwg\nLINE 0,0 10,0\n\nQUIT\n"), dir.path());
    ASSERT_TRUE(ov::testing::eventually([&] { return !readFile(pidFile).empty(); }));
    ASSERT_EQ(::kill(shell.pid(), SIGINT), 0);
    ASSERT_EQ(shell.wait(), 0) << shell.out();
    const std::string out = shell.out();
    EXPECT_NE(out.find("Command: Error: Import cancelled\nCommand: LINE created #1"), std::string::npos) << out;
    EXPECT_TRUE(bridgeGone());
    EXPECT_TRUE(tmp.leftovers().empty());
}

// A staged graph that cannot be held (a cycle of definitions, an INSERT of a definition that does not exist)
// is refused with one error line each, and the drawing stays byte for byte as it was.
TEST(CliDwgImport, BrokenBlockGraphsAreRefusedAndLeaveTheDrawing) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    const PrivateTmp tmp(dir);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_TEST_DIR "/fake_dwg_bridge.py"));
    EnvOverride mode("ORV_FAKE_BRIDGE_MODE", std::nullopt);
    EnvOverride stage("ORV_FAKE_STAGE", std::nullopt);
    // DOOR holds a line and an INSERT of FRAME, which holds a line; one root INSERT places DOOR.
    auto drawing = [] {
        DwgStagingDocument d;
        d.sourceId = 0xc1c;
        d.layers.emplace_back();
        DwgStagedBlock door, frame;
        door.name = "DOOR";
        frame.name = "FRAME";
        d.blocks = {door, frame};
        DwgStagedEntity line;
        line.ownerBlock = 0;
        line.endPoint = {1, 0};
        DwgStagedEntity other = line;
        other.ownerBlock = 1;
        DwgStagedEntity nested;
        nested.type = dwg_staged::kInsert;
        nested.ownerBlock = 0;
        nested.block = 1;
        DwgStagedEntity root = nested;
        root.ownerBlock = -1;
        root.block = 0;
        d.entities = {line, other, nested, root};
        return d;
    };
    const struct {
        const char* name;
        void (*broken)(DwgStagingDocument&);
        const char* error;
    } cases[] = {
        {"cycle",
         [](DwgStagingDocument& d) {
             d.entities.push_back([&] {
                 DwgStagedEntity back = d.entities[2];
                 back.ownerBlock = 1;
                 back.block = 0;
                 return back;
             }());
         },
         "DWG semantic block graph contains a cycle"},
        {"selfcycle", [](DwgStagingDocument& d) { d.entities[2].block = 0; },
         "DWG semantic block graph contains a cycle"},
        // The staging reader refuses an INSERT target beyond the definitions (or none) itself.
        {"rootbeyond", [](DwgStagingDocument& d) { d.entities[3].block = 2; }, "invalid DWG staging file"},
        {"rootnone", [](DwgStagingDocument& d) { d.entities[3].block = -1; }, "invalid DWG staging file"},
        {"nestedbeyond", [](DwgStagingDocument& d) { d.entities[2].block = 9; }, "invalid DWG staging file"},
    };
    std::string input =
        "IMPORTDXF \"" + (fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad/ve14.dxf").string() + "\"\nSAVE before.ovbin\n";
    for (const auto& c : cases) {
        fs::copy_file(kSamples / "2018_Line.dwg", dir / (std::string(c.name) + ".dwg"));
        DwgStagingDocument d = drawing();
        c.broken(d);
        ov::staging_test::writeFile(dir / (std::string(c.name) + ".ovdwg"), ov::staging_test::encode(d));
        input += "IMPORTDWG " + std::string(c.name) + ".dwg\n";
    }
    // The unbroken drawing imports.
    fs::copy_file(kSamples / "2018_Line.dwg", dir / "whole.dwg");
    ov::staging_test::writeFile(dir / "whole.ovdwg", ov::staging_test::encode(drawing()));
    input += "SAVE after.ovbin\nIMPORTDWG whole.dwg\n";
    const CliRun run = runCli(input, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(countOf(run.out, "Error: "), std::size(cases)) << run.out;
    // Each refusal is the one line its IMPORTDWG prints, in order.
    std::size_t from = run.out.find("Command: Saved.\n") + std::string("Command: Saved.\n").size();
    for (const auto& c : cases) {
        const std::string line = "Command: Error: " + std::string(c.error) + "\n";
        EXPECT_EQ(run.out.compare(from, line.size(), line), 0) << c.name << "\n" << run.out;
        from += line.size();
    }
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
    EXPECT_NE(run.out.find("Command: Imported whole.dwg ("), std::string::npos) << run.out;
    EXPECT_TRUE(tmp.leftovers().empty());
}

// The bridge road keeps the drawing as a semantic store: BLOCKTREE reads it, FIND selects its texts, MOVE of
// them promotes the drawing to editable geometry, and saving writes the drawing materialized either way.
// A staged drawing of nested arrays: its packed scene is compiled within the eager limit, and the import's
// lines say so with the leaf count the drawing was written with.
TEST(CliDwgImport, PackedSceneOfNestedArrays) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    const PrivateTmp tmp(dir);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_TEST_DIR "/fake_dwg_bridge.py"));
    EnvOverride mode("ORV_FAKE_BRIDGE_MODE", std::nullopt);
    fs::copy_file(kSamples / "2018_Line.dwg", dir / "arrays.dwg");
    fs::permissions(dir / "arrays.dwg", fs::perms::owner_read | fs::perms::owner_write);
    const int lines = 7, inner = 3, outer = 4;  // 7 · 9 · 16 = 1008 leaves
    ov::staging_test::writeFile(dir / "arrays.ovdwg",
                                ov::staging_test::encode(ov::staging_test::nestedArrays(lines, inner, outer)));
    EnvOverride stage("ORV_FAKE_STAGE", (dir / "arrays.ovdwg").string());
    const CliRun run = runCli("IMPORTDWG arrays.dwg\n", dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("; gpu_scene_mode=full; gpu_scene_backend=CPU/fallback; cpu_leaves=0; gpu_leaves=" +
                           std::to_string(lines * inner * inner * outer * outer) + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(tmp.leftovers().empty());
}

// The imported drawing's definition and INSERT graph goes into a database file of the process: the first
// import writes it, importing the same drawing again in the session finds it written.
TEST(CliDwgImport, ASecondImportOfOneDrawingReusesItsGraphDatabase) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    const PrivateTmp tmp(dir);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    fs::copy_file(kSamples / "2018_Dynblocks.dwg", dir / "blocks.dwg");
    fs::permissions(dir / "blocks.dwg", fs::perms::owner_read | fs::perms::owner_write);
    const CliRun run = runCli("IMPORTDWG blocks.dwg\nBLOCKTREE\nIMPORTDWG blocks.dwg\nBLOCKTREE\n", dir.path());
    ASSERT_EQ(run.status, 0);
    const std::size_t first = run.out.find("\nSEMANTIC DWG \xC2\xB7 definitions=");
    ASSERT_NE(first, std::string::npos) << run.out;
    const std::size_t second = run.out.find("\nSEMANTIC DWG \xC2\xB7 definitions=", first + 1);
    ASSERT_NE(second, std::string::npos) << run.out;
    const std::string summary = run.out.substr(first + 1, run.out.find('\n', first + 1) - first - 1);
    const std::string again = run.out.substr(second + 1, run.out.find('\n', second + 1) - second - 1);
    EXPECT_NE(summary.find(" root-inserts="), std::string::npos) << summary;
    ASSERT_GT(summary.size(), 10u);
    EXPECT_EQ(summary.substr(summary.size() - 10), " db=OrvaDB") << summary;
    EXPECT_EQ(again, summary.substr(0, summary.size() - 10) + " db=OrvaDB(reuse)");
    EXPECT_TRUE(tmp.leftovers().empty());
}

// A million leaves of nested arrays, written by the test and staged through the fake bridge, import as a
// semantic store without being expanded: the import's lines count the leaves, BLOCKTREE lists the two
// definitions and the one root array, and FIND reaches every placement of the text inside the arrays.
TEST(CliDwgImport, AMillionLeavesImportAsAStore) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    const PrivateTmp tmp(dir);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_TEST_DIR "/fake_dwg_bridge.py"));
    EnvOverride mode("ORV_FAKE_BRIDGE_MODE", std::nullopt);
    fs::copy_file(kSamples / "2018_Line.dwg", dir / "million.dwg");
    // CELL: 51 short lines; ROW: a 7 x 7 array of CELL and the text MARK; the root: a 20 x 20 array of ROW.
    // 400 · (49 · 51 + 1) = 1,000,000 leaves, 400 of them texts.
    const int lines = 51, inner = 7, outer = 20;
    DwgStagingDocument d = ov::staging_test::nestedArrays(lines, inner, outer);
    d.blocks[0].handle = "C1";
    d.blocks[1].handle = "R1";
    d.entities.back().handle = "A1";
    DwgStagedEntity mark;
    mark.type = dwg_staged::kText;
    mark.ownerBlock = 1;
    mark.point = {0.1, 0.2};
    mark.height = 0.1;
    mark.text = "Mark";
    d.entities.insert(d.entities.end() - 1, mark);
    ov::staging_test::writeFile(dir / "million.ovdwg", ov::staging_test::encode(d));
    EnvOverride stage("ORV_FAKE_STAGE", (dir / "million.ovdwg").string());
    const CliRun run = runCli("IMPORTDWG million.dwg\nBLOCKTREE\nFIND mark\nFIND nothing\n", dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(tmp.leftovers().empty());
    EXPECT_NE(run.out.find("Command: Imported million.dwg (Orvaline Native DWG Pipeline"), std::string::npos)
        << run.out.substr(0, 3000);
    EXPECT_NE(run.out.find("; cpu_leaves=400; gpu_leaves=999600\n"), std::string::npos) << run.out.substr(0, 3000);
    const std::string tree =
        "\n"
        "DEFINITIONS\n"
        "  DEF #0 CELL handle=C1\n"
        "  DEF #1 ROW handle=R1\n"
        "DEFINITION TREE (source identities preserved)\n"
        "  DEF #1 ROW\n"
        "    DEF #0 CELL\n"
        "ROOT INSERTS\n"
        "  INSERT @" +
        std::to_string(lines + 2) + " -> DEF #1 ROW [20x20] handle=A1\nCommand: ";
    EXPECT_NE(
        run.out.find("Command: BLOCKTREE: 9 row(s)\nSEMANTIC DWG \xC2\xB7 definitions=2 root-inserts=1 dynamic=0/0 "
                     "unresolved=0 conflicts=0 db="),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(tree), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Command: FIND: 400 object(s)\nCommand: FIND: 0 object(s)\n"), std::string::npos) << run.out;
}

TEST(CliDwgImport, BridgeRoadKeepsTheStoreUntilAnEdit) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    const PrivateTmp tmp(dir);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    fs::copy_file(kSamples / "2018_Text.dwg", dir / "text.dwg");
    fs::permissions(dir / "text.dwg", fs::perms::owner_read | fs::perms::owner_write);
    const CliRun run = runCli(
        "IMPORTDWG text.dwg\nBLOCKTREE\nSAVE kept.ovbin\nEXPORTSVG kept.svg\nFIND e\nMOVE\n0,0\n100,0\nBLOCKTREE\n"
        "SAVE moved.ovbin\nEXPORTSVG moved.svg\n",
        dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(tmp.leftovers().empty());
    EXPECT_NE(run.out.find("Command: Imported text.dwg (Orvaline Native DWG Pipeline"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nSEMANTIC DWG \xC2\xB7 definitions="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Command: FIND: 1 object(s)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("MOVE complete"), std::string::npos) << run.out;
    // After the promotion BLOCKTREE reads the native block manager.
    EXPECT_NE(run.out.find("\nBLOCK TREE\n"), std::string::npos) << run.out;

    Document kept, moved;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(kept, dir / "kept.ovbin", &error)) << error;
    ASSERT_TRUE(BinaryFormat::load(moved, dir / "moved.ovbin", &error)) << error;
    auto textsOf = [](const Document& d) {
        std::vector<Vec2> at;
        for (const std::uint64_t id : d.geometry.entityIds())
            if (const TextRec* t = d.geometry.textView(id)) at.push_back(t->position);
        return at;
    };
    const std::vector<Vec2> before = textsOf(kept), after = textsOf(moved);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NEAR(after[0].x - before[0].x, 100.0, 1e-9);
    EXPECT_NEAR(after[0].y, before[0].y, 1e-9);
    EXPECT_EQ(kept.geometry.liveCount(), moved.geometry.liveCount());
    // The SVG export flattens the store as it stands, and the promoted drawing after the edit.
    auto textX = [&](const char* file) {
        const std::string svg = readFile(dir / file);
        const std::size_t at = svg.find("<text transform=\"translate(");
        return at == std::string::npos ? NAN : std::stod(svg.substr(at + 27));
    };
    EXPECT_NEAR(textX("moved.svg") - textX("kept.svg"), 100.0, 1e-5);
}

// The root index of a real drawing answers from its database, and its packed roots go to this user's cache
// folder: a second orvaline_cli importing the same drawing reads them back.
TEST(CliDwgImport, ASecondProcessReadsThePackedRootsBack) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    const PrivateTmp tmp(dir);
    TempDir runtime{"orv-cli-runtime"};
    EnvOverride xdg("XDG_RUNTIME_DIR", runtime.path().string());
    EnvOverride cache("ORVALINE_SPATIAL_CODEC_CACHE", std::nullopt);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    fs::copy_file(kSamples / "2018_Text.dwg", dir / "text.dwg");
    fs::permissions(dir / "text.dwg", fs::perms::owner_read | fs::perms::owner_write);
    const std::regex line(
        "semantic_root_index backend=OrvaDB rows=([0-9]+) db_cache=0/0 wendrell64=([0-9]+)r/([0-9]+)B"
        "\\[(cold|reuse)\\]\n");
    std::vector<std::string> runs;
    for (int i = 0; i < 2; ++i) {
        const CliRun run = runCli("IMPORTDWG text.dwg\n", dir.path());
        ASSERT_EQ(run.status, 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.out, m, line)) << run.out;
        EXPECT_GT(std::stoull(m[1]), 0u);
        const std::uint64_t records = std::stoull(m[2]);
        EXPECT_GT(records, 0u);
        EXPECT_EQ(std::stoull(m[3]), 64 * (records + 1));
        runs.push_back(m[4]);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(runtime.path() / "Orvaline" / "spatial_codec")) {
            files.push_back(e.path().filename().string());
            EXPECT_EQ(fs::file_size(e.path()), 64 * (records + 1));
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].rfind("dwg_roots_ovr2_", 0), 0u);
        EXPECT_NE(files[0].find("_r" + std::to_string(records) + ".wendrell64"), std::string::npos);
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"cold", "reuse"}));
    EXPECT_TRUE(tmp.leftovers().empty());
}

// The report lines of the BLOCKTREE reply that starts at or after `from`, which moves past them.
std::vector<std::string> blockTreeReply(const std::string& out, std::size_t& from) {
    const std::string head = "Command: BLOCKTREE: ";
    const std::size_t at = out.find(head, from);
    if (at == std::string::npos) return {};
    std::size_t pos = at + head.size();
    const std::size_t rows = std::stoul(out.substr(pos));
    pos = out.find('\n', pos) + 1;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < rows && pos != 0; ++i) {
        const std::size_t nl = out.find('\n', pos);
        lines.push_back(out.substr(pos, nl - pos));
        pos = nl == std::string::npos ? 0 : nl + 1;
    }
    from = pos;
    return lines;
}

// The summary line without its database state, which says how the graph database was built.
std::string withoutDbState(const std::string& line) { return line.substr(0, line.rfind(" db=")); }

// ASCII runs of letters and digits of at least three characters.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            word += c;
            continue;
        }
        if (word.size() >= 3) words.push_back(word);
        word.clear();
    }
    return words;
}

struct SvgText {
    double x = 0, y = 0, rotation = 0, size = 0;
    std::string text;
};

std::vector<SvgText> svgTexts(const std::string& svg) {
    static const std::regex element(
        "<text transform=\"translate\\(([^ ]+) ([^)]+)\\) rotate\\(([^)]+)\\)(?: scale\\([^)]*\\))?\"[^>]*"
        "font-size=\"([^\"]+)\"[^>]*>"
        "([^<]*)</text>");
    std::vector<SvgText> out;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        std::string text = (*it)[5];
        for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
            for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), c);
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), text});
    }
    return out;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 + 1e-8 * std::max(std::fabs(a), std::fabs(b)); }

// Through the real bridge every shared drawing stays a semantic store whose BLOCKTREE report, text search and
// similar search agree with ezdxf's placements of the launcher's DXF; where model-space texts share a word,
// finding and moving them promotes the drawing and the SVG export shows exactly those texts moved.
TEST_P(CliDwgSample, BridgeRoadMatchesEzdxfPlacements) {
    TempDir dir;
    const PrivateTmp tmp(dir);
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    const std::string file = GetParam() + ".dwg";
    fs::create_directories(dir / "ezdxf");
    fs::copy_file(kSamples / file, dir / file);
    fs::copy_file(kSamples / file, dir / "ezdxf" / file);
    int status = -1;
    ov::testing::runTool({ORV_DWG2DXF, "-y", (dir / "ezdxf" / file).string()},
                         ov::testing::programEnvironment(dir.path()), &status);
    ASSERT_EQ(status, 0);
    const auto adds = kWriterAdds.find(GetParam());
    const EzdxfPlacements ez = ezdxfPlacements(dir / "ezdxf" / (GetParam() + ".dxf"),
                                               adds == kWriterAdds.end() ? WriterAdditions{} : adds->second);
    ASSERT_GE(ez.blockTree.size(), 4u);

    auto placementsOf = [&](const std::string& query) {
        std::uint64_t n = 0;
        for (const EzdxfText& t : ez.texts)
            if (upperAscii(t.text).find(upperAscii(query)) != std::string::npos) n += t.placements;
        return n;
    };
    auto textsWith = [&](const std::string& query) {
        std::vector<const EzdxfText*> out;
        for (const EzdxfText& t : ez.texts)
            if (t.placements > 0 && upperAscii(t.text).find(upperAscii(query)) != std::string::npos) out.push_back(&t);
        return out;
    };
    // A word of exactly one placed text, for the similar search of that one placement; and a word shared only
    // by model-space texts placed once, for the move.
    std::string single, shared;
    for (const EzdxfText& t : ez.texts)
        for (const std::string& w : t.placements > 0 ? wordsOf(t.text) : std::vector<std::string>{}) {
            const std::vector<const EzdxfText*> with = textsWith(w);
            if (single.empty() && placementsOf(w) == 1) single = w;
            if (shared.empty() && with.size() >= 2 && std::all_of(with.begin(), with.end(), [](const EzdxfText* x) {
                    return x->topLevel && x->placements == 1;
                }))
                shared = w;
        }
    if (GetParam() == "example_2000") {
        EXPECT_FALSE(shared.empty());
    }

    const std::vector<std::string> queries = {"e", "A", "0", "xx"};
    std::string input = "IMPORTDWG \"" + file + "\"\nBLOCKTREE\n";
    for (const std::string& q : queries) input += "FIND " + q + "\n";
    if (!single.empty()) input += "FIND " + single + "\nSUCH\n";
    if (!shared.empty())
        input += "EXPORTSVG kept.svg\nFIND " + shared + "\nMOVE\n0,0\n100,0\nEXPORTSVG moved.svg\nBLOCKTREE\n";
    const CliRun run = runCli(input, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(tmp.leftovers().empty());
    ASSERT_NE(run.out.find("Command: Imported " + file + " (Orvaline Native DWG Pipeline"), std::string::npos)
        << run.out.substr(0, 2000);

    std::size_t from = 0;
    const std::vector<std::string> tree = blockTreeReply(run.out, from);
    ASSERT_EQ(tree.size(), ez.blockTree.size()) << run.out.substr(0, 4000);
    EXPECT_EQ(withoutDbState(tree[0]), withoutDbState(ez.blockTree[0]));
    for (std::size_t i = 1; i < tree.size(); ++i) EXPECT_EQ(tree[i], ez.blockTree[i]) << "line " << i;

    std::vector<std::uint64_t> found;
    static const std::regex findReply("Command: FIND: ([0-9]+) object\\(s\\)\n");
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), findReply); it != std::sregex_iterator(); ++it)
        found.push_back(std::stoull((*it)[1]));
    std::vector<std::uint64_t> expected;
    for (const std::string& q : queries) expected.push_back(placementsOf(q));
    if (!single.empty()) expected.push_back(1);
    if (!shared.empty()) expected.push_back(textsWith(shared).size());
    EXPECT_EQ(found, expected);
    if (!single.empty()) {
        EXPECT_NE(run.out.find("Command: SUCH: 1 match(es) [dwg-semantic-prototype]\n"), std::string::npos) << single;
    }
    if (shared.empty()) return;

    // The move promoted the drawing: BLOCKTREE reads the native blocks now.
    EXPECT_NE(run.out.find("MOVE complete"), std::string::npos);
    const std::vector<std::string> after = blockTreeReply(run.out, from);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], "BLOCK TREE");
    // The SVG writes each line of a text as an element of its own.
    std::set<std::string> movedTexts;
    for (const EzdxfText* t : textsWith(shared))
        for (std::size_t start = 0; start <= t->text.size();) {
            const std::size_t end = std::min(t->text.find('\n', start), t->text.size());
            if (end > start) movedTexts.insert(t->text.substr(start, end - start));
            start = end + 1;
        }
    // A DIMENSION shows its block's picture while the drawing is imported and is a dimension entity once it is
    // editable, drawn by its points: the texts of those pictures are left out of the comparison.
    std::set<std::string> dimensionTexts;
    for (const EzdxfText& t : ez.texts)
        if (t.dimension)
            for (std::size_t start = 0; start <= t.text.size();) {
                const std::size_t end = std::min(t.text.find('\n', start), t.text.size());
                if (end > start) dimensionTexts.insert(t.text.substr(start, end - start));
                start = end + 1;
            }
    const auto outsideDimensions = [&](std::vector<SvgText> texts) {
        std::erase_if(texts, [&](const SvgText& t) { return dimensionTexts.count(t.text) != 0; });
        return texts;
    };
    const std::vector<SvgText> before = outsideDimensions(svgTexts(readFile(dir / "kept.svg"))),
                               moved = outsideDimensions(svgTexts(readFile(dir / "moved.svg")));
    ASSERT_EQ(before.size(), moved.size());
    std::vector<bool> used(moved.size(), false);
    std::size_t shifted = 0;
    for (const SvgText& b : before) {
        const double dx = movedTexts.count(b.text) ? 100.0 : 0.0;
        shifted += dx != 0;
        bool matched = false;
        for (std::size_t i = 0; i < moved.size() && !matched; ++i) {
            const SvgText& m = moved[i];
            if (used[i] || m.text != b.text || !near(m.x, b.x + dx) || !near(m.y, b.y) ||
                !near(m.rotation, b.rotation) || !near(m.size, b.size))
                continue;
            used[i] = matched = true;
        }
        EXPECT_TRUE(matched) << "\"" << b.text << "\" at " << b.x << " " << b.y
                             << (dx != 0 ? " is not 100 to the right" : " is not where it was");
    }
    EXPECT_EQ(shifted, movedTexts.size());
}

// Without the shared drawings the list is empty and the suite has no case;
// CliDwgImport.RefusalsPrintOneErrorAndLeaveTheDrawingAsItWas says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CliDwgSample);
INSTANTIATE_TEST_SUITE_P(Shared, CliDwgSample, ::testing::ValuesIn(sampleNames()), sampleTestName);

}  // namespace
}  // namespace ov::cli::test
