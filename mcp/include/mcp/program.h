#pragma once
// The orvaline_mcp program: command line, the live document and its session, the server objects over them,
// and the line transport on the given streams until the input ends.

#include <filesystem>
#include <functional>
#include <iosfwd>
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

// Saves the live document to `path` after a commit. When the save fails it takes back exactly what that
// commit did (its undo step, if it recorded one, and the selection it replaced), so the live document
// matches the file again, and answers false with the reason.
std::function<bool(std::string*)> writebackHook(Gateway& gateway, std::filesystem::path path);

}  // namespace ov::mcp
