// The 3DM exchange file the bridge writes, read and then imported in every mode: plainly into a drawing,
// projected through the view its first byte picks, into a bare store, and as a list of views. Every run must
// end with a result, never a crash; a refused import leaves the drawing as it was, and warnings stay capped.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>

#include "core/document/document.h"
#include "exchange/three_dm_model.h"

namespace {

void importInto(const ov::threedm::Model& model, std::uint32_t viewType, const std::string& viewName) {
    ov::Document doc;
    doc.geometry.addLine({0, 0}, {1, 1}, doc.currentEntityStyle());
    const std::size_t layers = doc.layers.records().size();
    ov::ThreeDmOptions options;
    options.view = {viewType, viewName};
    ov::ThreeDmImportReport report;
    std::string error;
    if (!ov::threedm::importModel(doc, model, options, &report, &error)) {
        if (error.empty() || doc.geometry.liveCount() != 1 || doc.layers.records().size() != layers ||
            !doc.blocks.instances.empty())
            std::abort();
    }
    if (report.warnings.size() > 128) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ov::threedm::Model model;
    try {
        model = ov::threedm::decodeModel(std::span(data + 1, size - 1));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::uint32_t viewType = data[0] % 10;
    const std::string viewName = model.views.empty() ? std::string() : model.views.front().name;
    importInto(model, 0, {});
    importInto(model, viewType, viewName);
    ov::GeometryStore store;
    std::string error;
    ov::ThreeDmOptions options;
    options.view = {viewType, viewName};
    if (!ov::threedm::importModel(store, model, options, &error) && (error.empty() || store.liveCount() != 0))
        std::abort();
    if (ov::threedm::importViews(model).size() < 7) std::abort();
    for (const ov::threedm::Mesh& mesh : model.meshes) {
        const ov::threedm::MeshTopology t =
            ov::threedm::meshTopology(model.pointsOf(mesh.vertices), model.facesOf(mesh));
        for (const ov::threedm::MeshTopologyEdge& e : t.edges)
            if (e.a >= mesh.vertices.count || e.b >= mesh.vertices.count) std::abort();
    }
    return 0;
}
