#pragma once
// The computational core of the RUDEZAV leak-pathway screen: the one walk that turns a drawing (native
// geometry, block leaves, loaded XREF placements, selected imported objects) into straight wall segments, and
// the grid flood that spreads water from a source between neighbouring cells that no wall separates.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/geometry/types.h"

namespace ov {
struct Document;
}

namespace ov::dud_leak {

struct Wall {
    Vec2 a;
    Vec2 b;
};

struct WallCollection {
    std::vector<Wall> walls;
    std::uint64_t blockLeaves = 0;     // leaves that passed the clip checks
    std::uint64_t xrefPlacements = 0;  // XREF copies walked, one per array element
    std::string error;                 // the first failure; empty on success
};

// Turns a document whose imported DWG drawing is still a semantic store into native geometry, in place.
using Materializer = std::function<bool(Document&, std::string*)>;

// The segment limit that the command uses, which is also the largest wall count simulate accepts.
inline constexpr std::uint64_t kWallLimit = 100000;
// XREF copies and block leaves one collection may visit: walks that yield no walls are bounded too.
inline constexpr std::uint64_t kMaxVisits = 1000000;

// Selection mode when any of the document's three selection lists is non-empty. Failures only through error.
WallCollection collectWalls(const Document& document, std::uint64_t segmentLimit, const Materializer& materialize);

struct Cell {
    Vec2 center;
    double mass = 0.0;
    bool exterior = false;
};

struct Result {
    bool ok = false;
    std::string message;
    std::vector<Cell> cells;  // heaviest first, at most 160
    std::vector<Vec2> exits;  // heaviest first, pairwise at least 3 cells apart, at most 12
    std::uint64_t closedBoundaries = 0;
    std::uint64_t openBranchedEdges = 0;
    double exteriorFraction = 0.0;
    double massError = 0.0;
    double cellSize = 0.0;
};

inline constexpr std::size_t kMaxCells = 160;
inline constexpr std::size_t kMaxExits = 12;

// Bad input is reported through ok and message; only memory exhaustion throws. Equal water keeps row-major
// order, so runs repeat exactly.
Result simulate(const std::vector<Wall>& walls, Vec2 source, double cellSize, std::int32_t iterations);

// True when the closed segments p0-p1 and q0-q1 share a point; exact up to extended precision, no tolerance.
bool crosses(Vec2 p0, Vec2 p1, Vec2 q0, Vec2 q1);

}  // namespace ov::dud_leak
