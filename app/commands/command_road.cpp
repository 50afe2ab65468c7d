// The command road: what Return in the command line does with the text, the GUI's own words, and what a
// reply of the command runtime does to the window.

#include "app/commands/commands.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "app/commands/cad_resources.h"
#include "app/commands/command_alias_expansion.h"
#include "app/flows/program_resources.h"
#include "app/kit/desktop_open.h"
#include "app/kit/word_table.h"
#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"
#include "core/compute/solar_commands.h"
#include "core/document/view_fitting.h"
#include "core/geometry/ascii_text.h"
#include "lisp/appload_folder.h"
#include "text/shx/font_import.h"

using ov::app::Commands;
using ov::app::WordCall;

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void Commands::appLoadCommand(const std::vector<std::string>& typed) {
    using ov::appload::Kind;
    const ov::appload::ShxFontOperations shx = ov::linux_ui::shxFontOperations();
    const std::string word = typed.size() > 1 ? ov::upperAscii(typed[1]) : "SCAN";
    if (word == "SCAN") {
        // The folder as typed (quotes group a path with blanks), else the known CAD installations.
        const std::vector<std::filesystem::path> roots =
            typed.size() >= 3 ? std::vector<std::filesystem::path>{typed[2]} : ov::appload::autoCadRoots(shx);
        commandLineState.appLoadScan = ov::appload::inspect(roots, 10000, 4096, shx);
        const ov::appload::Scan& s = commandLineState.appLoadScan;
        host.statusText =
            "APPLOAD preview: SHX " + std::to_string(s.count(Kind::Shx)) + " fonts " +
            std::to_string(s.count(Kind::TrueType) + s.count(Kind::OpenType) + s.count(Kind::TrueTypeCollection)) +
            " LIN " + std::to_string(s.count(Kind::Lin)) + " LSP " + std::to_string(s.count(Kind::Lisp)) +
            " FAS/VLX unsupported " + std::to_string(s.count(Kind::CompiledLisp)) +
            (s.truncated ? " [INCOMPLETE]" : "") + " | APPLOAD IMPORT to approve";
    } else if (word == "IMPORT" && typed.size() == 2) {
        try {
            const std::filesystem::path root = ov::appload::userResourceRoot();
            const ov::appload::ImportResult r =
                ov::appload::importApproved(commandLineState.appLoadScan, root, root / "lisp_library", shx);
            // Imported scripts and fonts are usable at once, as at the next start.
            scanLispLibrary();
            host.sceneCacheValid = false;
            canvas.registerApprovedCadFonts();
            host.statusText = "APPLOAD: SHX " + std::to_string(r.shxFonts) + " fonts " + std::to_string(r.fonts) +
                              " LIN " + std::to_string(r.linetypes) + " LSP " + std::to_string(r.lispFiles) +
                              " rejected " + std::to_string(r.rejected) + "; LSP activation requires LISPLIB";
        } catch (const std::exception& e) {
            host.statusText = std::string("APPLOAD: ") + e.what();
        }
    } else {
        host.statusText = "APPLOAD [SCAN [directory] | IMPORT]";
    }
    commandLineState.commandText.clear();
    host.draw(false);
}

void Commands::shxScanCommand() {
    // The folder as typed (quotes group a path with blanks), else the font folders of CAD installations.
    const std::vector<std::string> typed = ov::CommandParser::split(commandLineState.commandText);
    commandLineState.commandText.clear();
    const std::vector<std::filesystem::path> roots =
        typed.size() >= 2 ? std::vector<std::filesystem::path>{typed[1]} : ov::shx::autoCadFontRoots();
    commandLineState.shxScan = ov::shx::scan(roots, 4096);
    host.statusText = "AutoCAD SHX: " + std::to_string(commandLineState.shxScan.candidates.size()) +
                      " verified font(s), " + std::to_string(commandLineState.shxScan.rejected) +
                      " rejected. SHXIMPORT to approve local copy.";
    host.draw(false);
}

void Commands::shxImportCommand() {
    commandLineState.commandText.clear();
    if (commandLineState.shxScan.candidates.empty()) {
        host.statusText = "SHXSCAN first; no eligible SHX fonts confirmed";
    } else {
        const ov::shx::ImportResult r = ov::shx::importApproved(commandLineState.shxScan, ov::shx::userCacheRoot());
        host.statusText = "SHX copied: " + std::to_string(r.imported) + " / reused: " + std::to_string(r.reused) +
                          " / rejected: " + std::to_string(r.rejected) +
                          (r.indexed ? " [OrvaDB indexed]" : " [catalog indexed]") +
                          (r.message.empty() ? "" : " | " + r.message);
    }
    host.draw(false);
}

bool Commands::spaceTypesBlank(const std::string& line) const {
    if (!host.runtime.activeCommand.empty()) return false;
    const std::vector<std::string> words = ov::CommandParser::split(ov::expandCommandAlias(line));
    if (words.empty()) return false;
    // A window word that takes arguments never prompts for them; a runtime command (LINE, MOVE ...) is still
    // submitted by Space and prompts for its input. The controls' own ids ("$...") are not typed words.
    const std::string first = ov::upperAscii(words.front());
    if (first.starts_with('$')) return false;
    // A word nothing knows is not submitted alone either: Return then refuses the whole line, so that what
    // was typed after the word is never run as commands of its own.
    return host.words.takesArguments(first) || !knownFirstWord(first);
}

bool Commands::knownFirstWord(const std::string& word) const {
    const ov::lisp_conflicts::Policy& policy = commandLineState.lispConflicts;
    return ov::isRuntimeCommand(ov::CommandParser::canonicalCommand(word)) || ov::solar::isCommand(word) ||
           word == "SOLAR" || word == "SOLARHEIGHT" || host.words.find(word) != nullptr || policy.conflict(word) ||
           policy.preferredScript(word) || word.starts_with("WK_");
}

bool Commands::openExternal(const std::string& target) { return ov::linux_ui::openWithDesktop(target); }

void Commands::runRuntimeLine(const std::string& line) {
    const ov::CommandReply reply = runCommandMutation([this, &line] { return host.runtime.submit(line); });
    apply(reply);
}

void Commands::submitInput() {
    // 1. An open layer rename takes the line first.
    if (links.commitLayerRenameIfOpen()) return;
    // 2. A file action waiting for a typed path takes the whole line as the path.
    if (flowsState.pendingFileAction != 0) {
        const auto action = flows.takePendingFileAction();
        const std::string path = commandLineState.commandText;
        commandLineState.commandText.clear();
        // A typed path is checked as a chosen one: its type, and the question before a file is replaced.
        if (!path.empty()) return flows.acceptFileSelection(action, path);
        host.statusText = "File path is required; action cancelled";
        host.draw(false);
        return;
    }
    // 3. Alias expansion while no command runs; a single word that scripts define (in collision or owned)
    // stays as typed, so that it reaches the LISP command handling unchanged.
    const bool active = !host.runtime.activeCommand.empty();
    if (!active) {
        const std::vector<std::string> typed = ov::CommandParser::split(commandLineState.commandText);
        const ov::lisp_conflicts::Policy& policy = commandLineState.lispConflicts;
        const bool scriptWord = typed.size() == 1 && (policy.conflict(ov::upperAscii(typed.front())) ||
                                                      policy.preferredScript(ov::upperAscii(typed.front())));
        if (!scriptWord) commandLineState.commandText = ov::expandCommandAlias(commandLineState.commandText);
    }
    // 4. A running command takes the line as its input.
    if (active) {
        const std::string line = commandLineState.commandText;
        commandLineState.commandText.clear();
        runRuntimeLine(line);
        return;
    }
    // 5. The command words of switched-on scripts.
    if (handleLispCommand(commandLineState.commandText)) {
        commandLineState.commandText.clear();
        host.draw(false);
        return;
    }
    // 6. The empty line repeats the last command.
    if (commandLineState.commandText.empty()) {
        runRuntimeLine(std::string());
        return;
    }
    // 7. One of the window's own words; the controls' own ids ("$...") are not typed words.
    const WordCall call = WordCall::of(commandLineState.commandText, true);
    if (!call.first().starts_with('$') && host.words.dispatch(call)) return;
    // 8. A new command of the runtime.
    const ov::CommandReply reply =
        runCommandMutation([this] { return host.runtime.submit(commandLineState.commandText); });
    commandLineState.commandText.clear();
    apply(reply);
}

void Commands::solarCommand(const std::string& line) {
    const ov::CommandReply reply = host.runtime.submit(line);
    host.statusText = reply.message;
    // The shadows on the canvas follow every accepted change while the 2.5D view is on.
    if (reply.ok && (host.runtime.solarMode || startsWith(ov::upperAscii(line), "SOLAR") ||
                     startsWith(ov::upperAscii(line), "SHADOW")))
        host.sceneCacheValid = false;
    host.draw(host.sceneCacheValid);
}

void Commands::apply(const ov::CommandReply& reply) {
    // 1. Entering and leaving block editing move the view; the edited XREF's source tab opens with the tabs.
    if (reply.ok && reply.changed) {
        const std::string& last = host.runtime.lastStartedCommand;
        if (last == "BLOCKEDIT") {
            canvas.pushBlockEditView();
            canvas.invalidateSnapState();
            const ov::BlockEditIsolationView view = ov::makeBlockEditIsolationView(host.document);
            const ov::Aabb2& box = view.worldBounds;
            if (view.instanceId != 0 && !box.empty()) {
                const ov::ViewFit fit = ov::fitView(box, host.layout().canvas.width, host.layout().canvas.height, 0.78);
                if (fit.ok) canvas.showView(fit.center, fit.scale);
            }
            host.sceneCacheValid = false;
        } else if (last == "BCLOSE") {
            canvas.invalidateSnapState();
            canvas.popBlockEditView();
            host.sceneCacheValid = false;
        }
        // The source tab says itself what became of the request.
        if (last == "XREFEDIT" && host.document.pendingXrefSource != 0) {
            const std::uint64_t insert = host.document.pendingXrefSource;
            host.document.pendingXrefSource = 0;
            return flows.openXrefSourceTab(insert);
        }
    }
    // 2. The status line.
    host.statusText = !reply.message.empty() ? reply.message : (reply.ok ? "OK" : "Failed");
    // 3. The host work the reply asks for.
    using ov::linux_ui::PendingFileAction;
    auto fileAction = [this](PendingFileAction action) { flows.requestFileAction(action); };
    switch (reply.action) {
        case ov::CommandAction::None: break;
        case ov::CommandAction::Plot: commandLineState.commandText.clear(); return links.startPrint();
        case ov::CommandAction::ExportAreasCsv: return links.openAreaCsvPopup();
        case ov::CommandAction::ExportPdf: return fileAction(PendingFileAction::PdfExport);
        case ov::CommandAction::ExportDwg: return fileAction(PendingFileAction::DwgExport);
        case ov::CommandAction::ImportDwg: return fileAction(PendingFileAction::DwgImport);
        case ov::CommandAction::ImportDwgLayersKeep: return fileAction(PendingFileAction::LayersKeep);
        case ov::CommandAction::ImportDwgLayersReplace: return fileAction(PendingFileAction::LayersReplace);
        case ov::CommandAction::ImportDwgLayersRename: return fileAction(PendingFileAction::LayersRename);
        case ov::CommandAction::ImportPdf: return fileAction(PendingFileAction::PdfImport);
        case ov::CommandAction::ImportAi: return fileAction(PendingFileAction::AiImport);
        case ov::CommandAction::ImportCtb: return fileAction(PendingFileAction::PlotStyleImport);
        case ov::CommandAction::Import3dm: return fileAction(PendingFileAction::ThreeDmImport);
        case ov::CommandAction::Export3dm: return fileAction(PendingFileAction::ThreeDmExport);
        case ov::CommandAction::OrthoViewsFrom3dm: return fileAction(PendingFileAction::Ortho5);
        case ov::CommandAction::ImportSvg: return fileAction(PendingFileAction::SvgImport);
        case ov::CommandAction::ExportSvg: return fileAction(PendingFileAction::SvgExport);
        case ov::CommandAction::MapImageToBoundary: return fileAction(PendingFileAction::ImageSource);
        case ov::CommandAction::CaptureRevisionCloud: captureRevisionCloud(reply.extra); break;
        case ov::CommandAction::OpenReviewArchive: openReviewArchive(); break;
        case ov::CommandAction::ShowReport: showReplyReport(reply); break;
    }
    // 4. The layer panel rebuilds its rows here once it is part of the window.
    host.draw(false);
}

void Commands::showReplyReport(const ov::CommandReply& reply) {
    std::vector<std::string> lines;
    std::string_view text = reply.extra;
    for (;;) {
        const std::size_t feed = text.find('\n');
        lines.emplace_back(text.substr(0, feed));
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    links.showReport(std::move(lines), startsWith(reply.message, "BLOCKTREE"));
    if (startsWith(reply.message, "PATLIST"))
        host.statusText = "PATLIST · wheel to browse patterns";
    else if (startsWith(reply.message, "HATCHINFO"))
        host.statusText = "HATCHINFO · wheel to inspect selected hatches";
    else if (startsWith(reply.message, "CMDSTATS:"))
        host.statusText = "CMDSTATS · local timing samples / wheel to browse";
    else
        host.statusText = "BLOCKTREE / BT · wheel to browse hierarchy";
}

void Commands::cancelStep() { commandLineState.commandText.clear(); }

void Commands::setCommandText(std::string text) {
    commandLineState.commandText = std::move(text);
    commandLineState.commandEdit.sync(commandLineState.commandText);
}

void Commands::clearCommandText() { commandLineState.commandText.clear(); }

void Commands::enterLine(std::string line) {
    commandLineState.commandText = std::move(line);
    submitInput();
}

void Commands::completeWord(std::string completion) { commandLineState.commandText = std::move(completion); }

void Commands::backspace() { ov::ui_common::utf8PopBack(commandLineState.commandText); }

void Commands::resetCommandLine() {
    commandLineState.commandText.clear();
    commandLineState.commandEdit = {};
}

void Commands::typeText(const std::string& text, std::uint64_t limit) {
    commandLineState.commandEdit.insert(commandLineState.commandText, text, limit);
    forgetChosenCommand();
}

void Commands::forgetChosenCommand() { commandLineState.lastChosenCommand.clear(); }

void Commands::deleteForward() { commandLineState.commandEdit.erase(commandLineState.commandText, true); }

void Commands::eraseTypedChar() {
    ov::ui_common::utf8PopBack(commandLineState.commandText);
    commandLineState.commandEdit.sync(commandLineState.commandText);
}

void Commands::appendTypedText(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20) commandLineState.commandText.push_back(c);
    commandLineState.commandEdit.sync(commandLineState.commandText);
}

bool Commands::commandLineTakesParagraphs() const {
    return host.runtime.activeCommand == "MTEXT" && host.runtime.step > 0;
}

std::string Commands::commandLinePrompt() const {
    // The runtime's prompt is the command shell's, where Return ends the line; here Return is a paragraph.
    if (commandLineTakesParagraphs()) return "Enter multiline text: Enter = new paragraph, Ctrl+Enter = finish";
    return host.runtime.prompt;
}

void Commands::markCommandLineClicked() {
    commandLineState.commandLineClicked = true;
    commandLineState.commandEdit.sync(commandLineState.commandText);
}

void Commands::clearCommandLineClick() { commandLineState.commandLineClicked = false; }

bool Commands::toggleCommandIndex() {
    commandLineState.commandIndexEnabled = !commandLineState.commandIndexEnabled;
    return commandLineState.commandIndexEnabled;
}

void Commands::transitionStep() {
    commandLineState.commandLineClicked = false;
    cancelStep();
}
