// Chrome buttons run on the release, not the press, so a press dragged off the button runs nothing.

#include <string>

#include "app/chrome/chrome.h"

using ov::app::Chrome;

void Chrome::arm(const ButtonRect& button) {
    chromeState.armedCommand = button.command;
    chromeState.armedRect = button.rect;
    host.draw(true);
}

bool Chrome::releaseArmed(int x, int y) {
    if (chromeState.armedCommand.empty()) return false;
    const std::string command = chromeState.armedCommand;
    const Rect rect = chromeState.armedRect;
    chromeState.armedCommand.clear();
    chromeState.armedRect = Rect{};
    if (painter.controlHit(rect, x, y))
        commands.invoke(command);
    else
        host.draw(true);
    return true;
}
