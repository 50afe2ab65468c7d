/*
 * Turns typed text into what commands work with: tokens, canonical command names, numbers, entity
 * ids and points. The functions keep no state between calls. The readers of numbers, ids and
 * points answer unreadable input with an empty optional, so the caller decides what to say, and a
 * relative point needs the base that the caller hands in.
 */
#include "core/commands/command_parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/commands/command_aliases.h"
#include "core/geometry/number_text.h"
#include "core/geometry/orvaround.h"

namespace ov {

namespace {
constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;
}

// Splits at blanks and tabs outside double quotes. The quote marks are dropped and may stand
// inside a word: a"b c"d gives the single token ab cd. An empty pair of quotes yields no token,
// since close keeps only non-empty text. Offsets are appended to starts in step with the tokens.
std::vector<std::string> splitTokens(std::string_view line, std::vector<std::size_t>* starts, bool* unclosed) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    bool begun = false;  // a token (or an opening quote) has begun since the last separator
    std::size_t begin = 0;
    auto close = [&] {
        if (!current.empty()) {
            tokens.push_back(std::move(current));
            if (starts) starts->push_back(begin);
        }
        current.clear();
        begun = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            close();
            continue;
        }
        if (!begun) {
            begun = true;
            // For a token that opens with a quote this is the position of the quote, not of the
            // first character kept.
            begin = i;
        }
        if (c == '"')
            quoted = !quoted;
        else
            current += c;
    }
    // The end of the line closes the last token even inside an open quote; the caller learns of
    // that only through unclosed.
    close();
    if (unclosed) *unclosed = quoted;
    return tokens;
}

std::vector<std::string> CommandParser::split(std::string_view line) { return splitTokens(line, nullptr); }

bool CommandParser::leavesQuoteOpen(std::string_view line) {
    bool unclosed = false;
    splitTokens(line, nullptr, &unclosed);
    return unclosed;
}

// A word that is no alias comes back upper-cased, known or not. The replacement is not looked up
// again, so an alias must point at its final name.
std::string CommandParser::canonicalCommand(std::string word) {
    word = upperAscii(std::move(word));
    for (const CommandAlias& a : kCommandAliases)
        if (a.alias == word) return std::string(a.command);
    return word;
}

std::optional<double> CommandParser::number(const std::string& text) { return parseCadNumber(text); }

std::optional<std::uint64_t> CommandParser::entityId(const std::string& text) {
    // strtoull would accept a sign, blanks and wrap negative values; an id is plain decimal digits.
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // strtoull reports overflow through errno and does not clear it on success, so an old ERANGE
    // would make a good id fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno == ERANGE || end != text.c_str() + text.size() || value == 0) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// Reads x,y or distance<angle; @ makes it relative to base, while # or no prefix means absolute.
// With base 10,5 the text @3<90 gives 10,8.
std::optional<Vec2> CommandParser::point(std::string text, std::optional<Vec2> base) {
    if (text.empty()) return std::nullopt;
    bool relative = false;
    if (text.front() == '#') {
        text.erase(0, 1);
    } else if (text.front() == '@') {
        text.erase(0, 1);
        relative = true;
    }
    if (text.empty()) return std::nullopt;

    Vec2 offset;
    if (const auto lt = text.find('<'); lt != std::string::npos) {
        const auto distance = number(text.substr(0, lt));
        const auto angle = number(text.substr(lt + 1));
        // "<45" would read its empty distance as 0; a polar point needs both parts typed.
        if (lt == 0 || lt + 1 == text.size() || !distance || !angle) return std::nullopt;
        const double a = *angle * kDegreesToRadians;
        offset = {*distance * std::cos(a), *distance * std::sin(a)};
    } else {
        const auto comma = text.find(',');
        // A comma at either end is refused here, because number would read the empty coordinate as
        // 0.
        if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) return std::nullopt;
        // A third coordinate, as scripts and other CAD programs write points, lies on the drawing plane's
        // normal: a 2D drawing drops it, but it must still read as a finite number.
        auto yEnd = text.find(',', comma + 1);
        if (yEnd != std::string::npos) {
            const auto z = number(text.substr(yEnd + 1));
            if (yEnd == comma + 1 || yEnd + 1 == text.size() || !z || !std::isfinite(*z)) return std::nullopt;
        } else {
            yEnd = text.size();
        }
        const auto x = number(text.substr(0, comma));
        const auto y = number(text.substr(comma + 1, yEnd - comma - 1));
        if (!x || !y) return std::nullopt;
        offset = {*x, *y};
    }
    if (relative) {
        if (!base) return std::nullopt;
        offset = *base + offset;
    }
    // Applied to the final sum rather than to the offset, so absolute and relative input leave
    // here in the same form.
    return Vec2{orvaround::canonical(offset.x, orvaround::kCoordinateStep),
                orvaround::canonical(offset.y, orvaround::kCoordinateStep)};
}

}  // namespace ov
