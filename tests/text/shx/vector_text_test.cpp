// Text composition through the font cache: resolution, verification, the font and glyph caches, strict
// UTF-8, layout and limits, and composers on several threads. Each test installs fonts of its own content,
// since parsed fonts and glyphs stay cached for the whole process.

#include "text/shx/vector_text.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/document/orvagit_files.h"
#include "shx_writer.h"
#include "text/shx/font_import.h"
#include "vector_text_cache.h"

namespace ov::shx::vector_text {
namespace {

namespace fs = std::filesystem;
using shx::testing::block;
using shx::testing::EnvOverride;
using shx::testing::writeFile;

class Compose : public ::testing::Test {
protected:
    Compose() { detail::forgetCatalogue(); }
    ~Compose() override { detail::forgetCatalogue(); }

    // Imports the bytes as the named font file and makes the catalogue be read again.
    void install(const std::string& fileName, const std::string& bytes) {
        const fs::path src = dir / "src" / fileName;
        writeFile(src, bytes);
        ScanResult approved;
        approved.candidates.push_back({src, fileName, bytes.size(), "AutoCAD-86"});
        const ImportResult r = importApproved(approved, userCacheRoot());
        ASSERT_EQ(r.imported + r.reused, 1u) << fileName << " " << r.message;
        detail::forgetCatalogue();
    }
    // A font with the letters of testing::letterFont whose content is new to this process.
    std::string letters(const std::string& name) {
        static int serial = 0;
        return shx::testing::letterFont(name + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                        "/" + std::to_string(++serial));
    }

    ov::testing::TempDir dir{"shx-compose"};
    EnvOverride data{"XDG_DATA_HOME", (dir / "data").string()};
};

void expectStroke(const Stroke& s, Vec2 from, Vec2 to) {
    EXPECT_EQ(s.from, from);
    EXPECT_EQ(s.to, to);
}

TEST_F(Compose, DecodedThenCachedAndNameForms) {
    install("TestFont.SHX", letters("T"));
    std::vector<Stroke> out;
    Lane lane = Lane::Cached;
    ASSERT_TRUE(compose("AB", "testfont", out, &lane));
    EXPECT_EQ(lane, Lane::Decoded);
    ASSERT_EQ(out.size(), 5u);
    expectStroke(out[0], {0, 0}, {0, 1});  // A
    expectStroke(out[1], {6, 0}, {8, 0});  // B's box, after A's advance of 6
    expectStroke(out[4], {6, 2}, {6, 0});

    const std::vector<Stroke> first = out;
    for (const char* name :
         {"TESTFONT", "testfont.shx", "TestFont.SHX", "C:\\Fonts\\TESTFONT.shx", "/usr/x/testfont"}) {
        lane = Lane::Decoded;
        ASSERT_TRUE(compose("AB", name, out, &lane)) << name;
        EXPECT_EQ(lane, Lane::Cached) << name;
        ASSERT_EQ(out.size(), first.size());
        for (std::size_t i = 0; i < out.size(); ++i) expectStroke(out[i], first[i].from, first[i].to);
    }
    // A new letter in a cached font is decoded again.
    ASSERT_TRUE(compose("BA ", "testfont", out, &lane));
    EXPECT_EQ(lane, Lane::Decoded);

    for (const char* name : {"", "other", "testfont.shx/", "testfont.shx.bak"}) {
        out.assign(3, Stroke{});
        lane = Lane::Cached;
        EXPECT_FALSE(compose("AB", name, out, &lane)) << name;
        EXPECT_TRUE(out.empty()) << name;
        EXPECT_EQ(lane, Lane::Failed) << name;
    }
    EXPECT_TRUE(compose("AB", "testfont", out));  // no lane wanted
}

// Strokes come out with a capital ten units tall: a font whose capitals stand 20 of its units tall (its
// "above" value) is composed at half its own size, so a caller's height over ten sizes it right.
TEST_F(Compose, FontUnitsAreScaledToTenToTheCapitalHeight) {
    install("tall.shx", shx::testing::shapesImage({{0, block("tall/" + std::to_string(__LINE__), {20, 4, 0, 0})},
                                                   {'A', block("A", {0x14, 0x02, 0x1C, 0x60, 0x00})}}));
    std::vector<Stroke> out;
    ASSERT_TRUE(compose("AA", "tall", out));
    ASSERT_EQ(out.size(), 2u);
    expectStroke(out[0], {0, 0}, {0, 0.5});
    expectStroke(out[1], {3, 0}, {3, 0.5});  // the advance of 6 font units is 3
    // Wrapping counts the scaled advances too.
    ASSERT_TRUE(compose("AAA", "tall", out, nullptr, 7));
    expectStroke(out[2], {0, -15}, {0, -14.5});
}

TEST_F(Compose, TextAndWidthLimits) {
    install("limits.shx", letters("L"));
    std::vector<Stroke> out;
    EXPECT_TRUE(compose(std::string(32768, 'A'), "limits", out));
    EXPECT_EQ(out.size(), 32768u);
    EXPECT_EQ(out.back().from, (Vec2{6.0 * 32767, 0}));
    EXPECT_FALSE(compose(std::string(32769, 'A'), "limits", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(compose("", "limits", out));

    for (const double width : {0.0, 1000000.0}) EXPECT_TRUE(compose("A", "limits", out, nullptr, width)) << width;
    for (const double width :
         {-0.5, 1000000.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(compose("A", "limits", out, nullptr, width)) << width;

    // 65,536 strokes in all (every occurrence counts): B has four.
    EXPECT_TRUE(compose(std::string(16384, 'B'), "limits", out));
    EXPECT_EQ(out.size(), 65536u);
    EXPECT_FALSE(compose(std::string(16384, 'B') + "A", "limits", out));
    EXPECT_TRUE(out.empty());
}

TEST_F(Compose, LinesAndWrapping) {
    install("layout.shx", letters("W"));
    std::vector<Stroke> out;
    Lane lane = Lane::Decoded;
    ASSERT_TRUE(compose("\n", "layout", out, &lane));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(lane, Lane::Cached);

    for (const char* text : {"A\nA", "A\r\nA", "\rA\nA\r"}) {
        ASSERT_TRUE(compose(text, "layout", out)) << text;
        ASSERT_EQ(out.size(), 2u);
        expectStroke(out[0], {0, 0}, {0, 1});
        expectStroke(out[1], {0, -15}, {0, -14});
    }
    // Advance 6 against a width of 10: every A after the first starts a line; 12 leaves two on a line.
    ASSERT_TRUE(compose("AAA", "layout", out, nullptr, 10));
    ASSERT_EQ(out.size(), 3u);
    expectStroke(out[1], {0, -15}, {0, -14});
    expectStroke(out[2], {0, -30}, {0, -29});
    ASSERT_TRUE(compose("AAA", "layout", out, nullptr, 12));
    expectStroke(out[1], {6, 0}, {6, 1});
    expectStroke(out[2], {0, -15}, {0, -14});
    // The first character of a line never wraps, however narrow the width.
    ASSERT_TRUE(compose("A", "layout", out, nullptr, 1));
    expectStroke(out[0], {0, 0}, {0, 1});
}

TEST_F(Compose, StrictUtf8AndCodePoints) {
    std::vector<shx::testing::RawBlock> shapes{{0x4E2D, block("", {0x14, 0})}, {0x41, block("A", {0x10, 0})}};
    install("uni.shx", shx::testing::unifontImage(shx::testing::infoBlock(letters("U")), shapes));
    std::vector<Stroke> out;
    ASSERT_TRUE(compose("A\xE4\xB8\xAD", "uni", out));  // A, U+4E2D
    ASSERT_EQ(out.size(), 2u);
    expectStroke(out[1], {1, 0}, {1, 1});

    const char* bad[] = {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80",         "\xED\xA0\x80", "\xF4\x90\x80\x80",
                         "\x80",     "\xE4\xB8", "\xF8\x88\x80\x80\x80", "\xE4\x41\xAD", "\xFF"};
    for (const char* text : bad) EXPECT_FALSE(compose(std::string("A") + text, "uni", out)) << text;
    // Well-formed, but the font has no such shape: the whole text is refused.
    EXPECT_FALSE(compose("A\xF0\x9F\x98\x80", "uni", out));
    EXPECT_FALSE(compose("AZ", "uni", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(compose("A\tA", "uni", out));  // controls are looked up like any character
    // NUL too: here it finds the font-information block, which reads as shape 0 (a circle).
    EXPECT_TRUE(compose(std::string("A\0", 2), "uni", out));
}

TEST_F(Compose, UndecodableGlyphRefusesTheText) {
    install("sub.shx",
            shx::testing::shapesImage({{0, shx::testing::infoBlock(letters("S"))},
                                       {'A', block("A", {0x14, 0})},
                                       {'S', block("S", {0x07, 'A', 0})},
                                       {'R', block("R", {0x2, 0x0E, 0x08, 0xFB, 0xF6, 0x1, 0x0A, 0x01, 0x00, 0})}}));
    std::vector<Stroke> out;
    EXPECT_FALSE(compose("AS", "sub", out));
    EXPECT_TRUE(out.empty());
    Lane lane = Lane::Failed;
    ASSERT_TRUE(compose("AR", "sub", out, &lane));  // an arc glyph with a vertical-only move composes
    EXPECT_EQ(lane, Lane::Decoded);
    EXPECT_EQ(out.size(), 1u + 144u);
}

TEST_F(Compose, BigFontIsFoundAndImportedButNeverComposes) {
    const std::string big = shx::testing::bigFontImage({{0x41, block("A", {0x14, 0})}});
    writeFile(dir / "fonts/bigfont.shx", big);
    const ScanResult found = scan({dir / "fonts"}, 4096);
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates[0].header, "AutoCAD-86 bigfont 1.0");
    const ImportResult r = importApproved(found, userCacheRoot());
    EXPECT_EQ(r.imported, 1u);
    EXPECT_TRUE(fs::exists(userCacheRoot() / "fonts" / (orvagit::sha256(big) + ".shx")));
    detail::forgetCatalogue();
    std::vector<Stroke> out;
    Lane lane = Lane::Cached;
    EXPECT_FALSE(compose("A", "bigfont", out, &lane));
    EXPECT_EQ(lane, Lane::Failed);
}

TEST_F(Compose, TamperedFontIsRefused) {
    const std::string bytes = letters("X");
    install("tampered.shx", bytes);
    const fs::path stored = userCacheRoot() / "fonts" / (orvagit::sha256(bytes) + ".shx");
    std::string changed = bytes;
    changed.back() ^= 1;
    writeFile(stored, changed);
    std::vector<Stroke> out;
    EXPECT_FALSE(compose("A", "tampered", out));
    // Nor is a link in its place followed.
    fs::remove(stored);
    writeFile(dir / "elsewhere.shx", bytes);
    fs::create_symlink(dir / "elsewhere.shx", stored);
    EXPECT_FALSE(compose("A", "tampered", out));
}

TEST_F(Compose, CatalogueLinesAndChangesAfterTwoSeconds) {
    const std::string bytes = letters("C");
    install("known.shx", bytes);
    const std::string digest = orvagit::sha256(bytes);
    std::vector<Stroke> out;

    // Hand-written lines for the same stored font: upper-case hex or a 63-digit digest are ignored.
    std::string catalogue = shx::testing::readFile(userCacheRoot() / "catalog.tsv");
    catalogue += "v1\t5550.2E534858\t" + digest + "\t1\n";                     // not hex
    catalogue += "v1\t55505045522e534858\t" + digest.substr(0, 63) + "\t1\n";  // UPPER.SHX, short digest
    catalogue += "v1\t4D495845442e736878\t" + digest + "\t1\n";                // MIXED.shx, upper-case hex
    catalogue += "v1\t6c6f7765722e736878\t" + digest + "\tanything\n";         // lower.shx
    writeFile(userCacheRoot() / "catalog.tsv", catalogue);
    detail::forgetCatalogue();
    EXPECT_FALSE(compose("A", "upper", out));
    EXPECT_FALSE(compose("A", "mixed", out));
    EXPECT_TRUE(compose("A", "LOWER", out));

    // A font imported now is seen once the catalogue read is more than 2 s old. The read that misses it is
    // made here; whether the import was still within the 2 s is asked of the clock, not assumed.
    detail::forgetCatalogue();
    const auto reading = std::chrono::steady_clock::now();
    EXPECT_FALSE(compose("A", "late", out));
    const auto read = std::chrono::steady_clock::now();
    const std::string lateBytes = letters("late");
    writeFile(dir / "src/late.shx", lateBytes);
    ScanResult approved;
    approved.candidates.push_back({dir / "src/late.shx", "late.shx", lateBytes.size(), "AutoCAD-86"});
    ASSERT_EQ(importApproved(approved, userCacheRoot()).imported, 1u);
    const bool fresh = std::chrono::steady_clock::now() - reading < std::chrono::milliseconds(1500);
    if (fresh) {
        EXPECT_FALSE(compose("A", "late", out));
    }
    std::this_thread::sleep_until(read + std::chrono::milliseconds(2100));
    EXPECT_TRUE(compose("A", "late", out));
}

TEST_F(Compose, OnlyTheFirstTenThousandCatalogueLinesCount) {
    const std::string bytes = letters("T");
    install("zz-last.shx", bytes);
    const std::string digest = orvagit::sha256(bytes);
    std::string catalogue;
    for (int i = 0; i < 9999; ++i) catalogue += "filler line\n";
    const std::string early = "v1\t6561726c792e736878\t" + digest + "\t1\n";  // early.shx
    const std::string late = "v1\t6c6174652e736878\t" + digest + "\t1\n";     // late.shx
    writeFile(userCacheRoot() / "catalog.tsv", catalogue + early + late);
    detail::forgetCatalogue();
    std::vector<Stroke> out;
    EXPECT_TRUE(compose("A", "early", out));
    EXPECT_FALSE(compose("A", "late", out));
}

TEST_F(Compose, GlyphCacheHoldsFourThousandNinetySixPerFont) {
    std::vector<shx::testing::RawBlock> shapes;
    for (std::uint16_t c = 0x100; c < 0x100 + 4200; ++c) shapes.push_back({c, block("", {0x14, 0})});
    install("many.shx", shx::testing::unifontImage(shx::testing::infoBlock(letters("M")), shapes));
    const auto utf8 = [](std::uint32_t from, std::uint32_t to) {
        std::string s;
        for (std::uint32_t c = from; c < to; ++c) {
            if (c < 0x800) {
                s += static_cast<char>(0xC0 | (c >> 6));
            } else {
                s += static_cast<char>(0xE0 | (c >> 12));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            }
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    };
    std::vector<Stroke> out;
    ASSERT_TRUE(compose(utf8(0x100, 0x100 + 4096), "many", out));
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_FALSE(compose(utf8(0x100 + 4096, 0x100 + 4097), "many", out));
    EXPECT_TRUE(compose(utf8(0x100, 0x200), "many", out));  // the cached ones still compose
}

TEST_F(Compose, ThirtyThirdFontIsRefused) {
    // Filling the font cache is for good, so it happens in a child process; the other tests of this
    // program keep their room.
    const auto fill = [this] {
        const std::size_t room = 32 - detail::loadedFontCount();
        for (std::size_t i = 0; i <= room; ++i) install("f" + std::to_string(i) + ".shx", letters(std::to_string(i)));
        std::vector<Stroke> out;
        for (std::size_t i = 0; i < room; ++i)
            if (!compose("A", "f" + std::to_string(i), out)) return 1;
        if (detail::loadedFontCount() != 32) return 2;
        if (compose("A", "f" + std::to_string(room), out)) return 3;
        if (!compose("AB", "f0", out)) return 4;
        return 0;
    };
    EXPECT_EXIT(std::_Exit(fill()), ::testing::ExitedWithCode(0), "");
}

TEST_F(Compose, ComposersOnSeveralThreads) {
    install("one.shx", letters("1"));
    install("two.shx", letters("2"));
    const std::string texts[] = {"AB A", "BA\nAB", std::string(500, 'B'), "A B A B"};
    std::vector<std::vector<Stroke>> want;
    for (const std::string& t : texts) {
        std::vector<Stroke> s;
        ASSERT_TRUE(compose(t, "one", s));
        want.push_back(s);
    }
    detail::forgetCatalogue();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<Stroke> out, placed;
            for (int round = 0; round < 200; ++round) {
                const std::size_t k = static_cast<std::size_t>((t + round) % 4);
                const char* font = (t + round) % 2 ? "one" : "TWO.SHX";
                if (!compose(texts[k], font, out) || out.size() != want[k].size()) {
                    ++mismatches;
                    continue;
                }
                for (std::size_t i = 0; i < out.size(); ++i)
                    if (!(out[i].from == want[k][i].from && out[i].to == want[k][i].to)) ++mismatches;
                placed.resize(out.size());
                transform(out, placed, Transform{1, 2, 0.25, 0.5});
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(Compose, StrokesPlacedAsTheCallersDo) {
    install("place.shx", letters("P"));
    std::vector<Stroke> out;
    ASSERT_TRUE(compose("AA", "place", out));
    std::vector<Stroke> placed(out.size());
    // Height 2.5 at (100, 50), a quarter turn: scale 0.25, so the second A starts 1.5 units up.
    transform(out, placed, Transform{100, 50, 0.25, std::acos(-1.0) / 2});
    EXPECT_NEAR(placed[1].from.x, 100, 1e-12);
    EXPECT_NEAR(placed[1].from.y, 51.5, 1e-12);
    EXPECT_NEAR(placed[1].to.x, 99.75, 1e-12);
}

}  // namespace
}  // namespace ov::shx::vector_text
