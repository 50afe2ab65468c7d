// The files the shell writes: SAVE picks the writer by the name's extension as the window's save does, the
// words that choose their file in the window write nothing here and say so, and a target that is not a
// regular file is refused alike by every writer.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace ov::cli::test {
namespace {

// Gives the bare names found directly in the folder, without descending into subfolders. A
// directory iterator promises no order, so a set makes the comparison stable. Tests compare the
// whole set, which also catches a stray extra file that checking single names would miss.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Tests look for these seven characters at the very start of a saved file; the bytes after them
// are checked by comparing one native file with another.
constexpr std::string_view kNativeMagic = "OVBIN06";

TEST(CliFileTargets, SaveWritesTheFormatItsExtensionNames) {
    TempDir dir;
    // The blank line ends LINE, so that CIRCLE is read as a command and not as an answer to the
    // next-point prompt.
    const CliRun run = runCli(
        "LINE 0,0 100,0\n\nCIRCLE 50,50 10\nRECTANGLE 200,0 40 30\n"
        "SAVE a.dxf\nSAVE b.DXF\nSAVE c.dwg\nSAVE d.ovbin\nSAVE e\nSAVE f.txt\n",
        dir.path());
    EXPECT_EQ(run.status, 0);
    // Comparing the end of the output leaves out the replies to the drawing commands. The six
    // replies stand in SAVE order, with the DWG refusal third, and the closing prompt shows that
    // the shell went on after it.
    EXPECT_TRUE(
        run.out.ends_with("Command: Saved.\nCommand: Saved.\n"
                          "Command: Error: DWG export is not available in this build.\n"
                          "Command: Saved.\nCommand: Saved.\nCommand: Saved.\nCommand: "))
        << run.out;

    const std::string dxf = readFile(dir / "a.dxf");
    EXPECT_TRUE(dxf.starts_with("0\nSECTION\n")) << dxf.substr(0, 16);
    // The upper-case extension has to give the same bytes, so the extension is matched without
    // regard to case and two DXF saves of an unchanged drawing do not differ.
    EXPECT_EQ(readFile(dir / "b.DXF"), dxf);
    // Three objects were drawn and three entities come back: the line stays a LINE, while the
    // circle and the rectangle are both written as LWPOLYLINE.
    EXPECT_EQ(ezdxfAudit(dir / "a.dxf"),
              (std::vector<std::string>{"errors=0", "LINE LWPOLYLINE LWPOLYLINE", "", "0 Defpoints"}));

    // Every other name is a native drawing, and the refused DWG leaves nothing behind.
    const std::string native = readFile(dir / "d.ovbin");
    EXPECT_TRUE(native.starts_with(kNativeMagic));
    EXPECT_EQ(readFile(dir / "e"), native);
    EXPECT_EQ(readFile(dir / "f.txt"), native);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.dxf", "b.DXF", "d.ovbin", "e", "f.txt"}));
}

// Double quotes group the path of SAVE and LOAD as for every file word; an unquoted rest of the line stays the
// path, blanks and all.
TEST(CliFileTargets, QuotedSaveAndLoadPathsLoseTheirQuotes) {
    TempDir dir;
    // Text after the closing quote, as in "a.ovbin" b.ovbin, and an empty quoted path both get the
    // usage line. The second LINE makes the drawing hold two objects, so the later reply of 1
    // loaded entity shows that LOAD replaced the session's drawing with the file saved before that
    // line was added.
    const CliRun run = runCli(
        "LINE 0,0 100,0\n\nSAVE \"x.dxf\"\nSAVE \"with blank.ovbin\"\nSAVE plain name.ovbin\n"
        "SAVE \"a.ovbin\" b.ovbin\nLOAD \"\"\nLINE 0,0 5,5\n\nLOAD \"with blank.ovbin\"\n",
        dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(
        run.out.ends_with("Command: Saved.\nCommand: Saved.\nCommand: Saved.\n"
                          "Command: Usage: SAVE \"file path\"\nCommand: Usage: LOAD \"file path\"\n"
                          "Command: LINE created #2; Specify next point [Undo] <Enter/Space to finish>:\n"
                          "Specify next point [Undo] <Enter/Space to finish>: LINE finished\n"
                          "Command: Loaded 1 model-space entities.\nCommand: "))
        << run.out;
    EXPECT_TRUE(readFile(dir / "x.dxf").starts_with("0\nSECTION\n"));
    EXPECT_EQ(readFile(dir / "plain name.ovbin"), readFile(dir / "with blank.ovbin"));
    // Neither a.ovbin nor b.ovbin appears, so the SAVE with two paths wrote neither of them, and
    // no stored name carries a quote character.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"plain name.ovbin", "with blank.ovbin", "x.dxf"}));
}

// A path whose double quote is never closed is refused by every file word: it was taken to the end of the
// line, so SAVE "plans/new saved to plans/new.
TEST(CliFileTargets, AnUnclosedQuoteIsRefusedAndWritesNothing) {
    TempDir dir;
    // The folder has to exist; otherwise a missing parent could stop the saves and hide what the
    // quote check does.
    fs::create_directories(dir / "plans");
    // The third SAVE opens its quote in the middle of the word, plans/"new, and is refused like a
    // leading one. The last SAVE has a closed quote and succeeds, which shows that an open quote
    // does not run on into the following lines and that the folder accepts files.
    const CliRun run = runCli(
        "LINE 0,0 100,0\n\nSAVE \"plans/new\nLOAD \"plans/new\nSAVE plans/\"new\nEXPORTSVG \"plans/new.svg\n"
        "IMPORTDXF \"plans/a b.dxf\nSAVE \"plans/kept.ovbin\"\n",
        dir.path());
    EXPECT_EQ(run.status, 0);
    const std::string refused = "Command: Error: the file path's double quote is not closed; nothing was done\n";
    EXPECT_TRUE(run.out.ends_with(refused + refused + refused + refused + refused + "Command: Saved.\nCommand: "))
        << run.out;
    EXPECT_EQ(namesIn(dir / "plans"), (std::set<std::string>{"kept.ovbin"}));
}

TEST(CliFileTargets, WordsThatChooseTheirFileInTheWindowWriteNothing) {
    TempDir dir;
    // Typed word and the command it names; an empty line repeats the last one.
    const std::vector<std::pair<std::string, std::string>> words{
        {"AREACSV", "AREACSV"},
        {"EXPORTPDF", "EXPORTPDF"},
        {"pdf", "EXPORTPDF"},
        {"PLOT", "PLOT"},
        {"print", "PLOT"},
        {"CTBIMPORT", "CTBIMPORT"},
        {"IMPORT3DM", "IMPORT3DM"},
        {"EXPORT3DM", "EXPORT3DM"},
        {"ORTHO5", "ORTHO5"},
        {"IMPORTIMAGE", "IMPORTIMAGE"},
        {"REVIEWARCHIVE", "REVIEWARCHIVE"},
        {"LAYERIMPORT", "LAYERIMPORT"},
        {"LAYERIMPORTREPLACE", "LAYERIMPORTREPLACE"},
        {"LAYERIMPORTRENAME", "LAYERIMPORTRENAME"},
        {"", "LAYERIMPORTRENAME"},
    };
    std::string input = "LINE 0,0 10,0\n\nSAVE before.ovbin\n", expected = "Command: Saved.\n";
    // Input and expected output grow in step: a typed word adds one line and one reply carrying
    // the full command name, so pdf must be answered as EXPORTPDF. The empty entry has to stay
    // last, directly after LAYERIMPORTRENAME, because its reply depends on the word before it.
    for (const auto& [typed, command] : words) {
        input += typed + "\n";
        expected += "Command: Error: " + command + " chooses its file in the Orvaline window; nothing was written.\n";
    }
    input += "SAVE after.ovbin\n";
    expected += "Command: Saved.\nCommand: ";
    const CliRun run = runCli(input, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.ends_with(expected)) << run.out;
    // Equal bytes show that the refused words left the drawing itself unchanged, beyond writing no
    // file.
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "before.ovbin"));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"after.ovbin", "before.ovbin"}));
}

TEST(CliFileTargets, EveryWriterRefusesATargetThatIsNotARegularFile) {
    TempDir dir;
    // A plain open of a FIFO for writing blocks until a reader appears, so a writer that simply
    // opened its target would hang here instead of replying. The creation is asserted because
    // without the pipe SAVE would meet a free name and the refusal would go untested.
    for (const char* fifo : {"pipe.dxf", "pipe.ovbin", "pipe.svg"}) ASSERT_EQ(::mkfifo((dir / fifo).c_str(), 0600), 0);
    fs::create_directory(dir / "folder.dxf");
    writeFile(dir / "elsewhere.dxf", "keep");
    // The link's target is relative, which the system resolves from the folder that holds the
    // link.
    fs::create_symlink("elsewhere.dxf", dir / "link.dxf");
    const CliRun run =
        runCli("LINE 0,0 10,0\n\nSAVE pipe.dxf\nSAVE pipe.ovbin\nEXPORTSVG pipe.svg\nSAVE folder.dxf\nSAVE link.dxf\n",
               dir.path());
    EXPECT_EQ(run.status, 0);
    const std::string refused = "Command: Error: cannot replace something that is not a regular file\n";
    // The four refusals belong to the three pipes and the folder; the Saved reply belongs to the
    // link, which leads to a regular file.
    EXPECT_TRUE(run.out.ends_with(refused + refused + refused + refused + "Command: Saved.\nCommand: ")) << run.out;

    struct stat st {};
    for (const char* fifo : {"pipe.dxf", "pipe.ovbin", "pipe.svg"}) {
        // lstat reports on the name itself and does not follow links. A writer that renamed a
        // finished file over the pipe would leave a regular file here, and S_ISFIFO would fail.
        ASSERT_EQ(::lstat((dir / fifo).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << fifo;
    }
    EXPECT_TRUE(fs::is_empty(dir / "folder.dxf"));
    // A link is followed: the file it names takes the drawing, the link stays.
    EXPECT_TRUE(fs::is_symlink(dir / "link.dxf"));
    EXPECT_TRUE(readFile(dir / "elsewhere.dxf").starts_with("0\nSECTION\n")) << readFile(dir / "elsewhere.dxf");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"elsewhere.dxf", "folder.dxf", "link.dxf", "pipe.dxf", "pipe.ovbin", "pipe.svg"}));
}

TEST(CliFileTargets, EveryWriterFollowsALinkAndRefusesAReadOnlyTarget) {
    // One policy for SAVE (native and DXF) and EXPORTSVG: a link's file is replaced and the link stays; a file
    // that may not be written, reached directly or through a link, is refused with the reason and kept.
    TempDir dir;
    // The word keep is a marker: a file that still holds exactly this text was not written.
    for (const char* name : {"real.ovbin", "real.dxf", "real.svg", "locked.ovbin", "locked.dxf", "locked.svg"})
        writeFile(dir / name, "keep");
    // fs::permissions replaces the whole mode by default, so these files end at 0440, with no
    // write bit for anyone.
    for (const char* name : {"locked.ovbin", "locked.dxf", "locked.svg"})
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::group_read);
    for (const char* name : {"ovbin", "dxf", "svg"})
        fs::create_symlink(std::string("real.") + name, dir / (std::string("link.") + name));
    // This link leads to an existing read-only file, the next one to a name that does not exist,
    // so the two refusals have different reasons.
    fs::create_symlink("locked.dxf", dir / "to-locked.dxf");
    fs::create_symlink("nothing.dxf", dir / "dangling.dxf");
    const CliRun run = runCli(
        "LINE 0,0 10,0\n\nSAVE link.ovbin\nSAVE link.dxf\nEXPORTSVG link.svg\nSAVE locked.ovbin\nSAVE to-locked.dxf\n"
        "EXPORTSVG locked.svg\nSAVE dangling.dxf\n",
        dir.path());
    EXPECT_EQ(run.status, 0);
    const std::string readOnly =
        "Command: Error: Refusing to replace a read-only file: its permissions allow no writing\n";
    // Replies follow the input: three writes through links, then locked.ovbin, to-locked.dxf and
    // locked.svg, then the dangling link.
    EXPECT_TRUE(run.out.ends_with("Command: Saved.\nCommand: Saved.\nCommand: SVG exported.\n" + readOnly + readOnly +
                                  readOnly +
                                  "Command: Error: Refusing to write through a symbolic link that names no file\n"
                                  "Command: "))
        << run.out;

    // Renaming a new file over the link's own name would turn the link into a regular file, so the
    // links are checked apart from the contents they lead to.
    for (const char* name : {"link.ovbin", "link.dxf", "link.svg", "to-locked.dxf", "dangling.dxf"})
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
    EXPECT_TRUE(readFile(dir / "real.ovbin").starts_with(kNativeMagic));
    EXPECT_TRUE(readFile(dir / "real.dxf").starts_with("0\nSECTION\n"));
    EXPECT_NE(readFile(dir / "real.svg").find("<svg"), std::string::npos);
    EXPECT_EQ(readFile(dir / "locked.ovbin"), "keep");
    // The session reached locked.dxf only through to-locked.dxf, so this line covers the read-only
    // check behind a link.
    EXPECT_EQ(readFile(dir / "locked.dxf"), "keep");
    EXPECT_EQ(readFile(dir / "locked.svg"), "keep");
    // An ordinary open for writing through a dangling link would create the file it names, which
    // is why its absence is checked.
    EXPECT_FALSE(fs::exists(dir / "nothing.dxf"));
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"dangling.dxf", "link.dxf", "link.ovbin", "link.svg", "locked.dxf", "locked.ovbin",
                                     "locked.svg", "real.dxf", "real.ovbin", "real.svg", "to-locked.dxf"}));
}

TEST(CliFileTargets, AFileSizeLimitFailsTheSaveAndNotTheShell) {
    // Under ulimit -f a save that outgrows the limit is an error naming why; the shell goes on.
    TempDir dir;
    std::string dxf = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < 4000; ++i)
        dxf += "0\nLINE\n8\n0\n10\n" + std::to_string(i) + "\n20\n0\n11\n" + std::to_string(i) + "\n21\n50\n";
    dxf += "0\nENDSEC\n0\nEOF\n";
    writeFile(dir / "lines.dxf", dxf);
    CliOptions options;
    // The limit is 65536 bytes and bounds writing, so the larger lines.dxf can still be read.
    // Exceeding it raises SIGXFSZ, whose default action ends the process; a write returns the File
    // too large error only if that signal does not kill the shell, hence the check for status 0.
    options.fileSizeBytes = 64 * 1024;
    const CliRun run =
        runCli("IMPORTDXF lines.dxf\nSAVE big.ovbin\nSAVE big.dxf\nEXPORTSVG big.svg\n", dir.path(), options);
    EXPECT_EQ(run.status, 0) << run.err;
    // Each writer names the reason the system gave.
    EXPECT_TRUE(
        run.out.ends_with("Command: Error: binary write failed: File too large\n"
                          "Command: Error: DXF hierarchy write failed: File too large\n"
                          "Command: Error: Cannot flush SVG output: File too large\n"
                          "Command: "))
        << run.out;
    // No part-written big file may remain after a failed save.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"lines.dxf"}) << run.out;
}

TEST(CliFileTargets, AFolderThatMayNotBeWrittenIsNamedByEveryWriter) {
    TempDir dir;
    fs::create_directory(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0555);
    // Mode 0555 does not stop a process that may override file permissions, such as one run by
    // root, so this run asks for the permission bits to count.
    const CliRun run = runCli("LINE 0,0 10,0\n\nSAVE locked/a.ovbin\nSAVE locked/a.dxf\nEXPORTSVG locked/a.svg\n",
                              dir.path(), Access::PermissionBitsHonoured);
    ::chmod((dir / "locked").c_str(), 0755);
    // The folder is made writable again before this check, because GTEST_SKIP returns at once and
    // would otherwise leave it closed.
    if (run.status == kCouldNotDropCapabilities) GTEST_SKIP() << "cannot run the shell without file-access override";
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(
        run.out.ends_with("Command: Error: cannot open output: Permission denied\n"
                          "Command: Error: cannot create hierarchy-preserving DXF: Permission denied\n"
                          "Command: Error: Cannot create SVG output: Permission denied\n"
                          "Command: "))
        << run.out;
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

TEST(CliFileTargets, ANameHoldingADoubleQuoteIsTypedWithABackslash) {
    TempDir dir;
    // After the C++ escapes are removed, the shell reads SAVE "a \"b\".ovbin" and must name the
    // file a "b".ovbin. The backslash works in quoted and unquoted paths alike, and IMPORTDXF and
    // LOAD find the files again by the same spelling.
    const CliRun run = runCli(
        "LINE 0,0 10,0\n\nSAVE \"a \\\"b\\\".ovbin\"\nSAVE c\\\"d.dxf\nEXPORTSVG \"e\\\"f.svg\"\nIMPORTDXF c\\\"d.dxf\n"
        "LOAD \"a \\\"b\\\".ovbin\"\nSAVE \"g.dxf\"\n",
        dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a \"b\".ovbin", "c\"d.dxf", "e\"f.svg", "g.dxf"}));
    EXPECT_TRUE(readFile(dir / "a \"b\".ovbin").starts_with(kNativeMagic));
    EXPECT_TRUE(readFile(dir / "g.dxf").starts_with("0\nSECTION\n"));
}

}  // namespace
}  // namespace ov::cli::test
