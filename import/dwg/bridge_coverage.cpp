#include "import/dwg/bridge_coverage.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>

namespace ov {

namespace {

// The first line's numbers are short; anything longer than this is not two counts.
constexpr std::size_t kMaxFirstLine = 4096;

// One line up to its line feed, keeping at most `keep` bytes and skipping the rest; false at end of file with
// nothing read.
bool boundedLine(std::istream& in, std::string& line, std::size_t keep) {
    line.clear();
    constexpr int kEnd = std::char_traits<char>::eof();
    int c = in.get();
    if (c == kEnd) return false;
    for (; c != kEnd && c != '\n'; c = in.get()) {
        if (line.size() == keep) {
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    return true;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// An unsigned decimal number after optional blanks; advances `at` past it.
bool unsignedNumber(std::string_view text, std::size_t& at, std::uint64_t& out) {
    while (at < text.size() && blank(text[at])) ++at;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    if (first == last || *first < '0' || *first > '9') return false;
    const auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc()) return false;
    at = static_cast<std::size_t>(end - text.data());
    return true;
}

}  // namespace

DwgBridgeCoverage readDwgBridgeCoverage(const std::filesystem::path& path) {
    DwgBridgeCoverage coverage;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return coverage;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !boundedLine(in, line, kMaxFirstLine)) return coverage;
    std::size_t at = 0;
    std::uint64_t total = 0, normalized = 0;
    if (!unsignedNumber(line, at, total)) return coverage;
    // The two numbers are separated by white space.
    if (at >= line.size() || !blank(line[at]) || !unsignedNumber(line, at, normalized)) return coverage;
    coverage.counted = true;
    coverage.total = total;
    coverage.normalized = normalized;
    std::map<std::string, std::size_t> kindAt;
    for (std::size_t n = 0;
         n < DwgBridgeCoverage::kMaxCountedLines && boundedLine(in, line, DwgBridgeCoverage::kMaxLineBytes); ++n) {
        if (line.empty()) continue;
        if (n < DwgBridgeCoverage::kMaxLines) coverage.diagnostics.push_back(line);
        const std::size_t space = line.find(' ');
        std::string kind = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (!kindAt.count(kind) && kindAt.size() >= DwgBridgeCoverage::kMaxKinds) kind = "other";
        const auto [at, added] = kindAt.emplace(kind, coverage.kinds.size());
        if (added) coverage.kinds.emplace_back(kind, 0);
        ++coverage.kinds[at->second].second;
    }
    return coverage;
}

}  // namespace ov
