#pragma once
// The area table of closed regions of a drawing, for a quantity take-off exported as CSV: closed paths,
// closed curves and surfaces, and the loops that lines and open paths of one layer form where their ends meet
// (stitched loops). Outlines that cross or touch themselves are left out, so every area is that of a simple
// polygon. Drawing units are millimetres: areas in mm², also written in m². Read-only on the document.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov {

struct Document;

struct AreaTableOptions {
    std::uint32_t layerId = 0;
    bool layerOnly = false;      // keep only entities on layerId
    bool selectionOnly = false;  // the document's selection as candidates (not with layerOnly, not when empty)
    bool stitchLines = false;    // also build loops from lines and open paths
    double tolerance = 1e-4;     // snapping distance of stitched ends; not finite or not positive: 1e-4
};

struct AreaTableRow {
    std::uint64_t entityId = 0;  // the region's entity; of a stitched loop its smallest source id
    std::uint32_t layerId = 0;
    std::uint8_t kind = 0;                 // 1 STITCHED_LOOP, 2 POLYLINE, 3 CURVE, 5 SURFACE
    double area = 0.0;                     // mm², finite and above 0
    std::vector<std::uint64_t> sourceIds;  // ascending
};

struct AreaTableReport {
    std::vector<AreaTableRow> rows;  // by entity id, then kind
    double totalArea = 0.0;          // mm², summed in the order the regions were found
    std::uint64_t openEdges = 0;     // stitching edges that ended up in no valid region
};

// The closed regions the options select. Never fails: bad geometry only removes its region.
AreaTableReport buildAreaTable(const Document& document, const AreaTableOptions& options);

// "STITCHED_LOOP", "POLYLINE", "CURVE", "SURFACE"; empty for other codes.
const char* areaKindName(std::uint8_t kind);

// The table as CSV text: the header line, then one line per row (numbers in %.15g), each ending in a line feed.
std::string areaTableCsv(const AreaTableReport& report);

// Builds the table and writes its CSV to `destination` through a temporary sibling renamed over it. On
// success the table goes to `report` (when given) and `error` is emptied; on failure false, one message in
// `error`, `report` untouched and no temporary file left behind.
bool exportAreaTableCsv(const Document& document, const std::filesystem::path& destination, AreaTableReport* report,
                        std::string* error, const AreaTableOptions& options);

}  // namespace ov

namespace ov::app {

// The options the area table popup and the area CSV file action build the table with: the layer alone, lines
// stitched.
AreaTableOptions areaCsvOptions(std::uint32_t layerId);

}  // namespace ov::app
