#pragma once
// The open drawing tabs of one session with one undo history each. The host owns the live document, which
// always holds the active tab's drawing; the controller only ever replaces its content by move assignment,
// so references to it stay valid. Every inactive tab is a cold snapshot in its tab record.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "core/document/document_tab_stack.h"
#include "core/document/transaction_journal.h"

namespace ov {

class DocumentSessionController {
public:
    explicit DocumentSessionController(Document& document, std::uint64_t maxCheckpoints = 96)
        : document(document), maxCheckpoints(maxCheckpoints) {}

    // The live drawing becomes the first tab, with a "Session baseline" checkpoint.
    bool initialize(std::wstring title, std::filesystem::path path, const DocumentTabViewState& view,
                    std::string* error);
    // The given drawing becomes a new, active tab; 0 on failure (the live document is then unchanged).
    std::uint64_t open(Document document, std::wstring title, std::filesystem::path path,
                       const DocumentTabViewState& currentView, const DocumentTabViewState& newView, std::string label,
                       std::string* error);
    bool switchTo(std::uint64_t id, const DocumentTabViewState& currentView, DocumentTabViewState* viewOut,
                  std::string* error);
    bool close(std::uint64_t id, const DocumentTabViewState& currentView, DocumentTabViewState* viewOut,
               std::uint64_t* nextActive, std::string* error);
    bool captureActive(const DocumentTabViewState& view, std::string* error);
    bool commitIfChanged(std::string label, std::string* error);
    bool undo(std::string* labelOut, std::string* error);
    bool redo(std::string* labelOut, std::string* error);
    // The active drawing goes back to its current undo state, dropping what changed since (TransactionJournal::revert).
    bool revert(std::string* error);
    bool setPath(std::filesystem::path path, std::wstring fallbackTitle);
    bool markSaved(std::filesystem::path path, std::wstring fallbackTitle);
    bool updateActiveSerials();

    // Valid until that tab is closed.
    TransactionJournal* journal(std::uint64_t id);
    const TransactionJournal* journal(std::uint64_t id) const;
    TransactionJournal* activeJournal();
    const TransactionJournal* activeJournal() const;

    // The path's file name (a name that is not valid UTF-8 is decoded with replacement characters), else
    // the fallback, else "Untitled".
    static std::wstring titleForPath(const std::filesystem::path& path, std::wstring fallbackTitle);

    Document& document;
    std::uint64_t maxCheckpoints = 96;
    DocumentTabStack tabs;
    std::unordered_map<std::uint64_t, TransactionJournal> journals;

private:
    std::uint64_t activeId() const { return tabs.mruOrder.empty() ? 0 : tabs.mruOrder.front(); }
    TransactionJournal freshJournal() const;
    // The tab of a journal just reset, made the active one.
    std::uint64_t addTab(TransactionJournal journal, std::wstring title, std::filesystem::path path,
                         const DocumentTabViewState& view);
    bool stepHistory(bool forward, std::string* labelOut, std::string* error);
    // Rebuilds a tab's drawing and gives it the ids its history has handed out.
    bool rebuildTab(std::uint64_t id, Document& fresh, DocumentTabViewState& view, std::string* error);
    // The rebuilt drawing of tab `id` becomes the live document and goes on recording for its history (the
    // history of the tab it replaces was suspended before).
    void enter(std::uint64_t id, Document fresh);
};

}  // namespace ov
