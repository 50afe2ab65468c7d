// Arbitrary bytes as the path a drawing recorded for an external reference, resolved against a small folder
// tree with a search root and a file-name index: the resolver never fails, an accepted file is a regular
// file, an invalid path is never tried, candidates are recorded once, and the trace line holds them all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/drawing/xref_path.h"
#include "fuzz_scratch_file.h"
#include "import/xref/xref_path_index.h"
#include "import/xref/xref_report.h"
#include "import/xref/xref_resolver.h"

namespace {

const std::filesystem::path& host() {
    static const std::filesystem::path folder = [] {
        for (const char* name : {"host/plan.dxf", "host/parts/part.dxf", "lib/site/PLAN.DWG", "lib/deep/a/b/x.dxf"}) {
            std::filesystem::create_directories((ov::fuzzing::scratchFolder() / name).parent_path());
            ov::fuzzing::scratchFile(name, "0\nEOF\n", 6);
        }
        return ov::fuzzing::scratchFolder() / "host";
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static ov::XrefPathIndex index({host(), ov::fuzzing::scratchFolder() / "lib"}, 3);
    ov::XrefResolveOptions options;
    options.searchRoots = {ov::fuzzing::scratchFolder() / "lib"};
    options.pathIndex = size % 2 ? &index : nullptr;
    const ov::XrefResolution r = ov::XrefResolver::resolve(ov::xrefPathFromUtf8(text), host(), options);
    if (r.status == ov::XrefResolveStatus::RESOLVED && !ov::xrefIsFile(r.resolved)) std::abort();
    if (r.status == ov::XrefResolveStatus::INVALID && !r.attempts.empty()) std::abort();
    if (r.status != ov::XrefResolveStatus::RESOLVED && !r.resolved.empty()) std::abort();
    if (std::set<std::string>(r.attempts.begin(), r.attempts.end()).size() != r.attempts.size()) std::abort();
    const std::string line = ov::xrefSearchTraceLine("X", text, host(), r);
    for (const std::string& attempt : r.attempts)
        if (line.find(attempt) == std::string::npos) std::abort();
    return 0;
}
