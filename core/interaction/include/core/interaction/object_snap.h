#pragma once
// Object snapping: the points a drafting pointer locks onto (ends, midpoints, crossings, centres,
// perpendicular feet and tangent points) on native entities, block leaves and imported primitives, and the
// crossing search over the straight pieces kept for it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

struct Document;

// Kind k is enabled by bit k of a kind mask.
enum class ObjectSnapKind : std::uint8_t {
    Endpoint = 0,
    Midpoint = 1,
    Intersection = 2,
    Center = 3,
    Perpendicular = 4,
    Tangent = 5,
};

inline constexpr std::uint32_t kAllObjectSnapKinds = 0x3F;

// Lower ranks first when distances tie: END 0, INT 1, MID 2, CEN 3, PERP 4, TAN 5, any other value 6.
std::uint32_t objectSnapKindPriority(ObjectSnapKind kind);
// "END", "MID", "INT", "CEN", "PERP", "TAN"; empty for any other value.
std::string_view objectSnapKindLabel(ObjectSnapKind kind);

struct ObjectSnapCandidate {
    std::uint64_t entityId = 0;  // for imported content the semantic id of the leaf
    Vec2 point;                  // world
    ObjectSnapKind kind = ObjectSnapKind::Endpoint;

    friend bool operator==(const ObjectSnapCandidate&, const ObjectSnapCandidate&) = default;
};

// One straight piece kept for crossings. Pieces that a clip cuts from one segment share its index, count
// and closed flag, so neighbouring pieces of one outline are never crossed with each other.
struct ObjectSnapSegmentSnapshot {
    std::uint64_t entityId = 0;
    std::uint64_t instanceId = 0;  // block instance (or imported owner key) the piece was reached through
    Vec2 a;
    Vec2 b;
    std::uint32_t pieceIndex = 0;
    std::uint32_t pieceCount = 1;
    bool closed = false;

    friend bool operator==(const ObjectSnapSegmentSnapshot&, const ObjectSnapSegmentSnapshot&) = default;
};

// Crossing work handed from the candidate builder to the background search. The builder fills segments,
// box, tolerance and truncated; cursor and limit belong to whoever runs the search.
struct ObjectSnapDeferredWork {
    std::vector<ObjectSnapSegmentSnapshot> segments;
    Aabb2 box;  // empty: no window
    double tolerance = 1000.0;
    Vec2 cursor;
    std::uint64_t limit = 0;  // 0: every crossing; N: the N best by distance to the cursor
    bool truncated = false;
};

struct ObjectSnapBuildStats {
    std::uint64_t pointsOffered = 0;
    std::uint64_t candidatesReturned = 0;
    std::uint64_t segmentsOffered = 0;
    std::uint64_t segmentsKept = 0;
    bool capped = false;             // the ranked list was full and a point had to compete
    bool segmentsTruncated = false;  // more segments were offered for deferral than the list holds
    // With `nearestWithin`: what the shrunk box kept lies nearer the cursor than anything it left out, so the
    // whole box would have given the same candidates and deferred segments.
    bool nearestSettled = false;
};

struct ObjectSnapBuildParams {
    std::uint32_t kindMask = kAllObjectSnapKinds;
    std::optional<Vec2> basePoint;  // the running command's previous point (perpendicular, tangent)
    Aabb2 queryBox;                 // empty: the whole drawing, and no imported content
    double radius = 0.0;            // world units
    bool useSnapQuery = true;
    Vec2 cursor;
    Vec2 motionDirection;
    std::uint8_t importQueryHint = 0;
    bool deferIntersections = false;
    ObjectSnapDeferredWork* deferredWork = nullptr;  // not owned
    std::uint64_t maxCandidates = 0;                 // 0: all, grouped by kind; N: the N best, ranked
    ObjectSnapBuildStats* stats = nullptr;           // zeroed by the caller; not owned
    // > 0 with maxCandidates: only the part of the query box within this distance of the cursor on each axis
    // is offered (see ObjectSnapBuildStats::nearestSettled); deferred crossings still cover the whole box.
    double nearestWithin = 0.0;
    // Asked now and then during a long build; true makes the build throw ObjectSnapBuildGaveUp. Not owned.
    const std::function<bool()>* giveUp = nullptr;
};

// Thrown by a build whose giveUp answered true.
struct ObjectSnapBuildGaveUp {};

// The candidates around the cursor. Reads the document, which must not change during the call.
std::vector<ObjectSnapCandidate> buildObjectSnapCandidates(const Document& document,
                                                           const ObjectSnapBuildParams& params);

// The crossings of the work's segments; pure, so it runs on any thread.
std::vector<ObjectSnapCandidate> buildObjectSnapIntersections(const ObjectSnapDeferredWork& work);

}  // namespace ov
