// Hostile SVG files through the real orvaline_cli: each is refused with its message, the drawing saved after the
// refusal is byte for byte the one saved before it, and the process stays under a fixed peak memory.

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_shell.h"
#include "core/document/document.h"
#include "exchange/svg_io.h"
#include "svg_cli_support.h"

namespace ov::cli::svgtest {
namespace {

// The bound every import must keep, hostile or not: the largest measured peak is about 350 MB (32 MiB of
// paths, or a path of a million subpaths, each up to the 200,000-entity budget of curve prototypes).
constexpr std::uint64_t kPeakRssBoundKb = 512 * 1024;

// The largest file size the importer accepts: files of exactly this many bytes get past the size
// check below, and one byte more is refused.
constexpr std::uint64_t kMiB32 = 33554432;

// Reserving the full length first matters for the multi-megabyte texts built here, which would
// otherwise be reallocated and copied over and over while they grow.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Ten levels of ten <use> elements each: 10^10 copies if nothing stopped it.
std::string billionLaughs() {
    // The path `l0` is level 0. Each group above it refers ten times to the one below, so `l1`
    // stands for 10 paths, `l2` for 100 and so on, while the text itself stays tiny.
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'><defs><path id='l0' d='M0 0 L1 1'/>";
    for (int level = 1; level <= 10; ++level)
        s += "<g id='l" + std::to_string(level) + "'>" +
             repeat("<use href='#l" + std::to_string(level - 1) + "'/>", 10) + "</g>";
    return s + "</defs><use href='#l10'/></svg>";
}

// Exactly `size` bytes: the body, then blanks inside the root.
std::string padded(const std::string& body, std::uint64_t size) {
    // The body must leave room for the 11 bytes of the two root tags. The subtraction below is
    // unsigned, so a longer body would wrap round to a huge count of blanks instead of going
    // negative.
    const std::string head = "<svg>" + body, tail = "</svg>";
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

// One refusal case. The name serves as file name and as trace label, and goes unquoted into the
// script, so it must hold no blanks.
struct Hostile {
    const char* name;
    std::string text;
    // The text after "Error: ", matched in full up to the line end. Element names appear in it in
    // lower case, so `foreignObject` is expected as `<foreignobject>`.
    std::string message;
};

// All texts are built up front, and the braced list is copied into the vector, so the two 32 MiB
// texts briefly exist twice in the test program. The empty file expects the same message as the
// oversized one.
std::vector<Hostile> hostileFiles() {
    return {
        {"billion-laughs.svg", billionLaughs(), "SVG <use> expansion exceeds safe size limit"},
        {"use-chain.svg",
         [] {
             // Each group holds a single `<use>`, so expansion copies next to nothing and the size
             // limit does not step in. The elements as written nest only a few deep; it is
             // following the 400 references that makes the depth, which therefore has to be
             // counted through them.
             std::string s = "<svg><defs><g id='u0'/>";
             for (int i = 1; i <= 400; ++i)
                 s += "<g id='u" + std::to_string(i) + "'><use href='#u" + std::to_string(i - 1) + "'/></g>";
             return s + "</defs><use href='#u400'/></svg>";
         }(),
         "SVG nesting depth exceeds safe limit"},
        {"deep-nesting.svg", "<svg>" + repeat("<g>", 100000) + repeat("</g>", 100000) + "</svg>",
         "SVG nesting depth exceeds safe limit"},
        {"doctype-entity.svg",
         "<?xml version='1.0'?>\n<!DOCTYPE svg [<!ENTITY lol 'lol'><!ENTITY lol2 '&lol;&lol;'>]>\n<svg>&lol2;</svg>",
         "DOCTYPE is rejected by safe SVG import"},
        {"entity.svg", "<!ENTITY x SYSTEM 'file:///etc/passwd'><svg>&x;</svg>",
         "DOCTYPE/XML declarations are rejected by safe SVG import"},
        {"external-href.svg", "<svg><use href='file:///etc/passwd#x'/></svg>", "Rejected external SVG reference"},
        {"external-xlink.svg",
         "<svg xmlns:xlink='http://www.w3.org/1999/xlink'><use xlink:href='http://evil.example/a.svg#x'/></svg>",
         "Rejected external SVG reference"},
        {"script.svg", "<svg><script>alert(1)</script></svg>", "Rejected unsafe SVG element: <script>"},
        {"foreign-object.svg", "<svg><foreignObject><iframe/></foreignObject></svg>",
         "Rejected unsafe SVG element: <foreignobject>"},
        {"handler.svg", "<svg><rect width='1' height='1' onmouseover='steal()'/></svg>",
         "Rejected SVG event handler: onmouseover"},
        {"url-http.svg", "<svg><rect width='1' height='1' fill='url(http://evil.example/p.svg#g)'/></svg>",
         "Rejected external SVG resource"},
        {"style-url.svg", "<svg><g style='fill:url(#a);filter:url( \"https://evil.example/f\" )'/></svg>",
         "Rejected external SVG resource"},
        {"number-1e309.svg", "<svg><path d='M0 0 L1e309 0'/></svg>", "Invalid SVG path number"},
        {"points-1e309.svg", "<svg><polyline points='0 0 1e309 0'/></svg>", "Invalid SVG numeric list"},
        {"coordinate-past-1e12.svg", "<svg><line x2='4e12'/></svg>",
         "SVG transformed coordinate exceeds safe CAD range"},
        {"transform-past-1e12.svg", "<svg><g transform='scale(1e12)'><line x2='100'/></g></svg>",
         "SVG transformed coordinate exceeds safe CAD range"},
        {"viewport-past-1e12.svg", "<svg width='2e12mm' height='1mm'/>", "SVG viewport exceeds safe CAD range"},
        {"million-subpaths.svg", "<svg><path d='" + repeat("M0 0 1 1", 1000000) + "'/></svg>",
         "SVG entity budget exceeded"},
        {"element-flood-32MiB.svg", padded(repeat("<g/>", (kMiB32 - 11) / 4), kMiB32),
         "SVG element count exceeds safe limit"},
        {"oversized-32MiB-plus-1.svg", padded("<line x2='1'/>", kMiB32 + 1), "SVG exceeds safe import size limit"},
        {"empty.svg", "", "SVG exceeds safe import size limit"},
    };
}

TEST(SvgHostileImport, EachFileIsRefusedAndTheDrawingStaysByteIdenticalWithinThePeakMemoryBound) {
    if (!haveProgram("/usr/bin/time")) GTEST_SKIP() << "GNU time is not installed";
    const ov::testing::TempDir dir{"svg-hostile"};
    for (const Hostile& h : hostileFiles()) {
        SCOPED_TRACE(h.name);
        writeText(dir / h.name, h.text);
        // The blank line finishes LINE, which would otherwise stay active after its points. Both
        // saves happen in one session with only the import between them, so a difference in the
        // files can only come from the import or from saving itself.
        const std::string script = std::string("LINE 0,0 100,0 100,50\n\nCIRCLE 30,30 12\nSAVE before.ovbin\n") +
                                   "IMPORTSVG " + h.name + "\nSAVE after.ovbin\n";
        const CliRun run = runCliMeasured(script, dir.path());
        // A refused import is an ordinary reply, not a failed run: the shell carries on with the
        // next line and still exits with 0.
        ASSERT_EQ(run.program.status, 0) << run.program.err;
        // Matching across three prompts also pins the order: the error is directly followed by the
        // reply to the second SAVE, with no warning or other output between them.
        EXPECT_NE(run.program.out.find("Command: Error: " + h.message + "\nCommand: Saved.\nCommand: "),
                  std::string::npos)
            << run.program.out;
        EXPECT_EQ(run.program.out.find("Imported"), std::string::npos);
        const std::string before = readText(dir / "before.ovbin");
        // Two empty reads would compare equal, so the first drawing must have content before the
        // comparison means anything.
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(readText(dir / "after.ovbin"), before);
        ASSERT_TRUE(run.peakRssKb);
        std::cout << "[ rss      ] " << h.name << ": " << *run.peakRssKb << " KiB\n";
        // The peak is printed in every build, but held to the bound only where `kMeasuresMemory`
        // says the figure counts.
        if (kMeasuresMemory) {
            EXPECT_LE(*run.peakRssKb, kPeakRssBoundKb);
        }
        // Keeps the large inputs from piling up on disk; the two saved drawings are overwritten by
        // the next case.
        std::filesystem::remove(dir / h.name);
    }
}

TEST(SvgHostileImport, AFullSizeFileOfPathsImportsWithinTheSameBound) {
    if (!haveProgram("/usr/bin/time")) GTEST_SKIP() << "GNU time is not installed";
    const ov::testing::TempDir dir{"svg-full"};
    // 32 MiB of twenty-segment paths, every fourth with a cubic: within both the entity and the point budget.
    std::string body;
    std::uint64_t paths = 0;
    // Stopping 4096 bytes short leaves room for the last path, which may run past the mark by a
    // few hundred bytes, and for the root tags that `padded` adds.
    while (body.size() < kMiB32 - 4096) {
        // 997 and 991 share no factor, so a start point would repeat only after 988,027 paths, far
        // more than fit in the file. Coordinates stay below about 1022, well inside the safe
        // range.
        const double x = static_cast<double>(paths % 997), y = static_cast<double>(paths % 991);
        std::ostringstream p;
        // `paths` is 64 bits wide, so the product does not wrap here. The remainder scatters the
        // fill colours: path 1 gets 377a4f.
        p << std::fixed << std::setprecision(3) << "<path fill='#" << std::hex << (paths * 2654435761u % 0xFFFFFF)
          << std::dec << "' d='M" << x << ' ' << y;
        // The height above the start cycles through 2.5, 5 and 0 as x advances by 1.25, which
        // gives a zigzag of twenty segments.
        for (int k = 1; k <= 20; ++k) p << " L" << x + k * 1.25 << ' ' << y + (k % 3) * 2.5;
        if (paths % 4 == 0) p << " C 1 2 3 4 5 6";
        p << " Z'/>\n";
        body += p.str();
        ++paths;
    }
    writeText(dir / "paths.svg", padded(body, kMiB32));
    const CliRun run = runCliMeasured("IMPORTSVG paths.svg\n", dir.path());
    ASSERT_EQ(run.program.status, 0);
    // Each path must arrive as exactly one entity, whether or not it ends in a cubic.
    EXPECT_NE(run.program.out.find("Command: Imported " + std::to_string(paths) + " SVG entities\n"),
              std::string::npos);
    ASSERT_TRUE(run.peakRssKb);
    std::cout << "[ rss      ] 32 MiB of " << paths << " paths: " << *run.peakRssKb << " KiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(*run.peakRssKb, kPeakRssBoundKb);
    }
}

TEST(SvgHostileImport, AFileOfWarningsOnlyIsImportedWithEveryWarningWithinTheSameBound) {
    if (!haveProgram("/usr/bin/time")) GTEST_SKIP() << "GNU time is not installed";
    const ov::testing::TempDir dir{"svg-warnings"};
    const std::string element = "<g stroke-width='2' style='stroke-width:2'/>";
    // The 11 bytes are the root tags. An element is 44 bytes long, so 762,600 of them fit and
    // `padded` fills the last 21 bytes with blanks.
    const std::size_t count = (kMiB32 - 11) / element.size();
    writeText(dir / "widths.svg", padded(repeat(element, count), kMiB32));
    const CliRun run = runCliMeasured("IMPORTSVG widths.svg\n", dir.path());
    ASSERT_EQ(run.program.status, 0);
    EXPECT_NE(run.program.out.find("Command: Imported 0 SVG entities\n"), std::string::npos);
    std::size_t warnings = 0;
    // The leading newline ties the match to the start of a line. The search resumes one character
    // on, because the newline that ends one warning is also the one that opens the next match.
    for (std::size_t at = run.program.out.find("\nWarning: "); at != std::string::npos;
         at = run.program.out.find("\nWarning: ", at + 1))
        ++warnings;
    // The attribute and the style property each draw their own warning, so 1,525,200 lines are
    // expected, with none merged or cut off.
    EXPECT_EQ(warnings, 2 * count);
    ASSERT_TRUE(run.peakRssKb);
    std::cout << "[ rss      ] " << warnings << " warnings: " << *run.peakRssKb << " KiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(*run.peakRssKb, kPeakRssBoundKb);
    }
}

// The shell itself: words, usage, output lines, and what an import does to a running command.
TEST(SvgCliImport, ImportPrintsTheCountAndWarningsAndCancelsARunningCommandOnlyOnSuccess) {
    const ov::testing::TempDir dir{"svg-shell"};
    // The rounded corner and the unknown element only cause warnings, whereas the script element
    // in the other file refuses the whole import, even though it is empty.
    writeText(dir / "ok.svg", "<svg><rect width='2' height='1' rx='1'/><foo/></svg>");
    writeText(dir / "bad.svg", "<svg><script/></svg>");
    std::istringstream in;
    std::ostringstream out;
    CliShell shell(in, out);
    // Clears the output first, so each result holds only the reply to that one line. Every line,
    // wrong usage and failed imports included, must make `handleLine` return true.
    auto line = [&](const std::string& text) {
        out.str({});
        EXPECT_TRUE(shell.handleLine(text));
        return out.str();
    };
    // Two points draw one segment and leave LINE waiting for more, which is the running command
    // the following imports meet.
    line("LINE 0,0 10,0");
    ASSERT_EQ(shell.runtime().activeCommand, "LINE");
    EXPECT_EQ(line("IMPORTSVG"), "Usage: IMPORTSVG/EXPORTSVG \"file path\"\n");
    EXPECT_EQ(line("IMPORTSVG " + (dir / "bad.svg").string()), "Error: Rejected unsafe SVG element: <script>\n");
    // The quotes are needed for the blank in the file name; the command word is also accepted in
    // lower case and in its other order.
    EXPECT_EQ(line("svgimport \"" + (dir / "missing file.svg").string() + "\""), "Error: SVG file not found\n");
    EXPECT_EQ(shell.runtime().activeCommand, "LINE");
    EXPECT_EQ(shell.document().geometry.liveCount(), 1u);

    EXPECT_EQ(line("SVGIMPORT " + (dir / "ok.svg").string()),
              "Imported 1 SVG entities\n"
              "Warning: Rounded SVG rect imported as a sharp-corner polyline.\n"
              "Warning: Unsupported SVG element skipped: <foo>\n");
    EXPECT_EQ(shell.runtime().active, 0);
    EXPECT_EQ(shell.runtime().prompt, "Command:");
    // The segment drawn before the import survives the cancelled LINE, and the rectangle is the
    // second entity. Only one of the two is selected.
    EXPECT_EQ(shell.document().geometry.liveCount(), 2u);
    EXPECT_EQ(shell.document().selectedEntities.size(), 1u);
    // The layer takes its name from the file name without its extension.
    EXPECT_TRUE(shell.document().layers.find("SVG/ok"));
}

}  // namespace
}  // namespace ov::cli::svgtest
