#pragma once
// Chamfers and fillets: a straight cut or a tangent arc in place of the corner where two lines, native
// arcs (open two-vertex polylines whose first vertex carries a bulge) or the end segments of polylines
// meet, or at a corner of one straight polyline. Arcs stay two-vertex bulged polylines, never samples.
//
// Every operation is all or nothing: a refusal returns false and leaves the store as it was. On success
// the pieces that replace the inputs are added first and the inputs erased afterwards; every result has a
// new id and takes its source's style. Where several solutions exist the picks choose, and a near tie
// between the best two refuses rather than guesses. Exceptions of the store's add operations pass through.

#include <cstdint>
#include <optional>

#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

struct FilletOptions {
    double radius = 1.0;  // finite and positive
    bool trim = true;     // replace the inputs by their trimmed pieces
    bool join = false;    // one polyline of the kept pieces and the arc; only together with trim
};

// Zeroed at entry, written only on success.
struct FilletResult {
    std::uint64_t arcId = 0;     // the fillet arc, or the joined polyline
    std::uint64_t firstId = 0;   // the first input's piece when trimming without joining
    std::uint64_t secondId = 0;  // the second input's piece when trimming without joining
    std::uint64_t resultId = 0;  // always arcId
};

// The kept pieces of the two inputs of a chamfer, in the order of its parameters. Zeroed at entry, written
// only on success.
struct ChamferPieces {
    std::uint64_t firstId = 0;
    std::uint64_t secondId = 0;
};

// --- Two lines; filletLines also reaches the line-and-arc and arc-and-arc fillets. ---

// Each line is cut (or extended) toward the corner of the two carriers at its distance from it and the
// cut points are joined; the kept part of each line is the one toward its end farther from the corner.
bool chamferLines(GeometryStore& store, std::uint64_t first, std::uint64_t second, double firstDistance,
                  double secondDistance, std::uint64_t* chamferId = nullptr, ChamferPieces* pieces = nullptr);

// Without picks the kept branch of each line reaches farther from the corner; a pick chooses the branch
// on its side. A line and a native arc, or two native arcs, need both picks; a line and an arc report the
// line's piece in firstId whichever input it was.
bool filletLines(GeometryStore& store, std::uint64_t first, std::uint64_t second, const FilletOptions& options,
                 std::optional<Vec2> firstPick = std::nullopt, std::optional<Vec2> secondPick = std::nullopt,
                 FilletResult* result = nullptr);
// Two lines with {radius, trim, no join} and no picks; resultId goes to the out id, 0 on failure.
bool filletLines(GeometryStore& store, std::uint64_t first, std::uint64_t second, double radius,
                 std::uint64_t* resultId = nullptr);

// --- Native arcs (both picks required: they choose the crossing and the kept side of each input). ---

bool chamferNativeArcs(GeometryStore& store, std::uint64_t first, std::uint64_t second, double firstDistance,
                       double secondDistance, std::optional<Vec2> firstPick, std::optional<Vec2> secondPick,
                       std::uint64_t* chamferId = nullptr, ChamferPieces* pieces = nullptr);
bool chamferLineAndNativeArc(GeometryStore& store, std::uint64_t line, std::uint64_t arc, double lineDistance,
                             double arcDistance, std::optional<Vec2> linePick, std::optional<Vec2> arcPick,
                             std::uint64_t* chamferId = nullptr, ChamferPieces* pieces = nullptr);

// --- The corner of one open polyline of straight segments between the two picked segments. ---

// The first distance is cut from the first pick's segment. The out id is the new polyline.
bool chamferPolylineCorner(GeometryStore& store, std::uint64_t id, double firstDistance, double secondDistance,
                           std::optional<Vec2> firstPick, std::optional<Vec2> secondPick,
                           std::uint64_t* newId = nullptr);
// With trim the polyline is re-created with the arc built in; without, only the arc is added. The result
// is {id, 0, 0, id}; join plays no part.
bool filletPolylineCorner(GeometryStore& store, std::uint64_t id, const FilletOptions& options,
                          std::optional<Vec2> firstPick, std::optional<Vec2> secondPick,
                          FilletResult* result = nullptr);

// --- End segments of polylines (at least one input a polyline of several segments or a straight
// two-vertex polyline): the end segment nearest each pick takes part, the rest of each polyline stays. ---

bool chamferCompoundPolylines(GeometryStore& store, std::uint64_t first, std::uint64_t second, double firstDistance,
                              double secondDistance, std::optional<Vec2> firstPick, std::optional<Vec2> secondPick,
                              std::uint64_t* chamferId = nullptr, ChamferPieces* pieces = nullptr);
bool filletCompoundPolylines(GeometryStore& store, std::uint64_t first, std::uint64_t second,
                             const FilletOptions& options, std::optional<Vec2> firstPick,
                             std::optional<Vec2> secondPick, FilletResult* result = nullptr);

}  // namespace ops
}  // namespace ov
