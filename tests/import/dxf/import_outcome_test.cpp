// An import's outcome in words: what the import counted as left out, by kind and reason, worded into one
// sentence a user reads; the report's lines and figures stay out of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/dxf/import_outcome.h"

namespace ov {
namespace {

// Entries go through countLeftOut, not straight into leftOut, so repeated kinds are merged as they
// are in an import. The fixed 196 and 5 feed the importedSummary check.
DwgValidationReport reportWith(const std::vector<LeftOutKind>& leftOut) {
    DwgValidationReport r;
    r.entities = 196;
    r.layers = 5;
    for (const LeftOutKind& k : leftOut) r.countLeftOut(k.type, k.reason, k.count);
    // Lines are the report's record, never read for the card.
    r.warnings.push_back("Missing block definition: MISSING");
    r.warnings.push_back("Unsupported 3DFACE: 72 rows not listed");
    return r;
}

TEST(ImportOutcome, WhatWasLeftOutIsWordedByKindAndReason) {
    struct Case {
        std::vector<LeftOutKind> leftOut;
        const char* words;
    };
    // The total adds up the counts: 1 + 1 + 2 + 1 + 1 = 6. The two REGION entries merge and move
    // ahead of XLINE, which was added first. Kinds that are not supported share one group without
    // a colon, and INSERT entries with different reasons stay apart.
    const Case cases[] = {
        {{}, ""},
        {{{"XLINE", "not supported", 1},
          {"REGION", "not supported", 1},
          {"more", "not listed in the report", 2},
          {"REGION", "not supported", 1},
          {"POLYLINE_PFACE", "mesh has no 2D outline", 1}},
         "6 left out: 2 REGION, 1 XLINE not supported; 2 more: not listed in the report; 1 POLYLINE_PFACE: mesh "
         "has no 2D outline"},
        {{{"INSERT", "block MISSING missing", 200}, {"INSERT", "block A places itself", 1}},
         "201 left out: 200 INSERT: block MISSING missing; 1 INSERT: block A places itself"},
    };
    for (const Case& c : cases) {
        const DwgValidationReport r = reportWith(c.leftOut);
        EXPECT_EQ(leftOutSummary(r), c.words);
        // What was left out does not change the count of imported objects.
        EXPECT_EQ(importedSummary(r), "196 objects on 5 layers");
    }
}

TEST(ImportOutcome, ReasonsDropTheEntityNameAndUnknownKindsAreNotSupported) {
    EXPECT_EQ(leftOutReason("RAY", "Unsupported DXF entity: RAY"), "not supported");
    EXPECT_EQ(leftOutReason("XLINE", "entity kind not staged"), "not supported");
    EXPECT_EQ(leftOutReason("POLYLINE", ""), "not supported");
    EXPECT_EQ(leftOutReason("POLYLINE", "POLYLINE contains no usable path"), "contains no usable path");
    EXPECT_EQ(leftOutReason("CIRCLE", "CIRCLE has no extent"), "has no extent");
}

TEST(ImportOutcome, AFileOfManyReasonsKeepsAShortList) {
    DwgValidationReport r;
    for (int i = 0; i < 1000; ++i) r.countLeftOut("INSERT", "block B" + std::to_string(i) + " missing");
    r.countLeftOut("INSERT", "block B0 missing");
    // Once the limit is reached, further new reasons are added up in one last entry, which
    // explains the + 1. B0 was already listed, so its repeat raises that entry to 2 even though
    // the list is full.
    ASSERT_EQ(r.leftOut.size(), DwgValidationReport::kLeftOutKindLimit + 1);
    EXPECT_EQ(r.leftOut.front().count, 2u);
    EXPECT_EQ(r.leftOut.back().type, "more");
    EXPECT_EQ(r.leftOut.back().count, 1000u - DwgValidationReport::kLeftOutKindLimit);
}

TEST(ImportOutcome, ReferencesThatCouldNotBePlacedAreSaid) {
    DwgValidationReport r = reportWith({{"XLINE", "not supported", 1}});
    r.xrefsMissing = 2;
    r.xrefsLoadFailed = 1;
    // The three references come after the left-out kinds and are not part of the "1 left out"
    // total. Each count picks its own singular or plural.
    EXPECT_EQ(leftOutSummary(r), "1 left out: 1 XLINE not supported; 2 XREFs not found; 1 XREF could not be read");
    r.entities = 1;
    r.layers = 1;
    EXPECT_EQ(importedSummary(r), "1 object on 1 layer");
}

}  // namespace
}  // namespace ov
