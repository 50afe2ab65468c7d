/*
 * Answers questions about a file action from one constant table: its hint, whether it writes, the
 * extension it adds and which files it takes. The action's numeric value is the row index, so the
 * rows must stay in the enum's order and a new action needs its row at the matching place. A value
 * outside the table gets row 0, which has no hint, is not an output and takes every file.
 */
#include <algorithm>
#include <array>

#include "app/flows/file_actions.h"

namespace ov::linux_ui {

namespace {

struct ActionRow {
    std::string_view hint;
    bool output;
    // Empty in every row that is not an output; otherwise it completes a name typed without an
    // extension, so plan becomes plan.pdf for a PDF export.
    std::string_view addedExtension;
    // Unused slots are empty views, so an empty first slot means no filter. The OPEN row fills all
    // seven; an eighth extension needs a larger array.
    std::array<std::string_view, 7> takes;  // the extensions taken; none: every file
};

constexpr std::string_view kLayerHint = "DWG/DXF layer properties only";

const ActionRow& row(PendingFileAction action) {
    static const std::array<ActionRow, 22> rows{{
        {"", false, "", {}},
        {"OPEN (DWG/DXF/OVBIN/3DM/SVG/PDF/AI)", false, "", {".dwg", ".dxf", ".ovbin", ".3dm", ".svg", ".pdf", ".ai"}},
        // Only what SAVEAS writes: no DWG writer exists.
        {"SAVEAS (.ovbin / .dxf)", true, ".ovbin", {}},
        {"SVG import", false, "", {".svg"}},
        {"SVG export", true, ".svg", {}},
        {"Rhino ORTHO5 source (.3dm)", false, "", {".3dm"}},
        {"DWG/DXF import", false, "", {".dwg", ".dxf"}},
        {kLayerHint, false, "", {".dwg", ".dxf"}},
        {kLayerHint, false, "", {".dwg", ".dxf"}},
        {kLayerHint, false, "", {".dwg", ".dxf"}},
        {"PDF import", false, "", {".pdf"}},
        {"Illustrator AI import", false, "", {".ai"}},
        {"PDF export", true, ".pdf", {}},
        {"PLOT PDF output", true, ".pdf", {}},
        {"area CSV export (.csv)", true, ".csv", {".csv"}},
        {"DWG export", true, ".dwg", {".dwg"}},
        {"plot style (.ctb/.ovplot)", false, "", {".ctb", ".ovplot"}},
        {"OPEN plot style into editor (.ctb/.ovplot)", false, "", {".ctb", ".ovplot"}},
        {"SAVE edited CTB (.ctb/.ovplot)", true, ".ctb", {".ctb", ".ovplot"}},
        {"Rhino 3DM import", false, "", {".3dm"}},
        {"Rhino 3DM export", true, ".3dm", {}},
        {"image source (none selected: place at cursor; closed boundary: fill)", false, "", {".png", ".jpg", ".jpeg"}},
    }};
    const auto value = static_cast<std::int32_t>(action);
    return value >= 0 && value < static_cast<std::int32_t>(rows.size()) ? rows[static_cast<std::size_t>(value)]
                                                                        : rows[0];
}

}  // namespace

std::string lowerFileExtension(const std::filesystem::path& path) {
    // The library's extension rule is the one wanted: the last dot of the last component, not a leading one.
    std::string ext = path.filename().extension().string();
    // Only A to Z change, so .DXF becomes .dxf whatever the locale, and other bytes stay as they
    // are.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string_view fileActionHint(PendingFileAction action) { return row(action).hint; }

bool isOutputAction(PendingFileAction action) { return row(action).output; }

std::string_view defaultFileExtension(PendingFileAction action) { return row(action).addedExtension; }

bool fileVisible(PendingFileAction action, const std::filesystem::path& path) {
    const ActionRow& r = row(action);
    if (r.takes[0].empty()) return true;
    const std::string ext = lowerFileExtension(path);
    // Without the empty check, a name with no extension would match the unused slots of a shorter
    // row.
    return !ext.empty() && std::find(r.takes.begin(), r.takes.end(), ext) != r.takes.end();
}

}  // namespace ov::linux_ui
