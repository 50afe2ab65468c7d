#pragma once
// Title-block field lists: text files of "key,value" lines (the value runs to the end of the line, commas
// included; no quoting), with an optional first line FIELD,VALUE. Files come from outside, so their size
// and line length are bounded.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/block_manager.h"

namespace ov {

inline constexpr std::uint64_t kTitleBlockCsvMaxBytes = 1u << 20;
inline constexpr std::size_t kTitleBlockCsvMaxLineBytes = 64u << 10;

// Parses a whole field list; false with the message in *error (when given) on the first bad line.
bool parseTitleBlockFieldsCsv(std::string_view text, std::vector<TitleBlockField>& fields, std::string* error);

// Reads a regular file of at most kTitleBlockCsvMaxBytes; false with the message in *error (when given).
bool readTitleBlockCsvFile(const std::filesystem::path& path, std::string& text, std::string* error);

}  // namespace ov
