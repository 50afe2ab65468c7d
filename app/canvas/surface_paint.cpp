// The surfaces of one geometry painting pass: fills with opacity (exact, or by coverage where cairo's exact
// fill is too dear), placed raster images and hatch lines, with cairo over the canvas.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/canvas/fill_coverage.h"
#include "core/document/view_fitting.h"
#include "core/drawing/filled_cell_clip.h"
#include "core/drawing/hatch_baker.h"
#include "core/geometry/affine_bounds.h"

#include "geometry_pass.h"

namespace fs = std::filesystem;

namespace ov::app::native_paint {

namespace {

short clampPolygonCoordinate(int v) { return static_cast<short>(std::clamp(v, -32768, 32767)); }

// Divides by the determinant: the scene renderer's invertAffine multiplies by its reciprocal, which rounds
// apart in the last bit, and a hatch clip box a bit off may move a line's end pixel at the view's edge.
bool invertMap(const ov::AffineFunction2D& f, ov::AffineFunction2D& inverse) {
    const double det = f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y;
    if (!std::isfinite(det) || std::abs(det) <= 1e-18) return false;
    const ov::Vec2 ix{f.yAxis.y / det, -f.xAxis.y / det};
    const ov::Vec2 iy{-f.yAxis.x / det, f.xAxis.x / det};
    inverse.xAxis = ix;
    inverse.yAxis = iy;
    inverse.origin = -(ix * f.origin.x + iy * f.origin.y);
    return true;
}

// Saves the context's state and clips it to the area, its path emptied.
void saveClipped(cairo_t* cr, const Rect& area) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, area.x, area.y, std::max(0, area.width), std::max(0, area.height));
    cairo_clip(cr);
    cairo_new_path(cr);
}

}  // namespace

void GeometryPass::fillScreenPolygon(std::span<const ov::Vec2> world) {
    if (world.size() < 3) return;
    points.clear();
    for (const ov::Vec2 p : world) {
        const auto [x, y] = map(p);
        ink(x, y);
        points.push_back(XPoint{clampPolygonCoordinate(x), clampPolygonCoordinate(y)});
    }
    segments.flush();
    XFillPolygon(display, target, gc, points.data(), static_cast<int>(points.size()), Complex, CoordModeOrigin);
}

void GeometryPass::fillCell(const std::array<ov::Vec2, 4>& local) {
    std::vector<ov::Vec2> cell(local.begin(), local.end());
    if (cell.size() == 4 && cell[3] == cell[0]) cell.pop_back();  // a join triangle
    for (ov::Vec2& p : cell) p = toWorld(p);
    if (!planes.planes.empty()) {
        cell = ov::clipConvexPolygonToClippingPlaneProgram(planes, cell);
        if (cell.size() < 3) return;
    }
    if (clipActive()) {
        std::vector<std::vector<ov::Vec2>> polygons;
        if (!ov::clipFilledCellToProgram(cell, *clip, polygons, 65536)) return;
        for (const std::vector<ov::Vec2>& polygon : polygons) fillScreenPolygon(polygon);
        return;
    }
    fillScreenPolygon(cell);
}

// The surface's loops of more than two points in window pixels.
std::vector<std::vector<ov::Vec2>> GeometryPass::windowLoops(const std::vector<std::vector<ov::Vec2>>& loops) const {
    std::vector<std::vector<ov::Vec2>> out;
    for (const std::vector<ov::Vec2>& loop : loops) {
        if (loop.size() <= 2) continue;
        std::vector<ov::Vec2>& to = out.emplace_back();
        to.reserve(loop.size());
        for (const ov::Vec2 p : loop) {
            const auto [x, y] = map(toWorld(p));
            to.push_back({static_cast<double>(x), static_cast<double>(y)});
        }
    }
    return out;
}

// Window loops as one cairo path; false when there is none.
bool GeometryPass::tracePath(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& loops) {
    for (const std::vector<ov::Vec2>& loop : loops) {
        cairo_move_to(cr, loop.front().x, loop.front().y);
        for (std::size_t i = 1; i < loop.size(); ++i) cairo_line_to(cr, loop[i].x, loop[i].y);
        cairo_close_path(cr);
    }
    return !loops.empty();
}

// The surface's loops as one cairo path in window pixels; false when no loop has 3 points.
bool GeometryPass::loopPath(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& loops) {
    return tracePath(cr, windowLoops(loops));
}

double GeometryPass::opacityOf(const ov::SurfaceAppearance& look) {
    return std::isnan(look.materialParams[0]) ? 1.0 : std::clamp(look.materialParams[0], 0.0, 1.0);
}

void GeometryPass::translucentFill(const std::vector<std::vector<ov::Vec2>>& loops, const ov::SurfaceAppearance& look,
                                   bool evenOdd) {
    fillLoops(loops, look.baseColor, opacityOf(look), evenOdd);
}

// The loops as one filled cairo path in the colour, over the canvas only.
void GeometryPass::fillLoops(const std::vector<std::vector<ov::Vec2>>& loops, std::uint32_t c, double opacity,
                             bool evenOdd) {
    segments.flush();
    cairo_t* cr = app.painter.vectorChrome();
    if (!cr) return;
    saveClipped(cr, app.activeCanvas());
    const std::vector<std::vector<ov::Vec2>> window = windowLoops(loops);
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, opacity);
    if (ov::app::exactFillAffordable(window)) {
        if (tracePath(cr, window)) {
            cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        }
    } else {
        coverageFill(cr, window, evenOdd);
    }
    cairo_restore(cr);
    cairo_surface_flush(cairo_get_target(cr));
}

// A fill too dear for cairo's exact one (its cost grows with the boundary's crossings): its coverage over
// the pixels the clip leaves, as a mask of the source colour.
void GeometryPass::coverageFill(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& window, bool evenOdd) {
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const int left = static_cast<int>(std::floor(cx0)), top = static_cast<int>(std::floor(cy0));
    const Rect clipped{left, top, static_cast<int>(std::ceil(cx1)) - left, static_cast<int>(std::ceil(cy1)) - top};
    ov::app::FillCoverage coverage = ov::app::coverFill(window, clipped, evenOdd);
    if (coverage.empty()) return;
    cairo_surface_t* mask = cairo_image_surface_create_for_data(coverage.alpha.data(), CAIRO_FORMAT_A8, coverage.width,
                                                                coverage.height, coverage.stride);
    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, 1.0 / coverage.step, 1.0 / coverage.step);
        cairo_matrix_translate(&m, -coverage.x, -coverage.y);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, coverage.step == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_mask(cr, pattern);
        cairo_pattern_destroy(pattern);
    }
    cairo_surface_destroy(mask);
}

void GeometryPass::rasterImage(std::uint64_t id, const std::vector<std::vector<ov::Vec2>>& loops,
                               const ov::SurfaceAppearance& look) {
    segments.flush();
    cairo_t* cr = app.painter.vectorChrome();
    if (!cr) return;
    fs::path path(look.materialTexts[0]);
    std::error_code ec;
    const fs::path& drawing = app.links.activeDocumentPath();
    if (!fs::is_regular_file(path, ec) && !path.has_root_directory() && !drawing.empty())
        path = drawing.parent_path() / path;
    if (!fs::is_regular_file(path, ec)) return;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) return;
    const std::string key = path.lexically_normal().string();
    auto found = paintedState(app).rasterCache.find(key);
    if (found == paintedState(app).rasterCache.end() || found->second.writeTime != written) {
        auto& refused = paintedState(app).rasterRefused;
        if (const auto r = refused.find(key); r != refused.end() && r->second == written) return;
        ov::linux_ui::raster::Pixels pixels;
        ++paintedState(app).rasterDecodes;
        if (!paintedState(app).rasterDecoder || !paintedState(app).rasterDecoder(path, pixels, nullptr) ||
            !pixels.valid()) {
            if (refused.size() >= 64) refused.clear();
            refused[key] = written;
            return;
        }
        refused.erase(key);
        std::uint64_t others = 0;
        for (const auto& [name, entry] : paintedState(app).rasterCache)
            if (name != key) others += entry.pixels.bytes.size();
        if (paintedState(app).rasterCache.size() > 7 || others + pixels.bytes.size() > 134217728ull)
            paintedState(app).rasterCache.clear();
        CanvasState::CachedRaster& slot = paintedState(app).rasterCache[key];
        slot.pixels = std::move(pixels);
        slot.writeTime = written;
        found = paintedState(app).rasterCache.find(key);
    }
    const ov::Aabb2 box = doc.geometry.bounds(id);
    if (box.empty() || box.maxX - box.minX <= 1e-12 || box.maxY - box.minY <= 1e-12) return;
    ov::linux_ui::raster::Pixels& pixels = found->second.pixels;
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(pixels.bytes.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width),
                                            static_cast<int>(pixels.height), static_cast<int>(pixels.width * 4));
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    saveClipped(cr, app.activeCanvas());
    if (loopPath(cr, loops)) {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr);
        const auto p0 = map(toWorld({box.minX, box.maxY}));
        const auto px = map(toWorld({box.maxX, box.maxY}));
        const auto py = map(toWorld({box.minX, box.minY}));
        const double w = pixels.width, h = pixels.height;
        cairo_matrix_t m;
        cairo_matrix_init(&m, (px.first - p0.first) / w, (px.second - p0.second) / w, (py.first - p0.first) / h,
                          (py.second - p0.second) / h, p0.first, p0.second);
        if (std::abs(m.xx * m.yy - m.xy * m.yx) > 1e-12) {
            cairo_transform(cr, &m);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint_with_alpha(cr, opacityOf(look));
        }
    }
    cairo_restore(cr);
    cairo_surface_flush(cairo_get_target(cr));
    cairo_surface_destroy(image);
}

void GeometryPass::surface(std::uint64_t id, const ov::LayerRecord& layer) {
    const ov::SurfaceAppearance* look = doc.geometry.surfaceAppearanceView(id);
    if (!look) return;
    const std::vector<std::vector<ov::Vec2>> loops = doc.geometry.surfaceLoops(id);
    if (planes.planes.empty() && !clipActive()) {
        const bool translucentLayer = layer.name.size() >= 12 && layer.name.compare(0, 12, "DUD_RUDEZAV_") == 0;
        // Filled regions of imported artwork keep their source's fill rule (even-odd or non-zero).
        const ov::EntityStyle* stored = doc.geometry.styleView(id);
        const bool filledRegion = stored && (stored->flags & ov::style_flags::kFilledRegion) != 0;
        // Every solid fill is filled (a SOLID, a solid hatch with its islands left open); a solid hatch
        // in the colour it is drawn in.
        if (filledRegion && look->kind == 1)
            translucentFill(loops, *look, (stored->flags & ov::style_flags::kEvenOddRegion) != 0);
        else if (look->kind == 1)
            translucentFill(loops, *look);
        else if (stored && ov::isSolidHatch(*look, *stored))
            fillLoops(loops, paintRgb, opacityOf(*look), true);
        else if (look->kind == 1)
            translucentFill(loops, *look);
        else if (look->kind == 2 && !look->materialTexts[0].empty())
            rasterImage(id, loops, *look);
        if (translucentLayer && !leaf) return;
    }
    // Only a dash pattern reads the running phase.
    const bool dashed = style && style->linetype && !style->linetype->pattern.empty();
    for (const std::vector<ov::Vec2>& loop : loops) {
        if (loop.size() <= 1) continue;
        double phase = 0.0;
        for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
            styledSegment(loop[i], loop[i + 1], phase);
            if (dashed) phase += std::hypot(loop[i + 1].x - loop[i].x, loop[i + 1].y - loop[i].y);
        }
        if (loop.size() > 2) styledSegment(loop.back(), loop.front(), phase);
    }
    if (look->patternLines.empty()) {
        const std::size_t count = look->hatchSegments.size();
        if (count == 0) return;
        std::uint64_t stride = 1;
        if (!leaf)
            stride = ov::viewportHatchStride(doc.geometry.bounds(id), scale, count, selected);
        else if (!rootUnbounded)
            stride = ov::viewportHatchStride(rootBox, scale, count, selected);
        if (stride == 0) return;
        for (std::size_t i = 0; i < count; i += stride)
            plainSegment(look->hatchSegments[i].a, look->hatchSegments[i].b);
        return;
    }
    ov::Aabb2 box = visible;
    const ov::Aabb2* clipBox = &box;
    if (leaf) {
        ov::AffineFunction2D inverse;
        if (invertMap(*leaf, inverse))
            box = ov::transformedBounds(inverse, visible);
        else
            clipBox = nullptr;
    }
    // Lines closer than a few pixels would merge: the view thins them, and lays the tone the full pattern
    // inks (solid, for lines a pixel apart, as print shows them) under the lines it keeps.
    double pixelsPerUnit = scale;
    if (leaf) pixelsPerUnit *= std::sqrt(std::fabs(leaf->xAxis.x * leaf->yAxis.y - leaf->yAxis.x * leaf->xAxis.y));
    ov::SurfaceAppearance thinned;  // the pattern only: all the baking reads
    const ov::SurfaceAppearance* pattern = look;
    double coverage = 0.0;
    if (std::vector<ov::HatchPatternLineDef> families = look->patternLines;
        ov::thinHatchFamilies(families, pixelsPerUnit, &coverage)) {
        thinned.kind = look->kind;
        thinned.patternLines = std::move(families);
        pattern = &thinned;
        if (planes.planes.empty() && !clipActive() && coverage > 0.0)
            fillLoops(loops, paintRgb, coverage * opacityOf(*look), true);
    }
    const std::vector<ov::SurfaceHatchSegment> segments =
        ov::resolveSurfaceHatchSegments(loops, *pattern, clipBox, selected ? 32768 : 8192);
    for (const ov::SurfaceHatchSegment& s : segments) plainSegment(s.a, s.b);
}

}  // namespace ov::app::native_paint
