// ui_settings.ini text on arbitrary bytes. Every read must leave a record inside the clamps, and a record
// written and read back must come back as written.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/kit/ui_settings.h"

namespace {

bool inside(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ov::ui_common::DisplayUiSettings s;
    ov::linux_ui::applyUiSettingsText(text, s);
    if (s.monitor < 0 || s.monitor > 63 || s.resolutionWidth < 0 || s.resolutionWidth > 32768 ||
        s.resolutionHeight < 0 || s.resolutionHeight > 32768)
        std::abort();
    if (s.renderScale != 1.0f || !inside(s.uiSize, 0.70f, 1.55f) || !inside(s.buttonScale, 0.70f, 1.60f) ||
        !inside(s.uiSpacing, 0.65f, 1.75f) || !inside(s.fontSize, 0.75f, 1.60f) || !inside(s.textTracking, -1.0f, 4.0f))
        std::abort();
    // Six significant digits survive the round trip of every clamped value to within a float's step there.
    ov::ui_common::DisplayUiSettings back;
    ov::linux_ui::applyUiSettingsText(ov::linux_ui::uiSettingsText(s), back);
    auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-5f * std::fmax(1.0f, std::fabs(a)); };
    if (back.monitor != s.monitor || back.resolutionWidth != s.resolutionWidth ||
        back.resolutionHeight != s.resolutionHeight || back.autoDetect != s.autoDetect ||
        !near(back.uiSize, s.uiSize) || !near(back.buttonScale, s.buttonScale) || !near(back.uiSpacing, s.uiSpacing) ||
        !near(back.fontSize, s.fontSize) || !near(back.textTracking, s.textTracking))
        std::abort();
    return 0;
}
