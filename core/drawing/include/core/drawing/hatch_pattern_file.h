#pragma once
// Hatch pattern files (.pat, the common CAD text format): one named pattern per "*NAME, description" header,
// followed by its line families "angle, x-origin, y-origin, shift, spacing [, dash...]".
//
// The reader is a pure function of its input: no state, no files, no locks.

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/entity.h"

namespace ov::pat {

struct Pattern {
    std::string name;                        // as written in the header, trimmed
    std::string description;                 // text after the header's first comma, trimmed
    std::vector<HatchPatternLineDef> lines;  // 1 to 64 families, file order
};

struct Report {
    std::uint64_t accepted = 0;  // patterns stored
    std::uint64_t rejected = 0;  // patterns dropped: bad header, bad family line, or no family
    std::uint64_t replaced = 0;  // stored patterns whose key was already present (also counted in accepted)
};

// Pattern key -> pattern, ordered by byte-wise key comparison.
using PatternMap = std::map<std::string, Pattern>;

// Trimmed of white space, ASCII letters upper-cased; the key that makes pattern names compare without
// regard to ASCII case.
std::string key(std::string name);

// One family line. The file's shift and spacing (given along and across the family's own direction) are
// stored as the drawing-frame offset from one line to the next. On false, out must not be used.
bool parseLine(std::string_view line, HatchPatternLineDef& out);

// Reads the stream to its end, adding the valid patterns to `patterns` (a later pattern replaces an earlier
// one of the same key). False when a limit aborted the read (more than 100,000 lines, a line over 4,096
// bytes, more than 4,096 headers; the report is then not written) or the stream reported a hard error.
bool parse(std::istream& in, PatternMap& patterns, Report* report);

}  // namespace ov::pat
