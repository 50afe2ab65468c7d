#pragma once
// An in-memory trigram index over drawing texts: which texts contain a string, with the ASCII letters a to z
// matched without regard to case and every other byte compared exactly. Keys, posting lists and bit
// signatures only narrow the candidates; a byte comparison of the folded texts decides. Never written to a
// file, never throws: when memory runs out the previous content stays.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ov {

class GeometryStore;

struct TextIndexSource {
    std::uint64_t id = 0;  // 0: not indexed
    std::string_view text;
};

struct TextIndexStats {
    std::uint64_t sourceRevision = 0;
    std::uint64_t records = 0;
    std::uint64_t postings = 0;
    bool built = false;
};

// The text with a to z upper-cased; other bytes, non-ASCII ones included, unchanged.
std::string foldAscii(std::string_view text);
// The distinct trigram keys of a text, ascending; none below 3 bytes.
std::vector<std::uint16_t> trigramKeys(std::string_view text);

class alignas(64) Wendrell64TextIndex {
public:
    struct alignas(64) Header {
        char tag[12] = {'W', 'E', 'N', 'D', 'R', 'E', 'L', 'L', 'T', 'X', 'T', '1'};
        std::uint32_t version = 1;
        std::uint64_t sourceRevision = 0;
        std::uint64_t recordCount = 0;
        std::uint64_t postingCount = 0;
    };
    struct alignas(64) Record {
        std::uint64_t id = 0;
        std::uint64_t textHash = 0;
        std::array<std::uint64_t, 4> signature{};
        std::uint32_t textLength = 0;
    };
    static_assert(sizeof(Record) == 64);

    Wendrell64TextIndex() = default;

    bool rebuild(std::span<const TextIndexSource> sources, std::uint64_t revision) noexcept;
    // Describes the store's text entities at its current revision; at once when already built for it.
    bool ensureGeometry(const GeometryStore& store) noexcept;
    // Ids of the matching texts, ascending and distinct; false (ids empty) when not built or out of memory.
    bool tryQuery(std::string_view query, std::vector<std::uint64_t>& ids) const noexcept;
    void invalidate() noexcept;
    TextIndexStats stats() const noexcept;

    const Header& header() const { return header_; }
    std::span<const Record> records() const { return records_; }
    // Records whose text the last tryQuery compared: the shortest posting list, or every record for a
    // query without keys.
    std::uint64_t lastScannedRecords() const { return lastScanned_; }

private:
    Header header_;
    std::vector<Record> records_;
    std::vector<std::string> texts_;
    std::unordered_map<std::uint16_t, std::vector<std::uint32_t>> postings_;
    bool built_ = false;
    mutable std::uint64_t lastScanned_ = 0;
};

// Signature bits of one key and the folded-text hash, shared with the tests.
std::array<std::uint16_t, 2> trigramSignatureBits(std::uint16_t key);
std::uint64_t foldedTextHash(std::string_view folded);

}  // namespace ov
