/*
 * Keeps the records of the open tabs with their most recently used order, and moves drawings into
 * and out of the tabs' cold snapshots. Ids enter records and mruOrder together in create and leave
 * both in close. capture encodes a document and hands the checkpoint to captureCheckpoint; restore
 * compiles it again and brings the tab to the front.
 */
#include "core/document/document_tab_stack.h"

#include <algorithm>
#include <utility>

#include "error_out.h"

namespace ov {

// The pointer leads into records, so do not keep it across create or close, which may move the
// elements.
DocumentTabRecord* DocumentTabStack::record(std::uint64_t id) {
    const auto it =
        std::find_if(records.begin(), records.end(), [id](const DocumentTabRecord& r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

const DocumentTabRecord* DocumentTabStack::record(std::uint64_t id) const {
    return const_cast<DocumentTabStack*>(this)->record(id);
}

// With the order 3, 1, 2, promoting 2 gives 2, 3, 1. An unknown id changes nothing.
bool DocumentTabStack::promote(std::uint64_t id) {
    if (!record(id)) return false;
    mruOrder.erase(std::remove(mruOrder.begin(), mruOrder.end(), id), mruOrder.end());
    mruOrder.insert(mruOrder.begin(), id);
    return true;
}

std::uint64_t DocumentTabStack::create(std::wstring title, std::filesystem::path path) {
    // The counter just goes up, so the id of a closed tab is not handed out again.
    const std::uint64_t id = nextId++;
    DocumentTabRecord r;
    r.id = id;
    if (!title.empty()) r.title = std::move(title);
    r.path = std::move(path);
    records.push_back(std::move(r));
    mruOrder.insert(mruOrder.begin(), id);
    return id;
}

bool DocumentTabStack::close(std::uint64_t id, std::uint64_t* nextActive) {
    const auto it =
        std::find_if(records.begin(), records.end(), [id](const DocumentTabRecord& r) { return r.id == id; });
    if (it == records.end()) return false;
    records.erase(it);
    mruOrder.erase(std::remove(mruOrder.begin(), mruOrder.end(), id), mruOrder.end());
    // The front tab after removal, or 0 when none is left.
    if (nextActive) *nextActive = mruOrder.empty() ? 0 : mruOrder.front();
    return true;
}

bool DocumentTabStack::captureCheckpoint(std::uint64_t id, RevisionCheckpoint checkpoint,
                                         const DocumentTabViewState& view, std::uint64_t currentSerial,
                                         std::uint64_t savedSerial, std::string* error) {
    DocumentTabRecord* r = record(id);
    if (!r) {
        reportError(error, "document tab not found");
        return false;
    }
    r->coldSnapshot = std::move(checkpoint);
    r->view = view;
    r->currentSerial = currentSerial;
    r->savedSerial = savedSerial;
    r->hasColdSnapshot = true;
    return true;
}

bool DocumentTabStack::capture(std::uint64_t id, const Document& document, const DocumentTabViewState& view,
                               std::uint64_t currentSerial, std::uint64_t savedSerial, std::string* error) {
    // Tested before the costly encoding, though captureCheckpoint tests again for its direct
    // callers.
    if (!record(id)) {
        reportError(error, "document tab not found");
        return false;
    }
    RevisionCheckpoint checkpoint;
    if (!DocumentCompiler::capture(document, checkpoint, error)) return false;
    return captureCheckpoint(id, std::move(checkpoint), view, currentSerial, savedSerial, error);
}

bool DocumentTabStack::restore(std::uint64_t id, Document& document, DocumentTabViewState* view,
                               std::filesystem::path* path, std::uint64_t* currentSerial, std::uint64_t* savedSerial,
                               std::string* error) {
    const DocumentTabRecord* r = record(id);
    if (!r) {
        reportError(error, "document tab not found");
        return false;
    }
    if (!r->hasColdSnapshot) {
        reportError(error, "document tab has no cold snapshot");
        return false;
    }
    // Compiled into a local, so a failure leaves the caller's document alone and the MRU order
    // unchanged. The snapshot stays in the record and can be restored again.
    Document fresh;
    if (!DocumentCompiler::compile(r->coldSnapshot, fresh, error)) return false;
    document = std::move(fresh);
    if (view) *view = r->view;
    if (path) *path = r->path;
    if (currentSerial) *currentSerial = r->currentSerial;
    if (savedSerial) *savedSerial = r->savedSerial;
    promote(id);
    return true;
}

}  // namespace ov
