#pragma once
// Text pieces shared by the binder draft and the sealed deliveries: line and word splitting, and the
// "sheet" line with its hex-stored fields.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "versions/binder.h"

namespace ov::orvagit::detail {

// Lines split at LF; a final LF ends the last line and does not start another.
std::vector<std::string_view> splitLines(std::string_view text);
// Words separated by blanks, tabs, carriage returns and the other ASCII white space.
std::vector<std::string_view> splitWords(std::string_view line);

// "sheet", the commit, then path, layout, number, title and scale as stored fields, and LF.
std::string sheetLine(const Sheet& sheet);
// The sheet of a "sheet" line's words (key first, exactly seven words); no value when a field does not decode
// or the commit id is not 64 lower-case hex digits. Limits and snapshots are checked by the callers.
std::optional<Sheet> sheetFromWords(const std::vector<std::string_view>& words);

// Commit id of 64 lower-case hex digits and a safe relative path.
bool sheetPinValid(const Sheet& sheet);
// Number 1 to 200 bytes, title at most 500, layout at most 200, scale at most 100.
bool sheetMetadataValid(const Sheet& sheet);

}  // namespace ov::orvagit::detail
