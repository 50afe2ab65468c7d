// The trigram text index against a plain search over folded copies, its keys, bits and hash, its rebuild
// rule and what a failed allocation leaves.
#include "core/geometry/text_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/geometry/geometry_store.h"

namespace {

// Allocation failure on demand: while armed, the n-th allocation from now on throws.
std::atomic<long> failAfter{-1};

// Counts down while armed: with failAfter at 2, two allocations succeed and the third throws. The
// failing call takes the counter from 0 to -1, so the hook disarms itself and later allocations
// work again.
void* allocate(std::size_t size) {
    if (failAfter.load() >= 0 && failAfter.fetch_sub(1) == 0) throw std::bad_alloc();
    // malloc may return null for zero bytes, which would look like exhaustion here, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// Shares the countdown with allocate, so plain and over-aligned requests are numbered in one
// sequence and a test can fail either kind.
void* allocateAligned(std::size_t size, std::align_val_t align) {
    if (failAfter.load() >= 0 && failAfter.fetch_sub(1) == 0) throw std::bad_alloc();
    const std::size_t a = static_cast<std::size_t>(align);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

}  // namespace

// These replace the global operators for the whole test program, so allocations inside the index
// and the store reach the countdown too, not just those written in the tests.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
// The nothrow forms must report failure as null. An exception leaving a noexcept function would
// end the program, so the injected bad_alloc is caught here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t& t) noexcept {
    return operator new(size, a, t);
}
// Memory comes from malloc or aligned_alloc, and free accepts both, so all the delete forms can
// ignore size and alignment. They have to be replaced together with the new forms to keep each
// pair matched.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace ov {
namespace {

// An independent fold: only bytes 'a'..'z' move.
std::string upper(std::string_view s) {
    std::string out;
    for (const char c : s) out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    return out;
}

// The expected answer for a query: the ids of the texts that contain it after folding, ascending
// and without repeats. Id 0 never appears, even when its text matches.
std::vector<std::uint64_t> bruteForce(const std::vector<std::pair<std::uint64_t, std::string>>& corpus,
                                      std::string_view query) {
    std::vector<std::uint64_t> ids;
    const std::string q = upper(query);
    // find("") succeeds at position 0 of any text, so without this return an empty query would
    // yield all nonzero ids instead of none.
    if (q.empty()) return ids;
    for (const auto& [id, text] : corpus)
        if (id != 0 && upper(text).find(q) != std::string::npos) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    // unique drops only adjacent repeats, so it depends on the sort before it.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Pins exact values, so a change to the key, bit or hash functions shows up here even if queries
// still give the right answers.
TEST(TextIndex, KeysBitsAndHashAreTheDocumentedOnes) {
    EXPECT_EQ(trigramKeys("ABC"), (std::vector<std::uint16_t>{0x73EF}));
    EXPECT_EQ(trigramKeys("ABCD"), (std::vector<std::uint16_t>{0x73EF, 0xF231}));
    EXPECT_TRUE(trigramKeys("AB").empty());
    // Four windows but three distinct keys: the second ABC adds nothing.
    const std::vector<std::uint16_t> repeated = trigramKeys("ABCABC");  // ABC, BCA, CAB, ABC
    EXPECT_EQ(repeated.size(), 3u);
    EXPECT_TRUE(std::is_sorted(repeated.begin(), repeated.end()));
    // In both samples the first bit is the key's low byte: 0xEF is 239 and 0x31 is 49.
    EXPECT_EQ(trigramSignatureBits(0x73EF), (std::array<std::uint16_t, 2>{239, 2}));
    EXPECT_EQ(trigramSignatureBits(0xF231), (std::array<std::uint16_t, 2>{49, 143}));
    EXPECT_EQ(foldedTextHash("ABC"), 0xCBCC0150705C9ADDull);
    EXPECT_EQ(foldedTextHash(""), 0x14650FB0739D0383ull);
    // The backtick and the brace sit directly before 'a' and after 'z' in ASCII, so they catch a
    // fold range that is one too wide at either end.
    EXPECT_EQ(foldAscii("abz{é}`AZ"), "ABZ{é}`AZ");

    Wendrell64TextIndex index;
    EXPECT_EQ(std::string(index.header().tag, 12), "WENDRELLTXT1");
    EXPECT_EQ(index.header().version, 1u);
    EXPECT_EQ(alignof(Wendrell64TextIndex), 64u);
    const std::string abc = "abc", abcd = "ABCD";
    // The source with id 0 gets no record, so three sources give two records, and its keys are
    // missing from the postings count as well.
    const TextIndexSource sources[] = {{7, abc}, {0, abcd}, {9, abcd}};
    ASSERT_TRUE(index.rebuild(sources, 42));
    ASSERT_EQ(index.records().size(), 2u);
    const auto& r = index.records()[0];
    EXPECT_EQ(r.id, 7u);
    EXPECT_EQ(r.textHash, 0xCBCC0150705C9ADDull);
    EXPECT_EQ(r.textLength, 3u);
    // The 256 signature bits lie in four 64-bit words, lowest first. Bit 2 falls in word 0, and
    // bit 239 in word 239 / 64 = 3 at position 239 - 192 = 47.
    EXPECT_EQ(r.signature, (std::array<std::uint64_t, 4>{1ull << 2, 0, 0, 1ull << (239 - 192)}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&r) % 64, 0u);
    const TextIndexStats s = index.stats();
    EXPECT_EQ(s.sourceRevision, 42u);
    EXPECT_EQ(s.records, 2u);
    EXPECT_EQ(s.postings, 3u);  // one key for "ABC", two for "ABCD"
    EXPECT_TRUE(s.built);
}

// Joins up to eight pieces. The pieces include lone bytes that are not valid UTF-8, and the cut to
// a few bytes can split a character, so the index has to work on bytes rather than on characters.
std::string randomText(std::mt19937_64& rng) {
    static const std::vector<std::string> pieces = {"a",    "B", "c",    "ab",   "AB", "abc", "é", "É", "ß",   "漢字",
                                                    "図面", "😀", "\xff", "\xc3", " ",  "x",   "X", "0", "line"};
    const int n = std::uniform_int_distribution<int>(0, 8)(rng);
    std::string s;
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    if (rng() % 5 == 0) s = s.substr(0, rng() % 4);  // 0-3 byte texts
    return s;
}

TEST(TextIndex, QueriesEqualAPlainSearchOnRandomCorpora) {
    // The fixed seed makes a failing round repeat with the same corpus.
    std::mt19937_64 rng(46);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::pair<std::uint64_t, std::string>> corpus;
        const int n = std::uniform_int_distribution<int>(0, 300)(rng);
        for (int i = 0; i < n; ++i) {
            // Id 0 and repeated ids on purpose.
            const std::uint64_t id = rng() % 7 == 0 ? 0 : (rng() % 3 == 0 ? rng() % 10 : rng() % 100000 + 1);
            // About one id in seven is 0, and a third of the rest are drawn from 0 to 9, so a
            // corpus of a few hundred texts has many repeats.
            corpus.emplace_back(id, randomText(rng));
        }
        std::vector<TextIndexSource> sources;
        for (const auto& [id, text] : corpus) sources.push_back({id, text});
        Wendrell64TextIndex index;
        ASSERT_TRUE(index.rebuild(sources, round + 1));
        // A posting is counted once per distinct key per record. Records that share an id still
        // count separately, so this sums over the corpus entries and not over the ids.
        std::uint64_t distinctKeys = 0;
        for (const auto& [id, text] : corpus)
            if (id != 0) distinctKeys += trigramKeys(upper(text)).size();
        EXPECT_EQ(index.stats().postings, distinctKeys);

        // The lengths matter in bytes: "é" has two and so no trigram, "漢" has three and gives one,
        // "😀" has four and gives two. The last three queries match no text, as no piece holds a z
        // or q and eight pieces cannot make forty a's in a row.
        std::vector<std::string> queries = {
            "a", "AB", "é", "É", "ß", "漢", "😀", "\xff", "zzz", "qqqqq", std::string(40, 'a')};
        for (int k = 0; k < 30 && !corpus.empty(); ++k) {
            const std::string& text = corpus[rng() % corpus.size()].second;
            // An empty text would make the modulo below divide by zero.
            if (text.empty()) continue;
            const std::size_t start = rng() % text.size();
            // Cuts by bytes, so a query may start or end inside a character. From a 4-byte text
            // with start 1 the length is 1 to 3, never past the end.
            std::string q = text.substr(start, 1 + rng() % (text.size() - start));
            // XOR with 0x20 swaps the case of ASCII letters only. On other bytes it would make a
            // different query: '0' (0x30) would become 0x10.
            for (char& c : q)  // flipped case
                if (rng() % 2 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = char(c ^ 0x20);
            queries.push_back(q);
        }
        for (const std::string& q : queries) {
            // The leftover 123 shows that a query replaces the contents of the vector instead of
            // appending to them.
            std::vector<std::uint64_t> ids{123};
            ASSERT_TRUE(index.tryQuery(q, ids));
            EXPECT_EQ(ids, bruteForce(corpus, q)) << "query '" << q << "' round " << round;
        }
    }
}

// "é" and "É" differ in their second UTF-8 byte, 0xA9 against 0x89, which the fold leaves alone,
// so the two never match each other. An empty query is still answered: it returns true with no
// ids.
TEST(TextIndex, CaseFoldingIsAsciiOnly) {
    const std::string e = "café", E = "CAFÉ", mixed = "Straße";
    const TextIndexSource sources[] = {{1, e}, {2, E}, {3, mixed}};
    Wendrell64TextIndex index;
    ASSERT_TRUE(index.rebuild(sources, 1));
    std::vector<std::uint64_t> ids;
    ASSERT_TRUE(index.tryQuery("é", ids));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1}));
    ASSERT_TRUE(index.tryQuery("CAF", ids));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_TRUE(index.tryQuery("strasse", ids));
    EXPECT_TRUE(ids.empty());
    ASSERT_TRUE(index.tryQuery("straß", ids));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3}));
    ASSERT_TRUE(index.tryQuery("", ids));
    EXPECT_TRUE(ids.empty());
}

TEST(TextIndex, OnlyTheShortestPostingListIsScanned) {
    std::vector<std::string> texts;
    for (int i = 0; i < 500; ++i) texts.push_back("common text " + std::to_string(i));
    texts.push_back("common rare");
    texts.push_back("rare common");
    std::vector<TextIndexSource> sources;
    // Ids are positions plus one, so "common rare" is 501 and "rare common" is 502.
    for (std::size_t i = 0; i < texts.size(); ++i) sources.push_back({i + 1, texts[i]});
    Wendrell64TextIndex index;
    ASSERT_TRUE(index.rebuild(sources, 1));
    std::vector<std::uint64_t> ids;
    ASSERT_TRUE(index.tryQuery("COMMON RARE", ids));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{501}));
    // Two is an upper bound: "RAR" and "ARE" occur in records 501 and 502, while " RA" occurs in
    // 501 alone. Record 502 has those words in the other order, so a scan that reaches it must
    // still compare the text to reject it.
    EXPECT_LE(index.lastScannedRecords(), 2u);  // the list of "RAR" or "ARE", not of "COM"
    ASSERT_TRUE(index.tryQuery("mon", ids));
    EXPECT_EQ(ids.size(), 502u);
    EXPECT_EQ(index.lastScannedRecords(), 502u);
    ASSERT_TRUE(index.tryQuery("xyz", ids));  // a key no text has: nothing scanned
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(index.lastScannedRecords(), 0u);
    ASSERT_TRUE(index.tryQuery("ar", ids));  // no keys: every record
    EXPECT_EQ(index.lastScannedRecords(), 502u);
}

TEST(TextIndex, EnsureGeometryRebuildsOncePerStoreRevision) {
    // The line between the two texts has nothing to index, so the store's three entities give two
    // records.
    GeometryStore store;
    const std::uint64_t a = store.addText({0, 0}, "Door D1", 2.5, 0, EntityStyle{});
    store.addLine({0, 0}, {1, 1}, EntityStyle{});
    const std::uint64_t b = store.addText({0, 5}, "window w2", 2.5, 0, EntityStyle{});
    Wendrell64TextIndex index;
    std::vector<std::uint64_t> ids;
    // Before the first build a query returns false, which sets "not built" apart from "built, but
    // no match".
    EXPECT_FALSE(index.tryQuery("door", ids));
    ASSERT_TRUE(index.ensureGeometry(store));
    EXPECT_EQ(index.stats().sourceRevision, store.revision);
    EXPECT_EQ(index.stats().records, 2u);
    ASSERT_TRUE(index.tryQuery("W", ids));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{b}));

    // The same revision: nothing is rebuilt, even when the records were emptied behind its back.
    const std::string other = "other";
    const TextIndexSource stale[] = {{99, other}};
    // Passing the store's own revision makes foreign records look current. Id 99 surviving
    // ensureGeometry shows that the revision alone decides, not the contents.
    ASSERT_TRUE(index.rebuild(stale, store.revision));
    ASSERT_TRUE(index.ensureGeometry(store));
    EXPECT_EQ(index.records()[0].id, 99u);

    // The edit moves the store to a new revision, so the next ensureGeometry drops the planted
    // record and reads the store again.
    ASSERT_TRUE(store.setTextContent(a, "Window W3"));
    ASSERT_TRUE(index.ensureGeometry(store));
    ASSERT_TRUE(index.tryQuery("window", ids));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{a, b}));

    index.invalidate();
    EXPECT_FALSE(index.stats().built);
    EXPECT_EQ(index.stats().records, 0u);
    EXPECT_EQ(index.stats().sourceRevision, 0u);
    // ids still holds a and b from the last query. A refused query has to clear them, so that a
    // caller who ignores the result does not see old matches.
    EXPECT_FALSE(index.tryQuery("window", ids));
    EXPECT_TRUE(ids.empty());
}

TEST(TextIndex, AFailedAllocationKeepsThePreviousIndex) {
    const std::string first = "first text", second = "second text";
    const TextIndexSource one[] = {{1, first}};
    const TextIndexSource two[] = {{1, first}, {2, second}};
    Wendrell64TextIndex index;
    ASSERT_TRUE(index.rebuild(one, 5));
    bool failedOnce = false;
    // Fail each allocation of a rebuild in turn: every failure leaves the index exactly as it was.
    for (long n = 0; n < 64; ++n) {
        failAfter = n;
        const bool ok = index.rebuild(two, 6);
        // Must come before the checks: a rebuild that needed fewer than n + 1 allocations leaves
        // the countdown armed, and it would then hit the allocations of the test itself.
        failAfter = -1;
        if (ok) break;
        failedOnce = true;
        EXPECT_EQ(index.stats().sourceRevision, 5u);
        EXPECT_EQ(index.stats().records, 1u);
        std::vector<std::uint64_t> ids;
        // Both new texts contain "text", so getting id 1 alone shows that nothing of the failed
        // rebuild can be found.
        ASSERT_TRUE(index.tryQuery("TEXT", ids));
        EXPECT_EQ(ids, (std::vector<std::uint64_t>{1}));
    }
    EXPECT_TRUE(failedOnce);
    // The loop also ends after 64 failures. Revision 6 proves that it ended because a rebuild
    // succeeded.
    EXPECT_EQ(index.stats().sourceRevision, 6u);

    // A query that runs out of memory answers false with no ids.
    std::vector<std::uint64_t> ids{7};
    // Armed only after ids has been constructed, since its one element needs an allocation too.
    // With 0 the very next allocation fails.
    failAfter = 0;
    const bool answered = index.tryQuery("second", ids);
    failAfter = -1;
    EXPECT_FALSE(answered);
    EXPECT_TRUE(ids.empty());

    // Out of memory while collecting from a store: unchanged as well.
    GeometryStore store;
    // The store is filled before arming, so the failure falls inside ensureGeometry.
    store.addText({0, 0}, "from store", 1, 0, EntityStyle{});
    failAfter = 0;
    const bool ensured = index.ensureGeometry(store);
    failAfter = -1;
    EXPECT_FALSE(ensured);
    EXPECT_EQ(index.stats().sourceRevision, 6u);
}

}  // namespace
}  // namespace ov
