/*
 * Finds the folder of the running executable, feeds the linetype files of a folder to the
 * importer, and maps a document name to its built-in legal text. The functions share no state, and
 * each has a plain fallback: the working directory, a count of zero, a null pointer.
 */
#include "app/flows/program_resources.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "core/drawing/linetype_file.h"
#include "core/geometry/ascii_text.h"

namespace ov::linux_ui {

std::filesystem::path programFolder() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        std::error_code ec;
        return std::filesystem::current_path(ec);
    }
    // readlink writes no terminating zero, so the length it returned bounds the string.
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path();
}

std::size_t loadLineTypeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return 0;
    std::vector<std::filesystem::path> files;
    std::filesystem::directory_iterator it(folder, ec);
    // An error while listing ends the listing with what was found so far.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        if (it->is_symlink(statusError) || !it->is_regular_file(statusError)) continue;
        if (upperAscii(it->path().extension().string()) == ".LIN") files.push_back(it->path());
    }
    // Directory order is unspecified; sorted paths give the same import order on each run.
    std::sort(files.begin(), files.end());
    std::size_t total = 0;
    for (const std::filesystem::path& file : files) {
        LinImportReport report;
        std::string error;
        // A file that fails adds nothing here and does not stop the files after it.
        if (importLinFile(file, &report, &error, LinUnitMode::Millimeters)) total += report.imported;
    }
    return total;
}

}  // namespace ov::linux_ui

namespace ov::ui_common {

const LegalDocument* legalDocument(std::string_view name) {
    if (name == "EULA") return &kOrvalineEula;
    if (name == "PRIVACY" || name == "PRIVACYPOLICY") return &kOrvalinePrivacy;
    return nullptr;
}

}  // namespace ov::ui_common
