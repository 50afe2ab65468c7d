// Differences by content-defined chunks and state digests for the pending previews.
#include "mcp/preview_state.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core/document/orvagit_files.h"

namespace ov::mcp {

namespace {

// Chunks end where a rolling hash of the last 64 bytes has its top bits clear: about one cut per KiB, never
// before 256 bytes and always by 8 KiB. The cuts follow the content, so after an insertion or a removal the
// chunks of both sides line up again within a chunk or two.
constexpr std::size_t kMinChunk = 256;
constexpr std::size_t kMaxChunk = 8192;
// Ten bits are set, so about one hash in 1024 passes. They must be the top ones: each shift lifts
// a byte's share by one bit, so only the high bits mix in all of the last 64 bytes.
constexpr std::uint64_t kCutMask = 0xFFC0000000000000ull;

// Gives each byte value its own pseudo-random 64-bit number, worked out at compile time. A delta
// stores offsets and bytes, never hashes, so other numbers would move the cuts but leave held
// deltas readable.
constexpr std::array<std::uint64_t, 256> gearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t x = 0x6F7276616C696E65ull;
    for (std::uint64_t& entry : table) {  // splitmix64
        x += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        entry = z ^ (z >> 31);
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kGear = gearTable();

// Length of the chunk starting at p, at least 1 when n is, so the loops that step by it always
// advance. With 10000 bytes left and no cut found it returns 8192; with 200 left it returns 200.
std::size_t chunkLength(const unsigned char* p, std::size_t n) {
    if (n <= kMinChunk) return n;
    const std::size_t limit = std::min(n, kMaxChunk);
    std::uint64_t h = 0;
    std::size_t i = 0;
    // Hashed without testing for a cut. By the first test the window of 64 bytes is full, so a cut
    // depends on content and not on where the chunk began.
    for (; i < kMinChunk; ++i) h = (h << 1) + kGear[p[i]];
    for (; i < limit; ++i) {
        h = (h << 1) + kGear[p[i]];
        if ((h & kCutMask) == 0) return i + 1;
    }
    return limit;
}

// Whole blocks first, then single bytes: a first difference at offset 5000 takes one block of 4096
// and 904 single steps. n must not exceed either length.
std::size_t commonPrefix(const unsigned char* a, const unsigned char* b, std::size_t n) {
    constexpr std::size_t kStep = 4096;
    std::size_t i = 0;
    while (i + kStep <= n && std::memcmp(a + i, b + i, kStep) == 0) i += kStep;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

std::size_t commonSuffix(const unsigned char* a, std::size_t na, const unsigned char* b, std::size_t nb,
                         std::size_t n) {
    constexpr std::size_t kStep = 4096;
    std::size_t i = 0;
    while (i + kStep <= n && std::memcmp(a + na - i - kStep, b + nb - i - kStep, kStep) == 0) i += kStep;
    while (i < n && a[na - i - 1] == b[nb - i - 1]) ++i;
    return i;
}

// Used only within one call of between(), since std::hash may differ between runs. Equal keys do
// not prove equal bytes.
std::uint64_t chunkKey(const unsigned char* p, std::size_t n) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p), n));
}

// Gives the storage of the bytes back; a cleared vector would keep it.
void release(std::vector<unsigned char>& bytes) { std::vector<unsigned char>().swap(bytes); }

// The length goes in first as eight bytes, lowest first: 258 bytes start with 02 01 and six zeros.
std::vector<unsigned char> digestWithLength(const std::vector<unsigned char>& bytes) {
    orvagit::Sha256 hash;
    unsigned char length[8];
    std::uint64_t n = bytes.size();
    for (unsigned char& b : length) {
        b = static_cast<unsigned char>(n & 0xFF);
        n >>= 8;
    }
    hash.update(length, sizeof length);
    hash.update(bytes.data(), bytes.size());
    const std::string hex = hash.finish();
    return {hex.begin(), hex.end()};
}

}  // namespace

void ByteDelta::add(std::uint64_t from, std::uint64_t length, const unsigned char* own) {
    if (length == 0) return;
    size_ += length;
    if (from == kOwn) own_.insert(own_.end(), own, own + length);
    if (!pieces_.empty()) {
        Piece& last = pieces_.back();
        // Own runs always join, as their bytes lie back to back in own_. Copies join only when
        // adjacent in the base: (0,100) and (100,50) become (0,150), while (0,100) and (300,50)
        // stay apart.
        if ((from == kOwn && last.from == kOwn) ||
            (from != kOwn && last.from != kOwn && last.from + last.length == from)) {
            last.length += length;
            return;
        }
    }
    pieces_.push_back({from, length});
}

ByteDelta ByteDelta::between(std::span<const unsigned char> base, std::span<const unsigned char> next) {
    ByteDelta delta;
    delta.baseSize_ = base.size();
    const unsigned char* a = base.data();
    const unsigned char* b = next.data();
    const std::size_t shorter = std::min(base.size(), next.size());
    const std::size_t prefix = commonPrefix(a, b, shorter);
    // Limited to what the prefix left over, so no byte counts twice. For "aa" and "aaa" the prefix
    // is 2 and the suffix must be 0; a suffix of 2 would put nextEnd before prefix and wrap the
    // subtraction below.
    const std::size_t suffix = commonSuffix(a, base.size(), b, next.size(), shorter - prefix);
    delta.add(0, prefix, nullptr);

    // The stretch between: chunks of the next bytes that occur in the base's stretch are copied from there.
    const std::size_t baseEnd = base.size() - suffix, nextEnd = next.size() - suffix;
    std::unordered_map<std::uint64_t, std::uint64_t> chunks;  // key -> offset in the base
    // A shorter stretch forms a single chunk and is simply stored, which spares cutting up the
    // base for a small edit.
    if (nextEnd - prefix > kMinChunk) {
        chunks.reserve((baseEnd - prefix) / 1024 + 1);
        for (std::size_t at = prefix; at < baseEnd;) {
            const std::size_t n = chunkLength(a + at, baseEnd - at);
            // Of chunks with the same key, the first offset stays.
            chunks.try_emplace(chunkKey(a + at, n), at);
            at += n;
        }
    }
    for (std::size_t at = prefix; at < nextEnd;) {
        const std::size_t n = chunkLength(b + at, nextEnd - at);
        std::uint64_t from = kOwn;
        if (const auto found = chunks.find(chunkKey(b + at, n)); found != chunks.end()) {
            const std::uint64_t offset = found->second;
            // The bound comes first, because a colliding key may name a shorter chunk near
            // baseEnd. A failed match only costs space: the bytes are stored as own.
            if (offset + n <= baseEnd && std::memcmp(a + offset, b + at, n) == 0) from = offset;
        }
        delta.add(from, n, b + at);
        at += n;
    }
    delta.add(baseEnd, suffix, nullptr);
    // heldBytes() counts capacity, so spare room would be charged too.
    delta.pieces_.shrink_to_fit();
    delta.own_.shrink_to_fit();
    return delta;
}

// Needs the same base that between() was given; only its size is compared. On false, out is
// untouched.
bool ByteDelta::rebuild(std::span<const unsigned char> base, std::vector<unsigned char>& out) const {
    if (base.size() != baseSize_) return false;
    std::vector<unsigned char> bytes(size_);
    std::size_t at = 0, own = 0;
    for (const Piece& piece : pieces_) {
        // Own pieces carry no offset: they are used up in the order they were added, with own as
        // the cursor.
        const unsigned char* from = piece.from == kOwn ? own_.data() + own : base.data() + piece.from;
        std::memcpy(bytes.data() + at, from, piece.length);
        if (piece.from == kOwn) own += piece.length;
        at += piece.length;
    }
    out = std::move(bytes);
    return true;
}

std::size_t ByteDelta::heldBytes() const { return pieces_.capacity() * sizeof(Piece) + own_.capacity(); }

RevisionCheckpoint stateDigest(RevisionCheckpoint& checkpoint) {
    // The byte vectors are set aside so that copying the checkpoint does not duplicate them, then
    // put back. Nothing else may read the checkpoint meanwhile. The digest's nativeKey stays
    // empty.
    std::vector<unsigned char> native = std::move(checkpoint.nativeBytes);
    std::vector<unsigned char> state = std::move(checkpoint.stateBytes);
    std::vector<unsigned char> key = std::move(checkpoint.nativeKey);
    RevisionCheckpoint digest = checkpoint;  // the references and the rest, without bytes
    checkpoint.nativeBytes = std::move(native);
    checkpoint.stateBytes = std::move(state);
    checkpoint.nativeKey = std::move(key);
    digest.nativeBytes = digestWithLength(checkpoint.nativeBytes);
    digest.stateBytes = digestWithLength(checkpoint.stateBytes);
    return digest;
}

HeldCheckpoint HeldCheckpoint::between(const RevisionCheckpoint& base, RevisionCheckpoint next) {
    HeldCheckpoint held;
    held.native = ByteDelta::between(base.nativeBytes, next.nativeBytes);
    held.state = ByteDelta::between(base.stateBytes, next.stateBytes);
    // Only after both deltas are taken; what is kept in references then holds none of these bytes.
    release(next.nativeBytes);
    release(next.stateBytes);
    release(next.nativeKey);
    held.references = std::move(next);
    return held;
}

// Both parts are rebuilt in a copy, so out changes only when both succeed. nativeKey was dropped
// in between() and comes back empty.
bool HeldCheckpoint::rebuild(const RevisionCheckpoint& base, RevisionCheckpoint& out) const {
    RevisionCheckpoint c = references;
    if (!native.rebuild(base.nativeBytes, c.nativeBytes) || !state.rebuild(base.stateBytes, c.stateBytes)) return false;
    out = std::move(c);
    return true;
}

}  // namespace ov::mcp
