/*
 * Holds the fixed linetype catalogue and a process-wide registry of custom linetypes, and cuts
 * segments into dashes and dots. Entity codes and plot-style numbers reach the catalogue through
 * index tables, while names are looked up in the registry first and then in the catalogue. Lookups
 * hand out plain pointers that stay usable while the program runs, because catalogue rows are
 * static and replaced custom entries are kept. The registry may be used from several threads at
 * once, guarded by its own lock.
 */
#include "core/drawing/linetype_catalog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "core/geometry/ascii_text.h"

namespace ov {

namespace {

// In these patterns a positive number is a dash, a negative one a gap and zero a dot, as
// appendLinetypeStrokes reads them. This one repeats every 44.45 units, the sum of the magnitudes.
constexpr double kBorder[] = {12.7, -6.35, 12.7, -6.35, 0, -6.35};
constexpr double kCenter[] = {31.75, -6.35, 6.35, -6.35};
constexpr double kDashDot[] = {12.7, -6.35, 0, -6.35};
constexpr double kDashed[] = {12.7, -6.35};
constexpr double kDivide[] = {12.7, -6.35, 0, -6.35, 0, -6.35};
constexpr double kDot[] = {0, -6.35};
constexpr double kHidden[] = {6.35, -3.175};
constexpr double kPhantom[] = {31.75, -6.35, 6.35, -6.35, 6.35, -6.35};
constexpr double kCtbShortDash[] = {6.35, -3.175};
constexpr double kCtbLongDash[] = {25.4, -6.35};
constexpr double kCtbShortDashX2[] = {6.35, -3.175, 6.35, -6.35};
constexpr double kCtbMediumDashX2[] = {12.7, -3.175, 12.7, -6.35};
constexpr double kCtbLongDashX2[] = {25.4, -3.175, 25.4, -6.35};
constexpr double kCtbMediumLongDash[] = {12.7, -3.175, 25.4, -6.35};
constexpr double kCtbMediumShortShort[] = {12.7, -3.175, 6.35, -3.175, 6.35, -6.35};
constexpr double kCtbLongShort[] = {25.4, -3.175, 6.35, -6.35};
constexpr double kCtbLongDotDot[] = {25.4, -3.175, 0, -3.175, 0, -6.35};
constexpr double kCtbLongDot[] = {25.4, -3.175, 0, -6.35};
constexpr double kCtbMediumDotShortDot[] = {12.7, -3.175, 0, -3.175, 6.35, -3.175, 0, -6.35};
constexpr double kCtbSparseDot[] = {0, -12.7};
constexpr double kIso02[] = {12, -3};
constexpr double kIso03[] = {12, -18};
constexpr double kIso04[] = {24, -3, 0, -3};
constexpr double kIso05[] = {24, -3, 0, -3, 0, -3};
constexpr double kIso06[] = {24, -3, 0, -3, 0, -3, 0, -3};
constexpr double kIso07[] = {0, -3};
constexpr double kIso08[] = {24, -3, 6, -3};
constexpr double kIso09[] = {24, -3, 6, -3, 6, -3};
constexpr double kIso10[] = {12, -3, 0, -3};
constexpr double kIso11[] = {12, -3, 12, -3, 0, -3};
constexpr double kIso12[] = {12, -3, 0, -3, 0, -3};
constexpr double kIso13[] = {12, -3, 12, -3, 0, -3, 0, -3};
constexpr double kIso14[] = {12, -3, 0, -3, 0, -3, 0, -3};
constexpr double kIso15[] = {12, -3, 12, -3, 0, -3, 0, -3, 0, -3};

// Row order matters: kEntityRows and kPlotRows below store row numbers, so inserting or moving a
// row means changing both. Row 0 must stay the continuous line, since it is the fallback here and
// in resolveLineStyle.
constexpr std::array<LinetypeDefinition, 35> kCatalog{{
    {"CONTINUOUS", "Continuous", {}},
    {"BORDER", "Border", kBorder},
    {"CENTER", "Center", kCenter},
    {"DASHDOT", "Dash dot", kDashDot},
    {"DASHED", "Dashed", kDashed},
    {"DIVIDE", "Divide", kDivide},
    {"DOT", "Dot", kDot},
    {"HIDDEN", "Hidden", kHidden},
    {"PHANTOM", "Phantom", kPhantom},
    {"CTB_SHORT_DASH", "CTB short dash", kCtbShortDash},
    {"CTB_LONG_DASH", "CTB long dash", kCtbLongDash},
    {"CTB_SHORT_DASH_X2", "CTB short dash x2", kCtbShortDashX2},
    {"CTB_MEDIUM_DASH_X2", "CTB medium dash x2", kCtbMediumDashX2},
    {"CTB_LONG_DASH_X2", "CTB long dash x2", kCtbLongDashX2},
    {"CTB_MEDIUM_LONG_DASH", "CTB medium-long dash", kCtbMediumLongDash},
    {"CTB_MEDIUM_SHORT_SHORT", "CTB medium dash short dash short dash", kCtbMediumShortShort},
    {"CTB_LONG_SHORT", "CTB long dash short dash", kCtbLongShort},
    {"CTB_LONG_DOT_DOT", "CTB long dash dot dot", kCtbLongDotDot},
    {"CTB_LONG_DOT", "CTB long dash dot", kCtbLongDot},
    {"CTB_MEDIUM_DOT_SHORT_DOT", "CTB medium dash dot short dash dot", kCtbMediumDotShortDot},
    {"CTB_SPARSE_DOT", "CTB sparse dot", kCtbSparseDot},
    {"ACAD_ISO02W100", "ISO dash", kIso02},
    {"ACAD_ISO03W100", "ISO dash space", kIso03},
    {"ACAD_ISO04W100", "ISO long-dash dot", kIso04},
    {"ACAD_ISO05W100", "ISO long-dash double-dot", kIso05},
    {"ACAD_ISO06W100", "ISO long-dash triple-dot", kIso06},
    {"ACAD_ISO07W100", "ISO dot", kIso07},
    {"ACAD_ISO08W100", "ISO long-dash short-dash", kIso08},
    {"ACAD_ISO09W100", "ISO long-dash double-short-dash", kIso09},
    {"ACAD_ISO10W100", "ISO dash dot", kIso10},
    {"ACAD_ISO11W100", "ISO double-dash dot", kIso11},
    {"ACAD_ISO12W100", "ISO dash double-dot", kIso12},
    {"ACAD_ISO13W100", "ISO double-dash double-dot", kIso13},
    {"ACAD_ISO14W100", "ISO dash triple-dot", kIso14},
    {"ACAD_ISO15W100", "ISO double-dash triple-dot", kIso15},
}};

// Catalogue row of each entity linetype code 0..22 (code order: CONTINUOUS, DASHED, DASHDOT, CENTER,
// HIDDEN, BORDER, DIVIDE, DOT, PHANTOM, then ACAD_ISO02W100..ACAD_ISO15W100).
constexpr std::array<std::uint8_t, 23> kEntityRows{0,  4,  3,  2,  7,  1,  5,  6,  8,  21, 22, 23,
                                                   24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};

// Catalogue row of each plot-style linetype number 0..30 (5 repeats 1's DASHED).
constexpr std::array<std::uint8_t, 31> kPlotRows{0,  4,  6,  3,  9,  4,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                                 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};

// An empty name counts as by layer too, so the lookups answer it with the continuous line.
bool isByLayerOrBlock(std::string_view name) {
    return name.empty() || equalsIgnoreAsciiCase(name, "BYLAYER") || equalsIgnoreAsciiCase(name, "BYBLOCK");
}

// Built completely before it is published and never changed afterwards; the definition's views point
// into the entry itself, so the entry never moves.
struct CustomEntry {
    CustomEntry(std::string n, std::string d, std::vector<double> p, std::string s)
        : name(std::move(n)),
          description(std::move(d)),
          pattern(std::move(p)),
          source(std::move(s)),
          definition{name, description, pattern} {}
    // A copy's definition would still view the strings and numbers of the entry it was copied
    // from.
    CustomEntry(const CustomEntry&) = delete;
    CustomEntry& operator=(const CustomEntry&) = delete;

    const std::string name;
    const std::string description;
    const std::vector<double> pattern;
    const std::string source;
    // Must stay the last member: members are initialised in the order they are declared, and this
    // one views the three above.
    const LinetypeDefinition definition;
};

// The lock covers both containers. Lookups take it shared; registerCustomLinetype takes it
// exclusively.
struct CustomRegistry {
    std::shared_mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const CustomEntry>> entries;  // name key -> entry
    // Replaced entries stay alive until exit so that definitions handed out earlier stay valid.
    std::vector<std::shared_ptr<const CustomEntry>> retired;
};

CustomRegistry& customRegistry() {
    // Built on first use, which the language guards against two threads arriving together.
    static CustomRegistry registry;
    return registry;
}

}  // namespace

std::span<const LinetypeDefinition> standardLinetypeCatalog() { return kCatalog; }

// Does not look at custom entries. An unknown name gives null, not the continuous line.
const LinetypeDefinition* findStandardLinetype(std::string_view name) {
    if (isByLayerOrBlock(name)) return &kCatalog[0];
    for (const LinetypeDefinition& row : kCatalog)
        if (equalsIgnoreAsciiCase(row.name, name)) return &row;
    return nullptr;
}

// Custom entries come first, so one registered as "Dashed" hides the catalogue's DASHED. The
// pointer outlives the lock because entries are retired, not destroyed.
const LinetypeDefinition* findLinetype(std::string_view name) {
    if (isByLayerOrBlock(name)) return &kCatalog[0];
    {
        CustomRegistry& reg = customRegistry();
        // The key is made before the lock is taken, which keeps the locked part short.
        const std::string key = upperAscii(std::string(name));
        std::shared_lock guard(reg.lock);
        const auto it = reg.entries.find(key);
        if (it != reg.entries.end()) return &it->second->definition;
    }
    return findStandardLinetype(name);
}

std::vector<std::string> customLinetypeNames() {
    std::vector<std::string> names;
    {
        CustomRegistry& reg = customRegistry();
        std::shared_lock guard(reg.lock);
        names.reserve(reg.entries.size());
        // Gives the names as they were registered, not the upper-case keys. The map has no useful
        // order, hence the sort below.
        for (const auto& [key, entry] : reg.entries) names.push_back(entry->name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Codes past the table give the continuous line. Code 3 reads row 2, which is CENTER.
const LinetypeDefinition* standardLinetypeFor(EntityLinetype code) {
    return &kCatalog[code < kEntityRows.size() ? kEntityRows[code] : 0];
}

// Unlike the entity lookup, a number outside 0..30 gives null, which lets resolveLineStyle keep
// the object's own linetype.
const LinetypeDefinition* plotLinetypeFor(std::int32_t number) {
    if (number < 0 || number >= static_cast<std::int32_t>(kPlotRows.size())) return nullptr;
    return &kCatalog[kPlotRows[static_cast<std::size_t>(number)]];
}

// Searches through the entity table and not the whole catalogue, so names without an entity code,
// such as the CTB rows and custom linetypes, give no value.
std::optional<EntityLinetype> entityLinetypeFromName(std::string_view name) {
    for (std::size_t code = 0; code < kEntityRows.size(); ++code)
        if (equalsIgnoreAsciiCase(kCatalog[kEntityRows[code]].name, name)) return static_cast<EntityLinetype>(code);
    return std::nullopt;
}

// A name that nobody knows counts as continuous, and so does a custom linetype with an empty
// pattern.
bool isContinuousLinetype(std::string_view name) {
    const LinetypeDefinition* def = findLinetype(name);
    return def == nullptr || def->pattern.empty();
}

// An empty pattern passes and stands for a solid line.
bool acceptableLinetype(std::string_view name, std::span<const double> pattern) {
    if (name.empty() || name.size() > 255 || pattern.size() > 256) return false;
    for (double v : pattern)
        if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
    return true;
}

// A false result means either a refused name or pattern, or a name already taken while replace is
// false. Names that differ only in ASCII case share one key.
bool registerCustomLinetype(std::string name, std::string description, std::vector<double> pattern, std::string source,
                            bool replace, bool* replaced) {
    if (replaced) *replaced = false;
    if (!acceptableLinetype(name, pattern)) return false;

    // Has to be taken before name is moved into the entry below.
    std::string key = upperAscii(name);
    auto entry = std::make_shared<const CustomEntry>(std::move(name), std::move(description), std::move(pattern),
                                                     std::move(source));
    CustomRegistry& reg = customRegistry();
    std::unique_lock guard(reg.lock);
    const auto it = reg.entries.find(key);
    if (it == reg.entries.end()) {
        reg.entries.emplace(std::move(key), std::move(entry));
        return true;
    }
    if (!replace) return false;
    // The old entry is kept before its slot is overwritten; otherwise pointers given out by
    // findLinetype would dangle.
    reg.retired.push_back(std::move(it->second));
    it->second = std::move(entry);
    if (replaced) *replaced = true;
    return true;
}

// Walks the pattern along the segment and appends what falls inside it. For a length of 30,
// pattern {12.7, -6.35}, phase 0 and scale 1, the strokes run 0 to 12.7 and 19.05 to 30, the
// second cut at the end. strokeLimit bounds the whole of out, including strokes that were there
// before the call.
void appendLinetypeStrokes(std::vector<LinetypeStroke>& out, Vec2 a, Vec2 b, std::span<const double> pattern,
                           double phase, double scale, std::size_t strokeLimit) {
    if (out.size() >= strokeLimit) return;
    const double len = length(b - a);
    // A non-finite length would only produce strokes with undefined coordinates.
    if (!(len > 1e-12) || !std::isfinite(len)) return;

    const double s = std::fabs(scale);
    // The sign of the scale is dropped. A zero or NaN scale, or an empty pattern, gives one solid
    // stroke.
    if (!(s > 1e-12) || pattern.empty()) {
        out.push_back({a, b, false});
        return;
    }
    double period = 0.0;
    for (double e : pattern) period += std::fabs(e) * s;
    if (!(period > 1e-12)) {
        out.push_back({a, b, false});
        return;
    }
    // A negative or NaN phase counts as 0. An infinite one makes fmod return NaN, and then nothing
    // is drawn.
    const double offset = std::fmod(std::isnan(phase) ? 0.0 : std::max(phase, 0.0), period);
    if (std::isnan(offset)) return;

    const Vec2 u = (b - a) * (1.0 / len);
    // The segment's end is b exactly, so a pattern running on across a polyline's vertices meets them.
    const auto at = [&](double t) { return t >= len ? b : a + u * t; };
    // Starts at or before the segment: phase 20 with period 19.05 leaves 0.95, so a first dash of
    // 12.7 shows from 0 to 11.75.
    double start = -offset;
    // The periods are bounded as well, because a pattern made of gaps adds no strokes and would
    // not reach the limit by out.size().
    for (std::size_t periods = 0; out.size() < strokeLimit && periods < strokeLimit; ++periods) {
        double p = start;
        for (double e : pattern) {
            const double d = e * s;
            if (std::fabs(d) <= 1e-12) {
                // A dot is a stroke with equal ends and the flag set; it takes up no length, so p
                // stays.
                if (p >= 0.0 && p <= len && out.size() < strokeLimit) out.push_back({at(p), at(p), true});
                continue;
            }
            const double end = p + std::fabs(d);
            if (d > 0.0) {
                // Clips the dash to the segment. A dash wholly outside ends up with to below from
                // and is dropped.
                const double from = std::max(p, 0.0);
                const double to = std::min(end, len);
                if (to > from + 1e-12 && out.size() < strokeLimit) out.push_back({at(from), at(to), false});
            }
            p = end;
        }
        start += period;
        if (!(start < len + period)) break;
    }
}

}  // namespace ov
