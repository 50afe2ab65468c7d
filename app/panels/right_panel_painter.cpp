// The right panel's painter: the shadowed panel, the six tabs and the active page (properties, the layer
// manager with its colour picker, grid, text, options, solar). The rectangles it lays out are stored for the
// click handler, so a press hits exactly what this frame shows.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/kit/theme.h"
#include "app/panels/panel_rows.h"
#include "app/panels/panels.h"

using ov::app::Panels;
namespace ui = ov::ui_common;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kDimGrey = 0x6C7471;  // switched-off layer icons

// Both ends count as inside, so a point on the edge shared by two neighbours lies in both, and an
// empty rectangle still holds its own corner. hovered() and the tab loop below each add a test of
// their own for these cases.
bool inside(const Rect& r, int x, int y) { return x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom(); }

// Six decimals whatever the size of the value: 2.5 becomes "2.500000". snprintf cuts the text off
// at 63 characters, so a huge value is shortened and cannot overrun the buffer.
std::string fixed(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// Halves round away from zero: 44.5 gives "45" and -0.4 gives "0". NaN and infinity go to fixed()
// because llround has no defined result for them.
std::string wholeDegrees(double degrees) {
    if (!std::isfinite(degrees)) return fixed(degrees);
    return std::to_string(static_cast<long long>(std::llround(degrees)));
}

// The mask drops everything above 24 bits, which holds the text to seven characters; 0xFF becomes
// "#0000FF".
std::string hexColor(std::uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// The shared pieces of the pages: info rows, panel buttons and steppers.
class PagePainter {
public:
    // Keeps references, not copies, so a PagePainter must not outlive its Panels. drawRightPanel
    // makes one on the stack for each frame.
    explicit PagePainter(Panels& panels) : p(panels), ps(panels.paintState) {}

    // The last pointer position still holds its old value after the pointer has left the window,
    // hence the pointerInside test. The empty test matters because inside() alone would accept the
    // corner of an empty rectangle.
    bool hovered(const Rect& r) const {
        return p.host.pointerInside && !r.empty() && inside(r, p.host.lastPointerX, p.host.lastPointerY);
    }

    void info(const ui::InfoRowRects& r, const std::string& label, const std::string& value) {
        p.painter.textRect(r.label, label, ps.mutedPixel, true, 0, 0.0f);
        p.painter.fill(r.value, ps.controlPixel);
        p.painter.textRect(r.value, value, ps.textPixel, true, 0, 5.0f);
    }

    // outline 0: accent while hovered, else the border.
    void button(const Rect& r, const std::string& key, const std::string& label, unsigned long fill,
                unsigned long labelPixel, unsigned long outline = 0) {
        // Hover is tested on the laid-out rectangle, while the label follows the visual one.
        // However far the visual moves from r, the area that reacts to the pointer stays the one
        // the click handler knows.
        const bool over = hovered(r);
        const Rect visual = p.painter.controlVisualRect(r, "side:" + key, over);
        p.painter.drawMotionSurface(r, visual, fill, over, outline);
        p.painter.textRect(visual, label, labelPixel, true, 1, 5.0f);
    }

    // A switch: filled with the text colour while on, the pressed colour while off.
    void toggle(const Rect& r, const std::string& key, const std::string& name, bool on) {
        // The label colour has to change together with the fill: on a fill of the text colour, a
        // label in that same colour would vanish.
        button(r, key, name + (on ? "  ON" : "  OFF"), on ? ps.textPixel : ps.controlPixel,
               on ? ps.windowPixel : ps.textPixel);
    }

    // The label doubles as the key of the two buttons, as in "side:Angle:minus" and
    // "side:Angle:plus". Two steppers with the same label would therefore share their keys, so a
    // new one needs a label of its own.
    void stepper(const ui::StepperRects& r, const std::string& label, const std::string& value) {
        p.painter.textRect(r.label, label, ps.mutedPixel, true, 0, 0.0f);
        button(r.minus, label + ":minus", "-", ps.controlPixel, ps.textPixel);
        button(r.plus, label + ":plus", "+", ps.controlPixel, ps.textPixel);
        p.painter.fill(r.value, ps.controlPixel);
        p.painter.textRect(r.value, value, ps.textPixel, true, 1, 2.0f);
    }

    // Drawn once per colour, size and sub-pixel offset and then composited, as icons are: a layer list
    // repaints the same few swatches every frame.
    void disc(double cx, double cy, double radius, unsigned long pixel) {
        // Written as a negated comparison so that a NaN radius is turned away together with zero
        // and negative ones.
        if (!p.painter.vectorChrome() || !(radius > 0.0)) return;
        // The stamp's box leaves at least one pixel free around the disc for its smoothed edge.
        // With cx 10.5 and radius 5, x0 is floor(5.5) - 1 = 4 and side is 10 + 3 = 13; the centre
        // then lies at 6.5 and the disc covers 1.5 to 11.5 of the 13 pixels.
        const int x0 = static_cast<int>(std::floor(cx - radius)) - 1;
        const int y0 = static_cast<int>(std::floor(cy - radius)) - 1;
        const int side = static_cast<int>(std::ceil(2.0 * radius)) + 3;
        const double ox = cx - x0, oy = cy - y0;
        // The key must name everything the drawing below depends on, or a stamp made for other
        // values would be reused. The position on screen stays out of it: discs centred at x 10.5
        // and 42.5 both have the offset 6.5 for radius 5 and can share one stamp.
        ov::app::PaintState::StampKey key;
        key.kind = 3;
        key.width = key.height = side;
        key.a = pixel;
        key.b = bitsOf(radius);
        key.c = bitsOf(ox);
        key.d = bitsOf(oy);
        p.painter.stamp(key, x0, y0, [&](cairo_t* cr) {
            cairo_new_path(cr);
            cairo_arc(cr, ox, oy, radius, 0.0, 2.0 * kPi);
            p.painter.vectorColor(cr, pixel);
            cairo_fill(cr);
        });
    }

    // A slash over an icon's square: the visibility glyph of a switched-off layer, which its dim colour alone
    // told from the switched-on one by too little to see.
    void strike(const Rect& r, unsigned long pixel) {
        cairo_t* cr = p.painter.vectorChrome();
        if (!cr || r.width <= 0 || r.height <= 0) return;
        // The slash runs from bottom left to top right inside a centred square of 0.8 of the
        // shorter side. For a 20 by 20 icon at the origin that square is 16 wide and starts at 2,
        // so the line goes from (3.6, 16.4) to (16.4, 3.6).
        const double side = 0.8 * std::min(r.width, r.height);
        const double x0 = r.x + (r.width - side) / 2.0, y0 = r.y + (r.height - side) / 2.0;
        cairo_save(cr);
        p.painter.vectorColor(cr, pixel);
        // The floor of one pixel keeps the line from fading at small scales: at scale 0.5 the
        // width would be 0.675.
        cairo_set_line_width(cr, std::max(1.35 * ps.metrics.scale, 1.0));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, x0 + 0.1 * side, y0 + 0.9 * side);
        cairo_line_to(cr, x0 + 0.9 * side, y0 + 0.1 * side);
        cairo_stroke(cr);
        cairo_restore(cr);
        // Cairo may hold drawing back; the flush brings it to the surface before anything other
        // than this context draws there.
        cairo_surface_flush(ps.chromeSurface);
    }

    // memcpy reads the bits without breaking the aliasing rules a pointer cast would break. Keys
    // compare exactly: radii that differ in the last bit, or 0.0 and -0.0, count as different.
    static std::uint64_t bitsOf(double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }

    // Public because drawLayerPicker, a free function, reaches the painter and the paint state
    // through the page.
    Panels& p;
    ov::app::PaintState& ps;
};

// The colour picker of one layer: the hue ring of 36 segments (11 degrees each, so neighbours overlap) and
// the saturation-value grid of the picker's hue inside it.
void drawLayerPicker(PagePainter& page) {
    Panels& p = page.p;
    ov::app::PaintState& ps = page.ps;
    const float s = ps.metrics.scale;
    const Rect square = p.host.layout().layerPicker;
    const Rect grid = p.host.layout().layerPickerSquare;
    p.painter.fill(square, ps.panelPixel);
    p.painter.stroke(square, ps.accentPixel);
    const double cx = square.x + square.width / 2.0;
    const double cy = square.y + square.height / 2.0;
    // At scale 1 a square 200 wide gives an outer radius of 100 - 8 = 92; the disc drawn after the
    // wedges has a radius of 92 - 24 = 68, which leaves a ring 24 wide.
    const double outer = square.width / 2 - scaled(8, s);
    if (cairo_t* cr = p.painter.vectorChrome()) {
        cairo_save(cr);
        for (int k = 0; k < 36; ++k) {
            // Hue runs counter-clockwise on screen, cairo's angles clockwise.
            cairo_new_path(cr);
            cairo_move_to(cr, cx, cy);
            // Angles are negated to turn the other way round from cairo's. Segment 9, hue 90,
            // starts at -90 degrees, which is twelve o'clock, and ends at -101, a little to the
            // left of it.
            cairo_arc_negative(cr, cx, cy, outer, -k * 10.0 * kPi / 180.0, -(k * 10.0 + 11.0) * kPi / 180.0);
            cairo_close_path(cr);
            p.painter.vectorColor(cr, p.painter.rgbPixel(ui::hsvToRgb(k * 10.0, 1.0, 1.0)));
            cairo_fill(cr);
        }
        cairo_restore(cr);
        cairo_surface_flush(ps.chromeSurface);
    }
    // The wedges reach the centre, so this disc in the panel's colour is what turns the pie into a
    // ring. It has to come after them and before the grid, which it would otherwise cover. A
    // radius of 0 in a tiny square makes disc() draw nothing.
    page.disc(cx, cy, std::max(0.0, outer - scaled(24, s)), ps.panelPixel);
    const double hue = p.state().layerPickerHue;
    // Saturation grows to the right and value falls downwards; dividing by 11 lets the last of the
    // 12 cells reach the full 1.0 or 0.0. Multiplying before dividing spreads the remainder: in a
    // grid 100 wide, cells 2 and 3 start at 16 and 25, nine pixels apart, so a plain 100 / 12 = 8
    // would leave a seam that the extra pixel closes.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            p.painter.fillPlain(Rect{grid.x + grid.width * i / 12, grid.y + grid.height * j / 12, grid.width / 12 + 1,
                                     grid.height / 12 + 1},
                                p.painter.rgbPixel(ui::hsvToRgb(hue, i / 11.0, 1.0 - j / 11.0)));
    p.painter.stroke(grid, p.painter.borderColor());
}

}  // namespace

void Panels::drawRightPanel() {
    if (canvasState.versionStoreMode) return;
    const float s = paintState.metrics.scale;
    const auto R = [s](double k) { return scaled(k, s); };
    const Rect panel = host.layout().rightPanel;
    // Stored before anything is drawn, and g refers to the stored copy. Everything below must take
    // its rectangles from g and not work out its own, or drawing and presses would drift apart.
    panelsState.rightPanelHits = ui::rightPanelGeometry(panel, s);
    const ui::RightPanelGeometry& g = panelsState.rightPanelHits;
    PagePainter page(*this);

    // Drawn before the panel, which then covers all of the shadow but a thin strip on the right
    // and at the bottom.
    painter.fill(Rect{panel.x + R(1.5), panel.y + R(2.5), panel.width, panel.height}, paintState.shadowPixel);
    painter.fill(panel, paintState.panelPixel);
    painter.stroke(panel, painter.borderColor());

    // Page 1 has no tab of its own; like any page without content it shows the options.
    const int shown = panelsState.rightPanelPage;
    for (std::size_t i = 0; i < g.tabs.size(); ++i) {
        const Rect& tab = g.tabs[i];
        // Tabs touch: the pixel column on a shared edge belongs to the right-hand one.
        const bool over = page.hovered(tab) && host.lastPointerX < tab.right();
        const Rect visual = painter.controlVisualRect(tab, "side:tab:" + std::to_string(i), over);
        if (over) painter.fill(host.surfaces.modalOpen() ? tab : visual, paintState.surfacePixel);
        // A tab's index is not its page number, since page 1 has no tab; the table translates.
        // While page 1 is shown, no tab is marked active.
        const bool active = ui::kRightPanelTabPages[i] == shown;
        painter.textRect(visual, ui::kRightPanelTabLabels[i], active ? paintState.textPixel : paintState.mutedPixel,
                         true, 1, 0.0f, active);
        // The marker takes its place from the laid-out tab, not from the visual one, so it stays
        // put while the label moves.
        if (active) painter.fillPlain(Rect{tab.x, panel.y + R(36), tab.width, R(3)}, paintState.accentPixel);
    }

    const ov::Document& doc = host.document;
    switch (shown) {
        case 0: {
            const ov::LayerRecord& layer = doc.layers.current();
            page.info(g.properties[0], "Current", layer.name);
            page.info(g.properties[1], "Color", hexColor(layer.color));
            page.info(g.properties[2], "Linetype", layer.linetype);
            page.info(g.properties[3], "Selection", std::to_string(doc.selectedEntities.size()) + " object(s)");
            break;
        }
        case 2: {
            // Must come first: the number of hit rows and layerListFirst, which the header and the
            // row loop use, are read after it.
            rebuildLayerHits();
            const std::vector<ui::LayerPanelRow> rows = ui::makeLayerPanelRows(doc.layers);
            const std::size_t count = panelsState.layerHits.size();
            // With layerListFirst 10, 8 visible rows and 30 layers the header reads "[11-18 /
            // 30]". An empty list starts at 0, so that it reads "[0-0 / 0]" and not "[1-0 / 0]".
            const int first = count == 0 ? 0 : panelsState.layerListFirst + 1;
            const int last = panelsState.layerListFirst + static_cast<int>(count);
            painter.textRect(g.layerHeader,
                             "Layer Manager  [" + std::to_string(first) + "-" + std::to_string(last) + " / " +
                                 std::to_string(rows.size()) + "]",
                             paintState.textPixel, false, 0, 5.0f, true);
            const unsigned long dim = painter.rgbPixel(kDimGrey);
            for (std::size_t i = 0; i < count; ++i) {
                const PanelsState::LayerHitRow& hit = panelsState.layerHits[i];
                // Hit rows cover only the visible part of the list, while rows holds all layers:
                // hit i belongs to row layerListFirst + i. The sum must stay below rows.size(), as
                // nothing checks it here.
                const ui::LayerPanelRow& row = rows[static_cast<std::size_t>(panelsState.layerListFirst) + i];
                // Other rows lie on the panel's own colour: filling them again would change no pixel.
                if (row.current) {
                    painter.fill(hit.row, paintState.surfacePixel);
                    painter.stroke(hit.row, paintState.accentPixel);
                }
                painter.drawIcon(ui::IconKind::Visible, hit.on, row.on ? paintState.mutedPixel : dim);
                if (!row.on) page.strike(hit.on, dim);
                painter.drawIcon(row.frozen ? ui::IconKind::Freeze : ui::IconKind::FreezeOff, hit.freeze,
                                 row.frozen ? paintState.accentPixel : dim);
                painter.drawIcon(row.locked ? ui::IconKind::Lock : ui::IconKind::LockOpen, hit.lock,
                                 row.locked ? paintState.highlightPixel : dim);
                page.disc(hit.color.x + hit.color.width / 2.0, hit.color.y + hit.color.height / 2.0, std::max(3, R(5)),
                          painter.rgbPixel(row.color));
                painter.drawIcon(ui::IconKind::Plot, hit.plot, row.plottable ? paintState.mutedPixel : dim);
                // Id 0 means that no rename is running, so it is ruled out before the comparison.
                // The new name is typed into the command line's text, and the cell merely echoes
                // it.
                if (panelsState.layerRenameId != 0 && panelsState.layerRenameId == row.layerId) {
                    painter.fill(hit.name, painter.rgbPixel(paintState.palette[ui::slot(ui::ThemeSlot::AccentSoft)]));
                    painter.stroke(hit.name, paintState.accentPixel);
                    painter.textRect(hit.name, commandLineState.commandText, paintState.accentPixel, true, 0, 5.0f);
                } else {
                    painter.textRect(hit.name, row.name, row.current ? paintState.textPixel : paintState.mutedPixel,
                                     true, 0, 5.0f);
                }
            }
            // Drawn after the rows because the picker lies on top of them.
            if (panelsState.layerPickerOpen) drawLayerPicker(page);
            break;
        }
        case 3:
            page.toggle(g.gridSwitch, "grid:visible", "Grid Visible", canvasState.gridVisible);
            page.toggle(g.gridSnapSwitch, "grid:snap", "Grid Snap", doc.gridSnap);
            page.stepper(g.spacing, "Spacing", fixed(doc.snapSpacing) + " mm");
            // The plane's rotation is kept in radians: 0.785398 shows as "45 deg". The text page
            // passes textRotation on unconverted, as that one is already in degrees.
            page.stepper(g.angle, "Angle", wholeDegrees(doc.workingPlane.rotation * 180.0 / kPi) + " deg");
            // Derived from the spacing and not stored, hence a plain info row without buttons: a
            // spacing of 5 shows "50.000000 mm".
            page.info(g.major, "Major", fixed(10.0 * doc.snapSpacing) + " mm");
            page.button(g.planeReset, "grid:reset", "Reset Grid Origin / Angle", paintState.controlPixel,
                        paintState.textPixel);
            break;
        case 4:
            page.info(g.font, "Font", doc.textFont);
            page.stepper(g.height, "Height", fixed(doc.textHeight) + " mm");
            page.stepper(g.rotation, "Rotation", wholeDegrees(doc.textRotation) + " deg");
            page.stepper(g.width, "MWidth", fixed(doc.mtextWidth) + " mm");
            page.stepper(g.lineSpacing, "Line", fixed(doc.textLineSpacing) + "x");
            page.button(g.textButton, "text:create", "TEXT", paintState.controlPixel, paintState.textPixel,
                        paintState.accentPixel);
            page.button(g.mtextButton, "text:mtext", "MTEXT", paintState.controlPixel, paintState.textPixel,
                        paintState.accentPixel);
            break;
        // This page holds text only. The settings are drawn by SunFlyout::drawSolarFlyout, which
        // appears while page 6 is selected.
        case 6:
            painter.textRect(g.solarTitle, "Solar / Sun position", paintState.textPixel, true, 0, 2.0f, true);
            painter.textRect(g.solarNote, "Edit solar settings in the left flyout.", paintState.mutedPixel, true, 0,
                             2.0f);
            painter.textRect(g.solarWarning, "SHADOW is an option only. No geometric daylight analysis.",
                             paintState.highlightPixel, true, 0, 2.0f);
            break;
        default:
            page.info(g.functionKeys, "Fn Row", "Function-key compatibility  ON");
            page.info(g.lineMode, "LINE", "Continuous segments / PLINE object");
            page.toggle(g.busySwitch, "options:loader", "Rainbow Torus Loader",
                        commands.flows.state().busyIndicatorEnabled);
            page.button(g.browserSwitch, "options:shortcuts", "Shortcut Whitepaper  [F11]", paintState.controlPixel,
                        paintState.textPixel, paintState.accentPixel);
            page.button(g.dimStyleButton, "options:dimstyle", "DIMSTYLE", paintState.controlPixel, paintState.textPixel,
                        paintState.accentPixel);
            page.info(g.dimText, "Dim Text", fixed(doc.dimTextHeight) + " mm");
            page.info(g.arrow, "Arrow", fixed(doc.dimArrowSize) + " mm");
            page.info(g.precision, "Precision", std::to_string(doc.dimPrecision));
            break;
    }
}
