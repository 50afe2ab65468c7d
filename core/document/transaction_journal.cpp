#include "core/document/transaction_journal.h"

#include <algorithm>
#include <utility>

#include "error_out.h"

namespace ov {

bool TransactionJournal::reset(const Document& document, std::string label, std::string* error) {
    RevisionCheckpoint checkpoint;
    checkpoint.label = std::move(label);
    checkpoint.sequence = nextSequence++;
    if (!DocumentCompiler::capture(document, checkpoint, error)) return false;
    std::vector<unsigned char> key;
    if (!DocumentCompiler::changeKey(document, key, error)) {
        // The key no longer names the recorded state with certainty; compare by state next time.
        currentKey.clear();
        return false;
    }
    currentKey = std::move(key);
    resetWatermark(document);
    checkpoints.clear();
    checkpoints.push_back(std::move(checkpoint));
    cursor = 0;
    return true;
}

bool TransactionJournal::commitIfChanged(const Document& document, std::string label, std::string* error) {
    std::vector<unsigned char> key;
    if (!DocumentCompiler::changeKey(document, key, error)) return false;
    extendWatermark(document);
    if (!currentKey.empty() && currentKey == key) return true;

    RevisionCheckpoint checkpoint;
    checkpoint.label = std::move(label);
    checkpoint.sequence = nextSequence;
    const RevisionCheckpoint* previous = checkpoints.empty() ? nullptr : &checkpoints[cursor];
    if (!DocumentCompiler::capture(document, checkpoint, error, previous)) return false;
    currentKey = std::move(key);
    // After an undo or redo the key is unknown; an unchanged document then matches by state and keeps the
    // redo tail.
    if (!checkpoints.empty() && checkpoint.sameState(checkpoints[cursor])) return true;

    checkpoints.erase(checkpoints.begin() + static_cast<std::ptrdiff_t>(cursor) + 1, checkpoints.end());
    checkpoint.sequence = nextSequence++;
    checkpoints.push_back(std::move(checkpoint));
    cursor = checkpoints.size() - 1;
    evict();
    return true;
}

void TransactionJournal::evict() {
    const std::uint64_t limit = std::max<std::uint64_t>(maxCheckpoints, 1);
    std::uint64_t total = bytes();
    std::size_t drop = 0;
    while (checkpoints.size() - drop > 1 && (checkpoints.size() - drop > limit || total > kMaxBytes)) {
        const RevisionCheckpoint& c = checkpoints[drop];
        total -= c.nativeBytes.size() + c.nativeKey.size() + c.stateBytes.size();
        ++drop;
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

bool TransactionJournal::step(Document& document, std::uint64_t to, std::string* label, std::string* error) {
    // Ids taken since the last commit count as handed out too.
    extendWatermark(document);
    if (!DocumentCompiler::compile(checkpoints[to], document, error)) return false;
    applyWatermark(document);
    currentKey.clear();
    cursor = to;
    if (label) *label = checkpoints[cursor].label;
    return true;
}

std::uint64_t TransactionJournal::bytes() const {
    std::uint64_t total = 0;
    for (const RevisionCheckpoint& c : checkpoints)
        total += c.nativeBytes.size() + c.nativeKey.size() + c.stateBytes.size();
    return total;
}

std::uint64_t TransactionJournal::currentSequence() const {
    return checkpoints.empty() ? 0 : checkpoints[cursor].sequence;
}

void TransactionJournal::resetWatermark(const Document& document) {
    const BlockManager& b = document.blocks;
    entityIdWatermark = document.geometry.nextId;
    definitionIdWatermark = b.nextDefinitionId;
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
