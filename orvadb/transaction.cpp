/*
 * Lets one writer at a time change a private working State and publish it as a whole. The
 * constructor takes the writer lock and shares the published chunks; append, update and erase then
 * reach a chunk through edit, which clones it on first use, so the published state stays as it
 * was. Each change is also noted for the journal and for the derived data, up to fixed limits.
 * commit makes the result durable before it stores it as current, while rollback simply drops the
 * working state.
 */
#include <algorithm>
#include <stdexcept>

#include "core.h"
#include "derived.h"
#include "orvadb/database.h"

namespace orvadb {

namespace detail {

TransactionImpl::TransactionImpl(std::shared_ptr<Core> c) : core(std::move(c)) {
    // Does not wait: a second transaction fails at once. The lock is taken before the current
    // state is loaded, so no other transaction can publish between the two.
    writer_lock = std::unique_lock<std::mutex>(core->writer, std::try_to_lock);
    if (!writer_lock.owns_lock()) throw std::runtime_error("another transaction is active");
    const std::shared_ptr<const State> published = core->current.load();
    working = std::make_shared<State>();
    working->generation = published->generation;
    working->physical_rows = published->physical_rows;
    working->live_rows = published->live_rows;
    working->schema = published->schema;
    // Copies the chunk pointers, not the chunks, so starting a transaction duplicates no rows.
    working->chunks = published->chunks;
    working->runtime = published->runtime;
    working->cache = std::make_shared<Cache>(core->cache_capacity);
}

void TransactionImpl::check() const {
    if (!open) throw std::logic_error("transaction is closed");
}

// Copy on write. The first call for a chunk clones it and puts the clone into the working state;
// later calls return that same clone, so references to it stay good for the whole transaction.
Chunk& TransactionImpl::edit(std::uint64_t k) {
    auto found = copied_chunks.find(k);
    if (found != copied_chunks.end()) return *found->second;
    const std::shared_ptr<Chunk>& shared = working->chunks.at(k);
    auto copy = std::make_shared<Chunk>(*shared);
    copied_chunks.emplace(k, copy);
    working->chunks[k] = copy;
    return *copy;
}

void TransactionImpl::note_changed_row(std::uint64_t row) {
    if (!track_rows) return;
    if (changed_rows.size() >= kMaxChangedRows) {
        // A partial list would pass for a complete one, so at the limit it is dropped and tracking
        // stays off; commit then builds a derived table without a base. Swapping with an empty
        // vector also releases the memory.
        std::vector<std::uint64_t>().swap(changed_rows);
        track_rows = false;
        return;
    }
    changed_rows.push_back(row);
}

void TransactionImpl::note_mutation(MutationRecord record) {
    if (!journal_ok) return;
    // A rough size per record: an append of 3 values counts 40, an update 32 and an erase 16.
    const std::uint64_t estimate = record.kind == 1 ? 16 + 8 * record.values.size() : record.kind == 2 ? 32 : 16;
    if (mutations.size() < kMaxMutations && journal_bytes + estimate <= kMaxJournalBytes) {
        mutations.push_back(std::move(record));
        journal_bytes += estimate;
        return;
    }
    // The journal needs all changes or none, so passing either limit discards the records and
    // makes commit write a full checkpoint.
    std::vector<MutationRecord>().swap(mutations);
    journal_bytes = 0;
    journal_ok = false;
}

}  // namespace detail

namespace {

void push_value(ColumnStorage& column, const Value& v) {
    switch (v.index()) {
        case 0: std::get<0>(column).push_back(std::get<0>(v)); break;
        case 1: std::get<1>(column).push_back(std::get<1>(v)); break;
        default: std::get<2>(column).push_back(std::get<2>(v)); break;
    }
}

void store_value(ColumnStorage& column, std::size_t slot, const Value& v) {
    switch (v.index()) {
        case 0: std::get<0>(column)[slot] = std::get<0>(v); break;
        case 1: std::get<1>(column)[slot] = std::get<1>(v); break;
        default: std::get<2>(column)[slot] = std::get<2>(v); break;
    }
}

// Counts one change of row and, while records are kept, records it for the journal.
template <class Fill>
void note_change(detail::TransactionImpl& t, std::uint64_t row, std::uint8_t kind, Fill fill) {
    ++t.change_count;
    t.note_changed_row(row);
    // Leaving before fill runs avoids copying values into a record that would be thrown away.
    if (!t.journal_ok) return;
    detail::MutationRecord r;
    r.kind = kind;
    r.row = row;
    fill(r);
    t.note_mutation(std::move(r));
}

bool row_alive(const detail::State& state, std::uint64_t row) {
    // The range test must come first, as it keeps the chunk lookup within bounds. The high bits of
    // row select the chunk and the low bits the slot.
    return row < state.physical_rows && state.chunks[row >> kChunkShift]->alive[row & (kChunkRows - 1)] != 0;
}

}  // namespace

Transaction::Transaction(std::unique_ptr<detail::TransactionImpl> impl) : impl_(std::move(impl)) {}

Transaction::Transaction(Transaction&& other) noexcept : impl_(std::move(other.impl_)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // Drops this handle's own transaction first, which releases its writer lock if still held.
        rollback();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

Transaction::~Transaction() { rollback(); }

detail::TransactionImpl& Transaction::open_impl() {
    // A handle that was moved from or rolled back has no impl, while a committed one has an impl
    // that is closed; both report the same error.
    if (!impl_) throw std::logic_error("transaction is closed");
    impl_->check();
    return *impl_;
}

std::uint64_t Transaction::append(std::span<const Value> values) {
    detail::TransactionImpl& t = open_impl();
    detail::State& w = *t.working;
    if (values.size() != w.schema.size()) throw std::invalid_argument("row width mismatch");
    // All values are checked before the first push, so a wrong type cannot leave some columns
    // longer than others.
    for (std::size_t i = 0; i < values.size(); ++i) detail::valid_value(w.schema[i].type, values[i]);

    const std::uint64_t k = w.physical_rows >> kChunkShift;
    if (k != t.append_chunk_index) {
        if (k == w.chunks.size()) {
            auto fresh = std::make_shared<detail::Chunk>(w.schema);
            // Registering the new chunk as already copied makes the edit below return it instead
            // of cloning it.
            t.copied_chunks.emplace(k, fresh);
            w.chunks.push_back(std::move(fresh));
        }
        t.append_chunk = &t.edit(k);
        // A copied vector need not keep the spare capacity of its source, so room for a full chunk
        // is reserved again.
        t.append_chunk->reserve_full();
        t.append_chunk_index = k;
    }
    detail::Chunk& chunk = *t.append_chunk;
    for (std::size_t i = 0; i < values.size(); ++i) push_value(chunk.columns[i], values[i]);
    chunk.alive.push_back(1);

    const std::uint64_t row = w.physical_rows;
    ++w.live_rows;
    ++w.physical_rows;
    note_change(t, row, 1, [&](detail::MutationRecord& r) { r.values.assign(values.begin(), values.end()); });
    return row;
}

void Transaction::update(std::uint64_t row, std::uint64_t column, Value value) {
    detail::TransactionImpl& t = open_impl();
    detail::State& w = *t.working;
    detail::valid_value(w.schema.at(column).type, value);
    // Checked before edit, so a refused update clones nothing.
    if (!row_alive(w, row)) throw std::out_of_range("missing or deleted row");
    detail::Chunk& chunk = t.edit(row >> kChunkShift);
    store_value(chunk.columns[column], row & (kChunkRows - 1), value);
    note_change(t, row, 2, [&](detail::MutationRecord& r) {
        r.column = column;
        r.value = value;
    });
}

void Transaction::erase(std::uint64_t row) {
    detail::TransactionImpl& t = open_impl();
    detail::State& w = *t.working;
    if (!row_alive(w, row)) throw std::out_of_range("missing or deleted row");
    detail::Chunk& chunk = t.edit(row >> kChunkShift);
    // Only the live flag changes. The values and physical_rows stay, so other rows keep their
    // numbers, and erasing the row again throws.
    chunk.alive[row & (kChunkRows - 1)] = 0;
    --w.live_rows;
    note_change(t, row, 3, [](detail::MutationRecord&) {});
}

void Transaction::commit() {
    detail::TransactionImpl& t = open_impl();
    detail::State& w = *t.working;
    detail::Core& core = *t.core;
    if (w.generation == UINT64_MAX) throw std::overflow_error("generation exhausted");
    // Raised before writing so that the persisted state carries the new number; the outer handler
    // takes it back on failure and leaves the transaction open.
    ++w.generation;
    try {
        std::vector<std::uint64_t> dirty;
        dirty.reserve(t.copied_chunks.size());
        for (const auto& entry : t.copied_chunks) dirty.push_back(entry.first);
        std::sort(dirty.begin(), dirty.end());
        if (t.track_rows) {
            std::sort(t.changed_rows.begin(), t.changed_rows.end());
            t.changed_rows.erase(std::unique(t.changed_rows.begin(), t.changed_rows.end()), t.changed_rows.end());
        }

        const std::shared_ptr<const detail::State> published = core.current.load();
        std::shared_ptr<const detail::DerivedMetadata> candidate = published ? published->derived : nullptr;
        // change_count counts every change, even repeated ones on a single row. With 250 physical
        // rows the limit is 2, so three updates of one row already give a table without a base.
        // The depth test bounds the chain of bases.
        const bool linked = candidate && t.track_rows &&
                            t.change_count <= detail::derived_refresh_limit(w.physical_rows) &&
                            candidate->depth < detail::TransactionImpl::kMaxDerivedDepth;
        auto table = std::make_shared<detail::DerivedMetadata>(w.chunks.size(), w.schema.size());
        if (linked) {
            table->base = std::move(candidate);
            table->depth = static_cast<std::uint8_t>(table->base->depth + 1);
            table->dirty_chunks = std::move(dirty);
            table->changed_rows = t.changed_rows;
        }
        w.derived = std::move(table);
        // Columns whose hash routes the previous generation had ready get their delta routes now.
        if (linked) detail::refresh_synthetic_routes(w);

        if (t.journal_ok && !core.journal_poisoned &&
            core.journal.size(core.path) < detail::TransactionImpl::kJournalFoldBytes) {
            try {
                core.journal.append(core.path, w, t.mutations, core.flush);
            } catch (...) {
                // The journal's tail is no longer trusted; fold it into a checkpoint next time.
                core.journal_poisoned = true;
                // The outer handler restores the generation, and a retry then takes the checkpoint
                // branch.
                throw;
            }
        } else {
            // The checkpoint is saved before the journal is dropped, so a failed save leaves the
            // journal in place.
            detail::save(core.path, w, core.flush);
            core.journal.close();
            detail::reset_journal(core.path);
            // If the journal file is still there, the flag stays set and the next commit writes a
            // checkpoint again instead of appending to it.
            core.journal_poisoned = detail::journal_present(core.path);
        }
    } catch (...) {
        --w.generation;
        w.derived.reset();
        throw;
    }

    // Published only once persisted, and before the lock is released, so the next transaction
    // starts from this state.
    core.current.store(t.working);
    t.open = false;
    t.writer_lock.unlock();
    // The records are persisted; only the published state needs to stay with the closed handle.
    std::vector<detail::MutationRecord>().swap(t.mutations);
    std::vector<std::uint64_t>().swap(t.changed_rows);
}

void Transaction::rollback() noexcept {
    // Emptying the handle first leaves it closed. After a commit the core still holds the
    // published state, so destroying the impl does not undo it.
    std::unique_ptr<detail::TransactionImpl> impl = std::move(impl_);
    impl.reset();
}

}  // namespace orvadb
