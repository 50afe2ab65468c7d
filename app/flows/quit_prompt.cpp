// The quit request and its prompt: unsaved drawings hold the quit back behind save, discard and cancel.

#include <algorithm>
#include <string>

#include "app/flows/flows.h"

using ov::app::Flows;

void Flows::requestQuit() {
    // A closing tab's save, a running CAD import, an inline text edit and an open save dialog hold the quit
    // back here once the file flows and the text editor are part of the window.
    quitPromptTab = 0;
    cancelPointerGestures();
    closeInlineTextEdit(true);
    bool unsaved = false;
    for (const ov::DocumentTabRecord& record : sessions.tabs.records)
        if (record.modified()) unsaved = true;
    if (unsaved) {
        quitPromptOpen = true;
        draw(false);
        return;
    }
    quitRequested = true;
}

void Flows::respondQuit(int answer) {
    if (answer == 1) {
        statusText = "Saving is not available in this build.";
        draw(false);
        return;
    }
    quitPromptOpen = false;
    if (answer == 2) {
        quitRequested = true;
        return;
    }
    statusText = "Quit cancelled";
    draw(false);
}

void Flows::drawQuitPrompt() {
    const float s = metrics.scale;
    auto R = [s](double k) { return scaled(k, s); };
    const int w = std::min(R(580), windowWidth - R(24));
    const int h = std::min(R(180), windowHeight - R(24));
    if (w < R(260) || h < R(132)) return;  // too small to paint; the last rectangles stay
    const int x = (windowWidth - w) / 2;
    const int y = (windowHeight - h) / 2;
    quitPromptRect = Rect{x, y, w, h};
    fill(quitPromptRect, panelPixel);
    stroke(quitPromptRect, highlightPixel);
    textRect(Rect{x + R(18), y + R(13), w - R(36), R(29)}, quitPromptTab ? "Close drawing" : "Unsaved drawings",
             textPixel, false, 0, 0.0f, true);
    std::size_t unsaved = 0;
    for (const ov::DocumentTabRecord& record : sessions.tabs.records)
        if (record.modified()) ++unsaved;
    textRect(Rect{x + R(18), y + R(49), w - R(36), R(38)},
             quitPromptTab ? std::string("Save changes to this drawing before closing?")
                           : std::to_string(unsaved) + " document(s) have unsaved changes. Save all, discard, or stay?",
             mutedPixel, true, 0, 0.0f);
    const int by = y + h - R(47);
    const int bw = std::max(R(68), (w - R(58)) / 3);
    const char* labels[3] = {quitPromptTab ? "SAVE (S)" : "SAVE ALL (S)", "DISCARD (D)", "CANCEL (Esc)"};
    for (int i = 0; i < 3; ++i) {
        const Rect b{x + R(12) + i * (bw + R(7)), by, bw, R(32)};
        quitPromptButtons[static_cast<std::size_t>(i)] = b;
        fill(b, i == 1 ? controlPixel : rgbPixel(palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)]));
        stroke(b, borderColor());
        textRect(b, labels[i], textPixel, true, 1, 0.0f);
    }
}
