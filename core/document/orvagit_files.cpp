/*
 * Computes SHA-256 digests and writes text files by staging a temporary beside the target and
 * renaming it into place. The hasher keeps partial input in its buffer and passes whole 64-byte
 * blocks to a compression chosen at run time: the processor's SHA instructions where available,
 * portable code otherwise. Helpers digest a string, an open descriptor or a regular file. The
 * random id, itself a digest, names the temporary. Staging must succeed before publishing, and the
 * destructor removes a temporary that was never published.
 */
#include "core/document/orvagit_files.h"

#include "sha256_compress.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/document/staged_file.h"

namespace ov::orvagit {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// n must lie in 1 to 31, since n = 0 would shift by 32, which is undefined for a 32-bit value. The
// calls here pass constants from 2 to 25.
std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Independent of the host's byte order: bytes 01 02 03 04 give 0x01020304. Widening to uint32_t
// before the shift keeps a first byte of 0x80 or more out of the sign bit of int.
std::uint32_t loadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Fills the buffer from the kernel's random source; getrandom waits only until the pool is first seeded.
void kernelRandom(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    // One call may return fewer bytes than asked for, so the loop goes on from where the last one
    // stopped. An interrupted call is repeated; other errors throw, so a caller never goes on with
    // a half-filled buffer.
    while (size > 0) {
        const ssize_t n = ::getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "random source unavailable");
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

// The order matters to both forms of the compression: the portable loop indexes single words,
// while the vector code loads four neighbouring words at offset 4 * g.
const std::array<std::uint32_t, 64> Sha256::k = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

namespace {

// The FIPS 180-4 compression of whole 64-byte blocks into the chaining words, portable form.
void compressPortable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
    const std::array<std::uint32_t, 64>& k = Sha256::k;
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = loadBigEndian32(data + 4 * i);
        // The 16 message words are stretched to 64, each from words 16, 15, 7 and 2 places back,
        // so the loop has to run upwards. Sums wrap modulo 2^32, as the algorithm requires.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + ch + k[i] + w[i];
            const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            // The working words move down one place, from h to a. The order matters: each is
            // copied before it is overwritten, and t1 and t2 were computed from the old values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the words it started from, not stored over them; this sum
        // is the starting state of the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__)
// The same compression with the processor's SHA extensions: two rounds per instruction, the message
// schedule in four-word groups (w = msg2(msg1(w-4, w-3) + (w-2:w-1 shifted by one word), w-1)).
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaExtensions(std::uint32_t* state, const std::uint8_t* data,
                                                                       std::size_t blocks) {
    // Reverses the bytes within each 32-bit lane, the vector counterpart of loadBigEndian32.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The round instruction wants the state as a,b,e,f and c,d,g,h, while memory holds a to d and
    // e to h. The names list lanes from high to low, and the register called cdgh holds e,f,g,h
    // until the blend below. The align must come before that blend, because it still needs e and
    // f.
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, cdab, 0xF0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefStart = abef, cdghStart = cdgh;
        __m128i msg[4];
        // Unrolled, the four schedule words stay in registers instead of going through memory.
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            __m128i w;
            if (g < 4) {
                w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byteSwap);
            } else {
                // msg is a ring of the last four groups. At g = 5, msg[1] still holds group 1,
                // msg[2] group 2, msg[3] group 3 and msg[0] group 4; the new group 5 then replaces
                // group 1, which no later group needs.
                const __m128i t = _mm_add_epi32(_mm_sha256msg1_epu32(msg[g & 3], msg[(g - 3) & 3]),
                                                _mm_alignr_epi8(msg[(g - 1) & 3], msg[(g - 2) & 3], 4));
                w = _mm_sha256msg2_epu32(t, msg[(g - 1) & 3]);
            }
            msg[g & 3] = w;
            __m128i m = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sha256::k.data() + 4 * g)));
            // Each instruction does two rounds and returns the new a,b,e,f; the old a,b,e,f become
            // the new c,d,g,h without a move. So the two variables trade roles here, and the
            // second call trades them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
            // The round instruction reads just the two low lanes of m, so the upper two words are
            // brought down for the second pair of rounds.
            m = _mm_shuffle_epi32(m, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, m);
        }
        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }
    // Undoes the reordering from the start, so the state in memory is again a to h and either form
    // of the compression can continue from it.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Two messages at once, one block of each per step: a round of one is issued while the other's is still in
// flight, since one message alone leaves the SHA unit waiting on each round's result.
__attribute__((target("sha,sse4.1,ssse3"))) void compressTwoShaExtensions(std::uint32_t* stateA,
                                                                          const std::uint8_t* dataA,
                                                                          std::uint32_t* stateB,
                                                                          const std::uint8_t* dataB,
                                                                          std::size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The two states must be separate arrays: both are loaded here and stored back at the end, so
    // with a shared one the second store would wipe out the first message's result.
    std::uint32_t* const states[2] = {stateA, stateB};
    __m128i abef[2], cdgh[2];
    for (int l = 0; l < 2; ++l) {
        const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[l])), 0xB1);
        cdgh[l] = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[l] + 4)), 0x1B);
        abef[l] = _mm_alignr_epi8(cdab, cdgh[l], 8);
        cdgh[l] = _mm_blend_epi16(cdgh[l], cdab, 0xF0);
    }
    for (; blocks > 0; --blocks, dataA += 64, dataB += 64) {
        const std::uint8_t* const data[2] = {dataA, dataB};
        const __m128i abefStart[2] = {abef[0], abef[1]}, cdghStart[2] = {cdgh[0], cdgh[1]};
        __m128i msg[2][4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sha256::k.data() + 4 * g));
#pragma GCC unroll 2
            for (int l = 0; l < 2; ++l) {
                __m128i w;
                if (g < 4) {
                    w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data[l] + 16 * g)), byteSwap);
                } else {
                    const __m128i t = _mm_add_epi32(_mm_sha256msg1_epu32(msg[l][g & 3], msg[l][(g - 3) & 3]),
                                                    _mm_alignr_epi8(msg[l][(g - 1) & 3], msg[l][(g - 2) & 3], 4));
                    w = _mm_sha256msg2_epu32(t, msg[l][(g - 1) & 3]);
                }
                msg[l][g & 3] = w;
                __m128i m = _mm_add_epi32(w, k);
                cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], m);
                m = _mm_shuffle_epi32(m, 0x0E);
                abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], m);
            }
        }
        for (int l = 0; l < 2; ++l) {
            abef[l] = _mm_add_epi32(abef[l], abefStart[l]);
            cdgh[l] = _mm_add_epi32(cdgh[l], cdghStart[l]);
        }
    }
    for (int l = 0; l < 2; ++l) {
        const __m128i feba = _mm_shuffle_epi32(abef[l], 0x1B);
        const __m128i dchg = _mm_shuffle_epi32(cdgh[l], 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(states[l]), _mm_blend_epi16(feba, dchg, 0xF0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(states[l] + 4), _mm_alignr_epi8(dchg, feba, 8));
    }
}

bool processorHasShaExtensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // The feature bits of leaf 1 are taken out before the next query, which reuses the same four
    // variables. SSSE3 and SSE4.1 are tested as well because the accelerated functions use their
    // shuffles and blends.
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
}
#endif

}  // namespace

namespace detail {

bool sha256Accelerated() {
#if defined(__x86_64__)
    // The processor is queried on the first call and the answer kept; initialisation of a
    // function's static is thread-safe in C++.
    static const bool available = processorHasShaExtensions();
    return available;
#else
    return false;
#endif
}

// The flag is a request: true still falls back to the portable form on a processor without the
// extensions, and false forces the portable form.
void sha256Compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks, bool accelerated) {
#if defined(__x86_64__)
    if (accelerated && sha256Accelerated()) return compressShaExtensions(state, data, blocks);
#endif
    (void)accelerated;
    compressPortable(state, data, blocks);
}

void sha256CompressTwo(std::uint32_t* stateA, const std::uint8_t* dataA, std::uint32_t* stateB,
                       const std::uint8_t* dataB, std::size_t blocks, bool accelerated) {
#if defined(__x86_64__)
    if (accelerated && sha256Accelerated()) return compressTwoShaExtensions(stateA, dataA, stateB, dataB, blocks);
#endif
    sha256Compress(stateA, dataA, blocks, accelerated);
    sha256Compress(stateB, dataB, blocks, accelerated);
}

}  // namespace detail

void Sha256::block(const std::uint8_t* data) { detail::sha256Compress(state_.data(), data, 1, true); }

// Works in three steps: top up a partly filled buffer, compress whole blocks straight from the
// caller's memory, keep the rest. With 10 bytes waiting and 100 arriving, 54 complete a block and
// the last 46 are buffered.
void Sha256::update(const void* data, std::size_t size) {
    if (size == 0) return;  // an empty file's bytes may have no address at all
    const auto* p = static_cast<const std::uint8_t*>(data);
    total_ += size;
    if (buffered_ > 0) {
        const std::size_t take = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        size -= take;
        // The input ran out before the block was full. Going on would reach the last line with
        // size 0 and drop the waiting bytes.
        if (buffered_ < buffer_.size()) return;
        block(buffer_.data());
        buffered_ = 0;
    }
    if (size >= 64) {
        detail::sha256Compress(state_.data(), p, size / 64, true);
        p += size / 64 * 64;
        size %= 64;
    }
    if (size > 0) std::memcpy(buffer_.data(), p, size);
    // size is below 64 here, so between calls the buffer is never full; finish relies on that for
    // its padding byte.
    buffered_ = size;
}

void Sha256::updateTwo(Sha256& a, std::string_view bytesA, Sha256& b, std::string_view bytesB) {
    // Side by side only from a block boundary, where nothing waits in either buffer.
    const std::size_t blocks = a.buffered_ == 0 && b.buffered_ == 0 ? std::min(bytesA.size(), bytesB.size()) / 64 : 0;
    // Inputs of 200 and 130 bytes share two blocks: 128 bytes of each go side by side, then 72 and
    // 2 go through update. These 128 must be added to total_ here, since update counts just what
    // it is given.
    if (blocks > 0) {
        detail::sha256CompressTwo(a.state_.data(), reinterpret_cast<const std::uint8_t*>(bytesA.data()),
                                  b.state_.data(), reinterpret_cast<const std::uint8_t*>(bytesB.data()), blocks, true);
        a.total_ += 64 * blocks;
        b.total_ += 64 * blocks;
        bytesA.remove_prefix(64 * blocks);
        bytesB.remove_prefix(64 * blocks);
    }
    a.update(bytesA);
    b.update(bytesB);
}

// Ends the message and does not restore the initial state, so another message needs a new object.
std::string Sha256::finish() {
    const std::uint64_t bits = total_ * 8;
    buffer_[buffered_++] = 0x80;
    // The last 8 bytes of the final block hold the length. With 55 bytes waiting the marker makes
    // 56 and everything fits; with 56 it makes 57, so this block is zero-filled and compressed and
    // the length goes into another.
    if (buffered_ > 56) {
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), 0);
        block(buffer_.data());
        buffered_ = 0;
    }
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.begin() + 56, 0);
    // The length is in bits, highest byte first: a 3-byte message ends in 24, so its last byte is
    // 0x18.
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    block(buffer_.data());
    buffered_ = 0;

    std::string out(64, '0');
    for (int i = 0; i < 8; ++i)
        for (int nibble = 0; nibble < 8; ++nibble)
            out[8 * i + nibble] = kHexDigits[(state_[i] >> (28 - 4 * nibble)) & 0xF];
    return out;
}

std::string sha256(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

// Reads from the descriptor's current position and leaves it open. A read error or more than limit
// bytes gives no digest, and *bytes is then left untouched.
std::optional<std::string> sha256Of(int fd, std::uint64_t* bytes, std::uint64_t limit) {
    Sha256 hasher;
    std::vector<char> buffer(65536);
    std::uint64_t total = 0;
    for (;;) {
        // Never more than one byte past the limit, so a file that keeps growing ends the read.
        const std::uint64_t room = limit - total;
        // With a limit of 10 the first read asks for 11 bytes: a 10-byte file passes, an 11-byte
        // one is refused. The + 1 cannot overflow, as it applies only when room is smaller than
        // the buffer.
        const std::size_t want = room >= buffer.size() ? buffer.size() : static_cast<std::size_t>(room) + 1;
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        total += static_cast<std::uint64_t>(n);
        if (total > limit) return std::nullopt;
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
    }
    if (bytes) *bytes = total;
    return hasher.finish();
}

std::optional<std::string> sha256File(const std::filesystem::path& file, std::uint64_t limit) {
    // Not through a final link, and not blocking on a FIFO: only a regular file is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> digest;
    // The type is checked on the open descriptor, not the path, so the file checked is the file
    // read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) digest = sha256Of(fd, nullptr, limit);
    ::close(fd);
    return digest;
}

// Gives 64 hex digits and throws std::system_error when the random source fails.
std::string randomId() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::uint32_t random[3];
    kernelRandom(random, sizeof random);
    return sha256(std::to_string(millis) + ":" + std::to_string(random[0]) + ":" + std::to_string(random[1]) + ":" +
                  std::to_string(random[2]));
}

// A write may take just part of the text, so the rest is offered again. Empty text succeeds
// without a call; after a failure, part of the text may already be written.
bool writeAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Just these two errors suggest that the flag is unsupported and lead to the fallback. Others,
    // such as an existing target, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        // File systems without the flag: a hard link fails when the name is taken.
        if (::link(from.c_str(), to.c_str()) != 0) return false;
        ::unlink(from.c_str());
        return true;
    }
    // Directories cannot be hard-linked, so the target is looked up instead. Only ENOENT counts as
    // a free name; a lookup that fails for another reason stops the move.
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void syncFolder(const std::filesystem::path& folder) {
    try {
        // The qualifier is needed: an unqualified call would find this function again and recurse.
        ov::syncFolder(folder);
    } catch (const std::system_error&) {
        // The rename has happened; a folder that cannot be synced does not take it back.
    }
}

StagedText::~StagedText() {
    // temp_ is set by a successful stage and cleared by a successful publish, so a published file
    // is not touched here.
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

Outcome StagedText::stage(const std::filesystem::path& target, std::string_view text) {
    namespace fs = std::filesystem;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return {false, "Cannot create metadata directory"};

    // The temporary sits in the target's own folder, because a rename cannot cross file systems. A
    // failure of the random source throws here, before there is a file to clean up.
    fs::path temp = target.string() + ".new-" + randomId().substr(0, 20);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return {false, "Cannot stage metadata"};
    // The data is synced before publish renames it, so that after a crash the target name should
    // not refer to contents that never reached the disk.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // close comes first in the condition so that it runs even when writing failed.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return {false, "Metadata staging failed"};
    }
    target_ = target;
    temp_ = std::move(temp);
    return {true, {}};
}

Outcome StagedText::publish(bool replace) {
    const bool moved =
        !temp_.empty() && (replace ? ::rename(temp_.c_str(), target_.c_str()) == 0 : renameNoReplace(temp_, target_));
    if (!moved) return {false, "Cannot atomically publish metadata"};  // the staged file goes with the object
    // Cleared once the rename has succeeded, so the destructor no longer tries to unlink the old
    // name.
    temp_.clear();
    syncFolder(target_.has_parent_path() ? target_.parent_path() : std::filesystem::path("."));
    return {true, {}};
}

// With replace false an existing target makes this fail and stay as it was. On a failed publish,
// staged goes out of scope and removes the temporary.
Outcome atomicText(const std::filesystem::path& target, std::string_view text, bool replace) {
    StagedText staged;
    const Outcome written = staged.stage(target, text);
    if (!written.ok) return written;
    return staged.publish(replace);
}

}  // namespace ov::orvagit
