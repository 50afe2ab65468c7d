// Reads the DWG bridge's coverage file made from the input. Whatever the bytes, the reader keeps at most 32
// diagnostics of at most 450 bytes each, never an empty one, and reports an omission only for a first line
// that held two counts.

#include <cstdint>
#include <cstdlib>

#include "fuzz_scratch_file.h"
#include "import/dwg/bridge_coverage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = ov::fuzzing::scratchFile("document.ovdwg.coverage", data, size);
    const ov::DwgBridgeCoverage c = ov::readDwgBridgeCoverage(path);
    if (c.diagnostics.size() > ov::DwgBridgeCoverage::kMaxLines) std::abort();
    for (const std::string& line : c.diagnostics)
        if (line.empty() || line.size() > ov::DwgBridgeCoverage::kMaxLineBytes) std::abort();
    if (!c.counted && (c.omitted() != 0 || !c.diagnostics.empty())) std::abort();
    if (c.omitted() > c.total) std::abort();
    return 0;
}
