#include "import/dxf/decoded_records.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "core/geometry/parallel_for.h"

namespace ov {

namespace {

constexpr std::size_t kRowsPerPiece = 4096;

std::size_t pieceCount(std::size_t rows) { return (rows + kRowsPerPiece - 1) / kRowsPerPiece; }

}  // namespace

DecodedRecordDb::DecodedRecordDb(const DecodedRecordDb& other) {
    if (other.size_ == 0) return;
    DecodedRecord* rows = std::allocator<DecodedRecord>().allocate(other.size_);
    try {
        std::uninitialized_copy(other.rows_, other.rows_ + other.size_, rows);
    } catch (...) {
        std::allocator<DecodedRecord>().deallocate(rows, other.size_);
        throw;
    }
    rows_ = rows;
    size_ = other.size_;
}

DecodedRecordDb::DecodedRecordDb(DecodedRecordDb&& other) noexcept
    : rows_(std::exchange(other.rows_, nullptr)), size_(std::exchange(other.size_, 0)) {}

DecodedRecordDb& DecodedRecordDb::operator=(DecodedRecordDb other) noexcept {
    std::swap(rows_, other.rows_);
    std::swap(size_, other.size_);
    return *this;
}

DecodedRecordDb::~DecodedRecordDb() { clear(); }

void DecodedRecordDb::reset(std::size_t rows, unsigned workers) {
    clear(workers);
    if (rows == 0) return;
    DecodedRecord* block = std::allocator<DecodedRecord>().allocate(rows);
    // A default row holds only short texts, which need no memory of their own: building one cannot fail.
    parallelFor(pieceCount(rows), pieceCount(rows) > 1 ? workers : 1, [&](std::size_t p) {
        std::uninitialized_value_construct(block + p * kRowsPerPiece, block + std::min(rows, (p + 1) * kRowsPerPiece));
    });
    rows_ = block;
    size_ = rows;
}

void DecodedRecordDb::clear(unsigned workers) {
    if (!rows_) return;
    DecodedRecord* block = std::exchange(rows_, nullptr);
    const std::size_t rows = std::exchange(size_, 0);
    parallelFor(pieceCount(rows), pieceCount(rows) > 1 ? workers : 1, [&](std::size_t p) {
        std::destroy(block + p * kRowsPerPiece, block + std::min(rows, (p + 1) * kRowsPerPiece));
    });
    std::allocator<DecodedRecord>().deallocate(block, rows);
}

bool operator==(const DecodedRecordDb& a, const DecodedRecordDb& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace ov
