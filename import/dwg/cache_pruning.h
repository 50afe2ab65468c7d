#pragma once
// The caches an import leaves in the temporary folder for the next import of the same drawing (packed root
// files, input manifests) gain a file per drawing: past a byte total or a file count, the files used longest
// ago go. A file counts as used when it is written or read back.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace ov {

struct CacheCap {
    std::uint64_t bytes = 0;
    std::size_t files = 0;
};

// The files of folder whose names begin with prefix and end with extension, each weighed with its siblings
// (its name + each suffix) when they exist. The oldest go, through remove, until the rest fit cap; keep is never
// removed, nor a file that remove declines (false).
void pruneCacheFolder(const std::filesystem::path& folder, std::string_view prefix, std::string_view extension,
                      std::span<const char* const> siblings, CacheCap cap, const std::filesystem::path& keep,
                      const std::function<bool(const std::filesystem::path&)>& remove);

// Removes a database file with its side files and its lock, unless some process holds the lock (has it open);
// true when it is gone.
bool removeIdleDatabase(const std::filesystem::path& file);

// Marks a cache file as used just now; errors are ignored.
void touchCacheFile(const std::filesystem::path& file);

}  // namespace ov
