// Plot style files: the CTB table (its body, the round trip through our reader and through python3-ezdxf's
// CTB add-on both ways, hostile and truncated files), the native plot table and the CSV report, and the
// rules every load and save keeps: a failed load leaves the table as it was, a save replaces its target whole.

#include "export/plot/plot_style_files.h"

#include <sys/stat.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctb_text.h"
#include "plot_test_support.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using plot_test::readFile;
using plot_test::runProgram;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The header is exactly 48 bytes. Three 4-byte words follow at offsets 48, 52 and 56, and the zlib
// stream starts at 60. The offsets used throughout these tests rest on that sum.
constexpr const char* kHeader = "PIAFILEVERSION_2.0,CTBVER1,compress\r\npmzlibcodec";

// Appends the value low byte first whatever the host's byte order: 1000 is 0x3E8 and becomes E8 03
// 00 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string deflate(const std::string& body) {
    // compressBound gives the worst-case packed size, so compress2 cannot run out of room and its
    // result is not checked. On entry n is the buffer's capacity, on return the number of bytes
    // written.
    std::vector<Bytef> packed(compressBound(body.size()));
    uLongf n = packed.size();
    compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(body.data()), body.size(), 9);
    return std::string(reinterpret_cast<const char*>(packed.data()), n);
}

// A CTB file around a body; `declared` replaces the body's length.
std::string ctbFile(const std::string& body, std::optional<std::uint32_t> declared = std::nullopt) {
    std::string file(kHeader);
    const std::string packed = deflate(body);
    putU32(file, 0);
    // Giving a length that differs from the body's is how the tests build files whose length word
    // disagrees with their stream.
    putU32(file, declared.value_or(static_cast<std::uint32_t>(body.size())));
    putU32(file, static_cast<std::uint32_t>(packed.size()));
    return file + packed;
}

// Unpacks into a fixed buffer of 1 MiB, so a longer body makes uncompress fail and the function
// throw. That is ample for the tables written here, but a test with a bigger body needs a bigger
// buffer.
std::string inflate(const std::string& data) {
    std::string out(1 << 20, '\0');
    uLongf n = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
                   data.size()) != Z_OK)
        throw std::runtime_error("bad zlib stream");
    out.resize(n);
    return out;
}

// Skips the 48 header bytes and the three length words. A file shorter than 60 bytes makes substr
// throw, which fails the test.
std::string ctbBodyOf(const fs::path& path) { return inflate(readFile(path).substr(60)); }

// A table loaded from a file of its own, to see that failed loads leave it alone.
PlotStyleTable loadedTable(const testing::TempDir& dir) {
    PlotStyleTable t;
    t.at(3).useObjectColor = false;
    t.at(3).color = 0x123456;
    t.at(3).lineweightMm = 0.5;
    PlotStyleTable loaded;
    // EXPECT is used because googletest's ASSERT macros return without a value and so cannot stand
    // in a function that returns a table. The caller asserts `loaded` instead.
    EXPECT_TRUE(saveCtb(t, dir / "before.ctb"));
    EXPECT_TRUE(loadCtb(loaded, dir / "before.ctb"));
    return loaded;
}

// Pens with every field away from its default.
PlotStyleTable variedTable() {
    PlotStyleTable t;
    const double weights[] = {0.0, 0.13, 0.35, 0.5, 1.4, 2.11, 10.0};
    for (int aci = 1; aci < 256; ++aci) {
        PlotStyleEntry& p = t.entries[aci];
        // Pens 4, 8, 12 and so on carry their own color. The others get color 0, because that is
        // what loadCtb leaves on a pen that uses the object color, and the comparison after a
        // round trip relies on it.
        p.useObjectColor = aci % 4 != 0;
        // The product stays within 24 bits: pen 4 gets 0x04080C, and the largest pen with its own
        // color, 252, gives 16644852, below 0x1000000.
        p.color = p.useObjectColor ? 0 : static_cast<std::uint32_t>(aci * 0x010203);
        p.lineweightMm = weights[aci % 7];
        // The remainder runs from 0 to 100, which keeps the table acceptable to saveCtb; a
        // screening of 150 is refused.
        p.screening = aci % 101;
        p.grayscale = aci % 3 == 0;
        p.dithering = aci % 2 == 0;
        p.linetype = aci % 32;
        p.endStyle = aci % 5;
        p.joinStyle = aci % 6;
        p.fillStyle = 64 + aci % 10;
    }
    return t;
}

// Compares pens 1 to 255 and leaves entry 0 out. The color counts only where the pen has its own,
// and then only its low 24 bits. Weights may differ by a millionth because CTB text holds six
// decimals.
void expectSamePens(const PlotStyleTable& a, const PlotStyleTable& b) {
    for (int aci = 1; aci < 256; ++aci) {
        const PlotStyleEntry& x = a.entries[aci];
        const PlotStyleEntry& y = b.entries[aci];
        EXPECT_EQ(x.useObjectColor, y.useObjectColor) << aci;
        if (!x.useObjectColor) {
            EXPECT_EQ(x.color & 0xFFFFFF, y.color & 0xFFFFFF) << aci;
        }
        EXPECT_NEAR(x.lineweightMm, y.lineweightMm, 1e-6) << aci;
        EXPECT_EQ(x.screening, y.screening) << aci;
        EXPECT_EQ(x.grayscale, y.grayscale) << aci;
        EXPECT_EQ(x.dithering, y.dithering) << aci;
        EXPECT_EQ(x.linetype, y.linetype) << aci;
        EXPECT_EQ(x.endStyle, y.endStyle) << aci;
        EXPECT_EQ(x.joinStyle, y.joinStyle) << aci;
        EXPECT_EQ(x.fillStyle, y.fillStyle) << aci;
    }
}

// The pens as ctb_ezdxf.py prints them.
PlotStyleTable tableFromDump(const std::string& dump) {
    PlotStyleTable t;
    std::istringstream in(dump);
    // The two flags are read as integers and turned into bool afterwards, and the color goes
    // through a 64-bit integer so that both -1 and any unsigned 32-bit value fit.
    int aci = 0, dithering = 0, grayscale = 0;
    long long colour = 0;
    double weight = 0;
    int count = 0;
    // Each record begins with the pen number, so the loop ends when no further number can be read.
    // Line breaks do not matter, since the stream skips all white space.
    while (in >> aci) {
        PlotStyleEntry& p = t.entries[aci];
        in >> colour >> dithering >> grayscale >> p.screening >> weight >> p.linetype >> p.endStyle >> p.joinStyle >>
            p.fillStyle;
        p.useObjectColor = colour == -1;
        p.color = p.useObjectColor ? 0 : static_cast<std::uint32_t>(colour);
        p.dithering = dithering != 0;
        p.grayscale = grayscale != 0;
        p.lineweightMm = weight;
        ++count;
    }
    // Catches a dump that stops early, which would otherwise leave default pens in the table and
    // show up only as confusing differences later.
    EXPECT_EQ(count, 255);
    return t;
}

// Pins the exact text written for a default table. Blocks are numbered from 0 and pens from 1, so
// block 0 is pen 1 and block 254 is pen 255.
TEST(Ctb, FreshTableBody) {
    testing::TempDir dir{"ctb"};
    ASSERT_TRUE(saveCtb(PlotStyleTable{}, dir / "fresh.ctb"));
    const std::string file = readFile(dir / "fresh.ctb");
    EXPECT_EQ(file.substr(0, 48), kHeader);
    EXPECT_EQ(file.substr(48, 4), std::string(4, '\0'));
    const std::string body = ctbBodyOf(dir / "fresh.ctb");

    std::string expected = "custom_lineweight_table{\n 0=0.000000\n}\nplot_style{\n";
    for (int n = 0; n < 255; ++n)
        expected += " " + std::to_string(n) +
                    "{\n  color=-1\n  color_policy=1\n  screen=100\n  lineweight=0\n  linetype=31\n  end_style=4\n"
                    "  join_style=5\n  fill_style=73\n }\n";
    expected += "}\n";
    // The body ends in a NUL byte that belongs to it: the length word checked below counts it.
    expected.push_back('\0');
    EXPECT_EQ(body, expected);
    // Reads a little-endian word. Going through uint8_t first matters because a plain char may be
    // signed, and a byte such as 0xFF would then spread ones over the upper bits.
    const auto word = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(file[at])) | std::uint32_t(std::uint8_t(file[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(file[at + 2])) << 16 | std::uint32_t(std::uint8_t(file[at + 3])) << 24;
    };
    EXPECT_EQ(word(52), expected.size());
    // The third word is the packed size, so nothing may follow the zlib stream in the file.
    EXPECT_EQ(word(56), file.size() - 60);
}

TEST(Ctb, RoundTripKeepsPens) {
    testing::TempDir dir{"ctb"};
    PlotStyleTable t = variedTable();
    // Pen 9 comes after pens 1 to 6 have taken lineweight indexes 1 to 6, with index 0 held by
    // zero. Its weight therefore gets index 7, yet is listed second because 0.123457 sorts between
    // 0 and 0.13.
    t.entries[9].lineweightMm = 0.1234567;  // six decimals survive
    ASSERT_TRUE(saveCtb(t, dir / "Varied.CTB"));
    PlotStyleTable back;
    std::string error;
    ASSERT_TRUE(loadCtb(back, dir / "Varied.CTB", &error)) << error;
    expectSamePens(t, back);
    EXPECT_DOUBLE_EQ(back.entries[9].lineweightMm, 0.123457);
    EXPECT_EQ(back.name, "Varied.CTB");
    EXPECT_TRUE(back.loaded);
    for (int aci = 1; aci < 256; ++aci) {
        if (back.entries[aci].useObjectColor) {
            EXPECT_EQ(back.entries[aci].color, 0u);
        }
    }
    // The lineweight table is written in ascending value, indexes in order of first appearance.
    EXPECT_THAT(ctbBodyOf(dir / "Varied.CTB"),
                StartsWith("custom_lineweight_table{\n 0=0.000000\n 7=0.123457\n 1=0.130000\n 2=0.350000\n"));
}

TEST(Ctb, EzdxfReadsOurTables) {
    testing::TempDir dir{"ctb-ezdxf"};
    const PlotStyleTable t = variedTable();
    ASSERT_TRUE(saveCtb(t, dir / "ours.ctb"));
    // Starting at -1 makes the check below fail even when runProgram returns early, before it has
    // stored a status.
    int status = -1;
    const std::string dump = runProgram(
        {plot_test::kPython, ORV_TEST_SOURCE_DIR "/ctb_ezdxf.py", "read", (dir / "ours.ctb").string()}, &status);
    ASSERT_EQ(status, 0);
    expectSamePens(t, tableFromDump(dump));
}

TEST(Ctb, WeReadEzdxfTables) {
    testing::TempDir dir{"ctb-ezdxf"};
    int status = -1;
    const std::string dump = runProgram(
        {plot_test::kPython, ORV_TEST_SOURCE_DIR "/ctb_ezdxf.py", "write", (dir / "theirs.ctb").string()}, &status);
    // Stops here if the script could not run, so that a missing interpreter or add-on is not
    // reported as 255 differing pens.
    ASSERT_EQ(status, 0);
    const PlotStyleTable expected = tableFromDump(dump);
    PlotStyleTable t;
    std::string error;
    ASSERT_TRUE(loadCtb(t, dir / "theirs.ctb", &error)) << error;
    // ezdxf writes its lineweight table after the pens, as CAD programs do; the pens still get theirs.
    expectSamePens(expected, t);
    EXPECT_TRUE(t.entries[200].useObjectColor);  // color and mode_color both -1006632961
    EXPECT_GT(t.entries[2].lineweightMm, 0.3);
}

TEST(Ctb, PenLines) {
    struct Case {
        const char* lines;
        bool useObjectColor;
        std::uint32_t color;
    };
    // As 32-bit words, -1006632961 is C3FFFFFF and is read as the object color, while -1040187393
    // is C1FFFFFF and is read as plain white. The low 24 bits alone therefore do not decide. With
    // color=-1 the object color also wins over a mode_color of 255, but mode_color on its own sets
    // the color.
    const Case cases[] = {
        {"color=-1006632961", true, 0},
        {"color=-1\n  mode_color=-1006632961", true, 0},
        {"color=-1006632961\n  mode_color=-1006632961", true, 0},
        {"color=-1\n  mode_color=255", true, 0},
        {"color=-1040187393\n  mode_color=-1040187393", false, 0xFFFFFF},
        {"color=-1023410176\n  mode_color=-1023410176", false, 0x000000},
        {"mode_color=16711680", false, 0xFF0000},
        {"color=16711935", false, 0xFF00FF},
        {"color=junk", true, 0},
        {"color=12 (comment)", false, 12},
        {"color=\"77", false, 77},
    };
    for (const Case& c : cases) {
        PlotStyleTable t;
        // Calls the body reader directly, without header or compression. Block 4 lands in entry 5
        // because blocks count from 0.
        ctb::readBody(std::string("plot_style{\n 4{\n  ") + c.lines + "\n }\n}\n", t);
        EXPECT_EQ(t.entries[5].useObjectColor, c.useObjectColor) << c.lines;
        EXPECT_EQ(t.entries[5].color, c.color) << c.lines;
    }

    PlotStyleTable t;
    // One body gathers the odd inputs: unreadable, negative and oversized numbers, a key that
    // merely begins like color_policy, a block numbered 255 with another after it, and a
    // lineweight table that follows the pens using it.
    ctb::readBody(
        "plot_style{\n 0{\n  name=\"Color_1\n  color_policy=2\n  screen=150\n  linetype=x\n  end_style=-2\n"
        "  join_style=99999999999\n  fill_style=99999999999999999999\n  lineweight=3\n  color_policy_extra=3\n }\n"
        " 255{\n  screen=1\n }\n 1{\n  screen=2\n }\n}\n"
        "custom_lineweight_table{\n 3=0.35\n x=1.0\n 2000=0.7\n}\n",
        t);
    const PlotStyleEntry& p = t.entries[1];
    // The policy value 2 gives grayscale without dithering. Were color_policy_extra=3 mistaken for
    // the same key, dithering would be on as well.
    EXPECT_FALSE(p.dithering);
    EXPECT_TRUE(p.grayscale);
    // Reading is more lenient than writing here: the same 150 makes saveCtb refuse a table.
    EXPECT_EQ(p.screening, 150);  // stored as read
    EXPECT_EQ(p.linetype, 31);    // unreadable
    EXPECT_EQ(p.endStyle, -2);
    // Only the low 32 bits are kept, so 99999999999 becomes 1215752191.
    EXPECT_EQ(p.joinStyle, static_cast<std::int32_t>(99999999999LL & 0xFFFFFFFF));
    EXPECT_EQ(p.fillStyle, 73);  // beyond 64 bits
    EXPECT_DOUBLE_EQ(p.lineweightMm, 0.35);
    EXPECT_EQ(t.entries[2], PlotStyleEntry{});  // after the block numbered 255 nothing is read
    // Block 255 would be pen 256, one past the last pen, and must not spill onto pen 255 either.
    EXPECT_EQ(t.entries[256 - 1], PlotStyleEntry{});

    // A hostile lineweight index is passed over instead of sizing the table.
    PlotStyleTable big;
    ctb::readBody(
        "custom_lineweight_table{\n 1024=0.25\n 1025=0.5\n}\nplot_style{\n 0{\n  lineweight=1024\n }\n"
        " 1{\n  lineweight=1025\n }\n}\n",
        big);
    // Index 1024 is the highest one accepted. Index 1025 is dropped from the table, so pen 2,
    // which asks for it, keeps a weight of 0.
    EXPECT_DOUBLE_EQ(big.entries[1].lineweightMm, 0.25);
    EXPECT_DOUBLE_EQ(big.entries[2].lineweightMm, 0.0);
}

TEST(Ctb, TextHelpers) {
    EXPECT_EQ(ctb::trim(" \t\r\n a b \v\f"), "a b");
    EXPECT_EQ(ctb::valueOf("no equals"), "");
    // The value starts after the first equals sign, loses its leading quote and ends before the
    // parenthesis. The case below shows that later equals signs stay in the value.
    EXPECT_EQ(ctb::valueOf("  name = \"Color_1 (red) "), "Color_1");
    EXPECT_EQ(ctb::valueOf("a=b=c"), "b=c");
    EXPECT_EQ(ctb::valueOf("a=  "), "");
}

TEST(Ctb, HostileAndBrokenFilesLeaveTheTableAlone) {
    testing::TempDir dir{"ctb-bad"};
    const PlotStyleTable before = loadedTable(dir);
    ASSERT_TRUE(before.loaded);
    const std::string good = ctbFile("plot_style{\n 0{\n  color=1\n }\n}\n");
    std::string badZlib = good;
    // Byte 62 is the third byte of the zlib stream, just past its two header bytes, so the damage
    // falls in the compressed data and the CTB header and lengths stay valid.
    badZlib[62] ^= 0x55;

    fs::create_directory(dir / "folder.ctb");
    // A plain blocking open of a FIFO for reading waits for a writer, so a loader that did this
    // would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((dir / "fifo.ctb").c_str(), 0600), 0);
    {
        // The inner scope closes the stream before resize_file runs, so the good bytes are already
        // in the file when it grows.
        std::ofstream big(dir / "big.ctb", std::ios::binary);
        big << good;
    }
    // One byte over 64 MiB. The file still begins with a valid table, so its size is the only
    // reason to refuse it.
    fs::resize_file(dir / "big.ctb", (64u << 20) + 1);

    struct Case {
        std::string name;
        std::optional<std::string> bytes;  // nothing: made above or missing
        std::string message;
    };
    // Each file breaks one rule. For example, small.ctb holds 61 bytes, huge.ctb declares one byte
    // more than 64 MiB, longer.ctb unpacks to 1000 bytes where 999 are declared, and cut.ctb loses
    // the four checksum bytes and two bytes before them.
    const std::vector<Case> cases = {
        {"missing.ctb", std::nullopt, "cannot open CTB"},
        {"folder.ctb", std::nullopt, "cannot open CTB"},
        {"fifo.ctb", std::nullopt, "cannot open CTB"},
        {"big.ctb", std::nullopt, "CTB is too large"},
        {"small.ctb", good.substr(0, 61), "CTB is too small"},
        {"header.ctb", "X" + good.substr(1), "unsupported CTB header"},
        {"zero.ctb", ctbFile("x", 0), "invalid CTB uncompressed size"},
        {"huge.ctb", ctbFile("x", 67108865), "invalid CTB uncompressed size"},
        {"longer.ctb", ctbFile(std::string(1000, 'a'), 999), "zlib CTB decompression failed"},
        {"cut.ctb", good.substr(0, good.size() - 6), "zlib CTB decompression failed"},
        {"flipped.ctb", badZlib, "zlib CTB decompression failed"},
    };
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // and closed before loadCtb opens it.
        if (c.bytes) std::ofstream(dir / c.name, std::ios::binary) << *c.bytes;
        // Every case starts from its own copy, so a change made by one failed load cannot carry
        // over into the next comparison.
        PlotStyleTable t = before;
        std::string error;
        EXPECT_FALSE(loadCtb(t, dir / c.name, &error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_EQ(t, before) << c.name;
    }

    // The largest declared body loads; a declared length above the real one is only a bound.
    PlotStyleTable t;
    // 67108864 is exactly 64 MiB, the limit itself, while the real body is only a few dozen bytes.
    std::ofstream(dir / "max.ctb", std::ios::binary) << ctbFile("plot_style{\n 0{\n  color=1\n }\n}\n", 67108864);
    EXPECT_TRUE(loadCtb(t, dir / "max.ctb"));
    EXPECT_EQ(t.entries[1].color, 1u);
}

TEST(Ctb, SavesAreValidatedFirstAndPublishedWhole) {
    testing::TempDir dir{"ctb-save"};
    const fs::path target = dir / "pens.ctb";
    std::ofstream(target) << "old bytes";

    PlotStyleTable wide;
    // Above the accepted range, whereas the 10.0 used in variedTable is still written. NaN needs
    // its own case because every ordered comparison with it is false, so a test of the form w < 0
    // || w > max would let it through.
    wide.at(4).lineweightMm = 12.5;
    PlotStyleTable screened;
    screened.at(4).screening = 150;
    PlotStyleTable nan;
    nan.at(4).lineweightMm = std::nan("");
    std::string error;
    EXPECT_FALSE(saveCtb(wide, target, &error));
    EXPECT_EQ(error, "invalid CTB lineweight");
    EXPECT_FALSE(saveCtb(nan, target, &error));
    EXPECT_EQ(error, "invalid CTB lineweight");
    EXPECT_FALSE(saveCtb(screened, target, &error));
    EXPECT_EQ(error, "invalid CTB screening");
    // Checked after all three refusals: validation has to come before the target is touched.
    EXPECT_EQ(readFile(target), "old bytes");
    EXPECT_FALSE(saveCtb(PlotStyleTable{}, dir / "no" / "such" / "pens.ctb", &error));
    EXPECT_EQ(error, "cannot create CTB: No such file or directory");
    // A FIFO at the target is refused and left as it was.
    ASSERT_EQ(::mkfifo((dir / "pipe.ctb").c_str(), 0600), 0);
    EXPECT_FALSE(saveCtb(PlotStyleTable{}, dir / "pipe.ctb", &error));
    EXPECT_EQ(error, "cannot replace something that is not a regular file");
    EXPECT_EQ(fs::status(dir / "pipe.ctb").type(), fs::file_type::fifo);
    // Removed so that the folder listing at the end of the test is exact.
    fs::remove(dir / "pipe.ctb");

    // A link at the target is followed: the file it names takes the table and the link stays.
    std::ofstream(dir / "elsewhere") << "keep";
    fs::create_symlink(dir / "elsewhere", dir / "link.ctb");
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(saveCtb(PlotStyleTable{}, target));
    ASSERT_TRUE(saveCtb(PlotStyleTable{}, dir / "link.ctb"));
    // Two saves of equal tables give identical bytes, so the file's own name does not enter its
    // content.
    EXPECT_EQ(readFile(dir / "elsewhere"), readFile(target));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ctb"));
    // The save keeps the mode set by chmod above, even though the content is replaced.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    // The exact listing also shows that neither the refused nor the successful saves leave a
    // temporary file behind.
    EXPECT_EQ(plot_test::filesIn(dir.path()), (std::vector<std::string>{"elsewhere", "link.ctb", "pens.ctb"}));
}

TEST(OvPlot, RoundTripAndLayout) {
    testing::TempDir dir{"ovplot"};
    PlotStyleTable t = variedTable();
    // Screening is stored in 16 bits, so 70000 comes back as 70000 - 65536 = 4464.
    t.at(9).screening = 70000;
    t.at(10).color = 0xAB123456;  // all 32 bits are kept
    t.at(11).lineweightMm = 0.1;  // rounded to single precision
    ASSERT_TRUE(saveBinary(t, dir / "pens.ovplot"));
    const std::string file = readFile(dir / "pens.ovplot");
    // A 16-byte header and 255 records of 22 bytes: 16 + 5610 = 5626.
    ASSERT_EQ(file.size(), 5626u);
    // The explicit length 16 is needed because the literal contains NUL bytes. After the eight
    // magic bytes come two little-endian words, 1 and 255.
    EXPECT_EQ(file.substr(0, 16), std::string("OVPLOT1\0\1\0\0\0\xFF\0\0\0", 16));
    EXPECT_EQ(static_cast<unsigned char>(file[16 + 1]), 1u);  // the ACI number of the first record
    EXPECT_EQ(static_cast<unsigned char>(file[16 + 254 * 22 + 1]), 255u);

    PlotStyleTable back;
    ASSERT_TRUE(loadBinary(back, dir / "pens.ovplot"));
    EXPECT_EQ(back.at(9).screening, 4464);
    // Pen 10 uses the object color, and its stored color survives all the same. The CTB round trip
    // differs, giving such pens color 0.
    EXPECT_EQ(back.at(10).color, 0xAB123456u);
    EXPECT_EQ(back.at(11).lineweightMm, static_cast<double>(0.1f));
    EXPECT_EQ(back.name, "pens.ovplot");
    EXPECT_TRUE(back.loaded);
    for (int aci = 1; aci < 256; ++aci) {
        if (aci == 9 || aci == 11) continue;
        PlotStyleEntry want = t.entries[aci];
        // Weights such as 2.11 have no exact float form, so the expected value takes the same
        // rounding before the exact comparison.
        want.lineweightMm = static_cast<float>(want.lineweightMm);
        EXPECT_EQ(back.entries[aci], want) << aci;
    }

    // The eighth magic byte is not tested.
    std::string other = file;
    other[7] = 'X';
    std::ofstream(dir / "x.ovplot", std::ios::binary) << other;
    EXPECT_TRUE(loadBinary(back, dir / "x.ovplot"));
}

TEST(OvPlot, BadAndTruncatedFilesLeaveTheTableAlone) {
    testing::TempDir dir{"ovplot-bad"};
    ASSERT_TRUE(saveBinary(variedTable(), dir / "good.ovplot"));
    const std::string good = readFile(dir / "good.ovplot");
    PlotStyleTable before;
    ASSERT_TRUE(loadBinary(before, dir / "good.ovplot"));
    std::string v2 = good, n254 = good, magic = good;
    // Offset 8 is the low byte of the header word that must be 1, and offset 12 that of the word
    // that must be 255.
    v2[8] = 2;
    n254[12] = static_cast<char>(254);
    magic[0] = 'X';
    fs::create_directory(dir / "folder.ovplot");

    // short.ovplot is one byte less than the header. The two cut files keep 100 whole records, the
    // second with 5 bytes of the next, so the failure comes only after many records could be read.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"v2.ovplot", v2},
        {"n254.ovplot", n254},
        {"magic.ovplot", magic},
        {"short.ovplot", good.substr(0, 15)},
        {"cut.ovplot", good.substr(0, 16 + 100 * 22)},
        {"cut-inside.ovplot", good.substr(0, 16 + 100 * 22 + 5)},
    };
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"v2.ovplot", "bad Orvaline plot table"},     {"n254.ovplot", "bad Orvaline plot table"},
        {"magic.ovplot", "bad Orvaline plot table"},  {"short.ovplot", "bad Orvaline plot table"},
        {"cut.ovplot", "truncated plot table"},       {"cut-inside.ovplot", "truncated plot table"},
        {"missing.ovplot", "cannot open plot table"}, {"folder.ovplot", "cannot open plot table"},
    };
    PlotStyleTable t;
    // A mark that differs from the default, so a load that reset the table or copied in the
    // records it had read would be noticed.
    t.at(1).screening = 42;
    for (const auto& [name, message] : expected) {
        PlotStyleTable copy = t;
        std::string error;
        EXPECT_FALSE(loadBinary(copy, dir / name, &error)) << name;
        EXPECT_EQ(error, message) << name;
        EXPECT_EQ(copy, t) << name;
    }
    std::string error;
    EXPECT_FALSE(saveBinary(t, dir / "none" / "x.ovplot", &error));
    EXPECT_EQ(error, "cannot create plot table: No such file or directory");
}

TEST(PlotTableCsv, Rows) {
    testing::TempDir dir{"plot-csv"};
    PlotStyleTable t;
    t.at(2).useObjectColor = false;
    t.at(2).color = 0xFF0000;
    t.at(2).screening = 50;
    t.at(2).grayscale = true;
    t.at(2).lineweightMm = 0.35;
    // The report shows this as 0.333333, while whole and short values such as 0 and 0.35 are
    // printed without trailing zeros.
    t.at(3).lineweightMm = 1.0 / 3.0;
    ASSERT_TRUE(saveHexCsv(t, dir / "pens.csv"));
    const std::vector<std::string> lines = plot_test::splitLines(readFile(dir / "pens.csv"));
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines[0],
              "ACI,RawColorHex,EffectiveColorHex,UseObjectColor,LineweightMm,Screening,Grayscale,Dithering,Linetype,"
              "EndStyle,JoinStyle,FillStyle");
    EXPECT_EQ(lines[1], "1,#FFFFFF,#FFFFFF,1,0,100,0,1,31,4,5,73");
    // Screening and grayscale change only the effective color. Full red weighted by 0.299 is about
    // 76, and halfway from there to 255 is about 166, which is A6.
    EXPECT_EQ(lines[2], "2,#FF0000,#A6A6A6,0,0.35,50,1,1,31,4,5,73");
    EXPECT_EQ(lines[3], "3,#FFFFFF,#FFFFFF,1,0.333333,100,0,1,31,4,5,73");
    EXPECT_EQ(lines[255], "255,#FFFFFF,#FFFFFF,1,0,100,0,1,31,4,5,73");
    std::string error;
    EXPECT_FALSE(saveHexCsv(t, dir / "none" / "pens.csv", &error));
    EXPECT_EQ(error, "cannot create plot-style HEX report: No such file or directory");
}

}  // namespace
}  // namespace ov
