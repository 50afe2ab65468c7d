#pragma once
// Where a tool card's flyout and its buttons go: plain arithmetic over the window layout and the display
// settings, free of X11, so the painter, the hit tests and the tests share one answer.

#include <cstdint>
#include <vector>

#include "app/commands/tool_commands.h"
#include "app/kit/window_layout.h"

namespace ov::ui_common {

// The rows of kCommands a card's flyout shows, in table order; the Tools card leaves GRID and $REFRESH out
// (the view dock has them). Empty for a position outside 0..8.
std::vector<const ToolCommand*> cardFlyoutRows(std::int32_t card);

// What the flyout is laid out against: the card's rectangle, the dock band's height, the bottom of the work
// area, the UI scale and the display settings' button scale and spacing.
struct CardFlyoutFrame {
    Rect card;
    std::int32_t band = 0;
    std::int32_t workBottom = 0;
    float scale = 1.0f;
    float buttonScale = 1.0f;
    float uiSpacing = 1.0f;
};

struct CardFlyoutGeometry {
    std::vector<ButtonRect> items;  // moved up by the scroll
    Rect box;
    Rect viewport;  // below the title, inside the padding: only buttons wholly in it show and are hit
    std::int32_t scroll = 0;
    std::int32_t maxScroll = 0;
};

// The flyout of the card at this position, scrolled by the offset clamped to 0..maximum; empty for a position
// outside 0..8.
CardFlyoutGeometry layoutCardFlyout(std::int32_t card, const CardFlyoutFrame& frame, std::int32_t scroll);

}  // namespace ov::ui_common
