// A typed 1:N scale on arbitrary bytes: an accepted text gives a finite denominator within 1e-6 to 1e9 and
// only digits, one point and an optional "1:" in it; a refused one leaves the denominator alone. The print
// box placed at that scale from an anchor in the data is either finite and grows from the anchor, or refused.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/print/print_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ui = ov::ui_common;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    double n = -1.0;
    if (!ui::parsePlotScaleDenominator(text, n)) {
        if (n != -1.0) std::abort();
    } else {
        if (!std::isfinite(n) || n < 1e-6 || n > 1e9) std::abort();
        if (text.find_first_of("eE+-") != std::string_view::npos) std::abort();
    }
    ui::PrintSetupModel setup;
    setup.scaleDenominator = n;
    if (size >= 17) {
        std::memcpy(&setup.marginMm, data + size - 17, sizeof(double));
        setup.paper = static_cast<ui::PrintPaperSize>(data[size - 9]);
        setup.landscape = (data[size - 9] & 0x80) != 0;
    }
    ov::Vec2 anchor{0.0, 0.0};
    if (size >= 8) std::memcpy(&anchor.x, data + size - 8, sizeof(double));
    ui::PrintRegionModel region;
    if (region.placePrintableFromAnchor(anchor, setup)) {
        const ov::Aabb2& b = region.bounds;
        if (!region.present() || b.minX != anchor.x || !(b.maxX > b.minX) || !(b.maxY > b.minY) ||
            !std::isfinite(b.maxX) || !std::isfinite(b.maxY))
            std::abort();
    } else if (region.placed) {
        std::abort();
    }
    const ui::PrintSetupAnalysis a = ui::analyzePrintSetup(region.bounds, setup);
    if (!(a.printableWidthMm >= 1.0) || !(a.printableHeightMm >= 1.0) || !(a.fitDenominator > 0.0)) std::abort();
    setup.step(ui::PrintFlapField::Scale, size % 2 ? 1 : -1);
    bool standard = false;
    for (const double d : ui::kPrintScaleDenominators) standard = standard || d == setup.scaleDenominator;
    if (!standard) std::abort();
    return 0;
}
