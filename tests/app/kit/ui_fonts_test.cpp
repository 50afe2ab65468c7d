// UI fonts: the family chosen for the window (a Hangul-capable fallback on this machine, the program's own
// family when its files ship beside the program), where those files are looked for, and the legacy core
// font when Xft has nothing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app_fixture.h"
#include "test_support/child_process.h"
#include "ui_font_files.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xft/Xft.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using ov::linux_ui::findPrivateUiFontFiles;

// The cases pin a match that ignores case, spaces and hyphens: "HALDEN-GOTHIC Bold" and "Hal-den"
// both count because their letters begin with "halden", while "Halde" stops one letter short. The
// accented e in the UTF-8 case is not folded to a plain e, so that name fails. The Korean spelling
// is accepted as well.
TEST(UiFontNames, OwnFamilyRecognisedThroughCaseSpacesAndPunctuation) {
    struct Case {
        const char* name;
        bool own;
    };
    for (const Case& c : {Case{"Halden Gothic", true}, Case{"HALDEN-GOTHIC Bold", true}, Case{"haldengothic", true},
                          Case{"Hal-den", true}, Case{"할데른 고딕", true}, Case{"Noto Sans KR", false},
                          Case{"", false}, Case{"Hald\xC3\xA9n", false}, Case{"Halde", false}})
        EXPECT_EQ(ov::app::Painter::isHaldenFamily(c.name), c.own) << c.name;
}

// The expected strings are compared whole, so the order of the pattern's parts and the six
// decimals of pixelsize are part of what is fixed here.
TEST(UiFontNames, PatternCarriesStyleLanguageAndAtLeastSevenPixels) {
    EXPECT_EQ(ov::linux_ui::uiFontPattern("Noto Sans", false, 13.0f),
              "Noto Sans:style=Regular:lang=ko,en:antialias=true:hinting=true:pixelsize=13.000000");
    EXPECT_EQ(ov::linux_ui::uiFontPattern("sans", true, 5.5f),
              "sans:style=Bold:lang=ko,en:antialias=true:hinting=true:pixelsize=7.000000");
    // These sizes must all end at the floor of 7. NaN is the delicate one: every ordered
    // comparison with it is false, so std::max(7.0f, size) gives 7 but std::max(size, 7.0f) would
    // let NaN through.
    for (const float size : {6.9f, -3.0f, std::nanf("")})
        EXPECT_TRUE(ov::linux_ui::uiFontPattern("sans", false, size).ends_with("pixelsize=7.000000")) << size;
    EXPECT_TRUE(ov::linux_ui::uiFontPattern("sans", false, 10.5f).ends_with("pixelsize=10.500000"));
}

// Gives each test an empty tree in which the program folder p sits inside the install folder q,
// and w is a separate working folder. The search is handed only p and w, so files under q can be
// found only by way of p's parent.
class FontFolders : public ::testing::Test {
protected:
    // Makes missing parents first, then writes a few bytes that are no real font. The search must
    // therefore decide by name and file kind without parsing the contents. The stream is a
    // temporary, so the file is closed before put returns.
    void put(const fs::path& folder, const char* name) {
        fs::create_directories(folder);
        std::ofstream(folder / name) << "font";
    }
    // The twelve candidates in their search order.
    std::vector<fs::path> candidates() const {
        std::vector<fs::path> out;
        // Four bases times three folders gives the twelve. Within each base win-linux comes first,
        // then macos, then the base itself, so index 2 is p/assets/fonts and index 3 is
        // p/fonts/win-linux. The install folder q contributes assets/fonts but no plain fonts
        // folder.
        for (const fs::path& base :
             {p / "assets" / "fonts", p / "fonts", q / "assets" / "fonts", w / "assets" / "fonts"})
            for (const fs::path& folder : {base / "win-linux", base / "macos", base}) out.push_back(folder);
        return out;
    }

    // Members are initialised in declaration order: root has to exist before q and w, and q before
    // p, so these lines cannot be reordered freely.
    ov::testing::TempDir root{"orv-font-folders"};
    fs::path q = root.path() / "install";
    fs::path p = q / "bin";
    fs::path w = root.path() / "work";
};

TEST_F(FontFolders, TheFirstFolderWithAFileWinsInTheTwelveFolderOrder) {
    const std::vector<fs::path> order = candidates();
    ASSERT_EQ(order.size(), 12u);
    // Every candidate starts out filled, so each pass proves that the earliest remaining folder
    // wins over all later ones and that results from several folders are not merged.
    for (const fs::path& folder : order) put(folder, "HaldenGothic-Regular.ttf");
    for (std::size_t k = 0; k < order.size(); ++k) {
        SCOPED_TRACE(order[k]);
        EXPECT_EQ(findPrivateUiFontFiles(p, w), std::vector<fs::path>{order[k] / "HaldenGothic-Regular.ttf"});
        // Removing the folder just checked promotes the next one. This relies on a base standing
        // after its own subfolders: remove_all on p/assets/fonts takes win-linux and macos with
        // it, and both have already had their turn by then.
        fs::remove_all(order[k]);
    }
    EXPECT_TRUE(findPrivateUiFontFiles(p, w).empty());
}

TEST_F(FontFolders, MissingProgramOrWorkingFolderSkipsItsGroup) {
    put(p / "fonts", "haldengothic-a.ttf");
    put(w / "assets" / "fonts", "haldengothic-b.ttf");
    // Without a program folder the files under p are not considered, although p/fonts comes before
    // the working folder in the search order.
    EXPECT_EQ(findPrivateUiFontFiles(std::nullopt, w), std::vector<fs::path>{w / "assets/fonts/haldengothic-b.ttf"});
    EXPECT_EQ(findPrivateUiFontFiles(p, std::nullopt), std::vector<fs::path>{p / "fonts/haldengothic-a.ttf"});
    EXPECT_TRUE(findPrivateUiFontFiles(std::nullopt, std::nullopt).empty());
    // An empty path gives no result either. Joined with assets/fonts it would turn into a relative
    // path, which is looked up from the process's current folder.
    EXPECT_TRUE(findPrivateUiFontFiles(fs::path(), fs::path()).empty());
}

TEST_F(FontFolders, FileChoiceWithinTheWinningFolder) {
    struct Case {
        std::vector<const char*> files;
        std::vector<const char*> chosen;
    };
    // The chosen lists are in the expected result order, which is byte order of the names and not
    // creation order: "HALDENGOTHIC-X.OTF" precedes "HaldenGothic-Set.ttc" because 'A' sorts
    // before 'a'. Extensions and the name part match in either case, and .otf and .ttc files are
    // kept together when no .ttf is present.
    const std::vector<Case> cases{
        // A .ttf drops the other kinds; a text file never qualifies.
        {{"HaldenGothic-Regular.TTF", "HaldenGothic-Bold.otf", "readme.txt"}, {"HaldenGothic-Regular.TTF"}},
        {{"haldengothic-bold.otf", "haldengothic-regular.otf"}, {"haldengothic-bold.otf", "haldengothic-regular.otf"}},
        {{"HaldenGothic-Set.ttc", "HALDENGOTHIC-X.OTF"}, {"HALDENGOTHIC-X.OTF", "HaldenGothic-Set.ttc"}},
        {{"HaldenGothic-Set.ttc", "haldengothic-r.ttf"}, {"haldengothic-r.ttf"}},
        // The name must hold "haldengothic-".
        {{"Gothic-Regular.ttf", "HaldenGothic.ttf", "halden-gothic-regular.ttf"}, {}},
    };
    for (const Case& c : cases) {
        const fs::path folder = p / "fonts";
        // All cases share one folder, so the files of the previous case must go first or they
        // would join the next result.
        fs::remove_all(folder);
        for (const char* f : c.files) put(folder, f);
        std::vector<fs::path> want;
        for (const char* f : c.chosen) want.push_back(folder / f);
        EXPECT_EQ(findPrivateUiFontFiles(p, std::nullopt), want) << c.files.front();
    }
}

// The preference for .ttf applies only inside one folder. The search stops at the first folder
// with any usable file and does not go on to look for a better kind.
TEST_F(FontFolders, AnEarlierFolderWinsEvenWithOnlyAnOtfFile) {
    put(p / "assets" / "fonts", "haldengothic-regular.otf");
    put(p / "fonts", "haldengothic-regular.ttf");
    EXPECT_EQ(findPrivateUiFontFiles(p, w), std::vector<fs::path>{p / "assets/fonts/haldengothic-regular.otf"});
}

TEST_F(FontFolders, LinksCountByTheirTargetAndFoldersNever) {
    // The target's own name lacks the "haldengothic-" part, so the link can qualify only through
    // its own name, while the check for a regular file follows it to the target. The path returned
    // is that of the link.
    put(root.path() / "elsewhere", "real.ttf");
    fs::create_directories(p / "fonts");
    fs::create_symlink(root.path() / "elsewhere" / "real.ttf", p / "fonts" / "haldengothic-linked.ttf");
    fs::create_symlink(root.path() / "missing.ttf", p / "fonts" / "haldengothic-dangling.ttf");
    fs::create_directories(p / "fonts" / "haldengothic-folder.ttf");
    EXPECT_EQ(findPrivateUiFontFiles(p, std::nullopt), std::vector<fs::path>{p / "fonts/haldengothic-linked.ttf"});
}

using UiFonts = AppOnXvfb;

TEST_F(UiFonts, WithoutTheOwnFilesTheHangulFallbackIsChosen) {
    ASSERT_NE(app->paintState.uiFont, nullptr);
    EXPECT_EQ(app->paintState.uiFontFamily, "Noto Sans CJK KR");
    EXPECT_FALSE(app->paintState.uiFontIsHalden);
    EXPECT_FALSE(app->paintState.privateFontsRegistered);
    // Regular, small, bold and small bold are loaded separately, so each one is checked for
    // Hangul; one that fell back to another family would otherwise go unnoticed.
    for (XftFont* font : {app->paintState.uiFont, app->paintState.uiSmallFont, app->paintState.uiBoldFont,
                          app->paintState.uiSmallBoldFont}) {
        ASSERT_NE(font, nullptr);
        // U+AC00 is the first precomposed Hangul syllable and U+D55C is a common one from late in
        // the block, so a font holding just the start of the range fails.
        EXPECT_TRUE(XftCharExists(app->display, font, 0xAC00));
        EXPECT_TRUE(XftCharExists(app->display, font, 0xD55C));
    }
    // The two sizes of the layout.
    EXPECT_NEAR(app->paintState.uiFont->ascent + app->paintState.uiFont->descent, 13 * 1.45, 4);
    EXPECT_LT(app->paintState.uiSmallFont->height, app->paintState.uiFont->height);
    // The core font stays null while Xft fonts are in use; the probe test without any fonts covers
    // the opposite state.
    EXPECT_EQ(app->paintState.coreFont, nullptr);
    submit("UIFONT");
    EXPECT_EQ(app->statusText, "UI font: Noto Sans CJK KR [Fontconfig fallback]");
}

// The probe program started from a scratch folder of its own (a hard link of the built helper), with the
// environment a GUI run needs.
struct ProbeRun {
    // Holds the key=value lines the probe printed. Callers read it with at(), which throws for a
    // key that was not printed and so fails the test instead of comparing with an empty string.
    std::map<std::string, std::string> values;
    int status = -1;
};

// Runs the probe as a child process, so that its font set-up and environment stay apart from those
// of the test process. The folder argument decides which font files lie beside the program.
ProbeRun runProbe(const fs::path& folder, const std::string& display, const fs::path& home,
                  std::map<std::string, std::string> extra = {}) {
    fs::create_directories(folder);
    fs::create_directories(home);
    const fs::path probe = folder / "ui_font_probe";
    std::error_code ec;
    // A hard link gives the program a real path in the scratch folder, whereas a symbolic link can
    // resolve back to where the helper was built. Hard links cannot cross file systems, hence the
    // copy as second choice. Use a folder for one run only: with the name already taken, the link
    // fails and copy_file throws.
    fs::create_hard_link(ORVALINE_FONT_PROBE_PATH, probe, ec);
    if (ec) fs::copy_file(ORVALINE_FONT_PROBE_PATH, probe);
    std::map<std::string, std::string> env{{"DISPLAY", display},
                                           {"HOME", home.string()},
                                           {"XDG_CONFIG_HOME", (home / "config").string()},
                                           {"XDG_CACHE_HOME", (home / "cache").string()}};
    // Sanitizer settings travel along (the X client libraries' suppressions among them).
    for (const char* name : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env[name] = value;
    // Merged last, so a caller's entry replaces a default of the same name.
    for (auto& [k, v] : extra) env[k] = v;
    ov::testing::Child child({probe.string()}, env, {}, home);
    ProbeRun run;
    run.status = child.wait(std::chrono::seconds(120));
    std::istringstream lines(child.out());
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=', so a value may itself contain one; "family=Halden Gothic" is
        // stored under "family". Lines without '=' are skipped, and a repeated key keeps its last
        // value.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) run.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // ASSERT macros need a function returning void, so a failed run is only recorded here, with
    // the child's error output, and the caller carries on with whatever was parsed.
    EXPECT_EQ(run.status, 0) << child.err();
    return run;
}

TEST(UiFontsBesideTheProgram, TheOwnFamilyIsRegisteredOnceAndChosen) {
    ov::testing::XvfbServer server;
    ov::testing::TempDir dir{"orv-halden"};
    const fs::path program = dir / "bin";
    fs::create_directories(program / "fonts");
    int status = -1;
    // Builds a usable font at the searched path with a script that is given DejaVu Sans as input.
    // Unlike the folder tests, this one needs a file that Xft can really open. Python and DejaVu
    // must be installed at these paths.
    ov::testing::runTool(
        {"/usr/bin/python3", std::string(ORV_TEST_DATA_DIR) + "/fonts/make_halden_gothic.py",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", (program / "fonts" / "haldengothic-regular.ttf").string()},
        {}, &status);
    // Stops here if the script failed, since the probe would then report a fallback family and
    // hide the real cause.
    ASSERT_EQ(status, 0);
    const ProbeRun run = runProbe(program, server.name(), dir / "home");
    EXPECT_EQ(run.values.at("family"), "Halden Gothic");
    EXPECT_EQ(run.values.at("halden"), "1");
    EXPECT_EQ(run.values.at("registered"), "1");
    EXPECT_EQ(run.values.at("appfonts"), "1,1");  // a second reload registers nothing again
    EXPECT_EQ(run.values.at("xft"), "1");
    EXPECT_EQ(run.values.at("core"), "0");
}

TEST(UiFontsBesideTheProgram, WithoutXftFontsTheCoreFixedFontIsSet) {
    ov::testing::XvfbServer server;
    ov::testing::TempDir dir{"orv-nofonts"};
    // A fontconfig configuration that knows no font folder at all.
    const fs::path conf = dir.file("fonts.conf",
                                   "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                   "<fontconfig><cachedir>" +
                                       (dir / "fc-cache").string() + "</cachedir></fontconfig>\n");
    // FONTCONFIG_FILE replaces the system configuration. As the file names no font folder, Xft
    // finds nothing to open, and the program has to take the core font path.
    const ProbeRun run = runProbe(dir / "bin", server.name(), dir / "home", {{"FONTCONFIG_FILE", conf.string()}});
    EXPECT_EQ(run.values.at("xft"), "0");
    EXPECT_EQ(run.values.at("family"), "X11 core fixed");
    EXPECT_EQ(run.values.at("halden"), "0");
    EXPECT_EQ(run.values.at("core"), "1");
    EXPECT_EQ(run.values.at("coreset"), "1");
    // 56 is eight cells of 7 pixels, so the width was measured with the core font and not left at
    // zero.
    EXPECT_EQ(run.values.at("width"), "56");  // the 7-pixel cells of the 14-pixel fixed font
}

}  // namespace
}  // namespace ov::app_test
