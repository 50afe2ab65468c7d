#include "import/dxf/import_outcome.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace ov {

namespace {

constexpr std::string_view kNotSupported = "not supported";

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<std::uint64_t> count(std::string_view digits) {
    std::uint64_t n = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (r.ec != std::errc() || r.ptr == digits.data()) return std::nullopt;
    return n;
}

// The importer's words for why, without the entity name they may begin with; the ones that only say the
// kind is unknown read "not supported".
std::string reasonOf(std::string_view type, std::string_view message) {
    if (message.empty() || message == "entity kind not staged" || startsWith(message, "Unsupported DXF entity"))
        return std::string(kNotSupported);
    if (startsWith(message, type) && message.size() > type.size() && message[type.size()] == ' ')
        message.remove_prefix(type.size() + 1);
    return std::string(message);
}

using Tally = std::map<std::pair<std::string, std::string>, std::uint64_t>;  // (reason, type) -> count

// The lines each importer writes for what it leaves out:
//   "DWG object: <handle> <TYPE> <reason>"            (the DWG bridge, one per object)
//   "Unsupported <TYPE> row <n>: <message>"           (the DXF reader; also "Quarantined ...")
//   "Unsupported <TYPE>: <n> rows not listed"         (the DXF reader, beyond its list of lines)
//   "Missing block definition: <name>"                (an INSERT of a block the file lacks)
void tallyLine(std::string_view line, Tally& tally, std::uint64_t& dwgListed) {
    if (startsWith(line, "DWG object: ")) {
        line.remove_prefix(12);
        const std::size_t handleEnd = line.find(' ');
        if (handleEnd == std::string_view::npos) return;
        line.remove_prefix(handleEnd + 1);
        const std::size_t typeEnd = line.find(' ');
        const std::string_view type = line.substr(0, typeEnd);
        const std::string_view why = typeEnd == std::string_view::npos ? std::string_view() : line.substr(typeEnd + 1);
        ++tally[{reasonOf(type, why), std::string(type)}];
        ++dwgListed;
        return;
    }
    if (startsWith(line, "Missing block definition: ")) {
        ++tally[{"block " + std::string(line.substr(26)) + " missing", "INSERT"}];
        return;
    }
    const bool unsupported = startsWith(line, "Unsupported ");
    if (!unsupported && !startsWith(line, "Quarantined ")) return;
    line.remove_prefix(12);
    if (const std::size_t colon = line.find(": "); colon != std::string_view::npos && line.ends_with(" not listed")) {
        const std::string_view type = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 2);
        if (const auto n = count(rest.substr(0, rest.find(' '))))
            tally[{unsupported ? std::string(kNotSupported) : std::string("unreadable"), std::string(type)}] += *n;
        return;
    }
    const std::size_t row = line.find(" row ");
    if (row == std::string_view::npos) return;
    const std::string_view type = line.substr(0, row);
    const std::size_t colon = line.find(": ", row);
    const std::string_view message = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2);
    ++tally[{reasonOf(type, message), std::string(type)}];
}

// "N omitted" of the bridge's coverage line: how many DWG objects it left out in all.
std::optional<std::uint64_t> dwgOmitted(std::string_view line) {
    if (!startsWith(line, "DWG bridge partial entity coverage: ")) return std::nullopt;
    const std::size_t end = line.find(" omitted");
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    const std::size_t begin = line.rfind(' ', end - 1);
    if (begin == std::string_view::npos) return std::nullopt;
    return count(line.substr(begin + 1, end - begin - 1));
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<LeftOutKind> leftOutKinds(const DwgValidationReport& report) {
    Tally tally;
    std::uint64_t dwgListed = 0, omitted = 0;
    for (const std::string& line : report.warnings) {
        tallyLine(line, tally, dwgListed);
        if (const auto n = dwgOmitted(line)) omitted = *n;
    }
    if (omitted > dwgListed) tally[{"not listed in the report", "more"}] += omitted - dwgListed;
    std::vector<LeftOutKind> kinds;
    for (const auto& [key, n] : tally) kinds.push_back({key.second, key.first, n});
    std::stable_sort(kinds.begin(), kinds.end(), [](const LeftOutKind& a, const LeftOutKind& b) {
        return a.count != b.count ? a.count > b.count : a.type < b.type;
    });
    return kinds;
}

std::string importedSummary(const DwgValidationReport& report) {
    return plural(report.entities, "object", "objects") + " on " + plural(report.layers, "layer", "layers");
}

std::string leftOutSummary(const DwgValidationReport& report) {
    const std::vector<LeftOutKind> kinds = leftOutKinds(report);
    // One group per reason, in the order of its largest kind.
    std::vector<std::pair<std::string, std::string>> groups;  // reason, kinds
    std::uint64_t total = 0;
    for (const LeftOutKind& k : kinds) {
        total += k.count;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == k.reason; });
        if (group == groups.end()) group = groups.insert(groups.end(), {k.reason, std::string()});
        group->second += (group->second.empty() ? "" : ", ") + std::to_string(k.count) + " " + k.type;
    }
    std::string text;
    if (total > 0) {
        text = std::to_string(total) + " left out: ";
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const auto& [reason, list] = groups[i];
            text += (i == 0 ? "" : "; ") + list + (reason == kNotSupported ? " " : ": ") + reason;
        }
    }
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (report.xrefsMissing > 0) add(plural(report.xrefsMissing, "XREF", "XREFs") + " not found");
    if (report.xrefsLoadFailed > 0) add(plural(report.xrefsLoadFailed, "XREF", "XREFs") + " could not be read");
    return text;
}

}  // namespace ov
