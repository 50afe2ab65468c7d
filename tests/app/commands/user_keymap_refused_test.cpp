// A keymap file the window refused to read is set aside before the first keymap word writes a new one, so the
// bindings it held are not lost; when it cannot be set aside, nothing overwrites it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app_fixture.h"
#include "test_support/file_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

class RefusedKeymap : public AppOnXvfb {
protected:
    // Two good bindings and one line the reader refuses (a lower-case command).
    const std::string refused = "ORVALINE_KEYMAP_V1\nF4\tCIRCLE\nF7\tline\nF12\tMOVE\n";
    std::filesystem::path file() const { return config / "orvaline" / "custom_keys.tsv"; }
    std::filesystem::path aside() const { return config / "orvaline" / "custom_keys.tsv.refused"; }
};

TEST_F(RefusedKeymap, TheFirstWriteKeepsTheRefusedFileBesideTheNewOne) {
    config.file("orvaline/custom_keys.tsv", refused);
    press(XK_F4);  // reads the file: refused, so F4 keeps no binding
    EXPECT_EQ(app->runtime.activeCommand, "");
    // A bind the keymap refuses writes nothing, so the file stays where it is.
    submit("KEYBIND F5 LINE");
    EXPECT_EQ(app->statusText, "Key binding failed: Key is reserved or unavailable");
    EXPECT_EQ(ov::testing::readWhole(file()), refused);
    EXPECT_FALSE(std::filesystem::exists(aside()));

    submit("KEYBIND CTRL+ALT+1 LINE");
    EXPECT_EQ(app->statusText, "Key binding saved");
    EXPECT_EQ(ov::testing::readWhole(aside()), refused);
    EXPECT_EQ(ov::testing::readWhole(file()), "ORVALINE_KEYMAP_V1\nCTRL+ALT+1\tLINE\n");
    // Only the refused file is set aside: later writes leave the kept copy alone.
    submit("KEYRESET");
    EXPECT_EQ(app->statusText, "Custom keys restored to defaults");
    EXPECT_EQ(ov::testing::readWhole(file()), "ORVALINE_KEYMAP_V1\n");
    EXPECT_EQ(ov::testing::readWhole(aside()), refused);
}

TEST_F(RefusedKeymap, AFileThatCannotBeSetAsideIsNotOverwritten) {
    config.file("orvaline/custom_keys.tsv", refused);
    config.file("orvaline/custom_keys.tsv.refused/keep", "x");  // a folder in the way of the rename
    for (const char* line : {"KEYBIND F4 LINE", "KEYRESET"}) {
        submit(line);
        EXPECT_EQ(ov::testing::readWhole(file()), refused) << line;
    }
    submit("KEYBIND F4 LINE");
    EXPECT_EQ(app->statusText, "Key binding failed: Cannot set aside the refused keymap");
    submit("KEYRESET");
    EXPECT_EQ(app->statusText, "Keymap reset failed: Cannot set aside the refused keymap");
    press(XK_F4);
    EXPECT_EQ(app->runtime.activeCommand, "");
    // Once the way is clear the next write sets the file aside and goes ahead.
    std::filesystem::remove_all(aside());
    submit("KEYBIND F4 LINE");
    EXPECT_EQ(app->statusText, "Key binding saved");
    EXPECT_EQ(ov::testing::readWhole(aside()), refused);
    press(XK_F4);
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
}

TEST_F(RefusedKeymap, AnAcceptedFileIsRewrittenInPlace) {
    config.file("orvaline/custom_keys.tsv", "ORVALINE_KEYMAP_V1\nF4\tCIRCLE\n");
    submit("KEYBIND F7 LINE");
    EXPECT_EQ(app->statusText, "Key binding saved");
    EXPECT_EQ(ov::testing::readWhole(file()), "ORVALINE_KEYMAP_V1\nF4\tCIRCLE\nF7\tLINE\n");
    EXPECT_FALSE(std::filesystem::exists(aside()));
}

}  // namespace
}  // namespace ov::app_test
