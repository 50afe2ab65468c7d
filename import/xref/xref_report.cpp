/*
 * Turns XREF resolution and traversal results into text lines and validation report fields, and
 * reads extra search folders from the environment. The trace functions only build strings and
 * leave storing them to the caller, while the publish functions copy counters into a
 * DwgValidationReport. Publishing overwrites the fields it fills, so it belongs after the
 * traversal or the index lookups are over; warnings and check lines are appended instead.
 */
#include "import/xref/xref_report.h"

#include <cstdlib>
#include <utility>

#include "core/drawing/xref_path.h"
#include "import/dxf/dxf_records.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

// INVALID breaks out to the final return, which also covers a value outside the enumeration.
const char* statusName(XrefResolveStatus status) {
    switch (status) {
        case XrefResolveStatus::RESOLVED: return "RESOLVED";
        case XrefResolveStatus::MISSING: return "MISSING";
        case XrefResolveStatus::CYCLE: return "CYCLE";
        case XrefResolveStatus::AMBIGUOUS: return "AMBIGUOUS";
        case XrefResolveStatus::INVALID: break;
    }
    return "INVALID";
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) out += "; ";
        out += texts[i];
    }
    return out;
}

std::string pathList(const std::vector<fs::path>& paths) {
    std::vector<std::string> texts;
    for (const fs::path& p : paths) texts.push_back(xrefPathToUtf8(p));
    return joined(texts);
}

}  // namespace

// Splits at colons and skips empty items: "/a::/b" yields /a and /b. Order is kept, and the
// folders are not checked for existence or duplicates.
std::vector<fs::path> environmentXrefRoots() {
    std::vector<fs::path> roots;
    const char* value = std::getenv("ORVALINE_XREF_PATHS");
    if (!value || value[0] == '\0') return roots;
    const std::string_view text(value);
    std::size_t from = 0;
    while (from < text.size()) {
        // Without another colon find gives npos, which min cuts to the length of the text; `from`
        // then passes the end and the loop stops.
        const std::size_t colon = std::min(text.find(':', from), text.size());
        const std::string item = trim(std::string(text.substr(from, colon - from)));
        if (!item.empty()) roots.push_back(xrefPathFromUtf8(item));
        from = colon + 1;
    }
    return roots;
}

std::string xrefSearchTraceLine(std::string_view definition, std::string_view recorded, const fs::path& hostFolder,
                                const XrefResolution& resolution) {
    std::string line = "definition=";
    line += definition;
    line += " recorded=";
    line += recorded;
    line += " host=" + xrefPathToUtf8(hostFolder);
    line += " status=" + std::string(statusName(resolution.status));
    line += " method=" + std::string(xrefResolveMethodName(resolution.method));
    // The resolved and recoveryMatches parts appear only when they hold something; attempts is
    // written even when empty, as [].
    if (!resolution.resolved.empty()) line += " resolved=" + xrefPathToUtf8(resolution.resolved);
    line += " attempts=[" + joined(resolution.attempts) + "]";
    if (!resolution.recoveryMatches.empty()) line += " recoveryMatches=[" + pathList(resolution.recoveryMatches) + "]";
    return line;
}

std::string xrefLoadTraceLine(std::string_view definition, const fs::path& resolved, std::string_view result,
                              std::uint64_t childEntities, std::uint64_t childDefinitions) {
    std::string line = "definition=";
    line += definition;
    line += " resolved=" + xrefPathToUtf8(resolved) + " result=";
    line += result;
    line += " childEntities=" + std::to_string(childEntities) + " childDefinitions=" + std::to_string(childDefinitions);
    return line;
}

// The fields are set whether or not the traversal was cut short; the warning is added only for a
// stopped one.
void publishXrefTraversal(DwgValidationReport* report, const XrefTraversalGuard& guard) {
    if (!report) return;
    report->xrefTraversalUniqueAssets = guard.uniqueAssets();
    report->xrefTraversalPlacementUses = guard.placementUses();
    report->xrefTraversalLoads = guard.loads();
    report->xrefTraversalRepeatedExpansionSkips = guard.repeatedExpansionSkips();
    report->xrefTraversalCycleSkips = guard.cycleSkips();
    report->xrefTraversalBudgetStops = guard.budgetStops();
    report->xrefTraversalDeepestDepth = guard.deepestDepth();
    report->xrefTraversalStopReason = xrefTraversalStopName(guard.stop());
    report->xrefTraversalTrace = guard.traceLines();
    if (guard.stopped())
        report->addLimitedWarning("XREF traversal stopped by safety budget: " +
                                  std::string(xrefTraversalStopName(guard.stop())));
}

void publishXrefPathIndex(DwgValidationReport& report, const XrefPathIndex::Stats& stats) {
    // The index is built on its first lookup, so one that was never queried reports NONE. After a
    // build it is OrvaDB, or memory when the database could not be made and the in-memory map
    // serves the lookups.
    report.xrefPathIndexBackend = stats.databaseBacked ? "OrvaDB" : stats.built ? "memory" : "NONE";
    report.xrefPathIndexRows = stats.rows;
    report.xrefPathIndexQueries = stats.queries;
    report.xrefPathIndexBuildMs = stats.buildMs;
}

void appendXrefCheck(DwgValidationReport& report) {
    // Each call appends, so a second call would repeat the line.
    if (report.xrefsDiscovered != 0) report.checks.push_back(report.xrefCheckLine());
}

}  // namespace ov
