#pragma once
// A seam for tests: Repository::commit calls the probe, when one is set, between its steps, so a test can
// change the working tree at an exact moment. Unset in the programs.

#include <functional>
#include <string>

namespace ov::orvagit::detail {

enum class CommitStep {
    Collected,   // the first collection is done, nothing staged yet
    BlobStaged,  // the blob of one drawing (path given) was published or found intact
    Staged,      // every blob is in place, before the second collection
};

extern std::function<void(CommitStep, const std::string& path)> commitProbe;

}  // namespace ov::orvagit::detail
