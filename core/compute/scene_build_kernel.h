#pragma once
// The reference measurement of a packed DWG scene: every instance's world box as scene-lattice corners and
// the Z-order code of its centre. Private to the compute library; device back ends must match it.

#include "core/compute/dwg_scene_records.h"

namespace ov::compute {

// v is relative to the scene origin. Never wraps: a point beyond the lattice lands in the edge cell and its
// offset carries the rest.
DwgSceneLatticePoint encodeTopologyRelative(Vec2 v, const DwgSceneTopologyFrame& frame);

// 20 bits interleaving the top 10 bits of the x cell (even bits) and of the y cell (odd bits).
std::uint32_t sceneMortonCode(std::uint32_t xCell, std::uint32_t yCell);

// Appends one bounds record per request instance in order; false (with the records made so far) when an
// instance's box is not finite.
bool measureSceneInstances(const DwgSceneBuildRequest& request, DwgSceneBuildResult& result);

}  // namespace ov::compute
