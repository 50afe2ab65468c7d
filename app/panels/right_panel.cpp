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

namespace ov::ui_common {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The pair of half-width buttons on control row i of a page.
std::pair<Rect, Rect> buttonPair(const Rect& panel, float scale, int i) {
    const auto R = [scale](double k) { return scaled(k, scale); };
    const std::int32_t w = (panel.width - R(12) - R(6)) / 2;
    const std::int32_t y = panel.y + R(56) + i * R(40);
    return {Rect{panel.x + R(6), y, w, R(32)}, Rect{panel.x + R(6) + w + R(6), y, w, R(32)}};
}

Rect wideButton(const Rect& panel, float scale, int i) {
    const auto R = [scale](double k) { return scaled(k, scale); };
    return Rect{panel.x + R(6), panel.y + R(56) + i * R(40), panel.width - R(12), R(32)};
}

}  // namespace

RightPanelGeometry rightPanelGeometry(const Rect& panel, float scale) {
    const auto R = [scale](double k) { return scaled(k, scale); };
    RightPanelGeometry g;
    // Tabs stand apart by more than twice the control margin, so a press near an edge names one tab.
    const std::int32_t pitch = std::max(0, (panel.width - R(12)) / 6);
    for (std::size_t i = 0; i < g.tabs.size(); ++i)
        g.tabs[i] = Rect{panel.x + R(6) + static_cast<std::int32_t>(i) * pitch, panel.y + R(8),
                         std::max(0, pitch - R(6)), R(28)};
    std::tie(g.gridSwitch, g.gridSnapSwitch) = buttonPair(panel, scale, 0);
    std::tie(g.spacingDown, g.spacingUp) = buttonPair(panel, scale, 1);
    std::tie(g.angleDown, g.angleUp) = buttonPair(panel, scale, 2);
    g.planeReset = wideButton(panel, scale, 3);
    std::tie(g.heightDown, g.heightUp) = buttonPair(panel, scale, 0);
    std::tie(g.rotationDown, g.rotationUp) = buttonPair(panel, scale, 1);
    std::tie(g.widthDown, g.widthUp) = buttonPair(panel, scale, 2);
    std::tie(g.lineSpacingDown, g.lineSpacingUp) = buttonPair(panel, scale, 3);
    std::tie(g.textButton, g.mtextButton) = buttonPair(panel, scale, 4);
    g.busySwitch = wideButton(panel, scale, 0);
    g.browserSwitch = wideButton(panel, scale, 1);
    g.dimStyleButton = wideButton(panel, scale, 2);
    return g;
}

std::int32_t layerRowsTop(const Rect& panel, float scale) { return panel.y + scaled(88, scale); }

std::int32_t layerRowPitch(float scale) { return std::max(1, scaled(32, scale)); }

std::int32_t layerRowsVisible(const Rect& panel, float scale) {
    const std::int32_t rows = (panel.height - scaled(8, scale) - scaled(88, scale)) / layerRowPitch(scale);
    return rows < 1 ? 0 : rows;
}

LayerRowRects layerRowRects(const Rect& panel, float scale, std::int32_t index) {
    const auto R = [scale](double k) { return scaled(k, scale); };
    LayerRowRects r;
    r.row = Rect{panel.x + R(6), layerRowsTop(panel, scale) + index * layerRowPitch(scale), panel.width - R(12), R(30)};
    const std::int32_t box = R(24);
    const std::int32_t top = r.row.y + (r.row.height - box) / 2;
    std::int32_t x = r.row.x + R(4);
    for (Rect* control : {&r.current, &r.on, &r.freeze, &r.lock, &r.color}) {
        *control = Rect{x, top, box, box};
        x += box + R(2);
    }
    r.plot = Rect{r.row.right() - R(4) - box, top, box, box};
    r.name = Rect{x, r.row.y, std::max(0, r.plot.x - R(2) - x), r.row.height};
    return r;
}

std::optional<double> pickerRingHue(const Rect& picker, float scale, int x, int y) {
    const double cx = picker.x + picker.width / 2.0;
    const double cy = picker.y + picker.height / 2.0;
    const double outer = picker.width / 2.0 - scaled(8, scale);
    const double ring = scaled(24, scale);
    const double dx = x - cx;
    const double dy = y - cy;
    const double d = std::hypot(dx, dy);
    if (d < outer - ring || d > outer) return std::nullopt;
    double hue = std::atan2(-dy, dx) * 180.0 / kPi;
    if (hue < 0.0) hue += 360.0;
    return hue;
}

std::pair<double, double> pickerSquareSaturationValue(const Rect& square, int x, int y) {
    const double s = static_cast<double>(x - square.x) / std::max(1, square.width);
    const double v = 1.0 - static_cast<double>(y - square.y) / std::max(1, square.height);
    return {std::clamp(s, 0.0, 1.0), std::clamp(v, 0.0, 1.0)};
}

double gridSpacingStepDown(double a, bool fine) {
    if (fine && a <= 1.0) {
        if (!std::isfinite(a) || a <= 1e-4) return 1e-4;
        const double p = std::pow(10.0, std::floor(std::log10(a)));
        const double r = a / p;
        const double next = r > 5.000000000001 ? 5 * p : r > 2.000000000001 ? 2 * p : r > 1.000000000001 ? p : p / 2;
        return std::max(next, 1e-4);
    }
    if (!std::isfinite(a) || a <= 1.0) return 1.0;
    return std::clamp(std::pow(10.0, std::ceil(std::log10(a) - 1e-12) - 1.0), 1.0, 1e9);
}

double gridSpacingStepUpPanel(double a, bool fine) {
    if (!fine) return !std::isfinite(a) || a < 1.0 ? 1.0 : ov::gridSpacingStepUp(a);
    if (!std::isfinite(a) || a < 1e-4) return 1e-4;
    if (a >= 1.0) return ov::gridSpacingStepUp(a);
    const double p = std::pow(10.0, std::floor(std::log10(a)));
    const double r = a / p;
    const double next = r < 1.999999999999 ? 2 * p : r < 4.999999999999 ? 5 * p : 10 * p;
    return std::clamp(next, 1e-4, 1.0);
}

double textHeightStepDown(double h) {
    if (!std::isfinite(h)) return 1.0;
    if (h >= 20.0) return h - 10.0;
    return h - 1.0 <= 1.0 ? 1.0 : h - 1.0;
}

double textHeightStepUp(double h) {
    if (!std::isfinite(h)) return 2.0;
    return std::min(h < 20.0 ? h + 1.0 : h + 10.0, 10000000.0);
}

double paragraphWidthStepDown(double w, double h) {
    const double floor = std::isfinite(h) ? std::max(h, 1.0) : 1.0;
    const double from = std::isfinite(w) ? w : floor;
    return std::max(from < 20.0 ? from - 1.0 : from - 10.0, floor);
}

double paragraphWidthStepUp(double w) {
    if (!std::isfinite(w)) return 2.0;
    return std::min(w < 20.0 ? w + 1.0 : w + 10.0, 100000000.0);
}

double lineSpacingStep(double spacing, double delta) {
    return std::clamp((std::isfinite(spacing) ? spacing : 1.0) + delta, 0.5, 4.0);
}

}  // namespace ov::ui_common

namespace ui = ov::ui_common;

void Panels::commitDocumentProperty(const std::string& label) {
    std::string error;
    if (!sessions.commitIfChanged(label, &error)) statusText = "Document property journal failed: " + error;
    invalidateSnapState();
    sceneCacheValid = false;  // the grid painter's cache goes with the scene
    draw(false);
}

void Panels::rebuildLayerHits() {
    layerHits.clear();
    const std::vector<ui::LayerPanelRow> rows = ui::makeLayerPanelRows(document.layers);
    const std::int32_t visible = ui::layerRowsVisible(layout().rightPanel, metrics.scale);
    const int total = static_cast<int>(rows.size());
    layerListFirst = std::clamp(layerListFirst, 0, std::max(0, total - visible));
    for (int i = 0; i < visible && layerListFirst + i < total; ++i) {
        const ui::LayerRowRects r = ui::layerRowRects(layout().rightPanel, metrics.scale, i);
        layerHits.push_back(LayerHitRow{rows[static_cast<std::size_t>(layerListFirst + i)].layerId, r.row, r.current,
                                        r.on, r.freeze, r.lock, r.color, r.name, r.plot});
    }
}

bool Panels::handleRightPanelClick(int x, int y) {
    const ui::RightPanelGeometry g = ui::rightPanelGeometry(layout().rightPanel, metrics.scale);
    // 1. Tabs, on every page.
    for (std::size_t i = 0; i < g.tabs.size(); ++i) {
        if (!controlHit(g.tabs[i], x, y)) continue;
        layerPickerOpen = false;
        rightPanelPage = ui::kRightPanelTabPages[i];
        if (rightPanelPage == 2) rebuildLayerHits();
        draw(true);
        return true;
    }
    if (rightPanelPage == 2) {
        // 2. The colour picker of one layer.
        if (layerPickerOpen) {
            const std::optional<ov::LayerRecord> layer = document.layers.get(layerPickerLayer);
            if (!layer) {
                layerPickerOpen = false;
                rebuildLayerHits();
                draw(true);
                return true;
            }
            std::optional<std::uint32_t> color;
            const ui::Hsv current = ui::rgbToHsv(layer->color);
            // The square's corners reach into the ring: a press inside the square is the square's.
            if (x >= layout().layerPickerSquare.x && x <= layout().layerPickerSquare.right() &&
                y >= layout().layerPickerSquare.y && y <= layout().layerPickerSquare.bottom() &&
                layout().layerPickerSquare.width > 0) {
                const auto [s, v] = ui::pickerSquareSaturationValue(layout().layerPickerSquare, x, y);
                color = ui::hsvToRgb(layerPickerHue, s, v);
            } else if (const std::optional<double> hue = ui::pickerRingHue(layout().layerPicker, metrics.scale, x, y)) {
                layerPickerHue = *hue;
                color = ui::hsvToRgb(layerPickerHue, current.saturation, current.value);
            } else {
                layerPickerOpen = false;
            }
            if (color && *color != layer->color && document.layers.setColor(layerPickerLayer, *color)) {
                std::string error;
                if (sessions.commitIfChanged("LAYER color", &error)) {
                    statusText = "Layer color updated";
                } else {
                    document.layers.setColor(layerPickerLayer, layer->color);
                    statusText = "Layer color unchanged: " + error;
                }
                invalidateSnapState();
                sceneCacheValid = false;
            }
            rebuildLayerHits();
            draw(false);
            return true;
        }
        // 3. A layer row.
        rebuildLayerHits();
        for (const LayerHitRow& row : layerHits) {
            if (!(x >= row.row.x && x <= row.row.right() && y >= row.row.y && y <= row.row.bottom())) continue;
            const std::optional<ov::LayerRecord> layer = document.layers.get(row.layerId);
            if (!layer) return true;
            const auto in = [x, y](const Rect& r) {
                return r.width > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
            };
            bool changed = false;
            if (in(row.current)) {
                changed = document.layers.setCurrent(row.layerId);
            } else if (in(row.on)) {
                changed = document.layers.setOn(row.layerId, !layer->on);
            } else if (in(row.freeze)) {
                changed = document.layers.setFrozen(row.layerId, !layer->frozen);
            } else if (in(row.lock)) {
                changed = document.layers.setLocked(row.layerId, !layer->locked);
            } else if (in(row.color)) {
                layerPickerOpen = true;
                layerPickerLayer = row.layerId;
                layerPickerHue = ui::rgbToHsv(layer->color).hue;
                draw(true);
                return true;
            } else if (in(row.plot)) {
                changed = document.layers.setPlottable(row.layerId, !layer->plottable);
            } else {
                if (layerRenameId != 0) endLayerRename();
                changed = document.layers.setCurrent(row.layerId);
                ov::selectObjectsOnLayer(document, row.layerId);
                statusText = "Layer selected · " +
                             std::to_string(document.selectedBlockInstances.size() + document.selectedEntities.size() +
                                            document.selectedImported.size()) +
                             " logical object(s)";
            }
            if (changed) {
                std::string error;
                sessions.commitIfChanged("LAYER properties", &error);
                invalidateSnapState();
                sceneCacheValid = false;
            }
            rebuildLayerHits();
            draw(false);
            return true;
        }
        return false;
    }
    if (rightPanelPage == 3) {
        const bool fine = document.extraGridPrecisionActive;
        if (controlHit(g.gridSwitch, x, y)) {
            toggleDraft(3);
        } else if (controlHit(g.gridSnapSwitch, x, y)) {
            toggleDraft(2);
        } else if (controlHit(g.spacingDown, x, y)) {
            interaction.setSnapSpacing(ui::gridSpacingStepDown(document.snapSpacing, fine));
            statusText = "Grid spacing -100";
            commitDocumentProperty("Grid properties");
        } else if (controlHit(g.spacingUp, x, y)) {
            interaction.setSnapSpacing(ui::gridSpacingStepUpPanel(document.snapSpacing, fine));
            statusText = "Grid spacing +100";
            commitDocumentProperty("Grid properties");
        } else if (controlHit(g.angleDown, x, y) || controlHit(g.angleUp, x, y)) {
            ov::WorkingPlaneState plane = document.workingPlane;
            const double step = 3.14159265358979323846 / 12.0;
            plane.rotation =
                ov::orvaround::canonical(plane.rotation + (controlHit(g.angleUp, x, y) ? step : -step), 1e-12);
            interaction.setWorkingPlane(plane);
            commitDocumentProperty("Grid properties");
        } else if (controlHit(g.planeReset, x, y)) {
            interaction.setWorkingPlane(ov::WorkingPlaneState{ov::Vec2{0.0, 0.0}, 0.0});
            statusText = "Grid origin / angle reset";
            commitDocumentProperty("Grid properties");
        }
        return true;
    }
    if (rightPanelPage == 4) {
        const auto textChange = [this](double& field, double value) {
            field = value;
            commitDocumentProperty("Text properties");
        };
        if (controlHit(g.heightDown, x, y))
            textChange(document.textHeight, ui::textHeightStepDown(document.textHeight));
        else if (controlHit(g.heightUp, x, y))
            textChange(document.textHeight, ui::textHeightStepUp(document.textHeight));
        else if (controlHit(g.rotationDown, x, y))
            textChange(document.textRotation, document.textRotation - 15.0);
        else if (controlHit(g.rotationUp, x, y))
            textChange(document.textRotation, document.textRotation + 15.0);
        else if (controlHit(g.widthDown, x, y))
            textChange(document.mtextWidth, ui::paragraphWidthStepDown(document.mtextWidth, document.textHeight));
        else if (controlHit(g.widthUp, x, y))
            textChange(document.mtextWidth, ui::paragraphWidthStepUp(document.mtextWidth));
        else if (controlHit(g.lineSpacingDown, x, y))
            textChange(document.textLineSpacing, ui::lineSpacingStep(document.textLineSpacing, -0.1));
        else if (controlHit(g.lineSpacingUp, x, y))
            textChange(document.textLineSpacing, ui::lineSpacingStep(document.textLineSpacing, 0.1));
        else if (controlHit(g.textButton, x, y))
            invoke("TEXT");
        else if (controlHit(g.mtextButton, x, y))
            invoke("MTEXT");
        return true;
    }
    if (rightPanelPage == 5) {
        if (controlHit(g.busySwitch, x, y)) {
            busyIndicatorEnabled = !busyIndicatorEnabled;
            statusText = busyIndicatorEnabled ? "Rainbow torus loader ON" : "Rainbow torus loader OFF";
            draw(true);
        } else if (controlHit(g.browserSwitch, x, y)) {
            shortcutSheetOpen = !shortcutSheetOpen;
            statusText = shortcutSheetOpen ? "Command Browser OPEN · drag down, wheel to browse, type to search"
                                           : "Command Browser CLOSED";
            draw(true);
        } else if (controlHit(g.dimStyleButton, x, y)) {
            commandText = "DIMSTYLE";
            submitInput();
        }
        return true;
    }
    return true;  // the properties and sun-study pages take the press without effect
}

void Panels::showReport(std::vector<std::string> lines, bool treeMode) {
    reportTreeMode = treeMode;
    reportAltDisplay = false;
    reportLines = std::move(lines);
    ++reportRevision;
    reportVisible = true;
    reportScroll = 0;
    reportHeight = std::max(reportHeight, scaled(300, metrics.scale));
}

bool Panels::invokePanel(const std::string& id) {
    if (id == "RECENT") {
        recentPanelOpen = !recentPanelOpen;
        draw(true);
        return true;
    }
    if (id == "$DISPLAYUI") {
        displayPanelOpen = true;
        statusText = "Display & UI";
        draw(sceneCacheValid);
        return true;
    }
    return false;
}
