#pragma once
// Where the document tab strip puts its tabs: which of the open tabs fit between two edges, where each one
// and the "+" and "..." buttons lie. Pure arithmetic on pixel floats, free of X11.

#include <cstdint>
#include <string>
#include <vector>

namespace ov::ui_common::document_tabs {

// One tab placed on the strip: its position in the session's tab list and its left and right edges.
struct VisibleTab {
    std::uint64_t index = 0;
    float x0 = 0.0f;
    float x1 = 0.0f;

    friend bool operator==(const VisibleTab&, const VisibleTab&) = default;
};

// A button's left and right edges; both zero when there is no button.
struct Span {
    float x0 = 0.0f;
    float x1 = 0.0f;

    friend bool operator==(const Span&, const Span&) = default;
};

struct Layout {
    std::vector<VisibleTab> visible;  // left to right
    Span addButton;                   // "+"
    Span overflowButton;              // "...", only when some tabs are left out
    bool overflow = false;
    std::uint64_t hiddenCount = 0;
};

// The tabs shown between left and right, the active one always among them (the last shown when the strip
// has to scroll), "+" after the last tab and "..." at the right end when not all fit. An empty layout for no
// tabs, for left not below right and for lengths that are not finite or, for the maxima, not positive.
Layout layout(std::uint64_t tabCount, std::uint64_t activeIndex, float left, float right, float maxTabWidth,
              float maxAddWidth, float maxGap);

// A tab's title as the strip shows it: beyond 21 bytes, its longest beginning of at most 18 bytes that ends
// on a UTF-8 character boundary, and "...".
std::string stripTitle(const std::string& title);

}  // namespace ov::ui_common::document_tabs
