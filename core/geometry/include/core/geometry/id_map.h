#pragma once
// The geometry store's id map: open addressing with linear probing in one flat array, so a look-up is about
// one probe in the usual case and a copy of the store copies one array. Id 0 is never
// an entity, so it marks a free slot. Erasing shifts the following slots back: no tombstones.

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "util/workers/bulk_memory.h"

namespace ov {

template <class V>
class IdMap {
public:
    IdMap() = default;
    IdMap(const IdMap&) = default;
    IdMap& operator=(const IdMap&) = default;
    // A moved-from map is empty.
    IdMap(IdMap&& other) noexcept { swap(other); }
    IdMap& operator=(IdMap&& other) noexcept {
        IdMap gone;
        gone.swap(other);
        swap(gone);
        return *this;
    }
    void swap(IdMap& other) noexcept {
        slots_.swap(other.slots_);
        std::swap(size_, other.size_);
        std::swap(mask_, other.mask_);
        std::swap(shift_, other.shift_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Memory of the slot array.
    std::size_t heldBytes() const { return slots_.capacity() * sizeof(Slot); }

    const V* find(std::uint64_t id) const {
        if (slots_.empty() || id == 0) return nullptr;
        for (std::size_t i = home(id);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.id == id) return &s.value;
            if (s.id == 0) return nullptr;
        }
    }
    V* find(std::uint64_t id) { return const_cast<V*>(static_cast<const IdMap&>(*this).find(id)); }
    // Asks for the home slot of an id ahead of its look-up: a walk over many ids waits on one miss at a time
    // otherwise, the slots being spread at random.
    void prefetch(std::uint64_t id) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[home(id)]);
    }
    bool contains(std::uint64_t id) const { return find(id) != nullptr; }

    // Inserts or overwrites.
    void assign(std::uint64_t id, const V& value) {
        if (id == 0) throw std::invalid_argument("id 0 cannot be mapped");
        if (2 * (size_ + 1) > slots_.size()) grow(2 * (size_ + 1));
        for (std::size_t i = home(id);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.id == id) {
                s.value = value;
                return;
            }
            if (s.id == 0) {
                s = {id, value};
                ++size_;
                return;
            }
        }
    }

    // Filling from several threads at once: after `reserve` for every id to come, threads call insertShared
    // and nothing else until all are done; then one call of sharedInserted with the number that went in. An id
    // already present is left as it is and answers false.
    bool insertShared(std::uint64_t id, const V& value) {
        if (id == 0) throw std::invalid_argument("id 0 cannot be mapped");
        for (std::size_t i = home(id);; i = (i + 1) & mask_) {
            std::uint64_t seen = 0;
            if (std::atomic_ref<std::uint64_t>(slots_[i].id)
                    .compare_exchange_strong(seen, id, std::memory_order_relaxed)) {
                slots_[i].value = value;
                return true;
            }
            if (seen == id) return false;
        }
    }
    void sharedInserted(std::size_t count) { size_ += count; }

    bool erase(std::uint64_t id) {
        if (slots_.empty() || id == 0) return false;
        std::size_t i = home(id);
        while (slots_[i].id != id) {
            if (slots_[i].id == 0) return false;
            i = (i + 1) & mask_;
        }
        // Pull back every following slot of the run that may sit at i without passing its home.
        for (std::size_t j = (i + 1) & mask_; slots_[j].id != 0; j = (j + 1) & mask_) {
            const std::size_t h = home(slots_[j].id);
            if (((j - h) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --size_;
        return true;
    }

    void clear() {
        slots_.assign(slots_.size(), Slot{});
        size_ = 0;
    }

    // Room for n entries without growing.
    void reserve(std::size_t n) {
        if (2 * n > slots_.size()) grow(2 * n);
    }

    template <class F>
    void forEach(F&& f) const {
        for (const Slot& s : slots_)
            if (s.id != 0) f(s.id, s.value);
    }

private:
    struct Slot {
        std::uint64_t id = 0;
        V value{};
    };

    // Every id is spread on its own by a keyed mix: ids from files follow any pattern (runs with gaps, strides,
    // ids chosen to collide), and a hash that kept runs together piled whole runs onto each other. The key is
    // drawn once per process, so no file can aim its ids at one slot.
    static std::uint64_t processKey() {
        static const std::uint64_t key = [] {
            std::uint64_t k = 0x9E3779B97F4A7C15ull;
            try {
                std::random_device entropy;
                k ^= (std::uint64_t{entropy()} << 32) ^ entropy();
            } catch (...) {
                k ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            }
            return k;
        }();
        return key;
    }

    std::size_t home(std::uint64_t id) const {
        std::uint64_t h = id ^ processKey();
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h >> shift_);
    }

    void grow(std::size_t minimum) {
        const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(minimum, 16));
        std::vector<Slot> old;
        old.reserve(capacity);
        // Small pages: asking for huge ones made the kernel compact memory first when free memory was short,
        // which held a million-entity load for 10 to 100 ms.
        const BulkRange room{old.data(), capacity * sizeof(Slot)};
        populateBulkMemory({&room, 1});
        old.resize(capacity);
        old.swap(slots_);
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
        for (const Slot& s : old) {
            if (s.id == 0) continue;
            std::size_t i = home(s.id);
            while (slots_[i].id != 0) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
    int shift_ = 64;
};

}  // namespace ov
