// The GUI state files: where they live, what the readers accept and fall back to, what the writers write.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/kit/ui_settings.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace ov::linux_ui {
namespace {

using ui_common::DisplayUiSettings;

// Points XDG_CONFIG_HOME at a fresh folder before each test, so the user's real settings are
// neither read nor written. SetUp only computes the orvaline folder and does not create it; the
// tests for missing files and for a folder that cannot be made depend on that.
class UiSettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        folder = dir / "orvaline";
    }
    // Writes the bytes as given and adds no line end, which the tests for \r\n and for an
    // unfinished last line rely on.
    void writeSettings(const std::string& text) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "ui_settings.ini", std::ios::binary) << text;
    }
    void writeWord(const char* file, const std::string& text) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / file, std::ios::binary) << text;
    }
    ov::testing::TempDir dir{"orv-ui-settings"};
    std::filesystem::path folder;
};

TEST_F(UiSettingsFiles, ThePathFollowsXdgThenHomeThenTheWorkingFolder) {
    EXPECT_EQ(uiSettingsPath(), dir / "orvaline" / "ui_settings.ini");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("HOME", "/home/drafter", 1);
    // An XDG_CONFIG_HOME that is set but empty counts as unset; used as it stands, it would not
    // lead to the .config folder under HOME.
    EXPECT_EQ(uiSettingsPath(), std::filesystem::path("/home/drafter/.config/orvaline/ui_settings.ini"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // With neither variable set the file lies directly in the working folder, without an orvaline
    // level.
    EXPECT_EQ(uiSettingsPath(), std::filesystem::current_path() / "ui_settings.ini");
}

TEST_F(UiSettingsFiles, NoFileLeavesTheRecordUnclamped) {
    DisplayUiSettings s;
    // 0.2 is below the lower limit of 0.70, so the value surviving shows that a missing file
    // counts as success and returns before any clamping.
    s.uiSize = 0.2f;
    std::string error;
    EXPECT_TRUE(loadUiSettings(s, &error));
    EXPECT_EQ(s.uiSize, 0.2f);
}

TEST(UiSettingsText, ValuesAreParsedClampedOrLeftAlone) {
    // Each row names a line, the field it should reach and the result. Text that is not wholly a
    // number, such as "1.2x", leaves the default, and so do nan and inf, which are not clamped. An
    // empty value reads as 0 and is then clamped, giving 0.70 for ui_size. Keys are
    // case-sensitive, '#' and ';' start comment lines even after spaces, section names do not
    // matter, and the last of two equal keys wins.
    const struct {
        const char* line;
        float DisplayUiSettings::*field;
        float expected;
    } floats[] = {
        {"ui_size=2.5", &DisplayUiSettings::uiSize, 1.55f},
        {"ui_size=0.1", &DisplayUiSettings::uiSize, 0.70f},
        {"ui_size=abc", &DisplayUiSettings::uiSize, 1.0f},
        {"ui_size=1.2x", &DisplayUiSettings::uiSize, 1.0f},
        {"ui_size=", &DisplayUiSettings::uiSize, 0.70f},
        {"text_tracking=nan", &DisplayUiSettings::textTracking, 0.15f},
        {"text_tracking=inf", &DisplayUiSettings::textTracking, 0.15f},
        {"text_tracking=-7", &DisplayUiSettings::textTracking, -1.0f},
        {"  font_size  =  1.25  ", &DisplayUiSettings::fontSize, 1.25f},
        {"Font_Size=1.25", &DisplayUiSettings::fontSize, 1.0f},
        {"# font_size=1.25", &DisplayUiSettings::fontSize, 1.0f},
        {"  ;font_size=1.25", &DisplayUiSettings::fontSize, 1.0f},
        {"render_scale=2", &DisplayUiSettings::renderScale, 1.0f},
        {"button_scale=1.5\r", &DisplayUiSettings::buttonScale, 1.5f},
        {"[other]\nui_spacing=1.7", &DisplayUiSettings::uiSpacing, 1.7f},
        {"ui_spacing=1.1\nui_spacing=0.9", &DisplayUiSettings::uiSpacing, 0.9f},
    };
    for (const auto& c : floats) {
        SCOPED_TRACE(c.line);
        // A new record for each row keeps rows independent, so an expected default really means
        // that the line changed nothing.
        DisplayUiSettings s;
        applyUiSettingsText(c.line, s);
        EXPECT_EQ(s.*c.field, c.expected);
    }
    // Whole numbers in range are clamped at both ends: 99 becomes 63 and -4 becomes 0. 4294967296
    // is 2^32 and does not fit the field; it leaves 0 and is not pulled to 63. "3.5" is refused as
    // a whole, not cut to 3.
    const struct {
        const char* line;
        std::int32_t DisplayUiSettings::*field;
        std::int32_t expected;
    } ints[] = {
        {"monitor=99", &DisplayUiSettings::monitor, 63},
        {"monitor=-4", &DisplayUiSettings::monitor, 0},
        {"monitor=7", &DisplayUiSettings::monitor, 7},
        {"monitor=4294967296", &DisplayUiSettings::monitor, 0},
        {"monitor=3.5", &DisplayUiSettings::monitor, 0},
        {"resolution_width=40000", &DisplayUiSettings::resolutionWidth, 32768},
        {"resolution_height=", &DisplayUiSettings::resolutionHeight, 0},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.line);
        DisplayUiSettings s;
        s.monitor = 0;
        applyUiSettingsText(c.line, s);
        EXPECT_EQ(s.*c.field, c.expected);
    }
    // The recognised words start from the opposite value, so the result can only come from the
    // text. "maybe" is tried from both values to show that an unknown word keeps what was there.
    const struct {
        const char* value;
        bool from;
        bool expected;
    } flags[] = {{"YES", false, true},  {"True", false, true},   {"Off", true, false},
                 {"maybe", true, true}, {"maybe", false, false}, {"", false, false}};
    for (const auto& c : flags) {
        SCOPED_TRACE(c.value);
        DisplayUiSettings s;
        s.autoDetect = c.from;
        applyUiSettingsText(std::string("auto_detect=") + c.value, s);
        EXPECT_EQ(s.autoDetect, c.expected);
    }
}

TEST_F(UiSettingsFiles, WindowsLineEndsAndALastLineWithoutFeedReadAlike) {
    // A carriage return left on a value would make it fail as a number, and the missing final feed
    // must not cost the last entry.
    writeSettings("[display_ui]\r\nui_size=1.2\r\nbutton_scale=1.4");
    DisplayUiSettings s;
    ASSERT_TRUE(loadUiSettings(s));
    EXPECT_EQ(s.uiSize, 1.2f);
    EXPECT_EQ(s.buttonScale, 1.4f);
}

TEST_F(UiSettingsFiles, AnUnreadableFileIsReported) {
    std::filesystem::create_directories(folder / "ui_settings.ini");  // a folder cannot be read as text
    DisplayUiSettings s;
    // The value differs from the default, so the last check can tell an untouched record from one
    // that was reset. A file that exists but cannot be read is a failure, unlike a missing one.
    s.uiSize = 1.3f;
    std::string error;
    EXPECT_FALSE(loadUiSettings(s, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(s.uiSize, 1.3f);
}

TEST_F(UiSettingsFiles, SavingWritesTheClampedRecordAndReadsBack) {
    DisplayUiSettings initial;
    ASSERT_TRUE(saveUiSettings(initial));
    // The whole text is compared, which fixes key order and number form: floats appear in short
    // form, 0.15 and not 0.150000006, and the flag as 1.
    EXPECT_EQ(ov::testing::readWhole(folder / "ui_settings.ini"),
              "[display_ui]\nmonitor=0\nresolution_width=0\nresolution_height=0\nrender_scale=1\nui_size=1\n"
              "button_scale=1\nui_spacing=1\nfont_size=1\ntext_tracking=0.15\nauto_detect=1\n");
    DisplayUiSettings s;
    s.buttonScale = 9.0f;
    s.uiSize = 1.55f;
    // A tiny value brings out the exponent form, which the writer may produce and the file may
    // therefore contain.
    s.textTracking = 1e-5f;
    s.autoDetect = false;
    s.resolutionWidth = 2560;
    ASSERT_TRUE(saveUiSettings(s));
    const std::string text = ov::testing::readWhole(folder / "ui_settings.ini");
    EXPECT_NE(text.find("button_scale=1.6\n"), std::string::npos);
    EXPECT_NE(text.find("ui_size=1.55\n"), std::string::npos);
    EXPECT_NE(text.find("text_tracking=1e-05\n"), std::string::npos);
    EXPECT_NE(text.find("auto_detect=0\n"), std::string::npos);
    // No temporary sibling is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    DisplayUiSettings back;
    ASSERT_TRUE(loadUiSettings(back));
    // Exact equality holds because 9 was clamped to 1.6 before writing and the short text reads
    // back to the same float.
    EXPECT_EQ(back.buttonScale, 1.6f);
    EXPECT_EQ(back.resolutionWidth, 2560);
    EXPECT_FALSE(back.autoDetect);
}

// Renaming a finished file over the target replaces the link itself. Opening the target for
// writing would follow the link and overwrite victim.txt.
TEST_F(UiSettingsFiles, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path victim = dir.file("victim.txt", "keep");
    std::filesystem::create_symlink(victim, folder / "ui_settings.ini");
    ASSERT_TRUE(saveUiSettings(DisplayUiSettings{}));
    EXPECT_TRUE(saveThemeName("DARK"));
    EXPECT_EQ(ov::testing::readWhole(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "ui_settings.ini"));
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(ov::testing::readWhole(folder / "ui_settings.ini").rfind("[display_ui]\n", 0), 0u);
}

// A target the new file cannot be renamed over is reported and left as it was, never removed for a retry.
TEST_F(UiSettingsFiles, ARenameThatFailsKeepsWhatStoodAtTheTarget) {
    // A regular file cannot be renamed over a directory, so both saves get as far as the final
    // step and fail there.
    std::filesystem::create_directories(folder / "ui_settings.ini");
    std::filesystem::create_directories(folder / "theme.txt");
    std::string error;
    EXPECT_FALSE(saveUiSettings(DisplayUiSettings{}, &error));
    EXPECT_EQ(error, "Cannot commit UI settings");
    EXPECT_FALSE(saveThemeName("DARK"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "ui_settings.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "theme.txt"));
    // Any other name in the folder would be a temporary file left over from the failed save.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_TRUE(e.path().filename() == "ui_settings.ini" || e.path().filename() == "theme.txt") << e.path();
}

TEST_F(UiSettingsFiles, AFolderThatCannotBeMadeIsReportedWithItsOwnText) {
    // A regular file already holds the folder's name, so creating the folder fails before anything
    // can be written.
    dir.file("orvaline", "a file where the folder should be");
    std::string error;
    EXPECT_FALSE(saveUiSettings(DisplayUiSettings{}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(saveThemeName("DARK"));
}

// Loading and saving differ in strictness. Saving a theme or unit takes only the exact spelling
// and refuses others without writing. Loading a theme takes the first word and raises it to upper
// case, so "  dark extra" gives DARK, and an empty file gives the default LIGHT.
TEST_F(UiSettingsFiles, SingleWordFiles) {
    EXPECT_EQ(loadThemeName(), "LIGHT");
    EXPECT_EQ(loadRulerUnitName(), "mm");
    EXPECT_FALSE(loadRealtimeThemeEnabled());
    EXPECT_FALSE(saveThemeName("dark"));
    EXPECT_FALSE(saveThemeName("Light"));
    EXPECT_FALSE(std::filesystem::exists(folder / "theme.txt"));
    EXPECT_TRUE(saveThemeName("LAVENDER"));
    EXPECT_EQ(ov::testing::readWhole(folder / "theme.txt"), "LAVENDER\n");
    writeWord("theme.txt", "  dark extra\n");
    EXPECT_EQ(loadThemeName(), "DARK");
    writeWord("theme.txt", "");
    EXPECT_EQ(loadThemeName(), "LIGHT");
    EXPECT_FALSE(saveRulerUnitName("MM"));
    EXPECT_FALSE(saveRulerUnitName("inch"));
    EXPECT_TRUE(saveRulerUnitName("ft"));
    // The unit is returned as it stands in the file, with no change of case, although saving would
    // accept only the lower-case form.
    writeWord("ruler_unit.txt", "FT");
    EXPECT_EQ(loadRulerUnitName(), "FT");
    EXPECT_TRUE(saveRealtimeThemeEnabled(true));
    EXPECT_EQ(ov::testing::readWhole(folder / "realtime_theme.txt"), "1\n");
    EXPECT_TRUE(loadRealtimeThemeEnabled());
    // Besides the "1" that saving writes, only upper-case ON switches this on. Unlike auto_detect
    // in the settings file, it does not accept "on" or "true".
    for (const auto& [word, on] :
         std::vector<std::pair<const char*, bool>>{{"ON", true}, {"on", false}, {"true", false}}) {
        writeWord("realtime_theme.txt", word);
        EXPECT_EQ(loadRealtimeThemeEnabled(), on) << word;
    }
}

TEST(DetectX11Dpi, MeanOfUsableAxesClamped) {
    // Each axis gives pixels * 25.4 / millimetres: 1920 over 508 mm is 96.0 and 1080 over 286 mm
    // about 95.92, so the mean is about 95.96.
    EXPECT_NEAR(detectX11Dpi(1920, 1080, 508, 286), (96.0 + 1080 * 25.4 / 286) / 2, 1e-3);
    // With no usable axis there is nothing to average, and the result is 96, not the lower limit
    // of 72.
    EXPECT_EQ(detectX11Dpi(1920, 1080, 0, 0), 96.0f);
    // The axes give about 325 and 323 dpi, so the mean is cut to the upper limit of 240.
    EXPECT_EQ(detectX11Dpi(3840, 2160, 300, 170), 240.0f);
    EXPECT_EQ(detectX11Dpi(0, 1000, 0, 635), 72.0f);  // only the vertical axis, 40 dpi
    // Had the 20 mm been used, 1920 * 25.4 / 20 is about 2438 dpi and would have been clamped to
    // 240; 96 shows that the axis was dropped before the mean was taken.
    EXPECT_EQ(detectX11Dpi(1920, 0, 20, 0), 96.0f);   // 20 mm is not usable
}

}  // namespace
}  // namespace ov::linux_ui
