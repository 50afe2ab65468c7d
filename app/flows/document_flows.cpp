// Opening drawings by path, adopting them as tabs, and the program folder.

#include "app/flows/flows.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "app/flows/program_resources.h"
#include "app/flows/recent_paths.h"
#include "app/flows/recent_preview.h"
#include "core/document/autosave.h"
#include "core/document/binary_format.h"
#include "core/document/view_fitting.h"
#include "exchange/artwork_import.h"
#include "exchange/svg_io.h"
#include "exchange/three_dm_io.h"

using ov::app::Flows;

namespace fs = std::filesystem;

namespace {

std::wstring widen(const std::string& utf8) {
    // Tab titles are wide; the path's own name decoding lives with the session controller.
    return ov::DocumentSessionController::titleForPath(fs::path(utf8), L"");
}

// 5. The exchange formats import into a fresh drawing; a failure leaves every tab as it was.
void importExchangeFile(Flows& flows, const fs::path& path, const std::string& ext) {
    ov::Document imported;
    std::string error;
    ov::ThreeDmImportReport threeDm;
    bool ok = false;
    if (ext == ".3dm") {
        ok = flows.runBusyOperation("Importing all Rhino model objects...", error, [&](std::string* message) {
            return ov::ThreeDmIO::importFile(imported, path, ov::ThreeDmOptions{}, &threeDm, message);
        });
    } else if (ext == ".svg") {
        ok = flows.runBusyOperation("Importing SVG...", error, [&](std::string* message) {
            ov::SvgImportReport report;
            return ov::SvgIO::importFile(imported, path, &report, message);
        });
    } else {
        ok = flows.runBusyOperation("Importing PDF/AI...", error, [&](std::string* message) {
            ov::ArtworkImportReport report;
            return ov::ArtworkImport::importFile(imported, path, &report, message);
        });
    }
    if (!ok) {
        flows.host.statusText = "OPEN import failed: " + error;
        flows.host.draw(false);
        return;
    }
    if (!flows.adoptDocument(std::move(imported), path, true, std::nullopt)) return;
    flows.host.statusText = "Imported " + path.filename().string();
    if (ext == ".3dm")
        flows.host.statusText += " · " + std::to_string(threeDm.instances) + " blocks/compound objects, " +
                                 std::to_string(threeDm.wireframeProxies) + " XY wireframe proxies, " +
                                 std::to_string(threeDm.unsupported) + " unsupported";
    flows.host.draw(false);
}

}  // namespace

fs::path Flows::executableDirectory() const { return ov::linux_ui::programFolder(); }

std::size_t Flows::loadBundledLineTypes() {
    return ov::linux_ui::loadLineTypeFolder(executableDirectory() / "assets" / "cad" / "linetypes");
}

void Flows::openDocumentPath(const fs::path& path) {
    // 1. An open hides the last CAD import's notice and forgets its report.
    dismissCadNotice();
    flowsState.cadNoticeReportPath.clear();
    flowsState.cadNoticeText.clear();
    flowsState.cadNoticeDetail.clear();
    // 2. Only a regular file is read: asked before anything opens it, so a FIFO, a device or a folder behind
    // the name (links followed) never reaches a reader.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) {
        host.statusText = "OPEN: source is not a regular file: " + path.string();
        host.draw(false);
        return;
    }
    // 3.
    const std::string ext = ov::linux_ui::lowerFileExtension(path);
    if (ext == ".dwg" || ext == ".dxf") return beginCadImport(path);
    if (ext == ".3dm" || ext == ".svg" || ext == ".pdf" || ext == ".ai") return importExchangeFile(*this, path, ext);
    if (ext != ".ovbin") {
        host.statusText = "OPEN supports DWG, DXF, OVBIN, 3DM, SVG, PDF and AI";
        host.draw(false);
        return;
    }
    // 4.
    ov::Document loaded;
    std::string error;
    const bool ok = runBusyOperation("Opening Orvaline document...", error, [&loaded, &path](std::string* message) {
        return ov::BinaryFormat::load(loaded, path, message);
    });
    if (!ok) {
        host.statusText = "OPEN failed: " + error;
        host.draw(false);
        return;
    }
    if (!adoptDocument(std::move(loaded), path, false, std::nullopt)) return;
    // An opened snapshot becomes an ordinary drawing: without its marker, pruning never deletes it.
    const fs::path root = flowsState.autosave ? flowsState.autosave->root : ov::autosave::storageRoot();
    if (ov::autosave::isManagedBackup(path, root)) {
        std::error_code ec;
        fs::remove(ov::autosave::markerFor(path), ec);
    }
    host.statusText = "Opened " + path.filename().string();
    // The scene was just put in front (and may still be painted between events): only the status is new.
    host.draw(true);
}

bool Flows::adoptDocument(ov::Document adopted, const fs::path& source, bool imported,
                          std::optional<ov::Aabb2> bounds) {
    // 1. The view fitted to the drawing.
    std::optional<ov::Aabb2> box = bounds;
    if (!box || box->minX > box->maxX || box->minY > box->maxY) box = ov::visibleGeometryBoundsImpl(adopted, false);
    ov::DocumentTabViewState fitted{1.0, ov::Vec2{0.0, 0.0}, false};
    if (box && box->minX <= box->maxX && box->minY <= box->maxY && std::isfinite(box->minX) &&
        std::isfinite(box->minY) && std::isfinite(box->maxX) && std::isfinite(box->maxY) &&
        host.layout().canvas.width >= 1 && host.layout().canvas.height >= 1) {
        fitted.center = ov::Vec2{(box->minX + box->maxX) * 0.5, (box->minY + box->maxY) * 0.5};
        const double zx = 0.9 * host.layout().canvas.width / std::max(box->maxX - box->minX, 1.0);
        const double zy = 0.9 * host.layout().canvas.height / std::max(box->maxY - box->minY, 1.0);
        fitted.scale = std::clamp(std::min(zx, zy), 1e-12, 1e4);
    }
    // 2. The document transition: the running command ends and nothing cached survives the swap.
    host.prepareDocumentTransition();
    canvas.invalidateSnapState();
    // 3-4. The new tab.
    const std::string name = source.filename().string();
    std::string error;
    const std::uint64_t id = host.sessions.open(std::move(adopted), widen(name), imported ? fs::path{} : source,
                                                canvas.currentView(), fitted, "Opened: " + name, &error);
    if (id == 0) {
        host.statusText = "Document import succeeded, but new tab failed: " + error;
        host.draw(false);
        return false;
    }
    // 5. The tab's name, save path and view. The runtime is rebuilt for the drawing now in front of it.
    flowsState.tabTitles[id] = name;
    if (imported) {
        setActiveDocumentPath({});
    } else {
        flowsState.tabSavePaths[id] = source;
        setActiveDocumentPath(source);
    }
    // The empty tab the window started with gives way to the first drawing opened, unless drawn in.
    if (const std::uint64_t blank = std::exchange(flowsState.startupBlankTab, 0); blank != 0) {
        const ov::DocumentTabRecord* record = host.sessions.tabs.record(blank);
        if (record && !record->modified() && flowsState.tabSavePaths.count(blank) == 0) dropBackgroundTab(blank);
    }
    // A drawing in front of the window opens in one view with the tab's fitted view, as a switch brings it.
    canvas.forgetSplitOrientation();
    restoreTabView(fitted);
    // Shown at once and taking input; a large drawing's geometry follows between events.
    canvas.followScene();
    rememberRecent(id, name, source);
    return true;
}

void Flows::rememberRecent(std::uint64_t tabId, const std::string& title, const fs::path& path) {
    RecentDrawing entry{tabId, title, {}, {}};
    if (!path.empty()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        entry.path = (ec ? path : absolute).lexically_normal();
        ov::linux_ui::recordRecentPath(flowsState.recentPaths, entry.path);
        if (!ov::linux_ui::saveRecentPaths(ov::linux_ui::recentPathsFile(), flowsState.recentPaths))
            host.statusText = "Recent paths could not be persisted";
    }
    if (tabId != 0 && host.document.geometry.liveCount() > kPreviewEntityLimit)
        entry.previewPending = true;
    else
        entry.preview = recentPreview(host.document);
    std::vector<RecentDrawing>& list = flowsState.recentDrawings;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const RecentDrawing& r) {
                                  return (tabId != 0 && r.tabId == tabId) ||
                                         (!entry.path.empty() && r.path == entry.path);
                              }),
               list.end());
    list.insert(list.begin(), std::move(entry));
    if (list.size() > ov::linux_ui::kRecentPathLimit) list.resize(ov::linux_ui::kRecentPathLimit);
}

bool Flows::finishRecentPreviews() {
    bool made = false;
    for (RecentDrawing& entry : flowsState.recentDrawings) {
        if (!entry.previewPending || entry.tabId != host.activeTabId()) continue;
        entry.preview = recentPreview(host.document);
        entry.previewPending = false;
        made = true;
    }
    return made;
}

void Flows::startAutosave() {
    flowsState.autosave.emplace(ov::autosave::storageRoot(), std::chrono::steady_clock::now(),
                                std::chrono::system_clock::now());
}

void Flows::runDueAutosave() {
    if (flowsState.autosave)
        flowsState.autosave->runDue(host.sessions, host.document, std::chrono::steady_clock::now(),
                                    std::chrono::system_clock::now());
}

void Flows::openAtStartup(fs::path path) {
    flowsState.pendingStartupDrawing = std::move(path);
    flowsState.startupBlankTab = host.activeTabId();
}

void Flows::openPendingStartupDrawing() {
    if (!flowsState.pendingStartupDrawing) return;
    const fs::path path = std::move(*flowsState.pendingStartupDrawing);
    flowsState.pendingStartupDrawing.reset();
    openDocumentPath(path);
}

void Flows::loadRecent() {
    flowsState.recentPaths = ov::linux_ui::loadRecentPaths(ov::linux_ui::recentPathsFile());
    flowsState.recentDrawings.clear();
    for (const fs::path& p : flowsState.recentPaths)
        flowsState.recentDrawings.push_back({0, p.filename().string(), p, {}});
}

void Flows::cancelStep() { flowsState.pendingFileAction = 0; }
