// The binder panel over the canvas in process: what it paints, every control with and without a store and
// its refusals, sealing from the sidebar's field, and thirteen sheets paged at the heights that show twelve,
// one and no rows.

#include <gtest/gtest.h>

#include "versions_test_support.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
namespace binder_ui = ov::ui_common::orvagit::binder_ui;
using binder_ui::Control;

class OrvaGitBinder : public VersionsApp {
protected:
    // The window height whose canvas is this high (the sidebar keeps the canvas height).
    void canvasHeight(int h) {
        app->windowHeight = h + (app->windowHeight - L().canvas.height);
        app->rebuildLayout();
        ASSERT_EQ(L().canvas.height, h);
    }
    void control(Control c) {
        for (std::size_t j = 0; j < binder_ui::kControls.size(); ++j)
            if (binder_ui::kControls[j] == c) return clickOn(binder_ui::buttonRect(L().canvas, j));
        if (c == Control::PreviousPage) return clickOn(binder_ui::previousRect(L().canvas));
        if (c == Control::NextPage) return clickOn(binder_ui::nextRect(L().canvas));
        FAIL() << "no button";
    }
    std::size_t sheets() const { return app->versionsState.orvaGitBinder->sheets.size(); }
    std::size_t selected() const { return app->versionsState.orvaGitSelectedSheet; }
    std::size_t first() const { return app->versionsState.orvaGitFirstSheetRow; }
};

TEST_F(OrvaGitBinder, WithoutAStoreEveryControlSaysWhatIsMissing) {
    submit("ORVAGIT");
    page(4);
    frame();
    const Rect c = L().canvas;
    EXPECT_EQ(probe(*app, c.right() - 3, c.y + 240), rgbOf(*app, app->paintState.canvasPixel));
    const Rect pin = binder_ui::buttonRect(c, 0), move = binder_ui::buttonRect(c, 1);
    EXPECT_EQ(probe(*app, pin.x + 6, pin.y + 4), binder_ui::kPinFill);
    EXPECT_EQ(probe(*app, move.x + 6, move.y + 4), binder_ui::kButtonFill);
    const Rect next = binder_ui::nextRect(c);
    EXPECT_EQ(probe(*app, next.x + 6, next.y + 4), binder_ui::kButtonFill);
    control(Control::PinActive);
    EXPECT_EQ(app->statusText, "Binder: GITINIT, save, and GITCOMMIT before Pin active");
    for (Control k : {Control::MoveUp, Control::MoveDown, Control::Remove, Control::Seal, Control::LoadLatest,
                      Control::ClearDraft, Control::ExportLatest, Control::PinAll}) {
        app->statusText.clear();
        control(k);
        EXPECT_EQ(app->statusText, "Create / Open a OrvaGit repository first") << static_cast<int>(k);
    }
    // The main button pins too.
    clickOn(L().versionActions[0]);
    EXPECT_EQ(app->statusText, "Binder: GITINIT, save, and GITCOMMIT before Pin active");
}

TEST_F(OrvaGitBinder, PinSealLoadClearRemoveAndExportWithTheirRefusals) {
    open(drawing("a.ovbin", {{0, 0, 10, 10}}));
    openStore();
    page(4);
    control(Control::PinActive);
    EXPECT_EQ(app->statusText, "Binder: Commit the saved drawing before pinning (GITCOMMIT)");
    commit("one");  // on the history page
    page(4);
    control(Control::PinActive);
    EXPECT_EQ(app->statusText, "Binder: Active drawing pinned to immutable Commit");
    ASSERT_EQ(sheets(), 1u);
    EXPECT_EQ(selected(), 0u);
    const std::vector<std::pair<Control, std::string>> refused{
        {Control::MoveUp, "Binder: first sheet cannot move up (or no selection)"},
        {Control::MoveDown, "Binder: last sheet cannot move down (or no selection)"},
        {Control::LoadLatest, "No sealed Binder deliveries"},
        {Control::ExportLatest, "Binder: seal a drawing set before exporting native CAD files"}};
    for (const auto& [k, text] : refused) {
        control(k);
        EXPECT_EQ(app->statusText, text);
    }
    // "Seal..." fills the field; Return seals with its revision and title.
    control(Control::Seal);
    EXPECT_EQ(app->statusText, "Edit revision | title in sidebar and press Enter to seal");
    EXPECT_EQ(app->versionsState.orvaGitText, "A1 | Drawing Set");
    EXPECT_TRUE(app->versionsState.orvaGitFieldFocused);
    EXPECT_TRUE(app->versionsState.orvaGitSealArmed);
    EXPECT_EQ(app->versionsState.orvaGitPage, 4);
    press(XK_Return);
    const std::vector<ov::orvagit::Delivery> sealed = app->versionsState.orvaGitBinder->deliveries();
    ASSERT_EQ(sealed.size(), 1u) << app->statusText;
    EXPECT_EQ(sealed[0].revision, "A1");
    EXPECT_EQ(sealed[0].title, "Drawing Set");
    EXPECT_FALSE(app->versionsState.orvaGitSealArmed);
    EXPECT_TRUE(app->versionsState.orvaGitText.empty());
    // An armed field that is emptied asks for the text.
    clickOn(L().versionActions[1]);
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Binder: revision | title is required before Seal");
    EXPECT_TRUE(app->versionsState.orvaGitFieldFocused);
    press(XK_Escape);

    // Sealing emptied the draft; the delivery loads back into it, once.
    EXPECT_EQ(sheets(), 0u);
    control(Control::LoadLatest);
    EXPECT_EQ(app->statusText, "Binder: Sealed Binder loaded as editable draft; original remains immutable");
    EXPECT_EQ(sheets(), 1u);
    control(Control::LoadLatest);
    EXPECT_EQ(app->statusText, "Binder: seal or clear the current draft before loading a delivery");
    control(Control::ClearDraft);
    EXPECT_EQ(app->statusText, "Binder: Binder draft cleared; sealed deliveries unchanged");
    EXPECT_EQ(sheets(), 0u);
    for (const auto& [k, text] :
         std::vector<std::pair<Control, std::string>>{{Control::ClearDraft, "Binder draft already empty"},
                                                      {Control::Seal, "Pin at least one sheet before sealing"},
                                                      {Control::Remove, "Binder: no pinned sheet to remove"}}) {
        control(k);
        EXPECT_EQ(app->statusText, text);
    }
    control(Control::LoadLatest);
    EXPECT_EQ(app->statusText.rfind("Binder: ", 0), 0u);
    EXPECT_EQ(sheets(), 1u);
    control(Control::ExportLatest);
    EXPECT_EQ(app->statusText.rfind("Binder: ", 0), 0u);
    std::size_t besides = 0;
    for (const auto& entry : fs::directory_iterator(scratch.path())) besides += entry.path() != projectDir;
    EXPECT_EQ(besides, 1u) << app->statusText;  // the export folder beside the project
    control(Control::Remove);
    EXPECT_EQ(app->statusText, "Binder: Binder sheet removed");
    EXPECT_EQ(sheets(), 0u);
    EXPECT_EQ(selected(), 0u);
}

TEST_F(OrvaGitBinder, ThirteenSheetsArePagedTwelveAtATimeAndALowCanvasShowsNoRows) {
    for (int i = 1; i <= 13; ++i)
        drawing("s" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ovbin", {{0, 0, 1.0 * i, 1}});
    open(projectDir / "s01.ovbin");
    openStore();
    commit("sheets");
    canvasHeight(770);
    page(4);
    control(Control::PinAll);
    ASSERT_EQ(sheets(), 13u) << app->statusText;
    EXPECT_EQ(selected(), 12u);
    EXPECT_EQ(first(), 1u);  // the last sheet pulled into view
    frame();
    const Rect c = L().canvas;
    // Row 11 shows sheet 12, the selected one, filled.
    const Rect last = binder_ui::rowRect(c, 11);
    EXPECT_EQ(probe(*app, last.right() - 3, last.y + 3), binder_ui::kPinFill);
    control(Control::PreviousPage);
    control(Control::PreviousPage);
    EXPECT_EQ(first(), 0u);
    control(Control::NextPage);
    EXPECT_EQ(first(), 1u);
    control(Control::NextPage);
    EXPECT_EQ(first(), 1u);
    // A row click selects its sheet; moving it down follows it.
    clickOn(binder_ui::rowRect(c, 2));
    EXPECT_EQ(selected(), 3u);
    control(Control::MoveDown);
    EXPECT_EQ(app->statusText.rfind("Binder: ", 0), 0u);
    EXPECT_EQ(selected(), 4u);
    EXPECT_EQ(app->versionsState.orvaGitBinder->sheets[4].path, "s04.ovbin");
    control(Control::MoveUp);
    EXPECT_EQ(selected(), 3u);
    EXPECT_EQ(app->versionsState.orvaGitBinder->sheets[3].path, "s04.ovbin");

    // 352 pixels: one row; 351: none painted and none hit.
    canvasHeight(352);
    frame();
    EXPECT_EQ(first(), 1u);
    control(Control::NextPage);
    EXPECT_EQ(first(), 2u);
    canvasHeight(351);
    frame();
    EXPECT_EQ(first(), 0u);
    const Rect row0 = binder_ui::rowRect(L().canvas, 0);
    EXPECT_EQ(probe(*app, row0.x + 3, row0.y + 3), rgbOf(*app, app->paintState.canvasPixel));
    clickOn(row0);
    EXPECT_EQ(selected(), 3u);
    control(Control::NextPage);
    EXPECT_EQ(first(), 0u);
}

}  // namespace
}  // namespace ov::app_test
