#pragma once
// Drawings out of the program: DXF of a whole document (its layers, blocks, nested inserts, attributes and
// reference clips kept) or of one flat geometry store, DWG, and one-page PDF plots. Each operation returns
// false on failure and then, when `error` is not null, replaces its content with the message; on success it
// is left alone. The DXF writers write straight to the path they are given: a caller that must not leave a
// partial file behind writes to a temporary sibling and publishes it (ov::drawing_save does). A PDF plot
// replaces its target only by renaming a complete file over it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/geometry/types.h"
#include "export/pdf/native_pdf_writer.h"
#include "export/pdf/pdf_image_spools.h"

namespace ov {

// The page set-up of one PDF plot; callers set every field.
struct PlotSettings {
    std::int32_t paper = 4;  // 0 A0, 1 A1, 2 A2, 3 A3, anything else A4
    bool landscape = true;   // the long side of the sheet is horizontal
    double marginMm = 10.0;  // on each side, paper millimetres
    bool fitToPage = true;   // else `scale` paper millimetres per drawing unit
    double scale = 1.0;
    bool centre = true;  // else at the lower-left margin corner
    bool usePlotStyles = false;
    Aabb2 window;  // drawing units; plotted and clipped to when useWindow is set
    bool useWindow = false;
};

struct Document;
class GeometryStore;
class PlotStyleTable;

class PlotExport {
public:
    PlotExport() = delete;

    // Every entity of the store into one ENTITIES section, colours explicit, six significant digits.
    static bool dxf(const GeometryStore& store, const PlotStyleTable& plotStyles, const std::filesystem::path& path,
                    std::string* error = nullptr);
    // The whole document, hierarchy kept, 17 significant digits. A document that still holds an imported
    // DWG drawing is exported from a copy whose imported content was made editable; the caller's document is
    // never changed. Structures DXF cannot express are refused before the file is created.
    static bool dxf(const Document& document, const std::filesystem::path& path, std::string* error = nullptr);
    // DWG through the DWG bridge; this build has none and refuses.
    static bool dwg(const Document& document, const std::filesystem::path& path, std::string* error = nullptr);
    // Why dwg refuses whatever it is given, or nothing where it can export: asked before a file is chosen.
    static std::optional<std::string> dwgUnavailable();

    // A one-page PDF plot of the document, drawn from what the scene renderer draws on the canvas: blocks,
    // imported DWG content, references and placed views, dimensions, linetype dashes and fills; layers that
    // do not plot left out, colours, lineweights and linetypes through the document's plot style table when
    // the settings ask for it. The document is only read. A character no installed font has is drawn as
    // U+FFFD, and `warnings` (when given) names it.
    static bool pdf(const Document& document, const PlotSettings& settings, const std::filesystem::path& path,
                    std::string* error = nullptr, std::vector<std::string>* warnings = nullptr);
    // As pdf, with decoded images placed on the page in the given order.
    static bool pdfWithRaster(const Document& document, const PlotSettings& settings,
                              std::span<const pdf::PdfRasterImage> images, const std::filesystem::path& path,
                              std::string* error = nullptr, std::vector<std::string>* warnings = nullptr);
    // As pdf, with PNG and JPEG files decoded and placed; a file that does not decode ends the plot before
    // anything is written.
    static bool pdfWithImageFiles(const Document& document, const PlotSettings& settings,
                                  std::span<const pdf::EncodedPdfImage> images, const std::filesystem::path& path,
                                  std::string* error = nullptr, std::vector<std::string>* warnings = nullptr);
    // A store that is already flat: linetype scale 1, no layer table (ByLayer linetypes are solid), no
    // default text font, no images.
    static bool pdf(const GeometryStore& store, const PlotStyleTable& plotStyles, const PlotSettings& settings,
                    const std::filesystem::path& path, std::string* error = nullptr,
                    std::vector<std::string>* warnings = nullptr);
};

}  // namespace ov
