/*
 * Keeps a bounded undo history as a row of checkpoints, with a cursor on the state the document is
 * in. The geometry store records how entities looked before they were edited, and a commit turns
 * that recording into the step between two neighbouring checkpoints, stored beside the carried
 * state built by DocumentCompiler. Undo and redo apply one step and keep the images that lead
 * back. A token shared with the store tells whether its recording still belongs to this history;
 * successful commits, steps and reverts renew it.
 */
#include "core/document/transaction_journal.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "error_out.h"

namespace ov {

namespace {

// A carried state that is the same object as the one in the checkpoint before costs nothing here,
// so a run of geometry edits is not charged for it again and again. Passing null for the
// checkpoint before charges it in full.
std::uint64_t checkpointBytes(const TransactionJournal::Checkpoint& c, const TransactionJournal::Checkpoint* before) {
    const CarriedState* shared = before ? before->carried.get() : nullptr;
    const std::uint64_t carried = !c.carried || c.carried.get() == shared ? 0 : c.carried->heldBytes(shared);
    return sizeof c + c.label.capacity() + c.step.heldBytes() + carried;
}

}  // namespace

// Makes the document's present state the base for the next commit. It runs after the state is in
// place, so that the new recording starts empty, and it discards whatever a suspend had parked.
void TransactionJournal::follow(Document& document) {
    token_ = nextMutationStamp();
    document.geometry.startRecording(token_);
    blocksStamp_ = document.blocks.mutationStamp;
    parked_ = EntityImages{};
    parkedValid_ = false;
}

// Leaves a single checkpoint with an empty step, since no state comes before it. The key is left
// to the callers, which set it once this has succeeded.
void TransactionJournal::restart(Document& document, std::string label, std::uint64_t sequence,
                                 std::shared_ptr<const CarriedState> carried) {
    Checkpoint c;
    c.label = std::move(label);
    c.sequence = sequence;
    c.carried = std::move(carried);
    c.bytes = checkpointBytes(c, nullptr);
    checkpoints.clear();
    checkpoints.push_back(std::move(c));
    held_ = checkpoints.front().bytes;
    cursor = 0;
    follow(document);
}

bool TransactionJournal::reset(Document& document, std::string label, std::string* error) {
    // The number is taken before anything can fail, so a failed reset uses one up too.
    const std::uint64_t sequence = nextSequence++;
    std::vector<unsigned char> key, state;
    if (!DocumentCompiler::changeKey(document, key, state, error)) return false;
    try {
        restart(document, std::move(label), sequence, DocumentCompiler::carry(document, std::move(state), nullptr, 0));
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
    currentKey = std::move(key);
    // Set afresh, not extended: ids handed out under the former history no longer hold the
    // counters up.
    resetWatermark(document);
    return true;
}

// True also means that there was nothing to commit; false is kept for failures, with the reason in
// error.
bool TransactionJournal::commitIfChanged(Document& document, std::string label, std::string* error) {
    std::vector<unsigned char> key, state;
    if (!DocumentCompiler::changeKey(document, key, state, error)) return false;
    extendWatermark(document);
    // An empty key matches nothing. A step clears it, so the first commit after an undo or redo
    // goes on to the full comparison below.
    if (!currentKey.empty() && currentKey == key) return true;
    try {
        if (checkpoints.empty()) {
            restart(document, std::move(label), nextSequence++,
                    DocumentCompiler::carry(document, std::move(state), nullptr, 0));
            currentKey = std::move(key);
            return true;
        }
        const Checkpoint& current = checkpoints[cursor];
        // The result can be the very object the current checkpoint holds, and that pointer
        // equality is what later counts as unchanged.
        std::shared_ptr<const CarriedState> carried =
            DocumentCompiler::carry(document, std::move(state), current.carried, blocksStamp_);
        GeometryStore& store = document.geometry;
        if (store.recordingToken() != token_ || store.recordingLost()) {
            // The store changed in a way it could not record for this history (its lists rewritten, or a
            // store put in that never recorded for it): no step of the history leads to this state, so the
            // history starts again from it.
            restart(document, std::move(label), nextSequence++, std::move(carried));
            currentKey = std::move(key);
            return true;
        }
        // The recording goes on under the new token, but token_ follows only after dropUnchanged
        // has succeeded. If that throws, the images go back under the old token and the next
        // commit still finds these edits.
        const std::uint64_t next = nextMutationStamp();
        EntityImages before = store.takeRecording(next);
        try {
            store.dropUnchanged(before);
        } catch (...) {
            store.resumeRecording(token_, std::move(before));
            throw;
        }
        token_ = next;
        blocksStamp_ = document.blocks.mutationStamp;
        currentKey = std::move(key);
        // Nothing differs from the current state (an edit taken back by hand, a commit after undo or redo
        // that changed nothing): nothing is recorded and the redo tail survives.
        if (before.empty() && carried == current.carried) return true;

        // Cuts the redo tail. With 5 checkpoints and the cursor at 2, two are popped and the new
        // one lands at index 3; the last one left is then the current state, against which the new
        // size is measured.
        while (checkpoints.size() > cursor + 1) {
            held_ -= checkpoints.back().bytes;
            checkpoints.pop_back();
        }
        Checkpoint c;
        c.label = std::move(label);
        c.sequence = nextSequence++;
        c.step = std::move(before);
        c.carried = std::move(carried);
        c.bytes = checkpointBytes(c, &checkpoints.back());
        held_ += c.bytes;
        checkpoints.push_back(std::move(c));
        cursor = checkpoints.size() - 1;
        evict();
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

// Drops the oldest checkpoints while the count or the bytes exceed their limits, but keeps one
// even if it alone is larger than maxBytes. With a limit of 3, 4 checkpoints and the cursor at 3,
// one goes and the cursor becomes 2.
void TransactionJournal::evict() {
    const std::uint64_t limit = std::max<std::uint64_t>(maxCheckpoints, 1);
    std::size_t drop = 0;
    while (checkpoints.size() - drop > 1 && (checkpoints.size() - drop > limit || held_ > maxBytes)) {
        held_ -= checkpoints[drop].bytes;
        ++drop;
        // The new oldest state has none before it: its step goes, its carried parts now count in full.
        Checkpoint& oldest = checkpoints[drop];
        // Counted out and in again because its size changes. The total can even grow here, when
        // parts once shared with the dropped state are now charged to this one, so the loop tests
        // it anew.
        held_ -= oldest.bytes;
        oldest.step = EntityImages{};
        oldest.bytes = checkpointBytes(oldest, nullptr);
        held_ += oldest.bytes;
    }
    if (drop == 0) return;
    checkpoints.erase(checkpoints.begin(), checkpoints.begin() + static_cast<std::ptrdiff_t>(drop));
    cursor = cursor > drop ? cursor - drop : 0;
}

bool TransactionJournal::undo(Document& document, std::string* label, std::string* error) {
    if (checkpoints.empty() || cursor == 0) {
        reportError(error, "nothing to undo");
        return false;
    }
    return step(document, cursor - 1, label, error);
}

bool TransactionJournal::redo(Document& document, std::string* label, std::string* error) {
    if (checkpoints.empty() || cursor + 1 >= checkpoints.size()) {
        reportError(error, "nothing to redo");
        return false;
    }
    return step(document, cursor + 1, label, error);
}

// Moves the document to a neighbouring checkpoint, one below or above the cursor. On failure the
// images and the uncommitted recording are put back and the cursor stays.
bool TransactionJournal::step(Document& document, std::uint64_t to, std::string* label, std::string* error) {
    GeometryStore& store = document.geometry;
    if (store.recordingToken() != token_ || store.recordingLost()) {
        reportError(error, "the drawing was changed where its undo history could not follow");
        return false;
    }
    // Ids taken since the last commit count as handed out too.
    extendWatermark(document);
    // A step is stored with the later of its two states: going from 3 to 2 and from 2 to 3 both
    // use checkpoint 3. The value is therefore at least 1, which keeps crossing - 1 below in
    // range.
    const std::uint64_t crossing = std::max(to, cursor);  // the checkpoint whose step lies between the two
    // What was recorded since the last commit is taken back first: the step starts from the current state.
    EntityImages uncommitted = store.takeRecording(0);
    EntityImages images = std::move(checkpoints[crossing].step);
    if (!DocumentCompiler::apply(document, checkpoints[cursor].carried.get(), blocksStamp_, *checkpoints[to].carried,
                                 &uncommitted, images, error)) {
        checkpoints[crossing].step = std::move(images);
        document.geometry.resumeRecording(token_, std::move(uncommitted));
        return false;
    }
    Checkpoint& c = checkpoints[crossing];
    c.step = std::move(images);  // now the way back across the same step
    held_ -= c.bytes;
    c.bytes = checkpointBytes(c, &checkpoints[crossing - 1]);
    held_ += c.bytes;
    // Must come before follow, so that raising the counters is part of the new base state.
    applyWatermark(document);
    // The key described the state just left.
    currentKey.clear();
    cursor = to;
    follow(document);
    // The label of the state arrived at, not of the edit that was undone.
    if (label) *label = checkpoints[cursor].label;
    return true;
}

// Takes back the edits since the last commit. The current carried state serves as both start and
// target and the step is empty, so only the uncommitted images change entities; checkpoints and
// cursor stay as they are.
bool TransactionJournal::revert(Document& document, std::string* error) {
    GeometryStore& store = document.geometry;
    if (checkpoints.empty() || store.recordingToken() != token_ || store.recordingLost()) {
        reportError(error, "the drawing was changed where its undo history could not follow");
        return false;
    }
    extendWatermark(document);
    EntityImages uncommitted = store.takeRecording(0);
    EntityImages none;
    const CarriedState& current = *checkpoints[cursor].carried;
    if (!DocumentCompiler::apply(document, &current, blocksStamp_, current, &uncommitted, none, error)) {
        document.geometry.resumeRecording(token_, std::move(uncommitted));
        return false;
    }
    applyWatermark(document);
    follow(document);
    return true;
}

std::uint64_t TransactionJournal::currentSequence() const {
    return checkpoints.empty() ? 0 : checkpoints[cursor].sequence;
}

// Parks the uncommitted recording while the document is away; resume hands it back. A recording
// that no longer fits this history is dropped.
void TransactionJournal::suspend(Document& document) {
    GeometryStore& store = document.geometry;
    parkedValid_ = store.recordingToken() == token_ && !store.recordingLost();
    // The block manager comes back rebuilt under a new stamp; it is the current state's when it did not
    // change since the last commit.
    parkedBlocksClean_ = document.blocks.mutationStamp == blocksStamp_;
    parked_ = store.takeRecording(0);
    if (!parkedValid_) parked_ = EntityImages{};
}

void TransactionJournal::resume(Document& document) {
    if (parkedValid_) {
        document.geometry.resumeRecording(token_, std::move(parked_));
        // If the blocks had changed, the old stamp stays, so the next commit does not take them
        // for the committed ones.
        if (parkedBlocksClean_) blocksStamp_ = document.blocks.mutationStamp;
    } else {
        // What changed before the document left is not known: the next commit starts the history anew.
        document.geometry.startRecording(0);
    }
    parked_ = EntityImages{};
    parkedValid_ = false;
}

void TransactionJournal::resetWatermark(const Document& document) {
    const BlockManager& b = document.blocks;
    entityIdWatermark = document.geometry.nextId;
    definitionIdWatermark = b.nextDefinitionId;
    // The order of these four is relied on by position in extendWatermark and applyWatermark.
    blockIdWatermarks = {b.nextComponentId, b.nextInstanceId, b.nextSequence, b.nextBranch};
}

void TransactionJournal::extendWatermark(const Document& document) {
    const BlockManager& b = document.blocks;
    entityIdWatermark = std::max(entityIdWatermark, document.geometry.nextId);
    definitionIdWatermark = std::max(definitionIdWatermark, b.nextDefinitionId);
    const std::array<std::uint64_t, 4> counters{b.nextComponentId, b.nextInstanceId, b.nextSequence, b.nextBranch};
    for (std::size_t i = 0; i < counters.size(); ++i)
        blockIdWatermarks[i] = std::max(blockIdWatermarks[i], counters[i]);
}

// Only ever raises counters. If a step brings nextId back to 118 while the watermark stands at
// 121, the next entity gets 121 and no id from the undone edits is given out twice.
void TransactionJournal::applyWatermark(Document& document) const {
    BlockManager& b = document.blocks;
    document.geometry.nextId = std::max(document.geometry.nextId, entityIdWatermark);
    b.nextDefinitionId = std::max(b.nextDefinitionId, definitionIdWatermark);
    b.nextComponentId = std::max(b.nextComponentId, blockIdWatermarks[0]);
    b.nextInstanceId = std::max(b.nextInstanceId, blockIdWatermarks[1]);
    b.nextSequence = std::max(b.nextSequence, blockIdWatermarks[2]);
    b.nextBranch = std::max(b.nextBranch, blockIdWatermarks[3]);
}

}  // namespace ov
