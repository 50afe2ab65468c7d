#pragma once
// Stable identity of a referenced file: the same for every path that reaches the same file (relative, absolute, through
// dot segments, symbolic or hard links) as long as the file exists, so that each referenced drawing is loaded and
// cached once.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ov {

struct XrefStableIdentity {
    std::string canonicalPath;  // always filled (empty only for an empty path)
    std::string fileKey;        // "posix:" + 16 hex digits of the device + ":" + 16 of the inode
    bool hasFileKey = false;
};

// Weakly canonical form (the existing leading part resolved through links, "." and ".."; the rest normalised
// lexically), or the lexically normal form when the query fails, as generic UTF-8 text.
std::string xrefCanonicalText(const std::filesystem::path& path);

// The file key of a device and inode number, as xrefStableIdentity writes it.
std::string xrefFileKey(std::uint64_t device, std::uint64_t inode);

// Never fails: a path that cannot be examined keeps its canonical text and gets no file key.
XrefStableIdentity xrefStableIdentity(const std::filesystem::path& path);

// The text callers compare: the file key when there is one, otherwise the canonical text.
inline const std::string& xrefIdentityKey(const XrefStableIdentity& identity) {
    return identity.hasFileKey ? identity.fileKey : identity.canonicalPath;
}

}  // namespace ov
