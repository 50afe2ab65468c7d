// recent_paths.v1 on arbitrary bytes: the reader keeps at most ten distinct absolute drawing paths, agrees
// with the text parser on the file's first MiB, and a list written and read back is the same list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/flows/recent_paths.h"
#include "fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ui = ov::linux_ui;
    const std::filesystem::path file = ov::fuzzing::scratchFile("recent_paths.v1", data, size);
    const std::vector<std::filesystem::path> list = ui::loadRecentPaths(file);
    if (list.size() > ui::kRecentPathLimit) std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!ui::isRecentDrawingPath(list[i]) || list[i] != list[i].lexically_normal()) std::abort();
        for (std::size_t j = 0; j < i; ++j)
            if (list[i] == list[j]) std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size <= ui::kRecentFileLimit && ui::parseRecentPaths(text) != list) std::abort();
    const std::filesystem::path copy = ov::fuzzing::scratchFolder() / "copy.v1";
    if (!ui::saveRecentPaths(copy, list) || ui::loadRecentPaths(copy) != list) std::abort();
    return 0;
}
