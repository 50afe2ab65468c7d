/*
 * Runs several document tabs over one live document: the active tab's drawing is in document, the
 * others wait as cold snapshots in the tab stack. Each tab id pairs a tab record with a
 * transaction journal, and most operations refuse to run if either is absent. Changing tabs
 * captures the live drawing, rebuilds the next one in a local, suspends the old journal and then
 * moves the new drawing in and resumes its journal. Commits, history steps and saves copy the
 * journal's sequence number into the record's serials.
 */
#include "core/document/document_session_controller.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "error_out.h"

namespace ov {
namespace {

// The decoder casts a whole code point to one wchar_t. In two bytes, a value above U+FFFF such as
// U+1F600 would lose its upper bits.
static_assert(sizeof(wchar_t) == 4, "titles hold one code point per wide character");

// UTF-8 to code points; every maximal ill-formed subsequence becomes one U+FFFD, so a file name that is
// not valid UTF-8 (legal on Linux) still gives a readable title.
std::wstring decodeUtf8Lossy(std::string_view s) {
    std::wstring out;
    // Enough for any input: each round consumes at least one byte and adds one character.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the next byte (tighter after some leads)
        // C0 and C1 are left out because they could only begin overlong forms; like stray
        // continuation bytes they end in the last branch. As an example of a valid sequence, E2 82
        // AC starts with 0x02, grows to 0x82 and then to 0x20AC, the euro sign.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < s.size()) {
            const auto d = static_cast<unsigned char>(s[j]);
            // The byte that does not fit is not consumed. In E2 82 41 the first two bytes become
            // one U+FFFD, and the 41 is read again as the letter A.
            if (d < lo || d > hi) break;
            cp = (cp << 6) | (d & 0x3F);
            // Just the first byte after the lead has a tighter range; later ones take the full 80
            // to BF.
            lo = 0x80;
            hi = 0xBF;
            ++j;
            ++got;
        }
        // Also covers text that ends inside a sequence, where fewer bytes were found than needed.
        out.push_back(got == need ? static_cast<wchar_t>(cp) : L'\uFFFD');
        i = j;
    }
    return out;
}

// The longest prefix of the saved block-edit stack that still names instances (with their definitions),
// each nested under the one before it.
std::vector<std::uint64_t> survivingBlockEditStack(const Document& document, const std::vector<std::uint64_t>& saved) {
    std::vector<std::uint64_t> result;
    const BlockManager& blocks = document.blocks;
    for (const std::uint64_t id : saved) {
        const BlockInstance* instance = blocks.instance(id);
        // Stops at the first entry that fails instead of skipping it, since the later ones were
        // opened inside it.
        if (!instance || !blocks.definition(instance->definitionId)) break;
        if (result.empty()) {
            // The outermost entry has nothing to be nested under, so its parent is not looked at.
            result.push_back(id);
            continue;
        }
        if (id == 0) break;
        std::uint64_t current = id;
        bool nested = false;
        // Climbs the parents from id until it meets the last accepted entry; instances in between
        // are allowed. With 5 accepted and 9 saved next, 9 under 7 under 5 passes on the third
        // step. The limit ends the climb if parents form a loop, and a chain longer than that
        // counts as not nested.
        for (int steps = 0; steps < 256; ++steps) {
            if (current == result.back()) {
                nested = true;
                break;
            }
            const BlockInstance* at = blocks.instance(current);
            if (!at || at->parent == 0) break;
            current = at->parent;
        }
        if (!nested) break;
        result.push_back(id);
    }
    return result;
}

}  // namespace

// The file name wins over the fallback: /work/plan.dat gives plan.dat whatever title was passed. A
// path ending in a slash has no file name and uses the fallback.
std::wstring DocumentSessionController::titleForPath(const std::filesystem::path& path, std::wstring fallbackTitle) {
    if (!path.empty() && path.has_filename()) return decodeUtf8Lossy(path.filename().native());
    if (!fallbackTitle.empty()) return fallbackTitle;
    return L"Untitled";
}

// A setting of 0 still gives a journal with room for one checkpoint.
TransactionJournal DocumentSessionController::freshJournal() const {
    return TransactionJournal(std::max<std::uint64_t>(maxCheckpoints, 1));
}

TransactionJournal* DocumentSessionController::journal(std::uint64_t id) {
    const auto it = journals.find(id);
    return it == journals.end() ? nullptr : &it->second;
}

const TransactionJournal* DocumentSessionController::journal(std::uint64_t id) const {
    // The lookup changes nothing and the result is const again, so casting const away here has no
    // effect on the object.
    return const_cast<DocumentSessionController*>(this)->journal(id);
}

TransactionJournal* DocumentSessionController::activeJournal() { return journal(activeId()); }
const TransactionJournal* DocumentSessionController::activeJournal() const { return journal(activeId()); }

// Allowed just while there are no tabs. The baseline is recorded from the live document before the
// tab is made, so a failure leaves no half-made tab behind.
bool DocumentSessionController::initialize(std::wstring title, std::filesystem::path path,
                                           const DocumentTabViewState& view, std::string* error) {
    if (!tabs.records.empty()) {
        reportError(error, "document session already initialized");
        return false;
    }
    TransactionJournal j = freshJournal();
    if (!j.reset(document, "Session baseline", error)) return false;
    addTab(std::move(j), std::move(title), std::move(path), view);
    return true;
}

// Expects a journal that has been reset already, because its sequence becomes both serials and the
// tab thus starts as saved. The caller remains responsible for putting the matching drawing into
// document.
std::uint64_t DocumentSessionController::addTab(TransactionJournal j, std::wstring title, std::filesystem::path path,
                                                const DocumentTabViewState& view) {
    // Has to read the path before the next line moves it away.
    title = titleForPath(path, std::move(title));
    const std::uint64_t id = tabs.create(std::move(title), std::move(path));
    // The tab is the active one: its drawing is the live document, and its cold snapshot is taken when it
    // is left.
    DocumentTabRecord* record = tabs.record(id);
    record->view = view;
    // Read before the journal is moved into the map below.
    record->currentSerial = record->savedSerial = j.currentSequence();
    journals.emplace(id, std::move(j));
    return id;
}

// Returns the new tab id, or 0 on failure. With no tab open, the live document first becomes a tab
// of its own. The new journal is reset on given before a tab exists for it, so if that fails the
// old tab is still the live one.
std::uint64_t DocumentSessionController::open(Document given, std::wstring title, std::filesystem::path path,
                                              const DocumentTabViewState& currentView,
                                              const DocumentTabViewState& newView, std::string label,
                                              std::string* error) {
    if (tabs.records.empty() && !initialize(L"Untitled", {}, currentView, error)) return 0;
    if (!captureActive(currentView, error)) return 0;
    // Remembered now, because addTab puts the new tab in front.
    const std::uint64_t previous = activeId();
    TransactionJournal j = freshJournal();
    if (!j.reset(given, std::move(label), error)) return 0;
    const std::uint64_t id = addTab(std::move(j), std::move(title), std::move(path), newView);
    // The old journal must see its own drawing, so this comes before the live document is
    // replaced.
    journal(previous)->suspend(document);
    document = std::move(given);
    return id;
}

// A successful restore also moves the tab to the front of the MRU order while document still holds
// the old drawing. Callers therefore read the active id beforehand and finish with enter.
bool DocumentSessionController::rebuildTab(std::uint64_t id, Document& fresh, DocumentTabViewState& view,
                                           std::string* error) {
    const TransactionJournal* j = journal(id);
    if (!j) {
        reportError(error, "active document session is incomplete");
        return false;
    }
    if (!tabs.restore(id, fresh, &view, nullptr, nullptr, nullptr, error)) return false;
    // The snapshot's drawing knows only the ids it holds; ids handed out and undone since must stay used.
    j->applyWatermark(fresh);
    return true;
}

// The journal is resumed after the move, so that it gets the live document and not the temporary
// one.
void DocumentSessionController::enter(std::uint64_t id, Document fresh) {
    document = std::move(fresh);
    if (TransactionJournal* j = journal(id)) j->resume(document);
}

bool DocumentSessionController::switchTo(std::uint64_t id, const DocumentTabViewState& currentView,
                                         DocumentTabViewState* viewOut, std::string* error) {
    const std::uint64_t active = activeId();
    if (id == 0 || !tabs.record(id) || !journal(id)) {
        reportError(error, "target document tab not found");
        return false;
    }
    // Already there: the stored view is returned, nothing is captured and currentView is not used.
    if (id == active) {
        if (viewOut) *viewOut = tabs.record(id)->view;
        return true;
    }
    // Must run before rebuildTab, which changes which tab is in front; captureActive goes by the
    // active id.
    if (!captureActive(currentView, error)) return false;
    Document fresh;
    DocumentTabViewState view;
    if (!rebuildTab(id, fresh, view, error)) return false;
    journal(active)->suspend(document);
    enter(id, std::move(fresh));
    // The journal's sequence takes precedence over the serial kept in the record.
    tabs.record(id)->currentSerial = journal(id)->currentSequence();
    if (viewOut) *viewOut = view;
    return true;
}

// An inactive tab just loses its journal and record, and the live document is untouched. Closing
// the active one needs a successor, whose drawing is rebuilt before anything of the closing tab is
// removed.
bool DocumentSessionController::close(std::uint64_t id, const DocumentTabViewState& currentView,
                                      DocumentTabViewState* viewOut, std::uint64_t* nextActive, std::string* error) {
    if (!tabs.record(id)) {
        reportError(error, "document tab not found");
        return false;
    }
    if (id != activeId()) {
        journals.erase(id);
        std::uint64_t next = 0;
        const bool closed = tabs.close(id, &next);
        if (nextActive) *nextActive = next;
        return closed;
    }
    // The live document must belong to some tab, so the last one cannot go.
    if (tabs.records.size() == 1) {
        reportError(error, "cannot close the last document tab without a replacement");
        return false;
    }
    // The most recently used other tab follows: with the order 4, 2, 7, closing 4 leads to 2.
    const auto successorIt =
        std::find_if(tabs.mruOrder.begin(), tabs.mruOrder.end(), [id](std::uint64_t other) { return other != id; });
    if (successorIt == tabs.mruOrder.end() || *successorIt == 0) {
        reportError(error, "document MRU successor not found");
        return false;
    }
    const std::uint64_t successor = *successorIt;
    if (!captureActive(currentView, error)) return false;
    Document fresh;
    DocumentTabViewState view;
    // On failure the closing tab is still live and keeps its journal. On success the successor is
    // in front, so the next id reported by tabs.close below is the successor.
    if (!rebuildTab(successor, fresh, view, error)) return false;
    journal(id)->suspend(document);
    journals.erase(id);
    std::uint64_t next = 0;
    if (!tabs.close(id, &next)) {
        reportError(error, "failed to close active document tab");
        return false;
    }
    enter(successor, std::move(fresh));
    tabs.record(successor)->currentSerial = journal(successor)->currentSequence();
    if (viewOut) *viewOut = view;
    if (nextActive) *nextActive = next;
    return true;
}

// Refreshes the active tab's cold snapshot from the live document. savedSerial is passed back as
// it was, so taking a snapshot does not count as saving.
bool DocumentSessionController::captureActive(const DocumentTabViewState& view, std::string* error) {
    const std::uint64_t active = activeId();
    DocumentTabRecord* record = tabs.record(active);
    TransactionJournal* j = journal(active);
    if (!record || !j) {
        reportError(error, "active document session is incomplete");
        return false;
    }
    // Ids taken since the last commit are handed out too, though the snapshot may no longer hold them.
    j->extendWatermark(document);
    return tabs.capture(active, document, view, j->currentSequence(), record->savedSerial, error);
}

bool DocumentSessionController::commitIfChanged(std::string label, std::string* error) {
    DocumentTabRecord* record = tabs.record(activeId());
    TransactionJournal* j = activeJournal();
    if (!record || !j) {
        reportError(error, "active document session is incomplete");
        return false;
    }
    if (!j->commitIfChanged(document, std::move(label), error)) return false;
    // Both serials are equal after a save; currentSerial moves away from savedSerial as the
    // journal's sequence advances.
    record->currentSerial = j->currentSequence();
    return true;
}

bool DocumentSessionController::stepHistory(bool forward, std::string* labelOut, std::string* error) {
    DocumentTabRecord* record = tabs.record(activeId());
    TransactionJournal* j = activeJournal();
    if (!record || !j) {
        reportError(error, "active document session is incomplete");
        return false;
    }
    // A document rebuilt by the compiler starts with an empty edit stack, so the old one is copied
    // first. Afterwards it is cut to what exists in the revision reached: undoing the creation of
    // a block being edited closes that level and those inside it.
    const std::vector<std::uint64_t> saved = document.blockEditStack;
    if (!(forward ? j->redo(document, labelOut, error) : j->undo(document, labelOut, error))) return false;
    document.blockEditStack = survivingBlockEditStack(document, saved);
    record->currentSerial = j->currentSequence();
    return true;
}

bool DocumentSessionController::undo(std::string* labelOut, std::string* error) {
    return stepHistory(false, labelOut, error);
}

bool DocumentSessionController::redo(std::string* labelOut, std::string* error) {
    return stepHistory(true, labelOut, error);
}

// Handles the edit stack as stepHistory does, but leaves the record's serials alone.
bool DocumentSessionController::revert(std::string* error) {
    TransactionJournal* j = activeJournal();
    if (!tabs.record(activeId()) || !j) {
        reportError(error, "active document session is incomplete");
        return false;
    }
    const std::vector<std::uint64_t> saved = document.blockEditStack;
    if (!j->revert(document, error)) return false;
    document.blockEditStack = survivingBlockEditStack(document, saved);
    return true;
}

bool DocumentSessionController::setPath(std::filesystem::path path, std::wstring fallbackTitle) {
    DocumentTabRecord* record = tabs.record(activeId());
    if (!record) return false;
    record->path = std::move(path);
    // Works from record->path because path has just been moved from. An empty path clears the
    // stored one and leaves the title to the fallback.
    record->title = titleForPath(record->path, std::move(fallbackTitle));
    return true;
}

bool DocumentSessionController::markSaved(std::filesystem::path path, std::wstring fallbackTitle) {
    if (!tabs.record(activeId()) || !activeJournal()) return false;
    // With both arguments empty, the tab keeps its path and title. If either is given, setPath
    // replaces both.
    if ((!path.empty() || !fallbackTitle.empty()) && !setPath(std::move(path), std::move(fallbackTitle))) return false;
    DocumentTabRecord* record = tabs.record(activeId());
    record->currentSerial = record->savedSerial = activeJournal()->currentSequence();
    return true;
}

// Brings currentSerial up to date with the journal and leaves savedSerial alone, so a pending
// difference from the last save stays visible.
bool DocumentSessionController::updateActiveSerials() {
    DocumentTabRecord* record = tabs.record(activeId());
    const TransactionJournal* j = activeJournal();
    if (!record || !j) return false;
    record->currentSerial = j->currentSequence();
    return true;
}

}  // namespace ov
