/*
 * Reads hatch patterns from text into a map keyed by trimmed, upper-cased name. parse cuts the
 * stream into bounded lines and feeds them to PatReader, where a '*' line opens a pattern and the
 * lines after it add families through parseLine. A pattern is filed only when the next header or
 * the end of input calls finish, so parse must call it once more after the last line. A bad family
 * costs its whole pattern, while an exceeded line or header limit aborts the read.
 */
#include "core/drawing/hatch_pattern_file.h"

#include <locale.h>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "core/geometry/ascii_text.h"

namespace ov::pat {

namespace {

constexpr std::size_t kMinFields = 5;
constexpr std::size_t kMaxFields = 5 + 64;
constexpr std::size_t kMaxFamilies = 64;
constexpr std::size_t kMaxNameBytes = 120;
constexpr std::uint64_t kMaxLines = 100000;
constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::uint64_t kMaxHeaders = 4096;
constexpr double kMaxMagnitude = 1e12;
constexpr double kDegreesToRadians = 0.017453292519943295;

// The whole field must be one number in the C locale, whatever locale the program runs in.
bool parseField(std::string_view field, double& value) {
    // Created once, on the first call, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!cLocale) throw std::runtime_error("cannot create C locale");
    field = trimAsciiSpace(field);
    if (field.empty()) return false;
    const std::string text(field);
    char* end = nullptr;
    // strtod_l sets errno on a range error but does not clear it on success, so a stale ERANGE
    // would reject a good number.
    errno = 0;
    const double v = strtod_l(text.c_str(), &end, cLocale);
    // The end must lie at the last byte, so "1.5x" fails. strtod_l also takes "inf" and "nan",
    // which the finite test below turns away.
    if (errno == ERANGE || end == text.c_str() || end != text.c_str() + text.size()) return false;
    if (!std::isfinite(v) || std::fabs(v) > kMaxMagnitude) return false;
    value = v;
    return true;
}

bool validName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '$' && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

class PatReader {
public:
    explicit PatReader(PatternMap& patterns) : patterns_(patterns) {}

    // False when the line aborts the read.
    bool line(std::string_view raw) {
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view text = trimAsciiSpace(raw);
        if (text.empty() || text.front() == ';') return true;
        if (text.front() == '*') return header(text.substr(1));
        if (seenHeader_) family(text);
        return true;
    }

    // Does nothing without an open header, so the call made by the first header counts no pattern.
    // Resetting the state at the end keeps one pattern's families and invalid mark out of the
    // next.
    void finish() {
        if (!seenHeader_) return;
        if (invalid_ || current_.lines.empty()) {
            ++report_.rejected;
        } else {
            std::string k = key(current_.name);
            auto [it, inserted] = patterns_.try_emplace(std::move(k));
            // Names differing only in case share a key and the later valid pattern wins, counting
            // as both replaced and accepted. A rejected one never gets here, so an earlier pattern
            // of that name stays.
            if (!inserted) ++report_.replaced;
            it->second = std::move(current_);
            ++report_.accepted;
        }
        current_ = Pattern{};
        seenHeader_ = false;
        invalid_ = false;
    }

    const Report& report() const { return report_; }

private:
    bool header(std::string_view rest) {
        finish();
        if (++headers_ > kMaxHeaders) return false;
        // "*BRICK, running bond" gives the name BRICK and the description "running bond"; without
        // a comma the whole rest is the name.
        const std::size_t comma = rest.find(',');
        current_.name = std::string(trimAsciiSpace(rest.substr(0, comma)));
        if (comma != std::string_view::npos) current_.description = std::string(trimAsciiSpace(rest.substr(comma + 1)));
        seenHeader_ = true;
        invalid_ = !validName(current_.name);
        return true;
    }

    void family(std::string_view text) {
        // A pattern over the family limit is dropped; its further lines are still consumed here.
        if (current_.lines.size() >= kMaxFamilies) {
            invalid_ = true;
            return;
        }
        // Parsed into a local because parseLine may have written part of its output before it
        // returns false.
        HatchPatternLineDef def;
        if (parseLine(text, def))
            current_.lines.push_back(std::move(def));
        else
            invalid_ = true;
    }

    PatternMap& patterns_;
    Report report_;
    Pattern current_;
    bool seenHeader_ = false;
    bool invalid_ = false;
    std::uint64_t headers_ = 0;
};

}  // namespace

std::string key(std::string name) { return upperAscii(std::string(trimAsciiSpace(name))); }

bool parseLine(std::string_view line, HatchPatternLineDef& out) {
    std::array<double, kMaxFields> values{};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        // Tested before the write to values[count]: 70 fields fit, and a 71st ends the parse
        // instead of running past the array.
        if (count == kMaxFields) return false;
        const std::string_view field =
            line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!parseField(field, values[count])) return false;
        ++count;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count < kMinFields) return false;

    out.angle = values[0] * kDegreesToRadians;
    out.origin = {values[1], values[2]};
    // The file gives the step to the next line in the family's own frame: shift along the line, then spacing
    // across it. Stored families carry it in the drawing frame.
    const double c = std::cos(out.angle), s = std::sin(out.angle);
    const double shift = values[3], spacing = values[4];
    // Rotates (shift, spacing) by the family's angle: at 90 degrees, shift 0 and spacing 2 give
    // about (-2, 0).
    out.offset = {c * shift - s * spacing, s * shift + c * spacing};
    out.dashes.assign(values.begin() + kMinFields, values.begin() + static_cast<std::ptrdiff_t>(count));

    if (dot(out.offset, out.offset) <= 1e-20) return false;
    // This cross product with the line direction comes to the spacing. Shift 3 with spacing 0
    // passes the length test above but fails here, since each line would fall on the one before.
    if (std::fabs(out.offset.x * s - out.offset.y * c) <= 1e-12) return false;
    if (!out.dashes.empty()) {
        // Dash signs are kept in the output, so lengths are summed as absolute values; a list of
        // zeros alone has no cycle and is refused.
        double cycle = 0.0;
        for (const double d : out.dashes) cycle += std::fabs(d);
        if (cycle <= 1e-12) return false;
    }
    return true;
}

bool parse(std::istream& in, PatternMap& patterns, Report* report) {
    PatReader reader(patterns);
    // One byte more than the longest allowed line, so that a longer line shows as such.
    std::array<char, kMaxLineBytes + 2> buf{};
    std::uint64_t lines = 0;
    for (;;) {
        in.getline(buf.data(), static_cast<std::streamsize>(buf.size()));
        const std::streamsize got = in.gcount();
        if (in.bad()) break;
        // Input that ends in a newline leaves one last empty read, which is not a line.
        if (got == 0 && in.eof()) break;
        // Without eof, a failed getline filled the buffer before reaching the line's end.
        if (in.fail() && !in.eof()) return false;
        const bool sawNewline = !in.eof();
        // gcount includes the newline that getline removed, but a last line without one has
        // nothing to subtract.
        const std::size_t length = static_cast<std::size_t>(got) - (sawNewline ? 1 : 0);
        if (++lines > kMaxLines || length > kMaxLineBytes) return false;
        // An abort here skips finish and leaves the report unwritten, yet patterns filed earlier
        // remain in the map.
        if (!reader.line(std::string_view(buf.data(), length))) return false;
        if (in.eof()) break;
    }
    reader.finish();
    if (report) *report = reader.report();
    return !in.bad();
}

}  // namespace ov::pat
