// Tabs on the source drawing of an XREF: XREFEDIT on an insert of a drawing whose references live in a
// registry opens the referenced file in a tab of its own (once per referenced drawing), each refusal says
// why and opens nothing, edits stay in the tab until it is saved, and saving writes the file in its own
// format and gives every host the new drawing; a failed save writes and reloads nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "core/document/view_fitting.h"
#include "core/drawing/xref_domain.h"
#include "export/plot/drawing_save.h"
#include "import/dxf/dxf_reader.h"
#include "test_support/child_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

// The referenced drawing placed far to the right of the host's own content.
const ov::AffineFunction2D kPlacement{{1000, 0}, {1, 0}, {0, 1}};

// A host drawing in a tab of its own whose registry holds it and one referenced drawing, placed by two
// inserts ("2A", "2B"), each with its own placement.
struct HostScene {
    std::shared_ptr<ov::XrefRegistry> registry;
    std::uint64_t hostAsset = 0, childAsset = 0;
    std::uint64_t insertA = 0, insertB = 0;
    std::uint64_t tab = 0;
    fs::path source;
};

class XrefSourceTabs : public AppOnXvfb {
protected:
    // The referenced drawing (one line, or two) written to `name` in the format its extension names.
    HostScene openHost(const std::string& name) {
        HostScene scene;
        scene.source = work / name;
        auto child = std::make_shared<ov::Document>();
        child->geometry.addLine({0, 0}, {100, 50}, ov::EntityStyle{});
        std::string error;
        EXPECT_TRUE(ov::drawing_save::write(*child, scene.source, &error)) << error;
        auto host = std::make_shared<ov::Document>();
        scene.registry = std::make_shared<ov::XrefRegistry>();
        scene.hostAsset = scene.registry->registerLoaded(work / ("host-" + name + ".ovbin"), host, 1);
        scene.childAsset = scene.registry->registerLoaded(scene.source, child, 1);
        EXPECT_NE(scene.hostAsset, 0u);
        EXPECT_NE(scene.childAsset, 0u);

        // The XREF block: a stand-in line as its content, the referenced file as its path.
        const std::uint64_t frame = host->geometry.addLine({0, 0}, {100, 50}, ov::EntityStyle{});
        ov::EntityStyle style = host->geometry.styleOf(frame);
        style.flags |= ov::style_flags::kComponentOnly;
        host->geometry.setStyle(frame, style);
        const std::vector<std::uint64_t> parts{frame};
        const std::uint32_t definition = host->blocks.define("SITE", parts, host->geometry, -1.0f);
        host->blocks.setDefinitionExternalReference(definition, true, false, scene.source.string());
        scene.insertA = host->blocks.instantiate(definition, kPlacement, 0, 0, "2A");
        scene.insertB = host->blocks.instantiate(definition, kPlacement, 0, 0, "2B");
        host->blocks.refreshAllBounds(host->geometry);
        for (const char* handle : {"2A", "2B"}) {
            ov::XrefPlacementEdge edge;
            edge.parentAssetId = scene.hostAsset;
            edge.childAssetId = scene.childAsset;
            edge.transform = kPlacement;
            edge.sourceHandle = handle;
            EXPECT_NE(scene.registry->addPlacement(edge), 0u);
        }
        // The drawing in the window holds its registry; the registry's own copy of it must not, or the two
        // would keep each other alive.
        ov::Document opened = *host;
        opened.xrefRegistry = scene.registry;
        EXPECT_TRUE(
            app->flows.adoptDocument(std::move(opened), work / ("host-" + name + ".ovbin"), false, std::nullopt));
        scene.tab = app->activeTabId();
        return scene;
    }
    // XREFEDIT typed with one insert selected.
    void xrefEdit(std::uint64_t insert) {
        app->document.selectedBlockInstances = {insert};
        submit("XREFEDIT");
    }
    std::size_t tabCount() const { return app->sessions.tabs.records.size(); }
    bool modified() const { return app->sessions.tabs.record(app->activeTabId())->modified(); }
    void drawLine(ov::Vec2 a, ov::Vec2 b) {
        app->document.geometry.addLine(a, b, ov::EntityStyle{});
        std::string error;
        ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    }
    // The lines of a drawing file, read back by the reader of its format.
    std::size_t linesIn(const fs::path& file) const {
        std::string error;
        if (file.extension() == ".dxf") {
            ov::ParsedDxf parsed;
            EXPECT_TRUE(ov::parseDxf(file, parsed, &error)) << error;
            std::size_t n = 0;
            for (const ov::EntityRecord& record : parsed.entities) n += record.type == "LINE";
            return n;
        }
        ov::Document doc;
        EXPECT_TRUE(ov::BinaryFormat::load(doc, file, &error)) << error;
        return doc.geometry.liveCount();
    }

    ov::testing::TempDir work{"orv-xref-tabs"};
};

TEST_F(XrefSourceTabs, XrefEditOpensTheReferencedFileOnceInATabOfItsOwn) {
    const HostScene scene = openHost("site.ovbin");
    const std::size_t before = tabCount();
    xrefEdit(scene.insertA);
    ASSERT_EQ(tabCount(), before + 1);
    const std::uint64_t tab = app->activeTabId();
    EXPECT_NE(tab, scene.tab);
    EXPECT_EQ(app->statusText, "Editing exact XREF source: site.ovbin");
    EXPECT_EQ(app->flowsState.tabTitles[tab], "XREF: site.ovbin");
    EXPECT_EQ(app->flowsState.tabSavePaths[tab], scene.source);
    EXPECT_EQ(app->flows.activeDocumentPath(), scene.source);
    EXPECT_EQ(app->sessions.tabs.record(tab)->path, scene.source);
    ASSERT_EQ(app->flowsState.xrefTabs.count(tab), 1u);
    EXPECT_EQ(app->flowsState.xrefTabs[tab].assetId, scene.childAsset);
    EXPECT_EQ(app->flowsState.xrefTabs[tab].registry.lock(), scene.registry);
    // The tab holds a copy marked as the asset's source, not the registry's own drawing.
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_EQ(app->document.xrefRegistry, nullptr);
    EXPECT_EQ(app->document.xrefOwnerRegistry.lock(), scene.registry);
    EXPECT_EQ(app->document.xrefAssetId, scene.childAsset);
    EXPECT_FALSE(modified());
    // The view fitted to the referenced drawing alone.
    const ov::ViewFit fit =
        ov::fitView(ov::Aabb2{0, 0, 100, 50}, app->layout().canvas.width, app->layout().canvas.height, 0.9);
    ASSERT_TRUE(fit.ok);
    EXPECT_DOUBLE_EQ(app->canvasState.zoom, fit.scale);
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.x, fit.center.x);
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.y, fit.center.y);
    EXPECT_FALSE(app->canvasState.gridVisible);

    // The other insert of the same drawing returns to that tab; nothing new opens.
    app->flows.switchToTab(scene.tab);
    xrefEdit(scene.insertB);
    EXPECT_EQ(tabCount(), before + 1);
    EXPECT_EQ(app->activeTabId(), tab);
    EXPECT_EQ(app->statusText, "Active tab: XREF: site.ovbin");

    // A closed source tab is forgotten: the next XREFEDIT opens a new one.
    app->flows.closeTabNow(tab);
    EXPECT_EQ(app->flowsState.xrefTabs.count(tab), 0u);
    ASSERT_EQ(app->activeTabId(), scene.tab);
    xrefEdit(scene.insertB);
    EXPECT_EQ(tabCount(), before + 1);
    EXPECT_NE(app->activeTabId(), tab);
    EXPECT_EQ(app->flowsState.xrefTabs.count(app->activeTabId()), 1u);
}

TEST_F(XrefSourceTabs, EachRefusalSaysWhyAndOpensNothing) {
    struct Case {
        const char* what;
        // Breaks the scene and gives the insert to open.
        std::function<std::uint64_t(HostScene&, ov::Document&)> prepare;
        bool typed;  // through XREFEDIT, else straight to the tab opening
        const char* status;
    } cases[] = {
        {"no registry",
         [](HostScene& s, ov::Document& doc) {
             doc.xrefRegistry.reset();
             doc.xrefOwnerRegistry.reset();
             return s.insertA;
         },
         false, "XREFEDIT: XREF source registry is unavailable"},
        {"no such insert", [](HostScene&, ov::Document&) { return std::uint64_t{999999}; }, false,
         "XREFEDIT: XREF INSERT source handle is unavailable"},
        {"insert without handle",
         [](HostScene& s, ov::Document& doc) {
             return doc.blocks.instantiate(doc.blocks.instance(s.insertA)->definitionId, kPlacement, 0, 0, "");
         },
         true, "XREFEDIT: XREF INSERT source handle is unavailable"},
        {"plain block",
         [](HostScene&, ov::Document& doc) {
             const std::vector<std::uint64_t> parts{doc.geometry.addLine({0, 0}, {1, 1}, ov::EntityStyle{})};
             return doc.blocks.instantiate(doc.blocks.define("DOOR", parts), {}, 0, 0, "3C");
         },
         false, "XREFEDIT: Selected INSERT is not an XREF"},
        {"handle without placement",
         [](HostScene& s, ov::Document& doc) {
             return doc.blocks.instantiate(doc.blocks.instance(s.insertA)->definitionId, kPlacement, 0, 0, "9Z");
         },
         true, "XREFEDIT: XREF source INSERT handle has no exact placement match"},
        {"two placements for one handle",
         [](HostScene& s, ov::Document&) {
             // The graph itself refuses this; a registry built elsewhere may still hold it.
             ov::XrefPlacementEdge twin = *s.registry->graph.placementBySourceHandle(s.hostAsset, "2A");
             twin.id = 77;
             s.registry->graph.placements.push_back(twin);
             return s.insertA;
         },
         true, "XREFEDIT: XREF source INSERT handle has no exact placement match"},
        {"unloaded drawing",
         [](HostScene& s, ov::Document&) {
             s.registry->unload(s.childAsset);
             return s.insertA;
         },
         true, "XREFEDIT: XREF source is unloaded or missing"},
        {"drawing without path",
         [](HostScene& s, ov::Document&) {
             s.registry->asset(s.childAsset)->path.clear();
             return s.insertA;
         },
         true, "XREFEDIT: XREF source is unloaded or missing"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostScene scene = openHost("site" + std::to_string(n++) + ".ovbin");
        const std::uint64_t insert = c.prepare(scene, app->document);
        const std::size_t tabs = tabCount();
        const std::uint64_t serial = scene.registry->asset(scene.childAsset)->serial;
        if (c.typed)
            xrefEdit(insert);
        else
            app->flows.openXrefSourceTab(insert);
        EXPECT_EQ(app->statusText, c.status);
        EXPECT_EQ(tabCount(), tabs);
        EXPECT_EQ(app->activeTabId(), scene.tab);
        EXPECT_EQ(app->document.pendingXrefSource, 0u);
        EXPECT_EQ(scene.registry->asset(scene.childAsset)->serial, serial);
        EXPECT_TRUE(app->flowsState.xrefTabs.empty());
    }
}

TEST_F(XrefSourceTabs, SavingPublishesTheFileInItsFormatAndRefreshesTheHosts) {
    for (const char* name : {"site.ovbin", "site.dxf"}) {
        SCOPED_TRACE(name);
        const HostScene scene = openHost(name);
        const std::optional<ov::Aabb2> hostBounds = ov::visibleGeometryBoundsImpl(app->document, false);
        ASSERT_TRUE(hostBounds);
        xrefEdit(scene.insertA);
        const std::uint64_t tab = app->activeTabId();
        ASSERT_EQ(app->flowsState.xrefTabs.count(tab), 1u);
        const std::string written = ov::testing::readWhole(scene.source);

        // Unsaved edits stay in the tab: the file, the registry's drawing and the host are as they were.
        drawLine({0, 0}, {4000, 3000});
        ASSERT_TRUE(modified());
        const std::shared_ptr<ov::Document> loaded = scene.registry->document(scene.childAsset);
        EXPECT_EQ(loaded->geometry.liveCount(), 1u);
        EXPECT_EQ(scene.registry->asset(scene.childAsset)->serial, 1u);
        EXPECT_EQ(ov::testing::readWhole(scene.source), written);
        app->flows.switchToTab(scene.tab);
        const std::optional<ov::Aabb2> unchanged = ov::visibleGeometryBoundsImpl(app->document, false);
        ASSERT_TRUE(unchanged);
        EXPECT_EQ(unchanged->maxX, hostBounds->maxX);
        EXPECT_EQ(unchanged->maxY, hostBounds->maxY);

        app->flows.switchToTab(tab);
        press('s', ControlMask);
        EXPECT_EQ(app->statusText, "XREF source saved; linked hosts refreshed");
        EXPECT_FALSE(modified());
        EXPECT_EQ(linesIn(scene.source), 2u);
        EXPECT_EQ(ov::drawing_save::formatFor(scene.source) == ov::drawing_save::Format::Dxf,
                  ov::testing::readWhole(scene.source).find("SECTION") != std::string::npos);
        EXPECT_EQ(scene.registry->asset(scene.childAsset)->serial, 2u);
        const std::shared_ptr<ov::Document> published = scene.registry->document(scene.childAsset);
        EXPECT_NE(published, loaded);
        EXPECT_EQ(published->geometry.liveCount(), 2u);
        EXPECT_EQ(published->xrefAssetId, scene.childAsset);
        EXPECT_EQ(published->xrefRegistry, nullptr);
        EXPECT_EQ(app->sessions.tabs.record(tab)->title, ov::DocumentSessionController::titleForPath(name, L""));
        EXPECT_EQ(app->flowsState.tabTitles[tab], std::string("XREF: ") + name);
        // The host now shows the new line where its placement puts it.
        app->flows.switchToTab(scene.tab);
        const std::optional<ov::Aabb2> refreshed = ov::visibleGeometryBoundsImpl(app->document, false);
        ASSERT_TRUE(refreshed);
        EXPECT_DOUBLE_EQ(refreshed->maxX, 5000.0);
        EXPECT_DOUBLE_EQ(refreshed->maxY, 3000.0);

        // The tab stays a source tab: a second edit publishes again, here through the close that asks to
        // save first, which ends once the save has succeeded.
        app->flows.switchToTab(tab);
        drawLine({0, 0}, {-10, -10});
        app->flows.closeTabFromStrip(tab);
        ASSERT_TRUE(app->flowsState.quitPromptOpen);
        press('s');
        EXPECT_EQ(app->sessions.tabs.record(tab), nullptr);
        EXPECT_EQ(app->flowsState.xrefTabs.count(tab), 0u);
        EXPECT_EQ(app->flowsState.pendingCloseTabId, 0u);
        EXPECT_EQ(linesIn(scene.source), 3u);
        EXPECT_EQ(scene.registry->asset(scene.childAsset)->serial, 3u);
    }
}

TEST_F(XrefSourceTabs, QuittingPublishesAChangedSourceTabInsteadOfAskingForAName) {
    const HostScene scene = openHost("site.dxf");
    xrefEdit(scene.insertA);
    drawLine({0, 0}, {7, 7});
    app->flows.requestQuit();
    ASSERT_TRUE(app->flowsState.quitPromptOpen);
    app->flows.respondQuit(1);
    EXPECT_FALSE(app->flowsState.fileChooser.running());
    EXPECT_TRUE(app->flowsState.quitRequested);
    EXPECT_EQ(linesIn(scene.source), 2u);
}

TEST_F(XrefSourceTabs, AFailedPublicationWritesAndReloadsNothing) {
    struct Case {
        const char* what;
        std::function<void(HostScene&, ov::app::XrefTabBinding&)> breakIt;
        const char* status;
    } cases[] = {
        {"registry gone",
         [](HostScene&, ov::app::XrefTabBinding& binding) {
             // The registry the tab was bound to no longer exists.
             binding.registry = std::make_shared<ov::XrefRegistry>();
         },
         "XREF SAVE failed: XREF registry expired"},
        {"asset without path",
         [](HostScene& s, ov::app::XrefTabBinding&) { s.registry->asset(s.childAsset)->path.clear(); },
         "XREF SAVE failed: XREF source path unavailable"},
        {"file cannot be replaced",
         [](HostScene& s, ov::app::XrefTabBinding&) {
             fs::remove(s.source);
             fs::create_directory(s.source);
         },
         "XREF SAVE failed: cannot replace something that is not a regular file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostScene scene = openHost("site" + std::to_string(n++) + ".ovbin");
        xrefEdit(scene.insertA);
        const std::uint64_t tab = app->activeTabId();
        drawLine({0, 0}, {9, 9});
        const std::string written = ov::testing::readWhole(scene.source);
        const std::shared_ptr<ov::Document> loaded = scene.registry->document(scene.childAsset);
        c.breakIt(scene, app->flowsState.xrefTabs.at(tab));
        press('s', ControlMask);
        EXPECT_EQ(app->statusText, c.status);
        EXPECT_TRUE(modified());
        EXPECT_EQ(app->activeTabId(), tab);
        EXPECT_EQ(scene.registry->asset(scene.childAsset)->serial, 1u);
        EXPECT_EQ(scene.registry->document(scene.childAsset), loaded);
        if (fs::is_regular_file(scene.source)) {
            EXPECT_EQ(ov::testing::readWhole(scene.source), written);
        }
    }
}

TEST_F(XrefSourceTabs, PublishingAPlainTabIsRefused) {
    std::string error;
    EXPECT_FALSE(app->flows.publishXrefTab(&error));
    EXPECT_EQ(error, "not an XREF source tab");
    EXPECT_FALSE(app->flows.publishXrefTab(nullptr));
}

}  // namespace
}  // namespace ov::app_test
