#pragma once
// The background import of DWG and DXF drawings: the progress record the import thread writes and the progress
// panel reads, the result the thread hands back through its future, and the import task itself, which needs
// no window and so can be run and tested on its own.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "core/document/document.h"
#include "core/geometry/types.h"
#include "import/dxf/validation_report.h"

namespace ov::app {

// Shared by the UI thread and the import: the numbers are single words read without the lock; the message
// only under mutex.
struct CadImportProgressState {
    std::atomic<double> fraction{0.0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint32_t> workers{1};
    std::mutex mutex;
    std::string message = "Preparing CAD import";
    // Set by the UI thread to stop the import; the import fails with ov::kImportCancelledMessage.
    std::atomic<bool> cancel{false};

    std::string messageCopy() {
        const std::lock_guard<std::mutex> lock(mutex);
        return message;
    }
};

// One finished import, detached from every tab until the poll adopts it.
struct CadImportResult {
    ov::Document document;
    ov::DwgValidationReport report;
    ov::Aabb2 bounds;         // empty unless the import gave the drawing's extents
    std::string error;        // the import's failure, empty on success
    std::string reportError;  // why the JSON report could not be written
    std::filesystem::path source;
    std::filesystem::path reportPath;  // empty when no report was written
    bool ok = false;
    bool cancelled = false;  // the import stopped because its cancel flag was set
};

// The import of one file on the calling thread: ".dwg" through the DWG import (the bridge, or LibreDWG's
// converter feeding the DXF import), anything else through the DXF import; the JSON report written to
// reportPath when that is not empty, whatever the outcome.
// Never throws: an exception of the importer or of the report writer fails the import with its text.
CadImportResult runCadImport(const std::filesystem::path& source, const std::filesystem::path& reportPath,
                             const std::string& lowerExtension, std::shared_ptr<CadImportProgressState> progress);

// The folder of the JSON reports ("ImportReports" beside the UI settings file), created with its parents and
// made private (0700); empty when either step fails.
std::filesystem::path cadImportReportFolder();
// A new report name in that folder: "cad-" + microseconds since the epoch + "-" + process id + "-" + a
// sequence number counted for the whole process from 1; empty (and no number used) without the folder.
std::filesystem::path makeCadImportReportPath();

}  // namespace ov::app
