#pragma once
// The 3DM export: a store's entities as the drawing file the bridge writes (lines, polylines and points on
// z = 0, numbered layers), and the checks of what the bridge wrote before it replaces the target.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exchange/three_dm_io.h"
#include "three_dm_bridge.h"

namespace ov {

class GeometryStore;

namespace threedm {

// At most this many numbered layers are written; an entity on a higher layer id refuses the export.
inline constexpr std::uint32_t kMaxExportLayers = 1000000;
// At most this many hatch lines per pattern-hatched surface.
inline constexpr std::uint64_t kMaxHatchLines = 250000;

std::vector<std::uint8_t> encodeStoreDrawing(const GeometryStore& store, const ThreeDmOptions& options);

// The archive version a written file must declare for the requested one: 0 accepts any; nothing when the
// request is none of 0, 2 to 8 and 50 to 80.
std::optional<int> declaredArchiveVersion(std::int32_t requested);
// The version in the header of 3DM file bytes, or nothing when they do not begin like a 3DM file.
std::optional<int> archiveVersionOf(std::span<const std::uint8_t> bytes);

bool exportStore(const GeometryStore& store, const std::filesystem::path& path, const ThreeDmOptions& options,
                 const BridgeOptions& bridge, std::string* error);

}  // namespace threedm
}  // namespace ov
