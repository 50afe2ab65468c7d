#pragma once
// Plot preflight: before a drawing is printed, find where plotted strokes break the office's lineweight and
// linetype rules or will merge or contradict each other on paper. Rules come from the caller, the user's
// rules file or the four built-in rules; the checks work on plain strokes and closed outlines within
// budgets, and the report says what a budget or the coverage left unexamined.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

struct Document;

// A family of layers, recognised by keywords in the layer name, and its permitted lineweight band.
struct PlotPreflightRule {
    std::string name;
    std::vector<std::string> keywords;  // matched as substrings, ASCII letters without regard to case
    std::optional<double> minMm;
    std::optional<double> maxMm;
    bool requireNoncontinuous = false;
    double recommendMm = 0.0;  // 0: no recommendation

    friend bool operator==(const PlotPreflightRule&, const PlotPreflightRule&) = default;
};

enum class PlotPreflightKind : std::uint8_t {
    InkDensity = 0,
    LayerLineweight = 1,
    CenterLinetype = 2,
    HierarchyInversion = 3,
    DuplicateWeight = 4,
};

// The most bytes a rules file may hold.
inline constexpr std::uint64_t kPlotPreflightRulesMaxBytes = 131072;

// SECTION, PATTERN, ANNOTATION and CENTER, in that order.
std::vector<PlotPreflightRule> defaultPlotPreflightRules();
// $XDG_CONFIG_HOME/orvaline/plot_preflight_rules.json, else $HOME/.config/orvaline/..., else empty (no file).
std::filesystem::path userPlotPreflightRulesPath();
// True when the whole text is a valid rules file; rules then holds its rules in file order and *error (when
// given) is emptied. On failure rules is unchanged and *error holds one message.
bool parsePlotPreflightRulesJson(std::string_view text, std::vector<PlotPreflightRule>& rules, std::string* error);
// Compact JSON of the rules file; unset bounds and a zero recommendation are left out. Checks nothing.
std::string plotPreflightRulesJson(std::span<const PlotPreflightRule> rules);
// Publishes the rules as a rules file at path (folders created, temporary sibling renamed over the target).
bool savePlotPreflightRules(const std::filesystem::path& path, std::span<const PlotPreflightRule> rules,
                            std::string* error);
// Static display label; "Plot preflight" for a value that is not a kind.
const char* plotPreflightKindLabel(PlotPreflightKind kind);

// Lengths in drawing units; lineweights, gaps and tolerances in millimetres on paper. The defaults are the
// values of the print panel (with a plot scale of 1).
struct PlotPreflightSettings {
    double unitsPerPaperMm = 1.0;
    double inkGapMm = 0.0;
    double parallelCosine = 0.985;
    double minOverlapMm = 0.12;
    double hierarchyToleranceMm = 0.001;
    std::uint64_t maxPairChecks = 750000;
    std::uint64_t maxFindings = 2500;
    std::uint64_t maxHierarchyCandidates = 750000;
    std::uint64_t maxContourPoints = 4096;
    bool checkInkDensity = true;
    bool checkLayerRules = true;
    bool checkHierarchy = true;
    bool checkDuplicateWeights = true;
    std::optional<Aabb2> clipWindow;
    std::optional<std::filesystem::path> rulesPath;  // read by analyzePlotPreflight in place of the user's file
};

// One plotted stroke.
struct PlotPreflightSegment {
    Vec2 start;
    Vec2 end;
    std::uint64_t entityId = 0;
    std::uint32_t layerId = 0;
    std::string layerName;
    double weightMm = 0.0;  // 0 when the plot style gives none
    bool continuous = true;
};

// One closed outline; the closing point is not repeated.
struct PlotPreflightContour {
    std::uint64_t entityId = 0;
    std::vector<Vec2> points;
};

struct PlotPreflightFinding {
    PlotPreflightKind kind = PlotPreflightKind::InkDensity;
    std::uint64_t entityId = 0;
    std::uint64_t otherEntityId = 0;  // 0 when none
    Vec2 from;                        // the stretch to mark, drawing units
    Vec2 to;
    double valueMm = 0.0;
    double limitMm = 0.0;
    std::string message;
    std::string advice;
};

struct PlotPreflightReport {
    std::vector<PlotPreflightFinding> findings;
    std::uint64_t segmentsScanned = 0;
    std::uint64_t pairChecks = 0;
    std::uint64_t skippedSegments = 0;
    bool incomplete = false;  // a budget cut the work short, the settings were refused or coverage is partial
    std::string note;
};

// The checks over strokes and outlines; rules in priority order. Throws nothing for bad input.
PlotPreflightReport runPlotPreflight(std::span<const PlotPreflightSegment> segments,
                                     std::span<const PlotPreflightContour> contours,
                                     const PlotPreflightSettings& settings, std::span<const PlotPreflightRule> rules);

// The checks over a document's plottable native geometry. With no rules handed in, the file at
// settings.rulesPath (else the user's rules file) replaces the built-in rules when it reads cleanly.
PlotPreflightReport analyzePlotPreflight(const Document& document, const PlotPreflightSettings& settings,
                                         std::span<const PlotPreflightRule> rules = {});

}  // namespace ov
