// MAKE2D and ORTHO5 on a 3DM exchange image read from memory, in the view its first byte picks. Every run
// ends with a result: a refused MAKE2D leaves the drawing as it was, a successful one selects only its lines.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>

#include "core/document/document.h"
#include "core/document/make2d.h"
#include "core/document/ortho5.h"
#include "exchange/three_dm_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ov::threedm::Model model;
    try {
        model = ov::threedm::decodeModel(std::span(data + 1, size - 1));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const auto view = static_cast<ov::Make2DView>(data[0] % 8);
    ov::Document doc;
    const std::uint64_t kept = doc.geometry.addLine({0, 0}, {1, 1}, doc.currentEntityStyle());
    doc.selectedEntities = {kept};
    const std::size_t layers = doc.layers.records().size();
    ov::Make2DReport report;
    std::string error;
    if (ov::threedm::projectMake2D(doc, model, ov::Make2DOptions{view, true, 0}, &report, &error)) {
        if (doc.selectedEntities.size() != report.visibleLines + report.hiddenLines) std::abort();
    } else if (error.empty() || doc.geometry.liveCount() != 1 || doc.layers.records().size() != layers ||
               doc.selectedEntities.size() != 1) {
        std::abort();
    }
    ov::Ortho5Report five;
    if (ov::threedm::projectFiveViews(doc, model, ov::Ortho5Options{0, (data[0] & 8) != 0, 0}, &five, &error) &&
        doc.selectedEntities.size() != five.entityCount + five.labelCount)
        std::abort();
    return 0;
}
