#pragma once
// The orvaline_mcp program: command line, the live document and its session, the server objects over them,
// and the line transport on the given streams until the input ends.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "mcp/service.h"

namespace ov::mcp {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;  // also: standard input failed with a read error
inline constexpr int kExitLoad = 3;
inline constexpr int kExitSession = 4;
inline constexpr int kExitPipe = 5;

// Runs the whole program over the arguments after the program name; returns its exit status. Only replies
// go to `out`; everything meant for a person goes to `err`.
int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// One version of a file on disk: the file itself (device and inode) and a digest of its content.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string sha256;

    bool operator==(const FileVersion&) const = default;
};

// The version of the regular file at the path, or nothing when it cannot be read.
std::optional<FileVersion> fileVersion(const std::filesystem::path& path);

// Saves the live document to `path` after a commit, but only over the version of the file the server opened
// (`opened`, taken before the drawing was read) or last wrote itself: a file another program saved meanwhile
// is never overwritten. When the save is refused or fails it takes back exactly what that commit did (its
// undo step, if it recorded one, and the selection it replaced), so the live document is as it was before
// the commit, and answers false with the reason.
std::function<bool(std::string*)> writebackHook(Gateway& gateway, std::filesystem::path path,
                                                std::optional<FileVersion> opened);

}  // namespace ov::mcp
