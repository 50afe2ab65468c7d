// The background import of DWG and DXF drawings: the import task on its own thread, its start or its place
// in the queue, the loop's poll that adopts a finished drawing into a new tab and starts the next file, the
// batch summary, the JSON validation reports and the viewer of the last one.

#include "app/flows/cad_import.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

#include "app/flows/flows.h"
#include "app/kit/desktop_open.h"
#include "app/kit/ui_settings.h"
#include "import/dwg/dwg_import.h"
#include "import/dxf/bulk_allocation.h"
#include "import/dxf/import_outcome.h"
#include "util/workers/answer.h"

using ov::app::Flows;

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> gReportSequence{0};

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool insideRect(const Rect& r, int x, int y) {
    return !r.empty() && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

}  // namespace

fs::path ov::app::cadImportReportFolder() {
    std::error_code ec;
    const fs::path folder = ov::linux_ui::uiSettingsPath().parent_path() / "ImportReports";
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec) || ec) return {};
    // The reports name the user's drawings and folders: only the user reads them.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return {};
    return folder;
}

fs::path ov::app::makeCadImportReportPath() {
    const fs::path folder = cadImportReportFolder();
    if (folder.empty()) return {};
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::uint64_t sequence = ++gReportSequence;
    return folder / ("cad-" + std::to_string(micros) + "-" + std::to_string(::getpid()) + "-" +
                     std::to_string(sequence) + ".json");
}

ov::app::CadImportResult ov::app::runCadImport(const fs::path& source, const fs::path& reportPath,
                                               const std::string& lowerExtension,
                                               std::shared_ptr<CadImportProgressState> progress) {
    CadImportResult result;
    result.source = source;
    result.reportPath = reportPath;
    {
        ov::DwgImportOptions options;
        options.reportPath = reportPath;
        options.viewFollows = true;
        // The writer keeps the record alive for as long as the import may call it.
        options.progress = [progress](const ov::DwgImportProgress& p) {
            if (!progress) return;
            progress->fraction.store(p.fraction, std::memory_order_relaxed);
            progress->done.store(p.done, std::memory_order_relaxed);
            progress->total.store(p.total, std::memory_order_relaxed);
            progress->workers.store(p.workers, std::memory_order_relaxed);
            const std::lock_guard<std::mutex> lock(progress->mutex);
            progress->message = p.message;
        };
        if (progress) options.cancel = &progress->cancel;
        // An importer that throws fails the import with its text; the window goes on.
        try {
            if (lowerExtension == ".dwg")
                result.ok = ov::DwgImport::importFile(result.document, source, options, &result.report, &result.error);
            else
                result.ok = ov::DwgImport::importDxf(result.document, source, options, &result.report, &result.error);
        } catch (const ov::ImportCancelled& e) {
            result.ok = false;
            result.cancelled = true;
            result.error = e.what();
        } catch (const std::exception& e) {
            result.ok = false;
            result.error = *e.what() ? e.what() : "Unhandled CAD import worker exception";
        } catch (...) {
            result.ok = false;
            result.error = "Unhandled CAD import worker exception";
        }
        if (!result.ok && result.error.empty()) result.error = "CAD import failed without a message";
    }
    if (lowerExtension == ".dxf") {
        result.report.source = source;
        result.report.backend = "Orvaline canonical DXF import";
        result.report.passed = result.ok;
        if (result.report.denseFitBounds.empty()) result.report.denseFitBounds = result.report.bounds;
    }
    if (result.report.source.empty()) result.report.source = source;
    // The view opens on the dense part of the drawing: a few far strays do not shrink it to a dot.
    if (result.ok) result.bounds = result.report.denseFitBounds;
    if (!reportPath.empty()) {
        bool written = false;
        try {
            written = result.report.writeJson(reportPath, &result.reportError);
        } catch (const std::exception& e) {
            result.reportError = e.what();
        } catch (...) {
            result.reportError = "cannot write DWG validation JSON";
        }
        if (!written) {
            if (result.reportError.empty()) result.reportError = "cannot write DWG validation JSON";
            result.reportPath.clear();
        }
    }
    return result;
}

namespace {

// The import on a thread of its own, which raises the loop's wake however the import ends, just before its
// result is set.
std::future<ov::app::CadImportResult> launchCadImport(const fs::path& path, const fs::path& reportPath,
                                                      const std::string& extension,
                                                      std::shared_ptr<ov::app::CadImportProgressState> progress,
                                                      std::shared_ptr<ov::linux_ui::LoopWake> wake) {
    return ov::answerBeside([path, reportPath, extension, progress, wake] {
        struct Raise {
            const std::shared_ptr<ov::linux_ui::LoopWake>& wake;
            ~Raise() {
                if (wake) wake->raise();
            }
        } raise{wake};
        return ov::app::runCadImport(path, reportPath, extension, progress);
    });
}

}  // namespace

void Flows::beginCadImport(const fs::path& path) {
    const std::string name = path.filename().string();
    if (flowsState.cadImportActive) {
        // Paths are compared as written, made lexically normal; links are not followed.
        const fs::path normal = path.lexically_normal();
        bool known = flowsState.cadImportCurrent && flowsState.cadImportCurrent->lexically_normal() == normal;
        for (const fs::path& queued : flowsState.cadImportQueue) known = known || queued.lexically_normal() == normal;
        if (known) {
            host.statusText = "CAD import already active or queued: " + name;
        } else {
            flowsState.cadImportQueue.push_back(path);
            host.statusText =
                "Queued CAD import (" + std::to_string(flowsState.cadImportQueue.size()) + " pending): " + name;
        }
        host.draw(true);
        return;
    }
    // 1. A new batch.
    if (!flowsState.cadBatchActive) {
        flowsState.cadBatchActive = true;
        flowsState.cadBatchFinished = flowsState.cadBatchFailed = 0;
        flowsState.cadLastFailureReport.clear();
        flowsState.cadLastFailureText.clear();
    }
    // 2-4. A drawing named at start may be under way already: its import goes on.
    std::optional<FlowsState::EarlyCadImport> early;
    if (flowsState.earlyCadImport && flowsState.earlyCadImport->path == path)
        early = std::exchange(flowsState.earlyCadImport, std::nullopt);
    const fs::path reportPath = early ? early->reportPath : makeCadImportReportPath();
    const std::string extension = ov::linux_ui::lowerFileExtension(path);
    auto progress = early ? early->progress : std::make_shared<CadImportProgressState>();
    // 5-7.
    dismissCadNotice();
    flowsState.cadNoticeText.clear();
    flowsState.cadNoticeDetail.clear();
    flowsState.cadNoticeReportPath.clear();
    flowsState.cadImportProgress = progress;
    host.statusText = extension == ".dxf"
                          ? "DXF import running in background; source and current drawing remain untouched"
                          : "DWG import running in background; source and current drawing remain untouched";
    flowsState.cadProgressRepaintAt = 0;
    // A wake left from the import before is not this one's; one the import begun ahead raised is its own.
    if (!early) {
        if (flowsState.loopWake) flowsState.loopWake->drain();
        flowsState.cadImportWoken = false;
    }
    // 8-9.
    try {
        flowsState.cadImportFuture = early
                                         ? std::move(early->future)
                                         : launchCadImport(path, reportPath, extension, progress, flowsState.loopWake);
    } catch (const std::exception& e) {
        flowsState.cadImportProgress.reset();
        flowsState.cadImportCurrent.reset();
        ++flowsState.cadBatchFinished;
        ++flowsState.cadBatchFailed;
        flowsState.cadLastFailureText = std::string("Unable to schedule CAD import: ") + e.what();
        host.statusText = flowsState.cadLastFailureText;
        if (flowsState.cadImportQueue.empty()) {
            flowsState.cadBatchActive = false;
            flowsState.cadNoticeVisible = true;
            flowsState.cadNoticeSucceeded = false;
            flowsState.cadNoticeText = flowsState.cadLastFailureText;
        }
        host.draw(true);
        return;
    }
    flowsState.cadImportActive = true;
    flowsState.cadImportCurrent = path;
    flowsState.busy = true;
    // 10.
    host.draw(true);
}

bool Flows::pollCadImport() {
    // 1.
    if (!flowsState.cadImportActive) {
        if (!flowsState.cadImportQueue.empty()) {
            const fs::path next = flowsState.cadImportQueue.front();
            flowsState.cadImportQueue.pop_front();
            beginCadImport(next);
        }
        return false;
    }
    // 2-3.
    if (!flowsState.cadImportFuture.valid()) return false;
    // Woken by the import's end: its result is set a moment after the wake, so that moment is waited for. The
    // wake is looked at here too: a turn that painted instead of waiting has not seen it.
    const bool woken =
        std::exchange(flowsState.cadImportWoken, false) || (flowsState.loopWake && flowsState.loopWake->drain());
    const auto wait = woken ? std::chrono::milliseconds(250) : std::chrono::milliseconds(0);
    if (flowsState.cadImportFuture.wait_for(wait) != std::future_status::ready) {
        const std::int64_t now = steadyNanoseconds();
        if (flowsState.cadProgressRepaintAt == 0 || now - flowsState.cadProgressRepaintAt > 199999999) {
            flowsState.cadProgressRepaintAt = now;
            host.draw(true);
        }
        return false;
    }
    // 4.
    CadImportResult result;
    try {
        result = flowsState.cadImportFuture.get();
    } catch (const std::exception& e) {
        result = CadImportResult{};
        result.error = e.what();
    } catch (...) {
        result = CadImportResult{};
        result.error = "CAD worker result unavailable";
    }
    flowsState.cadImportFuture = {};
    flowsState.cadImportMemoryHeld = true;
    // 5.
    flowsState.cadImportActive = false;
    flowsState.cadImportCurrent.reset();
    flowsState.cadImportProgress.reset();
    flowsState.busy = false;
    flowsState.cadNoticeReportPath = result.reportPath;
    if (result.cancelled) {
        // Asked for, so no notice; the files queued then were dropped with it, not those opened since.
        ++flowsState.cadBatchFinished;
        ++flowsState.cadBatchFailed;
        flowsState.cadNoticeReportPath.clear();
        host.statusText = "CAD import cancelled: " + result.source.filename().string();
        if (!flowsState.cadImportQueue.empty()) {
            const fs::path next = flowsState.cadImportQueue.front();
            flowsState.cadImportQueue.pop_front();
            beginCadImport(next);
            return false;
        }
        flowsState.cadBatchActive = false;
        host.draw(true);
        return true;
    }
    // 6-7.
    bool adopted = false;
    if (result.ok) {
        std::optional<ov::Aabb2> bounds;
        if (!result.bounds.empty()) bounds = result.bounds;
        adopted = adoptDocument(std::move(result.document), result.source, true, bounds);
        if (adopted) {
            // What came in and what was left out, in words; the report's figures stay in its file.
            flowsState.cadNoticeVisible = true;
            flowsState.cadNoticeSucceeded = true;
            flowsState.cadNoticeText = ov::importedSummary(result.report);
            flowsState.cadNoticeDetail = ov::leftOutSummary(result.report);
            host.statusText = "CAD imported in new tab: " + result.source.filename().string() + " \xC2\xB7 " +
                              flowsState.cadNoticeText;
            if (!flowsState.cadNoticeDetail.empty()) host.statusText += " \xC2\xB7 " + flowsState.cadNoticeDetail;
            if (flowsState.cadNoticeDetail.empty()) flowsState.cadNoticeDetail = "Nothing left out";
        } else {
            result.error = host.statusText;
        }
    }
    if (!adopted) {
        flowsState.cadNoticeVisible = true;
        flowsState.cadNoticeSucceeded = false;
        flowsState.cadNoticeText = result.error.empty() ? ov::importedSummary(result.report) : result.error;
        flowsState.cadNoticeDetail = ov::leftOutSummary(result.report);
        host.statusText = "CAD import failed: " + flowsState.cadNoticeText;
    }
    // 8.
    if (!result.reportError.empty()) host.statusText += " | report: " + result.reportError;
    // 9.
    ++flowsState.cadBatchFinished;
    if (!adopted) {
        ++flowsState.cadBatchFailed;
        flowsState.cadLastFailureText = result.source.filename().string() + ": " + flowsState.cadNoticeText;
        if (!result.reportPath.empty()) flowsState.cadLastFailureReport = result.reportPath;
    }
    // 10.
    if (!flowsState.cadImportQueue.empty()) {
        const fs::path next = flowsState.cadImportQueue.front();
        flowsState.cadImportQueue.pop_front();
        beginCadImport(next);
        return false;
    }
    // 11.
    if (flowsState.cadBatchFinished > 1) {
        const std::uint64_t failed = flowsState.cadBatchFailed;
        const std::uint64_t opened = flowsState.cadBatchFinished - failed;
        flowsState.cadNoticeText = std::to_string(opened) + " opened / " + std::to_string(failed) + " failed";
        flowsState.cadNoticeDetail.clear();
        flowsState.cadNoticeSucceeded = failed == 0;
        if (failed == 0) {
            host.statusText = "CAD batch completed: " + flowsState.cadNoticeText;
        } else {
            host.statusText =
                "CAD batch: " + flowsState.cadNoticeText + " | last failure: " + flowsState.cadLastFailureText;
            if (!flowsState.cadLastFailureReport.empty())
                flowsState.cadNoticeReportPath = flowsState.cadLastFailureReport;
        }
    }
    // 12-13.
    flowsState.cadBatchActive = false;
    // The adopted drawing's scene was painted a moment ago and nothing in it changed since: only the chrome
    // and the notice are new, and painting a large drawing twice would freeze the window twice as long.
    host.draw(true);
    if (std::getenv("ORVALINE_STARTUP_TRACE")) {
        std::cerr << "[Orvaline CAD] import=" << (adopted ? "ready" : "failed") << " source=" << result.source.string()
                  << " report=" << result.reportPath.string() << "\n";
        std::cerr.flush();
    }
    return true;
}

bool Flows::returnCadImportMemory() {
    if (!std::exchange(flowsState.cadImportMemoryHeld, false)) return false;
    flowsState.cadImportMemoryReturn.run(ov::returnFreedMemory);
    return true;
}

bool Flows::cancelCadImport() {
    flowsState.cadImportQueue.clear();
    if (!flowsState.cadImportActive || !flowsState.cadImportProgress) return false;
    flowsState.cadImportProgress->cancel.store(true, std::memory_order_relaxed);
    return true;
}

void Flows::endCadImport() {
    cancelCadImport();
    if (flowsState.cadImportFuture.valid()) flowsState.cadImportFuture.wait();
    // One begun ahead for a window that went before its first idle turn.
    if (flowsState.earlyCadImport) {
        flowsState.earlyCadImport->progress->cancel.store(true, std::memory_order_relaxed);
        if (flowsState.earlyCadImport->future.valid()) flowsState.earlyCadImport->future.wait();
        flowsState.earlyCadImport.reset();
    }
}

void Flows::readStartupCadImportAhead(const fs::path& path) {
    // The open's own checks, so that what starts here is what the open would start.
    const std::string extension = ov::linux_ui::lowerFileExtension(path);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status) || (extension != ".dwg" && extension != ".dxf")) return;
    FlowsState::EarlyCadImport early{path, makeCadImportReportPath(), std::make_shared<CadImportProgressState>(), {}};
    try {
        early.future = launchCadImport(path, early.reportPath, extension, early.progress, flowsState.loopWake);
    } catch (const std::exception&) {
        return;  // no thread now: the open starts the import as ever
    }
    flowsState.earlyCadImport = std::move(early);
}

void Flows::openCadImportReport() {
    const fs::path& report = flowsState.cadNoticeReportPath;
    std::error_code ec;
    if (report.empty() || !fs::is_regular_file(fs::status(report, ec)) || ec) {
        host.statusText = "CAD validation report unavailable";
        host.draw(true);
        return;
    }
    flowsState.cadReportViewerTarget = report;
    if (ov::linux_ui::openWithDesktop(report.string(), &flowsState.cadReportViewer)) {
        host.statusText = "Requested CAD validation report in default viewer";
    } else {
        host.statusText = "Could not launch validation report viewer";
    }
    host.draw(true);
}

void Flows::pollCadReportViewer() {
    if (!flowsState.cadReportViewer) return;
    const int end = flowsState.cadReportViewer->load();
    if (end == ov::linux_ui::kStillRunning) return;
    flowsState.cadReportViewer.reset();
    if (end == 0) return;
    // xdg-open: 3 no tool to open it with, 4 the viewer failed; 127 no xdg-open at all.
    const std::string why = end == 127 ? "xdg-open is not installed"
                            : end == 3 ? "no viewer is set up for it"
                                       : "the viewer failed (xdg-open status " + std::to_string(end) + ")";
    host.statusText =
        "Could not open the CAD validation report: " + why + "; it is at " + flowsState.cadReportViewerTarget.string();
    host.draw(true);
}

void Flows::dismissCadNotice() {
    // Its buttons go with it: nothing that is not painted may be hit.
    flowsState.cadNoticeVisible = false;
    flowsState.cadNoticeRect = flowsState.cadNoticeOpenRect = flowsState.cadNoticeCloseRect = Rect{};
}

void Flows::closeCadNotice() {
    dismissCadNotice();
    std::vector<KeyEvent> held = std::exchange(flowsState.cadNoticeHeldKeys, {});
    for (const KeyEvent& k : held)
        if (host.keyRoad) host.keyRoad(k);
}

bool Flows::overClearQueue(int x, int y) const {
    return flowsState.cadImportActive && !flowsState.cadImportQueue.empty() &&
           insideRect(flowsState.cadClearQueueRect, x, y);
}

void Flows::clearCadQueue() {
    // The clear-queue button drops the waiting files; the running import goes on and ends the batch.
    const std::size_t dropped = flowsState.cadImportQueue.size();
    flowsState.cadImportQueue.clear();
    host.statusText = "Cleared " + std::to_string(dropped) + " pending CAD import(s); active import continues";
    host.draw(true);
}

bool Flows::cadNoticePress(int x, int y) {
    if (!flowsState.cadNoticeVisible || !insideRect(flowsState.cadNoticeRect, x, y)) return false;
    if (insideRect(flowsState.cadNoticeCloseRect, x, y)) {
        dismissCadNotice();
        host.statusText = "CAD import notice closed";
        host.draw(true);  // the notice lies over the kept scene: closing it changes no entity
        closeCadNotice();
    } else if (insideRect(flowsState.cadNoticeOpenRect, x, y)) {
        openCadImportReport();
    }
    return true;
}
