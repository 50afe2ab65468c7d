// command_index.csv on arbitrary bytes. Every accepted row has a non-empty, upper-case word of its own and
// upper-case, non-empty aliases; the index built from the file always holds each known word exactly once, in
// byte order, and the browser's search over it keeps to its rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "app/commands/command_index.h"
#include "fuzz_scratch_file.h"

namespace {

bool upperWord(const std::string& s) {
    return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ov::ui_common::CommandIndexEntry;
    const std::filesystem::path file = ov::fuzzing::scratchFile("command_index.csv", data, size);
    std::vector<CommandIndexEntry> rows;
    const bool read = ov::ui_common::loadCommandIndexCsvFile(file, rows);
    if (read == rows.empty()) std::abort();
    std::set<std::string> words;
    for (const CommandIndexEntry& row : rows) {
        if (!upperWord(row.command) || !words.insert(row.command).second) std::abort();
        for (const std::string& alias : row.aliases)
            if (!upperWord(alias)) std::abort();
    }

    const std::vector<CommandIndexEntry> index = ov::ui_common::buildCommandIndex({file});
    static const std::vector<std::string> known = [] {
        std::vector<std::string> w = ov::ui_common::compiledIndexedCommands();
        std::sort(w.begin(), w.end());
        return w;
    }();
    if (index.size() != known.size()) std::abort();
    for (std::size_t i = 0; i < index.size(); ++i)
        if (index[i].command != known[i]) std::abort();

    // The input's first bytes as typed text.
    const std::string typed(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    const auto found = ov::ui_common::commandBrowserEntries(index, typed, 0);
    for (const CommandIndexEntry* row : found)
        if (row < index.data() || row >= index.data() + index.size()) std::abort();
    return 0;
}
