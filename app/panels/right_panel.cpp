// The right panel's clicks: page tabs, the layer rows and their colour picker, the grid and drafting plane,
// the current text settings and a few options. Document changes are recorded as undo steps.

#include "app/panels/right_panel.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/canvas_view.h"
#include "app/kit/theme.h"
#include "app/panels/panel_rows.h"
#include "app/panels/panels.h"
#include "core/geometry/orvaround.h"
#include "core/interaction/selection_hits.h"

using ov::app::Panels;
using ov::app::WordCall;

namespace ov::ui_common {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The label takes the first 86 units and the value the rest from 88 on. The value keeps at least
// 40 units, so in a very narrow panel it reaches past right instead of getting a negative width.
InfoRowRects infoRow(std::int32_t left, std::int32_t right, std::int32_t y, float scale) {
    const auto R = [scale](double k) { return scaled(k, scale); };
    return {Rect{left, y, R(86), R(30)}, Rect{left + R(88), y, std::max(right - left - R(88), R(40)), R(28)}};
}

// The minus button follows the label, the plus button is set against the right edge and the value
// fills what is between, less a gap of 3 on each side. In unscaled units, left 16 and right 284
// put minus at 98 to 126 and plus at 256, so the value starts at 129 and is 124 wide.
StepperRects stepper(std::int32_t left, std::int32_t right, std::int32_t y, float scale) {
    const auto R = [scale](double k) { return scaled(k, scale); };
    StepperRects r;
    r.label = Rect{left, y, R(80), R(30)};
    r.minus = Rect{left + R(82), y, R(28), R(28)};
    r.plus = Rect{right - R(28), y, R(28), R(28)};
    r.value = Rect{r.minus.right() + R(3), y, std::max(r.plus.x - r.minus.right() - R(6), R(24)), R(28)};
    return r;
}

}  // namespace

// Lays out the controls of all pages at once from the panel and the scale alone. The pages share
// the area below the tabs, so rectangles of different pages overlap and a press may only be tested
// against those of the page in front.
RightPanelGeometry rightPanelGeometry(const Rect& panel, float scale) {
    const auto R = [scale](double k) { return scaled(k, scale); };
    RightPanelGeometry g;
    const std::int32_t L = panel.x + 2 * R(8);
    const std::int32_t right = panel.x + panel.width - 2 * R(8);
    g.left = L;
    g.right = right;
    // Six tabs edge to edge; the last one takes what the integer division leaves.
    const std::int32_t tabWidth = right - L <= 11 ? 1 : (right - L) / 6;
    // With 268 units between left and right, the first five tabs are 44 wide and the last one gets
    // 268 - 220 = 48.
    for (std::size_t i = 0; i < g.tabs.size(); ++i) {
        const std::int32_t x = L + static_cast<std::int32_t>(i) * tabWidth;
        g.tabs[i] = Rect{x, panel.y + R(8), i + 1 < g.tabs.size() ? tabWidth : right - x, R(28)};
    }
    const std::int32_t y0 = panel.y + R(52);
    g.contentTop = y0;
    const std::int32_t fullWidth = right - L;

    g.properties[0] = infoRow(L, right, y0, scale);
    g.properties[1] = infoRow(L, right, y0 + R(36), scale);
    g.properties[2] = infoRow(L, right, y0 + 2 * R(36), scale);
    g.properties[3] = infoRow(L, right, y0 + 2 * R(36) + R(48), scale);

    g.layerHeader = Rect{L, y0, fullWidth, R(28)};

    // From here y runs down the page, and each addition is the distance from the top of one
    // control to the top of the next. It goes back to y0 where another page starts, so a control
    // added to one page doesn't move those of the others.
    std::int32_t y = y0;
    g.gridSwitch = Rect{L, y, fullWidth, R(30)};
    y += R(40);
    g.gridSnapSwitch = Rect{L, y, fullWidth, R(30)};
    y += R(44);
    g.spacing = stepper(L, right, y, scale);
    y += R(40);
    g.angle = stepper(L, right, y, scale);
    y += R(44);
    g.major = infoRow(L, right, y, scale);
    y += R(44);
    g.planeReset = Rect{L, y, fullWidth, R(30)};

    g.font = infoRow(L, right, y0, scale);
    y = y0 + R(42);
    // The order of this list is the order of the rows on the panel, from top to bottom.
    for (StepperRects* row : {&g.height, &g.rotation, &g.width, &g.lineSpacing}) {
        *row = stepper(L, right, y, scale);
        y += R(40);
    }
    // Counted from the last stepper, not from where the loop left y: the buttons start 48 units
    // below its top instead of the usual 40.
    y = g.lineSpacing.label.y + R(48);
    const std::int32_t half = (fullWidth - R(8)) / 2;
    g.textButton = Rect{L, y, half, R(34)};
    g.mtextButton = Rect{L + half + R(8), y, half, R(34)};

    y = y0;
    g.functionKeys = infoRow(L, right, y, scale);
    y += R(42);
    g.lineMode = infoRow(L, right, y, scale);
    y += R(42);
    g.busySwitch = Rect{L, y, fullWidth, R(32)};
    y += R(42);
    g.browserSwitch = Rect{L, y, fullWidth, R(34)};
    y += R(42);
    g.dimStyleButton = Rect{L, y, fullWidth, R(34)};
    y += R(44);
    g.dimText = infoRow(L, right, y, scale);
    y += R(36);
    g.arrow = infoRow(L, right, y, scale);
    y += R(36);
    g.precision = infoRow(L, right, y, scale);

    g.solarTitle = Rect{L, y0, fullWidth, R(34)};
    g.solarNote = Rect{L, y0 + R(39), fullWidth, R(55)};
    g.solarWarning = Rect{L, y0 + R(92), fullWidth, R(60)};
    return g;
}

std::int32_t layerRowsTop(const Rect& panel, float scale) { return panel.y + scaled(88, scale); }

// At least one pixel, since layerRowsVisible divides by it.
std::int32_t layerRowPitch(float scale) { return std::max(1, scaled(32, scale)); }

// Counts whole rows only. In unscaled units a panel 600 high leaves 600 - 8 - 88 = 504, and 504 /
// 32 gives 15 rows; a panel too low for the list gives 0.
std::int32_t layerRowsVisible(const Rect& panel, float scale) {
    const std::int32_t room = panel.y + panel.height - scaled(8, scale) - layerRowsTop(panel, scale);
    return std::max(0, room) / layerRowPitch(scale);
}

// The index counts rows on the screen, not layers: 0 is the topmost row shown, however far the
// list is scrolled. The name takes what is left between the colour box and the plot icon, but at
// least 10 units.
LayerRowRects layerRowRects(const Rect& panel, float scale, std::int32_t index) {
    const auto R = [scale](double k) { return scaled(k, scale); };
    const std::int32_t pitch = layerRowPitch(scale);
    const std::int32_t top = layerRowsTop(panel, scale) + index * pitch;
    LayerRowRects r;
    r.row = Rect{panel.x + R(8), top, panel.width - 2 * R(8), pitch - R(2)};
    const std::int32_t X = panel.x + 2 * R(8);
    const std::int32_t Q = R(20);
    const std::int32_t iconTop = top + pitch / 2 - Q / 2;
    r.on = Rect{X, iconTop, Q, Q};
    r.freeze = Rect{X + R(24), iconTop, Q, Q};
    r.lock = Rect{X + R(48), iconTop, Q, Q};
    r.color = Rect{X + R(72), iconTop, Q, Q};
    r.plot = Rect{panel.x + panel.width - 2 * R(8) - Q, iconTop, Q, Q};
    const std::int32_t nameX = X + R(72) + Q + R(6);
    r.name = Rect{nameX, top, std::max(r.plot.x - R(4) - nameX, R(10)), pitch - R(2)};
    return r;
}

// Gives the hue in degrees, from 0 up to 360, or nothing when the press is off the ring. The
// ring's radii come from the picker's width, its height only places the centre.
std::optional<double> pickerRingHue(const Rect& picker, float scale, int x, int y) {
    const double cx = picker.x + picker.width / 2.0;
    const double cy = picker.y + picker.height / 2.0;
    const double outer = picker.width / 2 - scaled(8, scale);
    const double ring = scaled(24, scale);
    const double dx = x - cx;
    const double dy = y - cy;
    const double d = std::hypot(dx, dy);
    if (d < outer - ring || d > outer) return std::nullopt;
    // Screen y grows downward, so dy is negated to make angles run counterclockwise from the
    // right. A press straight below the centre gives -90, which becomes 270.
    double hue = std::atan2(-dy, dx) * 180.0 / kPi;
    if (hue < 0.0) hue += 360.0;
    return hue;
}

// Saturation grows to the right and value grows upward: in a square of 100 by 100, a press 25
// right and 25 down of its corner gives 0.25 and 0.75. The clamp keeps a press beyond an edge in
// range, and the divisor of at least 1 covers a square without size.
std::pair<double, double> pickerSquareSaturationValue(const Rect& square, int x, int y) {
    const double s = static_cast<double>(x - square.x) / std::max(1, square.width);
    const double v = 1.0 - static_cast<double>(y - square.y) / std::max(1, square.height);
    return {std::clamp(s, 0.0, 1.0), std::clamp(v, 0.0, 1.0)};
}

// Fine steps at or below 1 walk down 1, 0.5, 0.2, 0.1, 0.05 and so on to 1e-4; everything else
// falls to the next lower power of ten, not below 1. NaN fails the comparison with 1.0 and so
// returns 1 in fine mode too.
double gridSpacingStepDown(double a, bool fine) {
    if (fine && a <= 1.0) {
        if (!std::isfinite(a) || a <= 1e-4) return 1e-4;
        const double p = std::pow(10.0, std::floor(std::log10(a)));
        const double r = a / p;
        // For 0.5, p is 0.1 and r is 5, so the result is 0.2. The small excess in each limit keeps
        // a ratio that rounding left just above 5 from returning the same step again.
        const double next = r > 5.000000000001 ? 5 * p : r > 2.000000000001 ? 2 * p : r > 1.000000000001 ? p : p / 2;
        return std::max(next, 1e-4);
    }
    if (!std::isfinite(a) || a <= 1.0) return 1.0;
    // 250 goes to 100, and 100 goes to 10. Without the 1e-12, a logarithm rounded just above 2
    // would be raised to 3 and 100 would stay 100.
    return std::clamp(std::pow(10.0, std::ceil(std::log10(a) - 1e-12) - 1.0), 1.0, 1e9);
}

// The counterpart upward: below 1 the fine steps climb the same ladder and end at exactly 1, from
// where ov::gridSpacingStepUp takes over. For 0.2, p is 0.1 and r is 2, so the next step is 0.5;
// here the limits lie slightly below 2 and 5, again for ratios that rounding has shifted.
double gridSpacingStepUpPanel(double a, bool fine) {
    if (!fine) return !std::isfinite(a) || a < 1.0 ? 1.0 : ov::gridSpacingStepUp(a);
    if (!std::isfinite(a) || a < 1e-4) return 1e-4;
    if (a >= 1.0) return ov::gridSpacingStepUp(a);
    const double p = std::pow(10.0, std::floor(std::log10(a)));
    const double r = a / p;
    const double next = r < 1.999999999999 ? 2 * p : r < 4.999999999999 ? 5 * p : 10 * p;
    return std::clamp(next, 1e-4, 1.0);
}

// Steps of 10 from 20 on and of 1 below, never under 1. Down doesn't always undo up: 19 goes up to
// 20, but 20 goes down to 10.
double textHeightStepDown(double h) {
    if (!std::isfinite(h)) return 1.0;
    if (h >= 20.0) return h - 10.0;
    return h - 1.0 <= 1.0 ? 1.0 : h - 1.0;
}

double textHeightStepUp(double h) {
    if (!std::isfinite(h)) return 2.0;
    return std::min(h < 20.0 ? h + 1.0 : h + 10.0, 10000000.0);
}

// A paragraph doesn't get narrower than its text height, or than 1: width 25 with height 18 would
// step to 15 and stops at 18. A width that isn't finite starts from that floor.
double paragraphWidthStepDown(double w, double h) {
    const double floor = std::isfinite(h) ? std::max(h, 1.0) : 1.0;
    const double from = std::isfinite(w) ? w : floor;
    return std::max(from < 20.0 ? from - 1.0 : from - 10.0, floor);
}

double paragraphWidthStepUp(double w) {
    if (!std::isfinite(w)) return 2.0;
    return std::min(w < 20.0 ? w + 1.0 : w + 10.0, 100000000.0);
}

// A spacing that isn't finite counts as 1.0 before the step, and the result stays between 0.5 and
// 4.
double lineSpacingStep(double spacing, double delta) {
    return std::clamp((std::isfinite(spacing) ? spacing : 1.0) + delta, 0.5, 4.0);
}

}  // namespace ov::ui_common

namespace ui = ov::ui_common;

// Call this after the property has been changed and the status text set, because a failed commit
// replaces that text with its error. Nothing is put back here on failure. Snap state and scene
// cache are dropped before the redraw, as both may depend on the old value.
void Panels::commitDocumentProperty(const std::string& label) {
    std::string error;
    if (!host.sessions.commitIfChanged(label, &error)) host.statusText = "Document property journal failed: " + error;
    canvas.invalidateSnapState();
    host.sceneCacheValid = false;  // the grid painter's cache goes with the scene
    host.draw(false);
}

// Must run again whenever the layer table, the panel's size or the first row may have changed,
// since presses are matched against these rectangles. The first row is clamped before use: with 40
// layers and 15 visible rows it lies between 0 and 25, so a shortened list doesn't leave the panel
// scrolled past its end.
void Panels::rebuildLayerHits() {
    panelsState.layerHits.clear();
    const std::vector<ui::LayerPanelRow> rows = ui::makeLayerPanelRows(host.document.layers);
    const std::int32_t visible = ui::layerRowsVisible(host.layout().rightPanel, paintState.metrics.scale);
    const int total = static_cast<int>(rows.size());
    panelsState.layerListFirst = std::clamp(panelsState.layerListFirst, 0, std::max(0, total - visible));
    for (int i = 0; i < visible && panelsState.layerListFirst + i < total; ++i) {
        const ui::LayerRowRects r = ui::layerRowRects(host.layout().rightPanel, paintState.metrics.scale, i);
        panelsState.layerHits.push_back(
            PanelsState::LayerHitRow{rows[static_cast<std::size_t>(panelsState.layerListFirst + i)].layerId, r.row,
                                     r.on, r.freeze, r.lock, r.color, r.name, r.plot});
    }
}

void Panels::scrollLayerList(bool up) {
    rebuildLayerHits();  // clamps the first row to the list
    const int visible = static_cast<int>(panelsState.layerHits.size());
    const int total = static_cast<int>(ui::makeLayerPanelRows(host.document.layers).size());
    // Down stops where the last page is still full: with 40 layers, 15 visible and the first row
    // at 24, min(3, 1) moves it by one only.
    panelsState.layerListFirst =
        up ? std::max(0, panelsState.layerListFirst - 3)
           : panelsState.layerListFirst + std::min(3, std::max(0, total - visible - panelsState.layerListFirst));
    // The rectangles still carry the layers from before the move; without this a press would act
    // on the wrong layer.
    rebuildLayerHits();
}

// Returns true when the panel has used up the press. That includes presses on empty space, except
// on the layer page with the picker closed, where a press outside the rows returns false.
bool Panels::handleRightPanelClick(int x, int y) {
    const ui::RightPanelGeometry& g = panelsState.rightPanelHits;
    // A control that was not painted (empty rectangle) takes no press.
    const auto hit = [this, x, y](const Rect& r) { return !r.empty() && painter.controlHit(r, x, y); };
    // 1. Tabs, on every page. They touch, so the control margin of one reaches into its neighbour: the tab
    // under the press comes first, the margin only counts outside every tab.
    std::optional<std::size_t> tab;
    // The right edge is left out, so a press on the line between two tabs belongs to the right
    // one.
    for (std::size_t i = 0; i < g.tabs.size() && !tab; ++i)
        if (!g.tabs[i].empty() && x >= g.tabs[i].x && x < g.tabs[i].right() && y >= g.tabs[i].y &&
            y <= g.tabs[i].bottom())
            tab = i;
    for (std::size_t i = 0; i < g.tabs.size() && !tab; ++i)
        if (hit(g.tabs[i])) tab = i;
    if (tab) {
        const std::size_t i = *tab;
        panelsState.layerPickerOpen = false;
        sunFlyout.endFieldEdit();  // a tab change ends typing into the sun-study flyout
        panelsState.rightPanelPage = ui::kRightPanelTabPages[i];
        if (panelsState.rightPanelPage == 2) rebuildLayerHits();
        host.draw(true);
        return true;
    }
    const int page = panelsState.rightPanelPage;
    if (page == 2) {
        // 2. The colour picker of one layer.
        if (panelsState.layerPickerOpen) {
            // Looked up again on each press, because the layer may have been removed while its
            // picker was open; then the picker just closes.
            const std::optional<ov::LayerRecord> layer = host.document.layers.get(panelsState.layerPickerLayer);
            if (!layer) {
                panelsState.layerPickerOpen = false;
                rebuildLayerHits();
                host.draw(true);
                return true;
            }
            std::optional<std::uint32_t> color;
            // The ring changes only the hue and takes saturation and value from here. On a grey
            // layer the saturation is 0, so the ring leaves the colour as it is, but the hue is
            // remembered and the next press in the square uses it.
            const ui::Hsv current = ui::rgbToHsv(layer->color);
            // The square is painted over the inner edge of the ring, so a press inside the square is the square's.
            const Rect& square = host.layout().layerPickerSquare;
            if (square.width > 0 && x >= square.x && x <= square.right() && y >= square.y && y <= square.bottom()) {
                const auto [s, v] = ui::pickerSquareSaturationValue(square, x, y);
                color = ui::hsvToRgb(panelsState.layerPickerHue, s, v);
            } else if (const std::optional<double> hue =
                           ui::pickerRingHue(host.layout().layerPicker, paintState.metrics.scale, x, y)) {
                panelsState.layerPickerHue = *hue;
                color = ui::hsvToRgb(panelsState.layerPickerHue, current.saturation, current.value);
            } else {
                panelsState.layerPickerOpen = false;
            }
            // Pressing the colour the layer already has changes nothing, so no undo step is
            // recorded for it.
            if (color && *color != layer->color &&
                host.document.layers.setColor(panelsState.layerPickerLayer, *color)) {
                std::string error;
                if (host.sessions.commitIfChanged("LAYER color", &error)) {
                    host.statusText = "Layer color updated";
                } else {
                    // The document was changed before the commit, so a failed commit puts the old
                    // colour back from the copy taken above.
                    host.document.layers.setColor(panelsState.layerPickerLayer, layer->color);
                    host.statusText = "Layer color unchanged: " + error;
                }
                canvas.invalidateSnapState();
                host.sceneCacheValid = false;
            }
            rebuildLayerHits();
            host.draw(false);
            return true;
        }
        // 3. A layer row.
        rebuildLayerHits();
        for (const PanelsState::LayerHitRow& row : panelsState.layerHits) {
            if (!(x >= row.row.x && x <= row.row.right() && y >= row.row.y && y <= row.row.bottom())) continue;
            // A copy, so the flags read below are those from before the change, and each toggle
            // sets the opposite.
            const std::optional<ov::LayerRecord> layer = host.document.layers.get(row.layerId);
            if (!layer) return true;
            const auto in = [x, y](const Rect& r) {
                return r.width > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
            };
            bool changed = false;
            // The current layer is never off or frozen: what is drawn next goes onto it. Say so, and how on.
            const bool current = row.layerId == host.document.layers.currentId();
            // Only sets the status text; changed stays false, so a refused press records no undo
            // step.
            const auto refuse = [&](const char* what) {
                host.statusText = "Layer " + layer->name + " is current and cannot be " + what +
                                  ": make another layer current first (click its name)";
            };
            if (in(row.on)) {
                // Only switching off is refused: a current layer that is already off can still be
                // switched on. The freeze icon follows the same rule.
                if (current && layer->on)
                    refuse("turned off");
                else
                    changed = host.document.layers.setOn(row.layerId, !layer->on);
            } else if (in(row.freeze)) {
                if (current && !layer->frozen)
                    refuse("frozen");
                else
                    changed = host.document.layers.setFrozen(row.layerId, !layer->frozen);
            } else if (in(row.lock)) {
                changed = host.document.layers.setLocked(row.layerId, !layer->locked);
            } else if (in(row.color)) {
                panelsState.layerPickerOpen = true;
                panelsState.layerPickerLayer = row.layerId;
                // The picker starts with the layer's own hue, so a first press in the square keeps
                // it. Opening the picker changes no document, hence the return before the commit.
                panelsState.layerPickerHue = ui::rgbToHsv(layer->color).hue;
                host.draw(true);
                return true;
            } else if (in(row.plot)) {
                changed = host.document.layers.setPlottable(row.layerId, !layer->plottable);
            } else {
                // Everything in the row outside the icons counts as the name, gaps included. A
                // rename in progress is ended first, then the layer becomes current and the
                // objects on it are selected.
                if (panelsState.layerRenameId != 0) endLayerRename();
                changed = host.document.layers.setCurrent(row.layerId);
                ov::selectObjectsOnLayer(host.document, row.layerId);
                host.statusText =
                    "Layer selected · " +
                    std::to_string(host.document.selectedBlockInstances.size() + host.document.selectedEntities.size() +
                                   host.document.selectedImported.size()) +
                    " logical object(s)";
            }
            // Selecting the objects of a layer that was already current leaves this false, so the
            // selection alone is not committed here.
            if (changed) {
                std::string error;
                host.sessions.commitIfChanged("LAYER properties", &error);
                canvas.invalidateSnapState();
                host.sceneCacheValid = false;
            }
            rebuildLayerHits();
            host.draw(false);
            return true;
        }
        return false;
    }
    if (page == 3) {
        // Both spacing buttons must use the same mode, or stepping up and down would follow
        // different ladders.
        const bool fine = host.document.extraGridPrecisionActive;
        if (hit(g.gridSwitch)) {
            canvas.toggleDraft(3);
        } else if (hit(g.gridSnapSwitch)) {
            canvas.toggleDraft(2);
        } else if (hit(g.spacing.minus)) {
            host.interaction.setSnapSpacing(ui::gridSpacingStepDown(host.document.snapSpacing, fine));
            host.statusText = "Grid spacing -100";
            commitDocumentProperty("Grid properties");
        } else if (hit(g.spacing.plus)) {
            host.interaction.setSnapSpacing(ui::gridSpacingStepUpPanel(host.document.snapSpacing, fine));
            host.statusText = "Grid spacing +100";
            commitDocumentProperty("Grid properties");
        } else if (hit(g.angle.minus) || hit(g.angle.plus)) {
            // The plane is changed as a copy and handed back whole, so its origin stays as it was.
            // Each press turns it by pi / 12, which is 15 degrees.
            ov::WorkingPlaneState plane = host.document.workingPlane;
            const double step = 3.14159265358979323846 / 12.0;
            plane.rotation = ov::orvaround::canonical(plane.rotation + (hit(g.angle.plus) ? step : -step), 1e-12);
            host.interaction.setWorkingPlane(plane);
            commitDocumentProperty("Grid properties");
        } else if (hit(g.planeReset)) {
            host.interaction.setWorkingPlane(ov::WorkingPlaneState{ov::Vec2{0.0, 0.0}, 0.0});
            host.statusText = "Grid origin / angle reset";
            commitDocumentProperty("Grid properties");
        }
        return true;
    }
    if (page == 4) {
        // The new value is worked out before the call, so it may be computed from the very field
        // that is then overwritten.
        const auto textChange = [this](double& field, double value) {
            field = value;
            commitDocumentProperty("Text properties");
        };
        // At most one control acts on a press: where the margins of two neighbours overlap, the
        // one tested first wins.
        if (hit(g.height.minus))
            textChange(host.document.textHeight, ui::textHeightStepDown(host.document.textHeight));
        else if (hit(g.height.plus))
            textChange(host.document.textHeight, ui::textHeightStepUp(host.document.textHeight));
        else if (hit(g.rotation.minus))
            textChange(host.document.textRotation, host.document.textRotation - 15.0);
        else if (hit(g.rotation.plus))
            textChange(host.document.textRotation, host.document.textRotation + 15.0);
        else if (hit(g.width.minus))
            textChange(host.document.mtextWidth,
                       ui::paragraphWidthStepDown(host.document.mtextWidth, host.document.textHeight));
        else if (hit(g.width.plus))
            textChange(host.document.mtextWidth, ui::paragraphWidthStepUp(host.document.mtextWidth));
        else if (hit(g.lineSpacing.minus))
            textChange(host.document.textLineSpacing, ui::lineSpacingStep(host.document.textLineSpacing, -0.1));
        else if (hit(g.lineSpacing.plus))
            textChange(host.document.textLineSpacing, ui::lineSpacingStep(host.document.textLineSpacing, 0.1));
        else if (hit(g.textButton))
            commands.invoke("TEXT");
        else if (hit(g.mtextButton))
            commands.invoke("MTEXT");
        return true;
    }
    if (page == 0 || page == 6) return true;  // the properties and solar pages only show
    // Every other page shows the options.
    if (hit(g.busySwitch)) {
        host.statusText = commands.flows.toggleBusyIndicator() ? "Rainbow torus loader ON" : "Rainbow torus loader OFF";
        host.draw(true);
    } else if (hit(g.browserSwitch)) {
        toggleShortcutHelp();
    } else if (hit(g.dimStyleButton)) {
        commands.enterLine("DIMSTYLE");
    }
    return true;
}

// The sheet opens at least 300 units high, but one already dragged taller keeps its height.
// Grouping starts off for each report. Nothing is redrawn here, that is left to the caller.
void Panels::showReport(std::vector<std::string> lines, bool groupable) {
    panelsState.groupingAvailable = groupable;
    panelsState.groupingOn = false;
    panelsState.reportLines = std::move(lines);
    // Marks the folded lines kept by shownReportLines as outdated; every change of reportLines
    // needs this step.
    ++panelsState.reportGeneration;
    panelsState.sheetVisible = true;
    panelsState.sheetScroll = 0;
    panelsState.sheetOpenHeight = std::max(panelsState.sheetOpenHeight, scaled(300, paintState.metrics.scale));
}

// The sheet is shared with the reports, and empty reportLines mean that it shows the command
// browser. That is why opening clears a leftover report, while closing leaves it in place until
// then.
void Panels::toggleShortcutHelp() {
    panelsState.sheetDragging = false;
    panelsState.sheetScroll = 0;
    panelsState.sheetVisible = !panelsState.sheetVisible;
    panelsState.groupingAvailable = panelsState.groupingOn = false;
    if (!panelsState.sheetVisible) {
        panelsState.sheetOpenHeight = 0;
        host.statusText = "Command Browser CLOSED";
    } else {
        if (!panelsState.reportLines.empty()) panelsState.reportLines.clear();
        ++panelsState.reportGeneration;
        host.statusText = "Command Browser OPEN · drag down, wheel to browse, type to search";
    }
    host.draw(true);
}

void Panels::browserSearchChanged() {
    // A report doesn't depend on the search text, so it keeps its place.
    if (panelsState.reportLines.empty()) panelsState.sheetScroll = 0;
}

// Limits the scroll at the top only; fitSheetScroll applies the lower end once the last position
// is known.
void Panels::scrollSheet(int rows) { panelsState.sheetScroll = std::max(0, panelsState.sheetScroll + rows); }

int Panels::fitSheetScroll(int last) {
    panelsState.sheetScroll = std::min(std::max(panelsState.sheetScroll, 0), std::max(last, 0));
    return panelsState.sheetScroll;
}

// Folds the report on first need and keeps the result until the generation moves on, so switching
// grouping off and on again costs no second pass. The reference points into panelsState: don't
// hold it across a call that replaces or clears the report.
const std::vector<std::string>& Panels::shownReportLines() {
    PanelsState& p = panelsState;
    if (!p.groupingAvailable || !p.groupingOn) return p.reportLines;
    if (!p.groupedValid || p.groupedGeneration != p.reportGeneration) {
        p.groupedLines = ov::ui_common::blocktree::visible(p.reportLines, true);
        p.groupedGeneration = p.reportGeneration;
        p.groupedValid = true;
    }
    return p.groupedLines;
}

void Panels::closeReportSheet() {
    panelsState.sheetVisible = false;
    panelsState.sheetOpenHeight = 0;
    panelsState.reportLines.clear();
    ++panelsState.reportGeneration;
    panelsState.groupingAvailable = panelsState.groupingOn = false;
}

bool Panels::toggleReportGrouping() {
    panelsState.groupingOn = !panelsState.groupingOn;
    // Folding changes the number of lines, so the old position would point at other text.
    panelsState.sheetScroll = 0;
    return panelsState.groupingOn;
}

void Panels::beginSheetDrag(int y) {
    panelsState.sheetDragging = true;
    // Remembers the distance between pointer and height, so the sheet doesn't jump when grabbed:
    // pressed at 500 with height 300 the anchor is 200, and moving to 560 gives 360.
    panelsState.sheetDragAnchor = y - panelsState.sheetOpenHeight;
}

// The limit must not be negative, since std::clamp needs its lower bound to be no greater than the
// upper one.
void Panels::dragSheet(int y, int limit) {
    panelsState.sheetOpenHeight = std::clamp(y - panelsState.sheetDragAnchor, 0, limit);
}

void Panels::endSheetDrag() { panelsState.sheetDragging = false; }

void Panels::toggleRecentPanel() { panelsState.recentPanelOpen = !panelsState.recentPanelOpen; }

void Panels::registerWords() {
    host.words.add({"RECENT", {}, true, false, [this](const WordCall& call) {
                        // Only the exact word is handled; for anything else the handler returns
                        // false and leaves the panel alone.
                        if (call.upper != "RECENT") return false;
                        if (call.typed) commands.clearCommandText();
                        toggleRecentPanel();
                        host.draw(true);
                        return true;
                    }});
    host.words.add({"$DISPLAYUI", {}, false, false, [this](const WordCall&) {
                        panelsState.displayPanelOpen = true;
                        // The layer colour picker is closed along with opening the panel, so it
                        // isn't still waiting for a press when the panel goes.
                        panelsState.layerPickerOpen = false;
                        host.statusText = "Display & UI";
                        host.draw(host.sceneCacheValid);
                        return true;
                    }});
}
