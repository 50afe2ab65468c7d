// Resources of the program folder: line type files by extension in any case, in path order; the legal
// document names; the files shipped beside the built program.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app/flows/program_resources.h"
#include "app/shell/app.h"
#include "core/drawing/hatch_pattern_catalog.h"
#include "core/drawing/linetype_file.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

// The expected 3 is made of two definitions in a.lin and one in b.LIN. The remaining entries add
// nothing to the count.
TEST(ProgramResources, LineTypeFilesInAnyCaseAreLoadedInPathOrder) {
    ov::testing::TempDir dir{"orv-lin"};
    // A folder that does not exist gives 0 and throws nothing.
    EXPECT_EQ(linux_ui::loadLineTypeFolder(dir / "absent"), 0u);
    dir.file("a.lin", "*APP_TEST_A,a\nA,5,-2\n*APP_TEST_B,b\nA,3,-1\n");
    dir.file("b.LIN", "*APP_TEST_C,c\nA,1,-1\n");
    dir.file("c.lin", "no definitions here\n");
    dir.file("d.txt", "*APP_TEST_D,d\nA,1,-1\n");
    // The link leads to a definition already loaded from b.LIN; counting it again would give 4.
    std::filesystem::create_symlink(dir / "b.LIN", dir / "e.lin");
    // A folder whose name ends in .lin must not be opened as a file.
    std::filesystem::create_directories(dir / "f.lin");
    EXPECT_EQ(linux_ui::loadLineTypeFolder(dir.path()), 3u);
}

// Addresses are compared, so callers get the shared documents themselves. Two names lead to the
// privacy text, and lower case is not accepted.
TEST(ProgramResources, LegalDocumentNamesAreExact) {
    EXPECT_EQ(ui_common::legalDocument("EULA"), &ui_common::kOrvalineEula);
    EXPECT_EQ(ui_common::legalDocument("PRIVACY"), &ui_common::kOrvalinePrivacy);
    EXPECT_EQ(ui_common::legalDocument("PRIVACYPOLICY"), &ui_common::kOrvalinePrivacy);
    EXPECT_EQ(ui_common::legalDocument("eula"), nullptr);
    EXPECT_EQ(ui_common::legalDocument("LICENSE"), nullptr);
}

TEST(ProgramResources, TheProgramFolderIsTheExecutablesFolder) {
    char buffer[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(linux_ui::programFolder(), std::filesystem::path(std::string(buffer, n)).parent_path());
    App app;
    EXPECT_EQ(app.flows.executableDirectory(), linux_ui::programFolder());
}

TEST(ProgramResources, TheBuiltProgramShipsItsOwnLineTypesPatternsAndLegalCopies) {
    // The path is set at build time, because programFolder() would give the folder of this test
    // program.
    const std::filesystem::path folder = std::filesystem::path(ORVALINE_GUI_PATH).parent_path();
    EXPECT_GT(linux_ui::loadLineTypeFolder(folder / "assets" / "cad" / "linetypes"), 0u);
    // The catalog is one object for the whole process, so the patterns stay loaded for later
    // tests.
    pat::Catalog::instance().loadDirectory(folder / "assets" / "cad" / "hatches");
    const std::vector<std::string> names = pat::Catalog::instance().names();
    EXPECT_NE(std::find(names.begin(), names.end(), "OV_CROSS"), names.end());
    for (const ui_common::LegalDocument* doc : {&ui_common::kOrvalineEula, &ui_common::kOrvalinePrivacy}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / std::string(doc->koreanCopy)));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / std::string(doc->englishCopy)));
    }
}

}  // namespace
}  // namespace ov
