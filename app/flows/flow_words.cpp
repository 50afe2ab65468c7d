// The window words of the document tabs and files: NEW, CLOSE, the tab cycle, OPEN, SAVEAS, SAVE and the DWG
// file words, each one row of the window's word table.

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "app/flows/flows.h"
#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"

using ov::app::Flows;
using ov::app::WordCall;
using ov::app::WordTable;

namespace {

bool oneOf(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// The aliases the runtime's alias table gives a command word.
std::vector<std::string> tableAliases(std::string_view command) {
    std::vector<std::string> out;
    for (const ov::CommandAlias& pair : ov::kCommandAliases)
        if (pair.command == command) out.emplace_back(pair.alias);
    return out;
}

}  // namespace

void Flows::registerWords() {
    WordTable& words = host.words;
    for (const char* word : {"NEW", "CLOSE", "CLOSETAB", "NEXTTAB", "PREVTAB", "OPEN", "SAVEAS"})
        words.add(word, {}, !oneOf(word, {"NEW", "CLOSE", "CLOSETAB"}), false, [this](const WordCall& call) {
            using ov::linux_ui::PendingFileAction;
            const std::string& upper = call.upper;
            if (!oneOf(upper, {"NEW", "CLOSE", "CLOSETAB", "NEXTTAB", "PREVTAB", "OPEN", "SAVEAS"})) return false;
            if (call.typed) host.words.clearCommandLine();
            if (upper == "NEW")
                newDocumentTab();
            else if (upper == "CLOSE" || upper == "CLOSETAB")
                closeTabFromStrip(host.activeTabId());
            else if (host.sessions.tabs.records.size() < 2 && (upper == "NEXTTAB" || upper == "PREVTAB"))
                host.draw(true);  // one tab: nothing to cycle to, only the command line clears
            else if (upper == "NEXTTAB" || upper == "PREVTAB")
                cycleTab(upper == "NEXTTAB" ? +1 : -1);
            else
                requestFileAction(upper == "OPEN" ? PendingFileAction::Open : PendingFileAction::SaveAs);
            return true;
        });
    for (const char* word : {"IMPORTDWG", "EXPORTDWG"})
        words.add(word, tableAliases(word), false, false, [this](const WordCall& call) {
            // A typed word waits while a command asks for input; its path may follow on the line.
            if (call.typed && host.runtime.inputRole() != 0) return false;
            const bool import = ov::CommandParser::canonicalCommand(call.first()) == "IMPORTDWG";
            const auto action =
                import ? ov::linux_ui::PendingFileAction::DwgImport : ov::linux_ui::PendingFileAction::DwgExport;
            if (!call.typed) {
                if (call.tokens.size() != 1) return false;
                requestFileAction(action);
                return true;
            }
            const std::vector<std::string>& typed = call.words;
            if (ov::CommandParser::leavesQuoteOpen(call.line)) {
                host.lineReport("The file path's double quote is not closed; nothing was done");
            } else if (typed.size() == 1) {
                requestFileAction(action);
            } else if (typed.size() == 2) {
                host.words.clearCommandLine();
                acceptFileSelection(action, typed[1]);
            } else {
                host.lineReport("Usage: IMPORTDWG/EXPORTDWG \"file path\"");
            }
            return true;
        });
    auto saveWord = [this](const WordCall& call) {
        host.words.clearCommandLine();
        if (call.tokens.size() == 1)
            save();
        else {
            host.statusText = call.first() + " takes no arguments";
            host.draw(false);
        }
        return true;
    };
    words.add("SAVE", {}, true, false, host.statusWord(saveWord));
    words.add("QSAVE", {}, true, false, host.statusWord(saveWord));
}
