#include "export/plot/plot_export.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "core/document/document.h"
#include "core/document/semantic_promotion.h"
#include "dxf_hierarchy.h"
#include "dxf_records.h"
#include "export_geometry.h"
#include "native_pdf_plot.h"

namespace ov {

namespace {

// Runs write over the document itself, or over a private copy whose imported DWG drawing was made editable;
// the promotion's own message stands when it fails.
template <class Write>
bool overEditableDocument(const Document& document, std::string* error, Write&& write) {
    if (!document.semanticStore) return write(document);
    Document copy = document;
    if (!promoteSemanticDwgToEditable(copy, error, {})) return false;
    return write(copy);
}

}  // namespace

bool PlotExport::dxf(const GeometryStore& store, const PlotStyleTable& plotStyles, const std::filesystem::path& path,
                     std::string* error) {
    return writeDxf(store, plotStyles, nullptr, path, error, 1.0, 1.0, false);
}

bool PlotExport::dxf(const Document& document, const std::filesystem::path& path, std::string* error) {
    return overEditableDocument(document, error,
                                [&](const Document& d) { return writeDxfHierarchical(d, path, error); });
}

std::optional<std::string> PlotExport::dwgUnavailable() { return "DWG export is not available in this build."; }

bool PlotExport::dwg(const Document&, const std::filesystem::path&, std::string* error) {
    if (error) *error = *dwgUnavailable();
    return false;
}

bool PlotExport::pdf(const Document& document, const PlotSettings& settings, const std::filesystem::path& path,
                     std::string* error, std::vector<std::string>* warnings) {
    return pdfWithRaster(document, settings, {}, path, error, warnings);
}

bool PlotExport::pdfWithRaster(const Document& document, const PlotSettings& settings,
                               std::span<const pdf::PdfRasterImage> images, const std::filesystem::path& path,
                               std::string* error, std::vector<std::string>* warnings) {
    // Without block references a drawing is its own export geometry, as the renderer leaves out and resolves
    // what the flattening would: the copy is spared.
    if (document.blocks.instances.empty()) return writeNativePdf(document, settings, path, error, images, warnings);
    ExportClips clips;
    std::optional<Document> plotted;
    try {
        plotted.emplace(exportDocument(document, clips));
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    return writeNativePdf(*plotted, settings, path, error, images, warnings, &clips);
}

bool PlotExport::pdfWithImageFiles(const Document& document, const PlotSettings& settings,
                                   std::span<const pdf::EncodedPdfImage> images, const std::filesystem::path& path,
                                   std::string* error, std::vector<std::string>* warnings) {
    // The spools live until the plot is written and go with the decoder, whatever the result.
    pdf::PdfImageSpools spools;
    std::vector<pdf::PdfRasterImage> decoded(images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!spools.decode(images[i], decoded[i], error)) return false;
    return pdfWithRaster(document, settings, decoded, path, error, warnings);
}

bool PlotExport::pdf(const GeometryStore& store, const PlotStyleTable& plotStyles, const PlotSettings& settings,
                     const std::filesystem::path& path, std::string* error, std::vector<std::string>* warnings) {
    // A document around the store: each layer it names exists, plots and is continuous, and every entity
    // keeps its own colour.
    Document document;
    document.geometry = store;
    document.plotStyles = plotStyles;
    document.ltscale = 1.0;
    document.textFont.clear();
    std::vector<LayerRecord> layers(1);
    for (const std::uint64_t id : store.entityIds()) {
        EntityStyle style = *store.styleView(id);
        if (std::none_of(layers.begin(), layers.end(), [&](const LayerRecord& l) { return l.id == style.layer; })) {
            LayerRecord layer;
            layer.id = style.layer;
            layer.name = "L" + std::to_string(style.layer);
            layers.push_back(std::move(layer));
        }
        if (style.flags & style_flags::kColorByLayer) {
            style.flags &= static_cast<std::uint16_t>(~style_flags::kColorByLayer);
            document.geometry.setStyle(id, style);
        }
    }
    document.layers.replace(std::move(layers), 0);
    return writeNativePdf(document, settings, path, error, {}, warnings);
}

bool exportDxfDocument(const Document& document, std::streambuf& sink, std::string* error) {
    return overEditableDocument(document, error,
                                [&](const Document& d) { return writeDxfHierarchical(d, sink, error); });
}

}  // namespace ov
