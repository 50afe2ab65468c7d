// ISO paper sizes, the fit of an extent on them, the typed scale, the scale stepper and the print box.

#include "app/print/print_setup.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ov::ui_common {

namespace {

// Short and long sides of A0 .. A4 in millimetres.
constexpr double kSides[5][2] = {{841, 1189}, {594, 841}, {420, 594}, {297, 420}, {210, 297}};

// Row of the paper in kSides and kLabels. A value past the last size is capped at 4, so 7 reads as
// A4.
int paperIndex(PrintPaperSize paper) { return std::min(static_cast<int>(paper), 4); }

struct Sheet {
    double width = 0.0, height = 0.0;
};

// Width and height in millimetres as the page lies: portrait takes the short side as width and
// landscape swaps them, so A3 gives 297 x 420 or 420 x 297.
Sheet orientedSheet(const PrintSetupModel& setup) {
    const int i = paperIndex(setup.paper);
    return setup.landscape ? Sheet{kSides[i][1], kSides[i][0]} : Sheet{kSides[i][0], kSides[i][1]};
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text and must not outlive it. Spaces and tabs go; a line
// break stays and makes the scale parser refuse the input.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string paperLabel(PrintPaperSize paper) {
    static const char* const kLabels[5] = {"A0", "A1", "A2", "A3", "A4"};
    return kLabels[paperIndex(paper)];
}

double paperShortSideMm(PrintPaperSize paper) { return kSides[paperIndex(paper)][0]; }
double paperLongSideMm(PrintPaperSize paper) { return kSides[paperIndex(paper)][1]; }

// NaN, infinity and anything up to 1e-9, zero and negatives included, become 100; the rest is held
// within 1e-6 .. 1e9. So 1e-8 gives 1e-6 and 5e9 gives 1e9.
double sanitizedPlotDenominator(double denominator) {
    if (!std::isfinite(denominator) || !(denominator > 1e-9)) return 100.0;
    return std::min(std::max(denominator, 1e-6), 1e9);
}

// Accepts "50", "1:50" or "1: 2.5". On false the denominator keeps its old value; a number out of
// range is refused here, not clamped as in sanitizedPlotDenominator.
bool parsePlotScaleDenominator(std::string_view text, double& denominator) {
    std::string_view s = trimBlanks(text);
    if (s.empty()) return false;
    if (s.size() > 1 && s.substr(0, 2) == "1:") {
        s = trimBlanks(s.substr(2));
        if (s.empty()) return false;
    }
    // Digits with at most one decimal point and at least one digit; nothing else.
    bool point = false, digit = false;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A lone point passes the loop and is refused here.
    if (!digit) return false;
    // from_chars reads the point whatever the locale.
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < 1e-6 || value > 1e9)
        return false;
    denominator = value;
    return true;
}

// Only the sign of the direction counts, and zero changes nothing. Paper stops at A0 and A4
// instead of wrapping; orientation flips for either sign.
void PrintSetupModel::step(PrintFlapField field, int direction) {
    if (direction == 0) return;
    switch (field) {
        case PrintFlapField::Paper: {
            const int next = std::clamp(paperIndex(paper) + (direction > 0 ? 1 : -1), 0, 4);
            paper = static_cast<PrintPaperSize>(next);
            return;
        }
        case PrintFlapField::Scale: {
            // A step leaves fit mode and starts from the stored scale, not from the fitted one.
            fixedScale = true;
            const double s = sanitizedPlotDenominator(scaleDenominator);
            if (direction > 0) {
                // Relies on the table rising: the first entry above s wins, and with none above it
                // the last entry stands. The 1e-12 keeps a scale equal to an entry from choosing
                // that entry again.
                double next = kPrintScaleDenominators.back();
                for (const double d : kPrintScaleDenominators)
                    if (d > s + 1e-12) {
                        next = d;
                        break;
                    }
                scaleDenominator = next;
            } else {
                // No break here: the last entry below s wins, and with none below it the first
                // entry stands.
                double next = kPrintScaleDenominators.front();
                for (const double d : kPrintScaleDenominators)
                    if (d < s - 1e-12) next = d;
                scaleDenominator = next;
            }
            return;
        }
        case PrintFlapField::Orientation: landscape = !landscape; return;
    }
}

// The anchor becomes the box's minimum corner. A3 landscape with 10 mm margins at 1:100 prints 400
// x 277 mm, so the box spans 40000 x 27700 drawing units. A refusal clears placed but leaves
// anchor and bounds as they were.
bool PrintRegionModel::placePrintableFromAnchor(ov::Vec2 at, const PrintSetupModel& setup) {
    auto fail = [this] {
        placed = false;
        return false;
    };
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) return fail();
    const Sheet sheet = orientedSheet(setup);
    const double margin = std::isnan(setup.marginMm) || setup.marginMm < 0.0 ? 0.0 : setup.marginMm;
    // Margins that use up the sheet, even infinite ones, leave 1 mm, so the box keeps a positive
    // size.
    const double printableW = std::max(1.0, sheet.width - 2.0 * margin);
    const double printableH = std::max(1.0, sheet.height - 2.0 * margin);
    const double s = sanitizedPlotDenominator(setup.scaleDenominator);
    const double worldW = printableW * s, worldH = printableH * s;
    if (!std::isfinite(worldW) || !std::isfinite(worldH) || !(worldW > 0.0) || !(worldH > 0.0)) return fail();
    const double maxX = at.x + worldW, maxY = at.y + worldH;
    // A finite size can still vanish in rounding: 40000 added to 1e22 changes nothing, and such a
    // box is refused.
    if (!std::isfinite(maxX) || !std::isfinite(maxY) || !(maxX > at.x) || !(maxY > at.y)) return fail();
    if (!(maxX - at.x > 1e-8) || !(maxY - at.y > 1e-8)) return fail();
    anchor = at;
    bounds = ov::Aabb2{at.x, at.y, maxX, maxY};
    placed = true;
    return true;
}

PrintSetupAnalysis analyzePrintSetup(const ov::Aabb2& extent, const PrintSetupModel& setup) {
    PrintSetupAnalysis out;
    const Sheet sheet = orientedSheet(setup);
    out.paperWidthMm = sheet.width;
    out.paperHeightMm = sheet.height;
    const double margin = std::isnan(setup.marginMm) ? 0.0 : std::clamp(setup.marginMm, 0.0, 100.0);
    out.printableWidthMm = std::max(1.0, out.paperWidthMm - 2.0 * margin);
    out.printableHeightMm = std::max(1.0, out.paperHeightMm - 2.0 * margin);
    if (extent.empty()) {
        out.fitDenominator = 1.0;
    } else {
        const double w = std::max(1e-9, extent.maxX - extent.minX);
        const double h = std::max(1e-9, extent.maxY - extent.minY);
        // The tighter side decides. An extent of 42000 x 20000 on 400 x 277 mm needs 105 and about
        // 72.2, so 105 fits both.
        const double fit = std::max(w / out.printableWidthMm, h / out.printableHeightMm);
        out.fitDenominator = fit > 1e-9 ? fit : 1e-9;
    }
    // The fit is passed on as computed; only a fixed scale goes through the sanitizer.
    out.scaleDenominator = setup.fixedScale ? sanitizedPlotDenominator(setup.scaleDenominator) : out.fitDenominator;
    return out;
}

}  // namespace ov::ui_common
