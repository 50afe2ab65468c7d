#pragma once
// Clip boundaries of nested placements: the cleaned region of one owner, stacks of regions met while
// descending through placements, and their compiled world-space programs queried per point, box and
// segment. Points on a boundary count as inside. Nothing here throws for bad geometry.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

// One clip boundary in its owner's local space. Only state 1 with more than two points clips.
struct ClipRegion {
    std::uint8_t state = 0;    // 0 off, 1 active, 2 invalid (the given boundary was rejected)
    std::uint8_t shape = 2;    // 0 rectangle, 1 convex, 2 general or not classified
    bool inverted = false;     // keeps what lies outside the polygon
    std::vector<Vec2> points;  // counter-clockwise, no repeats, no closing point
    Aabb2 bounds;
    std::uint64_t key = 0;  // content hash of inverted and points; 0 when no polygon was kept
    std::uint32_t revision = 0;
};

// One clipped level of nested placements; region is not owned and must outlive the entry.
struct ClipStackEntry {
    const ClipRegion* region = nullptr;
    AffineFunction2D localToWorld;
    std::uint64_t owner = 0;  // instance id, or a component key with the top bit set
};

// The part t0..t1 (within the t0..t1 given, of 0..1 along p..q) of the segment inside the box, its edges
// included (Liang-Barsky); false when none of it is.
bool clipSegmentToBox(Vec2 p, Vec2 q, const Aabb2& box, double& t0, double& t1);
// Whether any point of the segment lies inside the box, its edges included: unlike clipSegmentToBox, a
// segment that only touches the box (at a corner, or from an end on an edge) meets it.
bool segmentMeetsBox(Vec2 p, Vec2 q, const Aabb2& box);

struct ClipProgramRegion {
    bool inverted = false;
    std::uint64_t regionKey = 0;
    std::uint64_t owner = 0;
    std::vector<Vec2> points;  // world coordinates
    Aabb2 bounds;
};

// A clip stack compiled to world polygons. An incomplete program (over its region budget) holds no
// regions and keeps everything.
struct ClipProgram {
    std::vector<ClipProgramRegion> regions;
    std::uint64_t key = 0;
    bool complete = true;
};

struct ClippedSegment {
    Vec2 start;
    Vec2 end;
};

// Cleans a boundary: 3 to 4096 vertices, finite within 1e15, repeated and closing points dropped,
// nonzero area, turned counter-clockwise, classified, hashed. Rejected boundaries give state 2.
// A revision of 0 is stored as 1.
ClipRegion normalizeClipRegion(bool enabled, bool inverted, std::span<const Vec2> polygon, std::uint32_t revision);
bool clipRegionKeepsLocalPoint(const ClipRegion& region, Vec2 p);
// True when every participating level keeps the point; levels with a singular map clip nothing.
bool clipStackKeepsWorldPoint(std::span<const ClipStackEntry> stack, Vec2 p);
std::uint64_t clipStackHash(std::span<const ClipStackEntry> stack);
ClipProgram compileClipProgram(std::span<const ClipStackEntry> stack, std::uint64_t budget);
ClipProgram compileExactClipProgram(std::span<const ClipStackEntry> stack);
bool clipProgramKeepsWorldPoint(const ClipProgram& program, Vec2 p);
// False only when nothing in the box can be kept.
bool clipProgramMayIntersectAabb(const ClipProgram& program, const Aabb2& box);
// The kept pieces of the segment from a to b, in order from a, touching pieces merged.
void clipSegmentToProgram(const ClipProgram& program, Vec2 a, Vec2 b, std::vector<ClippedSegment>& out);

}  // namespace ov
