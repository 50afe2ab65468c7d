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
    if (!host.sessions.commitIfChanged(label, &error)) host.statusText = "Document property journal failed: " + error;
    canvas.invalidateSnapState();
    host.sceneCacheValid = false;  // the grid painter's cache goes with the scene
    host.draw(false);
}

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
                                     r.current, r.on, r.freeze, r.lock, r.color, r.name, r.plot});
    }
}

bool Panels::handleRightPanelClick(int x, int y) {
    const ui::RightPanelGeometry g = ui::rightPanelGeometry(host.layout().rightPanel, paintState.metrics.scale);
    // 1. Tabs, on every page.
    for (std::size_t i = 0; i < g.tabs.size(); ++i) {
        if (!painter.controlHit(g.tabs[i], x, y)) continue;
        panelsState.layerPickerOpen = false;
        panelsState.rightPanelPage = ui::kRightPanelTabPages[i];
        if (panelsState.rightPanelPage == 2) rebuildLayerHits();
        host.draw(true);
        return true;
    }
    if (panelsState.rightPanelPage == 2) {
        // 2. The colour picker of one layer.
        if (panelsState.layerPickerOpen) {
            const std::optional<ov::LayerRecord> layer = host.document.layers.get(panelsState.layerPickerLayer);
            if (!layer) {
                panelsState.layerPickerOpen = false;
                rebuildLayerHits();
                host.draw(true);
                return true;
            }
            std::optional<std::uint32_t> color;
            const ui::Hsv current = ui::rgbToHsv(layer->color);
            // The square's corners reach into the ring: a press inside the square is the square's.
            if (x >= host.layout().layerPickerSquare.x && x <= host.layout().layerPickerSquare.right() &&
                y >= host.layout().layerPickerSquare.y && y <= host.layout().layerPickerSquare.bottom() &&
                host.layout().layerPickerSquare.width > 0) {
                const auto [s, v] = ui::pickerSquareSaturationValue(host.layout().layerPickerSquare, x, y);
                color = ui::hsvToRgb(panelsState.layerPickerHue, s, v);
            } else if (const std::optional<double> hue =
                           ui::pickerRingHue(host.layout().layerPicker, paintState.metrics.scale, x, y)) {
                panelsState.layerPickerHue = *hue;
                color = ui::hsvToRgb(panelsState.layerPickerHue, current.saturation, current.value);
            } else {
                panelsState.layerPickerOpen = false;
            }
            if (color && *color != layer->color &&
                host.document.layers.setColor(panelsState.layerPickerLayer, *color)) {
                std::string error;
                if (host.sessions.commitIfChanged("LAYER color", &error)) {
                    host.statusText = "Layer color updated";
                } else {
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
            const std::optional<ov::LayerRecord> layer = host.document.layers.get(row.layerId);
            if (!layer) return true;
            const auto in = [x, y](const Rect& r) {
                return r.width > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
            };
            bool changed = false;
            if (in(row.current)) {
                changed = host.document.layers.setCurrent(row.layerId);
            } else if (in(row.on)) {
                changed = host.document.layers.setOn(row.layerId, !layer->on);
            } else if (in(row.freeze)) {
                changed = host.document.layers.setFrozen(row.layerId, !layer->frozen);
            } else if (in(row.lock)) {
                changed = host.document.layers.setLocked(row.layerId, !layer->locked);
            } else if (in(row.color)) {
                panelsState.layerPickerOpen = true;
                panelsState.layerPickerLayer = row.layerId;
                panelsState.layerPickerHue = ui::rgbToHsv(layer->color).hue;
                host.draw(true);
                return true;
            } else if (in(row.plot)) {
                changed = host.document.layers.setPlottable(row.layerId, !layer->plottable);
            } else {
                if (panelsState.layerRenameId != 0) endLayerRename();
                changed = host.document.layers.setCurrent(row.layerId);
                ov::selectObjectsOnLayer(host.document, row.layerId);
                host.statusText =
                    "Layer selected · " +
                    std::to_string(host.document.selectedBlockInstances.size() + host.document.selectedEntities.size() +
                                   host.document.selectedImported.size()) +
                    " logical object(s)";
            }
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
    if (panelsState.rightPanelPage == 3) {
        const bool fine = host.document.extraGridPrecisionActive;
        if (painter.controlHit(g.gridSwitch, x, y)) {
            canvas.toggleDraft(3);
        } else if (painter.controlHit(g.gridSnapSwitch, x, y)) {
            canvas.toggleDraft(2);
        } else if (painter.controlHit(g.spacingDown, x, y)) {
            host.interaction.setSnapSpacing(ui::gridSpacingStepDown(host.document.snapSpacing, fine));
            host.statusText = "Grid spacing -100";
            commitDocumentProperty("Grid properties");
        } else if (painter.controlHit(g.spacingUp, x, y)) {
            host.interaction.setSnapSpacing(ui::gridSpacingStepUpPanel(host.document.snapSpacing, fine));
            host.statusText = "Grid spacing +100";
            commitDocumentProperty("Grid properties");
        } else if (painter.controlHit(g.angleDown, x, y) || painter.controlHit(g.angleUp, x, y)) {
            ov::WorkingPlaneState plane = host.document.workingPlane;
            const double step = 3.14159265358979323846 / 12.0;
            plane.rotation =
                ov::orvaround::canonical(plane.rotation + (painter.controlHit(g.angleUp, x, y) ? step : -step), 1e-12);
            host.interaction.setWorkingPlane(plane);
            commitDocumentProperty("Grid properties");
        } else if (painter.controlHit(g.planeReset, x, y)) {
            host.interaction.setWorkingPlane(ov::WorkingPlaneState{ov::Vec2{0.0, 0.0}, 0.0});
            host.statusText = "Grid origin / angle reset";
            commitDocumentProperty("Grid properties");
        }
        return true;
    }
    if (panelsState.rightPanelPage == 4) {
        const auto textChange = [this](double& field, double value) {
            field = value;
            commitDocumentProperty("Text properties");
        };
        if (painter.controlHit(g.heightDown, x, y))
            textChange(host.document.textHeight, ui::textHeightStepDown(host.document.textHeight));
        else if (painter.controlHit(g.heightUp, x, y))
            textChange(host.document.textHeight, ui::textHeightStepUp(host.document.textHeight));
        else if (painter.controlHit(g.rotationDown, x, y))
            textChange(host.document.textRotation, host.document.textRotation - 15.0);
        else if (painter.controlHit(g.rotationUp, x, y))
            textChange(host.document.textRotation, host.document.textRotation + 15.0);
        else if (painter.controlHit(g.widthDown, x, y))
            textChange(host.document.mtextWidth,
                       ui::paragraphWidthStepDown(host.document.mtextWidth, host.document.textHeight));
        else if (painter.controlHit(g.widthUp, x, y))
            textChange(host.document.mtextWidth, ui::paragraphWidthStepUp(host.document.mtextWidth));
        else if (painter.controlHit(g.lineSpacingDown, x, y))
            textChange(host.document.textLineSpacing, ui::lineSpacingStep(host.document.textLineSpacing, -0.1));
        else if (painter.controlHit(g.lineSpacingUp, x, y))
            textChange(host.document.textLineSpacing, ui::lineSpacingStep(host.document.textLineSpacing, 0.1));
        else if (painter.controlHit(g.textButton, x, y))
            commands.invoke("TEXT");
        else if (painter.controlHit(g.mtextButton, x, y))
            commands.invoke("MTEXT");
        return true;
    }
    if (panelsState.rightPanelPage == 5) {
        if (painter.controlHit(g.busySwitch, x, y)) {
            panelsState.busyIndicatorEnabled = !panelsState.busyIndicatorEnabled;
            host.statusText = panelsState.busyIndicatorEnabled ? "Rainbow torus loader ON" : "Rainbow torus loader OFF";
            host.draw(true);
        } else if (painter.controlHit(g.browserSwitch, x, y)) {
            toggleShortcutHelp();
        } else if (painter.controlHit(g.dimStyleButton, x, y)) {
            host.commandText = "DIMSTYLE";
            commands.submitInput();
        }
        return true;
    }
    return true;  // the properties and sun-study pages take the press without effect
}

void Panels::showReport(std::vector<std::string> lines, bool groupable) {
    panelsState.groupingAvailable = groupable;
    panelsState.groupingOn = false;
    panelsState.reportLines = std::move(lines);
    ++panelsState.reportGeneration;
    panelsState.sheetVisible = true;
    panelsState.sheetScroll = 0;
    panelsState.sheetOpenHeight = std::max(panelsState.sheetOpenHeight, scaled(300, paintState.metrics.scale));
}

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

bool Panels::invokePanel(const std::string& id) {
    if (id == "RECENT") {
        panelsState.recentPanelOpen = !panelsState.recentPanelOpen;
        host.draw(true);
        return true;
    }
    if (id == "$DISPLAYUI") {
        panelsState.displayPanelOpen = true;
        host.statusText = "Display & UI";
        host.draw(host.sceneCacheValid);
        return true;
    }
    return false;
}
