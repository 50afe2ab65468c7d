/*
 * Holds each glyph as plain float arrays in a unit box and declares the lookups that lead from a
 * command word to a kind and from a kind to its arrays. The arrays are inline constants, so the
 * spans handed out in IconGeometry refer to storage that lasts for the whole program. The painter
 * multiplies each number by the side of its square and adds the origin, which lets one table serve
 * every icon size. The enum's order, the count and the row order of the lookup table behind
 * iconGeometry form one agreement and have to change together.
 */
#pragma once
// The vector icons of the tool cards and panels: per kind a constant table of straight strokes (x0, y0, x1,
// y1) and one of full circles (cx, cy, r) in a unit box, 0..1 across and down; painted in one colour by
// App::drawIcon.

#include <cstdint>
#include <span>
#include <string_view>

namespace ov::ui_common {

// The value is the row index in iconGeometry's table, and the painter also puts it into the key of
// its cached pictures. A new kind goes before None, with its row at the same position and the
// count raised by one; inserted in the middle, it shifts the value of every kind after it.
enum class IconKind : std::uint8_t {
    Select = 0,
    Line,
    Polyline,
    Rect,
    Circle,
    Arc,
    Curve,
    Move,
    Rotate,
    Scale,
    Mirror,
    Trim,
    Offset,
    Fillet,
    Chamfer,
    Stretch,
    Array,
    Surface,
    Hatch,
    Measure,
    Dimension,
    Area,
    Layer,
    Output,
    Tools,
    Visible,
    Freeze,
    FreezeOff,
    Lock,
    LockOpen,
    Color,
    Plot,
    Current,
    Save,
    Share,
    Folder,
    Settings,
    Grid,
    Refresh,
    Delete,
    Join,
    Import,
    Export,
    Pdf,
    Dwg,
    ThreeDm,
    Gumball,
    Sun,
    MultiView,
    Image,
    // Must stay last: its value, 50, equals kIconKindCount and so falls just outside the table.
    None,  // no glyph
};

inline constexpr int kIconKindCount = 50;
// The same as IconKind::None, for code that includes Xlib, whose None macro hides the enumerator's name.
inline constexpr IconKind kIconNone = IconKind::None;

// clang-format off
inline constexpr float kSelect[16] = {0.22f, 0.12f, 0.22f, 0.82f, 0.22f, 0.82f, 0.42f, 0.64f, 0.42f, 0.64f, 0.74f, 0.62f, 0.74f, 0.62f, 0.22f, 0.12f};
// y grows downwards, so this runs from the bottom left up to the top right.
inline constexpr float kLine[4] = {0.12f, 0.82f, 0.88f, 0.18f};
// Each group of four stands alone, so an inner corner such as (0.36, 0.30) is written twice, as
// the end of one stroke and the start of the next. Moving a corner means changing both copies, or
// the outline breaks open.
inline constexpr float kPolyline[12] = {0.12f, 0.80f, 0.36f, 0.30f, 0.36f, 0.30f, 0.62f, 0.66f, 0.62f, 0.66f, 0.88f, 0.20f};
inline constexpr float kRect[16] = {0.16f, 0.20f, 0.84f, 0.20f, 0.84f, 0.20f, 0.84f, 0.80f, 0.84f, 0.80f, 0.16f, 0.80f, 0.16f, 0.80f, 0.16f, 0.20f};
inline constexpr float kCircle[3] = {0.50f, 0.50f, 0.34f};
// Circles can only be whole, so the arc is made of eight chords along the upper half of a circle
// around (0.50, 0.70) with radius 0.38.
inline constexpr float kArc[32] = {0.12f, 0.70f, 0.15f, 0.55f, 0.15f, 0.55f, 0.23f, 0.43f, 0.23f, 0.43f, 0.35f, 0.35f, 0.35f, 0.35f, 0.50f, 0.32f, 0.50f, 0.32f, 0.65f, 0.35f, 0.65f, 0.35f, 0.77f, 0.43f, 0.77f, 0.43f, 0.85f, 0.55f, 0.85f, 0.55f, 0.88f, 0.70f};
inline constexpr float kCurve[12] = {0.12f, 0.78f, 0.32f, 0.36f, 0.32f, 0.36f, 0.66f, 0.64f, 0.66f, 0.64f, 0.88f, 0.22f};
inline constexpr float kMove[16] = {0.50f, 0.08f, 0.50f, 0.92f, 0.08f, 0.50f, 0.92f, 0.50f, 0.50f, 0.08f, 0.42f, 0.19f, 0.50f, 0.08f, 0.58f, 0.19f};
// The arrow tips (0.50, 0.22) and (0.50, 0.82) lie on the circle of kRotateC, at 0.52 minus and
// plus 0.30, so the two tables have to move together.
inline constexpr float kRotate[24] = {0.50f, 0.22f, 0.40f, 0.14f, 0.50f, 0.22f, 0.40f, 0.30f, 0.50f, 0.82f, 0.60f, 0.74f, 0.50f, 0.82f, 0.60f, 0.90f, 0.46f, 0.52f, 0.54f, 0.52f, 0.50f, 0.48f, 0.50f, 0.56f};
inline constexpr float kRotateC[3] = {0.50f, 0.52f, 0.30f};
inline constexpr float kScale[24] = {0.14f, 0.54f, 0.46f, 0.54f, 0.46f, 0.54f, 0.46f, 0.86f, 0.46f, 0.86f, 0.14f, 0.86f, 0.14f, 0.86f, 0.14f, 0.54f, 0.14f, 0.14f, 0.86f, 0.14f, 0.86f, 0.14f, 0.86f, 0.86f};
// The right half is the left one with x replaced by 1 - x: 0.42 becomes 0.58 and 0.14 becomes
// 0.86.
inline constexpr float kMirror[20] = {0.50f, 0.10f, 0.50f, 0.90f, 0.42f, 0.24f, 0.14f, 0.76f, 0.14f, 0.76f, 0.42f, 0.76f, 0.58f, 0.24f, 0.86f, 0.76f, 0.86f, 0.76f, 0.58f, 0.76f};
// The gap from 0.62 to 0.72 shows the cut. At a side of 19.2 pixels it is 1.92 pixels, of which a
// 1.35-pixel stroke and its round cap take 1.35, so a narrower gap would soon close.
inline constexpr float kTrim[12] = {0.62f, 0.12f, 0.62f, 0.88f, 0.12f, 0.50f, 0.62f, 0.50f, 0.72f, 0.50f, 0.88f, 0.50f};
// The second line is the first moved by 0.18 in both directions.
inline constexpr float kOffset[8] = {0.12f, 0.70f, 0.70f, 0.12f, 0.30f, 0.88f, 0.88f, 0.30f};
inline constexpr float kFillet[12] = {0.20f, 0.88f, 0.20f, 0.44f, 0.20f, 0.44f, 0.44f, 0.20f, 0.44f, 0.20f, 0.88f, 0.20f};
// Besides a longer cut than kFillet's, a short stroke at the removed corner tells the two apart.
inline constexpr float kChamfer[16] = {0.20f, 0.88f, 0.20f, 0.52f, 0.20f, 0.52f, 0.52f, 0.20f, 0.52f, 0.20f, 0.88f, 0.20f, 0.20f, 0.20f, 0.30f, 0.20f};
inline constexpr float kStretch[20] = {0.14f, 0.30f, 0.56f, 0.30f, 0.14f, 0.30f, 0.14f, 0.70f, 0.14f, 0.70f, 0.56f, 0.70f, 0.86f, 0.30f, 0.86f, 0.70f, 0.50f, 0.50f, 0.76f, 0.50f};
inline constexpr float kArray[32] = {0.14f, 0.14f, 0.44f, 0.14f, 0.44f, 0.14f, 0.44f, 0.44f, 0.44f, 0.44f, 0.14f, 0.44f, 0.14f, 0.44f, 0.14f, 0.14f, 0.56f, 0.56f, 0.86f, 0.56f, 0.86f, 0.56f, 0.86f, 0.86f, 0.86f, 0.86f, 0.56f, 0.86f, 0.56f, 0.86f, 0.56f, 0.56f};
inline constexpr float kSurface[16] = {0.24f, 0.24f, 0.88f, 0.24f, 0.88f, 0.24f, 0.76f, 0.76f, 0.76f, 0.76f, 0.12f, 0.76f, 0.12f, 0.76f, 0.24f, 0.24f};
inline constexpr float kHatch[28] = {0.14f, 0.14f, 0.86f, 0.14f, 0.86f, 0.14f, 0.86f, 0.86f, 0.86f, 0.86f, 0.14f, 0.86f, 0.14f, 0.86f, 0.14f, 0.14f, 0.14f, 0.50f, 0.50f, 0.14f, 0.14f, 0.86f, 0.86f, 0.14f, 0.50f, 0.86f, 0.86f, 0.50f};
inline constexpr float kMeasure[12] = {0.12f, 0.50f, 0.88f, 0.50f, 0.12f, 0.36f, 0.12f, 0.64f, 0.88f, 0.36f, 0.88f, 0.64f};
inline constexpr float kDimension[28] = {0.16f, 0.88f, 0.16f, 0.30f, 0.84f, 0.88f, 0.84f, 0.30f, 0.16f, 0.40f, 0.84f, 0.40f, 0.16f, 0.40f, 0.26f, 0.34f, 0.16f, 0.40f, 0.26f, 0.46f, 0.84f, 0.40f, 0.74f, 0.34f, 0.84f, 0.40f, 0.74f, 0.46f};
inline constexpr float kArea[20] = {0.20f, 0.20f, 0.72f, 0.14f, 0.72f, 0.14f, 0.88f, 0.56f, 0.88f, 0.56f, 0.50f, 0.86f, 0.50f, 0.86f, 0.12f, 0.62f, 0.12f, 0.62f, 0.20f, 0.20f};
inline constexpr float kLayer[24] = {0.50f, 0.14f, 0.88f, 0.34f, 0.88f, 0.34f, 0.50f, 0.54f, 0.50f, 0.54f, 0.12f, 0.34f, 0.12f, 0.34f, 0.50f, 0.14f, 0.12f, 0.56f, 0.50f, 0.76f, 0.50f, 0.76f, 0.88f, 0.56f};
inline constexpr float kOutput[20] = {0.40f, 0.60f, 0.86f, 0.14f, 0.86f, 0.14f, 0.60f, 0.14f, 0.86f, 0.14f, 0.86f, 0.40f, 0.14f, 0.30f, 0.14f, 0.86f, 0.14f, 0.86f, 0.70f, 0.86f};
inline constexpr float kTools[16] = {0.20f, 0.84f, 0.62f, 0.42f, 0.50f, 0.30f, 0.74f, 0.54f, 0.50f, 0.30f, 0.62f, 0.18f, 0.74f, 0.54f, 0.86f, 0.42f};
inline constexpr float kVisibleC[6] = {0.50f, 0.50f, 0.36f, 0.50f, 0.50f, 0.08f};
// Six spokes from the centre, 60 degrees apart and about 0.38 long.
inline constexpr float kFreeze[24] = {0.50f, 0.50f, 0.50f, 0.12f, 0.50f, 0.50f, 0.83f, 0.31f, 0.50f, 0.50f, 0.83f, 0.69f, 0.50f, 0.50f, 0.50f, 0.88f, 0.50f, 0.50f, 0.17f, 0.69f, 0.50f, 0.50f, 0.17f, 0.31f};
// The spokes are shortened to about 0.24 to stay clear of the circle in kFreezeOffC; the last two
// strokes are a slash from rim to rim, interrupted around the centre.
inline constexpr float kFreezeOff[32] = {0.50f, 0.50f, 0.50f, 0.26f, 0.50f, 0.50f, 0.71f, 0.38f, 0.50f, 0.50f, 0.71f, 0.62f, 0.50f, 0.50f, 0.50f, 0.74f, 0.50f, 0.50f, 0.29f, 0.62f, 0.50f, 0.50f, 0.29f, 0.38f, 0.22f, 0.22f, 0.44f, 0.44f, 0.56f, 0.56f, 0.78f, 0.78f};
inline constexpr float kFreezeOffC[3] = {0.50f, 0.50f, 0.40f};
// The shackle's left leg ends at (0.34, 0.30), the leftmost point of the circle in kLockC, 0.50 -
// 0.16. That circle is drawn whole and reaches down to 0.46, just above the body's top edge at
// 0.48.
inline constexpr float kLock[20] = {0.26f, 0.48f, 0.74f, 0.48f, 0.74f, 0.48f, 0.74f, 0.86f, 0.74f, 0.86f, 0.26f, 0.86f, 0.26f, 0.86f, 0.26f, 0.48f, 0.34f, 0.48f, 0.34f, 0.30f};
inline constexpr float kLockC[3] = {0.50f, 0.30f, 0.16f};
inline constexpr float kLockOpen[24] = {0.26f, 0.48f, 0.74f, 0.48f, 0.74f, 0.48f, 0.74f, 0.86f, 0.74f, 0.86f, 0.26f, 0.86f, 0.26f, 0.86f, 0.26f, 0.48f, 0.34f, 0.48f, 0.34f, 0.31f, 0.34f, 0.31f, 0.44f, 0.20f};
// Shifted 0.06 to the right of kLockC; the last stroke of kLockOpen bridges from the leg to its
// rim.
inline constexpr float kLockOpenC[3] = {0.56f, 0.30f, 0.16f};
// The same numbers as kCircle, so only the colour passed to the painter can set the two icons
// apart.
inline constexpr float kColorC[3] = {0.50f, 0.50f, 0.34f};
inline constexpr float kPlot[20] = {0.14f, 0.40f, 0.86f, 0.40f, 0.86f, 0.40f, 0.86f, 0.72f, 0.86f, 0.72f, 0.14f, 0.72f, 0.14f, 0.72f, 0.14f, 0.40f, 0.30f, 0.86f, 0.70f, 0.86f};
inline constexpr float kCurrent[8] = {0.16f, 0.52f, 0.40f, 0.76f, 0.40f, 0.76f, 0.86f, 0.24f};
inline constexpr float kSave[24] = {0.14f, 0.14f, 0.72f, 0.14f, 0.72f, 0.14f, 0.86f, 0.28f, 0.86f, 0.28f, 0.86f, 0.86f, 0.86f, 0.86f, 0.14f, 0.86f, 0.14f, 0.86f, 0.14f, 0.14f, 0.30f, 0.60f, 0.70f, 0.60f};
// The strokes stop at the rims of the circles in kShareC, which are outlined and not filled, so a
// longer stroke would show inside them.
inline constexpr float kShare[8] = {0.33f, 0.45f, 0.65f, 0.29f, 0.33f, 0.55f, 0.65f, 0.71f};
inline constexpr float kShareC[9] = {0.24f, 0.50f, 0.10f, 0.74f, 0.24f, 0.10f, 0.74f, 0.76f, 0.10f};
inline constexpr float kFolder[24] = {0.12f, 0.26f, 0.40f, 0.26f, 0.40f, 0.26f, 0.48f, 0.36f, 0.48f, 0.36f, 0.88f, 0.36f, 0.88f, 0.36f, 0.88f, 0.80f, 0.88f, 0.80f, 0.12f, 0.80f, 0.12f, 0.80f, 0.12f, 0.26f};
// Eight teeth from the outer circle of kSettingsC, radius 0.28, out to about 0.40.
inline constexpr float kSettings[32] = {0.78f, 0.50f, 0.90f, 0.50f, 0.70f, 0.30f, 0.78f, 0.22f, 0.50f, 0.22f, 0.50f, 0.10f, 0.30f, 0.30f, 0.22f, 0.22f, 0.22f, 0.50f, 0.10f, 0.50f, 0.30f, 0.70f, 0.22f, 0.78f, 0.50f, 0.78f, 0.50f, 0.90f, 0.70f, 0.70f, 0.78f, 0.78f};
inline constexpr float kSettingsC[6] = {0.50f, 0.50f, 0.12f, 0.50f, 0.50f, 0.28f};
inline constexpr float kGrid[16] = {0.36f, 0.12f, 0.36f, 0.88f, 0.64f, 0.12f, 0.64f, 0.88f, 0.12f, 0.36f, 0.88f, 0.36f, 0.12f, 0.64f, 0.88f, 0.64f};
inline constexpr float kRefresh[20] = {0.80f, 0.50f, 0.70f, 0.40f, 0.80f, 0.50f, 0.90f, 0.40f, 0.20f, 0.50f, 0.10f, 0.60f, 0.20f, 0.50f, 0.30f, 0.60f, 0.46f, 0.50f, 0.54f, 0.50f};
inline constexpr float kRefreshC[3] = {0.50f, 0.50f, 0.30f};
inline constexpr float kDelete[28] = {0.14f, 0.24f, 0.86f, 0.24f, 0.40f, 0.24f, 0.40f, 0.14f, 0.40f, 0.14f, 0.60f, 0.14f, 0.60f, 0.14f, 0.60f, 0.24f, 0.22f, 0.24f, 0.28f, 0.86f, 0.28f, 0.86f, 0.72f, 0.86f, 0.72f, 0.86f, 0.78f, 0.24f};
inline constexpr float kJoin[16] = {0.12f, 0.70f, 0.44f, 0.50f, 0.56f, 0.50f, 0.88f, 0.30f, 0.44f, 0.50f, 0.56f, 0.50f, 0.50f, 0.42f, 0.50f, 0.58f};
inline constexpr float kImport[20] = {0.14f, 0.86f, 0.86f, 0.86f, 0.50f, 0.20f, 0.50f, 0.72f, 0.50f, 0.72f, 0.36f, 0.58f, 0.50f, 0.72f, 0.64f, 0.58f, 0.30f, 0.12f, 0.70f, 0.12f};
inline constexpr float kExport[20] = {0.14f, 0.86f, 0.86f, 0.86f, 0.50f, 0.70f, 0.50f, 0.14f, 0.50f, 0.14f, 0.36f, 0.28f, 0.50f, 0.14f, 0.64f, 0.28f, 0.30f, 0.70f, 0.70f, 0.70f};
inline constexpr float kPdf[16] = {0.20f, 0.12f, 0.80f, 0.12f, 0.80f, 0.12f, 0.80f, 0.88f, 0.80f, 0.88f, 0.20f, 0.88f, 0.20f, 0.88f, 0.20f, 0.12f};
inline constexpr float kDwg[12] = {0.14f, 0.86f, 0.86f, 0.86f, 0.86f, 0.86f, 0.14f, 0.14f, 0.14f, 0.14f, 0.14f, 0.86f};
// All twelve edges of a box: two squares offset by 0.22 and the four edges joining them, with none
// hidden.
inline constexpr float kThreeDm[48] = {0.14f, 0.36f, 0.64f, 0.36f, 0.64f, 0.36f, 0.64f, 0.86f, 0.64f, 0.86f, 0.14f, 0.86f, 0.14f, 0.86f, 0.14f, 0.36f, 0.36f, 0.14f, 0.86f, 0.14f, 0.86f, 0.14f, 0.86f, 0.64f, 0.86f, 0.64f, 0.36f, 0.64f, 0.36f, 0.64f, 0.36f, 0.14f, 0.14f, 0.36f, 0.36f, 0.14f, 0.64f, 0.36f, 0.86f, 0.14f, 0.64f, 0.86f, 0.86f, 0.64f, 0.14f, 0.86f, 0.36f, 0.64f};
inline constexpr float kGumball[16] = {0.60f, 0.50f, 0.88f, 0.50f, 0.88f, 0.50f, 0.78f, 0.42f, 0.50f, 0.40f, 0.50f, 0.12f, 0.50f, 0.12f, 0.42f, 0.22f};
inline constexpr float kGumballC[3] = {0.50f, 0.50f, 0.10f};
// Eight rays that begin just outside the 0.30 circle of kSunC.
inline constexpr float kSun[32] = {0.50f, 0.08f, 0.50f, 0.18f, 0.50f, 0.82f, 0.50f, 0.92f, 0.08f, 0.50f, 0.18f, 0.50f, 0.82f, 0.50f, 0.92f, 0.50f, 0.20f, 0.20f, 0.28f, 0.28f, 0.72f, 0.72f, 0.80f, 0.80f, 0.20f, 0.80f, 0.28f, 0.72f, 0.72f, 0.28f, 0.80f, 0.20f};
inline constexpr float kSunC[6] = {0.50f, 0.50f, 0.16f, 0.50f, 0.50f, 0.30f};
// Two frames of four strokes each, and a ninth stroke across the gap between them.
inline constexpr float kMultiView[36] = {0.10f, 0.24f, 0.46f, 0.24f, 0.46f, 0.24f, 0.46f, 0.76f, 0.46f, 0.76f, 0.10f, 0.76f, 0.10f, 0.76f, 0.10f, 0.24f, 0.54f, 0.24f, 0.90f, 0.24f, 0.90f, 0.24f, 0.90f, 0.76f, 0.90f, 0.76f, 0.54f, 0.76f, 0.54f, 0.76f, 0.54f, 0.24f, 0.46f, 0.50f, 0.54f, 0.50f};
inline constexpr float kImage[24] = {0.12f, 0.18f, 0.88f, 0.18f, 0.88f, 0.18f, 0.88f, 0.82f, 0.88f, 0.82f, 0.12f, 0.82f, 0.12f, 0.82f, 0.12f, 0.18f, 0.14f, 0.78f, 0.40f, 0.50f, 0.40f, 0.50f, 0.62f, 0.72f};
inline constexpr float kImageC[3] = {0.68f, 0.34f, 0.08f};
// clang-format on

// The tables of one kind: segments as groups of four floats, circles as groups of three; both empty for a
// kind without a glyph.
struct IconGeometry {
    // The size is a multiple of four; the painter ignores an incomplete group at the end.
    std::span<const float> segments;
    // The radius is a fraction of the same side as the centre, so circles stay round in a
    // rectangle that is not square.
    std::span<const float> circles;
};
// Accepts None and values beyond it, and gives two empty spans for them.
IconGeometry iconGeometry(IconKind kind);

// The icon of a tool button from its command word, compared byte for byte (no case folding, trimming or
// alias mapping); None for every word without one.
IconKind iconForCommand(std::string_view command);

}  // namespace ov::ui_common
