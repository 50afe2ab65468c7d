// IMPORTDXF, and IMPORTDWG of a .dxf file, through the built orvaline_cli: real drawings come in as they do
// in process, and hostile files are refused with one error line while the drawing stays byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "import/dwg/dwg_import.h"
#include "test_support/child_process.h"

namespace ov::cli::test {
namespace {

const fs::path kLibrary = fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad";

constexpr const char* kBudget = "DXF block expansion exceeds the import budget";
constexpr const char* kTooLarge = "DXF file too large for the available memory";

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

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
    // A sparse file of 100 GiB: refused by its size, before a byte of it is read.
    writeFile(dir / "huge.dxf", "");
    ASSERT_EQ(::truncate((dir / "huge.dxf").c_str(), off_t{100} << 30), 0);

    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"array.dxf", kBudget},
        {"fanout.dxf", kBudget},
        {"cut.dxf", "truncated DXF value line"},
        {"binary.dxf", "invalid DXF group code near line 1"},
        {"pipe.dxf", "DXF path is not a regular file"},
        {"huge.dxf", kTooLarge},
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

// A DIMENSION drawn by the block *D1, which places L1 ten times, L1 L2 ten times and so on: the last of
// `levels` blocks holds one line.
std::string dimensionFanOut(int levels) {
    std::string blocks;
    for (int level = 0; level < levels; ++level) {
        blocks += "0\nBLOCK\n2\n" + (level == 0 ? std::string("*D1") : "L" + std::to_string(level)) + "\n70\n1\n";
        for (int k = 0; level + 1 < levels && k < 10; ++k)
            blocks += "0\nINSERT\n2\nL" + std::to_string(level + 1) + "\n10\n" + std::to_string(k) + "\n20\n0\n";
        if (level + 1 == levels) blocks += "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n";
        blocks += "0\nENDBLK\n";
    }
    return "0\nSECTION\n2\nBLOCKS\n" + blocks +
           "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nDIMENSION\n2\n*D1\n10\n0\n20\n5\n13\n0\n23\n0\n14\n10\n"
           "24\n0\n70\n1\n0\nENDSEC\n0\nEOF\n";
}

// One INSERT of a `outer` x `outer` array of a block that is itself an `inner` x `inner` array of a line.
std::string arrayOfArrays(int outer, int inner) {
    const std::string n = std::to_string(inner), m = std::to_string(outer);
    return "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nC\n0\nLINE\n11\n1\n0\nENDBLK\n0\nBLOCK\n2\nB\n0\nINSERT\n2\nC\n70\n" +
           n + "\n71\n" + n + "\n44\n2\n45\n2\n0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB\n70\n" +
           m + "\n71\n" + m + "\n44\n9000\n45\n9000\n0\nENDSEC\n0\nEOF\n";
}

// What a walk of a dimension's block and an array of arrays would make is counted before anything is made:
// thirty levels of fan-out (10^16 pieces, which no walk ends) and nine (a billion) are refused at once, as is
// an array whose block would take two million components first; a picture of a thousand lines
// still comes in. Bounds against a hang and a blow-up, not speed targets.
TEST(CliDxfImport, ExpansionsPastTheBudgetAreRefusedBeforeAnyOfThemIsMade) {
    TempDir dir;
    writeFile(dir / "fan30.dxf", dimensionFanOut(30));
    writeFile(dir / "fan9.dxf", dimensionFanOut(9));
    writeFile(dir / "fan4.dxf", dimensionFanOut(4));
    writeFile(dir / "arrays.dxf", arrayOfArrays(3000, 1500));
    ASSERT_LT(fs::file_size(dir / "fan30.dxf"), 10000u);
    CliOptions options;
    options.timeout = std::chrono::seconds(90);
    const CliRun run = runCli(
        "IMPORTDXF fan4.dxf\nEXPORTSVG fan4.svg\nSAVE before.ovbin\nIMPORTDXF fan30.dxf\nIMPORTDXF "
        "fan9.dxf\nIMPORTDXF arrays.dxf\nSAVE after.ovbin\n",
        dir.path(), options);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string refused = "Command: Error: " + std::string(kBudget) + "\n";
    EXPECT_EQ(run.out, banner() +
                           "Command: Imported fan4.dxf (Orvaline canonical DXF import)\nCommand: SVG exported.\n" +
                           "Command: Saved.\n" + refused + refused + refused + "Command: Saved.\nCommand: ");
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
    EXPECT_LT(run.peakKbytes, 1 << 20);
    // The thousand lines of the small picture are drawn.
    EXPECT_EQ(countOf(readFile(dir / "fan4.svg"), "<line "), 1000u);
}

// Content the import leaves out is named: an INSERT of a block the file does not define or of the block it
// stands in, array cells placed beyond the finite range, and blocks nested deeper than the drawing draws.
TEST(CliDxfImport, WhatTheImportLeavesOutIsNamed) {
    TempDir dir;
    std::string chain;
    for (int level = 0; level < 66; ++level)
        chain += "0\nBLOCK\n2\nC" + std::to_string(level) + "\n" +
                 (level < 65 ? "0\nINSERT\n2\nC" + std::to_string(level + 1) + "\n" : std::string("0\nLINE\n11\n1\n")) +
                 "0\nENDBLK\n";
    const auto file = [&](const std::string& entities) {
        return "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nA\n0\nLINE\n11\n1\n0\nINSERT\n2\nNOPE\n0\nINSERT\n2\nA\n0\nENDBLK"
               "\n" +
               chain + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n11\n5\n" + entities + "0\nENDSEC\n0\nEOF\n";
    };
    writeFile(dir / "left.dxf", file("0\nINSERT\n2\nA\n70\n3\n44\n1e308\n0\nINSERT\n2\nC0\n"));
    // The same blocks, sixty-five levels placed: drawn whole, nothing to say.
    writeFile(dir / "whole.dxf", file("0\nINSERT\n2\nC1\n"));
    const CliRun run = runCli("IMPORTDXF left.dxf\nIMPORTDXF whole.dxf\n", dir.path());
    ASSERT_EQ(run.status, 0);
    const std::size_t split = run.out.find("Command: Imported whole.dxf");
    ASSERT_NE(split, std::string::npos) << run.out;
    const std::string left = run.out.substr(0, split), whole = run.out.substr(split);
    for (const char* warning :
         {"Warning: Missing block definition: NOPE\n", "Warning: Cyclic INSERT left out: block A places itself\n",
          "Warning: INSERT of A: 1 cell placed beyond the drawing's range left out\n",
          "Warning: Blocks nested 66 levels deep: content deeper than 65 levels is not drawn\n"})
        EXPECT_EQ(countOf(left, warning), 1u) << warning << run.out;
    EXPECT_EQ(countOf(whole, "Blocks nested"), 0u) << whole;
}

// A block of one line placed by an INSERT array of columns x rows, in model space or (nested) inside a second
// block that model space places once.
std::string lineArray(int columns, int rows, bool nested) {
    const std::string array =
        "0\nINSERT\n2\nB\n70\n" + std::to_string(columns) + "\n71\n" + std::to_string(rows) + "\n44\n2\n45\n2\n";
    std::string blocks = "0\nBLOCK\n2\nB\n0\nLINE\n11\n1\n0\nENDBLK\n";
    if (nested) blocks += "0\nBLOCK\n2\nA\n" + array + "0\nENDBLK\n";
    return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
           (nested ? std::string("0\nINSERT\n2\nA\n") : array) + "0\nENDSEC\n0\nEOF\n";
}

// Under a 2 GiB address space the memory at hand is known on any machine: an expansion whose estimated bytes
// pass its share is refused before it is built, placed or nested, and so is a file too large to read, while
// a modest array still comes in.
TEST(CliDxfImport, ImportsRefuseWhatTheMemoryAtHandCannotHold) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a limited address space";
#endif
    TempDir dir;
    writeFile(dir / "small.dxf", lineArray(100, 100, false));
    writeFile(dir / "placed.dxf", lineArray(2000, 1000, false));
    writeFile(dir / "nested.dxf", lineArray(2000, 1000, true));
    writeFile(dir / "sparse.dxf", "");
    ASSERT_EQ(::truncate((dir / "sparse.dxf").c_str(), off_t{3} << 30), 0);
    CliOptions options;
    options.addressSpaceBytes = rlim_t{2} << 30;
    const CliRun run = runCli(
        "IMPORTDXF small.dxf\nSAVE before.ovbin\nIMPORTDXF placed.dxf\nIMPORTDXF nested.dxf\nIMPORTDXF "
        "sparse.dxf\nSAVE after.ovbin\n",
        dir.path(), options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, banner() + "Command: Imported small.dxf (Orvaline canonical DXF import)\nCommand: Saved.\n" +
                           "Command: Error: " + kBudget + "\nCommand: Error: " + kBudget +
                           "\nCommand: Error: " + kTooLarge + "\nCommand: Saved.\nCommand: ");
    EXPECT_TRUE(readFile(dir / "after.ovbin") == readFile(dir / "before.ovbin"));
    Document loaded;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(loaded, dir / "before.ovbin", &error)) << error;
    EXPECT_EQ(loaded.blocks.instances.size(), 10000u);
}

// Files of releases 2.x end with a DOS end-of-file byte after the EOF record; whatever follows that record is
// no part of the drawing.
TEST(CliDxfImport, NothingAfterTheEndOfFileRecordIsRead) {
    TempDir dir;
    const std::string script =
        "import sys, ezdxf\n"
        "doc = ezdxf.new('R12')\n"
        "msp = doc.modelspace()\n"
        "msp.add_line((0, 0), (10, 5))\n"
        "msp.add_circle((3, 3), 2)\n"
        "msp.add_text('Plan', dxfattribs={'height': 2.5})\n"
        "doc.saveas(sys.argv[1])\n";
    int status = -1;
    ov::testing::runTool({"/usr/bin/python3", "-c", script, (dir / "plain.dxf").string()}, {}, &status);
    ASSERT_EQ(status, 0);
    const std::string plain = readFile(dir / "plain.dxf");
    ASSERT_NE(plain.find("EOF"), std::string::npos);
    std::string crlf;
    for (const char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(dir / "dos.dxf", plain + "\x1a");
    writeFile(dir / "crlf.dxf", crlf + "\x1a");
    writeFile(dir / "trailer.dxf", plain + "0\nLINE\n10\n\x1a\x1a");
    const CliRun run = runCli(
        "IMPORTDXF plain.dxf\nSAVE plain.ovbin\nIMPORTDXF dos.dxf\nSAVE dos.ovbin\nIMPORTDXF crlf.dxf\nSAVE "
        "crlf.ovbin\nIMPORTDXF trailer.dxf\nSAVE trailer.ovbin\n",
        dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(countOf(run.out, "Error: "), 0u) << run.out;
    Document loaded;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(loaded, dir / "plain.ovbin", &error)) << error;
    EXPECT_EQ(loaded.geometry.liveCount(), 3u);
    for (const char* name : {"dos.ovbin", "crlf.ovbin", "trailer.ovbin"})
        EXPECT_TRUE(readFile(dir / name) == readFile(dir / "plain.ovbin")) << name;
}

// Per-row warnings stop at the report's limit; every kind set aside past it is still named once.
TEST(CliDxfImport, EveryKindSetAsideIsNamedPastTheWarningLimit) {
    TempDir dir;
    std::string entities = "0\nLINE\n11\n1\n";
    for (int i = 0; i < 200; ++i) entities += "0\n3DFACE\n";
    entities += "0\nSECTIONOBJECT\n0\nACME_WIDGET\n0\nACME_WIDGET\n";
    writeFile(dir / "kinds.dxf", "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n");
    const CliRun run = runCli("IMPORTDXF kinds.dxf\n", dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(countOf(run.out, "Warning: Unsupported 3DFACE row "), 128u);
    const std::string tail =
        "Warning: Unsupported 3DFACE row 128: Unsupported DXF entity: 3DFACE\n"
        "Warning: Unsupported 3DFACE: 72 rows not listed\n"
        "Warning: Unsupported ACME_WIDGET: 2 rows not listed\n"
        "Warning: Unsupported SECTIONOBJECT: 1 row not listed\nCommand: ";
    EXPECT_TRUE(run.out.ends_with(tail)) << run.out.substr(run.out.size() - std::min(run.out.size(), tail.size()));
}

// A text above the native file's 16 MiB string limit is set aside at import, named in a warning, and the
// drawing stays saveable.
TEST(CliDxfImport, TextsBeyondTheNativeStringLimitAreSetAsideAndTheDrawingSaves) {
    TempDir dir;
    std::string chunks;
    for (int i = 0; i < 17; ++i) chunks += "3\n" + std::string(1000000, 'x') + "\n";
    writeFile(dir / "long.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n11\n1\n0\nMTEXT\n40\n2\n" + chunks +
                                    "1\nend\n0\nTEXT\n40\n2\n1\nshort\n0\nENDSEC\n0\nEOF\n");
    writeFile(dir / "long.svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\"><line x1=\"0\" y1=\"0\" x2=\"5\" "
              "y2=\"5\" stroke=\"black\"/><text x=\"1\" y=\"1\">" +
                  std::string(17000000, 'y') + "</text><text x=\"2\" y=\"2\">ok</text></svg>");
    const CliRun run = runCli("IMPORTDXF long.dxf\nSAVE dxf.ovbin\nIMPORTSVG long.svg\nSAVE svg.ovbin\n", dir.path());
    ASSERT_EQ(run.status, 0);
    const std::string reason = "text longer than the 16777216 bytes a drawing file holds";
    EXPECT_EQ(run.out, banner() + "Command: Imported long.dxf (Orvaline canonical DXF import)\n" +
                           "Warning: Quarantined MTEXT row 1: " + reason + "\nCommand: Saved.\n" +
                           "Command: Imported 2 SVG entities\nWarning: SVG <text> element 1 skipped: " + reason +
                           "\nCommand: Saved.\nCommand: ");
    Document loaded;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(loaded, dir / "dxf.ovbin", &error)) << error;
    EXPECT_EQ(loaded.geometry.liveCount(), 2u);
    ASSERT_TRUE(BinaryFormat::load(loaded, dir / "svg.ovbin", &error)) << error;
    EXPECT_EQ(loaded.geometry.liveCount(), 4u);
}

}  // namespace
}  // namespace ov::cli::test
