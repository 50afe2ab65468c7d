/*
 * Stores decoded rows in fixed-size blocks reached through a vector of pointers, where a null
 * pointer stands for a block whose rows were released while the row count stayed the same. Small
 * blocks come from the standard allocator and large ones from their own mapping. The row count of
 * a block is not stored but worked out from the total, so the pointers and the total have to
 * change together.
 */
#include "import/dxf/decoded_records.h"

#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "util/workers/parallel_for.h"

namespace ov {

namespace {

// Blocks of at least this size are mapped from the system on their own, so that freeing one (as an import
// does with the rows it has built) gives its memory straight back instead of leaving it with the allocator.
constexpr std::size_t kMappedBlockBytes = std::size_t{256} << 10;

DecodedRecord* allocateRows(std::size_t rows) {
    const std::size_t bytes = rows * sizeof(DecodedRecord);
    if (bytes < kMappedBlockBytes) return std::allocator<DecodedRecord>().allocate(rows);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<DecodedRecord*>(p);
}

// `rows` must be the count the block was allocated with, since the byte size alone decides between
// the allocator and munmap.
void deallocateRows(DecodedRecord* block, std::size_t rows) {
    const std::size_t bytes = rows * sizeof(DecodedRecord);
    if (bytes < kMappedBlockBytes) {
        std::allocator<DecodedRecord>().deallocate(block, rows);
    } else {
        ::munmap(block, bytes);
    }
}

// A block of rows copied from `from`, or default rows when it is null.
DecodedRecord* makeBlock(std::size_t rows, const DecodedRecord* from) {
    DecodedRecord* block = allocateRows(rows);
    try {
        if (from) {
            std::uninitialized_copy(from, from + rows, block);
        } else {
            std::uninitialized_value_construct(block, block + rows);
        }
    } catch (...) {
        // Rows already constructed were destroyed by the standard algorithm before it rethrew, so
        // only the raw memory is left to return.
        deallocateRows(block, rows);
        throw;
    }
    return block;
}

void freeBlock(DecodedRecord* block, std::size_t rows) {
    if (!block) return;
    std::destroy(block, block + rows);
    deallocateRows(block, rows);
}

}  // namespace

// Every block is full except perhaps the last. `block` must be below blocks_.size(), or the
// subtraction wraps around.
std::size_t DecodedRecordDb::blockRows(std::size_t block) const {
    return std::min(kRowsPerBlock, size_ - block * kRowsPerBlock);
}

DecodedRecordDb::DecodedRecordDb(const DecodedRecordDb& other) {
    blocks_.reserve(other.blocks_.size());
    try {
        for (std::size_t b = 0; b < other.blocks_.size(); ++b) {
            const std::size_t rows = other.blockRows(b);
            blocks_.push_back(other.blocks_[b] ? makeBlock(rows, other.blocks_[b]) : nullptr);
            // Counted only once the block is in place, so that clear() in the handler sees a total
            // matching the blocks copied so far.
            size_ += rows;
        }
    } catch (...) {
        clear();
        throw;
    }
}

DecodedRecordDb::DecodedRecordDb(DecodedRecordDb&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})), size_(std::exchange(other.size_, 0)) {}

// The argument is already a copy or a moved value; after the swap its destructor frees the old
// rows.
DecodedRecordDb& DecodedRecordDb::operator=(DecodedRecordDb other) noexcept {
    std::swap(blocks_, other.blocks_);
    std::swap(size_, other.size_);
    return *this;
}

DecodedRecordDb::~DecodedRecordDb() { clear(); }

void DecodedRecordDb::reset(std::size_t rows, unsigned workers) {
    clear(workers);
    if (rows == 0) return;
    // Rounds up: with K rows per block, 2K + 1 rows need 3 blocks, the last holding 1 row.
    std::vector<DecodedRecord*> blocks((rows + kRowsPerBlock - 1) / kRowsPerBlock, nullptr);
    const auto rowsOf = [&](std::size_t b) { return std::min(kRowsPerBlock, rows - b * kRowsPerBlock); };
    try {
        parallelFor(blocks.size(), blocks.size() > 1 ? workers : 1,
                    [&](std::size_t b) { blocks[b] = makeBlock(rowsOf(b), nullptr); });
    } catch (...) {
        // Slots whose block was never built are still null. The members were not touched since
        // clear(), so a failure leaves the store empty.
        for (std::size_t b = 0; b < blocks.size(); ++b)
            if (blocks[b]) freeBlock(blocks[b], rowsOf(b));
        throw;
    }
    blocks_ = std::move(blocks);
    size_ = rows;
}

void DecodedRecordDb::clear(unsigned workers) {
    std::vector<DecodedRecord*> blocks = std::exchange(blocks_, {});
    const std::size_t rows = std::exchange(size_, 0);
    // blockRows() would not do here, because size_ is already 0.
    const auto free = [&](std::size_t b) { freeBlock(blocks[b], std::min(kRowsPerBlock, rows - b * kRowsPerBlock)); };
    if (workers <= 1 || blocks.size() <= 1) {  // also the destructor's way: nothing here can throw
        for (std::size_t b = 0; b < blocks.size(); ++b) free(b);
        return;
    }
    parallelFor(blocks.size(), workers, free);
}

// Frees only blocks lying wholly before `end`: with K rows per block, 2K + 5 frees blocks 0 and 1.
// A partly filled last block therefore stays until clear().
void DecodedRecordDb::releaseBefore(std::size_t end, unsigned workers) {
    const std::size_t blocks = std::min(blocks_.size(), end / kRowsPerBlock);
    parallelFor(blocks, workers, [&](std::size_t b) {
        if (blocks_[b]) freeBlock(std::exchange(blocks_[b], nullptr), blockRows(b));
    });
}

bool operator==(const DecodedRecordDb& a, const DecodedRecordDb& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Released rows have no storage to read, so two stores match there when both have let the
        // row go.
        if (a.held(i) != b.held(i)) return false;
        if (a.held(i) && !(a[i] == b[i])) return false;
    }
    return true;
}

}  // namespace ov
