#pragma once
// The plot-style editor's working table: a private copy of a 256-pen plot style table with the ACI number
// being edited, its four presets, the colour of an ACI number, the reading of ACI selections such as
// "1-7,10,25-30", and the eight typed fields of one pen. Plain values; the drawing's own table changes only
// when the copy is saved.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/print/print_setup.h"
#include "core/drawing/plot_style_table.h"

namespace ov::ui_common {

// The preset buttons; any other value behaves like Color.
enum class CtbPreset : std::int32_t { Color = 0, Mono = 1, Gray = 2, Tech = 3 };

struct CtbEditSession {
    ov::PlotStyleTable table;
    std::int32_t selectedAci = 1;  // always 1..255

    // The table becomes the default one (name and flag too) changed as the preset says on ACI 1..255;
    // the selected ACI is kept.
    void setPreset(CtbPreset preset);
    // The pen being edited.
    ov::PlotStyleEntry& selected() { return table.entries[static_cast<std::size_t>(selectedAci)]; }
    const ov::PlotStyleEntry& selected() const { return table.entries[static_cast<std::size_t>(selectedAci)]; }
};

// The display colour 0xRRGGBB of an ACI number: the common palette for 1..9 and 250..255, the HSV rule for
// 10..249, white for everything else (7 and 0 included).
std::uint32_t ctbAciRgb(std::int32_t aci);

// The ACI numbers a selection names (each 1..255, no repeats, in order of first mention) replace `out`;
// false with the reason in `error` (when given) and `out` untouched when the text does not read.
bool parseCtbAciRange(std::string_view text, std::vector<std::uint8_t>& out, std::string* error = nullptr);

// The typed fields of the selected pen: 1 RGB HEX, 2 LINEWEIGHT mm, 3 SCREENING %, 4 COPY TO ACI, 5 LINETYPE,
// 6 END STYLE, 7 JOIN STYLE, 8 FILL STYLE.
inline constexpr int kCtbFieldCount = 8;
inline constexpr std::array<const char*, kCtbFieldCount> kCtbFieldLabels{
    "RGB HEX", "LINEWEIGHT mm", "SCREENING %", "COPY TO ACI", "LINETYPE", "END STYLE", "JOIN STYLE", "FILL STYLE"};
// The value a field shows, and the text placed in its buffer when typing into it starts; empty for other
// field numbers.
std::string ctbFieldShown(const ov::PlotStyleEntry& pen, int field);
std::string ctbFieldEditText(const ov::PlotStyleEntry& pen, int field);
// Applies typed text to the selected pen (COPY TO ACI: copies the whole pen to the listed ACI numbers).
// Empty on success; otherwise the reason (the ACI selection's message, "Source ACI must be 1..255." or
// "Invalid field value or range") and nothing changed.
std::string applyCtbField(CtbEditSession& session, int field, const std::string& text);

}  // namespace ov::ui_common
