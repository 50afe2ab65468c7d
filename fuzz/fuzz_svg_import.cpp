// The whole SVG import over arbitrary text: definitions pass, geometry and text passes, budgets and the commit
// into a drawing. It must end with a result, never a crash; a refusal must leave the drawing untouched, and a
// success must stay within the budgets and select exactly what it made.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/document/document.h"
#include "exchange/svg_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::Document doc;
    const std::uint64_t line = doc.geometry.addLine({0, 0}, {1, 1}, doc.currentEntityStyle());
    doc.selectedEntities = {line};
    ov::SvgImportReport report;
    std::string error;
    const bool ok =
        ov::SvgIO::importText(doc, std::string(reinterpret_cast<const char*>(data), size), "fuzz.svg", &report, &error);
    if (!ok) {
        if (error.empty() || doc.geometry.liveCount() != 1 || doc.selectedEntities.size() != 1 ||
            doc.layers.find("SVG/fuzz") || report.entities != 0 || !report.warnings.empty())
            std::abort();
        return 0;
    }
    // Lines, polylines and texts are selected as entities; curves through their prototype instances.
    if (report.entities > ov::svg_limits::kMaxEntities || report.curves != report.curvePrototypes ||
        report.curves > report.paths || doc.selectedBlockInstances.size() != report.curves)
        std::abort();
    if (doc.selectedEntities.size() + doc.selectedBlockInstances.size() != report.entities) std::abort();
    if (doc.geometry.liveCount() != 1 + report.entities || !doc.layers.find("SVG/fuzz")) std::abort();
    return 0;
}
