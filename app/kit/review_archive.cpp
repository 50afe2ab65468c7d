// The review archive: the manifest's CSV rows, capture numbers, appends, the gallery page, the audit and
// the merge of one archive folder into another.

#include "app/kit/review_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/compute/civil_time.h"
#include "core/document/orvagit_files.h"
#include "core/document/staged_file.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/number_text.h"

namespace fs = std::filesystem;

namespace ov {

namespace review_archive {

namespace {

// The highest capture number that fits. nextCaptureId refuses to go past it, because adding one
// would wrap to 0, and 0 is the value that reports failure there.
constexpr std::uint64_t kLastId = std::numeric_limits<std::uint64_t>::max();

// Compares against the ASCII range directly, so the result does not depend on the locale and a
// negative char is simply no digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Splits a count of seconds since 1970 into a date and a time of day in UTC. Division truncates
// toward zero, so times before 1970 need one day borrowed: for -1 the quotient is 0 and the
// remainder -1, which become day -1 and second 86399, that is 1969-12-31 23:59:59.
Civil civilFromSeconds(std::int64_t t) {
    std::int64_t days = t / 86400;
    std::int64_t rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const ov::compute::CivilDate date = ov::compute::civilFromDays(days);
    return {date.year,
            static_cast<unsigned>(date.month),
            static_cast<unsigned>(date.day),
            static_cast<unsigned>(rest / 3600),
            static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

// Keeps only the last two decimal digits, so 7 gives "07". The callers pass calendar parts, which
// stay below 100.
std::string twoDigits(unsigned v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

// Pads to at least four digits and puts the sign in front of the padding, so 87 gives "0087" and
// -5 gives "-0005". isoUtc only gets here for years 1970 to 9999; makeImageFilename passes
// whatever year the time has.
std::string yearText(std::int64_t year) {
    std::string digits = std::to_string(year < 0 ? -year : year);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return (year < 0 ? "-" : "") + digits;
}

}  // namespace

// Accepts plain decimal digits and nothing else: a sign, a blank, an empty text or a value above
// 64 bits gives no result. Leading zeros are fine, which is what lets nextCaptureId read "000042"
// out of a file name as 42.
std::optional<std::uint64_t> parseUnsigned64(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Parses at 64 bits first and then compares, so 4294967296 is refused instead of being cut down to
// 0.
std::optional<std::uint32_t> parseUnsigned32(std::string_view text) {
    const std::optional<std::uint64_t> v = parseUnsigned64(text);
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// Infinity and NaN are refused even where the number parser accepts them, so the bounds of a row
// read from the manifest are finite.
std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::optional<double> v = ov::parseCadNumber(std::string(text));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Reads both forms that isoUtc writes: the calendar form ending in Z, and a bare count of seconds,
// which may be negative. Text that does not pass as a calendar time falls through to the second
// form, and a text that is neither gives no result.
std::optional<std::int64_t> parseUtcTime(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::string_view s = text.substr(i);
    // Reads count digits starting at a fixed position. It does not check the length of s, so it
    // may run only after the size test that opens the condition below.
    auto number = [&s](std::size_t at, std::size_t count, unsigned& out) {
        out = 0;
        for (std::size_t k = at; k < at + count; ++k) {
            if (!isDigit(s[k])) return false;
            out = out * 10 + static_cast<unsigned>(s[k] - '0');
        }
        return true;
    };
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order of the tests matters: the size comes first so that the fixed positions exist, and
    // the ranges come last because they use the numbers read before them. The day is checked
    // against its own month, so 2023-02-29 fails. 1970-01-02T00:00:01Z gives 1 * 86400 + 1 =
    // 86401.
    if (s.size() >= 20 && number(0, 4, year) && s[4] == '-' && number(5, 2, month) && s[7] == '-' &&
        number(8, 2, day) && (s[10] == 'T' || s[10] == 't') && number(11, 2, hour) && s[13] == ':' &&
        number(14, 2, minute) && s[16] == ':' && number(17, 2, second) && (s[19] == 'Z' || s[19] == 'z') &&
        year >= 1970 && month >= 1 && month <= 12 && day >= 1 &&
        day <= static_cast<unsigned>(ov::compute::daysInMonth(year, static_cast<int>(month))) && hour < 24 &&
        minute < 60 && second < 60)
        return ov::compute::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    std::int64_t seconds = 0;
    // The number must fill the whole text, including any blanks in front, so a date that failed
    // above is not read as just its year.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return seconds;
}

std::string isoUtc(std::int64_t utcTime) {
    const Civil c = civilFromSeconds(utcTime);
    // Four year digits is all the reader takes; other times stay numbers so the row reads back.
    if (c.year < 1970 || c.year > 9999) return std::to_string(utcTime);
    return yearText(c.year) + "-" + twoDigits(c.month) + "-" + twoDigits(c.day) + "T" + twoDigits(c.hour) + ":" +
           twoDigits(c.minute) + ":" + twoDigits(c.second) + "Z";
}

// Writes the shortest of fixed or exponent form at the given precision, with a point as the
// decimal sign in every locale. Seventeen digits, as used for the manifest, bring a double back
// exactly; the gallery uses eight for reading. A precision too large for the buffer gives "0".
std::string formatNumber(double value, int significantDigits) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significantDigits);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

// Splits one line into fields in a single pass. Inside quotes a comma is text and a doubled quote
// stands for one, so "a""b",c gives a"b and c. There is one field more than there are separating
// commas, which means an empty line gives one empty field. A quote left open runs to the end of
// the line.
std::vector<std::string> parseCsvLine(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // True only until the first character of a field has been seen. A quote opens quoting just
    // there; later in an unquoted field, as in 5"x, it is kept as an ordinary character.
    bool atStart = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == ',') {
            fields.push_back(std::move(field));
            // A moved-from string has no promised contents, so it is cleared before the next field
            // is gathered in it.
            field.clear();
            atStart = true;
        } else if (c == '"' && atStart) {
            quoted = true;
            atStart = false;
        } else {
            field += c;
            atStart = false;
        }
    }
    // The last field has no comma after it and is added here, even when it is empty, so that a
    // trailing comma still counts as a column.
    fields.push_back(std::move(field));
    return fields;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside, so that parseCsvLine gets the same text back: a"b is written as "a""b".
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Writes the fields in the order of the required columns that parseManifest knows, with the
// revision last. appendRow decides withRevision from the header already in the file, so that a
// manifest without that column does not gain rows with one field too many.
std::string manifestRow(const ReviewCaptureRecord& r, bool withRevision) {
    std::string source = r.sourceDrawing;
    // parseManifest cuts the text at line feeds before it looks at quotes, so a line break in the
    // drawing's name would split the row in two even when quoted. It becomes a blank instead.
    std::replace_if(
        source.begin(), source.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    std::string row = std::to_string(r.captureId) + "," + csvField(isoUtc(r.utcTime)) + "," + csvField(source) + "," +
                      std::to_string(r.entityId) + "," + formatNumber(r.bounds.minX, 17) + "," +
                      formatNumber(r.bounds.minY, 17) + "," + formatNumber(r.bounds.maxX, 17) + "," +
                      formatNumber(r.bounds.maxY, 17) + "," + std::to_string(r.widthPx) + "," +
                      std::to_string(r.heightPx) + "," + csvField(r.image);
    if (withRevision) row += "," + std::to_string(r.geometryRevision);
    return row + "\n";
}

// Finds columns by their header names, so their order is free and unknown columns are passed over.
// A bad row is counted and skipped, and reading goes on with the next one. An empty text gives no
// records and no invalid rows.
ManifestContents parseManifest(std::string_view text) {
    ManifestContents out;
    // The position in this list is the number that field() takes further down, so the two must
    // change together. Slot 11 of column, one past this list, belongs to the optional revision.
    static constexpr std::array<std::string_view, 11> kRequired = {
        "capture_id", "utc_time", "source_drawing", "entity_id", "min_x", "min_y",
        "max_x",      "max_y",    "width_px",       "height_px", "image"};
    std::array<std::size_t, 12> column{};
    std::unordered_set<std::uint64_t> seen;
    bool header = true;
    std::size_t pos = 0;
    while (pos < text.size() || (header && !text.empty())) {
        const std::size_t feed = text.find('\n', pos);
        std::string_view line = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
        pos = feed == std::string_view::npos ? text.size() : feed + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (header) {
            header = false;
            const std::vector<std::string> names = parseCsvLine(line);
            std::unordered_map<std::string_view, std::size_t> at;
            // emplace keeps the first of two columns with the same name. The keys are views into
            // names, so the map may not outlive it; only the column numbers are carried out of
            // this block.
            for (std::size_t i = 0; i < names.size(); ++i) at.emplace(names[i], i);
            for (std::size_t i = 0; i < kRequired.size(); ++i) {
                const auto it = at.find(kRequired[i]);
                if (it == at.end()) {
                    // Without a required column no row can be read, so the whole manifest counts
                    // as one invalid row and returns no records. That is what tells callers a
                    // broken header from an empty archive.
                    out.invalidRows = 1;
                    return out;
                }
                column[i] = it->second;
            }
            const auto revision = at.find("geometry_revision");
            out.hasRevisionColumn = revision != at.end();
            if (out.hasRevisionColumn) column[11] = revision->second;
            continue;
        }
        if (line.empty()) continue;
        const std::vector<std::string> fields = parseCsvLine(line);
        // A row shorter than its header yields empty text for the absent columns. The number
        // parsers refuse that, so such a row turns invalid when a number is lacking. The views
        // point into fields and last only for this turn of the loop.
        auto field = [&](std::size_t i) -> std::string_view {
            return column[i] < fields.size() ? std::string_view(fields[column[i]]) : std::string_view();
        };
        ReviewCaptureRecord r;
        const auto id = parseUnsigned64(field(0));
        const auto time = parseUtcTime(field(1));
        const auto entity = parseUnsigned64(field(3));
        const auto minX = parseDouble(field(4));
        const auto minY = parseDouble(field(5));
        const auto maxX = parseDouble(field(6));
        const auto maxY = parseDouble(field(7));
        const auto width = parseUnsigned32(field(8));
        const auto height = parseUnsigned32(field(9));
        // A manifest without the revision column, or a row that leaves it empty, means revision 0.
        // A value that is there but cannot be parsed makes the row invalid.
        std::optional<std::uint64_t> revision = 0;
        if (out.hasRevisionColumn && !field(11).empty()) revision = parseUnsigned64(field(11));
        if (!id || !time || !entity || !minX || !minY || !maxX || !maxY || !width || !height || !revision) {
            ++out.invalidRows;
            continue;
        }
        r.captureId = *id;
        r.utcTime = *time;
        r.sourceDrawing = std::string(field(2));
        r.entityId = *entity;
        r.bounds.minX = *minX;
        r.bounds.minY = *minY;
        r.bounds.maxX = *maxX;
        r.bounds.maxY = *maxY;
        r.widthPx = *width;
        r.heightPx = *height;
        r.image = std::string(field(10));
        r.geometryRevision = *revision;
        if (!r.valid()) {
            ++out.invalidRows;
            continue;
        }
        // A repeated number is counted but its row is still kept, so three rows numbered 5 give
        // three records and a duplicateIds of 2.
        if (!seen.insert(r.captureId).second) ++out.duplicateIds;
        out.records.push_back(std::move(r));
    }
    return out;
}

// A file that cannot be opened looks the same as an empty manifest here. Callers that must tell
// the two apart ask present() first. Binary mode hands over the bytes as stored, and parseManifest
// removes carriage returns at line ends itself.
ManifestContents loadManifest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parseManifest(text);
}

// Both kinds of quote are replaced too, so the result fits in an attribute value as well as in
// running text.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Percent-encodes each byte outside the unreserved URL characters, so a blank becomes %20 and a
// UTF-8 é becomes %C3%A9. The result holds no character that is special in HTML, which is why
// rebuildIndex puts it into attributes without htmlEscape.
std::string linkName(std::string_view fileName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : fileName) {
        // char may be signed; without the cast a byte above 127 would be negative and index
        // outside kHex.
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || isDigit(c) || c == '-' || c == '.' || c == '_' ||
            c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

bool imageExtension(const fs::path& name) {
    const std::string ext = ov::lowerAscii(name.filename().extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

// Walks the chunks from the signature to IEND, checks the CRC of each one and inflates the image
// data to prove that its zlib stream is complete. The pixels are thrown away and not compared with
// the size in IHDR. Reading stops at IEND, so bytes after it have no effect.
bool pngIntact(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8) || std::memcmp(head, kSignature, 8) != 0) return false;

    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    // Releases zlib's state on each of the many early returns below.
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    // Both buffers have a fixed 64 KiB, so the length a chunk claims never decides how much memory
    // is taken.
    std::vector<unsigned char> data(1 << 16);
    std::vector<unsigned char> scratch(1 << 16);
    bool streamEnded = false;
    // Inflates what is in z's input into scratch; false when the stream is damaged.
    auto inflateSome = [&]() {
        while (!streamEnded) {
            z.next_out = scratch.data();
            z.avail_out = static_cast<uInt>(scratch.size());
            // One call may fill scratch before all output is out, so the loop goes on while the
            // output is full. Input used up with room left in scratch, or a call that could make
            // no progress, means that the next piece of data is needed.
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                streamEnded = true;
            } else if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) {
                return true;  // wants more input
            } else if (rc != Z_OK) {
                return false;
            }
        }
        return true;
    };

    bool first = true;
    bool sawData = false;
    for (;;) {
        unsigned char lengthAndType[8];
        if (!in.read(reinterpret_cast<char*>(lengthAndType), 8)) return false;  // cut off before IEND
        const std::uint32_t length = (std::uint32_t{lengthAndType[0]} << 24) | (std::uint32_t{lengthAndType[1]} << 16) |
                                     (std::uint32_t{lengthAndType[2]} << 8) | lengthAndType[3];
        // PNG limits a chunk length to 31 bits, so a larger value means the file is damaged.
        if (length > 0x7FFFFFFFu) return false;
        const std::string type(reinterpret_cast<const char*>(lengthAndType + 4), 4);
        for (char c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
        if (first && (type != "IHDR" || length != 13)) return false;
        first = false;
        const bool image = type == "IDAT";
        sawData = sawData || image;
        // A chunk's CRC covers its type and its data but not its length, so the sum starts with
        // the four type bytes. A chunk without data is checked on these alone.
        uLong crc = crc32(0L, lengthAndType + 4, 4);
        for (std::uint32_t left = length; left > 0;) {
            const std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(data.size()));
            if (!in.read(reinterpret_cast<char*>(data.data()), n)) return false;
            crc = crc32(crc, data.data(), n);
            // All IDAT chunks together form one zlib stream, so z keeps its state from chunk to
            // chunk. Data after the end of that stream still counts for the CRC but is not
            // inflated.
            if (image && !streamEnded) {
                z.next_in = data.data();
                z.avail_in = n;
                if (!inflateSome()) return false;
            }
            left -= n;
        }
        unsigned char stored[4];
        if (!in.read(reinterpret_cast<char*>(stored), 4)) return false;
        const std::uint32_t expected = (std::uint32_t{stored[0]} << 24) | (std::uint32_t{stored[1]} << 16) |
                                       (std::uint32_t{stored[2]} << 8) | stored[3];
        if (expected != static_cast<std::uint32_t>(crc)) return false;
        if (type == "IEND") {
            if (sawData && !streamEnded) {
                z.next_in = nullptr;
                z.avail_in = 0;
                if (!inflateSome()) return false;
            }
            // A file with correct chunks still fails when it has no image data, or when the
            // compressed stream stops before its own end mark.
            return sawData && streamEnded;
        }
    }
}

}  // namespace review_archive

namespace {

using namespace review_archive;

constexpr const char* kPromoteFailed = "could not promote review archive file";

// Returns false so that a caller can report and leave in one statement. Callers that do not want
// the text pass a null error.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Whether a file exists; a status that cannot be read for another reason than its absence is an error.
// A name counts as taken even by a link that leads nowhere (onlyName).
bool present(const fs::path& path, bool& exists, std::string* error, bool onlyName = false) {
    std::error_code ec;
    const fs::file_status st = onlyName ? fs::symlink_status(path, ec) : fs::status(path, ec);
    // An absent file can set ec as well, so the file type decides: not_found is an answer, while
    // any other error leaves exists untouched and returns false.
    if (ec && st.type() != fs::file_type::not_found)
        return fail(error, "could not read " + path.string() + ": " + ec.message());
    exists = st.type() != fs::file_type::not_found;
    return true;
}

// The archive's own folder is listed with Follow. mergeFrom lists its source with Skip, because
// copyNoReplace refuses links and a single one would otherwise end the merge.
enum class Links { Follow, Skip };

// The direct entries of folder that are regular files with an image extension; through links too unless they
// are skipped.
bool listImages(const fs::path& folder, std::vector<std::string>& names, std::error_code& ec,
                Links links = Links::Follow) {
    names.clear();
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!imageExtension(it->path())) continue;
        // Each entry has its own error code, so one whose status cannot be read is left out
        // without ending the listing.
        std::error_code statusError;
        const bool regular = links == Links::Follow ? it->is_regular_file(statusError)
                                                    : fs::is_regular_file(it->symlink_status(statusError));
        if (regular && !statusError) names.push_back(it->path().filename().string());
    }
    return !ec;
}

// An image name of a row that lies in the folder itself.
bool plainFileName(std::string_view name) {
    // A slash would let root / name lead out of the folder, and a zero byte would end the path
    // early in system calls, so a row with either is treated as having no usable image.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A row's image is there when it is a regular, non-empty file and, for a PNG, one a decoder would read.
bool imageUsable(const fs::path& root, const std::string& image) {
    if (!plainFileName(image)) return false;
    const fs::path file = root / image;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || ec) return false;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size == 0) return false;
    // The PNG check reads the entire file, so it runs last. Other formats are judged by being
    // regular and non-empty alone.
    return ov::lowerAscii(file.extension().string()) != ".png" || pngIntact(file);
}

// Copies source to target, never over an existing file; the copy appears whole or not at all. A source that
// is a link is refused: a link named like a capture would copy whatever file it leads to.
bool copyNoReplace(const fs::path& source, const fs::path& target, std::string& systemMessage) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        systemMessage = std::generic_category().message(errno);
        return false;
    }
    // Closes the source on each way out, including an exception that the handler below does not
    // catch.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{in};
    try {
        // The temporary name ends in .tmp, so listImages does not take one left behind for a
        // capture. It lies in the target's own folder, with a random part that keeps two copies
        // apart.
        StagedFile staged(target.parent_path(),
                          [&] { return "." + target.filename().string() + "." + orvagit::randomId() + ".tmp"; });
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::system_error(errno, std::generic_category());
            if (n == 0) break;
            if (!orvagit::writeAll(staged.fd(), std::string_view(buffer.data(), static_cast<std::size_t>(n))))
                throw std::system_error(errno ? errno : EIO, std::generic_category());
        }
        // The contents are synced before the name appears, so the target does not show up ahead of
        // its data. The false asks publish not to replace a file that took the name in the
        // meantime.
        staged.sync();
        staged.publish(target, false);
    } catch (const std::system_error& e) {
        systemMessage = e.code().message();
        return false;
    }
    return true;
}

}  // namespace

// Creates the folder if need be and is the first step of the methods that read or write the
// archive, so even a read can create an empty archive folder.
bool ReviewArchive::ensure(std::string* error) const {
    if (root_.empty()) return fail(error, "review archive root is empty");
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) return fail(error, "could not create review archive directory: " + ec.message());
    // An existing file of that name is no folder: create_directories says nothing then.
    if (!fs::is_directory(root_, ec))
        return fail(error, "could not create review archive directory: " +
                               std::make_error_code(std::errc::not_a_directory).message());
    return true;
}

// An absent manifest gives no rows and no error. With some invalid rows the good ones are returned
// and error is set as well, so a caller has to look at both.
std::vector<ReviewCaptureRecord> ReviewArchive::records(std::string* error) const {
    if (!ensure(error)) return {};
    bool exists = false;
    if (!present(manifestPath(), exists, error) || !exists) return {};
    ManifestContents contents = loadManifest(manifestPath());
    if (contents.invalidRows != 0)
        fail(error, "review manifest contains " + std::to_string(contents.invalidRows) + " invalid row(s)");
    return std::move(contents.records);
}

// Returns one more than the highest number found in the manifest or in the image names, or 0 on
// failure. The names count so that an image whose row was never written keeps its number: rows up
// to 7 and a file with _cap000012 give 13. The number is not reserved; it is taken once an image
// or a row carries it.
std::uint64_t ReviewArchive::nextCaptureId(std::string* error) const {
    if (!ensure(error)) return 0;
    std::uint64_t highest = 0;
    bool exists = false;
    if (!present(manifestPath(), exists, error)) return 0;
    if (exists)
        for (const ReviewCaptureRecord& r : loadManifest(manifestPath()).records)
            highest = std::max(highest, r.captureId);
    std::vector<std::string> images;
    std::error_code ec;
    if (!listImages(root_, images, ec)) {
        fail(error, "could not enumerate review archive: " + ec.message());
        return 0;
    }
    for (const std::string& name : images) {
        const std::size_t at = name.find("_cap");
        if (at == std::string::npos) continue;
        std::size_t end = at + 4;
        while (end < name.size() && isDigit(name[end])) ++end;
        // A name without digits after _cap, or with a number too large for 64 bits, is passed over
        // and does not stop the search.
        if (const auto n = parseUnsigned64(std::string_view(name).substr(at + 4, end - at - 4)))
            highest = std::max(highest, *n);
    }
    if (highest == kLastId) {
        fail(error, "review capture id space exhausted");
        return 0;
    }
    return highest + 1;
}

// Capture 42 of entity 7 at time 0 gives rev_19700101_000000_cap000042_entity7.png. The number is
// padded to six digits but never cut, and nextCaptureId reads it back from behind _cap. With the
// time first, names with four-digit years sort by age.
std::string ReviewArchive::makeImageFilename(std::uint64_t captureId, std::uint64_t entityId, std::int64_t utcTime) {
    const Civil c = civilFromSeconds(utcTime);
    std::string number = std::to_string(captureId);
    if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
    return "rev_" + yearText(c.year) + twoDigits(c.month) + twoDigits(c.day) + "_" + twoDigits(c.hour) +
           twoDigits(c.minute) + twoDigits(c.second) + "_cap" + number + "_entity" + std::to_string(entityId) + ".png";
}

bool ReviewArchive::append(const ReviewCaptureRecord& record, std::string* error) const {
    // False does not prove that the row is absent: it also covers a row that was stored while the
    // gallery page could not be rewritten.
    return appendRow(record, error, true) == AppendOutcome::Done;
}

// Adds one row by writing the whole manifest anew. The image has to be in the folder already, and
// every check comes before the write, so Refused leaves the old manifest in use. The capture
// number is not compared with the existing rows; the caller picks a free one.
ReviewArchive::AppendOutcome ReviewArchive::appendRow(const ReviewCaptureRecord& record, std::string* error,
                                                      bool rebuildGallery) const {
    auto refuse = [](std::string* error, std::string message) {
        fail(error, std::move(message));
        return AppendOutcome::Refused;
    };
    if (!ensure(error)) return AppendOutcome::Refused;
    if (!record.valid()) return refuse(error, "invalid review capture record");
    const fs::path image = root_ / record.image;
    std::error_code ec;
    if (!fs::is_regular_file(image, ec) || ec) return refuse(error, "review capture image is missing");
    const std::uintmax_t size = fs::file_size(image, ec);
    if (ec || size == 0) return refuse(error, "review capture image is empty");

    // The old rows are copied byte for byte; a manifest that exists but cannot be read is never replaced
    // by one that lacks them.
    std::string old;
    bool exists = false;
    if (!present(manifestPath(), exists, error)) return AppendOutcome::Refused;
    if (exists) {
        std::ifstream in(manifestPath(), std::ios::binary);
        // A folder can be opened as a stream on some systems, so the file type is checked in
        // addition to the stream.
        if (!in || !fs::is_regular_file(manifestPath(), ec)) return refuse(error, "could not read review manifest");
        old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return refuse(error, "could not read review manifest");
    }
    // Only the header line is searched, so a drawing whose name contains the column's name cannot
    // change the answer. A new manifest gets kManifestHeader and the revision with it.
    const bool withRevision =
        old.empty() || std::string_view(old).substr(0, old.find('\n')).find("geometry_revision") != std::string::npos;
    std::string text = old.empty() ? std::string(kManifestHeader) + "\n" : std::move(old);
    // When the last line has no line feed, the new row would otherwise run on from it and spoil
    // both.
    if (text.back() != '\n') text += '\n';
    text += manifestRow(record, withRevision);

    const WholeFileWords words{"could not create temporary review manifest", "could not write review manifest",
                               kPromoteFailed};
    if (const std::optional<std::string> failure = writeWholeFile(manifestPath(), words, text))
        return refuse(error, *failure);
    // mergeFrom appends many rows and rebuilds the page once at the end, so it passes false here.
    if (!rebuildGallery) return AppendOutcome::Done;
    return rebuildIndex(error) ? AppendOutcome::Done : AppendOutcome::StoredGalleryStale;
}

// Builds the page from the manifest and the folder together: first each image, with its row's data
// if it has one, then each row whose image is not there. Nothing but the page is written, so it
// can be run again at any time.
bool ReviewArchive::rebuildIndex(std::string* error) const {
    if (!ensure(error)) return false;
    ManifestContents contents;
    bool exists = false;
    if (!present(manifestPath(), exists, error)) return false;
    if (exists) contents = loadManifest(manifestPath());
    // The keys and pointers refer to contents.records, which must not change while the map is in
    // use. When several rows name one image, emplace keeps the first.
    std::unordered_map<std::string_view, const ReviewCaptureRecord*> byImage;
    for (const ReviewCaptureRecord& r : contents.records) byImage.emplace(r.image, &r);
    std::vector<std::string> images;
    std::error_code ec;
    if (!listImages(root_, images, ec)) return fail(error, "could not enumerate review archive: " + ec.message());
    // Descending order puts the newest capture first, since capture names begin with their time.
    // It also makes the page independent of the order in which the folder is read.
    std::sort(images.begin(), images.end(), std::greater<>());

    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><title>Orvaline Review Archive</title><style>"
        "body{margin:0;background:#232323;color:#f2f0e9;font:14px system-ui,sans-serif}"
        "header{position:sticky;top:0;padding:14px 18px;background:#124337;z-index:2}main{padding:16px;display:grid;"
        "grid-template-columns:repeat(auto-fit,minmax(340px,1fr));gap:14px}"
        "figure{margin:0;background:#343434;border:1px solid #555;padding:8px}img{display:block;width:100%;height:"
        "auto;background:#232323}figcaption{padding:8px 2px 2px;color:#ddd;overflow-wrap:anywhere}"
        ".meta{font-size:12px;color:#bfc8c4;line-height:1.45}.orphan{color:#ffb36a}.missing{border-color:#ff8a00;"
        "padding:16px}"
        "</style></head><body>";
    page += "<header><b>Orvaline Review Archive</b> · " + std::to_string(contents.records.size()) + " record(s) · " +
            std::to_string(images.size()) + " image(s)";
    if (contents.invalidRows != 0) page += " · manifest warnings";
    page += "</header><main>";
    std::unordered_set<std::string_view> shown;
    for (const std::string& name : images) {
        const std::string link = linkName(name);
        page += "<figure><a href=\"" + link + "\"><img loading=\"lazy\" src=\"" + link + "\"></a><figcaption>";
        const auto row = byImage.find(name);
        if (row != byImage.end()) {
            const ReviewCaptureRecord& r = *row->second;
            page += "<b>Capture #" + std::to_string(r.captureId) + "</b><div class=\"meta\">" +
                    htmlEscape(isoUtc(r.utcTime)) + " · entity " + std::to_string(r.entityId) + " · rev " +
                    std::to_string(r.geometryRevision) + "<br>" + htmlEscape(r.sourceDrawing) + "<br>[" +
                    formatNumber(r.bounds.minX, 8) + ", " + formatNumber(r.bounds.minY, 8) + "] → [" +
                    formatNumber(r.bounds.maxX, 8) + ", " + formatNumber(r.bounds.maxY, 8) + "] · " +
                    std::to_string(r.widthPx) + "×" + std::to_string(r.heightPx) + " px</div>";
        } else {
            page += "<span class=\"orphan\"><b>Unindexed recovered image</b></span><div class=\"meta\">" +
                    htmlEscape(name) + "</div>";
        }
        page += "</figcaption></figure>";
        shown.insert(name);
    }
    for (const ReviewCaptureRecord& r : contents.records) {
        if (shown.count(r.image)) continue;
        page += "<figure class=\"missing\"><figcaption><b>Missing snapshot for capture #" +
                std::to_string(r.captureId) + "</b><div class=\"meta\">" + htmlEscape(r.image) + "<br>" +
                htmlEscape(isoUtc(r.utcTime)) + " · entity " + std::to_string(r.entityId) + " · " +
                htmlEscape(r.sourceDrawing) + "</div></figcaption></figure>";
    }
    page += "</main></body></html>";

    const WholeFileWords words{"could not write review gallery", "could not finalize review gallery", kPromoteFailed};
    if (const std::optional<std::string> failure = writeWholeFile(indexPath(), words, page))
        return fail(error, *failure);
    return true;
}

// Counts what does not match between the manifest and the folder. A damaged PNG that a row names
// counts as missing but not as an orphan. Repair rewrites the gallery page only; the rows and
// images stay as they are, and the counts describe what was found.
ReviewAuditReport ReviewArchive::audit(bool repair, std::string* error) const {
    ReviewAuditReport report;
    if (!ensure(error)) return report;
    // Holds copies of the names, because the manifest's contents are gone by the time the images
    // are compared.
    std::unordered_set<std::string> named;
    bool exists = false;
    if (!present(manifestPath(), exists, error)) return report;
    if (exists) {
        const ManifestContents contents = loadManifest(manifestPath());
        report.records = contents.records.size();
        report.invalidRows = contents.invalidRows;
        report.duplicateIds = contents.duplicateIds;
        for (const ReviewCaptureRecord& r : contents.records) {
            if (!imageUsable(root_, r.image)) ++report.missingImages;
            named.insert(r.image);
        }
    }
    std::vector<std::string> images;
    std::error_code ec;
    if (!listImages(root_, images, ec)) {
        fail(error, "could not enumerate review archive: " + ec.message());
        return report;
    }
    report.images = images.size();
    for (const std::string& name : images)
        if (!named.count(name)) ++report.orphanImages;
    if (repair) rebuildIndex(error);
    return report;
}

bool ReviewArchive::mergeFrom(const fs::path& sourceRoot, bool removeSource, std::string* error) const {
    // 1. Nothing to merge: no source, this folder itself (however it is spelled), or no folder there.
    if (sourceRoot.empty() || sourceRoot == root_) return true;
    std::error_code ec;
    const fs::file_status sourceStatus = fs::status(sourceRoot, ec);
    // The absent folder is tested before ec, since its absence may set ec too and is no failure
    // here.
    if (sourceStatus.type() == fs::file_type::not_found) return true;
    if (ec) return fail(error, "could not read source review archive: " + ec.message());
    // While this folder does not exist yet, equivalent can report an error. That is ignored, and
    // the same question is asked again once ensure has made the folder.
    if (fs::equivalent(sourceRoot, root_, ec) && !ec) return true;

    // 2-4.
    if (!ensure(error)) return false;
    // Made just now, this folder may be the source after all (a spelling through a link not there before).
    if (fs::equivalent(sourceRoot, root_, ec) && !ec) return true;
    const ReviewArchive source(sourceRoot);
    std::string sourceError;
    const std::vector<ReviewCaptureRecord> rows = source.records(&sourceError);
    // Stops only when nothing could be read. With some good rows the merge goes on, and the images
    // of the unreadable rows are kept as strays in step 6.
    if (!sourceError.empty() && rows.empty())
        return fail(error, "could not read source review archive: " + sourceError);
    std::uint64_t next = nextCaptureId(error);
    if (next == 0) return false;

    // 5. Rows in file order, each under a fresh number and image name. Only the source's own files are
    // merged, never what a link there leads to.
    std::set<std::string> merged;
    for (const ReviewCaptureRecord& row : rows) {
        if (!plainFileName(row.image)) continue;
        std::error_code statusError;
        if (!fs::is_regular_file(fs::symlink_status(sourceRoot / row.image, statusError)) || statusError) continue;
        if (next == 0) return fail(error, "review capture id space exhausted during merge");
        ReviewCaptureRecord copy = row;
        copy.captureId = next;
        copy.image = makeImageFilename(copy.captureId, copy.entityId, copy.utcTime);
        for (;;) {
            bool taken = false;
            // Looks at the name itself, so a link that leads nowhere also counts as taken.
            // nextCaptureId does not see such a link, which is why a fresh number can still meet a
            // used name; the number then moves up until the name is free.
            if (!present(root_ / copy.image, taken, error, true)) return false;
            if (!taken) break;
            if (copy.captureId + 1 == kLastId) return fail(error, "review capture id space exhausted during merge");
            ++copy.captureId;
            copy.image = makeImageFilename(copy.captureId, copy.entityId, copy.utcTime);
        }
        next = copy.captureId + 1;
        std::string systemMessage;
        // The image goes before its row, since appendRow demands it. An interruption between the
        // two leaves an image without a row, which a later merge or gallery still finds, and not a
        // row without its image.
        if (!copyNoReplace(sourceRoot / row.image, root_ / copy.image, systemMessage))
            return fail(error, "could not merge review image: " + systemMessage);
        // Without a gallery rebuild, any outcome but Done means that the row was not stored. Only
        // for that reason may the copy be removed here.
        if (appendRow(copy, error, false) != AppendOutcome::Done) {
            fs::remove(root_ / copy.image, ec);
            return false;
        }
        // Noted only after both the copy and the row are in place. Step 6 skips these names and
        // step 8 deletes them from the source.
        merged.insert(row.image);
    }

    // 6. The source's other images are kept under "recovered_" names.
    std::vector<std::string> strays;
    if (!listImages(sourceRoot, strays, ec, Links::Skip))
        return fail(error, "could not enumerate source review archive: " + ec.message());
    std::vector<std::string> preserved;
    for (const std::string& name : strays) {
        if (merged.count(name)) continue;
        std::string target = "recovered_" + name;
        // For a.png the names tried are recovered_a.png, recovered_1_a.png, recovered_2_a.png and
        // so on until one is free.
        for (std::uint64_t n = 1;; ++n) {
            bool taken = false;
            if (!present(root_ / target, taken, error, true)) return false;
            if (!taken) break;
            target = "recovered_" + std::to_string(n) + "_" + name;
        }
        std::string systemMessage;
        if (!copyNoReplace(sourceRoot / name, root_ / target, systemMessage))
            return fail(error, "could not preserve orphan review image: " + systemMessage);
        preserved.push_back(name);
    }

    // 7. The rows name their copies now: a page that cannot be written leaves the images, only it is behind.
    if (!rebuildIndex(error)) return false;

    // 8. Only what was merged goes, with the archive's own files; anything else keeps the folder.
    if (removeSource) {
        std::vector<std::string> gone(merged.begin(), merged.end());
        gone.insert(gone.end(), preserved.begin(), preserved.end());
        for (const char* own : {"manifest.csv", "index.html", "manifest.csv.tmp", "index.html.tmp"})
            gone.push_back(own);
        for (const std::string& name : gone) {
            // Removing a file that is not there is no error, so the archive's own files need not
            // all exist.
            fs::remove(sourceRoot / name, ec);
            if (ec) return fail(error, "review archive merged but source cleanup failed: " + ec.message());
        }
        // remove deletes a folder only when it is empty. Systems report a folder with files left
        // in it as either of the two errors below, and both count as success.
        fs::remove(sourceRoot, ec);
        if (ec && ec != std::errc::directory_not_empty && ec != std::errc::file_exists)
            return fail(error, "review archive merged but source cleanup failed: " + ec.message());
    }
    return true;
}

}  // namespace ov
