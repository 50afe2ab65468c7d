// References that name what no drawing should be read from: system files, devices, a FIFO without a
// writer, a folder, a NUL byte, a path of 1 MiB. Each gets the refusal of its rung and nothing is opened;
// ".." and links that end at a real DXF, also outside the host folder, are followed. Also the limits of the
// placement walk through blocks, and the references through orvaline_cli.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/document/resolved_drawing_stats.h"
#include "core/drawing/xref_path.h"
#include "import/xref/xref_resolver.h"
#include "xref_test_support.h"

namespace ov::xreftest {
namespace {

const auto* const kStage = ::testing::AddGlobalTestEnvironment(new XrefStageEnvironment);

struct Ref {
    std::string block;
    std::string path;
    int flags = 4;
};

// A minimal DXF: one LINE of its own, every reference defined as an XREF block and inserted once at x = k.
std::string hostText(const std::vector<Ref>& refs, const std::string& extraBlocks = {},
                     const std::string& extraEntities = {}) {
    std::string blocks, inserts;
    for (std::size_t k = 0; k < refs.size(); ++k) {
        blocks += "0\nBLOCK\n2\n" + refs[k].block + "\n70\n" + std::to_string(refs[k].flags) + "\n10\n0\n20\n0\n1\n" +
                  refs[k].path + "\n0\nENDBLK\n";
        inserts += "0\nINSERT\n5\n" + std::to_string(100 + k) + "\n2\n" + refs[k].block + "\n10\n" + std::to_string(k) +
                   "\n20\n0\n";
    }
    return "0\nSECTION\n2\nBLOCKS\n" + blocks + extraBlocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
           "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n" + inserts + extraEntities + "0\nENDSEC\n0\nEOF\n";
}

std::string lineDxf() { return hostText({}); }

TEST(DxfXrefHostile, EachIsRefusedAtItsRungWithoutOpeningIt) {
    ov::testing::TempDir dir("dxf-xref-hostile");
    const fs::path host = dir / "a/b/host";
    fs::create_directories(host / "d.dxf");
    ASSERT_EQ(::mkfifo((host / "p.dxf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", host / "zero.dxf");
    fs::create_symlink("/proc/self/environ", host / "environ.dxf");
    dir.file("outside/real.dxf", lineDxf());
    fs::create_symlink(dir / "outside/real.dxf", host / "linked.dxf");
    const std::string nul("a\0b.dxf", 7);
    const std::string huge(1 << 20, 'x');
    dir.file("a/b/host/host.dxf", hostText({{"PASSWD", "../../../../../../../../etc/passwd"},
                                            {"FIFO", "p.dxf"},
                                            {"ZERO", "zero.dxf"},
                                            {"ENVIRON", "environ.dxf"},
                                            {"FOLDER", "d.dxf"},
                                            {"NUL", nul},
                                            {"HUGE", huge},
                                            {"UP", "../../../outside/real.dxf"},
                                            {"LINKED", "linked.dxf"}}));
    const Imported r = importDxf(host / "host.dxf");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string hostText = xrefPathToUtf8(host);
    struct Case {
        const char* block;
        XrefNodeStatus status;
        std::string warning;  // empty: none
    } cases[] = {
        {"PASSWD", XrefNodeStatus::LoadFailed,
         "Xref resolved but nested scan skipped: /etc/passwd (nested xref is not DWG/DXF: /etc/passwd)"},
        {"FIFO", XrefNodeStatus::Missing, "Missing Xref: p.dxf (host " + hostText + ")"},
        {"ZERO", XrefNodeStatus::Missing, "Missing Xref: zero.dxf (host " + hostText + ")"},
        {"ENVIRON", XrefNodeStatus::LoadFailed, ""},
        {"FOLDER", XrefNodeStatus::Missing, "Missing Xref: d.dxf (host " + hostText + ")"},
        {"NUL", XrefNodeStatus::Invalid, "Missing Xref: " + nul + " (host " + hostText + ")"},
        {"HUGE", XrefNodeStatus::Invalid, "Missing Xref: " + huge + " (host " + hostText + ")"},
        {"UP", XrefNodeStatus::Resolved, ""},
        {"LINKED", XrefNodeStatus::Resolved, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const XrefNode* node = nodeNamed(r.doc, c.block);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->status, c.status);
        if (!c.warning.empty()) {
            EXPECT_TRUE(has(r.report.warnings, c.warning));
        }
    }
    // The environment is refused by its canonical name, never read.
    EXPECT_EQ(countContaining(r.report.warnings, "(nested xref is not DWG/DXF: /proc/"), 1u);
    // Invalid paths were never tried on the file system.
    EXPECT_EQ(countContaining(r.report.xrefSearchTrace, "definition=HUGE recorded=" + huge + " host=" + hostText +
                                                            " status=INVALID method=NONE attempts=[]"),
              1u);
    // Both routes out of the host folder lead to the same real drawing: read once, placed twice.
    EXPECT_EQ(xrefPathToUtf8(nodeNamed(r.doc, "UP")->path), xrefPathToUtf8(dir / "outside/real.dxf"));
    EXPECT_EQ(r.doc.xrefRegistry->assets.size(), 1u);
    EXPECT_EQ(r.doc.xrefRegistry->graph.placementsFrom(0).size(), 2u);
    EXPECT_EQ(r.report.xrefsResolved, 2u);
    EXPECT_EQ(r.report.xrefsLoadFailed, 2u);
    EXPECT_EQ(r.report.xrefsMissing, 5u);
}

TEST(DxfXrefHostile, ANestedDwgIsRefusedWithoutAConverter) {
    ov::testing::TempDir dir("dxf-xref-dwg");
    dir.file("part.dwg", "AC1032 not a drawing");
    dir.file("host.dxf", hostText({{"PART", "part.dwg"}}));
    const Imported r = importDxf(dir / "host.dxf");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.doc.xrefTree.nodes.front().status, XrefNodeStatus::LoadFailed);
    EXPECT_EQ(r.report.warnings,
              std::vector<std::string>{"Xref resolved but nested scan skipped: " + xrefPathToUtf8(dir / "part.dwg") +
                                       " (no DWG backend available to inspect nested xref)"});
    EXPECT_TRUE(has(r.report.xrefLoadTrace, "definition=PART resolved=" + xrefPathToUtf8(dir / "part.dwg") +
                                                " result=LOAD_FAILED childEntities=0 childDefinitions=0"));
    EXPECT_EQ(r.report.xrefsResolved, 0u);
    EXPECT_EQ(r.report.xrefStatus(), "FAIL");
}

// An ordinary block placing an XREF, itself placed as an array: every cell is a placement; a block that places
// no XREF is never walked, however large its array; past the cell limit the import fails with a message.
TEST(DxfXrefPlacements, ArraysThroughBlocksArePlacedCellByCellUpToTheLimit) {
    ov::testing::TempDir dir("dxf-xref-cells");
    dir.file("part.dxf", lineDxf());
    const auto write = [&](int rows, int columns) {
        const std::string blocks =
            "0\nBLOCK\n2\nHOLDER\n70\n0\n10\n0\n20\n0\n0\nINSERT\n5\nAA\n2\nPART\n10\n1\n20\n0\n0\nENDBLK\n"
            "0\nBLOCK\n2\nPLAIN\n70\n0\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n";
        const std::string entities = "0\nINSERT\n5\nBB\n2\nHOLDER\n10\n0\n20\n0\n70\n" + std::to_string(columns) +
                                     "\n71\n" + std::to_string(rows) + "\n44\n10\n45\n20\n" +
                                     "0\nINSERT\n5\nCC\n2\nPLAIN\n10\n0\n20\n0\n70\n400\n71\n400\n";
        dir.file("host.dxf", hostText({{"PART", "part.dxf"}}, blocks, entities));
    };
    write(2, 3);
    const Imported r = importDxf(dir / "host.dxf");
    ASSERT_TRUE(r.ok) << r.error;
    const XrefNode& node = r.doc.xrefTree.nodes.front();
    ASSERT_EQ(node.placements.size(), 7u);  // the model-space INSERT and six cells through HOLDER
    EXPECT_EQ(node.placements[0].sourceHandle, "100");
    const std::vector<const XrefPlacementEdge*> edges = r.doc.xrefRegistry->graph.placementsFrom(0);
    ASSERT_EQ(edges.size(), 7u);
    for (std::size_t k = 1; k < 7; ++k) {
        const Vec2 origin{1.0 + 10.0 * static_cast<double>((k - 1) % 3), 20.0 * static_cast<double>((k - 1) / 3)};
        EXPECT_EQ(edges[k]->transform.origin, origin);
        EXPECT_EQ(node.placements[k].sourceHandle, "AA");
        EXPECT_TRUE(edges[k]->sourceHandle.empty());  // one INSERT, six placements: no handle names one alone
    }

    write(400, 400);
    const Imported capped = importDxf(dir / "host.dxf");
    EXPECT_FALSE(capped.ok);
    EXPECT_EQ(capped.error, "XREF INSERT traversal failed: XREF INSERT cells exceed the limit of 100000");
}

// Drawings that each place the next under two names: each is read once, but the placements double at every
// level. Twenty levels stay within the budget; twenty-four (2^24 placements) are refused with the host drawing
// left as it was, as soon as the graph is read.
TEST(DxfXrefPlacements, FanOutOfReferencesIsCountedAgainstTheBudget) {
    ov::testing::TempDir dir("dxf-xref-fan-out");
    const auto chain = [&](int levels, const std::string& prefix) {
        for (int k = 0; k < levels; ++k) {
            const std::string next = prefix + std::to_string(k + 1) + ".dxf";
            dir.file(prefix + std::to_string(k) + ".dxf",
                     k + 1 < levels ? hostText({{"A", next}, {"B", next}}) : lineDxf());
        }
        return dir / (prefix + "0.dxf");
    };
    const Imported within = importDxf(chain(20, "w"));
    ASSERT_TRUE(within.ok) << within.error;
    EXPECT_EQ(within.doc.xrefRegistry->assets.size(), 19u);
    EXPECT_GT(expandedXrefPlacements(within.doc, UINT64_MAX - 1), std::uint64_t{1} << 20);

    Document held;
    held.geometry.addLine({0, 0}, {1, 1}, EntityStyle{});
    DwgValidationReport report;
    std::string error;
    DwgImportOptions options;
    options.validationFollows = false;
    EXPECT_FALSE(DwgImport::importDxf(held, chain(24, "f"), options, &report, &error));
    EXPECT_EQ(error, "XREF placement expansion exceeds the import budget");
    EXPECT_EQ(held.geometry.liveCount(), 1u);
    EXPECT_EQ(held.xrefRegistry, nullptr);
}

// Through the program: the warnings of a cyclic and a missing reference, and no index file left behind.
TEST(DxfXrefCli, ImportDxfPrintsTheDecisionsAndLeavesNoTemporaryFiles) {
    ov::testing::TempDir dir("dxf-xref-cli");
    makeSets(dir.path(), {"recovery", "cycle"});
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::map<std::string, std::string> env = ov::testing::programEnvironment(dir.path());
    env["XDG_RUNTIME_DIR"] = runtime.string();
    const fs::path input = dir.file("input.txt", "IMPORTDXF recovery/host.dxf\nIMPORTDXF cycle/a.dxf\nQUIT\n");
    ov::testing::Child cli({ORVALINE_CLI_PATH}, env, input, dir.path());
    ASSERT_EQ(cli.wait(std::chrono::minutes(2)), 0) << cli.err();
    const std::string out = cli.out();
    EXPECT_NE(out.find("Command: Imported recovery/host.dxf (Orvaline canonical DXF import)\nCommand: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Command: Imported cycle/a.dxf (Orvaline canonical DXF import)\nWarning: Xref cycle blocked: " +
                       xrefCacheKey(dir / "cycle/a.dxf") + "\n"),
              std::string::npos)
        << out;
    // The file-name search of the first import built its index in the user's private folder and took it away.
    ASSERT_TRUE(fs::is_directory(runtime / "Orvaline/orvadb"));
    for (const auto& entry : fs::directory_iterator(runtime / "Orvaline/orvadb"))
        EXPECT_NE(entry.path().filename().string().rfind("xref_", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace ov::xreftest
