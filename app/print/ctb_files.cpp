// The plot-style editor's file actions: a table file opened into the editor, and the edited table saved to a
// file and made the drawing's.

#include "app/print/ctb_editor.h"
#include "export/plot/plot_style_files.h"

using ov::app::CtbEditor;

namespace fs = std::filesystem;

void CtbEditor::openPlotStyleIntoEditor(const fs::path& path) {
    const std::string ext = ov::linux_ui::lowerFileExtension(path);
    ov::PlotStyleTable table;
    std::string error;
    const bool ok = ext == ".ctb"      ? ov::loadCtb(table, path, &error)
                    : ext == ".ovplot" ? ov::loadBinary(table, path, &error)
                                       : false;
    if (ok) {
        ov::ui_common::CtbEditSession session;
        session.table = std::move(table);
        session.selectedAci = 1;
        ctbState.ctbSession = std::move(session);
        endText();
        ctbState.ctbEditorVisible = true;
        host.statusText = "CTB loaded into editor (not applied): " + path.filename().string();
    } else {
        host.statusText = "CTB editor open failed: " + (error.empty() ? std::string("Unsupported format") : error);
    }
    host.draw(false);
}

void CtbEditor::saveEditedPlotStyle(fs::path path) {
    if (ov::linux_ui::lowerFileExtension(path).empty()) path += ".ctb";
    const std::string ext = ov::linux_ui::lowerFileExtension(path);
    if (ext != ".ctb" && ext != ".ovplot") {
        host.statusText = "CTB save accepts .ctb or .ovplot";
        return host.draw(false);
    }
    if (!ctbState.ctbSaveTable) {
        host.statusText = "CTB save cancelled: no edited table";
        return host.draw(false);
    }
    const ov::PlotStyleTable table = *ctbState.ctbSaveTable;
    std::string error;
    // Written as SAVE writes a drawing: a link is followed, a read-only file refused, the old file kept on failure.
    const bool ok = ext == ".ctb" ? ov::saveCtb(table, path, &error) : ov::saveBinary(table, path, &error);
    if (!ok) {
        host.statusText = "CTB save failed: " + error;
        return host.draw(false);
    }
    host.document.plotStyles = table;
    host.document.plotStylesEnabled = true;
    ctbState.ctbSaveTable.reset();
    // The drawing's table changed: a revision keeps it through undo, close and quit.
    std::string journal;
    host.statusText = "Saved plot style: " + path.filename().string();
    if (!host.sessions.commitIfChanged("Plot style saved", &journal)) host.statusText += " | revision: " + journal;
    host.sceneCacheValid = false;
    host.draw(false);
}
