// Arbitrary bytes as a DXF file through the whole import: the driver must end with a document or one message,
// never leave a half-built document behind, and the functional check must end on whatever was imported. Inputs
// whose block placements would expand beyond a small bound are read but not imported: the import's own budget
// of ten million components and instances is a legal drawing that does not fit the fuzzer's memory limit.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "import/dwg/dwg_import.h"
#include "import/dxf/dxf_reader.h"

namespace {

constexpr std::uint64_t kMaxExpansion = 20000;

std::uint64_t capped(std::uint64_t v) { return std::min<std::uint64_t>(v, kMaxExpansion + 1); }

// An upper bound of the INSERT cells a list of records expands to, blocks included, depth-limited like the
// import; memoised per block.
std::uint64_t cells(const ov::ParsedDxf& dxf, const std::vector<ov::EntityRecord>& records, int depth,
                    std::map<std::string, std::uint64_t>& memo) {
    if (depth > 66) return 0;
    std::uint64_t total = 0;
    for (const ov::EntityRecord& r : records) {
        if (r.type != "INSERT") continue;
        const std::uint64_t cols =
            static_cast<std::uint64_t>(std::max(1, ov::toInt(ov::first(r, 70).value_or("1"), 1)));
        const std::uint64_t rows =
            static_cast<std::uint64_t>(std::max(1, ov::toInt(ov::first(r, 71).value_or("1"), 1)));
        const std::string name = ov::upper(ov::first(r, 2).value_or(""));
        std::uint64_t below = 0;
        if (const auto block = dxf.blocks.find(name); block != dxf.blocks.end()) {
            const auto m = memo.find(name);
            if (m != memo.end()) {
                below = m->second;
            } else {
                memo[name] = kMaxExpansion + 1;  // a cycle counts as too much
                below = cells(dxf, block->second.records, depth + 1, memo);
                memo[name] = below;
            }
        }
        total = capped(total + capped(capped(cols) * capped(rows)) * capped(1 + below));
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("fuzz-dxf-import", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    ov::ParsedDxf dxf;
    std::string error;
    if (!ov::parseDxf(path, dxf, &error)) return 0;
    std::map<std::string, std::uint64_t> memo;
    if (cells(dxf, dxf.entities, 0, memo) > kMaxExpansion) return 0;
    for (const auto& [name, block] : dxf.blocks)
        if (cells(dxf, block.records, 0, memo) > kMaxExpansion) return 0;

    ov::Document doc;
    doc.geometry.addLine({0, 0}, {1, 1}, {});
    ov::DwgValidationReport report;
    ov::DwgImportOptions options;
    options.workers = 2;
    options.minParallelJobs = 4;
    bool imported = false;
    try {
        imported = ov::DwgImport::importDxf(doc, path, options, &report, &error);
    } catch (const std::exception& e) {
        if (std::string(e.what()).empty()) std::abort();
    }
    if (!imported) {
        // The caller's drawing is untouched by a failed import.
        if (doc.geometry.liveCount() != 1 || doc.importRecoveryTree) std::abort();
        return 0;
    }
    if (!doc.importRecoveryTree) std::abort();
    report.summary();
    if (dxf.entities.size() + dxf.blocks.size() < 400) {
        ov::DwgValidationReport check;
        try {
            ov::DwgImport::validateFunctionalEquivalence(path, doc, 0.001, check, &error);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
