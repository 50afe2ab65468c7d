// Plot preflight checks over strokes and closed outlines: settings, window clip, layer rules, the pair sweep
// for merging ink and duplicate widths, and the hierarchy of inner strokes against their outlines.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>

#include "box_tree.h"
#include "core/geometry/ascii_text.h"
#include "export/plot/plot_preflight.h"
#include "export/plot/simple_ring.h"
#include "ring_containment.h"
#include "sweep_bands.h"

namespace ov {

namespace {

// Checks strokes and closed outlines before plotting and returns one report of findings. Strokes
// are first validated and clipped into a working list, which the later checks read in place of the
// raw strokes. The checks then run in a fixed order: layer rules, the sweep over pairs, the
// nesting of strokes in outlines. They share the report, whose incomplete flag doubles as a stop
// signal: once it is set, the pair and nesting checks are not started. Coordinates are in drawing
// units, while weights and gaps are in paper millimetres; unitsPerPaperMm converts between them.
constexpr const char* kContourLimitNote = "Some contours exceeded topology scan limit";
constexpr const char* kCandidateBudgetNote = "Topology candidate budget reached";

// Fixed, three decimals, "." whatever the process locale.
std::string numeric(double value) {
    if (value == 0) value = 0.0;  // no "-0.000"
    // Fixed notation of the largest double takes 309 digits before the point, so 512 bytes hold
    // any finite value with its sign and decimals.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

// unitsPerPaperMm is used as a divisor and so must be above zero. parallelCosine is compared with
// the absolute value of a cosine, hence the range 0 to 1. The isfinite tests also turn away NaN.
bool settingsUsable(const PlotPreflightSettings& s) {
    return std::isfinite(s.unitsPerPaperMm) && s.unitsPerPaperMm > 0 && std::isfinite(s.inkGapMm) && s.inkGapMm >= 0 &&
           std::isfinite(s.parallelCosine) && s.parallelCosine >= 0 && s.parallelCosine <= 1 && s.maxFindings != 0 &&
           s.maxPairChecks != 0;
}

// The squared length must exceed 1e-24, that is, a length above 1e-12 drawing units, because
// pairSweep() divides by the length to get a direction. Weights of exactly 0 and 10 mm are
// accepted.
bool strokeValid(const PlotPreflightSegment& s) {
    if (!isFinite(s.start) || !isFinite(s.end)) return false;
    const Vec2 d = s.end - s.start;
    if (!(d.x * d.x + d.y * d.y > 1e-24)) return false;
    return std::isfinite(s.weightMm) && s.weightMm >= 0 && s.weightMm <= 10;
}

// Liang-Barsky: the parameter range [t0, t1] of the stroke inside the window, or false when none is left.
bool clipStroke(const PlotPreflightSegment& s, const Aabb2& window, double& t0, double& t1) {
    if (window.minX > window.maxX || window.minY > window.maxY) return false;
    t0 = 0.0;
    t1 = 1.0;
    const Vec2 d = s.end - s.start;
    // Narrows the range by one window edge, given as p * t <= q. A negative p means the stroke
    // enters across this edge and can only raise t0; a positive p means it leaves and can only
    // lower t1. For x from 0 to 10 and a window from 2 to 5, the calls (-10, -2) and (10, 5) give
    // t0 = 0.2 and t1 = 0.5.
    const auto step = [&](double p, double q) {
        const double r = q / p;
        if (p < 0) {
            t0 = std::max(t0, r);
            return !(t0 > t1);
        }
        if (p > 0) {
            t1 = std::min(t1, r);
            return !(t1 < t0);
        }
        return true;
    };
    const auto axis = [&](double delta, double start, double lo, double hi) {
        // A stroke that does not move along this axis has no usable quotient, so it is either
        // wholly between the two edges or rejected.
        if (std::fabs(delta) < 1e-20) return lo <= start && start <= hi;
        return step(-delta, start - lo) && step(delta, hi - start);
    };
    if (!axis(d.x, s.start.x, window.minX, window.maxX)) return false;
    if (!axis(d.y, s.start.y, window.minY, window.maxY)) return false;
    // The strict comparison drops a stroke that only touches the window in a single point.
    return t0 < t1;
}

// Serves a single run: run() moves the report out, and the working lists are never cleared. It
// keeps a reference to the settings and pointers to the caller's strokes, so both must outlive it.
class PreflightRun {
public:
    PreflightRun(const PlotPreflightSettings& settings, std::span<const PlotPreflightRule> rules)
        : s_(settings), rules_(rules) {}

    PlotPreflightReport run(std::span<const PlotPreflightSegment> segments,
                            std::span<const PlotPreflightContour> contours) {
        // Unusable settings yield an empty report marked incomplete, so that it cannot be taken
        // for a plot without findings.
        if (!settingsUsable(s_)) {
            report_.incomplete = true;
            return std::move(report_);
        }
        // Must come first, since each check below reads work_, which is filled here.
        gather(segments);
        if (s_.checkLayerRules) layerRules();
        if (s_.checkInkDensity || s_.checkDuplicateWeights) pairSweep();
        if (s_.checkHierarchy && !report_.incomplete) hierarchy(contours);
        return std::move(report_);
    }

private:
    // Reaching the limit is not yet a refusal: with maxFindings = 2, two findings leave the report
    // complete, and only the third sets incomplete.
    bool add(PlotPreflightFinding finding) {
        if (report_.findings.size() >= s_.maxFindings) {
            report_.incomplete = true;
            return false;
        }
        report_.findings.push_back(std::move(finding));
        return true;
    }
    // Once a finding was refused the report stays full: later checks could only be refused too.
    bool full() const { return report_.incomplete && report_.findings.size() >= s_.maxFindings; }

    void gather(std::span<const PlotPreflightSegment> segments) {
        work_.reserve(segments.size());
        for (const PlotPreflightSegment& s : segments) {
            // Only invalid strokes are counted as skipped. Valid strokes outside the window are
            // dropped without being counted.
            if (!strokeValid(s)) {
                ++report_.skippedSegments;
                continue;
            }
            if (!s_.clipWindow) {
                work_.push_back(&s);
                continue;
            }
            double t0 = 0, t1 = 1;
            if (!clipStroke(s, *s_.clipWindow, t0, t1)) continue;
            // Only a stroke that was really shortened is copied. The copy keeps entity, layer and
            // weight, so findings still name the source entity but show the visible part.
            if (t0 > 0 || t1 < 1) {
                // Reserved for every stroke up front, so pointers into it stay valid.
                if (clipped_.capacity() < segments.size()) clipped_.reserve(segments.size());
                PlotPreflightSegment copy = s;
                const Vec2 d = s.end - s.start;
                copy.start = s.start + d * t0;
                copy.end = s.start + d * t1;
                if (copy.start == copy.end) continue;  // a sliver that rounding closed up
                clipped_.push_back(std::move(copy));
                work_.push_back(&clipped_.back());
            } else {
                work_.push_back(&s);
            }
        }
        report_.segmentsScanned = work_.size();
    }

    // The first rule with a keyword inside the upper-cased layer name; -1 for none. Cached per name.
    int ruleFor(const std::string& layerName) {
        // Neighbouring strokes often share a layer, and this avoids hashing the name again.
        // haveLast_ keeps an empty layer name from matching the initial lastName_ before any
        // lookup was made.
        if (haveLast_ && layerName == lastName_) return lastRule_;
        int found = -1;
        if (const auto it = ruleByName_.find(layerName); it != ruleByName_.end()) {
            found = it->second;
        } else {
            const std::string upper = upperAscii(layerName);
            // Rules are tried in their given order and the first match wins, so a specific rule
            // has to stand before a general one that would match the same name.
            for (std::size_t r = 0; r < upperKeywords_.size() && found < 0; ++r)
                for (const std::string& keyword : upperKeywords_[r])
                    if (upper.find(keyword) != std::string::npos) {
                        found = static_cast<int>(r);
                        break;
                    }
            // A miss is cached as -1 too, so unmatched layers are searched only once.
            ruleByName_.emplace(layerName, found);
        }
        haveLast_ = true;
        lastName_ = layerName;
        lastRule_ = found;
        return found;
    }

    void layerRules() {
        // Stays index for index with rules_: ruleFor() finds a position here, and layerRules()
        // uses it to pick the rule.
        upperKeywords_.reserve(rules_.size());
        for (const PlotPreflightRule& rule : rules_) {
            std::vector<std::string> upper;
            for (const std::string& keyword : rule.keywords) upper.push_back(upperAscii(keyword));
            upperKeywords_.push_back(std::move(upper));
        }
        if (rules_.empty()) return;
        // An entity can supply many strokes, as a polyline does, so each kind of finding is given
        // once per entity and shows the first offending stroke.
        std::set<std::uint64_t> weightDone, linetypeDone;
        for (const PlotPreflightSegment* stroke : work_) {
            if (full()) return;
            const int r = ruleFor(stroke->layerName);
            if (r < 0) continue;
            const PlotPreflightRule& rule = rules_[static_cast<std::size_t>(r)];
            const double w = stroke->weightMm;
            // Either bound may be absent. The 1e-9 slack keeps rounding from flagging a weight
            // that equals its bound: with a minimum of 0.25 mm, 0.25 passes and 0.18 is low.
            const bool low = rule.minMm && *rule.minMm > w + 1e-9;
            const bool high = rule.maxMm && w > *rule.maxMm + 1e-9;
            if ((low || high) && weightDone.insert(stroke->entityId).second) {
                PlotPreflightFinding f;
                f.kind = PlotPreflightKind::LayerLineweight;
                f.entityId = stroke->entityId;
                f.from = stroke->start;
                f.to = stroke->end;
                f.valueMm = w;
                f.limitMm = rule.minMm ? *rule.minMm : rule.maxMm.value_or(0.0);
                f.message = "Layer " + stroke->layerName + " (" + rule.name + "): CTB " + numeric(w) + " mm";
                f.advice = rule.recommendMm > 0 ? "Review CTB for approx. " + numeric(rule.recommendMm) + " mm"
                                                : "Review office CTB rules";
                // After a refusal the linetype check is skipped for this stroke, and full() ends
                // the loop at the next one.
                if (!add(std::move(f))) continue;
            }
            // The insert stands last so that only a stroke that breaks the rule marks its entity
            // as reported.
            if (rule.requireNoncontinuous && stroke->continuous && linetypeDone.insert(stroke->entityId).second) {
                PlotPreflightFinding f;
                f.kind = PlotPreflightKind::CenterLinetype;
                f.entityId = stroke->entityId;
                f.from = stroke->start;
                f.to = stroke->end;
                f.valueMm = w;
                f.limitMm = 0.0;
                f.message = "Layer " + stroke->layerName + " appears center/axis but plots Continuous";
                f.advice = "Use a CENTER linetype after checking drawing intent";
                add(std::move(f));
            }
        }
    }

    void pairSweep() {
        const std::size_t m = work_.size();
        if (m < 2 || report_.incomplete) return;
        // Sorted by smaller x, ties in working order; the sweep then reads flat arrays in that order.
        std::vector<std::pair<double, std::uint32_t>> keys(m);
        double maxWeight = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            const PlotPreflightSegment& s = *work_[i];
            keys[i] = {std::min(s.start.x, s.end.x), static_cast<std::uint32_t>(i)};
            maxWeight = std::max(maxWeight, s.weightMm);
        }
        // The index in the second place breaks ties between equal x values, which keeps the order
        // of findings the same from run to run.
        std::sort(keys.begin(), keys.end());
        std::vector<SweepBox> boxes(m);
        std::vector<std::uint64_t> entities(m);
        for (std::size_t k = 0; k < m; ++k) {
            const PlotPreflightSegment& s = *work_[keys[k].second];
            boxes[k] = {keys[k].first, std::max(s.start.x, s.end.x), std::min(s.start.y, s.end.y),
                        std::max(s.start.y, s.end.y)};
            entities[k] = s.entityId;
        }
        const double scale = s_.unitsPerPaperMm;
        // The farthest apart two strokes can lie and still merge: half of two weights added
        // together is at most maxWeight. With inkGapMm 0.1, maxWeight 0.5 and 100 units per mm the
        // margin is 60 units.
        const double margin = (s_.inkGapMm + maxWeight) * scale;
        const double minOverlap = s_.minOverlapMm * scale;
        // The tolerance is 1e-7 drawing units, divided by the scale because gap below is in paper
        // millimetres.
        const double coincident = 1e-7 / scale;
        std::set<std::pair<std::uint64_t, std::uint64_t>> duplicateDone;
        SweepBands bands(boxes, margin);
        std::vector<std::uint32_t> near;

        for (std::size_t a = 0; a + 1 < m && !report_.incomplete; ++a) {
            const SweepBox& ia = boxes[a];
            const PlotPreflightSegment& A = *work_[keys[a].second];
            const Vec2 da = A.end - A.start;
            const double lengthA = length(da);
            // Unit direction of A. A dot product with it gives a position along A, and a cross
            // product the distance from A's line, both in drawing units.
            const Vec2 u = da * (1.0 / lengthA);
            const double reach = ia.maxX + margin;
            const double yHigh = ia.maxY + margin;
            // The strokes after A up to the first beyond its reach, as the sweep meets them; the bands leave
            // out only strokes that the y test below would pass over.
            bands.candidates(static_cast<std::uint32_t>(a), reach, near);
            for (const std::uint32_t b : near) {
                const SweepBox& ib = boxes[b];
                // Strokes of one entity are not compared with each other, so adjoining pieces of a
                // polyline do not report themselves.
                if (ib.minY > yHigh || ia.minY > ib.maxY + margin || entities[b] == entities[a]) continue;
                // Only pairs that pass the box and entity tests use up the budget. The old count
                // is compared, so with a limit of 100 the 101st pair stops the sweep and
                // pairChecks reads 101.
                if (report_.pairChecks++ >= s_.maxPairChecks) {
                    report_.incomplete = true;
                    return;
                }
                const PlotPreflightSegment& B = *work_[keys[b].second];
                const Vec2 db = B.end - B.start;
                const double lengthB = length(db);
                // The absolute value makes strokes drawn in opposite directions count as parallel.
                // A parallelCosine of 0.999 admits angles up to about 2.6 degrees.
                if (std::fabs(dot(u, db * (1.0 / lengthB))) < s_.parallelCosine) continue;
                const double t1 = dot(B.start - A.start, u), t2 = dot(B.end - A.start, u);
                // B is projected onto A and cut to A's length. If A is 10 long and B runs from 12
                // back to 4, then lo = 4, hi = 10 and the overlap is 6.
                const double lo = std::max(0.0, std::min(t1, t2)), hi = std::min(lengthA, std::max(t1, t2));
                const double overlap = hi - lo;
                // The first test rejects strokes that merely meet end to end, even when minOverlap
                // is zero.
                if (!(overlap > 0) || overlap < minOverlap) continue;
                // Takes the farther of B's two ends, so a slightly tilted stroke is judged by its
                // widest distance from A's line.
                const double gap =
                    std::max(std::fabs(cross(u, B.start - A.start)), std::fabs(cross(u, B.end - A.start))) / scale;
                const Vec2 from = A.start + u * lo, to = A.start + u * hi;
                // The overlap must cover 95% of the shorter stroke: for lengths 10 and 4 that is
                // 3.8. Coincident strokes whose weights differ by no more than 0.01 mm fall
                // through to the ink check.
                if (s_.checkDuplicateWeights && overlap >= 0.95 * std::min(lengthA, lengthB) && gap <= coincident &&
                    std::fabs(A.weightMm - B.weightMm) > 0.01) {
                    // Ordering the two ids makes (7, 3) and (3, 7) the same key, so each pair of
                    // entities is reported once whichever stroke the sweep meets first.
                    const auto key = std::minmax(A.entityId, B.entityId);
                    if (duplicateDone.insert(key).second) {
                        PlotPreflightFinding f;
                        f.kind = PlotPreflightKind::DuplicateWeight;
                        f.entityId = A.entityId;
                        f.otherEntityId = B.entityId;
                        f.from = from;
                        f.to = to;
                        f.valueMm = A.weightMm;
                        f.limitMm = B.weightMm;
                        f.message = "Coincident strokes have conflicting CTB widths";
                        f.advice = "OVERKILL review: preserve intended boundary, remove/resolve duplicate";
                        add(std::move(f));
                    }
                } else if (s_.checkInkDensity) {
                    const double halfWidths = (A.weightMm + B.weightMm) * 0.5;
                    // Ink reaches half a weight to each side of a stroke's line. Weights 0.5 and
                    // 0.3 with inkGapMm 0.1 give a sum of 0.5: a gap of 0.45 is reported, a gap of
                    // 0.6 is not. These findings are per pair of strokes, not per pair of
                    // entities.
                    const double sum = halfWidths + s_.inkGapMm;
                    if (gap < sum) {
                        PlotPreflightFinding f;
                        f.kind = PlotPreflightKind::InkDensity;
                        f.entityId = A.entityId;
                        f.otherEntityId = B.entityId;
                        f.from = from;
                        f.to = to;
                        f.valueMm = gap;
                        f.limitMm = sum;
                        f.message = "Printed parallel strokes merge: gap " + numeric(gap) + " mm, ink half-width sum " +
                                    numeric(halfWidths) + " mm";
                        f.advice = "Reduce CTB weights, adjust hatch spacing, or increase plot scale";
                        add(std::move(f));
                    }
                }
                if (report_.incomplete) return;
            }
        }
    }

    // A contour that passed the checks in hierarchy(), with what is needed to rank it against
    // others and to test points against it.
    struct Outline {
        std::uint64_t entity = 0;
        double weight = 0.0;
        long double area = 0.0;
        RingContainment ring;
    };

    // Weight of each outline entity: that of the entity's first accepted stroke.
    std::unordered_map<std::uint64_t, std::pair<bool, double>> outlineWeights(
        std::span<const PlotPreflightContour> contours) const {
        std::unordered_map<std::uint64_t, std::pair<bool, double>> weights;
        // The flag stays false until a stroke of the entity is found. Several contours of one
        // entity share a single entry.
        for (const PlotPreflightContour& c : contours)
            if (c.points.size() >= 3) weights.emplace(c.entityId, std::pair<bool, double>{false, 0.0});
        if (weights.empty()) return weights;
        std::size_t left = weights.size();
        for (const PlotPreflightSegment* s : work_) {
            const auto it = weights.find(s->entityId);
            if (it == weights.end() || it->second.first) continue;
            it->second = {true, s->weightMm};
            // Stops as soon as each entity has its weight, without walking the remaining strokes.
            if (--left == 0) break;
        }
        return weights;
    }

    void hierarchy(std::span<const PlotPreflightContour> contours) {
        const auto weights = outlineWeights(contours);
        std::vector<Outline> outlines;
        std::vector<Aabb2> boxes;
        for (const PlotPreflightContour& c : contours) {
            const auto w = weights.find(c.entityId);
            // A contour without a stroke in work_, for instance one wholly outside the clip
            // window, has no plotted weight to compare and is left out.
            if (w == weights.end() || !w->second.first || c.points.size() < 3) continue;
            if (c.points.size() > s_.maxContourPoints) {
                report_.incomplete = true;
                report_.note = kContourLimitNote;
                continue;
            }
            const std::size_t count = c.points.size();
            // A repeated closing point is left out of the ring handed to the intersection test and
            // of the area sum.
            const std::size_t n = c.points.back() == c.points.front() ? count - 1 : count;
            if (area_csv_detail::hasInvalidIntersections(std::span<const Vec2>(c.points.data(), n))) continue;
            // Sums twice the signed area as a fan of triangles from the first point. Working
            // relative to p0 in long double limits the loss of digits far from the origin. For a 4
            // by 3 rectangle the two triangles add 12 each, so twice is 24 and the area 12.
            long double twice = 0.0L;
            const Vec2 p0 = c.points[0];
            for (std::size_t k = 2; k < n; ++k) {
                const long double ax = static_cast<long double>(c.points[k - 1].x) - p0.x;
                const long double ay = static_cast<long double>(c.points[k - 1].y) - p0.y;
                const long double bx = static_cast<long double>(c.points[k].x) - p0.x;
                const long double by = static_cast<long double>(c.points[k].y) - p0.y;
                twice += ax * by - ay * bx;
            }
            const long double area = std::fabs(twice) * 0.5L;
            // Flat rings enclose nothing and are dropped. That includes three points with the last
            // repeating the first, where the loop above does not run and the sum stays zero.
            if (!std::isfinite(area) || area <= 1e-10L) continue;
            Aabb2 box;
            for (const Vec2& p : c.points) box.expand(p);
            if (!std::isfinite(box.minX) || !std::isfinite(box.minY) || !std::isfinite(box.maxX) ||
                !std::isfinite(box.maxY))
                continue;
            Outline o;
            o.entity = c.entityId;
            o.weight = w->second.second;
            o.area = area;
            o.ring = RingContainment(c.points, box);
            outlines.push_back(std::move(o));
            // Must grow together with outlines, because the indices the tree returns are used to
            // look up outlines.
            boxes.push_back(box);
        }
        if (outlines.empty()) return;  // no stroke can be a candidate, so no budget can be reached either
        const BoxTree tree(boxes);

        // Counts over all strokes together, so maxHierarchyCandidates bounds the whole nesting
        // check and not the work for one stroke.
        std::uint64_t candidates = 0;
        std::set<std::uint64_t> inverted;
        std::vector<std::uint32_t> hits;
        for (const PlotPreflightSegment* s : work_) {
            Aabb2 box;
            box.expand(s->start);
            box.expand(s->end);
            hits.clear();
            tree.strictlyContaining(box, hits);
            std::sort(hits.begin(), hits.end());  // outline order decides ties
            const Vec2 mid = (s->start + s->end) * 0.5;
            const Outline* best = nullptr;
            for (const std::uint32_t h : hits) {
                const Outline& c = outlines[h];
                // A stroke is not nested in its own entity's outline, and such hits do not use up
                // the budget.
                if (c.entity == s->entityId) continue;
                if (candidates >= s_.maxHierarchyCandidates) {
                    report_.incomplete = true;
                    report_.note = kCandidateBudgetNote;
                    return;
                }
                ++candidates;
                // The smallest enclosing outline is the one the stroke is compared with. Testing
                // the area first spares the point tests for outlines that could not replace the
                // current best.
                if (best && !(c.area < best->area)) continue;  // cannot win: not smaller, and later
                // Testing the midpoint as well rejects a stroke whose ends are inside but whose
                // middle lies across a notch of the outline.
                if (c.ring.strictlyInside(mid) && c.ring.strictlyInside(s->start) && c.ring.strictlyInside(s->end))
                    best = &c;
            }
            if (report_.incomplete) return;
            // The outline must be heavier than the stroke by more than the tolerance. With an
            // outline of 0.5 mm and a tolerance of 0.05, a stroke of 0.5 is reported and one of
            // 0.4 is not. Each inner entity is reported once.
            if (best && best->weight <= s->weightMm + s_.hierarchyToleranceMm && inverted.insert(s->entityId).second) {
                PlotPreflightFinding f;
                f.kind = PlotPreflightKind::HierarchyInversion;
                f.entityId = s->entityId;
                f.otherEntityId = best->entity;
                f.from = s->start;
                f.to = s->end;
                f.valueMm = s->weightMm;
                f.limitMm = best->weight;
                f.message = "Inner stroke " + numeric(s->weightMm) + " mm >= contour " + numeric(best->weight) + " mm";
                f.advice = "Verify boundary vs inner object/hatch; adjust CTB or layer only after inspection";
                add(std::move(f));
            }
        }
    }

    const PlotPreflightSettings& s_;
    std::span<const PlotPreflightRule> rules_;
    PlotPreflightReport report_;
    std::vector<const PlotPreflightSegment*> work_;
    // Must not reallocate once filling has begun, as work_ holds pointers to its elements.
    std::vector<PlotPreflightSegment> clipped_;
    std::vector<std::vector<std::string>> upperKeywords_;
    std::unordered_map<std::string, int> ruleByName_;
    bool haveLast_ = false;
    std::string lastName_;
    int lastRule_ = -1;
};

}  // namespace

// The working object lives only for this call, and the report is moved out of it, so the caller's
// spans and settings need to stay valid no longer than the call.
PlotPreflightReport runPlotPreflight(std::span<const PlotPreflightSegment> segments,
                                     std::span<const PlotPreflightContour> contours,
                                     const PlotPreflightSettings& settings, std::span<const PlotPreflightRule> rules) {
    return PreflightRun(settings, rules).run(segments, contours);
}

}  // namespace ov
