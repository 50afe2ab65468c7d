/*
 * Writes a Sheet as one line of words and reads it back, with separate checks on its values. A
 * line made by sheetLine comes back through splitLines and splitWords to sheetFromWords, which
 * tests only its form. The path and length rules are left to sheetPinValid and sheetMetadataValid.
 */
#include "sheet_text.h"

#include "core/geometry/ascii_text.h"

namespace ov::orvagit::detail {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        // Steps past the LF, or past the end when none was left, which ends the loop. "a\n\nb"
        // gives "a", "" and "b": empty lines are kept.
        pos = end + 1;
    }
    return lines;
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isAsciiSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isAsciiSpace(line[i])) ++i;
        // White space at the end of the line leaves i equal to start, so no empty word is stored.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::string sheetLine(const Sheet& sheet) {
    std::string line = "sheet " + sheet.commit;
    for (const std::string* field : {&sheet.path, &sheet.layout, &sheet.number, &sheet.title, &sheet.scale}) {
        line += ' ';
        line += encodedField(*field);
    }
    line += '\n';
    return line;
}

std::optional<Sheet> sheetFromWords(const std::vector<std::string_view>& words) {
    if (words.size() != 7 || words[0] != "sheet" || !isLowerHexId(words[1])) return std::nullopt;
    Sheet sheet;
    sheet.commit = std::string(words[1]);
    // Must keep the order sheetLine writes, because the fields carry no names.
    std::string* fields[] = {&sheet.path, &sheet.layout, &sheet.number, &sheet.title, &sheet.scale};
    for (std::size_t i = 0; i < 5; ++i) {
        std::optional<std::string> value = decodedField(words[2 + i]);
        if (!value) return std::nullopt;
        *fields[i] = std::move(*value);
    }
    return sheet;
}

bool sheetPinValid(const Sheet& sheet) { return isLowerHexId(sheet.commit) && safeRelative(pathFromUtf8(sheet.path)); }

bool sheetMetadataValid(const Sheet& sheet) {
    return !sheet.number.empty() && sheet.number.size() <= 200 && sheet.title.size() <= 500 &&
           sheet.layout.size() <= 200 && sheet.scale.size() <= 100;
}

}  // namespace ov::orvagit::detail
