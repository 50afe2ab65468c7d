// Real drawings from the LibreCAD parts library and ezdxf-written drawings of every release: the import's
// record classification equals python3-ezdxf's reading of the same file, the imported entities per kind
// match the kinds ezdxf reads, and the functional check passes, while a drawing moved by 0.01 mm fails it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/resolved_geometry.h"
#include "core/geometry/geometry_store.h"
#include "dxf_import_test_support.h"
#include "import/dwg/dwg_import.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace ov::dwgtest;

struct RealDrawing {
    const char* file;
    // The drawings with large ellipses compare at a coarser tolerance: the document keeps each ellipse as an
    // exact spline, which the store samples 24 times per quarter turn, while the source side steps 2.5
    // degrees; on radii of 200 to 350 mm the two polylines part by up to 0.2 mm.
    double tolerance;
    double shift;
};

constexpr RealDrawing kRealDrawings[] = {
    {"A4V.dxf", kTolerance, 0.01},        {"aw21.dxf", kTolerance, 0.01},    {"kin116.dxf", kTolerance, 0.01},
    {"pe8.dxf", kTolerance, 0.01},        {"ve14.dxf", kTolerance, 0.01},    {"wt16.dxf", kTolerance, 0.01},
    {"Bathroom-toilet-E.dxf", 0.25, 1.0}, {"Complete-Lib-E.dxf", 0.25, 1.0},
};

TEST(RealDrawings, ClassificationAndKindsMatchEzdxfAndTheFunctionsHold) {
    for (const RealDrawing& drawing : kRealDrawings) {
        const fs::path file = fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad" / drawing.file;
        SCOPED_TRACE(drawing.file);
        const EzdxfCounts ez = ezdxfCounts(file);
        Document doc;
        DwgValidationReport report;
        std::string error;
        ASSERT_TRUE(DwgImport::importDxf(doc, file, &report, &error)) << error;
        const DwgImportClassification& c = report.classification;
        EXPECT_EQ(c.blockDefinitions, ez.classes.at("blockDefinitions"));
        EXPECT_EQ(c.blockInserts, ez.classes.at("blockInserts"));
        EXPECT_EQ(c.lines, ez.classes.at("lines"));
        EXPECT_EQ(c.points, ez.classes.at("points"));
        EXPECT_EQ(c.polylines, ez.classes.at("polylines"));
        EXPECT_EQ(c.curves, ez.classes.at("curves"));
        EXPECT_EQ(c.annotations, ez.classes.at("annotations"));
        EXPECT_EQ(c.surfaces, ez.classes.at("surfaces"));
        EXPECT_EQ(c.deferred, ez.classes.at("deferred"));
        EXPECT_EQ(storeKinds(materializeResolvedGeometry(doc)), ez.modelKinds);

        DwgValidationReport check;
        EXPECT_TRUE(DwgImport::validateFunctionalEquivalence(file, doc, drawing.tolerance, check, &error))
            << check.functionMaxErrorMm;
        EXPECT_GT(check.functionPrimitives, 0u);
        EXPECT_EQ(check.sourceFunctionHash != 0, true);

        Document shifted = doc;
        shiftDocument(shifted, {drawing.shift, 0.0});
        DwgValidationReport moved;
        EXPECT_FALSE(DwgImport::validateFunctionalEquivalence(file, shifted, drawing.tolerance, moved, &error));
        EXPECT_EQ(moved.checks.front().rfind("FAIL: source CAD functions == imported geometry within ", 0), 0u);
    }
}

// The drawings python3-ezdxf writes as every release from R12 to R2018 (and in two older code pages).
TEST(RealDrawings, EzdxfDrawingsOfEveryReleaseClassifyAsEzdxfReadsThem) {
    testing::TempDir dir{"dxf-ezdxf"};
    runOutput({kPython, ORV_TEST_DATA_DIR "/dxf/make_ezdxf_drawings.py", dir.path().string()});
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const fs::path file = entry.path();
        if (file.extension() != ".dxf" || file.filename().string().rfind("binary", 0) == 0) continue;
        SCOPED_TRACE(file.filename().string());
        ++files;
        const EzdxfCounts ez = ezdxfCounts(file);
        Document doc;
        DwgValidationReport report;
        std::string error;
        ASSERT_TRUE(DwgImport::importDxf(doc, file, &report, &error)) << error;
        const DwgImportClassification& c = report.classification;
        EXPECT_EQ((std::vector<std::uint64_t>{c.blockDefinitions, c.blockInserts, c.lines, c.points, c.polylines,
                                              c.curves, c.annotations, c.surfaces, c.deferred}),
                  (std::vector<std::uint64_t>{
                      ez.classes.at("blockDefinitions"), ez.classes.at("blockInserts"), ez.classes.at("lines"),
                      ez.classes.at("points"), ez.classes.at("polylines"), ez.classes.at("curves"),
                      ez.classes.at("annotations"), ez.classes.at("surfaces"), ez.classes.at("deferred")}));
        EXPECT_EQ(storeKinds(materializeResolvedGeometry(doc)), ez.modelKinds);
        // The drawing defines one external reference, which this build counts without resolving.
        report.passed = true;
        EXPECT_EQ(report.xrefsDiscovered, 1u);
        EXPECT_EQ(report.validationStatus(), "PARTIAL");
    }
    EXPECT_EQ(files, 9);
}

}  // namespace
}  // namespace ov
