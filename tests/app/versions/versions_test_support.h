#pragma once
// An App in process with a project folder beside it: drawings written into the folder, opened as tabs,
// and the version store's sidebar, binder panel and compare view driven through the window's handlers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "pixel_probe.h"
#include "test_support/eventually.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {

class VersionsApp : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->reducedMotion = true;
        std::filesystem::create_directories(projectDir);
    }
    // A native drawing of these lines in the project folder.
    std::filesystem::path drawing(const std::string& name, const std::vector<std::array<double, 4>>& lines) {
        ov::Document doc;
        for (const auto& l : lines) doc.geometry.addLine({l[0], l[1]}, {l[2], l[3]}, doc.currentEntityStyle());
        const std::filesystem::path path = projectDir / name;
        std::string error;
        EXPECT_TRUE(ov::BinaryFormat::save(doc, path, &error)) << error;
        return path;
    }
    void open(const std::filesystem::path& path) {
        app->flows.openDocumentPath(path);
        EXPECT_EQ(app->flows.activeDocumentPath(), path);
    }
    void click(int x, int y) {
        button(ButtonPress, Button1, x, y);
        button(ButtonRelease, Button1, x, y);
    }
    void clickOn(const Rect& r) { click(r.x + r.width / 2, r.y + r.height / 2); }
    const WindowLayout& L() const { return app->layout(); }
    void page(int i) { clickOn(L().versionNavRows[static_cast<std::size_t>(i)]); }
    // The sidebar open on a store created beside the drawing in front.
    void openStore() {
        if (!app->versionsState.orvaGitSidebarVisible) submit("ORVAGIT");
        submit("GITINIT");
        ASSERT_NE(app->versionsState.orvaGitRepository, nullptr) << app->statusText;
    }
    void commit(const std::string& message) {
        submit("GITCOMMIT " + message);
        ASSERT_EQ(app->statusText.rfind("OrvaGit Commit ", 0), 0u) << app->statusText;
    }
    // The compare load to its end and its result taken as the event loop takes it.
    void settleCompare() {
        ov::testing::eventually([&] { return !app->versions.compareBusy(); }, std::chrono::milliseconds(5));
        EXPECT_FALSE(app->versions.compareBusy());
        app->versions.takeCompareResult();
    }
    void frame() {
        app->pointerInside = false;
        app->draw(false);
    }

    // The project folder, inside a scratch folder that also takes what is written beside the project.
    ov::testing::TempDir scratch{"orv-project"};
    std::filesystem::path projectDir = scratch.path() / "project";
};

}  // namespace ov::app_test
