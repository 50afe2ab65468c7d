// The plot-style editor's working table, its presets and typed fields, and the ACI palette and selections.

#include "app/print/ctb_session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/geometry/number_text.h"

namespace ov::ui_common {

void CtbEditSession::setPreset(CtbPreset preset) {
    table = ov::PlotStyleTable{};
    for (std::size_t aci = 1; aci <= 255; ++aci) {
        ov::PlotStyleEntry& pen = table.entries[aci];
        pen.lineweightMm = 0.25;
        switch (preset) {
            case CtbPreset::Mono:
                pen.useObjectColor = false;
                pen.color = 0x000000;
                break;
            case CtbPreset::Gray: pen.grayscale = true; break;
            case CtbPreset::Tech:
                pen.useObjectColor = false;
                pen.color = 0x000000;
                if (aci <= kTechnicalWeightMm.size()) pen.lineweightMm = kTechnicalWeightMm[aci - 1];
                break;
            default: break;
        }
    }
}

std::uint32_t ctbAciRgb(std::int32_t aci) {
    // The palette the plot style table resolves colours with; numbers outside 1..255 show white.
    if (aci < 1 || aci > 255) return 0xFFFFFF;
    return ov::PlotStyleTable::aciRgb(static_cast<std::uint8_t>(aci));
}

namespace {

constexpr const char* kEnterAci = "Enter ACI numbers, e.g. 1-7,10,25-30.";
constexpr const char* kBadAci = "ACI must be an integer from 1 to 255.";
constexpr const char* kBadRange = "Invalid ACI range: start must be <= end (1..255).";
constexpr const char* kNoComma = "Separate ACI ranges with commas.";
constexpr const char* kTrailingComma = "Trailing comma in ACI selection.";
constexpr const char* kNoneSelected = "No ACI colors selected.";

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `at` into `value`; false as soon as the running value passes 255.
bool readAci(std::string_view text, std::size_t& at, int& value) {
    value = 0;
    while (at < text.size() && digit(text[at])) {
        value = value * 10 + (text[at] - '0');
        if (value > 255) return false;
        ++at;
    }
    return true;
}

}  // namespace

bool parseCtbAciRange(std::string_view text, std::vector<std::uint8_t>& out, std::string* error) {
    auto fail = [error](const char* message) {
        if (error) *error = message;
        return false;
    };
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < text.size() && blank(text[at])) ++at;
    };
    skipBlanks();
    if (at == text.size()) return fail(kEnterAci);
    std::array<bool, 256> seen{};
    std::vector<std::uint8_t> list;
    for (;;) {
        skipBlanks();
        int first = 0;
        if (at == text.size() || !digit(text[at]) || !readAci(text, at, first) || first == 0) return fail(kBadAci);
        int last = first;
        skipBlanks();
        if (at < text.size() && text[at] == '-') {
            ++at;
            skipBlanks();
            if (at == text.size() || !digit(text[at]) || !readAci(text, at, last) || last == 0 || last < first)
                return fail(kBadRange);
            skipBlanks();
        }
        for (int aci = first; aci <= last; ++aci) {
            if (seen[static_cast<std::size_t>(aci)]) continue;
            seen[static_cast<std::size_t>(aci)] = true;
            list.push_back(static_cast<std::uint8_t>(aci));
        }
        if (at == text.size()) break;
        if (text[at] != ',') return fail(kNoComma);
        ++at;
        skipBlanks();
        if (at == text.size()) return fail(kTrailingComma);
    }
    if (list.empty()) return fail(kNoneSelected);
    out = std::move(list);
    if (error) error->clear();
    return true;
}

std::string ctbFieldShown(const ov::PlotStyleEntry& pen, int field) {
    switch (field) {
        case 1: return formatText("%06X", static_cast<unsigned>(pen.color & 0xFFFFFFu));
        case 2: return formatText("%.4f", pen.lineweightMm);
        case 3: return std::to_string(pen.screening);
        case 4: return "1-7";
        case 5: return std::to_string(pen.linetype);
        case 6: return std::to_string(pen.endStyle);
        case 7: return std::to_string(pen.joinStyle);
        case 8: return std::to_string(pen.fillStyle);
        default: return {};
    }
}

std::string ctbFieldEditText(const ov::PlotStyleEntry& pen, int field) {
    return field == 2 ? formatText("%.6f", pen.lineweightMm) : ctbFieldShown(pen, field);
}

namespace {

// One decimal integer as strtol reads it (leading blanks and a sign allowed), the whole text, in 32 bits.
bool wholeInt32(const std::string& text, std::int32_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool hexDigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string applyCtbField(CtbEditSession& session, int field, const std::string& text) {
    const std::string invalid = "Invalid field value or range";
    if (field == 4) {
        if (session.selectedAci < 1 || session.selectedAci > 255) return "Source ACI must be 1..255.";
        std::vector<std::uint8_t> targets;
        std::string error;
        if (!parseCtbAciRange(text, targets, &error)) return error;
        const ov::PlotStyleEntry source = session.selected();
        for (const std::uint8_t aci : targets) session.table.entries[aci] = source;
        return {};
    }
    ov::PlotStyleEntry& pen = session.selected();
    switch (field) {
        case 1: {
            if (text.size() != 6 || !std::all_of(text.begin(), text.end(), hexDigit)) return invalid;
            pen.color = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
            pen.useObjectColor = false;
            return {};
        }
        case 2: {
            // Blanks alone are no number (the shared reader takes an empty text as 0).
            if (std::all_of(text.begin(), text.end(),
                            [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
                return invalid;
            const std::optional<double> v = ov::parseCadNumber(text);
            if (!v || !std::isfinite(*v) || *v < 0.0 || *v > 10.0) return invalid;
            pen.lineweightMm = *v + 0.0;  // -0 reads as 0
            return {};
        }
        case 3: {
            std::int32_t v = 0;
            if (!wholeInt32(text, v) || v < 0 || v > 100) return invalid;
            pen.screening = v;
            return {};
        }
        case 5:
        case 6:
        case 7:
        case 8: {
            std::int32_t v = 0;
            if (!wholeInt32(text, v)) return invalid;
            std::array<std::int32_t, 4> codes{pen.linetype, pen.endStyle, pen.joinStyle, pen.fillStyle};
            codes[static_cast<std::size_t>(field - 5)] = v;
            for (const std::int32_t c : codes)
                if (c < -32768 || c > 32767) return invalid;
            pen.linetype = codes[0];
            pen.endStyle = codes[1];
            pen.joinStyle = codes[2];
            pen.fillStyle = codes[3];
            return {};
        }
        default: return invalid;
    }
}

}  // namespace ov::ui_common
