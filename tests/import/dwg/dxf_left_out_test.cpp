// What a DXF import leaves out, through the real import of drawings python3-ezdxf writes: the card's sentence
// and the report's counts come from what the import decided, kind by kind and reason by reason.

#include <gtest/gtest.h>

#include <string>

#include "core/document/document.h"
#include "import/dwg/dwg_import.h"
#include "import/dxf/import_outcome.h"
#include "test_support/child_process.h"
#include "test_support/env_override.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using ov::testing::TempDir;

// Joined to the macro by literal concatenation, so ORV_TEST_DATA_DIR has to expand to a quoted
// string literal.
const std::string kScript = ORV_TEST_DATA_DIR "/dxf/left_out_drawings.py";

// The drawings are written once for the suite and read by each of its tests. Every import gets its
// own Document, so tests share files but no import state.
class DxfLeftOut : public ::testing::Test {
protected:
    // Only records whether the script succeeded. SetUp then turns a failure into a failed
    // assertion in each test, with a message that names the cause.
    static void SetUpTestSuite() {
        dir_ = new TempDir("orv-dxf-left-out");
        // Starts as a failure, so a run that never sets the status does not count as drawings
        // made.
        int status = -1;
        testing::runTool({"/usr/bin/python3", kScript, "make", dir_->path().string()}, {{"PATH", "/usr/bin:/bin"}},
                         &status);
        made_ = status == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "python3-ezdxf could not write the drawings"; }

    // Imports one drawing by its bare name into a throwaway document; the report is what the tests
    // look at.
    static DwgValidationReport imported(const std::string& name) {
        Document doc;
        DwgValidationReport report;
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failed import the caller still gets the report and compares it.
        EXPECT_TRUE(DwgImport::importDxf(doc, dir_->path() / (name + ".dxf"), &report, &error))
            << name << ": " << error;
        return report;
    }

    static TempDir* dir_;
    static bool made_;
};

TempDir* DxfLeftOut::dir_ = nullptr;
bool DxfLeftOut::made_ = false;

TEST_F(DxfLeftOut, TheCardCountsWhatEachDrawingLeavesOut) {
    struct Case {
        const char* drawing;
        const char* card;
    };
    // Kinds with the same reason share one group, as in "1 ARC, 1 CIRCLE: has no extent", and
    // groups are parted by semicolons. The leading number is the sum over the groups: three LTYPE
    // reasons of 1 each give 3. A drawing that loses nothing gives an empty card, not "0 left
    // out".
    const Case cases[] = {
        {"blanks", ""},
        {"only_blanks", ""},
        // Past the report's list of lines as well: every reference counted under its own block's name.
        {"missing", "200 left out: 200 INSERT: block MISSING missing"},
        {"cyclic", "1 left out: 1 INSERT: block A places itself"},
        {"zero_radius", "2 left out: 1 ARC, 1 CIRCLE: has no extent"},
        {"paper", "2 left out: 1 LINE, 1 TEXT: in paper space"},
        {"linetypes",
         "3 left out: 1 LTYPE: dash element not finite or beyond 1e9, drawn continuous; 1 LTYPE: more than 256 dash "
         "elements, drawn continuous; 1 LTYPE: name over 255 bytes"},
        {"linetypes_many", "4 left out: 4 LTYPE: past the drawing's 4096 linetypes"},
    };
    for (const Case& c : cases) {
        const DwgValidationReport report = imported(c.drawing);
        EXPECT_EQ(leftOutSummary(report), c.card) << c.drawing;
    }
}

// The DWG road counts what its bridge left out, kind by kind and reason by reason.
TEST(DwgLeftOut, TheCardCountsWhatTheBridgeLeftOut) {
    const fs::path sample = fs::path(ORV_DWG_SAMPLES_DIR) / "example_2000.dwg";
    if (!fs::exists(sample)) GTEST_SKIP() << "the shared DWG samples are not at " << ORV_DWG_SAMPLES_DIR;
    const TempDir dir("orv-dwg-left-out");
    fs::copy_file(sample, dir.path() / "example_2000.dwg");
    // Declared before the import and alive to the end of the test, so the import runs with the
    // bridge named by the build.
    const testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    Document doc;
    DwgValidationReport report;
    std::string error;
    ASSERT_TRUE(DwgImport::importFile(doc, dir.path() / "example_2000.dwg", DwgImportOptions{}, &report, &error))
        << error;
    // Larger counts come first within a reason, then names in alphabetical order. The unsupported
    // kinds add up to 13 (three of 2, seven of 1), and the mesh makes 14.
    EXPECT_EQ(
        leftOutSummary(report),
        "14 left out: 2 3DFACE, 2 REGION, 2 WIPEOUT, 1 3DSOLID, 1 ARC_DIMENSION, 1 LIGHT, 1 MULTILEADER, 1 RAY, 1 "
        "TOLERANCE, 1 XLINE not supported; 1 POLYLINE_PFACE: mesh has no 2D outline");
}

TEST_F(DxfLeftOut, TheReportFileListsWhatWasLeftOut) {
    const DwgValidationReport report = imported("missing");
    const fs::path json = dir_->path() / "missing.json";
    std::string error;
    ASSERT_TRUE(report.writeJson(json, &error)) << error;
    // Matches the spacing too. The closing bracket straight after the entry shows that the 200
    // references became one entry with a count, not 200 entries.
    EXPECT_NE(
        testing::readWhole(json).find(
            "\"leftOut\": [\n    {\"type\": \"INSERT\", \"reason\": \"block MISSING missing\", \"count\": 200}\n  ]"),
        std::string::npos)
        << testing::readWhole(json);
}

}  // namespace
}  // namespace ov
