// An import's outcome in words: the lines each importer writes for what it leaves out, tallied by kind and
// reason into one sentence a user reads; the report's figures stay out of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/dxf/import_outcome.h"

namespace ov {
namespace {

DwgValidationReport reportWith(std::vector<std::string> warnings) {
    DwgValidationReport r;
    r.entities = 196;
    r.layers = 5;
    r.warnings = std::move(warnings);
    // Lines that tell of the import's working, not of the drawing, are never read as left out.
    r.warnings.push_back("semantic_root_index backend=OrvaDB rows=117 db_cache=0/0");
    r.warnings.push_back("Approximate SPLINE row 3: fit points only");
    return r;
}

TEST(ImportOutcome, WhatWasLeftOutIsTalliedByKindAndReason) {
    struct Case {
        std::vector<std::string> warnings;
        const char* leftOut;
    };
    const Case cases[] = {
        {{}, ""},
        // The DWG bridge: one line per object, the total in its coverage line (the rest not listed).
        {{"DWG bridge partial entity coverage: 196/202 normalized; 6 omitted (see per-handle diagnostics below)",
          "DWG object: 8C XLINE entity kind not staged", "DWG object: 176 REGION entity kind not staged",
          "DWG object: 37D REGION entity kind not staged", "DWG object: 4E4 POLYLINE_PFACE mesh has no 2D outline"},
         "6 left out: 2 REGION, 1 XLINE not supported; 2 more: not listed in the report; 1 POLYLINE_PFACE: mesh "
         "has no 2D outline"},
        // The DXF reader: listed rows, the rows beyond its list, unreadable rows and a missing block.
        {{"Unsupported RAY row 2: Unsupported DXF entity: RAY", "Unsupported MESH row 5: Unsupported DXF entity: MESH",
          "Unsupported MESH: 3 rows not listed", "Quarantined LINE row 9: coordinates not finite",
          "Quarantined LINE row 12: coordinates not finite",
          "Unsupported POLYLINE row 4: POLYLINE contains no usable path", "Missing block definition: DOOR"},
         "9 left out: 4 MESH, 1 RAY not supported; 2 LINE: coordinates not finite; 1 INSERT: block DOOR missing; 1 "
         "POLYLINE: contains no usable path"},
    };
    for (const Case& c : cases) {
        const DwgValidationReport r = reportWith(c.warnings);
        EXPECT_EQ(leftOutSummary(r), c.leftOut);
        EXPECT_EQ(importedSummary(r), "196 objects on 5 layers");
    }
}

TEST(ImportOutcome, ReferencesThatCouldNotBePlacedAreSaid) {
    DwgValidationReport r = reportWith({"DWG object: 8C XLINE entity kind not staged"});
    r.xrefsMissing = 2;
    r.xrefsLoadFailed = 1;
    EXPECT_EQ(leftOutSummary(r), "1 left out: 1 XLINE not supported; 2 XREFs not found; 1 XREF could not be read");
    r.entities = 1;
    r.layers = 1;
    EXPECT_EQ(importedSummary(r), "1 object on 1 layer");
}

}  // namespace
}  // namespace ov
