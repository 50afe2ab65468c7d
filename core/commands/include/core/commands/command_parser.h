#pragma once
// The command language: splitting a typed line into tokens, canonical command names, and the readers of
// numbers, entity ids and points. Stateless; nothing here throws for bad input (absence is an empty result).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/ascii_text.h"
#include "core/geometry/types.h"

namespace ov {

class CommandParser {
public:
    // Blanks and tabs separate tokens outside double quotes; quotes group and are dropped. Never yields an
    // empty token.
    static std::vector<std::string> split(std::string_view line);
    // True when a double quote of the line is left open: split then reads the rest of the line as quoted,
    // which a file path must not be taken from.
    static bool leavesQuoteOpen(std::string_view line);
    // Letters a-z upper-cased, then the first matching alias expanded; other words come back upper-cased.
    static std::string canonicalCommand(std::string word);
    // The whole text as a C-locale double (parseCadNumber); empty text reads as 0. Non-finite values pass.
    static std::optional<double> number(const std::string& text);
    // The whole text as an unsigned decimal; 0 is no id.
    static std::optional<std::uint64_t> entityId(const std::string& text);
    // "x,y" or "x,y,z" (z finite and dropped), "distance<angle" (degrees), "@" relative to base, "#" absolute;
    // rounded to the 1e-6 lattice.
    static std::optional<Vec2> point(std::string text, std::optional<Vec2> base);
};

// CommandParser::split that also reports where each token begins in the line (its first byte or opening
// quote), when starts is given, and whether a quote is left open, when unclosed is given.
std::vector<std::string> splitTokens(std::string_view line, std::vector<std::size_t>* starts, bool* unclosed = nullptr);

}  // namespace ov
