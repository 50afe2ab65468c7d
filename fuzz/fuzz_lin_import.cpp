// Linetype file import on arbitrary bytes. The first byte picks the unit mode and the file name (acad.lin
// switches Auto mode to inches); the rest is the file. Every import must end with a result, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/drawing/linetype_file.h"

namespace {

// A private folder for the input file, removed when the fuzzer exits normally.
struct WorkDir {
    WorkDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz_lin_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

const std::filesystem::path& workDir() {
    static const WorkDir dir;
    return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const auto file = workDir() / ((control & 0x04) ? "acad.lin" : "fuzz.lin");
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) std::abort();
        if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
        std::fclose(f);
    }
    ov::LinImportReport report;
    std::string error;
    const bool ok = ov::importLinFile(file, &report, &error, static_cast<ov::LinUnitMode>(control & 0x03));
    // A success has registered something and carries no error; a failure always says why.
    if (ok != (error.empty() && report.imported > 0)) std::abort();
    if (report.imported + report.skipped > report.definitions) std::abort();
    return 0;
}
