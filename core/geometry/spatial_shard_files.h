#pragma once
// File names of the spatial index's temporary shard databases, kept in processDatabaseFolder().

#include <filesystem>

namespace ov {

// A fresh file name in that folder: "canvas_v3_<ns>_<serial>_s<shard>.ovdb".
std::filesystem::path uniqueCanvasOrvaDbPath(const std::filesystem::path& folder, unsigned shard);

// Removes path and its ".journal", ".pending" and ".lock" siblings; errors are ignored.
void removeCanvasOrvaDbFamily(const std::filesystem::path& path);

}  // namespace ov
