#pragma once
// Pieces of the resource scan and import that both halves and their tests share.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lisp/appload_resources.h"

namespace ov::appload {

// Largest accepted size of each kind.
std::uint64_t sizeLimit(Kind kind);
// The kind of a file name by its suffix (ASCII case ignored); none for other names.
std::optional<Kind> kindOf(const std::filesystem::path& file);

// True when the file (a regular file, not a link, 1 byte to 64 MiB) starts with a plausible header of the
// font kind (TrueType, OpenType or TrueTypeCollection).
bool validSfnt(const std::filesystem::path& path, Kind kind);
// The same test over the first bytes of a file.
bool sfntHeader(std::string_view head, Kind kind);

// An unprotected LISP source that reads as LISP forms; nothing is evaluated.
bool validLispSource(std::string_view text);

// Puts the content that write (given the open temporary file) produces at destination, verified against
// expectedDigest: no link on the folder path, an existing destination only accepted when its digest
// matches (alreadyPresent), never replaced; a leftover destination + ".partial" refuses the copy. The
// temporary is synced, checked and renamed in only while destination is still free, then the folder synced.
bool copyVerified(const std::function<bool(int fd)>& write, const std::filesystem::path& destination,
                  const std::string& expectedDigest, std::uint64_t sizeLimit, bool& alreadyPresent);

}  // namespace ov::appload
