/*
 * Words the outcome of an import: what came in, and what was left out and why. The left-out kinds
 * are sorted first, and the summary then groups them by reason in that order.
 */
#include "import/dxf/import_outcome.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace ov {

namespace {

constexpr std::string_view kNotSupported = "not supported";

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string leftOutReason(std::string_view type, std::string_view message) {
    if (message.empty() || message == "entity kind not staged" || startsWith(message, "Unsupported DXF entity"))
        return std::string(kNotSupported);
    // Type "HATCH" with "HATCH has no loops" gives "has no loops". The space is required, so a
    // longer word that merely begins with the type is not cut.
    if (startsWith(message, type) && message.size() > type.size() && message[type.size()] == ' ')
        message.remove_prefix(type.size() + 1);
    return std::string(message);
}

std::vector<LeftOutKind> leftOutKinds(const DwgValidationReport& report) {
    std::vector<LeftOutKind> kinds = report.leftOut;
    // Largest count first, then type and reason, so the order does not depend on how the report
    // was filled.
    std::stable_sort(kinds.begin(), kinds.end(), [](const LeftOutKind& a, const LeftOutKind& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.type != b.type ? a.type < b.type : a.reason < b.reason;
    });
    return kinds;
}

std::string importedSummary(const DwgValidationReport& report) {
    return plural(report.entities, "object", "objects") + " on " + plural(report.layers, "layer", "layers");
}

// Three A and two B not supported plus one C with the reason "bad loop" give "6 left out: 3 A, 2 B
// not supported; 1 C: bad loop". Nothing to tell gives an empty text.
std::string leftOutSummary(const DwgValidationReport& report) {
    const std::vector<LeftOutKind> kinds = leftOutKinds(report);
    // One group per reason, in the order of its largest kind.
    std::vector<std::pair<std::string, std::string>> groups;  // reason, kinds
    std::uint64_t total = 0;
    for (const LeftOutKind& k : kinds) {
        total += k.count;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == k.reason; });
        // New reasons go to the end, which keeps the groups in sorted order.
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
