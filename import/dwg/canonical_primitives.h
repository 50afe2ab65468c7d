#pragma once
// The neutral form in which the import validation compares a DXF file with a document: polylines of world
// points in millimetres with a closed flag. The source side evaluates the file's records directly, INSERT
// arrays as composed affine functions; the document side reads the resolved geometry.

#include <cstdint>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/types.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/validation_report.h"

namespace ov {

struct CanonicalPrimitive {
    std::vector<Vec2> points;
    bool closed = false;
    std::string kind;  // what it came from; never compared
};

struct RoundTripSnapshot {
    std::uint64_t layerCount = 0;
    Aabb2 extents;
};

// Appends the primitives of the records, in record order, mapped by the transform. Each INSERT cell raises
// report.blockCompositions; cells beyond 10,000,000 in all (that count) throw std::length_error
// "DXF block expansion exceeds the import budget". INSERTs at depth 33 are not expanded.
void sourceRangePrimitives(const ParsedDxf& parsed, const std::vector<EntityRecord>& records, double unitScale,
                           const Mat3& transform, int depth, std::vector<CanonicalPrimitive>& out,
                           DwgValidationReport& report);

// Maps each point, appends one primitive; an empty point list appends nothing.
void addPrimitive(std::vector<CanonicalPrimitive>& out, std::vector<Vec2> points, bool closed, std::string kind,
                  const Mat3& transform);

// The primitives of the document's resolved geometry, ascending entity ids.
std::vector<CanonicalPrimitive> documentPrimitives(const Document& document);

RoundTripSnapshot snapshot(const Document& document);

// The union of the bounds of every live entity; boxes that are not valid are skipped.
Aabb2 boundsOf(const GeometryStore& store);

double polyLength(const CanonicalPrimitive& primitive);

// Sorts into the canonical order: open before closed, then by smallest x, smallest y and length (a NaN key
// counts as +infinity). A strict weak ordering; equal keys keep no defined order.
void sortCanonical(std::vector<CanonicalPrimitive>& primitives);

}  // namespace ov
