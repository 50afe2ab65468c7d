#pragma once
// The open drawing tabs of one session. Only the active tab's drawing is a live document (owned by the
// host); every other tab is its record: title, path, view, revision serials and a cold snapshot (a whole
// checkpoint). Records stand in creation order; beside them the ids in most-recently-used order, whose
// first id is the active tab.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document_compiler.h"

namespace ov {

struct DocumentTabViewState {
    double scale = 1.0;  // screen pixels per drawing unit
    Vec2 center;
    bool gridVisible = false;
};

struct DocumentTabRecord {
    std::uint64_t id = 0;
    std::wstring title = L"Untitled";
    std::filesystem::path path;
    RevisionCheckpoint coldSnapshot;
    DocumentTabViewState view;
    std::uint64_t currentSerial = 0;  // the journal checkpoint the drawing equals
    std::uint64_t savedSerial = 0;    // the same when last saved; modified when they differ
    bool hasColdSnapshot = false;

    bool modified() const { return currentSerial != savedSerial; }
};

class DocumentTabStack {
public:
    // Valid until the next create or close.
    DocumentTabRecord* record(std::uint64_t id);
    const DocumentTabRecord* record(std::uint64_t id) const;
    bool promote(std::uint64_t id);
    // The new tab is the most recently used one; an empty title becomes "Untitled".
    std::uint64_t create(std::wstring title, std::filesystem::path path);
    // Reports the first id of the MRU order afterwards (0 when none is left).
    bool close(std::uint64_t id, std::uint64_t* nextActive);
    bool captureCheckpoint(std::uint64_t id, RevisionCheckpoint checkpoint, const DocumentTabViewState& view,
                           std::uint64_t currentSerial, std::uint64_t savedSerial, std::string* error);
    // Always encodes the document anew.
    bool capture(std::uint64_t id, const Document& document, const DocumentTabViewState& view,
                 std::uint64_t currentSerial, std::uint64_t savedSerial, std::string* error);
    // Rebuilds the tab's drawing into the document (untouched on failure) and makes the tab most recent.
    bool restore(std::uint64_t id, Document& document, DocumentTabViewState* view, std::filesystem::path* path,
                 std::uint64_t* currentSerial, std::uint64_t* savedSerial, std::string* error);

    std::uint64_t nextId = 1;
    std::vector<DocumentTabRecord> records;  // creation order
    std::vector<std::uint64_t> mruOrder;     // most recent first
};

}  // namespace ov
