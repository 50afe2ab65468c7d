// Resources of existing CAD installations: the scan over fixture trees and real Debian fonts, the approved
// import with its verified digest-named copies, sources swapped after the scan, and the linetype restore in
// a fresh process.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appload_internal.h"
#include "bounded_file.h"
#include "core/document/orvagit_files.h"
#include "core/drawing/linetype_catalog.h"
#include "lisp/appload_folder.h"
#include "lisp/appload_resources.h"
#include "test_support/child_process.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace ov::appload;
using ov::testing::TempDir;

// These are real fonts of the system, used to check the header rules and the copies against files
// that the tests did not build themselves.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kCantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
const fs::path kNotoTtc = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A font header: tag, table (or font) count, padding to the 12 bytes the checks read, and a little more.
std::string sfnt(std::string_view tag, std::uint32_t count, bool collection = false) {
    // The tag arrives as a string_view with its length, so a tag that contains zero bytes is
    // copied whole.
    std::string b(tag);
    // The count sits in different places: a collection has four version bytes and then a 32-bit
    // count, a single font has a 16-bit count right after the tag and six bytes of padding. Both
    // reach 12 bytes, as 4 + 4 + 4 and 4 + 2 + 6. High bytes go first, so 512 becomes 02 00.
    if (collection) {
        b += std::string("\0\1\0\0", 4);
        for (int shift : {24, 16, 8, 0}) b += static_cast<char>(count >> shift & 0xff);
    } else {
        b += static_cast<char>(count >> 8 & 0xff);
        b += static_cast<char>(count & 0xff);
        b += std::string(6, '\0');
    }
    return b + std::string(20, 'x');
}

// One complete definition, a dash of .5 and a gap of .25, under a name of the caller's choice.
// Linetypes are registered for the whole process, so each test uses names of its own.
std::string linText(const std::string& name) { return "*" + name + ",test dashes\nA,.5,-.25\n"; }

// The order of the scan is kept, so comparisons with this list also check how the scan sorts.
std::vector<std::string> relativePaths(const Scan& scan, const fs::path& root) {
    std::vector<std::string> out;
    for (const Candidate& c : scan.candidates) out.push_back(c.path.lexically_relative(root).generic_string());
    return out;
}

using EnvGuard = ov::testing::EnvOverride;

// The digest comes from the system tool and not from the program's own hash code, which makes it
// an independent check. The first 64 characters are the hex digest; the file name follows.
std::string sha256sum(const fs::path& file) {
    int status = -1;
    const std::string out = ov::testing::runTool({"sha256sum", file.string()}, {{"PATH", "/usr/bin:/bin"}}, &status);
    EXPECT_EQ(status, 0);
    return out.substr(0, 64);
}

TEST(AppLoadScan, SuffixesSizesAndHeaders) {
    TempDir dir("appload");
    // The explicit length of 4 keeps the zero bytes of the tag, which would otherwise end the text
    // at once.
    const std::string okTtf = sfnt(std::string("\0\1\0\0", 4), 12);
    struct File {
        const char* name;
        std::string content;
    };
    // The 21 files split into 10 candidates, 9 refusals and 2 that are passed over without being
    // counted as refused: notes.txt and the bare name ".lsp", which has no suffix.
    const File files[] = {
        {"FONT.TTF", okTtf},
        {"true.ttf", sfnt("true", 1)},
        {"otto.ttf", sfnt("OTTO", 12)},  // an OpenType font under a TrueType name
        {"many.ttf", sfnt("true", 512)},
        {"none.ttf", sfnt("true", 0)},
        {"v1.otf", okTtf},
        {"v1.ttc", okTtf},
        {"Coll.TTC", sfnt("ttcf", 2, true)},
        {"huge.ttc", sfnt("ttcf", 65536, true)},
        {"short.otf", "OTTO\0\1"},
        {"Plot.LIN", linText("PLOT")},
        {"a.tar.lsp", "(x)"},
        {"empty.lsp", ""},
        {"max.lsp", std::string(4194304, ' ')},
        {"big.lin", std::string(5u << 20, ' ')},
        {".lsp", "(x)"},
        {"x.fas", "fas"},
        {"y.VLX", "vlx"},
        {"notes.txt", "x"},
        {"noshx.shx", std::string(40, 'x')},
        {"font.shx", "AutoCAD-86 shapes 1.0\r\n\x1a" + std::string(30, '\0')},
    };
    for (const File& f : files) dir.file(std::string("root/") + f.name, f.content);
    dir.file("outside/linked.lsp", "(x)");
    dir.file("outside/inner/in.lsp", "(x)");
    fs::create_symlink(dir / "outside/linked.lsp", dir / "root/link.lsp");
    fs::create_directory_symlink(dir / "outside/inner", dir / "root/linkdir");
    // This link is passed as a root below. If it were walked, the files would be visited twice and
    // the count of visited entries would no longer match.
    fs::create_directory_symlink(dir / "root", dir / "linkroot");

    // The SHX header check comes from the caller: here one that accepts a fixed first line.
    ShxFontOperations shx;
    // The check accepts by the start of the content, so font.shx passes and noshx.shx, which has
    // only the right suffix, is refused.
    shx.validHeader = [](const fs::path& p) { return ov::testing::readWhole(p).starts_with("AutoCAD-86"); };
    const Scan scan = inspect({dir / "root", dir / "linkroot"}, 1000, 1000, shx);
    EXPECT_FALSE(scan.truncated);
    EXPECT_EQ(relativePaths(scan, dir / "root"),
              (std::vector<std::string>{"Coll.TTC", "FONT.TTF", "Plot.LIN", "a.tar.lsp", "font.shx", "max.lsp",
                                        "true.ttf", "v1.otf", "x.fas", "y.VLX"}));
    // otto.ttf, many.ttf, none.ttf, v1.ttc, huge.ttc, short.otf, empty.lsp, big.lin and noshx.shx.
    EXPECT_EQ(scan.rejected, 9u);
    // The two are FONT.TTF and true.ttf: suffixes match in either case, and both headers fit the
    // suffix.
    EXPECT_EQ(scan.count(Kind::TrueType), 2u);
    EXPECT_EQ(scan.count(Kind::CompiledLisp), 2u);
    EXPECT_EQ(scan.count(Kind::Shx), 1u);
    EXPECT_EQ(scan.candidates[0].kind, Kind::TrueTypeCollection);
    // Candidate 5 is max.lsp, with exactly 4 MiB. That size is still accepted, whereas big.lin
    // with 5 MiB is refused.
    EXPECT_EQ(scan.candidates[5].size, 4194304u);
    EXPECT_EQ(scan.visited, std::size(files) + 2);  // the two links are reached, never followed

    // Without an SHX header check no SHX file can pass.
    const Scan plain = inspect({dir / "root"}, 1000, 1000);
    EXPECT_EQ(plain.count(Kind::Shx), 0u);
    // font.shx joins the nine files that were refused before.
    EXPECT_EQ(plain.rejected, 10u);
}

TEST(AppLoadScan, RealDebianFontsPassTheHeaderChecks) {
    for (const auto& [path, kind] : {std::pair{kDejaVu, Kind::TrueType}, std::pair{kCantarell, Kind::OpenType},
                                     std::pair{kNotoTtc, Kind::TrueTypeCollection}}) {
        // A missing font fails the test instead of skipping it, because the checks below would
        // have nothing to prove.
        ASSERT_TRUE(fs::exists(path)) << path << " (scripts/install-deps.sh installs it)";
        EXPECT_TRUE(validSfnt(path, kind)) << path;
    }
    // The suffix decides which tags are allowed, so a font that is valid in itself is refused
    // under the wrong kind.
    EXPECT_FALSE(validSfnt(kCantarell, Kind::TrueType));  // "OTTO" is no TrueType
    EXPECT_FALSE(validSfnt(kDejaVu, Kind::TrueTypeCollection));

    // The whole folders are scanned, so no font beside the two named ones may be refused either.
    // The counts are lower limits because other fonts may be installed there.
    const Scan scan = inspect({kDejaVu.parent_path(), kCantarell.parent_path()}, 1000, 1000);
    EXPECT_EQ(scan.rejected, 0u);
    EXPECT_GE(scan.count(Kind::TrueType), 1u);
    EXPECT_GE(scan.count(Kind::OpenType), 1u);
}

TEST(AppLoadScan, RootsOverlapAndDepth) {
    TempDir dir("appload");
    dir.file("r/a.lsp", "(x)");
    dir.file("r/sub/b.lsp", "(x)");
    dir.file("r/1/2/3/4/5/deep5.lsp", "(x)");    // depth 5: found
    dir.file("r/1/2/3/4/5/6/deep6.lsp", "(x)");  // depth 6: never reached
    // Three of the four roots are the folder r in different spellings, and the fourth lies inside
    // it. Each file must still be listed once.
    const Scan scan = inspect({dir / "r", dir / "r", dir / "r/sub", dir / "r/./sub/.."}, 1000, 1000);
    EXPECT_EQ(relativePaths(scan, dir / "r"), (std::vector<std::string>{"1/2/3/4/5/deep5.lsp", "a.lsp", "sub/b.lsp"}));
    // Each walk counts its entries: 10 in r (folder 6 is reached but not entered), 1 in sub.
    EXPECT_EQ(scan.visited, 10u * 3 + 1);
}

TEST(AppLoadScan, Limits) {
    TempDir dir("appload");
    for (const char* n : {"a.lsp", "b.lsp", "c.lsp"}) dir.file(std::string("r/") + n, "(x)");
    // The second argument limits the visited entries, and 0 works as 1. The second entry goes over
    // the limit: it is counted and ends the scan, so one candidate remains.
    Scan one = inspect({dir / "r"}, 0, 100);
    EXPECT_TRUE(one.truncated);
    EXPECT_EQ(one.visited, 2u);
    EXPECT_EQ(one.candidates.size(), 1u);

    // The third argument limits the candidates. Three files with a limit of 3 are not truncated,
    // because reaching the limit is not the same as passing it.
    const Scan exact = inspect({dir / "r"}, 100, 3);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(relativePaths(exact, dir / "r"), (std::vector<std::string>{"a.lsp", "b.lsp", "c.lsp"}));

    // The third file reached after the second candidate ends the scan, unsorted.
    const Scan over = inspect({dir / "r"}, 100, 2);
    EXPECT_TRUE(over.truncated);
    // Only the numbers are checked: the folder is read in no fixed order, so which two files were
    // kept is open.
    EXPECT_EQ(over.candidates.size(), 2u);
    EXPECT_EQ(over.visited, 3u);
}

TEST(AppLoadScan, RootListFromTheEnvironment) {
    TempDir dir("appload");
    fs::create_directories(dir / "shared");
    fs::create_directories(dir / "home");
    // HOME leads to an empty scratch folder, so the result does not depend on what the user
    // running the tests has installed.
    EnvGuard home("HOME", (dir / "home").string());
    EnvGuard lin("ORVALINE_LIN_PATH", "");
    ShxFontOperations shx;
    shx.folders = [&dir] { return std::vector<fs::path>{dir / "shared", dir / "missing"}; };
    {
        // The folder "shared" is named by the variable and by the SHX operations and must appear
        // once. A folder that does not exist is dropped from the list.
        EnvGuard extra("ORVALINE_APPLOAD_ROOT", (dir / "shared").string());
        const std::vector<fs::path> roots = autoCadRoots(shx);
        EXPECT_EQ(std::count(roots.begin(), roots.end(), dir / "shared"), 1);
        EXPECT_EQ(std::count(roots.begin(), roots.end(), dir / "missing"), 0);
        EnvGuard other("ORVALINE_APPLOAD_ROOT", (dir / "home").string());
        // The folder from the variable comes after the SHX font folders.
        EXPECT_EQ(autoCadRoots(shx).back(), dir / "home");
        EXPECT_EQ(autoCadRoots().front(), dir / "home");  // no SHX font folders without the SHX operations
    }
    fs::create_directory_symlink(dir / "shared", dir / "linked");
    EnvGuard extra("ORVALINE_APPLOAD_ROOT", (dir / "linked").string());
    // The variable now names a link to an existing folder. It is left out although its target
    // would be a valid root.
    const std::vector<fs::path> roots = autoCadRoots(shx);
    EXPECT_EQ(std::count(roots.begin(), roots.end(), dir / "linked"), 0);
}

// The user's resource folder with XDG_DATA_HOME and HOME pointing into a scratch folder.
struct ImportFixture {
    // The order of the members matters, because they are initialised from top to bottom: the
    // folder must exist before the variable names it, and the variable must be set before
    // userResourceRoot() reads it. Moved further up, resources would point into the real user's
    // data folder.
    TempDir dir{"appload"};
    EnvGuard data{"XDG_DATA_HOME", (dir / "data").string()};
    fs::path resources = userResourceRoot();
    fs::path lisp = resources / "lisp_library";

    // Builds what a scan would have found: the path, the kind by suffix and the size at that
    // moment. The name needs a suffix that kindOf knows, because its result is used unchecked.
    // Tests that swap a source change the file after this call, so the recorded size goes stale.
    Candidate candidate(const std::string& relative, const std::string& content) const {
        const fs::path p = dir.file("src/" + relative, content);
        return {p, *kindOf(p), content.size()};
    }
};

TEST(AppLoadImport, ResourceFolderFromTheEnvironment) {
    TempDir dir("appload");
    {
        EnvGuard data("XDG_DATA_HOME", (dir / "x").string());
        EXPECT_EQ(userResourceRoot(), dir / "x/orvaline/appload");
    }
    // An empty variable counts as unset, so the folder below HOME is used next.
    EnvGuard data("XDG_DATA_HOME", "");
    {
        EnvGuard home("HOME", (dir / "h").string());
        EXPECT_EQ(userResourceRoot(), dir / "h/.local/share/orvaline/appload");
    }
    // Neither: a private folder of this user in the temporary folder, and never someone's planted one.
    EnvGuard home("HOME", "");
    EnvGuard tmp("TMPDIR", dir.path().string());
    // The name contains the effective user id, so users who share a temporary folder do not meet
    // in the same place.
    const fs::path mine = dir / ("orvaline-appload-" + std::to_string(::geteuid()));
    EXPECT_EQ(userResourceRoot(), mine);
    struct stat st {};
    // lstat looks at the entry itself. With stat a link to a private folder would pass as well.
    ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove(mine);
    fs::create_directory(dir / "planted");
    // The link leads to a folder of the same user, yet it is refused: the check is about the
    // entry, not about where it leads.
    fs::create_directory_symlink(dir / "planted", mine);
    EXPECT_THROW(userResourceRoot(), std::runtime_error);
    fs::remove(mine);
    fs::create_directory(mine);
    // A real folder of the right owner is refused too when others can write to it, since they
    // could change the files kept there.
    fs::permissions(mine, fs::perms::all);
    EXPECT_THROW(userResourceRoot(), std::runtime_error);
}

TEST(AppLoadImport, RealFontsAreCopiedUnderTheirDigest) {
    ImportFixture f;
    Scan scan;
    // The candidates are put together by hand, without a scan, so only the import is tested here.
    for (const fs::path& p : {kDejaVu, kCantarell, kNotoTtc})
        scan.candidates.push_back({p, *kindOf(p), fs::file_size(p)});
    const ImportResult first = importApproved(scan, f.resources, f.lisp);
    EXPECT_EQ(first.fonts, 3u);
    EXPECT_EQ(first.unchanged, 0u);
    EXPECT_EQ(first.rejected, 0u);
    EXPECT_TRUE(first.messages.empty());
    for (const Candidate& c : scan.candidates) {
        // The copy lies in a folder named after the first 32 hex digits of the content's digest
        // and keeps its file name. Different fonts with the same name therefore do not collide.
        const fs::path copy = f.resources / "fonts" / sha256sum(c.path).substr(0, 32) / c.path.filename();
        ASSERT_TRUE(fs::is_regular_file(copy)) << copy;
        EXPECT_EQ(sha256sum(copy), sha256sum(c.path));
    }
    // The time is noted so that the second import can prove that it left the file alone; equal
    // content would not show a rewrite.
    const auto stamp = fs::last_write_time(f.resources / "fonts" / sha256sum(kDejaVu).substr(0, 32) / "DejaVuSans.ttf");

    const ImportResult second = importApproved(scan, f.resources, f.lisp);
    // Files already in place count as fonts and also as unchanged, so the two numbers overlap and
    // must not be added up.
    EXPECT_EQ(second.fonts, 3u);
    EXPECT_EQ(second.unchanged, 3u);
    EXPECT_EQ(second.rejected, 0u);
    EXPECT_EQ(fs::last_write_time(f.resources / "fonts" / sha256sum(kDejaVu).substr(0, 32) / "DejaVuSans.ttf"), stamp);
}

TEST(AppLoadImport, CopiesNamesAndRefusals) {
    ImportFixture f;
    const std::string lisp = "(defun c:hello () (princ))";
    Scan scan;
    scan.candidates = {
        f.candidate("one/hello.lsp", lisp),
        f.candidate("two/hello.lsp", lisp),  // same content, same name: already there
        f.candidate("two/again.lsp", lisp),  // same content, another name: same folder
        f.candidate("bad.lsp", "(defun c:x ("),
        f.candidate("prot.lsp", "AutoCAD PROTECTED LISP file\x1a(defun c:x ())"),
        f.candidate("tool.fas", "compiled"),
        f.candidate("nolines.lin", ";; nothing\n"),
    };
    const ImportResult r = importApproved(scan, f.resources, f.lisp);
    // All three good files count, including the one that was already there.
    EXPECT_EQ(r.lispFiles, 3u);
    EXPECT_EQ(r.unchanged, 1u);
    // Four files are refused but three messages follow: tool.fas is compiled and is counted
    // without a message.
    EXPECT_EQ(r.rejected, 4u);
    EXPECT_EQ(r.messages, (std::vector<std::string>{
                              "LISP unsupported or invalid: bad.lsp", "LISP unsupported or invalid: prot.lsp",
                              "LIN skipped: nolines.lin: LIN file contained no loadable linetype definitions"}));
    // The folder comes from the content alone, so three candidates with equal text share it. Two
    // of them also share the name, which leaves two files.
    const fs::path folder = f.lisp / "imported" / ov::orvagit::sha256(lisp).substr(0, 32);
    std::vector<std::string> stored;
    for (const auto& e : fs::directory_iterator(folder)) stored.push_back(e.path().filename().string());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"again.lsp", "hello.lsp"}));
    EXPECT_EQ(ov::testing::readWhole(folder / "hello.lsp"), lisp);

    int shxImports = 0;
    ShxFontOperations shx;
    // The operation counts its calls, so the test can show that it is not called at all for a scan
    // without SHX fonts.
    shx.import = [&shxImports](const std::vector<Candidate>&) { return ++shxImports, ImportResult{}; };
    const ImportResult none = importApproved(Scan{}, f.resources, f.lisp, shx);
    EXPECT_EQ(none.rejected + none.fonts + none.lispFiles + none.unchanged + none.shxFonts, 0u);
    EXPECT_TRUE(none.messages.empty());
    EXPECT_EQ(shxImports, 0);  // no SHX font, no SHX import
}

TEST(AppLoadImport, DestinationsThatAreNotOurs) {
    ImportFixture f;
    const std::string text = "(setq a 1)";
    const Candidate c = f.candidate("a.lsp", text);
    const fs::path folder = f.lisp / "imported" / ov::orvagit::sha256(text).substr(0, 32);
    Scan scan;
    scan.candidates = {c};

    // A leftover temporary blocks the file, and stays, until it is removed.
    f.dir.file((folder / "a.lsp.partial").lexically_relative(f.dir.path()).string(), "half");
    // Two rounds are needed: if the first failure removed the leftover, the second import would
    // succeed.
    for (int round = 0; round < 2; ++round) {
        const ImportResult r = importApproved(scan, f.resources, f.lisp);
        EXPECT_EQ(r.rejected, 1u);
        EXPECT_EQ(r.messages, std::vector<std::string>{"Copy failed: a.lsp"});
    }
    EXPECT_EQ(ov::testing::readWhole(folder / "a.lsp.partial"), "half");
    EXPECT_FALSE(fs::exists(folder / "a.lsp"));
    fs::remove(folder / "a.lsp.partial");
    // The target does not exist, so a test that follows links would report the name as free. The
    // link itself must count as taken.
    fs::create_symlink("/nonexistent", folder / "a.lsp.partial");  // even a dangling link
    EXPECT_EQ(importApproved(scan, f.resources, f.lisp).rejected, 1u);
    fs::remove(folder / "a.lsp.partial");
    EXPECT_EQ(importApproved(scan, f.resources, f.lisp).lispFiles, 1u);
    // One entry means that a.lsp is there and that the temporary file is gone after a successful
    // copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // An edited copy is never replaced.
    f.dir.file((folder / "a.lsp").lexically_relative(f.dir.path()).string(), "(setq a 2)");
    // The folder name still promises the digest of "(setq a 1)", but the file in it now says
    // otherwise. The import compares the content, reports a failure and leaves the edit in place.
    ImportResult r = importApproved(scan, f.resources, f.lisp);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Copy failed: a.lsp"});
    EXPECT_EQ(ov::testing::readWhole(folder / "a.lsp"), "(setq a 2)");

    // A link anywhere on the folder path.
    fs::remove_all(f.lisp / "imported");
    fs::create_directories(f.dir / "elsewhere");
    // The link sits in the middle of the path, above the digest folder. The refusal must come
    // before anything is created, or files would appear in "elsewhere".
    fs::create_directory_symlink(f.dir / "elsewhere", f.lisp / "imported");
    r = importApproved(scan, f.resources, f.lisp);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Copy failed: a.lsp"});
    EXPECT_TRUE(fs::is_empty(f.dir / "elsewhere"));

    // A linked resource or LISP folder refuses everything.
    fs::create_directory_symlink(f.dir / "elsewhere", f.dir / "linkedres");
    // This check concerns the run as a whole: one message covers it, and no single file is named.
    r = importApproved(scan, f.dir / "linkedres", f.lisp);
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Symlinked resource cache / LISP folder rejected"});
}

TEST(AppLoadImport, SourcesSwappedAfterTheScan) {
    ImportFixture f;
    Scan scan;
    // The scan holds five approved files that change before the import, so what was found then may
    // no longer be relied on.
    scan.candidates = {f.candidate("fifo.lsp", "(x)"), f.candidate("zero.lin", linText("SWAPZERO")),
                       f.candidate("grown.lsp", "(setq g 1)"), f.candidate("gone.lsp", "(x)"),
                       f.candidate("font.ttf", sfnt("true", 3))};
    fs::remove(f.dir / "src/fifo.lsp");
    // Opening a FIFO for reading normally waits until someone opens it for writing, so a plain
    // open would hang the import here.
    ASSERT_EQ(::mkfifo((f.dir / "src/fifo.lsp").c_str(), 0600), 0);  // nobody ever writes to it
    fs::remove(f.dir / "src/zero.lin");
    // /dev/zero never ends. A read without a check of the file type or a limit would not come
    // back.
    fs::create_symlink("/dev/zero", f.dir / "src/zero.lin");
    // The file was recorded with 10 bytes and is now more than 1 MiB larger, so it is no longer
    // what was approved.
    std::ofstream(f.dir / "src/grown.lsp", std::ios::app) << std::string(1u << 20, ' ');
    fs::remove(f.dir / "src/gone.lsp");
    fs::remove(f.dir / "src/font.ttf");
    // The target is a real and valid font, so the refusal is due to the link and not to the
    // header.
    fs::create_symlink(kDejaVu, f.dir / "src/font.ttf");

    const auto start = std::chrono::steady_clock::now();
    const ImportResult r = importApproved(scan, f.resources, f.lisp);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Five files are refused but only four are named: gone.lsp no longer exists and is counted
    // without a message.
    EXPECT_EQ(r.rejected, 5u);
    EXPECT_EQ(r.linetypes, 0u);
    EXPECT_EQ(r.messages, (std::vector<std::string>{"Copy failed: fifo.lsp", "Copy failed: zero.lin",
                                                    "Copy failed: grown.lsp", "Copy failed: font.ttf"}));
    // A refused LIN source must not register anything from its approved name either.
    EXPECT_EQ(ov::findLinetype("SWAPZERO"), nullptr);
}

TEST(AppLoadImport, BoundedReadsOfAFileThatKeepsGrowing) {
    TempDir dir("appload");
    const fs::path p = dir.file("growing.lin", "*A,a\nA,1,-1\n");
    // The file has 12 bytes when it is opened, far below the limit of 4096, so the check at
    // opening passes. Only a limit applied during the reading can notice the growth.
    const ov::lisp_files::BoundedFile file(p, 4096);
    ASSERT_TRUE(file.ok());
    // Grows after the size was taken, far past the limit.
    std::ofstream(p, std::ios::app) << std::string(1u << 20, 'x');
    std::string text;
    EXPECT_FALSE(file.readAll(text));
    std::uint64_t total = 0;
    EXPECT_FALSE(file.stream([](std::string_view) { return true; }, &total));
    // One byte past the limit is enough to know that the file is too long; nothing beyond it is
    // read.
    EXPECT_LE(total, 4097u);
    EXPECT_FALSE(ov::orvagit::sha256File(p, 4096).has_value());
    // Without a limit the same file can be hashed, so the refusal above is due to its size alone.
    EXPECT_TRUE(ov::orvagit::sha256File(p).has_value());

    fs::create_symlink(p, dir / "link.lin");
    // The limit of 1 GiB is far above the file's size, so here it is the link that is refused and
    // not the length.
    EXPECT_FALSE(ov::lisp_files::BoundedFile(dir / "link.lin", 1u << 30).ok());
    EXPECT_FALSE(ov::orvagit::sha256File(dir / "link.lin").has_value());
    EXPECT_FALSE(ov::lisp_files::BoundedFile("/dev/zero", 1u << 30).ok());
}

TEST(AppLoadImport, LinetypesRegisterEvenWhenTheCopyFails) {
    ImportFixture f;
    Scan scan;
    // The second linetype contains a text element. That element is skipped and counted, while the
    // linetype itself is still registered with the rest, which gives two linetypes from one file.
    scan.candidates = {f.candidate("Plot.LIN", linText("APPLOADPLOT") + "*APPLOADCX,cx\nA,1,[\"T\",STANDARD],-1\n")};
    ImportResult r = importApproved(scan, f.resources, f.lisp);
    EXPECT_EQ(r.linetypes, 2u);
    EXPECT_EQ(r.complexLinElementsSkipped, 1u);
    EXPECT_EQ(r.rejected, 0u);
    EXPECT_NE(ov::findLinetype("APPLOADPLOT"), nullptr);
    const std::string digest = ov::orvagit::sha256(ov::testing::readWhole(scan.candidates[0].path));
    // The copy keeps the spelling of the source name, capitals included.
    EXPECT_TRUE(fs::is_regular_file(f.resources / "lin" / digest.substr(0, 32) / "Plot.LIN"));

    // Again: registered and counted again, nothing copied.
    r = importApproved(scan, f.resources, f.lisp);
    EXPECT_EQ(r.linetypes, 2u);
    EXPECT_EQ(r.unchanged, 1u);

    // Copy refused by an edited destination: the linetypes are live anyway, the file is rejected.
    f.dir.file((f.resources / "lin" / digest.substr(0, 32) / "Plot.LIN").lexically_relative(f.dir.path()).string(),
               "edited");
    r = importApproved(scan, f.resources, f.lisp);
    // Registration does not depend on the copy: the linetypes work in this session, but the file
    // counts as rejected because it will not be there to restore later.
    EXPECT_EQ(r.linetypes, 2u);
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Copy failed: Plot.LIN"});
}

TEST(AppLoadImport, ShxFontsAreHandedOverOrRefused) {
    ImportFixture f;
    Scan scan;
    scan.candidates = {f.candidate("a.shx", "AutoCAD-86 shapes 1.0\r\n\x1a" + std::string(40, '\0')),
                       f.candidate("b.lsp", "(x)"), f.candidate("c.shx", "AutoCAD-86 shapes 1.0\r\n\x1a")};

    // Without the SHX operations every SHX font is refused, with one message.
    ImportResult r = importApproved(scan, f.resources, f.lisp);
    EXPECT_EQ(r.lispFiles, 1u);
    EXPECT_EQ(r.rejected, 2u);
    // Two fonts are refused with one message, because the cause is the same for all of them. The
    // LISP file between them is imported as usual.
    EXPECT_EQ(r.messages, std::vector<std::string>{"SHX font import is not available in this build."});

    // The SHX fonts go over together, in scan order; counts and message are taken over, and fonts the cache
    // counted nowhere are refused.
    std::vector<fs::path> handed;
    ShxFontOperations shx;
    shx.import = [&handed](const std::vector<Candidate>& fonts) {
        for (const Candidate& c : fonts) handed.push_back(c.path);
        ImportResult cached;
        cached.shxFonts = 1;
        cached.messages = {"cache message"};
        return cached;
    };
    r = importApproved(scan, f.resources, f.lisp, shx);
    EXPECT_EQ(handed, (std::vector<fs::path>{scan.candidates[0].path, scan.candidates[2].path}));
    EXPECT_EQ(r.shxFonts, 1u);
    EXPECT_EQ(r.unchanged, 1u);  // b.lsp
    // Two fonts were handed over and one is accounted for, so 2 - 1 = 1 counts as rejected. No
    // font drops out of the totals unnoticed.
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_EQ(r.messages, std::vector<std::string>{"cache message"});
}

TEST(AppLoadRestore, WalkOfTheLinFolder) {
    TempDir dir("appload");
    // A resource folder without "lin" is the normal state before the first import and gives 0, not
    // an error.
    EXPECT_EQ(restoreApprovedLin(dir.path()), 0u);
    dir.file("lin/d1/X.LIN", linText("RESTOREX"));
    dir.file("lin/d2/more/two.lin", linText("RESTORETWO"));
    // This file lies three folders below "lin", one more than the walk goes down; two.lin, with
    // two folders above it, is still found.
    dir.file("lin/a/b/c/deep.lin", linText("RESTOREDEEP"));
    dir.file("lin/d3/bad.lin", "garbage");
    dir.file("lin/d4/note.txt", linText("RESTORETXT"));
    dir.file("outside/l.lin", linText("RESTORELINK"));
    fs::create_symlink(dir / "outside/l.lin", dir / "lin/linked.lin");
    // Only X.LIN and two.lin count. The file that is too deep, the one without a definition, the
    // one with another suffix and the link add nothing.
    EXPECT_EQ(restoreApprovedLin(dir.path()), 2u);
    EXPECT_NE(ov::findLinetype("RESTOREX"), nullptr);
    EXPECT_NE(ov::findLinetype("RESTORETWO"), nullptr);
    for (const char* absent : {"RESTOREDEEP", "RESTORETXT", "RESTORELINK"})
        EXPECT_EQ(ov::findLinetype(absent), nullptr);

    // A linked "lin" folder is not walked.
    fs::create_directories(dir / "linked");
    fs::create_directory_symlink(dir / "lin", dir / "linked/lin");
    // The linetypes are registered by now, so looking them up would prove nothing; only the
    // returned count shows that the linked folder was left alone.
    EXPECT_EQ(restoreApprovedLin(dir / "linked"), 0u);
}

// Imports in this process, then restores in a fresh one: the child is this test program run with one test.
TEST(AppLoadRestore, ImportedLinetypesComeBackInANewProcess) {
    // The variable tells the two roles apart: the parent sets it for the child alone, and the same
    // test body then takes this branch.
    if (const char* root = std::getenv("ORV_APPLOAD_RESTORE_ROOT")) {
        // The child: nothing registered yet, then the restore brings the approved linetype.
        ASSERT_EQ(ov::findLinetype("APPLOADNEWPROC"), nullptr);
        EXPECT_EQ(restoreApprovedLin(root), 1u);
        ASSERT_NE(ov::findLinetype("APPLOADNEWPROC"), nullptr);
        // Without this return the child would import and start another child of its own.
        return;
    }
    ImportFixture f;
    Scan scan;
    scan.candidates = {f.candidate("new.lin", linText("APPLOADNEWPROC"))};
    // The import registers the linetype in this process as well, so a restore here could not be
    // told from what is already present. That is why a new process is needed.
    ASSERT_EQ(importApproved(scan, f.resources, f.lisp).linetypes, 1u);
    int status = -1;
    // The link /proc/self/exe gives the path of the running test program, wherever it was built.
    // The filter must match the name of this test exactly, or the child would not run the restore.
    ov::testing::runTool({fs::read_symlink("/proc/self/exe").string(),
                          "--gtest_filter=AppLoadRestore.ImportedLinetypesComeBackInANewProcess"},
                         {{"ORV_APPLOAD_RESTORE_ROOT", f.resources.string()}}, &status);
    // A failed check in the child makes its exit status non-zero, which is how its result reaches
    // this process.
    EXPECT_EQ(status, 0);
}

}  // namespace
