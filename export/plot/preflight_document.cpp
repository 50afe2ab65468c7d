// Plot preflight of a whole document: the rule source, the strokes and outlines of its plottable native
// geometry with their plotted lineweights, and coverage notes for what the checks did not see.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/drawing/line_style_engine.h"
#include "core/drawing/linetype_catalog.h"
#include "export/plot/plot_preflight.h"

namespace ov {

namespace {

// Runs the plot preflight for a whole document. It settles which rules apply, walks the geometry
// store once to turn plottable entities into strokes and closed outlines, and hands both to the
// analysis. Afterwards it marks the report incomplete where the document holds content that was
// not examined. The report has room for one note, so the order in which notes are set decides
// which one the user sees: analysis notes stand before coverage notes, and a problem with the
// rules file replaces either.
constexpr const char* kUnreadableOrTooLarge = "Preflight rules file is unreadable or too large";
constexpr const char* kCannotReadFile = "Cannot read preflight rules file";
constexpr const char* kCoverageBlocks = "BLOCK/XREF/lazy DWG not scanned";

// Owns an open file descriptor and closes it on each return path of readRulesFile(). Copying is
// disabled because two owners would close the same number twice. A negative value, from a failed
// open, is left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The rules of the file at path, by status, size and a bounded read: only a regular file is opened (a FIFO
// would block), and never more than one byte beyond the limit is read (a file may grow after the size
// check). No value and no message when there is no file; a message when the file cannot serve.
std::optional<std::string> readRulesFile(const std::filesystem::path& path, std::vector<PlotPreflightRule>& rules) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file is a normal case and gives no message, the same result as a successful
        // read. Other failures, such as a denied directory, are reported.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return std::string("Cannot read preflight rules path");
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kPlotPreflightRulesMaxBytes)
        return std::string(kUnreadableOrTooLarge);
    // The path may change between stat and open, so O_NONBLOCK keeps the open from hanging on a
    // FIFO put there meanwhile. O_NOCTTY keeps a terminal from becoming the controlling one.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::string(kCannotReadFile);
    // Asks about the opened descriptor, not the path, so the answer holds for the very file that
    // is read below.
    if (::fstat(fd.get(), &st) != 0) return std::string(kCannotReadFile);
    if (!S_ISREG(st.st_mode)) return std::string(kUnreadableOrTooLarge);  // replaced since the status
    std::string text(kPlotPreflightRulesMaxBytes + 1, '\0');
    std::size_t have = 0;
    // A read may deliver less than requested, so it is repeated until end of file or a full
    // buffer. A signal that interrupts it is no failure. A full buffer means the file exceeds the
    // limit by at least one byte.
    while (have < text.size()) {
        const ssize_t k = ::read(fd.get(), text.data() + have, text.size() - have);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return std::string(kCannotReadFile);
        if (k == 0) break;
        have += static_cast<std::size_t>(k);
    }
    if (have > kPlotPreflightRulesMaxBytes) return std::string(kUnreadableOrTooLarge);
    text.resize(have);
    std::string error;
    // A parser failure without a text still needs a message, since an empty result would count as
    // success.
    if (!parsePlotPreflightRulesJson(text, rules, &error)) return error.empty() ? std::string(kCannotReadFile) : error;
    return std::nullopt;
}

// Collects strokes and outlines in the public vectors. run() only appends to them, so it is meant
// to be called once per object, and they must stay alive while the analysis reads them.
class StrokeGatherer {
public:
    explicit StrokeGatherer(const Document& document) : doc_(document) {}

    void run() {
        const GeometryStore& store = doc_.geometry;
        // Only a starting size: a path yields a stroke for each pair of neighbouring points, so
        // the vector may still grow.
        segments.reserve(store.liveCount());
        for (const std::uint64_t id : store.entityIds()) {
            const EntityStyle* style = store.styleView(id);
            if (!style || !doc_.layers.plottable(style->layer)) continue;
            if (style->flags & style_flags::kComponentOnly) continue;  // block content, drawn only by instances
            const EntityType kind = store.typeOf(id);
            if (kind == EntityType::Surface || static_cast<std::uint8_t>(kind) == 4) {
                // Counted without being turned into strokes. The total later decides whether the
                // coverage note about surfaces is given.
                ++surfaces;
                continue;
            }
            if (kind != EntityType::Line && kind != EntityType::Polyline && kind != EntityType::Curve) continue;
            // Must precede add(), which copies the entity's id, weight and linetype state from
            // what is set here.
            begin(id, *style);
            if (kind == EntityType::Line) {
                if (const LineRec* line = store.lineView(id)) add(line->a, line->b);
                continue;
            }
            const PathRec* path = store.pathView(id);
            if (!path) continue;
            const std::span<const Vec2> points = store.pathPointSpan(id);
            for (std::size_t i = 1; i < points.size(); ++i) add(points[i - 1], points[i]);
            if (path->closed && points.size() >= 3) {
                const bool repeated = points.back() == points.front();
                // A closed path may or may not repeat its first point at the end. A square stored
                // as 4 points gets 3 strokes from the loop and the closing one here. Stored as 5
                // points it gets all 4 from the loop, and the outline drops the repeated point.
                if (!repeated) add(points.back(), points.front());
                PlotPreflightContour outline;
                outline.entityId = id;
                outline.points.assign(points.begin(), points.end() - (repeated ? 1 : 0));
                contours.push_back(std::move(outline));
            }
        }
    }

    std::vector<PlotPreflightSegment> segments;
    std::vector<PlotPreflightContour> contours;
    std::uint64_t surfaces = 0;

private:
    // Resolves the style once per entity, so that the strokes of a long path do not each repeat
    // it.
    void begin(std::uint64_t id, const EntityStyle& style) {
        const ResolvedLineStyle resolved = resolveLineStyle(style, doc_.layers, doc_.plotStyles, doc_.plotStylesEnabled,
                                                            doc_.ltscale, &doc_.linetypes);
        // The linetype may be null, which is also the initial value of lastLinetype_, so
        // haveLinetype_ tells a first null from a repeated one.
        if (resolved.linetype != lastLinetype_ || !haveLinetype_) {
            haveLinetype_ = true;
            lastLinetype_ = resolved.linetype;
            // The definition itself, not its name: a name may draw otherwise in this drawing than in the process.
            lastContinuous_ = !resolved.linetype || resolved.linetype->pattern.empty();
        }
        if (const LayerRecord* layer = doc_.layers.view(style.layer)) {
            // The name is copied only when the layer changes. haveLayer_ covers a first layer
            // whose id equals the initial 0.
            if (layer->id != layerId_ || !haveLayer_) layerName_ = layer->name;
            haveLayer_ = true;
            layerId_ = layer->id;
        }
        current_.entityId = id;
        current_.layerId = style.layer;
        current_.weightMm = resolved.lineweightMm;
        current_.continuous = lastContinuous_;
    }

    void add(Vec2 a, Vec2 b) {
        if (!isFinite(a) || !isFinite(b)) return;
        const Vec2 d = b - a;
        // The same length limit as in the analysis, so strokes too short to have a direction are
        // dropped here and do not appear in skippedSegments.
        if (!(d.x * d.x + d.y * d.y > 1e-24)) return;
        PlotPreflightSegment& s = segments.emplace_back();
        s.start = a;
        s.end = b;
        s.entityId = current_.entityId;
        s.layerId = current_.layerId;
        s.layerName = layerName_;
        s.weightMm = current_.weightMm;
        s.continuous = current_.continuous;
    }

    const Document& doc_;
    PlotPreflightSegment current_;
    bool haveLinetype_ = false;
    const LinetypeDefinition* lastLinetype_ = nullptr;
    bool lastContinuous_ = true;
    bool haveLayer_ = false;
    std::uint32_t layerId_ = 0;
    std::string layerName_;
};

void coverageNote(PlotPreflightReport& report, const char* note) {
    report.incomplete = true;
    // The first note stays, so a limit reported by the analysis is not hidden by a coverage note.
    if (report.note.empty()) report.note = note;
}

}  // namespace

PlotPreflightReport analyzePlotPreflight(const Document& document, const PlotPreflightSettings& settings,
                                         std::span<const PlotPreflightRule> rules) {
    std::vector<PlotPreflightRule> chosen;
    std::optional<std::string> rulesMessage;
    // Rules passed by the caller take precedence, and then no file is read. Otherwise the built-in
    // set is the start, and a path in the settings goes before the user's own.
    if (rules.empty()) {
        chosen = defaultPlotPreflightRules();
        const std::filesystem::path path = settings.rulesPath ? *settings.rulesPath : userPlotPreflightRulesPath();
        if (!path.empty()) rulesMessage = readRulesFile(path, chosen);  // leaves the built-in rules on refusal
        // rules is only a view, so chosen is declared outside this block to live until the
        // analysis has run.
        rules = chosen;
    }

    StrokeGatherer gathered(document);
    gathered.run();
    PlotPreflightReport report = runPlotPreflight(gathered.segments, gathered.contours, settings, rules);

    // At most one branch applies, and the order sets the priority: unscanned blocks and references
    // come before surfaces, and those before disabled plot styles. The last case needs at least
    // one scanned stroke, as without strokes no width is in doubt.
    if (!document.blocks.instances.empty() || !document.xrefTree.nodes.empty())
        coverageNote(report, kCoverageBlocks);
    else if (document.semanticStore && document.semanticStore->rootCount() > 0)
        coverageNote(report, kCoverageBlocks);
    else if (gathered.surfaces > 0)
        coverageNote(report, "Surface/hatch coverage incomplete");
    else if (!document.plotStylesEnabled && report.segmentsScanned > 0)
        coverageNote(report, "CTB disabled: device hairline thickness unknown");
    // Comes last and overwrites the note, because a rules file that could not be used affects what
    // the layer findings are based on.
    if (rulesMessage) {
        report.incomplete = true;
        report.note = *rulesMessage;
    }
    return report;
}

}  // namespace ov
