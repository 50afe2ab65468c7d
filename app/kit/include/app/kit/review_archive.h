#pragma once
// The review archive of a drawing: one folder holding the PNG snapshots of revision clouds, a CSV manifest
// with one row per capture and a static gallery page. The archive object is only a root path; every
// operation reads the folder afresh. Files are replaced whole by rename from a ".tmp" sibling, and the
// manifest only ever grows. Failures return false (0, empty) with one message in the optional error text,
// which success leaves alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

// One capture, as a manifest row holds it.
struct ReviewCaptureRecord {
    std::uint64_t captureId = 0;  // from 1, handed out by nextCaptureId
    std::int64_t utcTime = 0;     // seconds since 1970-01-01 UTC
    std::uint64_t entityId = 0;
    Aabb2 bounds;  // world box of the entity
    std::uint32_t widthPx = 0;
    std::uint32_t heightPx = 0;
    std::uint64_t geometryRevision = 0;  // 0 when the manifest has no such column
    std::string sourceDrawing;           // file name of the drawing ("Untitled" when unsaved)
    std::string image;                   // file name relative to the root

    // Numbers and a box a row can stand for; pixel sizes and the drawing name are not checked.
    bool valid() const { return captureId != 0 && entityId != 0 && !bounds.empty() && !image.empty(); }
    bool operator==(const ReviewCaptureRecord&) const = default;
};

// How far a folder and its manifest agree.
struct ReviewAuditReport {
    std::uint64_t records = 0;        // valid rows, duplicates included
    std::uint64_t images = 0;         // image files in the root
    std::uint64_t invalidRows = 0;    // refused rows (1 when the header lacks a column)
    std::uint64_t duplicateIds = 0;   // valid rows repeating an earlier row's capture number
    std::uint64_t missingImages = 0;  // rows whose image is absent, empty or not a readable PNG
    std::uint64_t orphanImages = 0;   // images no row names
};

class ReviewArchive {
public:
    explicit ReviewArchive(std::filesystem::path root) : root_(std::move(root)) {}
    void setRoot(std::filesystem::path root) { root_ = std::move(root); }
    const std::filesystem::path& root() const { return root_; }

    std::filesystem::path manifestPath() const { return root_ / "manifest.csv"; }
    std::filesystem::path indexPath() const { return root_ / "index.html"; }

    // The root folder exists afterwards (missing parents made too).
    bool ensure(std::string* error = nullptr) const;
    // The valid manifest rows in file order; invalid rows are skipped and counted in the error text.
    std::vector<ReviewCaptureRecord> records(std::string* error = nullptr) const;
    // One above the largest number used by a row or by an image name's "_cap" digits; 0 on failure.
    std::uint64_t nextCaptureId(std::string* error = nullptr) const;
    // rev_YYYYMMDD_HHMMSS_cap<6+ digits>_entity<id>.png, in UTC.
    static std::string makeImageFilename(std::uint64_t captureId, std::uint64_t entityId, std::int64_t utcTime);
    // Adds the row of a capture whose image is already in the root, then rebuilds the gallery. False after
    // the row was stored means only the gallery is stale.
    bool append(const ReviewCaptureRecord& record, std::string* error = nullptr) const;
    // Rewrites index.html from the manifest and the images in the root.
    bool rebuildIndex(std::string* error = nullptr) const;
    // Counts rows, images, invalid rows, duplicates, missing and orphan images; repair rebuilds the gallery.
    ReviewAuditReport audit(bool repair, std::string* error = nullptr) const;
    // Moves the captures of another archive folder in under fresh numbers and keeps its stray images as
    // "recovered_<name>"; removeSource then deletes what was merged from the source, and the source folder
    // when nothing else is left in it. Another spelling of this very folder merges nothing.
    bool mergeFrom(const std::filesystem::path& sourceRoot, bool removeSource, std::string* error = nullptr) const;

private:
    enum class AppendOutcome { Refused, StoredGalleryStale, Done };
    // A merge adds many rows and rebuilds the gallery once at its end.
    AppendOutcome appendRow(const ReviewCaptureRecord& record, std::string* error, bool rebuildGallery) const;

    std::filesystem::path root_;
};

// The file formats of the archive, shared by its operations, its tests and its fuzzer.
namespace review_archive {

struct ManifestContents {
    std::vector<ReviewCaptureRecord> records;  // valid rows in file order, duplicates included
    std::uint64_t invalidRows = 0;
    std::uint64_t duplicateIds = 0;
    bool hasRevisionColumn = false;
};

// The manifest's bytes as read: header first, then rows; an empty text reads as empty.
ManifestContents parseManifest(std::string_view text);
// The manifest file; one that cannot be opened reads as empty.
ManifestContents loadManifest(const std::filesystem::path& path);

// One CSV line split into fields (a quote opens a quoted run only at a field's start).
std::vector<std::string> parseCsvLine(std::string_view line);
// A text field quoted when it holds a comma, quote, CR or LF.
std::string csvField(std::string_view text);
// One manifest row with its line feed; withRevision adds the twelfth column. Carriage returns and line
// feeds in the drawing name are written as blanks, so the row stays one line.
std::string manifestRow(const ReviewCaptureRecord& record, bool withRevision);
inline constexpr std::string_view kManifestHeader =
    "capture_id,utc_time,source_drawing,entity_id,min_x,min_y,max_x,max_y,width_px,height_px,image,"
    "geometry_revision";

std::optional<std::uint64_t> parseUnsigned64(std::string_view text);
std::optional<std::uint32_t> parseUnsigned32(std::string_view text);
// Finite numbers only, read in the C locale (hexadecimal forms included) from the whole field.
std::optional<double> parseDouble(std::string_view text);
// YYYY-MM-DDTHH:MM:SSZ (not before 1970) or a signed count of seconds.
std::optional<std::int64_t> parseUtcTime(std::string_view text);
// The time as YYYY-MM-DDTHH:MM:SSZ; a time whose year lies outside 1970..9999 as its count of seconds,
// which reads back as written.
std::string isoUtc(std::int64_t utcTime);
// General notation with the given significant digits, trailing zeros dropped (17 round-trips a double).
std::string formatNumber(double value, int significantDigits);
std::string htmlEscape(std::string_view text);
// A file name for href and src: bytes outside letters, digits and "-._~" as %XX.
std::string linkName(std::string_view fileName);
// ".png", ".jpg", ".jpeg" or ".webp" as the last extension, ASCII case ignored.
bool imageExtension(const std::filesystem::path& name);
// A PNG whose signature, chunk CRCs, chunk order and zlib stream hold together; false for anything a
// decoder would refuse on those grounds.
bool pngIntact(const std::filesystem::path& path);

}  // namespace review_archive

}  // namespace ov
