// The sidebar's companions: the toggle, attaching a store that already exists, the guide in the right panel,
// the help document and the GIT words of the command line.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/kit/desktop_open.h"
#include "app/versions/versions.h"
#include "core/commands/command_parser.h"
#include "core/geometry/ascii_text.h"
#include "versions/store_commands.h"
#include "versions/workflow.h"

using ov::app::Versions;
using ov::app::WordCall;
namespace gitui = ov::ui_common::orvagit;
namespace fs = std::filesystem;

namespace {

// The store's maintenance and binder/restore words, upper-cased.
bool maintenanceWord(std::string_view upper) {
    // GITEXPORT matches only with its space, so the bare word and longer words that begin alike
    // are left out; GITSTATUS and GITVERIFY must be the whole line.
    return upper == "GITSTATUS" || upper == "GITVERIFY" || upper.starts_with("GITEXPORT ");
}
bool workflowWord(std::string_view upper) {
    return upper == "GITBINDER" || upper == "GITRESTORE" || upper.starts_with("GITBINDER ") ||
           upper.starts_with("GITRESTORE ");
}

}  // namespace

// Takes over an opened repository, which must not be null, and builds its binder before touching
// the state. Moving the unique_ptr leaves the Repository at its address, so what the binder refers
// to stays put.
void Versions::attach(std::unique_ptr<ov::orvagit::Repository> repository) {
    VersionsState& v = versionsState;
    auto binder = std::make_unique<ov::orvagit::Binder>(*repository);
    binder->reloadDraft();  // a draft that needs recovery says so in the binder's recovery message
    // The old binder goes before the repository it was built on, which the next assignment
    // destroys.
    v.orvaGitBinder.reset();
    v.orvaGitRepository = std::move(repository);
    v.orvaGitBinder = std::move(binder);
}

// The typed flag changes only the wording of the status. Hiding the sidebar keeps the repository
// attached; showing it tries to attach the store beside the active drawing.
void Versions::toggleSidebar(bool typed) {
    VersionsState& v = versionsState;
    v.orvaGitSidebarVisible = !v.orvaGitSidebarVisible;
    canvas.setVersionStoreMode(v.orvaGitSidebarVisible);
    v.orvaGitFieldFocused = false;
    const bool restoreFailed = v.orvaGitSidebarVisible && !restoreOrvaGitIfPresent();
    host.rebuildLayout();
    host.sceneCacheValid = false;
    // A store that could not be opened keeps its reason on the line.
    if (!restoreFailed)
        host.statusText = !v.orvaGitSidebarVisible ? "CAD workspace"
                          : typed                  ? "OrvaGit workspace"
                                                   : "OrvaGit / Drawing Set History";
    host.draw(false);
}

// False means only that a store was found and failed to open. No drawing or no store also gives
// true, so a caller that needs the repository must still test the pointer, as Pin active does.
bool Versions::restoreOrvaGitIfPresent() {
    VersionsState& v = versionsState;
    if (v.orvaGitRepository) return true;
    const fs::path drawing = activeDrawingPath();
    if (drawing.empty()) return true;
    const fs::path folder = drawing.parent_path();
    std::error_code ec;
    // The marker file decides whether a store exists, so looking at a folder does not create one.
    // A file system error counts as no store.
    if (!fs::is_regular_file(fs::status(folder / ".orvagit" / "ORVAGIT", ec)) || ec) return true;
    auto repository = std::make_unique<ov::orvagit::Repository>(folder.lexically_normal());
    // Opened in a local owner: on failure it is destroyed and the state stays without a
    // repository.
    const ov::orvagit::Outcome opened = repository->initialize();
    if (!opened.ok) {
        host.statusText = "OrvaGit repository error: " + opened.message;
        return false;
    }
    attach(std::move(repository));
    v.orvaGitSelectedSheet = v.orvaGitFirstSheetRow = 0;
    host.statusText = "OrvaGit: existing repository and Binder draft opened";
    return true;
}

void Versions::openOrvaGitHelp() {
    std::error_code ec;
    // On Linux this link names the running program, so the guide is found beside the executable
    // whatever the working directory: /opt/x/app leads to /opt/x/docs/orvagit/guide_ko.html.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty()) return showStatus("OrvaGit help: executable location unavailable");
    const fs::path document = executable.parent_path() / "docs" / "orvagit" / "guide_ko.html";
    const fs::file_status status = fs::status(document, ec);
    if (ec || !fs::is_regular_file(status)) return showStatus("OrvaGit help not installed (docs/orvagit)");
    // xdg-open in a session of its own, with the path as its one argument; nobody waits for it.
    showStatus(ov::linux_ui::openWithDesktop(document.string()) ? "Opening OrvaGit guide and real screenshots"
                                                                : "Could not open OrvaGit guide");
}

// Paints from the back forward at tops given in unscaled units, which P scales. It also records
// the help button's rectangle in the state, so this painter has to run before that rectangle is
// meaningful.
void Versions::drawOrvaGitGuide() {
    if (!versionsState.orvaGitSidebarVisible) return;
    const Rect panel = host.layout().rightPanel;
    if (panel.empty()) return;
    const float s = paintState.metrics.scale;
    auto P = [s](float k) { return gitui::px(k, s); };
    const int x = panel.x, y = panel.y, w = panel.width, h = panel.height;
    const int left = x + P(14);
    const int tw = std::max(P(40), w - P(28));
    auto at = [&](int top, int height) { return Rect{left, top, tw, height}; };
    const unsigned long primary = paintState.textPixel;
    const unsigned long secondary = paintState.mutedPixel;

    // 1. Shadow, panel and its border.
    painter.fill(Rect{x + P(2), y + P(3), w, h}, paintState.shadowPixel);
    painter.fill(panel, paintState.panelPixel);
    painter.stroke(panel, painter.rgbPixel(gitui::kHoveredRow));
    // 2-5. Title, subtitle, sections and their lines.
    painter.textRect(at(y + P(16), P(34)), "OrvaGit / Guide", primary, false, 0, 1.0f);
    painter.textRect(at(y + P(51), P(24)), "Git, adapted for CAD", secondary, true, 0, 5.0f, true);
    const std::pair<int, const char*> headings[] = {{88, "WHAT IS GIT?"}, {178, "HOW TO USE"}, {315, "WHY USE IT?"}};
    for (const auto& [top, text] : headings) painter.textRect(at(y + P(top), P(26)), text, primary, true, 0, 5.0f);
    const std::pair<int, const char*> body[] = {{118, "Saved versions + branches"}, {140, "of one drawing set."},
                                                {207, "1. Save your drawings"},     {229, "2. Create Repository"},
                                                {251, "3. Commit a revision"},      {273, "4. Branch alternatives"},
                                                {344, "Revisit design decisions"},  {366, "Keep options independent"}};
    for (const auto& [top, text] : body) painter.textRect(at(y + P(top), P(26)), text, secondary, true, 0, 5.0f, true);
    // 6. The help button.
    versionsState.orvaGitHelpRect = at(y + P(412), P(36));
    painter.fill(versionsState.orvaGitHelpRect, painter.rgbPixel(gitui::kMainButton));
    painter.textRect(versionsState.orvaGitHelpRect, "Guide + real screenshots  >", painter.rgbPixel(0xFFFFFF), true, 1,
                     5.0f, true);
    // 7-8. The page shown and its three tips.
    const int page = std::clamp(versionsState.orvaGitPage, 0, gitui::kPageCount - 1);
    painter.textRect(at(y + P(474), P(31)), gitui::kNavigation[static_cast<std::size_t>(page)], primary, false, 0,
                     1.0f);
    // Tips stand 29 units apart from 516; at scale 1.5 their tops are 774, 818 and 861, each
    // rounded on its own so the error does not add up.
    for (int i = 0; i < 3; ++i)
        painter.textRect(at(y + static_cast<int>(std::lroundf((29.0f * static_cast<float>(i) + 516.0f) * s)), P(28)),
                         gitui::kGuideTips[static_cast<std::size_t>(page * 3 + i)], secondary, true, 0, 5.0f, true);
    // 9-10. The closing words, from the panel's bottom.
    painter.textRect(at(y + h - P(98), P(29)), "NO AUTO MERGE", painter.rgbPixel(gitui::kMainButton), false, 0, 1.0f);
    painter.textRect(at(y + h - P(62), P(29)), "Explicit approval required", secondary, true, 0, 5.0f, true);
}

// Returns whether the line was one of its words, not whether the command worked. The repository
// may be null here and is passed on as it is, unlike the workflow words, which need one.
bool Versions::orvaGitMaintenanceCommand(const std::string& line) {
    if (!maintenanceWord(ov::upperAscii(line))) return false;
    const ov::orvagit::WorkflowReply reply =
        ov::orvagit::maintenanceCommand(versionsState.orvaGitRepository.get(), ov::CommandParser::split(line));
    showStatus(reply.message);
    return true;
}

bool Versions::orvaGitWorkflowCommand(const std::string& line) {
    if (!workflowWord(ov::upperAscii(line))) return false;
    VersionsState& v = versionsState;
    if (!v.orvaGitRepository || !v.orvaGitBinder) {
        showStatus("Use GITINIT first");
        return true;
    }
    const ov::orvagit::WorkflowReply reply =
        ov::orvagit::runWorkflow(*v.orvaGitRepository, *v.orvaGitBinder, ov::CommandParser::split(line));
    showStatus("OrvaGit: " + reply.message);
    return true;
}

// Every word runs the same handler with the whole line; submitWord sorts them out again. The
// handlers hold this object's address, so it must outlive the word table's use of them.
void Versions::registerWords() {
    struct Word {
        const char* word;
        bool takesArguments;
    };
    for (const Word w :
         {Word{"GITSTATUS", false}, Word{"GITVERIFY", false}, Word{"GITEXPORT", true}, Word{"GITBINDER", true},
          Word{"GITRESTORE", true}, Word{"GITCOMPARE", true}, Word{"GITHELP", false}, Word{"ORVAGIT", false},
          Word{"GITPANEL", false}, Word{"GITINIT", false}, Word{"GITCOMMIT", true}, Word{"GITBRANCH", true}})
        host.words.add({w.word,
                        {},
                        false,
                        true,
                        [this](const WordCall& call) { return submitWord(call.line); },
                        w.takesArguments});
}

bool Versions::submitWord(const std::string& typed) {
    const std::string line = typed;  // the command line is cleared before the word runs
    // Upper case serves only for matching; arguments are cut from line, so messages, names and
    // paths keep their case.
    const std::string upper = ov::upperAscii(line);
    auto take = [this] { print.commands.clearCommandText(); };
    if (maintenanceWord(upper)) {
        take();
        return orvaGitMaintenanceCommand(line);
    }
    if (workflowWord(upper)) {
        take();
        return orvaGitWorkflowCommand(line);
    }
    // Tested before the general compare, which would otherwise take CANCEL as an argument and
    // start a load.
    if (upper == "GITCOMPARE CANCEL" || upper == "GITCOMPARE STOP") {
        take();
        cancelCompare();
        showStatus("OrvaGit MVIEW load cancelled");
        return true;
    }
    if (upper == "GITCOMPARE" || upper.starts_with("GITCOMPARE ")) {
        take();
        std::vector<std::string> words = ov::CommandParser::split(line);
        // front() needs an element, so an empty split gets one; the first word is then set in
        // upper case however it was typed.
        if (words.empty()) words.emplace_back();
        words.front() = "GITCOMPARE";
        startOrvaGitCompare(words);  // it shows its own status, with a repaint
        return true;
    }
    if (upper == "GITHELP") {
        take();
        openOrvaGitHelp();
        return true;
    }
    if (upper == "ORVAGIT" || upper == "GITPANEL") {
        take();
        toggleSidebar(true);
        return true;
    }
    if (upper == "GITINIT") {
        take();
        // orvaGitAction takes no arguments: the page, and for the words below the text, must be
        // set before it runs.
        versionsState.orvaGitPage = 0;
        orvaGitAction();
        return true;
    }
    if (upper.starts_with("GITCOMMIT ") || upper.starts_with("GITBRANCH ")) {
        take();
        versionsState.orvaGitPage = upper.starts_with("GITCOMMIT ") ? 1 : 2;
        // Both prefixes are 10 characters with their space, so GITCOMMIT Fix walls leaves Fix
        // walls.
        versionsState.orvaGitText = line.substr(10);
        orvaGitAction();
        return true;
    }
    // Reached also by words that lack their argument, such as a bare GITCOMMIT or GITEXPORT; the
    // typed text is then left in place.
    return false;
}
