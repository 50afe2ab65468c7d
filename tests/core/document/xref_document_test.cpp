// The reference model, placed views and layout viewports working on whole documents.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "core/document/document.h"
#include "core/document/layout_viewport_document.h"
#include "core/document/xref_instance_clips.h"
#include "core/drawing/linked_document_registry.h"
#include "core/drawing/xref_domain.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Drives the reference and linked-document registries, instance clips and layout viewports through
// whole Document objects, where state is spread over several owners. A registry gives an asset an
// id and a serial, while the document it loads points back through xrefAssetId and a weak
// xrefOwnerRegistry, so the checks read both ends after a change. The clip tests start from
// HostWithReference, whose block instance and placement edge must carry equal clips while the
// registry lives. Ids stay stable across unload and reload, and the serial is what tells a user
// that the content moved on.
TEST(XrefRegistryDocumentTest, RegisterLoadedKeysByFileAndLinksTheDocumentBack) {
    testing::TempDir tree;
    const fs::path a = tree.file("refs/a.dwg");
    const fs::path hard = tree.path() / "refs/hard.dwg";
    // Two directory entries for one file: the paths differ as text, so only a lookup by file
    // identity can find the same asset for both.
    fs::create_hard_link(a, hard);
    auto registry = std::make_shared<XrefRegistry>();
    auto first = std::make_shared<Document>();
    auto second = std::make_shared<Document>();
    auto own = std::make_shared<XrefRegistry>();
    // The second document arrives with a registry of its own, to show below that registration sets
    // its asset id without replacing that registry.
    second->xrefRegistry = own;

    // A serial of 0 is raised to 1, so a registered asset does not start at 0.
    const std::uint64_t id = registry->registerLoaded(a, first, 0);
    ASSERT_EQ(id, 1u);
    EXPECT_EQ(registry->asset(id)->serial, 1u);
    EXPECT_EQ(first->xrefAssetId, id);
    EXPECT_EQ(first->xrefOwnerRegistry.lock(), registry);

    // Registering through the other path replaces path, serial and document in the existing asset.
    // Id 1 stays, so whatever refers to the asset by id now sees the second document.
    EXPECT_EQ(registry->registerLoaded(hard, second, 9), id);
    ASSERT_EQ(registry->assets.size(), 1u);
    EXPECT_EQ(registry->asset(id)->path, hard);
    EXPECT_EQ(registry->asset(id)->serial, 9u);
    EXPECT_EQ(registry->document(id), second);
    EXPECT_EQ(second->xrefAssetId, id);
    EXPECT_EQ(second->xrefRegistry, own);  // registering keeps a registry of its own

    // A null document and an empty path are both refused with id 0, and neither leaves an empty
    // asset behind.
    EXPECT_EQ(registry->registerLoaded(tree.path() / "b.dwg", nullptr, 1), 0u);
    EXPECT_EQ(registry->registerLoaded({}, std::make_shared<Document>(), 1), 0u);
    EXPECT_EQ(registry->assets.size(), 1u);

    // Made unavailable, the asset drops its document but keeps its id.
    EXPECT_EQ(registry->registerUnavailable(a, static_cast<XrefAssetState>(3)), id);
    EXPECT_EQ(registry->document(id), nullptr);
    EXPECT_EQ(registry->asset(id)->serial, 9u);
}

TEST(XrefRegistryDocumentTest, UnloadAndReload) {
    auto registry = std::make_shared<XrefRegistry>();
    auto doc = std::make_shared<Document>();
    // The path need not exist on disk: registration, lookup by path and reload all work here
    // without a file.
    const std::uint64_t id = registry->registerLoaded("/orv-nowhere/a.dwg", doc, 4);
    ASSERT_TRUE(registry->unload(id));
    EXPECT_EQ(registry->document(id), nullptr);
    // Unloading drops the document only. The path still leads to the same id, which is what lets a
    // later reload restore it.
    EXPECT_EQ(registry->find("/orv-nowhere/a.dwg"), id);
    EXPECT_FALSE(registry->reload(id, nullptr));
    EXPECT_EQ(registry->asset(id)->state, XrefAssetState::Unloaded);
    // The serial went from 4 to 5 on unload, and the refused reload with a null document did not
    // advance it. The successful one below makes it 6.
    EXPECT_EQ(registry->asset(id)->serial, 5u);
    EXPECT_FALSE(registry->reload(99, doc));

    auto fresh = std::make_shared<Document>();
    fresh->xrefRegistry = std::make_shared<XrefRegistry>();
    ASSERT_TRUE(registry->reload(id, fresh));
    EXPECT_EQ(registry->document(id), fresh);
    EXPECT_EQ(registry->asset(id)->serial, 6u);
    EXPECT_EQ(fresh->xrefAssetId, id);
    EXPECT_EQ(fresh->xrefOwnerRegistry.lock(), registry);
    EXPECT_EQ(fresh->xrefRegistry, nullptr);  // a reloaded reference keeps no registry of its own
}

TEST(XrefRegistryDocumentTest, ReloadingTheRegistrysOwnerDoesNotPullItAway) {
    auto host = std::make_shared<Document>();
    host->xrefRegistry = std::make_shared<XrefRegistry>();
    // A raw pointer is used because a second shared_ptr would keep the registry alive and defeat
    // the point of the test.
    XrefRegistry* registry = host->xrefRegistry.get();
    const std::uint64_t id = registry->registerLoaded("/orv-nowhere/host.dwg", std::make_shared<Document>(), 1);
    // The host is the registry's only owner; reload drops the host's hold on it during the call.
    EXPECT_TRUE(registry->reload(id, host));
    EXPECT_EQ(host->xrefRegistry, nullptr);
    // The weak link has expired, so the registry was destroyed once the call finished; the raw
    // pointer above must not be used from here on.
    EXPECT_TRUE(host->xrefOwnerRegistry.expired());
}

TEST(LinkedDocumentRegistryDocumentTest, RegisteringAgainReloadsUnderTheSameId) {
    testing::TempDir tree;
    const fs::path plain = tree.file("refs/a.dwg");
    // The directory has to exist so that the path with sub/.. below can be resolved on the file
    // system.
    fs::create_directories(tree.path() / "refs/sub");
    auto registry = std::make_shared<LinkedDocumentRegistry>();
    auto first = std::make_shared<Document>();
    auto second = std::make_shared<Document>();

    const std::uint64_t id = registry->registerLoaded(tree.path() / "refs/sub/../a.dwg", first, 0);
    ASSERT_EQ(id, 1u);
    EXPECT_EQ(registry->asset(id)->serial, 1u);
    // The key is the cleaned path: refs/sub/../a.dwg and refs/a.dwg give the same key, hence the
    // same asset when the plain path is registered later.
    EXPECT_EQ(registry->asset(id)->key, plain.generic_string());

    MViewStore views;
    const std::uint64_t view = views.add({});
    // Binding records the serial current at this moment, which is 1.
    ASSERT_TRUE(views.bindSource(view, id, registry->asset(id)->serial));

    EXPECT_EQ(registry->registerLoaded(plain, second, 5), id);
    EXPECT_EQ(registry->assets.size(), 1u);
    EXPECT_EQ(registry->document(id), second);
    EXPECT_EQ(registry->asset(id)->path, plain);
    // Touching returns success together with the new serial: registered again at 5, now 6.
    EXPECT_EQ(registry->touch(id), (std::pair<bool, std::uint64_t>{true, 6}));
    // The view stays bound to the asset, now showing the new document, until it is bound again.
    EXPECT_EQ(views.view(view)->sourceAsset, id);
    // The view still holds serial 1 while the asset is at 6, and this difference is how an
    // outdated view can be recognised.
    EXPECT_NE(views.view(view)->sourceSerial, registry->asset(id)->serial);
    EXPECT_EQ(registry->registerLoaded({}, second, 1), 0u);
    EXPECT_EQ(registry->find(tree.path() / "refs/b.dwg"), 0u);
}

// A host drawing with a reference instance whose INSERT is mirrored by a placement edge.
struct HostWithReference {
    std::shared_ptr<Document> host = std::make_shared<Document>();
    std::uint64_t instance = 0;
    std::uint64_t edge = 0;
    std::uint32_t refDef = 0;

    HostWithReference() {
        const std::uint64_t line = host->geometry.addLine({0, 0}, {10, 5}, EntityStyle{});
        // The negative clearance is not stored; the definition keeps its default value.
        refDef = host->blocks.define("REF", std::span(&line, 1), host->geometry, -1.0f);
        host->blocks.setDefinitionExternalReference(refDef, true, false, "/orv-nowhere/ref.dwg");
        instance = host->blocks.instantiate(refDef, {}, 0, 0, "2B");
        host->xrefRegistry = std::make_shared<XrefRegistry>();
        // The document is the root of its own reference tree, so its weak owner link points at the
        // registry it owns. The link expires when the last shared_ptr goes.
        host->xrefOwnerRegistry = host->xrefRegistry;
        XrefPlacementEdge e;
        e.childAssetId = host->xrefRegistry->registerLoaded("/orv-nowhere/ref.dwg", std::make_shared<Document>(), 1);
        // The same handle as the instance above. Together with the child asset it is all the edge
        // is given to identify its INSERT, so changing one handle alone would separate the two.
        e.sourceHandle = "2B";
        edge = host->xrefRegistry->addPlacement(e);
    }
};

TEST(XrefInstanceClipDocumentTest, ClipOfAHostInstanceReachesItsPlacementEdge) {
    HostWithReference h;
    ASSERT_NE(h.edge, 0u);
    const Vec2 square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    ASSERT_TRUE(storeXrefInstanceClipLocal(*h.host, h.instance, true, false, square));
    const XrefPlacementEdge& e = *h.host->xrefRegistry->graph.placement(h.edge);
    EXPECT_EQ(e.clip.state, 1);
    EXPECT_EQ(e.clip.revision, 1u);
    // The points are stored on both sides, so the drawing's instance and the reference graph have
    // to agree after a change.
    EXPECT_EQ(h.host->blocks.instanceClip(h.instance)->points, e.clip.points);
    ASSERT_TRUE(toggleXrefInstanceClipInverted(*h.host, h.instance));
    EXPECT_TRUE(h.host->xrefRegistry->graph.placement(h.edge)->clip.inverted);
    ASSERT_TRUE(setXrefInstanceClipEnabled(*h.host, h.instance, false));
    // Each successful change counts once: storing gives revision 1, inverting 2 and disabling 3.
    EXPECT_EQ(h.host->xrefRegistry->graph.placement(h.edge)->clip.revision, 3u);
    EXPECT_EQ(h.host->blocks.instanceClip(h.instance)->state, 0);

    // Once the registry has gone, the instance alone holds the clip.
    Document copy = *h.host;
    copy.xrefRegistry.reset();
    // Copying the document copied its shared_ptr too, so both holders must let go before the weak
    // owner link expires.
    h.host->xrefRegistry.reset();
    ASSERT_TRUE(copy.xrefOwnerRegistry.expired());
    ASSERT_TRUE(storeXrefInstanceClipLocal(copy, copy.blocks.instances[0].id, true, true, square));
    EXPECT_TRUE(copy.blocks.instanceClip(h.instance)->inverted);
}

TEST(XrefInstanceClipDocumentTest, SelectAllReplacesTheSelection) {
    HostWithReference h;
    Document& doc = *h.host;
    const std::uint64_t plain = doc.blocks.instantiate(doc.blocks.define("PLAIN", {}), {}, 0, 0, "");
    // All three kinds of selection are filled first, so the result shows that selecting placements
    // replaces them and does not add to them.
    doc.selectedEntities = {1};
    doc.selectedBlockInstances = {plain};
    doc.selectedImported.push_back({});
    EXPECT_EQ(selectAllXrefPlacements(doc), 1u);
    EXPECT_EQ(doc.selectedBlockInstances, (std::vector<std::uint64_t>{h.instance}));
    EXPECT_TRUE(doc.selectedEntities.empty());
    EXPECT_TRUE(doc.selectedImported.empty());
    EXPECT_TRUE(blockInstanceIsExternalReference(doc, h.instance));
    EXPECT_TRUE(defaultXrefEditClip(doc, h.instance).valid);

    doc.selectedEntities = {1};
    doc.isolationActive = true;  // with nothing isolated, nothing is selectable
    EXPECT_EQ(selectAllXrefPlacements(doc), 0u);
    // Finding nothing still clears the old selection; the instance selected by the first call is
    // gone as well.
    EXPECT_TRUE(doc.selectedBlockInstances.empty());
    EXPECT_TRUE(doc.selectedEntities.empty());
}

TEST(LayoutViewportDocumentTest, ViewportsMadeAndStoredInARow) {
    Document doc;
    doc.workingPlane.origin = {10, 20};
    // The paper starts at the working plane's origin and measures 420 by 297: 10 + 420 = 430 and
    // 20 + 297 = 317.
    EXPECT_EQ(layoutPaperBounds(doc), (Aabb2{10, 20, 430, 317}));
    doc.layoutViewports.push_back(makeRectangularLayoutViewport(doc, {0, 0}, {100, 50}));
    // The first viewport must already be in the document when the second is made, because id and
    // status are derived from the viewports present. Made together beforehand, the two could not
    // be told apart by number.
    doc.layoutViewports.push_back(makeRectangularLayoutViewport(doc, {100, 0}, {200, 50}));
    EXPECT_EQ(doc.layoutViewports[0].id, 1u);
    EXPECT_EQ(doc.layoutViewports[1].id, 2u);
    EXPECT_EQ(doc.layoutViewports[0].status, 1);
    EXPECT_EQ(doc.layoutViewports[1].status, 2);
    // The view height equals the paper height of the rectangle, from y 0 to 50.
    EXPECT_EQ(doc.layoutViewports[0].viewHeight, 50);
    EXPECT_EQ(findLayoutViewport(doc, "2"), &doc.layoutViewports[1]);
    EXPECT_EQ(nextLayoutViewportId(doc), 3u);

    doc.geometry.addLine({0, 0}, {200, 50}, EntityStyle{});
    const LayoutViewport fit = makeFitLayoutViewport(doc);
    EXPECT_EQ(layoutViewportPaperBounds(fit), layoutPaperBounds(doc));
    // The centre is the middle of the model bounds, (0 + 200) / 2 and (0 + 50) / 2, while the
    // paper rectangle is the whole sheet.
    EXPECT_EQ(fit.viewCenter, (Vec2{100, 25}));
    EXPECT_EQ(layoutModelBounds(doc), (Aabb2{0, 0, 200, 50}));

    LayoutViewport out;
    std::string message;
    // The entity is the open line added above, which encloses nothing and so cannot bound a
    // viewport.
    EXPECT_FALSE(makeObjectLayoutViewport(doc, 1, out, &message));
    EXPECT_EQ(message, "MVIEW Object requires a closed polyline/curve/surface boundary");
    const Vec2 triangle[] = {{0, 0}, {10, 0}, {5, 5}};
    EXPECT_EQ(makePolygonalLayoutViewport(doc, triangle).clipPolygon.size(), 3u);
}

}  // namespace
}  // namespace ov
