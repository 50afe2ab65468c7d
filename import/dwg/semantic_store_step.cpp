/*
 * Moves the outcome of an import's semantic store into a DwgValidationReport: counters, pass or
 * fail checks, warnings and the bounds for the interactive fit. The functions share nothing but
 * that report, so order matters. The staged INSERT and XCLIP counts must already be in it when
 * checkSemanticStoreInserts compares them with the store's, and semanticRootIndexLine prints what
 * reportSemanticStoreStats has copied in. fitImportBounds depends on neither and works from the
 * boxes it is given.
 */
#include "import/dwg/semantic_store_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ov {

namespace {

// Negative for an inverted box, so callers test empty() first.
double span(const Aabb2& b) { return std::max(b.maxX - b.minX, b.maxY - b.minY); }

// Gives six digits after the point, so 12.5 becomes "12.500000". snprintf cuts a huge value to 63
// characters instead of overrunning the buffer.
std::string sixDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

void reportSemanticStoreStats(const DwgStagedSemanticStore::Stats& stats, DwgValidationReport& report) {
    report.semanticRootIndexBackend = "OrvaDB";
    report.semanticRootIndexRows = stats.rootIndexRows;
    report.semanticOrvaDbShards = stats.rootIndexShards;
    report.semanticRootIndexQueries = stats.rootIndexQueries;
    report.semanticOrvaDbFileReuses = stats.rootIndexFileReuses;
    report.semanticOrvaDbCacheHits = stats.rootIndexCacheHits;
    report.semanticOrvaDbCacheMisses = stats.rootIndexCacheMisses;
    report.semanticOrvaDbCacheBytes = stats.rootIndexCacheBytes;
    report.semanticOrvaDbCacheEntries = stats.rootIndexCacheEntries;
    report.semanticSpatialCodecPacked = stats.codecPacked;
    report.semanticSpatialCodecRecords = stats.codecRecords;
    report.semanticSpatialCodecBytes = stats.codecBytes;
    report.semanticSpatialCodecFileReuses = stats.codecFileReused;
    // Drawings without anonymous definitions get no warning line at all, rather than one reading
    // 0/0.
    if (stats.dbAnonymousDefinitions != 0)
        report.warnings.push_back("dynamic_anonymous_blocks mapped=" + std::to_string(stats.dbResolvedAnonymous) + "/" +
                                  std::to_string(stats.dbAnonymousDefinitions) +
                                  " unresolved=" + std::to_string(stats.dbUnresolvedAnonymous) +
                                  " conflicting_roots=" + std::to_string(stats.dbConflicts) +
                                  " cyclic_edges=" + std::to_string(stats.dbCycleDefinitions));
}

// Stops at the first mismatch: the FAIL check is recorded, error is filled if the caller passed
// one, and false is returned. The XCLIP counts are compared only once the INSERT counts agree.
bool checkSemanticStoreInserts(const DwgStagedSemanticStore::Stats& stats, DwgValidationReport& report,
                               std::string* error) {
    const auto fail = [&](const char* check, const char* message) {
        report.checks.push_back(check);
        if (error) *error = message;
        return false;
    };
    if (stats.inserts != report.stagedInsertEntities)
        return fail("FAIL: SemanticDB preserved every staged INSERT",
                    "SemanticDB INSERT count mismatch after XCLIP-preserving import");
    if (stats.clippedInserts != report.xclipInstances || stats.clipVertices != report.xclipVertices)
        return fail("FAIL: SemanticDB preserved XCLIP metadata", "SemanticDB XCLIP metadata count mismatch");
    report.checks.push_back("PASS: SemanticDB preserved every staged INSERT and XCLIP metadata row");
    return true;
}

std::string semanticRootIndexLine(const DwgValidationReport& r) {
    return "semantic_root_index backend=" + r.semanticRootIndexBackend +
           " rows=" + std::to_string(r.semanticRootIndexRows) +
           " db_cache=" + std::to_string(r.semanticOrvaDbCacheHits) + "/" +
           std::to_string(r.semanticOrvaDbCacheMisses) +
           " wendrell64=" + std::to_string(r.semanticSpatialCodecRecords) + "r/" +
           std::to_string(r.semanticSpatialCodecBytes) + "B" +
           (r.semanticSpatialCodecFileReuses != 0 ? "[reuse]" : "[cold]");
}

// The fit box is the first non-empty one of visible, dense and full. The inflation ratio ignores
// visible and compares full with dense only: spans of 1000 and 100 give 10, which is above 4 and
// adds the warning.
void fitImportBounds(const Aabb2& full, const Aabb2& dense, const std::optional<Aabb2>& visible,
                     DwgValidationReport& report) {
    report.bounds = full;
    if (visible && !visible->empty())
        report.denseFitBounds = *visible;
    else if (!dense.empty())
        report.denseFitBounds = dense;
    else
        report.denseFitBounds = full;
    report.boundsInflationRatio = 1.0;
    const double fullSpan = full.empty() ? 0.0 : span(full);
    double referenceSpan = 0.0;
    if (!dense.empty())
        referenceSpan = span(dense);
    else if (!full.empty())
        referenceSpan = span(full);
    // Written as a negated comparison so that a NaN span returns here too, as does a zero span;
    // the ratio then stays 1.0.
    if (!(referenceSpan > 1e-12)) return;
    const double quotient = fullSpan / referenceSpan;
    if (!std::isfinite(quotient)) return;
    // An empty full box has span 0 and would give a ratio of 0; the floor keeps the reported value
    // at 1 or more.
    report.boundsInflationRatio = std::max(quotient, 1.0);
    if (report.boundsInflationRatio <= 4.0) return;
    report.warnings.push_back("DWG full bounds inflated versus dense interactive fit by " +
                              sixDecimals(report.boundsInflationRatio) + "x; Zoom Extents uses dense bounds");
    report.checks.push_back(
        "PASS: remote DWG extent outliers remain authoritative but do not dominate interactive Zoom Extents");
}

}  // namespace ov
