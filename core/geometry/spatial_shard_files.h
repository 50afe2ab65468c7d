#pragma once
// Where the spatial index keeps its temporary shard databases: a folder private to the user, with one
// sub-folder per process that the process holds locked for its lifetime, so folders of dead processes can
// be told apart and removed.

#include <filesystem>
#include <optional>

namespace ov {

// The calling process's shard folder, created (0700) on first use; empty when no private folder can be
// made, in which case the spatial index works without shard files.
std::optional<std::filesystem::path> canvasShardFolder();

// A fresh file name in that folder: "canvas_v3_<ns>_<serial>_s<shard>.ovdb".
std::filesystem::path uniqueCanvasOrvaDbPath(const std::filesystem::path& folder, unsigned shard);

// Removes path and its ".journal", ".pending" and ".lock" siblings; errors are ignored.
void removeCanvasOrvaDbFamily(const std::filesystem::path& path);

}  // namespace ov
