// IMPORTDXF, and IMPORTDWG of a .dxf file, through the built orvaline_cli: real drawings come in as they do
// in process, and hostile files are refused with one error line while the drawing stays byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "import/dwg/dwg_import.h"

namespace ov::cli::test {
namespace {

const fs::path kLibrary = fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad";

TEST(CliDxfImport, RealDrawingsComeInAsTheyDoInProcess) {
    TempDir dir;
    for (const char* name : {"Complete-Lib-E.dxf", "wt16.dxf", "aw21.dxf", "ve14.dxf"}) {
        SCOPED_TRACE(name);
        const fs::path source = kLibrary / name;
        Document expected;
        DwgValidationReport report;
        std::string error;
        ASSERT_TRUE(DwgImport::importDxf(expected, source, &report, &error)) << error;

        const CliRun run = runCli("IMPORTDXF \"" + source.string() + "\"\nSAVE out.ovbin\n", dir.path());
        ASSERT_EQ(run.status, 0);
        std::string printed = "Command: Imported " + source.string() + " (Orvaline canonical DXF import)\n";
        for (const std::string& w : report.warnings) printed += "Warning: " + w + "\n";
        EXPECT_EQ(run.out, banner() + printed + "Command: Saved.\nCommand: ");

        Document loaded;
        ASSERT_TRUE(BinaryFormat::load(loaded, dir / "out.ovbin", &error)) << error;
        EXPECT_EQ(loaded.geometry.liveCount(), expected.geometry.liveCount());
        EXPECT_EQ(loaded.blocks.instances.size(), expected.blocks.instances.size());
        EXPECT_EQ(loaded.blocks.definitions.size(), expected.blocks.definitions.size());
        EXPECT_EQ(loaded.layers.records().size(), expected.layers.records().size());
    }
}

TEST(CliDxfImport, ImportDwgReadsDxfByExtensionAndTheRestAsDwg) {
    TempDir dir;
    fs::copy_file(kLibrary / "pe8.dxf", dir / "plan.DXF");
    // A leading dot starts no extension: ".dxf" goes to the DWG import, which wants a .dwg file.
    const CliRun run = runCli("IMPORTDWG plan.DXF\nIMPORTDWG plan.dwg\nDWGIN .dxf\n", dir.path());
    EXPECT_EQ(run.out, banner() + "Command: Imported plan.DXF (Orvaline canonical DXF import)\n" +
                           "Command: Error: DWG source is not a regular file\n" +
                           "Command: Error: DwgImport::importFile requires a .dwg source\nCommand: ");
}

// A block placed as a 5000 x 5000 array; a fan-out of eight levels, each block placing the next ten times.
std::string arrayBomb() {
    return "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n"
           "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB\n10\n0\n20\n0\n70\n5000\n71\n5000\n44\n2\n45\n2\n"
           "0\nENDSEC\n0\nEOF\n";
}

std::string fanOutBomb() {
    std::string blocks;
    for (int level = 0; level < 8; ++level) {
        blocks += "0\nBLOCK\n2\nL" + std::to_string(level) + "\n10\n0\n20\n0\n";
        for (int k = 0; k < 10; ++k)
            blocks += "0\nINSERT\n2\nL" + std::to_string(level + 1) + "\n10\n" + std::to_string(k) + "\n20\n0\n";
        blocks += "0\nENDBLK\n";
    }
    blocks += "0\nBLOCK\n2\nL8\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n";
    return "0\nSECTION\n2\nBLOCKS\n" + blocks +
           "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nL0\n10\n0\n20\n0\n"
           "0\nENDSEC\n0\nEOF\n";
}

TEST(CliDxfImport, HostileFilesAreRefusedWithOneErrorLineAndTheDrawingStaysAsItWas) {
    TempDir dir;
    writeFile(dir / "array.dxf", arrayBomb());
    writeFile(dir / "fanout.dxf", fanOutBomb());
    const std::string real = readFile(kLibrary / "Complete-Lib-E.dxf");
    // Cut after a group code line: its value line is missing.
    std::size_t cut = real.find("\nLINE\n", real.size() / 2);
    cut = real.find('\n', cut + 6);
    writeFile(dir / "cut.dxf", real.substr(0, cut + 1));
    writeFile(dir / "binary.dxf", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + std::string(64, '\x01'));
    ASSERT_EQ(::mkfifo((dir / "pipe.dxf").c_str(), 0600), 0);

    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"array.dxf", "DXF block expansion exceeds the import budget"},
        {"fanout.dxf", "DXF block expansion exceeds the import budget"},
        {"cut.dxf", "truncated DXF value line"},
        {"binary.dxf", "invalid DXF group code near line 1"},
        {"pipe.dxf", "DXF path is not a regular file"},
    };
    std::string input = "IMPORTDXF \"" + (kLibrary / "ve14.dxf").string() + "\"\nSAVE before.ovbin\n";
    for (const auto& c : cases) input += std::string("IMPORTDXF ") + c.file + "\n";
    input += "SAVE after.ovbin\n";
    const CliRun run = runCli(input, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(countOf(run.out, "Error: "), std::size(cases)) << run.out;
    for (const auto& c : cases) {
        const std::string line = "Command: Error: " + std::string(c.error) + "\n";
        const auto same = std::count_if(std::begin(cases), std::end(cases),
                                        [&](const auto& other) { return std::string(other.error) == c.error; });
        EXPECT_EQ(countOf(run.out, line), static_cast<std::size_t>(same)) << c.file;
    }
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
}

}  // namespace
}  // namespace ov::cli::test
