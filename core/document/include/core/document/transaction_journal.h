#pragma once
// The undo history of one open document: whole-document checkpoints, oldest first, with a cursor on the
// state the document is in. Undo and redo rebuild the document from the neighbouring checkpoint and raise
// its id counters to the highest values ever seen, so no entity or block id is handed out twice.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/document/document_compiler.h"

namespace ov {

class TransactionJournal {
public:
    static constexpr std::uint64_t kMaxBytes = 268435456;  // 256 MiB of checkpoint bytes

    explicit TransactionJournal(std::uint64_t maxCheckpoints = 96) : maxCheckpoints(maxCheckpoints) {}
    TransactionJournal(TransactionJournal&&) = default;
    TransactionJournal& operator=(TransactionJournal&&) = default;
    TransactionJournal(const TransactionJournal&) = delete;
    TransactionJournal& operator=(const TransactionJournal&) = delete;

    // Replaces the whole history by one checkpoint of the document.
    bool reset(const Document& document, std::string label, std::string* error);
    // Records the document's state when it differs from the current checkpoint; true also when nothing
    // needed recording.
    bool commitIfChanged(const Document& document, std::string label, std::string* error);
    bool undo(Document& document, std::string* label, std::string* error);
    bool redo(Document& document, std::string* label, std::string* error);
    // Native bytes, native keys and state bytes of every checkpoint.
    std::uint64_t bytes() const;
    // The sequence of the checkpoint at the cursor; 0 when there is none.
    std::uint64_t currentSequence() const;

    void resetWatermark(const Document& document);
    void extendWatermark(const Document& document);
    void applyWatermark(Document& document) const;

    std::uint64_t maxCheckpoints = 96;  // below 1 acts as 1
    std::vector<RevisionCheckpoint> checkpoints;
    std::vector<unsigned char> currentKey;  // empty: not known since the last undo or redo
    std::uint64_t cursor = 0;
    std::uint64_t nextSequence = 1;
    std::uint64_t entityIdWatermark = 1;
    std::uint32_t definitionIdWatermark = 1;
    // Next component id, next instance id, next instance sequence, next branch id.
    std::array<std::uint64_t, 4> blockIdWatermarks{1, 1, 1, 1};

private:
    bool step(Document& document, std::uint64_t to, std::string* label, std::string* error);
    void evict();
};

}  // namespace ov
