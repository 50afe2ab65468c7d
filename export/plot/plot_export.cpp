#include "export/plot/plot_export.h"

#include "core/document/document.h"
#include "core/document/semantic_promotion.h"
#include "dxf_hierarchy.h"
#include "dxf_records.h"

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

bool PlotExport::dwg(const Document&, const std::filesystem::path&, std::string* error) {
    if (error) *error = "DWG export is not available in this build.";
    return false;
}

bool exportDxfDocument(const Document& document, std::streambuf& sink, std::string* error) {
    return overEditableDocument(document, error,
                                [&](const Document& d) { return writeDxfHierarchical(d, sink, error); });
}

}  // namespace ov
