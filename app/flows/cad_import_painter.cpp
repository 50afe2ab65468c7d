// The background CAD import on the canvas: the progress panel at its lower left while an import runs, and the
// completion notice at its lower right once an import or a batch has ended. Each painter empties its hit
// rectangles first, so they always describe the last painted frame.

#include <algorithm>
#include <cmath>
#include <string>

#include "app/flows/flows.h"

using ov::app::Flows;

namespace {

constexpr std::uint32_t kDimGrey = 0x6C7471;

}  // namespace

void Flows::drawCadImportProgress() {
    // 1-3.
    flowsState.cadClearQueueRect = Rect{};
    if (!flowsState.cadImportActive || !flowsState.cadImportProgress) return;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const Rect c = host.layout().canvas;
    if (c.width < L(260)) return;
    // 4.
    const int width = std::min(L(410), c.width - L(28));
    const int left = c.x + L(14);
    const int top = c.y + c.height - L(89);
    const Rect panel{left, top, width, L(77)};
    painter.fill(panel, paintState.panelPixel);
    painter.stroke(panel, paintState.accentPixel);
    // 5-7.
    double fraction = flowsState.cadImportProgress->fraction.load(std::memory_order_relaxed);
    const std::string message = flowsState.cadImportProgress->messageCopy();
    std::string name = flowsState.cadImportCurrent ? flowsState.cadImportCurrent->filename().string() : std::string();
    if (name.empty()) name = "CAD";
    // The title names the format being read: a DXF is no DWG.
    const bool dxf =
        flowsState.cadImportCurrent && ov::linux_ui::lowerFileExtension(*flowsState.cadImportCurrent) == ".dxf";
    const std::uint64_t position = flowsState.cadBatchFinished + 1;
    const std::string title = (dxf ? "DXF IN " : "DWG IN ") + std::to_string(position) + "/" +
                              std::to_string(position + flowsState.cadImportQueue.size()) + "  " + name;
    painter.textRect(Rect{left + L(9), top + L(4), width - L(18), L(23)}, title, paintState.textPixel, true, 0, 0.89f);
    // 8-9. A value that is not a number counts as nothing done.
    fraction = fraction > 0.0 ? std::min(fraction, 1.0) : 0.0;
    const int percent = static_cast<int>(fraction * 100.0);
    painter.textRect(Rect{left + L(9), top + L(26), width - L(18), L(21)},
                     message + "  " + std::to_string(percent) + "%", paintState.mutedPixel, true, 0, 0.84f);
    // 10.
    const Rect track{left + L(9), top + L(54), width - L(18), L(9)};
    painter.fill(track, paintState.controlPixel);
    if (fraction > 0.0) {
        const int filled = static_cast<int>(std::lround(track.width * fraction));
        if (filled > 0) painter.fill(Rect{track.x, track.y, filled, track.height}, paintState.accentPixel);
    }
    // 11.
    if (flowsState.cadImportQueue.empty() || width <= L(280)) return;
    const Rect button{left + width - L(123), top + L(26), L(113), L(24)};
    flowsState.cadClearQueueRect = button;
    const bool hovered = host.pointerInside && host.lastPointerX >= button.x && host.lastPointerX <= button.right() &&
                         host.lastPointerY >= button.y && host.lastPointerY <= button.bottom();
    painter.fill(button, hovered ? paintState.surfacePixel : paintState.controlPixel);
    painter.stroke(button, hovered ? paintState.accentPixel : painter.borderColor());
    painter.textRect(button, "CLEAR QUEUE (" + std::to_string(flowsState.cadImportQueue.size()) + ")",
                     paintState.textPixel, true, 1, 0.82f);
}

void Flows::drawCadImportNotice() {
    // 1-2.
    flowsState.cadNoticeRect = flowsState.cadNoticeOpenRect = flowsState.cadNoticeCloseRect = Rect{};
    if (!flowsState.cadNoticeVisible) return;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const Rect c = host.layout().canvas;
    if (c.width < L(200) || c.height < L(110)) return;
    // 3. Taller than its two buttons and title need: the summary takes two lines, and a third says that
    // typed keys wait for the card.
    const int m = L(14);
    const int width = std::min(L(320), c.width - 2 * m);
    const int height = std::min(L(146), c.height - 2 * m);
    const int left = c.x + c.width - width - m;
    const int top = c.y + c.height - height - m;
    const bool succeeded = flowsState.cadNoticeSucceeded;
    const unsigned long tone = succeeded ? paintState.accentPixel : paintState.highlightPixel;
    flowsState.cadNoticeRect = Rect{left, top, width, height};
    painter.fill(flowsState.cadNoticeRect, paintState.panelPixel);
    painter.stroke(flowsState.cadNoticeRect, tone);
    // 4-5.
    painter.textRect(Rect{left + L(12), top + L(5), width - L(24), L(26)},
                     succeeded ? "CAD import completed" : "CAD import failed", tone, true, 0, 1.0f, true);
    painter.textRect(Rect{left + L(12), top + L(28), width - L(24), L(22)}, flowsState.cadNoticeText,
                     paintState.textPixel, true, 0, 0.86f);
    painter.textRect(Rect{left + L(12), top + L(50), width - L(24), L(22)}, flowsState.cadNoticeDetail,
                     paintState.mutedPixel, true, 0, 0.86f);
    // While the card is up the keyboard is its: a typed command would vanish without this line.
    painter.textRect(Rect{left + L(12), top + L(76), width - L(24), L(22)}, "Typed keys wait: Esc or Close to go on",
                     tone, true, 0, 0.86f);
    // 6-7.
    const int gap = L(8);
    const int button = (width - L(24) - gap) / 2;
    const int buttonTop = top + height - L(35);
    flowsState.cadNoticeOpenRect = Rect{left + L(12), buttonTop, button, L(26)};
    flowsState.cadNoticeCloseRect = Rect{left + L(12) + button + gap, buttonTop, button, L(26)};
    for (const Rect& r : {flowsState.cadNoticeOpenRect, flowsState.cadNoticeCloseRect}) {
        if (r.empty()) continue;
        painter.fill(r, paintState.controlPixel);
        painter.stroke(r, painter.borderColor());
    }
    const bool report = !flowsState.cadNoticeReportPath.empty();
    // Without a report the button reads in the fixed dim grey, which no theme changes.
    painter.textRect(flowsState.cadNoticeOpenRect, report ? "Open report" : "Report unavailable",
                     report ? paintState.textPixel : painter.rgbPixel(kDimGrey), true, 1, 0.9f);
    painter.textRect(flowsState.cadNoticeCloseRect, "Close", paintState.textPixel, true, 1, 0.9f);
}
