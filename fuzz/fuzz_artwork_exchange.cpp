// The artwork exchange reader over arbitrary bytes written as a file. It must end with a result, never a
// crash; a refusal must leave the drawing as it was, and a success must select exactly the objects it made.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/document/document.h"
#include "exchange/artwork_import.h"
#include "fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::Document doc;
    const std::uint64_t line = doc.geometry.addLine({0, 0}, {1, 1}, doc.currentEntityStyle());
    doc.selectedEntities = {line};
    const std::size_t layers = doc.layers.records().size();
    const auto file = ov::fuzzing::scratchFile("art.bin", data, size);
    ov::ArtworkImportReport report;
    std::string error;
    if (!ov::ArtworkImport::importExchange(doc, file, &report, &error)) {
        if (error.empty() || doc.geometry.liveCount() != 1 || doc.selectedEntities.size() != 1 ||
            doc.layers.records().size() != layers || report.objectCount != 0 || !report.warnings.empty())
            std::abort();
        return 0;
    }
    // Every record is one object: an entity, or a curve selected through its prototype's instance.
    if (report.objectCount == 0 || report.objectCount > ov::artwork_limits::kMaxRecords ||
        doc.selectedEntities.size() + doc.selectedBlockInstances.size() != report.objectCount ||
        doc.selectedBlockInstances.size() != report.prototypeCount ||
        doc.geometry.liveCount() != 1 + report.objectCount)
        std::abort();
    return 0;
}
