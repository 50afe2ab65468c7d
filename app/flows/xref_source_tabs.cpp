// Tabs on the source drawing of an XREF: finding the file behind a selected insert, opening an independent
// copy of it in a tab bound to its registry asset, and publishing that tab back to the file and to every
// drawing that places it.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "app/flows/flows.h"
#include "app/flows/xref_source.h"
#include "core/document/document_compiler.h"
#include "core/document/view_fitting.h"
#include "core/drawing/xref_domain.h"
#include "export/plot/drawing_save.h"

using ov::app::Flows;

namespace fs = std::filesystem;

namespace ov::xref_source {

std::optional<Binding> resolve(const Document& host, std::uint64_t insertId, std::string* error) {
    auto fail = [error](const char* text) -> std::optional<Binding> {
        if (error) *error = text;
        return std::nullopt;
    };
    // A copy rebuilt from an undo step holds its registry directly; either way it is the same registry.
    std::shared_ptr<XrefRegistry> registry = host.xrefOwnerRegistry.lock();
    if (!registry) registry = host.xrefRegistry;
    if (!registry) return fail("XREF source registry is unavailable");
    const BlockInstance* insert = host.blocks.instance(insertId);
    if (!insert || insert->handle.empty()) return fail("XREF INSERT source handle is unavailable");
    const BlockDefinition* definition = host.blocks.definition(insert->definitionId);
    if (!definition || !definition->externalReference) return fail("Selected INSERT is not an XREF");
    // The graph answers the first placement of a handle; one handle on two placements names neither.
    std::size_t matches = 0;
    for (const XrefPlacementEdge* edge : registry->graph.placementsFrom(host.xrefAssetId))
        if (edge->sourceHandle == insert->handle) ++matches;
    const XrefPlacementEdge* placement = registry->graph.placementBySourceHandle(host.xrefAssetId, insert->handle);
    if (matches != 1 || !placement) return fail("XREF source INSERT handle has no exact placement match");
    const XrefDocumentAsset* asset = registry->asset(placement->childAssetId);
    std::shared_ptr<Document> document = registry->document(placement->childAssetId);
    if (!asset || !document || asset->path.empty()) return fail("XREF source is unloaded or missing");
    const std::uint64_t assetId = asset->id;
    fs::path path = asset->path;
    return Binding{std::move(registry), assetId, std::move(document), std::move(path)};
}

}  // namespace ov::xref_source

namespace {

// A copy that stands for an asset of a registry: no registry of its own, only the way back to the one it
// came from.
void markAsSourceOf(ov::Document& copy, const std::shared_ptr<ov::XrefRegistry>& registry, std::uint64_t assetId) {
    copy.xrefRegistry.reset();
    copy.xrefOwnerRegistry = registry;
    copy.xrefAssetId = assetId;
}

}  // namespace

void Flows::openXrefSourceTab(std::uint64_t insertId) {
    std::string error;
    const std::optional<ov::xref_source::Binding> binding = ov::xref_source::resolve(host.document, insertId, &error);
    if (!binding) {
        host.statusText = "XREFEDIT: " + error;
        host.draw(false);
        return;
    }
    // One asset is edited in one tab at most.
    for (const auto& [tab, bound] : flowsState.xrefTabs) {
        if (bound.assetId != binding->assetId || bound.registry.lock() != binding->registry) continue;
        if (!host.sessions.tabs.record(tab)) continue;
        return switchToTab(tab);
    }
    // An independent copy through a checkpoint: edits in the tab reach no host before they are published.
    ov::RevisionCheckpoint checkpoint;
    if (!ov::DocumentCompiler::capture(*binding->document, checkpoint, &error)) {
        host.statusText = "XREF source snapshot failed: " + error;
        host.draw(false);
        return;
    }
    checkpoint.label = "XREF source open";
    ov::Document copy;
    if (!ov::DocumentCompiler::compile(checkpoint, copy, &error)) {
        host.statusText = "XREF source compile failed: " + error;
        host.draw(false);
        return;
    }
    markAsSourceOf(copy, binding->registry, binding->assetId);

    ov::DocumentTabViewState fitted{1.0, ov::Vec2{0.0, 0.0}, false};
    if (const std::optional<ov::Aabb2> bounds = ov::visibleGeometryBoundsImpl(copy, false)) {
        const ov::ViewFit fit = ov::fitView(*bounds, host.layout().canvas.width, host.layout().canvas.height, 0.9);
        if (fit.ok) {
            fitted.center = fit.center;
            fitted.scale = fit.scale;
        }
    }

    host.prepareDocumentTransition();
    const std::string name = binding->sourcePath.filename().string();
    const std::uint64_t id =
        host.sessions.open(std::move(copy), ov::DocumentSessionController::titleForPath(binding->sourcePath, L""),
                           binding->sourcePath, canvas.currentView(), fitted, "XREF source open", &error);
    if (id == 0) {
        host.statusText = "XREF tab open failed: " + error;
        host.draw(false);
        return;
    }
    flowsState.xrefTabs[id] = XrefTabBinding{binding->registry, binding->assetId};
    flowsState.tabTitles[id] = "XREF: " + name;
    flowsState.tabSavePaths[id] = binding->sourcePath;
    setActiveDocumentPath(binding->sourcePath);
    restoreTabView(fitted);
    host.statusText = "Editing exact XREF source: " + name;
    host.draw(false);
}

bool Flows::publishXrefTab(std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const std::uint64_t tab = host.activeTabId();
    const auto bound = flowsState.xrefTabs.find(tab);
    if (bound == flowsState.xrefTabs.end()) return fail("not an XREF source tab");
    // Held until the call returns.
    const std::shared_ptr<ov::XrefRegistry> registry = bound->second.registry.lock();
    if (!registry) return fail("XREF registry expired");
    const std::uint64_t assetId = bound->second.assetId;
    const ov::XrefDocumentAsset* asset = registry->asset(assetId);
    if (!asset || asset->path.empty()) return fail("XREF source path unavailable");
    const fs::path path = asset->path;

    std::string message;
    ov::RevisionCheckpoint checkpoint;
    if (!ov::DocumentCompiler::capture(host.document, checkpoint, &message)) return fail(message);
    checkpoint.label = "Published XREF source";
    auto copy = std::make_shared<ov::Document>();
    if (!ov::DocumentCompiler::compile(checkpoint, *copy, &message)) return fail(message);
    markAsSourceOf(*copy, registry, assetId);
    // The file first: a refused write changes nothing, and the hosts only ever show what is on disk.
    if (!ov::drawing_save::write(host.document, path, &message)) return fail(message);
    if (!registry->reload(assetId, std::move(copy))) return fail("XREF source reload failed");

    flowsState.tabSavePaths[tab] = path;
    setActiveDocumentPath(path);
    host.sessions.markSaved(path, ov::DocumentSessionController::titleForPath(path, L""));
    return true;
}
