/*
 * Reads the body of a plot style table line by line and fills in its pens. readBody cuts and trims
 * the lines, and readLine routes each one by the block that ReadState says is open. A pen gathers
 * in PenState and reaches the table only at its closing brace, while its lineweight stays an index
 * until the whole body has been read. Numbers that cannot be read become fallback values instead
 * of errors.
 */
#include "ctb_text.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace ov::ctb {

namespace {

// Custom lineweight indexes above this are passed over, so a hostile index cannot size the table.
constexpr std::int64_t kMaxLineweightIndex = 1024;
// The two colour words that mean "the object's colour".
constexpr std::int64_t kObjectColor = -1;
constexpr std::int64_t kObjectColorAlt = -1006632961;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A whole text that is one decimal integer (optional sign), or nothing.
std::optional<std::int64_t> wholeInteger(std::string_view text) {
    // std::from_chars takes a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Requiring the end of the text turns away "12a", which leadingInteger would read as 12.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// A leading decimal integer: blanks, an optional sign, digits up to the first other character. Nothing when
// there are no digits or the number leaves the 64-bit range.
std::optional<std::int64_t> leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t first = i;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kLimit = std::uint64_t(1) << 63;  // |INT64_MIN|
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, so the magnitude never passes 2^63. After 922337203685477580 a
        // digit 8 still fits and gives exactly 2^63, while a 9 is refused.
        if (magnitude > (kLimit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (i == first) return std::nullopt;
    // 2^63 itself exists only as a negative number.
    if (!negative && magnitude == kLimit) return std::nullopt;
    // Negated while unsigned, because the positive counterpart of INT64_MIN does not fit the
    // signed type.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Reads as much of the front as forms a number, so "0.25 mm" gives 0.25; text without a number, or
// one out of range, gives 0. Blanks in front are not skipped, which suits the trimmed result of
// valueOf.
double leadingReal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() ? v : 0.0;
}

// The low 32 bits of a value read, as the signed field stores them.
std::int32_t low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// The pen block being read. lineweightIndex points into the lineweight table and is not a width
// itself.
struct PenState {
    PlotStyleEntry pen;
    std::int32_t lineweightIndex = 0;
    bool objectColorWord = false;  // the "color" line named the object's colour
};

// Where the reader stands between lines. penNumber is the number written in the file, 0 to 254, or
// -1 outside a pen, whereas penLineweight is indexed by the table's numbering, which is one
// higher.
struct ReadState {
    bool inLineweights = false;
    bool inPens = false;
    bool inPen = false;
    int penNumber = -1;
    PenState current;
    std::vector<double> lineweights = std::vector<double>(64, 0.0);
    std::vector<std::int32_t> penLineweight = std::vector<std::int32_t>(256, -1);  // -1: pen not read
};

// The '=' must follow the key directly, which keeps "color" from also matching a "color_policy"
// line.
bool startsWithKey(std::string_view line, std::string_view key) {
    return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

// The fallback passed to number applies when a line is present but unreadable; a key that is
// absent leaves the pen's initial value in place. Unknown keys change nothing.
void readPenLine(std::string_view line, PenState& s) {
    const auto number = [&](std::int64_t unreadable) { return leadingInteger(valueOf(line)).value_or(unreadable); };
    if (startsWithKey(line, "color")) {
        // An unreadable colour counts as the object's colour.
        const std::int64_t v = number(kObjectColor);
        s.objectColorWord = v == kObjectColor || v == kObjectColorAlt;
        s.pen.useObjectColor = s.objectColorWord;
        // Keeps the low 24 bits, so 16777471 (0x10000FF) becomes 0x0000FF.
        if (!s.objectColorWord) s.pen.color = static_cast<std::uint32_t>(v) & 0xFFFFFF;
    } else if (startsWithKey(line, "mode_color")) {
        // Real tables repeat the object-colour word here; it must not turn the pen into a fixed white one.
        if (s.objectColorWord) return;
        // An explicit mode_color replaces what an earlier "color" line set. The check above relies
        // on that line coming first, since it sets objectColorWord.
        s.pen.useObjectColor = false;
        s.pen.color = static_cast<std::uint32_t>(number(0)) & 0xFFFFFF;
    } else if (startsWithKey(line, "color_policy")) {
        // Bit 0 is dithering and bit 1 grayscale, so 3 turns on both and 0 turns off both; higher
        // bits are ignored.
        const std::int64_t v = number(0);
        s.pen.dithering = (v & 1) != 0;
        s.pen.grayscale = (v & 2) != 0;
    } else if (startsWithKey(line, "screen")) {
        s.pen.screening = low32(number(100));
    } else if (startsWithKey(line, "lineweight")) {
        s.lineweightIndex = low32(number(0));
    } else if (startsWithKey(line, "linetype")) {
        s.pen.linetype = low32(number(31));
    } else if (startsWithKey(line, "end_style")) {
        s.pen.endStyle = low32(number(4));
    } else if (startsWithKey(line, "join_style")) {
        s.pen.joinStyle = low32(number(5));
    } else if (startsWithKey(line, "fill_style")) {
        s.pen.fillStyle = low32(number(73));
    }
}

// Expects a trimmed line that is not empty, since it looks at the last character. The order of the
// tests matters: a closing brace belongs to the open pen first, and in the lineweight block any
// line with '=' is taken as a lineweight.
void readLine(std::string_view line, ReadState& s, PlotStyleTable& table) {
    if (line == "custom_lineweight_table{") {
        s.inLineweights = true;
    } else if (line == "plot_style{") {
        s.inPens = true;
    } else if (line == "}") {
        if (s.inPen) {
            // Pens count from 0 in the file and from 1 in the table: block 0 fills entry 1 and
            // block 254 fills entry 255. If a number occurs twice, the later block wins.
            const int aci = s.penNumber + 1;
            table.entries[aci] = s.current.pen;
            s.penLineweight[aci] = s.current.lineweightIndex;
            s.inPen = false;
            s.penNumber = -1;
            s.current = PenState{};
        } else {
            // With both blocks open, the brace closes just the lineweights and the pens stay open;
            // otherwise it closes whichever is open.
            s.inPens = s.inPens && s.inLineweights;
            s.inLineweights = false;
        }
    } else if (const std::size_t eq = line.find('='); s.inLineweights && eq != std::string_view::npos) {
        // A key that is not a whole number becomes -1 and is skipped below.
        const std::int64_t index = wholeInteger(trim(line.substr(0, eq))).value_or(-1);
        if (index < 0 || index > kMaxLineweightIndex) return;
        // Index 70 grows the table to 71 values, and the gaps read as 0.
        if (static_cast<std::size_t>(index) >= s.lineweights.size()) s.lineweights.resize(index + 1, 0.0);
        s.lineweights[index] = leadingReal(valueOf(line));
    } else if (s.inPens && !s.inPen && line.back() == '{') {
        const std::int64_t number = wholeInteger(trim(line.substr(0, line.size() - 1))).value_or(-1);
        if (number < 0 || number > 254) return;
        s.inPen = true;
        s.penNumber = static_cast<int>(number);
        // Starts from defaults so that nothing carries over from the previous pen.
        s.current = PenState{};
    } else if (s.inPen) {
        readPenLine(line, s.current);
    }
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The result is a view into line and lives no longer than its text. For example, "3=0.25 (x)"
// gives "0.25".
std::string_view valueOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view v = trim(line.substr(eq + 1));
    if (!v.empty() && v.front() == '"') v.remove_prefix(1);
    if (const std::size_t cut = v.find(" ("); cut != std::string_view::npos) v = v.substr(0, cut);
    return trim(v);
}

void readBody(std::string_view body, PlotStyleTable& table) {
    ReadState s;
    while (!body.empty()) {
        const std::size_t lf = body.find('\n');
        const std::string_view raw = body.substr(0, lf);
        // The last line may lack a line feed; the rest of the body is then taken and the loop
        // ends. Carriage returns before a line feed go with the trim.
        body.remove_prefix(lf == std::string_view::npos ? body.size() : lf + 1);
        const std::string_view line = trim(raw);
        if (!line.empty()) readLine(line, s, table);
    }
    // Lineweights are looked up once the whole body is read: CAD programs write the lineweight table after
    // the pens.
    for (int aci = 1; aci < 256; ++aci) {
        // Pens that were never closed in the body still hold -1 and keep the lineweight the table
        // came with.
        const std::int32_t index = s.penLineweight[aci];
        if (index < 0) continue;
        // An index past the end of the table gives 0 instead of reading outside it.
        table.entries[aci].lineweightMm =
            static_cast<std::size_t>(index) < s.lineweights.size() ? s.lineweights[index] : 0.0;
    }
}

}  // namespace ov::ctb
