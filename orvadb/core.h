#pragma once
// The shared core of an open database and the private side of its write transaction.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "state.h"
#include "storage.h"

namespace orvadb::detail {

// The published generation, shared by every thread. Loads and stores hold the mutex only to copy or
// swap the pointer. Not std::atomic<std::shared_ptr>: GCC 12's load() releases its internal lock with
// relaxed order, a data race on the stored pointer that ThreadSanitizer reports.
class CurrentState {
public:
    std::shared_ptr<const State> load() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    void store(std::shared_ptr<const State> state) {
        {
            std::lock_guard lock(mutex_);
            state_.swap(state);
        }
        // The previous generation, if this was its last holder, is freed outside the lock.
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const State> state_;
};

struct Core {
    Core(std::filesystem::path canonical, std::uint64_t cache_capacity, Durability durability)
        : path(std::move(canonical)),
          lock(path),
          cache_capacity(cache_capacity),
          flush(durability == Durability::synced) {}

    std::filesystem::path path;
    FileLock lock;
    std::mutex writer;
    CurrentState current;
    std::uint64_t cache_capacity;
    // Whether checkpoints and journal records are flushed to the disk before a commit publishes.
    bool flush;
    // Set when a journal append failed or the journal could not be removed: the journal may hold bytes
    // that must not be appended after, so the next commit writes a checkpoint instead. Guarded by writer.
    bool journal_poisoned = false;
    // Guarded by writer.
    JournalAppender journal;
};

struct TransactionImpl {
    static constexpr std::size_t kMaxChangedRows = 100000;
    static constexpr std::size_t kMaxMutations = 100000;
    static constexpr std::uint64_t kMaxJournalBytes = 16777216;
    static constexpr std::uint64_t kJournalFoldBytes = 67108864;
    static constexpr std::uint8_t kMaxDerivedDepth = 8;

    explicit TransactionImpl(std::shared_ptr<Core> core);

    void check() const;
    Chunk& edit(std::uint64_t k);
    void note_changed_row(std::uint64_t row);
    void note_mutation(MutationRecord record);

    std::shared_ptr<Core> core;
    std::unique_lock<std::mutex> writer_lock;
    std::shared_ptr<State> working;
    std::unordered_map<std::uint64_t, std::shared_ptr<Chunk>> copied_chunks;
    std::vector<std::uint64_t> changed_rows;
    bool track_rows = true;
    std::vector<MutationRecord> mutations;
    bool journal_ok = true;
    std::uint64_t journal_bytes = 0;
    std::uint64_t change_count = 0;
    bool open = true;
    // The chunk appends went to last, so a run of appends skips the map lookup.
    std::uint64_t append_chunk_index = UINT64_MAX;
    Chunk* append_chunk = nullptr;
};

}  // namespace orvadb::detail
