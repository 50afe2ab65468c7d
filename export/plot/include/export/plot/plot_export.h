#pragma once
// Drawings out of the program: DXF of a whole document (its layers, blocks, nested inserts, attributes and
// reference clips kept) or of one flat geometry store, and DWG. Each operation returns false on failure and
// then, when `error` is not null, replaces its content with the message; on success it is left alone. The
// writers write straight to the path they are given: a caller that must not leave a partial file behind
// writes to a temporary sibling and publishes it (ov::drawing_save does).

#include <filesystem>
#include <string>

namespace ov {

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
};

}  // namespace ov
