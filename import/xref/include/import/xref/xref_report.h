#pragma once
// What the XREF traversals and the import drivers write into the import report: the extra search roots of
// "ORVALINE_XREF_PATHS", the one-line search and load records, the guard's final state, the path index's
// figures and the XREF check line. Trace lines are key=value pairs separated by blanks, lists in brackets
// separated by "; ", nothing quoted or escaped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "import/dxf/validation_report.h"
#include "import/xref/xref_path_index.h"
#include "import/xref/xref_resolver.h"
#include "import/xref/xref_traversal_guard.h"

namespace ov {

// The ':'-separated folders of "ORVALINE_XREF_PATHS", trimmed, empty items dropped, read at every call.
std::vector<std::filesystem::path> environmentXrefRoots();

std::string xrefSearchTraceLine(std::string_view definition, std::string_view recorded,
                                const std::filesystem::path& hostFolder, const XrefResolution& resolution);
// Results: "LOADED", "CACHE_HIT", "CYCLE_BLOCKED", "LOAD_FAILED", "UNSUPPORTED_EXTENSION".
std::string xrefLoadTraceLine(std::string_view definition, const std::filesystem::path& resolved,
                              std::string_view result, std::uint64_t childEntities, std::uint64_t childDefinitions);

// The guard's counters, deepest depth, stop reason and trace; a warning when a budget stopped it. Nothing
// for a null report.
void publishXrefTraversal(DwgValidationReport* report, const XrefTraversalGuard& guard);
// The index's backend ("OrvaDB", "memory" or "NONE"), rows, queries and build time.
void publishXrefPathIndex(DwgValidationReport& report, const XrefPathIndex::Stats& stats);
// The XREF status line, once references were discovered.
void appendXrefCheck(DwgValidationReport& report);

}  // namespace ov
