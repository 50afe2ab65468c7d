// Every writer of a file the user names, over every kind of target: each answers as SAVE does (links
// followed, a read-only file or a dangling link refused with the reason, a folder refused, a full disk named),
// the old file keeps its bytes and mode whenever the write fails, and nothing is left beside the target.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/flows/area_table.h"
#include "app/kit/review_archive.h"
#include "app/kit/review_png.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "exchange/svg_io.h"
#include "exchange/three_dm_io.h"
#include "export/plot/drawing_save.h"
#include "export/plot/plot_export.h"
#include "export/plot/plot_style_files.h"
#include "test_support/env_override.h"
#include "test_support/small_tmpfs.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

// One writer: the name it gives its file, and a write there.
struct Writer {
    // The label appears in traces and in the full-disk report, where "|" separates the fields, so
    // it must not hold that character.
    const char* what;
    // Two entries can share one function: `drawing_save::write` gets the same drawing for
    // "plan.ovbin" and "plan.dxf", so only the path tells it which format is meant.
    const char* name;
    // Returns true on success. On failure it must also fill in the error text, because `write`
    // passes on nothing but that text.
    std::function<bool(const fs::path&, std::string*)> call;
    bool scratchFiles = false;  // writes files of its own elsewhere first (a file-size limit stops those too)

    // Nothing, or the error text.
    std::string write(const fs::path& target) const {
        // An empty result stands for success, which lets the tests compare the answers of two
        // writers as plain strings.
        std::string error;
        return call(target, &error) ? std::string() : error;
    }
};

// Built on the first call and then shared read-only by the writers. A closed 50 by 50 square with
// its diagonal gives them both a polyline and a line to write.
const Document& drawing() {
    static const Document d = [] {
        Document doc;
        const std::vector<PolylineVertex> square{{{0, 0}, 0}, {{50, 0}, 0}, {{50, 50}, 0}, {{0, 50}, 0}};
        doc.geometry.addPolyline(square, true, EntityStyle{});
        doc.geometry.addLine({0, 0}, {50, 50}, EntityStyle{});
        return doc;
    }();
    return d;
}

// A new writer belongs in this table, and both tests then cover it. SAVE native must stay first,
// since `all.front()` supplies the answers the others are measured against. The lambdas capture
// nothing, so the list can be built afresh on each call, in the forked child as well as in the
// parent.
std::vector<Writer> writers() {
    using Path = const fs::path&;
    using Error = std::string*;
    // Two entries depend on their values fitting together. The PNG is 4 by 3 pixels at three bytes
    // each, hence the 36 bytes. The gallery writer is handed only the parent folder, so its name
    // here has to be the file that `rebuildIndex` makes by itself.
    return {
        {"SAVE native", "plan.ovbin", [](Path p, Error e) { return drawing_save::write(drawing(), p, e); }},
        {"SAVE DXF", "plan.dxf", [](Path p, Error e) { return drawing_save::write(drawing(), p, e); }},
        {"EXPORTSVG", "plan.svg", [](Path p, Error e) { return SvgIO::exportFile(drawing(), p, {}, e); }},
        {"PDF plot", "plan.pdf", [](Path p, Error e) { return PlotExport::pdf(drawing(), PlotSettings{}, p, e); },
         true},
        {"EXPORT3DM", "plan.3dm",
         [](Path p, Error e) { return ThreeDmIO::exportFile(drawing(), p, ThreeDmOptions{}, e); }, true},
        {"AREACSV", "areas.csv",
         [](Path p, Error e) { return exportAreaTableCsv(drawing(), p, nullptr, e, app::areaCsvOptions(0)); }},
        {"CTB save", "pens.ctb", [](Path p, Error e) { return saveCtb(PlotStyleTable{}, p, e); }},
        {"plot table save", "pens.ovplot", [](Path p, Error e) { return saveBinary(PlotStyleTable{}, p, e); }},
        {"plot style HEX report", "pens.csv", [](Path p, Error e) { return saveHexCsv(PlotStyleTable{}, p, e); }},
        {"flat DXF", "flat.dxf",
         [](Path p, Error e) { return PlotExport::dxf(drawing().geometry, PlotStyleTable{}, p, e); }},
        {"document DXF", "whole.dxf", [](Path p, Error e) { return PlotExport::dxf(drawing(), p, e); }},
        {"review PNG", "shot.png",
         [](Path p, Error e) { return linux_ui::writeReviewPng(p, 4, 3, std::vector<unsigned char>(36, 0x80), e); }},
        {"review gallery", "index.html",
         [](Path p, Error e) { return ReviewArchive(p.parent_path()).rebuildIndex(e); }},
    };
}

// A file that is missing or cannot be opened reads as an empty string. Checks for new content
// therefore also ask that the result is not empty; otherwise a deleted file would pass as a
// replaced one.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists links under their own names and includes dot files, so a hidden temporary shows up as
// well.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// `fs::status` follows links, so this is the mode of the file at the end of a link. Only the nine
// permission bits are compared.
fs::perms modeOf(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

constexpr const char* kOld = "the old file";

// The kinds of target before the write, made in `folder` for a file named `name`; what is there after.
enum class Kind { New, Existing, ReadOnly, Link, LinkChain, DanglingLink, Folder };

struct Case {
    Kind kind;
    const char* label;
};
// Keep this in the order of the enum: the answers of SAVE are pushed in this order and looked up
// by the number of the kind.
constexpr Case kCases[] = {{Kind::New, "new file"},         {Kind::Existing, "existing file"},
                           {Kind::ReadOnly, "read-only"},   {Kind::Link, "link"},
                           {Kind::LinkChain, "link chain"}, {Kind::DanglingLink, "dangling link"},
                           {Kind::Folder, "folder"}};

// Lays out the case; returns the names the folder must hold afterwards.
std::set<std::string> prepare(Kind kind, const fs::path& folder, const std::string& name) {
    const fs::path target = folder / name;
    const std::string real = "real-" + name;
    fs::create_directories(folder);
    // The content goes in before the mode is set, because a file already at 0444 could refuse the
    // write. Setting the mode explicitly also makes it independent of the umask.
    auto old = [&](const fs::path& p, fs::perms mode) {
        std::ofstream(p, std::ios::binary) << kOld;
        fs::permissions(p, mode);
    };
    switch (kind) {
        // Nothing is made here, yet the name is expected: the write itself has to create it.
        case Kind::New: return {name};
        case Kind::Existing: old(target, fs::perms(0640)); return {name};
        case Kind::ReadOnly: old(target, fs::perms(0444)); return {name};
        case Kind::Link:
            old(folder / real, fs::perms(0640));
            // The link text is a bare name, which resolves against the folder that holds the link.
            // For "plan.svg" the chain below runs plan.svg, middle-plan.svg, real-plan.svg.
            fs::create_symlink(real, target);
            return {name, real};
        case Kind::LinkChain:
            old(folder / real, fs::perms(0640));
            fs::create_symlink(real, folder / ("middle-" + name));
            fs::create_symlink("middle-" + name, target);
            return {name, real, "middle-" + name};
        // The name the link points to is left out of the result, so a file created through the
        // link counts as a stray.
        case Kind::DanglingLink: fs::create_symlink(real, target); return {name};
        case Kind::Folder: fs::create_directory(target); return {name};
    }
    // Each kind has returned by now; this only gives the function a value after the switch.
    return {};
}

// What must hold of the folder after the write of `name` in it; empty when all does.
std::string afterWrite(Kind kind, const fs::path& folder, const std::string& name) {
    const fs::path target = folder / name;
    const fs::path real = folder / ("real-" + name);
    std::vector<std::string> faults;
    // Faults are collected rather than ending at the first, so one failure message shows all that
    // went wrong in the folder.
    auto expect = [&](bool holds, const char* what) {
        if (!holds) faults.push_back(what);
    };
    switch (kind) {
        case Kind::New:
            // `symlink_status` looks at the entry itself, so a link put in place of the new file
            // would not count.
            expect(fs::is_regular_file(fs::symlink_status(target)) && fs::file_size(target) > 0, "no new file");
            break;
        case Kind::Existing:
            expect(readAll(target) != kOld && !readAll(target).empty(), "not replaced");
            expect(modeOf(target) == fs::perms(0640), "mode not kept");
            break;
        case Kind::ReadOnly:
            expect(readAll(target) == kOld, "old content lost");
            expect(modeOf(target) == fs::perms(0444), "protection lost");
            break;
        case Kind::Link:
        case Kind::LinkChain:
            // Catches a writer that renames its temporary over the link instead of over the file
            // behind it. In a chain this looks at the first link; the middle one is covered only
            // by the list of names.
            expect(fs::is_symlink(target), "link replaced");
            expect(readAll(real) != kOld && !readAll(real).empty(), "linked file not written");
            expect(modeOf(real) == fs::perms(0640), "linked file's mode not kept");
            break;
        case Kind::DanglingLink:
            expect(fs::is_symlink(target), "link replaced");
            expect(!fs::exists(fs::symlink_status(real)), "file created through the link");
            break;
        case Kind::Folder: expect(fs::is_directory(target) && fs::is_empty(target), "folder changed"); break;
    }
    std::string text;
    for (const std::string& f : faults) text += (text.empty() ? "" : "; ") + f;
    return text;
}

class UserFileWriters : public ::testing::Test {
protected:
    ov::testing::TempDir dir{"user-file-writers"};
    // The 3DM bridge stands in: it writes a model of the asked version.
    const fs::path bridge = dir.file("bridge.sh",
                                     "#!/bin/sh\n"
                                     "printf '3D Geometry File Format       80 model' > \"$3\"\n");
    // Members are built in the order they are declared: the folder, the script in it, then the
    // variable that holds the script's path. Moving one above what it uses would read an unbuilt
    // member.
    const ov::testing::EnvOverride bridgeProgram{"ORVALINE_3DM_BRIDGE", bridge.string()};
    // The bridge is started as a program, so the script needs its execute bit.
    void SetUp() override { fs::permissions(bridge, fs::perms::owner_all); }
};

TEST_F(UserFileWriters, EveryTargetGetsTheAnswersOfSave) {
    const std::vector<Writer> all = writers();
    // SAVE's answers, case by case, are the ones every writer gives.
    std::vector<std::string> save;
    // Each case gets a folder of its own, so the links and leftovers of one cannot affect the
    // next.
    for (const Case& c : kCases) {
        const fs::path folder = dir / ("save-" + std::to_string(static_cast<int>(c.kind)));
        prepare(c.kind, folder, all.front().name);
        save.push_back(all.front().write(folder / all.front().name));
    }
    EXPECT_EQ(save[static_cast<int>(Kind::ReadOnly)],
              "Refusing to replace a read-only file: its permissions allow no writing");
    EXPECT_EQ(save[static_cast<int>(Kind::DanglingLink)],
              "Refusing to write through a symbolic link that names no file");
    EXPECT_EQ(save[static_cast<int>(Kind::Folder)], "cannot replace something that is not a regular file");

    int row = 0;
    // SAVE itself comes round again as row 0. That run puts its effects on the folder through
    // `afterWrite`, where the loop above only recorded its words.
    for (const Writer& w : all) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(w.what) + ", target: " + c.label);
            // The row and the kind make the folder unique: the PDF plot on a dangling link works
            // in "w3-5".
            const fs::path folder = dir / ("w" + std::to_string(row) + "-" + std::to_string(static_cast<int>(c.kind)));
            const std::set<std::string> names = prepare(c.kind, folder, w.name);
            EXPECT_EQ(w.write(folder / w.name), save[static_cast<int>(c.kind)]);
            EXPECT_EQ(afterWrite(c.kind, folder, w.name), "");
            EXPECT_EQ(namesIn(folder), names) << "a temporary was left";
        }
        ++row;
    }
}

// Fills the file system of `folder` until no block is left.
void fill(const fs::path& folder) {
    // Flushing after each block brings the error to the stream at once, and the failed stream then
    // ends the loop. The filler stays behind to hold the space.
    std::ofstream out(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
}

TEST_F(UserFileWriters, AFullDiskIsNamedAndTheOldFileKept) {
    const fs::path mountPoint = dir / "small";
    fs::create_directory(mountPoint);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The mount, the ignored signal and the file-size limit are set up in a child so that they do
    // not touch the test process. Test assertions made there would not reach the parent, so the
    // child sends its findings as text through the pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string report;
        const bool tmpfs = ov::testing::mountSmallTmpfs(mountPoint, "64k", uid, gid);
        // Where no tmpfs can be had, a file-size limit fails the writes as a full disk would, with EFBIG.
        const rlimit limit{1, RLIM_INFINITY};
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // child. The soft limit is one byte, while the hard one stays unlimited so that the soft
        // one can be raised again.
        const std::string reason = tmpfs ? "No space left on device" : "File too large";
        report += tmpfs ? "tmpfs\n" : "limit\n";
        int row = 0;
        for (const Writer& w : writers()) {
            const fs::path folder = (tmpfs ? mountPoint : dir.path()) / ("full-" + std::to_string(row++));
            // The old file must be in place before the disk is filled or the limit set; under the
            // limit, its 12 bytes would be cut to one.
            const std::set<std::string> names = prepare(Kind::Existing, folder, w.name);
            if (!tmpfs && w.scratchFiles) {
                report += std::string(w.what) + "|skipped\n";
                continue;
            }
            if (tmpfs) fill(folder);
            // Exit code 77 tells the parent to skip the test. `_exit` runs no destructors, so the
            // child does not remove the temporary folder that the parent still uses.
            if (!tmpfs && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(77);
            const std::string error = w.write(folder / w.name);
            // Lifted straight after the write, or the next round could not lay out its old file.
            const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &none);
            std::set<std::string> left = namesIn(folder);
            left.erase("filler");
            // The reason must close the message and have some text before it: "x: File too large"
            // passes, the bare reason does not.
            const bool ends = error.size() > reason.size() + 2 && error.ends_with(": " + reason);
            const bool kept = readAll(folder / w.name) == kOld && modeOf(folder / w.name) == fs::perms(0640);
            report += std::string(w.what) + "|" + error + "|" + (ends ? "named" : "unnamed") + "|" +
                      (kept ? "kept" : "lost") + "|" + (left == names ? "clean" : "left") + "\n";
            // Also deletes the filler, which gives the next writer's old file room on the tmpfs.
            fs::remove_all(folder);
        }
        const bool written = ::write(pipeFds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    // Reads until the end of the pipe, which comes only when no write end is open; that is why the
    // parent closed its own first. Reading also has to precede `waitpid`, since a child blocked on
    // a full pipe would never exit.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "neither a tmpfs nor a file-size limit here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;

    std::istringstream lines(report);
    std::string line;
    // The first line says which way the child made the writes fail; the others hold one writer
    // each.
    std::getline(lines, line);
    const bool tmpfs = line == "tmpfs";
    std::size_t rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        SCOPED_TRACE(line);
        if (line.ends_with("|skipped")) {
            // Its own scratch files come first and meet the limit before the target does.
            EXPECT_FALSE(tmpfs);
            std::cout << "full disk under a file-size limit not shown for " << line << "\n";
            continue;
        }
        // The error text is in the trace, so a failure here shows what the writer said.
        EXPECT_TRUE(line.ends_with("|named|kept|clean"));
    }
    // Skipped writers count too, so a report that was cut short is noticed.
    EXPECT_EQ(rows, writers().size());
}

}  // namespace
}  // namespace ov::app_test
