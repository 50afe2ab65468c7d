#pragma once
// 3DM models (the files of the Rhino modeller) brought into drawings and drawings written as 3DM models.
// openNURBS does the 3DM work inside the bridge program (tools/3dmbridge, rhino3dm), which runs as a child
// process per call; the records it hands back are turned into 2D drafting data here: layers, block
// definitions and instances, and geometry flattened onto XY or projected through a view of the model.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov {

struct Document;
class GeometryStore;
struct Make2DOptions;
struct Make2DReport;
struct Ortho5Options;
struct Ortho5Report;

// Types: 0 "World XY" (plain import, block structure kept), 1 "Top", 2 "Front", 3 "Right", 4 "Left",
// 5 "Back", 6 "Bottom", 7 the model's perspective viewport, 8 the named view called `name`.
struct ThreeDmImportView {
    std::uint32_t type = 0;
    std::string name;
};

struct ThreeDmOptions {
    std::int32_t curveSamples = 64;   // sampling intervals of curves that are not polylines (at least 8 are used)
    std::int32_t archiveVersion = 0;  // 3DM version written: 0 (current), 2 to 8, or 50 to 80
    bool importObjectColors = true;   // objects coloured "from object" keep their colour on import
    bool exportObjectColors = true;   // the export writes every entity colour as the object's own colour
    ThreeDmImportView view;           // the view the import projects through; type 0 means none
};

struct ThreeDmImportReport {
    std::uint64_t definitions = 0;
    std::uint64_t definitionComponents = 0;
    std::uint64_t instances = 0;
    std::uint64_t rootEntities = 0;
    std::uint64_t prototypeEntities = 0;
    std::uint64_t curveSourceBlocks = 0;
    std::uint64_t unsupported = 0;
    std::uint64_t wireframeProxies = 0;
    std::uint64_t wireframeProxyEntities = 0;
    std::uint64_t rejectedReferences = 0;
    std::uint64_t flattened3dTransforms = 0;
    std::uint64_t projectedReferences = 0;
    bool projectedView = false;
    std::string viewLabel;
    std::vector<std::string> warnings;  // in the order they arose, at most 128
};

struct ThreeDmImportViewDescriptor {
    ThreeDmImportView view;
    std::string label;
    bool perspective = false;
};

class ThreeDmIO {
public:
    // Adds the model to the document: layers, blocks and flattened geometry, or with options.view a
    // projection through that view. The work is done on a copy that replaces the document only on success,
    // so a failure leaves the document as it was. The report is left untouched when the file cannot be read.
    static bool importFile(Document& document, const std::filesystem::path& path, const ThreeDmOptions& options,
                           ThreeDmImportReport* report, std::string* error);
    // The root objects of the model into a bare store, flattened or projected, on layer fields that keep the
    // 3DM layer indexes; block references are skipped. The store is changed only on success.
    static bool importFile(GeometryStore& store, const std::filesystem::path& path, const ThreeDmOptions& options,
                           std::string* error);
    // The views a file offers: the seven fixed ones, its perspective viewport and its named views. Empty, with
    // the error, when the file cannot be read.
    static std::vector<ThreeDmImportViewDescriptor> importViews(const std::filesystem::path& path, std::string* error);
    // Writes the drawing (block instances resolved, text left out) as a flat 3DM model on z = 0, through a
    // temporary sibling that one rename moves into place: a failed export keeps the old file.
    static bool exportFile(const Document& document, const std::filesystem::path& path, const ThreeDmOptions& options,
                           std::string* error);
    static bool exportFile(const GeometryStore& store, const std::filesystem::path& path, const ThreeDmOptions& options,
                           std::string* error);
    // The hidden-line drawing of the whole model (meshes, B-reps with their saved face meshes, surfaces, block
    // references followed) added beside the drawing; any object that cannot be drawn faithfully refuses the
    // whole model and leaves the document as it was.
    static bool projectMake2D(Document& document, const std::filesystem::path& path, const Make2DOptions& options,
                              const ThreeDmOptions& threeDmOptions, Make2DReport* report, std::string* error);
    // ORTHO5: the wires of the model's curves, B-rep and surface edges and mesh creases in five views beside
    // the drawing. Only curveSamples of the 3DM options is used. The report is left untouched when the file
    // cannot be read.
    static bool projectFiveViews(Document& document, const std::filesystem::path& path, const Ortho5Options& options,
                                 const ThreeDmOptions& threeDm, Ortho5Report* report, std::string* error);
    // True when the bridge program starts and finds rhino3dm.
    static bool available();
    static std::string backendName();
};

// MAKE2D FROM3DM: projectMake2D with the default 3DM options, in the form the command runtime installs.
bool projectMake2DFromFile(Document& document, const std::filesystem::path& path, const Make2DOptions& options,
                           Make2DReport* report, std::string* error);

}  // namespace ov
