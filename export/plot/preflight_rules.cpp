// Plot preflight rules: the built-in rules, the user's rules file location, its reader and writer, and the
// labels of the finding kinds.

#include <cmath>
#include <cstdlib>

#include "core/document/orvagit_files.h"
#include "export/plot/plot_preflight.h"
#include "util/json/json.h"

namespace ov {

namespace {

namespace json = mcp::json;

// Turns plot preflight rules into JSON text and back, with a built-in set and a per-user file path
// alongside. Reading goes through parsePlotPreflightRulesJson, which hands each array item to
// readRule; a bad value anywhere below it throws RulesRefusal, which is caught there and becomes a
// false return with a message. Writing goes through plotPreflightRulesJson, and
// savePlotPreflightRules puts that text on disk. Reader and writer share the member names and the
// meaning of an absent member, so a change to one needs the same change in the other.
constexpr std::size_t kMaxRules = 128;
constexpr std::size_t kMaxKeywords = 32;
// Counted in bytes of the string, not characters; it bounds each keyword as well as the rule name.
constexpr std::size_t kMaxNameBytes = 64;
constexpr double kMaxWeightMm = 10.0;

// Holds only the pointer, so the message must outlive the throw; string literals do.
struct RulesRefusal {
    const char* message;
};

// Both ends are allowed: 0 and 10 pass, while 10.01, negative numbers, NaN and infinities fail.
bool weightInRange(double v) { return std::isfinite(v) && v >= 0.0 && v <= kMaxWeightMm; }

// A member that is present must be a number in range; null counts as present and of the wrong type.
std::optional<double> weightMember(const json::Object& rule, std::string_view key, const char* message) {
    const auto it = rule.find(key);
    if (it == rule.end()) return std::nullopt;
    const double* v = it->second.as<double>();
    if (!v || !weightInRange(*v)) throw RulesRefusal{message};
    return *v;
}

// Builds a rule from one array item or throws at the first bad member. Members it does not look up
// are ignored, and duplicate keywords are kept in file order.
PlotPreflightRule readRule(const json::Value& value) {
    const json::Object* rule = value.as<json::Object>();
    if (!rule) throw RulesRefusal{"rule must be object"};
    constexpr const char* kNeedsNameAndKeywords = "rule needs nonempty name and keywords";
    const json::Value* name = value.get("name");
    const std::string* nameText = name ? name->as<std::string>() : nullptr;
    if (!nameText || nameText->empty() || nameText->size() > kMaxNameBytes) throw RulesRefusal{kNeedsNameAndKeywords};
    const json::Value* keywords = value.get("keywords");
    const json::Array* keywordList = keywords ? keywords->as<json::Array>() : nullptr;
    if (!keywordList || keywordList->empty() || keywordList->size() > kMaxKeywords)
        throw RulesRefusal{kNeedsNameAndKeywords};

    PlotPreflightRule out;
    out.name = *nameText;
    out.keywords.reserve(keywordList->size());
    for (const json::Value& keyword : *keywordList) {
        const std::string* text = keyword.as<std::string>();
        if (!text || text->empty() || text->size() > kMaxNameBytes)
            throw RulesRefusal{"keyword must be a short nonempty string"};
        out.keywords.push_back(*text);
    }
    constexpr const char* kBadWeight = "invalid weight min/max";
    out.minMm = weightMember(*rule, "min_mm", kBadWeight);
    out.maxMm = weightMember(*rule, "max_mm", kBadWeight);
    // Equal bounds pass, so min 0.13 with max 0.13 is accepted, while min 0.3 with max 0.13 is
    // refused. With one bound absent there is nothing to compare.
    if (out.minMm && out.maxMm && *out.minMm > *out.maxMm) throw RulesRefusal{kBadWeight};
    // An absent flag leaves the value that PlotPreflightRule starts with.
    if (const auto it = rule->find("require_noncontinuous"); it != rule->end()) {
        const bool* flag = it->second.as<bool>();
        if (!flag) throw RulesRefusal{"require_noncontinuous must be boolean"};
        out.requireNoncontinuous = *flag;
    }
    // Absence and an explicit 0 both end up as 0.0, which the writer treats as no recommendation
    // and leaves out.
    out.recommendMm = weightMember(*rule, "recommend_mm", "recommend_mm must be between 0 and 10").value_or(0.0);
    return out;
}

std::filesystem::path rulesPathUnder(const char* variable, std::initializer_list<const char*> folders) {
    const char* base = std::getenv(variable);
    // An unset and an empty variable both give an empty path, which callers take as no location.
    if (!base || !*base) return {};
    std::filesystem::path path(base);
    for (const char* folder : folders) path /= folder;
    return path / "plot_preflight_rules.json";
}

}  // namespace

std::vector<PlotPreflightRule> defaultPlotPreflightRules() {
    return {
        {"SECTION", {"WALL", "COL", "STR", "SEC"}, 0.3, std::nullopt, false, 0.35},
        {"PATTERN", {"HAT", "PAT", "FIN"}, std::nullopt, 0.13, false, 0.09},
        {"ANNOTATION", {"DIM", "TXT", "SYM"}, 0.09, 0.15, false, 0.13},
        {"CENTER", {"CEN", "AXIS"}, std::nullopt, 0.09, true, 0.09},
    };
}

std::filesystem::path userPlotPreflightRulesPath() {
    // XDG_CONFIG_HOME wins when it is set and nonempty; otherwise the file sits under .config in
    // HOME. With neither, the result is empty and savePlotPreflightRules refuses it.
    if (auto path = rulesPathUnder("XDG_CONFIG_HOME", {"orvaline"}); !path.empty()) return path;
    return rulesPathUnder("HOME", {".config", "orvaline"});
}

// On failure the caller's rules stay as they were; on success they are replaced as a whole, not
// merged. The error pointer may be null.
bool parsePlotPreflightRulesJson(std::string_view text, std::vector<PlotPreflightRule>& rules, std::string* error) {
    json::ParseLimits limits;
    limits.maxBytes = kPlotPreflightRulesMaxBytes;
    limits.maxDepth = 12;
    limits.maxNodes = 5000;
    json::Value root;
    if (!json::parse(text, root, error, limits)) return false;
    try {
        const std::optional<double> version = json::numberMember(root, "version");
        const json::Value* list = root.get("rules");
        const json::Array* items = list ? list->as<json::Array>() : nullptr;
        // An empty rules array passes this test and yields an empty rule list.
        if (!version || *version != 1.0 || !items)
            throw RulesRefusal{"expected JSON object with version=1 and rules array"};
        if (items->size() > kMaxRules) throw RulesRefusal{"too many preflight rules"};
        // Read into a local list first, because readRule may throw after several good items; rules
        // is assigned only once all have passed.
        std::vector<PlotPreflightRule> read;
        read.reserve(items->size());
        for (const json::Value& item : *items) read.push_back(readRule(item));
        rules = std::move(read);
        if (error) error->clear();
        return true;
    } catch (const RulesRefusal& refusal) {
        if (error) *error = refusal.message;
        return false;
    }
}

std::string plotPreflightRulesJson(std::span<const PlotPreflightRule> rules) {
    json::Array list;
    list.reserve(rules.size());
    for (const PlotPreflightRule& rule : rules) {
        json::Object object;
        object.emplace("name", rule.name);
        json::Array keywords(rule.keywords.begin(), rule.keywords.end());
        object.emplace("keywords", std::move(keywords));
        // An absent bound is left out rather than written as null, since weightMember refuses
        // null.
        if (rule.minMm) object.emplace("min_mm", *rule.minMm);
        if (rule.maxMm) object.emplace("max_mm", *rule.maxMm);
        object.emplace("require_noncontinuous", rule.requireNoncontinuous);
        if (rule.recommendMm > 0) object.emplace("recommend_mm", rule.recommendMm);
        list.emplace_back(std::move(object));
    }
    json::Object top;
    top.emplace("version", 1);
    top.emplace("rules", std::move(list));
    return json::stringify(json::Value(std::move(top)));
}

bool savePlotPreflightRules(const std::filesystem::path& path, std::span<const PlotPreflightRule> rules,
                            std::string* error) {
    if (path.empty()) {
        if (error) *error = "No preflight rules path";
        return false;
    }
    const orvagit::Outcome outcome = orvagit::atomicText(path, plotPreflightRulesJson(rules), true);
    // The error text is touched only on failure, so an old message survives a successful save,
    // unlike a successful parse, which clears it.
    if (!outcome.ok && error) *error = outcome.message;
    return outcome.ok;
}

const char* plotPreflightKindLabel(PlotPreflightKind kind) {
    // With no default case, a compiler that warns about unhandled enumerators can point out a new
    // kind lacking a label.
    switch (kind) {
        case PlotPreflightKind::InkDensity: return "Ink density";
        case PlotPreflightKind::LayerLineweight: return "Layer lineweight";
        case PlotPreflightKind::CenterLinetype: return "Center linetype";
        case PlotPreflightKind::HierarchyInversion: return "Hierarchy inversion";
        case PlotPreflightKind::DuplicateWeight: return "Duplicate weight conflict";
    }
    // Reached only for a value that matches none of the cases, so the caller still gets a
    // printable string.
    return "Plot preflight";
}

}  // namespace ov
