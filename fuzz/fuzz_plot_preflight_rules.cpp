// Reads arbitrary bytes as a plot preflight rules file. A refusal leaves the caller's rules as they were and
// gives a message; an accepted file holds only rules within the file's limits, and writing them out reads
// back to the same rules.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/plot/plot_preflight.h"

namespace {

bool weightOk(double v) { return std::isfinite(v) && v >= 0 && v <= 10; }

bool withinLimits(const ov::PlotPreflightRule& r) {
    if (r.name.empty() || r.name.size() > 64 || r.keywords.empty() || r.keywords.size() > 32) return false;
    for (const std::string& k : r.keywords)
        if (k.empty() || k.size() > 64) return false;
    if ((r.minMm && !weightOk(*r.minMm)) || (r.maxMm && !weightOk(*r.maxMm)) || !weightOk(r.recommendMm)) return false;
    return !(r.minMm && r.maxMm && *r.minMm > *r.maxMm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ov::PlotPreflightRule> before = ov::defaultPlotPreflightRules();
    std::vector<ov::PlotPreflightRule> rules = before;
    std::string error = "stale";
    if (!ov::parsePlotPreflightRulesJson(text, rules, &error)) {
        if (error.empty() || rules != before) std::abort();
        return 0;
    }
    if (!error.empty() || rules.size() > 128) std::abort();
    for (const ov::PlotPreflightRule& r : rules)
        if (!withinLimits(r)) std::abort();
    std::vector<ov::PlotPreflightRule> back;
    if (!ov::parsePlotPreflightRulesJson(ov::plotPreflightRulesJson(rules), back, &error) || back != rules)
        std::abort();
    return 0;
}
