#pragma once
// The binder panel's geometry, free of X11: the nine buttons over the drawing canvas, the information line,
// the sheet rows and the two paging buttons, the hit test over them, and which sheet row comes first so the
// selected sheet stays in view. Most lengths are plain pixels; the title and the information line follow the
// UI scale.

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/versions/orvagit_ui.h"

namespace ov::ui_common::orvagit::binder_ui {

enum class Control : std::int32_t {
    None = 0,
    PinActive = 1,
    MoveUp = 2,
    MoveDown = 3,
    Remove = 4,
    Seal = 5,
    LoadLatest = 6,
    ClearDraft = 7,
    ExportLatest = 8,
    PinAll = 9,
    PreviousPage = 10,
    NextPage = 11,
    SelectSheet = 12,
};

// The nine grid buttons in button order (button j: grid row j / 4, column j mod 4) and their labels.
inline constexpr std::array<Control, 9> kControls{Control::PinActive,  Control::MoveUp,       Control::MoveDown,
                                                  Control::Remove,     Control::Seal,         Control::LoadLatest,
                                                  Control::ClearDraft, Control::ExportLatest, Control::PinAll};
inline constexpr std::array<const char*, 9> kLabels{"Pin active",  "Move up",       "Move down",
                                                    "Remove",      "Seal...",       "Load latest",
                                                    "Clear draft", "Export latest", "Pin all from HEAD"};

inline constexpr std::uint32_t kPanelText = 0xF4F5FA;
inline constexpr std::uint32_t kPinFill = 0x365947;  // "Pin active" and the selected row
inline constexpr std::uint32_t kButtonFill = 0x687391;

struct Hit {
    Control control = Control::None;
    std::size_t sheet = 0;  // the sheet of SelectSheet, else 0
    friend bool operator==(const Hit&, const Hit&) = default;
};

// Sheet rows that fit a panel this high: min(12, (h − 314) / 38), none below 277 (rows show from 352 on).
std::size_t visibleRows(std::int32_t height);

Rect titleRect(const Rect& panel, float scale);
Rect infoRect(const Rect& panel, float scale);
// Button j (0..8) of the grid, wide (w ≥ 500) or narrow.
Rect buttonRect(const Rect& panel, std::size_t j);
// Sheet row k from the top of the list.
Rect rowRect(const Rect& panel, std::size_t k);
Rect previousRect(const Rect& panel);
Rect nextRect(const Rect& panel);

// The control under (x, y) with n draft sheets and the first row showing sheet `first`.
Hit hit(const Rect& panel, int x, int y, std::size_t n, std::size_t first);

// The first row the painter shows: kept while the rows left below it are filled, else pulled back.
std::size_t clampFirstRow(std::size_t n, std::size_t rows, std::size_t first);
// The first row after a control: the selected sheet (clamped to the draft) scrolled into view.
std::size_t refitFirstRow(std::size_t n, std::size_t rows, std::size_t selected, std::size_t first);

}  // namespace ov::ui_common::orvagit::binder_ui
