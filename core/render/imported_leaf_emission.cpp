#include "imported_leaf_emission.h"

#include <algorithm>
#include <cmath>

#include "core/document/document.h"
#include "core/document/viewport_selection.h"
#include "core/drawing/hatch_baker.h"
#include "core/geometry/hatch_pattern_transform.h"

namespace ov::render {
namespace {

constexpr double kMinArcSegments = 8.0;
constexpr double kMaxArcSegments = 4096.0;

}  // namespace

ImportedLeafEmitter::ImportedLeafEmitter(const ImportedLeafContext& context)
    : c_(context), styles_(context.document, context.usePlotStyles, context.dimmed, context.options.plotting) {}

void ImportedLeafEmitter::operator()(const DwgSemanticLeafView& leaf) {
    const DwgCachedPrimitive* prim = leaf.primitive;
    if (!prim) return;
    const LayerRecord* layer = c_.document.layers.view(prim->style.layer);
    if (!layer || !layer->on || layer->frozen) return;
    if (c_.options.plotting && !layer->plottable) return;
    if (c_.paperLayer && *c_.paperLayer == prim->style.layer) return;

    const bool selected =
        !c_.dimmed && !c_.options.plotting &&
        semanticSelectedForViewport(c_.document, leaf.semanticId, leaf.instanceKey, leaf.selectionKey);
    const Aabb2 world = transformAabb(c_.localToWorld, leaf.bounds);
    const double wpp = c_.frame.worldPerPixel;
    const double p = wpp > 0.0 ? c_.ratio / wpp : 1.0;

    // A leaf no larger than the threshold on the screen is drawn as a dot at the middle of its box; one
    // without a box has nothing to draw.
    bool dot = false;
    if (!selected && prim->kind != 1 && c_.options.minPixelExtent > 0.0) {
        if (world.empty()) return;
        if (std::isfinite(p) && p > 0.0) {
            const double w = world.maxX - world.minX, h = world.maxY - world.minY;
            dot = !(std::max(w > 0.0 ? w : 0.0, h > 0.0 ? h : 0.0) * p > c_.options.minPixelExtent);
        }
    }
    if (c_.planes && !clippingPlaneProgramMayIntersectAabb(*c_.planes, world)) return;

    const ClipProgram* clip = nullptr;
    if (!c_.clipStack.empty() || leaf.clipCount != 0) {
        stack_.assign(c_.clipStack.begin(), c_.clipStack.end());
        for (std::uint64_t i = 0; i < leaf.clipCount; ++i) {
            ClipStackEntry e = leaf.clips[i];
            e.localToWorld = compose(c_.localToWorld, e.localToWorld);
            stack_.push_back(e);
        }
        program_ = compileExactClipProgram(stack_);
        if (!program_.regions.empty()) {
            if (!clipProgramMayIntersectAabb(program_, world)) return;
            clip = &program_;
        }
    }

    const LineStyleResolver::Entry& styled = styles_.entry(prim->style);
    const ResolvedLineStyle& resolved = styled.resolved;
    const PrimitiveStyle style = styles_.paint(styled, selected, false);
    if (dot) {
        const Vec2 c{(world.minX + world.maxX) * 0.5, (world.minY + world.maxY) * 0.5};
        if (isFinite(c) && (!c_.planes || clippingPlaneProgramKeepsWorldPoint(*c_.planes, c)) &&
            (!clip || clipProgramKeepsWorldPoint(*clip, c)))
            c_.backend.line(c, c, style);
        ++c_.stats.semanticLeaves;
        return;
    }
    const AffineFunction2D map = compose(c_.localToWorld, leaf.transform);
    // Imported data may carry broken placements: they draw nothing rather than reach a sample count.
    if (isFinite(map)) {
        SegmentEmitter out(
            c_.backend, style, resolved.linetype ? resolved.linetype->pattern : std::span<const double>{},
            resolved.linetypeScale, static_cast<double>(style.lineweightPx), map, clip, c_.planes, scratch_);
        emit(leaf, *prim, map, style, out, p);
    }
    ++c_.stats.semanticLeaves;
}

void ImportedLeafEmitter::emit(const DwgSemanticLeafView& leaf, const DwgCachedPrimitive& prim,
                               const AffineFunction2D& map, const PrimitiveStyle& style, SegmentEmitter& out,
                               double p) {
    switch (prim.kind) {
        case 0: out.segment(prim.p0, prim.p1, 0.0); break;
        case 1: {
            const Vec2 w = map.apply(prim.p0);
            if (out.keeps(w)) c_.backend.point(w, 3.0, style);
            break;
        }
        case 2: out.polyline(prim.points, prim.closed); break;
        case 3: {
            const double sweep = prim.endAngle - prim.startAngle;
            const double a = std::max(length(map.xAxis), length(map.yAxis));
            const double wanted = std::ceil(a * std::fabs(sweep) * prim.radius * p * 0.5);
            if (!std::isfinite(prim.radius) || !std::isfinite(sweep) || !std::isfinite(prim.startAngle) ||
                std::isnan(wanted))
                break;
            const int n = static_cast<int>(std::clamp(wanted, kMinArcSegments, kMaxArcSegments));
            const auto at = [&](int i) {
                const double t = prim.startAngle + sweep * i / n;
                return prim.p0 + Vec2{std::cos(t), std::sin(t)} * prim.radius;
            };
            double phase = 0.0;
            Vec2 prev = at(0);
            for (int i = 1; i <= n; ++i) {
                const Vec2 next = at(i);
                out.segment(prev, next, phase);
                phase += length(next - prev);
                prev = next;
            }
            break;
        }
        case 4: {
            if (!c_.options.drawText) break;
            const Vec2 w = map.apply(prim.p0);
            if (!out.keeps(w)) break;
            const double r = prim.textRotation;
            const Vec2 along = map.applyLinear({std::cos(r), std::sin(r)});
            const Vec2 up = map.applyLinear({-std::sin(r), std::cos(r)});
            TextPrimitive t;
            t.position = w;
            t.height = length(up) * prim.textHeight;
            t.rotation = std::atan2(along.y, along.x);
            t.text = leaf.attributeValue ? std::string_view(*leaf.attributeValue) : std::string_view(prim.text);
            if (t.text.empty()) break;
            t.font = prim.textStyle.empty() ? std::string_view(c_.document.textFont) : std::string_view(prim.textStyle);
            t.paragraph = prim.mtext;
            t.alignment = prim.textAlignment;
            // The map widens the letters where it stretches along the text more than across it.
            const double lu = length(along), lv = length(up);
            if (lu > 1e-15 && lv > 1e-15)
                t.alignment.widthFactor = static_cast<float>(prim.textAlignment.widthFactor * lu / lv);
            t.lineSpacing = prim.textLineSpacing;
            t.width = prim.textReferenceWidth * lu;
            if (!isFinite(w) || !std::isfinite(t.height) || !std::isfinite(t.rotation) || !std::isfinite(t.width))
                break;
            c_.backend.text(t, style);
            break;
        }
        case 5: {
            const SurfaceAppearance& look = prim.surface;
            // A solid fill of one boundary (SOLID, TRACE, a solid hatch without islands) is filled, a concave one
            // only where nothing clips it; a solid hatch with islands by the even-odd rule, unclipped only.
            if (look.kind == 1 && prim.loops.size() == 1 && prim.loops[0].size() >= 3 &&
                (prim.loops[0].size() <= 4 || !out.clips())) {
                fill_.clear();
                for (const Vec2 q : prim.loops[0]) fill_.push_back(map.apply(q));
                out.worldConvexPolygon(fill_);
            } else if (prim.loops.size() > 1 && isSolidHatch(look, prim.style)) {
                out.fillLoops(prim.loops);
            }
            for (const std::vector<Vec2>& loop : prim.loops)
                if (loop.size() >= 2) out.polyline(loop, true);
            if (!c_.options.drawHatches || look.kind != 4) break;
            if (look.patternLines.empty() && look.hatchSegments.empty()) break;
            const Aabb2& view = c_.frame.visibleWorld;
            const std::uint64_t budget = c_.options.maxHatchSegments;
            const std::vector<HatchPatternLineDef> families = transformHatchPatternDefinitions(look.patternLines, map);
            if (!families.empty()) {
                std::vector<std::vector<Vec2>> loops;
                loops.reserve(prim.loops.size());
                for (const std::vector<Vec2>& loop : prim.loops) {
                    std::vector<Vec2>& mapped = loops.emplace_back();
                    mapped.reserve(loop.size());
                    for (const Vec2 q : loop) mapped.push_back(map.apply(q));
                }
                for (const SurfaceHatchSegment& seg :
                     bakeHatchPatternByLineIntegral(loops, families, budget, view.empty() ? nullptr : &view))
                    out.worldSegment(seg.a, seg.b);
                break;
            }
            // Stored segments lie in the primitive's coordinates like its loops.
            std::uint64_t kept = 0;
            for (const SurfaceHatchSegment& stored : look.hatchSegments) {
                if (kept >= budget) break;
                const SurfaceHatchSegment seg{map.apply(stored.a), map.apply(stored.b)};
                if (!view.empty() && !segmentBox(seg).intersects(view)) continue;
                ++kept;
                out.worldSegment(seg.a, seg.b);
            }
            break;
        }
        default: break;
    }
}

}  // namespace ov::render
