// The command line box at the bottom of the window: what mode the line is in, the runtime's prompt, the last
// command chosen from a list, the status text, the input field, and the suggestion popup above the box.

#include <algorithm>
#include <string>
#include <vector>

#include "app/chrome/chrome.h"
#include "app/commands/command_index.h"

using ov::app::Chrome;

namespace {

// The popup's colours are fixed: the same in every theme.
constexpr std::uint32_t kPopupFill = 0xFBF9F4;
constexpr std::uint32_t kPopupOutline = 0x4F9B84;
constexpr std::uint32_t kStripe = 0xF7F5EF;
constexpr std::uint32_t kWord = 0x124337;
constexpr std::uint32_t kSeparator = 0xD8D4CA;

}  // namespace

void Chrome::drawCommand() {
    chromeState.suggestionRows.clear();
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const Rect c = host.layout().commandLine;
    const Rect field = host.layout().commandInput;
    const unsigned long softAccent =
        painter.rgbPixel(paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)]);

    painter.fill(Rect{c.x + L(2), c.y + L(4), c.width, c.height}, paintState.controlPixel);
    painter.fill(c, paintState.panelPixel);
    painter.stroke(c, painter.borderColor());

    const bool renaming = panelsState.layerRenameId != 0;
    const bool running = !host.runtime.activeCommand.empty();
    const std::string mode = renaming ? "LAYER RENAME" : running ? host.runtime.activeCommand : "READY";
    painter.textRect(Rect{c.x + L(14), c.y + L(3), L(222), L(25)}, mode,
                     running && !renaming ? paintState.accentPixel : paintState.mutedPixel, true, 0, 5.0f);
    // The prompt follows the label on its row: the row below belongs to the input field from L(118) on,
    // which left a prompt only its first few words.
    const int promptX = c.x + L(14) + L(222) + L(8);
    const std::string prompt = commands.commandLinePrompt();
    // A status longer than its place takes the free part of the row left of it, up to the prompt's text (or
    // the chosen command's mark), so that a message is read whole rather than cut off.
    const bool chosen = !commandLineState.lastChosenCommand.empty();
    const int statusRight = c.x + c.width - L(14);
    const int statusNeed = painter.textW(host.statusText, true) + 2 * L(5) + L(2);
    const int leftmost =
        chosen ? c.x + c.width - L(430)
               : std::min(c.x + c.width - L(430), promptX + painter.textW(prompt, true) + 2 * L(5) + L(8));
    const int statusX = std::max(leftmost, std::min(c.x + c.width - L(430), statusRight - statusNeed));
    const int promptRight = (chosen ? c.x + c.width - L(660) : statusX) - L(8);
    painter.textRect(Rect{promptX, c.y + L(3), std::max(0, promptRight - promptX), L(25)}, prompt,
                     paintState.mutedPixel, true, 0, 5.0f);
    if (chosen)
        painter.textRect(Rect{c.x + c.width - L(660), c.y + L(3), L(218), L(25)},
                         "↳ " + commandLineState.lastChosenCommand, paintState.accentPixel, true, 2, 5.0f, true);
    painter.textRect(Rect{statusX, c.y + L(3), statusRight - statusX, L(25)}, host.statusText, paintState.mutedPixel,
                     true, 2, 5.0f);

    const int role = host.runtime.inputRole();
    if (role == 1 || role == 2 || renaming) {
        painter.fill(field, softAccent);
        if (renaming) painter.stroke(c, paintState.accentPixel);
    } else {
        painter.fill(field, paintState.controlPixel);
    }
    painter.drawTextEditor(field, commandLineState.commandText, commands.commandLineEdit(), 0,
                           commandLineState.commandText.size());

    if (!commandLineState.commandIndexEnabled || commandLineState.commandText.empty() || running) return;
    const std::vector<ov::ui_common::CommandSuggestion> found =
        ov::ui_common::commandSuggestions(commandLineState.commandText, 5);
    if (found.empty()) return;
    const int n = static_cast<int>(found.size());
    const int w = L(230), rh = L(23), pad = L(5);
    const int h = rh * n + 2 * pad;
    const Rect popup{field.x, c.y - L(5) - h, w, h};
    painter.fillPlain(popup, painter.rgbPixel(kPopupFill));
    painter.stroke(popup, painter.rgbPixel(kPopupOutline));
    for (int i = 0; i < n; ++i) {
        const int y = popup.y + pad + i * rh;
        const Rect row{field.x + L(3), y, w - L(6), rh};
        const std::string& word = found[static_cast<std::size_t>(i)].command;
        chromeState.suggestionRows.push_back({row, word});
        const bool hovered = host.pointerInside && host.lastPointerX >= row.x && host.lastPointerX <= row.right() &&
                             host.lastPointerY >= y && host.lastPointerY <= y + rh;
        if (hovered)
            painter.fillPlain(row, softAccent);
        else if (i == 1 || i == 3)
            painter.fillPlain(row, painter.rgbPixel(kStripe));
        painter.textRect(Rect{row.x + L(7), y, row.width - L(14), rh}, word,
                         painter.rgbPixel(hovered ? kPopupOutline : kWord), true, 0, 5.0f, hovered);
        if (i + 1 < n)
            painter.fillPlain(Rect{row.x + L(5), y + rh - 1, row.width - L(10), 1}, painter.rgbPixel(kSeparator));
    }
}

const ov::app::ChromeState::CommandRowHit* Chrome::commandRowAt(int x, int y) const {
    for (const ChromeState::CommandRowHit& hit : chromeState.suggestionRows)
        if (x >= hit.row.x && x <= hit.row.right() && y >= hit.row.y && y <= hit.row.bottom()) return &hit;
    return nullptr;
}

bool Chrome::commandRowPress(int x, int y) {
    const ChromeState::CommandRowHit* hit = commandRowAt(x, y);
    if (!hit) return false;
    const std::string word = hit->command;  // the choice repaints, which rewrites the rows
    commands.chooseCommandEntry(word);
    return true;
}
