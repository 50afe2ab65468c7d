// File actions: asking for a path (the desktop's file dialog, else the built-in browser), the checks of the
// chosen path, the question before an existing file is replaced, and the actions themselves (opening, saving
// under a new name, the imports and exports) with the flows that wait for a save as: a tab's close and the
// quit chain.

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "app/flows/area_table.h"
#include "app/flows/flows.h"
#include "app/flows/layer_import.h"
#include "app/kit/review_archive.h"
#include "app/kit/ui_settings.h"
#include "core/document/ortho5.h"
#include "exchange/artwork_import.h"
#include "exchange/svg_io.h"
#include "exchange/three_dm_io.h"
#include "export/plot/drawing_save.h"
#include "export/plot/plot_export.h"
#include "export/plot/plot_style_files.h"

using ov::app::Flows;
using ov::linux_ui::PendingFileAction;

namespace fs = std::filesystem;

namespace {

// The type of the path with links followed: not_found when it does not exist, none when it cannot be asked.
fs::file_type typeOf(const fs::path& path) {
    std::error_code ec;
    return fs::status(path, ec).type();
}

}  // namespace

fs::path Flows::fileActionStartFolder() const {
    if (!flowsState.lastFileDialogFolder.empty()) return flowsState.lastFileDialogFolder;
    if (!activeDocumentPath().empty()) {
        fs::path parent = activeDocumentPath().parent_path();
        if (!parent.empty()) return parent;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        const fs::path documents = fs::path(home) / "Documents";
        return typeOf(documents) == fs::file_type::directory ? documents : fs::path(home);
    }
    std::error_code ec;
    return fs::current_path(ec);
}

void Flows::requestFileAction(PendingFileAction action) {
    host.words.clearCommandLine();
    flowsState.pendingFileAction = 0;
    // An export this build cannot do says so at once, before the user picks a file for it.
    if (action == PendingFileAction::DwgExport) {
        if (const std::optional<std::string> why = ov::PlotExport::dwgUnavailable()) {
            host.statusText = *why;
            return host.draw(false);
        }
    }
    // One dialog at a time: a second request while one is open is dropped.
    if (flowsState.fileChooser.running()) return;
    const fs::path start = fileActionStartFolder();
    std::string error;
    if (flowsState.fileChooser.launch(action, start, &error)) {
        canvas.updateVantrelixCursor();
        host.statusText = "Select file in Ubuntu system dialog";
    } else {
        host.statusText = "System file dialog unavailable (" + error + "); built-in browser active";
        openFileBrowser(action, start);
    }
    host.draw(false);
}

bool Flows::pollFileChooser() {
    if (!flowsState.fileChooser.running()) return false;
    const PendingFileAction action = flowsState.fileChooser.action;
    std::optional<ov::linux_ui::SystemFileChoice> choice = flowsState.fileChooser.poll();
    if (!choice) return false;
    canvas.updateVantrelixCursor();
    using ov::linux_ui::FileChoiceStatus;
    switch (choice->status) {
        case FileChoiceStatus::Chosen:
            flowsState.lastFileDialogFolder = choice->path.parent_path();
            acceptFileSelection(action, choice->path);
            break;
        case FileChoiceStatus::Cancelled: cancelFileBrowser(); break;
        case FileChoiceStatus::ProgramMissing:
        case FileChoiceStatus::Failed: {
            // The dialog's own message stays on standard error's side; the user gets the built-in browser.
            std::error_code ec;
            const fs::path start =
                !flowsState.lastFileDialogFolder.empty() ? flowsState.lastFileDialogFolder : fs::current_path(ec);
            host.statusText = "System file picker unavailable; using built-in browser";
            openFileBrowser(action, start);
            host.draw(false);
            break;
        }
    }
    return true;
}

void Flows::acceptFileSelection(PendingFileAction action, const fs::path& chosen) {
    ov::linux_ui::NativeFileBrowser& browser = flowsState.fileBrowser;
    auto refuse = [this, &browser](const char* message) {
        host.statusText = message;
        // The open browser stays, showing why.
        if (browser.active) browser.message = message;
        host.draw(false);
    };
    // 1. Nothing chosen: a close that waited for this path ends; a waiting quit stays for the next choice.
    if (chosen.empty()) {
        flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
        return refuse("No file selected");
    }
    // 2. A folder: the open browser enters it.
    if (typeOf(chosen) == fs::file_type::directory) {
        if (!browser.active) return refuse("Choose a file, not a directory");
        browser.navigate(chosen);
        browser.typedName.clear();
        host.draw(false);
        return;
    }
    const bool output = ov::linux_ui::isOutputAction(action);
    const bool listed = ov::linux_ui::fileVisible(action, chosen);
    const bool hasExtension = !ov::linux_ui::lowerFileExtension(chosen).empty();
    // 3. A file to read must be there.
    if (listed && !output && typeOf(chosen) != fs::file_type::regular)
        return refuse("Selected file does not exist or cannot be accessed");
    // 4. A type the action does not take; an output name without an extension gets the action's own.
    if (!listed && (hasExtension || !output)) return refuse("Unsupported file type for this command");
    fs::path path = chosen;
    if (!hasExtension) path += std::string(ov::linux_ui::defaultFileExtension(action));
    // 6. Whatever stands at an output's name is replaced only when the user says so.
    if (output) {
        const fs::file_type type = typeOf(path);
        if (type != fs::file_type::not_found && type != fs::file_type::none) {
            browser.close();
            flowsState.overwriteAction = action;
            flowsState.overwritePath = path;
            flowsState.overwritePromptShown = true;
            flowsState.overwritePromptDrawn = false;
            host.draw(false);
            return;
        }
    }
    // 7.
    browser.close();
    handleFileAction(action, path);
}

void Flows::overwritePromptPainted(const Rect& box, const std::array<Rect, 2>& buttons) {
    flowsState.overwritePromptRect = box;
    flowsState.overwriteButtons = buttons;
    flowsState.overwritePromptDrawn = true;
}

void Flows::overwritePromptNotPainted() {
    flowsState.overwritePromptRect = Rect{};
    flowsState.overwriteButtons = {};
    flowsState.overwritePromptDrawn = false;
}

PendingFileAction Flows::takePendingFileAction() {
    const auto action = static_cast<PendingFileAction>(flowsState.pendingFileAction);
    flowsState.pendingFileAction = 0;
    return action;
}

void Flows::chooseAreaCsvLayer(std::uint32_t layerId) {
    flowsState.areaCsvLayerChosen = true;
    flowsState.areaCsvLayerId = layerId;
}

void Flows::dropAreaCsvLayer() { flowsState.areaCsvLayerChosen = false; }

void Flows::initVersionStoreAfterSave() { flowsState.orvaGitInitAfterSave = !flowsState.fileChooser.running(); }

void Flows::resolveOverwrite(bool replace) {
    const PendingFileAction action = flowsState.overwriteAction;
    const fs::path path = flowsState.overwritePath;
    flowsState.overwritePromptShown = false;
    flowsState.overwritePromptDrawn = false;
    flowsState.overwritePromptRect = Rect{};
    flowsState.overwriteButtons = {};
    flowsState.overwriteAction = PendingFileAction::NoAction;
    flowsState.overwritePath.clear();
    if (replace) return handleFileAction(action, path);
    // A close or a quit that waited for this save ends with it.
    flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
    flowsState.quitSavePending = false;
    flowsState.orvaGitInitAfterSave = false;
    host.statusText = "File replacement cancelled";
    host.draw(false);
}

void Flows::handleFileAction(PendingFileAction action, fs::path path) {
    auto failed = [this](const std::string& error) {
        host.statusText = "File action failed: " + error;
        host.draw(false);
    };
    auto exported = [this, &path] {
        host.statusText = "Exported: " + path.string();
        host.draw(false);
    };
    auto imported = [this, &path] { importEnding("Imported: " + path.filename().string(), true); };
    // A name typed without an extension gets the action's own here too.
    const std::string_view added = ov::linux_ui::defaultFileExtension(action);
    if (!added.empty() && ov::linux_ui::lowerFileExtension(path).empty()) path += std::string(added);
    std::string error;
    // Only a save as carries the version store's "Create / Open" on.
    if (action != PendingFileAction::SaveAs) flowsState.orvaGitInitAfterSave = false;
    switch (action) {
        case PendingFileAction::Open: return openDocumentPath(path);
        case PendingFileAction::SaveAs: return saveAs(std::move(path));
        case PendingFileAction::SvgImport: {
            const bool ok = runBusyOperation("Loading SVG...", error, [this, &path](std::string* message) {
                return ov::SvgIO::importFile(host.document, path, nullptr, message);
            });
            return ok ? imported() : failed(error);
        }
        case PendingFileAction::SvgExport: {
            const bool ok = runBusyOperation("Exporting SVG...", error, [this, &path](std::string* message) {
                return ov::SvgIO::exportFile(host.document, path, ov::SvgExportOptions{true, true}, message);
            });
            return ok ? exported() : failed(error);
        }
        case PendingFileAction::Ortho5: {
            const ov::Ortho5Options options{0.0, true, std::max(host.document.textHeight, 25.0)};
            const bool ok = runBusyOperation("Projecting ORTHO5...", error, [&](std::string* message) {
                ov::Ortho5Report report;
                return ov::ThreeDmIO::projectFiveViews(host.document, path, options, ov::ThreeDmOptions{}, &report,
                                                       message);
            });
            return ok ? imported() : failed(error);
        }
        case PendingFileAction::DwgImport: {
            const std::string ext = ov::linux_ui::lowerFileExtension(path);
            if (ext == ".dwg" || ext == ".dxf") return openDocumentPath(path);
            host.statusText = "IMPORTDWG accepts DWG or DXF";
            host.draw(false);
            return;
        }
        case PendingFileAction::PdfImport:
        case PendingFileAction::AiImport: {
            const bool ok = runBusyOperation("Importing vector artwork...", error, [this, &path](std::string* message) {
                return ov::ArtworkImport::importFile(host.document, path, nullptr, message);
            });
            return ok ? imported() : failed(error);
        }
        case PendingFileAction::PdfExport:
        case PendingFileAction::PlotPdf: {
            ov::PlotSettings settings;
            if (!links.filePlotSettings(action == PendingFileAction::PlotPdf, settings, error)) return failed(error);
            const bool ok = runBusyOperation("Exporting PDF...", error, [&](std::string* message) {
                return ov::PlotExport::pdf(host.document, settings, path, message);
            });
            return ok ? exported() : failed(error);
        }
        case PendingFileAction::AreaCsv: {
            // The area table popup names the layer first; without it there is nothing to export.
            if (!flowsState.areaCsvLayerChosen) return failed(std::string());
            const bool ok =
                ov::exportAreaTableCsv(host.document, path, nullptr, &error, areaCsvOptions(flowsState.areaCsvLayerId));
            return ok ? exported() : failed(error);
        }
        case PendingFileAction::DwgExport: {
            // A file named on the command line: the refusal leaves the drawing's snaps as they were.
            if (const std::optional<std::string> why = ov::PlotExport::dwgUnavailable()) return failed(*why);
            // The export works on the drawing as it is: the snaps are off before it and stay off.
            host.document.snapMaster = host.document.gridSnap = host.document.objectSnap = false;
            canvas.invalidateSnapState();
            host.sceneCacheValid = false;
            const bool ok = runBusyOperation("Exporting DWG...", error, [this, &path](std::string* message) {
                return ov::PlotExport::dwg(host.document, path, message);
            });
            return ok ? exported() : failed(error);
        }
        case PendingFileAction::ThreeDmImport: {
            const bool ok =
                runBusyOperation("Importing entire 3DM model...", error, [this, &path](std::string* message) {
                    return ov::ThreeDmIO::importFile(host.document, path, ov::ThreeDmOptions{}, nullptr, message);
                });
            return ok ? imported() : failed(error);
        }
        case PendingFileAction::ThreeDmExport: {
            const bool ok = runBusyOperation("Exporting 3DM...", error, [this, &path](std::string* message) {
                return ov::ThreeDmIO::exportFile(host.document, path, ov::ThreeDmOptions{}, message);
            });
            return ok ? exported() : failed(error);
        }
        case PendingFileAction::LayersKeep:
        case PendingFileAction::LayersReplace:
        case PendingFileAction::LayersRename: {
            const ov::layer_import::Conflict rule =
                action == PendingFileAction::LayersKeep      ? ov::layer_import::Conflict::Keep
                : action == PendingFileAction::LayersReplace ? ov::layer_import::Conflict::Replace
                                                             : ov::layer_import::Conflict::Rename;
            ov::layer_import::Report report;
            const bool ok = runBusyCancellable(
                "Importing layer table...", error, [&](std::string* message, const std::atomic<bool>* cancel) {
                    return ov::layer_import::importFile(host.document, path, rule, &report, message, cancel);
                });
            if (!ok) {
                host.statusText = "LAYERIMPORT failed: " + error;
                return host.draw(false);
            }
            std::string journal;
            host.statusText = "DWG layer properties imported: added=" + std::to_string(report.added) +
                              " replaced=" + std::to_string(report.replaced) + " kept=" + std::to_string(report.kept) +
                              " renamed=" + std::to_string(report.renamed);
            if (!host.sessions.commitIfChanged("LAYERIMPORT", &journal)) host.statusText += " | revision: " + journal;
            links.rebuildLayerHits();
            return host.draw(false);
        }
        case PendingFileAction::PlotStyleImport: {
            const std::string ext = ov::linux_ui::lowerFileExtension(path);
            const bool ok = ext == ".ctb"      ? ov::loadCtb(host.document.plotStyles, path, &error)
                            : ext == ".ovplot" ? ov::loadBinary(host.document.plotStyles, path, &error)
                                               : (error = "CTBIMPORT supports .ctb and .ovplot", false);
            if (!ok) return failed(error);
            return importEnding("Plot style loaded: " + path.filename().string(), false);
        }
        // The plot-style editor owns its working table; the print part answers these two.
        case PendingFileAction::PlotStyleOpen: return links.openPlotStyleIntoEditor(path);
        case PendingFileAction::PlotStyleSave: return links.saveEditedPlotStyle(std::move(path));
        case PendingFileAction::ImageSource: {
            if (!placeImage(path, error)) return failed(error);
            return imported();
        }
        default: return failed(std::string());
    }
}

void Flows::importEnding(const std::string& success, bool fitView) {
    std::string error;
    const std::string status =
        host.sessions.commitIfChanged("File import", &error) ? success : "Revision journal error: " + error;
    links.rebuildLayerHits();
    canvas.invalidateSnapState();
    host.sceneCacheValid = false;
    // The view fits the drawing; the line tells of the import, not of the zoom.
    if (fitView) canvas.zoomExtents();
    host.statusText = status;
    host.draw(false);
}

void Flows::saveAs(fs::path target) {
    // 1-2. The name decides the writer.
    if (ov::linux_ui::lowerFileExtension(target).empty()) target += ".ovbin";
    const ov::drawing_save::Format format = ov::drawing_save::formatFor(target);
    if (format == ov::drawing_save::Format::Unsupported) {
        // A waiting quit stays: a later save as may still carry it on.
        flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
        flowsState.orvaGitInitAfterSave = false;
        host.statusText = "SAVEAS accepts .ovbin, .dxf";
        host.draw(false);
        return;
    }
    // 3.
    std::string error;
    const bool ok = runBusyOperation("Saving CAD format...", error, [this, &target](std::string* message) {
        return ov::drawing_save::write(host.document, target, message);
    });
    const bool native = ok && format == ov::drawing_save::Format::Native;
    if (native) {
        // 5. The drawing lives in its new file now; its review captures would follow it.
        const std::uint64_t tab = host.activeTabId();
        const std::string name = target.filename().string();
        const fs::path oldReviews = reviewArchiveRoot();
        setActiveDocumentPath(target);
        const fs::path newReviews = reviewArchiveRoot();
        std::error_code ec;
        std::string migration;
        if (!sameReviewFolder(oldReviews, newReviews) &&
            fs::symlink_status(oldReviews, ec).type() != fs::file_type::not_found && !ec) {
            std::string error;
            if (!ov::ReviewArchive(newReviews).mergeFrom(oldReviews, true, &error))
                migration = " | Review migration warning: " + error;
        }
        flowsState.tabSavePaths[tab] = target;
        host.sessions.markSaved(target, ov::DocumentSessionController::titleForPath(target, L""));
        flowsState.tabTitles[tab] = name;
        rememberRecent(tab, name, target);
        host.statusText = "Saved " + target.string() + migration;
    } else if (ok) {
        // 4. An interchange copy: the drawing keeps its own file, title and unsaved mark.
        host.statusText =
            "CAD interchange exported: " + target.string() + " | Keep .ovbin for native blocks/XREF/revisions";
    } else {
        host.statusText = "SAVEAS failed: " + error;
    }
    // 7. The one flow that waited for this save hears how it went.
    if (flowsState.orvaGitInitAfterSave) {
        flowsState.orvaGitInitAfterSave = false;
        if (native) return links.continueVersionStoreInit();
    }
    if (flowsState.pendingCloseTabId != 0) return completePendingTabClose(native);
    if (flowsState.quitSavePending) {
        if (native) return continueQuitSaving();
        flowsState.quitSavePending = false;
        host.statusText = "Exit cancelled: save each drawing as native .ovbin";
    }
    host.draw(false);
}

bool ov::app::sameReviewFolder(const fs::path& a, const fs::path& b) {
    // A folder merged into itself would be deleted with the captures it holds.
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(a, ea);
    const fs::path cb = fs::weakly_canonical(b, eb);
    return ea || eb ? a.lexically_normal() == b.lexically_normal() : ca == cb;
}

fs::path Flows::reviewArchiveRoot() const {
    const fs::path& file = activeDocumentPath();
    if (!file.empty()) return file.parent_path() / (file.stem().string() + ".reviews");
    return ov::linux_ui::uiSettingsPath().parent_path() / "ReviewSnapshots" /
           ("Untitled-" + std::to_string(::getpid()) + "-" + std::to_string(host.activeTabId()));
}
