/*
 * Checks how a list of DXF records is split into class-tagged spans and turned into property
 * columns, and how style groups and colour numbers are decoded. classifyRecords yields half-open
 * index ranges, and buildPropertyDb reads the same record list through them, so the spans only
 * make sense beside the vector they came from. Style decoding takes one record at a time. The
 * colour check runs a Python script in a temporary folder and compares its output number by
 * number.
 */
#include "import/dxf/record_classification.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using dxftest::record;

std::vector<EntityRecord> ofTypes(std::initializer_list<const char*> types) {
    std::vector<EntityRecord> out;
    for (const char* t : types) out.push_back(record(t, {}));
    return out;
}

// Keeps the order of c.ordered, so the comparisons below check the sequence of spans as well as
// their classes.
std::vector<std::pair<std::uint8_t, RecordSpan>> spans(const ImportClassificationCache& c) {
    std::vector<std::pair<std::uint8_t, RecordSpan>> out;
    for (const ClassifiedSpan& s : c.ordered) out.push_back({s.recordClass, s.span});
    return out;
}

TEST(RecordClassificationTest, ClassesAndPolylineRuns) {
    using V = std::vector<std::pair<std::uint8_t, RecordSpan>>;
    // The run takes in its SEQEND, so records 0 to 3 form one span and LINE starts afresh at 4.
    EXPECT_EQ(spans(classifyRecords(ofTypes({"POLYLINE", "VERTEX", "VERTEX", "SEQEND", "LINE"}))),
              (V{{3, {0, 4}}, {1, {4, 5}}}));
    // A run with no SEQEND ends at the first record that is not a VERTEX, here ARC at index 2; a
    // POLYLINE at the end of the list stands alone.
    EXPECT_EQ(spans(classifyRecords(ofTypes({"POLYLINE", "VERTEX", "ARC", "POLYLINE"}))),
              (V{{3, {0, 2}}, {4, {2, 3}}, {3, {3, 4}}}));
    // VERTEX and SEQEND outside a run fall into class 7, and neighbours of one class are not
    // merged.
    EXPECT_EQ(spans(classifyRecords(ofTypes({"VERTEX", "SEQEND", "WIPEOUT", "3DFACE", "LEADER", "VIEWPORT"}))),
              (V{{7, {0, 1}}, {7, {1, 2}}, {7, {2, 3}}, {7, {3, 4}}, {7, {4, 5}}, {7, {5, 6}}}));
    const auto all =
        classifyRecords(ofTypes({"INSERT", "LINE", "POINT", "LWPOLYLINE", "MLINE", "ARC", "CIRCLE", "ELLIPSE", "SPLINE",
                                 "TEXT", "MTEXT", "ATTRIB", "ATTDEF", "DIMENSION", "HATCH", "SOLID", "TRACE", "RAY"}));
    // The counts add up to 18, one for each type listed above.
    const std::size_t counts[8] = {1, 1, 1, 2, 4, 5, 3, 1};
    for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(all.byClass[c].size(), counts[c]) << c;
    EXPECT_TRUE(classifyRecords({}).ordered.empty());
}

TEST(RecordClassificationTest, PropertyDatabaseColumns) {
    std::vector<EntityRecord> records{record("LINE", {{8, "a"}, {330, "1F"}}),
                                      record("LINE", {{8, "B"}}),
                                      record("LINE", {{8, "A"}}),
                                      record("INSERT", {{8, "a"}, {2, "door"}}),
                                      record("INSERT", {}),
                                      record("INSERT", {{2, "Door"}}),
                                      record("TEXT", {}),
                                      record("HATCH", {})};
    const CompactPropertyDb db = buildPropertyDb(records, classifyRecords(records));
    // Fatal on a mismatch, because the checks below index into the columns.
    ASSERT_EQ(db.rows(), 8u);
    EXPECT_EQ(db.layerNames, (std::vector<std::string>{"A", "B", "0"}));
    // Ids are 1-based in order of first appearance, ignoring case: "a" and "A" share 1, and
    // records without group 8 get layer "0", id 3.
    EXPECT_EQ(db.layerId, (std::vector<std::uint32_t>{1, 2, 1, 1, 3, 3, 3, 3}));
    EXPECT_EQ(db.blockNames, (std::vector<std::string>{"DOOR"}));
    // Id 0 means no block name, which also covers the INSERT at index 4 that lacks group 2.
    EXPECT_EQ(db.blockNameId, (std::vector<std::uint32_t>{0, 0, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(db.flags, (std::vector<std::uint16_t>{1, 1, 1, 3, 3, 3, 0, 1}));
    // A record without group 330 hashes zero bytes, which leaves the FNV basis rather than 0.
    EXPECT_EQ(db.ownerHash[1], 0x811C9DC5u);
    // FNV-1a of "1F": (((basis ^ '1') * prime) ^ 'F') * prime.
    std::uint32_t h = 0x811C9DC5u;
    for (const char c : std::string("1F")) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    EXPECT_EQ(db.ownerHash[0], h);
    EXPECT_EQ(db.begin[3], 3u);
    EXPECT_EQ(db.end[3], 4u);

    // Spans outside the record list are left out.
    ImportClassificationCache bad;
    // With eight records, {8, 9} starts past the end, {1, 1} is empty and {2, 9} is dropped whole,
    // not clipped to 8.
    bad.ordered = {{1, {0, 1}}, {1, {8, 9}}, {1, {1, 1}}, {1, {2, 9}}};
    EXPECT_EQ(buildPropertyDb(records, bad).rows(), 1u);
}

TEST(RecordClassificationTest, StyleGroups) {
    const RawStyleAttrs none = decodeStyleAttrs(record("LINE", {}));
    EXPECT_EQ(none.layer, "0");
    EXPECT_FALSE(none.hasColor);
    EXPECT_EQ(none.color, 256);
    EXPECT_EQ(none.linetype, "BYLAYER");
    EXPECT_EQ(none.linetypeScale, 1.0);
    EXPECT_FALSE(none.hasTrueColor);

    const RawStyleAttrs full = decodeStyleAttrs(
        record("LINE", {{8, "walls"}, {5, "2A"}, {420, "33554687"}, {62, "256"}, {6, "dashed"}, {48, "-2"}}));
    EXPECT_EQ(full.layer, "WALLS");
    EXPECT_EQ(full.handle, "2A");
    EXPECT_TRUE(full.hasTrueColor);
    // 33554687 is 0x020000FF, so dropping the top byte leaves 0x0000FF.
    EXPECT_EQ(full.trueColor, 33554687u & 0xFFFFFFu);
    EXPECT_TRUE(full.hasColor);
    // The same number as the default, so only hasColor tells an explicit 256 from a missing group
    // 62.
    EXPECT_EQ(full.color, 256);
    EXPECT_EQ(full.linetype, "DASHED");
    // A negative scale keeps its magnitude.
    EXPECT_EQ(full.linetypeScale, 2.0);

    for (const char* scale : {"0", "1e-13", "abc", "1e999"})
        EXPECT_EQ(decodeStyleAttrs(record("LINE", {{48, scale}})).linetypeScale, 1.0) << scale;
    EXPECT_EQ(decodeStyleAttrs(record("LINE", {{62, "red"}})).color, 256);
    // Unlike a bad group 62, which falls back to 256, a bad group 420 throws; 4294967296 is one
    // more than 32 bits can hold.
    for (const char* bad : {"red", "-1", "4294967296"}) {
        try {
            decodeStyleAttrs(record("LINE", {{420, bad}}));
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid TrueColor group 420");
        }
    }
}

// Every colour number against Python's colorsys (HSV to RGB) with the same hue, shade tables and
// half-away-from-zero rounding, computed by the interpreter, not by this code.
TEST(RecordClassificationTest, AciRgbMatchesPythonColorsys) {
    ov::testing::TempDir dir{"dxf-aci"};
    const std::string out = (dir / "aci.txt").string();
    const std::string script = (dir / "aci.py").string();
    dir.file("aci.py",
             "import colorsys, math, sys\n"
             "V = [1.0, 1.0, 0.65, 0.65, 0.5, 0.5, 0.3, 0.3, 0.15, 0.15]\n"
             "S = [1.0, 0.5, 1.0, 0.5, 1.0, 0.5, 1.0, 0.5, 1.0, 0.5]\n"
             "fixed = {1: 0xFF0000, 2: 0xFFFF00, 3: 0x00FF00, 4: 0x00FFFF, 5: 0x0000FF, 6: 0xFF00FF,\n"
             "         7: 0xFFFFFF, 8: 0x808080, 9: 0xC0C0C0}\n"
             "grey = [51, 80, 105, 130, 190, 255]\n"
             "def ch(c): return max(0, min(255, int(math.floor(c * 255 + 0.5))))\n"
             "with open(sys.argv[1], 'w') as f:\n"
             "    for i in range(-1, 258):\n"
             "        if i in fixed: rgb = fixed[i]\n"
             "        elif 10 <= i <= 249:\n"
             "            k = (i - 10) % 10\n"
             "            r, g, b = colorsys.hsv_to_rgb(((i // 10 - 1) * 15) / 360.0, S[k], V[k])\n"
             "            rgb = ch(r) << 16 | ch(g) << 8 | ch(b)\n"
             "        elif 250 <= i <= 255: rgb = grey[i - 250] * 0x010101\n"
             "        else: rgb = 0xFFFFFF\n"
             "        f.write('%d %d\\n' % (i, rgb))\n");
    ASSERT_EQ(dxftest::runProgram({dxftest::kPython, script, out}), 0);
    std::istringstream in(dxftest::readFile(out));
    int index = 0;
    unsigned rgb = 0;
    int checked = 0;
    while (in >> index >> rgb) {
        EXPECT_EQ(aciRgb(index), rgb) << "index " << index;
        ++checked;
    }
    // From -1 to 257 makes 259 lines; without this count an empty or cut-off file would pass the
    // loop.
    EXPECT_EQ(checked, 259);
    // The documented samples.
    EXPECT_EQ(aciRgb(11), 0xFF8080u);
    // Shade 2 has value 0.65: 0.65 * 255 = 165.75, which rounds to 166, or 0xA6.
    EXPECT_EQ(aciRgb(12), 0xA60000u);
    EXPECT_EQ(aciRgb(16), 0x4D0000u);
    EXPECT_EQ(aciRgb(30), 0xFF8000u);
    // Hue (4 - 1) * 15 = 45 degrees gives green 0.75, and 191.25 rounds to 191, or 0xBF.
    EXPECT_EQ(aciRgb(40), 0xFFBF00u);
    EXPECT_EQ(aciRgb(250), 0x333333u);
}

}  // namespace
}  // namespace ov
