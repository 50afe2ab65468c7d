/*
 * Checks the bytes of single entity bodies and what comes of reading them back. bodyOf writes an
 * entity out of a GeometryStore, and readBody puts such bytes into a store under an id the test
 * picks, so the tests chain the two and cut or alter the bytes in between. Refusals come back from
 * readBody as the exception's text and are compared word for word. Type, id and length are not
 * part of a body: readBody hands them to readEntityRecord as arguments.
 */
#include "entity_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/geometry/cad_text_content.h"

namespace ov {
namespace {

// Each call also checks that recordBodyBytes foretells exactly the number of bytes writeEntityBody
// puts out, so a field added to one and not to the other fails in the tests that use this helper.
std::string bodyOf(const GeometryStore& s, std::uint64_t id) {
    std::ostringstream out;
    bin::Writer w{&out, nullptr, 0};
    writeEntityBody(w, s, id);
    EXPECT_EQ(w.written, recordBodyBytes(s, id));
    return out.str();
}

// Reads one body into the store; returns the error text, or "" on success.
std::string readBody(GeometryStore& s, EntityType type, std::uint64_t id, const std::string& body,
                     std::uint32_t declared = 0) {
    std::istringstream in(body);
    bin::Reader r{&in, body.size(), nullptr, 0};
    try {
        // A declared length of 0 stands for the body's own size. Another value lets a test claim a
        // length that differs from the bytes it passes.
        readEntityRecord(r, s, type, id, declared ? declared : static_cast<std::uint32_t>(body.size()));
        // A read that succeeds must use up the whole declared length, trailing bytes without a
        // field included, or the next record in a file would start at the wrong place.
        EXPECT_EQ(r.consumed, declared ? declared : body.size());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The bytes are copied as they lie in memory, so they come lowest first only on a little-endian
// machine.
std::string le32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le64d(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

TEST(EntityRecordsTest, LineBodyBytes) {
    GeometryStore s;
    const auto id = s.addLine({1, 2}, {3, 4}, EntityStyle{0xFF0000, 3, 3, 1, 2.0f});
    const std::string body = bodyOf(s, id);
    // 12 bytes of style and four coordinates of 8 bytes make 44. The size has to hold before the
    // substr calls, which throw when they start past the end.
    ASSERT_EQ(body.size(), 44u);
    // Colour 0xFF0000 goes out lowest byte first as 00 00 FF 00, followed by 3 in four bytes, 3 in
    // two and 1 in two. The scale 2.0 has no place here.
    EXPECT_EQ(body.substr(0, 12), std::string("\x00\x00\xFF\x00\x03\x00\x00\x00\x03\x00\x01\x00", 12));
    EXPECT_EQ(body.substr(12, 8), le64d(1));
    // Offset 36 is 12 + 3 × 8, the last of the four doubles: the y of the end point.
    EXPECT_EQ(body.substr(36, 8), le64d(4));
    GeometryStore back;
    EXPECT_EQ(readBody(back, EntityType::Line, 9, body), "");
    EXPECT_EQ(back.line(9)->b, (Vec2{3, 4}));
    EXPECT_EQ(back.styleOf(9).linetypeScale, 1.0f);  // the scale travels in the file tail
    EXPECT_EQ(back.styleOf(9).color, 0xFF0000u);
}

TEST(EntityRecordsTest, EveryKindRoundTripsToIdenticalBytes) {
    GeometryStore s;
    EntityStyle style{0x00FF00, 2, 0x1003, 4, 1.0f};
    // The order of insertion matters: the checks at the end take index 3 as the polyline, 4 as the
    // spline, 5 as the text and 6 as the surface.
    std::vector<std::uint64_t> ids;
    ids.push_back(s.addPoint({5, 6}, style));
    ids.push_back(s.addDimension({0, 0}, {10, 0}, {5, 3}, style));
    ids.push_back(s.addPath(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 0}}, true, EntityType::Curve, style));
    ids.push_back(s.addPolyline(
        std::vector<PolylineVertex>{{{0, 0}, 0.5, 0.1, 0.2}, {{4, 0}, 0, 0, 0}, {{4, 4}, -1, 0, 0}}, true, style));
    SplineData sp;
    sp.degree = 3;
    sp.closed = true;
    sp.controlPoints = {{0, 0}, {1, 3}, {3, 3}, {4, 0}, {6, -1}};
    // Five control points of degree 3 need 5 + 3 + 1 = 9 knots, and a weight for each point.
    sp.knots = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
    sp.weights = {1, 2, 1, 0.5, 1};
    ids.push_back(s.addSpline(sp, style));
    const TextAlignment hanging{text_align::kRight, text_align::kTop, 0.75f};
    ids.push_back(s.addText({1, 2}, "two\nlines", 2.5, 0.3, style, "romans", true, 40, 1.5, hanging));
    SurfaceAppearance look;
    look.kind = 4;
    look.baseColor = 0x102030;
    look.materialParams = {0.5, 0.1, 0.2, 0.3};
    look.patternScale = 2;
    look.patternRotation = 45;
    look.materialTexts = {"img.png", "b", "", "d", "e"};
    look.patternName = "ANSI31";
    look.hatchSegments = {{{0, 0}, {1, 1}}, {{1, 0}, {2, 1}}};
    // One pattern line has no dashes and one has three, so both an empty and a filled list of
    // dashes make the trip.
    look.patternLines = {{0.7, {0, 0}, {0, 3.175}, {}}, {0.0, {1, 1}, {0.5, 2}, {1.0, -0.5, 0.0}}};
    ids.push_back(s.addSurface({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {3, 2}, {3, 3}}}, style, look));

    GeometryStore back;
    for (std::uint64_t id : ids) {
        const std::string body = bodyOf(s, id);
        // The copy gets an id 100 higher, which shows that the id comes from the caller and not
        // from the bytes. A failed read stops the test here, as there would be no entity to write
        // again.
        ASSERT_EQ(readBody(back, s.typeOf(id), id + 100, body), "") << int(s.typeOf(id));
        EXPECT_EQ(bodyOf(back, id + 100), body) << int(s.typeOf(id));
    }
    // Equal bytes alone would not show a field that the writer leaves out both times, so the
    // richer kinds are also compared value by value.
    EXPECT_EQ(back.spline(ids[4] + 100), sp);
    EXPECT_EQ(back.path(ids[3] + 100)->vertices, s.path(ids[3])->vertices);
    EXPECT_EQ(*back.surfaceAppearance(ids[6] + 100), look);
    EXPECT_EQ(back.text(ids[5] + 100)->referenceWidth, 40);
    EXPECT_EQ(back.text(ids[5] + 100)->alignment, hanging);
}

// The alignment and the width factor sit in the bytes older files hold as zeros: such a file reads as left
// on the baseline at the natural width, and a text of those writes zeros again (but for the flag that says the
// text keeps its codes).
TEST(EntityRecordsTest, AlignmentLivesInTheBytesOlderFilesHoldAsZeros) {
    GeometryStore src;
    const auto plain = src.addText({0, 0}, "abc", 2, 0, EntityStyle{}, "font", true, 7, 3);
    const std::string zeros = bodyOf(src, plain);
    const std::size_t tail = zeros.size() - 24;  // multiline, modes, flags, width factor, wrap width, spacing
    // Only the second of these seven bytes is set, the flag at tail + 2. The modes before it and
    // the width factor behind it are zero for a default alignment.
    EXPECT_EQ(zeros.substr(tail + 1, 7), std::string("\0\1\0\0\0\0\0", 7));
    const auto centred = src.addText({0, 0}, "abc", 2, 0, EntityStyle{}, "font", true, 7, 3,
                                     {text_align::kCenter, text_align::kBottom, 0.5f});
    const std::string packed = bodyOf(src, centred);
    // The horizontal mode takes the low four bits of the byte and the vertical mode the high four.
    EXPECT_EQ(packed[tail + 1], static_cast<char>(text_align::kCenter | (text_align::kBottom << 4)));
    GeometryStore s;
    ASSERT_EQ(readBody(s, EntityType::Text, 5, zeros), "");
    EXPECT_EQ(s.text(5)->alignment, TextAlignment{});
    ASSERT_EQ(readBody(s, EntityType::Text, 6, packed), "");
    EXPECT_EQ(s.text(6)->alignment, (TextAlignment{text_align::kCenter, text_align::kBottom, 0.5f}));
    // Modes no painter knows read as left on the baseline.
    std::string odd = zeros;
    // 0x7F unpacks to 15 in the low four bits and 7 in the high ones. The text still loads; only
    // its alignment falls back to the default.
    odd[tail + 1] = static_cast<char>(0x7F);
    ASSERT_EQ(readBody(s, EntityType::Text, 7, odd), "");
    EXPECT_EQ(s.text(7)->alignment, TextAlignment{});
}

TEST(EntityRecordsTest, PolylineBodySizeCountsPointsAndVertices) {
    GeometryStore s;
    const auto id = s.addPolyline(std::vector<PolylineVertex>{{{0, 0}}, {{4, 0}}, {{0, 4}}}, true, EntityStyle{});
    s.transform(id, Mat3::identity());
    // 20 is 12 bytes of style, 4 of flags and 4 for the point count. Each path point takes 16
    // bytes, the vertex count 4, and three vertices of five doubles 3 × 40 = 120.
    EXPECT_EQ(recordBodyBytes(s, id), 20u + 16 * s.pathPointSpan(id).size() + 4 + 120);
}

std::string splineBody(std::uint32_t degree, std::uint32_t c, const std::vector<double>& knots) {
    std::string b(12, '\0');
    // Extension byte 2 announces a spline after the path's own points, of which there is a single
    // one at the origin because a count of 0 is refused.
    b += std::string("\x00\x02\x00\x00", 4) + le32(1) + le64d(0) + le64d(0);
    b += le32(degree) + le32(0) + le32(c) + le32(static_cast<std::uint32_t>(knots.size()));
    for (double k : knots) b += le64d(k);
    // Control point i lies at (i, i % 2) with weight 1, a zigzag, so that a refusal can only come
    // from the degree and the knots the caller passes.
    for (std::uint32_t i = 0; i < c; ++i) b += le64d(i) + le64d(i % 2) + le64d(1);
    return b;
}

TEST(EntityRecordsTest, ReadRefusals) {
    std::string pathHead(12, '\0');
    // Builds a path of n points at the origin, 16 bytes each, with the given extension byte; a
    // case appends the extension's data itself.
    const auto path = [&](std::uint8_t ext, std::uint32_t n) {
        return pathHead + std::string(1, '\0') + std::string(1, static_cast<char>(ext)) + std::string(2, '\0') +
               le32(n) + std::string(16 * n, '\0');
    };
    // The fixed part of a text body: style, position, height 1 and rotation 0. The text's length
    // and characters follow in each case.
    std::string textHead(12, '\0');
    textHead += le64d(0) + le64d(0) + le64d(1) + le64d(0);
    struct Case {
        EntityType type;
        std::string body;
        std::uint32_t declared;
        const char* message;
    };
    // The two spline cases fail at different checks. Four control points of degree 3 need 4 + 3 +
    // 1 = 8 knots, so nine fail on the count, while eight zeros have the right count but span no
    // interval and fail as geometry. Extension 2 is refused on a polyline although a curve may
    // carry it.
    const Case cases[] = {
        {EntityType::Polyline, path(3, 1), 0, "unsupported path extension"},
        {EntityType::Polyline, path(2, 1), 0, "unsupported path extension"},
        {EntityType::Curve, path(1, 1) + le32(2) + std::string(80, '\0'), 0, "polyline extension on non-polyline"},
        {EntityType::Curve, path(0, 1).substr(0, 16) + le32(0), 0, "invalid OVBIN06 path point count"},
        {EntityType::Polyline, path(1, 1) + le32(1), 0, "invalid polyline vertex count"},
        {EntityType::Curve, splineBody(3, 4, {0, 0, 0, 0, 1, 1, 1, 1, 1}), 0,
         "invalid OVBIN06 NURBS payload dimensions"},
        {EntityType::Curve, splineBody(3, 4, {0, 0, 0, 0, 0, 0, 0, 0}), 0, "invalid OVBIN06 exact NURBS geometry"},
        {EntityType::Line, std::string(44, '\0'), 40, "invalid OVBIN06 record length"},
        {static_cast<EntityType>(4), std::string(44, '\0'), 0, "unknown OVBIN06 entity type"},
        {EntityType::Surface, std::string(12, '\0') + le32(0), 0, "invalid OVBIN06 surface loop count"},
        {EntityType::Surface, std::string(12, '\0') + le32(1) + le32(2), 0, "invalid OVBIN06 surface loop point count"},
        {EntityType::Text, textHead + le32(1000) + "abc", 0, "invalid OVBIN06 record length"},
        {EntityType::Text, textHead + le32(0), 0, "text entity requires non-empty text"},
    };
    // A new store for each case keeps id 1 free, so no case can be refused as a duplicate.
    for (const Case& c : cases) {
        GeometryStore s;
        EXPECT_EQ(readBody(s, c.type, 1, c.body, c.declared), c.message);
    }
    // The same builder with a proper knot vector loads, which ties the two refusals above to their
    // knots and not to the rest of the body.
    std::string b = splineBody(3, 4, {0, 0, 0, 0, 1, 1, 1, 1});
    GeometryStore s;
    EXPECT_EQ(readBody(s, EntityType::Curve, 1, b), "");
}

TEST(EntityRecordsTest, ShortTextAndSurfaceBodiesTakeTheirDefaults) {
    GeometryStore src;
    const auto t = src.addText({0, 0}, "abc", 2, 0, EntityStyle{}, "font", true, 7, 3);
    const std::string full = bodyOf(src, t);
    // Style 12, four doubles 32, the text's length 4 and "abc" 3: the body is cut at byte 51,
    // right before the font name.
    const std::size_t afterContent = 12 + 32 + 4 + 3;
    GeometryStore s;
    ASSERT_EQ(readBody(s, EntityType::Text, 5, full.substr(0, afterContent)), "");
    // The source has a font, is multiline and has spacing 3, so these values can only be the
    // reader's defaults.
    EXPECT_EQ(s.text(5)->fontName, "");
    EXPECT_FALSE(s.text(5)->multiline);
    EXPECT_EQ(s.text(5)->lineSpacing, 1.2);
    // Ten bytes after the font name: too short for the tail, which keeps its defaults; the bytes are skipped.
    ASSERT_EQ(readBody(s, EntityType::Text, 6, full.substr(0, afterContent + 8) + std::string(10, '\x7f')), "");
    EXPECT_EQ(s.text(6)->fontName, "font");
    EXPECT_EQ(s.text(6)->referenceWidth, 0);
    // Extra bytes after the last field are skipped.
    ASSERT_EQ(readBody(s, EntityType::Text, 7, full + "12345"), "");
    EXPECT_EQ(s.text(7)->lineSpacing, 3);

    SurfaceAppearance look;
    look.patternName = "X";
    look.hatchSegments = {{{0, 0}, {1, 1}}};
    const auto surf = src.addSurface({{{0, 0}, {1, 0}, {0, 1}}}, EntityStyle{}, look);
    const std::string sb = bodyOf(src, surf);
    // Style 12, loop count 4, point count 4, three points 48, the fixed appearance values 56, and
    // five empty texts of a 4-byte length each. The cut falls before the pattern name.
    const std::size_t afterFifth = 12 + 4 + 4 + 48 + 56 + 4 * 5;
    ASSERT_EQ(readBody(s, EntityType::Surface, 8, sb.substr(0, afterFifth)), "");
    // The source has the name "X" and one segment; neither may appear once its bytes are gone.
    EXPECT_EQ(s.surfaceAppearance(8)->patternName, "");
    EXPECT_TRUE(s.surfaceAppearance(8)->hatchSegments.empty());
}

TEST(EntityRecordsTest, StoredIdsAreKeptAndNeverReused) {
    GeometryStore src;
    const std::string body = bodyOf(src, src.addPoint({1, 1}, EntityStyle{}));
    GeometryStore s;
    ASSERT_EQ(readBody(s, EntityType::Point, 7, body), "");
    // A lower id after a higher one is accepted. Ids need not rise through a file, they only may
    // not repeat.
    ASSERT_EQ(readBody(s, EntityType::Point, 2, body), "");
    EXPECT_EQ(readBody(s, EntityType::Point, 7, body), "duplicate or invalid stable EntityId in OVBIN06");
    EXPECT_TRUE(s.exists(7) && s.exists(2));
    // The next id follows the highest one read, 7, and not the last one read, 2.
    EXPECT_GT(s.addPoint({0, 0}, EntityStyle{}), 7u);
}

TEST(EntityRecordsTest, WriterRefusesWhatTheStoreCannotProduce) {
    GeometryStore s;
    std::ostringstream out;
    bin::Writer w{&out, nullptr, 0};
    EXPECT_THROW(writeEntityBody(w, s, 1), std::runtime_error);
    EXPECT_THROW(recordBodyBytes(s, 1), std::runtime_error);
    SplineData sp;
    sp.degree = 1;
    sp.controlPoints = {{0, 0}, {1, 0}};
    sp.knots = {0, 0, 1, 1};
    sp.weights = {1, 1};
    const auto id = s.addSpline(sp, EntityStyle{});
    // Writes into the record directly, past addSpline, so that the check made while writing is the
    // one that meets the negative weight.
    s.paths.back().spline->weights[0] = -1;  // damaged in memory
    try {
        // Asking for the size alone has to throw; returning any number reaches FAIL.
        recordBodyBytes(s, id);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid persistent NURBS spline");
    }
}

// A text keeps the codes it was written with, and the file says so. An older file held what its texts read:
// such a paragraph text is taken as written with its code characters escaped, so it reads and draws as before
// and goes out to DXF as a text that reads the same; an older single-line text is taken as it is.
TEST(EntityRecordsTest, OlderFilesHeldTheirTextsDecoded) {
    GeometryStore src;
    const auto coded = src.addText({0, 0}, "{\\C1;red} %%uTITLE%%u 45%%d", 2, 0, EntityStyle{}, "", true, 7, 3);
    const auto plainParagraph = src.addText({0, 0}, "C:\\plans\\{x} 50%%d", 2, 0, EntityStyle{}, "", true, 7, 3);
    const auto plainLine = src.addText({0, 0}, "C:\\plans\\{x} 50%", 2, 0, EntityStyle{}, "", false);
    GeometryStore back;
    ASSERT_EQ(readBody(back, EntityType::Text, 1, bodyOf(src, coded)), "");
    EXPECT_EQ(back.text(1)->text, "{\\C1;red} %%uTITLE%%u 45%%d");
    // The same bodies as an older writer wrote them: the flag clear.
    const auto older = [&](std::uint64_t id) {
        std::string body = bodyOf(src, id);
        // The flag is the third byte of the 24-byte tail, so it lies 22 bytes before the end
        // whatever the lengths of the text and the font name.
        body[body.size() - 22] = '\0';
        return body;
    };
    ASSERT_EQ(readBody(back, EntityType::Text, 2, older(plainParagraph)), "");
    // Each backslash is doubled, each brace gets a backslash before it, and an empty group splits
    // the two percent signs so that they no longer begin a code. The next check decodes this back
    // to the characters the older file held.
    EXPECT_EQ(back.text(2)->text, "C:\\\\plans\\\\\\{x\\} 50%{}%d");
    EXPECT_EQ(cadTextContent(back.text(2)->text, true), "C:\\plans\\{x} 50%%d");
    // A single-line text goes through without escapes, backslash and braces included.
    ASSERT_EQ(readBody(back, EntityType::Text, 3, older(plainLine)), "");
    EXPECT_EQ(back.text(3)->text, "C:\\plans\\{x} 50%");
}

}  // namespace
}  // namespace ov
