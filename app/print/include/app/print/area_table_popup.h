#pragma once
// The area table popup between the command AREACSV and the area CSV file: the drawing's layers, and for the
// highlighted one how many closed regions the area table finds, their total area and the open edges; SAVE CSV
// confirms the layer and asks for the destination file.

#include <cstdint>
#include <string>
#include <vector>

#include "app/flows/area_table.h"
#include "app/flows/flows.h"
#include "app/kit/painter.h"

namespace ov::app {

struct AreaCsvState {
    bool areaCsvVisible = false;
    std::uint64_t areaCsvSelected = 0;     // index of the highlighted layer in the layer table's list
    std::uint64_t areaCsvFirstRow = 0;     // the first layer shown
    std::uint64_t areaCsvVisibleRows = 2;  // rows the last paint showed, 2..9

    // Hit rectangles as the last paint laid them out (none while the popup does not fit), with the texts of
    // its rows and its summary.
    Rect popup;
    std::vector<Rect> rows;  // row i shows layer areaCsvFirstRow + i
    std::vector<std::string> rowLabels;
    std::string summary;
    Rect up, down, save, cancel;
};

class AreaCsvPopup {
public:
    AreaCsvPopup(Host& host, Painter& painter, Flows& flows, AreaCsvState& areaState)
        : host(host), painter(painter), paintState(painter.paintState), flows(flows), areaState(areaState) {
        registerSurfaces();
    }
    AreaCsvPopup(const AreaCsvPopup&) = delete;
    AreaCsvPopup& operator=(const AreaCsvPopup&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Flows& flows;
    AreaCsvState& areaState;

    // AREACSV's reply: the popup opens on the current layer.
    void open();
    void drawAreaCsvPopup();
    // The popup's surface of the window (print_surfaces.cpp).
    void registerSurfaces();
    // SAVE CSV and Enter: a layer with regions is confirmed and the destination asked for.
    void confirmAreaCsvLayer();
    // A button press while the popup is shown (1 left, 4 and 5 the wheel).
    void press(unsigned button, int x, int y);
    // A key while the popup is shown.
    void key(std::uint64_t sym);

private:
    bool moveHighlight(int delta);
};

}  // namespace ov::app
