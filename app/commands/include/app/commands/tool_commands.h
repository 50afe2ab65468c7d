#pragma once
// The tool cards down the left of the window and the command buttons of their flyouts: fixed tables that the
// card painter shows and runs and that the command index takes its card words from.

#include <array>
#include <cstdint>
#include <string_view>

#include "app/kit/icons.h"

namespace ov::ui_common {

struct ToolCard {
    std::int32_t id;
    std::string_view title;
    IconKind icon;
};

// The nine cards, top to bottom.
inline constexpr std::array<ToolCard, 9> kCards{{
    {0, "Selection", IconKind::Select},
    {1, "Draw", IconKind::Line},
    {2, "Surface", IconKind::Surface},
    {3, "Modify", IconKind::Move},
    {4, "Curve", IconKind::Curve},
    {5, "Measure", IconKind::Measure},
    {6, "Layers", IconKind::Layer},
    {7, "Output", IconKind::Output},
    {8, "Tools", IconKind::Tools},
}};

// A flyout button: its label, the command word it runs, its card and its size tier (0 large, 1 medium,
// 2 small).
struct ToolCommand {
    std::string_view label;
    std::string_view command;
    std::int32_t card;
    std::int32_t tier;
};

// Card by card, in flyout order; the Tools card's RUDEZAV stands among the Output rows, after LAYERS IN.
// clang-format off
inline constexpr std::array<ToolCommand, 79> kCommands{{
    {"SELECT", "$SELECT", 0, 0}, {"SELCRV", "SELCRV", 0, 2}, {"SELXREF", "SELXREF", 0, 2}, {"SELSRF", "SELSRF", 0, 2},
    {"SELTXT", "SELTXT", 0, 2}, {"SELDIM", "SELDIM", 0, 2}, {"SELHATCH", "SELHATCH", 0, 2},
    {"SELCOLOR", "SELCOLOR", 0, 2},
    {"LINE", "LINE", 1, 0}, {"POLYLINE", "POLYLINE", 1, 0}, {"RECTANGLE", "RECTANGLE", 1, 0}, {"CIRCLE", "CIRCLE", 1, 0},
    {"ARC", "ARC", 1, 1}, {"CURVE", "CURVE", 1, 1}, {"REVCLOUD", "REVCLOUD", 1, 1},
    {"PLANARSRF", "PLANARSRF", 2, 0}, {"EDGESRF", "EDGESRF", 2, 1}, {"HATCH", "HATCH", 2, 1},
    {"HATCH INFO", "HATCHINFO", 2, 2}, {"BOUNDARY", "HATCHGENERATEBOUNDARY", 2, 2}, {"PATTERN", "SURFPATTERN", 2, 2},
    {"PBR", "SURFPBR", 2, 2},
    {"TRIM", "TRIM", 3, 0}, {"EXTEND", "EXTEND", 3, 0}, {"OFFSET", "OFFSET", 3, 0}, {"MOVE", "MOVE", 3, 0},
    {"ROTATE", "ROTATE", 3, 0}, {"SCALE", "SCALE", 3, 0}, {"MIRROR", "MIRROR", 3, 1}, {"STRETCH", "STRETCH", 3, 1},
    {"CHAMFER", "CHAMFER", 3, 1}, {"FILLET", "FILLET", 3, 1}, {"DELETE", "DELETE", 3, 1}, {"EXPLODE", "EXPLODE", 3, 1},
    {"MATCH", "MATCHPROPERTIES", 3, 1}, {"ARRAY", "ARRAY", 3, 1}, {"ARRAYCRV", "ARRAYCURVE", 3, 2},
    {"TWEEN", "TWEENCURVE", 4, 1}, {"SPLIT", "SPLIT", 4, 1}, {"DIVIDE", "DIVIDE", 4, 2}, {"JOIN", "JOIN", 4, 1},
    {"DIM", "DIM", 5, 0}, {"DIMANGLE", "DIMANGLE", 5, 1}, {"ANGLE", "ANGLE", 5, 1}, {"AREA", "AREA", 5, 0},
    {"LENGTH", "LENGTH", 5, 1}, {"PLANE", "PLANE", 5, 1}, {"CLIP", "CLIPPINGPLANE", 5, 2},
    {"LAYER", "LAYER", 6, 0}, {"LAYER +", "LAYERADD", 6, 1}, {"LAYER -", "LAYERDELETE", 6, 1},
    {"PLOT", "PLOT", 7, 0}, {"SCALE 1:N", "$PLOTSCALE", 7, 2}, {"BOUNDARY", "$PLOTBOUNDARY", 7, 2},
    {"PDF", "EXPORTPDF", 7, 1}, {"DWG OUT", "EXPORTDWG", 7, 1}, {"SVG IN", "IMPORTSVG", 7, 1},
    {"SVG OUT", "EXPORTSVG", 7, 1}, {"PDF IN", "IMPORTPDF", 7, 1}, {"AI IN", "IMPORTAI", 7, 1},
    {"IMAGE", "IMPORTIMAGE", 7, 1}, {"DWG IN", "IMPORTDWG", 7, 1}, {"LAYERS IN", "LAYERIMPORT", 7, 1},
    {"RUDEZAV", "RUDEZAV", 8, 1},
    {"MAKE2D", "MAKE2D", 7, 2}, {"CTB", "CTBIMPORT", 7, 2}, {"NEW CTB", "CTBCREATE", 7, 2},
    {"AREA CSV", "AREACSV", 7, 2}, {"RFA IN · LATER", "$RFA_IMPORT_PLANNED", 7, 2},
    {"RFA OUT · LATER", "$RFA_EXPORT_PLANNED", 7, 2}, {"CTB ON/OFF", "CTBTOGGLE", 7, 2}, {"3DM IN", "IMPORT3DM", 7, 2},
    {"3DM OUT", "EXPORT3DM", 7, 2},
    {"PURGE", "PURGE", 8, 1}, {"GRID", "GRID", 8, 1}, {"GUMBALL", "GUMBALL", 8, 1}, {"SUN", "SUNSTATUS", 8, 1},
    {"EXG", "EXG", 8, 2}, {"REFRESH", "$REFRESH", 8, 2},
}};
// clang-format on

// Width and height of a button of each size tier, in pixels at UI scale 1 and button scale 1.
struct ToolTierSize {
    std::int32_t width;
    std::int32_t height;
};
inline constexpr std::array<ToolTierSize, 3> kToolTierSizes{{{118, 62}, {94, 54}, {74, 48}}};

// Buttons shown for features still planned: painted, never run.
inline constexpr bool isPlannedToolCommand(std::string_view command) {
    return command == "$RFA_IMPORT_PLANNED" || command == "$RFA_EXPORT_PLANNED";
}

// Commands painted in the warning scheme: they delete or break things up.
inline constexpr bool isWarningToolCommand(std::string_view command) {
    return command == "DELETE" || command == "EXPLODE" || command == "PURGE" || command == "LAYERDELETE" ||
           command == "LAYERDELETEMULTI";
}

}  // namespace ov::ui_common
