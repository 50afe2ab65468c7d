#pragma once
// The file actions of the window: what each one is called, which files it takes and which name it completes.
// Pure: no file is opened or examined.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ov::linux_ui {

// A file action waiting for a path. Values above ImageSource behave like NoAction.
enum class PendingFileAction : std::int32_t {
    NoAction = 0,
    Open = 1,
    SaveAs = 2,
    SvgImport = 3,
    SvgExport = 4,
    Ortho5 = 5,
    DwgImport = 6,
    LayersKeep = 7,
    LayersReplace = 8,
    LayersRename = 9,
    PdfImport = 10,
    AiImport = 11,
    PdfExport = 12,
    PlotPdf = 13,
    AreaCsv = 14,
    DwgExport = 15,
    PlotStyleImport = 16,
    PlotStyleOpen = 17,
    PlotStyleSave = 18,
    ThreeDmImport = 19,
    ThreeDmExport = 20,
    ImageSource = 21,
};

// The extension of the path's last component with its dot, ASCII letters lowered; empty when it has none
// (".profile", "README", "." and ".." have none; "archive.tar.GZ" has ".gz").
std::string lowerFileExtension(const std::filesystem::path& path);

// The action's label (the chooser's title and the browser's header); empty for NoAction and unknown values.
std::string_view fileActionHint(PendingFileAction action);

// The action writes a file: save as, the exports, the plot PDF, the area CSV and the edited plot style.
bool isOutputAction(PendingFileAction action);

// The extension added to a chosen name without one ("" for actions that add none).
std::string_view defaultFileExtension(PendingFileAction action);

// The path's extension is one the action takes (every file for NoAction, the actions that take any name and
// unknown values). The path's own type is not looked at.
bool fileVisible(PendingFileAction action, const std::filesystem::path& path);

}  // namespace ov::linux_ui
