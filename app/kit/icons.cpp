/*
 * Answers two lookups from constant tables: an icon kind gives its stroke and circle spans, and a
 * command word gives its icon kind. A tool button's word passes through the second lookup, and the
 * resulting kind through the first when the icon is painted. The two meet at IconKind::None, which
 * stands for an unknown word in one and yields empty geometry in the other, so a caller can chain
 * them without a check between. Neither keeps state or allocates, so there is no order of calls to
 * respect.
 */
#include "app/kit/icons.h"

#include <array>

namespace ov::ui_common {

// Indexes a table by the enumerator's value, so Rotate, which is 8, takes the ninth row: 24 floats
// for six strokes and 3 floats for one circle. The result is a small pair of spans returned by
// value; they point into the constant arrays of the header, which live as long as the program, so
// a caller may keep them.
IconGeometry iconGeometry(IconKind kind) {
    // The rows must stand in the order of IconKind, because nothing but position ties a row to its
    // kind; the names at the right are only comments. Two swapped rows still compile and exchange
    // two icons. A row too many is refused by the compiler, while a row left out at the end
    // compiles and leaves the last kind with empty spans. An empty pair of braces means that the
    // kind has no strokes, or no circles.
    static constexpr std::array<IconGeometry, kIconKindCount> kTables{{
        {std::span<const float>(kSelect), {}},                                      // Select
        {std::span<const float>(kLine), {}},                                        // Line
        {std::span<const float>(kPolyline), {}},                                    // Polyline
        {std::span<const float>(kRect), {}},                                        // Rect
        {{}, std::span<const float>(kCircle)},                                      // Circle
        {std::span<const float>(kArc), {}},                                         // Arc
        {std::span<const float>(kCurve), {}},                                       // Curve
        {std::span<const float>(kMove), {}},                                        // Move
        {std::span<const float>(kRotate), std::span<const float>(kRotateC)},        // Rotate
        {std::span<const float>(kScale), {}},                                       // Scale
        {std::span<const float>(kMirror), {}},                                      // Mirror
        {std::span<const float>(kTrim), {}},                                        // Trim
        {std::span<const float>(kOffset), {}},                                      // Offset
        {std::span<const float>(kFillet), {}},                                      // Fillet
        {std::span<const float>(kChamfer), {}},                                     // Chamfer
        {std::span<const float>(kStretch), {}},                                     // Stretch
        {std::span<const float>(kArray), {}},                                       // Array
        {std::span<const float>(kSurface), {}},                                     // Surface
        {std::span<const float>(kHatch), {}},                                       // Hatch
        {std::span<const float>(kMeasure), {}},                                     // Measure
        {std::span<const float>(kDimension), {}},                                   // Dimension
        {std::span<const float>(kArea), {}},                                        // Area
        {std::span<const float>(kLayer), {}},                                       // Layer
        {std::span<const float>(kOutput), {}},                                      // Output
        {std::span<const float>(kTools), {}},                                       // Tools
        {{}, std::span<const float>(kVisibleC)},                                    // Visible
        {std::span<const float>(kFreeze), {}},                                      // Freeze
        {std::span<const float>(kFreezeOff), std::span<const float>(kFreezeOffC)},  // FreezeOff
        {std::span<const float>(kLock), std::span<const float>(kLockC)},            // Lock
        {std::span<const float>(kLockOpen), std::span<const float>(kLockOpenC)},    // LockOpen
        {{}, std::span<const float>(kColorC)},                                      // Color
        {std::span<const float>(kPlot), {}},                                        // Plot
        {std::span<const float>(kCurrent), {}},                                     // Current
        {std::span<const float>(kSave), {}},                                        // Save
        {std::span<const float>(kShare), std::span<const float>(kShareC)},          // Share
        {std::span<const float>(kFolder), {}},                                      // Folder
        {std::span<const float>(kSettings), std::span<const float>(kSettingsC)},    // Settings
        {std::span<const float>(kGrid), {}},                                        // Grid
        {std::span<const float>(kRefresh), std::span<const float>(kRefreshC)},      // Refresh
        {std::span<const float>(kDelete), {}},                                      // Delete
        {std::span<const float>(kJoin), {}},                                        // Join
        {std::span<const float>(kImport), {}},                                      // Import
        {std::span<const float>(kExport), {}},                                      // Export
        {std::span<const float>(kPdf), {}},                                         // Pdf
        {std::span<const float>(kDwg), {}},                                         // Dwg
        {std::span<const float>(kThreeDm), {}},                                     // ThreeDm
        {std::span<const float>(kGumball), std::span<const float>(kGumballC)},      // Gumball
        {std::span<const float>(kSun), std::span<const float>(kSunC)},              // Sun
        {std::span<const float>(kMultiView), {}},                                   // MultiView
        {std::span<const float>(kImage), std::span<const float>(kImageC)},          // Image
    }};
    // The enum's underlying type is unsigned, so one upper bound is enough. Image is 49 and takes
    // the last row; None is 50, fails the test and gets two empty spans, as would any larger value
    // cast to the enum.
    const auto index = static_cast<std::size_t>(kind);
    return index < kTables.size() ? kTables[index] : IconGeometry{};
}

// Walks the rows from the top and compares whole words. The dollar sign is part of the word:
// "$SELECT" finds the Select icon, while "SELECT" and "$select" find nothing. The view is only
// read during the call, so the caller's text need not outlive it.
IconKind iconForCommand(std::string_view command) {
    struct Row {
        std::string_view command;
        IconKind icon;
    };
    // Several words may share an icon, as TRIM, EXTEND and SPLIT do. The icon does not always
    // follow from the word: IMPORTPDF has the Import arrow but EXPORTPDF the Pdf page, and
    // IMPORTDWG has Dwg but EXPORTDWG the Export arrow. Tools, Visible, Freeze, FreezeOff, Lock,
    // LockOpen, Color and Current appear in no row, so code that wants them must name the kind
    // itself.
    static constexpr Row kRows[] = {
        {"$SELECT", IconKind::Select},
        {"SELXREF", IconKind::Select},
        {"SELCRV", IconKind::Select},
        {"SELSRF", IconKind::Select},
        {"SELCOLOR", IconKind::Select},
        {"LINE", IconKind::Line},
        {"POLYLINE", IconKind::Polyline},
        {"RECTANGLE", IconKind::Rect},
        {"CIRCLE", IconKind::Circle},
        {"ARC", IconKind::Arc},
        {"CURVE", IconKind::Curve},
        {"TWEENCURVE", IconKind::Curve},
        {"MOVE", IconKind::Move},
        {"ROTATE", IconKind::Rotate},
        {"SCALE", IconKind::Scale},
        {"$PLOTSCALE", IconKind::Scale},
        {"MIRROR", IconKind::Mirror},
        {"TRIM", IconKind::Trim},
        {"EXTEND", IconKind::Trim},
        {"SPLIT", IconKind::Trim},
        {"OFFSET", IconKind::Offset},
        {"FILLET", IconKind::Fillet},
        {"CHAMFER", IconKind::Chamfer},
        {"STRETCH", IconKind::Stretch},
        {"ARRAY", IconKind::Array},
        {"ARRAYCURVE", IconKind::Array},
        {"DIVIDE", IconKind::Array},
        {"PLANARSRF", IconKind::Surface},
        {"EDGESRF", IconKind::Surface},
        {"SURFPBR", IconKind::Surface},
        {"SURFPATTERN", IconKind::Surface},
        {"MAKE2D", IconKind::Surface},
        {"HATCH", IconKind::Hatch},
        {"HATCHGENERATEBOUNDARY", IconKind::Hatch},
        {"PLANE", IconKind::Measure},
        {"CLIPPINGPLANE", IconKind::Measure},
        {"DIM", IconKind::Dimension},
        {"DIMANGLE", IconKind::Dimension},
        {"ANGLE", IconKind::Dimension},
        {"LENGTH", IconKind::Dimension},
        {"AREA", IconKind::Area},
        {"LAYER", IconKind::Layer},
        {"LAYERADD", IconKind::Layer},
        {"LAYERDELETE", IconKind::Layer},
        {"CTBIMPORT", IconKind::Output},
        {"CTBTOGGLE", IconKind::Output},
        {"PLOT", IconKind::Plot},
        {"$PLOTBOUNDARY", IconKind::Plot},
        {"SAVE", IconKind::Save},
        {"$SHARE", IconKind::Share},
        {"$FILELOCATION", IconKind::Folder},
        {"$SETTINGS", IconKind::Settings},
        {"GRID", IconKind::Grid},
        {"$REFRESH", IconKind::Refresh},
        {"DELETE", IconKind::Delete},
        {"PURGE", IconKind::Delete},
        {"JOIN", IconKind::Join},
        {"IMPORTPDF", IconKind::Import},
        {"IMPORTAI", IconKind::Import},
        {"EXPORTDWG", IconKind::Export},
        {"EXPORTPDF", IconKind::Pdf},
        {"IMPORTDWG", IconKind::Dwg},
        {"IMPORT3DM", IconKind::ThreeDm},
        {"EXPORT3DM", IconKind::ThreeDm},
        {"GUMBALL", IconKind::Gumball},
        {"SUNSTATUS", IconKind::Sun},
        {"$MULTIVIEW", IconKind::MultiView},
        {"IMPORTIMAGE", IconKind::Image},
    };
    // The first match wins, so a word entered twice would keep its upper row and the lower one
    // would have no effect.
    for (const Row& row : kRows)
        if (row.command == command) return row.icon;
    // An empty word ends here too, since no row holds one.
    return IconKind::None;
}

}  // namespace ov::ui_common
