#pragma once
// How a pending preview keeps its outcome without keeping the drawing twice: the state it started from only
// as digests, and the outcome's bytes as a difference from that state. A commit finds the live document still
// in the starting state by the digests and rebuilds the outcome from the live bytes and the difference, so
// what a preview leaves unchanged stays shared with the live document.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/document/document_compiler.h"

namespace ov::mcp {

// Bytes written as pieces copied from a base and stretches of their own. Matching pieces are found anywhere
// in the base (by content-defined chunks), so an insertion, a removal or a rewritten stretch each cost about
// their own size, wherever they are.
class ByteDelta {
public:
    static ByteDelta between(std::span<const unsigned char> base, std::span<const unsigned char> next);
    // The bytes again, from a base equal to the one the difference was made from; false when the base has
    // another size.
    bool rebuild(std::span<const unsigned char> base, std::vector<unsigned char>& out) const;
    // Memory the difference holds.
    std::size_t heldBytes() const;
    std::uint64_t size() const { return size_; }

private:
    static constexpr std::uint64_t kOwn = ~std::uint64_t{0};
    struct Piece {
        std::uint64_t from = 0;  // offset in the base, or kOwn for the next bytes of `own_`
        std::uint64_t length = 0;
    };
    void add(std::uint64_t from, std::uint64_t length, const unsigned char* own);

    std::vector<Piece> pieces_;
    std::vector<unsigned char> own_;
    std::uint64_t baseSize_ = 0;
    std::uint64_t size_ = 0;
};

// A checkpoint's state without its bytes: the checkpoint with its native and revision-state bytes each
// replaced by their SHA-256 digest (with their length), and its shared objects held as it held them.
// RevisionCheckpoint::sameState of two such digests tells whether the two states are the same. The checkpoint
// is lent and comes back unchanged.
RevisionCheckpoint stateDigest(RevisionCheckpoint& checkpoint);

// A checkpoint held as a difference from another state: its shared references as captured, its bytes as
// differences from the bytes of that state.
struct HeldCheckpoint {
    RevisionCheckpoint references;  // without bytes
    ByteDelta native;
    ByteDelta state;

    static HeldCheckpoint between(const RevisionCheckpoint& base, RevisionCheckpoint next);
    // The checkpoint again over a base in the state it was made against; false when the base cannot be it.
    bool rebuild(const RevisionCheckpoint& base, RevisionCheckpoint& out) const;
    std::size_t heldBytes() const {
        return native.heldBytes() + state.heldBytes() + references.nativeBytes.capacity() +
               references.stateBytes.capacity() + references.nativeKey.capacity();
    }
};

}  // namespace ov::mcp
