#pragma once
// The entity decode: every property-database row of a parsed drawing (its entity list and every block)
// becomes one DecodedRecord, spread over up to 64 worker threads in an optionally shuffled order. Each row is
// written into its own slot, so the result does not depend on the worker count or the order.

#include <cstdint>
#include <vector>

#include "import/dxf/decoded_records.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/dxf_records.h"
#include "import/dxf/import_options.h"
#include "import/dxf/record_classification.h"
#include "import/dxf/validation_report.h"

namespace ov {

// Fills dxf.decoded and every block's decoded; sets the decode members of the report when it is given and
// reports Schedule and Decode progress. Returns after every worker has finished. With compactModelSpace, the
// model-space rows keep what building them needs and no more, so that their decoded geometry does not rival
// the drawing in size: a CIRCLE or ARC becomes a DecodedArc, and a path with vertices or a spline loses its
// sampled points (droppedPathPoints keeps their count for the store's plan), which the store samples anew.
// Rows so compacted are for materialization under the identity transform, as model space is built.
void buildDecodedDatabases(ParsedDxf& dxf, double unitScale, const DwgImportOptions& options,
                           DwgValidationReport* report, bool compactModelSpace = false);

// The decode of one row, the body every worker runs. Never throws for bad input: an error raised while
// decoding, or geometry that is not finite after unit scaling or that the document cannot hold (a bulge
// beyond 1e6), makes the row Quarantined.
DecodedRecord decodeRow(const std::vector<EntityRecord>& records, const CompactPropertyDb& db, std::uint64_t row,
                        double unitScale);

// ACAD_TABLE as the placement of its anonymous block (group 2): at its world insertion point (10/20) in its
// OCS, unscaled, turned by its horizontal direction (11/21).
DecodedInsert decodeTable(const EntityRecord& record, double unitScale);

// The sweep of an arc from a0 to a1 (radians): end minus start, raised by whole turns while it is not
// positive. A sweep beyond two turns folds back into the first, so hostile angles cannot ask for unbounded
// segment counts.
double arcSweep(double a0, double a1);

// The decode's worker count for a number of jobs: 1 without parallel decode or below minParallelJobs, else
// the option's workers (the hardware thread count when 0) capped by the jobs and by 64.
std::uint32_t decodeWorkerCount(const DwgImportOptions& options, std::uint64_t jobs);

}  // namespace ov
