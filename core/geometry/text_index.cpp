/*
 * Finds the texts that contain a query string, ignoring the case of ASCII letters. Each text is
 * upper-cased and cut into three-byte windows, whose 16-bit keys lead to lists of record numbers.
 * A query walks the shortest list among its keys, drops records by a 256-bit signature and
 * confirms the rest by a real substring search, so key collisions cost time but add no false hits.
 * The index carries the revision of the geometry it was built from; ensureGeometry must succeed
 * for the current store before the answers of tryQuery can be relied on for it.
 */
#include "core/geometry/text_index.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <new>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/name_hash.h"

namespace ov {

namespace {

using Signature = std::array<std::uint64_t, 4>;

// Each bit number 0 .. 255 picks one of four words and a bit in it: 65 is bit 1 of word 1.
void addKeyBits(Signature& s, std::uint16_t key) {
    for (const std::uint16_t bit : trigramSignatureBits(key)) s[bit / 64] |= 1ull << (bit % 64);
}

// Both arguments must already be folded; the comparison itself is exact.
bool containsFolded(std::string_view text, std::string_view query) {
    return text.size() >= query.size() && text.find(query) != std::string_view::npos;
}

}  // namespace

// Only the bytes a to z change, so the length stays the same and other UTF-8 letters still match
// only in their own case.
std::string foldAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// Windows run over bytes, not characters, and fewer than three bytes give no key. "ABCABC" has
// four windows but only three different ones, as ABC repeats.
std::vector<std::uint16_t> trigramKeys(std::string_view text) {
    std::vector<std::uint16_t> keys;
    if (text.size() < 3) return keys;
    keys.reserve(text.size() - 2);
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        std::uint32_t h = 2166136261u;
        for (std::size_t k = 0; k < 3; ++k) {
            h ^= static_cast<unsigned char>(text[i + k]);
            h *= 16777619u;
        }
        // Folding the hash to 16 bits lets different windows share a key, so a matching key is a
        // hint and not proof.
        keys.push_back(static_cast<std::uint16_t>((h ^ (h >> 16)) & 0xFFFFu));
    }
    // With duplicates gone, a text enters each posting list at most once.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Key 0x0141 has lo = 65 and hi = 1, giving bits 65 and (65 * 53 + 157) % 256 = 18.
std::array<std::uint16_t, 2> trigramSignatureBits(std::uint16_t key) {
    const unsigned lo = key & 0xFFu;
    const unsigned hi = key >> 8;
    return {static_cast<std::uint16_t>(lo), static_cast<std::uint16_t>((lo * 53 + hi * 157) % 256)};
}

// The result is never 0: a hash of 0 becomes 1.
std::uint64_t foldedTextHash(std::string_view folded) {
    const std::uint64_t h = nameHash(folded);
    return h == 0 ? 1 : h;
}

// Builds everything in local containers, so a failure returns false and leaves the previous index,
// with its old revision, in use. Sources with id 0 are skipped.
bool Wendrell64TextIndex::rebuild(std::span<const TextIndexSource> sources, std::uint64_t revision) noexcept {
    try {
        std::vector<Record> records;
        std::vector<std::string> texts;
        std::unordered_map<std::uint16_t, std::vector<std::uint32_t>> postings;
        records.reserve(sources.size());
        texts.reserve(sources.size());
        std::uint64_t postingCount = 0;
        for (const TextIndexSource& source : sources) {
            if (source.id == 0) continue;
            // Record numbers are 32-bit; a larger set cannot be indexed and callers scan instead.
            if (records.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
            std::string folded = foldAscii(source.text);
            Record record;
            record.id = source.id;
            record.textHash = foldedTextHash(folded);
            record.textLength = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(folded.size(), std::numeric_limits<std::uint32_t>::max()));
            // The record number indexes records and texts alike, so both must grow together.
            const auto p = static_cast<std::uint32_t>(records.size());
            // The keys must be taken before folded is moved into texts.
            const std::vector<std::uint16_t> keys = trigramKeys(folded);
            for (const std::uint16_t key : keys) addKeyBits(record.signature, key);
            records.push_back(record);
            texts.push_back(std::move(folded));
            for (const std::uint16_t key : keys) postings[key].push_back(p);
            postingCount += keys.size();
        }
        Header header;
        header.sourceRevision = revision;
        header.recordCount = records.size();
        header.postingCount = postingCount;
        // Only swaps from here: the switch to the new content cannot fail half-way.
        records_.swap(records);
        texts_.swap(texts);
        postings_.swap(postings);
        header_ = header;
        built_ = true;
        return true;
    } catch (...) {
        return false;
    }
}

// An index of the same revision is kept without looking at the texts, so any change to them must
// come with a new store.revision. After false, an older index may remain and tryQuery would still
// answer from it.
bool Wendrell64TextIndex::ensureGeometry(const GeometryStore& store) noexcept {
    if (built_ && header_.sourceRevision == store.revision) return true;
    try {
        std::vector<TextIndexSource> sources;
        sources.reserve(store.texts.size());
        // Texts are found by what they read, not by their codes.
        std::deque<std::string> decoded;
        for (const std::uint64_t id : store.entityIds()) {
            if (store.typeOf(id) != EntityType::Text) continue;
            const TextRec* text = store.textView(id);
            if (!text) continue;
            if (!cadTextHasCodes(text->text, text->multiline)) {
                sources.push_back({id, text->text});
            } else {
                // A deque keeps references to its elements valid while it grows at the end, so
                // decoded strings passed on earlier stay readable until rebuild has copied them.
                sources.push_back({id, decoded.emplace_back(cadTextContent(text->text, text->multiline))});
            }
        }
        return rebuild(sources, store.revision);
    } catch (...) {
        return false;
    }
}

// False means no answer could be given, because nothing is built or memory ran out; true with
// empty ids means no match. An empty query matches nothing.
bool Wendrell64TextIndex::tryQuery(std::string_view query, std::vector<std::uint64_t>& ids) const noexcept {
    ids.clear();
    lastScanned_ = 0;
    if (!built_) return false;
    try {
        const std::string folded = foldAscii(query);
        if (folded.empty()) return true;
        const std::vector<std::uint16_t> keys = trigramKeys(folded);
        // A query of one or two bytes has no key, so every text is searched.
        if (keys.empty()) {
            lastScanned_ = records_.size();
            for (std::size_t p = 0; p < records_.size(); ++p)
                if (containsFolded(texts_[p], folded)) ids.push_back(records_[p].id);
        } else {
            Signature want{};
            for (const std::uint16_t key : keys) addKeyBits(want, key);
            const std::vector<std::uint32_t>* shortest = nullptr;
            for (const std::uint16_t key : keys) {
                const auto it = postings_.find(key);
                // A text containing the query has all of its keys, so one key without a list rules
                // out every text.
                if (it == postings_.end()) return true;
                // Any one list holds all possible matches, so the shortest suffices: with lists of
                // 500 and 3 records, only 3 are checked.
                if (!shortest || it->second.size() < shortest->size()) shortest = &it->second;
            }
            lastScanned_ = shortest->size();
            for (const std::uint32_t p : *shortest) {
                const Record& r = records_[p];
                bool all = true;
                // Every signature bit the query wants must be set in the record; extra bits are
                // allowed.
                for (std::size_t w = 0; w < 4; ++w) all = all && (r.signature[w] & want[w]) == want[w];
                if (all && containsFolded(texts_[p], folded)) ids.push_back(r.id);
            }
        }
        // Several sources may carry the same id; the caller gets it once, in ascending order.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return true;
    } catch (...) {
        ids.clear();
        return false;
    }
}

// Clearing built_ makes ensureGeometry rebuild even for an unchanged revision, and tryQuery
// returns false until then. An index built from no texts differs: it answers true with no ids.
void Wendrell64TextIndex::invalidate() noexcept {
    header_ = Header{};
    records_.clear();
    texts_.clear();
    postings_.clear();
    built_ = false;
}

// The posting count adds up the distinct keys of each text, so a key shared by two texts counts
// twice.
TextIndexStats Wendrell64TextIndex::stats() const noexcept {
    return {header_.sourceRevision, records_.size(), header_.postingCount, built_};
}

}  // namespace ov
