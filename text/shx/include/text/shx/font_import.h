#pragma once
// Approved SHX fonts into the per-user font cache: each distinct content stored once as
// fonts/<sha256>.shx, the catalogue "catalog.tsv" mapping file names to contents rewritten whole, and the
// index database "shx_font_index.ovdb" rebuilt beside it. The cache only grows.

#include <cstdint>
#include <filesystem>
#include <string>

#include "text/shx/font_discovery.h"

namespace ov::shx {

struct ImportResult {
    std::uint64_t imported = 0;  // newly copied into the cache
    std::uint64_t reused = 0;    // identical content already stored
    std::uint64_t rejected = 0;  // not placed in the cache
    bool indexed = false;        // the index database was rebuilt and verified
    std::string message;         // empty on full success
};

// Re-verifies and imports every candidate of approved, in order, into the cache folder root (normally
// userCacheRoot()). Each candidate counts in exactly one of imported, reused and rejected.
ImportResult importApproved(const ScanResult& approved, const std::filesystem::path& root);

}  // namespace ov::shx
