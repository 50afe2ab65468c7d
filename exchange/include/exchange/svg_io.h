#pragma once
// SVG import: one SVG file becomes lines, polylines, sampled curves (kept as block prototypes) and texts on a
// new layer, in millimetres with y up. Only a safe subset of SVG is read; anything that could pull in outside
// content is refused, and every size the file controls is bounded.
// SVG export: a document's model-space geometry, blocks resolved, as one SVG file in millimetres whose root
// records the drawing origin, so that the import puts the geometry back where it was.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov {

struct Document;

struct SvgImportReport {
    std::uint64_t entities = 0;         // lines, polylines, curves and texts created
    std::uint64_t paths = 0;            // polylines and curves (every entity made from a point list)
    std::uint64_t curves = 0;           // circles, ellipses and path subpaths
    std::uint64_t curvePrototypes = 0;  // block prototypes made for the curves
    std::uint64_t texts = 0;
    std::uint64_t skippedElements = 0;
    std::uint64_t definitions = 0;  // elements carrying an id
    std::uint64_t expandedUses = 0;
    std::uint64_t useCycles = 0;
    std::vector<std::string> warnings;  // in the order they arose; repeats are kept
};

// The bounds of one import. Input beyond any of them is refused with a message; nothing is cut short.
namespace svg_limits {
inline constexpr std::uint64_t kMaxFileBytes = 33554432;      // 32 MiB
inline constexpr std::uint64_t kMaxExpandedBytes = 33554432;  // the text after <use> expansion
inline constexpr std::uint64_t kMaxExpansionScanBytes = 2 * kMaxExpandedBytes;
inline constexpr std::uint64_t kMaxElements = 1000000;  // in the file, and again after <use> expansion
inline constexpr std::uint64_t kMaxDepth = 256;         // open elements, in the file and after expansion
inline constexpr std::uint64_t kMaxEntities = 200000;
inline constexpr std::uint64_t kMaxPoints = 4000000;
}  // namespace svg_limits

struct SvgExportOptions {
    bool visibleLayersOnly = false;    // only entities on layers that are on and not frozen
    bool plottableLayersOnly = false;  // only entities on layers that plot
};

class SvgIO {
public:
    // Imports the file into the document on a copy that replaces the document only when everything
    // succeeded. On failure the document and the report stay as they were, and error (when given) holds the
    // reason. The report (when given) is replaced as a whole on success.
    static bool importFile(Document& document, const std::filesystem::path& path, SvgImportReport* report,
                           std::string* error);
    // The same import of a text already in memory (after the file checks); source names the layer (its stem)
    // and the curve labels (its file name).
    static bool importText(Document& document, std::string text, const std::filesystem::path& source,
                           SvgImportReport* report, std::string* error);
    // Writes the document's geometry (read only) to the target through a temporary sibling that one rename
    // moves into place. On failure the target is as it was, no temporary is left, and error (when given)
    // holds the reason. Never throws.
    static bool exportFile(const Document& document, const std::filesystem::path& target, SvgExportOptions options,
                           std::string* error);
};

}  // namespace ov
