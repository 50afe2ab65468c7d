#pragma once
// The semantic-store steps of the DWG import once the store exists: its figures into the report, its INSERT
// and XCLIP counts held against the ones counted on the stage, and the fit of the drawing's extents, where
// a few far-away strays may make the full box many times larger than the drawing people look at.

#include <optional>
#include <string>

#include "core/geometry/types.h"
#include "import/dwg/semantic_store.h"
#include "import/dxf/validation_report.h"

namespace ov {

// Copies the store's root-index and decoded-cache figures into the report (the index back end stays the
// in-memory grid; no database or packed record file is written, so their figures stay 0), and warns with
// the dynamic anonymous block counts when the drawing has any.
void reportSemanticStoreStats(const DwgStagedSemanticStore::Stats& stats, DwgValidationReport& report);

// Whether the store holds every INSERT and every applied XCLIP the stage was counted with (the report's
// stagedInsertEntities, xclipInstances and xclipVertices): adds the passing check, or the failing one and
// false with the import's error text.
bool checkSemanticStoreInserts(const DwgStagedSemanticStore::Stats& stats, DwgValidationReport& report,
                               std::string* error);

// The warning line naming the root index and its figures.
std::string semanticRootIndexLine(const DwgValidationReport& report);

// Sets bounds (the full box), denseFitBounds (the visible box when valid, else the dense box when valid,
// else the full box) and boundsInflationRatio (full span over dense span, at least 1); beyond 4 it warns
// that Zoom Extents uses the dense box.
void fitImportBounds(const Aabb2& full, const Aabb2& dense, const std::optional<Aabb2>& visible,
                     DwgValidationReport& report);

}  // namespace ov
