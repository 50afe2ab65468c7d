/*
 * Holds the fixed vocabulary that turns a typed word into a command name and tells whether the
 * runtime knows that name. A word is first looked up among the short forms, where a match replaces
 * it by its full name, and the result can then be tested with isRuntimeCommand. So "PL" becomes
 * "POLYLINE", which passes, while "GD" becomes "GRID", which does not, because that word belongs
 * to the GUI host. The tables are constexpr views of string literals, so they need no start-up
 * order, hold no mutable state and can be read from several threads at once.
 */
#pragma once
// The command vocabulary: the names the runtime can start and the short forms users type. Both tables are
// fixed arrays of views over literal text, built at compile time; listings follow their order.

#include <array>
#include <cstddef>
#include <string_view>

namespace ov {

// Every command that CommandRuntime::start accepts, in listing order.
// Packed tables read better than one name per line.
// clang-format off
inline constexpr std::array<std::string_view, 118> kRuntimeCommands{
    "TRIM", "EXTEND", "OFFSET", "STRETCH", "CHAMFER", "FILLET", "ARRAY", "ARRAYCURVE", "CURVE", "RECTANGLE",
    "CIRCLE", "ARC", "HATCH", "HATCHEDIT", "HATCHSCALE", "HATCHROTATE", "HATCHMATCH", "HATCHINFO", "PATLIST",
    "PATLOAD", "RUDEZAV", "HATCHGENERATEBOUNDARY", "SELCRV", "SELXREF", "SELSRF", "SELTXT", "SELDIM",
    "SELHATCH", "SELCOLOR", "LOCK", "UNLOCK", "ISOLATE", "UNISOLATE", "PAPER", "MOVE", "COPY", "ROTATE",
    "SCALE", "MIRROR", "LINE", "POLYLINE", "REVCLOUD", "REVIEWARCHIVE", "MAKE2D", "ORTHO5", "BOOLEAN1",
    "BOOLEAN2", "BOOLEAN3", "PLANARSRF", "PLANE", "DIM", "DIMANGLE", "ANGLE", "DIMSTYLE", "LENGTH", "PURGE",
    "CLIPPINGPLANE", "EDGESRF", "TWEENCURVE", "SPLIT", "DIVIDE", "JOIN", "BOUNDINGBOX", "SURFPATTERN",
    "SURFPBR", "CTBON", "CTBOFF", "CTBTOGGLE", "SECTIONMOMENT", "EXPORTPDF", "EXPORTDWG", "IMPORTDWG",
    "LAYERIMPORT", "LAYERIMPORTREPLACE", "LAYERIMPORTRENAME", "LAYERMETA", "IMPORTPDF", "PDFIMPORT", "IMPORTAI",
    "AIIMPORT", "PLOT", "AREACSV", "CMDSTATS", "CTBIMPORT", "IMPORT3DM", "EXPORT3DM", "IMPORTSVG", "EXPORTSVG",
    "DELETE", "MATCHPROPERTIES", "AREA", "LAYER", "LAYERADD", "LAYERDELETE", "LAYERADDMULTI",
    "LAYERDELETEMULTI", "TEXT", "MTEXT", "BLOCK", "BLOCKEDIT", "BLOCKRENAME", "BLOCKBASE", "BCLOSE", "XREFEDIT",
    "XRCLOSE", "XCLIP", "MVIEW", "EXPLODE", "EXG", "BLOCKTREE", "FIND", "SUCH", "FU", "GRIDCENTER", "LTSCALE",
    "CELTSCALE", "BGCOLOR", "IMPORTIMAGE",
};
// clang-format on

struct CommandAlias {
    // The whole word to match, not a prefix: "H" does not catch "HE". Entries must be in upper
    // case, since CommandParser::canonicalCommand upper-cases the word before it searches, and a
    // lower-case entry would never match. Digits and signs are ordinary characters here, as in
    // "3DM" and "-LAYER". An alias spelled like a full command name would hide that command from
    // typed input, and a second entry with the same alias would never be reached.
    std::string_view alias;
    // The full name that replaces the alias. It must be a final name and not another alias,
    // because the word is expanded once: a target of "PL" would stay "PL" and not go on to
    // "POLYLINE". Nothing here checks a target against kRuntimeCommands, so a misspelt one still
    // compiles and shows up only as an unknown command.
    std::string_view command;
};

// Short forms, searched from the start; the first matching alias wins. Twenty-seven targets are shell words
// of the GUI host rather than runtime commands; the runtime answers them as unknown.
// clang-format off
inline constexpr std::array<CommandAlias, 167> kCommandAliases{{
    {"H", "HATCH"}, {"BUCKET", "HATCH"}, {"BO", "HATCHGENERATEBOUNDARY"}, {"RC", "REVCLOUD"},
    {"REVC", "REVCLOUD"}, {"RA", "REVIEWARCHIVE"}, {"RVA", "REVIEWARCHIVE"}, {"REVARCHIVE", "REVIEWARCHIVE"},
    {"UIBUTTONSCALE", "UIBUTTON"}, {"UIPADDING", "UISPACING"}, {"REGEN", "REFRESH"},
    {"REVIEWS", "REVIEWARCHIVE"}, {"HATCHBOUNDARY", "HATCHGENERATEBOUNDARY"}, {"L", "LINE"}, {"PL", "POLYLINE"},
    {"PLINE", "POLYLINE"}, {"REC", "RECTANGLE"}, {"RECT", "RECTANGLE"}, {"CI", "CIRCLE"}, {"CIR", "CIRCLE"},
    {"AC", "ARC"}, {"M", "MOVE"}, {"CO", "COPY"}, {"CP", "COPY"}, {"ST", "STRETCH"}, {"RO", "ROTATE"},
    {"SC", "SCALE"}, {"O", "OFFSET"}, {"OF", "OFFSET"}, {"TR", "TRIM"}, {"EX", "EXTEND"}, {"S", "STRETCH"},
    {"CHA", "CHAMFER"}, {"F", "FILLET"}, {"AR", "ARRAY"}, {"ARRARCRV", "ARRAYCURVE"},
    {"ARRAYCRV", "ARRAYCURVE"}, {"C", "CURVE"}, {"A", "AREA"}, {"AA", "AREA"}, {"I", "SECTIONMOMENT"},
    {"SECMOMENT", "SECTIONMOMENT"}, {"CC", "GRIDCENTER"}, {"BEDIT", "BLOCKEDIT"}, {"BRENAME", "BLOCKRENAME"},
    {"BBASE", "BLOCKBASE"}, {"BACKGROUND", "BGCOLOR"}, {"BE", "BLOCKEDIT"}, {"BC", "BCLOSE"},
    {"XRE", "XREFEDIT"}, {"REFEDIT", "XREFEDIT"}, {"XC", "XCLIP"}, {"MV", "MVIEW"}, {"BT", "BLOCKTREE"},
    {"X", "EXPLODE"}, {"EXP", "EXPLODE"}, {"LA", "LAYER"}, {"LAA", "LAYERADDMULTI"},
    {"LAD", "LAYERDELETEMULTI"}, {"-LAYER", "LAYER"}, {"DEL", "DELETE"}, {"ERASE", "DELETE"}, {"E", "DELETE"},
    {"MA", "MATCHPROPERTIES"}, {"MATCHPROP", "MATCHPROPERTIES"}, {"PSRF", "PLANARSRF"},
    {"PLANARSURFACE", "PLANARSRF"}, {"ESRF", "EDGESRF"}, {"TWEEN", "TWEENCURVE"}, {"LEN", "LENGTH"},
    {"DI", "DIM"}, {"D", "DIMSTYLE"}, {"DAN", "DIMANGLE"}, {"ANG", "ANGLE"}, {"J", "JOIN"},
    {"BBOX", "BOUNDINGBOX"}, {"DS", "DIMSTYLE"}, {"K", "LOCK"}, {"UK", "UNLOCK"}, {"IS", "ISOLATE"},
    {"US", "UNISOLATE"}, {"PP", "PAPER"}, {"CLIP", "CLIPPINGPLANE"}, {"GC", "PURGE"}, {"MT", "MTEXT"},
    {"CTB", "CTBIMPORT"}, {"CTB1", "CTBON"}, {"CTB0", "CTBOFF"}, {"CTBT", "CTBTOGGLE"},
    {"PATTERN", "SURFPATTERN"}, {"PBR", "SURFPBR"}, {"UNION", "BOOLEAN1"}, {"SUBTRACT", "BOOLEAN2"},
    {"INTERSECT", "BOOLEAN3"}, {"MAKE2D5", "ORTHO5"}, {"ORTHO5VIEWS", "ORTHO5"}, {"5VIEW", "ORTHO5"},
    {"PDF", "EXPORTPDF"}, {"DWG", "EXPORTDWG"}, {"DWGIMPORT", "IMPORTDWG"}, {"DWGIN", "IMPORTDWG"},
    {"PRINT", "PLOT"}, {"3DM", "EXPORT3DM"}, {"3DMIMPORT", "IMPORT3DM"}, {"3DMEXPORT", "EXPORT3DM"},
    {"SVGIMPORT", "IMPORTSVG"}, {"SVG", "EXPORTSVG"}, {"SVGEXPORT", "EXPORTSVG"},
    {"IMAGEIMPORT", "IMPORTIMAGE"}, {"IMGIMPORT", "IMPORTIMAGE"}, {"LTS", "LTSCALE"}, {"CELTS", "CELTSCALE"},
    {"SU", "SUCH"}, {"SIMILAR", "SUCH"}, {"MI", "MIRROR"}, {"CV", "CURVE"}, {"CRV", "CURVE"}, {"GD", "GRID"},
    {"ZE", "ZOOMEXTENTS"}, {"LT", "LINETYPE"}, {"PLOTPRESETS", "PLOTPRESET"}, {"PPRE", "PLOTPRESET"},
    {"OSNAPSTATS", "SNAPSTATS"}, {"SNS", "SNAPSTATS"}, {"LIM", "LAYERIMPORT"}, {"LIR", "LAYERIMPORTREPLACE"},
    {"LIRN", "LAYERIMPORTRENAME"}, {"HE", "HATCHEDIT"}, {"HS", "HATCHSCALE"}, {"HR", "HATCHROTATE"},
    {"HM", "HATCHMATCH"}, {"HI", "HATCHINFO"}, {"HB", "HATCHGENERATEBOUNDARY"}, {"SXS", "SHXSCAN"},
    {"SXI", "SHXIMPORT"}, {"RT", "REALTIME"}, {"PSCL", "PLOTSCALE"}, {"PM", "PLOTMARGIN"},
    {"PB", "PLOTBOUNDARY"}, {"PST", "PLOTSTATUS"}, {"PAR", "PLOTAUTOREDUCE"}, {"UIB", "UIBUTTON"},
    {"UIS", "UISPACING"}, {"UIR", "UIRESET"}, {"UST", "UISTATUS"}, {"GSP", "GRIDSPACING"},
    {"SSP", "SNAPSPACING"}, {"SLH", "SELHATCH"}, {"SLD", "SELDIM"}, {"SLT", "SELTXT"}, {"SLC", "SELCOLOR"},
    {"SLX", "SELXREF"}, {"AV", "AREACSV"}, {"GB", "GUMBALL"}, {"GS", "GUMBALLSTEP"}, {"QS", "QSAVE"},
    {"RVS", "REVIEWARCHIVE"}, {"RE", "REFRESH"}, {"IMG", "IMPORTIMAGE"}, {"DWI", "IMPORTDWG"},
    {"DWO", "EXPORTDWG"}, {"RL", "RULER"}, {"KLS", "KEYLIST"}, {"KRS", "KEYRESET"}, {"APL", "APPLOAD"},
    {"TMT", "MTEXT"}, {"FD", "FIND"},
}};
// clang-format on

// True when start accepts the canonical name (exact, case-sensitive); a linear search of 118 names.
constexpr bool isRuntimeCommand(std::string_view name) {
    // Compares text, not addresses, so a name built at run time matches its literal. Copying each
    // view copies a pointer and a length, not the characters. "TRIM" is found on the first
    // comparison, "IMPORTIMAGE" on the last.
    for (const std::string_view c : kRuntimeCommands)
        if (c == name) return true;
    // Reached for short forms and lower-case words too: "L" and "line" both give false, so callers
    // canonicalise first. An empty name also ends here, but only while the list fills its declared
    // size. Raising that size without adding a name would pad the array with empty views, and an
    // empty name would then count as a command.
    return false;
}

}  // namespace ov
