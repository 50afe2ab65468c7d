// The area table popup: the layer list with its scroll, the summary of the highlighted layer's regions (built
// anew on every paint), the confirmation and the keys.

#include "app/print/area_table_popup.h"

#include <algorithm>

#include "core/geometry/number_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::AreaCsvPopup;

namespace {

// Lets the user choose the layer whose closed regions go into a CSV export. Opening seeds the
// highlight and scroll in areaState, and each paint lays out the rectangles there that a later
// press is tested against. Wheel, buttons, row clicks and arrow keys only move the highlight; the
// next paint scrolls the list to follow it. Confirming checks that the layer yields regions,
// passes its id to the flows object and requests the file action.
bool hit(const Rect& r, int x, int y) {
    return r.width > 0 && r.height > 0 && x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

}  // namespace

void AreaCsvPopup::open() {
    const std::vector<ov::LayerRecord>& layers = host.document.layers.records();
    const auto current = std::find_if(layers.begin(), layers.end(), [&](const ov::LayerRecord& l) {
        return l.id == host.document.layers.currentId();
    });
    flows.dropAreaCsvLayer();
    // The selection is an index into the layer records, not a layer id. It falls back to 0 when no
    // record has the current id.
    areaState.areaCsvSelected = current == layers.end() ? 0 : static_cast<std::uint64_t>(current - layers.begin());
    // Leaves four rows above the highlight: layer 10 gives first row 6, layer 3 gives 0. The test
    // keeps the subtraction from going below zero.
    areaState.areaCsvFirstRow = areaState.areaCsvSelected >= 4 ? areaState.areaCsvSelected - 4 : 0;
    areaState.areaCsvVisible = true;
    host.statusText = "Area CSV: select a layer first";
    host.draw(true);
}

void AreaCsvPopup::drawAreaCsvPopup() {
    if (!areaState.areaCsvVisible) return;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    AreaCsvState& st = areaState;
    // Everything clickable is emptied before the size check below can return, because hit()
    // rejects empty rectangles and would otherwise match positions from an earlier paint.
    st.popup = st.up = st.down = st.save = st.cancel = Rect{};
    st.rows.clear();
    st.rowLabels.clear();
    st.summary.clear();
    const int w = std::min(L(560), host.windowWidth - L(24));
    const int h = std::min(L(520), host.windowHeight - L(24));
    // In too small a window nothing is painted, but areaCsvVisible stays set, so a later paint in
    // a larger window brings the popup back.
    if (w < L(320) || h < L(345)) return;
    const int x0 = (host.windowWidth - w) / 2, y0 = (host.windowHeight - h) / 2;
    st.popup = Rect{x0, y0, w, h};
    painter.fillPlain(st.popup, paintState.panelPixel);
    painter.stroke(st.popup, paintState.accentPixel);
    painter.text(x0 + L(22), y0 + L(34), "AREA CSV  /  REGION INDEX", paintState.textPixel, false, true);
    painter.text(x0 + L(22), y0 + L(59), "Select a layer; detect closed paths and joined line contours",
                 paintState.mutedPixel, true);

    const std::vector<ov::LayerRecord>& layers = host.document.layers.records();
    // The height left after the fixed parts is divided into rows of 33 units: at a scale where
    // L(n) is n, a height of 520 gives 315 / 33 = 9 rows and 345 gives 4. The inner max prevents a
    // division by zero at tiny scales.
    const std::uint64_t rows = static_cast<std::uint64_t>(std::clamp((h - L(205)) / std::max(L(33), 1), 2, 9));
    st.areaCsvVisibleRows = rows;
    // These two lines do the scrolling for every way of moving the highlight. With 9 rows starting
    // at 0, selecting index 9 moves the first row to 9 - 9 + 1 = 1.
    if (st.areaCsvSelected < st.areaCsvFirstRow) st.areaCsvFirstRow = st.areaCsvSelected;
    if (st.areaCsvSelected >= st.areaCsvFirstRow + rows) st.areaCsvFirstRow = st.areaCsvSelected - rows + 1;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const Rect row{x0 + L(22), y0 + L(76) + L(33) * static_cast<int>(i), w - L(44), L(30)};
        st.rows.push_back(row);
        const std::uint64_t index = st.areaCsvFirstRow + i;
        // The rectangle is already stored, so st.rows keeps one entry per row slot even past the
        // last layer; press() checks the layer count before it accepts such a slot.
        if (index >= layers.size()) continue;
        const ov::LayerRecord& layer = layers[index];
        const bool highlighted = index == st.areaCsvSelected;
        painter.drawControlSurface(row, highlighted ? paintState.accentPixel : paintState.controlPixel, highlighted,
                                   false, highlighted ? paintState.accentPixel : 0);
        const std::string label = std::string(highlighted ? "\xE2\x97\x8F " : "   ") + layer.name +
                                  (!layer.on || layer.frozen ? "  [hidden/frozen]" : "");
        st.rowLabels.push_back(label);
        painter.textRect(Rect{row.x + L(10), row.y, row.width - L(15), row.height}, label,
                         highlighted ? paintState.windowPixel : paintState.textPixel, true, 0, 0.0f, highlighted);
    }

    st.up = Rect{x0 + L(22), y0 + h - L(121), L(73), L(29)};
    st.down = Rect{x0 + L(102), y0 + h - L(121), L(73), L(29)};
    for (const auto& [r, label] : {std::pair{st.up, "UP"}, std::pair{st.down, "DOWN"}}) {
        painter.drawControlSurface(r, paintState.controlPixel, false, false, 0);
        painter.textRect(r, label, paintState.textPixel, true, 1, 2.0f);
    }
    ov::AreaTableReport table;
    // The bounds check also covers an empty layer list, which leaves the default report. The
    // options are those confirmAreaCsvLayer() uses, so the count shown here agrees with what it
    // accepts.
    if (st.areaCsvSelected < layers.size())
        table = ov::buildAreaTable(host.document, areaCsvOptions(layers[st.areaCsvSelected].id));
    // The total is divided by 1000000 for the m2 figure: 2500000 is shown as 2.500.
    st.summary = "Regions: " + std::to_string(table.rows.size()) +
                 "   Area: " + ov::formatText("%.3f", table.totalArea / 1000000.0) +
                 " m2   Open edges: " + std::to_string(table.openEdges);
    painter.text(x0 + L(22), y0 + h - L(80), st.summary, paintState.mutedPixel, true);
    st.save = Rect{x0 + w - L(242), y0 + h - L(44), L(122), L(30)};
    st.cancel = Rect{x0 + w - L(111), y0 + h - L(44), L(91), L(30)};
    painter.drawControlSurface(st.save, paintState.accentPixel, true, false, paintState.accentPixel);
    painter.textRect(st.save, "SAVE CSV", paintState.windowPixel, true, 1, 2.0f, true);
    painter.drawControlSurface(st.cancel, paintState.controlPixel, false, false, 0);
    painter.textRect(st.cancel, "CANCEL", paintState.textPixel, true, 1, 2.0f);
}

// Builds the table again rather than relying on the painted summary. With no regions the popup
// stays open and only the status text changes; the callers repaint afterwards.
void AreaCsvPopup::confirmAreaCsvLayer() {
    const std::vector<ov::LayerRecord>& layers = host.document.layers.records();
    if (areaState.areaCsvSelected >= layers.size()) return;
    const std::uint32_t id = layers[areaState.areaCsvSelected].id;
    if (ov::buildAreaTable(host.document, areaCsvOptions(id)).rows.empty()) {
        host.statusText = "Area CSV: selected layer has no valid closed regions";
        return;
    }
    // The layer is handed over before the file action is requested, so it is already set when that
    // request runs.
    flows.chooseAreaCsvLayer(id);
    areaState.areaCsvVisible = false;
    flows.requestFileAction(ov::linux_ui::PendingFileAction::AreaCsv);
}

// Moves one step, using only the sign of delta, and returns false at either end so that callers
// can tell whether anything changed.
bool AreaCsvPopup::moveHighlight(int delta) {
    const std::uint64_t count = host.document.layers.records().size();
    if (delta < 0 && areaState.areaCsvSelected == 0) return false;
    // Adding one to the selection, rather than subtracting one from count, keeps the test right
    // for an empty list.
    if (delta > 0 && areaState.areaCsvSelected + 1 >= count) return false;
    areaState.areaCsvSelected = delta < 0 ? areaState.areaCsvSelected - 1 : areaState.areaCsvSelected + 1;
    return true;
}

void AreaCsvPopup::press(unsigned button, int x, int y) {
    // The wheel arrives as buttons 4 and 5. It works wherever the pointer is and repaints only if
    // the highlight moved.
    if (button == 4 || button == 5) {
        if (moveHighlight(button == 4 ? -1 : 1)) host.draw(true);
        return;
    }
    if (button != 1) return;
    AreaCsvState& st = areaState;
    if (hit(st.cancel, x, y)) {
        st.areaCsvVisible = false;
        host.statusText = "Area CSV cancelled";
        return host.draw(true);
    }
    // The repaint is needed on refusal too, as it shows the reason left in the status text.
    if (hit(st.save, x, y)) {
        confirmAreaCsvLayer();
        return host.draw(true);
    }
    // UP at the first layer and DOWN at the last fall through to the rows.
    if (hit(st.up, x, y) && moveHighlight(-1)) return host.draw(true);
    if (hit(st.down, x, y) && moveHighlight(1)) return host.draw(true);
    // Row slots below the last layer have rectangles but no record, so the index is checked
    // against this count.
    const std::uint64_t count = host.document.layers.records().size();
    for (std::size_t i = 0; i < st.rows.size(); ++i)
        if (hit(st.rows[i], x, y) && st.areaCsvFirstRow + i < count) {
            st.areaCsvSelected = st.areaCsvFirstRow + i;
            return host.draw(true);
        }
}

void AreaCsvPopup::key(std::uint64_t sym) {
    if (sym == XK_Escape) {
        areaState.areaCsvVisible = false;
        host.statusText = "Area CSV cancelled";
    } else if (sym == XK_Up || sym == XK_KP_Up) {
        moveHighlight(-1);
    } else if (sym == XK_Down || sym == XK_KP_Down) {
        moveHighlight(1);
    } else if (sym == XK_Return || sym == XK_KP_Enter) {
        confirmAreaCsvLayer();
    }
    // Repaints after any key, which also brings out the status text set by a cancel or a refused
    // confirmation.
    host.draw(true);
}
