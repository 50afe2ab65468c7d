#pragma once
// The undo history of one open document: its states, oldest first, with a cursor on the state the document
// is in. A state keeps only what differs from its neighbour: the geometry store records the entities an
// editing step changes (their images as they were before), and the carried state (layers, blocks, scales,
// revision-state bytes, shared references) is shared by the states in which it did not change. So a step of
// a drawing of a million entities costs what the step changed, and undo and redo exchange one step's images
// with the live store and rebuild the carried rest. Both raise the document's id counters to the highest
// values ever seen, so no entity or block id is handed out twice.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/document/document_compiler.h"

namespace ov {

class TransactionJournal {
public:
    static constexpr std::uint64_t kMaxBytes = 268435456;  // 256 MiB of history

    struct Checkpoint {
        std::string label;
        std::uint64_t sequence = 0;
        // The entities that differ between this state and the one before it: as they were before while the
        // cursor is here or later (undo exchanges them in), as they are here while the cursor is earlier
        // (redo does). Empty in the oldest state.
        EntityImages step;
        std::shared_ptr<const CarriedState> carried;
        std::uint64_t bytes = 0;  // memory of the step and of the carried parts not shared with the state before
    };

    explicit TransactionJournal(std::uint64_t maxCheckpoints = 96) : maxCheckpoints(maxCheckpoints) {}
    TransactionJournal(TransactionJournal&&) = default;
    TransactionJournal& operator=(TransactionJournal&&) = default;
    TransactionJournal(const TransactionJournal&) = delete;
    TransactionJournal& operator=(const TransactionJournal&) = delete;

    // Replaces the whole history by the document's state; the document's geometry store starts recording
    // for this journal.
    bool reset(Document& document, std::string label, std::string* error);
    // Records the document's state when it differs from the current one; true also when nothing needed
    // recording.
    bool commitIfChanged(Document& document, std::string label, std::string* error);
    bool undo(Document& document, std::string* label, std::string* error);
    bool redo(Document& document, std::string* label, std::string* error);
    // Takes back what changed since the document was last in the current state (an edit left half done),
    // leaving the history as it is.
    bool revert(Document& document, std::string* error);
    // Memory the history holds: each step's images and each carried part once.
    std::uint64_t bytes() const { return held_; }
    // The sequence of the checkpoint at the cursor; 0 when there is none.
    std::uint64_t currentSequence() const;

    // The document leaves (its tab goes cold): its store stops recording, and what it recorded since the
    // last commit is kept here until `resume` gives it back to the document, rebuilt in the same state.
    void suspend(Document& document);
    void resume(Document& document);

    void resetWatermark(const Document& document);
    void extendWatermark(const Document& document);
    void applyWatermark(Document& document) const;

    std::uint64_t maxCheckpoints = 96;  // below 1 acts as 1
    std::uint64_t maxBytes = kMaxBytes;
    std::vector<Checkpoint> checkpoints;
    std::vector<unsigned char> currentKey;  // empty: not known since the last undo or redo
    std::uint64_t cursor = 0;
    std::uint64_t nextSequence = 1;
    std::uint64_t entityIdWatermark = 1;
    std::uint32_t definitionIdWatermark = 1;
    // Next component id, next instance id, next instance sequence, next branch id.
    std::array<std::uint64_t, 4> blockIdWatermarks{1, 1, 1, 1};

private:
    bool step(Document& document, std::uint64_t to, std::string* label, std::string* error);
    // A history of the document's state alone.
    void restart(Document& document, std::string label, std::uint64_t sequence,
                 std::shared_ptr<const CarriedState> carried);
    void follow(Document& document);
    void evict();

    std::uint64_t token_ = 0;        // the recording the document's store keeps for this journal
    std::uint64_t blocksStamp_ = 0;  // the document's block-manager stamp when it was last in the current state
    EntityImages parked_;            // what the store had recorded when the document left
    bool parkedValid_ = false;
    bool parkedBlocksClean_ = false;
    std::uint64_t held_ = 0;
};

}  // namespace ov
