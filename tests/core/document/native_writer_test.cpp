// The native file as the writer lays it out: golden bytes, tail rules and the round trip of a rich drawing.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "core/document/orvagit_files.h"
#include "native_file.h"
#include "ovbin_test_support.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using testing::Bytes;
using testing::encoded;

// Builds the value from the highest byte down, so the stored order is little-endian: bytes 00 00
// FF 00 give 0x00FF0000. There is no bounds check, so the caller must know that at + 4 lies within
// the buffer; the tests settle the file size or rely on the 64-byte header first.
std::uint32_t u32At(const std::vector<unsigned char>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | b[at + k];
    return v;
}

std::uint64_t u64At(const std::vector<unsigned char>& b, std::size_t at) {
    // The low word comes first. The high word is widened to 64 bits before the shift, since
    // shifting a 32-bit value by 32 would be undefined.
    return u32At(b, at) | std::uint64_t{u32At(b, at + 4)} << 32;
}

// Returns a std::string so that it compares directly with the s of a Bytes builder. Zero bytes are
// kept because the range is copied by length; at + n must not pass the end.
std::string slice(const std::vector<unsigned char>& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function.
// After a failed decode the test goes on with whatever the document holds, and the reader's
// message is in the log.
Document decoded(const std::vector<unsigned char>& bytes) {
    Document d;
    std::string error;
    EXPECT_TRUE(BinaryFormat::decode(d, bytes, &error)) << error;
    return d;
}

TEST(NativeWriterTest, EmptyDocumentGoldenBytes) {
    const std::vector<unsigned char> file = encoded(Document{});
    // An ASSERT, because the slices below index the file without checks. A layer record has 38
    // fixed bytes plus its two names, here 1 and 10, so the layer section takes 49 bytes.
    ASSERT_EQ(file.size(), 64u + 38 + 1 + 10 + 28);  // header, layer "0" / "Continuous", tail

    Bytes header;
    // The length 8 takes in the terminating zero of the seven-character magic. These fields fill
    // bytes 0 to 55; the last one, 77, is the payload size: 49 bytes of layers and 28 of tail. The
    // checksum at 56 and the zero word at 60 are checked on their own.
    header.raw("OVBIN06", 8).u16(6).u16(64).u32(3).u32(1).u32(0).u32(0).u32(0).u32(0).u32(0);
    header.u32(20260915).u32(0x7FB).u64(77);
    EXPECT_EQ(slice(file, 0, 56), header.s);
    EXPECT_EQ(u32At(file, 60), 0u);

    Bytes payload;
    // The leading 45 is the record's length without its own four bytes: 49 - 4. A string is stored
    // as a four-byte length and its characters, so the empty one at the end of the record still
    // takes four bytes.
    payload.u32(45).u32(0).u32(9).u32(0xFFFFFF).str("0").str("Continuous");
    payload.u32(0x3152594C).u16(0x8000).u8(0).u16(0xFFFD).u8(0).str("");
    payload.add(testing::emptyTail());
    EXPECT_EQ(slice(file, 64, file.size() - 64), payload.s);
    // The checksum starts from all ones, is inverted at the end and covers just the payload. A
    // change in the header alone therefore leaves it as it is.
    EXPECT_EQ(u32At(file, 56), ~bin::crc32Update(0xFFFFFFFFu, payload.s.data(), payload.s.size()));

    // The committed fixture is this very file.
    std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/ovbin/empty.ovbin", std::ios::binary);
    // Any deliberate change of the layout has to regenerate this fixture too. If it can't be
    // opened the vector is empty and the comparison fails.
    const std::vector<unsigned char> fixture{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(fixture, file);
}

TEST(NativeWriterTest, LineRecordFramingAndBody) {
    Document d;
    const std::uint64_t id = d.geometry.addLine({1, 2}, {3, 4}, EntityStyle{0xFF0000, 3, 3, 1, 1.0f});
    const std::vector<unsigned char> file = encoded(d);
    EXPECT_EQ(u32At(file, 20), 1u);             // entityCount
    // 49 bytes of layers, one 60-byte record and the bare 28-byte tail. The line's linetype scale
    // of 1.0 adds nothing to the tail.
    EXPECT_EQ(u64At(file, 48), 49u + 60 + 28);  // payloadSize
    Bytes record;
    // The 44 counts the body alone: 12 bytes of style and four doubles. The eight bytes of framing
    // and the eight of the id come on top, which makes 60.
    record.u8(1).u8(1).u16(0).u32(44).u64(id);
    // The length is given explicitly because the style bytes contain zeros, at which a plain C
    // string would end. The first style value, 0xFF0000, appears low byte first as 00 00 FF 00.
    record.raw("\x00\x00\xFF\x00\x03\x00\x00\x00\x03\x00\x01\x00", 12).f64(1).f64(2).f64(3).f64(4);
    EXPECT_EQ(slice(file, 64 + 49, 60), record.s);
}

TEST(NativeWriterTest, RichDrawingRoundTripsToIdenticalBytes) {
    testing::RichIds ids;
    const Document rich = testing::richDrawing(&ids);
    const std::vector<unsigned char> first = encoded(rich);
    EXPECT_EQ(encoded(rich), first);  // no time stamps, sorted tails

    // Equal bytes after a round trip don't prove that nothing was lost: a value the writer left
    // out would be missing from both encodings. That is why the decoded content is compared with
    // the source field by field below.
    const Document back = decoded(first);
    EXPECT_EQ(encoded(back), first);

    // The content itself, not only its bytes.
    EXPECT_EQ(back.geometry.entityIds().size(), rich.geometry.entityIds().size());
    EXPECT_EQ(back.geometry.spline(ids.spline), rich.geometry.spline(ids.spline));
    EXPECT_EQ(back.geometry.path(ids.polyline)->vertices, rich.geometry.path(ids.polyline)->vertices);
    EXPECT_EQ(back.geometry.pathPoints(ids.polyline), rich.geometry.pathPoints(ids.polyline));
    EXPECT_EQ(*back.geometry.surfaceAppearance(ids.hatch), *rich.geometry.surfaceAppearance(ids.hatch));
    const TextRec mtext = *back.geometry.text(ids.mtext);
    // Covers a line break and a two-byte UTF-8 character, so the text has to come back byte for
    // byte.
    EXPECT_EQ(mtext.text, "two\nlines \xC3\xA9");
    EXPECT_EQ(mtext.fontName, "Halden Gothic");
    EXPECT_TRUE(mtext.multiline);
    EXPECT_EQ(back.geometry.styleOf(ids.line), rich.geometry.styleOf(ids.line));
    EXPECT_EQ(back.geometry.styleOf(ids.line).linetypeScale, 2.5f);
    EXPECT_EQ(back.layers.records(), rich.layers.records());
    EXPECT_EQ(back.layers.currentId(), rich.layers.currentId());
    EXPECT_EQ(back.ltscale, 2.0);
    EXPECT_EQ(back.celtscale, 0.5);
    EXPECT_EQ(back.entitySolarHeights, rich.entitySolarHeights);
    EXPECT_EQ(back.instanceSolarHeights, rich.instanceSolarHeights);

    const BlockInstance* child = back.blocks.instance(ids.doorInstance);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, ids.unitInstance);
    // Looks the child up from its parent's side, so the link is checked in both directions and not
    // just through the child's own parent field.
    EXPECT_EQ(back.blocks.childInstanceForComponent(ids.unitInstance, child->parentComponent), ids.doorInstance);
    EXPECT_EQ(back.blocks.worldTransform(ids.doorInstance), rich.blocks.worldTransform(ids.doorInstance));
    EXPECT_TRUE(back.blocks.instanceEffectivelyLocked(ids.doorInstance));
    EXPECT_EQ(back.blocks.titleBlockField(ids.titleInstance, "sheet"), "A-101");
    EXPECT_TRUE(back.blocks.definition(ids.title)->titleBlock);
    EXPECT_EQ(back.blocks.definition(ids.door)->entities, rich.blocks.definition(ids.door)->entities);
    const BlockDefinition* site = back.blocks.definitionByName("SITE");
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(site->overlay);
    EXPECT_EQ(site->externalPath, "../site/site.ovbin");
    // dynamicSource refers to another definition by id, so this holds only if definition ids
    // survive the round trip unchanged.
    EXPECT_EQ(back.blocks.definitionByName("*U12")->dynamicSource, ids.door);

    // Ids continue after the largest stored ones.
    Document edited = back;
    // Edits a copy, as back is const. back() stands for the largest id, which relies on
    // entityIds() being in ascending order. A reader that restarted its counters would hand out an
    // id already in use.
    EXPECT_GT(edited.geometry.addPoint({0, 0}, EntityStyle{}), rich.geometry.entityIds().back());
    EXPECT_GT(edited.blocks.defineEmpty("NEW", "", {0, 0}), ids.title);
}

// The layers of block references, top-level and nested, come back; one the layer table does not hold comes
// back as layer 0.
TEST(NativeWriterTest, BlockReferencesKeepTheirLayers) {
    Document doc;
    const std::uint32_t walls = doc.layers.create("WALLS").value(), doors = doc.layers.create("DOORS").value();
    EntityStyle member;
    member.flags |= style_flags::kComponentOnly;
    const std::vector<std::uint64_t> ids{doc.geometry.addLine({0, 0}, {1, 0}, member)};
    const std::uint32_t door = doc.blocks.define("DOOR", ids, doc.geometry, -1.0f);
    const std::uint32_t unit = doc.blocks.defineEmpty("UNIT", "", {0, 0});
    const std::uint64_t nested = doc.blocks.addBlockComponent(unit, door, {}, "DOOR");
    const std::uint64_t stray = doc.blocks.addBlockComponent(unit, door, {{5, 0}, {1, 0}, {0, 1}}, "DOOR");
    doc.blocks.mutableComponent(nested)->layer = doors;
    // The table holds just layer 0 and the two created above, so 99 here and 1000 below name no
    // layer. Encoding still succeeds; the reference falls back to layer 0 by the time it is read.
    doc.blocks.mutableComponent(stray)->layer = 99;
    const std::uint64_t placed = doc.blocks.instantiate(unit, {}, 0, 0, "");
    // Left on its default layer, as the control case: a real 0 and a fallback 0 look the same
    // after reading.
    const std::uint64_t onZero = doc.blocks.instantiate(door, {}, 0, 0, "");
    const std::uint64_t unknown = doc.blocks.instantiate(door, {}, 0, 0, "");
    doc.blocks.mutableInstance(placed)->layer = walls;
    doc.blocks.mutableInstance(unknown)->layer = 1000;

    const Document back = decoded(encoded(doc));
    EXPECT_EQ(back.blocks.instance(placed)->layer, walls);
    EXPECT_EQ(back.blocks.instance(onZero)->layer, 0u);
    EXPECT_EQ(back.blocks.instance(unknown)->layer, 0u);
    EXPECT_EQ(back.blocks.component(nested)->layer, doors);
    EXPECT_EQ(back.blocks.component(stray)->layer, 0u);
}

TEST(NativeWriterTest, SceneScalesAreWrittenSanitized) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const double bad : {0.0, -2.0, inf, nan}) {
        Document d;
        d.ltscale = bad;
        d.celtscale = bad;
        const std::vector<unsigned char> file = encoded(d);
        Bytes tail;
        // Each bad scale must be stored as 1.0. The comparison is made on bytes, since a NaN that
        // slipped through would never compare equal as a number.
        tail.add(testing::emptyTail(1.0, 1.0));
        // The document has no entries in its tail, so the tail is exactly the last 28 bytes.
        EXPECT_EQ(slice(file, file.size() - 28, 28), tail.s) << bad;
    }
}

TEST(NativeWriterTest, LinetypeScaleEntriesNeedAVisibleDifferenceFromOne) {
    Document d;
    const auto withScale = [&](float s) {
        const std::uint64_t id = d.geometry.addPoint({0, 0}, EntityStyle{});
        EntityStyle style = d.geometry.styleOf(id);
        style.linetypeScale = s;
        d.geometry.setStyle(id, style);
        return id;
    };
    const std::uint64_t half = withScale(1.5f);
    // The nearest floats on either side of 1 are not equally far away: the one above differs by
    // 2^-23, about 1.2e-7, the one below by 2^-24, about 6e-8. The writer's cutoff lies between
    // the two, so the first is stored and the second reads back as 1.
    const std::uint64_t above = withScale(std::nextafter(1.0f, 2.0f));
    const std::uint64_t below = withScale(std::nextafter(1.0f, 0.0f));
    const std::uint64_t zero = withScale(0.0f);
    const std::vector<unsigned char> file = encoded(d);
    // Each point takes 16 bytes of framing and id plus a 28-byte body, and each scale entry 16
    // bytes in the tail. Two entries for four points show that 1.5 and the float above 1 were
    // stored, while the float below 1 and zero were not: 64 + 49 + 176 + 28 + 32 = 349.
    EXPECT_EQ(file.size(), 64u + 49 + 4 * (16 + 28) + 28 + 2 * 16);
    const Document back = decoded(file);
    EXPECT_EQ(back.geometry.styleOf(half).linetypeScale, 1.5f);
    EXPECT_EQ(back.geometry.styleOf(above).linetypeScale, std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(back.geometry.styleOf(below).linetypeScale, 1.0f);
    EXPECT_EQ(back.geometry.styleOf(zero).linetypeScale, 1.0f);
}

TEST(NativeWriterTest, OnlyPlausibleSolarHeightsOfLiveOwnersAreWritten) {
    Document d;
    std::vector<std::uint64_t> ids;
    for (int k = 0; k < 6; ++k) ids.push_back(d.geometry.addPoint({0, 0}, EntityStyle{}));
    // The bounds are zero, exclusive, and 1e12, inclusive: 0.0, -3.0, 1.5e12 and NaN are dropped,
    // 1e12 and 7.5 stay. The height for 999 goes because no such entity exists, and the one for
    // instance 42 because the document has no instances.
    d.entitySolarHeights = {
        {ids[0], 0.0},  {ids[1], -3.0}, {ids[2], 1.5e12}, {ids[3], std::numeric_limits<double>::quiet_NaN()},
        {ids[4], 1e12}, {ids[5], 7.5},  {999, 4.0}};
    d.instanceSolarHeights = {{42, 3.0}};
    const Document back = decoded(encoded(d));
    const std::unordered_map<std::uint64_t, double> kept{{ids[4], 1e12}, {ids[5], 7.5}};
    EXPECT_EQ(back.entitySolarHeights, kept);
    EXPECT_TRUE(back.instanceSolarHeights.empty());
}

// The rich drawing and thousands more entities of every kind after it, so that the records go out in many
// pieces and several batches.
Document manyPieces() {
    // The digest and size in the streaming test depend on every value produced here and in the
    // rich drawing. Changing a coordinate, a count or the order of the calls means both have to be
    // renewed.
    Document d = testing::richDrawing();
    GeometryStore& g = d.geometry;
    EntityStyle style = d.layers.currentStyle();
    for (int i = 0; i < 12000; ++i) {
        const double x = i * 3.0;
        // 7 and 6 share no factor, so over each run of 42 entities every kind gets the 0.5 scale
        // once. The style is reused between passes, hence the explicit return to 1.0.
        style.linetypeScale = i % 7 == 0 ? 0.5f : 1.0f;
        switch (i % 6) {
            case 0: g.addLine({x, 0}, {x + 1, 2}, style); break;
            case 1: g.addPoint({x, 1}, style); break;
            case 2: g.addDimension({x, 0}, {x + 2, 0}, {x + 1, 1}, style); break;
            case 3: g.addText({x, 4}, "T" + std::to_string(i), 1.5, 0.2, style); break;
            case 4:
                g.addPolyline(std::vector<PolylineVertex>{{{x, 0}, 0.4, 0, 0}, {{x + 2, 1}, 0, 0, 0}}, false, style);
                break;
            default: g.addSurface({{{x, 0}, {x + 1, 0}, {x + 1, 1}}}, style, SurfaceAppearance{});
        }
    }
    d.entitySolarHeights[g.allIds()[5000]] = 7.25;
    return d;
}

// A file that can't be opened gives an empty vector, which then fails the comparison with the
// image.
std::vector<unsigned char> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The save streams the file piece by piece and writes its header last; the bytes are the encoded image's,
// and both are the bytes the writer wrote when it held the whole file before writing it (their digest). A
// store whose lists are out of id order (an entity put back after a purge) is written through the id map:
// the same bytes again.
TEST(NativeWriterTest, TheStreamedFileIsTheImage) {
    const Document d = manyPieces();
    const std::vector<unsigned char> image = encoded(d);
    orvagit::Sha256 digest;
    digest.update(image.data(), image.size());
    EXPECT_EQ(image.size(), 3444546u);
    EXPECT_EQ(digest.finish(), "cf31423ebf6921d389cf58e1c8578b360941d064791e7b04fcf1aba2ee6804bb");
    const testing::TempDir dir{"ovbin-stream"};
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(d, dir.path() / "d.ovbin", &error)) << error;
    EXPECT_EQ(fileBytes(dir.path() / "d.ovbin"), image);

    Document shuffled = d;
    const std::uint64_t id = shuffled.geometry.allIds()[3];
    // Recording has to start before the erase, so that the entity is still held after the purge
    // and exchange() can put it back.
    shuffled.geometry.startRecording(1);
    shuffled.geometry.erase(id);
    shuffled.geometry.purge();
    shuffled.geometry.exchange(shuffled.geometry.takeRecording(0));
    // Guards the point of the test: without this flag the encoding below would take the ordinary
    // route and the comparison would say nothing about the id map.
    ASSERT_TRUE(shuffled.geometry.idsReassigned);
    EXPECT_EQ(encoded(shuffled), image);
}

// A file past the first 64 MiB is written past the page cache in large aligned buffers, its last bytes and
// its header through the cache: the bytes are still the image's. A file size limit met in that part fails the
// save with its reason and leaves the file it would have replaced as it was.
TEST(NativeWriterTest, ALargeFileIsTheImageAndAFailedOneKeepsTheOld) {
    Document d;
    const EntityStyle style = d.layers.currentStyle();
    // At 60 bytes a line this gives 78,000,000 bytes of records, above the 72 MiB (75,497,472)
    // asserted below and so well past the first 64 MiB.
    for (int k = 0; k < 1300000; ++k) d.geometry.addLine({k * 0.5, 1.0}, {k * 0.5 + 0.25, 2.0 + k % 7}, style);
    const std::vector<unsigned char> image = encoded(d);
    ASSERT_GT(image.size(), std::size_t{72} << 20);
    const testing::TempDir dir{"ovbin-large"};
    const std::filesystem::path file = dir.path() / "d.ovbin";
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(d, file, &error)) << error;
    // Compared inside EXPECT_TRUE so that a failure doesn't print two buffers of tens of millions
    // of bytes.
    EXPECT_TRUE(fileBytes(file) == image);

    // Makes the second save differ from the first; otherwise a file that had been replaced could
    // not be told from one left alone.
    d.geometry.addLine({0, 0}, {1, 1}, style);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // 70 MiB lies past the first 64 MiB and short of the full size, so the limit is met in the
    // large-buffer part. The hard limit is kept, because an unprivileged process could not raise
    // it again afterwards.
    const rlimit limit{rlim_t{70} << 20, before.rlim_max};
    // By default this signal ends the process. When it is ignored, the write fails with EFBIG
    // instead, and the save can report it.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked later, so that the limit and the signal handler are restored
    // before the checks and the file reads below.
    const bool saved = BinaryFormat::save(d, file, &error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "binary write failed: File too large");
    EXPECT_TRUE(fileBytes(file) == image);
    // One entry in the directory means that the failed save left no partial file beside the old
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(NativeWriterTest, RefusesBeforeWritingAnything) {
    Document d;
    LayerTable taken = std::move(d.layers);  // leaves the document without a layer table
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    try {
        writeV6(d, ::fileno(file));
        // Records the failure without leaving the test, so the temporary file is still closed
        // below.
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "document has no layer table");
    }
    // The offset of the end is the file's size: zero shows that the refusal came before the first
    // write.
    EXPECT_EQ(::lseek(::fileno(file), 0, SEEK_END), 0);
    std::fclose(file);
    // Holds recognisable content, because a refused encode must leave the caller's buffer
    // untouched. The error text, in contrast, is replaced and not appended to, and a null error
    // pointer is accepted.
    std::vector<unsigned char> image{1, 2, 3};
    std::string error = "earlier text";
    EXPECT_FALSE(BinaryFormat::encode(d, image, &error));
    EXPECT_EQ(error, "document has no layer table");
    EXPECT_EQ(image, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_FALSE(BinaryFormat::encode(d, image, nullptr));

    // A layer record longer than a reader accepts would make a file that cannot be opened again.
    Document longName;
    // The name alone is 20 bytes below kMaxString, so the table accepts it. The record body adds
    // 34 fixed bytes, which puts it at least 14 above.
    ASSERT_TRUE(longName.layers.create(std::string(bin::kMaxString - 20, 'L')));
    EXPECT_FALSE(BinaryFormat::encode(longName, image, &error));
    EXPECT_EQ(error, "OVBIN06 layer table exceeds safety limit");

    // Nor is a file the reader would refuse for the instances its nested blocks place: 24 definitions placing
    // the next twice.
    Document fanOut;
    // Built from the innermost block outwards, since a component needs the id of the definition it
    // places.
    std::uint32_t next = fanOut.blocks.define("B24", std::vector<std::uint64_t>{});
    for (int level = 23; level >= 1; --level) {
        const std::uint32_t parent = fanOut.blocks.defineEmpty("B" + std::to_string(level), "", {});
        fanOut.blocks.addBlockComponent(parent, next, AffineFunction2D{}, "A");
        fanOut.blocks.addBlockComponent(parent, next, AffineFunction2D{}, "B");
        next = parent;
    }
    // next is now B1. Its 46 stored components unfold to 2 + 4 + ... + 2^23 = 16,777,214 nested
    // instances, so the check has to count what the graph places and not what the file stores.
    fanOut.blocks.instantiate(next, AffineFunction2D{}, 0, 0, "");
    EXPECT_FALSE(BinaryFormat::encode(fanOut, image, &error));
    EXPECT_EQ(error, "OVBIN06 block graph exceeds safety limit");
}

}  // namespace
}  // namespace ov
