// CAD text on the canvas: outline fonts of the user's imported font files registered with fontconfig, the
// family a CAD font name maps to, and one text record painted rotated and scaled with cairo.

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "app/canvas/canvas.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/entity.h"
#include "core/geometry/text_layout.h"
#include "core/render/cairo_cad_text.h"
#include "lisp/appload_folder.h"
#include "text/shx/vector_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

using ov::app::Canvas;

namespace fs = std::filesystem;

namespace ov::linux_ui::cad_text {

std::string family(std::string_view name) { return ov::cadFontFamily(name); }

}  // namespace ov::linux_ui::cad_text

void Canvas::registerApprovedCadFonts() {
    fs::path folder;
    try {
        folder = ov::appload::userResourceRoot() / ov::appload::kApprovedFontFolder;
    } catch (const std::exception&) {
        return;  // no private resource folder: nothing was ever imported into one
    }
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;  // absent, a file, or a symbolic link
    FcConfig* config = FcConfigGetCurrent();
    if (!config) return;
    bool added = false;
    std::size_t visited = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end && visited < 1024) {
        ++visited;
        const fs::directory_entry& entry = *it;
        std::error_code statusError;
        const fs::file_status own = entry.symlink_status(statusError);
        if (it.depth() > 2 || fs::is_symlink(own)) it.disable_recursion_pending();
        if (!statusError && fs::is_regular_file(own)) {
            const std::string ext = ov::lowerAscii(entry.path().extension().string());
            const std::string path = entry.path().string();
            if ((ext == ".ttf" || ext == ".otf" || ext == ".ttc") && !canvasState.registeredCadFonts.contains(path) &&
                FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
                canvasState.registeredCadFonts.insert(path);
                added = true;
            }
        }
        it.increment(ec);
    }
    if (added) {
        FcConfigBuildFonts(config);
        ov::render::forgetCadFonts();  // the families the canvas drew with may have new members now
    }
}

bool Canvas::paintShxText(const ov::TextRec& text, ov::Vec2 point, const std::string& font,
                          const std::function<void(int, int, int, int)>& line) {
    std::vector<ov::shx::vector_text::Stroke> pen, placed;
    const ov::ShownText shown(text.text, text.multiline);
    if (!ov::shx::vector_text::compose(shown.text(), font, pen, nullptr, 0.0)) return false;
    // Glyph units stand ten to a text height; a line's width is where its strokes end.
    const ov::TextLayout layout = ov::layoutText(
        ov::layoutInput(text, shown),
        [&](std::string_view line) { return ov::shx::vector_text::lineAdvance(line, font); }, {},
        [&](std::string_view line, std::vector<ov::TextMark>& marks) {
            ov::shx::vector_text::lineMarks(line, font, marks);
        });
    const ov::Vec2 d{std::cos(text.rotation), std::sin(text.rotation)}, n{-d.y, d.x};
    const auto end = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -32760.0, 32760.0))); };
    for (const auto& [a, b] : ov::textStrokeSegments(layout)) {
        const auto [x0, y0] = worldToScreen(point + d * a.x + n * a.y);
        const auto [x1, y1] = worldToScreen(point + d * b.x + n * b.y);
        line(end(x0), end(y0), end(x1), end(y1));
    }
    for (const ov::TextLayoutLine& row : layout.lines) {
        if (row.text.empty() || !ov::shx::vector_text::compose(row.text, font, pen, nullptr, 0.0)) continue;
        const auto [lx, ly] = worldToScreen(point + d * row.origin.x + n * row.origin.y);
        placed.resize(pen.size());
        ov::shx::vector_text::transform(pen, placed,
                                        {static_cast<double>(lx), static_cast<double>(ly),
                                         layout.capHeight * canvasState.zoom / 10.0, text.rotation});
        for (const auto& s : placed) line(end(s.from.x), end(2.0 * ly - s.from.y), end(s.to.x), end(2.0 * ly - s.to.y));
    }
    return true;
}

bool Canvas::paintCadText(const ov::TextRec& text, ov::Vec2 point, double rotation, double scaleX, double scaleY,
                          unsigned long pixel) {
    const double h = text.height;
    const double s = canvasState.zoom;
    if (!std::isfinite(h) || !std::isfinite(s) || h <= 0.0 || s <= 0.0) return true;
    if (std::min(s * h, 4096.0) < 0.6) return true;
    if (!std::isfinite(rotation) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return false;
    cairo_t* cr = painter.vectorChrome();
    if (!cr) return false;
    const Rect area = activeCanvas();
    const auto [x, y] = worldToScreen(point);
    // The scene's texts are painted under a clip to the canvas already: clipping each again changes no pixel,
    // and without a state of its own to restore the text keeps the font state the previous text left.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const bool clipped = x0 >= area.x && y0 >= area.y && x1 <= area.x + std::max(0, area.width) &&
                         y1 <= area.y + std::max(0, area.height);
    cairo_pattern_t* source = nullptr;
    if (clipped) {
        source = cairo_pattern_reference(cairo_get_source(cr));
    } else {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, area.x, area.y, std::max(0, area.width), std::max(0, area.height));
        cairo_clip(cr);
    }
    painter.vectorColor(cr, pixel);
    const std::string face = ov::cadFontFamily(text.fontName.empty() ? host.document.textFont : text.fontName);
    const ov::ShownText shown(text.text, text.multiline);
    const bool painted =
        ov::render::paintCadText(cr, ov::layoutInput(text, shown), face,
                                 {{static_cast<double>(x), static_cast<double>(y)}, s, rotation, scaleX, scaleY});
    if (clipped) {
        cairo_set_source(cr, source);
        cairo_pattern_destroy(source);
    } else {
        cairo_restore(cr);
    }
    if (paintState.chromeSurface) cairo_surface_flush(paintState.chromeSurface);
    return painted;
}
