// The shell driven in process, where the drawing and the runtime can be looked at between lines.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"

namespace ov::cli::test {
namespace {

class CliShellTest : public ::testing::Test {
protected:
    // What the shell prints for one line.
    std::string line(const std::string& text) {
        out_.str({});
        EXPECT_TRUE(shell_.handleLine(text));
        return out_.str();
    }

    std::istringstream in_;
    std::ostringstream out_;
    CliShell shell_{in_, out_};
};

struct FileWordCase {
    const char* line;
    const char* printed;
};

// The exchange words: a wrong number of arguments shows the group's usage line; with one path each runs its
// format or says that the format is missing from this build. Either way a running command and the drawing stay
// as they were.
TEST_F(CliShellTest, ExchangeWordsShowUsageOrSayTheFormatIsMissing) {
    const FileWordCase cases[] = {
        {"IMPORTPDF", "Usage: IMPORTPDF/IMPORTAI \"file path\"\n"},
        {"importpdf plan.pdf", "Error: Artwork file not found\n"},
        {"PdfImport a.pdf b.pdf", "Usage: IMPORTPDF/IMPORTAI \"file path\"\n"},
        {"AIIMPORT logo.ai", "Error: Artwork file not found\n"},
        {"IMPORTSVG \"my plan.svg\"", "Error: SVG file not found\n"},
        {"svgimport", "Usage: IMPORTSVG/EXPORTSVG \"file path\"\n"},
        {"svg no-such-folder/out.svg", "Error: Cannot create SVG output: No such file or directory\n"},
        {"EXPORTSVG a b", "Usage: IMPORTSVG/EXPORTSVG \"file path\"\n"},
        {"IMPORTDWG", "Usage: IMPORTDWG/IMPORTDXF \"file path\"\n"},
        {"IMPORTDWG a.dwg b.dwg", "Usage: IMPORTDWG/IMPORTDXF \"file path\"\n"},
        {"DWGIN plan.dwg", "Error: DWG source is not a regular file\n"},
        {"dwi plan.txt", "Error: DwgImport::importFile requires a .dwg source\n"},
        {"IMPORTDXF \"site plan.dxf\"", "Error: cannot open canonical DXF\n"},
        {"IMPORTDWG \"site plan.DXF\"", "Error: cannot open canonical DXF\n"},
        {"EXPORTDWG", "Usage: EXPORTDWG \"file path\"\n"},
        {"DWG out", "Error: DWG export is not available in this build.\n"},
        {"dwo out.dwg", "Error: DWG export is not available in this build.\n"},
    };
    ASSERT_EQ(line("LINE 0,0 10,0"), "LINE created #1; Specify next point [Undo] <Enter/Space to finish>:\n");
    for (const FileWordCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(line(c.line), c.printed);
        EXPECT_EQ(shell_.runtime().activeCommand, "LINE");
        EXPECT_EQ(shell_.document().geometry.liveCount(), 1u);
    }
    // The command goes on where it was.
    EXPECT_EQ(line("10,10"), "LINE created #2; Specify next point [Undo/Close] <Enter/Space to finish>:\n");
}

TEST_F(CliShellTest, LoadReplacingTheDrawingCancelsTheRunningCommandButAFailedLoadDoesNot) {
    TempDir dir;
    Document saved;
    for (int i = 0; i < 3; ++i) saved.geometry.addLine({0, 10.0 * i}, {5, 10.0 * i}, {});
    ASSERT_TRUE(BinaryFormat::save(saved, dir / "three.ovbin"));

    line("LINE 0,0 10,0 20,0");
    ASSERT_EQ(shell_.runtime().activeCommand, "LINE");
    ASSERT_EQ(shell_.runtime().createdIds.size(), 2u);

    // Damaged copies: cut short, one payload byte changed, the header's payload size changed. The drawing is
    // let go only once the file checks out, so each keeps it and the command, and says why.
    const std::string bytes = readFile(dir / "three.ovbin");
    std::string flipped = bytes, resized = bytes;
    flipped[100] = static_cast<char>(flipped[100] ^ 0x20);
    resized[48] = static_cast<char>(resized[48] + 1);
    writeFile(dir / "short.ovbin", bytes.substr(0, bytes.size() - 7));
    writeFile(dir / "flipped.ovbin", flipped);
    writeFile(dir / "resized.ovbin", resized);
    const FileWordCase failed[] = {
        {"none.ovbin", "Error: cannot open input\n"},
        {"short.ovbin", "Error: truncated binary input\n"},
        {"flipped.ovbin", "Error: OVBIN06 CRC/payload mismatch\n"},
        {"resized.ovbin", "Error: truncated binary input\n"},
    };
    for (const FileWordCase& c : failed) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(line("LOAD " + (dir / c.line).string()), c.printed);
        EXPECT_EQ(shell_.runtime().activeCommand, "LINE");
        EXPECT_EQ(shell_.document().geometry.liveCount(), 2u);
    }

    EXPECT_EQ(line("LOAD " + (dir / "three.ovbin").string()), "Loaded 3 model-space entities.\n");
    EXPECT_EQ(shell_.runtime().active, 0);
    EXPECT_EQ(shell_.runtime().prompt, "Command:");
    // Had LINE stayed active, its undo would erase entity 2 of the loaded drawing.
    EXPECT_EQ(line("U"), "Error: Unknown command: U\n");
    EXPECT_EQ(shell_.document().geometry.liveCount(), 3u);
    for (std::uint64_t id = 1; id <= 3; ++id) EXPECT_TRUE(shell_.document().geometry.exists(id));

    // A file whose payload checks out while its header claims a fourth entity: a small file is decoded aside,
    // so the drawing stays; where the shell lets a drawing go first (a large file over a large drawing) the
    // error says the drawing was closed rather than the load passing for done.
    std::string claims = bytes;
    claims[20] = 4;
    writeFile(dir / "claims.ovbin", claims);
    std::string reply = line("LOAD " + (dir / "claims.ovbin").string());
    EXPECT_TRUE(reply.starts_with("Error: ") && !reply.ends_with(" (the drawing that was open is closed)\n")) << reply;
    EXPECT_EQ(shell_.document().geometry.liveCount(), 3u);
    shell_.letGoFirstFrom(0, 0);
    reply = line("LOAD " + (dir / "claims.ovbin").string());
    EXPECT_TRUE(reply.starts_with("Error: ") && reply.ends_with(" (the drawing that was open is closed)\n")) << reply;
    EXPECT_EQ(shell_.document().geometry.liveCount(), 0u);
}

TEST_F(CliShellTest, SaveRefusalKeepsTheRunningCommand) {
    TempDir dir;
    line("CIRCLE 0,0");
    EXPECT_EQ(line("SAVE " + (dir / "no" / "such.ovbin").string()),
              "Error: cannot open output: No such file or directory\n");
    EXPECT_EQ(line("SAVE " + (dir / "c.ovbin").string()), "Saved.\n");
    EXPECT_EQ(shell_.runtime().activeCommand, "CIRCLE");
    EXPECT_EQ(line("5"), "CIRCLE created #1\n");
}

TEST(CliShell, RunPrintsTheBannerAndEveryPromptAndEndsWithStatusZero) {
    std::istringstream in("\nFOO\nQUIT\nFOO\n");
    std::ostringstream out;
    CliShell shell(in, out);
    EXPECT_EQ(shell.run(), 0);
    EXPECT_EQ(out.str(), banner() + "Command: Command:\nCommand: Error: Unknown command: FOO\nCommand: ");
}

}  // namespace
}  // namespace ov::cli::test
