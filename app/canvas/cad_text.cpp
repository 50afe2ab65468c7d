// CAD text on the canvas: outline fonts of the user's imported font files registered with fontconfig, the
// family a CAD font name maps to, and one text record painted rotated and scaled with cairo.

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "app/canvas/canvas.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/entity.h"
#include "lisp/appload_folder.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

using ov::app::Canvas;

namespace fs = std::filesystem;

namespace ov::linux_ui::cad_text {

std::string family(std::string_view name) {
    if (name.empty()) return "sans";
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) {
        if (slash + 1 == name.size()) return "sans";
        name.remove_prefix(slash + 1);
    }
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty() || name.size() > 128) return "sans";
    const std::string lower = ov::lowerAscii(std::string(name));
    auto endsWith = [&lower](std::string_view suffix) {
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".shx")) return "sans";
    if (endsWith(".ttf") || endsWith(".otf") || endsWith(".ttc")) name.remove_suffix(4);
    if (name.empty()) return "sans";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "sans";
    return std::string(name);
}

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
    if (added) FcConfigBuildFonts(config);
}

bool Canvas::paintCadText(const ov::TextRec& text, ov::Vec2 point, double rotation, double scaleX, double scaleY,
                          unsigned long pixel) {
    const double h = text.height;
    const double s = canvasState.zoom;
    if (!std::isfinite(h) || !std::isfinite(s) || h <= 0.0 || s <= 0.0) return true;
    const double pixelHeight = std::min(s * h, 4096.0);
    if (pixelHeight < 0.6) return true;
    if (!std::isfinite(rotation) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return false;
    cairo_t* cr = painter.vectorChrome();
    if (!cr) return false;
    const Rect area = activeCanvas();
    const auto [x, y] = worldToScreen(point);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, area.x, area.y, std::max(0, area.width), std::max(0, area.height));
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -rotation);
    const double sy = std::copysign(std::clamp(std::abs(scaleY), 0.01, 100.0), scaleY);
    cairo_scale(cr, std::clamp(scaleX, 0.01, 100.0), sy);
    const std::string face =
        ov::linux_ui::cad_text::family(text.fontName.empty() ? host.document.textFont : text.fontName);
    cairo_select_font_face(cr, face.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, pixelHeight);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    painter.vectorColor(cr, pixel);
    const double advance = std::max(text.lineSpacing, 0.1) * pixelHeight;
    std::string_view rest = text.text;
    for (int line = 0; line < 4096; ++line) {
        const std::size_t feed = rest.find('\n');
        const std::string piece(rest.substr(0, feed));
        cairo_move_to(cr, 0.0, line * advance);
        cairo_show_text(cr, piece.c_str());
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    cairo_restore(cr);
    if (paintState.chromeSurface) cairo_surface_flush(paintState.chromeSurface);
    return true;
}
