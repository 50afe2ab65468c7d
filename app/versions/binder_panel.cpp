// The binder panel over the canvas on the sidebar's "Drawing Binder" page: its painter and its controls.

#include <algorithm>

#include "app/versions/versions.h"
#include "versions/workflow.h"

using ov::app::Versions;
namespace gitui = ov::ui_common::orvagit;
namespace binder_ui = ov::ui_common::orvagit::binder_ui;
using binder_ui::Control;

std::size_t Versions::sheetCount() const {
    return versionsState.orvaGitBinder ? versionsState.orvaGitBinder->sheets.size() : 0;
}

std::size_t Versions::binderRows() const { return binder_ui::visibleRows(host.layout().canvas.height); }

// Scrolls the list just far enough to bring the selected sheet onto the page; run it after the
// selection or the number of sheets changes.
void Versions::refitBinder() {
    VersionsState& v = versionsState;
    v.orvaGitFirstSheetRow =
        binder_ui::refitFirstRow(sheetCount(), binderRows(), v.orvaGitSelectedSheet, v.orvaGitFirstSheetRow);
}

// Runs one workflow command and shows its reply on the status line whether it worked or not. The
// repository and the binder must both exist, since they are dereferenced here. Callers move the
// selection only on true, so a refused command leaves it in place.
bool Versions::binderStep(const std::vector<std::string>& words) {
    const ov::orvagit::WorkflowReply reply =
        ov::orvagit::runWorkflow(*versionsState.orvaGitRepository, *versionsState.orvaGitBinder, words);
    host.statusText = "Binder: " + reply.message;
    return reply.ok;
}

// Takes its rectangles from the same functions that the hit test uses, so a click lands on what
// was painted; changing a place here alone would part the two.
void Versions::drawBinderPanel() {
    VersionsState& v = versionsState;
    const Rect panel = host.layout().canvas;
    if (panel.empty()) return;
    const float s = paintState.metrics.scale;
    const unsigned long text = painter.rgbPixel(binder_ui::kPanelText);

    painter.textRect(binder_ui::titleRect(panel, s), "DRAWING BINDER  /  Commit-pinned sheets", text, false, 0, 1.0f);
    for (std::size_t j = 0; j < binder_ui::kControls.size(); ++j) {
        const Rect b = binder_ui::buttonRect(panel, j);
        painter.fill(b, painter.rgbPixel(j == 0 ? binder_ui::kPinFill : binder_ui::kButtonFill));
        painter.textRect(b, binder_ui::kLabels[j], text, true, 1, 5.0f, true);
    }
    const std::size_t n = sheetCount();
    painter.textRect(binder_ui::infoRect(panel, s),
                     v.orvaGitRepository ? "Draft: " + std::to_string(n) + " sheets. Click a row to select."
                                         : std::string("Save, initialize OrvaGit, and Commit before pinning."),
                     text, true, 0, 5.0f, true);
    if (v.orvaGitBinder) {
        const std::size_t rows = binderRows();
        // The canvas or the binder may have changed since the last paint, so the stored first row
        // is clamped again. It is not refitted to the selection, which lets paging leave the
        // selected sheet off the page.
        v.orvaGitFirstSheetRow = binder_ui::clampFirstRow(n, rows, v.orvaGitFirstSheetRow);
        for (std::size_t k = 0; k < rows && v.orvaGitFirstSheetRow + k < n; ++k) {
            // k counts places on the page, i sheets in the binder: with first row 5, place 2 holds
            // sheet index 7, shown as 8.
            const std::size_t i = v.orvaGitFirstSheetRow + k;
            const Rect row = binder_ui::rowRect(panel, k);
            if (i == v.orvaGitSelectedSheet) painter.fill(row, painter.rgbPixel(binder_ui::kPinFill));
            const ov::orvagit::Sheet& sheet = v.orvaGitBinder->sheets[i];
            painter.textRect(
                row, std::to_string(i + 1) + "  " + sheet.number + "  " + sheet.title + "  [" + sheet.path + "]", text,
                true, 0, 5.0f, true);
        }
    }
    const Rect paging[2] = {binder_ui::previousRect(panel), binder_ui::nextRect(panel)};
    const char* labels[2] = {"< Previous", "Next >"};
    for (int i = 0; i < 2; ++i) {
        painter.fill(paging[i], painter.rgbPixel(binder_ui::kButtonFill));
        painter.textRect(paging[i], labels[i], text, true, 1, 5.0f, true);
    }
}

// Pin active comes first because it may attach a store by itself; the other controls need one
// attached already. Cases that leave the switch by break end in a refit and a repaint, while
// paging returns early.
void Versions::orvaGitBinderUiAction(Control control) {
    VersionsState& v = versionsState;
    auto done = [this] { host.draw(false); };
    if (control == Control::PinActive) {
        restoreOrvaGitIfPresent();
        if (!v.orvaGitRepository || !v.orvaGitBinder) {
            host.statusText = "Binder: GITINIT, save, and GITCOMMIT before Pin active";
            return done();
        }
        const ov::orvagit::WorkflowReply reply =
            ov::orvagit::pinActiveDrawing(*v.orvaGitRepository, *v.orvaGitBinder, activeDrawingPath());
        host.statusText = "Binder: " + reply.message;
        if (reply.ok && sheetCount() > 0) {
            v.orvaGitSelectedSheet = sheetCount() - 1;
            refitBinder();
        }
        return done();
    }
    if (!v.orvaGitRepository || !v.orvaGitBinder) {
        host.statusText = "Create / Open a OrvaGit repository first";
        return done();
    }
    ov::orvagit::Binder& binder = *v.orvaGitBinder;
    const std::size_t n = sheetCount();
    // The stored selection can lie past the end after the binder changed: 7 with three sheets
    // becomes 2. With no sheets s is 0, which is no valid index either.
    const std::size_t s = n == 0 ? 0 : std::min(v.orvaGitSelectedSheet, n - 1);
    switch (control) {
        // The commands count sheets from 1, so moving index 2 up sends MOVE 3 2, and the selection
        // follows the sheet to index 1.
        case Control::MoveUp:
            if (n == 0 || s == 0) {
                host.statusText = "Binder: first sheet cannot move up (or no selection)";
            } else if (binderStep({"GITBINDER", "MOVE", std::to_string(s + 1), std::to_string(s)})) {
                v.orvaGitSelectedSheet = s - 1;
            }
            break;
        case Control::MoveDown:
            if (s + 1 >= n) {
                host.statusText = "Binder: last sheet cannot move down (or no selection)";
            } else if (binderStep({"GITBINDER", "MOVE", std::to_string(s + 1), std::to_string(s + 2)})) {
                v.orvaGitSelectedSheet = s + 1;
            }
            break;
        case Control::Remove:
            if (n == 0) {
                host.statusText = "Binder: no pinned sheet to remove";
            } else if (binderStep({"GITBINDER", "REMOVE", std::to_string(s + 1)})) {
                // The same index now holds the sheet that followed; only when the last one was
                // removed does the selection step back, from 2 to 1 in a binder of three.
                v.orvaGitSelectedSheet = sheetCount() == 0 ? 0 : std::min(s, sheetCount() - 1);
            }
            break;
        // Nothing is sealed yet: this fills and focuses the sidebar's field and arms the seal,
        // which waits for Enter.
        case Control::Seal:
            if (n == 0) {
                host.statusText = "Pin at least one sheet before sealing";
                break;
            }
            v.orvaGitText = "A1 | Drawing Set";
            v.orvaGitFieldFocused = true;
            v.orvaGitSealArmed = true;
            host.statusText = "Edit revision | title in sidebar and press Enter to seal";
            break;
        case Control::LoadLatest: {
            const std::vector<ov::orvagit::Delivery> deliveries = binder.deliveries();
            if (deliveries.empty()) {
                host.statusText = "No sealed Binder deliveries";
            } else if (n > 0) {
                host.statusText = "Binder: seal or clear the current draft before loading a delivery";
            } else if (binderStep({"GITBINDER", "LOAD", deliveries.front().id})) {
                v.orvaGitSelectedSheet = 0;
            }
            break;
        }
        case Control::ClearDraft:
            // An empty draft that carries a recovery message is still passed to CLEAR instead of
            // being reported as empty.
            if (n == 0 && binder.recoveryMessage.empty()) {
                host.statusText = "Binder draft already empty";
            } else if (binderStep({"GITBINDER", "CLEAR"})) {
                v.orvaGitSelectedSheet = v.orvaGitFirstSheetRow = 0;
            }
            break;
        case Control::ExportLatest:
            if (binder.deliveries().empty())
                host.statusText = "Binder: seal a drawing set before exporting native CAD files";
            else
                binderStep({"GITBINDER", "EXPORT", "LATEST"});
            break;
        case Control::PinAll:
            if (binderStep({"GITBINDER", "ADDALL", "HEAD"}) && sheetCount() > 0)
                v.orvaGitSelectedSheet = sheetCount() - 1;
            break;
        // Paging moves by one row and returns before the refit below, which would pull the page
        // back to the selected sheet.
        case Control::PreviousPage:
            if (v.orvaGitFirstSheetRow > 0) --v.orvaGitFirstSheetRow;
            return done();
        case Control::NextPage: {
            const std::int32_t h = host.layout().canvas.height;
            // Stops when the last sheet is on the page: at height 430 there are 3 rows, so with 10
            // sheets the first row ends at 7.
            if (h >= 352 && v.orvaGitFirstSheetRow + binder_ui::visibleRows(h) < n) ++v.orvaGitFirstSheetRow;
            return done();
        }
        default: break;
    }
    refitBinder();
    done();
}
