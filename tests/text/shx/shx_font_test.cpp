// SHX file parsing: the size and header table, both layouts, broken tables, and the sorted lookup.

#include "text/shx/shx_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shx_writer.h"

namespace ov::shx::vector_text {
namespace {

using testing::block;
using testing::RawBlock;
using testing::shapesImage;
using testing::unifontImage;

bool load(Font& font, const std::string& image) {
    return font.load({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()});
}

std::vector<std::uint32_t> codes(const Font& font) {
    std::vector<std::uint32_t> out;
    for (const Font::Entry& e : font.entries) out.push_back(e.code);
    return out;
}

// A well-formed shapes image of exactly the given size (at least 29 bytes): blocks of up to 65,535 bytes,
// each a NUL followed by filler.
std::string shapesOfSize(std::size_t size) {
    constexpr std::size_t kFixed = 16 + 1 + 6;  // "AutoCAD-86shapes", SUB, three counts
    const std::size_t count = (size - kFixed + 65538) / 65539;
    std::size_t left = size - kFixed - 4 * count;
    std::vector<RawBlock> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = std::min<std::size_t>(65535, left - (count - 1 - i));
        blocks.push_back({static_cast<std::uint16_t>(i + 1), std::string(1, '\0') + std::string(length - 1, 'p')});
        left -= length;
    }
    const std::string image = shapesImage(blocks, "AutoCAD-86shapes", "");
    EXPECT_EQ(image.size(), size);
    return image;
}

TEST(ShxFontLoad, SizeAndHeader) {
    struct Case {
        const char* what;
        std::string image;
        bool ok;
        bool shapes;
    };
    const std::string good = shapesImage({{0x41, block("A", {0x14, 0})}});
    std::string lateSub = std::string(64, 'x');
    lateSub.replace(0, 21, "AutoCAD-86 shapes 1.0");
    lateSub += good.substr(good.find('\x1A'));
    const Case cases[] = {
        {"29 bytes", shapesOfSize(29), false, false},
        {"30 bytes", shapesOfSize(30), true, true},
        {"32 MiB", shapesOfSize(33554432), true, true},
        {"32 MiB + 1", shapesOfSize(33554433), false, false},
        {"SUB at index 64", lateSub, false, false},
        {"no SUB in a short file", std::string("AutoCAD-86 shapes 1.0") + std::string(20, ' '), false, false},
        {"shapes with CR LF", good, true, true},
        {"unifont", unifontImage(testing::infoBlock("U"), {{0x41, block("A", {0x14, 0})}}), true, false},
        {"bigfont", testing::bigFontImage({{0x8140, block("K", {0x14, 0})}}), false, false},
        {"AutoCAD-25", shapesImage({{0x41, block("A", {0x14, 0})}}, "AutoCAD-25 shapes 1.0"), false, false},
        {"lower case", shapesImage({{0x41, block("A", {0x14, 0})}}, "autocad-86 shapes 1.0"), false, false},
        {"no keyword", shapesImage({{0x41, block("A", {0x14, 0})}}, "AutoCAD-86 things 1.0"), false, false},
        {"both keywords", shapesImage({{0x41, block("A", {0x14, 0})}}, "AutoCAD-86 unifont shapes"), true, true},
    };
    for (const Case& c : cases) {
        Font font;
        font.shapesKind = !c.ok;  // load must reset it
        EXPECT_EQ(load(font, c.image), c.ok) << c.what;
        EXPECT_EQ(!font.entries.empty(), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(font.shapesKind, c.shapes) << c.what;
        }
    }
}

TEST(ShxFontLoad, ShapesTable) {
    Font font;
    // Descending numbers come out sorted; a block without NUL is consumed but adds nothing; a NUL as the
    // last byte gives empty bytes.
    ASSERT_TRUE(load(font, shapesImage({{0x43, block("C", {0x14, 0})},
                                        {0x42, "NO-NUL"},
                                        {0x41, block("A", {})},
                                        {0x0, testing::infoBlock("T")}})));
    EXPECT_EQ(codes(font), (std::vector<std::uint32_t>{0, 0x41, 0x43}));
    EXPECT_TRUE(font.entries[1].bytes.empty());
    EXPECT_EQ(font.entries[2].bytes, (std::vector<std::uint8_t>{0x14, 0}));
    for (const std::uint32_t c : {0u, 0x41u, 0x43u}) EXPECT_TRUE(font.contains(c)) << c;
    for (const std::uint32_t c : {0x42u, 0x40u, 0x44u, 0x10041u}) EXPECT_FALSE(font.contains(c)) << c;

    // Refusals: no shapes, only a NUL-less block, a zero-length block after good ones, a block past the end,
    // a table past the end.
    EXPECT_FALSE(load(font, shapesImage({}) + std::string(10, 'x')));
    EXPECT_TRUE(font.entries.empty());
    EXPECT_FALSE(load(font, shapesImage({{1, "NO-NUL-AT-ALL"}})));
    EXPECT_FALSE(load(font, shapesImage({{1, block("A", {0x14, 0})}, {2, ""}, {3, block("C", {0})}})));
    EXPECT_TRUE(font.entries.empty());
    std::string cut = shapesImage({{1, block("A", {0x14, 0})}, {2, block("BBBBBBBBBBBBBBBBBBBB", {0x14, 0})}});
    EXPECT_FALSE(load(font, cut.substr(0, cut.size() - 1)));
    std::string table = shapesImage({{1, block("A", {0x14, 0})}});
    table[table.find('\x1A') + 5] = 100;  // 100 table entries claimed
    EXPECT_FALSE(load(font, table.substr(0, 40)));
}

TEST(ShxFontLoad, UnifontRecords) {
    Font font;
    ASSERT_TRUE(load(font, unifontImage(testing::infoBlock("UNI"),
                                        {{0x4E2D, block("", {0x14, 0})}, {0x41, block("A", {0x18, 0})}})));
    // The information block reads as the first record, code 0 (the count's high half).
    EXPECT_EQ(codes(font), (std::vector<std::uint32_t>{0, 0x41, 0x4E2D}));
    EXPECT_FALSE(font.shapesKind);

    // A 32-bit count of 65,537: only one record is read, and its code is the count's high half, 1.
    ASSERT_TRUE(load(font, unifontImage(testing::infoBlock("UNI"), {{0x41, block("A", {0x18, 0})}}, 65537u)));
    EXPECT_EQ(codes(font), (std::vector<std::uint32_t>{1}));

    EXPECT_FALSE(load(font, unifontImage(testing::infoBlock("UNI"), {}, 0u) + std::string(8, 'x')));
    EXPECT_FALSE(load(font, unifontImage(testing::infoBlock("UNI"), {{0x41, ""}}) + std::string(8, 'x')));
    const std::string truncated = unifontImage(testing::infoBlock("UNI"), {{0x41, block("AAAAAAAAAAAA", {0x18, 0})}});
    EXPECT_FALSE(load(font, truncated.substr(0, truncated.size() - 2)));
    EXPECT_TRUE(font.entries.empty());
    // Three records claimed, two present: the missing record head fails the load.
    EXPECT_FALSE(load(font, unifontImage(testing::infoBlock("UNI"), {{0x41, block("A", {0x18, 0})}}, 3u)));
}

}  // namespace
}  // namespace ov::shx::vector_text
