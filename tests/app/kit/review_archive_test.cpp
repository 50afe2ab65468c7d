// The review archive: the manifest's text forms and what a damaged row reads as, capture numbers from rows
// and image names, appends to every kind of old manifest, the gallery page (checked by xmllint), the audit
// with damaged images, and merges that renumber, keep strays, refuse escapes and never merge a folder into
// itself.

#include "app/kit/review_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/kit/review_png.h"
#include "html_lint.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using ov::ReviewArchive;
using ov::ReviewCaptureRecord;
namespace ra = ov::review_archive;
using ov::testing::readWhole;

const std::string kHeader(ra::kManifestHeader);

std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        out.push_back(text.substr(start, feed - start));
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    return out;
}

// A real capture image of w × h pixels.
fs::path writePng(const fs::path& file, unsigned w = 4, unsigned h = 3) {
    fs::create_directories(file.parent_path());
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 37);
    std::string error;
    if (!ov::linux_ui::writeReviewPng(file, w, h, rgb, &error)) ADD_FAILURE() << error;
    return file;
}

ReviewCaptureRecord record(std::uint64_t id, std::uint64_t entity, const std::string& image) {
    ReviewCaptureRecord r;
    r.captureId = id;
    r.utcTime = 1772719629;  // 2026-03-05T14:07:09Z
    r.entityId = entity;
    r.bounds = {-1.5, 2.0, 12.25, 40.0};
    r.widthPx = 64;
    r.heightPx = 48;
    r.geometryRevision = 9;
    r.sourceDrawing = "plan.ovbin";
    r.image = image;
    return r;
}

// Appends a capture with its image; the image name is the archive's own.
ReviewCaptureRecord capture(const ReviewArchive& archive, std::uint64_t entity, std::int64_t time = 1772719629) {
    std::string error;
    ReviewCaptureRecord r = record(archive.nextCaptureId(&error), entity, "");
    r.utcTime = time;
    r.image = ReviewArchive::makeImageFilename(r.captureId, entity, time);
    writePng(archive.root() / r.image);
    EXPECT_TRUE(archive.append(r, &error)) << error;
    return r;
}

TEST(ReviewArchiveFormats, NamesTimesNumbersAndCsvFields) {
    EXPECT_EQ(ReviewArchive::makeImageFilename(42, 1017, 1772719629), "rev_20260305_140709_cap000042_entity1017.png");
    EXPECT_EQ(ReviewArchive::makeImageFilename(1234567, 5, 0), "rev_19700101_000000_cap1234567_entity5.png");
    EXPECT_EQ(ra::isoUtc(1772719629), "2026-03-05T14:07:09Z");
    EXPECT_EQ(ra::isoUtc(951782400), "2000-02-29T00:00:00Z");
    // Times the four-digit form cannot carry stay counts of seconds, which read back as written.
    EXPECT_EQ(ra::isoUtc(-5), "-5");
    EXPECT_EQ(ra::parseUtcTime(ra::isoUtc(-5)), -5);
    EXPECT_EQ(ra::parseUtcTime(ra::isoUtc(253402300800)), 253402300800);  // year 10000

    for (const auto& [value, text] :
         std::vector<std::pair<double, std::string>>{{12.5, "12.5"},
                                                     {0.1, "0.10000000000000001"},
                                                     {-3, "-3"},
                                                     {1e20, "1e+20"},
                                                     {1.0000000000000001e-05, "1.0000000000000001e-05"},
                                                     {1e16, "10000000000000000"}})
        EXPECT_EQ(ra::formatNumber(value, 17), text);
    EXPECT_EQ(ra::formatNumber(1234.56789, 8), "1234.5679");
    EXPECT_EQ(ra::formatNumber(0.000123456789, 8), "0.00012345679");
    EXPECT_EQ(ra::formatNumber(123456789.0, 8), "1.2345679e+08");

    EXPECT_EQ(ra::csvField("plain name"), "plain name");
    EXPECT_EQ(ra::csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(ra::csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(ra::csvField("cr\r"), "\"cr\r\"");
    using Fields = std::vector<std::string>;
    EXPECT_EQ(ra::parseCsvLine(""), Fields{""});
    EXPECT_EQ(ra::parseCsvLine("a,,b,"), (Fields{"a", "", "b", ""}));
    EXPECT_EQ(ra::parseCsvLine("\"a,\"\"b\"\"\",c"), (Fields{"a,\"b\"", "c"}));
    EXPECT_EQ(ra::parseCsvLine("\"ab\"cd\"e,f"), (Fields{"abcd\"e", "f"}));  // after the run: ordinary text
    EXPECT_EQ(ra::parseCsvLine("x\"y,z"), (Fields{"x\"y", "z"}));            // a quote inside: ordinary
    EXPECT_EQ(ra::parseCsvLine("\"open, to the end"), Fields{"open, to the end"});

    EXPECT_EQ(ra::parseUnsigned64("007"), 7u);
    EXPECT_EQ(ra::parseUnsigned64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    for (const char* bad : {"", "18446744073709551616", "+1", " 1", "1 ", "1e3", "-0"})
        EXPECT_FALSE(ra::parseUnsigned64(bad)) << bad;
    EXPECT_EQ(ra::parseUnsigned32("4294967295"), 4294967295u);
    EXPECT_FALSE(ra::parseUnsigned32("4294967296"));
    EXPECT_EQ(ra::parseDouble(" -2.5e1"), -25.0);
    EXPECT_EQ(ra::parseDouble("0x10"), 16.0);
    for (const char* bad : {"", "inf", "-INFINITY", "nan", "1e999", "1.5x", "1,5"})
        EXPECT_FALSE(ra::parseDouble(bad)) << bad;
    EXPECT_EQ(ra::parseUtcTime("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(ra::parseUtcTime("  2026-03-05t14:07:09z trailing"), 1772719629);
    EXPECT_EQ(ra::parseUtcTime("-5"), -5);
    for (const char* bad : {"1969-12-31T23:59:59Z", "2026-02-30T00:00:00Z", "2026-03-05 14:07:09Z",
                            "2026-03-05T24:00:00Z", "", "5s", "9223372036854775808"})
        EXPECT_FALSE(ra::parseUtcTime(bad)) << bad;

    EXPECT_EQ(ra::htmlEscape("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
    EXPECT_EQ(ra::linkName("rev_20260305_140709_cap000042_entity1017.png"),
              "rev_20260305_140709_cap000042_entity1017.png");
    EXPECT_EQ(ra::linkName("my shot\":é.png"), "my%20shot%22%3A%C3%A9.png");
    for (const char* image : {"a.png", "B.PNG", "c.Jpg", "d.jpeg", "e.webp"}) EXPECT_TRUE(ra::imageExtension(image));
    for (const char* other : {"a.png.tmp", "b.gif", "pngfile", "manifest.csv"}) EXPECT_FALSE(ra::imageExtension(other));
}

TEST(ReviewArchiveFormats, EveryDamagedRowIsCountedAndSkipped) {
    const std::string good = "3,2026-03-05T14:07:09Z,plan.ovbin,17,0,0,10,5,64,48,a.png,4";
    struct Case {
        std::string row;
        bool valid;
    };
    const std::vector<Case> cases{
        {good, true},
        {"0,2026-03-05T14:07:09Z,plan,17,0,0,10,5,64,48,a.png,4", false},   // capture 0
        {"3,2026-03-05T14:07:09Z,plan,0,0,0,10,5,64,48,a.png,4", false},    // entity 0
        {"3,2026-03-05T14:07:09Z,plan,17,11,0,10,5,64,48,a.png,4", false},  // inverted box
        {"3,2026-03-05T14:07:09Z,plan,17,0,0,10,5,64,48,,4", false},        // no image
        {"3,2026-03-05T14:07:09Z,plan,1x7,0,0,10,5,64,48,a.png,4", false},  // a letter in a number
        {"3,2026-03-05T14:07:09Z,plan,17,0,0,inf,5,64,48,a.png,4", false},
        {"3,2026-03-05T14:07:09Z,plan,17,0,0,10,5,64,4294967296,a.png,4", false},
        {"3,1969-12-31T23:59:59Z,plan,17,0,0,10,5,64,48,a.png,4", false},
        {"3,-5,plan,17,0,0,10,5,64,48,a.png,", true},        // empty revision reads as 0
        {"3,2026-03-05T14:07:09Z,plan,17,0,0,10,5", false},  // short row: empty fields
        {"3,2026-03-05T14:07:09Z,plan,17,0,0,10,5,64,48,a.png,4,extra,fields", true},
    };
    for (const Case& c : cases) {
        const ra::ManifestContents m = ra::parseManifest(kHeader + "\r\n" + c.row + "\r\n");
        EXPECT_EQ(m.records.size(), c.valid ? 1u : 0u) << c.row;
        EXPECT_EQ(m.invalidRows, c.valid ? 0u : 1u) << c.row;
    }
    const ra::ManifestContents m = ra::parseManifest(kHeader + "\n" + good + "\n\n" + good + "\n");
    ASSERT_EQ(m.records.size(), 2u);
    EXPECT_EQ(m.duplicateIds, 1u);
    EXPECT_TRUE(m.hasRevisionColumn);
    EXPECT_EQ(m.records[0].bounds.maxX, 10.0);
    EXPECT_EQ(m.records[0].geometryRevision, 4u);
    EXPECT_EQ(m.records[0].utcTime, 1772719629);

    // Columns are found by name, in any order; an absent revision column reads as 0.
    const ra::ManifestContents shuffled = ra::parseManifest(
        "image,capture_id,utc_time,source_drawing,entity_id,min_x,min_y,max_x,max_y,width_px,height_px\nb.png,8,1,s,2,"
        "0,"
        "0,1,1,3,4");
    ASSERT_EQ(shuffled.records.size(), 1u);
    EXPECT_FALSE(shuffled.hasRevisionColumn);
    EXPECT_EQ(shuffled.records[0].image, "b.png");
    EXPECT_EQ(shuffled.records[0].geometryRevision, 0u);

    // A header without one of the eleven columns, or an empty first line: nothing, one invalid row.
    EXPECT_EQ(ra::parseManifest("capture_id,utc_time\n" + good + "\n").invalidRows, 1u);
    EXPECT_EQ(ra::parseManifest("\n" + kHeader + "\n" + good + "\n").records.size(), 0u);
    EXPECT_EQ(ra::parseManifest("\n").invalidRows, 1u);
    EXPECT_EQ(ra::parseManifest("").invalidRows, 0u);
}

TEST(ReviewArchive, AppendsToEveryKindOfOldManifest) {
    ov::testing::TempDir dir{"review-archive"};
    const ReviewArchive archive(dir / "plan.reviews");
    std::string error;
    EXPECT_EQ(archive.nextCaptureId(&error), 1u);
    EXPECT_TRUE(fs::is_directory(archive.root()));

    // A new manifest: the twelve-column header and a twelve-field row; no temporary file stays.
    const ReviewCaptureRecord first = capture(archive, 1017);
    EXPECT_EQ(first.captureId, 1u);
    std::vector<std::string> rows = lines(readWhole(archive.manifestPath()));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], kHeader);
    EXPECT_EQ(rows[1], "1,2026-03-05T14:07:09Z,plan.ovbin,1017,-1.5,2,12.25,40,64,48," + first.image + ",9");
    EXPECT_EQ(archive.records(&error), std::vector<ReviewCaptureRecord>{first});
    EXPECT_EQ(error, "");
    EXPECT_EQ(folderNames(archive.root()), (std::vector<std::string>{"index.html", "manifest.csv", first.image}));

    // Names with a comma or a quote round-trip; a line break would split the row, so it becomes a blank.
    ReviewCaptureRecord odd = record(2, 5, first.image);
    odd.sourceDrawing = "site, \"north\".ovbin";
    ASSERT_TRUE(archive.append(odd, &error)) << error;
    ReviewCaptureRecord broken = record(3, 5, first.image);
    broken.sourceDrawing = "two\r\nlines\n.ovbin";
    ASSERT_TRUE(archive.append(broken, &error)) << error;
    const std::vector<ReviewCaptureRecord> back = archive.records(&error);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].sourceDrawing, "site, \"north\".ovbin");
    EXPECT_EQ(back[2].sourceDrawing, "two  lines .ovbin");
    EXPECT_EQ(error, "");

    // An eleven-column manifest without a final line feed keeps its form.
    const ReviewArchive old(dir / "old.reviews");
    writePng(dir / "old.reviews" / "a.png");
    const std::string eleven =
        "capture_id,utc_time,source_drawing,entity_id,min_x,min_y,max_x,max_y,width_px,height_px,image\n"
        "4,2020-01-01T00:00:00Z,old,3,0,0,1,1,2,2,a.png";
    dir.file("old.reviews/manifest.csv", eleven);
    ASSERT_TRUE(old.append(record(5, 6, "a.png"), &error)) << error;
    rows = lines(readWhole(old.manifestPath()));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "4,2020-01-01T00:00:00Z,old,3,0,0,1,1,2,2,a.png");
    EXPECT_EQ(ra::parseCsvLine(rows[2]).size(), 11u);
    EXPECT_EQ(old.records(&error).back().geometryRevision, 0u);

    // A 0-byte manifest reads as empty and gets the full header.
    dir.file("zero.reviews/manifest.csv", "");
    writePng(dir / "zero.reviews" / "z.png");
    const ReviewArchive zero(dir / "zero.reviews");
    EXPECT_TRUE(zero.records(&error).empty());
    EXPECT_EQ(error, "");
    ASSERT_TRUE(zero.append(record(1, 1, "z.png"), &error));
    rows = lines(readWhole(zero.manifestPath()));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], kHeader);
    EXPECT_EQ(ra::parseCsvLine(rows[1]).size(), 12u);
}

TEST(ReviewArchive, RefusalsLeaveTheManifestAsItWas) {
    ov::testing::TempDir dir{"review-archive"};
    const ReviewArchive archive(dir / "a.reviews");
    const ReviewCaptureRecord first = capture(archive, 3);
    const std::string before = readWhole(archive.manifestPath());
    dir.file("a.reviews/empty.png", "");
    struct Refusal {
        ReviewCaptureRecord r;
        std::string message;
    };
    ReviewCaptureRecord inverted = record(2, 3, first.image);
    inverted.bounds = {5, 0, 4, 1};
    for (const Refusal& c : std::vector<Refusal>{{record(0, 3, first.image), "invalid review capture record"},
                                                 {record(2, 0, first.image), "invalid review capture record"},
                                                 {inverted, "invalid review capture record"},
                                                 {record(2, 3, ""), "invalid review capture record"},
                                                 {record(2, 3, "gone.png"), "review capture image is missing"},
                                                 {record(2, 3, "."), "review capture image is missing"},
                                                 {record(2, 3, "empty.png"), "review capture image is empty"}}) {
        std::string error;
        EXPECT_FALSE(archive.append(c.r, &error));
        EXPECT_EQ(error, c.message);
    }
    EXPECT_EQ(readWhole(archive.manifestPath()), before);

    std::string error;
    EXPECT_FALSE(ReviewArchive("").ensure(&error));
    EXPECT_EQ(error, "review archive root is empty");
    dir.file("file.reviews", "not a folder");
    error.clear();
    EXPECT_EQ(ReviewArchive(dir / "file.reviews").nextCaptureId(&error), 0u);
    EXPECT_EQ(error.rfind("could not create review archive directory: ", 0), 0u) << error;

    // A manifest that cannot be read is never replaced by one without its rows.
    const ReviewArchive blocked(dir / "b.reviews");
    fs::create_directories(blocked.manifestPath());
    writePng(blocked.root() / "x.png");
    error.clear();
    EXPECT_FALSE(blocked.append(record(1, 1, "x.png"), &error));
    EXPECT_EQ(error, "could not read review manifest");
    EXPECT_TRUE(fs::is_directory(blocked.manifestPath()));
    // A rename that cannot replace its target keeps the target (here an empty folder in the gallery's place)
    // and removes the temporary file; the row itself is stored.
    fs::remove(blocked.manifestPath());
    fs::create_directories(blocked.indexPath());
    error.clear();
    EXPECT_FALSE(blocked.append(record(1, 1, "x.png"), &error));
    EXPECT_EQ(error, "cannot replace something that is not a regular file");
    EXPECT_TRUE(fs::is_directory(blocked.indexPath()));
    EXPECT_EQ(blocked.records(&error).size(), 1u);
    EXPECT_EQ(folderNames(blocked.root()), (std::vector<std::string>{"index.html", "manifest.csv", "x.png"}));
}

TEST(ReviewArchive, CaptureNumbersCountRowsAndImageNames) {
    ov::testing::TempDir dir{"review-archive"};
    const ReviewArchive archive(dir / "n.reviews");
    std::string error;
    writePng(archive.root() / "a_capital.png");  // "_cap" then a letter: no number
    EXPECT_EQ(archive.nextCaptureId(&error), 1u);
    writePng(archive.root() / "rev_x_cap12_entity3.png");
    writePng(archive.root() / "recovered_rev_20260101_000000_cap000030x_cap99_entity9.JPG");  // first "_cap" counts
    writePng(archive.root() / "rev_cap99999999999999999999_entity1.png");                     // too long: ignored
    fs::create_directories(archive.root() / "rev_cap500_entity1.png");                        // a folder: ignored
    dir.file("n.reviews/rev_cap400_entity1.txt", "");                                         // not an image
    EXPECT_EQ(archive.nextCaptureId(&error), 31u);
    dir.file("n.reviews/manifest.csv", kHeader + "\n40,0,s,1,0,0,1,1,1,1,gone.png,0\nzz,0,s,1,0,0,1,1,1,1,x.png,0\n");
    EXPECT_EQ(archive.nextCaptureId(&error), 41u);
    EXPECT_EQ(error, "");
    EXPECT_EQ(archive.records(&error).size(), 1u);
    EXPECT_EQ(error, "review manifest contains 1 invalid row(s)");

    dir.file("n.reviews/manifest.csv", kHeader + "\n18446744073709551615,0,s,1,0,0,1,1,1,1,gone.png,0\n");
    error.clear();
    EXPECT_EQ(archive.nextCaptureId(&error), 0u);
    EXPECT_EQ(error, "review capture id space exhausted");
}

TEST(ReviewGallery, CardsNewestFirstThenStraysThenMissingRows) {
    ov::testing::TempDir dir{"review-gallery"};
    const ReviewArchive archive(dir / "g.reviews");
    std::string error;
    ASSERT_TRUE(archive.rebuildIndex(&error)) << error;
    EXPECT_NE(readWhole(archive.indexPath())
                  .find("<header><b>Orvaline Review Archive</b> · 0 record(s) · 0 image(s)</header><main></main>"),
              std::string::npos);

    const ReviewCaptureRecord a = capture(archive, 11, 1772719629);
    const ReviewCaptureRecord b = capture(archive, 12, 1772719700);
    ReviewCaptureRecord c = record(3, 13, ReviewArchive::makeImageFilename(3, 13, 1772719800));
    c.utcTime = 1772719800;
    c.sourceDrawing = "<b>&'\"";
    c.bounds = {1234.56789, 0.000123456789, 5000, 1};
    writePng(archive.root() / c.image);
    ASSERT_TRUE(archive.append(c, &error)) << error;
    // A second row naming an image already shown, a row whose image is gone, and two strays.
    ASSERT_TRUE(archive.append(record(4, 14, a.image), &error));
    writePng(archive.root() / "gone.png");
    ReviewCaptureRecord gone = record(5, 15, "gone.png");
    ASSERT_TRUE(archive.append(gone, &error));
    fs::remove(archive.root() / "gone.png");
    writePng(archive.root() / "photo.jpg");
    writePng(archive.root() / "recovered_rev_20260101_000000_cap000007_entity9.png");
    writePng(archive.root() / "my shot's:1.png");
    ASSERT_TRUE(archive.rebuildIndex(&error)) << error;

    const std::string page = readWhole(archive.indexPath());
    EXPECT_EQ(page.find('\n'), std::string::npos);
    EXPECT_EQ(htmlProblems(archive.indexPath()), "");
    EXPECT_EQ(page.rfind("<!doctype html><html><head><meta charset=\"utf-8\">", 0), 0u);
    EXPECT_NE(page.find("<title>Orvaline Review Archive</title><style>body{margin:0;background:#232323;"),
              std::string::npos);
    EXPECT_NE(page.find("· 5 record(s) · 6 image(s)</header>"), std::string::npos);
    auto at = [&page](const std::string& piece) {
        const std::size_t p = page.find(piece);
        EXPECT_NE(p, std::string::npos) << piece;
        return p;
    };
    // Descending names: rev_ captures newest first, then recovered_, photo, my shot.
    const std::size_t cardC = at("<a href=\"" + c.image + "\"><img loading=\"lazy\" src=\"" + c.image + "\"></a>");
    const std::size_t cardB = at("<a href=\"" + b.image + "\">");
    const std::size_t cardA = at("<a href=\"" + a.image + "\">");
    const std::size_t recovered = at("recovered_rev_20260101_000000_cap000007_entity9.png\">");
    const std::size_t photo = at("<a href=\"photo.jpg\">");
    const std::size_t shot =
        at("<a href=\"my%20shot%27s%3A1.png\"><img loading=\"lazy\" src=\"my%20shot%27s%3A1.png\">");
    const std::size_t missing = at("<figure class=\"missing\"><figcaption><b>Missing snapshot for capture #5</b>");
    EXPECT_TRUE(cardC < cardB && cardB < cardA && cardA < recovered && recovered < photo && photo < shot &&
                shot < missing);
    at("<b>Capture #3</b><div class=\"meta\">2026-03-05T14:10:00Z · entity 13 · rev 9<br>&lt;b&gt;&amp;&#39;&quot;<br>"
       "[1234.5679, 0.00012345679] → [5000, 1] · 64×48 px</div>");
    at("<b>Capture #1</b>");  // the first row naming a.image, not row 4
    EXPECT_EQ(page.find("Capture #4"), std::string::npos);
    at("<span class=\"orphan\"><b>Unindexed recovered image</b></span><div class=\"meta\">my shot&#39;s:1.png</div>");
    at("<div class=\"meta\">gone.png<br>2026-03-05T14:07:09Z · entity 15 · plan.ovbin</div></figcaption></figure>"
       "</main></body></html>");
    EXPECT_EQ(page.find("manifest warnings"), std::string::npos);
    EXPECT_EQ(page.find("Missing snapshot for capture #4"), std::string::npos);
}

// Flips one byte of the file at offset (from the end when negative).
void flipByte(const fs::path& file, long offset) {
    std::string bytes = readWhole(file);
    const std::size_t at = offset < 0 ? bytes.size() + offset : static_cast<std::size_t>(offset);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Rewrites the CRC of the chunk that starts at offset, so only what is inside the chunk is damaged.
void fixChunkCrc(const fs::path& file, std::size_t chunk) {
    std::string bytes = readWhole(file);
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t length = (u(chunk) << 24) | (u(chunk + 1) << 16) | (u(chunk + 2) << 8) | u(chunk + 3);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data() + chunk + 4), static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) bytes[chunk + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ReviewAudit, DamagedImagesCountMissingAndDamagedRowsWarn) {
    ov::testing::TempDir dir{"review-audit"};
    const ReviewArchive archive(dir / "x.reviews");
    std::string error;
    writePng(archive.root() / "one.png");
    writePng(archive.root() / "two.png");
    ov::ReviewAuditReport report = archive.audit(false, &error);
    EXPECT_EQ(report.records, 0u);
    EXPECT_EQ(report.images, 2u);
    EXPECT_EQ(report.orphanImages, 2u);
    EXPECT_EQ(report.missingImages, 0u);
    EXPECT_FALSE(fs::exists(archive.indexPath()));
    fs::remove(archive.root() / "one.png");
    fs::remove(archive.root() / "two.png");

    // Eight captures; seven of them damaged in a different way each.
    std::vector<ReviewCaptureRecord> shots;
    for (int i = 0; i < 8; ++i) shots.push_back(capture(archive, 100 + i));
    const auto file = [&](int i) { return archive.root() / shots[static_cast<std::size_t>(i)].image; };
    EXPECT_EQ(archive.audit(true, &error).missingImages, 0u);
    flipByte(file(1), 1);   // the signature
    flipByte(file(2), 20);  // inside IHDR: its CRC fails
    flipByte(file(3), -2);  // IEND's CRC
    flipByte(file(4), 42);  // the zlib stream, its CRC made to match again
    fixChunkCrc(file(4), 33);
    fs::resize_file(file(5), fs::file_size(file(5)) - 12);  // cut before IEND
    fs::resize_file(file(6), 0);
    fs::remove(file(7));
    fs::create_directory(file(7));  // a folder in place of the image
    report = archive.audit(true, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(report.records, 8u);
    EXPECT_EQ(report.missingImages, 7u);
    EXPECT_EQ(report.images, 7u);  // the folder is no image
    EXPECT_EQ(report.orphanImages, 0u);
    const std::string check = ov::testing::runTool({"pngcheck", file(4).string()}, {});
    EXPECT_EQ(check.find("OK:"), std::string::npos) << check;

    // A letter in a number: the row is refused, counted, and the page says so.
    std::string manifest = readWhole(archive.manifestPath());
    const std::size_t row = manifest.find("\n3,");
    manifest[row + 1] = 'x';
    std::ofstream(archive.manifestPath(), std::ios::binary | std::ios::trunc) << manifest;
    report = archive.audit(true, &error);
    EXPECT_EQ(report.records, 7u);
    EXPECT_EQ(report.invalidRows, 1u);
    EXPECT_EQ(report.orphanImages, 1u);
    EXPECT_NE(readWhole(archive.indexPath()).find(" image(s) · manifest warnings</header>"), std::string::npos);

    // Two rows with one number, and a row pointing outside the folder at a real image.
    writePng(dir / "outside.png");
    const ReviewCaptureRecord twin = record(shots[0].captureId, 5, shots[0].image);
    ASSERT_TRUE(archive.append(twin, &error));
    ASSERT_TRUE(archive.append(record(50, 5, "../outside.png"), &error));
    report = archive.audit(false, &error);
    EXPECT_EQ(report.duplicateIds, 1u);
    EXPECT_EQ(report.missingImages, 7u);  // six damaged, and the one outside is not the archive's
}

// The source folder of a merge: two captures of entities 21 and 22 and a stray photo.
ReviewArchive mergeSource(const fs::path& root) {
    const ReviewArchive source(root);
    capture(source, 21, 1772719629);
    capture(source, 22, 1772719700);
    writePng(root / "photo.jpg");
    return source;
}

TEST(ReviewMerge, RenumbersAfterTheHighestAndKeepsStrays) {
    ov::testing::TempDir dir{"review-merge"};
    const ReviewArchive target(dir / "new.reviews");
    std::string error;
    for (int i = 0; i < 5; ++i) capture(target, 1 + i);
    writePng(target.root() / "recovered_photo.jpg");
    // The name the seventh capture would get is taken already (by no image): that number is skipped.
    fs::create_directory(target.root() / ReviewArchive::makeImageFilename(7, 22, 1772719700));
    const ReviewArchive source = mergeSource(dir / "old.reviews");
    dir.file("old.reviews/notes.txt", "kept");
    const std::vector<ReviewCaptureRecord> before = source.records(&error);
    const std::string bytes[2] = {readWhole(source.root() / before[0].image),
                                  readWhole(source.root() / before[1].image)};

    ASSERT_TRUE(target.mergeFrom(source.root(), true, &error)) << error;
    const std::vector<ReviewCaptureRecord> rows = target.records(&error);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[5].captureId, 6u);
    EXPECT_EQ(rows[5].image, "rev_20260305_140709_cap000006_entity21.png");
    EXPECT_EQ(rows[6].captureId, 8u);
    EXPECT_EQ(rows[6].image, "rev_20260305_140820_cap000008_entity22.png");
    // Everything but the number and the image name stays.
    for (int i = 0; i < 2; ++i) {
        ReviewCaptureRecord expected = before[static_cast<std::size_t>(i)];
        expected.captureId = rows[5 + i].captureId;
        expected.image = rows[5 + i].image;
        EXPECT_EQ(rows[5 + i], expected);
        EXPECT_EQ(readWhole(target.root() / rows[5 + i].image), bytes[i]);  // copied whole
    }
    EXPECT_TRUE(fs::exists(target.root() / "recovered_1_photo.jpg"));
    EXPECT_NE(readWhole(target.indexPath()).find("recovered_1_photo.jpg"), std::string::npos);
    EXPECT_EQ(target.audit(false, &error).missingImages, 0u);
    // The merged files went; the file the archive does not own stays, and so does its folder.
    EXPECT_EQ(folderNames(source.root()), std::vector<std::string>{"notes.txt"});

    // With nothing else in it the source folder goes too.
    const ReviewArchive second = mergeSource(dir / "second.reviews");
    ASSERT_TRUE(target.mergeFrom(second.root(), true, &error)) << error;
    EXPECT_FALSE(fs::exists(second.root()));
    EXPECT_EQ(target.records(&error).back().captureId, 10u);
    EXPECT_TRUE(fs::exists(target.root() / "recovered_2_photo.jpg"));

    // Without removeSource the source stays whole.
    const ReviewArchive third = mergeSource(dir / "third.reviews");
    const std::vector<std::string> thirdFiles = folderNames(third.root());
    ASSERT_TRUE(target.mergeFrom(third.root(), false, &error)) << error;
    EXPECT_EQ(folderNames(third.root()), thirdFiles);
}

TEST(ReviewMerge, BadRowsAreDroppedAndAnUnreadableSourceCopiesNothing) {
    ov::testing::TempDir dir{"review-merge"};
    const ReviewArchive target(dir / "t.reviews");
    std::string error;
    writePng(dir / "secret.png");
    writePng(dir / "s.reviews" / "ok.png");
    dir.file("s.reviews/manifest.csv", kHeader + "\n1,0,s,1,0,0,1,1,1,1,../secret.png,0\n2,0,s,2,0,0,1,1,1,1," +
                                           (dir / "secret.png").string() + ",0\n3,0,s,3,0,0,1,1,1,1,gone.png,0\n" +
                                           "4,0,s,4,0,0,1,1,1,1,ok.png,0\n");
    // A link that leads nowhere holds the first name: it is no image, but its name is taken.
    const std::string dangling = ReviewArchive::makeImageFilename(1, 4, 0);
    fs::create_directories(target.root());
    fs::create_symlink(dir / "nowhere.png", target.root() / dangling);
    ASSERT_TRUE(target.mergeFrom(dir / "s.reviews", false, &error)) << error;
    const std::vector<ReviewCaptureRecord> rows = target.records(&error);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].entityId, 4u);
    EXPECT_EQ(rows[0].captureId, 2u);
    EXPECT_EQ(folderNames(target.root()),
              (std::vector<std::string>{"index.html", "manifest.csv", dangling, rows[0].image}));

    writePng(dir / "h.reviews" / "a.png");
    dir.file("h.reviews/manifest.csv", "capture_id,image\n1,a.png\n");
    const ReviewArchive fresh(dir / "f.reviews");
    EXPECT_FALSE(fresh.mergeFrom(dir / "h.reviews", true, &error));
    EXPECT_EQ(error, "could not read source review archive: review manifest contains 1 invalid row(s)");
    EXPECT_EQ(folderNames(fresh.root()), std::vector<std::string>{});
    EXPECT_EQ(folderNames(dir / "h.reviews"), (std::vector<std::string>{"a.png", "manifest.csv"}));
}

// A link in the source named like a capture, by a row or as a stray, is no capture: the file it leads to is
// never copied into the new archive, and the link stays where it was.
TEST(ReviewMerge, LinksInTheSourceAreNeverFollowed) {
    ov::testing::TempDir dir{"review-merge"};
    dir.file("secret.png", "private bytes");
    const std::string linked = ReviewArchive::makeImageFilename(1, 4, 0);
    writePng(dir / "s.reviews" / "ok.png");
    dir.file("s.reviews/manifest.csv",
             kHeader + "\n1,0,s,1,0,0,1,1,1,1," + linked + ",0\n2,0,s,2,0,0,1,1,1,1,ok.png,0\n");
    fs::create_symlink(dir / "secret.png", dir / "s.reviews" / linked);
    fs::create_symlink(dir / "secret.png", dir / "s.reviews" / "stray.png");
    const ReviewArchive target(dir / "t.reviews");
    std::string error;
    ASSERT_TRUE(target.mergeFrom(dir / "s.reviews", true, &error)) << error;
    const std::vector<ReviewCaptureRecord> rows = target.records(&error);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].entityId, 2u);
    EXPECT_EQ(folderNames(target.root()), (std::vector<std::string>{"index.html", "manifest.csv", rows[0].image}));
    for (const std::string& name : folderNames(target.root()))
        EXPECT_EQ(readWhole(target.root() / name).find("private bytes"), std::string::npos) << name;
    EXPECT_EQ(folderNames(dir / "s.reviews"), (std::vector<std::string>{linked, "stray.png"}));
}

TEST(ReviewMerge, AnotherSpellingOfTheSameFolderKeepsEverything) {
    ov::testing::TempDir dir{"review-merge"};
    const ReviewArchive archive = mergeSource(dir / "plan.reviews");
    fs::create_directory_symlink(dir / "plan.reviews", dir / "linked.reviews");
    const std::vector<std::string> files = folderNames(archive.root());
    const std::string manifest = readWhole(archive.manifestPath());
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    std::string error;
    for (const fs::path& spelling : {fs::path("plan.reviews"), fs::path("./plan.reviews/"), dir / "linked.reviews",
                                     dir / "plan.reviews", fs::path(""), dir / "absent.reviews"}) {
        SCOPED_TRACE(spelling.string());
        EXPECT_TRUE(archive.mergeFrom(spelling, true, &error)) << error;
        EXPECT_EQ(folderNames(archive.root()), files);
        EXPECT_EQ(readWhole(archive.manifestPath()), manifest);
    }
    // The other way round: the archive spelled through the link, the source as it is.
    EXPECT_TRUE(ReviewArchive(dir / "linked.reviews").mergeFrom("plan.reviews", true, &error)) << error;
    EXPECT_EQ(folderNames(archive.root()), files);
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists(dir / "absent.reviews"));
}

}  // namespace
}  // namespace ov::app_test
