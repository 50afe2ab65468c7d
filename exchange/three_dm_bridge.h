#pragma once
// The contract with the 3DM bridge program (tools/3dmbridge): started through posix_spawn with its standard
// input on /dev/null, in a process group of its own and under a wall-clock limit, its files in a private
// folder (mkdtemp, 0700) that is removed whatever happens. No pipe is written, so no SIGPIPE can arise.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "three_dm_exchange.h"

namespace ov::threedm {

enum class BridgeStatus : std::uint8_t {
    Done,
    Missing,     // the program or its Node.js or rhino3dm cannot be found
    Unreadable,  // openNURBS could not read the model
    Unwritable,  // openNURBS could not write the model
    Failed,      // anything else: a signal, the time limit, a damaged exchange file
};

struct BridgeOutcome {
    BridgeStatus status = BridgeStatus::Done;
    std::string message;  // for Missing and Failed the whole message; for the others the bridge's own line
};

struct BridgeOptions {
    std::filesystem::path program;          // empty: bridgeProgram()
    std::chrono::milliseconds timeLimit{};  // zero: the limit for the input's size
};

// ORVALINE_3DM_BRIDGE when set, else "orvaline-3dmbridge" beside the running program, else the launcher the
// build placed.
std::filesystem::path bridgeProgram();
// Reading: 15 s and 1 s more per MiB of the 3DM file. Writing: 30 s and 3 s more per MiB of the drawing file,
// which grows about fourfold as a 3DM model. rhino3dm needs a fraction of either.
std::chrono::milliseconds bridgeTimeLimit(std::uint64_t modelBytes);
std::chrono::milliseconds bridgeWriteTimeLimit(std::uint64_t drawingBytes);

// Reads the 3DM file (opened here and handed over as a descriptor) into the decoded model.
BridgeOutcome readModelFile(const std::filesystem::path& file, std::int32_t curveSamples, Model& model,
                            const BridgeOptions& options = {});
// Has the bridge write the drawing file as a 3DM model of that archive version; the bytes of the model.
BridgeOutcome writeModelBytes(std::span<const std::uint8_t> drawing, std::int32_t archiveVersion,
                              std::vector<std::uint8_t>& model, const BridgeOptions& options = {});
// True when the program starts and finds rhino3dm.
bool bridgeStarts(const BridgeOptions& options = {});

}  // namespace ov::threedm
