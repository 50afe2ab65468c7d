#pragma once
// File-system steps shared by the store's readers and writers: link-refusing inspection, hashing and copying
// through descriptors that never follow a final link, and the syncs that put staged data on disk before a
// rename publishes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ov::orvagit::detail {

namespace fs = std::filesystem;

struct FileDigest {
    std::string sha256;
    std::uint64_t size = 0;  // bytes hashed
};

// True when the path itself is a symbolic link; false when it is something else or does not exist. An
// inspection error other than absence gives the value of errorIsLink.
bool isLink(const fs::path& p, bool errorIsLink = true);

// Whether anything, a dangling link included, exists at the path itself.
enum class Presence { Absent, Present, Unknown };
Presence presence(const fs::path& p);

// Digest and length of a regular file opened without following a final link; no value otherwise.
std::optional<FileDigest> digestFile(const fs::path& file);

// Copies a regular file (final link refused) to a new file created exclusively, hashing the bytes as they
// are copied; on any failure the destination is removed and no value is returned.
std::optional<FileDigest> copyFileHashed(const fs::path& from, const fs::path& to);

// Moves from to a name that must not exist yet, decided by the file system in one step where it can.
bool renameNoReplace(const fs::path& from, const fs::path& to);

// Flushes the file system that holds the path (data and folder entries alike).
void syncFileSystem(const fs::path& anywhere);
// Makes a finished rename in the folder durable.
void syncFolder(const fs::path& folder);

std::uint64_t nowMillis();

// a lies inside b or equals it, compared component by component.
bool pathWithin(const fs::path& a, const fs::path& b);

}  // namespace ov::orvagit::detail
