// The version-store sidebar: its painter, the presses and keys it takes, and its main button on each page.

#include <algorithm>
#include <filesystem>

#include "app/kit/input_rules.h"
#include "app/kit/utf8_text_edit.h"
#include "app/versions/versions.h"
#include "core/commands/command_parser.h"
#include "versions/store_commands.h"
#include "versions/workflow.h"

using ov::app::Versions;
namespace gitui = ov::ui_common::orvagit;
namespace binder_ui = ov::ui_common::orvagit::binder_ui;
namespace fs = std::filesystem;

namespace {

namespace keys = ov::linux_ui::input;

// X pointer buttons: the left button and the wheel's two directions.
constexpr unsigned kLeftButton = 1, kWheelUp = 4, kWheelDown = 5;

// The far edges count as inside here, while hitSidebar leaves them out. An empty rectangle
// contains no point, not even its own corner.
bool insideInclusive(const Rect& r, int x, int y) {
    return !r.empty() && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

}  // namespace

// The text is set before the draw so that this same repaint shows it. Callers that end here need
// no draw of their own.
void Versions::showStatus(std::string text) {
    host.statusText = std::move(text);
    host.draw(false);
}

// An empty result means the drawing in front has no file yet, which orvaGitAction answers with
// Save As. The error_code overload reports failure without throwing, and the path is then used as
// given. Normalising is purely textual: "/a/b/../c" becomes "/a/c", with no link resolved.
fs::path Versions::activeDrawingPath() const {
    if (flows.activeDocumentPath().empty()) return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(flows.activeDocumentPath(), ec);
    return (ec ? flows.activeDocumentPath() : absolute).lexically_normal();
}

// Stricter than its name: a command in progress or a print anchor being picked also gives false,
// even when no tab is modified. The commit on the history page is handed this answer.
bool Versions::allDrawingsSaved() const {
    for (const ov::DocumentTabRecord& record : host.sessions.tabs.records)
        if (record.modified()) return false;
    return host.runtime.activeCommand.empty() && !printState.printAnchorPicking;
}

// Draws the text three times: a dark copy shifted up, a light copy shifted down and the face last,
// since a later pass covers the earlier ones. The shift is 1 pixel at scale 1 and 2 at scale 2;
// the minimum of 1 keeps the relief at small scales, where 0.8 would round to 0. Text that is not
// large is drawn small and bold.
void Versions::embossed(const Rect& r, const std::string& text, bool large, int align) {
    const float s = paintState.metrics.scale;
    const int d = std::max(1, gitui::px(0.8f, s));
    Rect up = r, down = r;
    up.y -= d;
    down.y += d;
    const bool small = !large;
    const bool bold = !large;
    painter.textRect(up, text, painter.rgbPixel(gitui::kEmbossShadow), small, align, 5.0f, bold);
    painter.textRect(down, text, painter.rgbPixel(gitui::kEmbossLight), small, align, 5.0f, bold);
    painter.textRect(r, text, painter.rgbPixel(gitui::kEmbossFace), small, align, 5.0f, bold);
}

// Builds the list from the top down: the branch, then what the page shown adds. Without a store
// there is a single line, and the page is not looked at. The painter keeps the result, because
// this reads the store.
std::vector<std::string> Versions::statusLines() const {
    const VersionsState& v = versionsState;
    if (!v.orvaGitRepository) return {"No repository attached"};
    const ov::orvagit::Repository& repository = *v.orvaGitRepository;
    const std::optional<std::string> branch = repository.activeBranch();
    std::vector<std::string> lines{"Branch: " + (branch ? *branch : std::string("(invalid)"))};
    // The count covers all changes, but at most four are listed, so ten changes give "File-level
    // changes: 10" and four paths. Paths are cut to 27 bytes to suit the narrow column.
    auto addChanges = [&lines](const std::vector<ov::orvagit::FileDelta>& changes) {
        lines.push_back("File-level changes: " + std::to_string(changes.size()));
        for (std::size_t i = 0; i < changes.size() && i < 4; ++i) {
            const ov::orvagit::FileDelta& d = changes[i];
            const char* mark = d.kind == ov::orvagit::FileDelta::Kind::Added     ? "+ "
                               : d.kind == ov::orvagit::FileDelta::Kind::Removed ? "- "
                                                                                 : "~ ";
            lines.push_back(mark + gitui::firstBytes(d.path, 27));
        }
    };
    switch (v.orvaGitPage) {
        case 1:
            for (const ov::orvagit::Commit& c : repository.history(4))
                lines.push_back(gitui::firstBytes(c.id, 7) + "  " + gitui::firstBytes(c.message, 22));
            break;
        case 2:
            for (const std::string& name : repository.branches()) lines.push_back(name);
            break;
        case 3: {
            if (compareBusy()) lines.push_back("MVIEW: loading snapshots (Esc cancels)");
            const ov::orvagit::CompareSession* session = v.compareSession.get();
            if (session) lines.push_back("MVIEW read-only: " + gitui::firstBytes(session->drawingPath, 24));
            // A comparison on show brings its own changes. Without one, the last two history
            // entries are compared by file, so the page has something to say before a compare is
            // opened.
            if (session) {
                addChanges(session->changes);
            } else {
                const std::vector<ov::orvagit::Commit> recent = repository.history(2);
                if (recent.size() < 2) {
                    lines.push_back("Make two Commits to compare files");
                    // Leaves the switch, so the closing hint to click Compare is not added while
                    // there is nothing to compare.
                    break;
                }
                addChanges(ov::orvagit::diffFiles(recent[1], recent[0]));
            }
            lines.push_back(session ? "MVIEW two committed viewports" : "Click Compare to open MVIEW");
            break;
        }
        case 4: {
            const std::vector<ov::orvagit::Sheet>* sheets = v.orvaGitBinder ? &v.orvaGitBinder->sheets : nullptr;
            lines.push_back("Draft sheets: " + std::to_string(sheets ? sheets->size() : 0));
            // The branch and the count are already in the list, so the limit lets through four
            // sheets, at sizes 2 to 5. The command hint then makes seven lines at most. The test
            // on sheets guards the case without a binder.
            for (std::size_t i = 0; sheets && i < sheets->size() && lines.size() <= 5; ++i)
                lines.push_back((*sheets)[i].number + " " + gitui::firstBytes((*sheets)[i].title, 25));
            lines.push_back("GITBINDER (commands / edit / seal)");
            break;
        }
        case 5:
            lines.push_back("Verified snapshot recovery");
            lines.push_back("Never overwrites live project");
            lines.push_back("GITRESTORE <commit> [folder]");
            break;
        default: lines.push_back("Snapshot repository active"); break;
    }
    return lines;
}

// Paints from the rectangles in host.layout(), while presses are judged by hitSidebar. Both must
// place the rows, the field and the button alike, or a press would land on something other than
// what is drawn.
void Versions::drawOrvaGitSidebar() {
    if (!versionsState.orvaGitSidebarVisible || !host.display || !host.gc) return;
    const WindowLayout& L = host.layout();
    const Rect sb = L.versionSidebar;
    if (sb.empty()) return;
    const float s = paintState.metrics.scale;
    auto P = [s](float k) { return gitui::px(k, s); };
    // The page indexes kVerbs below, so it is held within 0 to 5 whatever the state says.
    const int page = std::clamp(versionsState.orvaGitPage, 0, gitui::kPageCount - 1);
    const unsigned long listText = painter.rgbPixel(gitui::kListText);

    // 1-2. Title and subtitle.
    embossed(Rect{sb.x, sb.y, sb.width, P(36)}, "OrvaGit", true, 0);
    painter.textRect(Rect{sb.x, sb.y + P(30), sb.width, P(24)}, "Drawing Set History", listText, true, 0, 5.0f, true);

    // 3. The navigation rows: the page's row and the row under the pointer filled, then glyph and label.
    for (int i = 0; i < gitui::kPageCount; ++i) {
        const Rect row = L.versionNavRows[static_cast<std::size_t>(i)];
        const bool hovered = host.pointerInside && insideInclusive(row, host.lastPointerX, host.lastPointerY);
        if (i == page || hovered) {
            const Rect visual = painter.controlVisualRect(row, "orvagit:nav:" + std::to_string(i), hovered);
            painter.fill(visual, painter.rgbPixel(i == page ? gitui::kSelectedRow : gitui::kHoveredRow));
        }
        // The icon leaves 8 scaled pixels of the row free. At scale 1 a row 33 high gets a 19
        // pixel icon, 7 below the row's top; a row 8 high gets none, and only its label is drawn.
        const int q = std::min(P(19), row.height - P(8));
        if (q > 0) drawGlyph(i, row.x + P(10), row.y + (row.height - q) / 2, q);
        embossed(Rect{row.x + P(35), row.y, row.width - P(35), row.height}, gitui::kNavigation[i], false, 0);
    }

    // 4. The page's status list, down to the text field.
    const Rect field = L.versionActions[1];
    const Rect last = L.versionNavRows[5];
    int y = last.y + last.height + P(14);
    VersionsState& v = versionsState;
    // An optional that was never set differs from any counter value, so the first paint reads the
    // store. Later paints with the same scene count reuse the lines, which spares store reads
    // while the pointer moves over the rows.
    if (v.orvaGitStatusLinesPaint != host.scenePaints) {
        v.orvaGitStatusLines = statusLines();
        v.orvaGitStatusLinesPaint = host.scenePaints;
    }
    for (const std::string& line : v.orvaGitStatusLines) {
        // Lines that would reach the field are dropped, not squeezed. The same limit holds on
        // pages where no field is drawn.
        if (y + P(26) > field.y) break;
        painter.textRect(Rect{sb.x, y, sb.width, P(25)}, line, listText, true, 0, 5.0f, true);
        y += P(27);
    }

    // 5. The text field of the history, branches and binder pages.
    if (gitui::pageHasField(page)) {
        painter.fill(field, painter.rgbPixel(gitui::kFieldFill));
        painter.stroke(field,
                       painter.rgbPixel(v.orvaGitFieldFocused ? gitui::kFieldBorderFocused : gitui::kFieldBorder));
        // The underscore stands for the caret, so an empty field with the focus shows only "_".
        // The placeholder appears only when the field is both empty and without focus.
        const std::string shown = v.orvaGitFieldFocused   ? v.orvaGitText + "_"
                                  : v.orvaGitText.empty() ? std::string(gitui::placeholder(page))
                                                          : v.orvaGitText;
        painter.textRect(field, shown, painter.rgbPixel(gitui::kFieldText), true, 0, 5.0f, true);
    }

    // 6. The binder panel over the canvas.
    if (page == gitui::kBinderPage) drawBinderPanel();

    // 7. The main button.
    const Rect action = L.versionActions[0];
    painter.fill(action, painter.rgbPixel(gitui::kMainButton));
    embossed(action, gitui::kVerbs[static_cast<std::size_t>(page)], false, 1);
}

// The pages share one text, one focus and one seal flag, so all three are cleared here; otherwise
// a half-typed commit message would turn up as a branch name. Choosing the page already shown
// clears them too. The compare page starts a load only when a store is attached and no comparison
// exists yet, so coming back to it keeps the one on show.
void Versions::choosePage(int page) {
    VersionsState& v = versionsState;
    v.orvaGitPage = page;
    v.orvaGitText.clear();
    v.orvaGitFieldFocused = false;
    v.orvaGitSealArmed = false;
    host.rebuildLayout();
    // A compare started here repaints with its own status.
    if (page == gitui::kComparePage && !v.compareSession && v.orvaGitRepository)
        startOrvaGitCompare({"GITCOMPARE"});
    else
        host.draw(false);
}

// Claims the points that press can act on. The help button is tested on its own, as the guide it
// belongs to is not part of the sidebar rectangle.
bool Versions::overSidebar(int x, int y) const {
    const VersionsState& v = versionsState;
    if (!v.orvaGitSidebarVisible) return false;
    const WindowLayout& L = host.layout();
    if (insideInclusive(v.orvaGitHelpRect, x, y) ||
        gitui::hitSidebar(L.versionSidebar, x, y, v.orvaGitPage, paintState.metrics.scale).kind !=
            gitui::SidebarHitKind::None)
        return true;
    // The canvas belongs to this surface only while the binder panel or a comparison covers it. On
    // the compare page without a session, the canvas is left alone.
    const bool canvasPage =
        v.orvaGitPage == gitui::kBinderPage || (v.orvaGitPage == gitui::kComparePage && v.compareSession);
    return canvasPage && insideInclusive(L.canvas, x, y);
}

// Takes wheel turns as well, which arrive as buttons 4 and 5. The help button comes first, then
// the sidebar, and the canvas only when hitSidebar finds nothing. False means the press was not
// taken.
bool Versions::press(unsigned button, int x, int y) {
    VersionsState& v = versionsState;
    if (!v.orvaGitSidebarVisible) return false;
    const WindowLayout& L = host.layout();
    if (button == kLeftButton) {
        if (insideInclusive(v.orvaGitHelpRect, x, y)) {
            openOrvaGitHelp();
            return true;
        }
        const gitui::SidebarHit hit =
            gitui::hitSidebar(L.versionSidebar, x, y, v.orvaGitPage, paintState.metrics.scale);
        switch (hit.kind) {
            case gitui::SidebarHitKind::Navigation: choosePage(hit.index); return true;
            case gitui::SidebarHitKind::Field:
                // Clicking the field on the binder page is what switches the main button from
                // pinning to sealing.
                if (v.orvaGitPage == gitui::kBinderPage) v.orvaGitSealArmed = true;
                v.orvaGitFieldFocused = true;
                host.draw(false);
                return true;
            case gitui::SidebarHitKind::Action: orvaGitAction(); return true;
            case gitui::SidebarHitKind::Panel:
                // Only the focus goes. The text and the armed seal stay, so the main button still
                // seals after a click on an empty part of the sidebar.
                v.orvaGitFieldFocused = false;
                host.draw(false);
                return true;
            case gitui::SidebarHitKind::None: break;
        }
        if (v.orvaGitPage == gitui::kBinderPage && insideInclusive(L.canvas, x, y)) {
            // The first row on show is needed to turn a row position into a sheet index; it must
            // be the one the panel was painted with. Selecting a sheet does not scroll, because
            // the clicked row is already in view.
            const binder_ui::Hit b = binder_ui::hit(L.canvas, x, y, sheetCount(), v.orvaGitFirstSheetRow);
            if (b.control == binder_ui::Control::SelectSheet) {
                v.orvaGitSelectedSheet = b.sheet;
                host.draw(false);
                return true;
            }
            if (b.control != binder_ui::Control::None) {
                orvaGitBinderUiAction(b.control);
                return true;
            }
        }
    }
    // The compare view zooms with the wheel and takes no other button over the canvas.
    if (v.orvaGitPage == gitui::kComparePage && v.compareSession && insideInclusive(L.canvas, x, y)) {
        if (button == kWheelUp || button == kWheelDown) {
            ov::orvagit::CompareView& view = v.compareSession->view;
            view.scale = ov::ui_common::applyDirectWheelZoom(view.scale, button == kWheelUp ? 1.0 : -1.0, 1e-12, 1e4);
            // The comparison is painted into the cached scene, so without this the repaint would
            // show the old scale.
            host.sceneCacheValid = false;
            host.draw(false);
        }
        // Other buttons count as taken although they do nothing, which keeps them from acting on
        // the drawing beneath.
        return true;
    }
    return false;
}

// Escape, Enter and Backspace are handled before the modifier test, so they work with Control or
// Alt held as well. Escape keeps the typed text but disarms the seal, after which the binder's
// main button pins again.
bool Versions::fieldKey(std::uint64_t sym, const std::string& text, unsigned state) {
    VersionsState& v = versionsState;
    if (!v.orvaGitSidebarVisible || !v.orvaGitFieldFocused) return false;
    const keys::Modifiers mods = keys::modifiersOf(state);
    if (sym == keys::kEscape) {
        v.orvaGitFieldFocused = false;
        v.orvaGitSealArmed = false;
        host.draw(false);
        return true;
    }
    if (keys::isEnter(sym)) {
        // Dropped before the action, not after it, because orvaGitAction may give the focus back
        // when the text is missing or refused.
        v.orvaGitFieldFocused = false;
        orvaGitAction();
        return true;
    }
    if (sym == keys::kBackSpace) {
        ov::ui_common::utf8PopBack(v.orvaGitText);
        host.draw(false);
        return true;
    }
    // Keys with Control or Alt are the window's shortcuts; keys without text are not the field's.
    if (mods.control || mods.alt || text.empty()) return false;
    // Text that does not fit is refused whole: with 255 bytes in the field, a two-byte character
    // would make 257 and nothing is added. The key still counts as taken, so it does not go on to
    // another handler.
    if (gitui::fieldAccepts(v.orvaGitText, text)) v.orvaGitText += text;
    host.draw(false);
    return true;
}

// Runs the page's verb for a click, for Enter in the field and for continueInitAfterSave. It goes
// by orvaGitPage alone, so a caller that wants a certain page must set it first.
void Versions::orvaGitAction() {
    VersionsState& v = versionsState;
    switch (v.orvaGitPage) {
        case 0: {
            const fs::path drawing = activeDrawingPath();
            if (drawing.empty()) {
                // The store lives beside a saved drawing: Save As first, and the save carries this on (a dialog
                // already open keeps its own action).
                flows.initVersionStoreAfterSave();
                flows.requestFileAction(ov::linux_ui::PendingFileAction::SaveAs);
                return;
            }
            const ov::orvagit::WorkflowReply reply =
                ov::orvagit::openStore(drawing, v.orvaGitRepository, v.orvaGitBinder);
            // Only a successful open discards the comparison; after a failure the one on show
            // stays. The load is cancelled before the session is dropped, since a late result
            // could otherwise bring back a comparison of the former store.
            if (reply.ok) {
                // A comparison of the store that was attached before goes with it.
                cancelCompare();
                v.compareSession.reset();
                host.sceneCacheValid = false;
            }
            return showStatus(reply.message);
        }
        case 1: {
            const ov::orvagit::WorkflowReply reply =
                ov::orvagit::commitDrawingSet(v.orvaGitRepository.get(), v.orvaGitText, allDrawingsSaved());
            if (reply.ok) v.orvaGitText.clear();
            // The focus returns only when the message was empty. A commit refused for another
            // reason, such as unsaved drawings, keeps its message without asking for more typing.
            if (v.orvaGitRepository && v.orvaGitText.empty() && !reply.ok) v.orvaGitFieldFocused = true;
            return showStatus(reply.message);
        }
        case 2: {
            const ov::orvagit::WorkflowReply reply =
                ov::orvagit::createBranch(v.orvaGitRepository.get(), v.orvaGitText);
            // Unlike the commit, any failure with a store attached returns the focus, as the name
            // itself may need changing. The refused name stays in the field.
            if (reply.ok)
                v.orvaGitText.clear();
            else if (v.orvaGitRepository)
                v.orvaGitFieldFocused = true;
            return showStatus(reply.message);
        }
        case 3: startOrvaGitCompare({"GITCOMPARE"}); return;
        case 4: {
            // Until the field has been clicked, the button does what its label says and pins the
            // drawing in front.
            if (!v.orvaGitSealArmed) return orvaGitBinderUiAction(binder_ui::Control::PinActive);
            // The seal stays armed and the field gets the focus, so typing the text and pressing
            // Enter carries on from here.
            if (v.orvaGitText.empty()) {
                v.orvaGitFieldFocused = true;
                return showStatus("Binder: revision | title is required before Seal");
            }
            if (!v.orvaGitRepository || !v.orvaGitBinder) return host.draw(false);
            // Revision and title go on as separate words, so "B | Ground floor" keeps its two-word
            // title in one piece: GITBINDER, SEAL, "B", "Ground floor".
            const gitui::SealText seal = gitui::splitSealText(v.orvaGitText);
            const ov::orvagit::WorkflowReply reply = ov::orvagit::runWorkflow(
                *v.orvaGitRepository, *v.orvaGitBinder, {"GITBINDER", "SEAL", seal.revision, seal.title});
            // After a failure the text and the armed seal remain, so the same seal can be
            // corrected and tried again. After a success the page is back to pinning, with the
            // first sheet selected and the list at its top.
            if (reply.ok) {
                v.orvaGitText.clear();
                v.orvaGitFieldFocused = false;
                v.orvaGitSealArmed = false;
                v.orvaGitSelectedSheet = v.orvaGitFirstSheetRow = 0;
            }
            return showStatus(reply.message);
        }
        case 5: {
            // Both are dereferenced below, so both must exist, even though the restore words do
            // not name the binder.
            if (!v.orvaGitRepository || !v.orvaGitBinder) return showStatus("Use GITINIT first");
            const ov::orvagit::WorkflowReply reply =
                ov::orvagit::runWorkflow(*v.orvaGitRepository, *v.orvaGitBinder, {"GITRESTORE", "HEAD"});
            return showStatus(reply.message);
        }
        default: host.draw(false); return;
    }
}

// The page may have changed while the save dialog was open, and orvaGitAction goes by the page, so
// it is set to the repository page first. The drawing needs its path by now; without one, the
// action would ask for Save As again.
void Versions::continueInitAfterSave() {
    versionsState.orvaGitPage = 0;
    orvaGitAction();
}

// The callbacks hold this object's address and read its state at the time of each call, so it must
// stay alive for as long as the host uses the surface.
void Versions::registerSurfaces() {
    // One callback serves both clicks and wheel turns, as press tells them apart by button number.
    const auto sidebarPress = [this](const PointerEvent& e) { return press(e.button, e.x, e.y); };
    // The sidebar's input field, once clicked, is typed on under the overlays opened over it.
    host.surfaces.add({.name = "version store",
                       .open = [this] { return versionsState.orvaGitSidebarVisible; },
                       .hit = [this](int x, int y) { return overSidebar(x, y); },
                       .lit = [this](int x, int y) { return rectContains(host.layout().versionSidebar, x, y); },
                       .paint =
                           [this] {
                               // The guide is painted after the sidebar and its binder panel, so
                               // it lies on top wherever they meet.
                               drawOrvaGitSidebar();
                               drawOrvaGitGuide();
                           },
                       .press = sidebarPress,
                       .wheel = sidebarPress,
                       .key = [this](const KeyEvent& k) { return fieldKey(k.sym, k.text, k.state); },
                       .typing = [this] { return versionsState.orvaGitFieldFocused; }});
}
